// Trip helpers, the search step, point-light and face-window choices,
// histogram measures, the AE preparation and the end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "af_bench.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_curve.h"
#include "algo/af/oru/oru_decide.h"
#include "algo/af/oru/oru_devinfo.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_run.h"
#include "algo/af/oru/oru_topsearch.h"

namespace {

std::vector<af_point_t> curve_of(const std::vector<std::pair<int32_t, int32_t>> &pts)
{
    std::vector<af_point_t> c(AF_CURVE_POINTS);
    for (size_t i = 0; i < pts.size(); i++)
        c[i] = {pts[i].second, pts[i].first, 0};
    return c;
}

// Device slots this part calls beyond the bench's: 7, 18, 76.
struct Slots {
    int fd_ret = 0;
    af_rect_t fd = {0, 0, 0, 0};
    std::vector<std::string> calls;
};
Slots g_slots;

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        g_slots = Slots();
        table = *h()->afdevice;
        table.af_get_fd_area = [](afdev_t *, af_rect_t *r) {
            g_slots.calls.push_back("slot 76");
            *r = g_slots.fd;
            return g_slots.fd_ret;
        };
        table.af_set_ae_lock = [](afdev_t *, int32_t flow, int32_t lock) {
            g_slots.calls.push_back("slot 18 (" + std::to_string(flow) + ", " + std::to_string(lock) + ")");
        };
        table.af_get_real_vcm_code = [](afdev_t *, int32_t, uint16_t *code) {
            *code = 333;
            return 0;
        };
        h()->afdevice = &table;
        for (int f = 0; f < ORU_FLOWS; f++) {
            vcm_info_t &v = core.vcm[f];
            v.offsetInit = 100;
            v.fullRange = 700;
            v.coarseStep = 24;
            v.fineStep = 8;
            v.normalStrideRatio = 16;
            v.videoStrideRatio = 32;
            core.ctrl[f].otp.start = 144;
            core.ctrl[f].otp.end = 600;
            h()->iVCMStep[f] = 24;
        }
        h()->iFps = 30;
    }
    // Both flows' normal curves rise to one top of 9000 at code 300 and fall
    // again: a run end the learning gates accept.
    void clean_peaks()
    {
        for (int f = 0; f < ORU_FLOWS; f++) {
            af_trip_t &t = h()->trip[f];
            t.step_cnt = 5;
            t.top = {9000, 300};
            const int32_t k[5] = {2000, 5000, 9000, 5000, 2000};
            for (int i = 0; i < 5; i++)
                h()->stFocusBlock[f].curve[0].pt[i] = {k[i], 252 + 24 * i, 0};
        }
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    bench::Core core;
    ZelAFDeviceImpl table;
};

TEST(TripHelpers, RatioLevels)
{
    const int cases[][2] = {{20, 0}, {21, 1}, {50, 1}, {79, 2}, {80, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(c[1], AFRatioLevel(c[0], 100)) << c[0];
}

TEST(TripHelpers, ReverseAndTripEnd)
{
    vcm_info_t v = {};
    v.offsetInit = 100;
    v.fullRange = 700;
    v.coarseStep = 24;
    af_trip_t t = {};
    t.dir = 1;
    const af_top_t p = {0, 300};
    AFSetTripByDirection(&v, &t, &p);
    EXPECT_EQ(300, t.start_pos);
    EXPECT_EQ(700, t.end_pos);
    EXPECT_EQ(24, t.step);
    EXPECT_EQ(1, AFIsTripEnd(&t, 700));
    EXPECT_EQ(0, AFIsTripEnd(&t, 300));
    AFReverseTrip(&v, &t, 420);
    EXPECT_EQ(-1, t.dir);
    EXPECT_EQ(420, t.start_pos);
    EXPECT_EQ(100, t.end_pos);
    EXPECT_EQ(1, AFIsTripEnd(&t, 100));
    EXPECT_EQ(0, AFIsTripEnd(&t, 700));
}

TEST_F(Search, NextCodeStaysInsideTheTripAndSetsTheSkipFrames)
{
    af_trip_t &t = h()->trip[0];
    t = {};
    t.start_pos = 100;
    t.end_pos = 700;
    t.dir = 1;
    int32_t next = 0;
    h()->stage[0] = 4;
    EXPECT_EQ(1, AFGetNextCode(0, &t, 300, 1, &next, h()));
    EXPECT_EQ(324, next);
    EXPECT_EQ(1, h()->skip_frames[0]);
    EXPECT_EQ(0, AFGetNextCode(0, &t, 690, 1, &next, h()));
    EXPECT_EQ(700, next);  // clamped
    EXPECT_EQ(0, AFGetNextCode(0, &t, 700, 1, &next, h()));
    EXPECT_EQ(700, next);
    EXPECT_TRUE(bench::logged("wrong diretion!!"));
    EXPECT_EQ(0, AFGetNextCode(0, &t, 100, -1, &next, h()));
    EXPECT_EQ(100, next);
    // Single-frame AF measures the frame after each step: nothing is skipped
    // in Try or Coarse.
    for (int stage : {2, 4}) {
        h()->stage[0] = stage;
        core.ctrl[0].single_frame_af = 1;
        EXPECT_EQ(1, AFGetNextCode(0, &t, 300, 1, &next, h()));
        EXPECT_EQ(0, h()->skip_frames[0]) << stage;
        core.ctrl[0].single_frame_af = 0;
        EXPECT_EQ(1, AFGetNextCode(0, &t, 300, 1, &next, h()));
        EXPECT_EQ(1, h()->skip_frames[0]) << stage;
    }
    h()->iFps = 100;
    h()->stage[0] = 7;
    AFGetNextCode(0, &t, 300, -1, &next, h());
    EXPECT_EQ(3, h()->skip_frames[0]);
    EXPECT_EQ(276, next);
}

TEST_F(Search, AdjustCurrCodeSnapsOntoTheGrid)
{
    vcm_info_t v = core.vcm[0];
    v.strideOffset = 0;
    v.normalStrideRatio = 16;
    EXPECT_EQ(172, AFAdjustCurrCode(&v, 180, h()));
    EXPECT_EQ(100, AFAdjustCurrCode(&v, 100, h()));
    v.strideOffset = 96;  // separator 196: below it the coarse grid, above it strides of 24 x 32 / 16
    h()->eFocusMode = 5;
    EXPECT_EQ(172, AFAdjustCurrCode(&v, 190, h()));
    EXPECT_EQ(244, AFAdjustCurrCode(&v, 260, h()));
    v.coarseStep = 0;  // no grid: the code stays
    EXPECT_EQ(190, AFAdjustCurrCode(&v, 190, h()));
}

TEST_F(Search, SearchStepDispatchesAndKeepsTheLastContrast)
{
    af_trip_t &t = h()->trip[0];
    t = {};
    t.start_pos = 100;
    t.end_pos = 700;
    t.dir = 1;
    t.top = {1000, 300};
    h()->last_contrast[0] = 900;
    af_top_t p = {1500, 324};
    int32_t out = 5;
    EXPECT_EQ(4, AFSearchTopCode(0, h(), &t, &p, &out));  // rising: up
    EXPECT_EQ(-1, out);
    EXPECT_EQ(1500, h()->last_contrast[0]);
    EXPECT_EQ(1500, t.top.contrast);
    af_top_t edge = {2000, 700};
    EXPECT_EQ(7, AFSearchTopCode(0, h(), &t, &edge, &out));  // at the trip end: edge
    EXPECT_EQ(700, t.top.code);
}

TEST_F(Search, PointLightPeakRefinement)
{
    // Fewer than four points: no point is tested, only a top beyond the end moves.
    auto few = curve_of({{100, 10}, {124, 50}, {148, 20}});
    af_trip_t t = {};
    t.top = {0, 0};
    LightChooseCode(few.data(), &t, 5, 2);
    EXPECT_EQ(148, t.top.code);
    EXPECT_EQ(20, t.top.contrast);
    // Rule A at point 2 (not the top index): the weighted code of points 1..3.
    auto c = curve_of({{100, 100}, {124, 100}, {148, 1000}, {172, 400}, {196, 300}, {220, 200}});
    t.top = {0, 0};
    LightChooseCode(c.data(), &t, 0, 5);
    // Weights 5 x own - 2 x others: only point 2's is positive (4000).
    EXPECT_EQ(4000 * 148 / 4001, t.top.code);
    EXPECT_EQ(0, t.top.contrast);
}

TEST_F(Search, HistogramMeasures)
{
    int32_t hist[32] = {};
    hist[0] = 99;
    hist[30] = 1;
    int32_t ratio = -1;
    AFCalHistRatio(hist, &ratio);
    EXPECT_EQ(0, ratio);  // 100 x 1 / 101
    hist[31] = 100;
    AFCalHistRatio(hist, &ratio);
    EXPECT_EQ(50, ratio);  // 100 x 101 / 201
    int32_t n = -1;
    AFCalLightNum(hist, 0.0f, &n);
    EXPECT_EQ(0, n);
    hist[29] = 99;
    AFCalLightNum(hist, 2.0f, &n);
    EXPECT_EQ(400, n);
}

TEST_F(Search, FaceLargeWindowRules)
{
    h()->iDmapDist = 2000;
    h()->iLaserDis = 0;
    h()->mFocusRect.width = 100;
    // Far scene, small face: the large window when its top is not above the normal one.
    EXPECT_EQ(1, AfFaceIsUseLargeWinArray(h(), 0, 5000, 200, 190));
    // A laser distance of 1 mm is a laser reading, not "no laser".
    h()->iLaserDis = 1;
    h()->ae_expo_value = 0x1000;
    EXPECT_EQ(0, AfFaceIsUseLargeWinArray(h(), 0, 5000, 200, 190));
    // Near the OTP end the large window is taken.
    EXPECT_EQ(1, AfFaceIsUseLargeWinArray(h(), 0, 5000, 560, 500));
    // Bright histogram top with enough samples.
    h()->iBinEnd = 31;
    h()->stStatCopy[0].g_hist[31] = 40;
    EXPECT_EQ(1, AfFaceIsUseLargeWinArray(h(), 0, 5000, 300, 300));
    h()->iBinEnd = 99;  // outside the histogram: the bin is kept inside
    EXPECT_EQ(1, AfFaceIsUseLargeWinArray(h(), 0, 5000, 300, 300));
}

TEST_F(Search, WeightedLargeCurveNeverReadsPastTheCurve)
{
    h()->face.bLargeWinPreferred = 0;
    // Equal tops at the last point of both curves: no neighbour beyond it.
    auto n = curve_of({{100, 10}, {124, 20}, {148, 30}});
    auto g = curve_of({{100, 10}, {124, 20}, {148, 30}});
    EXPECT_EQ(0, isWeightedLargeAray(n.data(), g.data(), 2, 2, 3, h(), 5000, 0));
    // Inside, with the large curve rising after its top... equal codes: blend.
    auto n2 = curve_of({{148, 100}, {172, 200}, {196, 100}});
    auto g2 = curve_of({{148, 100}, {172, 200}, {196, 150}});
    EXPECT_EQ(1, isWeightedLargeAray(n2.data(), g2.data(), 1, 1, 3, h(), 5000, 0));
}

TEST_F(Search, FaceJudgementWithUnequalCountsKeepsTheFocusBlock)
{
    h()->stFocusBlock[0].curr_pos = {1, 1};
    auto n = curve_of({{148, 100}, {172, 300}, {196, 100}, {220, 50}});
    auto g = curve_of({{148, 100}, {148, 300}, {196, 100}, {220, 50}});  // a repeated code shrinks it
    af_trip_t info = {};
    info.step_cnt = 4;
    af_top_t out = {};
    JudgeFaceContrast(n.data(), g.data(), 0, &out, &info, h());
    EXPECT_TRUE(bench::logged("size is err"));
    EXPECT_EQ(1, h()->stFocusBlock[0].curr_pos.code);
    EXPECT_EQ(300, out.contrast);
}

TEST_F(Search, FlashPreparationWaitsLongerWithoutAFace)
{
    for (int cnt : {10, 20}) {
        SCOPED_TRACE(cnt);
        h()->bNeedAssistFlash = 1;
        h()->stAELock[0].bAElockFlag = 0;
        h()->ae_stable = 1;
        h()->iAssistFlashFrameCnt[0] = cnt;
        g_slots.fd = {0, 0, 0, 0};
        EXPECT_EQ(1, FocusPrepareAE(0, h()));
        EXPECT_EQ(1, h()->stAELock[0].bAElockFlag);
        EXPECT_EQ(cnt + 1 <= 14 ? 6 : 3, h()->stFocusBlock[0].infinite_wait_frame_cnt);
    }
    EXPECT_EQ("slot 18 (0, 1)", g_slots.calls.back());
    // A failed face read keeps the flash face.
    h()->face.flash_face = {1, 2, 3, 4};
    g_slots.fd_ret = -1;
    h()->stAELock[0].bAElockFlag = 1;
    EXPECT_EQ(1, FocusPrepareAE(0, h()));
    EXPECT_TRUE(bench::logged("get flash face area failed"));
    EXPECT_EQ(3, h()->face.flash_face.width);
}

TEST_F(Search, FlashPreparationLocksAeOnceReadyOrAfterTheLongWait)
{
    // Ready: AE stable after more than four flash frames; or more than 24 frames waited.
    struct Case {
        int32_t stable, cnt, locks;
    } cases[] = {{1, 4, 0}, {1, 5, 1}, {0, 24, 0}, {0, 25, 1}};
    for (const Case &k : cases) {
        h()->bNeedAssistFlash = 1;
        h()->stAELock[0].bAElockFlag = 0;
        h()->ae_stable = k.stable;
        h()->iAssistFlashFrameCnt[0] = k.cnt;
        g_slots.fd = {0, 0, 0, 0};
        EXPECT_EQ(k.locks, FocusPrepareAE(0, h())) << k.stable << "/" << k.cnt;
        EXPECT_EQ(k.locks, h()->stAELock[0].bAElockFlag) << k.stable << "/" << k.cnt;
        EXPECT_EQ(k.cnt + 1, h()->iAssistFlashFrameCnt[0]);
    }
}

TEST_F(Search, OpenCameraPreparationLocksAeAfterTheWait)
{
    h()->iOpenCameraTrigger = 1;
    h()->ae_cur_lum = 100;
    h()->ae_target_lum = 50;  // a big difference
    h()->currLum = 0x77;      // the frame's AE luminance, which the wait line prints
    h()->stAELock[0].waitCnt = 19;
    EXPECT_EQ(0, FocusPrepareAE(0, h()));
    EXPECT_EQ(0, h()->stAELock[0].bAElockFlag);
    EXPECT_TRUE(bench::logged_by("FocusPrepareAE", "[smartAf]FocusPrepareAE: currLum:0x77, targetLum:0x32"));
    h()->stAELock[0].waitCnt = 20;
    EXPECT_EQ(1, FocusPrepareAE(0, h()));  // waited long enough: go on
    EXPECT_EQ(1, h()->stAELock[0].bAElockFlag);
}

TEST_F(Search, EndOfARunClosesTheFlow)
{
    h()->stFocusBlock[1].curr_pos = {5000, 321};
    h()->enlarge_flag[1] = 1;
    h()->mFocusRect = {10, 20, 30, 40};
    h()->multiFrame[1] = 1;
    EXPECT_EQ(0, FocusProcessEnd(1, h()));
    EXPECT_EQ(321, core.ctrl[1].runClearWords[0]);
    EXPECT_EQ(0, h()->enlarge_flag[1]);
    EXPECT_EQ(0x04, h()->exifWork.flagA & 0x0c);
    EXPECT_EQ(30, h()->win.cur.stNormalRect[1].width);
    EXPECT_EQ(1, h()->stFocusBlock[1].bRunDone);
    EXPECT_EQ(0, h()->multiFrame[1]);
    EXPECT_TRUE(bench::logged("Real_code:0x14d=333"));

    h()->eFocusMode = 6;
    h()->stage[0] = 15;
    EXPECT_EQ(0, FocusProcessSetResult(0, h()));
    EXPECT_EQ(0, h()->stage[0]);
    EXPECT_EQ(2, h()->eFocusState);
    EXPECT_EQ(1, h()->run.iFocusFail[0]);   // status 2: the flow's focus-fail flag
}

TEST_F(Search, WaitStageMovesToTheStoredStage)
{
    af_focus_block_t &b = h()->stFocusBlock[0];
    b.next_stage = 4;
    b.infinite_wait_frame_cnt = 0;
    b.curr_pos = {0, 300};
    h()->stage[0] = 3;
    af_trip_t &t = h()->trip[0];
    t = {};
    t.dir = 1;
    t.top = {800, 280};
    t.step_cnt = 6;
    b.iCoarseCnt = 3;
    FocusProcessWaitStable(0, h());
    EXPECT_EQ(4, h()->stage[0]);
    EXPECT_EQ(0, t.hold_cnt);
    EXPECT_EQ(280, t.histtop.code);
    EXPECT_EQ(280, t.start_pos);  // the restarted trip starts at the trip's top, not at the lens
    // The lens has settled: the single-frame correction starts after the
    // first step of the new stage.
    EXPECT_EQ(7, core.ctrl[0].iStepNum);
    EXPECT_EQ(0, b.iCoarseCnt);
}

TEST_F(Search, FocusQualityGate)
{
    EXPECT_EQ(-1, OruAFCheckFocusQuality(nullptr));
    h()->iSingalOrDualMode = 1;
    h()->eRelType = 1;
    h()->exifWork.flagC = 1 | (1 << 3);
    clean_peaks();
    EXPECT_EQ(0, OruAFCheckFocusQuality(h()));
    // The run type comes from the frame's focus type: a touch run never feeds the base, a
    // continuous one does, whatever the window word holds.
    OruAFRecordRealType(2, h());
    EXPECT_EQ(1, OruAFCheckFocusQuality(h()));
    EXPECT_TRUE(bench::logged("check fail caf"));
    OruAFRecordRealType(3, h());
    h()->windowWord = 0;
    EXPECT_EQ(0, OruAFCheckFocusQuality(h()));
    h()->face.bFaceDetect = 1;
    EXPECT_EQ(1, OruAFCheckFocusQuality(h()));
    h()->face.bFaceDetect = 0;
    // A top at the first step never feeds the base.
    h()->stFocusBlock[1].curve[0].pt[0].contrast = 9000;
    EXPECT_EQ(1, OruAFCheckFocusQuality(h()));
    EXPECT_TRUE(bench::logged("check fail not peak"));
}

// The curve choice of a run marks each flow's window type in the EXIF
// record. A run stopped part-way after flow 1 chose its infinity ending, then
// a clean run on both normal curves: the quality gate of the second run reads
// the types that run chose, and its end may feed the transform base.
TEST_F(Search, TheQualityGateReadsTheWindowTypesOfTheRunItJudges)
{
    clean_peaks();
    af_trip_t info = h()->trip[1], point = info;
    PushVcmInifite(1, h(), &info, &point);
    NormalAFStopFocusProcess(h());

    // The second run: laser and depth map agree with each flow's normal top.
    h()->eRelType = 1;
    h()->iSingalOrDualMode = 1;
    h()->iLaserReliable = h()->iDmapReliable = 1;
    h()->iLaserDis = h()->iDmapDist = 90;
    for (int f = 0; f < ORU_FLOWS; f++) {
        h()->usLaserEntryCode[f] = h()->usDmapCode[f] = 300;
        h()->trip[f].af_analysis = 0;
        ChoosePointCurve(f, h());
    }
    EXPECT_EQ(0x09, h()->exifWork.flagC & 0x3f);
    bench::lines().clear();
    EXPECT_EQ(0, OruAFCheckFocusQuality(h()));
    EXPECT_FALSE(bench::logged("check fail win type"));
}

// Six good continuous runs end at different distances: the first two build
// the transform base (the second finishes it, the secondary codes lying far
// apart), the next ones rectify it up to the full count. Every change goes
// out on slot 96 as the handle holds it; a touch run in between changes
// nothing.
TEST_F(Search, SixRunEndsBuildThenRectifyTheTransformBase)
{
    h()->iSingalOrDualMode = 1;
    h()->dcamera_enable = 1;
    h()->videoMode = 0;
    h()->exifWork.flagC = 1 | (1 << 3);
    h()->bDirectTransBaseGot = 1;
    h()->directTransBase = {};
    struct End {
        int type;  // the frame's focus type: 2 touch, else continuous
        uint32_t pri, sec;
    } ends[] = {{1, 300, 280}, {1, 520, 480}, {2, 400, 420}, {1, 310, 330},
                {1, 505, 455}, {1, 305, 320}, {1, 515, 470}};
    int good = 0;
    uint16_t last_min0 = 0, last_max0 = 0;
    for (const End &e : ends) {
        OruAFRecordRealType(e.type, h());
        for (int f = 0; f < ORU_FLOWS; f++) {
            h()->stFocusBlock[f].bRunDone = 1;
            af_trip_t &t = h()->trip[f];
            t.step_cnt = 5;
            t.top = {9000, int32_t(f == 0 ? e.pri : e.sec)};
            const int32_t k[5] = {2000, 5000, 9000, 5000, 2000};
            for (int i = 0; i < 5; i++)
                h()->stFocusBlock[f].curve[0].pt[i] = {k[i], t.top.code - 48 + 24 * i, 0};
        }
        h()->stFocusBlock[0].uiCurCodeBak = e.pri;
        h()->stFocusBlock[1].uiCurCodeBak = e.sec;
        const oru_direct_trans_base_t before = h()->directTransBase;
        bench::dev().sent_base.clear();
        AFPrintFocusTime(0, h());
        const oru_direct_trans_base_t &b = h()->directTransBase;
        if (e.type == 2) {
            EXPECT_EQ(0, std::memcmp(&before, &b, sizeof b)) << "a touch run changed the base";
            EXPECT_TRUE(bench::dev().sent_base.empty());
            continue;
        }
        good++;
        EXPECT_EQ(std::min(good, 5), b.codeCnt) << "run " << good;
        EXPECT_EQ(good >= 2 ? 1 : 0, b.finishflag) << "run " << good;
        // Sent exactly when the base changed (the count grows up to five).
        const bool changed = std::memcmp(&before, &b, sizeof b) != 0;
        EXPECT_TRUE(changed || good > 5) << "run " << good;
        EXPECT_EQ(changed, !bench::dev().sent_base.empty()) << "run " << good;
        if (changed) {
            ASSERT_EQ(ORU_DIRECT_TRANS_BASE_WIRE, bench::dev().sent_base.size());
            EXPECT_EQ(0, std::memcmp(&b, bench::dev().sent_base.data(), ORU_DIRECT_TRANS_BASE_WIRE)) << "run " << good;
        }
        EXPECT_EQ(0, h()->changeFlag);
        if (good > 2) {
            // Rectification keeps the secondary pair and moves a primary code
            // by at most four.
            EXPECT_EQ(280, b.mincode1);
            EXPECT_EQ(480, b.maxcode1);
            EXPECT_LE(std::abs(int(b.mincode0) - int(last_min0)), 4);
            EXPECT_LE(std::abs(int(b.maxcode0) - int(last_max0)), 4);
        }
        last_min0 = b.mincode0;
        last_max0 = b.maxcode0;
    }
    EXPECT_EQ(6, good);
    EXPECT_TRUE(bench::logged("OruAFRectifyDirectTransBase: finish flag:1 cnt:5"));
}

TEST_F(Search, FaceJudgementTakesTheLargeCurveAndStoresTheTop)
{
    // A large-curve top one coarse step above the normal one in a dim, still scene.
    auto n = curve_of({{148, 100}, {172, 300}, {196, 100}, {220, 50}});
    auto g = curve_of({{148, 100}, {172, 200}, {196, 250}, {220, 50}});
    af_trip_t info = {};
    info.step_cnt = 4;
    af_top_t out = {};
    JudgeFaceContrast(n.data(), g.data(), 0, &out, &info, h());
    // 5/-2/-2 weights over the large curve's points 1..3: 400 and 750.
    EXPECT_EQ(215800 / 1151, out.code);
    EXPECT_EQ(300, out.contrast);
    EXPECT_EQ(out.code, h()->stFocusBlock[0].curr_pos.code);
    EXPECT_EQ(4, info.step_cnt);
}

}  // namespace
