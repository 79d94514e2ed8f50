// Motion detection of the dual-camera core.
#include "algo/af/oru/oru_motion.h"

#include <cmath>
#include <cstring>

#include "algo/af/oru/oru_log.h"
#include "algo/af/oru/oru_math.h"

namespace {

// Turns each frame's g-sensor and gyro samples into motion flags and a trigger that rises once a
// motion has come to rest. OruAFCheckMotionTrigger brings the gyro samples onto the g-sensor
// count, refreshes the zoom coefficient and the thresholds that depend on it, then feeds the
// samples one by one to AFDetectMotionCore. The detector keeps its rings, sums and counters in
// stMotionDet between calls, so one motion may span many frames. OruAFFirstMotionTrigger reads
// bSlowMotion from that state and, through triggerMove, tells the detector that the phone moved
// before the open-camera trigger came.
constexpr int32_t kMaxSamples = static_cast<int32_t>(AF_MOTION_SAMPLES);
constexpr int32_t kGsenRing = 5;
constexpr int32_t kGyroRing = 10;
constexpr int32_t kGdiffTh = 200;          // GDIFF_TH: g-sensor average jump of a moving sample
constexpr int32_t kStillToEnd = 10;        // still samples that end a motion
constexpr int32_t kContinuousSamples = 200;
constexpr int32_t kStableCntInVideo = 12;  // scene stable count after a large motion in video mode 4
constexpr int32_t kVideoModeContinuous = 4;
constexpr uint8_t kExifFirstMotionBit = 0x20;

// The application processor fills the counts: a count outside the block is
// cut to what the block holds (past it the samples would be read and written
// outside the block).
int32_t clamp_count(int32_t n, const char *what, const char *op)
{
    if (n < 0 || n > kMaxSamples) {
        ORU_LOGE_AT(op, "[smartAf]%s count %d out of 0..%d\n", what, (int)n, (int)kMaxSamples);
        return n < 0 ? 0 : kMaxSamples;
    }
    return n;
}

// A non-finite rate would stay in the ring sums for good: it counts as 0.
float finite_or_zero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

float fabs_f(float v)
{
    return v < 0.0f ? -v : v;
}

// One axis is enough, and the sign doesn't matter: a turn to either side counts alike. A value
// equal to the threshold is not above it.
bool any_axis_above(const float v[3], float th)
{
    return fabs_f(v[0]) > th || fabs_f(v[1]) > th || fabs_f(v[2]) > th;
}

// One entry of a float ring replaced, its running sum corrected.
void ring_put(float ring[][3], float sum[3], int32_t *pos, const float w[3], const char *err)
{
    // A negative position is logged; writing there would land before the ring.
    if (*pos < 0) {
        ORU_LOGE_AT("AFDetectMotionCore", "%s", err);
        return;
    }
    // The sum must change together with the slot, or it drifts away from the ring's content. With
    // a sum of 4.0, a slot of 0.5 and a new rate of 0.8, the sum becomes 4.3.
    for (int a = 0; a < 3; a++) {
        sum[a] += w[a] - ring[*pos][a];
        ring[*pos][a] = w[a];
    }
    *pos += 1;
    if (*pos > kGyroRing - 1)
        *pos = 0;
}

void set_fast(ST_AF_DATA_HANDLE *h, float total)
{
    h->stMotionDet.bFastMotion = total > h->stMotionDet.iFastMotionTh ? 1 : 0;
}

}  // namespace

void AFMotionParamInit(ST_AF_DATA_HANDLE *h)
{
    auto &m = h->stMotionDet;
    // The memset below would wipe this flag and the thresholds. AFCalcMotionTh writes no
    // thresholds for a zoom under 100, so they have to be carried over. Rings and sums are zeroed
    // together, which keeps each sum equal to its ring.
    const int32_t moveNoTrigger = m.bMoveNoTrigger;
    const float th[4] = {m.iSlowMotionTh, m.iFastMotionTh, m.iChangeAngleTh, m.iBigAngleTh};
    memset(&m, 0, sizeof m);
    // Only the flags, rings and counters restart; the thresholds are
    // recomputed from the zoom with the next samples.
    m.bMoveNoTrigger = moveNoTrigger;
    m.iSlowMotionTh = th[0];
    m.iFastMotionTh = th[1];
    m.iChangeAngleTh = th[2];
    m.iBigAngleTh = th[3];
    h->bMotionTrigger = 0;
    h->bRefocusRequest = 0;
}

void AFAlignData(af_motion_samples_t *gsen, af_gyro_samples_t *gyro)
{
    const int32_t N = clamp_count(gsen->count, "gsensor", __func__);
    const int32_t G = clamp_count(gyro->count, "gyro_sensor", __func__);
    float s0[3] = {0, 0, 0}, s1[3] = {0, 0, 0};

    for (int32_t i = 0; i < N; i++)
        ORU_LOGD("Motionsensor: gsensor[ %4d %4d %4d ]\n", (int)gsen->xyz[i][0], (int)gsen->xyz[i][1],
                 (int)gsen->xyz[i][2]);
    for (int32_t i = 0; i < G; i++) {
        for (int a = 0; a < 3; a++) {
            gyro->xyz[i][a] = finite_or_zero(gyro->xyz[i][a]);
            s0[a] += gyro->xyz[i][a];
        }
        ORU_LOGD("Motionsensor: gyro_sensor[ %.6f %.6f %.6f ]\n", gyro->xyz[i][0], gyro->xyz[i][1], gyro->xyz[i][2]);
    }
    ORU_LOGD("Motionsensor: gyro_sensor_sum[ %.6f %.6f %.6f ]\n", s0[0], s0[1], s0[2]);
    if (N == 0)
        return;

    // The last received rate goes to the last g-sensor slot, so both blocks end at the same
    // moment. With more gyro than g-sensor samples the ones between are dropped here; the final
    // shift puts their share of the sum back.
    if (G > 0) {
        for (int a = 0; a < 3; a++)
            gyro->xyz[N - 1][a] = gyro->xyz[G - 1][a];
    }
    if (N > 1 && G > 0 && G < N) {
        float step[3];
        for (int a = 0; a < 3; a++)
            step[a] = (gyro->xyz[N - 1][a] - gyro->xyz[0][a]) / static_cast<float>(N - 1);
        for (int32_t j = N - 2; j >= 1; j--) {
            for (int a = 0; a < 3; a++)
                gyro->xyz[j][a] = gyro->xyz[j + 1][a] - step[a];
        }
    }
    for (int32_t i = 0; i < N; i++) {
        for (int a = 0; a < 3; a++) {
            // With G at 0 the factor is 0, so finite values left in the block from before count as
            // no rotation.
            gyro->xyz[i][a] = static_cast<float>(G) * gyro->xyz[i][a] / static_cast<float>(N);
            s1[a] += gyro->xyz[i][a];
        }
        ORU_LOGD("Motionsensor: change gyro_sensor[ %.6f %.6f %.6f ]\n", gyro->xyz[i][0], gyro->xyz[i][1],
                 gyro->xyz[i][2]);
    }
    ORU_LOGD("Motionsensor: change gyro_sensor_sum[ %.6f %.6f %.6f ]\n", s1[0], s1[1], s1[2]);

    float corr[3], s2[3] = {0, 0, 0};
    for (int a = 0; a < 3; a++)
        corr[a] = (s1[a] - s0[a]) / static_cast<float>(N);
    for (int32_t i = 0; i < N; i++) {
        for (int a = 0; a < 3; a++) {
            gyro->xyz[i][a] -= corr[a];
            s2[a] += gyro->xyz[i][a];
        }
        ORU_LOGD("Motionsensor: correct gyro_sensor[ %.6f %.6f %.6f ]\n", gyro->xyz[i][0], gyro->xyz[i][1],
                 gyro->xyz[i][2]);
    }
    ORU_LOGD("Motionsensor: correct gyro_sensor_sum[ %.6f %.6f %.6f ]\n", s2[0], s2[1], s2[2]);
}

void AFCalcZoomCoef(ST_AF_DATA_HANDLE *h)
{
    // The coefficient stays as it is while the zoom is unchanged. iPreZoom is compared but not
    // updated here.
    if (h == nullptr || h->iPreZoom == h->iZoom)
        return;
    h->iZoomCoef = af_zoom_coef(h->iZoom);
    ORU_LOGD("iZoomCoef= %d\n", (int)h->iZoomCoef);
}

// Above 100 each base threshold shrinks by the coefficient in percent: a coefficient of 40 turns
// 2.3, 3.0, 5.0 and 15.0 into 1.38, 1.8, 3.0 and 9.0. A zoom under 100 keeps the thresholds set
// before.
void AFCalcMotionTh(ST_AF_DATA_HANDLE *h)
{
    static const double kTable[4] = {2.3, 3.0, 5.0, 15.0};
    auto &m = h->stMotionDet;
    float *th[4] = {&m.iSlowMotionTh, &m.iFastMotionTh, &m.iChangeAngleTh, &m.iBigAngleTh};
    if (h->iZoom == 100) {
        for (int i = 0; i < 4; i++)
            *th[i] = static_cast<float>(kTable[i]);
    } else if (h->iZoom > 100) {
        for (int i = 0; i < 4; i++)
            *th[i] = static_cast<float>((100 - h->iZoomCoef) * kTable[i] / 100);
    }
    ORU_LOGD("iZoom= %d, iSlowMotionTh= %f, iFastMotionTh= %f, iChangeAngleTh= %f, iBigAngleTh= %f\n", (int)h->iZoom,
             m.iSlowMotionTh, m.iFastMotionTh, m.iChangeAngleTh, m.iBigAngleTh);
}

void AFDetectMotionCore(ST_AF_DATA_HANDLE *h, int32_t gx, int32_t gy, int32_t gz, float wx, float wy, float wz)
{
    if (h == nullptr)
        return;
    auto &m = h->stMotionDet;
    const int32_t g[3] = {gx, gy, gz};
    const float w[3] = {finite_or_zero(wx), finite_or_zero(wy), finite_or_zero(wz)};

    // G-sensor: five-sample average and its jump since the previous sample.
    int32_t gdiffMax = 0;
    const int32_t k = m.gsenAvgCnt;
    // A negative position is logged; writing there would land before the ring.
    if (k < 0) {
        ORU_LOGE("Error!! 0 > stMotionDet->gsenAvgCnt!!\n");
    } else {
        int32_t avg[3];
        for (int a = 0; a < 3; a++) {
            // Averaging over five samples damps single spikes: a reading must differ from the one
            // it replaces by about 1000 on an axis to move the average by more than kGdiffTh.
            m.gsenSum[a] += g[a] - m.gsenBuffer[k][a];
            m.gsenBuffer[k][a] = g[a];
            avg[a] = m.gsenSum[a] / kGsenRing;
        }
        m.gsenAvgCnt = k + 1 > kGsenRing - 1 ? 0 : k + 1;
        for (int a = 0; a < 3; a++) {
            const int32_t d = oru_iabs(avg[a] - m.gsenPreAvg[a]);
            if (d > gdiffMax)
                gdiffMax = d;
            m.gsenPreAvg[a] = avg[a];
        }
    }

    ring_put(m.gyroMoveBuffer, m.gyroMoveSum, &m.gyroMoveBufferCnt, w,
             "Error!! 0 > stMotionDet->gyroMoveBufferCnt!!\n");
    ring_put(m.backBuffer, m.backSum, &m.backBufferCnt, w, "Error!! 0 > stMotionDet->backBufferCnt!!\n");

    // The signed rates are summed per axis before the magnitude is taken, so a tremble to and fro
    // within ten samples cancels out, while a steady turn in one direction adds up.
    const float total = fabs_f(m.gyroMoveSum[0]) + fabs_f(m.gyroMoveSum[1]) + fabs_f(m.gyroMoveSum[2]);
    ORU_LOGD("gyroTotalSum=%f ,gyroMoveSum[x y z]= [%f %f %f]\n", total, m.gyroMoveSum[0], m.gyroMoveSum[1],
             m.gyroMoveSum[2]);
    ORU_LOGD("iSlowMotionTh= %f ,gyroTotalSum= %f ,GDIFF_TH= %d ,gdiffMax= %d\n", m.iSlowMotionTh, total,
             (int)kGdiffTh, (int)gdiffMax);

    if (total > m.iSlowMotionTh || gdiffMax > kGdiffTh) {
        // A motion that starts now counts the last ten samples in.
        const float *add = m.bMoving == 0 ? m.backSum : w;
        // backSum already holds the current sample, since ring_put ran above, so w must not be
        // added on top of it. Later samples of the same motion add just their own rate.
        for (int a = 0; a < 3; a++)
            m.gyroAccum[a] += add[a];
        m.bMoving = 1;
        m.iStillCnt = 0;
        h->bMotionTrigger = 0;
        m.bSlowMotion = 1;
        m.iMotionSampleCnt += 1;
        set_fast(h, total);
        ORU_LOGD("gyroAccum.x= %f ,gyroAccum.y= %f ,gyroAccum= %f\n", m.gyroAccum[0], m.gyroAccum[1], m.gyroAccum[2]);
    } else if (m.bMoving == 0) {
        m.bSlowMotion = 0;
        m.bFastMotion = 0;
        h->bMotionTrigger = 0;
    } else {
        // A still sample inside a motion still belongs to it: it adds to the angle and to the
        // sample count. A moving sample sets iStillCnt back to 0, so the ten still samples must
        // follow each other without a break.
        m.iStillCnt += 1;
        for (int a = 0; a < 3; a++)
            m.gyroAccum[a] += w[a];
        m.iMotionSampleCnt += 1;
        ORU_LOGD("gyroAccum.x= %f ,gyroAccum.y= %f ,gyroAccum= %f\n", m.gyroAccum[0], m.gyroAccum[1], m.gyroAccum[2]);
        if (m.iStillCnt < kStillToEnd) {
            h->bMotionTrigger = 0;
            m.bSlowMotion = 1;
            set_fast(h, total);
        } else {
            m.bMoving = 0;
            m.iStillCnt = 0;
            m.bSlowMotion = 0;
            m.bFastMotion = 0;
            // The angle is judged at the end of the motion, over the net rotation: a turn that was
            // taken back again may stay below the threshold. bBigAngleMotion, in contrast, was
            // raised by an earlier sample the moment the limit was passed.
            if (any_axis_above(m.gyroAccum, m.iChangeAngleTh))
                m.bChangeAngleMotion = 1;
            if (m.iMotionSampleCnt > kContinuousSamples)
                m.bContinuousMotion = 1;
            h->bMotionTrigger = 1;
            m.bMoveNoTrigger = 0;
            ORU_LOGI("Move and trigger!!\n");
            // The 1 left by OruAFFirstMotionTrigger is used up here, so it affects a single motion
            // end. A triggerMove of 2 is left alone.
            const bool movedFirst = h->triggerMove == 1;
            if (movedFirst)
                h->triggerMove = 0;
            const bool large = m.bChangeAngleMotion != 0 || m.bBigAngleMotion != 0 || m.bContinuousMotion != 0;
            if ((large || movedFirst) && h->videoMode == kVideoModeContinuous)
                h->stSceneDet.CurrToCurrStableCntTH = kStableCntInVideo;
            ORU_LOGD("bChangeAngleMotion=%d ,bBigAngleMotion=%d ,bContinuousMotion=%d, bMoveNoTrigger=%d\n",
                     (int)m.bChangeAngleMotion, (int)m.bBigAngleMotion, (int)m.bContinuousMotion,
                     (int)m.bMoveNoTrigger);
            m.iMotionSampleCnt = 0;
            // Emptied so that the next motion starts from its own backSum, and before the
            // big-angle test below, which would otherwise raise the flag again for the finished
            // motion.
            for (int a = 0; a < 3; a++)
                m.gyroAccum[a] = 0.0f;
            m.bChangeAngleMotion = 0;
            m.bBigAngleMotion = 0;
            m.bContinuousMotion = 0;
        }
    }

    if (any_axis_above(m.gyroAccum, m.iBigAngleTh)) {
        m.bBigAngleMotion = 1;
        ORU_LOGD("bBigAngleMotion=%d ,gyroAccum[x y z]= [%f %f %f]\n", (int)m.bBigAngleMotion, m.gyroAccum[0],
                 m.gyroAccum[1], m.gyroAccum[2]);
    }
    ORU_LOGD("bSlowMotion=%d\n", (int)m.bSlowMotion);
}

int OruAFCheckMotionTrigger(int32_t flow, int32_t type, ST_AF_DATA_HANDLE *h)
{
    (void)flow;
    (void)type;
    // A frame without g-sensor samples leaves the whole motion state, bMotionTrigger included, as
    // the previous frame set it.
    if (h == nullptr || h->gsen.count == 0)
        return 0;
    AFAlignData(&h->gsen, &h->gyro);
    AFCalcZoomCoef(h);
    AFCalcMotionTh(h);
    const int32_t n = clamp_count(h->gsen.count, "gsensor", __func__);
    ORU_LOGD("gsen.num= %d\n", (int)n);
    for (int32_t i = n - 1; i >= 0; i--) {
        AFDetectMotionCore(h, h->gsen.xyz[i][0], h->gsen.xyz[i][1], h->gsen.xyz[i][2], h->gyro.xyz[i][0],
                           h->gyro.xyz[i][1], h->gyro.xyz[i][2]);
        // The next sample would take the not-moving or the moving branch and set the trigger back
        // to 0, so the loop has to stop here. The samples left over never enter the rings.
        if (h->bMotionTrigger != 0)
            break;
    }
    return 0;
}

void OruAFFirstMotionTrigger(ST_AF_DATA_HANDLE *h)
{
    if (h == nullptr)
        return;
    const auto &m = h->stMotionDet;
    bool still;
    bool watch = true;
    // Until the open-camera trigger has fired, a phone that already moves gets triggerMove 1,
    // which blocks that trigger below; the detector then starts things when the motion ends.
    if (h->bOpenCameraPending == 1 && h->iOpenCameraTrigger == 0) {
        h->bFirstMotionWatch = 1;
        h->exifWork.flagB |= kExifFirstMotionBit;
        if (m.bSlowMotion != 0) {
            h->bFirstMotionWatch = 0;
            h->triggerMove = 1;
            h->iOpenCameraTrigger = 0;
        }
        still = m.bSlowMotion == 0;
    } else if (h->bFirstMotionWatch == 1) {
        still = m.bSlowMotion == 0;
    } else {
        still = false;
        // Outside the opening phase a still phone needs no action, so the block below is entered
        // just for a moving one.
        watch = m.bSlowMotion != 0;
    }
    if (watch) {
        if (still) {
            // Stillness must last past the first frames, and no earlier motion may be pending.
            // Ending the watch here keeps the trigger from being set again by this path.
            if (h->iMoveFrmCnt > 1 && h->triggerMove == 0) {
                h->bFirstMotionWatch = 0;
                h->iOpenCameraTrigger = 1;
            }
        } else if (h->iOpenCameraTrigger != 0) {
            h->triggerMove = 2;
        }
    }
    ORU_LOGD("bMotionTrigger = %d, iFisrtOpenCameraTriggerFlag = %d, bSlowMotionFlg = %d, bFastMotionFlg = %d, "
             "triggerMove:%d\n",
             (int)h->bMotionTrigger, (int)h->iOpenCameraTrigger, (int)m.bSlowMotion, (int)m.bFastMotion,
             (int)h->triggerMove);
}
