// Command sequences from the application processor that once stopped the
// firmware (found by the booted command fuzzer, cut down from its replays):
// each runs through the model's command client on the layout of the other
// command tests, and the firmware must answer every command and keep running.
#include <array>

#include "dataflow/dataflow.h"
#include "msg/cmd_fixture.h"
#include "msg/msg_manager.h"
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
    EXPECT_EQ(0, status(ask(c::unmap_buffer(POOLS))));
    ap::Received r;
    ASSERT_TRUE(receive(0x1005, 0x5000, &r, 100)) << fw_log();
    EXPECT_EQ(1, status(r.msg, c::status_offset(0x2005)));
}
