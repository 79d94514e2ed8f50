// Focus searches, video focus and window adjustment of the dual-camera core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_init.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_search.h"
#include "algo/af/oru/oru_video.h"
#include "algo/af/oru/oru_win_adjust.h"
#include "oru5_world.h"

namespace {

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        oru5::reset();
        h->preview_width = 1920;
        h->preview_height = 1080;
        h->iFps = 30;
        ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);  // offsetInit 152, fullRange 632 on flow 0
        for (int f = 0; f < 2; f++) {
            h->iVCMStep[f] = 32;
            h->trip[f] = af_trip_t{};
            h->trip[f].start_pos = rig.core.vcm[f].offsetInit;
            h->trip[f].end_pos = rig.core.vcm[f].fullRange;
            h->trip[f].dir = 1;
        }
        oru5::world().calls.clear();
    }
    // A touch window pair of flow 0 and its adjust range for the infinity code.
    void touch_windows(uint32_t otp_start)
    {
        h->win.cur.stNormalRect[0] = {800, 400, 100, 100};
        h->win.cur.stZoneRect[0] = {814, 414, 72, 72};
        rig.core.ctrl[0].otp.start = otp_start;
        AFGetVcmRangeInRectAdjust(0, h);
    }
    oru5::Rig rig;
    ST_AF_DATA_HANDLE *h = rig.h;
};

TEST_F(Search, FallingStepCountsDoubleBelowTheRatio)
{
    const struct {
        int32_t top, cur;
        int add;
    } rows[] = {{20000, 15000, 1},
                {20001, 15001, 2},
                {20000, 13000, 2},
                {20000, 17500, 1},
                // a top at the focus-value clamp: 93 percent of it is no steep fall
                {INT32_MAX, 2000000000, 1},
                {INT32_MAX, 1000000000, 2}};
    for (const auto &r : rows) {
        af_trip_t &info = h->trip[0];
        info.top = {r.top, 300};
        info.step_cnt = 1;
        h->run.down_hill[0] = 0;
        h->lowFvTh[0] = INT32_MAX;  // every row counts as a falling step
        af_top_t cur = {r.cur, 400};  // above the infinity code
        AFSearchDown(0, h, &info, &cur, h->stFocusBlock[0].curve[1].pt, nullptr);
        EXPECT_EQ(h->run.down_hill[0], r.add) << r.top << "/" << r.cur;
    }
}

// Term D of the face climb: at most four fifths of the top, for any top the
// focus values can reach.
TEST_F(Search, FaceClimbEndsBelowFourFifthsOfTheTop)
{
    h->face.bFaceMoveToHold = 1;
    h->lowFvTh[1] = 0;  // no falling step below the threshold
    const int32_t inf = static_cast<int32_t>(h->af_ctrl[1]->otp.start);
    const struct {
        int32_t top, cur;
        int over;
    } rows[] = {{1000, 800, 1}, {1000, 801, 0}, {600000000, 480000000, 1}, {600000000, 480000001, 0},
                {INT32_MAX, 1717986917, 1}, {INT32_MAX, 1800000000, 0}};
    for (const auto &r : rows) {
        af_trip_t &info = h->trip[1];
        info.top = {r.top, inf};
        info.step_cnt = 3;
        h->run.down_hill[1] = 2;
        af_top_t cur = {r.cur, inf + 32};
        EXPECT_EQ(JudegeDown(1, h, &info, &cur), r.over) << r.top << "/" << r.cur;
    }
}

// The falling-climb end (flow 1, nothing else ending the climb): without
// single-frame AF from the third point on, with it from the fourth; any other
// word of the single-frame switch never ends the climb this way.
TEST_F(Search, FallingClimbEndsByTheSingleFrameWord)
{
    const struct {
        int32_t sfa, points;
        int over;
    } rows[] = {{0, 3, 1}, {0, 4, 1}, {1, 3, 0}, {1, 4, 1}, {2, 3, 0}, {2, 4, 0}, {-1, 5, 0}, {0, 2, 0}};
    for (const auto &r : rows) {
        h->af_ctrl[1]->single_frame_af = r.sfa;
        af_trip_t &info = h->trip[1];
        info.top = {10000, 300};
        info.step_cnt = r.points;
        h->lowFvTh[1] = 9000;
        h->last_contrast[1] = 9500;
        h->run.down_hill[1] = 2;
        af_top_t cur = {8000, 364};  // inside the trip
        EXPECT_EQ(JudegeDown(1, h, &info, &cur), r.over) << r.sfa << "/" << r.points;
    }
}

// The end of a climb names the top it found (the better candidate taken
// first); the try phase's zone judgement logs its answer.
TEST_F(Search, ClimbEndAndTryZoneJudgementLogTheirResults)
{
    af_trip_t &info = h->trip[0];
    info.top = {10000, 300};
    info.histtop = {12000, 332};
    info.step_cnt = 3;
    af_point_t *zone = h->stFocusBlock[0].curve[1].pt;
    af_top_t cur = {8000, 364};
    AFSearchLastContrast(0, h, &info, zone, &cur, nullptr);
    EXPECT_TRUE(bench::logged_by("AFSearchLastContrast", "[smartAf]AFSearchTopCode: top code = 0x14c is found!!!!!!!"));

    const struct {
        int32_t z[3];
        int result;
    } rows[] = {{{3000, 2000, 1000}, 1},  // the zone curve fell clearly after its top
                {{1000, 2000, 3000}, 0}};  // still rising, far from the trip end
    for (const auto &r : rows) {
        bench::lines().clear();
        for (int i = 0; i < 3; i++)
            zone[i] = {r.z[i], static_cast<int32_t>(300 + 32 * i), 0};
        info.dir = 1;
        int32_t top_code = 0;
        cur = {8000, 364};
        EXPECT_EQ(AFAnalysisZoneFVInTry(0, zone, &info, &top_code, h, &cur), r.result);
        EXPECT_TRUE(bench::logged_by("AFAnalysisZoneFVInTry",
                                     "[smartAf]AFAnalysisZoneFVInTry: result=" + std::to_string(r.result)))
            << r.result;
    }
}

// The face form of the falling step counts the same falls, ends the climb
// through the face form and otherwise steps on.
TEST_F(Search, FaceFallingStepCountsAndStepsOn)
{
    af_trip_t &info = h->trip[0];
    info.top = {20000, 300};
    info.step_cnt = 1;
    h->lowFvTh[0] = INT32_MAX;
    af_top_t cur = {13000, 400};
    EXPECT_EQ(ORU_STAGE_COARSE, AFSearchFaceDown(0, &info, &cur, 1, h));
    EXPECT_EQ(2, h->run.down_hill[0]);
    EXPECT_EQ(432, cur.code);
    EXPECT_TRUE(oru5::called("vcm 0 432"));
    // Only the face callers' 1 does anything.
    oru5::world().calls.clear();
    h->run.down_hill[0] = 0;
    cur = {13000, 400};
    EXPECT_EQ(ORU_STAGE_COARSE, AFSearchFaceDown(0, &info, &cur, 0, h));
    EXPECT_EQ(0, h->run.down_hill[0]);
    EXPECT_EQ(400, cur.code);
    EXPECT_FALSE(oru5::called("vcm"));
}

TEST_F(Search, FineCodeIsSixteenOnInsideTheTrip)
{
    struct Case {
        int32_t dir, code;
        int found;
        int32_t next;  // -1: unchanged
    } cases[] = {
        {1, 300, 1, 316}, {1, 620, 0, 632}, {1, 632, 0, -1}, {1, 700, 0, -1},
        {-1, 300, 1, 284}, {-1, 160, 0, 152}, {-1, 152, 0, -1},
    };
    for (const Case &k : cases) {
        af_trip_t info = h->trip[0];  // 152 .. 632
        info.dir = k.dir;
        const af_top_t cur = {1000, k.code};
        int32_t next = -1;
        EXPECT_EQ(k.found, AFGetFineCode(0, &info, &cur, &next)) << k.dir << "/" << k.code;
        EXPECT_EQ(k.next, next) << k.dir << "/" << k.code;
    }
    // A trip stored from its high end reads the same.
    af_trip_t info = h->trip[0];
    info.start_pos = 632;
    info.end_pos = 152;
    info.dir = -1;
    int32_t next = 0;
    const af_top_t cur = {1000, 300};
    EXPECT_EQ(1, AFGetFineCode(0, &info, &cur, &next));
    EXPECT_EQ(284, next);
}

// Flow 0 at 30 fps: the low threshold of a top of 10000 is 9500.
TEST_F(Search, DownFineCountsFallsAndAsksForAFinerStepUnderTheTop)
{
    h->af_ctrl[0]->single_frame_af = 0;
    struct Case {
        int32_t cur;
        int reduce, add;
    } cases[] = {
        {9800, 1, 0},   // under the top, above the threshold
        {10000, 0, 0},  // at the top
        {9500, 0, 1},   // at the threshold: a fall
        {6600, 0, 1},   // 66 percent
        {6400, 0, 2},   // below 65 percent: two
    };
    int32_t code = 300;
    for (const Case &k : cases) {
        af_trip_t &info = h->trip[0];
        info.top = {10000, 280};
        h->run.down_hill[0] = 0;
        const af_top_t cur = {k.cur, code};
        code += 16;
        EXPECT_EQ(k.reduce, AFJudeDownFine(0, h, &info, &cur)) << k.cur;
        EXPECT_EQ(k.add, h->run.down_hill[0]) << k.cur;
    }
}

TEST_F(Search, RisingCurveEndsAtTheTripEnd)
{
    af_trip_t &info = h->trip[0];
    af_top_t cur = {5000, 600};
    EXPECT_EQ(AFSearchUp(0, h, &info, &cur), ORU_STAGE_COARSE);
    EXPECT_EQ(cur.code, 632);
    EXPECT_TRUE(oru5::called("vcm 0 632"));
    cur = {6000, 632};
    EXPECT_EQ(AFSearchUp(0, h, &info, &cur), ORU_STAGE_END);
    EXPECT_TRUE(bench::logged_by("AFSearchUp", "[smartAf]AFSearchUp: next vcmcode will out of range"));
    cur = {6500, 632};
    EXPECT_EQ(AFSearchEdge(0, h, &info.top, &cur), ORU_STAGE_END);
    EXPECT_EQ(info.top.code, 632);
    EXPECT_EQ(h->run.continue_steps[0], 3);
}

TEST_F(Search, ZoneTopMustBeStrongAgainstTheFullWindow)
{
    const struct {
        int32_t zone, full, type, night;
        int valid;
    } rows[] = {{500, 5000, 1, 0, 1}, {500, 5001, 1, 0, 0}, {499, 100, 1, 0, 0}, {500, 150000, 2, 0, 1},
                {500, 150001, 2, 0, 0}, {500, 5001, 2, 1, 0}, {500, 5000, 2, 1, 1}};
    for (const auto &r : rows) {
        h->eRelType = r.type;
        h->iNightRectModify = r.night;
        int flag = 0;
        EXPECT_EQ(AFCheckZoneTopFVISValid(0, r.zone, r.full, h, &flag), r.valid) << r.zone << "/" << r.full;
    }
    // The flow's debug record keeps the two contrasts of the last test.
    int f1 = 0;
    AFCheckZoneTopFVISValid(1, 777, 8888, h, &f1);
    EXPECT_EQ(h->debugRecord[1].zoneTopFv, 777);
    EXPECT_EQ(h->debugRecord[1].fullTopFv, 8888);
    EXPECT_EQ(h->debugRecord[0].zoneTopFv, 500);
    EXPECT_EQ(h->debugRecord[0].fullTopFv, 5000);
    // A near multi-depth scene lifts the night limit of a touch run.
    h->dcamera.multiDepth = 31;
    h->dcamera.distance = 300;
    h->dcamera.confidence = 201;
    int flag = 0;
    EXPECT_EQ(AFCheckZoneTopFVISValid(0, 500, 150000, h, &flag), 1);
    EXPECT_EQ(flag, 1);
}

TEST_F(Search, SecondaryLensFollowsOnlyBeyond47Codes)
{
    h->stFocusBlock[0].uiCurCodeBak = 400;
    uint16_t s = 0;
    ASSERT_EQ(OruAFTransPriCodeToSec(h, 400, &s), 0);
    h->stFocusBlock[1].uiCurCodeBak = s + 47;
    AFSyncDualCamera(h);
    EXPECT_FALSE(oru5::called("vcm"));
    h->stFocusBlock[1].uiCurCodeBak = s + 48;
    AFSyncDualCamera(h);
    EXPECT_TRUE(oru5::called("vcm"));
    EXPECT_EQ(h->stFocusBlock[1].curr_pos.code, s);
}

// With the transform base in use, a direct transfer past the lens (the base line
// through (200, 200) and (300, 600) puts 500 at 1400) fails the conversion, which still
// hands out the range code: the secondary lens goes there. An empty primary range
// gives no range code at all, and the secondary stays where it is.
TEST_F(Search, SecondaryLensFollowsTheCodeTheConversionHandsOut)
{
    h->bDirectTransBaseGot = 1;
    h->directTransBase.finishflag = 1;
    h->directTransBase.codeCnt = 5;
    h->directTransBase.mincode0 = h->directTransBase.mincode1 = 200;
    h->directTransBase.maxcode0 = 300;
    h->directTransBase.maxcode1 = 600;
    uint16_t range = 0, s = 0;
    ASSERT_EQ(AFRangeTransPriToSec(h, 500, &range), 0);
    ASSERT_NE(OruAFTransPriCodeToSec(h, 500, &s), 0);
    ASSERT_EQ(s, range);
    h->stFocusBlock[0].uiCurCodeBak = 500;
    h->stFocusBlock[1].uiCurCodeBak = h->stFocusBlock[1].curr_pos.code = range - 100;
    AFSyncDualCamera(h);
    EXPECT_EQ(h->stFocusBlock[1].curr_pos.code, range);
    EXPECT_TRUE(oru5::called("vcm 1 "));

    oru5::world().calls.clear();
    rig.core.vcm[0].fullRange = rig.core.vcm[0].offsetInit;
    h->stFocusBlock[1].uiCurCodeBak = h->stFocusBlock[1].curr_pos.code = range - 100;
    AFSyncDualCamera(h);
    EXPECT_EQ(h->stFocusBlock[1].curr_pos.code, range - 100);
    EXPECT_FALSE(oru5::called("vcm"));
}

TEST_F(Search, TopRefinementNeedsBothNeighbours)
{
    af_curve_t c{};
    const int32_t contrast[5] = {1000, 3000, 2000, 1000, 3400};
    for (int i = 0; i < 5; i++)
        c.pt[i] = {contrast[i], 200 + 32 * i, 0};
    af_point_t out{};
    AFRefineTopCode(0, h, &out, c.pt, 5, 4, 1, 1);  // top at the last point
    EXPECT_EQ(out.code, 328);
    AFRefineTopCode(0, h, &out, c.pt, 5, 3, 1, 1);  // one neighbour only
    EXPECT_EQ(out.code, 296);
    AFRefineTopCode(0, h, &out, c.pt, 3, 1, 1, 1);  // point 3 is past the recorded ones
    EXPECT_EQ(out.code, 232);
    AFRefineTopCode(0, h, &out, c.pt, 5, 1, 1, 1);
    // (3000 x 232 + 2 x 2000 x 264 + 1000 x 296) / (3000 + 4000 + 1000 + 1)
    EXPECT_EQ(out.code, (3000 * 232 + 2 * 2000 * 264 + 1000 * 296) / 8001);
    AFRefineTopCode(0, h, &out, c.pt, 5, 1, 0, 1);
    EXPECT_EQ(out.code, 232);
}

TEST_F(Search, StartCodeByPositionClass)
{
    const int32_t range = 632 - 152;
    EXPECT_EQ(AFGetSearchStartCode(0, h, 0, range), 152);
    EXPECT_EQ(h->trip[0].dir, 1);
    EXPECT_EQ(h->stFocusBlock[0].next_stage, 4);
    rig.core.vcm[0].isoStartTh = 100;
    h->iso = 32;
    EXPECT_EQ(AFGetSearchStartCode(0, h, 3, range), 632);
    EXPECT_EQ(h->trip[0].dir, -1);
    h->iso = 200;
    EXPECT_EQ(AFGetSearchStartCode(0, h, 3, range), 152);
    h->stFocusBlock[0].curr_pos.code = 300;  // rounded up on the coarse grid from 152
    EXPECT_EQ(AFGetSearchStartCode(0, h, 1, range), 312);
    EXPECT_EQ(h->trip[0].dir, 1);
    EXPECT_EQ(h->stFocusBlock[0].next_stage, 2);

    // The camera-open trigger's run starts at the far end going up.
    h->eRelType = 2;
    h->iOpenCameraTrigger = 1;
    AFInfinityCodeAndDirection(0, h, 0);
    EXPECT_EQ(h->usHybridSuggestCode[0], 152);
    EXPECT_EQ(h->init_direction[0], 1);
    h->iOpenCameraTrigger = 0;
    AFInfinityCodeAndDirection(0, h, 0);
    EXPECT_EQ(h->init_direction[0], -1);
    EXPECT_EQ(h->usHybridSuggestCode[0], 232);  // otp.start + 2 fine steps
}

TEST_F(Search, SecondaryStepsFinelyNearInfinity)
{
    h->trip[1].dir = 1;
    AFSetTripStep(1, h, 190 + 23);
    EXPECT_EQ(h->trip[1].step, 16);
    AFSetTripStep(1, h, 190 + 24);
    EXPECT_EQ(h->trip[1].step, 32);
    AFSetTripStep(0, h, 100);
    EXPECT_EQ(h->trip[0].step, 32);
}

// ---- video ----

TEST(VideoStride, CoarseStepTimesRatioInSixteenths)
{
    EXPECT_EQ(AFGetVideoStride(32, 24), 48u);
    EXPECT_EQ(AFGetVideoStride(16, 16), 16u);
}

TEST_F(Search, VideoServesOnlyThePrimaryFlow)
{
    EXPECT_EQ(OruDualCameraVAFFocusProcess(1, 0, &rig.table), -1);
    EXPECT_TRUE(bench::logged("only support main flow auto-focus in video mode!!!"));
}

// AE is locked for the search and released only when the lens reaches the
// top; an abort (too many steps, stage 15, an unknown stage) ends the process
// with AE still locked, for the run reset to release.
TEST_F(Search, VideoStartLocksAeAndAnAbortKeepsItLocked)
{
    h->stage[0] = 8;
    h->stFocusBlock[0].uiCurCodeBak = 300;
    ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
    EXPECT_EQ(h->stage[0], 9);
    EXPECT_EQ(h->stFocusBlock[0].infinite_wait_frame_cnt, 2);
    EXPECT_TRUE(oru5::called("ae_lock 0 1"));
    EXPECT_TRUE(oru5::called("window 0 1"));

    const struct {
        int32_t steps, stage;
    } aborts[] = {{59, 11}, {3, 15}, {3, 16}};
    for (const auto &a : aborts) {
        SCOPED_TRACE(a.stage);
        h->trip[0].step_cnt = a.steps;
        h->stage[0] = a.stage;
        h->stFocusBlock[0].bRunDone = 0;
        ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
        EXPECT_EQ(h->stage[0], 0);
        EXPECT_EQ(h->stFocusBlock[0].bRunDone, 1);
        EXPECT_FALSE(oru5::called("ae_lock 0 0"));
        EXPECT_EQ(h->stAELock[0].bAElockFlag, 1);
    }
}

TEST_F(Search, VideoGoesToTheTopWithinAStride)
{
    rig.core.vcm[0].videoStrideRatio = 24;  // stride 48 with the coarse step 32
    // AE is released on the top whether or not this core marked it locked
    // (a lock taken elsewhere, or a flag cleared by a reset, is released too).
    for (int32_t locked : {1, 0}) {
        SCOPED_TRACE(locked);
        oru5::world().calls.clear();
        h->stage[0] = 14;
        h->stFocusBlock[0].curr_pos.code = 400;
        h->trip[0].top = {9000, 440};  // 40 codes: one move, and the run ends on the top
        h->stAELock[0].bAElockFlag = locked;
        ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
        EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 440);
        EXPECT_EQ(h->stage[0], 0);
        EXPECT_TRUE(oru5::called("ae_lock 0 0")) << "the search's AE lock ends on the top";
        EXPECT_EQ(h->stAELock[0].bAElockFlag, 0);
    }
    h->stage[0] = 14;
    h->stFocusBlock[0].curr_pos.code = 400;
    h->trip[0].top = {9000, 460};  // 60 codes: in steps
    h->trip[0].start_pos = 152;
    h->trip[0].end_pos = 632;
    ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 432);
}

// A video run whose curve falls right after its first point, at the range
// start, has no code to rewind to: it goes to the top, and the lens is
// commanded there before the run ends.
TEST_F(Search, AVideoRunPeakingAtItsFirstPointEndsWithTheLensOnTheTop)
{
    h->run.fAreaScale = 1.0f;
    h->stNormalRectCurr[0][0] = {0, 0, 16, 16};
    auto fv = [](uint64_t v) { oru5::world().fv[0][1] = v * 16; };  // the video window's FV of the frame
    h->stage[0] = 10;
    h->stFocusBlock[0].curr_pos.code = 152;
    h->stFocusBlock[0].uiCurCodeBak = 152;
    fv(9000);
    ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
    ASSERT_EQ(h->stage[0], 11);
    ASSERT_EQ(oru5::world().calls.back(), "vcm 0 184 0");
    fv(1000);
    ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
    ASSERT_EQ(h->stage[0], 14);
    for (int i = 0; i < 5 && h->stage[0] == 14; i++)
        ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
    EXPECT_EQ(h->stage[0], 0);
    EXPECT_EQ(h->stFocusBlock[0].bRunDone, 1);
    std::string last_move;
    for (const std::string &c : oru5::world().calls)
        if (c.rfind("vcm 0", 0) == 0)
            last_move = c;
    EXPECT_EQ(last_move, "vcm 0 152 0");
    EXPECT_EQ(h->stFocusBlock[0].uiCurCodeBak, 152u);
}

// Video mode 4 sets the coarse step (and the trip step) to normalStep >> 1, 0 for a tuning step of 1.
TEST_F(Search, VideoWithAZeroStepStillReachesTheRewindCodeAndTheTop)
{
    rig.core.vcm[0].coarseStep = 0;
    h->iVCMStep[0] = 0;
    h->trip[0].start_pos = 152;
    h->trip[0].end_pos = 632;
    h->trip[0].dir = 1;
    h->stage[0] = 12;
    h->stFocusBlock[0].curr_pos.code = 400;
    h->run.iVideoRewindCode = 440;
    for (int i = 0; i < 10 && h->stage[0] == 12; i++)
        ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 440) << "on the rewind code";
    EXPECT_EQ(h->stage[0], 13);

    h->stage[0] = 14;
    h->stFocusBlock[0].curr_pos.code = 400;
    h->trip[0].top = {9000, 460};
    for (int i = 0; i < 10 && h->stage[0] == 14; i++)
        ASSERT_EQ(OruDualCameraVAFFocusProcess(0, 0, &rig.table), 0);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.code, 460) << "on the top";
    EXPECT_EQ(h->stage[0], 0) << "the run ends";
}

// ---- window adjustment ----

TEST_F(Search, MagnificationFactorIsOneAtTheStartCode)
{
    EXPECT_EQ(AFGetAdjustFactor(0, 152, 152, h), 65536);
    const int32_t q = AFGetAdjustFactor(0, 600, 152, h);
    EXPECT_GT(q, 65536);
    EXPECT_LT(q, 72000);
    // Past 2.0 (or a lens line that shrinks) the factor falls back to 1.0.
    h->run.fCode2LenShiftK[0] = 0.1f;
    EXPECT_EQ(AFGetAdjustFactor(0, 600, 152, h), 65536);
    EXPECT_TRUE(bench::logged("[smartAf]AFGetAdjustFactor: adjust_factor"));
}

// A factor outside 1.0..2.0 is logged with its own Q16 value before it falls
// back to 1.0, however far outside it lies (5.0 here).
TEST_F(Search, FactorOutsideItsRangeIsLoggedWithItsValue)
{
    h->run.fSensorEfl = 1.0f;
    h->run.fCode2LenShiftK[0] = 1.0f / 128;
    h->run.fCode2LenShiftB[0] = 0.0f;
    EXPECT_EQ(AFGetAdjustFactor(0, 512, 0, h), 65536);
    EXPECT_TRUE(bench::logged("[smartAf]AFGetAdjustFactor: adjust_factor 327680"));
}

TEST_F(Search, AdjustedRectangleGrowsAroundThePreviewCentre)
{
    const af_rect_t base = {800, 400, 100, 100};
    af_rect_t out{};
    AFAdjustRect(0, &base, &out, 152, 152, h);
    EXPECT_EQ(out.left, 800);
    EXPECT_EQ(out.width, 100);
    AFAdjustRect(0, &base, &out, 600, 152, h);
    EXPECT_GT(out.width, 100);
    EXPECT_LT(out.left, 800);
    const af_rect_t corner = {0, 0, 300, 300};
    AFAdjustRect(0, &corner, &out, 600, 152, h);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 0);
    // The debug record of the flow keeps the rectangle before the adjustment
    // (the scaled-window slot at byte 32); the other flow's stays as it was.
    const af_rect_t other = {10, 20, 30, 40};
    AFAdjustRect(1, &other, &out, 600, 152, h);
    const uint8_t *rec0 = reinterpret_cast<const uint8_t *>(&h->debugRecord[0]);
    const uint8_t *rec1 = reinterpret_cast<const uint8_t *>(&h->debugRecord[1]);
    EXPECT_EQ(0, std::memcmp(rec0 + 32, &corner, sizeof corner));
    EXPECT_EQ(0, std::memcmp(rec1 + 32, &other, sizeof other));
}

TEST_F(Search, EachFlowAdjustsFromItsOwnRectangleOfThePair)
{
    h->win.cur.stNormalRect[0] = {800, 400, 100, 100};
    h->win.cur.stNormalRect[1] = {780, 404, 100, 100};  // the match on the secondary camera
    h->win.cur.stZoneRect[0] = {814, 414, 72, 72};
    h->win.cur.stZoneRect[1] = {794, 418, 72, 72};
    for (int f = 0; f < ORU_FLOWS; f++) {
        AFResetAdjustWindows(f, h);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(h->stNormalRectCurr[f][i].left, h->win.cur.stNormalRect[f].left) << f;
            EXPECT_EQ(h->stZoneRectCurr[f][i].top, h->win.cur.stZoneRect[f].top) << f;
        }
    }
}

TEST_F(Search, TouchWindowsPingPongBetweenTheirTwoWindows)
{
    touch_windows(200);
    EXPECT_EQ(h->stFocusBlock[0].OffsetInitInAdjustRect, 128u);
    EXPECT_EQ(h->stFocusBlock[0].FullRangeInAdjustRect, 632u);
    AFAdjustRectAndSetWinInPrepare(0, 2, h, 300);
    EXPECT_EQ(h->iNormalWinUsedNum[0], 1);
    EXPECT_EQ(h->iZoneWinUsedNum[0], 2);
    EXPECT_TRUE(oru5::called("window 0 5"));
    EXPECT_TRUE(oru5::called("window 0 6"));

    rig.core.ctrl[0].curr.code = 332;
    AFAdjustRectAndSetWinInCoarse(0, 2, h);
    EXPECT_EQ(h->iNormalWinUsedNum[0], 5);
    EXPECT_EQ(h->iZoneWinUsedNum[0], 6);
    // Near the end of the range nothing new is scaled; the used window only toggles.
    oru5::world().calls.clear();
    rig.core.ctrl[0].curr.code = 620;
    AFAdjustRectAndSetWinInCoarse(0, 2, h);
    EXPECT_EQ(h->iNormalWinUsedNum[0], 1);
    EXPECT_FALSE(oru5::called("window"));
    // Continuous AF leaves the windows alone.
    AFAdjustRectAndSetWinInCoarse(0, 1, h);
    EXPECT_EQ(h->iNormalWinUsedNum[0], 1);
    EXPECT_TRUE(bench::logged_by("AFAdjustRectAndSetWinInCoarse", "test: in FocusProcessCoarse!!!"));

    h->stFocusBlock[0].curr_pos.code = 400;
    h->iNormalWinUsedNum[0] = 5;
    h->stStat[0].uiFvNorm[5] = 4321;
    AFGetRectAdjustFV(0, 2, h);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.contrast, 4321);
}

// An infinity code less than 72 above 0 starts the adjust range at 0; the
// focus-value step judges the current code against that same start, so it
// reads the window the adjustment made current (window 5 after one step).
TEST_F(Search, BelowTheMarginTheFocusValueFollowsTheAdjustedWindows)
{
    touch_windows(50);
    EXPECT_EQ(h->stFocusBlock[0].OffsetInitInAdjustRect, 0u);
    AFAdjustRectAndSetWinInPrepare(0, 2, h, 100);
    rig.core.ctrl[0].curr.code = 132;
    AFAdjustRectAndSetWinInCoarse(0, 2, h);
    ASSERT_EQ(h->iNormalWinUsedNum[0], 5);

    h->stFocusBlock[0].curr_pos.code = 132;
    h->stFocusBlock[0].curr_pos.contrast = 1234;
    h->stStat[0].uiFvNorm[5] = 4321;
    AFGetRectAdjustFV(0, 2, h);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.contrast, 4321);
    EXPECT_EQ(h->stNormalRectUsed[0].left, h->stNormalRectCurr[0][1].left);
    EXPECT_TRUE(bench::logged("test_0: do adjust"));
}

// The adjustment starts at the adjust range's first code (72 below the
// infinity code): a touch run starting below it programs the plain windows
// and measures in windows 1 and 2; from that code on the windows follow the
// lens (searching down, one coarse step above it).
TEST_F(Search, WindowAdjustmentStartsAtTheAdjustRangeStart)
{
    touch_windows(300);
    ASSERT_EQ(h->stFocusBlock[0].OffsetInitInAdjustRect, 228u);
    const struct {
        int32_t dir;
        uint32_t code;
        bool adjusts;
    } cases[] = {{1, 200, false}, {1, 227, false}, {1, 228, true}, {-1, 259, false}, {-1, 260, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.dir << " " << k.code);
        oru5::world().calls.clear();
        bench::lines().clear();
        h->af_info[0].dir = k.dir;
        AFAdjustRectAndSetWinInPrepare(0, 2, h, k.code);
        EXPECT_EQ(k.adjusts, bench::logged("test_0: after: normal: next_code=")) << "scaled windows";
        EXPECT_TRUE(oru5::called("window 0 1") && oru5::called("window 0 5") && oru5::called("window 0 2") &&
                    oru5::called("window 0 6"));
        if (!k.adjusts) {
            EXPECT_EQ(h->stNormalRectCurr[0][0].left, 800);
            EXPECT_EQ(h->stNormalRectCurr[0][1].left, 800);
            EXPECT_EQ(h->stZoneRectCurr[0][1].left, 814);
        }
    }
}

// The next-next code is one coarse step on, taken only inside the adjust
// range (unsigned: below 0 the difference is a large code and passes a start
// of 0); otherwise the output keeps its value.
TEST_F(Search, NextNextCodeStaysInsideTheAdjustRange)
{
    h->stFocusBlock[0].OffsetInitInAdjustRect = 0;
    h->stFocusBlock[0].FullRangeInAdjustRect = 632;
    const uint32_t step = static_cast<uint32_t>(rig.core.vcm[0].coarseStep);
    const struct {
        int32_t dir;
        uint32_t start, code, out;
    } cases[] = {
        {1, 0, 600, 600 + step}, {1, 0, 601, 7},        {-1, 128, 160, 128},
        {-1, 128, 159, 7},       {-1, 0, 10, 10 - step}, {0, 0, 300, 7},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.dir << " " << k.code);
        h->af_info[0].dir = k.dir;
        h->stFocusBlock[0].OffsetInitInAdjustRect = k.start;
        uint32_t out = 7;
        AFGetNextNextCode(0, k.code, &out, h);
        EXPECT_EQ(out, k.out);
    }
}

// A line of the log printed by the routine named "<routine," with the text.
bool logged_by(const std::string &routine, const std::string &text)
{
    for (const auto &l : bench::lines())
        if (l.find(routine) != std::string::npos && l.find(text) != std::string::npos)
            return true;
    return false;
}

// Each family's step logs under its own routine's name.
TEST_F(Search, EachFamilyStepLogsUnderItsOwnRoutine)
{
    touch_windows(200);
    AFAdjustRectAndSetWinInPrepare(0, 2, h, 300);
    const struct {
        const char *routine, *text;
    } lines[] = {
        {"<AFPrepareAdjustNormalRectAndSetWinInNextCode,", "test_0: after: normal: next_code=0x12c, next_code->adjust rect=["},
        {"<AFPrepareAdjustNormalRectAndSetWinInNextNextCode,", "set window = 5, iRet = 0"},
        {"<AFPrepareAdjustZoneRectAndSetWinInNextCode,", "test_0: after: zone: next_code=0x12c, next_code->adjust rect=["},
        {"<AFPrepareAdjustZoneRectAndSetWinInNextNextCode,", "set window = 6, iRet = 0"},
    };
    for (const auto &l : lines)
        EXPECT_TRUE(logged_by(l.routine, l.text)) << l.routine;
    rig.core.ctrl[0].curr.code = 332;
    AFAdjustRectAndSetWinInCoarse(0, 2, h);
    EXPECT_TRUE(logged_by("<AFAdjustNormalRectAndSetWinInNextNextCode,", "set window = 1, iRet = 0"));
    EXPECT_TRUE(logged_by("<AFAdjustZoneRectAndSetWinInNextNextCode,", "set window = 2, iRet = 0"));
    h->stFocusBlock[0].curr_pos.code = 332;
    AFGetRectAdjustFV(0, 2, h);
    EXPECT_TRUE(logged_by("<AFGetNormalRectAdjustFV,", "which window used = 5"));
    EXPECT_TRUE(logged_by("<AFGetZoneRectAdjustFV,", "which window used = 6"));
}

// Rectangle init starts each family on its first window (normal 1, zone 2):
// a touch run whose prepare left them alone measures and moves on those.
TEST_F(Search, RectangleInitStartsEachFamilyOnItsFirstWindow)
{
    touch_windows(200);
    h->iNormalWinUsedNum[0] = 5;
    h->iZoneWinUsedNum[0] = 6;
    OruAFAdjustRectInit(0, h);
    EXPECT_EQ(h->iNormalWinUsedNum[0], 1);
    EXPECT_EQ(h->iZoneWinUsedNum[0], 2);

    h->stFocusBlock[0].curr_pos.code = 400;
    h->stFocusBlock[0].curr_pos.contrast = 1234;
    h->stStat[0].uiFvNorm[5] = 4321;
    AFGetRectAdjustFV(0, 2, h);
    EXPECT_EQ(h->stFocusBlock[0].curr_pos.contrast, 1234) << "window 1's value stays";

    oru5::world().calls.clear();
    rig.core.ctrl[0].curr.code = 332;
    AFAdjustRectAndSetWinInCoarse(0, 2, h);
    EXPECT_TRUE(oru5::called("window 0 1"));
    EXPECT_TRUE(oru5::called("window 0 2"));
    EXPECT_FALSE(oru5::called("window 0 5"));
    EXPECT_FALSE(oru5::called("window 0 6"));
}

// Each family logs the window its focus value step used, under its own name.
TEST_F(Search, BothFamiliesLogTheWindowTheyUsed)
{
    rig.core.ctrl[0].otp.start = 200;
    h->stFocusBlock[0].curr_pos.code = 400;
    h->iNormalWinUsedNum[0] = 5;
    h->iZoneWinUsedNum[0] = 6;
    AFGetRectAdjustFV(0, 2, h);
    EXPECT_TRUE(bench::logged("test_0: normal TAF/CAF: cur_code = 0x190, cur_code->stNormalRectUsed["));
    EXPECT_TRUE(bench::logged("test_0: zone TAF/CAF: cur_code = 0x190, cur_code->stNormalRectUsed["));
    EXPECT_TRUE(bench::logged("which window used = 6"));
}

}  // namespace
