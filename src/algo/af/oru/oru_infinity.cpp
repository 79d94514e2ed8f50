// Infinity self-calibration and retrigger of the dual-camera core.
#include "algo/af/oru/oru_infinity.h"

#include "algo/af/oru/oru_log.h"

namespace {
// Keeps a running average of infinity focus codes per lens and temperature band, and uses it to
// spot runs that ended short of infinity. The averages, the miss count and the off switch live in
// h->stInfCalib, which is loaded from the device and written back after updates. A finished run
// feeds its two codes into the averages once the scene, curve, code and depth checks pass. The
// retrigger judge compares a run's codes with those averages and may request one repeat, which
// must be armed before it starts so that the next judgement counts as its result.
constexpr int kBands = 5;
constexpr uint16_t kMinLearned = 5;  // samples a band needs before it is used
// Codes below the learned average by more than this count as short of infinity: with 300 learned,
// 279 is short and 280 is not.
constexpr int32_t kRetriggerMargin = 20;
// The limit is tested with "greater than", so the fifth miss in a row switches retriggering off.
constexpr int16_t kMaxMisses = 4;

// Fills both temperatures or returns false. On false t may mix frame and device readings, so
// callers give up instead of using it.
bool read_temps(ST_AF_DATA_HANDLE *h, int8_t t[ORU_FLOWS])
{
    ZelAFDeviceImpl *d = h->afdevice;
    int8_t drv = 0;
    // The device answers 0 also when a temperature register could not be
    // read, and leaves it as handed over: the frames' last readings stand in,
    // where 0 would learn (and save) the code in the 0-degree band.
    t[0] = h->run.sensorTempAll[0];
    t[1] = h->run.sensorTempAll[1];
    if (d == nullptr || d->af_get_thermal_meter == nullptr)
        return false;
    for (int f = 0; f < ORU_FLOWS; f++)
        if (d->af_get_thermal_meter(d, f, &t[f], &drv) != 0)
            return false;
    return true;
}

// Yields 0 when the flow has no af_ctrl, otherwise the low 16 bits of the stored start code.
uint16_t otp_inf(const ST_AF_DATA_HANDLE *h, int flow)
{
    return h->af_ctrl[flow] != nullptr ? static_cast<uint16_t>(h->af_ctrl[flow]->otp.start & 0xFFFF) : 0;
}

// The learned codes of both flows' bands; false while a band has too few samples.
bool learned(const ST_AF_DATA_HANDLE *h, const int8_t t[ORU_FLOWS], uint32_t l[ORU_FLOWS])
{
    const oru_inf_calib_t &c = h->stInfCalib;
    for (int f = 0; f < ORU_FLOWS; f++) {
        const int b = oru_inf_band(t[f]);
        if (c.usCount[f][b] < kMinLearned)
            return false;
        // kMinLearned above also guards this division against a zero count. The average is
        // truncated: a sum of 1504 over 5 samples gives 300.
        l[f] = static_cast<uint32_t>(c.usTotalCode[f][b]) / c.usCount[f][b];
    }
    return true;
}

// A failed write is only logged, and the values in memory stay as updated. The caller's name is
// passed in because __func__ here would always read "save".
void save(ST_AF_DATA_HANDLE *h, const char *caller)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d != nullptr && d->af_set_otp_calib_data != nullptr && d->af_set_otp_calib_data(d, &h->stInfCalib) == 0)
        ORU_LOGI("[smartAF]%s save infinite data success\n", caller);
    else
        ORU_LOGI("[smartAF]%s save infinite data fail\n", caller);
}
}  // namespace

// Bands are 8 degrees wide, with open ends clamped to the first and last: up to 23 gives 0, 24 to
// 31 gives 1, 40 to 47 gives 3, and 48 upwards gives 4. The result is therefore always a valid
// index into the calibration arrays.
int oru_inf_band(int8_t temp)
{
    const int b = (temp - 16) / 8;
    return b < 0 ? 0 : (b >= kBands ? kBands - 1 : b);
}

// Returns -1 without a device hook, or the device's own error code. bInfCalibGot is set only on
// success, and the learned averages are not used for codes or retriggering until then.
int OruAFGetInfCalibData(ST_AF_DATA_HANDLE *h)
{
    ZelAFDeviceImpl *d = h->afdevice;
    if (d == nullptr || d->af_get_otp_calib_data == nullptr)
        return -1;
    const int ret = d->af_get_otp_calib_data(d, &h->stInfCalib);
    if (ret != 0)
        return ret;
    h->bInfCalibGot = 1;
    const oru_inf_calib_t &c = h->stInfCalib;
    ORU_LOGD("get infinite calib data: total code 0: %u %u %u %u %u, code 1: %u %u %u %u %u, count 0:%u %u %u %u %u, "
             "count 1:%u %u %u %u %u\n",
             c.usTotalCode[0][0], c.usTotalCode[0][1], c.usTotalCode[0][2], c.usTotalCode[0][3], c.usTotalCode[0][4],
             c.usTotalCode[1][0], c.usTotalCode[1][1], c.usTotalCode[1][2], c.usTotalCode[1][3], c.usTotalCode[1][4],
             c.usCount[0][0], c.usCount[0][1], c.usCount[0][2], c.usCount[0][3], c.usCount[0][4], c.usCount[1][0],
             c.usCount[1][1], c.usCount[1][2], c.usCount[1][3], c.usCount[1][4]);
    return 0;
}

// Writes the factory codes first, so every early return leaves usable outputs. The learned
// averages replace them only as a pair.
void OruAFGetInfiniteCode(ST_AF_DATA_HANDLE *h, uint16_t *code0, uint16_t *code1)
{
    const uint16_t inf[ORU_FLOWS] = {otp_inf(h, 0), otp_inf(h, 1)};
    *code0 = inf[0];
    *code1 = inf[1];
    int8_t t[ORU_FLOWS];
    if (!read_temps(h, t)) {
        ORU_LOGD("[smartAF]%s get temp error\n", __func__);
        return;
    }
    uint32_t l[ORU_FLOWS];
    if (h->bInfCalibGot != 1 || !learned(h, t, l))
        return;
    // One lens outside its range rejects both averages, so a learned code is never mixed with a
    // factory one. With a factory code of 300 the accepted range is 269 to 307.
    for (int f = 0; f < ORU_FLOWS; f++)
        if (static_cast<int32_t>(l[f]) < inf[f] - 31 || static_cast<int32_t>(l[f]) > inf[f] + 7)
            return;
    *code0 = static_cast<uint16_t>(l[0]);
    *code1 = static_cast<uint16_t>(l[1]);
}

// Returns 0 when the run may be learned from, 1 otherwise. The loop stops at the first failing
// entry, so the log names only that one.
int AFInfCheckFocusType(const ST_AF_DATA_HANDLE *h)
{
    const struct {
        bool fail;
        const char *what;
    } checks[] = {{h->iSingalOrDualMode != 1, "mode"}, {h->iCameraIsBlock != 0, "block"},
                  {h->eRelType != 1, "caf"},           {h->face.bFaceDetect != 0, "face"},
                  {h->iOpenCameraTrigger != 0, "first open"}, {h->bPhoneIsMoving != 0, "moving"},
                  {h->iZoom != 100, "zoom"}};
    for (const auto &c : checks) {
        if (c.fail) {
            ORU_LOGD("[smartAF]%s check fail %s\n", __func__, c.what);
            return 1;
        }
    }
    return 0;
}

// Unlike the learning check, this one accepts the run after the first camera opening but rejects a
// run with flash.
int AFRetriggerCheckFocusType(const ST_AF_DATA_HANDLE *h)
{
    const struct {
        bool fail;
        const char *what;
    } checks[] = {{h->iSingalOrDualMode != 1, "mode"}, {h->iCameraIsBlock != 0, "block"},
                  {h->eRelType != 1, "caf"},           {h->face.bFaceDetect != 0, "face"},
                  {h->bPhoneIsMoving != 0, "moving"},  {h->iZoom != 100, "zoom"},
                  {h->bFlashOnFlag == 1, "flash"}};
    for (const auto &c : checks) {
        if (c.fail) {
            ORU_LOGD("[smartAF]%s check fail %s\n", __func__, c.what);
            return 1;
        }
    }
    return 0;
}

// Returns 1 when the peak barely rises above the lowest point of the curve, which makes its
// position unreliable.
int AFInfCheckFlatCurve(const ST_AF_DATA_HANDLE *h, int flow)
{
    const af_trip_t &info = h->trip[flow];
    const af_curve_t &curve = h->stFocusBlock[flow].curve[0];
    // (a count beyond the curve's 60 points would read past it)
    const int n = info.step_cnt < AF_CURVE_POINTS ? info.step_cnt : AF_CURVE_POINTS;
    // Starting from the peak keeps the ratio at 1, and so flat, when the curve has no points.
    int32_t m = info.top.contrast;
    for (int i = 0; i < n; i++)
        if (curve.pt[i].contrast < m)
            m = curve.pt[i].contrast;
    // Avoids dividing by zero; a curve touching zero contrast is treated as flat.
    if (m == 0)
        return 1;
    const float ratio = static_cast<float>(info.top.contrast) / static_cast<float>(m);
    // Dimmer peaks need a larger rise: 20000 over 17500 is 1.14 and counts as flat, while 23000
    // over 20000 is 1.15 and passes.
    return ratio < (info.top.contrast <= 20000 ? 1.17f : 1.12f) ? 1 : 0;
}

// Returns 0 only for a curve with a single peak inside the sweep. Contrasts 10, 20, 15, 18, 12
// have peaks at 20 and 18, so the result is 1.
int AFInfCheckMultiPeak(const ST_AF_DATA_HANDLE *h, int flow)
{
    const af_trip_t &info = h->trip[flow];
    const af_point_t *p = h->stFocusBlock[flow].curve[0].pt;
    // (a count beyond the curve's 60 points would read past it)
    const int n = info.step_cnt < AF_CURVE_POINTS ? info.step_cnt : AF_CURVE_POINTS;
    const int32_t t = info.top.contrast;
    // Fewer than three points have no inner point, and the p[1] and p[n - 2] accesses below rely
    // on this exit.
    if (n <= 2)
        return 1;
    // A peak at either end means the sweep may not have passed the true maximum.
    if (p[0].contrast == t || p[n - 1].contrast == t) {
        ORU_LOGD("[smartAF]%s flow %d check fail not peak\n", __func__, flow);
        return 1;
    }
    // An end that does not fall towards its border counts as a peak of its own, as contrast may
    // keep rising outside the sweep.
    int k = p[0].contrast >= p[1].contrast ? 1 : 0;
    if (p[n - 1].contrast >= p[n - 2].contrast)
        k++;
    // Both comparisons include equality, so a flat top of two equal points counts twice and is
    // rejected: 1, 5, 5, 1 gives k = 2.
    for (int i = 1; i <= n - 2; i++)
        if (p[i - 1].contrast <= p[i].contrast && p[i].contrast >= p[i + 1].contrast)
            k++;
    return k > 1 ? 1 : 0;
}

// Both flows must pass, since their codes are learned together; the first failure ends the check.
int AFInfCheckCurveQuality(const ST_AF_DATA_HANDLE *h)
{
    for (int f = 0; f < ORU_FLOWS; f++) {
        const af_trip_t &info = h->trip[f];
        // Each flow has a three-bit field in flagC, and the field must hold exactly 1: 0x01 under
        // mask 0x07 for flow 0, 0x08 under mask 0x38 for flow 1.
        const uint8_t win = static_cast<uint8_t>(h->exifWork.flagC & (7u << (3 * f)));
        if (h->run.iFocusFail[f] != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail focus\n", __func__, f);
            return 1;
        }
        if (win != (1u << (3 * f))) {
            ORU_LOGD("[smartAF]%s flow %d check fail win type:0x%x\n", __func__, f, win);
            return 1;
        }
        if (h->stFocusBlock[f].point_light_Flag == 1) {
            ORU_LOGD("[smartAF]%s flow %d check fail point light\n", __func__, f);
            return 1;
        }
        if (h->bLowLightFlag == 1) {
            ORU_LOGD("[smartAF]%s check fail night\n", __func__);
            return 1;
        }
        if (info.af_analysis != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail analysis %d\n", __func__, f, info.af_analysis);
            return 1;
        }
        if (info.top.contrast < 5000) {
            ORU_LOGD("[smartAF]%s flow %d check fail contrast\n", __func__, f);
            return 1;
        }
        if (AFInfCheckFlatCurve(h, f) != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail variance\n", __func__, f);
            return 1;
        }
        if (AFInfCheckMultiPeak(h, f) != 0) {
            ORU_LOGD("[smartAF]%s flow %d check fail Multi Depth\n", __func__, f);
            return 1;
        }
    }
    return 0;
}

// Accepts codes from 32 below to 8 above the factory code, limits included: 268 to 308 for 300.
// The comparison is signed so that a small factory code does not wrap when 32 is subtracted.
int AFInfCheckCode(const ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1)
{
    const uint32_t code[ORU_FLOWS] = {code0, code1};
    for (int f = 0; f < ORU_FLOWS; f++) {
        const int32_t inf = otp_inf(h, f), c = static_cast<int32_t>(code[f]);
        if (c < inf - 32 || c > inf + 8) {
            if (f == 0)
                ORU_LOGD("[smartAF]%s check fail check code0:%u  oriInfCode:%u\n", __func__, code[f], (unsigned)inf);
            else
                ORU_LOGD("[smartAF]%s check fail check code1:%u  oriInfCode:%u\n", __func__, code[f], (unsigned)inf);
            return 1;
        }
    }
    return 0;
}

// Returns 0, a pass, only for a reliable depth above 3000; an unreliable depth fails whatever its
// value.
int AFInfCheckDepth(const ST_AF_DATA_HANDLE *h)
{
    return h->iDmapReliable == 1 && h->iDmapDist > 3000 ? 0 : 1;
}

// Adds one sample per lens to the band of that lens's own temperature, then saves. Nothing changes
// unless both temperatures were read and all checks passed.
void OruAFBuildInfCalibData(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1)
{
    int8_t t[ORU_FLOWS];
    const bool temps = read_temps(h, t);
    // Every check runs (and logs) in this order, whatever the earlier ones found.
    int fails = AFInfCheckFocusType(h);
    fails += AFInfCheckCurveQuality(h);
    fails += AFInfCheckCode(h, code0, code1);
    fails += AFInfCheckDepth(h);
    if (!temps || fails != 0)
        return;
    const uint32_t code[ORU_FLOWS] = {code0, code1};
    oru_inf_calib_t &c = h->stInfCalib;
    for (int f = 0; f < ORU_FLOWS; f++) {
        const int b = oru_inf_band(t[f]);
        // The sum is 16 bits wide, so ORU_INF_SAMPLES times the largest accepted code must stay
        // below 65536.
        uint16_t &sum = c.usTotalCode[f][b];
        if (c.usCount[f][b] < ORU_INF_SAMPLES) {
            sum = static_cast<uint16_t>(sum + code[f]);
            c.usCount[f][b]++;
        } else {
            // Once the band is full, one average is taken out for each code added, so old samples
            // fade without being stored. If the limit were 100, a sum of 30000 and a new code of
            // 310 would give 30000 + 310 - 300 = 30010.
            sum = static_cast<uint16_t>(sum + code[f] - sum / ORU_INF_SAMPLES);
            c.usCount[f][b] = ORU_INF_SAMPLES;
        }
    }
    save(h, __func__);
}

// Works across two runs: a short unarmed run raises the request, and the armed run after it either
// clears the miss count or adds to it. Being short in one lens is enough.
void OruAFRetriggerJudge(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1)
{
    if (AFRetriggerCheckFocusType(h) != 0) {
        OruAFInitRetrigger(h);
        return;
    }
    // Leaving here also skips the save at the end, so calibration data that was never loaded is
    // not written back.
    if (h->bInfCalibGot != 1)
        return;
    oru_inf_calib_t &c = h->stInfCalib;
    if (c.sRetriggerOff == 0) {
        int8_t t[ORU_FLOWS];
        if (!read_temps(h, t))
            return;
        uint32_t l[ORU_FLOWS];
        if (learned(h, t, l)) {
            if (static_cast<int32_t>(code0) < static_cast<int32_t>(l[0]) - kRetriggerMargin ||
                static_cast<int32_t>(code1) < static_cast<int32_t>(l[1]) - kRetriggerMargin) {
                if (h->bRetriggerArmed == 0) {
                    h->iRetriggerRequest = 1;
                } else {
                    // The repeat fell short as well. Disarming afterwards lets a later short run
                    // request a new repeat.
                    c.sMissCnt++;
                    OruAFInitRetrigger(h);
                }
            } else if (h->bRetriggerArmed == 1) {
                // Only a successful repeat clears the count; a good unarmed run leaves it alone.
                c.sMissCnt = 0;
                OruAFInitRetrigger(h);
            }
        } else {
            // Without enough samples there is nothing to compare with, so a pending request or
            // armed state is dropped without counting a miss.
            OruAFInitRetrigger(h);
        }
    }
    // The switch is part of the saved calibration data, so it outlasts this handle; once set, the
    // judging block above is skipped.
    if (c.sMissCnt > kMaxMisses)
        c.sRetriggerOff = 1;
    save(h, __func__);
}

// Must run before the repeated focus run, otherwise the next judgement takes it for an ordinary
// run and requests another repeat instead of counting a miss.
void OruAFSetVarBeforeRetrigger(ST_AF_DATA_HANDLE *h)
{
    h->bRetriggerArmed = 1;
    h->iRetriggerRequest = 0;
}

// Drops the armed state and any request but leaves the miss count, which has to add up over
// several repeats.
void OruAFInitRetrigger(ST_AF_DATA_HANDLE *h)
{
    h->bRetriggerArmed = 0;
    h->iRetriggerRequest = 0;
}
