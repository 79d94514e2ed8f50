// Per-frame guards and per-frame routines of the dual-camera core.
#include <gtest/gtest.h>

#include <cmath>

#include "af_bench.h"
#include "algo/af/oru/oru_frame_info.h"
#include "algo/af/oru/oru_windows.h"

namespace {

// Drives the core's small per-frame autofocus routines one at a time through a data handle and
// compares what they leave there with worked values. A test writes inputs into the handle or into
// the simulated device, calls the routine as a frame would, then reads the result from the same
// handle, the device trace or the log. GoogleTest builds a new fixture for each test, but rows of
// a table share one handle, so state carries from row to row unless the loop resets it.
class FrameInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        // The expected codes below depend on these numbers. The coarse step of 24 is the unit
        // behind the push limits: 48 is two steps and 72 is three.
        core.vcm[0].offsetInit = 100;
        core.vcm[0].fullRange = 700;
        core.vcm[0].coarseStep = 24;
    }
    // The core keeps ownership, so the pointer is good only while the fixture lives.
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    bench::Core core;
};

TEST_F(FrameInfo, VideoWalkHoldsEachFrameUntilTheTargetIsReached)
{
    h()->iVideoWalkCode = 500;
    h()->iVideoTargetCode = 300;
    // The stride shrinks as the gap to 300 closes: 18 codes from 500 down to 428, 12 down to 356,
    // 6 down to 302, then the remaining 2, so the walk lands on the target without overshooting.
    const int walk[] = {482, 464, 446, 428, 416, 404, 392, 380, 368, 356,
                        350, 344, 338, 332, 326, 320, 314, 308, 302, 300};
    std::vector<std::string> expect;
    for (int code : walk) {
        // Set again before each call, so the 0 checked below shows that a held frame clears the
        // stage every time.
        h()->MStage = 3;
        EXPECT_EQ(-1, AFWaitVideoMode(h(), &core.vcm[0], 0, 4));
        EXPECT_EQ(0, h()->MStage);
        EXPECT_EQ(code, h()->iVideoWalkCode);
        expect.push_back("slot 19 (0, " + std::to_string(code) + ", 0) at 1000000");
    }
    // On the target the call returns 0 and moves nothing; the trace compared next holds one lens
    // move for each held frame and no more.
    EXPECT_EQ(0, AFWaitVideoMode(h(), &core.vcm[0], 0, 4));
    EXPECT_EQ(expect, bench::dev().trace);
    h()->iVideoTargetCode = 900;
    EXPECT_EQ(0, AFWaitVideoMode(h(), &core.vcm[0], 0, 0));  // not video mode 4
}

TEST_F(FrameInfo, SetUpAndPushWaitsHoldFrames)
{
    // A count of 2 holds exactly two calls with -1, and the third lets the frame through.
    h()->iSetParaSkipFrames = 2;
    EXPECT_EQ(-1, AFWaitFramesInSetPara(h()));
    EXPECT_EQ(-1, AFWaitFramesInSetPara(h()));
    EXPECT_EQ(0, AFWaitFramesInSetPara(h()));
    EXPECT_TRUE(bench::logged("skip 2 frame for set windows"));

    h()->stFocusBlock[1].uiCurCodeBak = 400;
    struct Case {
        // Distances are taken from code 400 and count alike in both directions: 0 needs no wait, 1
        // to 96 one frame, 97 and more two frames.
        int code, frames;
    } cases[] = {{496, 1}, {497, 2}, {304, 1}, {303, 2}, {400, 0}, {401, 1}};
    for (const Case &k : cases) {
        AFSetVCMWaitFrms(1, k.code, h());
        EXPECT_EQ(k.frames, h()->iPushWaitFrames) << k.code;
        int held = 0;
        // Each held call uses up one waiting frame, so the loop also empties the counter before
        // the next row sets it.
        while (AFWaitFrmsInPhoneMoving(h()) == -1)
            held++;
        EXPECT_EQ(k.frames, held);
    }
}

TEST_F(FrameInfo, HistogramSpanAndFlatArea)
{
    // The third row totals 10032 counts, of which a thousandth is 10. Ten bins of 1 counted in
    // from either end reach that number at bins 9 and 22. The flat flag is set for the span of 4
    // bins but not for the span of 6.
    struct Case {
        std::vector<std::pair<int, int>> bins;  // bin, count
        int fill;                               // every other bin
        int start, end, flat;
    } cases[] = {
        {{{5, 300}}, 0, 0, 31, 0},  // total below 1000: threshold 0
        {{{10, 1000}, {11, 1000}, {12, 1000}, {13, 1000}}, 0, 10, 13, 1},
        {{{15, 10000}}, 1, 9, 22, 0},
        {{{10, 1000}, {15, 1000}}, 0, 10, 15, 0},
    };
    for (const Case &k : cases) {
        int32_t *g = h()->stStatCopy[0].g_hist;
        // All 32 bins are rewritten, so no counts of the previous row remain; the row's own bins
        // are then added on top of the fill.
        for (int i = 0; i < 32; i++)
            g[i] = k.fill;
        for (auto b : k.bins)
            g[b.first] += b.second;
        AFGetLumaHistInfo(0, h());
        AFCheckFlatArea(h());
        EXPECT_EQ(k.start, h()->iBinStart);
        EXPECT_EQ(k.end, h()->iBinEnd);
        EXPECT_EQ(k.end - k.start + 1, h()->iBinLenth);
        EXPECT_EQ(k.flat, h()->bFlatAreaFlag);
    }
}

TEST_F(FrameInfo, PushLimitsTowardsATarget)
{
    // Every row starts from code 400. Backward, a gap of 143 is halved to 71 in whole numbers,
    // giving 329, while 144 is divided by three to 48, giving 352. Those rows also move the
    // scene-changing word: the third sets it to 1, a halving that finds 1 makes it 2, and a near
    // target that finds 2 returns it to 0.
    struct Case {
        int target, backward, video, dst, scene_in, scene_out;
    } cases[] = {
        {800, 0, 0, 448, 0, 0},  // half a range away: one push of 48
        {400, 0, 0, 400, 0, 0},  // already there
        {420, 0, 0, 400, 0, 0},  // within one coarse step
        {450, 0, 0, 400, 0, 0},  // below three coarse steps
        {472, 0, 0, 424, 0, 0},
        {300, 1, 0, 350, 0, 0},  // backward: halve the gap
        {257, 1, 0, 329, 1, 2},  // 143: halves
        {256, 1, 0, 352, 0, 1},  // 144: a third
        {350, 1, 0, 400, 2, 0},  // near: stay
        {500, 1, 0, 424, 0, 0},  // forward pushes ignore the backward mode
        {470, 0, 4, 432, 0, 0},  // video: 64 and more
        {450, 0, 4, 424, 0, 0},  // video: 48..63
        {440, 0, 4, 400, 0, 0},
        {800, 0, 4, 448, 0, 0},
    };
    for (const Case &k : cases) {
        // Only the starting code is put back. The output still holds the previous row's result, so
        // a row that stays must write 400 itself: the second row follows one that ended at 448.
        h()->stFocusBlock[0].uiCurCodeBak = 400;
        h()->videoMode = k.video;
        h()->eVcmInSceneChanging = k.scene_in;
        AFLimitVcmCode(0, k.target, h(), k.backward);
        EXPECT_EQ(k.dst, h()->stFocusBlock[0].curr_pos.code) << k.target << "/" << k.backward << "/" << k.video;
        EXPECT_EQ(k.scene_out, h()->eVcmInSceneChanging) << k.target;
    }
}

// Every reading with a return is taken, a negative distance too; a distance
// that is no number would stay in the float sums for good and is left out.
TEST_F(FrameInfo, LaserWindowTakesEveryReadingWithAReturn)
{
    const oru_laser_result_t samples[] = {
        {1000.0f, 0, 30000, 3}, {500.0f, 0, 0, 0},  // no response: not taken
        {NAN, 0, 30000, 3},     {INFINITY, 0, 30000, 3},
        {-300.0f, 0, 30000, 6}, {1200.0f, 0, 30000, 9},
    };
    for (const auto &s : samples) {
        h()->stLaserInfo = s;
        AFGetLaserAvgInfo(h());
    }
    const oru_laser_avg_t &w = h()->stLaserAvg;
    EXPECT_EQ(3, w.count);
    EXPECT_EQ(1900.0f, w.sum.dist);
    EXPECT_EQ(0.0f, w.avg.dist);  // no average while filling
    // The window is full at three, so this reading pushes out the oldest, 1000. That leaves -300 +
    // 1200 + 1300 = 2200, a response of 120000 / 3 = 40000 and a fourth value of 27 / 3 = 9, with
    // -300 moved to the front.
    h()->stLaserInfo = {1300.0f, 0, 60000, 12};
    AFGetLaserAvgInfo(h());
    EXPECT_EQ(3, w.count);
    EXPECT_FLOAT_EQ(2200.0f / 3.0f, w.avg.dist);
    EXPECT_EQ(40000, w.avg.response);
    EXPECT_EQ(9, w.avg.fourth);
    EXPECT_EQ(-300.0f, w.entry[0].dist);
}

TEST_F(FrameInfo, DepthMapWindowSlidesEveryFrame)
{
    const int16_t d[] = {1000, 1100, 1200, 1300}, c[] = {100, 90, 80, 70};
    // The fourth reading drops the first: 1100 + 1200 + 1300 = 3600 averages to 1200, and the
    // confidences 90 + 80 + 70 sum to 240.
    for (int i = 0; i < 4; i++) {
        h()->dcamera.distance = d[i];
        h()->dcamera.confidence = c[i];
        AFGetDmapAvgInfo(h());
    }
    const oru_dmap_avg_t &w = h()->stDmapAvg;
    EXPECT_EQ(3, w.count);
    EXPECT_EQ(3600, w.sumDist);
    EXPECT_EQ(1200, w.avgDist);
    EXPECT_EQ(240, w.sumConf);
    EXPECT_EQ(1100, w.entry[0].dist);
}

// Far depths: the 16-bit sum of three wraps, the average of the window
// still comes out as the depth (the oldest entry leaves the 16-bit sum, the
// new one is added in 32 bits), and the far scene reads as infinity.
TEST_F(FrameInfo, FarDepthsAverageToTheirDistance)
{
    // Three depths of 12000 make 36000, which a 16-bit sum holds as -29536. On the fourth frame,
    // taking 12000 away wraps it to 24000, and adding the new 12000 in 32 bits gives 36000, so the
    // average is 12000 again.
    for (int i = 0; i < 4; i++) {
        h()->dcamera.distance = 12000;
        h()->dcamera.confidence = 100;
        AFGetDmapAvgInfo(h());
    }
    EXPECT_EQ(12000, h()->stDmapAvg.avgDist);
    EXPECT_EQ(300, h()->stDmapAvg.sumConf);
    h()->stLaserAvg.avg.dist = 1500.0f;  // far, weak laser
    h()->stLaserAvg.avg.response = 20000;
    AFGetDmapAndLaserInfFlag(h());
    EXPECT_EQ(1, h()->iCombineInfFlag);
}

TEST_F(FrameInfo, InfinityFlagsFromTheWindows)
{
    // D and Cs are the depth window's average and confidence sum, Dc the current depth; L and R
    // are the laser window's average distance and response, status and cur the current laser
    // reading. A depth of 0 counts as far only at a confidence sum of exactly 42. A negative
    // average on either side clears all three flags, whereas a NaN laser clears only those that
    // need the laser.
    struct Case {
        const char *what;
        int D, Dc, Cs;
        float L;
        int R;
        int status;
        float cur;
        int laser, dmap, combine;
    } cases[] = {
        {"depth 0, conf 42", 0, 0, 42, 500.0f, 60000, 0, 500.0f, 0, 1, 0},
        {"conf 41", 0, 0, 41, 500.0f, 60000, 0, 500.0f, 0, 0, 0},
        {"conf 43", 0, 0, 43, 500.0f, 60000, 0, 500.0f, 0, 0, 0},
        {"both far, weak laser", 1500, 1500, 240, 1500.0f, 20000, 0, 1500.0f, 0, 0, 1},
        {"both far", 1500, 1500, 240, 1500.0f, 60000, 0, 1500.0f, 1, 1, 0},
        {"near and weak", 500, 500, 240, 60.0f, 50000, 0, 60.0f, 1, 0, 0},
        {"out of range far", 500, 500, 0, 500.0f, 60000, 1, 9000.0f, 1, 0, 0},
        {"out of range, infinitely far", 500, 500, 0, 500.0f, 60000, 1, INFINITY, 1, 0, 0},
        {"negative laser", 1500, 1500, 240, -1.0f, 60000, 0, 1500.0f, 0, 0, 0},
        // An average that is no number fails every laser test; the depth map still counts.
        {"NaN laser", 1500, 1500, 240, NAN, 60000, 0, 1500.0f, 0, 1, 0},
        {"infinite laser", 1500, 1500, 240, INFINITY, 60000, 0, 1500.0f, 1, 1, 0},
        {"negative depth", -5, 1500, 240, 1500.0f, 60000, 0, 1500.0f, 0, 0, 0},
    };
    for (const Case &k : cases) {
        // All three flags start at 1, so an expected 0 proves that the routine clears a flag left
        // over from an earlier frame.
        h()->iUseLaserPushVcmToInfFlag = h()->iUseDmapPushVcmToInfFlag = h()->iCombineInfFlag = 1;
        h()->stDmapAvg.avgDist = static_cast<int16_t>(k.D);
        h()->stDmapAvg.sumConf = static_cast<int16_t>(k.Cs);
        h()->dcamera.distance = static_cast<int16_t>(k.Dc);
        h()->stLaserAvg.avg.dist = k.L;
        h()->stLaserAvg.avg.response = k.R;
        h()->stLaserInfo.rangeStatus = k.status;
        h()->stLaserInfo.dist = k.cur;
        AFGetDmapAndLaserInfFlag(h());
        EXPECT_EQ(k.laser, h()->iUseLaserPushVcmToInfFlag) << k.what;
        EXPECT_EQ(k.dmap, h()->iUseDmapPushVcmToInfFlag) << k.what;
        EXPECT_EQ(k.combine, h()->iCombineInfFlag) << k.what;
    }
}

TEST_F(FrameInfo, CameraArrangementFromTheDevice)
{
    // Two cameras give dual mode whatever the pri value; one camera is black-and-white only with
    // pri 2. A failed query leaves both words 0 even though the device offers 2 and 2.
    struct Case {
        int ret, count, pri, mode, bw;
    } cases[] = {{0, 2, 0, 1, 0}, {0, 2, 2, 1, 0}, {0, 1, 2, 0, 1}, {0, 1, 0, 0, 0}, {-1, 2, 2, 0, 0}};
    for (const Case &k : cases) {
        bench::dev().camera_id_ret = k.ret;
        bench::dev().camera_count = k.count;
        bench::dev().camera_pri = k.pri;
        // Neither word may end as 7, so each row shows that both are written, on the failure path
        // too.
        h()->iSingalOrDualMode = 7;
        h()->bBWMode = 7;
        OruAFGetCurrentMode(h());
        EXPECT_EQ(k.mode, h()->iSingalOrDualMode) << k.ret << "/" << k.count << "/" << k.pri;
        EXPECT_EQ(k.bw, h()->bBWMode) << k.ret << "/" << k.count << "/" << k.pri;
    }
    EXPECT_TRUE(bench::logged("[smartAf]OruAFGetCurrentMode: BW mode!!"));
    EXPECT_TRUE(bench::logged("[smartAf]interface of 'af_get_camera_id' is error!"));

    // A failed query counts as blocked: the last row reports byte 0 and follows an unblocked row,
    // yet must end at 1.
    struct Shelter {
        int ret, byte, blocked;
    } shelters[] = {{0, 1, 1}, {0, 0, 0}, {-1, 0, 1}};
    for (const Shelter &k : shelters) {
        bench::dev().sheltered_ret = k.ret;
        bench::dev().sheltered = static_cast<uint8_t>(k.byte);
        AFJudgeCameraBlock(h());
        EXPECT_EQ(k.blocked, h()->iCameraIsBlock);
    }
    EXPECT_TRUE(bench::logged("[smartAf]interface of 'af_get_dual_cam_sheltered' is error!"));
}

TEST_F(FrameInfo, SingleWindowsAndTheTouchWindowLatch)
{
    const af_rect_t r = {10, 20, 30, 40};
    EXPECT_EQ(0, OruAFOnlySetFVWindow(h(), 1, &r, 3));
    EXPECT_EQ(0, OruAFOnlySetHistWindow(h(), 0, &r));
    // With the device refusing, both setters pass the -1 on to the caller; the trace still lists
    // all four calls with their arguments unchanged.
    bench::dev().stat_area_ret = -1;
    bench::dev().hist_ret = -1;
    EXPECT_EQ(-1, OruAFOnlySetFVWindow(h(), 0, &r, 0));
    EXPECT_EQ(-1, OruAFOnlySetHistWindow(h(), 0, &r));
    EXPECT_EQ((std::vector<std::string>{"slot 57 (1, [10,20,30,40], 3)", "slot 64 (0, [10,20,30,40])",
                                        "slot 57 (0, [10,20,30,40], 0)", "slot 64 (0, [10,20,30,40])"}),
              bench::dev().trace);
    EXPECT_TRUE(bench::logged("[smartAf]OruAFOnlySetFVWindow: err in af_set_stat_window"));
    EXPECT_TRUE(bench::logged("[smartAf]OruAFOnlySetHistWindow: err in af_set_hist_window"));

    // The latch reacts to the change and not to the level: the first call raises the flag and
    // remembers the value, and the second finds nothing new and leaves the cleared flag at 0.
    h()->TafToFirstCaf = 1;
    AFCheckTafToFirstCafChange(h());
    EXPECT_EQ(1, h()->bPreConfigParaFlag);
    EXPECT_EQ(1, h()->TafToFirstCafPrev);
    h()->bPreConfigParaFlag = 0;
    AFCheckTafToFirstCafChange(h());
    EXPECT_EQ(0, h()->bPreConfigParaFlag);
}

}  // namespace
