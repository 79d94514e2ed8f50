// The benchmarks' firmware side of a round trip: a looper of its own that
// answers every command with its response id, started in a firmware thread.
#pragma once
#include <cstring>

#include "msg/msg_looper.h"
#include "msg/rpmsg.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/run.h"

namespace bench {

inline msg_looper *g_echo_looper;
inline rpmsg_obj *g_echo_obj;

inline void echo_answer(msg_looper_node *node, void *)
{
    isp_msg_t *msg = list_entry(node, isp_msg_t, node);
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = msg->api_name + 0x1000u;
    memcpy(&ack.u, &msg->u, sizeof(ack.u));
    (void)rpmsg_obj_send_msg(g_echo_obj, &ack, sizeof(ack));
    (void)g_echo_obj->ops->return_buffer(g_echo_obj, msg);
}

inline int echo_receive(void *, isp_msg_t *msg)
{
    msg->node.handler = echo_answer;
    return msg_looper_send_msg(&g_echo_looper, &msg->node, 1);
}

// The message manager owns a looper too: this one has a name of its own.
inline int echo_setup_body(void *arg)
{
    bool *done = static_cast<bool *>(arg);
    if (msg_looper_init(&g_echo_looper, "echo_looper", 3, 1) == 0) {
        g_echo_obj = rpmsg_obj_register(RPMSG_PROCESSOR_MCU, nullptr);
        g_echo_obj->ops->register_cb(g_echo_obj, echo_receive);
        *done = true;
    }
    return 1;
}

// Starts the echo looper on the booted firmware; false when it did not come up.
inline bool start_echo_service()
{
    bool ready = false;
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {"bench_setup", 2, 0, echo_setup_body, &ready, 0x2000};
    return os_thread_create(&t, &attr) == 0 &&
           sim_run_until([&] { return ready; }, sim_now_ns() + 100000000ull) == SIM_STOP_CONDITION;
}

}  // namespace bench
