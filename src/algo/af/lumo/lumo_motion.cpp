// Motion detection of the single-camera AF.
#include "algo/af/lumo/lumo_motion.h"

#include <cstring>

#include "algo/af/lumo/lumo_fv_glue.h"

namespace lumo {

namespace {

// Serves as the length of the gsensor ring, as the divisor of its average and as the normal
// history length, so these change together.
constexpr int kRing = 5;
constexpr int kGyroRing = 10;
constexpr uint32_t kExifFirstWatch = 20;

// The handle keeps the samples as raw storage; these views rely on its layout matching the sample
// structs.
af_motion_samples_t *gsen_of(ST_AF_DATA_HANDLE *h) { return reinterpret_cast<af_motion_samples_t *>(h->gsensor); }
af_gyro_samples_t *gyro_of(ST_AF_DATA_HANDLE *h) { return reinterpret_cast<af_gyro_samples_t *>(h->gyro); }

// Bounds a reported sample count to what the arrays can hold, so loops over it stay inside them.
int32_t held_count(int32_t n)
{
    if (n < 0)
        return 0;
    return n > static_cast<int32_t>(AF_MOTION_SAMPLES) ? static_cast<int32_t>(AF_MOTION_SAMPLES) : n;
}

float fabs_(float v) { return v < 0.0f ? -v : v; }

// Low light shortens the history from 5 frames to 3. AFGsensorDataUpdate puts the newest frame at
// the last index of this length and AFGsensorCalDiff looks for it there, so both must take the
// length from here.
int hist_len(const ST_AF_DATA_HANDLE *h) { return h->sceneFlags.bLowLightFlag == 1 ? 3 : kRing; }

}  // namespace

// Clears the detection state but carries four things over the memset: the no-trigger mark, the
// thresholds, the gsensor stable count and the first-motion watch. A new field that must outlive a
// reset has to be saved here too.
void AFMotionParamInit(lumo_motion_det_t *m)
{
    if (m == nullptr)
        return;
    const int32_t keepNoTrigger = m->moveNoTrigger;
    float th[4];
    memcpy(th, m->thresholds, sizeof(th));
    const int32_t stable = m->gsenStableCnt;
    const int32_t watch = m->bFirstMotionWatch;
    memset(m, 0, sizeof(*m));
    m->moveNoTrigger = keepNoTrigger;
    memcpy(m->thresholds, th, sizeof(th));
    m->gsenStableCnt = stable;
    m->bFirstMotionWatch = watch;
}

int AFMotionSensorCheck(zel_afcore_t *core) { return fv_h(core)->vcm_info.bGyroMotionEnable == 1 ? 1 : 0; }

// Rebuilds the gyro samples in place so that there is one for each gsensor sample, while the sum
// per axis stays the same. The sum matters because AFDetectMotionCore adds the samples up to judge
// the turn. gyro->count keeps its old value; afterwards the gsensor count is the valid length.
void AFAlignData(af_motion_samples_t *gsen, af_gyro_samples_t *gyro)
{
    const int N = held_count(gsen->count);
    const int G = held_count(gyro->count);
    float S0[3] = {0, 0, 0}, S1[3] = {0, 0, 0};
    for (int i = 0; i < N; i++)
        LUMO_FV_LOGD("Motionsensor: gsensor[ %4d %4d %4d ]\n", gsen->xyz[i][0], gsen->xyz[i][1], gsen->xyz[i][2]);
    for (int i = 0; i < G; i++) {
        for (int a = 0; a < 3; a++)
            S0[a] += gyro->xyz[i][a];
        LUMO_FV_LOGD("Motionsensor: gyro_sensor[ %.6f %.6f %.6f ]\n", static_cast<double>(gyro->xyz[i][0]),
                     static_cast<double>(gyro->xyz[i][1]), static_cast<double>(gyro->xyz[i][2]));
    }
    LUMO_FV_LOGD("Motionsensor: gyro_sensor_sum[ %.6f %.6f %.6f ]\n", static_cast<double>(S0[0]),
                 static_cast<double>(S0[1]), static_cast<double>(S0[2]));
    if (N == 0)
        return;
    // The last gyro sample is moved to the last gsensor index so both series end together. The
    // interpolation below needs this end point in place.
    if (G > 0)
        for (int a = 0; a < 3; a++)
            gyro->xyz[N - 1][a] = gyro->xyz[G - 1][a];
    if (N > 1 && G > 0 && G < N) {
        for (int a = 0; a < 3; a++) {
            const float step = (gyro->xyz[N - 1][a] - gyro->xyz[0][a]) / static_cast<float>(N - 1);
            // Three samples 1, 2, 3 stretched to five become 1, 1.5, 2, 2.5, 3. Going backwards,
            // each entry needs just its successor and the step, so it can overwrite the old
            // samples.
            for (int j = N - 2; j >= 1; j--)
                gyro->xyz[j][a] = gyro->xyz[j + 1][a] - step;
        }
    }
    for (int i = 0; i < N; i++) {
        for (int a = 0; a < 3; a++) {
            // Scaling by G / N makes up for the changed number of samples: the five above become
            // 0.6, 0.9, 1.2, 1.5, 1.8, which add up to 6 like the original three. With no gyro
            // samples the entries are zeroed, so old contents are not used.
            gyro->xyz[i][a] = G == 0 ? 0.0f : static_cast<float>(G) * gyro->xyz[i][a] / static_cast<float>(N);
            S1[a] += gyro->xyz[i][a];
        }
        LUMO_FV_LOGD("Motionsensor: change gyro_sensor[ %.6f %.6f %.6f ]\n", static_cast<double>(gyro->xyz[i][0]),
                     static_cast<double>(gyro->xyz[i][1]), static_cast<double>(gyro->xyz[i][2]));
    }
    LUMO_FV_LOGD("Motionsensor: change gyro_sensor_sum[ %.6f %.6f %.6f ]\n", static_cast<double>(S1[0]),
                 static_cast<double>(S1[1]), static_cast<double>(S1[2]));
    float corr[3];
    for (int a = 0; a < 3; a++)
        corr[a] = (S1[a] - S0[a]) / static_cast<float>(N);
    float S2[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < N; i++) {
        for (int a = 0; a < 3; a++) {
            gyro->xyz[i][a] -= corr[a];
            S2[a] += gyro->xyz[i][a];
        }
        LUMO_FV_LOGD("Motionsensor: correct gyro_sensor[ %.6f %.6f %.6f ]\n", static_cast<double>(gyro->xyz[i][0]),
                     static_cast<double>(gyro->xyz[i][1]), static_cast<double>(gyro->xyz[i][2]));
    }
    LUMO_FV_LOGD("Motionsensor: correct gyro_sensor_sum[ %.6f %.6f %.6f ]\n", static_cast<double>(S2[0]),
                 static_cast<double>(S2[1]), static_cast<double>(S2[2]));
}

// Must run before AFCalcMotionTh, which scales with the coefficient kept here. At an unchanged
// zoom the stored one is reused.
void AFCalcZoomCoef(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (h->iPreZoom != h->iZoom) {
        h->iZoomCoef = af_zoom_coef(h->iZoom);
        LUMO_FV_LOGI("iZoomCoef= %d\n", h->iZoomCoef);
    }
}

void AFCalcMotionTh(ST_AF_DATA_HANDLE *h)
{
    const vcm_info_t &v = h->vcm_info;
    const float base[4] = {v.fSlowMotionTh, v.fFastMotionTh, v.fChangeAngleTh, v.fBigAngleTh};
    float *th = h->stMotionDet.thresholds;
    if (h->iZoom == 100) {
        for (int i = 0; i < 4; i++)
            th[i] = base[i];
    } else if (h->iZoom > 100) {
        // Zooming in lowers the thresholds, so a smaller movement counts: a coefficient of 40
        // turns a base of 0.5 into 0.3. For a zoom below 100 neither branch applies and the
        // previous thresholds stay.
        for (int i = 0; i < 4; i++)
            th[i] = static_cast<float>(100 - h->iZoomCoef) * base[i] / 100.0f;
    }
    LUMO_FV_LOGD("iZoom= %d, iSlowMotionTh= %f, iFastMotionTh= %f, iChangeAngleTh= %f, iBigAngleTh= %f\n", h->iZoom,
                 static_cast<double>(th[0]), static_cast<double>(th[1]), static_cast<double>(th[2]),
                 static_cast<double>(th[3]));
}

// Feeds one gsensor and gyro sample pair into a small state machine: idle while unstable is 0, in
// motion while it is 1, and back to idle after enough quiet samples. Whether the finished motion
// triggers is decided only at that return.
void AFDetectMotionCore(zel_afcore_t *core, int32_t gx, int32_t gy, int32_t gz, float wx, float wy, float wz)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_motion_det_t &m = h->stMotionDet;
    const vcm_info_t &v = h->vcm_info;
    const int32_t g[3] = {gx, gy, gz};
    const float w[3] = {wx, wy, wz};
    const float slowTh = m.thresholds[0], fastTh = m.thresholds[1], changeTh = m.thresholds[2],
                bigTh = m.thresholds[3];

    const int k = m.gsenAvgCnt;
    if (k < 0 || k >= kRing)
        LUMO_FV_LOGE("Error!! 0 > stMotionDet->gsenAvgCnt!!\n");
    const int kk = (k < 0 || k >= kRing) ? 0 : k;
    int32_t gdiffMax = 0;
    for (int a = 0; a < 3; a++) {
        // Running sum: the oldest value leaves as the new one enters. The division is by the full
        // ring even while it still fills after a reset, so a steady 1000 shows averages of 200,
        // 400 and so on up to 1000.
        m.gsenSum[a] += g[a] - m.gsenBuffer[kk][a];
        m.gsenBuffer[kk][a] = g[a];
        const int32_t avg = m.gsenSum[a] / kRing;
        const int32_t d = avg - m.gsenPreAvg[a] < 0 ? m.gsenPreAvg[a] - avg : avg - m.gsenPreAvg[a];
        if (d > gdiffMax)
            gdiffMax = d;
        m.gsenPreAvg[a] = avg;
    }
    m.gsenAvgCnt = kk + 1 > kRing - 1 ? 0 : kk + 1;

    const int gm = (m.gyroMoveBufferCnt < 0 || m.gyroMoveBufferCnt >= kGyroRing) ? 0 : m.gyroMoveBufferCnt;
    const int bk = (m.backBufferCnt < 0 || m.backBufferCnt >= kGyroRing) ? 0 : m.backBufferCnt;
    for (int a = 0; a < 3; a++) {
        m.gyroMoveSum[a] += w[a] - m.gyroMoveBuffer[gm][a];
        m.gyroMoveBuffer[gm][a] = w[a];
        m.backSum[a] += w[a] - m.backBuffer[bk][a];
        m.backBuffer[bk][a] = w[a];
    }
    m.gyroMoveBufferCnt = gm + 1 > kGyroRing - 1 ? 0 : gm + 1;
    m.backBufferCnt = bk + 1 > kGyroRing - 1 ? 0 : bk + 1;

    // Each axis is summed with its sign before the absolute value is taken, so a tremble to and
    // fro cancels out within the ten samples while a turn in one direction adds up.
    const float total = fabs_(m.gyroMoveSum[0]) + fabs_(m.gyroMoveSum[1]) + fabs_(m.gyroMoveSum[2]);
    LUMO_FV_LOGD("gyroTotalSum=%f ,gyroMoveSum[x y z]= [%f %f %f]\n", static_cast<double>(total),
                 static_cast<double>(m.gyroMoveSum[0]), static_cast<double>(m.gyroMoveSum[1]),
                 static_cast<double>(m.gyroMoveSum[2]));
    LUMO_FV_LOGD("iSlowMotionTh= %f ,gyroTotalSum= %f ,GDIFF_TH= %d ,gdiffMax= %d\n", static_cast<double>(slowTh),
                 static_cast<double>(total), static_cast<int>(v.iGdiffTh), static_cast<int>(gdiffMax));
    const bool moving = total > slowTh || gdiffMax > v.iGdiffTh;
    if (moving) {
        for (int a = 0; a < 3; a++)
            m.gyroAccum[a] += m.unstable == 0 ? m.backSum[a] : w[a];
        m.unstable = 1;
        m.iStillCnt = 0;
        m.triggerFlg = 0;
        m.slowMotionFlg = 1;
        m.iMotionSampleCnt += 1;
        m.fastMotionFlg = total > fastTh ? 1 : 0;
        LUMO_FV_LOGD("gyroAccum.x= %f ,gyroAccum.y= %f ,gyroAccum= %f\n", static_cast<double>(m.gyroAccum[0]),
                     static_cast<double>(m.gyroAccum[1]), static_cast<double>(m.gyroAccum[2]));
    } else if (m.unstable == 0) {
        m.slowMotionFlg = 0;
        m.fastMotionFlg = 0;
        m.triggerFlg = 0;
    } else {
        // A quiet sample after motion still belongs to it and is accumulated. With iStillSampleTh
        // at 20, 19 quiet samples in a row keep reporting slow motion and the twentieth ends it; a
        // moving sample in between resets the count.
        m.iStillCnt += 1;
        for (int a = 0; a < 3; a++)
            m.gyroAccum[a] += w[a];
        m.iMotionSampleCnt += 1;
        LUMO_FV_LOGD("gyroAccum.x= %f ,gyroAccum.y= %f ,gyroAccum= %f\n", static_cast<double>(m.gyroAccum[0]),
                     static_cast<double>(m.gyroAccum[1]), static_cast<double>(m.gyroAccum[2]));
        if (m.iStillCnt < v.iStillSampleTh) {
            m.triggerFlg = 0;
            m.slowMotionFlg = 1;
            m.fastMotionFlg = total > fastTh ? 1 : 0;
        } else {
            m.unstable = 0;
            m.iStillCnt = 0;
            m.slowMotionFlg = 0;
            m.fastMotionFlg = 0;
            for (int a = 0; a < 3; a++)
                if (fabs_(m.gyroAccum[a]) > changeTh)
                    m.changeAngleMotionFlg = 1;
            if (static_cast<uint32_t>(m.iMotionSampleCnt) > v.iContinuousSampleTh)
                m.continuousMotionFlg = 1;
            int32_t &triggerMove = h->pd.triggerMove;
            const bool large = m.changeAngleMotionFlg || m.bigAngleMotionFlg || m.continuousMotionFlg;
            // A small, short motion ends without a trigger unless triggerMove is 1.
            // LumoAFFirstMotionTrigger sets that value to make the next end of motion count
            // whatever its size, and it is used up here.
            if (!large && triggerMove != 1) {
                m.triggerFlg = 0;
                m.moveNoTrigger = 1;
                LUMO_FV_LOGI("Move but NO trigger!!\n");
            } else {
                m.triggerFlg = 1;
                m.moveNoTrigger = 0;
                if (triggerMove == 1)
                    triggerMove = 0;
                LUMO_FV_LOGI("Move and trigger!!\n");
                if (h->videoMode == 4)
                    h->sceneFlags.CurrToCurrStableCntTH =
                        static_cast<int32_t>(static_cast<uint32_t>(v.iSceneStableCntTh) / 3u);
            }
            LUMO_FV_LOGD("bChangeAngleMotion=%d ,bBigAngleMotion=%d ,bContinuousMotion=%d, bMoveNoTrigger=%d\n",
                         m.changeAngleMotionFlg, m.bigAngleMotionFlg, m.continuousMotionFlg, m.moveNoTrigger);
            // The next motion must start from empty totals, or it would inherit the angle and
            // flags of this one.
            m.iMotionSampleCnt = 0;
            m.gyroAccum[0] = m.gyroAccum[1] = m.gyroAccum[2] = 0.0f;
            m.changeAngleMotionFlg = m.bigAngleMotionFlg = m.continuousMotionFlg = 0;
        }
    }
    bool big = false;
    for (int a = 0; a < 3; a++)
        big = big || fabs_(m.gyroAccum[a]) > bigTh;
    // Checked after every sample and latched, so a wide turn out and back still counts as large at
    // the end, when the accumulated angle may be near zero again.
    if (big) {
        m.bigAngleMotionFlg = 1;
        LUMO_FV_LOGD("bBigAngleMotion=%d ,gyroAccum[x y z]= [%f %f %f]\n", m.bigAngleMotionFlg,
                     static_cast<double>(m.gyroAccum[0]), static_cast<double>(m.gyroAccum[1]),
                     static_cast<double>(m.gyroAccum[2]));
    }
    LUMO_FV_LOGD("bSlowMotion=%d\n", m.slowMotionFlg);
}

// Up to iSceneCompareEndFrame the frames build a reference average; after it each frame enters the
// history that AFGsensorCalDiff compares with that reference. Frames before
// iSceneCompareStartFrame are ignored.
void AFGsensorDataUpdate(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_motion_det_t &m = h->stMotionDet;
    const int32_t f = h->stSceneDet.focus_stat_frames;
    const int32_t s = static_cast<int32_t>(h->vcm_info.iSceneCompareStartFrame);
    const int32_t e = static_cast<int32_t>(h->vcm_info.iSceneCompareEndFrame);
    const int n = hist_len(h);
    if (f < s) {
        LUMO_FV_LOGD("%s gstAFTriggerDet->focus_stat_frames:%d return\n", __func__, f);
        return;
    }
    const af_motion_samples_t *g = gsen_of(h);
    if (g->count >= 1 && g->count <= static_cast<int32_t>(AF_MOTION_SAMPLES)) {
        for (int a = 0; a < 3; a++) {
            int64_t sum = 0;
            for (int i = 0; i < g->count; i++)
                sum += g->xyz[i][a];
            m.stGsenCur[a] = static_cast<int32_t>(sum / g->count);
        }
    } else {
        // Without a usable sample count the reference stands in for the frame. Once the reference
        // is complete, such a frame looks like a phone held as it was then.
        memcpy(m.stGsenCur, m.stGsenRef, sizeof(m.stGsenCur));
    }
    if (f > e) {
        for (int i = 0; i < n - 1; i++)
            memcpy(m.stGsenHist[i], m.stGsenHist[i + 1], sizeof(m.stGsenHist[i]));
        memcpy(m.stGsenHist[n - 1], m.stGsenCur, sizeof(m.stGsenCur));
        return;
    }
    if (f == s)
        memset(m.stGsenRef, 0, sizeof(m.stGsenRef));
    for (int a = 0; a < 3; a++)
        m.stGsenRef[a] += m.stGsenCur[a];
    if (f == e) {
        for (int a = 0; a < 3; a++)
            m.stGsenRef[a] /= (e + 1 - s);
        if (h->pd.iFisrtOpenCameraTriggerFlag == 1)
            for (int i = 0; i < n; i++)
                memcpy(m.stGsenHist[i], m.stGsenRef, sizeof(m.stGsenRef));
    }
}

// For each axis, diff is the mean squared distance of the history from its newest frame, and
// comDiff the distance of its mean from the reference. History 100, 104, 102 with reference 110
// gives squares 4, 4, 0, so diff 2, and mean 102, so comDiff 8.
void AFGsensorCalDiff(zel_afcore_t *core, int32_t diff[3], int32_t comDiff[3])
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_motion_det_t &m = h->stMotionDet;
    const int n = hist_len(h);
    for (int a = 0; a < 3; a++) {
        int64_t sum = 0, sq = 0;
        for (int i = 0; i < n; i++) {
            sum += m.stGsenHist[i][a];
            const int64_t d = static_cast<int64_t>(m.stGsenHist[i][a]) - m.stGsenHist[n - 1][a];
            sq += d * d;
        }
        m.stGsenMean[a] = static_cast<int32_t>(sum / n);
        const int64_t c = static_cast<int64_t>(m.stGsenRef[a]) - m.stGsenMean[a];
        const int64_t cd = c < 0 ? -c : c;
        // Differences and squares of 32-bit samples leave 32 bits: they are
        // taken in 64 and saturate rather than keep their low bits.
        comDiff[a] = cd > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cd);
        const int64_t dd = sq / n;
        diff[a] = dd > INT32_MAX ? INT32_MAX : static_cast<int32_t>(dd);
        // The mean was needed only for comDiff; from here on the field holds the spread.
        m.stGsenMean[a] = diff[a];
    }
}

// Detection from the gsensor alone. Returns 1 on a trigger, 0 for none and -1 until the reference
// is complete. Motion must first arm slowMotionFlg, then a long enough hold gives the trigger.
int AFGsensorMotionCore(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_motion_det_t &m = h->stMotionDet;
    const vcm_info_t &v = h->vcm_info;
    // Runs before the focus check so that the history keeps up with the phone during focusing too.
    AFGsensorDataUpdate(core);
    if (h->eFocusState == 3 || h->eFocusState == 5) {
        LUMO_FV_LOGD("%s focusing.return\n", __func__);
        m.slowMotionFlg = 0;
        return 0;
    }
    if (h->stSceneDet.focus_stat_frames <= static_cast<int32_t>(v.iSceneCompareEndFrame)) {
        LUMO_FV_LOGI("focus_stat_frames<15; ret=-1\n");
        return -1;
    }
    int32_t diff[3], com[3];
    AFGsensorCalDiff(core, diff, com);
    // At 100 fps and above, 11 more quiet frames are asked for: a setting of 10 becomes 21.
    const uint32_t still = v.iGsenStillFrameTh + (h->iFps >= 100 ? 11u : 0u);
    if (m.unstable == 0) {
        bool moving = false;
        for (int a = 0; a < 3; a++)
            if (static_cast<uint32_t>(diff[a]) > v.gdiff_mean_motion_th ||
                static_cast<uint32_t>(com[a]) > v.gdiff_compare_motion_th)
                moving = true;
        if (moving) {
            // In this path iStillCnt counts moving frames, the reverse of its use in
            // AFDetectMotionCore. It is tested before the increment, so the third moving frame in
            // a row arms the detection and one calm frame starts the count over.
            if (m.iStillCnt > 1)
                m.slowMotionFlg = 1;
            m.iStillCnt += 1;
            LUMO_FV_LOGI("%s com_diff[%d:%d:%d] diff[%d:%d:%d] \n", __func__, com[0], com[1], com[2], diff[0], diff[1],
                         diff[2]);
        } else {
            m.iStillCnt = 0;
        }
    }
    if (m.slowMotionFlg == 1) {
        bool shaking = false;
        for (int a = 0; a < 3; a++)
            if (static_cast<uint32_t>(diff[a]) >= v.gdiff_hold_th)
                shaking = true;
        if (shaking) {
            m.gsenStableCnt = 0;
            m.triggerFlg = 0;
        } else {
            m.gsenStableCnt += 1;
            // With still at 10, the eleventh calm frame in a row triggers; one shaking frame sets
            // the count back to 0.
            if (static_cast<uint32_t>(m.gsenStableCnt) > still) {
                m.triggerFlg = 1;
                // Blocks the arming step above until unstable is cleared, as AFMotionParamInit
                // does, so one motion does not trigger again and again.
                m.unstable = 1;
                m.gsenStableCnt = 0;
                m.slowMotionFlg = 0;
                LUMO_FV_LOGI("%s gsensor trigger\n", __func__);
                return 1;
            }
        }
    }
    m.triggerFlg = 0;
    LUMO_FV_LOGD("%s unstable:%d, flag:%d slowmotionflg:%d\n", __func__, m.unstable, m.triggerFlg, m.slowMotionFlg);
    return 0;
}

// Picks the gsensor-only path when the gyro is not enabled. Otherwise the order is fixed: align
// the samples, refresh the zoom coefficient, scale the thresholds, then run the detection, which
// needs all three.
void LumoAFCheckMotionTrigger(int flow, int32_t type, zel_afcore_t *core)
{
    (void)flow;
    (void)type;
    ST_AF_DATA_HANDLE *h = fv_h(core);
    if (AFMotionSensorCheck(core) == 0) {
        (void)AFGsensorMotionCore(core);
        return;
    }
    af_motion_samples_t *g = gsen_of(h);
    af_gyro_samples_t *w = gyro_of(h);
    const int N = held_count(g->count);
    if (N == 0)
        return;
    AFAlignData(g, w);
    AFCalcZoomCoef(core);
    AFCalcMotionTh(h);
    LUMO_FV_LOGI("gsen.num= %d\n", N);
    // The samples are taken from the last index to the first. The loop must stop at a trigger
    // because the next sample would clear triggerFlg again; the samples not yet visited are left
    // out of the sums.
    for (int i = N - 1; i >= 0; i--) {
        AFDetectMotionCore(core, g->xyz[i][0], g->xyz[i][1], g->xyz[i][2], w->xyz[i][0], w->xyz[i][1], w->xyz[i][2]);
        if (h->stMotionDet.triggerFlg)
            break;
    }
}

// Watches for the first movement after the first trigger and steers the motion path through
// triggerMove: 1 forces a trigger at the next end of motion, 2 marks movement seen once
// iFisrtOpenCameraTriggerFlag is set.
void LumoAFFirstMotionTrigger(zel_afcore_t *core)
{
    ST_AF_DATA_HANDLE *h = fv_h(core);
    lumo_motion_det_t &m = h->stMotionDet;
    int32_t &open = h->pd.iFisrtOpenCameraTriggerFlag;
    int32_t &triggerMove = h->pd.triggerMove;
    enum { kStill, kMoving, kDone } next;
    if (h->bFirstTrigger == 1 && open == 0) {
        m.bFirstMotionWatch = 1;
        h->exifWork[kExifFirstWatch] = 1;
        if (m.slowMotionFlg) {
            m.bFirstMotionWatch = 0;
            // As the open flag is 0 in this branch, the kMoving case below does not replace this 1
            // with 2.
            triggerMove = 1;
            open = 0;
            next = kMoving;
        } else {
            next = kStill;
        }
    } else if (m.bFirstMotionWatch == 1) {
        next = m.slowMotionFlg == 0 ? kStill : kMoving;
    } else {
        next = m.slowMotionFlg ? kMoving : kDone;
    }
    if (next == kStill) {
        // The watch ends without movement only after more than one counted move frame and while no
        // forced trigger is pending, which would otherwise be lost to the open state.
        if (h->iMoveFrmCnt > 1 && triggerMove == 0) {
            m.bFirstMotionWatch = 0;
            open = 1;
        }
    } else if (next == kMoving) {
        if (open != 0)
            triggerMove = 2;
    }
    LUMO_FV_LOGI("triggerFlg = %d, iFisrtOpenCameraTriggerFlag = %d, slowMotionFlg = %d, fastMotionFlg = %d, "
                 "triggerMove:%d\n",
                 m.triggerFlg, open, m.slowMotionFlg, m.fastMotionFlg, triggerMove);
}

}  // namespace lumo
