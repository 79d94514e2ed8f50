// Focus windows, statistics windows and focus values of the single-camera core.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_motion.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

class LumoWindows : public ::testing::Test {
protected:
    void SetUp() override { lbench::reset(); }
    static void preview(ST_AF_DATA_HANDLE *h, int32_t w, int32_t hh)
    {
        h->preview_width = w;
        h->preview_height = hh;
    }
    static void gsensor(ST_AF_DATA_HANDLE *h, int32_t x, int32_t y, int32_t z)
    {
        af_motion_samples_t g{};
        g.xyz[0][0] = x;
        g.xyz[0][1] = y;
        g.xyz[0][2] = z;
        std::memcpy(h->gsensor, &g, sizeof(g));
    }
    static bool eq(const af_rect_t &r, int32_t l, int32_t t, int32_t w, int32_t hh)
    {
        return r.left == l && r.top == t && r.width == w && r.height == hh;
    }
};

TEST_F(LumoWindows, DefaultWindowSizeByPreview)
{
    struct Case {
        int32_t w, h, size;
    } cases[] = {{1920, 1080, 216}, {1440, 1080, 216}, {176, 144, 140}, {192, 144, 140}, {640, 480, 160},
                 {1280, 720, 160}, {1536, 864, 160}, {800, 600, 160}, {200, 160, 140}};
    lbench::Core c;
    for (const Case &k : cases) {
        preview(c.h, k.w, k.h);
        AFSetDefaultWinSize(c.core);
        EXPECT_EQ(c.h->iDefaultWinWidth, k.size) << k.w << "x" << k.h;
        EXPECT_EQ(c.h->iDefaultWinHeight, k.size);
        EXPECT_TRUE(eq(c.h->stCenterWin, k.w / 2 - k.size / 2, k.h / 2 - k.size / 2, k.size, k.size))
            << k.w << "x" << k.h;
    }
}

TEST_F(LumoWindows, RectCheckAndOutOfFrameRectangles)
{
    lbench::Core c;
    preview(c.h, 159, 480);
    EXPECT_EQ(LumoAFRectCheck(c.core), -1);
    EXPECT_TRUE(lbench::logged("illegal preview_width 159 < 160 or 140"));
    preview(c.h, 640, 159);
    EXPECT_EQ(LumoAFRectCheck(c.core), -1);
    preview(c.h, 160, 160);
    EXPECT_EQ(LumoAFRectCheck(c.core), 0);
    // Out of the preview: the 140 centre window on that axis.
    preview(c.h, 640, 480);
    c.h->mFocusRect = {600, -5, 100, 100};
    AFFocusRectCheck(c.core);
    EXPECT_TRUE(eq(c.h->mFocusRect, 250, 170, 140, 140));
    c.h->mFocusRect = {10, 10, 100, 100};
    AFFocusRectCheck(c.core);
    EXPECT_TRUE(eq(c.h->mFocusRect, 10, 10, 100, 100));
}

// The checked rectangle is the frame's face or touch rectangle that the face
// and touch triggers read: a face reported in the frame reaches them, an
// out-of-frame one as the checked window, and no rectangle as none.
TEST_F(LumoWindows, CheckedRectangleIsTheFaceOrTouchRectangleOfTheFrame)
{
    lbench::Core c;
    preview(c.h, 640, 480);
    struct Case {
        af_rect_t in, orig;
    } cases[] = {
        {{200, 150, 120, 120}, {200, 150, 120, 120}},
        {{600, -5, 100, 100}, {250, 170, 140, 140}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &k : cases) {
        c.h->stRectOrig = {1, 2, 3, 4};
        c.h->mFocusRect = k.in;
        AFFocusRectCheck(c.core);
        EXPECT_TRUE(eq(c.h->stRectOrig, k.orig.left, k.orig.top, k.orig.width, k.orig.height))
            << c.h->stRectOrig.left << "," << c.h->stRectOrig.top << "," << c.h->stRectOrig.width << ","
            << c.h->stRectOrig.height;
    }
}

TEST_F(LumoWindows, WindowChoiceOfAFrame)
{
    lbench::Core c;
    preview(c.h, 1920, 1080);
    // A usable face: large enough and near the preview centre.
    c.h->face.bFaceDetect = 1;
    c.h->stRectOrig = {860, 440, 200, 200};
    c.h->vcm_info.faceUsableSize = 70;
    c.h->vcm_info.faceCentreTol = 0.7f;
    c.h->vcm_info.iFaceBigWinTh = 500;
    struct Case {
        af_rect_t in;
        int32_t type;
        af_rect_t out;
    } cases[] = {
        {{100, 100, 12, 12}, 1, {100, 100, 12, 12}},       // small but valid
        {{100, 100, 10, 10}, 1, {890, 470, 140, 140}},     // out of range: default
        {{0, 0, 0, 0}, 1, {852, 432, 216, 216}},           // no rectangle: centre window
        {{0, 500, 40, 40}, 2, {0, 412, 216, 216}},         // touch at the left edge
        {{1880, 1040, 30, 30}, 2, {1703, 863, 216, 216}},  // touch at the far corner
    };
    for (const Case &k : cases) {
        c.h->mFocusRect = k.in;
        AFSetDefaultWinSize(c.core);
        AFRectEvaluate(k.type, c.core);
        AFTafRectEvaluate(k.type, c.core);
        EXPECT_TRUE(eq(c.h->mFocusRect, k.out.left, k.out.top, k.out.width, k.out.height))
            << c.h->mFocusRect.left << "," << c.h->mFocusRect.top << "," << c.h->mFocusRect.width << ","
            << c.h->mFocusRect.height;
        EXPECT_EQ(c.h->eRelType, k.type);
    }
    // Night: CAF at low light uses the night window; TAF in video mode 4 does not.
    c.h->sceneFlags.bLowLightFlag = 1;
    c.h->face.bFaceDetect = 0;
    c.h->mFocusRect = {0, 0, 0, 0};
    AFRectEvaluate(1, c.core);
    EXPECT_EQ(c.h->iNightRectModify, 1);
    c.h->videoMode = 4;
    c.h->mFocusRect = {500, 500, 40, 40};
    AFTafRectEvaluate(2, c.core);
    EXPECT_EQ(c.h->iNightRectModify, 0);
}

TEST_F(LumoWindows, EnlargeAndNightWindows)
{
    lbench::Core c;
    af_rect_t r = {800, 400, 216, 216};
    AFEnlargeRect(&r, 1, 1920, 1080, 100, c.core);
    EXPECT_TRUE(eq(r, 908 - 480, 508 - 270, 960, 540));  // cut to half the preview
    r = {800, 400, 216, 216};
    AFEnlargeRect(&r, 0, 1920, 1080, 100, c.core);
    EXPECT_TRUE(eq(r, 908 - 324, 508 - 324, 648, 648));  // three times, height not cut in mode 0
    r = {0, 0, 100, 100};
    AFEnlargeRect(&r, 0, 1920, 1080, 150, c.core);     // zoomed: 140 x 140 kept in the preview
    EXPECT_TRUE(eq(r, 0, 0, 140, 140));
    c.h->vcm_info.iRangeOption = 2;
    r = {800, 400, 216, 216};
    AFEnlargeRect(&r, 0, 1920, 1080, 0, c.core);
    EXPECT_TRUE(eq(r, 908 - 240, 508 - 240, 480, 480));

    // Night window: a CAF night on a 400 x 400 preview keeps the old one, threshold 8.
    c.h->vcm_info.iRangeOption = 0;
    preview(c.h, 400, 400);
    c.h->eRelType = 1;
    c.h->iNightRectModify = 1;
    af_rect_t night = {1, 2, 3, 4};
    AFNightRect(c.core, &night);
    EXPECT_TRUE(eq(night, 1, 2, 3, 4));
    EXPECT_EQ(c.h->vcm_info.iPointLightTh, 8);
    preview(c.h, 1920, 1080);
    AFNightRect(c.core, &night);
    EXPECT_TRUE(eq(night, 720, 300, 480, 480));
    c.h->iNightRectModify = 0;
    AFNightRect(c.core, &night);
    EXPECT_EQ(c.h->vcm_info.iPointLightTh, 32);
}

TEST_F(LumoWindows, BigFaceWindowResize)
{
    lbench::Core c;
    c.h->vcm_info.iFacePullDownLow = 200;
    c.h->vcm_info.iFacePullDownHigh = 400;
    // 100 x 100 face, ratios 0.0 (= 7.0): 70 x 70 centred, before posture rules.
    gsensor(c.h, 0, 0, 980);
    af_rect_t r = {100, 100, 100, 100};
    AFResizeFaceWindow(&r, 1920, 1080, c.core);
    EXPECT_TRUE(eq(r, 115, 115, 70, 70));
    // Range mode 0, |x| > |y| and a preview 160 wide: width x 85 / 100 = 59 -> 58.
    gsensor(c.h, 980, 100, 900);
    c.h->face.pullDownflg = 0;
    r = {10, 10, 100, 100};
    AFResizeFaceWindow(&r, 160, 1080, c.core);
    EXPECT_EQ(r.width, 58);
    // Phone upright (0, 980, 50): pull-down set; a small face triples the width, cut at the edge.
    gsensor(c.h, 0, 980, 50);
    c.h->face.pullDownflg = 0;
    r = {1800, 100, 100, 100};
    AFResizeFaceWindow(&r, 1920, 1080, c.core);
    EXPECT_EQ(c.h->face.pullDownflg, 1);
    EXPECT_EQ(r.width, 1920 - r.left);
    // (400, 980, 0) neither sets nor clears it; (600, 600, 0) clears it.
    gsensor(c.h, 400, 980, 0);
    r = {100, 100, 100, 100};
    AFResizeFaceWindow(&r, 1920, 1080, c.core);
    EXPECT_EQ(c.h->face.pullDownflg, 1);
    gsensor(c.h, 600, 600, 0);
    r = {100, 100, 100, 100};
    AFResizeFaceWindow(&r, 1920, 1080, c.core);
    EXPECT_EQ(c.h->face.pullDownflg, 0);
    EXPECT_EQ(r.width, 70);
}

TEST_F(LumoWindows, FaceBigWindowStaysInThePreview)
{
    lbench::Core c;
    c.h->vcm_info.iFacePullDownLow = 200;
    c.h->vcm_info.iFacePullDownHigh = 400;
    c.h->face.pullDownflg = 1;
    gsensor(c.h, 0, 980, 0);
    af_rect_t face = {1700, 900, 200, 160};
    af_rect_t big;
    AFResizeFaceBigWindow(&face, &big, 1920, 1080, c.core);
    EXPECT_GE(big.left, 0);
    EXPECT_GE(big.top, 0);
    EXPECT_LE(big.left + big.width, 1920);
    EXPECT_LE(big.top + big.height, 1080);
    // A face at or above the upper bound: k2 = 0, the top does not move up.
    c.h->vcm_info.iRangeOption = 8;
    face = {400, 400, 400, 400};
    AFResizeFaceBigWindow(&face, &big, 1920, 1080, c.core);
    EXPECT_EQ(big.top, 400 + 200 - 140);
    EXPECT_EQ(big.left, 400 + 200 - 140 + 3 * 140);
}

TEST_F(LumoWindows, LandmarkRectangle)
{
    lbench::Core c;
    preview(c.h, 1920, 1080);
    // Eyes level at 100 apart, mouth 60 below the midpoint.
    const int32_t lm[6] = {200, 300, 300, 300, 250, 360};
    EXPECT_EQ(is_landmark_reliable(lm), 0);
    af_rect_t out;
    ASSERT_EQ(convert_landmark_to_rect(c.core, lm, nullptr, &out), 0);
    EXPECT_TRUE(eq(out, 167, 235, 166, 110));
    // Unreliable: a point at (0, 0) or two equal points.
    const int32_t zero[6] = {0, 0, 300, 300, 250, 360};
    const int32_t same[6] = {200, 300, 200, 300, 250, 360};
    EXPECT_EQ(is_landmark_reliable(zero), -1);
    EXPECT_EQ(is_landmark_reliable(same), -1);
    // Near the right edge the rectangle ends 2 pixels inside the preview.
    const int32_t edge[6] = {1800, 300, 1900, 300, 1850, 360};
    ASSERT_EQ(convert_landmark_to_rect(c.core, edge, nullptr, &out), 0);
    EXPECT_EQ(out.left + out.width, 1918);
    // An empty box is refused.
    const int32_t flat[6] = {200, 300, 300, 300, 250, 300};
    EXPECT_EQ(convert_landmark_to_rect(c.core, flat, nullptr, &out), -1);
}

TEST_F(LumoWindows, StatisticsWindowsAndOperators)
{
    lbench::Core c;
    AFFilterConfig cfg;
    std::memset(&cfg, 0x5a, sizeof(cfg));
    const AFFilterConfig before = cfg;
    for (int32_t idx : {1, 5, 7}) {
        LumoAFConfigArithmetic(c.core, &cfg, idx);
        EXPECT_EQ(std::memcmp(&cfg, &before, sizeof(cfg)), 0) << idx;
    }
    LumoAFConfigArithmetic(c.core, &cfg, 6);
    EXPECT_EQ(cfg.filter_x_h[0], 128);
    EXPECT_EQ(cfg.filter_x_h[4], -128);
    EXPECT_EQ(cfg.filter_y_v[4], -128);
    EXPECT_EQ(cfg.filter_x_v[2], 51);
    EXPECT_EQ(cfg.square_en, 1);
    EXPECT_EQ(cfg.hist_shift, 7);
    LumoAFConfigArithmetic(c.core, &cfg, 2);
    EXPECT_EQ(cfg.square_en, 0);
    EXPECT_EQ(cfg.filter_x_h[2], 128);

    // Touch at night: the window in use as window 1, a 72 zone centred on it.
    preview(c.h, 1920, 1080);
    c.h->rect_used = {100, 100, 216, 216};
    c.h->pRectUsed = &c.h->rect_used;
    c.h->iNightRectModify = 1;
    c.h->eRelType = 2;
    ASSERT_EQ(AFContrastSetWindow(c.core), 0);
    auto has = [](int32_t w, int32_t l, int32_t t, int32_t wd, int32_t ht) {
        for (const auto &a : dev().stat_areas)
            if (a[0] == w && a[1] == l && a[2] == t && a[3] == wd && a[4] == ht)
                return true;
        return false;
    };
    EXPECT_TRUE(has(1, 100, 100, 216, 216));
    EXPECT_TRUE(has(2, 172, 172, 72, 72));
    EXPECT_EQ(c.h->pd.iSetParaSkipFrames, 3);
    // Continuous at night: the night window as window 4, a 120 zone centred on the preview.
    dev().stat_areas.clear();
    c.h->eRelType = 1;
    c.h->rect_night = {720, 300, 480, 480};
    c.h->bFirstTrigger = 1;
    c.h->pd.iSetParaSkipFrames = 0;
    ASSERT_EQ(AFContrastSetWindow(c.core), 0);
    EXPECT_TRUE(has(4, 720, 300, 480, 480));
    EXPECT_TRUE(has(2, 900, 480, 120, 120));
    EXPECT_EQ(c.h->pd.iSetParaSkipFrames, 0);  // first trigger pending: no skip
    // A face: no skip frames either, with range option 0.
    c.h->bFirstTrigger = 0;
    c.h->face.bFaceDetect = 1;
    ASSERT_EQ(AFContrastSetWindow(c.core), 0);
    EXPECT_EQ(c.h->pd.iSetParaSkipFrames, 0);
    // A refused window: error stage.
    dev().stat_area_ret = -1;
    c.h->face.bFaceDetect = 0;
    EXPECT_EQ(AFContrastSetWindow(c.core), -1);
    EXPECT_EQ(c.h->MStage, 5);
}

TEST_F(LumoWindows, DeviceInformationAndFocusValues)
{
    lbench::Core c;
    dev().fps = 0;
    ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
    EXPECT_EQ(c.h->iFps, 30);
    EXPECT_EQ(c.h->iso, 32);
    EXPECT_EQ(c.h->iAWBratio, 256);
    EXPECT_FLOAT_EQ(c.h->fCropAreaRatio, 1.0f);
    EXPECT_EQ(c.h->face.bLandmarkRectValid, 0);
    // Video mode 4 in stage 1: coarse step = normal step / 8.
    dev().video_mode = 4;
    c.h->stage = 1;
    ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
    EXPECT_EQ(c.h->vcm_info.coarseStep, 4);
    c.h->stage = 4;
    ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
    EXPECT_EQ(c.h->vcm_info.coarseStep, 16);
    // Essential reads fail the stage.
    dev().gain = 0;
    EXPECT_EQ(LumoAFGetDeviceInfo(0, c.core), -1);
    EXPECT_TRUE(lbench::logged("illegal ae_gain 0"));
    dev().gain = 256;
    dev().crop_w = 0;
    EXPECT_EQ(LumoAFGetDeviceInfo(0, c.core), -1);
    dev().crop_w = 1920;

    // Focus values: sum << 4 / pixels, signed; point light shifts by 11; a
    // sum past 64 or int32 bits saturates; an empty window stops the
    // computation.
    c.h->rect_used = {0, 0, 100, 100};
    c.h->pRectUsed = &c.h->rect_used;
    c.h->stZoneWin2 = {0, 0, 72, 72};
    c.h->stLargeWin3 = {0, 0, 300, 300};
    dev().stat_override[1] = 10000;
    dev().stat_override[2] = 72 * 72;
    ASSERT_EQ(LumoAFGetISPDATA(0, c.core), 0);
    EXPECT_EQ(c.h->iFvFocus, 16);
    EXPECT_EQ(c.h->iFvZone, 16);
    c.h->point_light_Flag = 1;
    ASSERT_EQ(LumoAFGetISPDATA(0, c.core), 0);
    EXPECT_EQ(c.h->iFvFocus, 2048);
    c.h->point_light_Flag = 0;
    dev().stat_override[1] = static_cast<uint64_t>(-10000LL);  // a negative sum keeps its sign
    ASSERT_EQ(LumoAFGetISPDATA(0, c.core), 0);
    EXPECT_EQ(c.h->iFvFocus, -16);
    dev().stat_override[1] = 0x8000000000000000ull;  // shifted, it leaves 64 bits
    ASSERT_EQ(LumoAFGetISPDATA(0, c.core), 0);
    EXPECT_EQ(c.h->iFvFocus, INT32_MIN);
    dev().stat_override[1] = 0x0fffffffffffffffull;
    ASSERT_EQ(LumoAFGetISPDATA(0, c.core), 0);
    EXPECT_EQ(c.h->iFvFocus, INT32_MAX);
    c.h->stZoneWin2 = {0, 0, 0, 72};
    EXPECT_EQ(LumoAFGetISPDATA(0, c.core), -1);
    EXPECT_TRUE(lbench::logged("iResize 10000 iZonSize 0 iLargeSize 90000"));
}

// The g-sensor block as the sensor hub reports it: a frame of more than the
// seven samples the block holds repeats the reference in the g-sensor path
// (not the mean of the first seven).
TEST_F(LumoWindows, GsensorFrameOfEightSamplesRepeatsTheReference)
{
    lbench::Core c;
    vcm_info_t &v = c.h->vcm_info;
    v.iSceneCompareStartFrame = 2;
    v.iSceneCompareEndFrame = 4;
    c.h->stSceneDet.focus_stat_frames = 10;
    for (int a = 0; a < 3; a++)
        c.h->stMotionDet.stGsenRef[a] = 40;
    dev().gsensor_count = 8;
    ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
    AFGsensorDataUpdate(c.core);
    for (int a = 0; a < 3; a++)
        EXPECT_EQ(c.h->stMotionDet.stGsenCur[a], 40) << a;
    dev().gsensor_count = 7;
    ASSERT_EQ(LumoAFGetDeviceInfo(0, c.core), 0);
    AFGsensorDataUpdate(c.core);
    EXPECT_EQ(c.h->stMotionDet.stGsenCur[2], 980 / 7);
}

}  // namespace

namespace {

// The histogram window alone: one slot-64 call, nothing else programmed; a
// refused window is reported.
TEST_F(LumoWindows, HistogramWindowOnlyInTheAdjustment)
{
    lbench::Core c;
    dev().trace.clear();
    const af_rect_t r{100, 120, 200, 160};
    EXPECT_EQ(LumoAFOnlySetWindowInAdjust(c.core, &r), 0);
    EXPECT_EQ(dev().trace, std::vector<std::string>{"slot 64"});
    dev().hist_ret = -1;
    EXPECT_EQ(LumoAFOnlySetWindowInAdjust(c.core, &r), -1);
    EXPECT_TRUE(lbench::logged("[smartAf]AFOnlySetWindowInAdjust: err in af_set_hist_window"));
}

// The window slots follow the rectangle in use (normal slots) and the focus
// window (zone slots).
TEST_F(LumoWindows, SyncedStatisticsWindows)
{
    lbench::Core c;
    ST_AF_DATA_HANDLE *h = c.h;
    h->rect_used = {10, 20, 30, 40};
    h->pRectUsed = &h->rect_used;
    h->stFocusWin0 = {50, 60, 70, 80};
    AFSyncStatWindows(c.core);
    for (const af_rect_t *r : {&h->stNormalWin1, &h->stWin5, &h->stNormalRect})
        EXPECT_TRUE(eq(*r, 10, 20, 30, 40));
    for (const af_rect_t *r : {&h->stZoneWin2, &h->stWin6, &h->stZoneRect})
        EXPECT_TRUE(eq(*r, 50, 60, 70, 80));
    h->mFocusRect = {1, 2, 3, 4};
    h->pRectUsed = &h->mFocusRect;
    AFSyncStatWindows(c.core);
    EXPECT_TRUE(eq(h->stWin5, 1, 2, 3, 4));
}

// With face option bit 1 the face judgement hands out the first 16 points of
// the AP curve; without it the export stays as it was.
TEST_F(LumoWindows, FaceJudgementExportsTheApCurve)
{
    for (const uint32_t bits : {0u, 2u}) {
        lbench::Core c;
        ST_AF_DATA_HANDLE *h = c.h;
        h->vcm_info.faceOptionBits = bits;
        for (int i = 0; i < 20; i++)
            h->apNormal.pt[i] = {1000 + i, 200 + 16 * i, 0};
        h->ap_step_cnt = 20;
        af_point_t a[AF_CURVE_POINTS] = {}, b[AF_CURVE_POINTS] = {};
        for (int i = 0; i < 5; i++) {
            a[i] = {500 + 100 * (i < 3 ? i : 4 - i), 200 + 32 * i, 0};
            b[i] = a[i];
        }
        af_trip_t rec{};
        rec.step_cnt = 5;
        af_point_t out{};
        JudgeFaceContrast(a, b, 0, &out, &rec, c.core);
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(h->apCurveExport[i].contrast, bits ? 1000 + i : 0) << bits << " " << i;
            EXPECT_EQ(h->apCurveExport[i].code, bits ? 200 + 16 * i : 0) << bits << " " << i;
        }
    }
}

}  // namespace
