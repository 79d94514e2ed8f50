// Curve samples, Try-stage recognition and top codes of the single-camera AF.
#include "algo/af/lumo/lumo_curve.h"

#include <cstring>

#include "algo/af/lumo/lumo_coarse.h"
#include "algo/af/lumo/lumo_fv.h"
#include "algo/af/lumo/lumo_fv_glue.h"
#include "algo/af/lumo/lumo_search.h"
#include "algo/af/lumo/lumo_util.h"
#include "algo/af/lumo/lumo_video.h"

namespace lumo {

namespace {

// The value is divided by the count of bright points plus one, so fewer bright points give a
// higher figure and it can be searched for a top like a contrast. No points give 8388608, three
// points give 2097152.
constexpr int32_t kLightScale = 8388608;  // point-light value of a frame without bright points
// Steps from 16 on still go into the curves but not into the EXIF record. The limit is tied to the
// offsets below: 16 contrasts of 4 bytes from 324 end exactly at 388, where the zone values begin,
// so a larger count would overwrite the next field.
constexpr int kExifSteps = 16;
// The comparison is strict, so a jump of exactly 96 codes does not set the wait and 97 does.
constexpr uint32_t kWaitJump = 96;  // a lens jump longer than this waits one extra frame

// Codes are stored signed but compared unsigned: a negative code such as -1 becomes 4294967295 and
// counts as beyond the far end, not before the near one.
inline uint32_t ucode(const af_point_t &p) { return static_cast<uint32_t>(p.code); }
inline uint32_t ucode(const af_top_t &p) { return static_cast<uint32_t>(p.code); }

// Writes the low 16 bits with the low byte first, so 0x1234 is stored as 34 12. Going byte by byte
// removes any alignment need for the offset; higher bits of the value are dropped.
void put16(uint8_t *rec, uint32_t off, uint32_t v)
{
    rec[off] = static_cast<uint8_t>(v);
    rec[off + 1] = static_cast<uint8_t>(v >> 8);
}

// Same byte order for 32 bits. Signed contrasts are cast on the way in, which keeps their bit
// pattern.
void put32(uint8_t *rec, uint32_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        rec[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Byte offsets of the per-step fields of the EXIF working record.
constexpr uint32_t kExifCode = 260, kExifContrast = 324, kExifZone = 388, kExifLight = 452, kExifStep = 580,
                   kExifGain = 596, kExifExpo = 628, kExifFace = 692;

// A frame's contrast belongs to the lens position before the last move:
// from iStepNum on, single-frame AF books the sample one step back.
void single_frame_correct(zel_afcore_t *core, af_point_t *curve, int s, bool exif)
{
    const af_ctrl *c = fv_ctrl(core);
    const af_trip_t *t = fv_trip(core);
    // Steps before iStepNum keep their code. From there on, a sample at code 400 in a trip of step
    // 32 and direction 1 is booked at 368, and at 432 when the direction is -1.
    if (s >= c->iStepNum && c->single_frame_af == 1) {
        curve[s].code -= t->step * t->dir;
        // The EXIF record has one code per step, shared by all curves, so the normal curve alone
        // passes exif as true and replaces the code written before the shift.
        if (exif && s < kExifSteps)
            put16(fv_exif(core), kExifCode + 2 * s, static_cast<uint32_t>(curve[s].code));
    }
}

// Corrects a kept {FV, code} sample in place.
void adjust_kept(int flow, zel_afcore_t *core, const af_point_t *curve, int s, int32_t *fv, int32_t code)
{
    // The correction works on a temporary point and goes back through the reference, so the kept
    // value itself changes and later readers of it in the same frame see the corrected figure.
    af_top_t p = {*fv, code};
    AFAdjustContrast(flow, curve, s, &p, core);
    *fv = p.contrast;
}

// Two-point blend: weights 3c - 2c' clipped at 0.
int64_t blend2(const af_point_t &u, const af_point_t &v)
{
    // Contrasts 100 at code 200 and 90 at code 232 weigh 120 and 70, giving 40240 / 191 = 210. A
    // point with at most two thirds of the other's contrast gets weight 0. The added 1 keeps the
    // divisor above zero and pulls the result slightly down; two zero contrasts give code 0.
    int64_t wu = 3 * static_cast<int64_t>(u.contrast) - 2 * static_cast<int64_t>(v.contrast);
    int64_t wv = 3 * static_cast<int64_t>(v.contrast) - 2 * static_cast<int64_t>(u.contrast);
    if (wu < 0)
        wu = 0;
    if (wv < 0)
        wv = 0;
    return (wu * static_cast<int64_t>(ucode(u)) + wv * static_cast<int64_t>(ucode(v))) / (wu + wv + 1);
}

// 5/-2/-2 weighted mean of three points, weights clipped at 0.
int64_t mean3(const af_point_t *p)
{
    // Each weight sets a point against the other two, so the strongest dominates. Contrasts 90,
    // 100, 90 at codes 100, 132, 164 weigh 70, 140, 70 and give 36960 / 281 = 131. The caller must
    // make sure that three points exist from p on.
    int64_t w[3], sw = 0, sx = 0;
    for (int i = 0; i < 3; i++) {
        w[i] = 5 * static_cast<int64_t>(p[i].contrast) - 2 * static_cast<int64_t>(p[(i + 1) % 3].contrast) -
               2 * static_cast<int64_t>(p[(i + 2) % 3].contrast);
        if (w[i] < 0)
            w[i] = 0;
        sw += w[i];
        sx += w[i] * static_cast<int64_t>(ucode(p[i]));
    }
    return sx / (sw + 1);
}

// Parabola vertex through points t-1, t, t+1; status of the fit in *status.
int64_t parabola(const af_point_t *curve, int t, bool range_test, int *status)
{
    // Needs a neighbour on both sides, so t must lie between 1 and the point count minus 2;
    // callers handle the two ends before they come here.
    const int64_t x[3] = {static_cast<int64_t>(ucode(curve[t - 1])), static_cast<int64_t>(ucode(curve[t])),
                          static_cast<int64_t>(ucode(curve[t + 1]))};
    const int64_t y[3] = {curve[t - 1].contrast, curve[t].contrast, curve[t + 1].contrast};
    int64_t c[3];
    *status = AFQuadraticFit(x, y, c);
    // A fit that does not open downwards has no maximum, and a zero c[2] would divide by zero
    // below, so the middle sample's code is used.
    if (c[2] >= 0)
        return x[1];
    // The vertex offset is added to the mean of the three codes. With mean 200, c[1] = 60 and c[2]
    // = -3 the offset term is 30 / -3 = -10 and the vertex lands at 210.
    int64_t k = (x[0] + x[1] + x[2]) / 3 - (c[1] / 2) / c[2];
    if (range_test) {
        LUMO_FV_LOGI("[smartAf]AFAnalysisFV: 1 top->code = 0x%x\n", static_cast<uint32_t>(k));
        // A vertex outside the three samples is an extrapolation, so the middle code replaces it.
        // This relies on the points being sorted by ascending code.
        if (k < x[0] || k > x[2]) {
            k = x[1];
            LUMO_FV_LOGI("[smartAf]AFAnalysisFV: 2 top->code = 0x%x\n", static_cast<uint32_t>(k));
        }
    }
    return k;
}

}  // namespace

// Removes the previous lens position's share from a frame exposed while the lens moved. The
// measured value is taken as a time-weighted mix, with half of the lens time given to each
// position, and solved for the new position's contrast. The previous contrast is read from curve[i
// - 1], so steps must be stored in order.
void AFAdjustContrast(int flow, const af_point_t *curve, int i, af_top_t *point, zel_afcore_t *core)
{
    (void)flow;
    const af_ctrl *c = fv_ctrl(core);
    if (i < c->iStepNum) {
        LUMO_FV_LOGI("%s, curr step cnt is %d, do not need adjust!\n", __func__, i);
        return;
    }
    const int64_t T1 = c->before_time, T2 = c->lens_time, T3 = c->after_time;
    if (T1 == 0 && T2 == 0) {
        // At step 0 there is no previous point to take (point -1 would be
        // read before the curve): the frame keeps its own contrast.
        if (i == c->iStepNum && i > 0)
            point->contrast = curve[i - 1].contrast;
        LUMO_FV_LOGI("%s, There is no rolling shutter, do not need adjust!\n", __func__);
        return;
    }
    // With no time left after the move the measured contrast is kept as it is.
    if (T3 == 0) {
        LUMO_FV_LOGI("%s, after lens move time is zero, can not adjust contrast!\n", __func__);
        return;
    }
    // Without a previous sample there is nothing to weigh the frame against
    // (point -1 would be read before the curve).
    if (i <= 0) {
        LUMO_FV_LOGI("%s, curr step cnt is %d, do not need adjust!\n", __func__, i);
        return;
    }
    LUMO_FV_LOGD("%s, before adjust contrast, curr_code:0x%x, curr_contrast:%d\n", __func__, ucode(*point),
                 point->contrast);
    // With times 2, 4, 4, a previous contrast of 100 and a measured 120, S is 10 and the result is
    // (2400 - 800) / 12 = 133. A measured 30 gives 600 against 800, which would turn negative, so
    // the contrast becomes 0.
    const int64_t S = T1 + T2 + T3;
    const int64_t m = point->contrast;
    const int64_t p = curve[i - 1].contrast;
    if (2 * S * m > (2 * T1 + T2) * p)
        // a short after-move time scales the contrast up past the word: held at its top
        point->contrast = lumo_sat_i64((2 * S * m - (2 * T1 + T2) * p) / (2 * T3 + T2));
    else
        point->contrast = 0;
    // The first corrected step does not keep the computed value: it repeats the previous point's
    // contrast. The formula takes effect from the step after it.
    if (i == c->iStepNum)
        point->contrast = curve[i - 1].contrast;
    LUMO_FV_LOGI("%s, after adjust contrast, curr_code:0x%x, curr_contrast:%d\n", __func__, ucode(*point),
                 point->contrast);
}

// Books one frame into slot step_cnt of each active curve and into the EXIF record. For
// single-frame AF the contrast is corrected before it is stored, and the code is shifted back
// afterwards by single_frame_correct. The position P itself keeps the unshifted code, because the
// curves that follow take their code from it.
void AFSaveFocusTripInfo(int flow, zel_afcore_t *core)
{
    af_trip_t *trip = fv_trip(core);
    const af_ctrl *ctrl = fv_ctrl(core);
    uint8_t *exif = fv_exif(core);
    const int s = trip->step_cnt;
    if (s < 0 || s >= AF_CURVE_POINTS)
        return;  // step s would be written outside the 60-point curves
    af_top_t *P = fv_curr_pos(core);
    const bool sf = ctrl->single_frame_af == 1;

    af_point_t *normal = fv_curve(core, CURVE_NORMAL);
    // The correction changes P in place, so AFRecogniseCurve judges the corrected contrast if it
    // is handed the same point.
    if (sf)
        AFAdjustContrast(flow, normal, s, P, core);
    normal[s].contrast = P->contrast;
    normal[s].code = P->code;
    if (s < kExifSteps) {
        put32(exif, kExifContrast + 4 * s, static_cast<uint32_t>(P->contrast));
        put16(exif, kExifCode + 2 * s, ucode(*P));
        put16(exif, kExifGain + 2 * s, static_cast<uint32_t>(fv_ae_gain(core)));
        put32(exif, kExifExpo + 4 * s, static_cast<uint32_t>(fv_exposure_time(core)));
        // Packs two values in a byte: direction plus one in the low bits (0 for -1, 2 for 1) and
        // the stage in the upper four. Direction -1 in stage 3 gives 0x30; stage bits above the
        // low four are lost in the cast.
        exif[kExifStep + s] = static_cast<uint8_t>((trip->dir + 1) | ((fv_stage(core) & 0xff) << 4));
    }
    // Has to come after the EXIF block, since it overwrites the code that block has just written.
    single_frame_correct(core, normal, s, true);
    LUMO_FV_LOGD("[smartAf]AFSaveFocusTripInfo: %d\n", normal[s].code);

    const int32_t light_flag = fv_point_light_flag(core);
    const int32_t enlarge = fv_enlarge_flag(core);
    if (light_flag == 1 || enlarge == 1) {
        // A count of -1 would divide by zero: taken as no bright points.
        const int32_t num = fv_plight_num(core);
        const int32_t q = num == -1 ? kLightScale : kLightScale / (num + 1);
        af_point_t *light = fv_curve(core, CURVE_LIGHT);
        af_top_t v = {q, P->code};
        if (sf) {
            AFAdjustContrast(flow, light, s, &v, core);
            // For point light, a correction that ends at 0 or above the scale's top is dropped and
            // the raw quotient is stored. Enlarge mode without the light flag keeps the corrected
            // value.
            if ((v.contrast == 0 || v.contrast > kLightScale) && light_flag == 1)
                v.contrast = q;
        }
        light[s].contrast = v.contrast;
        light[s].code = P->code;
        if (s < kExifSteps)
            put32(exif, kExifLight + 4 * s, static_cast<uint32_t>(v.contrast));
        single_frame_correct(core, light, s, false);
    }

    // Face curves take values kept in the core from the face and eye windows. Window mode 2 skips
    // both the contrast correction and the code shift for them, so the two must stay switched
    // together.
    if (fv_face_detect(core) == 1) {
        af_point_t *faceA = fv_curve(core, CURVE_FACE_A);
        af_point_t *large = fv_curve(core, CURVE_ENLARGE);
        af_point_t *faceB = fv_curve(core, CURVE_FACE_B);
        const bool mode2 = fv_window_mode(core) == 2;
        if (sf && !mode2) {
            adjust_kept(flow, core, faceA, s, &fv_kept_face_fv(core), P->code);
            adjust_kept(flow, core, large, s, &fv_kept_large_fv(core), P->code);
        }
        // The third member is read back from the slot because assigning a whole point would
        // otherwise clear it.
        faceA[s] = {fv_kept_face_fv(core), P->code, faceA[s].third};
        large[s] = {fv_kept_large_fv(core), P->code, large[s].third};
        // The eye sample carries its own kept code instead of the current lens position, and it is
        // neither corrected nor shifted.
        faceB[s] = {fv_kept_eye_fv(core), fv_kept_face_code(core), faceB[s].third};
        if (s < kExifSteps) {
            // This EXIF field is shared: the light value written above is replaced by the face
            // value, and the enlarge block below replaces it again, so the last active block
            // decides what the record shows.
            put32(exif, kExifLight + 4 * s, static_cast<uint32_t>(fv_kept_face_fv(core)));
            // Bit 0 of faceOptionBits selects the eye value for the record; otherwise the
            // large-window value is stored.
            const int32_t face = (fv_vcm(core)->faceOptionBits & 1u) ? fv_kept_eye_fv(core) : fv_kept_large_fv(core);
            put32(exif, kExifFace + 4 * s, static_cast<uint32_t>(face));
        }
        if (!mode2) {
            single_frame_correct(core, faceA, s, false);
            single_frame_correct(core, large, s, false);
        }
    }

    // Uses the same enlarge curve as the face block. With both flags set this block wins, and
    // because it writes the code afresh before shifting it, the code is not moved back twice.
    if (enlarge == 1) {
        af_point_t *large = fv_curve(core, CURVE_ENLARGE);
        af_point_t *big = fv_curve(core, CURVE_BIG_ENLARGE);
        af_top_t *r1 = fv_kept_enlarge(core, 0);
        af_top_t *r2 = fv_kept_enlarge(core, 1);
        if (sf) {
            adjust_kept(flow, core, large, s, &r1->contrast, r1->code);
            adjust_kept(flow, core, big, s, &r2->contrast, r2->code);
        }
        large[s].contrast = r1->contrast;
        large[s].code = r1->code;
        big[s].contrast = r2->contrast;
        big[s].code = r2->code;
        if (s < kExifSteps)
            put32(exif, kExifLight + 4 * s, static_cast<uint32_t>(r1->contrast));
        single_frame_correct(core, large, s, false);
        single_frame_correct(core, big, s, false);
    }

    // The zone curve is filled whatever the face, light and enlarge flags say; AFDeclineCurve
    // later searches it to decide whether the trip should go on.
    af_point_t *zone = fv_curve(core, CURVE_ZONE);
    const int32_t z = fv_kept_zone_fv(core);
    if (sf) {
        af_top_t copy = {z, P->code};
        AFAdjustContrast(flow, zone, s, &copy, core);
    }
    zone[s].contrast = z;
    zone[s].code = P->code;
    if (s < kExifSteps)
        put32(exif, kExifZone + 4 * s, static_cast<uint32_t>(z));
    single_frame_correct(core, zone, s, false);

    // Advances last, because every write above indexes with the old count. Later stages read
    // step_cnt as the number of stored points.
    trip->step_cnt = s + 1;
}

// Moves a top found by single-frame AF one step back, matching the shift of the stored samples:
// code 400 with step 32 and direction 1 becomes 368. A top at the start position stays, as no trip
// move led to it.
void AFSingleFrameTopModify(int flow, af_trip_t *trip, zel_afcore_t *core)
{
    (void)flow;
    if (trip->top.code != trip->start_pos && fv_ctrl(core)->single_frame_af == 1)
        trip->top.code = af_hold_code(static_cast<int64_t>(trip->top.code) - trip->step * trip->dir);
}

// Judges the newest sample against two limits drawn from the trip's top and returns the next
// stage. A low contrast or the trip's end goes to AFDeclineCurve, a clear gain goes to
// AFRiseCurve, and anything between moves the lens one more step and stays in Try.
int AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *P, vcm_info_t *vcm, zel_afcore_t *core)
{
    const int32_t low = AFGetFVLowTH(ucode(*P), trip->top.contrast, P->contrast, core, trip->dir);
    int ret = 0;
    int stage;
    // A fall is believed after at least three stored steps. In range mode 1 a forward trip must
    // also have passed the OTP start, so low contrast in the stretch before it does not end the
    // trip.
    const bool below = P->contrast <= low && trip->step_cnt > 2 &&
                       (vcm->iRangeMode != 1 || trip->dir == -1 || ucode(*P) > static_cast<uint32_t>(fv_otp_start(core)));
    // The trip end is tested here, ahead of the rise test, so the last position is treated as a
    // decline even when its contrast is high.
    if (below || AFIsTripEnd(trip, ucode(*P))) {
        LUMO_FV_LOGI("[smartAf]AFRecogniseCurve: go if branch\n");
        fv_debug_line(core, "AFdebug: go if branch\n");
        stage = AFDeclineCurve(flow, trip, P, vcm, core);
    } else if (P->contrast > AFGetFVHighTH(trip->top.contrast, core)) {
        LUMO_FV_LOGI("[smartAf]AFRecogniseCurve: go else branch\n");
        fv_debug_line(core, "AFdebug: go else branch\n");
        stage = AFRiseCurve(flow, trip, P, vcm, core);
    } else {
        LUMO_FV_LOGI("[smartAf]AFRecogniseCurve: go else if branch\n");
        fv_debug_line(core, "AFdebug: go else if branch\n");
        // A sample too weak to count as a rise can still be the best so far. It is remembered in
        // histtop, leaving the top used for the limits unchanged, and AFDeclineCurve may promote
        // it later. Equal contrast moves it to the newer code.
        if (P->contrast >= trip->top.contrast && P->contrast >= trip->histtop.contrast) {
            trip->histtop = *P;
        }
        uint32_t n = 0;
        ret = AFGetNextCode(flow, trip, ucode(*P), trip->dir, &n, core);
        P->code = static_cast<int32_t>(n);
        LumoAFSetVcmCode(flow, n, core);
        fv_ctrl(core)->curr.code = n;
        stage = AF_STAGE_TRY;
    }
    LUMO_FV_LOGD("[smartAf]AFRecogniseCurve: iRet = %d\n", ret);
    return stage;
}

// Takes the sample as the new top and goes on in the same direction if a next code exists. If not,
// the trip ends when it already spans the lens range; otherwise the old top is restored and the
// search turns round from there.
int AFRiseCurve(int flow, af_trip_t *trip, af_top_t *P, vcm_info_t *vcm, zel_afcore_t *core)
{
    af_ctrl *ctrl = fv_ctrl(core);
    const bool sf = ctrl->single_frame_af == 1;
    // The old top is saved before it is overwritten, since the turn-back path below needs it
    // again.
    const int32_t T0 = trip->top.contrast;
    const int32_t K0 = trip->top.code;
    trip->top = *P;
    if (P->code != trip->start_pos && sf)
        trip->top.code = af_hold_code(static_cast<int64_t>(P->code) - trip->step * trip->dir);

    uint32_t n = 0;
    if (AFGetNextCode(flow, trip, ucode(*P), trip->dir, &n, core) == 1) {
        P->code = static_cast<int32_t>(n);
        if (sf)
            fv_coarse_direct(core) = 1;
        LumoAFSetVcmCode(flow, n, core);
        ctrl->curr.code = n;
        LUMO_FV_LOGD("[smartAf]AFRecogniseCurve: go to STAGE COARSE!\n");
        return AF_STAGE_COARSE;
    }
    LUMO_FV_LOGD("[smartAf]AFRecogniseCurve: next vcmcode will out of range!!!!!!!\n");
    // Compares distances without sign, so forward and backward trips are treated alike. Start 100
    // and end 600 against a lens range of 100 to 600 gives 500 >= 500 and ends the run.
    const int64_t span = static_cast<int64_t>(trip->end_pos) - trip->start_pos;
    const int64_t range = static_cast<int64_t>(vcm->fullRange) - vcm->offsetInit;
    if ((span < 0 ? -span : span) >= (range < 0 ? -range : range)) {
        if (sf)
            fv_no_delay_once(core) = 1;
        return AF_STAGE_END;
    }
    // Back to the old top: the coarse stage starts from it.
    trip->top.contrast = T0;
    trip->top.code = K0;
    AFReverseTrip(vcm, trip, static_cast<uint32_t>(K0));
    P->code = K0;
    // Both codes are widened before subtracting: a backward jump from 500 to 300 must give -200,
    // where 32-bit unsigned arithmetic would wrap to a huge distance.
    const int64_t jump = static_cast<int64_t>(static_cast<uint32_t>(K0)) - static_cast<uint32_t>(fv_pending_code(core));
    if ((jump < 0 ? -jump : jump) > kWaitJump)
        fv_infinite_wait(core) = 1;
    if (sf) {
        if (fv_window_mode(core) == 2) {
            fv_no_delay_once(core) = 1;
        } else {
            fv_coarse_direct(core) = 1;
            // Puts slot step_cnt before iStepNum, so a sample stored there is neither corrected
            // nor shifted; the jump back to the old top need not be one step long, which the shift
            // assumes.
            ctrl->iStepNum = trip->step_cnt + 1;
        }
    }
    LumoAFSetVcmCode(flow, static_cast<uint32_t>(K0), core);
    ctrl->curr.code = static_cast<uint32_t>(K0);
    return AF_STAGE_COARSE;
}

// Closes the climb: settles the best top, ends the run if the whole lens range was covered, or
// lets the trip run on while the zone curve still peaks at its newest point. Otherwise it reverses
// the trip and sends the lens past the samples already taken, into the coarse stage.
int AFDeclineCurve(int flow, af_trip_t *trip, af_top_t *P, vcm_info_t *vcm, zel_afcore_t *core)
{
    af_ctrl *ctrl = fv_ctrl(core);
    const bool sf = ctrl->single_frame_af == 1;
    // The count is taken before AFReverseTrip gets the trip, so the sort below covers the points
    // recorded up to now.
    const int N0 = trip->step_cnt;
    // The remembered sample replaces the top when its contrast is higher, or when contrasts tie
    // and its code is smaller. It was stored unshifted, hence the single-frame correction straight
    // after.
    if (trip->histtop.contrast > trip->top.contrast ||
        (trip->histtop.contrast == trip->top.contrast &&
         static_cast<uint32_t>(trip->histtop.code) < static_cast<uint32_t>(trip->top.code))) {
        trip->top = trip->histtop;
        AFSingleFrameTopModify(flow, trip, core);
    }
    if (sf)
        fv_no_delay_once(core) = 1;
    LUMO_FV_LOGD("[smartAf]AFRecogniseCurve: try top code 0x%x found!!!!!!!\n", static_cast<uint32_t>(trip->top.code));
    fv_debug_line(core, "AFdebug: try top code 0x%x found\n", static_cast<uint32_t>(trip->top.code));

    int64_t d = static_cast<int64_t>(trip->end_pos) - trip->start_pos;
    // Single-frame AF must cover one step more, as its samples belong one step behind the lens.
    // With a range of 500 and step 32 the trip has to span 532.
    int64_t R = static_cast<int64_t>(vcm->fullRange) - vcm->offsetInit + (sf ? trip->step : 0);
    d = d < 0 ? -d : d;
    R = R < 0 ? -R : R;
    // Covering the range is not enough: the lens must also stand at or past one of its limits.
    // Then nothing is left to search and it goes straight to the top.
    if (d >= R && (ucode(*P) >= static_cast<uint32_t>(vcm->fullRange) ||
                   ucode(*P) <= static_cast<uint32_t>(vcm->offsetInit))) {
        P->code = trip->top.code;
        LumoAFSetVcmCode(flow, ucode(*P), core);
        ctrl->curr.code = ucode(*P);
        return AF_STAGE_END;
    }

    const int32_t rel = fv_rel_type(core);
    // Going on is limited to forward trips in window mode 2 without face, light or enlarge
    // handling, and to a budget of extra steps that this branch counts down.
    if (fv_window_mode(core) == 2 && AFIsTripEnd(trip, ucode(*P)) == 0 && fv_continue_try_steps(core) > 0 &&
        trip->dir == 1 && fv_face_detect(core) == 0 && fv_point_light_flag(core) == 0 && fv_enlarge_flag(core) == 0 &&
        (rel == 2 || (rel == 1 && fv_night_rect_modify(core) == 0))) {
        int z = 0;
        AFFindZoneTop(fv_curve(core, CURVE_ZONE), trip->step_cnt, &z);
        LUMO_FV_LOGI("ZoneTop %d StepCnt %d\n", z, trip->step_cnt);
        // A zone top at the newest sample means that curve has not turned yet, so one extra step
        // is spent. A top further back clears the budget, which stops later calls from trying
        // again.
        if (z == trip->step_cnt - 1) {
            fv_continue_try_steps(core) -= 1;
            uint32_t n = 0;
            if (AFGetNextCode(flow, trip, ucode(*P), trip->dir, &n, core) == 1) {
                LumoAFSetVcmCode(flow, n, core);
                ctrl->curr.code = n;
                LUMO_FV_LOGI("%s ContinueTrySteps %d SetVCM [%d->%d]\n", __func__, fv_continue_try_steps(core),
                             P->code, static_cast<int>(n));
                return AF_STAGE_TRY;
            }
        } else {
            fv_continue_try_steps(core) = 0;
        }
    }

    AFReverseTrip(vcm, trip, static_cast<uint32_t>(trip->top.code));
    fv_turn_step_cnt(core) = trip->step_cnt;
    af_point_t *normal = fv_curve(core, CURVE_NORMAL);
    AFSortByCode(normal, N0);
    // After the sort, the search continues from the outer edge of the sampled codes: from the
    // lowest when the reversed trip runs backward, from the highest when it runs forward.
    // Positions already measured are thus not visited again.
    uint32_t c = ucode(normal[0]);
    if (trip->dir == 1)  // an empty curve has no point step_cnt - 1 (it would be read before the curve)
        c = trip->step_cnt > 0 ? ucode(normal[trip->step_cnt - 1]) : 0;
    uint32_t n = 0;
    if (AFGetNextCode(flow, trip, c, trip->dir, &n, core) == 1) {
        P->code = static_cast<int32_t>(n);
        const int64_t jump = static_cast<int64_t>(n) - static_cast<uint32_t>(fv_pending_code(core));
        // The flag is written both ways here, so a short jump also clears a wait left from before;
        // AFRiseCurve only sets it.
        fv_infinite_wait(core) = (jump < 0 ? -jump : jump) > kWaitJump ? 1 : 0;
        AFSmoothSetVcmCode(fv_pending_code(core), static_cast<int32_t>(n), core);
        ctrl->curr.code = n;
        LUMO_FV_LOGI("[smartAf]AFRecogniseCurve: go to STAGE COARSE!\n");
        trip->hold_cnt = 0;
        fv_debug_line(core, "AFdebug: go to STAGE COARSE\n");
        return AF_STAGE_COARSE;
    }
    LUMO_FV_LOGI("[smartAf]AFRecogniseCurve: next vcmcode will out of range!!!!!!!\n");
    fv_debug_line(core, "AFdebug: next vcmcode will out of range!\n");
    return AF_STAGE_END;
}

// Merges neighbours with equal codes, so the curve must be sorted by code first. The later point
// survives and takes over the earlier contrast if its own is 0: (100, 5), (100, 0), (132, 7)
// becomes (100, 5), (132, 7). With fewer than two points nothing changes.
void AFRemoveRepeatedCode(af_point_t *curve, int *count)
{
    LUMO_FV_LOGD("[smartAf]AFAnalysisFV: 1.array_size = %d\n", *count);
    int n = *count;
    int i = 0;
    while (i < n - 1) {
        if (curve[i].code == curve[i + 1].code) {
            if (curve[i + 1].contrast == 0)
                curve[i + 1].contrast = curve[i].contrast;
            // The ranges overlap, which memmove allows. The index stays put afterwards, so a third
            // point with the same code is compared as well.
            memmove(&curve[i], &curve[i + 1], sizeof(af_point_t) * static_cast<size_t>(n - i - 1));
            n--;
        } else {
            i++;
        }
    }
    *count = n;
    LUMO_FV_LOGD("[smartAf]AFAnalysisFV: 3.array_size = %d\n", *count);
}

// Counts the changes from rising to falling. A drop right at the start and a rise lasting to the
// end count as peaks too, while equal contrasts keep the current direction. Contrasts 5, 8, 8, 6,
// 9 give two peaks, at the second 8 and at the 9.
int AFFindCurvePeak(int flow, const af_point_t *curve, int count, int top_index, zel_afcore_t *core)
{
    (void)flow;
    if (count <= 0)
        return 0;
    uint32_t peak_code[AF_CURVE_POINTS];  // a count past 60 points would record past this table
    int P = 0;
    int32_t r = curve[0].contrast;
    bool rising = false, falling = false;
    for (int i = 1; i < count; i++) {
        if (curve[i].contrast < r) {
            if ((!rising && !falling) || rising) {
                if (P < AF_CURVE_POINTS)
                    peak_code[P++] = ucode(curve[i - 1]);
            }
            falling = true;
            rising = false;
            r = curve[i].contrast;
        } else if (curve[i].contrast > r) {
            rising = true;
            falling = false;
            r = curve[i].contrast;
        }
        if (i == count - 1 && rising && !falling && P < AF_CURVE_POINTS)
            peak_code[P++] = ucode(curve[i]);
    }
    if (fv_enlarge_flag(core) != 1)
        return P;
    if (P == 0)
        return 0;
    // In enlarge mode a checked peak that lies more than 64 codes from the top lowers the count; a
    // distance of exactly 64 does not.
    const int64_t ct = ucode(curve[top_index]);
    const int recorded = P;
    for (int k = 0; k < recorded && (k == 0 || k + 1 < P); k++) {
        const int64_t d = static_cast<int64_t>(peak_code[k]) - ct;
        if ((d < 0 ? -d : d) > 64)
            P--;
    }
    return P;
}

// Counts points that stand out by about one percent. An end point must beat its one neighbour by
// that margin; an inner point must beat one neighbour and not be below the other. Against a
// neighbour of 990 a contrast of 1000 fails (99000 against 99000), against 989 it passes.
int AFFindCurvePeakInLightPoint(const af_point_t *curve, int count)
{
    int peaks = 0;
    // Contrasts are taken unsigned; the products are formed in 64 bits, since 100 x C passes
    // 32 bits for focus values above some 43 million and a wrapped product counts false peaks.
    auto C = [&](int i) { return static_cast<uint64_t>(static_cast<uint32_t>(curve[i].contrast)); };
    for (int i = 0; i < count; i++) {
        LUMO_FV_LOGD("[smartAF]:array %6d %6d\n", curve[i].code, curve[i].contrast);
        const uint64_t c = C(i);
        bool peak = false;
        if (count == 1)  // a lone point has no neighbours: its end tests would read point -1, before the curve
            peak = false;
        else if (i == 0)
            peak = 99 * c > 100 * C(1);
        else if (i == count - 1)
            peak = 99 * c > 100 * C(count - 2);
        else
            peak = (99 * c > 100 * C(i + 1) && curve[i].contrast >= curve[i - 1].contrast) ||
                   (99 * c > 100 * C(i - 1) && curve[i].contrast >= curve[i + 1].contrast);
        if (peak)
            peaks++;
    }
    LUMO_FV_LOGD("[smartAf]AFFindCurvePeakInLightPoint: size = %d, iTopNum = %d\n", count, peaks);
    return peaks;
}

// Turns the sampled top into a finer code for range mode 1. Tops at the ends, or near the OTP
// limits, get blends or the plain sample, and inner tops get the parabola. The points must be
// sorted and free of repeated codes, and t must be a valid index.
void AFFVCodeModify(zel_afcore_t *core, af_point_t *top, const af_point_t *curve, int *count, int t, int iFvType)
{
    const int n = *count;
    const int64_t S = static_cast<uint32_t>(fv_otp_start(core));
    const int64_t E = static_cast<uint32_t>(fv_otp_end(core));
    auto x = [&](int i) { return static_cast<int64_t>(ucode(curve[i])); };
    auto c = [&](int i) { return static_cast<int64_t>(curve[i].contrast); };
    int status = 0;
    if (n < 2) {
        top->code = curve[t].code;
    } else if (n == 2) {
        top->code = curve[t].code;
        // A second point beyond the OTP end is pulled back towards the first with weights 2 to 1.
        // Contrasts 90 and 100 at codes 588 and 620 give 176920 / 291 = 607.
        const int64_t den = 2 * c(1) + c(0) + 1;
        // Negative contrasts can sum the divisor to 0: no division then.
        if (t == 1 && x(1) > E && den != 0)
            top->code = static_cast<int32_t>((2 * c(1) * x(1) + c(0) * x(0)) / den);
    } else if (t == 0 && x(0) < S) {
        AFTopCodeInterpolate(core, top, curve, 0, iFvType);
    } else if (t == n - 1) {
        // At least three points exist in this branch, so starting at n - 3 stays inside the curve.
        top->code = x(t) > E ? static_cast<int32_t>(mean3(&curve[n - 3])) : curve[t].code;
    } else if (t == 0) {
        top->code = curve[0].code;
    } else {
        const int64_t G = static_cast<uint32_t>(fv_vcm(core)->coarseStep);
        bool blended = false;
        // A top on the second point within one coarse step of the OTP start gets special care when
        // iFvType is 1. If it is less than 4 percent above the previous point, and that point is
        // the closer rival, a 2:1:1 blend replaces the parabola. Contrasts 98, 100, 80 at codes
        // 100, 132, 164 give 49320 / 379 = 130.
        if (t == 1 && x(t) < S + G && iFvType == 1) {
            const float r1 = static_cast<float>(curve[t].contrast) / static_cast<float>(curve[t - 1].contrast);
            const float r2 = static_cast<float>(curve[t].contrast) / static_cast<float>(curve[t + 1].contrast);
            const int64_t den = 2 * c(t) + c(t - 1) + c(t + 1) + 1;
            // Negative contrasts (the AP's curve is outside data) can sum the divisor
            // to 0: no division then, the parabola gives the code.
            if (r1 < r2 && r1 < 1.04f && den != 0) {
                top->code = static_cast<int32_t>((2 * c(t) * x(t) + c(t - 1) * x(t - 1) + c(t + 1) * x(t + 1)) / den);
                blended = true;
            }
        }
        if (!blended)
            top->code = static_cast<int32_t>(parabola(curve, t, true, &status));
    }
    LUMO_FV_LOGD("[smartAf]AFAnalysisFV: %d\n", status);
}

// Looks from k onwards for the first point where a rise turns into a drop; falls before the first
// rise are passed over. Contrasts 9, 6, 7, 8, 5 from index 0 give 3. Without such a point, even if
// the curve rises to its end, k comes back and so means none found.
int GetNextPeak(zel_afcore_t *core, const af_point_t *top, const af_point_t *curve, int count, int k)
{
    (void)core;
    (void)top;
    if (count <= 1 || k >= count - 1)
        return k;
    bool rose = false;
    for (int i = k; i < count - 1; i++) {
        if (curve[i].contrast <= curve[i + 1].contrast) {
            rose = true;
        } else {
            if (rose)
                return i;
            rose = false;
        }
    }
    return k;
}

// Counterpart of AFFVCodeModify for the other range modes. It may move a top at point 0 to a later
// peak or to the midpoint of the first two codes; a top at the last point keeps its code, and
// inner tops use the parabola.
void AFFVCodeModifyForOpenLoop(zel_afcore_t *core, af_point_t *top, const af_point_t *curve, int *count, int t,
                               int iFvType)
{
    (void)iFvType;
    const int n = *count;
    auto x = [&](int i) { return static_cast<int64_t>(ucode(curve[i])); };
    if (fv_enlarge_flag(core) == 1 && t == 0) {
        // A later peak takes over when it has more than 95 percent of the first point's contrast:
        // 96 against 100 does, 95 against 100 is at the limit.
        const int t2 = GetNextPeak(core, top, curve, n, 0);
        if (t2 != 0 &&
            static_cast<float>(curve[t2].contrast) / static_cast<float>(curve[0].contrast) > 0.95f) {
            LUMO_FV_LOGI("change topIndex to %d\n", t2);
            t = t2;
        }
    }
    if (t == 0) {
        // A single point has no neighbour to share the top with: point 1 is
        // not part of the curve (a stale point of an earlier one).
        if (n < 2) {
            top->code = curve[0].code;
            return;
        }
        const int64_t S = static_cast<uint32_t>(fv_otp_start(core));
        const int64_t off = fv_ctrl(core)->vcm_info->offsetInit;
        const float r = static_cast<float>(curve[0].contrast) / static_cast<float>(curve[1].contrast);
        // Midpoint of the first two codes, used when the top sits within 32 codes of the OTP start
        // and is less than 15 percent stronger than point 1. With window mode bit 0x08 the lens
        // offset serves as the reference and 35 percent is allowed. Codes 100 and 132 with
        // contrasts 110 and 100 give 116.
        const uint32_t half = (ucode(curve[0]) + ucode(curve[1])) >> 1;
        const int64_t dS = x(0) - S, dO = x(0) - off;
        if ((dS < 0 ? -dS : dS) <= 32 && r < 1.15f)
            top->code = static_cast<int32_t>(half);
        else if ((fv_window_mode(core) & 0x08) && (dO < 0 ? -dO : dO) <= 32 && static_cast<double>(r) < 1.35)
            top->code = static_cast<int32_t>(half);
        else
            top->code = curve[0].code;
        return;
    }
    if (t == n - 1) {
        top->code = curve[t].code;
        return;
    }
    int status = 0;
    // The range test is off here, so the vertex may lie outside the three samples, unlike in
    // AFFVCodeModify.
    top->code = static_cast<int32_t>(parabola(curve, t, false, &status));
}

// Refines a face top by weighted blends instead of a parabola and holds it near the OTP range with
// a tolerance of 10 codes. Quick mode switches the limits off, and the lower one applies in range
// mode 1 alone.
void AFFVFaceCodeModify(zel_afcore_t *core, af_point_t *top, const af_point_t *curve, int *count, int t)
{
    const int n = *count;
    const vcm_info_t *v = fv_vcm(core);
    const int64_t S = static_cast<uint32_t>(fv_otp_start(core));
    const int64_t E = static_cast<uint32_t>(fv_otp_end(core));
    const bool quick = v->bFaceQuickMode == 1;
    const bool closed = v->iRangeMode == 1;
    // The limits S - 10 and E + 10 are compared as numbers: in 32 bits an
    // otp.start below 10 would wrap S - 10 and send every face top to otp.start.
    LUMO_FV_LOGI("AFFVFaceCodeModify : top_index = %d\n", t);
    LUMO_FV_LOGI("%s otpStart(%d)\n", __func__, static_cast<int>(S));
    const int64_t xt = ucode(curve[t]);
    int64_t K;
    if (closed && xt < S - 10 && !quick) {
        K = S;
        LUMO_FV_LOGI("%s: top_index = %d, top_code = %d\n", __func__, t, static_cast<int>(K));
    } else if (xt > E + 10 && !quick) {
        K = E;
    } else if (t == n - 1) {
        // The test for t == 0 matters when the curve has one point: a blend would then read the
        // point before the curve.
        K = (fv_window_mode(core) == 2 || t == 0) ? xt : blend2(curve[t - 1], curve[t]);
    } else if (t == 0) {
        K = blend2(curve[0], curve[1]);
        LUMO_FV_LOGI("%s: top_index = %d, top_code = %d\n", __func__, 0, static_cast<int>(K));
    } else {
        K = mean3(&curve[t - 1]);
    }
    // The limits are applied again because a blend can land outside them although the sampled top
    // was inside. In range mode 1 with S = 100, a code of 95 stays and 85 becomes 100.
    if (!quick) {
        if (K < S - 10) {
            if (closed)
                K = S;
        } else if (K > E + 10) {
            K = E;
        }
    }
    top->code = static_cast<int32_t>(K);
    LUMO_FV_LOGI("%s: top_index = %d, top_code = %d\n", __func__, t, top->code);
}

// Returns 1 when the curve has two or more strict maxima, ends included. Contrasts 5, 3, 4 count
// both ends and give 1. Equal neighbours make no maximum, so a flat top is not counted.
int is_multi_top(zel_afcore_t *core, const af_point_t *curve, const int *count)
{
    (void)core;
    const int n = *count;
    int cnt = 0;
    if (n >= 2) {  // a single point's end test would read point n - 2 = -1, before the curve
        if (curve[0].contrast > curve[1].contrast)
            cnt++;
        for (int j = 1; j < n - 1; j++)
            if (curve[j - 1].contrast < curve[j].contrast && curve[j].contrast > curve[j + 1].contrast)
                cnt++;
        if (curve[n - 2].contrast < curve[n - 1].contrast)
            cnt++;
    }
    LUMO_FV_LOGI("cnt:%d\n", cnt);
    return cnt >= 2 ? 1 : 0;
}

// Judges a finished trip's curve and refines its top. The order matters: codes are limited, then
// sorted, then repeats merged, since merging compares neighbours and the top index must refer to
// the final array. The checks collect flags in af_analysis, and the result is 1 when none is set.
// The curve is changed in place.
int AFAnalysisFV(af_point_t *curve, af_trip_t *R, af_point_t *top, int flow, int iFvType, int *top_index,
                 int identifier, zel_afcore_t *core)
{
    int n = R->step_cnt;
    // A count past the 60-point curves would sort and read beyond them.
    if (n > AF_CURVE_POINTS)
        n = AF_CURVE_POINTS;
    if (n < 0)
        n = 0;
    AFLimitCodeRange(flow, core, curve, n);
    AFSortByCode(curve, n);
    AFRemoveRepeatedCode(curve, &n);
    const int t = AFFindTopIndex(curve, &n) & 0xff;
    // With no points, point 0 is what an earlier run left in the curve (not this
    // run's data): nothing is judged and the top code stays.
    const int32_t T = n > 0 ? curve[t].contrast : 0;
    fv_debug_line(core, "AFdebug:\n");
    for (int i = 0; i < n; i++) {
        fv_debug_line(core, "array[%4d, %d]\n", curve[i].code, curve[i].contrast);
        LUMO_FV_LOGI("[smartAf]AFAnalysisFV: array[%4d, %d]\n", curve[i].code, curve[i].contrast);
    }
    // Cleared before the checks because they add their flags to it; bits from an earlier analysis
    // would otherwise make this curve fail.
    R->af_analysis = 0;
    if (n > 0) {
        AFJudeMultiPeak(core, &R->af_analysis, curve, n);
        AFCheckTopContrastLow(core, &R->af_analysis, curve, n, t);
        AFCheckLowContrastPoints(&R->af_analysis, curve, n, iFvType);
        const bool mode2 = fv_window_mode(core) == 2;
        if (fv_enlarge_flag(core) == 1 && !mode2) {
            const int p = AFFindCurvePeak(flow, curve, n, t, core);
            const int q = AFCheckTopFlat(curve, n, t, T, core, identifier);
            LUMO_FV_LOGI("curvePeak:%d, curveSlop:%d\n", p, q);
            // Both signs are needed: a flatness figure above 6 and more than one peak near the
            // top. Either one alone leaves the flag unset.
            if (q > 6 && p > 1)
                R->af_analysis |= AF_ANA_MULTI_TOP;
        }
        LUMO_FV_LOGD("[smartAf]AFAnalysisFV: af_info->af_analysis = %d\n", R->af_analysis);
        // More than two light peaks raise the flag, for identifier 0 alone. It is not cleared
        // here, so it stays set across later analyses until other code resets it.
        if (fv_point_light_flag(core) == 1 && identifier == 0 && !mode2 && AFFindCurvePeakInLightPoint(curve, n) > 2)
            fv_light_peak_flag(core) = 1;
    }
    const int result = R->af_analysis == 0 ? 1 : 0;
    if (n > 0) {
        // Face detection takes precedence over the range mode when the routine that refines the
        // code is chosen.
        if (fv_face_detect(core) == 1) {
            AFFVFaceCodeModify(core, top, curve, &n, t);
        } else if (fv_vcm(core)->iRangeMode == 1) {
            // The temperature-based infinity code is fetched once and then reused for as long as
            // the valid flag stays set.
            if (fv_temp_inf_valid(core) == 0) {
                fv_temp_inf_valid(core) = 1;
                fv_temp_inf_code(core) = GetInfinityByTemprature(core);
            }
            AFFVCodeModify(core, top, curve, &n, t, iFvType);
        } else {
            AFFVCodeModifyForOpenLoop(core, top, curve, &n, t, iFvType);
        }
    }
    // The trip now counts the merged points, which may be fewer than were recorded, so a sample
    // saved next follows directly after the sorted ones.
    R->step_cnt = n;
    *top_index = t;
    // The contrast is the one of the sampled top, even when the refined code lies between two
    // samples.
    top->contrast = T;
    LUMO_FV_LOGI("[smartAf]AFAnalysisFV: af_analysis:0x%x, array_size:%d, top->code:0x%x = %d, bFaceDetect(%d)\n",
                 R->af_analysis, n, static_cast<uint32_t>(top->code), top->code, fv_face_detect(core));
    fv_debug_line(core, "AFdebug: af_analysis:0x%x, array_size:%d, top->code:0x%x, bFaceDetect(%d)\n", R->af_analysis,
                  n, static_cast<uint32_t>(top->code), fv_face_detect(core));
    return result;
}

}  // namespace lumo
