// The focus process stage by stage, whole MMI runs of both variants on the
// fake scene, and the 7 cm sweep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "algo/core/core_fakes.h"
#include "mmi_fake.h"

using namespace mmi;
using Ctx = mmi_fake::TestCtx;

namespace {
std::vector<int32_t> moves_of(int32_t flow)
{
    std::vector<int32_t> v;
    for (const auto &m : mmi_fake::dev().moves)
        if (m.flow == flow || m.flow == 2)
            v.push_back(flow == 1 && m.flow == 2 ? m.secondary : m.primary);
    return v;
}
}  // namespace

// ---- focus stages --------------------------------------------------------------------------------------

TEST(MmiFocus, PrepareChoosesTheStartAndTheWait)
{
    const struct {
        uint32_t cur;
        int32_t type;
        int32_t iso;
        uint32_t start;
        int32_t next, dir;
        uint8_t wait;
    } cases[] = {
        {500, CAF, 32, 512, MMI_NEXT_TRY, 0, 1},     // middle of [100, 700]: level 2
        {120, CAF, 32, 100, MMI_NEXT_COARSE, 1, 1},  // low: sweep up from offsetInit, 20 codes away
        {200, TAF, 32, 100, MMI_NEXT_COARSE, 1, 4},  // touch: always from offsetInit, wait 4
        {690, CAF, 32, 700, MMI_NEXT_COARSE, -1, 1}, // upper fifth, ISO at or below the limit: from the top
        {690, CAF, 200, 100, MMI_NEXT_COARSE, 1, 2}, // ... above it: from the bottom, 590 codes away
        {100, TAF, 32, 100, MMI_NEXT_COARSE, 1, 4},  // already there: no move, still 4 for a touch
    };
    for (const auto &c : cases) {
        Ctx k;
        *k.c.sh.iso = c.iso;
        k.c.sh.curr_pos[0]->code = c.cur;
        const size_t before = mmi_fake::dev().moves.size();
        MMIFocusProcessPrepare(0, c.type, &k.c);
        EXPECT_EQ(*k.c.sh.focusStage[0], 1) << c.cur;
        EXPECT_EQ(k.c.sh.curr_pos[0]->code, c.start) << c.cur;
        EXPECT_EQ(*k.c.sh.nextFocusStage[0], c.next) << c.cur;
        if (c.dir != 0)
            EXPECT_EQ(k.c.sh.trip[0]->dir, c.dir) << c.cur;
        EXPECT_EQ(*k.c.sh.infinite_wait_frame_cnt[0], c.wait) << c.cur;
        EXPECT_EQ(mmi_fake::dev().moves.size() - before, c.start == c.cur ? 0u : 1u) << c.cur;
    }
}

TEST(MmiFocus, StartMovesOf63And64Codes)
{
    for (uint32_t dist : {63u, 64u}) {
        Ctx k;
        k.vcm[0].offsetInit = 0;
        k.vcm[0].fullRange = 1000;
        k.c.sh.curr_pos[0]->code = dist;  // level 0: the sweep starts at 0
        MMIFocusProcessPrepare(0, CAF, &k.c);
        EXPECT_EQ(*k.c.sh.infinite_wait_frame_cnt[0], dist == 63 ? 1 : 2);
        EXPECT_EQ(k.ctrl[0].curr.code, 0u);
    }
}

TEST(MmiFocus, DualPrepareWaitsTenFramesForAe)
{
    Ctx k;
    mmi_fake::dev().ae_stable = 0;
    for (int i = 1; i <= 10; i++) {
        MMIFocusProcessPrepare(0, CAF, &k.c);
        EXPECT_EQ(*k.c.sh.focusStage[0], 0) << i;
    }
    MMIFocusProcessPrepare(0, CAF, &k.c);
    EXPECT_EQ(*k.c.sh.focusStage[0], 1);
    EXPECT_EQ(k.c.sh.trip[0]->hold_cnt, 0);

    // A flow without its tuning copy still waits for AE and locks it for a
    // touch; only the start code, which needs the range, is not chosen.
    Ctx n;
    n.ctrl[0].vcm_info = nullptr;
    mmi_fake::dev().ae_stable = 0;
    MMIFocusProcessPrepare(0, TAF, &n.c);
    EXPECT_EQ(n.c.sh.trip[0]->hold_cnt, 1);
    mmi_fake::dev().ae_stable = 1;
    const size_t locks = mmi_fake::dev().ae_locks.size();
    MMIFocusProcessPrepare(0, TAF, &n.c);
    EXPECT_EQ(mmi_fake::dev().ae_locks.size(), locks + 1);
    EXPECT_EQ(*n.c.sh.aeLocked[0], 1);
    EXPECT_EQ(n.c.sh.trip[0]->hold_cnt, 0);
    EXPECT_EQ(*n.c.sh.focusStage[0], 0);
}

TEST(MmiFocus, AeWaits)
{
    Ctx k;
    *k.c.sh.infinite_wait_frame_cnt[0] = 2;
    EXPECT_EQ(MMIAFWaitAEStable(1, 1, &k.c), 0);
    EXPECT_EQ(MMIAFWaitAEStable(1, 2, &k.c), 0);
    EXPECT_EQ(MMIAFWaitAEStable(1, 3, &k.c), 1);
    EXPECT_EQ(MMIAFWaitAEStable(9, 1, &k.c), 0);
    EXPECT_EQ(MMIAFWaitAEStable(9, 2, &k.c), 1);
    EXPECT_EQ(MMIAFWaitAEStable(0, 0, &k.c), 1);
    EXPECT_EQ(mmi_fake::count_log("[MMI]AFWaitAEStable: wrong stage"), 1);
    *k.c.sh.infinite_wait_frame_cnt[0] = 255;  // the limit wraps to 0
    EXPECT_EQ(MMIAFWaitAEStable(3, 0, &k.c), 1);

    Ctx s(0);  // the single camera's AE-lock effect and frame-rate waits
    *s.c.sh.fps = 100;
    EXPECT_EQ(MMIAFWaitStable(9, 11, &s.c), 0);
    EXPECT_EQ(MMIAFWaitStable(9, 12, &s.c), 1);
    *s.c.sh.fps = 99;
    EXPECT_EQ(MMIAFWaitStable(9, 3, &s.c), 1);
    *s.c.sh.infinite_wait_frame_cnt[0] = 255;
    EXPECT_EQ(MMIAFWaitStable(2, 0, &s.c), 1);
    *s.c.sh.aeLocked[0] = 1;
    mmi_fake::dev().ae_lock_effect = 1;
    EXPECT_EQ(MMIAFWaitStable(2, 200, &s.c), 0);
    EXPECT_EQ(MMIAFWaitStable(7, 0, &s.c), 0);  // wrong stage: over at once but for the lock effect
    mmi_fake::dev().ae_lock_effect = 0;
    EXPECT_EQ(MMIAFWaitStable(7, 0, &s.c), 1);
}

TEST(MmiFocus, StepCountLimitAndStatisticsFailure)
{
    for (uint32_t steps : {58u, 59u}) {
        Ctx k;
        k.c.sh.trip[0]->step_cnt = steps;
        k.c.sh.trip[1]->step_cnt = 0;
        *k.c.sh.focusStage[0] = 5;  // a stage without a handler
        *k.c.sh.focusStage[1] = 5;
        EXPECT_EQ(MMICAFFocusProcess(0, CAF, &k.c), steps == 58 ? 0 : -1);
        if (steps == 59)
            EXPECT_EQ(mmi_fake::count_log("step_cnt too large: trip->step_cnt = 59"), 1);
    }
    Ctx k;
    mmi_fake::dev().stat_ret = -1;
    EXPECT_EQ(MMICAFFocusProcess(0, CAF, &k.c), -1);
    EXPECT_EQ(mmi_fake::count_log("[MMI]MMIAFFocusProcess: err in MMIAFGetISPDATA"), 1);
}

TEST(MmiFocus, AWaitingFlowIsSkippedWhileTheOtherSteps)
{
    Ctx k;
    *k.c.sh.focusStage[0] = 4;
    *k.c.sh.frame_count[0] = 1;  // odd: waits this frame
    k.c.sh.trip[0]->step_cnt = 59;  // would fail if it stepped
    *k.c.sh.focusStage[1] = 8;
    EXPECT_EQ(MMICAFFocusProcess(0, CAF, &k.c), 0);
    EXPECT_EQ(mmi_fake::count_log("FOCUS_SCHEDULE_CASE_AF_PICTURE_MOVE wrong case"), 1);
}

TEST(MmiFocus, ResultFlagsAndLensMoves)
{
    Ctx k;
    *k.c.sh.bFocusFinished[0] = 1;
    MMIAFSetFocusResult(0, 0, &k.c);
    MMIAFSetFocusResult(0, 4, &k.c);
    EXPECT_EQ(*k.c.sh.bFocusFinished[0], 1);
    MMIAFSetFocusResult(0, 1, &k.c);
    EXPECT_EQ(*k.c.sh.bFocusFinished[0], 0);
    MMIAFSetFocusResult(0, 3, &k.c);
    EXPECT_EQ(*k.c.sh.bFocusFinished[0], 1);

    zel_afcore_t core{};
    core.mmi_context = &k.c;
    OruMMIAFSetVcmCode(&core, 3, 100, 100);
    EXPECT_TRUE(mmi_fake::dev().moves.empty());
    EXPECT_EQ(mmi_fake::count_log("OruMMIAFSetVcmCode, flow = 3 error!!"), 1);
    OruMMIAFSetVcmCode(&core, 2, 100, 120);
    EXPECT_EQ(*k.c.sh.uiCurCodeBak[0], 100u);
    EXPECT_EQ(*k.c.sh.uiCurCodeBak[1], 120u);
    Ctx s(0);
    MMIAFSetVcmCode(0, 333, &s.c);
    EXPECT_EQ(mmi_fake::dev().moves.back().secondary, 0);
    EXPECT_EQ(*s.c.sh.uiCurCodeBak[0], 333u);

    *k.c.sh.eFocusMode = FOCUS_MODE_CONTINUOUS;
    *k.c.sh.focusStage[0] = 15;
    MMIFocusProcessSetResult(0, &k.c);
    EXPECT_EQ(*k.c.sh.focusStage[0], 0);
    EXPECT_EQ(*k.c.sh.eFocusState, FOCUS_STATE_DETECTING);
}

TEST(MmiFocus, HoldPlacesTheLegAroundTheTop)
{
    Ctx k;
    *k.c.sh.focusStage[0] = 3;
    *k.c.sh.nextFocusStage[0] = MMI_NEXT_COARSE;
    k.c.sh.trip[0]->dir = 1;
    k.c.sh.trip[0]->top = mmi_pos_t{900, 400};
    k.c.sh.trip[0]->step_cnt = 6;
    k.c.sh.curr_pos[0]->code = 500;
    MMIFocusProcessHold(0, &k.c);  // infinite_wait_frame_cnt 0: one frame
    EXPECT_EQ(*k.c.sh.focusStage[0], 4);
    EXPECT_EQ(k.c.sh.trip[0]->start_pos, 400u - 32);
    EXPECT_EQ(k.c.sh.trip[0]->cand_top.code, 400u);
    EXPECT_EQ(k.ctrl[0].iStepNum, 7);
}

// ---- whole runs ------------------------------------------------------------------------------------------

namespace {
struct DualRun {
    mmi_fake::Core k;
    DualRun()
    {
        mmi_fake::reset();
        auto &d = mmi_fake::dev();
        d.focus_rect = af_rect_t{270, 200, 100, 80};
        d.peak[0] = 400;
        d.peak[1] = 430;
        d.peak2[0] = 400;
        d.peak2[1] = 430;
        k = mmi_fake::make_dual(mmi_fake::tuning());
        OruMMIPrepare(&k.core);
        EXPECT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    }
    ~DualRun()
    {
        OruMMISmartAFUninit(&k.core);
        OruMMIDestroy(&k.core);
    }
    // Frames until the result ends the request (0 or 1); -1 when it never does.
    int run(int32_t type, int maxFrames, int changeLumAt = -1)
    {
        for (int i = 0; i < maxFrames; i++) {
            if (i == changeLumAt)
                mmi_fake::dev().ae_lum = 400;
            OruMMIAF(&k.core, type);
            const int r = OruMMIAFReturnAFResult(&k.core);
            if (r == 0 || r == 1)
                return i;
        }
        return -1;
    }
};
}  // namespace

TEST(MmiRun, DualTouchRunFocusesBothCameras)
{
    DualRun r;
    ASSERT_GE(r.run(TAF, 300), 0);
    EXPECT_EQ(r.k.c->fResult, MMI_RESULT_FOCUSED);
    EXPECT_LE(std::abs(mmi_fake::dev().lens[0] - 400), 16);
    EXPECT_LE(std::abs(mmi_fake::dev().lens[1] - 430), 16);
    EXPECT_EQ(mmi_fake::dev().algo_configs.size(), 1u);
    // The debug record carries the run's step words.
    EXPECT_EQ(mmi_fake::dev().last_dump.value[0], 1);
    EXPECT_GT(mmi_fake::dev().last_dump.value[MMI_DBG_STEP], 0);
}

TEST(MmiRun, DualContinuousRunStartsOnASceneChange)
{
    DualRun r;
    EXPECT_EQ(r.run(CAF, 30), -1);  // a steady scene: detecting, nothing to do
    EXPECT_EQ(*r.k.c->sh.eFocusState, FOCUS_STATE_DETECTING);
    ASSERT_GE(r.run(CAF, 400, 5), 0);
    EXPECT_EQ(r.k.c->fResult, MMI_RESULT_FOCUSED);
    EXPECT_LE(std::abs(mmi_fake::dev().lens[0] - 400), 16);
    EXPECT_LE(std::abs(mmi_fake::dev().lens[1] - 430), 16);
}

TEST(MmiRun, FlatSceneIsNotFocused)
{
    DualRun r;
    mmi_fake::dev().amp = 0;
    mmi_fake::dev().amp2 = 0;
    mmi_fake::dev().base = 500;
    const int frames = r.run(TAF, 400);
    ASSERT_GE(frames, 0);
    EXPECT_EQ(r.k.c->fResult, MMI_RESULT_FAIL);
}

TEST(MmiRun, SingleCameraTouchRun)
{
    mmi_fake::reset();
    auto &d = mmi_fake::dev();
    d.focus_rect = af_rect_t{270, 200, 100, 80};
    d.peak[0] = d.peak2[0] = 520;
    mmi_fake::Single s;
    mmi_fake::make_single(s, mmi_fake::tuning());
    ASSERT_NE(s.c, nullptr);
    *s.c->sh.mResult[0] = MMI_RESULT_NONE;
    // The core's focus history ends with its luma word: the touch run's end logs it.
    const int32_t luma = 1234;
    memcpy(s.h->tafHist + sizeof(s.h->tafHist) - sizeof(luma), &luma, sizeof(luma));
    int frames = -1;
    for (int i = 0; i < 300 && frames < 0; i++) {
        ASSERT_EQ(lumo::LumoMMIAFGetMMIMode(0, &s.core), 0);
        EXPECT_EQ(*s.c->sh.bMMITestMode, 5);
        EXPECT_EQ(s.h->MMIType, 5);
        lumo::MMIAF(&s.core, TAF);
        EXPECT_EQ(s.h->mResult, *s.c->sh.mResult[0]);
        EXPECT_EQ(s.h->MStage, *s.c->sh.MStage);
        if (*s.c->sh.mResult[0] == 0 || *s.c->sh.mResult[0] == 1)
            frames = i;
    }
    ASSERT_GE(frames, 0);
    EXPECT_EQ(*s.c->sh.mResult[0], MMI_RESULT_FOCUSED);
    EXPECT_LE(std::abs(d.lens[0] - 520), 16);
    EXPECT_EQ(mmi_fake::count_log("[MMI]MMIAFUpdateInfo: bSaveTAFHist 1 iLuma 1234"), 1);
    EXPECT_EQ(s.h->bSaveTAFHist, 1);
    d.mmi_ret = -1;
    EXPECT_EQ(lumo::LumoMMIAFGetMMIMode(0, &s.core), -1);
    EXPECT_EQ(*s.c->sh.MStage, MMI_STAGE_ERROR);
    EXPECT_EQ(s.h->MStage, MMI_STAGE_ERROR);
    EXPECT_EQ(mmi_fake::count_log("[MMIAF]MMIAFGetMMIMode: illegal MMIType"), 1);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// ---- 7 cm test ---------------------------------------------------------------------------------------------

TEST(Mmi7cm, ContrastNormalisationSaturates)
{
    EXPECT_EQ(MMISevenCmContrast(1000, 256, 10000, 0), 1000);
    EXPECT_EQ(MMISevenCmContrast(1600, 256, 10000, 1), 1000);  // (1600 >> 4) x 10
    EXPECT_EQ(MMISevenCmContrast(1000, 512, 10000, 0), 250);
    EXPECT_EQ(MMISevenCmContrast(5, 0, 10000, 0), 2147483647);
    EXPECT_EQ(MMISevenCmContrast(0, 0, 10000, 0), 0);
    EXPECT_EQ(MMISevenCmContrast(1ull << 40, 1, 1, 0), 2147483647);
}

namespace {
// Runs the dual 7 cm test until both flows' sweeps ended; returns the frames used or -1.
int run_7cm(mmi_fake::Core &k, int maxFrames)
{
    for (int i = 0; i < maxFrames; i++) {
        OruMMISevenCm(&k.core, 2);
        if (OruMMIAFReturnAFResult(&k.core) == 1)
            return i;
    }
    return -1;
}
}  // namespace

TEST(Mmi7cm, DualSweepVisitsTheWindowAndReturnsToTheTop)
{
    mmi_fake::reset();
    auto &d = mmi_fake::dev();
    d.otp.left[0].code = 0x90;
    d.otp.left[3].code = 0x150;
    d.otp.right[0].code = 0x90;
    d.otp.right[3].code = 0x160;
    d.peak[0] = 0x13c;
    d.peak[1] = 0x164;
    d.width = 60;
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    d.moves.clear();
    ASSERT_GE(run_7cm(k, 200), 0);
    const std::vector<int32_t> f0 = moves_of(0);
    const std::vector<int32_t> expect0 = {0x128, 0x13c, 0x150, 0x164, 0x178, 0x13c};
    EXPECT_EQ(f0, expect0);
    const std::vector<int32_t> f1 = moves_of(1);
    ASSERT_FALSE(f1.empty());
    EXPECT_EQ(f1.front(), 0x138);
    EXPECT_EQ(f1.back(), 0x160);  // the best sampled code next to the peak
    // The sweep words of the last step (flow 1) stay in the debug record.
    EXPECT_EQ(d.last_dump.value[MMI_DBG_STEP + 9], 0x160);
    EXPECT_EQ(d.last_dump.value[MMI_DBG_STEP + 15], 1);
    EXPECT_EQ(d.last_dump.value[MMI_DBG_STEP + 16], 1);
    OruMMISmartAFUninit(&k.core);
    OruMMIDestroy(&k.core);
}

TEST(Mmi7cm, SweepNearTheTopOfTheRangeKeepsTheLensInRange)
{
    mmi_fake::reset();
    auto &d = mmi_fake::dev();
    d.otp.left[3].code = 1010;
    d.otp.right[3].code = 1010;
    d.peak[0] = d.peak[1] = 1000;
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    d.moves.clear();
    ASSERT_GE(run_7cm(k, 200), 0);
    for (const auto &m : d.moves) {
        EXPECT_GE(m.primary, 0);
        EXPECT_LE(m.primary, 1023);
    }
    EXPECT_EQ(moves_of(0).front(), 970);
    OruMMISmartAFUninit(&k.core);
    OruMMIDestroy(&k.core);
}

// The start and last codes are 32-bit words formed from tuning words the
// application processor sends. The posture term does not wrap: a start below
// 0 is 0, then raised to otp.start, however large the term; a start past the
// word is held at its top, and the lens starts at 1023. A last code past
// the word wraps negative and the sweep returns to its start code at once.
// Lens moves stay in 0..1023.
TEST(Mmi7cm, SingleSweepStartAndStepFrames)
{
    const struct {
        int32_t use, dir, off, half;
        uint32_t otpEnd;
        int32_t start;
        std::vector<int32_t> moves;  // the first lens moves (one frame per code with 0 step frames)
        bool focused;                // within 60 frames
    } cases[] = {
        {0, 0, 0, 20, 600, 520, {520, 540, 560}, true},                // otp.end - 80
        {1, -1, 50, 20, 600, 590, {590, 610, 630}, true},              // the posture term is 0: otp.end + shift - half
        {1, 0, 50, 20, 600, 540, {540, 560, 580}, true},               // one posture offset lower
        {0, 0, 0, 20, 150, 144, {144, 164, 184}, true},                // raised to otp.start
        {1, 1, 0x50000000, 20, 600, 144, {144, 164, 184}, true},   // 590 - 2 x 0x50000000 < 0: 0, then otp.start
        {1, 3, 0x40000000, 20, 600, 144, {144, 164, 184}, true},   // 590 - 2^32 < 0: 0, then otp.start
        {1, 0, INT32_MIN, 20, 600, INT32_MAX, {1023}, true},       // 590 + 2^31: held at the word's top
        {0, 0, 0, 0x40000000, 600, 520, {520, 520}, true},                  // last = 520 + 2^31 wraps negative
    };
    for (const auto &c : cases) {
        mmi_fake::reset();
        vcm_info_t v = mmi_fake::tuning();
        mmi_vcm_set_word(&v, VCM_USE_POSTURE_OFFSET, c.use);
        mmi_vcm_set_word(&v, VCM_POSTURE_OFFSET_DIRECTION, c.dir);
        mmi_vcm_set_word(&v, VCM_POSTURE_OFFSET, c.off);
        mmi_vcm_set_word(&v, VCM_SEVEN_CM_SHIFT, 10);
        mmi_vcm_set_word(&v, VCM_SEVEN_CM_HALF_RANGE, c.half);
        mmi_vcm_set_word(&v, VCM_SEVEN_CM_STEP_FRAMES, 0);
        mmi_fake::Single s;
        mmi_fake::make_single(s, v);
        s.h->otp.start = 144;
        s.h->otp.end = static_cast<int32_t>(c.otpEnd);
        *s.c->sh.mResult[0] = MMI_RESULT_NONE;
        for (int i = 0; i < 60 && *s.c->sh.mResult[0] != MMI_RESULT_FOCUSED; i++)
            lumo::MMISevenCm(&s.core, 2);
        EXPECT_EQ(mmi_start_code_7cm(), c.start) << c.use << " " << c.dir << " " << c.off << " " << c.half;
        std::vector<int32_t> m = moves_of(0);
        ASSERT_GE(m.size(), c.moves.size()) << c.off << " " << c.half;
        m.resize(c.moves.size());
        EXPECT_EQ(m, c.moves) << c.off << " " << c.half;
        EXPECT_EQ(*s.c->sh.mResult[0] == MMI_RESULT_FOCUSED, c.focused) << c.off << " " << c.half;
    }
}

// The frames per code are the calibration word the application processor
// sends, compared unsigned with the 8-bit frame counter: 254 holds each code
// 255 frames; a word of 255 or more, or a negative one, is one the counter
// never passes, so the sweep stays on its start code.
TEST(Mmi7cm, SingleSweepStepFramesWord)
{
    const struct {
        int32_t frames;
        bool ends;
    } cases[] = {{254, true}, {255, false}, {1000, false}, {-1, false}, {INT32_MIN, false}};
    for (const auto &c : cases) {
        mmi_fake::reset();
        vcm_info_t v = mmi_fake::tuning();
        mmi_vcm_set_word(&v, VCM_SEVEN_CM_HALF_RANGE, 20);
        mmi_vcm_set_word(&v, VCM_SEVEN_CM_STEP_FRAMES, c.frames);
        mmi_fake::Single s;
        mmi_fake::make_single(s, v);
        s.h->otp.start = 144;
        s.h->otp.end = 600;
        *s.c->sh.mResult[0] = MMI_RESULT_NONE;
        int frames = 0;
        for (; frames < 2000 && *s.c->sh.mResult[0] != MMI_RESULT_FOCUSED; frames++)
            lumo::MMISevenCm(&s.core, 2);
        EXPECT_EQ(*s.c->sh.mResult[0] == MMI_RESULT_FOCUSED, c.ends) << c.frames;
        const std::vector<int32_t> m = moves_of(0);
        if (c.ends) {
            ASSERT_GE(m.size(), 3u) << c.frames;
            EXPECT_EQ(m[1], m[0] + 20) << c.frames;
            EXPECT_EQ(m[2], m[0] + 40) << c.frames;
            // Three codes of 255 frames, the return to the top and its settling.
            EXPECT_GE(frames, 3 * 255) << c.frames;
            EXPECT_LE(frames, 3 * 255 + 20) << c.frames;
        } else {
            EXPECT_EQ(m, std::vector<int32_t>{520}) << c.frames;  // the start code only
        }
    }
}

// Sweeps of a still scene, one frame per code: each returns to the best code
// it sampled, also when the previous sweep left the lens on the peak (the
// frame that starts a sweep still shows the lens where it was).
TEST(Mmi7cm, EverySweepReturnsToItsBestSampledCode)
{
    mmi_fake::reset();
    auto &d = mmi_fake::dev();
    d.peak[0] = 560;
    vcm_info_t v = mmi_fake::tuning();
    mmi_vcm_set_word(&v, VCM_SEVEN_CM_HALF_RANGE, 40);
    mmi_vcm_set_word(&v, VCM_SEVEN_CM_STEP_FRAMES, 0);
    mmi_fake::Single s;
    mmi_fake::make_single(s, v);
    s.h->otp.start = 144;
    s.h->otp.end = 600;  // sweep 520 .. 600
    for (int i = 0; i < 150; i++)
        lumo::MMISevenCm(&s.core, 2);
    const std::vector<int32_t> m = moves_of(0);
    std::vector<int32_t> returns;
    for (size_t i = 0; i + 1 < m.size(); i++)
        if (m[i] == 600)
            returns.push_back(m[i + 1]);
    ASSERT_GE(returns.size(), 2u);
    for (int32_t r : returns)
        EXPECT_EQ(r, 560);
}

TEST(Mmi7cm, StatisticsFailureDuringTheSweepReportsZero)
{
    mmi_fake::reset();
    mmi_fake::Core k = mmi_fake::make_dual(mmi_fake::tuning());
    ASSERT_EQ(OruMMIAFSmartAFInit(&k.core), 0);
    for (int i = 0; i < 12; i++)
        OruMMISevenCm(&k.core, 2);
    ASSERT_EQ(*k.c->sh.eFocusState, FOCUS_STATE_RUNNING);
    mmi_fake::dev().stat_ret = -1;
    OruMMISevenCm(&k.core, 2);
    EXPECT_EQ(*k.c->sh.mResult[0], MMI_RESULT_FAIL);
    EXPECT_EQ(mmi_fake::count_log("[MMI]MMISevenCmFocus: flow 0 MMISevenCmFocusProcess error!"), 1);
    EXPECT_EQ(*k.c->sh.MStage, 0);
    OruMMISmartAFUninit(&k.core);
    OruMMIDestroy(&k.core);
}

// The single-camera 7 cm window set-up: a window 0 the device refuses leaves
// the stage as it was (tried again next frame); windows 1 and 2 refused go
// to the error stage their set-up chose, which runs in the same call.
TEST(Mmi7cm, SingleWindowSetUpFailures)
{
    const struct {
        int statArea, hist;
        int32_t stage;
    } cases[] = {
        {-1, 0, MMI_STAGE_FOCUS},  // window 0
        {0, -1, MMI_STAGE_ERROR},  // window 1 (its histogram window)
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.statArea);
        mmi_fake::reset();
        mmi_fake::Single s;
        mmi_fake::make_single(s, mmi_fake::tuning());
        s.c->bSetWindow = 1;
        *s.c->sh.MStage = MMI_STAGE_FOCUS;
        mmi_fake::dev().stat_area_ret = k.statArea;
        mmi_fake::dev().hist_ret = k.hist;
        MMISevenCmFocus(0, s.c);
        EXPECT_EQ(*s.c->sh.MStage, k.stage);
        EXPECT_EQ(s.c->bSetWindow, 1);
    }
    // Through the test's entry: the error stage of the same call restarts the run.
    mmi_fake::reset();
    mmi_fake::Single s;
    mmi_fake::make_single(s, mmi_fake::tuning());
    s.c->bSetWindow = 1;
    *s.c->sh.MStage = MMI_STAGE_FOCUS;
    *s.c->sh.eFocusState = FOCUS_STATE_RUNNING;
    mmi_fake::dev().hist_ret = -1;
    lumo::MMISevenCm(&s.core, 2);
    EXPECT_EQ(*s.c->sh.mResult[0], MMI_RESULT_FAIL);
    EXPECT_EQ(*s.c->sh.MStage, MMI_STAGE_GET_INFO);
}

TEST(MmiRun, SingleCameraStateIsPartOfItsHandle)
{
    mmi_fake::reset();
    mmi_fake::Single s;
    mmi_fake::make_single(s, mmi_fake::tuning());
    afcore_context_mmi *c = lumo_mmi_ctx(&s.core);
    ASSERT_EQ(c, s.c);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(c), s.h->mmiState);
    EXPECT_EQ(c->dual, 0);
    EXPECT_EQ(c->sh.MStage, &s.h->MStage);
    EXPECT_EQ(s.core.mmi_context, nullptr);
    s.h->MStage = 0;
    s.h->bInitFailFlag = 1;  // the core's own initialisation failed
    ASSERT_EQ(lumo::LumoMMIAFGetMMIMode(0, &s.core), 0);
    lumo::MMIAF(&s.core, CAF);
    EXPECT_EQ(mmi_fake::count_log("[MMI]MMIAFGetInfo: smartAF_Init error!"), 1);
    EXPECT_EQ(s.h->MStage, 0);  // the error stage restarted in the same call
    EXPECT_EQ(s.h->mResult, MMI_RESULT_NONE);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}
