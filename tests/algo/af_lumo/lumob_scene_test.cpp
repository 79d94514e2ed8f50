// Scene-change pieces of the single-camera AF: PD cancel of a trigger, car
// scene and the AE wait.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_scene.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// Checks the rules that hold back or reclassify a scene-change trigger: cancelling it when phase
// detection still sees the object at its old place, recognising a car scene, and waiting for
// exposure to settle. The fixture sets a lens range of 144 to 656, reference frames 2 to 4 and the
// lens at 400. Its core outlives a repeated SetUp call inside a test, so fields SetUp does not
// assign keep the values of the previous case.
class Scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        h->otp.start = 144;
        h->otp.end = 656;
        h->sceneFlags.iCompareStartFrame = 2;
        h->sceneFlags.iCompareEndFrame = 4;
        f.ctrl.curr.code = 400;
    }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_F(Scene, PdThresholdGrowsFromInfinityToMacroAndSurvivesAnEmptyRange)
{
    // The threshold is linear over the 512 codes of the lens range: at 400 it is 8 + 8 * 256 / 512
    // = 12.
    const int cases[][2] = {{144, 8}, {656, 16}, {400, 12}};
    for (auto &k : cases) {
        f.ctrl.curr.code = static_cast<uint32_t>(k[0]);
        EXPECT_EQ(AFCalcSceneChangePdThreshold(0, f.c()), k[1]) << k[0];
    }
    // A range of zero length must not reach a division by end - start; the result is the threshold
    // at infinity.
    h->otp.end = h->otp.start;
    EXPECT_EQ(AFCalcSceneChangePdThreshold(0, f.c()), 8);
}

TEST_F(Scene, TriggerIsCancelledWhileThePdSeesTheObjectWhereItWas)
{
    struct Case {
        // The reference is PD code 400 with the lens at 400. A reading of 405 is 5 codes off and
        // cancels, 420 is 20 off and does not. A lens now at 440 or an untrusted PD keeps the
        // trigger even when the reading matches.
        int pdCode, lensNow, trust, cancelled;
    } cases[] = {{405, 400, 1, 1}, {420, 400, 1, 0}, {405, 440, 1, 0}, {405, 400, 0, 0}};
    for (auto &k : cases) {
        SetUp();
        h->sceneFlags.iValidComparePDCnt = 0;
        h->sceneFlags.bEnvChangeFlg = 0;  // no trigger during the reference frames
        h->pd.stPDWin[2] = {400, 400, 1900, 0.0f, 1};
        for (int fr = 2; fr <= 4; fr++) {  // the reference frames
            h->stSceneDet.focus_stat_frames = fr;
            LumoAFCheckPdInfoToCancelTrigger(0, 1, f.c());
        }
        EXPECT_EQ(h->sceneFlags.iValidComparePDCnt, 3);
        h->stSceneDet.focus_stat_frames = 10;
        f.ctrl.curr.code = static_cast<uint32_t>(k.lensNow);
        h->pd.stPDWin[2].pd_code = k.pdCode;
        h->bTrustPD = k.trust;
        h->sceneFlags.bEnvChangeFlg = 1;
        h->bSmoothAFAllow = 1;
        LumoAFCheckPdInfoToCancelTrigger(0, 1, f.c());
        EXPECT_EQ(h->sceneFlags.bEnvChangeFlg, 1 - k.cancelled) << k.pdCode << " " << k.lensNow << " " << k.trust;
        // The test never clears moveNoTrigger, so its fall from 1 to 0 after the first case has to
        // come from the function itself.
        EXPECT_EQ(h->stMotionDet.moveNoTrigger, k.cancelled);
        EXPECT_EQ(h->bSmoothAFAllow, 1 - k.cancelled);
    }
}

// The cancel reads PD window 2 whatever window the PD choice took, also with
// no window chosen (-1, as every run reset, stop and fast-AF end leave it).
TEST_F(Scene, TheCancelReadsPdWindowTwo)
{
    struct Case {
        int32_t chosen;
        bool winTwoValid;
        int count, cancelled;
    } cases[] = {{-1, true, 3, 1}, {0, true, 3, 1}, {-1, false, 0, 0}, {0, false, 0, 0}};
    for (const Case &k : cases) {
        SetUp();
        h->sceneFlags.iValidComparePDCnt = 0;
        h->sceneFlags.bEnvChangeFlg = 0;
        h->pd.Window = k.chosen;
        const lumo_pd_win_t valid = {400, 404, 1900, 0.0f, 1}, invalid = {400, 700, 100, 0.0f, 0};
        h->pd.stPDWin[2] = k.winTwoValid ? valid : invalid;
        // The opposite record goes into window 0, so reading the chosen window instead of window 2
        // would reverse the count in the cases that choose 0.
        h->pd.stPDWin[0] = k.winTwoValid ? invalid : valid;
        for (int fr = 2; fr <= 4; fr++) {
            h->stSceneDet.focus_stat_frames = fr;
            LumoAFCheckPdInfoToCancelTrigger(0, 1, f.c());
        }
        EXPECT_EQ(h->sceneFlags.iValidComparePDCnt, k.count) << k.chosen << " " << k.winTwoValid;
        h->stSceneDet.focus_stat_frames = 10;
        h->bTrustPD = 1;
        h->sceneFlags.bEnvChangeFlg = 1;
        LumoAFCheckPdInfoToCancelTrigger(0, 1, f.c());
        EXPECT_EQ(h->sceneFlags.bEnvChangeFlg, 1 - k.cancelled) << k.chosen << " " << k.winTwoValid;
    }
}

TEST_F(Scene, CarSceneNeedsAFullSecondOfChangingFrames)
{
    h->iFps = 30;
    h->sceneFlags.bCurrChangedFlg = 1;
    // One second is iFps calls: 29 changing frames leave the flag at 0 and the 30th sets it.
    for (int i = 0; i < 29; i++)
        LumoAFCheckCarScene(0, 1, f.c());
    EXPECT_EQ(h->bCarSceneFlag, 0);
    LumoAFCheckCarScene(0, 1, f.c());
    EXPECT_EQ(h->bCarSceneFlag, 1);
    EXPECT_EQ(h->eCarSceneState, 1);
    h->stMotionDet.slowMotionFlg = 1;
    h->stMotionDet.bigAngleMotionFlg = 1;
    LumoAFCheckCarScene(0, 1, f.c());
    EXPECT_EQ(h->iCarSceneCnt, 0);
    EXPECT_EQ(h->eCarSceneState, 1) << "kept until the reset";
}

TEST_F(Scene, AeWaitEndsOnSettledLuminanceOrAfterTheFrameLimit)
{
    h->ae_target_lum = 100;
    h->ae_cur_lum = 60;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(LumoAFSceneDetCheckAEStable(f.c(), 10, 5), 0) << i;
    // Luminance is 40 off its target against a tolerance of 10, so only the limit of 5 frames ends
    // the wait, and the counter restarts from 0.
    EXPECT_EQ(LumoAFSceneDetCheckAEStable(f.c(), 10, 5), 1);
    EXPECT_EQ(h->stSceneDet.iSceneAeWaitCnt, 0);
    // Now 5 off the target, within the tolerance: the wait ends on the first call.
    h->ae_cur_lum = 95;
    EXPECT_EQ(LumoAFSceneDetCheckAEStable(f.c(), 10, 5), 1);
}

}  // namespace
