// End to end: the firmware's transport against the application-processor model.
#include <cstring>

#include "msg/msg_fixture.h"
#include "msg/rpmsg.h"
#include "platform/hw_dev.h"
#include "rtos/krx_task.h"

namespace {

ap::IspMsg numbered_command(uint32_t api, uint32_t id)
{
    ap::IspMsg m = ap::IspMsg::command(api, id);
    for (uint32_t off = 0x10; off < 0x1a8; off += 4)
        m.set_u32(off, id * 0x10001u + off);
    return m;
}

bool body_matches(const ap::IspMsg &a, const ap::IspMsg &b)
{
    return memcmp(a.b + 0x10, b.b + 0x10, 0x1a8 - 0x10) == 0;
}

}  // namespace

TEST_F(BootedMsg, BootAnnouncesTheChannel)
{
    ASSERT_EQ(1u, ap::announcements().size());
    const ap::Announcement &a = ap::announcements()[0];
    EXPECT_EQ("rpmsg-kemo", a.name);
    EXPECT_EQ(60u, a.addr);
    EXPECT_EQ(0u, a.flags);
    EXPECT_EQ(60u, a.src);
    EXPECT_EQ(53u, a.dst);
    EXPECT_TRUE(run_until([] { return rpmsg_get_channel_state() == RPMSG_CHANNEL_ANNOUNCED; }, 10));
    // The model logs it.
    bool logged = false;
    for (const std::string &l : ap::log())
        logged = logged || l.find("channel \"rpmsg-kemo\" announced at address 60") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(BootedMsg, CommandAnsweredByAHandlerOnTheLooperFromAddress0x800)
{
    echo_service_start();
    ap::IspMsg cmd = numbered_command(0x100b, 0x1234);
    auto r = ap::call(cmd);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(0x200bu, r->msg.api_name());
    EXPECT_EQ(0x1234u, r->msg.message_id());
    EXPECT_EQ(448u, r->msg.size());
    EXPECT_EQ(0u, r->msg.u32(12));
    EXPECT_TRUE(body_matches(cmd, r->msg));
    EXPECT_EQ(0x800u, r->src);
    EXPECT_EQ(ap::AP_ADDR, r->dst);
    EXPECT_EQ(uint32_t(RPMSG_CHANNEL_OPEN), rpmsg_get_channel_state());
    // The receive buffer came back; every receive buffer is offered again.
    run_until([] { return ap::stats().tx_in_flight == 0; }, 10);
    EXPECT_EQ(1u, ap::stats().reclaimed);
    EXPECT_EQ(0u, ap::stats().refused);
    EXPECT_EQ(256u, ap::stats().rx_posted);
}

TEST_F(BootedMsg, ThousandMessagesRoundTripInOrderWithNoBufferLost)
{
    echo_service_start();
    const uint32_t N = 1000;
    for (uint32_t i = 0; i < N; i++)
        ASSERT_TRUE(ap::send(numbered_command(0x1005, i)));
    ASSERT_TRUE(run_until([&] { return ap::inbox().size() == N; }, 10000)) << ap::inbox().size();
    for (uint32_t i = 0; i < N; i++) {
        const ap::Received &r = ap::inbox()[i];
        ASSERT_EQ(i, r.msg.message_id()) << "out of order at " << i;
        ASSERT_EQ(0x2005u, r.msg.api_name());
        ASSERT_TRUE(body_matches(numbered_command(0x1005, i), r.msg)) << i;
        ASSERT_EQ(0x800u, r.src);
    }
    ASSERT_TRUE(run_until([] { return ap::stats().tx_in_flight == 0; }, 100));
    const ap::Stats &s = ap::stats();
    EXPECT_EQ(N, s.sent);
    EXPECT_EQ(N, s.reclaimed);
    EXPECT_EQ(0u, s.refused);
    EXPECT_EQ(N + 1, s.received);   // with the announcement
    EXPECT_EQ(256u, s.rx_posted);
    EXPECT_EQ(N, echo_service_count());
    for (uint32_t h = 0; h < 256; h++) {
        EXPECT_GE(s.tx_slot_uses[h], 3u) << "ring 1 descriptor " << h;
        EXPECT_GE(s.rx_slot_uses[h], 3u) << "ring 0 descriptor " << h;
    }
}

// A session's pace: each command waits for its answer before the next is sent,
// far more of them than the looper's semaphore could ever count.
TEST_F(BootedMsg, TenThousandCallsOneAtATimeLogNoError)
{
    echo_service_start();
    clear_fw_log();
    const uint32_t N = 10000;
    for (uint32_t i = 0; i < N; i++) {
        auto r = ap::call(numbered_command(0x1005, i));
        ASSERT_TRUE(r.has_value()) << i;
        ASSERT_EQ(i, r->msg.message_id());
    }
    EXPECT_EQ(N, echo_service_count());
    EXPECT_EQ(0u, log_count("][E/")) << fw_log().substr(0, 2000);
}

TEST_F(BootedMsg, NothingIsSentBeforeTheFirstMessage)
{
    int ret = 0;
    bool done = false;
    fw_spawn("early_send", 4, [&] {
        rpmsg_obj *obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
        isp_msg_t msg;
        msg_init_req(&msg, 0x2000, 1);
        ret = rpmsg_obj_send_msg(obj, &msg, sizeof(msg));
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 100));
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(1u, log_count("rpmsg channel not create, so send msg failed"));
    run_ms(10);
    EXPECT_EQ(1u, ap::stats().received);   // the announcement only
}

// The first message of a sender address creates its endpoint; responses go to
// the endpoint recorded in the message, whichever endpoint is the newest.
TEST_F(BootedMsg, ResponsesGoToTheSenderOfTheCommand)
{
    echo_service_start();
    ASSERT_TRUE(ap::call(numbered_command(0x1000, 1)).has_value());
    rpmsg_obj *obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
    ASSERT_NE(nullptr, obj->ept);
    rpmsg_ept *first = obj->ept;
    EXPECT_EQ(0x800u, first->local_addr);
    EXPECT_EQ(ap::AP_ADDR, first->remote_addr);

    // A second sender address adds an endpoint, which becomes the newest.
    ASSERT_GE(ap::raw::send_raw(numbered_command(0x1001, 2), ap::AP_ADDR + 1, 60, 448, 464), 0);
    ASSERT_TRUE(run_until([] { return ap::inbox().size() == 1; }, 100)) << fw_log();
    EXPECT_EQ(ap::AP_ADDR + 1, ap::inbox()[0].dst);
    ap::inbox().clear();
    ASSERT_NE(first, obj->ept);
    EXPECT_EQ(ap::AP_ADDR + 1, obj->ept->remote_addr);

    // A later message of the first address reuses its endpoint and is answered there.
    auto r = ap::call(numbered_command(0x1002, 3));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(ap::AP_ADDR, r->dst);
    EXPECT_EQ(ap::AP_ADDR + 1, obj->ept->remote_addr);
}

// The transport writes only the low half of the rx_head word (the head) and
// the endpoint into the received message; the rest is the sender's.
TEST_F(BootedMsg, ReceiveWritesTheHeadIntoTheLowHalfOfItsWord)
{
    echo_service_start();
    ap::IspMsg cmd = numbered_command(0x1000, 5);
    cmd.set_u32(0x1b8, 0xDEADBEEF);
    int h = ap::raw::send_raw(cmd, ap::AP_ADDR, 60, 448, 464);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(run_until([] { return ap::inbox().size() == 1 && ap::stats().tx_in_flight == 0; }, 100));
    EXPECT_EQ(0u, ap::stats().refused);
    uint32_t word;
    memcpy(&word, ap::raw::tx_buffer(uint32_t(h)) + 16 + 0x1b8, 4);
    EXPECT_EQ(0xDEAD0000u | uint32_t(h), word);
}

// The receiver is the role-0 object of the first message: an object
// registered for role 0 afterwards does not take over the receive path.
namespace {
uint32_t g_late_receiver_calls;
int late_receiver(void *, isp_msg_t *)
{
    g_late_receiver_calls++;
    return 0;
}
}  // namespace

TEST_F(BootedMsg, ReceiverIsFixedByTheFirstMessage)
{
    echo_service_start();
    ASSERT_TRUE(ap::call(numbered_command(0x1000, 1)).has_value());
    rpmsg_obj late = {RPMSG_PROCESSOR_MCU, nullptr, nullptr, late_receiver};
    ASSERT_EQ(&late, rpmsg_obj_register(RPMSG_PROCESSOR_MCU, &late));
    g_late_receiver_calls = 0;
    EXPECT_TRUE(ap::call(numbered_command(0x1000, 2)).has_value());
    EXPECT_EQ(2u, echo_service_count());
    EXPECT_EQ(0u, g_late_receiver_calls);
    rpmsg_obj_unregister(RPMSG_PROCESSOR_MCU);
}

// Several buffers behind one doorbell are all delivered, in ring order.
TEST_F(BootedMsg, OneDoorbellDeliversEveryNewBuffer)
{
    echo_service_start();
    ap::raw::set_avail_no_interrupt(0, false);
    for (uint32_t i = 0; i < 5; i++) {
        int h = ap::raw::take_tx_head();
        ASSERT_GE(h, 0);
        ap::IspMsg m = numbered_command(0x1003, 100 + i);
        uint8_t *b = ap::raw::tx_buffer(uint32_t(h));
        uint32_t hdr[4] = {ap::AP_ADDR, 60, 0, 448};
        memcpy(b, hdr, 16);
        memcpy(b + 16, m.b, 448);
        ap::raw::post_tx(uint32_t(h), ap::raw::tx_buffer_addr(uint32_t(h)), 464);
    }
    uint64_t before = ap::stats().doorbells_to_fw;
    ap::raw::doorbell(1);
    ASSERT_TRUE(run_until([] { return ap::inbox().size() == 5; }, 100));
    EXPECT_EQ(before + 1, ap::stats().doorbells_to_fw);
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(100 + i, ap::inbox()[i].msg.message_id());
}

// Two threads send through ring 0 at once (the main looper and the JPEG
// thread do): with the ring exhausted both wait for buffers, both go on when
// the application processor offers them again, and nothing is lost or mixed.
TEST_F(BootedMsg, TwoSendingThreadsShareRing0)
{
    echo_service_start();
    ASSERT_TRUE(ap::call(ap::IspMsg::command(0x1000, 1)).has_value());
    ap::raw::set_avail_no_interrupt(0, true);   // the model looks only when polled
    const uint32_t per_thread = 400;
    uint32_t finished = 0;
    for (uint32_t t = 0; t < 2; t++) {
        fw_spawn(t ? "sender_b" : "sender_a", uint16_t(3 + t), [t, &finished] {
            rpmsg_obj *obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
            for (uint32_t i = 0; i < per_thread; i++) {
                isp_msg_t ev;
                msg_init_req(&ev, 0x3000, (t << 16) | i);
                ev.endpoint = obj->ept;
                ASSERT_EQ(0, rpmsg_obj_send_msg(obj, &ev, sizeof(ev)));
            }
            finished++;
        });
    }
    for (int round = 0; round < 200 && finished < 2; round++) {
        run_ms(1);
        ap::raw::poll();
    }
    ASSERT_EQ(2u, finished);
    ap::raw::poll();
    std::vector<ap::Received> ev = ap::take_events();
    ASSERT_EQ(2 * per_thread, ev.size());
    uint32_t next[2] = {0, 0};
    for (const ap::Received &r : ev) {
        uint32_t t = r.msg.message_id() >> 16;
        ASSERT_LT(t, 2u);
        EXPECT_EQ(next[t]++, r.msg.message_id() & 0xFFFF);
    }
    EXPECT_EQ(256u, ap::stats().rx_posted);
}

// Once ring 0 has been found empty the application processor rings at every
// buffer it gives back. Those doorbells must not pile up for a sender that is
// not waiting: hundreds of ordinary answers later nothing is logged, and the
// next time the ring runs dry the sender sleeps until buffers come back.
TEST_F(BootedMsg, Ring0RunDryOnceThenManyAnswersLogNoErrorAndTheNextDryRingIsWaitedOut)
{
    echo_service_start();
    ASSERT_TRUE(ap::call(ap::IspMsg::command(0x1000, 1)).has_value());
    clear_fw_log();
    static const uint32_t burst = 300;   // more than ring 0 holds
    static uint32_t sent;
    auto run_dry = [&](uint32_t round) {
        sent = 0;
        ap::raw::set_avail_no_interrupt(0, true);   // the model looks only when polled
        fw_spawn("burst", 3, [round] {
            rpmsg_obj *obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
            for (uint32_t i = 0; i < burst; i++) {
                isp_msg_t ev;
                msg_init_req(&ev, 0x3000, (round << 16) | i);
                ev.endpoint = obj->ept;
                ASSERT_EQ(0, rpmsg_obj_send_msg(obj, &ev, sizeof(ev)));
                sent++;
            }
        });
        run_ms(5);
        EXPECT_LT(sent, burst);   // the ring ran dry: the sender waits
        uint32_t waiting_at = sent;
        run_ms(5);
        EXPECT_EQ(waiting_at, sent);   // and keeps waiting while nothing comes back
        ap::raw::set_avail_no_interrupt(0, false);
        ap::raw::poll();
        EXPECT_TRUE(run_until([] { return sent == burst; }, 100)) << sent;
        ap::raw::poll();
        EXPECT_EQ(burst, ap::take_events().size());
    };
    run_dry(1);
    for (uint32_t i = 0; i < 600; i++) {
        auto r = ap::call(ap::IspMsg::command(0x1005, 0x100 + i));
        ASSERT_TRUE(r.has_value()) << i;
    }
    run_dry(2);
    EXPECT_EQ(0u, log_count("][E/")) << fw_log().substr(0, 2000);
    EXPECT_EQ(0u, log_count("Post virtqueue_to_host failed"));
}

TEST_F(BootedMsg, ObjectRegistryByRole)
{
    rpmsg_obj mine = {RPMSG_PROCESSOR_MPU, nullptr, nullptr, nullptr};
    EXPECT_EQ(nullptr, rpmsg_obj_register(5, &mine));
    EXPECT_EQ(nullptr, rpmsg_obtain_rpmsg_obj_ptr(2));
    EXPECT_EQ(&mine, rpmsg_obj_register(RPMSG_PROCESSOR_MPU, &mine));
    EXPECT_EQ(&mine, rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MPU));
    // An object without operations sends nothing.
    isp_msg_t msg;
    msg_init_req(&msg, 0x2000, 1);
    EXPECT_EQ(-1, rpmsg_obj_send_msg(&mine, &msg, sizeof(msg)));
    EXPECT_EQ(-1, rpmsg_obj_return_buf(&mine, &msg));
    rpmsg_obj_unregister(RPMSG_PROCESSOR_MPU);
    EXPECT_NE(&mine, rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MPU));
    // NULL installs the default role-0 object, whatever the role.
    rpmsg_obj *def = rpmsg_obj_register(7, nullptr);
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(def, rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU));
    EXPECT_EQ(-1, rpmsg_obj_recv_msg_register_cb(def, nullptr));
    EXPECT_EQ(-1, rpmsg_recv_msg_register_cb(nullptr, nullptr));
    EXPECT_EQ(1u, log_count("callback or rpmsg_obj is NULL"));
}

// Teardown withdraws the channel, ends the receive thread (it waits on a
// semaphore that teardown destroys) and releases the mailbox.
TEST_F(BootedMsg, TeardownWithdrawsTheChannelAndEndsTheReceiveThread)
{
    echo_service_start();
    ASSERT_TRUE(ap::call(ap::IspMsg::command(0x1000, 1)).has_value());
    bool done = false;
    fw_spawn("teardown", 4, [&] {
        module_exit_rpmsg();
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 1000));
    run_ms(5);
    ASSERT_EQ(2u, ap::announcements().size());
    EXPECT_EQ("rpmsg-kemo", ap::announcements()[1].name);
    EXPECT_EQ(1u, ap::announcements()[1].flags);
    EXPECT_FALSE(ap::channel_up());
    EXPECT_EQ(uint32_t(RPMSG_CHANNEL_CLOSED), rpmsg_get_channel_state());
    EXPECT_EQ(1u, log_count("Thread <rpmsg_recv_task> EXIT"));
    EXPECT_EQ(0u, hw_query_by_name("MAILBOX_0")->refcount);
    EXPECT_EQ(0u, sim_bus_read32(SIM_IPC_BASE));   // mailbox 0 released
}

namespace {

volatile bool g_in_slow_cb = false;
volatile bool g_release_slow_cb = false;

// A receiver that holds the message until the test lets it go, then leaves it to the transport.
int slow_receive(void *, isp_msg_t *)
{
    g_in_slow_cb = true;
    while (!g_release_slow_cb)
        KRX_TaskDelay(1);
    return -1;
}

}  // namespace

// Withdrawing the receiver from another thread waits for a call in progress,
// and no call starts after it: the receiver's state may go once it returns.
TEST_F(BootedMsg, WithdrawnReceiverIsNeverCalledAfterwards)
{
    g_in_slow_cb = false;
    g_release_slow_cb = false;
    rpmsg_obj *obj = nullptr;
    bool ready = false;
    fw_spawn("slow_setup", 2, [&] {
        obj = rpmsg_obj_register(RPMSG_PROCESSOR_MCU, nullptr);
        ASSERT_EQ(0, obj->ops->register_cb(obj, slow_receive));
        ready = true;
    });
    ASSERT_TRUE(run_until([&] { return ready; }, 100));
    ASSERT_TRUE(ap::send(ap::IspMsg::command(0x1000, 1)));
    ASSERT_TRUE(run_until([] { return g_in_slow_cb; }, 100));
    bool withdrawn = false;
    fw_spawn("withdraw", 4, [&] {
        EXPECT_EQ(0, rpmsg_recv_msg_unregister_cb(obj, slow_receive));
        withdrawn = true;
    });
    run_ms(5);
    EXPECT_FALSE(withdrawn);   // the call in progress is not finished yet
    g_release_slow_cb = true;
    ASSERT_TRUE(run_until([&] { return withdrawn; }, 100));
    EXPECT_EQ(nullptr, obj->callback);
    EXPECT_EQ(-1, rpmsg_recv_msg_unregister_cb(obj, slow_receive));
    g_in_slow_cb = false;
    ASSERT_TRUE(ap::send(ap::IspMsg::command(0x1000, 2)));
    run_ms(10);
    EXPECT_FALSE(g_in_slow_cb);
    EXPECT_EQ(1u, log_count("no receiver registered"));
    EXPECT_EQ(2u, ap::stats().refused);
}

// The transport's own state: the first message opens the channel and records
// its sender's endpoint whether or not a receiver takes it; every buffer goes
// back to ring 0 with its whole 512 bytes; a teardown before any message has
// no endpoint to withdraw from and only closes.
TEST_F(BootedMsg, ChannelStateAndBufferLengthsOfTheTransport)
{
    ASSERT_TRUE(run_until([] { return rpmsg_get_channel_state() == RPMSG_CHANNEL_ANNOUNCED; }, 10));
    bool withdrawn = false;
    fw_spawn("withdraw", 4, [&] {
        rpmsg_obj *obj = rpmsg_obtain_rpmsg_obj_ptr(RPMSG_PROCESSOR_MCU);
        if (obj != nullptr && obj->callback != nullptr)
            EXPECT_EQ(0, rpmsg_recv_msg_unregister_cb(obj, obj->callback));
        withdrawn = true;
    });
    ASSERT_TRUE(run_until([&] { return withdrawn; }, 100));
    ASSERT_TRUE(ap::send(ap::IspMsg::command(0x1000, 1)));
    ASSERT_TRUE(run_until([] { return rpmsg_get_channel_state() == RPMSG_CHANNEL_OPEN; }, 100));
    ASSERT_TRUE(run_until([] { return ap::stats().refused == 1; }, 100));
    run_ms(5);
    EXPECT_EQ(1u, log_count("no receiver registered"));

    echo_service_start();
    auto r = ap::call(ap::IspMsg::command(0x100b, 2));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(512u, r->used_len);
}

TEST_F(BootedMsg, TeardownBeforeTheFirstMessageWithdrawsNothing)
{
    ASSERT_TRUE(run_until([] { return rpmsg_get_channel_state() == RPMSG_CHANNEL_ANNOUNCED; }, 10));
    bool done = false;
    fw_spawn("teardown", 4, [&] {
        module_exit_rpmsg();
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 1000));
    run_ms(5);
    EXPECT_EQ(1u, ap::announcements().size());   // the announcement only, no withdrawal
    EXPECT_EQ(uint32_t(RPMSG_CHANNEL_CLOSED), rpmsg_get_channel_state());
    EXPECT_EQ(1u, log_count("Thread <rpmsg_recv_task> EXIT"));
}
