// Laser and depth fusion, and the laser and depth-map validity of a run.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "algo/af/af_adapter.h"
#include "algo/af/oru/oru_devinfo.h"
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_fusion.h"
#include "algo/af/oru/oru_init.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/core/core_fakes.h"
#include "oru5_world.h"

namespace {

class Fusion : public ::testing::Test {
protected:
    void SetUp() override
    {
        oru5::reset();
        h->stLaserInfo = {500.0f, 0, 110000, 5000};
        h->run.ftOverlapRatio = 100.0f;
        h->eRelType = 1;
        h->dcamera.distance = 5000;
    }
    // A 4000 x 3000 raw image and a laser spot far larger than the centred
    // 100 x 100 focus window.
    void wide_spot()
    {
        h->raw_width = 4000;
        h->raw_height = 3000;
        h->ftCamHFov = 70.0f;
        h->ftCamVFov = 55.0f;
        h->ftLaserFov = 120.0f;
        h->win.cur.stNormalRect[0] = {900, 500, 100, 100};
    }
    // A map whose left half holds disparity 40 and right half 120, and a laser
    // spot of 360 map elements over both (raw 4800 x 3600): class 128.
    void two_depth_spot(uint8_t *map)
    {
        for (int y = 0; y < 360; y++)
            for (int x = 0; x < 480; x++)
                map[y * 480 + x] = x < 240 ? 40 : 120;
        h->win.cur.stNormalRect[0] = {1000, 800, 100, 100};
        h->raw_width = 4800;
        h->raw_height = 3600;
        h->ftCamHFov = 90.0f;
        h->ftCamVFov = 90.0f;
        h->ftLaserFov = 112.7f;
    }
    oru5::Rig rig;
    ST_AF_DATA_HANDLE *h = rig.h;
};

TEST(LaserResponse, CoefficientIsLinearBetween30000And110000)
{
    const struct {
        int32_t response, c1;
    } rows[] = {{0, 0}, {30000, 0}, {30001, 0}, {70000, 50}, {110000, 100}, {200000, 100}, {38000, 10}};
    for (const auto &r : rows)
        EXPECT_EQ(AFLaserResponseCoef(r.response), r.c1) << r.response;
}

TEST_F(Fusion, OverlapOfTheRectangleWithTheLaserEllipse)
{
    const af_rect_t small = {0, 0, 20, 20};
    EXPECT_FLOAT_EQ(AFCalOverlapRatio({0, 0}, 100, 80, &small, h), 100.0f);
    EXPECT_FLOAT_EQ(AFCalOverlapRatio({0, 0}, 0, 80, &small, h), 0.0f);
    EXPECT_FLOAT_EQ(AFCalOverlapRatio({0, 0}, 100, 0, &small, h), 0.0f);
    // A window without width or height is scored by its corners: inside the
    // ellipse it is wholly inside, outside it has no pixel inside.
    for (const af_rect_t flat : {af_rect_t{0, 0, 0, 20}, af_rect_t{0, 0, 20, 0}, af_rect_t{0, 0, 0, 0}}) {
        EXPECT_FLOAT_EQ(AFCalOverlapRatio({0, 0}, 100, 80, &flat, h), 100.0f) << flat.width << "x" << flat.height;
        EXPECT_FLOAT_EQ(AFCalOverlapRatio({500, 0}, 100, 80, &flat, h), 0.0f) << flat.width << "x" << flat.height;
    }
    // The row through the major axis is half inside, the row 40 below wholly outside.
    const af_rect_t tall = {0, 0, 20, 40};
    EXPECT_FLOAT_EQ(AFCalOverlapRatio({101, -20}, 100, 4, &tall, h), 25.0f);
    // The two rows on their own, added to what the counter holds: in a circle
    // of radius 10 (both foci at the centre, length 20) the row 8 above lies
    // whole (x = -5..5), the row 32 below not at all.
    const af_rect_t rows = {0, 0, 11, 40};
    const oru_point_t centre = {0, -12}, f = {0, 0};
    int one = 3, last = 3;
    AFGetPixelCntsInEllipseOneRaw(centre, &rows, f, f, 20, &one);
    AFGetPixelCntsInEllipseLastRaw(centre, &rows, f, f, 20, &last);
    EXPECT_EQ(one, 3 + 11);
    EXPECT_EQ(last, 3);
}

TEST_F(Fusion, CurrentConfidenceRules)
{
    const struct {
        const char *name;
        oru_laser_result_t laser;
        int32_t type, video;
        float overlap;
        int conf;
    } rows[] = {
        {"caf full overlap", {500.0f, 0, 110000, 5000}, 1, 0, 100.0f, 100},
        {"caf half overlap", {500.0f, 0, 70000, 5000}, 1, 0, 50.0f, 50},
        {"taf ignores overlap", {500.0f, 0, 70000, 5000}, 2, 0, 0.0f, 50},
        {"invalid", {500.0f, 4, 110000, 5000}, 1, 0, 100.0f, 0},
        {"too far", {1200.0f, 0, 110000, 5000}, 1, 0, 100.0f, 0},
        {"near glare", {60.0f, 0, 300001, 5000}, 1, 0, 100.0f, 0},
        {"very near weak", {20.0f, 0, 90000, 500}, 1, 0, 100.0f, 0},
        {"video near", {40.0f, 0, 50000, 100}, 1, 4, 100.0f, 0},
        {"dark target", {100.0f, 0, 31000, 60000}, 1, 0, 100.0f, 0},
    };
    for (const auto &r : rows) {
        h->stLaserInfo = r.laser;
        h->eRelType = r.type;
        h->videoMode = r.video;
        h->run.ftOverlapRatio = r.overlap;
        EXPECT_EQ(AFGetCurLaserConfidence(h), r.conf) << r.name;
    }
}

TEST_F(Fusion, NearMultiDepthMapVetoesTheLaser)
{
    h->stLaserInfo = {300.0f, 0, 110000, 5000};
    h->dcamera = oru_dcamera_t{};
    h->dcamera.distance = 150;
    h->dcamera.multiDepth = 31;
    h->dcamera.confidence = 200;
    EXPECT_EQ(AFGetCurLaserConfidence(h), 0);
    EXPECT_EQ(h->iReliableDmapFlag, 1);
    h->dcamera.confidence = 199;
    EXPECT_EQ(AFGetCurLaserConfidence(h), 100);
    EXPECT_EQ(h->iReliableDmapFlag, 0);
}

TEST_F(Fusion, FaceAndSceneChangingRules)
{
    EXPECT_EQ(AFCalFaceLaserConf(50000, 100.0f, 0.0f), 100);
    EXPECT_EQ(AFCalFaceLaserConf(50000, 40.0f, 35.0f), 48);  // 40 x 0.8 + 16
    EXPECT_EQ(AFCalFaceLaserConf(400000, 90.0f, 0.0f), 72);  // no bonus above 300000
    EXPECT_EQ(AFCalLaserConfInSceneChanging(80000, 10.0f), 0);
    EXPECT_EQ(AFCalLaserConfInSceneChanging(70000, 50.0f), 50);
    EXPECT_EQ(AFCalLaserConfInSceneChanging(200000, 100.0f), 100);
    EXPECT_EQ(AFCalLaserConfInSceneChanging(20000, 10.0f), 0);
}

TEST_F(Fusion, DepthHistoryReliability)
{
    const struct {
        int16_t d[3], c[3];
        int flag;
    } rows[] = {{{300, 310, 320}, {201, 250, 255}, 1},
                {{340, 345, 350}, {201, 250, 255}, 0},
                {{300, 310, 320}, {200, 250, 255}, 0},
                {{100, 200, 150}, {255, 255, 255}, 0}};
    for (const auto &r : rows) {
        h->iReliableDmapFlag = 0;
        for (int i = 0; i < 3; i++)
            h->stDmapAvg.entry[i] = {r.d[i], r.c[i]};
        OruAFCheckDmapReliable(h);
        EXPECT_EQ(h->iReliableDmapFlag, r.flag) << r.d[2];
    }
}

TEST_F(Fusion, OverlapRectAndDepthSpotStayInsideTheMap)
{
    static uint8_t map[480 * 360];
    std::memset(map, 7, sizeof map);
    wide_spot();  // a spot far larger than the map
    h->ftLaserXOffset = 10.0f;
    h->dmapData = map;
    ASSERT_EQ(AFGetLaserOverlapRect(1000.0f, h), 0);
    EXPECT_EQ(h->run.iLaserOverlapFlag, 1);
    // A distance short of the offset, or no distance at all, is refused and
    // leaves the outputs as they were.
    h->ftLaserZOffset = 2000.0f;
    h->run.iLaserOverlapFlag = 5;
    for (float d : {1000.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        core_fakes::lines().clear();
        EXPECT_EQ(AFGetLaserOverlapRect(d, h), -1) << d;
        EXPECT_TRUE(bench::logged("[smartAf]AFGetLaserOverlapRect: ftLasrDis is error")) << d;
        EXPECT_EQ(h->run.iLaserOverlapFlag, 5) << d;
        h->ftLaserZOffset = 0.0f;
    }
}

// A spot of 360 map elements is as high as the map: analysed whole from row 0, also
// when its centre lies below the map's (raw 4800 x 3600, spot columns 60..419; the
// left 180 of them hold disparity 10, the right 180 disparity 30).
TEST_F(Fusion, ADepthSpotAsHighAsTheMapIsAnalysedWhole)
{
    static uint8_t map[480 * 360];
    two_depth_spot(map);
    h->dmapData = map;
    for (float y_offset : {0.0f, 100.0f}) {
        h->ftLaserYOffset = y_offset;
        h->run.iLaserRectDOF = -1;
        ASSERT_EQ(AFGetLaserOverlapRect(1000.0f, h), 0) << y_offset;
        EXPECT_EQ(h->run.iLaserRectDOF, 128) << y_offset;
    }
}

// The depth map belongs to the frame whose depth record announces one: in a
// frame with plain depth information, or without dual-camera depth, there is
// no map, and the laser spot's depth-of-field class is not taken from the map
// an earlier frame fetched.
uint8_t g_depth_map[480 * 360];
bool g_map_frame = true;   // the frame's depth record announces a map

TEST_F(Fusion, AFrameWithoutADepthMapDoesNotAnalyseAnEarlierOne)
{
    static ZelAFDeviceImpl table = *h->afdevice;
    table.af_get_depth_info = [](afdev_t *, void *info) {
        oru_dcamera_t rec{};
        if (g_map_frame) {
            rec.APPreview[0] = 1920;   // no depth words of its own, a preview size: a map
            rec.APPreview[1] = 1080;
        } else {
            rec.distance = 800;   // plain depth information
            rec.confidence = 250;
            rec.multiDepth = 20;
        }
        std::memcpy(info, &rec, sizeof rec);
        return 0;
    };
    table.depth_get_dmap_data = [](afdev_t *, uint8_t **data, int32_t *w, int32_t *hh) {
        *data = g_depth_map;
        *w = 480;
        *hh = 360;
        return 0;
    };
    h->afdevice = &table;
    h->dcamera_enable = 1;
    h->iSingalOrDualMode = 1;
    two_depth_spot(g_depth_map);

    struct Frame {
        bool map, dual_depth;
        int32_t d2_state, dof;
    };
    const Frame frames[] = {{true, true, 1, 128}, {false, true, 2, -1}, {true, true, 1, 128}, {true, false, 0, -1}};
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.d2_state);
        g_map_frame = f.map;
        h->dcamera_enable = f.dual_depth ? 1 : 0;
        ASSERT_EQ(AFGetDeviceAer(0, h), 0);
        ASSERT_EQ(h->run.iD2State, f.d2_state);
        h->run.iLaserRectDOF = -1;
        ASSERT_EQ(AFGetLaserOverlapRect(1000.0f, h), 0);
        EXPECT_EQ(h->run.iLaserRectDOF, f.dof);
    }
}

// The averaged confidence measures the overlap at the frame's own laser
// distance, as the current one does: a frame reading too near for the
// camera's offset has no overlap, whatever the average of the last readings.
TEST_F(Fusion, AveragedConfidenceTakesTheOverlapAtTheFramesDistance)
{
    wide_spot();
    h->ftLaserZOffset = 100.0f;
    struct Case {
        float now;
        int overlap, conf;
    } cases[] = {{50.0f, 0, 0}, {400.0f, 100, 100}};
    for (const Case &k : cases) {
        h->stLaserAvg = oru_laser_avg_t{};
        h->stLaserInfo = {500.0f, 0, 110000, 5000};
        for (int i = 0; i < 4; i++)  // the window is full and slides once: an average
            AFGetLaserAvgInfo(h);
        h->stLaserInfo = {k.now, 0, 0, 5000};  // no return signal: not averaged
        AFGetLaserAvgInfo(h);
        ASSERT_EQ(500.0f, h->stLaserAvg.avg.dist);
        oru5::world().calls.clear();
        EXPECT_EQ(k.conf, OruAFGetAvgLaserConfidence(h)) << k.now;
        EXPECT_FLOAT_EQ(static_cast<float>(k.overlap), h->run.ftOverlapRatio) << k.now;
        EXPECT_TRUE(oru5::called("laser_param " + std::to_string(k.overlap) + " " + std::to_string(k.conf))) << k.now;
    }
}

// A tracked face without a face rectangle (video CAF): the working window is
// the normal one, but the reference point and both ratios are the face's.
TEST_F(Fusion, TrackedFaceWithoutRectangleMeasuresTheWindowNotTheCentre)
{
    h->raw_width = 4000;
    h->raw_height = 3000;
    h->ftCamHFov = 70.0f;
    h->ftCamVFov = 55.0f;
    h->ftLaserFov = 10.0f;
    h->win.cur.stNormalRect[0] = {0, 0, 100, 100};  // a corner far from the spot
    h->face.bFaceDetect = 1;
    h->stRectOrig = {0, 0, 0, 0};
    h->run.ftLargeFaceOverlapRatio = 55.0f;
    ASSERT_EQ(AFGetLaserOverlapRect(1000.0f, h), 0);
    EXPECT_EQ(h->run.iLaserOverlapFlag, 0);
    EXPECT_FLOAT_EQ(h->run.ftOverlapRatio, 0.0f);
    EXPECT_FLOAT_EQ(h->run.ftLargeFaceOverlapRatio, 0.0f);  // no large face rectangle: nothing overlaps
    // Without the face the centred window rule holds: the spot is at the centre.
    h->face.bFaceDetect = 0;
    ASSERT_EQ(AFGetLaserOverlapRect(1000.0f, h), 0);
    EXPECT_EQ(h->run.iLaserOverlapFlag, 1);
}

// The laser distance in each camera's codes, inside its search range; a
// distance with no code gives the range start and withdraws the laser.
TEST_F(Fusion, LaserDistanceToTheCodesOfBothCameras)
{
    ASSERT_EQ(OruAFCalVcmRange(h), 0);
    for (float d : {300.0f, 1000.0f, 5000.0f}) {
        h->stLaserInfo.dist = d;
        OruAFGetLaserDist2Code(h);
        for (int f = 0; f < 2; f++) {
            uint16_t want = 0;
            ASSERT_EQ(0, OruAFTransDepthToCode(d, h, f, &want));
            const vcm_info_t &v = rig.core.vcm[f];
            const int32_t clamped = want > v.fullRange ? v.fullRange : (want < v.offsetInit ? v.offsetInit : want);
            EXPECT_EQ(clamped, f == 0 ? h->run.usLaserCodeOfPri : h->run.usLaserCodeOfSec) << d << " flow " << f;
        }
    }
    EXPECT_GT(h->run.usLaserCodeOfPri, rig.core.vcm[0].offsetInit);  // 5 m lies above the range start
    h->iLaserConfidence = 80;
    h->stLaserInfo.dist = std::numeric_limits<float>::quiet_NaN();
    OruAFGetLaserDist2Code(h);
    EXPECT_EQ(rig.core.vcm[0].offsetInit, h->run.usLaserCodeOfPri);
    EXPECT_EQ(rig.core.vcm[1].offsetInit, h->run.usLaserCodeOfSec);
    EXPECT_EQ(0, h->iLaserConfidence);
    EXPECT_TRUE(bench::logged_by("OruAFGetLaserDist2Code", "[smartAf]OruAFTransDepthToCode 1 error"));
}

// ---- validity of the run's readings ----

TEST(LaserValidity, DistancesMustAgree)
{
    const struct {
        int32_t d[3];
        int n, ok;
    } rows[] = {{{400, 420, 430}, 3, 1}, {{400, 420, 520}, 3, 0}, {{60, 101, 80}, 3, 0},
                {{60, 100, 80}, 3, 1},   {{1301, 1300, 1290}, 3, 0}, {{49, 60, 70}, 3, 0}};
    for (const auto &r : rows) {
        int32_t avg = 0;
        EXPECT_EQ(LaserCheckDistance(r.d, r.n, &avg), r.ok) << r.d[0] << "," << r.d[1] << "," << r.d[2];
    }
    int32_t avg = 0;
    LaserCheckDistance(rows[0].d, 3, &avg);
    EXPECT_EQ(avg, 416);
    EXPECT_EQ(LaserCheckDistance(rows[0].d, 0, &avg), 0);
}

TEST(LaserValidity, InvalidReadingsInAShortOrLongRun)
{
    const struct {
        int32_t status[5];
        int n, ok, kept;
    } rows[] = {{{0, 1, 0}, 3, 1, 2}, {{1, 1, 0}, 3, 0, 1}, {{0, 0, 0}, 3, 1, 3}, {{0, 1, 1, 0, 0}, 5, 0, 3},
                {{0, 1, 0, 0, 1}, 5, 1, 3}, {{0}, 1, 0, 1}};
    for (const auto &r : rows) {
        int32_t st[5], d[5] = {400, 410, 420, 430, 440}, resp[5] = {1, 2, 3, 4, 5}, kept = -1;
        std::memcpy(st, r.status, sizeof st);
        EXPECT_EQ(LaserCheckValid(st, d, resp, r.n, &kept), r.ok) << r.n << ":" << r.status[1];
        EXPECT_EQ(kept, r.kept);
    }
    int32_t st[3] = {0, 1, 0}, d[3] = {400, 999, 420}, resp[3] = {30000, 1, 31000}, kept = 0;
    ASSERT_EQ(LaserCheckValid(st, d, resp, 3, &kept), 1);
    EXPECT_EQ(d[1], 420);
    EXPECT_EQ(resp[1], 31000);
}

TEST(DmapValidity, DistancesAgreeByDistanceBand)
{
    const struct {
        int32_t d[3];
        int n, ok;
    } rows[] = {{{1500, 1600, 1750}, 3, 1}, {{1500, 1900, 0}, 2, 0}, {{90, 95, 60}, 3, 1}, {{5000, 5101, 4000}, 3, 0}};
    for (const auto &r : rows) {
        int32_t avg = 0;
        EXPECT_EQ(DmapCheckDistance(r.d, r.n, &avg), r.ok) << r.d[0] << "," << r.d[1];
    }
}

TEST_F(Fusion, RunJudgementGivesCodesOrWithdrawsTheLaser)
{
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    const int32_t dist[4] = {400, 420, 430, 410};
    for (int i = 0; i < 4; i++) {
        h->aiLaserDis[i] = dist[i];
        h->aiLaserResponse[i] = 30000;
        h->aiDmapDis[i] = 1500 + 50 * i;
        h->aiDmapConf[i] = 150;
    }
    h->trip[0].step_cnt = 4;
    h->iRunLaserOverlapFlag = 1;
    FocusLaserAndDMAPAnalysis(h);
    EXPECT_EQ(h->iLaserReliable, 1);
    EXPECT_EQ(h->iLaserDis, 415);
    EXPECT_GT(h->usLaserEntryCode[0], rig.core.vcm[0].offsetInit);
    EXPECT_EQ(h->iDmapReliable, 1);
    EXPECT_EQ(h->iDmapDist, 1575);
    EXPECT_EQ(h->iDmapAvgDis, 1575);
    EXPECT_EQ(h->iDmapHighReliable, 0);  // confidences below 200
    // The run's laser and depth-map entries (distance and the codes of both
    // cameras) go to the EXIF record.
    uint16_t laser[2] = {0, 0}, dmap[2] = {0, 0};
    for (int f = 0; f < 2; f++) {
        ASSERT_EQ(0, OruAFTransDepthToCode(415.0f, h, f, &laser[f]));
        ASSERT_EQ(0, OruAFTransDepthToCode(1575.0f, h, f, &dmap[f]));
    }
    ASSERT_EQ(0, AFSaveExifInfo(h));
    const uint8_t *ex = reinterpret_cast<const uint8_t *>(&h->exifPublished);
    auto u16 = [&](int off) { return static_cast<uint16_t>(ex[off] | (ex[off + 1] << 8)); };
    auto i32 = [&](int off) {
        int32_t v;
        std::memcpy(&v, ex + off, 4);
        return v;
    };
    EXPECT_EQ(415, i32(256));
    EXPECT_EQ(1575, i32(260));
    EXPECT_EQ(laser[0], u16(264));
    EXPECT_EQ(laser[1], u16(266));
    EXPECT_EQ(dmap[0], u16(268));
    EXPECT_EQ(dmap[1], u16(270));

    h->iRunLaserOverlapFlag = 0;
    rig.core.ctrl[1].iZoomFlag = 1;
    h->iDmapReliable = 0;
    FocusLaserAndDMAPAnalysis(h);
    EXPECT_EQ(h->iLaserReliable, 0);
    EXPECT_EQ(h->iDmapReliable, 0);
    EXPECT_TRUE(bench::logged("Dmap is not reliable in the zoom"));

    // No recorded step: nothing to average, nothing reliable.
    rig.core.ctrl[1].iZoomFlag = 0;
    h->trip[0].step_cnt = 0;
    FocusLaserAndDMAPAnalysis(h);
    EXPECT_EQ(h->iLaserReliable, 0);
    EXPECT_EQ(h->iDmapReliable, 0);
}

TEST_F(Fusion, OtpRectificationFromTheFactoryCalibration)
{
    // The record the sensor gives, in the handle as the calibration reads it.
    ASSERT_EQ(OruAFCalVcmRange(rig.h), 0);
    const auto *otp = reinterpret_cast<const af_otp_record_t *>(&h->afOtp);
    int32_t l100 = 0, l30 = 0, r100 = 0, r30 = 0;
    ASSERT_EQ(zel_dual_camera_get_vcm_code(0, h->szSensorName, otp, 100, 0, 0, &l100), 0);
    ASSERT_EQ(zel_dual_camera_get_vcm_code(0, h->szSensorName, otp, 30, 0, 0, &l30), 0);
    ASSERT_EQ(zel_dual_camera_get_vcm_code(1, h->szSensorName, otp, 100, 0, 0, &r100), 0);
    ASSERT_EQ(zel_dual_camera_get_vcm_code(1, h->szSensorName, otp, 30, 0, 0, &r30), 0);

    const oru_af_otp_t as_read = h->afOtp;
    EXPECT_EQ(AFRectifyOTP(h), -1);  // no factory calibration stored
    const int16_t codes[4] = {static_cast<int16_t>(l30), static_cast<int16_t>(r30), static_cast<int16_t>(l100 - 50),
                              static_cast<int16_t>(r100 - 50)};
    oru5::world().nv_ret = 0;
    oru5::world().nv[0] = 40;  // left sensor temperature
    oru5::world().nv[2] = 41;  // left driver temperature
    std::memcpy(oru5::world().nv + 8, codes, sizeof codes);
    ASSERT_EQ(AFRectifyOTP(h), 0);
    EXPECT_EQ(h->bOtpRectified[0], 1);
    EXPECT_EQ(h->bOtpRectified[1], 0);  // a right 1 m difference of 50 is outside 31..49
    EXPECT_EQ(h->afOtp.cam[0][0].code,
              oru_dcamera_distance2code_without_temp(l100 - 50, l30, 100, 30, 500));
    EXPECT_EQ(h->afOtp.cam[0][3].sensorTemp, 40);
    EXPECT_EQ(h->afOtp.cam[0][3].driverTemp, 41);
    EXPECT_EQ(h->afOtp.cam[1][0].code, 190);

    // Rectified codes that do not rise are refused and nothing is written.
    h->afOtp = as_read;
    const uint16_t before = h->afOtp.cam[0][0].code;
    const int16_t flat[4] = {static_cast<int16_t>(l100 - 50 - 200), static_cast<int16_t>(r30),
                             static_cast<int16_t>(l100 - 50), static_cast<int16_t>(r100)};
    std::memcpy(oru5::world().nv + 8, flat, sizeof flat);
    EXPECT_EQ(AFRectifyOTP(h), -2);
    EXPECT_EQ(h->afOtp.cam[0][0].code, before);
}

}  // namespace
