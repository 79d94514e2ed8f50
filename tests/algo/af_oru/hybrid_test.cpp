// Confidence-based hybrid strategies of the dual-camera core: dispatch by
// confidence, the one-step focus, the middle-confidence step choice, the
// two-camera order, the video-mode start and the video laser path.
#include "flow_fixture.h"

#include <limits>

#include "algo/af/oru/oru_devinfo.h"
#include "algo/af/oru/oru_hybrid.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_process.h"
#include "algo/af/oru/oru_push.h"
#include "algo/af/oru/oru_search.h"
#include "algo/af/oru/oru_video.h"

namespace {

class Hybrid : public FlowBench {
protected:
    void SetUp() override
    {
        FlowBench::SetUp();
        h()->bHybridInit = 1;
        for (int f = 0; f < ORU_FLOWS; f++)
            h()->stage[f] = ORU_STAGE_IDLE;
    }
};

TEST_F(Hybrid, ConfidenceThresholdsChooseTheStrategy)
{
    struct Case {
        int32_t conf, type;
        const char *dual, *single;
    } cases[] = {
        {101, 1, "dual high conf", "single high conf"},
        {100, 1, "dual middle conf", "single middle conf"},
        {45, 1, "dual middle conf", "single middle conf"},
        {44, 1, "dual low conf", "single low conf"},
        {200, 2, "dual middle conf", "single middle conf"},  // a touch run never takes the high path
    };
    for (const Case &k : cases) {
        reset_handle();
        bench::lines().clear();
        h()->bHybridInit = 1;
        h()->iHybridConfidence = k.conf;
        EXPECT_EQ(0, OruDualCamHybridFocusProcess(0, k.type, h()));
        EXPECT_TRUE(bench::logged_by("OruDualCamHybridFocusProcess", k.dual)) << k.conf << "/" << k.type;
        EXPECT_EQ(k.conf > 100 && k.type != 2, bench::logged_by("DualCamHighConfFocusProcess", "one step focus"))
            << k.conf << "/" << k.type;

        reset_handle();
        bench::lines().clear();
        h()->bHybridInit = 1;
        h()->iHybridConfidence = k.conf;
        EXPECT_EQ(0, OruSingleCamHybridFocusProcess(0, k.type, h()));
        EXPECT_TRUE(bench::logged_by("OruSingleCamHybridFocusProcess", k.single)) << k.conf << "/" << k.type;

        reset_handle();
        bench::lines().clear();
        h()->bHybridInit = 1;
        h()->iHybridConfidence = k.conf;
        // (the lens model of the bench has no curves: the aperture step may fail after the choice)
        OruDualCamApertureHybridFocusProcess(0, k.type, h());
        EXPECT_TRUE(bench::logged(std::string("Aperture ") + k.dual)) << k.conf << "/" << k.type;
    }
}

TEST_F(Hybrid, OneStepFocusReportsInTheSecondFrame)
{
    h()->iHybridConfidence = 150;
    h()->usMixDepthCode[0] = 400;
    h()->usMixDepthCode[1] = 420;
    h()->run.iFocusFail[0] = h()->run.iFocusFail[1] = 5;
    ASSERT_EQ(0, OruDualCamHybridFocusProcess(0, 1, h()));
    EXPECT_EQ(1, traced("slot 19 (2, 400, 420)"));
    EXPECT_EQ(400, blk(0).curr_pos.code);
    EXPECT_EQ(420, blk(1).curr_pos.code);
    EXPECT_EQ(0, blk(0).bRunDone);
    EXPECT_EQ(5, h()->run.iFocusFail[0]);

    ASSERT_EQ(0, OruDualCamHybridFocusProcess(0, 1, h()));
    EXPECT_EQ(1, traced("slot 19"));  // no second move
    EXPECT_EQ(1, blk(0).bRunDone);
    EXPECT_EQ(1, blk(1).bRunDone);
    // Result 1 (focused): both flows' fail flags cleared.
    EXPECT_EQ(0, h()->run.iFocusFail[0]);
    EXPECT_EQ(0, h()->run.iFocusFail[1]);

    // One camera: two single moves.
    reset_handle();
    h()->iHybridConfidence = 150;
    h()->usMixDepthCode[0] = 400;
    h()->usMixDepthCode[1] = 420;
    ASSERT_EQ(0, OruSingleCamHybridFocusProcess(0, 1, h()));
    EXPECT_EQ(1, traced("slot 19 (0, 400, 0)"));
    EXPECT_EQ(1, traced("slot 19 (1, 0, 420)"));
}

TEST_F(Hybrid, MiddleDualChoosesStepAndCircleByTheDistanceToTheSuggestion)
{
    // The primary lens sits at 310 (on the grid); a forward suggestion
    // starts six coarse steps (180) before the mixed-depth code and is put
    // on the coarse grid upwards, so 89 codes away becomes 90.
    struct Case {
        int32_t delta, fps;
        int32_t moved;  // distance of the aligned suggestion
        int32_t step, circle;
    } cases[] = {
        {60, 15, 60, 15, 1},    // below 3 coarse steps at 15 fps: the step stays
        {60, 25, 60, 30, 1},    // ... above 20 fps: the coarse step
        {89, 15, 90, 30, 1},    // aligned to 3 coarse steps
        {90, 15, 90, 30, 1},
        {270, 15, 270, 30, 1},
        {299, 15, 300, 60, 0},  // aligned to 10 coarse steps: doubled, no circle
        {300, 15, 300, 60, 0},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->bHybridInit = 1;
        h()->stage[0] = h()->stage[1] = ORU_STAGE_IDLE;
        h()->iFps = k.fps;
        h()->iHybridConfidence = 60;
        h()->iVCMStep[0] = 15;
        blk(0).uiCurCodeBak = blk(0).curr_pos.code = 310;
        h()->usMixDepthCode[0] = static_cast<uint16_t>(310 + 180 + k.delta);
        h()->usMixDepthCode[1] = 400;
        core.vcm[0].iSingleFrameAF = core.vcm[1].iSingleFrameAF = 1;
        ASSERT_EQ(0, OruDualCamHybridFocusProcess(0, 1, h()));
        EXPECT_EQ(310 + k.moved, h()->usHybridSuggestCode[0]) << k.delta;
        EXPECT_EQ(k.step, h()->iVCMStep[0]) << k.delta << " at " << k.fps;
        EXPECT_EQ(k.circle, h()->Circle) << k.delta;
        EXPECT_EQ(30, h()->iVCMStep[1]);
        EXPECT_EQ(k.moved, h()->iCodeFromSugToCur[0]);
        EXPECT_EQ(310 + k.moved, blk(0).curr_pos.code);
        EXPECT_EQ(k.fps > 20 ? 0 : 1, core.ctrl[0].single_frame_af) << k.delta;
        EXPECT_EQ(1, traced("slot 88 (0, 60, " + std::to_string(310 + k.moved)));
        EXPECT_EQ(0, h()->bHybridInit);
    }
}

TEST_F(Hybrid, CameraOpenRunKeepsThePlainStart)
{
    using Member = int (*)(int, int, ST_AF_DATA_HANDLE *);
    const struct {
        const char *name;
        Member member;
    } rows[] = {
        {"dual middle", DualCamMiddleConfFocusProcess},
        {"single middle", SingleCamMiddleConfFocusProcess},
        {"single low", SingleCamLowConfFocusProcess},
    };
    for (const auto &r : rows) {
        for (int32_t open : {0, 1}) {
            reset_handle();
            h()->bHybridInit = 1;
            h()->stage[0] = h()->stage[1] = ORU_STAGE_IDLE;
            h()->iOpenCameraTrigger = open;
            h()->iFps = 25;
            h()->iVCMStep[0] = 15;
            blk(0).uiCurCodeBak = blk(0).curr_pos.code = 310;
            h()->usMixDepthCode[0] = 310 + 180 + 60;
            h()->usMixDepthCode[1] = 400;
            ASSERT_EQ(0, r.member(0, 1, h())) << r.name;
            EXPECT_EQ(open ? 0 : 1, h()->Circle) << r.name << " open " << open;
            if (r.member == DualCamMiddleConfFocusProcess) {
                EXPECT_EQ(open ? 15 : 30, h()->iVCMStep[0]) << "open " << open;
            }
        }
    }
}

TEST_F(Hybrid, TwoCamerasStepTheSecondaryFirst)
{
    ASSERT_EQ(0, OruDualCamFocusProcess(0, 1, h(), 1));
    const int sec = line_of("PAF1 stage"), pri = line_of("PAF0 stage");
    ASSERT_GE(sec, 0);
    ASSERT_GE(pri, 0);
    EXPECT_LT(sec, pri);
    EXPECT_EQ(1, h()->bSecondPassDone);

    // A camera that is not enabled, or whose code was transferred, is not stepped.
    reset_handle();
    h()->stage[0] = h()->stage[1] = ORU_STAGE_IDLE;
    h()->Camera_Enable[1] = 0;
    h()->stageWork.iTransferFlag[0] = 1;
    bench::lines().clear();
    ASSERT_EQ(0, OruDualCamFocusProcess(0, 1, h(), 1));
    EXPECT_EQ(-1, line_of("PAF1 stage"));
    EXPECT_EQ(-1, line_of("PAF0 stage"));
}

TEST_F(Hybrid, SettlingFramesSkipTheContrastStep)
{
    h()->stage[0] = ORU_STAGE_COARSE;
    h()->skip_frames[0] = 1;
    bench::lines().clear();
    ASSERT_EQ(0, OruSingleCamFocusProcess(0, 1, h(), 0));
    EXPECT_EQ(0, h()->skip_frames[0]);
    EXPECT_TRUE(bench::logged_by("OruSingleCamFocusProcess", "[smartAf]OruSingleCamFocusProcess: skip_frames[0] = 1"));
    EXPECT_EQ(-1, line_of("PAF0 stage"));
    ASSERT_EQ(0, OruSingleCamFocusProcess(0, 1, h(), 0));
    EXPECT_GE(line_of("PAF0 stage"), 0);
}

TEST_F(Hybrid, TheSecondarysFinishedCodeSpeedsUpThePrimary)
{
    h()->Circle = 1;
    h()->iVCMStep[0] = 15;
    h()->trip[0].step = 15;
    h()->stageWork.iTransferFlag[1] = 1;
    blk(1).uiCurCodeBak = 600;  // translates to a code far from the primary's 300
    ASSERT_EQ(0, OruDualCamFocusProcess(0, 1, h(), 1));
    EXPECT_EQ(30, h()->iVCMStep[0]);
    EXPECT_EQ(30, h()->trip[0].step);
    EXPECT_TRUE(bench::logged("UX Speed Up the Primary Camera AF"));

    // Not for a touch run.
    reset_handle();
    h()->stage[0] = h()->stage[1] = ORU_STAGE_IDLE;
    h()->Circle = 1;
    h()->iVCMStep[0] = 15;
    h()->stageWork.iTransferFlag[1] = 1;
    blk(1).uiCurCodeBak = 600;
    ASSERT_EQ(0, OruDualCamFocusProcess(0, 2, h(), 1));
    EXPECT_EQ(15, h()->iVCMStep[0]);
}

TEST_F(Hybrid, SingleMiddleInVideoModeNeverMovesUp)
{
    struct Case {
        int32_t mix;  // far from the lens: six coarse steps (180) before it
        int32_t goDown, target;
    } cases[] = {{700, 0, 0}, {100, 1, 280}};
    for (const Case &k : cases) {
        reset_handle();
        h()->bHybridInit = 1;
        h()->stage[0] = ORU_STAGE_IDLE;
        h()->videoMode = 4;
        h()->usMixDepthCode[0] = static_cast<uint16_t>(k.mix);
        h()->iVideoTargetCode = 0;
        ASSERT_EQ(0, SingleCamMiddleConfFocusProcess(0, 1, h()));
        EXPECT_EQ(k.goDown, h()->videoGoDown) << k.mix;
        EXPECT_EQ(k.target, h()->iVideoTargetCode) << k.mix;
        EXPECT_EQ(0, traced("slot 19"));
        EXPECT_EQ(300, blk(0).curr_pos.code);
        // The suggestion is kept: a run going down ends there, not at code 0.
        EXPECT_NE(0, h()->usHybridSuggestCode[0]);
        EXPECT_EQ(h()->usHybridSuggestCode[0], h()->videoFallbackCode[0]) << k.mix;
    }
}

TEST_F(Hybrid, VideoLaserPathByRangeAndReturn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        int32_t status;
        float dist;
        int32_t rtn;
        const char *path;  // "inf", "middle", "low"
    } cases[] = {
        // A distance that is no number, or an infinite one, is not below 50.
        {"no number", 0, nan, 600000, "middle"},
        {"no number, weak", 0, nan, 100, "middle"},
        {"infinitely far, weak", 0, inf, 100, "middle"},
        {"infinitely near, weak", 0, -inf, 100, "inf"},
        {"infinitely near, strong", 0, -inf, 600000, "low"},
        {"weak and near", 0, 40.0f, 100, "inf"},
        {"weak and far", 0, 60.0f, 100, "middle"},
        {"strong and near", 0, 40.0f, 600000, "low"},
        {"strong and far", 0, 60.0f, 500000, "middle"},
        {"weak at the border", 0, 50.0f, 499999, "middle"},
        {"no range", 1, 800.0f, 600000, "inf"},  // last: the lens parked below
    };
    for (const Case &k : cases) {
        reset_handle();
        bench::lines().clear();
        h()->bHybridInit = 1;
        h()->stage[0] = ORU_STAGE_IDLE;
        h()->videoMode = 4;
        h()->rangeStatus = k.status;
        h()->laserDist = k.dist;
        h()->laserRtn = k.rtn;
        h()->iHybridConfidence = 60;
        h()->usMixDepthCode[0] = 300;
        ASSERT_EQ(0, OruSingleCamHybridFocusProcess(0, 1, h()));
        const std::string p = k.path;
        EXPECT_EQ(p == "inf" ? 150 : 0, h()->iVideoTargetCode) << k.what;
        EXPECT_EQ(p == "inf" ? 1 : 0, h()->inFastAFProcess) << k.what;
        EXPECT_EQ(p == "middle" ? 1 : 0, traced("slot 88")) << k.what;
        EXPECT_EQ(p == "inf" ? 0 : 1, h()->Circle) << k.what;
        // Parking is a one-step focus: the flow's code is the OTP infinity code.
        EXPECT_EQ(p == "inf", bench::logged("one step focus: inFastAFProcess = 0")) << k.what;
        if (p == "inf") {
            EXPECT_EQ(150, blk(0).curr_pos.code) << k.what;
        }
    }
    // The parked lens reports in the following frame.
    ASSERT_EQ(0, OruSingleCamHybridFocusProcess(0, 1, h()));
    EXPECT_EQ(1, blk(0).bRunDone);
    EXPECT_EQ(1, blk(1).bRunDone);
}

TEST_F(Hybrid, VideoLaserPathOffCentreTakesTheLowPath)
{
    // A range that would park the lens at infinity: only the default centre
    // window (both mode words 0) follows the laser.
    struct Case {
        int32_t mode0, mode1;
        bool low;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}};
    for (const Case &k : cases) {
        reset_handle();
        h()->bHybridInit = 1;
        h()->stage[0] = ORU_STAGE_IDLE;
        h()->videoMode = 4;
        h()->rangeStatus = 1;
        h()->laserDist = 800.0f;
        h()->laserRtn = 600000;
        bench::flow_dev().focus_mode[0] = k.mode0;
        bench::flow_dev().focus_mode[1] = k.mode1;
        ASSERT_EQ(0, OruSingleCamHybridFocusProcess(0, 1, h()));
        EXPECT_EQ(k.low ? 0 : 150, h()->iVideoTargetCode) << k.mode0 << "/" << k.mode1;
        EXPECT_EQ(k.low ? 0 : 1, h()->inFastAFProcess) << k.mode0 << "/" << k.mode1;
        EXPECT_EQ(k.low ? 1 : 0, h()->Circle) << k.mode0 << "/" << k.mode1;
    }
}

// The spare hyperfocal one-step: both lenses on the codes of 1531.82 mm in
// the first frame, the result in the second.
TEST_F(Hybrid, HyperFocalOneStepPutsBothLensesOnTheHyperfocalCodes)
{
    const uint16_t codes[2][4] = {{200, 350, 480, 700}, {190, 340, 470, 690}};
    for (int f = 0; f < 2; f++)
        for (int i = 0; i < 4; i++)
            h()->afOtp.cam[f][i].code = codes[f][i];
    ASSERT_EQ(0, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h()));
    uint16_t pri = 0, sec = 0;
    ASSERT_EQ(0, OruAFTransDepthToCode(1531.82f, h(), 0, &pri));
    ASSERT_EQ(0, OruAFTransDepthToCode(1531.82f, h(), 1, &sec));
    EXPECT_GT(pri, 200);  // between the 5 m and the 35 cm codes
    EXPECT_LT(pri, 350);

    ASSERT_EQ(0, TestHyperFocal(0, 1, h()));
    EXPECT_EQ(pri, blk(0).curr_pos.code);
    EXPECT_EQ(sec, blk(1).curr_pos.code);
    EXPECT_TRUE(bench::logged("qwer, iHyperFocalOfPri=" + std::to_string(pri) +
                              ", iHyperFocalOfSec=" + std::to_string(sec)));
    EXPECT_EQ(0, blk(0).bRunDone);
    ASSERT_EQ(0, TestHyperFocal(0, 1, h()));
    EXPECT_EQ(1, blk(0).bRunDone);
    EXPECT_EQ(1, blk(1).bRunDone);
    EXPECT_EQ(0, OruSingleCameraVAFFocusProcess());
}

TEST_F(Hybrid, SingleFrameFlagByRateVideoAndFace)
{
    struct Case {
        int32_t fps, video, enable, face;
        int32_t mode, sf;
    } cases[] = {
        {30, 0, 1, 0, 2, 1}, {99, 0, 1, 0, 2, 1}, {100, 0, 1, 0, 3, 0},
        {30, 4, 1, 0, 3, 0}, {30, 0, 0, 0, 2, 0}, {30, 0, 1, 1, 2, 0},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->iFps = k.fps;
        h()->videoMode = k.video;
        core.vcm[1].iSingleFrameAF = k.enable;
        h()->face.bFaceMoveToHold = k.face;
        core.ctrl[1].single_frame_af = 7;
        AFSetSingleFrameFlag(1, h());
        EXPECT_EQ(k.mode, h()->stageWork.iSingleFrameMode) << k.fps << "/" << k.video;
        EXPECT_EQ(k.sf, core.ctrl[1].single_frame_af) << k.fps << "/" << k.video << "/" << k.face;
    }
}

// Without the infinity flag a touch run (window mode 2) starts from the
// depth code upwards; a continuous run searches towards the depth code from
// where the lens is.
TEST_F(Hybrid, TouchRunsTakeTheTouchSuggestion)
{
    for (int type : {1, 2}) {
        reset_handle();
        bench::lines().clear();
        OruAFRecordRealType(type, h());
        h()->InfFlag = 0;
        h()->usMixDepthCode[0] = 400;
        blk(0).uiCurCodeBak = 500;
        AFGetSuggestCode(0, h());
        EXPECT_EQ(type == 2, bench::logged("AFGetTAFSuggestCode: usMixDepthCode=400")) << "type " << type;
        if (type == 2) {
            EXPECT_EQ(1, h()->init_direction[0]);
        }
    }
}

// A moving phone parks both lenses on the coarse grid; an infinity run that
// follows starts from the parked code instead of the infinity search start.
TEST_F(Hybrid, AnInfinityRunAfterThePhoneMovedStartsFromTheParkedCode)
{
    h()->eFocusState = 2;
    h()->stMotionDet.bSlowMotion = 1;
    AFPushVCMInPhoneMoving(h());
    ASSERT_EQ(280u, blk(0).uiCurCodeBak);  // 300 parked on the grid of 100 + k x 30
    h()->InfFlag = 1;
    AFGetSuggestCode(0, h());
    EXPECT_EQ(280, h()->usHybridSuggestCode[0]);
    EXPECT_EQ(-1, h()->init_direction[0]);
}

TEST_F(Hybrid, SuggestionsFromInfinity)
{
    struct Case {
        int32_t flow, fastInf, fps, code;
        int32_t sugg, dir;
    } cases[] = {
        {1, 0, 30, 400, 180, -1},  // the secondary: one coarse step above its OTP infinity code
        {0, 0, 30, 400, 330, -1},  // OTP start + 6 coarse steps, not above the aligned code
        {0, 0, 30, 250, 270, -1},  // ... above it: the aligned code + 2 fine steps
        {0, 1, 30, 400, 400, -1},  // fast infinity: from the current code downwards
        {0, 1, 30, 120, 100, 1},   // ... too close to the end: from offsetInit upwards
        {0, 1, 24, 400, 330, -1},  // fast infinity needs more than 24 fps
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->InfFlag = 1;
        h()->bPhoneMoveAligned = k.fastInf;
        h()->iFps = k.fps;
        blk(k.flow).uiCurCodeBak = static_cast<uint32_t>(k.code);
        AFGetSuggestCode(k.flow, h());
        EXPECT_EQ(k.sugg, h()->usHybridSuggestCode[k.flow]) << k.flow << "/" << k.fastInf << "/" << k.code;
        EXPECT_EQ(k.dir, h()->init_direction[k.flow]) << k.flow << "/" << k.fastInf << "/" << k.code;
    }
}

}  // namespace

namespace {

// A suggestion at or below the infinity edge (OTP start 150 + 2 fine steps)
// takes the hybrid case of the infinity rule: a camera-open run goes up from
// offsetInit, a wide face in the face windows goes up from the edge, anything
// else comes down from the edge.
TEST_F(Hybrid, SuggestionNearInfinityFollowsTheInfinityRule)
{
    struct Case {
        int32_t open, width, faceWin;
        int32_t sugg, dir;
    } cases[] = {
        {0, 0, 0, 170, -1},
        {1, 0, 0, 100, 1},
        {0, 451, 1, 170, 1},
        {0, 450, 1, 170, -1},
        {0, 451, 0, 170, -1},
    };
    for (const Case &k : cases) {
        reset_handle();
        h()->InfFlag = 0;
        h()->iOpenCameraTrigger = k.open;
        h()->stRectOrig = {0, 0, k.width, k.width};
        h()->face.bFaceMoveToHold = k.faceWin;
        h()->usMixDepthCode[0] = 130;
        blk(0).uiCurCodeBak = 100;  // below the mixed-depth code: the forward suggestion
        AFGetSuggestCode(0, h());
        const int32_t dir = h()->init_direction[0];
        EXPECT_EQ(k.dir, dir) << k.open << "/" << k.width << "/" << k.faceWin;
        EXPECT_EQ(AFAlignCodeToStep(0, h(), k.sugg, k.dir), h()->usHybridSuggestCode[0])
            << k.open << "/" << k.width << "/" << k.faceWin;
    }
}

}  // namespace
