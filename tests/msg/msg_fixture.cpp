/*
 * Lets tests run code as firmware threads, get messages answered from a looper thread and read
 * what the firmware prints. A received message is posted to the looper by echo_receive;
 * echo_handler then answers it and gives its buffer back. Console characters pass through
 * capture_chr into a log string that the counting helpers search. The looper, the endpoint object,
 * the counter and the log are globals, so echo_service_start has to finish before commands are
 * sent.
 */
#include "msg/msg_fixture.h"

#include <cstring>
#include <deque>
#include <memory>

#include "msg/rpmsg.h"
#include "platform/os.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"

namespace {

struct spawned {
    std::function<void()> fn;
};

int spawned_body(void *arg)
{
    // Takes over the object fw_spawn allocated, so it is freed when the body returns.
    std::unique_ptr<spawned> s(static_cast<spawned *>(arg));
    s->fn();
    return 1;   // runs once
}

msg_looper *g_echo_looper;
rpmsg_obj *g_echo_obj;
uint32_t g_echo_count;
std::string g_fw_log;
KrxSendChrHookFunc g_prev_hook;

uint32_t capture_chr(uint32_t ch)
{
    g_fw_log.push_back(char(ch));
    return g_prev_hook ? g_prev_hook(ch) : 0;
}

void echo_handler(msg_looper_node *node, void *)
{
    isp_msg_t *msg = list_entry(node, isp_msg_t, node);
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = msg->api_name + 0x1000u;
    memcpy(&ack.u, &msg->u, sizeof(ack.u));
    g_echo_count++;
    EXPECT_EQ(0, rpmsg_obj_send_msg(g_echo_obj, &ack, sizeof(isp_msg_t)));
    // The answer is built from msg, so the buffer goes back last.
    EXPECT_EQ(0, g_echo_obj->ops->return_buffer(g_echo_obj, msg));
}

int echo_receive(void *, isp_msg_t *msg)
{
    msg->node.handler = echo_handler;
    msg->node.user = nullptr;
    return msg_looper_send_msg(&g_echo_looper, &msg->node, 1);
}

}  // namespace

void fw_spawn(const char *name, uint16_t prio, std::function<void()> fn)
{
    // Thread names stay registered until the task is deleted: give each its own.
    static std::deque<std::string> names;
    static uint32_t serial;
    // A deque does not move its elements on push_back, so the name pointers of earlier threads
    // stay valid.
    names.push_back(std::string(name) + std::to_string(serial++));
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {names.back().c_str(), prio, 0, spawned_body, new spawned{std::move(fn)}, 0x4000};
    ASSERT_EQ(0u, os_thread_create(&t, &attr));
}

void echo_service_start()
{
    bool done = false;
    fw_spawn("echo_setup", 2, [&] {
        ASSERT_EQ(0, msg_looper_init(&g_echo_looper, "echo_looper", 3, 1));
        g_echo_obj = rpmsg_obj_register(RPMSG_PROCESSOR_MCU, nullptr);
        ASSERT_NE(nullptr, g_echo_obj);
        ASSERT_EQ(0, g_echo_obj->ops->register_cb(g_echo_obj, echo_receive));
        done = true;
    });
    ASSERT_EQ(SIM_STOP_CONDITION, sim_run_until([&] { return done; }, sim_now_ns() + 100000000ull));
}

uint32_t echo_service_count()
{
    return g_echo_count;
}

void BootedMsg::SetUp()
{
    ApSession::SetUp();
    if (HasFatalFailure())
        return;
    g_fw_log.clear();
    // Kept so that capture_chr can pass each character on to the earlier hook.
    g_prev_hook = g_pfnSendChr2ChlHook;
    ASSERT_EQ(0u, KRX_SendChrToChlHookReg(capture_chr));
}

const std::string &BootedMsg::fw_log()
{
    return g_fw_log;
}

void BootedMsg::clear_fw_log()
{
    g_fw_log.clear();
}

size_t BootedMsg::log_count(const std::string &text)
{
    size_t n = 0;
    for (size_t p = g_fw_log.find(text); p != std::string::npos; p = g_fw_log.find(text, p + 1))
        n++;
    return n;
}

size_t BootedMsg::log_count_under(const std::string &op, const std::string &text)
{
    size_t n = 0;
    for (size_t p = g_fw_log.find(text); p != std::string::npos; p = g_fw_log.find(text, p + 1)) {
        const size_t line = g_fw_log.rfind('\n', p);
        const size_t head = g_fw_log.find('<', line == std::string::npos ? 0 : line);
        // The head is the first '<' of the line and must stand before the match. With op init,
        // text after <init,12> counts; after <init2,12> it does not, because of the comma.
        n += head < p && g_fw_log.compare(head + 1, op.size() + 1, op + ",") == 0 ? 1 : 0;
    }
    return n;
}
