// Phase-detection trigger of the single-camera AF.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_pd_trig.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// Checks the steps by which phase detection turns a reading into lens movement: the next code
// while the phone moves, the frames to wait after a move, the dropping of weak readings in low
// light, and the pending trigger. The first step is a pure function of four codes. The others read
// and write the AF handle and lens state behind the fixture's core, so each case sets those fields
// before the call and reads the result back from them.
TEST(LumoPdTrigger, PhoneMovingStepsTowardsThePdTarget)
{
    // The step shrinks with the distance: 200 codes away moves 96, 128 moves 80, 112 moves 64, 96
    // moves 48, 60 moves 32, and 48 leaves the lens alone. The low end is applied last: 180
    // towards 90 would step 48 to 132, which is 32 from 100 and so becomes 100.
    struct Case {
        int cur, t, next;
    } cases[] = {
        {300, 500, 396}, {300, 428, 380}, {300, 412, 364}, {300, 396, 348}, {300, 360, 332}, {300, 348, 300},
        {500, 300, 404}, {500, 380, 420}, {500, 452, 500}, {180, 90, 100},  // within 32 of the low end
        {130, 82, 100}, {132, 84, 100},  // 48 below: the lens stays, within 32 of the low end
    };
    for (auto &k : cases)
        EXPECT_EQ(judge_code_from_pd_phone_moving(k.cur, k.t, 100, 700), k.next) << k.cur << "->" << k.t;
    // With a range of 200 codes, a distance of 120 exceeds half of it and gets the full 96, where
    // the 600-code range above gives 80 for the same distance.
    EXPECT_EQ(judge_code_from_pd_phone_moving(300, 420, 100, 300), 396) << "beyond half the range";
}

TEST(LumoPdTrigger, WaitFramesByMoveLength)
{
    lumob::Core f;
    f.ctrl.curr.code = 300;
    // The distance counts in either direction: 64 codes wait one frame, 65 codes or 100 downwards
    // wait two.
    const int cases[][2] = {{300, 0}, {364, 1}, {365, 2}, {200, 2}};
    for (auto &k : cases) {
        pdaf_set_vcm_wait_frame_number(0, k[0], f.c());
        EXPECT_EQ(f.h->pd.wait, k[1]) << k[0];
    }
}

// In video mode the thresholds follow the phone: 1 moving, 2 still; with
// the phone neither (the stability bytes cleared) nothing is cleared.
TEST(LumoPdTrigger, LowLightClearsWeakConfidence)
{
    struct Case {
        int video, low, mid, gsensor, conf, clear;
    } cases[] = {
        {0, 1, 0, 2, 5000, 1}, {0, 0, 1, 2, 100, 0},  {4, 1, 0, 1, 899, 1},  {4, 1, 0, 1, 900, 0},
        {4, 1, 0, 2, 1099, 1}, {4, 0, 1, 1, 1099, 1}, {4, 0, 1, 2, 1299, 1}, {4, 0, 1, 2, 1300, 0},
        {4, 1, 0, 0, 0, 0},    {4, 0, 1, 0, 0, 0},    {4, 1, 0, 3, 100, 0},  {0, 1, 0, 0, 5000, 1},
    };
    for (auto &k : cases) {
        lumob::Core f;
        f.h->videoMode = k.video;
        f.h->sceneFlags.bLowLightFlag = k.low;
        f.h->sceneFlags.bMidLowLightFlag = k.mid;
        f.h->pd.ucGsensorStable = static_cast<uint8_t>(k.gsensor);
        f.h->pd.stPDOutput.confValue = k.conf;
        EXPECT_EQ(PDAFLowLightCondition(f.c()), k.clear) << k.video << k.low << k.mid << k.gsensor << " " << k.conf;
    }
}

TEST(LumoPdTrigger, PendingTriggerAndTheOneCarSceneJump)
{
    lumob::Core f;
    auto *h = f.h.get();
    h->stMotionDet.slowMotionFlg = 1;
    LumoPDAFCheckIfNeedTrigger(0, 1, f.c());
    EXPECT_EQ(h->bSmoothAFAllow, 1);
    EXPECT_EQ(h->pd.ucGsensorStable, 0) << "PD not in use: nothing else";

    h->pd.iPDStateEnable = 1;
    h->pd.iPDAFNeedBeTrigger = 1;
    h->stMotionDet.slowMotionFlg = 0;
    h->bPDAFSceneTriggerFlg = 1;
    h->pd.bPDPhoneMoveToHold = 1;
    h->bTriggerMoveToHold = 1;
    // A pending trigger that came from the scene is not fired at once: it is marked as able to
    // trigger, given 10 frames to wait, and the hold request already raised is withdrawn.
    LumoPDAFCheckIfNeedTrigger(0, 1, f.c());
    EXPECT_EQ(h->pd.bInPDIsStableCanTrigger, 1);
    EXPECT_EQ(h->pd.bPDTriggerByScene, 1);
    EXPECT_EQ(h->pd.iWaitSceneStableFrm, 10);
    EXPECT_EQ(h->bTriggerMoveToHold, 0) << "the first pending trigger waits for the scene";

    h->pd.bInPDIsStableCanTrigger = 0;
    h->bPDAFSceneTriggerFlg = 0;
    h->bCarSceneFlag = 1;
    h->eCarSceneState = 1;
    LumoPDAFCheckIfNeedTrigger(0, 1, f.c());
    EXPECT_EQ(h->eCarSceneState, 2);
    EXPECT_EQ(core_fakes::count_lines("In car scene focus state"), 1);
    LumoPDAFCheckIfNeedTrigger(0, 1, f.c());
    EXPECT_EQ(core_fakes::count_lines("In car scene focus state"), 1) << "once per car scene";
}

}  // namespace
