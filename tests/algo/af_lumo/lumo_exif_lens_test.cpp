// EXIF record, debug text, AP trip, lens moves and thresholds of the single-camera core.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "algo/core/core_fakes.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

class LumoExif : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
    static void ap_point(int32_t status, int32_t code, int32_t fv, int32_t count)
    {
        const int32_t rec[8] = {status, code, fv, code, fv / 2, code, fv / 4, count};
        std::memcpy(dev().yuv_contrast, rec, sizeof(rec));
    }
};

TEST_F(LumoExif, DebugTextFitsOrIsDroppedWhole)
{
    lbench::Core c;
    const std::string a(500, 'a'), b(298, 'b'), d(1, 'd');
    lumo_debug_log(c.h, a.c_str(), 500);
    lumo_debug_log(c.h, b.c_str(), 298);
    EXPECT_EQ(std::strlen(c.h->debug.text), 798u);
    lumo_debug_log(c.h, d.c_str(), 1);  // 799: dropped
    EXPECT_EQ(std::strlen(c.h->debug.text), 798u);
    EXPECT_TRUE(lbench::logged("too long"));
    lumo_debug_log(c.h, nullptr, 3);
    EXPECT_TRUE(lbench::logged("log_text is NULL"));
    // A length longer than the text copies the text only.
    lbench::Core e;
    lumo_debug_log(e.h, "xy", 50);
    EXPECT_STREQ(e.h->debug.text, "xy");
}

// Whether a text fits is decided by the length handed over, also when the
// text itself is shorter.
TEST_F(LumoExif, TheGivenLengthDecidesWhetherTheTextFits)
{
    struct Case {
        size_t fill;       // characters already in the area
        const char *text;  // text handed over
        int32_t length;    // length handed over
        bool appended;
    } cases[] = {
        {790, "xy", 8, true},    // 790 + 8 = 798: fits
        {790, "xy", 9, false},   // 799: dropped whole
        {790, "xy", 50, false},  // 840: dropped whole
        {0, "xy", 799, false},   // 799 on an empty area: dropped whole
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("fill " + std::to_string(k.fill) + " length " + std::to_string(k.length));
        lbench::reset();
        lbench::Core c;
        const std::string pre(k.fill, 'a');
        std::memcpy(c.h->debug.text, pre.c_str(), pre.size() + 1);
        lumo_debug_log(c.h, k.text, k.length);
        EXPECT_EQ(std::strlen(c.h->debug.text), k.appended ? k.fill + std::strlen(k.text) : k.fill);
        EXPECT_EQ(lbench::logged("too long"), !k.appended);
    }
}

// Each frame's debug record carries that frame's text: its own frame line
// first, then the lines its stages append; nothing of an earlier frame.
TEST_F(LumoExif, EveryFramesRecordCarriesItsOwnText)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(lumo_prepare(c.core), 0);
    int stepLines = 0;
    for (int frame = 1; frame <= 40; frame++) {
        ASSERT_EQ(c.core->af_doAF(c.core, TAF), 0);
        const std::string text(dev().last_dump.text);
        const std::string line = "AFdebug: giNumFlagDoAF: " + std::to_string(c.h->giNumFlagDoAF) + "\n";
        ASSERT_EQ(text.compare(0, line.size(), line), 0)
            << "frame " << frame << " (" << text.size() << " characters): " << text.substr(0, 60);
        EXPECT_EQ(text.find("giNumFlagDoAF", line.size()), std::string::npos) << "frame " << frame;
        stepLines += text.find("AFdebug: PAF stage=") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(stepLines, 0) << "the focus steps' lines reach the record of their frame";
}

TEST_F(LumoExif, SaveFillsAndPublishes)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    dev().exif_sent.clear();
    c.h->pos = 321;
    c.h->mResult = 1;
    c.h->eAFType = 2;
    c.h->otp.start = 200;
    c.h->otp.end = 600;
    ASSERT_EQ(LumoAFSaveExifInfo(c.core), 0);
    ASSERT_EQ(dev().exif_sent.size(), 1u);
    const std::vector<uint8_t> &pub = dev().exif_sent[0];
    ASSERT_EQ(pub.size(), 1000u);
    EXPECT_EQ(std::memcmp(pub.data(), "0380", 4), 0);
    uint16_t pos = 0, start = 0;
    int32_t type = 0;
    std::memcpy(&pos, pub.data() + 48, 2);
    std::memcpy(&start, pub.data() + 22, 2);
    std::memcpy(&type, pub.data() + 64, 4);
    EXPECT_EQ(pos, 321);
    EXPECT_EQ(start, 200);
    EXPECT_EQ(type, 2);
    int32_t sec = 0;
    std::memcpy(&sec, pub.data() + 156, 4);
    EXPECT_EQ(sec, 1);  // the bench clock starts at one second
    EXPECT_EQ(std::memcmp(c.h->exifWork, "0380", 4), 0);
    EXPECT_EQ(c.h->exifWork[48], 0);  // working record cleared
    // An FCAF answered without a run keeps the published record but its af type.
    c.h->exifWork[12] = 1;
    c.h->pos = 5;
    c.h->eAFType = 3;
    ASSERT_EQ(LumoAFSaveExifInfo(c.core), 0);
    std::memcpy(&pos, c.h->exifPublished + 48, 2);
    std::memcpy(&type, c.h->exifPublished + 64, 4);
    EXPECT_EQ(pos, 321);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(LumoAFSaveExifInfo(nullptr), -1);
}

TEST_F(LumoExif, ApTripCollectsPointsUpToSixty)
{
    lbench::Core c;
    for (int i = 0; i < 60; i++) {
        ap_point(1, 100 + i, 1000 + i, 3);
        ASSERT_EQ(AFSaveTripFromApFocus(c.core), 0) << i;
    }
    EXPECT_EQ(c.h->ap_step_cnt, 60);
    EXPECT_EQ(c.h->apWeight.pt[0].contrast, 8388608 / 4);
    EXPECT_EQ(c.h->apZone.pt[59].code, 159);
    uint16_t code15 = 0;
    int32_t fv15 = 0;
    std::memcpy(&code15, c.h->exifWork + 292 + 2 * 15, 2);
    std::memcpy(&fv15, c.h->exifWork + 516 + 4 * 15, 4);
    EXPECT_EQ(code15, 115);
    EXPECT_EQ(fv15, 1015);
    ap_point(1, 500, 1, 3);
    EXPECT_EQ(AFSaveTripFromApFocus(c.core), -1);  // the sixty-first
    // Another status clears the tables.
    ap_point(0, 0, 0, 0);
    EXPECT_EQ(AFSaveTripFromApFocus(c.core), 0);
    EXPECT_EQ(c.h->ap_step_cnt, 0);
    EXPECT_EQ(c.h->apNormal.pt[10].code, 0);
    // A device failure.
    dev().yuv_contrast_ret = -1;
    EXPECT_EQ(AFSaveTripFromApFocus(c.core), -1);
}

TEST_F(LumoExif, ApTripRepeatedCodeAndBadCount)
{
    struct Case {
        int32_t option;
        int32_t rewrittenIndex;
        int32_t count;
    } cases[] = {{0, 1, 2}, {2, 2, 2}};
    for (const Case &k : cases) {
        lbench::Core c;
        c.h->vcm_info.iRangeOption = k.option;
        ap_point(1, 100, 10, 1);
        ASSERT_EQ(AFSaveTripFromApFocus(c.core), 0);
        ap_point(1, 200, 20, 1);
        ASSERT_EQ(AFSaveTripFromApFocus(c.core), 0);
        ap_point(1, 200, 99, 1);  // the same code again
        ASSERT_EQ(AFSaveTripFromApFocus(c.core), 0);
        EXPECT_EQ(c.h->ap_step_cnt, k.count);
        EXPECT_EQ(c.h->apNormal.pt[k.rewrittenIndex].contrast, 99) << k.option;
    }
    // Negative counts are recorded like any other: the weight is
    // 8388608 / (count + 1), its divisor at least 1 where it would be 0, and
    // at the counts' ends it is taken without overflow.
    const struct {
        int32_t count, weight;
    } counts[] = {{-1, 8388608}, {-2, -8388608}, {-9, -1048576}, {INT32_MAX, 0}, {INT32_MIN, 0}, {0, 8388608}};
    lbench::Core c;
    int32_t n = 0;
    for (const auto &k : counts) {
        ap_point(1, 100 + 10 * n, 10 + n, k.count);
        EXPECT_EQ(AFSaveTripFromApFocus(c.core), 0) << k.count;
        EXPECT_EQ(c.h->ap_step_cnt, n + 1) << k.count;
        EXPECT_EQ(c.h->apNormal.pt[n].contrast, 10 + n) << k.count;
        EXPECT_EQ(c.h->apWeight.pt[n].contrast, k.weight) << k.count;
        n++;
    }
    EXPECT_FALSE(lbench::logged("err in AFSaveTripFromApFocus"));
}

class LumoLens : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
};

TEST_F(LumoLens, MinimumIntervalBetweenMoves)
{
    lbench::Core c;
    c.h->vcm_info.minMoveIntervalMs = 50;
    c.h->af_ctrl = nullptr;
    LumoAFSetVcmCode(0, 300, c.core);
    core_fakes::set_us(core_fakes::now_us() + 30000);
    const uint32_t before = static_cast<uint32_t>(core_fakes::now_us() / 1000);
    LumoAFSetVcmCode(0, 310, c.core);
    ASSERT_EQ(dev().move_ms.size(), 2u);
    EXPECT_EQ(dev().move_ms[1] - before, 20u);  // slept the remaining 20 ms
    EXPECT_EQ(c.h->pos, 310);
    // A clock that went backwards does not sleep.
    c.h->lastMoveMs = static_cast<int32_t>(before + 100000);
    const size_t traced = dev().trace.size();
    LumoAFSetVcmCode(0, 320, c.core);
    for (size_t i = traced; i < dev().trace.size(); i++)
        EXPECT_EQ(dev().trace[i].find("mdelay"), std::string::npos);
    // A failing move is retried once after one interval.
    dev().set_vcm_fail_count = 5;
    const size_t moves = dev().move_ms.size();
    LumoAFSetVcmCode(0, 330, c.core);
    EXPECT_EQ(dev().move_ms.size(), moves + 2);
    EXPECT_TRUE(lbench::logged("set code again result [-1]"));
    // The last move time is the one taken before the first attempt: the
    // retry's interval has passed since, so the next move does not sleep.
    dev().set_vcm_fail_count = 0;
    const size_t traced2 = dev().trace.size();
    LumoAFSetVcmCode(0, 340, c.core);
    for (size_t i = traced2; i < dev().trace.size(); i++)
        EXPECT_EQ(dev().trace[i].find("mdelay"), std::string::npos);
}

// A frame rate of 0 (or no start of frame) keeps the timing words; a
// negative rate is a rate: as an unsigned divisor it makes the frame 0 long,
// so the delay is past the frame, warned and made immediate.
TEST_F(LumoLens, NegativeFrameRateGivesTheImmediateMoveWithItsWarning)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ZelAFDeviceImpl *d = c.h->afdevice;
    const auto keep = d->af_get_vsync_time;
    d->af_get_vsync_time = [](afdev_t *, uint32_t *us) {
        *us = static_cast<uint32_t>(core_fakes::now_us());
        return 0;
    };
    lumo::af_ctrl *ctrl = c.h->af_ctrl;
    ctrl->start_expo_time = 5000;
    ctrl->end_expo_time = 10000;
    ctrl->delay_time = 777;
    dev().fps = 0;
    AFCalcMovingLensDelayTime(0, c.core);
    EXPECT_EQ(ctrl->delay_time, 777u);
    EXPECT_TRUE(lbench::logged("AFCalcMovingLensDelayTime, params error, current fps:0"));
    core_fakes::lines().clear();
    dev().fps = -30;
    AFCalcMovingLensDelayTime(0, c.core);
    EXPECT_EQ(ctrl->delay_time, 0u);
    EXPECT_TRUE(lbench::logged("System delay is too large, the focus may fail!"));
    EXPECT_FALSE(lbench::logged("params error"));
    d->af_get_vsync_time = keep;
}

uint32_t g_sof_us, g_stat_us;

// The delay and its split around the move, for both orders of frame start and
// statistics, at an early uptime and with the clock just past its 32-bit wrap
// (the frame began before it); before the wrap a statistics time of 0 is
// older than any frame start.
TEST_F(LumoLens, DelayAndSplitAcrossTheClockWrap)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ZelAFDeviceImpl *d = c.h->afdevice;
    const auto keep_sof = d->af_get_vsync_time;
    const auto keep_stat = d->af_get_stat3a_time;
    d->af_get_vsync_time = [](afdev_t *, uint32_t *us) {
        *us = g_sof_us;
        return 0;
    };
    d->af_get_stat3a_time = [](afdev_t *, uint32_t *us) {
        *us = g_stat_us;
        return 0;
    };
    dev().fps = 30;  // frame 33,333 us
    c.h->vcm_info.lensMoveTimeMs = 10;
    lumo::af_ctrl *ctrl = c.h->af_ctrl;
    struct Case {
        const char *what;
        uint32_t sof_ago;
        int64_t stat_ago;  // -1: a statistics time of 0
        uint32_t delay, before, lens, after;
        uint32_t start = 5000, end = 15000;  // the window's rows from the exposure start
    } cases[] = {
        {"stat after sof", 20000, 15000, 28333, 0, 0, 20000},
        {"window still exposing", 5000, 10000, 10000, 0, 0, 20000},
        {"window done, next not begun", 20000, 25000, 0, 0, 1667, 18333},
        {"next window begun", 30000, 35000, 0, 1667, 10000, 8333},
        {"no statistics time", 20000, -1, 0, 0, 1667, 18333},
        // a short exposure: the window starts 2 ms after the exposed lines (a
        // negative start), so the next window has not begun either
        {"window starts after the exposed lines", 20000, 25000, 0, 0, 0, 3000, 0u - 2000u, 5000},
    };
    for (uint64_t now : {uint64_t{1000000}, (uint64_t{1} << 31) + 1000000, (uint64_t{1} << 32) + 3000}) {
        for (const Case &k : cases) {
            if (k.stat_ago < 0 && now > UINT32_MAX)
                continue;  // past the wrap a time of 0 is a moment of the counter's new run
            core_fakes::set_us(now);
            ctrl->start_expo_time = k.start;
            ctrl->end_expo_time = k.end;
            g_sof_us = static_cast<uint32_t>(now - k.sof_ago);
            g_stat_us = k.stat_ago < 0 ? 0u : static_cast<uint32_t>(now - static_cast<uint64_t>(k.stat_ago));
            AFCalcMovingLensDelayTime(0, c.core);
            EXPECT_EQ(k.delay, ctrl->delay_time) << k.what << " at " << now;
            EXPECT_EQ(k.before, ctrl->before_time) << k.what << " at " << now;
            EXPECT_EQ(k.lens, ctrl->lens_time) << k.what << " at " << now;
            EXPECT_EQ(k.after, ctrl->after_time) << k.what << " at " << now;
        }
    }
    EXPECT_FALSE(lbench::logged("System delay is too large"));
    d->af_get_vsync_time = keep_sof;
    d->af_get_stat3a_time = keep_stat;
}

TEST_F(LumoLens, HoldCountsByStageAndFrameRate)
{
    lbench::Core c;
    c.h->infinite_wait_frame_cnt = 2;
    struct Case {
        int32_t fps, stage, hold;
        int want;
    } cases[] = {
        {30, 1, 2, 0}, {30, 1, 3, 1}, {120, 1, 11, 0}, {120, 1, 12, 1}, {30, 4, 3, 1}, {120, 4, 2, 0},
        {120, 4, 3, 1}, {30, 9, 3, 1}, {120, 9, 11, 0}, {30, 0, 0, 1}, {30, 6, 0, 1},
    };
    for (const Case &k : cases) {
        c.h->iFps = k.fps;
        EXPECT_EQ(AFWaitStable(k.stage, k.hold, c.core), k.want) << k.fps << " fps stage " << k.stage;
    }
    EXPECT_TRUE(lbench::logged("wrong stage"));
}

TEST_F(LumoLens, TripRangesUseTheCoarseStep)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    vcm_info_t &v = c.h->vcm_info;
    v.offsetInit = 200;
    v.fullRange = 600;
    v.coarseStep = 32;
    v.fineStep = 8;
    af_trip_t t{};
    t.dir = 1;
    t.top.code = 400;
    c.h->af_ctrl->single_frame_af = 0;
    AFCalTripRange(0, &t, 400, 6, c.core, 1);
    EXPECT_EQ(t.step, 32);
    EXPECT_EQ(t.start_pos, 392);
    EXPECT_EQ(t.end_pos, 408);
    AFCalTripRange(0, &t, 250, 2, c.core, 1);
    EXPECT_EQ(t.dir, 1);
    EXPECT_EQ(t.end_pos, 600);
    // Single-frame AF extends the end by a step, clamped to the lens range.
    c.h->af_ctrl->single_frame_af = 1;
    v.fullRange = 1010;
    AFCalTripRange(0, &t, 300, 11, c.core, 1);
    EXPECT_EQ(t.end_pos, 1023);
    EXPECT_EQ(t.step_cnt, 0);
}

TEST_F(LumoLens, LowThresholdHistory)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    c.h->af_ctrl->single_frame_af = 0;
    const int32_t a = AFGetFVLowTH(300, 1000, 900, c.core, 1);
    EXPECT_EQ(a, 1000 - 250);
    EXPECT_EQ(AFGetFVLowTH(300, 1000, 900, c.core, 1), a);  // same code: the stored value
    c.h->af_ctrl->single_frame_af = 1;
    EXPECT_EQ(AFGetFVLowTH(300, 1000, 900, c.core, 1), static_cast<int32_t>(750 * 0.94f));
    // Above the upper bound: 0.94 of the top.
    EXPECT_EQ(AFGetFVLowTH(332, 10000, 900, c.core, 1), static_cast<int32_t>(10000 * 0.94f));
    // Between the bounds: T - T / (8 + 8 x (T - 2000) / 4000).
    EXPECT_EQ(AFGetFVLowTH(364, 4000, 900, c.core, 1), 4000 - 4000 / 12);
    // High threshold.
    EXPECT_EQ(AFGetFVHighTH(1000, c.core), 1250);
    EXPECT_EQ(AFGetFVHighTH(8000, c.core), 8500);
    EXPECT_EQ(AFGetFVHighTH(4000, c.core), 4000 + 4000 / 12);
    // Clamp: the value within [min, max], 1 when it was already inside.
    const int32_t clamp[][3] = {{10, 10, 1}, {0, 0, 1}, {11, 10, 0}, {-1, 0, 0}};
    for (auto &k : clamp) {
        int32_t out = 12345;
        EXPECT_EQ(AFClampValue(k[0], 10, 0, &out), k[2]) << k[0];
        EXPECT_EQ(out, k[1]) << k[0];
    }
}

// Above the upper bound the low threshold keeps 0.96 of the top only for a
// face in focus while the screen is the AF-assist light (fast face mode); the
// assist-flash flag of the run plays no part.
TEST_F(LumoLens, LowThresholdFaceFactorFollowsTheScreenFlashMode)
{
    struct Case {
        int32_t faceQuick, face, assistFlash;
        float factor;
    } cases[] = {
        {1, 1, 0, 0.96f},
        {1, 1, 1, 0.96f},
        {0, 1, 1, 0.94f},
        {1, 0, 1, 0.94f},
        {0, 0, 0, 0.94f},
    };
    for (const Case &k : cases) {
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        c.h->af_ctrl->single_frame_af = 0;
        c.h->vcm_info.bFaceQuickMode = k.faceQuick;
        c.h->face.bFaceDetect = k.face;
        c.h->bNeedAssistFlash = k.assistFlash;
        EXPECT_EQ(AFGetFVLowTH(300, 10000, 900, c.core, 1), static_cast<int32_t>(10000 * k.factor))
            << "quick " << k.faceQuick << ", face " << k.face << ", assist " << k.assistFlash;
    }
}

}  // namespace
