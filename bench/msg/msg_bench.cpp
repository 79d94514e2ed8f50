// Round trips of a 448-byte message between the application-processor model
// and a handler on a firmware looper that answers it: one at a time (latency)
// and a stream of queued messages (throughput), per host second and per
// virtual second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "ap/ap_model.h"
#include "msg/msg_looper.h"
#include "msg/rpmsg.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/run.h"

namespace {

msg_looper *g_looper;
rpmsg_obj *g_obj;

void answer(msg_looper_node *node, void *)
{
    isp_msg_t *msg = list_entry(node, isp_msg_t, node);
    isp_msg_t ack;
    msg_init_ack(msg, &ack);
    ack.api_name = msg->api_name + 0x1000u;
    memcpy(&ack.u, &msg->u, sizeof(ack.u));
    (void)rpmsg_obj_send_msg(g_obj, &ack, sizeof(ack));
    (void)g_obj->ops->return_buffer(g_obj, msg);
}

int receive(void *, isp_msg_t *msg)
{
    msg->node.handler = answer;
    return msg_looper_send_msg(&g_looper, &msg->node, 1);
}

int setup_body(void *arg)
{
    bool *done = static_cast<bool *>(arg);
    if (msg_looper_init(&g_looper, "message_manager", 3, 1) == 0) {
        g_obj = rpmsg_obj_register(RPMSG_PROCESSOR_MCU, nullptr);
        g_obj->ops->register_cb(g_obj, receive);
        *done = true;
    }
    return 1;
}

double host_s(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "msg_bench: %s\n", err.c_str());
        return 1;
    }
    bool ready = false;
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {"bench_setup", 2, 0, setup_body, &ready, 0x2000};
    if (os_thread_create(&t, &attr) != 0 ||
        sim_run_until([&] { return ready; }, sim_now_ns() + 100000000ull) != SIM_STOP_CONDITION) {
        fprintf(stderr, "msg_bench: no echo looper\n");
        return 1;
    }

    const uint32_t N = 2000;
    ap::IspMsg cmd = ap::IspMsg::command(0x1005, 0);
    for (uint32_t off = 0x10; off < 0x1a8; off += 4)
        cmd.set_u32(off, off * 7);

    // One at a time.
    auto h0 = std::chrono::steady_clock::now();
    uint64_t v0 = sim_now_ns();
    for (uint32_t i = 0; i < N; i++) {
        cmd.set_u32(8, i);
        if (!ap::call(cmd)) {
            fprintf(stderr, "msg_bench: round trip %u lost\n", i);
            return 1;
        }
    }
    double hs = host_s(h0);
    double vs = double(sim_now_ns() - v0) / 1e9;
    printf("msg_bench: 448-byte message, one round trip at a time (%u)\n", N);
    printf("  %10.0f round trips per host second   (%.1f us host each)\n", N / hs, hs * 1e6 / N);
    printf("  %10.0f round trips per virtual second (%.2f us virtual each)\n", N / vs, vs * 1e6 / N);

    // Streamed: everything queued at once, the model refills the ring as buffers come back.
    ap::inbox().clear();
    h0 = std::chrono::steady_clock::now();
    v0 = sim_now_ns();
    for (uint32_t i = 0; i < N; i++) {
        cmd.set_u32(8, N + i);
        ap::send(cmd);
    }
    sim_run_until([&] { return ap::inbox().size() >= N; }, sim_now_ns() + 60000000000ull);
    if (ap::inbox().size() < N) {
        fprintf(stderr, "msg_bench: stream incomplete (%zu)\n", ap::inbox().size());
        return 1;
    }
    hs = host_s(h0);
    vs = double(sim_now_ns() - v0) / 1e9;
    printf("msg_bench: 448-byte message, streamed (%u queued)\n", N);
    printf("  %10.0f round trips per host second\n", N / hs);
    printf("  %10.0f round trips per virtual second\n", N / vs);
    printf("  mailbox doorbells: %llu to the firmware, %llu from it; model faults: %zu\n",
           (unsigned long long)ap::stats().doorbells_to_fw, (unsigned long long)ap::stats().doorbells_from_fw,
           ap::errors().size());
    return ap::errors().empty() ? 0 : 1;
}
