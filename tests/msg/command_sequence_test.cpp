// Command sequences from the application processor that once stopped the
// firmware (found by the booted command fuzzer, cut down from its replays):
// each runs through the model's command client on the layout of the other
// command tests, and the firmware must answer every command and keep running.
#include <array>
#include <cstring>
#include <vector>

#include "dataflow/dataflow.h"
#include "msg/cmd_fixture.h"
#include "msg/msg_manager.h"
#include "rtos/krx_mem.h"
#include "sim/core/memory.h"

namespace {

namespace c = ap::cmd;

class CommandSequences : public CmdBoot {
protected:
    // A preview stream (and any other one the array sets).
    static std::array<c::Stream, 10> preview(uint32_t w = 1920, uint32_t h = 1080)
    {
        std::array<c::Stream, 10> s{};
        s[2] = {0, w, h, w, 5};
        return s;
    }
    // The status word of an answer.
    static int32_t status(const ap::IspMsg &m, uint32_t off = 0x14) { return s32(m, off); }
    // The region for the pools, lent with `size` bytes: too small for the
    // internal pool, the map is answered 38 and the manager stays over it.
    int32_t map(uint32_t size)
    {
        if (!lent_) {
            lent_ = sim_mem_add(POOLS, POOLS_SIZE, "ap-pools") != nullptr;
            EXPECT_TRUE(lent_);
        }
        return status(ask(c::map_buffer(0xc0c0, POOLS, size)));
    }
    int32_t unmap() { return status(ask(c::unmap_buffer(POOLS))); }
    static constexpr uint32_t SMALL = 16u << 20;

private:
    bool lent_ = false;
};

}  // namespace

// A dual-stream use case ends the running one and sets up the lists of its
// own pipe only. After a release and a new acquisition, a single-stream
// set-up that fails after taking its pipe finds the lists as that use case
// left them; a request with a raw input goes to the second back end.
TEST_F(CommandSequences, RawInputRequestAfterADualStreamUseCaseReachesTheSecondBackEnd)
{
    map_pools();
    acquire(0);
    ASSERT_EQ(0, status(ext_set(0, 100, 0), 0x18));
    ASSERT_LE(0, status(ask(c::usecase_config(0, 0, 0, preview(), "preview")))) << fw_log();
    ASSERT_EQ(0, status(ext_set(0, 100, 1), 0x18));
    ASSERT_LE(0, status(ask(c::usecase_config(0, 0, 0, preview(), "dual")))) << fw_log();
    ASSERT_EQ(DF_D1, g_msg_mgr.df_type);
    ask(c::release_camera(0));
    acquire(0);
    ASSERT_EQ(0, status(ext_set(0, 100, 0), 0x18));
    // The ZSL stream is wider than 24 preview widths: the sensor size is refused.
    std::array<c::Stream, 10> refused = preview(8, 8);
    refused[6] = {0, 256, 256, 256, 0};
    clear_fw_log();
    EXPECT_EQ(-1, status(ask(c::usecase_config(0, 0, 0, refused, "refused"))));
    EXPECT_EQ(1u, log_count("not support raw_zsl width size")) << fw_log();

    constexpr uint32_t FRAMES = 0x3a000000u;
    ASSERT_NE(nullptr, sim_mem_add(FRAMES, 64u << 20, "ap-frames"));
    std::array<uint32_t, 10> bufs{};
    bufs[1] = FRAMES;                  // raw input
    bufs[2] = FRAMES + (48u << 20);    // preview
    clear_fw_log();
    ap::IspMsg req = c::request(0, 2, (1u << 1) | (1u << 2), 1, bufs, 0, 0);
    req.set_u32(8, 0x5000);
    ASSERT_TRUE(send(req));
    run_ms(200);
    EXPECT_EQ(1u, log_count("be 1 go to ACTIVE")) << fw_log();
    // With the camera released, the unmap ends the use case: the request
    // still queued there is answered as flushed and its blocks go back.
    ask(c::release_camera(0));
    EXPECT_EQ(0, unmap());
    ap::Received r;
    ASSERT_TRUE(receive(0x1005, 0x5000, &r, 100)) << fw_log();
    EXPECT_EQ(1, status(r.msg, c::status_offset(0x2005)));
}

// A map too small for the pools keeps the manager over the region, and the
// acquired camera's algorithms live in it. Unmapped then, the region's
// partition would be ended (and filled with zeros) under them; mapped again,
// the pools would be carved over their blocks and the camera's release would
// give the pools' blocks back: the next unmap freed them a second time.
TEST_F(CommandSequences, UnmapWaitsForTheCamerasThatHoldTheRegion)
{
    EXPECT_EQ(38, map(SMALL));
    ASSERT_NE("", acquire(0).str(0x14, 32)) << fw_log();
    clear_fw_log();
    EXPECT_EQ(-16, unmap());
    EXPECT_EQ(1u, log_count("bytes of the region still in use")) << fw_log();
    EXPECT_EQ(38, map(POOLS_SIZE));
    EXPECT_EQ(SMALL, memory_manager_get()->size);
    ask(c::release_camera(0));
    EXPECT_EQ(0, unmap());
    EXPECT_EQ(nullptr, memory_manager_get()->base);

    // The session goes on as a fresh one.
    EXPECT_EQ(0, map(POOLS_SIZE));
    ASSERT_NE("", acquire(0).str(0x14, 32)) << fw_log();
    EXPECT_LE(0, status(ask(c::usecase_config(0, 0, 0, preview(), "preview")))) << fw_log();
    ask(c::release_camera(0));
    EXPECT_EQ(0, unmap());
    // Every algorithm block went back to the manager it came from.
    EXPECT_EQ(0u, log_count("'memory_manager_free(mm, addr)' failed")) << fw_log();
}

// A map whose rebuild of the manager fails leaves no manager: the one over
// the region lent before has ended with the rebuild. An unmap of that region
// then names no lent region: it is answered as a wrong address against the
// manager's base, 0, and a map after it lends the region afresh.
TEST_F(CommandSequences, UnmapAfterAFailedRebuildNamesNoLentRegion)
{
    EXPECT_EQ(38, map(SMALL));
    EXPECT_EQ(38, map(32));
    ASSERT_EQ(nullptr, memory_manager_get()->base) << fw_log();
    clear_fw_log();
    EXPECT_EQ(-22, unmap());
    EXPECT_EQ(1u, log_count("unmap wrong buffer addr = 0x28000000, expacted = 0x0")) << fw_log();
    EXPECT_EQ(0u, log_count("still in use")) << fw_log();
    EXPECT_EQ(0, map(POOLS_SIZE)) << fw_log();
    EXPECT_EQ(0, unmap());
}

// A rebuild whose manager is left over the new region (its mutex could not
// be made; nothing is allocated there yet) makes that region the lent one:
// its unmap gives it back.
TEST_F(CommandSequences, UnmapAfterARebuildLeftOverTheNewRegionGivesItBack)
{
    EXPECT_EQ(38, map(SMALL));
    const uint32_t other = POOLS + (32u << 20);
    // The rebuild's second allocation is the manager's mutex.
    KRX_MemFailNth(2);
    EXPECT_EQ(38, status(ask(c::map_buffer(0xc0c0, other, SMALL))));
    KRX_MemFailNth(0);
    ASSERT_EQ(1u, log_count("fail to init memory manager mutex")) << fw_log();
    ASSERT_NE(nullptr, memory_manager_get()->base);
    clear_fw_log();
    EXPECT_EQ(0, status(ask(c::unmap_buffer(other))));
    EXPECT_EQ(0u, log_count("unmap wrong buffer addr")) << fw_log();
    EXPECT_EQ(nullptr, memory_manager_get()->base);
    EXPECT_EQ(0, map(POOLS_SIZE)) << fw_log();
    EXPECT_EQ(0, unmap());
}

// A rebuild that cannot end the manager over the region lent before (its
// partition cannot be deleted) leaves the manager there: all of that region
// stays the firmware's, and a command's buffer in it is refused as before,
// where its answer would land on the partition's blocks; memory the manager
// does not hold is still the application processor's. The old region's
// unmap then gives it back.
TEST_F(CommandSequences, RebuildThatCannotEndTheManagerKeepsItsRegionLent)
{
    struct Case {
        const char *what;
        uint32_t addr, size;   // the map that rebuilds
        uint32_t held, free;   // a buffer in the kept region, one outside it
    };
    const Case cases[] = {
        {"another region", POOLS + (32u << 20), SMALL, POOLS + 0x100, POOLS + (32u << 20) + 0x100},
        {"the same base, half the size", POOLS, SMALL / 2, POOLS + SMALL / 2 + 0x100, POOLS + SMALL + 0x100},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(38, map(SMALL));
        clear_fw_log();
        KRX_MemPtDeleteFailNth(1);
        EXPECT_EQ(38, status(ask(c::map_buffer(0xc0c0, k.addr, k.size))));
        KRX_MemPtDeleteFailNth(0);
        ASSERT_EQ(1u, log_count("memory_manager_init fail!!")) << fw_log();
        ASSERT_EQ(sim_mem_ptr(POOLS, SMALL), memory_manager_get()->base);
        ASSERT_EQ(SMALL, memory_manager_get()->size);
        ASSERT_NE("", acquire(0).str(0x14, 32)) << fw_log();
        clear_fw_log();
        EXPECT_EQ(-1, status(ask(c::query_capability(0, SENSOR_BUS, "", k.held)), 0x58));
        EXPECT_EQ(1u, log_count("invalid capability buffer")) << fw_log();
        EXPECT_EQ(0, status(ask(c::query_capability(0, SENSOR_BUS, "", k.free)), 0x58)) << fw_log();
        if (k.addr != POOLS) {
            EXPECT_EQ(-22, status(ask(c::unmap_buffer(k.addr))));
        }
        ask(c::release_camera(0));
        EXPECT_EQ(0, unmap()) << fw_log();
        EXPECT_EQ(nullptr, memory_manager_get()->base);
    }
    EXPECT_EQ(0, map(POOLS_SIZE)) << fw_log();
    EXPECT_EQ(0, unmap());
}

// A use case whose set-up fails after its crop queue was set up (no pools to
// take its buffers from) keeps the queue until the next set-up or the end
// of the use case. An unmap with the camera released ends that use case
// first, so the queued crops go back to the manager before the region's
// partition ends; the next use case finds an empty queue.
TEST_F(CommandSequences, CropsQueuedInAFailedUseCaseGoBackBeforeTheRegion)
{
    EXPECT_EQ(38, map(SMALL));
    ASSERT_NE("", acquire(0).str(0x14, 32)) << fw_log();
    EXPECT_EQ(-1, status(ask(c::usecase_config(0, 0, 0, preview(), "preview")))) << fw_log();
    EXPECT_EQ(0, status(ask(c::extend_set(0, 23, {0, 0, 640, 480})), 0x18));
    EXPECT_EQ(0, status(ask(c::extend_set(0, 23, {8, 8, 640, 480})), 0x18));
    EXPECT_EQ(-16, unmap());
    // With the camera there the next set-up still finds the queue as it was.
    EXPECT_EQ(-1, status(ask(c::usecase_config(0, 0, 0, preview(), "preview")))) << fw_log();
    EXPECT_EQ(0, status(ask(c::extend_set(0, 23, {16, 16, 640, 480})), 0x18));
    ask(c::release_camera(0));
    EXPECT_EQ(0, unmap());
    EXPECT_EQ(0, map(POOLS_SIZE));
    ASSERT_NE("", acquire(0).str(0x14, 32)) << fw_log();
    EXPECT_LE(0, status(ask(c::usecase_config(0, 0, 0, preview(), "preview")))) << fw_log();
    ask(c::release_camera(0));
    EXPECT_EQ(0, unmap());
}


// Once lent, the region holds the firmware's pools and its allocator's
// headers: a command that names a buffer in it (to write its answer there,
// or for a frame or a record to be read) finds no memory of the
// application processor there, as with any address outside its windows. The
// pools were once written over by such answers and the next unmap freed
// their blocks through broken headers.
TEST_F(CommandSequences, BuffersInTheLentRegionAreNotTheApplicationProcessors)
{
    map_pools();
    acquire(0);
    const uint32_t inside = POOLS + 0x100;
    ap::IspMsg r = ask(c::query_capability(0, SENSOR_BUS, "", inside));
    EXPECT_EQ(-1, status(r, 0x58));
    r = ask(c::get_otp(0, "", inside, OTP_SIZE));
    EXPECT_EQ(-1, status(r, 0x3c));
    EXPECT_EQ(0, status(ask(c::extend_set(0, 100, {0})), 0x18));
    EXPECT_LE(0, status(ask(c::usecase_config(0, 0, 0, preview(), "preview")))) << fw_log();
    std::array<uint32_t, 10> bufs{};
    bufs[2] = inside;   // preview
    r = ask(c::request(0, 1, 1u << 2, 1, bufs, 0, 0));
    EXPECT_EQ(-1, status(r, c::status_offset(0x2005)));
    ask(c::release_camera(0));
    EXPECT_EQ(0, unmap());
    // Given back, the region is the application processor's memory again:
    // the capabilities are written there.
    uint8_t *caps = static_cast<uint8_t *>(sim_mem_ptr(inside, CAPS_SIZE));
    ASSERT_NE(nullptr, caps);
    memset(caps, 0, 64);
    ask(c::query_capability(0, SENSOR_BUS, "", inside));
    EXPECT_NE(std::vector<uint8_t>(64, 0), std::vector<uint8_t>(caps, caps + 64));
}
