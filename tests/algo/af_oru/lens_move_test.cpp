// Lens moves, timing, frame waits, trip ranges and FV thresholds of the
// dual-camera core.
#include <gtest/gtest.h>

#include "af_bench.h"
#include "algo/af/oru/af_vcm_info.h"
#include "algo/af/oru/oru_lens_move.h"

namespace {

using Trace = std::vector<std::string>;

class LensMove : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        for (int f = 0; f < 2; f++) {
            core.vcm[f].lensMoveTimeMs = 10;
            core.ctrl[f].start_expo_time = 5000;
            core.ctrl[f].end_expo_time = 15000;
            core.ctrl[f].single_frame_af = 1;
        }
        h()->iSingalOrDualMode = 1;
        h()->iZoom = 100;
        bench::dev().fps = 30;  // frame 33,333 us
    }
    // The clock reads now; the frame started and the statistics came at the
    // given offsets before it.
    void at(uint64_t now, uint32_t sof_ago, uint32_t stat_ago)
    {
        bench::set_us(now);
        bench::dev().vsync_us = static_cast<uint32_t>(now - sof_ago);
        bench::dev().stat3a_us = static_cast<uint32_t>(now - stat_ago);
    }
    const af_ctrl &c(int f) { return core.ctrl[f]; }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    bench::Core core;
};

TEST_F(LensMove, DelayAndSplitForBothOrdersOfFrameStartAndStatistics)
{
    struct Case {
        const char *what;
        uint32_t sof_ago, stat_ago, start, end, lens_ms;
        uint32_t delay, before, lens, after;
    } cases[] = {
        // statistics after the frame start: wait for the window's last row of the next frame
        {"stat after sof", 20000, 15000, 5000, 15000, 10, 28333, 0, 0, 20000},
        {"lens overlaps", 20000, 15000, 5000, 15000, 20, 28333, 0, 6667, 13333},
        {"window longer than a frame", 20000, 15000, 20000, 20000, 10, 33333, 6667, 10000, 23333},
        // statistics before the frame start
        {"window still exposing", 5000, 10000, 5000, 15000, 10, 10000, 0, 0, 20000},
        {"window done, next not begun", 20000, 25000, 5000, 15000, 10, 0, 0, 1667, 18333},
        {"next window begun", 30000, 35000, 5000, 15000, 10, 0, 1667, 10000, 8333},
        // a short exposure: the window starts 2 ms after the exposed lines
        // (a negative start), so the next window has not begun either
        {"window starts after the exposed lines", 20000, 25000, 0u - 2000u, 5000, 10, 0, 0, 0, 3000},
    };
    for (uint64_t base : {uint64_t{1000000}, (uint64_t{1} << 32) + 3000}) {
        for (const Case &k : cases) {
            at(base, k.sof_ago, k.stat_ago);
            core.ctrl[0].start_expo_time = k.start;
            core.ctrl[0].end_expo_time = k.end;
            core.vcm[0].lensMoveTimeMs = k.lens_ms;
            AFCalcMovingLensDelayTime(0, h());
            EXPECT_EQ(k.delay, c(0).delay_time) << k.what << " at " << base;
            EXPECT_EQ(k.before, c(0).before_time) << k.what;
            EXPECT_EQ(k.lens, c(0).lens_time) << k.what;
            EXPECT_EQ(k.after, c(0).after_time) << k.what;
        }
    }
}

// A statistics time of 0 (none delivered) is older than any frame start, at
// any uptime: the window is done and the lens moves at once, however far the
// clock has run (past 2^31 us, just before and just after its wrap).
TEST_F(LensMove, StatisticsTimeOfZeroIsOlderThanTheFrameStart)
{
    for (uint64_t now : {uint64_t{1000000}, (uint64_t{1} << 31) + 1000000, (uint64_t{1} << 32) - 100,
                         (uint64_t{1} << 32) + 1000000}) {
        at(now, 20000, 0);
        bench::dev().stat3a_us = 0;
        AFCalcMovingLensDelayTime(0, h());
        EXPECT_EQ(0u, c(0).delay_time) << now;
        EXPECT_EQ(0u, c(0).before_time) << now;
        EXPECT_EQ(1667u, c(0).lens_time) << now;
        EXPECT_EQ(18333u, c(0).after_time) << now;
    }
}

TEST_F(LensMove, DelayEdgeCases)
{
    // A delay past one frame: warned and made immediate.
    at(1000000, 5000, 0);
    AFCalcMovingLensDelayTime(0, h());
    EXPECT_EQ(0u, c(0).delay_time);
    EXPECT_TRUE(bench::logged("System delay is too large, the focus may fail!"));

    // No frame rate or no frame start: the words stay.
    at(1000000, 20000, 15000);
    AFCalcMovingLensDelayTime(0, h());
    ASSERT_EQ(28333u, c(0).delay_time);
    bench::dev().fps = 0;
    at(1000000, 5000, 10000);
    AFCalcMovingLensDelayTime(0, h());
    EXPECT_EQ(28333u, c(0).delay_time);
    EXPECT_TRUE(bench::logged("AFCalcMovingLensDelayTime, params error, current fps:0, sof_time:995000"));
    bench::dev().fps = 30;
    bench::dev().vsync_ret = -1;
    bench::dev().vsync_us = 0;
    AFCalcMovingLensDelayTime(0, h());
    EXPECT_TRUE(bench::logged("[smartAf]AFFocusProcess: err in get_vsync_time"));
    EXPECT_EQ(28333u, c(0).delay_time);

    // The no-delay-once word zeroes the words once.
    bench::dev().vsync_ret = 0;
    at(1000000, 5000, 10000);
    h()->noDelayOnce[0] = 1;
    AFCalcMovingLensDelayTime(0, h());
    EXPECT_EQ(0u, c(0).delay_time | c(0).before_time | c(0).lens_time | c(0).after_time);
    EXPECT_EQ(0, h()->noDelayOnce[0]);
    AFCalcMovingLensDelayTime(0, h());
    EXPECT_EQ(10000u, c(0).delay_time);

    // A negative rate is a rate: as an unsigned divisor it makes the frame 0
    // long, so the delay is past the frame, warned and made immediate.
    bench::dev().fps = -30;
    bench::lines().clear();
    AFCalcMovingLensDelayTime(0, h());
    EXPECT_EQ(0u, c(0).delay_time);
    EXPECT_TRUE(bench::logged("System delay is too large, the focus may fail!"));
    EXPECT_FALSE(bench::logged("params error"));
}

TEST_F(LensMove, ImmediateMovesPerFlow)
{
    EXPECT_EQ(0, OruAFDirectSetVcmCode(0, 300, 0, h()));
    EXPECT_EQ(0, OruAFDirectSetVcmCode(1, 0, 310, h()));
    EXPECT_EQ(0, OruAFDirectSetVcmCode(2, 320, 330, h()));
    EXPECT_EQ(-1, OruAFDirectSetVcmCode(3, 1, 1, h()));
    EXPECT_EQ((Trace{"slot 19 (0, 300, 0) at 1000000", "slot 19 (1, 0, 310) at 1000000",
                     "slot 19 (2, 320, 330) at 1000000"}),
              bench::dev().trace);
    EXPECT_EQ(320u, h()->stFocusBlock[0].uiCurCodeBak);
    EXPECT_EQ(330u, h()->stFocusBlock[1].uiCurCodeBak);
    EXPECT_TRUE(bench::logged("Set Pri Camera From 0 to 300"));
    EXPECT_TRUE(bench::logged_by("OruAFDirectSetVcmCode", "OruAFDirectSetVcmCode, flow = 3 error!!"));

    // Without single-frame AF the move is immediate too.
    core.ctrl[0].single_frame_af = 0;
    bench::dev().trace.clear();
    EXPECT_EQ(0, OruAFSetVcmCode(0, 340, 0, h()));
    EXPECT_EQ((Trace{"slot 19 (0, 340, 0) at 1000000"}), bench::dev().trace);
    EXPECT_TRUE(bench::logged(
        "[smartAf]OruAFSetVcmCode: flow = 0, primary_code = 0x154, secondary_code = 0x0, sf_opt = 0"));
}

TEST_F(LensMove, OneCameraTimedMoveWaitsThenMoves)
{
    h()->iSingalOrDualMode = 0;
    at(1000000, 5000, 10000);
    EXPECT_EQ(0, OruAFSetVcmCode(0, 300, 0, h()));
    EXPECT_EQ((Trace{"udelay 10000", "slot 19 (0, 300, 0) at 1010000"}), bench::dev().trace);

    // A zoom served by the primary camera alone counts as one camera.
    h()->iSingalOrDualMode = 1;
    h()->iZoom = 200;
    bench::dev().trace.clear();
    at(1000000, 5000, 10000);
    EXPECT_EQ(0, OruAFSetVcmCode(1, 0, 310, h()));
    EXPECT_EQ((Trace{"udelay 10000", "slot 19 (1, 0, 310) at 1010000"}), bench::dev().trace);
}

TEST_F(LensMove, TwoCamerasMoveTogetherAfterTheFlowZeroPass)
{
    struct Case {
        uint32_t end0, end1;
        Trace trace;
    } cases[] = {
        {15000, 15000, {"udelay 10000", "slot 19 (2, 300, 310) at 1010000"}},
        {15000, 18000,
         {"udelay 10000", "slot 19 (0, 300, 0) at 1010000", "udelay 3000", "slot 19 (1, 0, 310) at 1013000"}},
        {19000, 15000,
         {"udelay 10000", "slot 19 (1, 0, 310) at 1010000", "udelay 4000", "slot 19 (0, 300, 0) at 1014000"}},
    };
    for (const Case &k : cases) {
        bench::dev().trace.clear();
        core.ctrl[0].end_expo_time = k.end0;
        core.ctrl[1].end_expo_time = k.end1;
        at(1000000, 5000, 10000);
        h()->bSecondPassDone = 0;
        EXPECT_EQ(0, OruAFSetVcmCode(1, 0, 310, h()));
        EXPECT_TRUE(bench::dev().trace.empty());
        EXPECT_EQ(1, h()->bMovePending[1]);
        h()->bSecondPassDone = 1;
        EXPECT_EQ(0, OruAFSetVcmCode(0, 300, 0, h()));
        EXPECT_EQ(k.trace, bench::dev().trace);
        EXPECT_EQ(0, h()->bMovePending[0] | h()->bMovePending[1]);
    }

    // A flow whose delay is 0 moves at once; the other alone is pending.
    bench::dev().trace.clear();
    core.ctrl[0].end_expo_time = 15000;
    h()->noDelayOnce[1] = 1;
    at(1000000, 5000, 10000);
    h()->bSecondPassDone = 0;
    OruAFSetVcmCode(1, 0, 310, h());
    h()->bSecondPassDone = 1;
    OruAFSetVcmCode(0, 300, 0, h());
    EXPECT_EQ((Trace{"slot 19 (1, 0, 310) at 1000000", "udelay 10000", "slot 19 (0, 300, 0) at 1010000"}),
              bench::dev().trace);
}

TEST_F(LensMove, FrameWaits)
{
    h()->iFps = 30;
    h()->stFocusBlock[0].infinite_wait_frame_cnt = 2;
    struct Case {
        int stage, hold, fps, ready;
    } cases[] = {
        {1, 2, 30, 0}, {1, 3, 30, 1}, {5, 3, 30, 1}, {9, 2, 30, 0}, {9, 3, 30, 1},
        {9, 11, 120, 0}, {9, 12, 120, 1}, {0, 0, 30, 1}, {7, 0, 30, 1},
    };
    for (const Case &k : cases) {
        h()->iFps = k.fps;
        EXPECT_EQ(k.ready, AFWaitStable(0, k.stage, k.hold, h())) << k.stage << "/" << k.hold;
    }
    EXPECT_TRUE(bench::logged("[smartAf]AFWaitStable: wrong stage"));
    // While an AE lock is taking effect nothing is ready.
    h()->stAELock[0].bAElockFlag = 1;
    bench::dev().ae_lock_effect = 1;
    EXPECT_EQ(0, AFWaitStable(0, 0, 0, h()));
    bench::dev().ae_lock_effect = 0;
    EXPECT_EQ(1, AFWaitStable(0, 0, 0, h()));
}

TEST_F(LensMove, TripRangesPerStage)
{
    core.vcm[0].offsetInit = 100;
    core.vcm[0].fullRange = 700;
    core.vcm[0].coarseStep = 24;
    core.vcm[0].fineStep = 12;
    core.ctrl[0].single_frame_af = 0;
    h()->iVCMStep[0] = 24;
    af_trip_t &t = h()->trip[0];
    af_focus_block_t &b = h()->stFocusBlock[0];
    struct Case {
        int stage, af_type, cur, dir_in, top_in, start_in, end_in;
        int start, end, dir, top;
    } cases[] = {
        {2, 1, 200, 0, 0, 0, 0, 200, 700, 1, 0},
        {2, 1, 500, 0, 0, 0, 0, 500, 100, -1, 0},
        {4, 1, 500, -1, 0, 0, 0, 500, 100, -1, 0},
        {4, 1, 500, 1, 0, 0, 0, 500, 700, 1, 0},
        {6, 1, 0, 1, 690, 0, 0, 678, 700, 1, 690},
        {6, 1, 0, -1, 105, 0, 0, 117, 100, -1, 105},
        {11, 1, 700, 1, 0, 0, 0, 700, 100, -1, 0},
        {11, 1, 300, -1, 0, 0, 0, 300, 700, 1, 0},
        {14, 1, 200, 1, 400, 0, 0, 200, 400, 1, 400},
        {14, 2, 200, 1, 400, 250, 0, 200, 100, -1, 100},
        {13, 1, 200, 1, 0, 7, 9, 7, 9, 1, 0},
    };
    for (const Case &k : cases) {
        t = af_trip_t{};
        t.dir = k.dir_in;
        t.top.code = k.top_in;
        t.start_pos = k.start_in;
        t.end_pos = k.end_in;
        t.step_cnt = 5;
        b.curr_pos.code = k.cur;
        AFCalTripRange(0, &t, &b.curr_pos, k.stage, h(), k.af_type);
        EXPECT_EQ(k.start, t.start_pos) << "stage " << k.stage << " code " << k.cur;
        EXPECT_EQ(k.end, t.end_pos) << "stage " << k.stage << " code " << k.cur;
        EXPECT_EQ(k.dir, t.dir) << "stage " << k.stage << " code " << k.cur;
        EXPECT_EQ(k.top, t.top.code) << "stage " << k.stage;
        EXPECT_EQ(k.stage == 11 ? 0 : 5, t.step_cnt);
    }
    AFCalTripRange(0, &t, &b.curr_pos, 7, h(), 1);
    EXPECT_TRUE(bench::logged("[smartAf]AFCalTripRange: wrong af run stage"));

    // Single-frame AF extends the end by one fine step, within 0..1023.
    core.ctrl[0].single_frame_af = 1;
    b.curr_pos.code = 200;
    AFCalTripRange(0, &t, &b.curr_pos, 2, h(), 1);
    EXPECT_EQ(712, t.end_pos);
    core.vcm[0].fullRange = 1020;
    AFCalTripRange(0, &t, &b.curr_pos, 2, h(), 1);
    EXPECT_EQ(1023, t.end_pos);
    b.curr_pos.code = 1000;
    core.vcm[0].offsetInit = 5;
    AFCalTripRange(0, &t, &b.curr_pos, 2, h(), 1);
    EXPECT_EQ(0, t.end_pos);
}

TEST_F(LensMove, LowFvThreshold)
{
    h()->vcm_info.iThDivLow = 4;
    h()->vcm_info.iThDivHigh = 8;
    core.ctrl[1].single_frame_af = 0;
    // Flow 1: no fast-rate replacement.
    EXPECT_EQ(750, AFGetFVLowTH(1, 100, 1000, 900, h(), 1));
    EXPECT_EQ(750, AFGetFVLowTH(1, 100, 1000, 900, h(), 1));  // same code: stored threshold
    core.ctrl[1].single_frame_af = 1;
    EXPECT_EQ(705, AFGetFVLowTH(1, 100, 1000, 900, h(), 1));
    EXPECT_EQ(705, AFGetFVLowTH(1, 100, 1000, 900, h(), 1));
    core.ctrl[1].single_frame_af = 0;
    EXPECT_EQ(6580, AFGetFVLowTH(1, 110, 7000, 900, h(), 1));

    // Middle band: 4000 - 4000 / (4 + 4 x 2000 / 4000); five falling samples
    // hand the threshold to the sample itself.
    const int samples[] = {1000, 900, 800, 700, 600, 500, 400};
    const int expect[] = {3334, 3334, 3334, 3334, 3334, 500, 3334};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(expect[i], AFGetFVLowTH(1, 200 + i, 4000, samples[i], h(), -1)) << i;

    // Flow 0 above 24 fps without single-frame AF: a fixed share of the top.
    h()->iFps = 30;
    core.ctrl[0].single_frame_af = 0;
    EXPECT_EQ(3600, AFGetFVLowTH(0, 300, 4000, 900, h(), 1));
    EXPECT_EQ(9500, AFGetFVLowTH(0, 310, 10000, 900, h(), 1));
    h()->enlarge_flag[0] = 1;
    EXPECT_EQ(9400, AFGetFVLowTH(0, 320, 10000, 900, h(), 1));
}

// The threshold's valid word, last direction and falling counter belong to
// the core: a new core (the camera opened again) starts its threshold
// afresh instead of taking the last core's for the same code.
TEST_F(LensMove, LowFvThresholdStartsAfreshOnANewCore)
{
    h()->vcm_info.iThDivLow = 4;
    h()->vcm_info.iThDivHigh = 8;
    core.ctrl[1].single_frame_af = 0;
    EXPECT_EQ(750, AFGetFVLowTH(1, 100, 1000, 900, h(), 1));
    bench::Core other;
    other.h->vcm_info.iThDivLow = 4;
    other.h->vcm_info.iThDivHigh = 8;
    other.ctrl[1].single_frame_af = 0;
    EXPECT_EQ(3334, AFGetFVLowTH(1, 100, 4000, 900, other.h.get(), 1));
}

TEST_F(LensMove, HighFvThresholdAndClamp)
{
    vcm_info_t &v = h()->vcm_info;
    v.iThDivLow = 4;
    v.iThDivHigh = 8;
    v.iHighThFvLow = 1000;
    v.iHighThFvHigh = 9000;
    EXPECT_EQ(1000, AFGetFVHighTH(1, 800, h()));
    EXPECT_EQ(10625, AFGetFVHighTH(1, 10000, h()));
    EXPECT_EQ(5833, AFGetFVHighTH(1, 5000, h()));
    h()->iFps = 30;
    core.ctrl[0].single_frame_af = 0;
    EXPECT_EQ(5250, AFGetFVHighTH(0, 5000, h()));
    EXPECT_EQ(40800, AFGetFVHighTH(0, 40000, h()));

    // Negative divisor words divide as they stand; only a divisor of 0
    // divides by 1. Low band of flow 1: 4000 - 4000 / d.
    struct Div {
        int32_t low, high, low_th, high_th;
    } divs[] = {
        {-4, -4, 5000, 3750},  // 4000 + 1000; 5000 - 1250
        {0, 0, 0, 10000},      // divisor 0 taken as 1
        {-1, 1, 0, 10000},     // interpolates to 0 at the band's middle
    };
    core.ctrl[1].single_frame_af = 0;
    for (const Div &d : divs) {
        v.iThDivLow = d.low;
        v.iThDivHigh = d.high;
        EXPECT_EQ(d.low_th, AFGetFVLowTH(1, 400 + d.low, 4000, 900, h(), 1)) << d.low << "/" << d.high;
        EXPECT_EQ(d.high_th, AFGetFVHighTH(1, 5000, h())) << d.low << "/" << d.high;
    }

    int out = 0;
    EXPECT_EQ(1, AFClampValue(5, 5, 0, &out));
    EXPECT_EQ(5, out);
    EXPECT_EQ(0, AFClampValue(6, 5, 0, &out));
    EXPECT_EQ(5, out);
    EXPECT_EQ(0, AFClampValue(-1, 5, 0, &out));
    EXPECT_EQ(0, out);
}

TEST(TuningRecord, DualFixedWords)
{
    bench::reset();
    vcm_info_t v{};
    v.normalStep = 7;
    v.strideOffset = 9;
    v.iPosOffsetBase = 3;
    af_vcm_info_set_dual_fixed(&v);
    EXPECT_EQ(24, v.normalStep);
    EXPECT_EQ(24, v.normalStrideRatio);
    EXPECT_EQ(24, v.videoStep);
    EXPECT_EQ(24, v.videoStrideRatio);
    EXPECT_EQ(24, v.coarseStep);
    EXPECT_EQ(24, v.fineStep);
    EXPECT_EQ(64, v.strideOffset);
    EXPECT_EQ(48, v.iPosOffsetBase);
}

}  // namespace
