// The mailbox driver: registration, claim, acknowledgement wait and the
// receive path, on the booted firmware (the transport holds "MAILBOX_0").
#include <cstring>

#include "msg/mailbox.h"
#include "msg/msg_fixture.h"
#include "msg/rpmsg.h"
#include "msg/virtqueue.h"
#include "platform/os.h"

namespace {

hw_dev *mbox_dev(const char *name)
{
    return hw_query_by_name(name);
}

mbox_obj *mbox0()
{
    hw_dev *d = mbox_dev("MAILBOX_0");
    return d ? reinterpret_cast<mbox_obj *>(reinterpret_cast<char *>(d) - offsetof(mbox_obj, dev)) : nullptr;
}

void ipc_host_write(uint32_t addr, uint32_t v)
{
    if (sim_bus_read32(SIM_IPC_BASE + 0xA00) != 0)
        sim_bus_write32(SIM_IPC_BASE + 0xA00, SIM_IPC_UNLOCK_VALUE);
    sim_bus_write32(addr, v);
}

}  // namespace

TEST_F(BootedMsg, FourMailboxesAreRegisteredAndOnlyTheFirstIsOpen)
{
    const char *names[4] = {"MAILBOX_0", "MAILBOX_1", "MAILBOX_2", "MAILBOX_9"};
    for (uint32_t i = 0; i < 4; i++) {
        hw_dev *d = mbox_dev(names[i]);
        ASSERT_NE(nullptr, d) << names[i];
        EXPECT_EQ(82 + i, d->id);
        EXPECT_EQ(i == 0 ? 1u : 0u, d->refcount) << names[i];
    }
    // The firmware owns mailbox 0 towards the application processor.
    EXPECT_EQ(1u << 1, sim_bus_read32(SIM_IPC_BASE + 0x00));
    EXPECT_EQ(1u << 0, sim_bus_read32(SIM_IPC_BASE + 0x04));
    EXPECT_EQ(0x7Cu, sim_bus_read32(SIM_IPC_BASE + 0x14));
}

TEST_F(BootedMsg, MailboxOwnedBySomeoneElseIsNotTakenOver)
{
    echo_service_start();
    mbox_obj *obj = mbox0();
    ASSERT_NE(nullptr, obj);
    mbox_obj *again = nullptr;
    bool done = false;
    fw_spawn("mbox_user", 4, [&] {
        mbox_obj_put(obj);   // the last reference: the mailbox is shut down
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 100));
    EXPECT_EQ(0u, obj->dev.refcount);
    EXPECT_EQ(0u, sim_bus_read32(SIM_IPC_BASE + 0x00));    // released
    EXPECT_EQ(1u, sim_bus_read32(SIM_IPC_BASE + 0xA00));   // IPC locked again
    EXPECT_EQ(0x7Fu, sim_bus_read32(SIM_IPC_BASE + 0x14));

    // Someone else claims mailbox 0: opening it fails and leaves nothing behind.
    ipc_host_write(SIM_IPC_BASE + 0x00, 1u << 0);
    clear_fw_log();
    done = false;
    fw_spawn("mbox_user", 4, [&] {
        again = mbox_obj_get("MAILBOX_0");
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 100));
    EXPECT_EQ(nullptr, again);
    EXPECT_EQ(0u, obj->dev.refcount);
    EXPECT_EQ(1u, log_count("source mailbox has been used"));
    EXPECT_EQ(1u, log_count("A7_MBX_SOURCE(src_mbox) 1"));

    // Released by its owner, the mailbox opens again and the transport works.
    ipc_host_write(SIM_IPC_BASE + 0x00, 1u << 0);
    done = false;
    fw_spawn("mbox_user", 4, [&] {
        again = mbox_obj_get("MAILBOX_0");
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 100));
    EXPECT_EQ(obj, again);
    EXPECT_EQ(1u, obj->dev.refcount);
    EXPECT_TRUE(ap::call(ap::IspMsg::command(0x1000, 9)).has_value());
}

// A missing acknowledgement fails the send after 5000 ms. One that comes
// late is not taken for the next send's: that send writes its message and
// waits for its own acknowledgement.
class LateAck : public BootedMsg {
protected:
    void next_send_after(uint64_t pause_ms)
    {
        ASSERT_NE(nullptr, mbox0());
        ap::raw::set_ack_delay_ns(6000000000ull);
        static int first, second;
        static uint64_t t0, t1, t2, t3;
        static bool first_done, go, second_done;
        first = 0, second = -1;
        first_done = go = second_done = false;
        const uint64_t doorbells = ap::stats().doorbells_from_fw;
        fw_spawn("mbox_user", 4, [] {
            uint32_t words[8] = {0};
            t0 = sim_now_ns();
            first = mbox_obj_msg_send(mbox0(), words);
            t1 = sim_now_ns();
            first_done = true;
            while (!go)
                os_mdelay(1);
            t2 = sim_now_ns();
            second = mbox_obj_msg_send(mbox0(), words);
            t3 = sim_now_ns();
            second_done = true;
        });
        ASSERT_TRUE(run_until([] { return first_done; }, 7000));
        EXPECT_NE(0, first);
        EXPECT_GE(t1 - t0, 5000000000ull);
        EXPECT_LT(t1 - t0, 5010000000ull);
        EXPECT_EQ(1u, log_count("mobx write failed"));
        run_ms(pause_ms);
        ap::raw::set_ack_delay_ns(3000000);
        go = true;
        ASSERT_TRUE(run_until([] { return second_done; }, 2000));
        EXPECT_EQ(0, second);
        EXPECT_GE(t3 - t2, 3000000u);         // waited for its own acknowledgement
        EXPECT_GE(t3, t0 + 6000000000ull);    // and never before the late one
        EXPECT_EQ(1u, log_count("mobx write failed"));
        // Both messages reached the peer: the second was not written over
        // the first while the peer had still to read it.
        run_ms(10);
        EXPECT_EQ(doorbells + 2, ap::stats().doorbells_from_fw);
    }
};

TEST_F(LateAck, AlreadyInIsTakenAndTheNextSendWaitsForItsOwn)
{
    next_send_after(1500);
}

// A peer that never acknowledges: every send still writes its message and
// rings, waits once and fails after 5000 ms.
TEST_F(BootedMsg, EverySendWritesItsMessageThoughNoneIsAcknowledged)
{
    ASSERT_NE(nullptr, mbox0());
    ap::raw::set_ack_delay_ns(1000000000000ull);
    static int ret[2];
    static uint32_t data0[2];
    static uint64_t took[2];
    static bool done;
    done = false;
    fw_spawn("mbox_user", 4, [] {
        for (uint32_t k = 0; k < 2; k++) {
            uint32_t words[8] = {1u - k};
            uint64_t t0 = sim_now_ns();
            ret[k] = mbox_obj_msg_send(mbox0(), words);
            took[k] = sim_now_ns() - t0;
            data0[k] = sim_bus_read32(SIM_IPC_BASE + 0x20);
        }
        done = true;
    });
    ASSERT_TRUE(run_until([] { return done; }, 11000));
    for (uint32_t k = 0; k < 2; k++) {
        EXPECT_NE(0, ret[k]) << k;
        EXPECT_GE(took[k], 5000000000ull) << k;
        EXPECT_LT(took[k], 5010000000ull) << k;
        EXPECT_EQ(1u - k, data0[k]) << k;   // this send's message is in the data registers
    }
    EXPECT_EQ(2u, log_count("mobx write failed"));
}

// A receive interrupt whose destination status is already clear is reported
// and delivers nothing; its interrupt is dropped so it does not fire again.
TEST_F(BootedMsg, ReceiveInterruptWithoutDestinationStatus)
{
    clear_fw_log();
    ipc_host_write(SIM_IPC_BASE + 0x80 + 0x20, 1);       // data 0 of mailbox 2: ring 1
    ipc_host_write(SIM_IPC_BASE + 0x80 + 0x1C, 1u << 0);  // send
    ipc_host_write(SIM_IPC_BASE + 0x80 + 0x08, 1u << 1);  // destination status cleared behind its back
    run_ms(5);
    EXPECT_EQ(1u, log_count("NO interrupt"));
    EXPECT_FALSE(sim_gic_state(SIM_IRQ_MBOX_RX2).line);
    EXPECT_EQ(0u, sim_bus_read32(SIM_IPC_BASE + 0x800 + 8 + 4));
    EXPECT_EQ(uint32_t(RPMSG_CHANNEL_ANNOUNCED), rpmsg_get_channel_state());
}

TEST_F(BootedMsg, NullReceiveCallbackIsRefusedAndTheOldOneKept)
{
    echo_service_start();
    EXPECT_EQ(-1, mbox_obj_register_cb(mbox0(), nullptr));
    EXPECT_EQ(-1, mbox_obj_register_cb(nullptr, kemo_vq_isr));
    EXPECT_TRUE(ap::call(ap::IspMsg::command(0x1000, 3)).has_value());
}

TEST_F(BootedMsg, DumpShowsTheMailboxRegisters)
{
    clear_fw_log();
    bool done = false;
    fw_spawn("dump", 4, [&] {
        hw_dev *d = mbox_dev("MAILBOX_0");
        d->ops->dump(d);
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 100));
    EXPECT_EQ(1u, log_count("occupy mailbox              : mailbox-0\r\n"));
    EXPECT_EQ(1u, log_count("recv data interrupt num     : 56\r\n"));
    EXPECT_EQ(1u, log_count("Android linux side occupy   : mailbox-2\r\n"));
    EXPECT_EQ(1u, log_count("mailbox src register        : 2\r\n")) << fw_log();
    EXPECT_EQ(1u, log_count("mailbox imask register      : 7c\r\n"));
}
