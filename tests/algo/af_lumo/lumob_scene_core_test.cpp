// Scene-change detection core of the single-camera AF: reference frames,
// contrast and histogram tests, the stable-scene rule and the AE wait.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_scene.h"
#include "algo/af/lumo/lumo_trigger.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

enum Shape { RAMP_UP, RAMP_DOWN };

class SceneCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        vcm_info_t &v = h->vcm_info;
        v.iSceneCompareStartFrame = 2;
        v.iSceneCompareEndFrame = 6;
        v.iSceneCompareStartFrameLowLight = 1;
        v.iSceneCompareEndFrameLowLight = 5;
        v.iSceneAeSettleFrames = 10;
        v.iSceneContrastStableTh = 5;
        v.iSceneStableCntTh = 36;
        v.iMeanToCompHistTh = 300;
        v.iCurrToOldHistTh = 990;
        v.iSceneAeStableLumTh = 6;
        v.iSceneAeStableFrames = 15;
        h->ae_target_lum = h->ae_cur_lum = 100;
        h->iMoveFrmCnt = 10;
        LumoSceneTriggerParamInit(f.c());
    }
    // One frame of the detector with the given statistics.
    void frame(uint32_t contrast, Shape shape)
    {
        ST_SCENE_DET_DATA &cur = h->stSceneDet.curr_data;
        cur.contrast[0] = contrast;
        cur.contrast[1] = 0;
        cur.lum = 50;
        for (uint32_t i = 0; i < 32; i++)
            cur.g_hist[i] = 100 + 10 * (shape == RAMP_UP ? i : 31 - i);
        EXPECT_EQ(LumoAFCheckSceneTrigger(0, 1, f.c()), 0);
    }
    // Frames of the second scene until the trigger fires; the frame count,
    // or -1 when it does not fire within `limit` frames.
    int frames_to_trigger(uint32_t contrast, Shape shape, int limit)
    {
        for (int n = 1; n <= limit; n++) {
            frame(contrast, shape);
            if (h->sceneFlags.bEnvChangeFlg == 1)
                return n;
        }
        return -1;
    }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_F(SceneCore, ASteadySceneIsStableAndNeverChanges)
{
    frame(1000, RAMP_UP);
    // Before the reference window only the counter moves.
    EXPECT_EQ(h->stSceneDet.focus_stat_frames, 1);
    EXPECT_EQ(h->stSceneDet.compare_data.lum, 0);
    for (int n = 2; n <= 12; n++) {
        frame(1000, RAMP_UP);
        EXPECT_GE(h->sceneFlags.meanToCompXCoef, 995) << n;
        EXPECT_GE(h->sceneFlags.currToRefXCoef, 995) << n;
        EXPECT_EQ(h->sceneFlags.bCurrToCurrStableFlg, 1) << n;
        EXPECT_EQ(h->sceneFlags.bCurrChangedFlg, 0) << n;
        EXPECT_EQ(h->sceneFlags.bEnvChangeFlg, 0) << n;
    }
    EXPECT_EQ(h->stSceneDet.compare_data.lum, 50);
    EXPECT_EQ(h->stSceneDet.compare_data.contrast[0], 1000u);
}

TEST_F(SceneCore, AChangedSceneTriggersOnceItHasSettled)
{
    for (int n = 0; n < 8; n++)
        frame(1000, RAMP_UP);
    int changedAt = -1, firedAt = -1;
    for (int n = 1; n <= 20 && firedAt < 0; n++) {
        frame(1000, RAMP_DOWN);
        if (h->sceneFlags.bCurrChangedFlg == 1 && changedAt < 0)
            changedAt = n;
        if (h->sceneFlags.bEnvChangeFlg == 1)
            firedAt = n;
    }
    ASSERT_GT(changedAt, 0);
    EXPECT_LE(changedAt, 3) << "the history turns against the reference";
    EXPECT_GT(firedAt, changedAt) << "the trigger waits until the new scene is stable";
    EXPECT_EQ(h->sceneFlags.bCurrChangedFlg, 0) << "the trigger takes the change";
}

TEST_F(SceneCore, ASettledChangeWaitsForAeOrForTheFrameLimit)
{
    for (int n = 0; n < 8; n++)
        frame(1000, RAMP_UP);
    const int settled = frames_to_trigger(1000, RAMP_DOWN, 30);
    ASSERT_GT(settled, 0);

    SetUp();
    h->ae_cur_lum = 200;  // AE far from its target and not stable
    for (int n = 0; n < 8; n++)
        frame(1000, RAMP_UP);
    const int waited = frames_to_trigger(1000, RAMP_DOWN, 60);
    EXPECT_EQ(waited, settled + 14) << "iSceneAeStableFrames frames counted from the first waiting frame";
}

TEST_F(SceneCore, AContrastJumpAloneCountsOnlyWithRangeOptionTwo)
{
    struct Case {
        int32_t option;
        bool changes;
    } cases[] = {{0, false}, {2, true}};
    for (const Case &k : cases) {
        SetUp();
        h->vcm_info.iRangeOption = k.option;
        for (int n = 0; n < 8; n++)
            frame(1000, RAMP_UP);
        bool changed = false;
        for (int n = 0; n < 10; n++) {
            frame(3000, RAMP_UP);  // the same histogram, three times the contrast
            changed = changed || h->sceneFlags.bCurrChangedFlg == 1 || h->sceneFlags.bEnvChangeFlg == 1;
        }
        EXPECT_EQ(changed, k.changes) << k.option;
    }
}

TEST_F(SceneCore, ContinuousVideoNeedsALongStableRun)
{
    struct Case {
        int32_t video;
        int minFrames, maxFrames;
    } cases[] = {{0, 5, 10}, {4, 41, 45}};
    for (const Case &k : cases) {
        SetUp();
        h->videoMode = k.video;
        for (int n = 0; n < 8; n++)
            frame(1000, RAMP_UP);
        // The new scene's contrast differs: its stable run starts once the
        // history holds it alone.
        const int n = frames_to_trigger(3000, RAMP_DOWN, 80);
        EXPECT_GE(n, k.minFrames) << k.video;
        EXPECT_LE(n, k.maxFrames) << k.video;
    }
}

TEST_F(SceneCore, AnEmptyCompareWindowDoesNotFault)
{
    h->vcm_info.iSceneCompareStartFrame = 7;
    h->vcm_info.iSceneCompareEndFrame = 6;  // N = 0
    LumoSceneTriggerParamInit(f.c());
    for (int n = 0; n < 12; n++)
        frame(1000, RAMP_UP);  // no division by a zero frame count
    EXPECT_EQ(h->stSceneDet.focus_stat_frames, 12);
}

// Only N = 0 is kept off the divisions: a normal-light pair one frame the
// wrong way round (N = -1) averages the low-light reference by -1 as it
// stands (lum -50 / -1 taken unsigned: 0), not by one frame.
TEST_F(SceneCore, ANegativeFrameCountDividesAsItStands)
{
    h->vcm_info.iSceneCompareStartFrame = 8;
    h->vcm_info.iSceneCompareEndFrame = 6;
    h->sceneFlags.bLowLightFlag = 1;
    LumoSceneTriggerParamInit(f.c());
    frame(1000, RAMP_UP);
    EXPECT_EQ(h->stSceneDet.focus_stat_frames, 1);
    EXPECT_EQ(h->stSceneDet.compare_data.contrast[0], 1000u);
    EXPECT_EQ(h->stSceneDet.compare_data.lum, 0);
    EXPECT_EQ(h->stSceneDet.compare_data.g_hist[0], 0u);
}

}  // namespace

namespace {

// The trigger control's four debug lines: the contrast test with both 64-bit
// contrasts, the histogram test, the stability test and its correlation.
TEST_F(SceneCore, TriggerControlLogsItsFourTests)
{
    core_fakes::set_log_mask(0xf);
    for (int n = 1; n <= 8; n++)
        frame(1000, RAMP_UP);
    core_fakes::lines().clear();
    frame(0x12345, RAMP_UP);
    EXPECT_EQ(core_fakes::count_lines("[bMeanToCompareUnstableFlg=0] mean_data->contrast= 0x0"), 1);
    EXPECT_EQ(core_fakes::count_lines(",compare_data->contrast= 0x0000003e8, diff= 0x"), 1);
    EXPECT_EQ(core_fakes::count_lines("] meanToCompXCoef= "), 1);
    EXPECT_EQ(core_fakes::count_lines("] currToCurrDiffAvg[0]= 0x0"), 1);
    EXPECT_EQ(core_fakes::count_lines(",CurrToCurrContrastStableTH= 0x5"), 1);
    EXPECT_EQ(core_fakes::count_lines("] currToRefXCoef= "), 1);
}

}  // namespace
