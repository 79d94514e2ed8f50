// Start of a single-camera focus run: the start code and its lens move
// (Prepare), the AE wait and the run-wide decisions (PreparePost).
#include <cstring>

#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_pd.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

class LumoRunStart : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
};

// The start code is the one the range and the lens position give, also where
// it lies outside the codes the actuator holds: it is stored as the run's
// current code and handed to the lens move, which holds it for the actuator.
TEST_F(LumoRunStart, TheStartCodeIsTheOneTheRangeGivesWhereverItLies)
{
    struct Case {
        int32_t afType, direct, offsetInit, fullRange, code;
        int32_t start;
    } cases[] = {
        {CAF, 0, 200, 1100, 1090, 1100},  // near the macro end: the sweep starts at fullRange
        {CAF, 1, 20, 600, 5, -12},        // a direct start aligned down on the grid through 20
        {CAF, 0, 200, 600, 590, 600},
    };
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        h->vcm_info.offsetInit = k.offsetInit;
        h->vcm_info.fullRange = k.fullRange;
        h->vcm_info.isoStartTh = 100;
        h->iso = 50;
        h->assistant_flash_mode = 3;
        h->pos = h->curr_pos.code = k.code;
        dev().moves.clear();
        ASSERT_EQ(FocusProcessPrepare(0, k.afType, c.core, k.direct), 0) << k.code;
        EXPECT_EQ(h->curr_pos.code, k.start) << k.code;
        EXPECT_EQ(h->pos, k.start) << k.code;
        EXPECT_EQ(static_cast<int32_t>(h->af_ctrl->curr.code), k.start) << k.code;
        ASSERT_FALSE(dev().moves.empty()) << k.code;
        EXPECT_EQ(dev().moves.back(), k.start) << k.code;
        EXPECT_EQ(h->stage, 1);
    }
}

// With the AE-settle wait in force, AE is locked once the settle counter has
// run out, and the run still waits while the counter is below 8, also when AE
// was already locked on an earlier frame.
TEST_F(LumoRunStart, TheAeSettleLockWaitsForTheEighthFrameAlsoWithAeLocked)
{
    struct Case {
        int32_t cnt, locked;
        bool waits;
    } cases[] = {{6, 0, true}, {6, 1, true}, {7, 1, true}, {8, 1, false}, {8, 0, false}};
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        h->assistant_flash_mode = 3;
        h->stSceneDet.word0 = 1;
        h->stSceneDet.iSceneAeWaitCnt = k.cnt;
        h->ae_target_lum = h->ae_cur_lum = 100;
        h->bAElockFlag = k.locked;
        h->infinite_wait_frame_cnt = 0;
        h->stage = 1;
        dev().ae_locks.clear();
        ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
        EXPECT_EQ(h->stage == 1, k.waits) << k.cnt << "/" << k.locked;
        ASSERT_FALSE(dev().ae_locks.empty()) << k.cnt << "/" << k.locked;
        EXPECT_EQ(dev().ae_locks.back(), 1);
        EXPECT_EQ(h->bAElockFlag, 1);
    }
}

// Each run waits its own frames for AE before it locks it: a run cut short in
// its AE wait (the error stage resets the run) leaves nothing counted for the
// next run, which waits four frames again and locks AE on the fifth.
TEST_F(LumoRunStart, EachRunWaitsItsOwnFramesForAe)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->assistant_flash_mode = 3;
    // Frames of PreparePost before AE is locked, AE far from its target.
    auto wait = [&](int frames) {
        int waited = 0;
        for (int f = 0; f < frames && h->bAElockFlag == 0; f++) {
            h->ae_target_lum = 100;
            h->ae_cur_lum = 150;
            h->ae_stable = 0;
            h->stage = 1;
            EXPECT_EQ(FocusProcessPreparePost(0, TAF, c.core, 0), 0);
            waited += h->bAElockFlag == 0 ? 1 : 0;
        }
        return waited;
    };
    ASSERT_EQ(wait(3), 3) << "the first run waits three frames";
    h->eFocusState = 3;
    LumoAFError(0, TAF, c.core);
    ASSERT_EQ(h->MStage, 0);
    ASSERT_EQ(h->bAElockFlag, 0);
    EXPECT_EQ(wait(10), 4) << "the next run waits its own frames";
    EXPECT_EQ(h->bAElockFlag, 1);
}

// The enlarged-window threshold takes the frame rate of the trigger data (the
// scene record of the frame that started the run), not the frame's own.
TEST_F(LumoRunStart, TheEnlargeThresholdTakesTheTriggerFrameRate)
{
    struct Case {
        int32_t fps, triggerFps, expo;
        int32_t th;
    } cases[] = {
        {30, 15, 800000, 11}, {15, 30, 800000, 16}, {15, 15, 500000, 12},
        {30, 30, 300000, 16}, {15, 15, 140000, 14}, {15, 15, 131072, 16},
    };
    for (const Case &k : cases) {
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        const int32_t th[6] = {11, 12, 13, 14, 15, 16};
        std::memcpy(h->vcm_info.enlargeFvTh, th, sizeof(th));
        h->assistant_flash_mode = 3;
        h->ae_target_lum = h->ae_cur_lum = 100;
        h->iFps = k.fps;
        h->stSceneDet.curr_data.fps = k.triggerFps;
        h->ae_expo_value = k.expo;
        h->iBinLength = 0;
        h->stage = 1;
        for (int f = 0; f < 10 && h->stage == 1; f++)
            ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
        ASSERT_NE(h->stage, 1);
        EXPECT_EQ(h->vcm_info.iEnlargeFvTh, k.th) << k.fps << "/" << k.triggerFps << "/" << k.expo;
    }
}

}  // namespace

namespace {

// A face run's first AE frame programs the face windows, takes them as the
// used rectangles and logs them.
TEST_F(LumoRunStart, TheFaceWindowsOfTheAeWaitAreUsedAndLogged)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->face.bFaceDetect = 1;
    h->face.stFaceLockRect = {200, 300, 200, 200};
    h->face.faceBigWin = {150, 250, 300, 300};
    h->face.stFaceLandmarkRect = {220, 320, 160, 160};
    h->ae_target_lum = 100;
    h->ae_cur_lum = 40;
    h->ae_stable = 0;
    h->stage = 1;
    ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
    EXPECT_EQ(h->stage, 1) << "AE has not settled on the face";
    EXPECT_EQ(h->stNormalRect.left, 200);
    EXPECT_EQ(h->stFaceEnlargeWin.left, 150);
    EXPECT_EQ(h->stFaceLandmarkWin.left, 220);
    EXPECT_TRUE(lbench::logged(
        "face rect[200 300 200 200], enlarge rect[150 250 300 300], landmark rect[220 320 160 160]"));
    EXPECT_EQ(h->infinite_wait_frame_cnt, 2);
    EXPECT_EQ(h->trip.hold_cnt, 0);
}

}  // namespace

namespace {

// A face run in the face window mode ends in Try on the code of the frame:
// the lens stays there, the run's end stores it as the lens's current code
// and reports it as the end code.
TEST_F(LumoRunStart, AFaceRunEndingInTryEndsOnTheCodeOfTheFrame)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    h->windowWords[0] = 2;  // face/zone window mode
    h->face.bFaceDetect = 1;
    h->trip = {};
    h->trip.start_pos = 200;
    h->trip.end_pos = 600;
    h->trip.step = 32;
    h->trip.dir = 1;
    h->trip.step_cnt = 3;
    h->trip.top = {1000, 264};
    h->trip.hold_cnt = 5;
    h->infinite_wait_frame_cnt = 0;
    h->finalTop = {777, 333, 0};  // a previous run's top
    h->pos = h->curr_pos.code = 600;  // the trip's end
    h->curr_pos.contrast = 5000;
    h->stage = 2;
    ASSERT_EQ(FocusProcessTry(0, CAF, c.core, 0), 0);
    EXPECT_EQ(h->stage, 7);
    EXPECT_EQ(h->pos, 600);
    EXPECT_EQ(h->trip.top.code, 600);
    EXPECT_EQ(h->finalTop.code, 600);
    EXPECT_EQ(static_cast<int32_t>(h->af_ctrl->curr.code), 600) << "the code the lens is at";
    EXPECT_TRUE(lbench::logged("AF end code pos:600 0x258"));
}

// The coarse end reads the luma-histogram span PreparePost took (2), not the
// one the trigger detection of a later frame recomputed (8): with the span
// in 1..5 a flat normal curve ends on the run's strong PD code.
TEST_F(LumoRunStart, TheCoarseEndReadsTheLumaSpanCopiedAtPreparePost)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    vcm_info_t &v = h->vcm_info;
    v.slopeTh[0] = 1.5f;
    v.slopeTh[1] = 1.3f;
    v.slopeTh[2] = 2.0f;
    v.strongTopContrast = 100;
    v.contrastTh = 100;
    v.multiPeakRatio = 90;
    h->assistant_flash_mode = 3;
    h->ae_target_lum = h->ae_cur_lum = 100;
    h->ae_expo_value = 1000;
    h->curr_pos.contrast = 5000;  // above the enlarge thresholds: no enlarged window
    h->iBinLength = 2;            // span of the PreparePost frame
    h->stage = 1;
    for (int f = 0; f < 10 && h->stage == 1; f++)
        ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 0), 0);
    ASSERT_NE(h->stage, 1);
    ASSERT_EQ(h->enlarge_flag, 0);
    ASSERT_EQ(h->point_light_Flag, 0);

    h->iBinLength = 8;  // a later frame's span

    // The sweep ends on a flat normal curve; the run's PD reading lies far above its top.
    h->trip = {};
    h->trip.start_pos = 200;
    h->trip.end_pos = 600;
    h->trip.step = 32;
    h->trip.dir = 1;
    const int flat[7] = {500, 501, 502, 503, 502, 501, 500};
    for (int i = 0; i < 7; i++) {
        h->curve[0].pt[i] = {flat[i], 200 + 32 * i, 0};
        h->curve[1].pt[i] = {flat[i], 200 + 32 * i, 0};
    }
    h->trip.step_cnt = 7;
    h->iCode2M = 1000;  // no zone candidate
    h->pd.confFlag = 1;
    h->pd.confValue = 950;
    h->pd.vcmCode = 420;
    FocusProcessCoarseEnd(0, 1, c.core);
    EXPECT_EQ(h->exifWork[19], CHOICE_INFINITY);
    EXPECT_EQ(h->finalTop.code, 420) << "the PD code";
}

}  // namespace

namespace {

// A middle-confidence PD reading hands its start code and direction to the
// contrast run. The run sweeps in the handed-over direction from a start
// inside the range, upwards from a start at infinity and downwards from one at
// the macro end; the trip that PreparePost plans keeps the direction Prepare
// chose.
TEST_F(LumoRunStart, AHybridRunSweepsInTheHandedOverDirectionInsideTheRange)
{
    struct Case {
        const char *what;
        int32_t start;  // 0: offsetInit, -1: fullRange, else the code
        int32_t pdDir, dir;
    } cases[] = {
        {"inside, down", 392, -1, -1},
        {"inside, up", 392, 1, 1},
        {"at infinity, handed down", 0, -1, 1},
        {"at the macro end, handed up", -1, 1, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        lbench::reset();
        lbench::Core c;
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(lumo_prepare(c.core), 0);
        ST_AF_DATA_HANDLE *h = c.h;
        const vcm_info_t &v = h->vcm_info;
        const int32_t start = k.start == 0 ? v.offsetInit : k.start == -1 ? v.fullRange : k.start;
        h->mFocusRect = h->rect_used = h->stZoneWin2 = h->stLargeWin3 = {900, 480, 120, 120};
        h->fCropAreaRatio = 1.0f;
        h->assistant_flash_mode = 3;
        h->ae_target_lum = h->ae_cur_lum = 100;
        h->pd.iConfidence = PD_CONF_MIDDLE;
        h->pd.uPDCode = start;
        h->pd.direction = k.pdDir;
        h->pd.bSet = 1;
        h->stage = 0;
        ASSERT_EQ(PDAFMiddleConfidenceProcess(0, CAF, c.core), 0);
        ASSERT_EQ(h->stage, 1);
        EXPECT_EQ(h->trip.dir, k.dir) << "Prepare";
        for (int f = 0; f < 10 && h->stage == 1; f++)
            ASSERT_EQ(PDAFMiddleConfidenceProcess(0, CAF, c.core), 0);
        ASSERT_NE(h->stage, 1);
        EXPECT_EQ(h->trip.start_pos, static_cast<uint32_t>(start));
        EXPECT_EQ(h->trip.dir, k.dir) << "the planned trip";
        if (k.dir == 1)
            EXPECT_GE(h->trip.end_pos, static_cast<uint32_t>(v.fullRange));
        else
            EXPECT_LE(h->trip.end_pos, static_cast<uint32_t>(v.offsetInit));
    }
}

// A point-light hybrid run restarts at infinity and sweeps upwards, whatever
// direction the hybrid path handed over.
TEST_F(LumoRunStart, AHybridPointLightRunSweepsUpFromInfinity)
{
    lbench::Core c;
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ST_AF_DATA_HANDLE *h = c.h;
    const vcm_info_t &v = h->vcm_info;
    h->assistant_flash_mode = 3;
    h->ae_target_lum = h->ae_cur_lum = 100;
    h->ae_expo_value = 1000;
    h->fCropAreaRatio = 1.0f;
    uint32_t hist[LUMO_HIST_BINS] = {};
    hist[30] = 100;  // 400 point lights
    std::memcpy(h->statCopy + LUMO_STAT_HIST_OFFSET, hist, sizeof(hist));
    h->curr_pos.contrast = 100000;  // no enlarged window
    h->pd.direction = h->init_direction = -1;  // handed over: downwards
    h->pos = h->curr_pos.code = 400;
    h->trip.dir = -1;
    h->stage = 1;
    for (int f = 0; f < 10 && h->stage == 1; f++)
        ASSERT_EQ(FocusProcessPreparePost(0, CAF, c.core, 1), 0);
    ASSERT_NE(h->stage, 1);
    ASSERT_EQ(h->point_light_Flag, 1);
    EXPECT_EQ(h->trip.start_pos, static_cast<uint32_t>(v.offsetInit));
    EXPECT_EQ(h->trip.dir, 1);
    EXPECT_GE(h->trip.end_pos, static_cast<uint32_t>(v.fullRange));
}

}  // namespace
