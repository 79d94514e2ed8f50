// EXIF record, AP focus trip and detailed information; statistics windows;
// the frame information stage; lens pushes between runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "af_bench.h"
#include "algo/af/oru/oru_core.h"
#include "algo/af/oru/oru_exif.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_fv.h"
#include "algo/af/oru/oru_lens_model.h"
#include "algo/af/oru/oru_push.h"
#include "algo/af/oru/oru_windows.h"

namespace {

class Records : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset_core();
        for (int f = 0; f < ORU_FLOWS; f++) {
            core.vcm[f].offsetInit = 100;
            core.vcm[f].fullRange = 900;
            core.vcm[f].coarseStep = 24;
            core.ctrl[f].otp.start = 120;
            core.ctrl[f].otp.end = 880;
        }
        h()->iSingalOrDualMode = 1;
        h()->preview_width = 1000;
        h()->preview_height = 750;
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    int count(const std::string &prefix) const
    {
        const auto &t = bench::dev().trace;
        return static_cast<int>(
            std::count_if(t.begin(), t.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
    }
    bool traced(const std::string &line) const
    {
        const auto &t = bench::dev().trace;
        return std::find(t.begin(), t.end(), line) != t.end();
    }
    // The device slots the frame information reads that the bench leaves
    // empty: a lit scene, a sensor read whole, the preview size given here.
    void frame_device(uint32_t pw, uint32_t ph)
    {
        static uint32_t w, ht;
        w = pw;
        ht = ph;
        ZelAFDeviceImpl &t = bench::dev_table();
        t.af_get_ae_gain = [](afdev_t *) { return 256; };
        t.af_get_preview_size = [](afdev_t *, uint32_t *pw2, uint32_t *ph2) {
            *pw2 = w;
            *ph2 = ht;
            return 0;
        };
        t.af_get_raw_size = [](afdev_t *, uint32_t *rw, uint32_t *rh) {
            *rw = w;
            *rh = ht;
            return 0;
        };
        t.af_get_crop_raw_size = [](afdev_t *, int32_t *cw, int32_t *ch) {
            *cw = static_cast<int32_t>(w);
            *ch = static_cast<int32_t>(ht);
            return 0;
        };
    }
    // Dual-camera depth whose data is a disparity map of the given size (0: the
    // default size), answered by the depth slots; a non-zero `map_ret` fails its fetch.
    void map_device(uint8_t *map, int32_t mw, int32_t mh, int map_ret = 0)
    {
        static uint8_t *m;
        static int32_t w, ht;
        static int ret;
        m = map;
        w = mw;
        ht = mh;
        ret = map_ret;
        h()->dcamera_enable = 1;
        ZelAFDeviceImpl &t = bench::dev_table();
        t.af_get_depth_info = [](afdev_t *, void *info) {
            oru_dcamera_t depth = {};  // no distance of its own: the depth is a map
            depth.APPreview[0] = 1000;
            depth.APPreview[1] = 720;
            std::memcpy(info, &depth, sizeof depth);
            return 0;
        };
        t.depth_get_dmap_data = [](afdev_t *, uint8_t **data, int32_t *w2, int32_t *h2) {
            if (ret != 0)
                return ret;
            *data = m;
            *w2 = w;
            *h2 = ht;
            return 0;
        };
    }
    void TearDown() override
    {
        bench::dev_table().af_get_depth_info = nullptr;
        bench::dev_table().depth_get_dmap_data = nullptr;
    }
    bench::Core core;
};

// ---- EXIF record and AP trip --------------------------------------------------------------------

// The pushes' spare entry points: the depth-map read changes nothing, the
// block judgement clears the block flag (EXIF byte 5 bit 6 follows it).
TEST_F(Records, SpareDepthReadAndBlockJudgement)
{
    h()->iCameraIsBlock = 1;
    h()->iDmapDist = 777;
    AFGetDmapInfo(h());
    EXPECT_EQ(1, h()->iCameraIsBlock);
    EXPECT_EQ(777, h()->iDmapDist);
    AFJudgeCameraIsBlock(h());
    EXPECT_EQ(0, h()->iCameraIsBlock);
}

TEST_F(Records, VersionDigitsLeadBothRecords)
{
    EXPECT_EQ(0, AFUpdateVersionExifInfo(h()));
    EXPECT_EQ(0, std::memcmp(h()->exifWork.version, "0388", 4));
    EXPECT_EQ(0, std::memcmp(h()->exifPublished.version, "0388", 4));
    EXPECT_EQ(-1, AFUpdateVersionExifInfo(nullptr));
    EXPECT_EQ(-1, AFSaveExifInfo(nullptr));
}

TEST_F(Records, SavePublishesTheWorkingRecordAndClearsIt)
{
    h()->stFocusBlock[0].uiCurCodeBak = 300;
    h()->stFocusBlock[1].uiCurCodeBak = 310;
    h()->mResult[0] = 1;
    h()->iZoom = 150;
    h()->eAFType = 2;
    h()->stInfCalib.usTotalCode[0][0] = 1000;
    h()->stInfCalib.usCount[0][0] = 5;
    h()->stInfCalib.usTotalCode[0][1] = 1000;
    h()->stInfCalib.usCount[0][1] = 4;  // at most 4 samples: no average
    h()->bInfCalibGot = 1;
    h()->stLaserInfo.dist = std::numeric_limits<float>::quiet_NaN();
    h()->stTriggerRect = {1, 2, 3, 4};
    h()->exifRunArea.code1[0] = 77;
    bench::core_dev().fd_ret = 0;
    bench::core_dev().fd = {10, 20, 30, 40};
    bench::core_dev().real_code = 333;
    ASSERT_EQ(0, AFSaveExifInfo(h()));
    const oru_exif_t &p = h()->exifPublished;
    EXPECT_EQ(p.curCode[0], 300);
    EXPECT_EQ(p.curCode[1], 310);
    EXPECT_EQ(p.mResult[0], 1);
    EXPECT_EQ(p.zoom, 150);
    EXPECT_EQ(p.vcmRange[1][0], 120);
    EXPECT_EQ(p.vcmRange[1][1], 880);
    EXPECT_EQ(p.infCalibAvg[0][0], 200);
    EXPECT_EQ(p.infCalibAvg[0][1], 0);
    EXPECT_EQ(p.laserDist, 5000);  // no distance: the "no result" value
    EXPECT_EQ(p.triggerRect.left, 10);
    EXPECT_EQ(p.realCode[1], 333);
    EXPECT_EQ(p.flagD & 7, 2);
    EXPECT_NE(p.publishTime[0] | p.publishTime[1], 0);
    EXPECT_EQ(p.runArea[0], 77);
    EXPECT_EQ(0, std::memcmp(p.version, "0388", 4));
    // the working record and run area start again, with the version
    EXPECT_EQ(h()->exifWork.curCode[0], 0);
    EXPECT_EQ(h()->exifRunArea.code1[0], 0);
    EXPECT_EQ(0, std::memcmp(h()->exifWork.version, "0388", 4));
    ASSERT_EQ(bench::core_dev().exif.size(), 1u);
    EXPECT_EQ(bench::core_dev().exif[0].size(), 916u);
}

// Without a device table the save still finalises and publishes the record:
// only the device calls (face area, real lens position, send) are left out.
TEST_F(Records, SaveWithoutADeviceTablePublishesTheRecord)
{
    ZelAFDeviceImpl *const dev = h()->afdevice;
    h()->afdevice = nullptr;
    h()->stFocusBlock[0].uiCurCodeBak = 321;
    h()->stTriggerRect = {1, 2, 3, 4};
    h()->exifRunArea.code1[0] = 55;
    const int ret = AFSaveExifInfo(h());
    h()->afdevice = dev;
    ASSERT_EQ(0, ret);
    const oru_exif_t &p = h()->exifPublished;
    EXPECT_EQ(p.curCode[0], 321);
    EXPECT_EQ(p.triggerRect.left, 1);
    EXPECT_EQ(p.runArea[0], 55);
    EXPECT_EQ(h()->exifWork.curCode[0], 0);
    EXPECT_EQ(h()->exifRunArea.code1[0], 0);
    EXPECT_TRUE(bench::core_dev().exif.empty());
}

TEST_F(Records, AnFcafRecordWithAnUnchangedCodeKeepsThePublishedOne)
{
    h()->stFocusBlock[0].uiCurCodeBak = 300;
    h()->eAFType = 1;
    ASSERT_EQ(0, AFSaveExifInfo(h()));
    const oru_exif_t before = h()->exifPublished;
    h()->exifWork.flagB |= 0x02;  // FCAF answered without a run
    h()->videoMode = 4;
    h()->iZoom = 200;
    ASSERT_EQ(0, AFSaveExifInfo(h()));
    oru_exif_t want = before;
    want.flagD |= 4 << 3;
    EXPECT_EQ(0, std::memcmp(&want, &h()->exifPublished, sizeof want));
    // a changed primary code replaces it
    h()->exifWork.flagB |= 0x02;
    h()->stFocusBlock[0].uiCurCodeBak = 301;
    ASSERT_EQ(0, AFSaveExifInfo(h()));
    EXPECT_EQ(h()->exifPublished.zoom, 200);
    EXPECT_TRUE(bench::logged("exif: i'm copy the data"));
}

// Byte 4 carries the point-light flag of each flow's focus block (bit 0 flow
// 1, bit 1 flow 0); byte 8 bit 2 carries bit 0 of the zone-as-top flag of
// the focus stages.
TEST_F(Records, SaveCarriesThePointLightAndZoneTopFlags)
{
    struct {
        int32_t light0, light1, zoneTop;
        uint8_t byte4, byte8;  // bits 0..1 of byte 4, bit 2 of byte 8
    } cases[] = {
        {1, 0, 0, 0x02, 0}, {0, 1, 0, 0x01, 0}, {1, 1, 1, 0x03, 0x04},
        {0, 0, 1, 0, 0x04}, {0, 0, 2, 0, 0},    {0, 0, 3, 0, 0x04},
    };
    h()->eAFType = 2;
    for (const auto &k : cases) {
        h()->stFocusBlock[0].point_light_Flag = k.light0;
        h()->stFocusBlock[1].point_light_Flag = k.light1;
        h()->iUseZoneTryCoarseFlag = k.zoneTop;
        ASSERT_EQ(0, AFSaveExifInfo(h()));
        ASSERT_FALSE(bench::core_dev().exif.empty());
        const std::vector<uint8_t> &sent = bench::core_dev().exif.back();
        EXPECT_EQ(k.byte4, sent[4] & 0x03) << k.light0 << k.light1 << k.zoneTop;
        EXPECT_EQ(k.byte8, sent[8] & 0x04) << k.light0 << k.light1 << k.zoneTop;
    }
}

oru_ap_trip_t ap(int status, int code, int fv)
{
    oru_ap_trip_t t;
    std::memset(&t, 0, sizeof t);
    t.apTripStatus = status;
    t.NormalCode = code;
    t.NormalFV = fv;
    t.ZoneCode = code;
    t.ZoneFV = fv / 2;
    t.EnlargeCode = code;
    t.EnlargeFV = fv / 3;
    return t;
}

TEST_F(Records, ApTripAppendsNewCodesAndRewritesARepeatedOne)
{
    auto &q = bench::core_dev().ap;
    q = {ap(1, 0, 50), ap(1, 200, 900), ap(1, 240, 1200), ap(1, 240, 1300)};
    EXPECT_EQ(0, AFSaveTripFromApFocus(0, h()));  // code 0 equals the empty last code: entry 0
    EXPECT_EQ(h()->ap_step_cnt, 0);
    EXPECT_EQ(h()->fullWinFVFromApFocus.pt[0].contrast, 50);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, AFSaveTripFromApFocus(0, h()));
    EXPECT_EQ(h()->ap_step_cnt, 2);
    EXPECT_EQ(h()->fullWinFVFromApFocus.pt[0].code, 200);
    EXPECT_EQ(h()->fullWinFVFromApFocus.pt[1].contrast, 1300);
    EXPECT_EQ(h()->apZone.pt[1].contrast, 650);
    EXPECT_EQ(h()->apEnlarge.pt[1].code, 240);
    EXPECT_EQ(h()->exifWork.apTripFV[1], 1300u);
    EXPECT_EQ(h()->exifRunArea.apTripCode[1], 240u);
    // flow 1 reads nothing; a failed read ends the frame; another status clears
    EXPECT_EQ(0, AFSaveTripFromApFocus(1, h()));
    bench::core_dev().ap_ret = -1;
    EXPECT_EQ(-1, AFSaveTripFromApFocus(0, h()));
    q = {ap(0, 0, 0)};
    EXPECT_EQ(0, AFSaveTripFromApFocus(0, h()));
    EXPECT_EQ(h()->ap_step_cnt, 0);
    EXPECT_EQ(h()->fullWinFVFromApFocus.pt[1].contrast, 0);
}

// Each AP-trip frame logs its status line, then the point's code and count
// and the table entry, whatever the status.
TEST_F(Records, ApTripFramesLogTheStatusThenThePoint)
{
    struct Case {
        oru_ap_trip_t trip;
        const char *status, *point, *entry;
    } cases[] = {
        {ap(1, 200, 900), "apTripStatus = 1, Normal[200, 900]", "cur_code(200), nStepCnt(0), pstAFDataHandle->ap_step_cnt(1)",
         "fullWinFVFromApFocus[0]=[900, 200]"},
        {ap(1, 240, 1200), "apTripStatus = 1, Normal[240, 1200]",
         "cur_code(240), nStepCnt(1), pstAFDataHandle->ap_step_cnt(2)", "fullWinFVFromApFocus[1]=[1200, 240]"},
        {ap(0, 260, 700), "apTripStatus = 0, Normal[260, 700]", "cur_code(260), nStepCnt(0), pstAFDataHandle->ap_step_cnt(0)",
         "fullWinFVFromApFocus[0]=[0, 0]"},
    };
    for (const Case &k : cases) {
        bench::core_dev().ap = {k.trip};
        bench::lines().clear();
        ASSERT_EQ(0, AFSaveTripFromApFocus(0, h()));
        const auto &l = bench::lines();
        auto at = [&](const char *text) {
            for (size_t i = 0; i < l.size(); i++)
                if (l[i].find(text) != std::string::npos)
                    return static_cast<int>(i);
            return -1;
        };
        const int a = at(k.status), b = at(k.point), c = at(k.entry);
        EXPECT_GE(a, 0) << k.status;
        EXPECT_GT(b, a) << k.point;
        EXPECT_GT(c, b) << k.entry;
    }
}

// The debug text of a flow's debug record: texts are appended while the whole
// stays within 798 characters; a missing or a too long text is logged and
// dropped.
TEST_F(Records, DebugTextIsAppendedWithinItsArea)
{
    oru_debug_log(h(), 1, "focus ", 6);
    oru_debug_log(h(), 1, "done and more", 4);  // only the given length
    EXPECT_STREQ("focus done", h()->debugRecord[1].text);
    EXPECT_STREQ("", h()->debugRecord[0].text);

    oru_debug_log(h(), 1, nullptr, 3);
    EXPECT_TRUE(bench::logged("[smartAf]oru_debug_log: log_text is NULL"));

    const std::string fill(788, 'x');  // 10 + 788 = 798: still fits
    oru_debug_log(h(), 1, fill.c_str(), static_cast<int32_t>(fill.size()));
    EXPECT_EQ(798u, std::strlen(h()->debugRecord[1].text));
    EXPECT_FALSE(bench::logged("too long"));
    oru_debug_log(h(), 1, "y", 1);
    EXPECT_TRUE(bench::logged("[smartAf]oru_debug_log:too long"));
    EXPECT_EQ(798u, std::strlen(h()->debugRecord[1].text));
}

TEST_F(Records, ApTripKeepsSixtyPointsAndElevenInTheExifRecord)
{
    auto &q = bench::core_dev().ap;
    for (int i = 1; i <= 65; i++)
        q.push_back(ap(1, 100 + i, i));
    for (int i = 1; i <= 65; i++)
        ASSERT_EQ(0, AFSaveTripFromApFocus(0, h()));
    EXPECT_EQ(h()->ap_step_cnt, 60);
    EXPECT_EQ(h()->fullWinFVFromApFocus.pt[59].code, 160);
    EXPECT_TRUE(bench::logged("trip full"));
    EXPECT_EQ(h()->exifWork.apTripFV[10], 11u);
    EXPECT_EQ(h()->exifWork.apTripFV[11], 0u);
    EXPECT_EQ(h()->exifRunArea.apTripCode[11], 0u);
}

TEST_F(Records, DetailedInformationOfFlowZero)
{
    h()->stage[0] = 4;
    h()->eRelType = 2;
    core.ctrl[0].single_frame_af = 1;
    core.ctrl[0].before_time = 11;
    core.ctrl[0].lens_time = 12;
    core.ctrl[0].after_time = 13;
    h()->vcm_info.fSensorElf = 3.82f;
    AFFillDetailedInfo(1, h());
    EXPECT_EQ(h()->detailedInfo.stage, 0);
    AFFillDetailedInfo(0, h());
    const oru_detailed_info_t &d = h()->detailedInfo;
    EXPECT_EQ(d.stage, 4);
    EXPECT_EQ(d.eRelType, 2);
    EXPECT_EQ(d.single_frame_af, 1);
    EXPECT_EQ(d.timing[2], 13u);
    float f;
    std::memcpy(&f, &d.vcmWord172, sizeof f);
    EXPECT_EQ(f, 3.82f);
}

// ---- statistics windows -------------------------------------------------------------------------

TEST_F(Records, TheEvaluatedWindowsAreTheOnesProgrammed)
{
    h()->preview_width = 1920;
    h()->preview_height = 1080;
    h()->iZoom = 100;
    h()->eRelType = 1;
    h()->LastFocusAfType = 1;
    // By day the normal window is the main one, at night the night window
    // (the large one); the zone grows at night; the enlarged window follows
    // the 360 normal window.
    struct Case {
        int32_t night;
        const char *main, *zone;
    } cases[] = {{0, "[781,361,360,360], 1)", "[925,505,72,72], 2)"},
                 {1, "[721,301,480,480], 1)", "[921,501,80,80], 2)"}};
    for (const Case &k : cases) {
        h()->iNightRectModify = k.night;
        h()->mFocusRect = {0, 0, 0, 0};  // no face, no touch
        OruAFRectProtectAndEvalue(0, 1, h());
        bench::dev().trace.clear();
        ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
        for (int f = 0; f < ORU_FLOWS; f++) {
            const std::string head = "slot 57 (" + std::to_string(f) + ", ";
            EXPECT_TRUE(traced(head + k.main)) << k.night;
            EXPECT_TRUE(traced(head + k.zone)) << k.night;
            EXPECT_TRUE(traced(head + "[565,145,648,648], 3)")) << k.night;
        }
    }
}

TEST_F(Records, DayWindowsOfBothCamerasAndOnlyThePrimaryInSingleMode)
{
    oru_win_pairs_t &w = h()->win.cur;
    w.stNormalRect[0] = {100, 100, 200, 200};
    w.stNormalRect[1] = {110, 100, 200, 200};
    w.stZoneRect[0] = {50, 50, 400, 400};
    w.stEnlargeRect1[0] = {80, 80, 240, 240};
    w.stEnlargeRect2[0] = {60, 60, 280, 280};
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    for (int f = 0; f < 2; f++) {
        // the flow-0 rectangle goes to both cameras
        EXPECT_TRUE(traced("slot 57 (" + std::to_string(f) + ", [100,100,200,200], 1)"));
        EXPECT_TRUE(traced("slot 64 (" + std::to_string(f) + ", [100,100,200,200])"));
        EXPECT_TRUE(traced("slot 57 (" + std::to_string(f) + ", [50,50,400,400], 2)"));
        EXPECT_TRUE(traced("slot 57 (" + std::to_string(f) + ", [60,60,280,280], 4)"));
    }
    EXPECT_EQ(h()->win.pstLastConfRect[1].left, 110);
    EXPECT_EQ(h()->win.stConfigRect.stNormalRect[1].left, 110);
    // the main window's operator is index 3
    ASSERT_FALSE(bench::core_dev().configs.empty());
    // The 26 words go to the device as filled: operator 3's first set (64, 64, 0, -64, -64) first.
    EXPECT_EQ(bench::core_dev().configs[0][0], 64);
    EXPECT_EQ(bench::core_dev().configs[0][5], 51);
    // Operator 0 is the contrast test's configuration word for word.
    bench::core_dev().configs.clear();
    ASSERT_EQ(0, OruAFOnlySetOperator(h(), 1, 0));
    ASSERT_EQ(1u, bench::core_dev().configs.size());
    const std::vector<int32_t> contrast_test = {0, 64, 128, 64, 0, 0, -128, 0, 128, 0, 0, -128, 0,
                                                128, 0, 0, 64, 128, 64, 0, 0, 0, 0, 1, 1, 7};
    EXPECT_EQ(contrast_test, bench::core_dev().configs[0]);

    bench::dev().trace.clear();
    h()->iSingalOrDualMode = 0;
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_EQ(count("slot 57 (1"), 0);
    EXPECT_EQ(count("slot 57 (0"), 4);
}

// The enlarge members program each camera's two enlarged windows in turn:
// window 3 then window 4 of flow 0, then those of flow 1.
TEST_F(Records, EnlargeWindowsAreProgrammedCameraByCamera)
{
    h()->win.cur.stEnlargeRect1[0] = {10, 10, 300, 300};
    h()->win.cur.stEnlargeRect2[0] = {5, 5, 600, 600};
    for (auto member : {AFEnlargeWinDayConfig, AFEnlargeWinNightConfig}) {
        bench::dev().trace.clear();
        ASSERT_EQ(0, member(h(), 0, 1));
        std::vector<std::string> got;
        for (const std::string &l : bench::dev().trace)
            if (l.rfind("slot 57", 0) == 0)
                got.push_back(l);
        EXPECT_EQ((std::vector<std::string>{"slot 57 (0, [10,10,300,300], 3)", "slot 57 (0, [5,5,600,600], 4)",
                                            "slot 57 (1, [10,10,300,300], 3)", "slot 57 (1, [5,5,600,600], 4)"}),
                  got);
    }
}

TEST_F(Records, KeptTouchWindowFaceWindowsAndARefusedWindow)
{
    h()->eRelType = 1;
    h()->TafToFirstCaf = 1;
    h()->stTriggerRect = {300, 300, 100, 100};
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_EQ(count("slot 57"), 1);
    EXPECT_TRUE(traced("slot 57 (0, [300,300,100,100], 0)"));

    bench::dev().trace.clear();
    oru_face_state_t &fs = h()->face;
    fs.bFaceMoveToHold = 1;
    fs.stNormalFaceLock[0] = {10, 10, 100, 100};
    fs.stNormalFaceLock[1] = {20, 10, 100, 100};
    fs.stLargeFaceLock[1] = {5, 5, 150, 150};
    h()->stFocusBlock[1].curve[2].pt[0].contrast = 9;
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_TRUE(traced("slot 57 (1, [20,10,100,100], 1)"));  // each camera its own face window
    EXPECT_TRUE(traced("slot 57 (1, [5,5,150,150], 3)"));
    EXPECT_EQ(h()->stFocusBlock[1].curve[2].pt[0].contrast, 0);

    fs.bFaceMoveToHold = 0;
    h()->TafToFirstCaf = 0;
    bench::dev().stat_area_ret = -1;
    h()->MStage = 3;
    EXPECT_EQ(-1, OruAFContrastSetWindow(h(), 0));
    EXPECT_EQ(h()->MStage, 5);
    EXPECT_TRUE(bench::logged("[smartAf]: AFFullWinDayConfig ERR"));
}

// A face run reads its focus values through the face windows it programmed,
// each camera its own, as soon as they are programmed (an empty one among
// them fails on its zero area). The face configuration records no family
// window: the current windows take the run's window pairs when the run
// backs its windows up.
TEST_F(Records, AFaceRunReadsItsFocusValuesThroughItsFaceWindows)
{
    oru_face_state_t &fs = h()->face;
    fs.bFaceMoveToHold = 1;
    fs.stNormalFaceLock[0] = {400, 300, 100, 100};
    fs.stNormalFaceLock[1] = {410, 300, 100, 100};
    fs.stLargeFaceLock[0] = fs.stLargeFaceLock[1] = {380, 280, 140, 140};
    oru_win_pairs_t &w = h()->win.cur;
    for (int f = 0; f < ORU_FLOWS; f++) {
        w.stNormalRect[f] = {440, 320, 120, 120};
        w.stZoneRect[f] = {420, 300, 160, 160};
        w.stEnlargeRect2[f] = {300, 200, 400, 300};
        OruAFAdjustRectInit(f, h());
        bench::stat_dev().fv[f][1] = 1600000;
    }
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_EQ(1, h()->face.bFaceMoveToHold) << "no third face window, still the face windows";
    EXPECT_EQ(-1, OruAFGetISPDATA(0, h()));
    EXPECT_TRUE(bench::logged("OruAFGetFaceFvData: iResize"));

    fs.stThirdFaceLock[0] = fs.stThirdFaceLock[1] = {350, 250, 200, 200};
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_EQ(1, h()->face.bFaceMoveToHold);
    for (int f = 0; f < ORU_FLOWS; f++) {
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(0, h()->stNormalRectCurr[f][i].width) << "as the run start cleared it " << f << i;
        ASSERT_EQ(0, OruAFGetISPDATA(f, h())) << f;
        EXPECT_EQ((1600000u << 4) / (100 * 100), h()->stStat[f].uiFvNorm[1]) << "normalised by the face window";
    }
    OruAFAllFocusRectBak(h());
    for (int f = 0; f < ORU_FLOWS; f++) {
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(120, h()->stNormalRectCurr[f][i].width) << f << i;
            EXPECT_EQ(160, h()->stZoneRectCurr[f][i].width) << f << i;
            EXPECT_EQ(400, h()->stBigEnlargeRectCurr[f][i].width) << f << i;
        }
        EXPECT_EQ(120, h()->win.stConfigRect.stNormalRect[f].width) << f;
    }
    EXPECT_FALSE(bench::logged("err in AFGetDayISPData"));
}

// A face trigger locks the normal and large face windows; the third (window
// 4) is the trigger window, as a flash face run locks it. With all three
// programmed the run measures through them: window 4 is normalised by its
// own area, so a search on it sees the scene's contrast.
TEST_F(Records, AFaceRunMeasuresItsThirdWindowOnTheTriggerWindow)
{
    oru_face_state_t &fs = h()->face;
    fs.bFaceMoveToHold = 1;
    h()->stTriggerRect = {350, 250, 200, 200};
    h()->iPreFace = {400, 300, 100, 100};
    h()->faceBigWin = {380, 280, 140, 160};
    oru_win_pairs_t &w = h()->win.cur;
    w.stNormalRect[0] = w.stZoneRect[0] = w.stEnlargeRect1[0] = w.stEnlargeRect2[0] = {300, 200, 300, 300};
    OruAFRectWindowMatch(h());
    for (int f = 0; f < ORU_FLOWS; f++) {
        EXPECT_EQ(200, fs.stThirdFaceLock[f].width) << f;
        EXPECT_EQ(350, fs.stThirdFaceLock[f].left) << f;
        EXPECT_EQ(100, fs.stNormalFaceLock[f].width) << f;
    }
    EXPECT_FALSE(bench::logged("oru_window_correction is error")) << "every face pair corrected";

    for (int f = 0; f < ORU_FLOWS; f++) {
        bench::stat_dev().fv[f][1] = 1600000;
        bench::stat_dev().fv[f][3] = 1600000;
        bench::stat_dev().fv[f][4] = 2400000;
    }
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_TRUE(traced("slot 57 (0, [350,250,200,200], 4)"));
    EXPECT_TRUE(traced("slot 57 (1, [350,250,200,200], 4)"));
    EXPECT_EQ(1, h()->face.bFaceMoveToHold);
    for (int f = 0; f < ORU_FLOWS; f++) {
        ASSERT_EQ(0, OruAFGetISPDATA(f, h())) << f;
        const oru_stat_t &st = h()->stStat[f];
        EXPECT_EQ((1600000u << 4) / (100 * 100), st.uiFvNorm[1]) << "the normal face window, flow " << f;
        EXPECT_EQ((1600000u << 8) / (140 * 160), st.uiFvNorm[3]) << "the large face window, flow " << f;
        EXPECT_EQ((2400000u << 4) / (200 * 200), st.uiFvNorm[4]) << "the third face window, flow " << f;
    }

    // A run on other windows leaves the face windows.
    fs.bFaceMoveToHold = 0;
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_EQ(0, h()->face.bFaceMoveToHold);

    // The face mode the focus values and the searches follow is the face
    // trigger's hold word itself: held again, the next frame's values come
    // through the locked face windows, and the run's common initialisation
    // keeps it.
    fs.bFaceMoveToHold = 1;
    ASSERT_EQ(0, OruAFRunCommonInit(h()));
    EXPECT_EQ(1, h()->face.bFaceMoveToHold);
    for (int f = 0; f < ORU_FLOWS; f++) {
        ASSERT_EQ(0, OruAFGetISPDATA(f, h())) << f;
        EXPECT_EQ((2400000u << 4) / (200 * 200), h()->stStat[f].uiFvNorm[4]) << "the third face window, flow " << f;
    }
}

TEST_F(Records, NightWindowsUseTheLargeWindowOutsideTouch)
{
    h()->iNightRectModify = 1;
    h()->eRelType = 1;
    h()->win.cur.stLargeRect[0] = {0, 0, 500, 500};
    h()->win.cur.stNormalRect[0] = {100, 100, 200, 200};
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_TRUE(traced("slot 57 (0, [0,0,500,500], 1)"));
    EXPECT_EQ(h()->win.pstLastConfRect[0].width, 500);
    bench::dev().trace.clear();
    h()->eRelType = 2;
    ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0));
    EXPECT_TRUE(traced("slot 57 (0, [100,100,200,200], 1)"));
    EXPECT_EQ(h()->win.pstLastConfRect[0].width, 200);
}

// The window backup and the day and night configurations record each pair in the
// window-family records: flow 0's records take the primary rectangle, flow 1's the
// secondary one, for the large and both enlarged pairs as for the normal and zone pairs.
TEST_F(Records, EveryWindowFamilyRecordsBothRectanglesOfItsPair)
{
    oru_win_pairs_t &w = h()->win.cur;
    w.stNormalRect[0] = {100, 100, 200, 200};
    w.stNormalRect[1] = {110, 100, 200, 198};
    w.stZoneRect[0] = {150, 150, 72, 72};
    w.stZoneRect[1] = {160, 150, 72, 70};
    w.stLargeRect[0] = {260, 135, 480, 480};
    w.stLargeRect[1] = {270, 135, 480, 478};
    w.stEnlargeRect1[0] = {50, 50, 600, 600};
    w.stEnlargeRect1[1] = {60, 50, 600, 598};
    w.stEnlargeRect2[0] = {0, 0, 900, 700};
    w.stEnlargeRect2[1] = {10, 0, 900, 698};
    const struct {
        const char *family;
        const af_rect_t *pair;
        const af_rect_t (*rec)[2];
    } families[] = {
        {"normal", w.stNormalRect, h()->stNormalRectCurr},
        {"zone", w.stZoneRect, h()->stZoneRectCurr},
        {"large", w.stLargeRect, h()->stNightRectCurr},
        {"enlarge 1", w.stEnlargeRect1, h()->stEnlargeRectCurr},
        {"enlarge 2", w.stEnlargeRect2, h()->stBigEnlargeRectCurr},
    };
    // The families each path records: the back-up all five; a configuration
    // those of the windows its members program (the day's full window is the
    // normal one, the night's outside touch AF the large one).
    const struct {
        const char *path;
        int32_t night;
        bool records[5];
    } paths[] = {{"backup", -1, {true, true, true, true, true}},
                 {"day", 0, {true, true, false, true, true}},
                 {"night", 1, {false, true, true, true, true}}};
    for (const auto &p : paths) {
        for (int f = 0; f < ORU_FLOWS; f++) {
            std::memset(h()->stNormalRectCurr[f], 0, sizeof h()->stNormalRectCurr[f]);
            std::memset(h()->stZoneRectCurr[f], 0, sizeof h()->stZoneRectCurr[f]);
            std::memset(h()->stNightRectCurr[f], 0, sizeof h()->stNightRectCurr[f]);
            std::memset(h()->stEnlargeRectCurr[f], 0, sizeof h()->stEnlargeRectCurr[f]);
            std::memset(h()->stBigEnlargeRectCurr[f], 0, sizeof h()->stBigEnlargeRectCurr[f]);
        }
        if (p.night < 0) {
            OruAFAllFocusRectBak(h());
        } else {
            h()->iNightRectModify = p.night;
            h()->eRelType = 1;
            ASSERT_EQ(0, OruAFContrastSetWindow(h(), 0)) << p.path;
        }
        for (int k = 0; k < 5; k++)
            for (int f = 0; f < ORU_FLOWS; f++)
                for (int i = 0; i < 2; i++)
                    EXPECT_EQ(p.records[k] ? families[k].pair[f].left : 0, families[k].rec[f][i].left)
                        << p.path << " " << families[k].family << " flow " << f << i;
    }
}

// Each member records its own pair, whatever a later member's programming
// does: the day's full window once it is programmed, the night's before.
TEST_F(Records, AWindowFamilyIsRecordedByItsOwnMemberWhenALaterOneIsRefused)
{
    oru_win_pairs_t &w = h()->win.cur;
    for (int f = 0; f < ORU_FLOWS; f++) {
        w.stNormalRect[f] = {800 + f, 400, 216, 216};
        w.stZoneRect[f] = {900 + f, 500, 72, 72};
        w.stLargeRect[f] = {700 + f, 300, 480, 480};
    }
    h()->eRelType = 1;
    const auto bench_slot = bench::dev_table().af_set_stat_area;
    const struct {
        int32_t night;
        int refused_window;
        const af_rect_t (*rec)[2];
        const af_rect_t *pair;
    } cases[] = {
        {0, ORU_WIN_ZONE, h()->stNormalRectCurr, w.stNormalRect},
        {1, ORU_WIN_MAIN, h()->stNightRectCurr, w.stLargeRect},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.night);
        for (int f = 0; f < ORU_FLOWS; f++) {
            std::memset(h()->stNormalRectCurr[f], 0, sizeof h()->stNormalRectCurr[f]);
            std::memset(h()->stNightRectCurr[f], 0, sizeof h()->stNightRectCurr[f]);
        }
        h()->iNightRectModify = c.night;
        static int refused;
        refused = c.refused_window;
        bench::dev_table().af_set_stat_area = [](afdev_t *, int32_t, const af_rect_t *, int32_t window) {
            return window == refused ? -1 : 0;
        };
        EXPECT_EQ(-1, OruAFContrastSetWindow(h(), 0));
        EXPECT_EQ(5, h()->MStage);
        for (int f = 0; f < ORU_FLOWS; f++)
            for (int i = 0; i < 2; i++)
                EXPECT_EQ(c.pair[f].left, c.rec[f][i].left) << "flow " << f << i;
    }
    bench::dev_table().af_set_stat_area = bench_slot;
}

TEST_F(Records, WindowMatchWithoutCalibrationKeepsThePrimaryRectangles)
{
    oru_win_pairs_t &w = h()->win.cur;
    w.stNormalRect[0] = {100, 100, 200, 200};
    w.stZoneRect[0] = {-5, 0, 10, 10};  // outside the preview: the correction refuses it
    w.stEnlargeRect1[0] = {10, 10, 50, 50};
    w.stEnlargeRect2[0] = {20, 20, 60, 60};
    OruAFRectWindowMatch(h());
    EXPECT_EQ(w.stNormalRect[1].left, 100);
    EXPECT_EQ(w.stZoneRect[1].left, -5);
    EXPECT_EQ(w.stEnlargeRect2[1].width, 60);
    EXPECT_TRUE(bench::logged_by("OruAFRectWindowMatch", "oru_window_correction is error"));
    EXPECT_EQ(h()->uiReMatchCode, 0u);  // no calibration distances: no re-match code
}

TEST_F(Records, DecimationOfTheFocusStepAndTheConfigurationRule)
{
    h()->stage[0] = 11;
    core.ctrl[0].single_frame_af = 0;
    h()->iStatInterval = 2;
    int ran = 0;
    for (int i = 0; i < 6; i++)
        ran += AFFocusJudgeSkipFrame(0, h()) == 0 ? 1 : 0;
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(h()->MStage, 4);
    h()->stage[0] = 12;
    EXPECT_EQ(0, AFFocusJudgeSkipFrame(0, h()));
    h()->stage[0] = 13;
    h()->iStatInterval = 0;  // no interval: every frame
    EXPECT_EQ(0, AFFocusJudgeSkipFrame(0, h()));

    struct {
        int detect, open, night, face, rel, want;
    } rows[] = {
        {0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 0}, {1, 1, 1, 0, 1, 1},
        {1, 1, 0, 1, 2, 1}, {1, 1, 1, 0, 3, 0}, {1, 2, 1, 1, 1, 0},
    };
    for (const auto &r : rows) {
        h()->bDetectToFocus = r.detect;
        h()->iOpenCameraTrigger = r.open;
        h()->iNightRectModify = r.night;
        h()->face.bFaceMoveToHold = r.face;
        h()->eRelType = r.rel;
        EXPECT_EQ(r.want, AFNeedConfigWin(h())) << r.detect << r.open << r.night << r.face << r.rel;
    }
}

// ---- frame information -------------------------------------------------------------------------

TEST_F(Records, DelayTriggerConfirmsAMoveAfterTwoFrames)
{
    h()->bMoveFrmFlag = 1;
    h()->bMoveToHoldInTrigger = 1;
    EXPECT_EQ(-1, AFDelayTrigger(CAF, h()));
    EXPECT_EQ(-1, AFDelayTrigger(CAF, h()));
    EXPECT_EQ(h()->bFinalTriggerFlag, 0);
    EXPECT_EQ(0, AFDelayTrigger(CAF, h()));
    EXPECT_EQ(h()->bFinalTriggerFlag, 1);
    EXPECT_EQ(h()->bMoveFrmFlag, 0);
    EXPECT_EQ(h()->iMoveFrmCnt, 0);
    EXPECT_EQ(h()->exifWork.flagC & 0x80, 0x80);
    // LOCK frames always hold after saving the EXIF record
    EXPECT_EQ(-1, AFDelayTrigger(LOCK, h()));
    EXPECT_EQ(h()->eAFType, 4);
    EXPECT_EQ(bench::core_dev().exif.size(), 1u);
}

TEST_F(Records, FrameInformationMovesToTriggerDetectionExceptInFastVideo)
{
    frame_device(1000, 750);
    h()->MStage = 0;
    AFGetInfo(0, CAF, h());
    EXPECT_EQ(h()->MStage, 1);
    EXPECT_EQ(h()->eAFType, CAF);
    h()->MStage = 0;
    h()->videoMode = 4;
    bench::dev().fps = 120;  // the frame rate comes from the device
    AFGetInfo(0, CAF, h());
    EXPECT_EQ(h()->MStage, 0);
    AFGetInfo(0, TAF, h());
    EXPECT_EQ(h()->MStage, 1);

    // a CAF run with the assist light turned into FCAF restarts both flows
    h()->eAFType = CAF;
    h()->bFlashOnFlag = 1;
    h()->eFocusState = 3;
    h()->stage[0] = 4;
    h()->stage[1] = 7;
    h()->stFocusBlock[1].bRunDone = 1;
    AFGetInfo(0, FCAF, h());
    EXPECT_EQ(h()->stage[0], 0);
    EXPECT_EQ(h()->stage[1], 0);
    EXPECT_EQ(h()->stFocusBlock[1].bRunDone, 0);
}

// The frame's depth data as the device information reads it: a disparity
// map fetched in this frame is measured in the focus window (D2 record sent);
// a frame whose depth comes without a map, or whose map cannot be fetched,
// measures nothing, even with the map of an earlier frame still at hand.
TEST_F(Records, TheFramesDisparityMapIsMeasuredInTheFocusWindow)
{
    static uint8_t map[480 * 360];
    frame_device(1000, 720);
    bench::flow_dev().focus_rect = {100, 100, 200, 100};
    struct {
        const char *what;
        bool dual;
        int ret;
        bool measured;
    } rows[] = {
        {"a map", true, 0, true},
        {"one camera", false, 0, false},
        {"a map that cannot be fetched", true, -1, false},
        {"a map again", true, 0, true},
    };
    for (const auto &r : rows) {
        map_device(map, 480, 360, r.ret);
        h()->iSingalOrDualMode = r.dual ? 1 : 0;
        bench::core_dev().d2.clear();
        bench::lines().clear();
        AFGetInfo(0, CAF, h());
        EXPECT_EQ(h()->MStage, 1) << r.what;
        EXPECT_EQ(!bench::core_dev().d2.empty(), r.measured) << r.what;
        EXPECT_EQ(h()->DType, r.measured ? 1 : 0) << r.what;
        EXPECT_EQ(r.ret != 0, bench::logged_by("AFGetDeviceAer", "[smartAf] AFGetDeviceAer Get D2Data Error")) << r.what;
    }
}

// A window one sample narrower than a map of odd width fits it from column 0: it
// is measured whole (map 385 wide, ratio 2, window 384 wide; columns 0 and 1 hold
// disparity 10, columns 2 and 3 disparity 40, the rest no measurement).
TEST_F(Records, ADepthWindowThatFitsTheMapKeepsItsWidth)
{
    constexpr int32_t W = 385, H = 360;
    static uint8_t map[W * H];
    std::memset(map, 0, sizeof map);
    for (int y = 0; y < H; y++) {
        map[y * W + 0] = map[y * W + 1] = 10 << 2;
        map[y * W + 2] = map[y * W + 3] = 40 << 2;
    }
    frame_device(1000, 720);
    map_device(map, W, H);
    bench::flow_dev().focus_rect = {0, 100, 960, 200};
    bench::core_dev().d2.clear();
    AFGetInfo(0, CAF, h());
    ASSERT_EQ(768, h()->mFocusRect.width);
    ASSERT_EQ(1u, bench::core_dev().d2.size());
    EXPECT_EQ(128, h()->dcamera.multiDepth);
    EXPECT_EQ(128, bench::core_dev().d2[0][2]);
}

TEST_F(Records, DepthWindowStaysInsideTheMapWhateverTheRectangle)
{
    static uint8_t map[480 * 360];
    frame_device(1000, 720);  // ratio 2
    map_device(map, 0, 0);
    struct {
        af_rect_t rect;
        bool sent;
    } rows[] = {
        {{100, 100, 200, 100}, true},
        {{0, 0, 1000, 720}, true},    // the whole preview: wider and higher than the map
        {{900, 600, 100, 120}, true},  // past the map's right and bottom edges
    };
    for (const auto &r : rows) {
        bench::core_dev().d2.clear();
        bench::flow_dev().focus_rect = r.rect;
        AFGetInfo(0, CAF, h());
        EXPECT_EQ(h()->MStage, 1);
        EXPECT_EQ(!bench::core_dev().d2.empty(), r.sent);
    }
    // A map so coarse that the window rounds to nothing (ratio 240, and a
    // map of one row): the empty window is measured, with no disparity found
    // (confidence 0), and the record is sent.
    for (int32_t rows_of_map : {3, 1}) {
        bench::core_dev().d2.clear();
        map_device(map, 480, rows_of_map);
        bench::flow_dev().focus_rect = {100, 100, 200, 200};
        h()->dcamera.confidence = 77;
        AFGetInfo(0, CAF, h());
        EXPECT_EQ(h()->MStage, 1) << rows_of_map;
        ASSERT_EQ(bench::core_dev().d2.size(), 1u) << rows_of_map;
        EXPECT_EQ(bench::core_dev().d2[0][1], 0) << rows_of_map;
        EXPECT_EQ(bench::core_dev().d2[0][2], 0) << rows_of_map;
        EXPECT_EQ(h()->dcamera.confidence, 0) << rows_of_map;
    }
    map_device(map, 0, 0);
    // a preview of no height is refused before any depth window
    bench::core_dev().d2.clear();
    frame_device(1000, 0);
    bench::flow_dev().focus_rect = {100, 100, 200, 100};
    h()->MStage = 0;
    AFGetInfo(0, CAF, h());
    EXPECT_TRUE(bench::core_dev().d2.empty());
    EXPECT_EQ(h()->MStage, 5);
}

// ---- pushes between runs -----------------------------------------------------------------------

class Pushes : public Records {
protected:
    void SetUp() override
    {
        Records::SetUp();
        const uint16_t pri[8] = {200, 350, 480, 700, 205, 355, 485, 705};
        const uint16_t sec[8] = {180, 330, 460, 690, 185, 335, 465, 695};
        for (int i = 0; i < 8; i++) {
            h()->afOtp.cam[0][i] = {pri[i], 25, 30};
            h()->afOtp.cam[1][i] = {sec[i], 25, 30};
        }
        ASSERT_EQ(0, af_get_vcm_curve_coefficient(&h()->curveCoef[0], &h()->curveCoef[1], h()));
        h()->eFocusState = 2;
    }
    // Every code on the coarse grid, and the limited push one code per step.
    void fine_grid()
    {
        core.vcm[0].coarseStep = 1;
        core.vcm[1].coarseStep = 1;
    }
    void at(uint32_t c0, uint32_t c1)
    {
        h()->stFocusBlock[0].uiCurCodeBak = c0;
        h()->stFocusBlock[1].uiCurCodeBak = c1;
    }
    uint16_t code_of(float mm)
    {
        uint16_t c = 0;
        EXPECT_EQ(0, OruAFTransDepthToCode(mm, h(), 0, &c));
        return c;
    }
    // The module's laser geometry and a centred focus window the spot covers.
    void laser_geometry()
    {
        h()->ftCamHFov = 65.885f;
        h()->ftCamVFov = 51.808f;
        h()->ftLaserFov = 25.0f;
        h()->ftLaserXOffset = 10.07f;
        h()->ftLaserYOffset = 2.35f;
        h()->ftLaserZOffset = 0.38f;
        h()->ftLaserXCenter = 3.01f;
        h()->raw_width = 1000;
        h()->raw_height = 750;
        h()->win.cur.stNormalRect[0] = {450, 325, 100, 100};
    }
};

TEST_F(Pushes, PhoneMovingParksOffGridLensesFirst)
{
    h()->stMotionDet.bSlowMotion = 1;
    at(100 + 24 * 5 + 7, 100 + 24 * 3);
    AFPushVCMInPhoneMoving(h());
    EXPECT_EQ(h()->bPhoneMoveAligned, 1);
    EXPECT_EQ(h()->iPushWaitFrames, 1);
    EXPECT_TRUE(traced("slot 19 (0, 220, 0) at 1000000"));
    EXPECT_EQ(count("slot 19"), 1);  // the secondary is on the grid already
}

TEST_F(Pushes, PhoneMovingLaserPushHasASixteenCodeDeadZone)
{
    fine_grid();
    h()->stMotionDet.bSlowMotion = 1;
    h()->stMotionDet.bBigAngleMotion = 1;
    // the push rates the frame's laser reading itself: a 66000 return on a
    // 1.0 SPAD count is confidence 40 and more
    h()->stLaserInfo.response = 66000;
    h()->stLaserInfo.fourth = 256;
    h()->stLaserInfo.dist = 1000.0f;
    const int32_t target = code_of(1000.0f);
    // ten codes below: the limited step is one code, inside the dead zone
    at(target - 10, 100);
    AFPushVCMInPhoneMoving(h());
    EXPECT_EQ(count("slot 19"), 0);
    EXPECT_EQ(h()->stFocusBlock[0].curr_pos.code, target - 10);
    // half the range away: one 48-code push of flow 0, flow 1 follows
    h()->stLaserInfo.dist = 100.0f;
    at(100, 100);
    AFPushVCMInPhoneMoving(h());
    EXPECT_TRUE(traced("slot 19 (0, 148, 0) at 1000000"));
    EXPECT_EQ(count("slot 19 (1"), 1);
    EXPECT_EQ(h()->usLaserCode[0], code_of(100.0f));
    EXPECT_EQ(h()->iPushWaitFrames, 1);
}

// The pushes go to the laser distance they are given: a reading below the
// lens model's range is the nearest distance (70 mm), and one that is no
// number fails its conversion with the conversion's error line. Whether a
// reading is worth a push is the confidence's call alone: a reading the
// laser marks invalid has none.
TEST_F(Pushes, PushesTakeTheLaserDistanceAsItIs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *what;
        float frame, avg;  // the frame's reading and the average
        int32_t status;
        int push;  // 0 phone moving, 1 phone moving in FCAF, 2 scene change
        bool moves;
        const char *line;  // logged by the push, "" for none
        const char *by;
    } cases[] = {
        {"below range, moving", -5.0f, 0.0f, 0, 0, true, "", ""},
        {"below range, FCAF", -5.0f, 0.0f, 0, 1, true, "", ""},
        {"below range average", 1000.0f, -5.0f, 0, 2, true, "", ""},
        {"no number, moving", nan, 0.0f, 0, 0, false, "[smartAf]OruAFTransDepthToCode 0 error",
         "AFPushVCMInPhoneMoving"},
        {"no number, FCAF", nan, 0.0f, 0, 1, false, "[smartAf]OruAFTransDepthToCode 0 error", "AFSetVCMInDetecting"},
        {"no number average", 1000.0f, nan, 0, 2, false, "[smartAf]OruAFTransDepthToCode 0 error",
         "AFPushVCMInSceneChanging"},
        {"invalid measurement", 1000.0f, 0.0f, 4, 0, false, "[smartAf]test: do not push vcm, return",
         "AFPushVCMInPhoneMoving"},
    };
    fine_grid();
    laser_geometry();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        bench::dev().trace.clear();
        bench::lines().clear();
        h()->stMotionDet.bSlowMotion = k.push == 2 ? 0 : 1;
        h()->stMotionDet.bBigAngleMotion = k.push == 2 ? 0 : 1;
        h()->bSceneChanging = k.push == 2 ? 1 : 0;
        h()->usLaserCode[0] = 0;
        // a strong return: confidence 90 and more
        h()->stLaserInfo = {k.frame, k.status, 200000, 256};
        h()->stLaserAvg.avg = {k.avg, 0, 200000, 256};
        at(100, 100);
        if (k.push == 0)
            AFPushVCMInPhoneMoving(h());
        else if (k.push == 1)
            AFPushVCMInPhoneMovingWhenTakePicture(h());
        else
            AFPushVCMInSceneChanging(h());
        EXPECT_EQ(count("slot 19 (0"), k.moves ? 1 : 0);
        if (k.moves && k.push != 1)
            EXPECT_EQ(h()->usLaserCode[0], code_of(70.0f));
        if (k.moves && k.push == 1)
            EXPECT_TRUE(traced("slot 19 (0, " + std::to_string(code_of(70.0f)) + ", 0) at 1000000"));
        if (*k.line != '\0')
            EXPECT_TRUE(bench::logged_by(k.by, k.line));
    }
}

TEST_F(Pushes, CarScenePushGoesOnceAndSceneChangeHasNoDeadZone)
{
    h()->bSceneChanging = 1;
    h()->iLaserConfidence = 50;
    h()->stSceneDet.bCarScene = 1;
    h()->stSceneDet.eCarSceneState = 1;
    const int32_t car = code_of(ORU_CAR_SCENE_PUSH_MM);
    at(car + 100, 300);
    AFPushVCMInSceneChanging(h());
    EXPECT_EQ(h()->stSceneDet.eCarSceneState, 2);
    EXPECT_EQ(h()->usLaserCode[0], car);
    EXPECT_EQ(count("slot 19 (0"), 1);
    bench::dev().trace.clear();
    bench::lines().clear();
    AFPushVCMInSceneChanging(h());
    EXPECT_EQ(count("slot 19"), 0);
    EXPECT_TRUE(bench::logged_by("AFPushVCMInSceneChanging", "[smartAf]test: do not push vcm, return"));

    // a confident laser average: a one-code step still moves (no dead zone);
    // the push rates the average itself from its return and how much of the
    // centred focus window the laser spot covers
    fine_grid();
    laser_geometry();
    h()->stLaserAvg.avg.response = 200000;
    h()->stLaserAvg.avg.fourth = 256;
    h()->stLaserAvg.avg.dist = 1000.0f;
    h()->stLaserInfo.dist = 1000.0f;  // the frame's reading, where the overlap is measured
    const int32_t t = code_of(1000.0f);
    at(t - 10, 300);
    AFPushVCMInSceneChanging(h());
    EXPECT_GE(h()->run.ftOverlapRatio, 20.0f);
    EXPECT_TRUE(traced("slot 19 (0, " + std::to_string(t - 9) + ", 0) at 1000000"));
}

// The scene-change push of an FCAF answer trusts a confident laser average
// before it looks at infinity: only without that confidence do the infinity
// flags send the lens to infinity (and are spent on it).
TEST_F(Pushes, FcafSceneChangePushTrustsAConfidentLaserBeforeInfinity)
{
    struct Case {
        int32_t response;  // 200000: average confidence 100; 20000: 10
        float to;
        int32_t flags;
    } cases[] = {{200000, 1000.0f, 1}, {20000, 5000.0f, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.response);
        h()->stLaserAvg = oru_laser_avg_t{};
        h()->stDmapAvg = oru_dmap_avg_t{};
        h()->bSceneChanging = 1;
        laser_geometry();
        // Four frames of a far, sure depth and of a 1 m laser reading fill both windows.
        for (int i = 0; i < 4; i++) {
            h()->dcamera.distance = 2000;
            h()->dcamera.confidence = 200;
            h()->laserDist = 1000.0f;  // the device's reading of the frame
            h()->rangeStatus = 0;
            h()->laserRtn = k.response;
            h()->laserFourth = 256;
            AFGetLaserAndDmapAvgInfo(h());
        }
        // This frame the laser reports out of range beyond 8 m: it sees infinity.
        h()->stLaserInfo = {9000.0f, 4, 0, 256};
        bench::dev().trace.clear();
        at(code_of(300.0f), 300);
        AFPushVCMInSceneChangingWhenTakePicture(h());
        EXPECT_TRUE(traced("slot 19 (0, " + std::to_string(code_of(k.to)) + ", 0) at 1000000"))
            << ::testing::PrintToString(bench::dev().trace) << " infinity at " << code_of(5000.0f);
        EXPECT_EQ(k.flags, h()->iUseLaserPushVcmToInfFlag);
        EXPECT_EQ(k.flags, h()->iUseDmapPushVcmToInfFlag);
    }
}

TEST_F(Pushes, FcafPushHasAFortyEightCodeDeadZoneAndTheSecondaryFollowsOnly)
{
    const int32_t t0 = code_of(300.0f);
    at(t0 - 48, 100);
    AFSetVCMInDetecting(300.0f, 0, 0, h());
    EXPECT_EQ(count("slot 19"), 0);  // flow 0 within 48: neither moves
    at(t0 - 49, 100);
    AFSetVCMInDetecting(300.0f, 0, 0, h());
    EXPECT_EQ(count("slot 19 (0"), 1);
    EXPECT_EQ(count("slot 19 (1"), 1);
}

TEST_F(Pushes, MotionFlags)
{
    struct {
        int slow, lowLight, bigAngle, want;
    } rows[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}, {1, 1, 1, 1}};
    for (const auto &r : rows) {
        h()->stMotionDet.bSlowMotion = r.slow;
        h()->bLowLightFlag = r.lowLight;
        h()->stMotionDet.bBigAngleMotion = r.bigAngle;
        AFGetPhoneIsMovingStatus(h());
        EXPECT_EQ(h()->bPhoneIsMoving, r.want);
    }
    h()->stMotionDet.bSlowMotion = 0;
    h()->eFocusState = 3;
    h()->bMotionTrigger = 1;
    AFCheckNeedRefocus(0, CAF, h());
    EXPECT_EQ(h()->stMotionDet.bFocusMove, 1);
    EXPECT_EQ(h()->bRefocusRequest, 1);
    h()->eFocusState = 2;
    h()->bMotionTrigger = 0;
    h()->iMoveFrmCnt = 3;
    AFCheckNeedRefocus(0, CAF, h());
    EXPECT_EQ(h()->stMotionDet.bFocusMove, 0);
    EXPECT_EQ(h()->bMotionTrigger, 1);
}

}  // namespace
