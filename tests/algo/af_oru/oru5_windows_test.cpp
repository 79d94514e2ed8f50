// Focus windows, focus values and device information of the dual-camera core.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_devinfo.h"
#include "algo/af/oru/oru_face_trig.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/core/core_fakes.h"
#include "algo/af/oru/oru_fv.h"
#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_windows.h"
#include "oru5_world.h"

namespace {

bool same(const af_rect_t &a, const af_rect_t &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        oru5::reset();
        h->preview_width = 1920;
        h->preview_height = 1080;
        h->iZoom = 100;
        h->eRelType = 1;
        h->LastFocusAfType = 1;
    }
    oru5::Rig rig;
    ST_AF_DATA_HANDLE *h = rig.h;
};

// The spare posture offset: offsetInit comes down by the tuning's offset
// onto a multiple of 16; the gravity sample goes to bytes 4..15 of the
// flow's debug record.
TEST_F(Frame, PoseOffsetLowersTheRangeStartOntoSixteen)
{
    struct Case {
        int32_t offset, start, lowered;
    } cases[] = {{30, 200, 160}, {40, 100, 48}, {40, 40, 0}, {40, 30, 0}, {0, 175, 160}};
    h->gsensor_xyz.xyz[0][0] = 11;
    h->gsensor_xyz.xyz[0][1] = -22;
    h->gsensor_xyz.xyz[0][2] = 33;
    for (const Case &k : cases) {
        h->vcm_info.iPosOffsetBase = k.offset;
        rig.core.vcm[1].offsetInit = k.start;
        OruAFGetPoseOffset(h, 1);
        EXPECT_EQ(k.lowered, rig.core.vcm[1].offsetInit) << k.offset << "/" << k.start;
    }
    int32_t g[3];
    std::memcpy(g, reinterpret_cast<const uint8_t *>(&h->debugRecord[1]) + 4, sizeof g);
    EXPECT_EQ(11, g[0]);
    EXPECT_EQ(-22, g[1]);
    EXPECT_EQ(33, g[2]);
    EXPECT_EQ(0, h->debugRecord[0].poseGsensor[0]);
}

TEST_F(Frame, DefaultWindowEdgeFollowsThePreview)
{
    const struct {
        int32_t w, ht, large_default, edge;
    } rows[] = {{1920, 1080, 0, 360}, {1920, 1080, 1, 216}, {1440, 1080, 0, 360}, {960, 720, 0, 360},
                {1280, 720, 0, 140},  {640, 480, 0, 140},   {1152, 864, 0, 140}, {176, 144, 0, 140}};
    for (const auto &r : rows) {
        h->preview_width = r.w;
        h->preview_height = r.ht;
        h->iLargeDefaultWin = r.large_default;
        AFSetDefaultWinSize(h);
        EXPECT_EQ(h->iDefWinW, r.edge) << r.w << "x" << r.ht;
        EXPECT_EQ(h->iDefWinH, r.edge) << r.w << "x" << r.ht;
    }
}

TEST_F(Frame, ContinuousRunWithoutFaceUsesTheCentredDefaultWindow)
{
    OruAFRectProtectAndEvalue(0, 1, h);
    EXPECT_TRUE(same(h->win.cur.stNormalRect[0], {781, 361, 360, 360}));
    EXPECT_TRUE(same(h->stTriggerRect, {780, 360, 360, 360}));
    EXPECT_TRUE(same(h->stCenterRect, {781, 361, 360, 360}));
    EXPECT_TRUE(same(h->win.cur.stZoneRect[0], {925, 505, 72, 72}));
    // A 360 window enlarges to 648 around its corner-based centre.
    EXPECT_TRUE(same(h->win.cur.stEnlargeRect1[0], {781 + 108 - 324, 361 + 108 - 324, 648, 648}));
    EXPECT_EQ(h->win.cur.stEnlargeRect2[0].width, 1080);
    EXPECT_EQ(h->win.cur.stEnlargeRect2[0].height, 1080);
    h->iNightRectModify = 1;
    OruAFRectProtectAndEvalue(0, 1, h);
    EXPECT_TRUE(same(h->win.cur.stLargeRect[0], {960 - 239, 540 - 239, 480, 480}));
    EXPECT_TRUE(same(h->win.cur.stZoneRect[0], {921, 501, 80, 80}));
}

TEST_F(Frame, RectanglesOutsideThePreviewAreReplaced)
{
    h->mFocusRect = {1900, 100, 100, 100};
    AFRectProtect(h);
    EXPECT_TRUE(same(h->mFocusRect, {960 - 69, 100, 140, 100}));
    EXPECT_TRUE(same(h->stRectOrig, h->mFocusRect));
    h->mFocusRect = {10, -5, 100, 100};
    AFRectProtect(h);
    EXPECT_TRUE(same(h->mFocusRect, {10, 540 - 69, 100, 140}));
}

TEST_F(Frame, TouchWindowIsAtMost215AndClippedAtTheCorner)
{
    af_rect_t r = {900, 500, 100, 100};
    AFCenterFixedRect(&r, h);
    EXPECT_TRUE(same(r, {842, 442, 215, 215}));
    r = {0, 0, 40, 40};
    AFCenterFixedRect(&r, h);
    EXPECT_TRUE(same(r, {0, 0, 127, 127}));
    r = {1900, 1060, 20, 20};
    AFCenterFixedRect(&r, h);
    EXPECT_EQ(r.left + r.width, 1920);
    EXPECT_EQ(r.top + r.height, 1080);
}

TEST_F(Frame, ZoomSquareOnlyBetween101And400)
{
    const struct {
        int32_t zoom, width;
    } rows[] = {{100, 216}, {401, 216}, {200, 323}, {400, 431}, {101, 269}};
    for (const auto &r : rows) {
        af_rect_t rect = {800, 400, 216, 216};
        AFZoomRectEvaluate(&rect, r.zoom, h);
        // The zoom edge is trunc(216 x (1 + zoom / 400)); the square spans edge - 1 pixels.
        EXPECT_EQ(rect.width, r.width) << r.zoom;
        EXPECT_EQ(rect.height, r.width) << r.zoom;
    }
}

TEST_F(Frame, FaceWindowMustBeLargeAndCentred)
{
    const struct {
        af_rect_t orig;
        int result;
    } rows[] = {
        {{925, 505, 70, 70}, -1},  // too small
        {{925, 515, 71, 50}, 0},   // wide enough
        {{925, 505, 0, 70}, -1},   // empty
        {{10, 10, 200, 200}, -1},  // at the edge
        {{860, 440, 200, 200}, 0},
    };
    for (const auto &r : rows) {
        h->stRectOrig = r.orig;
        EXPECT_EQ(OruAFFaceWinCheck(h), r.result) << r.orig.left << "," << r.orig.width;
    }
}

// Face smoothing: the first face of a sequence is recorded as the initial
// face; a following face close to the smoothed one and to the initial one is
// smoothed (5 parts old, 3 parts new) and its change kept in iDelta.
TEST_F(Frame, AFaceNearTheFirstOneIsSmoothed)
{
    h->gsensor_xyz.xyz[0][0] = 5;  // no side view: the face window is the shrunk face
    h->gsensor_xyz.xyz[0][1] = 5;
    const af_rect_t faces[] = {{860, 440, 200, 200}, {872, 440, 200, 200}};
    for (const af_rect_t &f : faces) {
        oru5::world().fd_rect = f;
        h->mFocusRect = f;
        OruAFRectProtectAndEvalue(0, 1, h);
    }
    // Shrunk faces: {880, 460, 160, 160} then {892, 460, 160, 160}.
    EXPECT_TRUE(same(h->iInitFace, {880, 460, 160, 160}));
    EXPECT_TRUE(same(h->iPreFace, {884, 460, 160, 160}));  // (5 x 880 + 3 x 892) / 8
    EXPECT_EQ(4, h->iDelta[0]);
    EXPECT_TRUE(core_fakes::count_lines("iInitFace[880,460,160,160]") > 0);
}

// Prepare and a face lost to a moving phone forget the smoothed and the
// initial face; the large face window stays for the laser overlap.
TEST_F(Frame, PrepareAndALostFaceForgetTheSmoothedAndTheInitialFace)
{
    for (int path = 0; path < 2; path++) {
        h->iPreFace = h->iInitFace = h->faceBigWin = af_rect_t{0, 0, 0, 0};
        const af_rect_t f = {860, 440, 200, 200};
        oru5::world().fd_rect = f;
        h->mFocusRect = f;
        OruAFRectProtectAndEvalue(0, 1, h);
        ASSERT_NE(0, h->iInitFace.width);
        ASSERT_NE(0, h->iPreFace.width);
        const af_rect_t big = h->faceBigWin;
        ASSERT_NE(0, big.width);
        if (path == 0) {
            ASSERT_EQ(0, NormalPrepare(&rig.table));
        } else {
            h->face.bFaceDetect = 0;  // already cleared by the frames without the face
            h->bPhoneIsMoving = 1;
            OruAFFaceDisappearHandle(h);
        }
        EXPECT_TRUE(same(h->iPreFace, {0, 0, 0, 0})) << path;
        EXPECT_TRUE(same(h->iInitFace, {0, 0, 0, 0})) << path;
        EXPECT_TRUE(same(h->faceBigWin, big)) << path;
    }
}

// Only the enlarged width is capped (at half the preview): a tall normal
// window gives a window taller than the preview, placed with its bottom on
// the preview's bottom edge and its top above the preview.
TEST_F(Frame, TallNormalWindowEnlargesPastThePreviewHeight)
{
    h->win.cur.stNormalRect[0] = {100, 300, 100, 400};
    AFEnlargeRectEvaluate(1920, 1080, 100, h);
    EXPECT_TRUE(same(h->win.cur.stEnlargeRect1[0], {0, -120, 300, 1200}));
    h->win.cur.stNormalRect[0] = {100, 300, 700, 100};
    AFEnlargeRectEvaluate(1920, 1080, 100, h);
    EXPECT_TRUE(same(h->win.cur.stEnlargeRect1[0], {0, 200, 960, 300}));
    h->win.cur.stNormalRect[0] = {900, 500, 140, 140};
    AFEnlargeRectEvaluate(1920, 1080, 200, h);
    EXPECT_TRUE(same(h->win.cur.stEnlargeRect1[0], {900, 500, 140, 140}));
}

// The touch frame fixes the touch window around the touched centre; every
// continuous frame after it (the device still reporting the touched area)
// keeps exactly that window as trigger window, without creeping.
TEST_F(Frame, FirstContinuousRunAfterATouchKeepsTheTouchWindow)
{
    const af_rect_t touch = {300, 200, 100, 100};
    h->eRelType = 2;
    h->mFocusRect = touch;
    OruAFRectProtectAndEvalue(0, 2, h);
    const af_rect_t taf = h->stTafRect;
    ASSERT_EQ(taf.width, 215);
    h->eRelType = 1;
    h->LastFocusAfType = 2;
    for (int frame = 1; frame <= 5; frame++) {
        SCOPED_TRACE(frame);
        h->mFocusRect = touch;
        OruAFRectProtectAndEvalue(0, 1, h);
        EXPECT_EQ(h->TafToFirstCaf, 1);
        EXPECT_TRUE(same(h->stTriggerRect, taf)) << h->stTriggerRect.left << ", " << h->stTriggerRect.top;
        EXPECT_TRUE(same(h->stTafRect, taf));
    }
}

// ---- focus values ----

TEST(FocusValue, NormalisationShiftsDividesAndSaturates)
{
    const struct {
        uint64_t sum;
        int shift;
        int32_t area;
        uint32_t value;
    } rows[] = {{1000, 4, 100, 160},
                {1000, 11, 100, 20480},
                {1000, 8, 100, 2560},
                {uint64_t(1) << 40, 4, 1, UINT32_MAX},
                {UINT64_MAX, 11, 7, UINT32_MAX},
                {1000, 4, 0, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(oru_fv_normalise(r.sum, r.shift, r.area), r.value) << r.sum << ">>" << r.shift;
}

class Values : public Frame {
protected:
    void SetUp() override
    {
        Frame::SetUp();
        for (int f = 0; f < 2; f++) {
            for (int w = 0; w < 9; w++)
                oru5::world().fv[f][w] = 1000000u * (w + 1);
            for (int i = 0; i < 2; i++) {
                h->stNormalRectCurr[f][i] = {100, 100, 50, 50};
                h->stZoneRectCurr[f][i] = {100, 100, 25, 25};
                h->stNightRectCurr[f][i] = {100, 100, 100, 50};
                h->stEnlargeRectCurr[f][i] = {100, 100, 100, 100};
                h->stBigEnlargeRectCurr[f][i] = {0, 0, 200, 200};
            }
        }
    }
};

TEST_F(Values, DayWindowsAndPointLight)
{
    ASSERT_EQ(OruAFGetISPDATA(0, h), 0);
    const uint32_t plain = h->stStat[0].uiFvNorm[1];
    EXPECT_EQ(plain, (2000000u << 4) / (100 * 100));  // raw area of 50 x 50 at scale 2
    EXPECT_EQ(h->stStat[0].uiFvNorm[6], (7000000u << 4) / (50 * 50));
    h->stFocusBlock[0].point_light_Flag = 1;
    ASSERT_EQ(OruAFGetISPDATA(0, h), 0);
    EXPECT_EQ(h->stStat[0].uiFvNorm[1], plain * 128);
}

TEST_F(Values, EnlargedWindowsOnlyWithTheEnlargeFlag)
{
    h->stStat[1].uiFvNorm[3] = 77;
    ASSERT_EQ(OruAFGetISPDATA(1, h), 0);
    EXPECT_EQ(h->stStat[1].uiFvNorm[3], 77u);
    h->enlarge_flag[1] = 1;
    ASSERT_EQ(OruAFGetISPDATA(1, h), 0);
    EXPECT_EQ(h->stStat[1].uiFvNorm[3], (4000000u << 8) / (200 * 200));
    EXPECT_EQ(h->stStat[1].uiFvNorm[8], (9000000u << 8) / (400 * 400));
}

TEST_F(Values, AnEmptyWindowFailsTheStepBeforeWritingItsGroup)
{
    h->stStat[0].uiFvNorm[1] = 5;
    h->stZoneRectCurr[0][1].width = 0;
    EXPECT_EQ(OruAFGetISPDATA(0, h), -1);
    EXPECT_EQ(h->stStat[0].uiFvNorm[1], 5u);
    EXPECT_TRUE(bench::logged("[smartAf]err in AFGetDayISPData: [0], iResize_next = 10000 iResize_zone_next = 0"));
    oru5::world().stat_ret = -1;
    EXPECT_EQ(OruAFGetTriggerFvData(0, h), -1);
}

// A failed conversion logs the focus process's line in every path, not an area.
TEST_F(Values, FailedConversionLogsTheSameLineInEveryPath)
{
    oru5::world().yuv2raw_ret = -1;
    struct Case {
        const char *path;
        int night, type;
        const char *not_logged;
        const char *routine;
    } cases[] = {
        {"day", 0, 1, "iResize", "AFGetDayISPData"},
        {"night CAF", 1, 1, "iNightSize", "AFGetNightISPData"},
        {"night TAF", 1, 2, "iResize", "AFGetNightISPData"},
        {"enlarged", 0, 0, "iLargeSize", "AFGetEnlargeISPData"},
    };
    for (const Case &k : cases) {
        core_fakes::lines().clear();
        int ret;
        if (k.type == 0) {
            ret = AFGetEnlargeISPData(0, h);
        } else {
            h->iNightRectModify = k.night;
            h->eRelType = k.type;
            ret = OruAFGetISPDATA(0, h);
        }
        EXPECT_EQ(-1, ret) << k.path;
        EXPECT_TRUE(bench::logged_by(k.routine, "[smartAf]AFFocusProcess: err in AFGetNightISPData")) << k.path;
        EXPECT_FALSE(bench::logged(k.not_logged)) << k.path;
    }
}

// A conversion that succeeds with a negative area is refused with the
// path's area line, not with the conversion-failure line; the face path logs
// only its area line.
TEST_F(Values, NegativeAreasLogTheirSizesNotAConversionFailure)
{
    struct Case {
        const char *path;
        int night, type, face;
        af_rect_t *rect;
        const char *area_line;
    } cases[] = {
        {"day", 0, 1, 0, &h->stNormalRectCurr[0][0],
         "[smartAf]err in AFGetDayISPData: [0], iResize = -10000 iZonSize = 2500"},
        {"night CAF", 1, 1, 0, &h->stNormalRectCurr[0][0], "[smartAf]AFGetNightISPData: iResize = -10000 iZonSize = 2500"},
        {"night window", 1, 1, 0, &h->stNightRectCurr[0][0], "[smartAf]AFGetNightISPData: iNightSize = -10000"},
        {"enlarged", 0, 1, 0, &h->stEnlargeRectCurr[0][0], "[smartAf]AFGetEnlargeISPData: iLargeSize = -10000"},
        {"face", 0, 1, 1, &h->face.stNormalFaceLock[0],
         "[smartAf]OruAFGetFaceFvData: iResize -10000, iLargeFaceSize 10000, iCenterSize 10000"},
    };
    for (const Case &k : cases) {
        SetUp();
        h->face.stLargeFaceLock[0] = {100, 100, 50, 50};
        h->face.stThirdFaceLock[0] = {100, 100, 50, 50};
        h->face.stNormalFaceLock[0] = {100, 100, 50, 50};
        *k.rect = {100, 100, -50, 50};
        h->iNightRectModify = k.night;
        h->eRelType = k.type;
        h->face.bFaceMoveToHold = k.face;
        core_fakes::lines().clear();
        EXPECT_EQ(-1, OruAFGetISPDATA(0, h)) << k.path;
        EXPECT_TRUE(bench::logged(k.area_line)) << k.path;
        EXPECT_FALSE(bench::logged("err in AFGetNightISPData")) << k.path;
        EXPECT_FALSE(bench::logged("FaceWin")) << k.path;
    }
}

TEST_F(Values, NightContinuousUsesTheNightWindow)
{
    h->iNightRectModify = 1;
    ASSERT_EQ(OruAFGetISPDATA(0, h), 0);
    EXPECT_EQ(h->stStat[0].uiFvNorm[1], (2000000u << 4) / (200 * 100));
    EXPECT_EQ(h->stStat[0].uiFvNorm[2], (3000000u << 4) / (50 * 50));
}

TEST_F(Values, TriggerAndVideoWindowsScaleThePreviewArea)
{
    h->stTriggerRect = {0, 0, 100, 100};
    h->run.fAreaScale = 4.0f;
    ASSERT_EQ(OruAFGetTriggerFvData(0, h), 0);
    EXPECT_EQ(h->stStat[0].uiFvNorm[0], (1000000u << 4) / 40000);
    ASSERT_EQ(OruVAFGetIspDatA(0, h), 0);
    EXPECT_EQ(h->stStat[0].uiFvNorm[1], (2000000u << 4) / 10000);
    h->run.fAreaScale = 0.0f;
    EXPECT_EQ(OruAFGetTriggerFvData(0, h), -1);
}

// ---- device information ----

TEST_F(Frame, DeviceInformationOfAFrame)
{
    oru5::world().focus_rect = {100, 100, 200, 200};
    ASSERT_EQ(OruAFGetDeviceInfo(0, 1, h), 0);
    EXPECT_EQ(h->iso, 32);
    EXPECT_EQ(h->iAWBratio, 256);
    EXPECT_EQ(h->iFps, 30);
    EXPECT_FLOAT_EQ(h->run.fAreaScale, 4.0f);
    EXPECT_EQ(h->laser_enable, 1);
    EXPECT_FLOAT_EQ(h->laserDist, 500.0f);
    EXPECT_EQ(h->mFocusRect.width, 200);

    oru5::world().fps = 0;
    ASSERT_EQ(OruAFGetDeviceInfo(0, 1, h), 0);
    EXPECT_EQ(h->iFps, 30);
    oru5::world().gain = 0;
    EXPECT_EQ(OruAFGetDeviceInfo(0, 1, h), -1);
    EXPECT_TRUE(bench::logged("[smartAf]AFGetDeviceInfo: illegal ae_gain 0"));
}

TEST_F(Frame, PreviewSizeLimits)
{
    const struct {
        uint32_t w, ht;
        int result;
    } rows[] = {{4096, 4096, 0}, {4097, 1080, -1}, {139, 1080, -1}, {140, 140, 0}};
    for (const auto &r : rows) {
        oru5::world().preview_w = r.w;
        oru5::world().preview_h = r.ht;
        EXPECT_EQ(AFCheckImageSize(h), r.result) << r.w << "x" << r.ht;
    }
}

TEST_F(Frame, LaserReadingsWithoutSignalTakeTheDefaults)
{
    const struct {
        int32_t dirty;
        float dist;
        int32_t response;
        float expect;
        int enable;
    } rows[] = {{2, 300.0f, 80000, 5000.0f, 0}, {0, 0.05f, 0, 5000.0f, 1}, {0, 0.05f, 5, 0.05f, 1},
                {0, 300.0f, 0, 300.0f, 1}};
    for (const auto &r : rows) {
        oru5::world().laser_dirty = r.dirty;
        oru5::world().laser_dist = r.dist;
        oru5::world().laser_rtn = r.response;
        ASSERT_EQ(OruAFGetDeviceInfo(0, 1, h), 0);
        EXPECT_FLOAT_EQ(h->laserDist, r.expect) << r.dist;
        EXPECT_EQ(h->laser_enable, r.enable);
        if (r.expect == 5000.0f)
            EXPECT_EQ(h->rangeStatus, -1);
    }
}

TEST_F(Frame, VideoRecordingClearsTheContinuousFocusRectangle)
{
    oru5::world().focus_rect = {100, 100, 200, 200};
    oru5::world().video_mode = 4;
    h->videoMode = 4;
    ASSERT_EQ(AFCheckRectSize(1, h), 0);
    EXPECT_EQ(h->mFocusRect.width, 0);
    ASSERT_EQ(AFCheckRectSize(2, h), 0);
    EXPECT_EQ(h->mFocusRect.width, 200);
    oru5::world().focus_rect = {1800, 100, 200, 200};
    EXPECT_EQ(AFCheckRectSize(2, h), -1);
}

// The rectangle check of a frame decides by that frame's request: the first
// touch frame after continuous frames in video recording keeps its touch
// rectangle (the frame's run type is recorded only after the check).
TEST_F(Frame, TheFirstTouchFrameInVideoRecordingKeepsItsRectangle)
{
    oru5::world().focus_rect = {100, 100, 200, 200};
    oru5::world().video_mode = 4;
    AFGetInfo(0, 1, h);
    EXPECT_EQ(h->stRectOrig.width, 0);
    AFGetInfo(0, 2, h);
    EXPECT_EQ(h->eRelType, 2);
    EXPECT_EQ(h->stRectOrig.left, 100);
    EXPECT_EQ(h->stRectOrig.width, 200);
    EXPECT_EQ(h->stRectOrig.height, 200);
    AFGetInfo(0, 1, h);
    EXPECT_EQ(h->stRectOrig.width, 0);
}

// Continuous video turns single-frame AF off for the flow: its trips end at
// the range end and its moves go at once, on the video coarse step.
TEST_F(Frame, VideoRecordingTurnsSingleFrameAFOff)
{
    oru5::world().video_mode = 4;
    af_ctrl &c = rig.core.ctrl[0];
    c.single_frame_af = 1;
    h->stage[0] = 2;
    OruAFSetVideoCoarseStep(0, h);
    EXPECT_EQ(c.single_frame_af, 0);
    EXPECT_EQ(rig.core.vcm[0].coarseStep, 8);  // a quarter of the plain step before the coarse stages
    EXPECT_EQ(h->iVCMStep[0], 8);
    af_trip_t t = {};
    const af_top_t at = {0, 400};
    AFCalTripRange(0, &t, &at, 2, h, 1);
    EXPECT_EQ(t.end_pos, 100);  // offsetInit, not one fine step below it

    // Aperture mode is not video recording: the flag stays.
    oru5::world().video_mode = 4;
    h->ucIsApertureMode = 1;
    c.single_frame_af = 1;
    OruAFSetVideoCoarseStep(0, h);
    EXPECT_EQ(h->videoMode, 2);
    EXPECT_EQ(c.single_frame_af, 1);
}

TEST_F(Frame, NightFlagHasAHysteresisBetween17And19Fps)
{
    const struct {
        int32_t fps, before, after;
    } rows[] = {{16, 0, 1}, {18, 1, 1}, {18, 0, 0}, {20, 1, 0}, {19, 1, 1}};
    for (const auto &r : rows) {
        h->iFps = r.fps;
        h->iNightRectModify = r.before;
        OruAFGetNightFlag(1, h);
        EXPECT_EQ(h->iNightRectModify, r.after) << r.fps << " from " << r.before;
    }
    h->iFps = 10;
    h->videoMode = 4;
    OruAFGetNightFlag(2, h);
    EXPECT_EQ(h->iNightRectModify, 0);
    OruAFModifyPointLightPara(h);
    EXPECT_EQ(h->vcm_info.iPointLightTh, 32);
}

}  // namespace
