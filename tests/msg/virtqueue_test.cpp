// The device side of a ring on a ring of the test's own (laid out in the
// application processor's window), and the doorbell suppression on ring 0.
#include <cstring>

#include "msg/msg_fixture.h"
#include "msg/virtqueue.h"

namespace {

constexpr uint32_t RING_DA = 0x31000000;
constexpr uint32_t BUFS_DA = 0x31010000;

class RingTest : public BootedMsg {
protected:
    void SetUp() override
    {
        BootedMsg::SetUp();
        ring_ = static_cast<uint8_t *>(sim_mem_add(RING_DA, 0x3000, "test-ring"));
        ASSERT_NE(nullptr, ring_);
        ASSERT_NE(nullptr, sim_mem_add(BUFS_DA, 256 * 512, "test-buffers"));
        memset(&vq_, 0, sizeof vq_);
        vq_.id = 7;
        EXPECT_EQ(0x2806u, vring_init(&vq_.vring, 256, ring_, 0x1000));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ring_) + 0x1000, reinterpret_cast<uintptr_t>(vq_.vring.avail));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ring_) + 0x2000, reinterpret_cast<uintptr_t>(vq_.vring.used));
        on_thread([this] { ASSERT_EQ(0u, os_mutex_init(&vq_.mutex)); });
    }
    void on_thread(std::function<void()> fn)
    {
        bool done = false;
        fw_spawn("vq_user", 4, [&] {
            fn();
            done = true;
        });
        ASSERT_TRUE(run_until([&] { return done; }, 100));
    }
    // The application processor offers descriptor h (its own buffer).
    void offer(uint16_t h, uint32_t len = 512)
    {
        vq_.vring.desc[h].addr_lo = BUFS_DA + 512u * h;
        vq_.vring.desc[h].addr_hi = 0;
        vq_.vring.desc[h].len = len;
        uint16_t idx = vq_.vring.avail->idx;
        vq_.vring.avail->ring[idx % 256] = h;
        vq_.vring.avail->idx = uint16_t(idx + 1);
    }
    uint8_t *ring_ = nullptr;
    vq_obj vq_;
};

}  // namespace

TEST_F(RingTest, IndicesWrapPast65535)
{
    vq_.last_avail_idx = 65534;
    vq_.vring.avail->idx = 65534;
    vq_.vring.used->idx = 65534;
    for (uint16_t h = 10; h < 14; h++)
        offer(h);
    EXPECT_EQ(2u, vq_.vring.avail->idx);
    EXPECT_EQ(4u, kemo_vq_avail_count(&vq_));
    on_thread([this] {
        for (uint16_t h = 10; h < 14; h++) {
            void *buf = nullptr;
            uint32_t len = 0;
            ASSERT_EQ(int16_t(h), kemo_vq_get_avail_buf(&vq_, &buf, &len));
            EXPECT_EQ(sim_mem_ptr(BUFS_DA + 512u * h, 512), buf);
            EXPECT_EQ(512u, len);
            EXPECT_EQ(0, kemo_vq_add_used_buf(&vq_, h, 100 + h));
        }
    });
    EXPECT_EQ(2u, vq_.vring.used->idx);
    EXPECT_EQ(10u, vq_.vring.used->ring[254].id);
    EXPECT_EQ(110u, vq_.vring.used->ring[254].len);
    EXPECT_EQ(11u, vq_.vring.used->ring[255].id);
    EXPECT_EQ(12u, vq_.vring.used->ring[0].id);
    EXPECT_EQ(13u, vq_.vring.used->ring[1].id);
}

TEST_F(RingTest, EmptyRingAsksForADoorbell)
{
    vq_.vring.used->flags = 1;
    on_thread([this] {
        void *buf = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(-1, kemo_vq_get_avail_buf(&vq_, &buf, &len));
    });
    EXPECT_EQ(0u, vq_.vring.used->flags & 1u);
    offer(3);
    on_thread([this] {
        void *buf = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(3, kemo_vq_get_avail_buf(&vq_, &buf, &len));
    });
    EXPECT_EQ(0u, vq_.vring.used->flags & 1u);
}

// Any head inside the ring goes back to the used ring, taken or not; only
// a head outside 0..255 is refused.
TEST_F(RingTest, HeadsInsideTheRingGoBack)
{
    clear_fw_log();
    offer(5);
    on_thread([this] {
        EXPECT_EQ(-1, kemo_vq_add_used_buf(&vq_, 256, 512));
        EXPECT_EQ(-1, kemo_vq_add_used_buf(&vq_, -1, 512));
        EXPECT_EQ(0, kemo_vq_add_used_buf(&vq_, 5, 100));   // offered, not taken
        void *buf = nullptr;
        uint32_t len = 0;
        ASSERT_EQ(5, kemo_vq_get_avail_buf(&vq_, &buf, &len));
        EXPECT_EQ(0, kemo_vq_add_used_buf(&vq_, 5, 200));
        EXPECT_EQ(0, kemo_vq_add_used_buf(&vq_, 9, 300));   // never offered
    });
    EXPECT_EQ(3u, vq_.vring.used->idx);
    EXPECT_EQ(5u, vq_.vring.used->ring[0].id);
    EXPECT_EQ(100u, vq_.vring.used->ring[0].len);
    EXPECT_EQ(5u, vq_.vring.used->ring[1].id);
    EXPECT_EQ(9u, vq_.vring.used->ring[2].id);
    EXPECT_EQ(300u, vq_.vring.used->ring[2].len);
    EXPECT_EQ(1u, log_count("Invalid head: 256"));
    EXPECT_EQ(1u, log_count("Invalid head: -1"));
}

// An available index that runs more than a ring ahead of the last one seen
// (or went back) still names a slot: the entry at the last index seen,
// masked to the ring, is taken, and the ring goes on from there.
TEST_F(RingTest, IndexRunningAheadOfTheRingTakesTheMaskedEntry)
{
    struct Case {
        uint16_t last, idx;
    } cases[] = {{0, 1000}, {10, 9}, {65535, 300}};
    clear_fw_log();
    uint16_t h = 20;
    for (const Case &c : cases) {
        vq_.vring.desc[h].addr_lo = BUFS_DA + 512u * h;
        vq_.vring.desc[h].len = 512;
        vq_.vring.avail->ring[c.last % 256] = h;
        vq_.last_avail_idx = c.last;
        vq_.vring.avail->idx = c.idx;
        int16_t got = -1;
        on_thread([&] {
            void *buf = nullptr;
            uint32_t len = 0;
            got = kemo_vq_get_avail_buf(&vq_, &buf, &len);
            if (got >= 0)
                EXPECT_EQ(0, kemo_vq_add_used_buf(&vq_, got, len));
        });
        EXPECT_EQ(int16_t(h), got) << c.last << " " << c.idx;
        EXPECT_EQ(uint16_t(c.last + 1), vq_.last_avail_idx) << c.last << " " << c.idx;
        h++;
    }
    EXPECT_EQ(0u, log_count("entries ahead"));
}

// Only the low word of a descriptor's address is used: whatever the high
// word holds, the buffer is the one the low word names.
TEST_F(RingTest, HighAddressWordIsIgnored)
{
    const uint32_t high[] = {1u, 0xffffffffu, 0x80000000u};
    uint16_t h = 5;
    for (uint32_t hi : high) {
        offer(h);
        vq_.vring.desc[h].addr_hi = hi;
        h++;
    }
    clear_fw_log();
    on_thread([this] {
        for (uint16_t want = 5; want < 8; want++) {
            void *buf = nullptr;
            uint32_t len = 0;
            ASSERT_EQ(int16_t(want), kemo_vq_get_avail_buf(&vq_, &buf, &len));
            EXPECT_EQ(sim_mem_ptr(BUFS_DA + 512u * want, 512), buf);
            EXPECT_EQ(512u, len);
            EXPECT_EQ(0, kemo_vq_add_used_buf(&vq_, want, 64));
        }
    });
    EXPECT_EQ(3u, vq_.vring.used->idx);
    EXPECT_EQ(64u, vq_.vring.used->ring[0].len);
    EXPECT_EQ(0u, log_count("outside the buffer memory"));
}

// With bit 0 of ring 0's available flags set, the firmware sends no doorbell
// for it: the response waits in the used ring until the model looks.
TEST_F(BootedMsg, KickSuppressedByTheAvailableFlags)
{
    echo_service_start();
    ap::raw::set_avail_no_interrupt(0, true);
    uint64_t doorbells = ap::stats().doorbells_from_fw;
    ASSERT_TRUE(ap::send(ap::IspMsg::command(0x1004, 1)));
    run_ms(20);
    EXPECT_TRUE(ap::inbox().empty());
    EXPECT_EQ(doorbells + 1, ap::stats().doorbells_from_fw);   // ring 1's return only
    ap::raw::poll();
    ASSERT_EQ(1u, ap::inbox().size());
    EXPECT_EQ(0x2004u, ap::inbox()[0].msg.api_name());
}
