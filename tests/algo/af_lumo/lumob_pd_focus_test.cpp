// PD-driven focus inside the trigger of the single-camera AF: the bounded
// step, the line fit, the histogram rule, convergence, the hand-over to the
// contrast focus and the record bound.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_pd_focus.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// Builds one PD window: the lens position it was measured at, the code it asks for, the
// confidence, the signed phase and the valid flag.
lumo_pd_win_t win(int32_t pos, int32_t code, uint32_t value, float info, int32_t flag)
{
    return {pos, code, value, info, flag};
}

// Fixture with the lens at code 300 and a PD run already in process on a still phone, asking for
// code 580. Tests with several cases call SetUp again between them; it restores only the fields
// listed here, so anything else a case changes carries over. The list of lens moves is shared by
// all tests and has to be emptied as well.
class PdFocus : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        f.ctrl.curr.code = 300;
        h->pd.iExtendMinCode = 0;
        h->pd.iExtendMaxCode = 1023;
        h->pd.bPDinProcess = 1;
        h->pd.bInPDIsStableCanTrigger = 1;
        h->pd.ucGsensorStable = 2;  // phone still
        h->pd.stPDOutput = {580, 1500, 1};
        h->pd.forward = h->pd.backward = 0;
        h->bTriggerMoveToHold = 0;
        h->bDarkScreenFlag = 0;
        lumob::moves().clear();
    }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
};

// The step grows with the distance to the target, and a scene trigger may enlarge it. From 300 the
// target 580 gives 300 + 64 = 364 with a scene trigger and 300 + 32 = 332 without.
TEST_F(PdFocus, StepTowardTheTargetIsBoundedAndLargerForASceneTrigger)
{
    // Lens range 100..700: half 300.
    struct Case {
        int32_t target, scene, next;
    } cases[] = {
        {580, 1, 364}, {580, 0, 332},  // 280 away: 64 / 32
        {650, 1, 396}, {650, 0, 348},  // half the range or more
        {370, 1, 348}, {370, 0, 332},  // 64..95
        {250, 1, 276}, {250, 0, 276},  // 48..63, downward
        {320, 1, 316}, {320, 0, 316},  // 16..47
        {305, 1, 316}, {305, 0, 308},  // under 16: may pass the target
    };
    for (const Case &k : cases) {
        h->pd.bPDTriggerByScene = k.scene;
        // Sets only next_code and leaves the lens where it is, so each case starts from 300 again.
        pdaf_limit_vcm_code(0, k.target, f.c());
        EXPECT_EQ(h->pd.next_code, k.next) << k.target << " scene " << k.scene;
    }
}

TEST_F(PdFocus, LineFitFindsTheZeroCrossingOfARisingDefocus)
{
    const lumo_pd_win_t a = win(300, 320, 1500, -0.25f, 1), b = win(330, 320, 1500, 0.5f, 1);
    // The phase goes from -0.25 to 0.5 over 30 codes, so zero lies a third of the way: 300 + 30 *
    // 0.25 / 0.75 = 310. The order of the two points does not matter.
    EXPECT_EQ(pdaf_line_fitting(a, b), 310);
    EXPECT_EQ(pdaf_line_fitting(b, a), 310);
    const lumo_pd_win_t fa = win(300, 320, 1500, 0.5f, 1), fb = win(330, 320, 1500, -0.25f, 1);
    EXPECT_EQ(pdaf_line_fitting(fa, fb), -1) << "falling with the code";
    EXPECT_EQ(pdaf_line_fitting(win(300, 0, 1099, -0.25f, 1), b), -1) << "weak confidence";
    EXPECT_EQ(pdaf_line_fitting(win(300, 0, 1500, -0.25f, 0), b), -1) << "invalid window";
    EXPECT_EQ(pdaf_line_fitting(win(300, 0, 1500, 0.25f, 1), b), -1) << "same sign";
    // A phase with no 32-bit value in 16ths gives no line; the largest that
    // has one still fits.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -1.0e9f}) {
        EXPECT_EQ(pdaf_line_fitting(win(300, 320, 1500, bad, 1), b), -1) << bad;
        EXPECT_EQ(pdaf_line_fitting(b, win(300, 320, 1500, bad, 1)), -1) << bad;
    }
    // In 16ths 1.0e8 becomes 1.6e9, which fits a signed 32-bit integer, while 1.0e9 becomes 1.6e10
    // and does not. The difference of these two points, 3.2e9, is over that range again, yet the
    // crossing still has to come out at the middle, 315.
    const lumo_pd_win_t far = win(300, 320, 1500, -1.0e8f, 1), near = win(330, 320, 1500, 1.0e8f, 1);
    EXPECT_EQ(pdaf_line_fitting(far, near), 315);

    // Window 0 falls, window 1 rises: the lens goes to window 1's crossing.
    lumo_pd_state_t &pd = h->pd;
    // Records are indexed by step first and by window second, so a line needs the same window from
    // two steps.
    pd.pdinfo_cnt = 2;
    pd.stPDInfo[0].win[0] = fa;
    pd.stPDInfo[1].win[0] = fb;
    pd.stPDInfo[0].win[1] = win(300, 0, 1500, -0.5f, 1);
    pd.stPDInfo[1].win[1] = win(330, 0, 1500, 0.5f, 1);
    int32_t code = -1;
    // Besides returning the code, the call moves the lens and updates the current position, so the
    // caller has no move of its own to make.
    PDAFLineFittingSetCode(0, &code, f.c());
    EXPECT_EQ(code, 315);
    ASSERT_EQ(lumob::moves().size(), 1u);
    EXPECT_EQ(lumob::moves()[0], 315);
    EXPECT_EQ(f.ctrl.curr.code, 315u);
}

TEST_F(PdFocus, BrightHistogramRule)
{
    // Writes one 32-bit bin into the raw statistics bytes; memcpy avoids any demand on their
    // alignment.
    auto put = [&](int i, uint32_t v) {
        std::memcpy(h->statCopy + LUMO_STAT_HIST_OFFSET + 4 * i, &v, sizeof(v));
    };
    EXPECT_EQ(AFHistProcess(f.c()), 0) << "an empty histogram";
    put(1, 5000);
    put(0, 1000);
    put(3, 1000);
    put(20, 1500);
    // Bins 0 to 3 hold 7000 of 8500, about 82 percent. Raising bin 20 to 2000 makes it 7000 of
    // 9000, about 78 percent, and the rule no longer applies.
    EXPECT_EQ(AFHistProcess(f.c()), 1) << "bins 0..3 hold more than 80 %";
    put(20, 2000);
    EXPECT_EQ(AFHistProcess(f.c()), 0);
    put(1, 0);
    put(0, 0);
    put(3, 0);
    put(31, 9000);
    EXPECT_EQ(AFHistProcess(f.c()), 0) << "a bright peak is not at the dark end";
}

// A still phone lets the step go ahead and be recorded; a moving one throws the record away. The
// second half continues from the state of the first, with the lens at 364.
TEST_F(PdFocus, StillPhoneStepRecordsThePositionAndDirection)
{
    h->pd.bPDTriggerByScene = 1;
    h->pd.Window = 3;
    EXPECT_EQ(PDAFAlreadyProcessInTrigger(0, 0, 1, f.c()), 0);
    EXPECT_EQ(h->pd.next_code, 364);
    EXPECT_EQ(f.ctrl.curr.code, 364u);
    ASSERT_EQ(lumob::moves().size(), 1u);
    EXPECT_EQ(h->pd.pdinfo_cnt, 1);
    EXPECT_EQ(h->pd.forward, 1);
    EXPECT_EQ(h->pd.bForwardSmallWin, 1);
    EXPECT_EQ(h->pd.backward, 0);
    EXPECT_EQ(h->pd.bVCMMoving, 1);
    EXPECT_EQ(h->pd.wait, 1);
    EXPECT_EQ(h->pd.pdaf_step_cnt, 1);
    EXPECT_EQ(h->bTriggerMoveToHold, 0);
    // The new code is stored low byte first: 364 is 0x16C, so byte 226 holds 0x6C and byte 227
    // holds 0x01.
    EXPECT_EQ(h->exifWork[224 + 2] | (h->exifWork[225 + 2] << 8), 364);
    EXPECT_EQ(h->exifWork[248 + 1], 3);

    // The phone moves: the record restarts and a short step is not taken.
    h->pd.ucGsensorStable = 1;
    // Only 6 codes from the lens at 364. If the step were taken, next_code would become 380.
    h->pd.stPDOutput.vcmCode = 370;
    lumob::moves().clear();
    EXPECT_EQ(PDAFAlreadyProcessInTrigger(0, 0, 1, f.c()), 0);
    EXPECT_EQ(h->pd.pdinfo_cnt, 0);
    EXPECT_EQ(h->pd.forward, 0);
    EXPECT_EQ(h->pd.next_code, 364);
    EXPECT_TRUE(lumob::moves().empty());
    EXPECT_EQ(h->pd.wait, 0);
}

// Once the lens has gone both ways and the windows still disagree, more PD steps would only swing
// it to and fro, so the contrast focus takes over. A dark screen holds this back in continuous AF
// (type 1), but not in a one-shot run (type 3).
TEST_F(PdFocus, BackAndForthWithoutAgreementHandsOverUnlessDarkInContinuousAf)
{
    struct Case {
        int32_t dark, type, hold;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {1, 3, 1}};
    for (const Case &k : cases) {
        SetUp();
        h->pd.forward = h->pd.backward = 1;
        h->bDarkScreenFlag = k.dark;
        // Window 2 and window 7 see the focus on opposite sides.
        h->pd.stPDWin[2] = win(300, 340, 1500, -1.0f, 1);
        h->pd.stPDWin[7] = win(300, 260, 1500, 1.0f, 1);
        EXPECT_EQ(PDAFAlreadyProcessInTrigger(0, 1, k.type, f.c()), 0);
        EXPECT_EQ(h->bTriggerMoveToHold, k.hold) << "dark " << k.dark << " type " << k.type;
        EXPECT_TRUE(lumob::moves().empty());
    }
}

TEST_F(PdFocus, AgreeingWindowsEndTheFocus)
{
    h->pd.forward = h->pd.backward = 1;
    h->pd.pdinfo_cnt = 0;
    h->pd.stPDWin[0] = win(300, 310, 1500, 0.1f, 1);  // 10 codes from focus
    // Returns 1 because the focus is finished; the steps and hand-overs in the other tests return
    // 0. The run ends without the contrast focus, so bTriggerMoveToHold stays 0.
    EXPECT_EQ(PDAFAlreadyProcessInTrigger(0, 1, 1, f.c()), 1);
    EXPECT_EQ(h->pd.bPDAFActive, 0);
    EXPECT_EQ(h->pd.pdinfo_cnt, 0) << "the record is cleared with the PD state";
    EXPECT_EQ(h->pd.bPDinProcess, 0);
    EXPECT_EQ(h->pd.bPDProcessDone, 1);
    EXPECT_EQ(h->eFocusMode, 6);
    EXPECT_EQ(h->bTriggerMoveToHold, 0);
}

TEST_F(PdFocus, AOneShotRunHandsOverAfterTenSteps)
{
    // Ten steps are already used up. Neither direction flag is set, so the hand-over comes from
    // the step limit and not from the back-and-forth rule.
    h->pd.pdaf_step_cnt = 10;
    h->bCoarseSkipFrame = 1;
    EXPECT_EQ(PDAFAlreadyProcessInTrigger(0, 0, 3, f.c()), 0);
    EXPECT_EQ(h->bTriggerMoveToHold, 1);
    EXPECT_EQ(h->bCoarseSkipFrame, 0);
}

TEST_F(PdFocus, AFullRecordHandsOverInsteadOfWritingPastIt)
{
    // The record is full, so the next free index would lie one past its end. The saved stPDWin
    // value is outside the record and would show a write that spilled into it.
    h->pd.pdinfo_cnt = AF_PD_INFO_ENTRIES;
    const int32_t guard = h->pd.stPDWin[0].vcm_pos;
    EXPECT_EQ(PDAFAlreadyProcessInTrigger(0, 0, 1, f.c()), 0);
    EXPECT_EQ(h->pd.pdinfo_cnt, AF_PD_INFO_ENTRIES);
    EXPECT_EQ(h->pd.stPDWin[0].vcm_pos, guard);
    EXPECT_EQ(h->bTriggerMoveToHold, 1);
    EXPECT_TRUE(lumob::moves().empty());
}

TEST_F(PdFocus, LowConfidenceHandsOverOrStops)
{
    struct Case {
        int32_t inProcess, pending, dark, type, hold, inProcessAfter;
    } cases[] = {
        {0, 1, 0, 1, 1, 0},  // never started: contrast focus
        {1, 1, 0, 1, 1, 1},  // pending trigger: contrast focus
        {1, 1, 1, 1, 0, 1},  // ... but a dark screen in continuous AF waits
        {1, 0, 0, 1, 0, 0},  // no pending trigger: the PD focus stops
    };
    // A hand-over leaves bPDinProcess as it was; only the last case, with no trigger pending,
    // clears it.
    for (const Case &k : cases) {
        SetUp();
        h->pd.bPDinProcess = k.inProcess;
        h->pd.bInPDIsStableCanTrigger = k.pending;
        h->bDarkScreenFlag = k.dark;
        h->pd.pdinfo_cnt = 3;
        PDAFDealLowConf(k.type, f.c());
        EXPECT_EQ(h->bTriggerMoveToHold, k.hold) << k.inProcess << k.pending << k.dark;
        EXPECT_EQ(h->pd.bPDinProcess, k.inProcessAfter) << k.inProcess << k.pending << k.dark;
    }
}

// A single valid window, number 4, is enough to report the end only while the lens is between
// iCode2M and iCode20CM: 300 lies within 250 to 500, while 200 and 600 lie outside.
TEST_F(PdFocus, EndConditionFollowsTheLensPosition)
{
    h->iCode2M = 250;
    h->iCode20CM = 500;
    for (int w = 0; w < AF_PD_WINDOWS; w++)
        h->pd.stPDWin[w].pd_flag = w == 4 ? 1 : 0;
    struct Case {
        uint32_t cur;
        int32_t end;
    } cases[] = {{200, 0}, {300, 1}, {600, 0}};
    for (const Case &k : cases) {
        f.ctrl.curr.code = k.cur;
        // Starts at -1, so a result that was never written cannot pass for 0 or 1.
        int32_t end = -1;
        PDAFJudgeEndCondition(0, &end, f.c());
        EXPECT_EQ(end, k.end) << k.cur;
    }
    h->bDarkScreenFlag = 1;
    int32_t end = -1;
    PDAFJudgeEndCondition(0, &end, f.c());
    EXPECT_EQ(h->pd.stPDOutput.confFlag, 0) << "a dark scene clears the PD flag";
}

// A hand-over requested earlier is still reported through mResult when no PD data can be read, and
// the lens is left alone.
TEST_F(PdFocus, WithoutAPdReadTheTriggerOnlyReportsAHandOver)
{
    // PD is closed on the fixture: the read fails.
    h->bTriggerMoveToHold = 1;
    EXPECT_EQ(PDAFTirggerPDFocus(0, 1, f.c()), 0);
    EXPECT_EQ(h->mResult, 7);
    EXPECT_TRUE(lumob::moves().empty());
}

}  // namespace
