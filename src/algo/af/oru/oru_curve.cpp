// Curves of a focus run of the dual-camera core.
#include "algo/af/oru/oru_curve.h"

#include <cstring>

#include "algo/af/oru/oru_lens_move.h"
#include "algo/af/oru/oru_log.h"

namespace {

constexpr int32_t kLightScale = 8388608;        // light curve: this / (point count + 1)
constexpr int32_t kSaturated = 7549747;         // 90 % of the light scale
constexpr int32_t kFineZone = 24;               // codes above the OTP start stepped finely
constexpr int kNearTopSteps = 4;                // coarse steps within which a decline turns at the current code
constexpr int32_t kPeakCodeSpan = 64;           // enlarge run: peaks farther than this from the top do not count
constexpr int32_t kFaceBelowOtpMargin = 8;

// a / b < th in single precision; a zero divisor never counts as below.
inline bool ratio_below(int32_t a, int32_t b, float th)
{
    if (b == 0)
        return false;
    return static_cast<float>(a) / static_cast<float>(b) < th;
}

// Callers can use the result without a null test: a flow with no af_ctrl record, or a record with
// no vcm_info, uses the handle's shared vcm_info. The reference is to live data, not a copy.
const vcm_info_t &flow_vcm(const ST_AF_DATA_HANDLE *h, int flow)
{
    const af_ctrl *c = h->af_ctrl[flow];
    return (c != nullptr && c->vcm_info != nullptr) ? *c->vcm_info : h->vcm_info;
}

// Closes the gap by moving the n - j - 1 points behind j down one slot, so the order is kept. j
// must lie in 0..n-1. After the call the next point sits at j, which decides whether a caller's
// loop may advance its index.
void remove_point(af_point_t *curve, int32_t *n, int j)
{
    std::memmove(&curve[j], &curve[j + 1], static_cast<size_t>(*n - j - 1) * sizeof *curve);
    (*n)--;
}

// 3/-2 weighted code of two points.
int64_t blend2(const af_point_t &u, const af_point_t &v)
{
    // Contrasts 100 at code 300 and 90 at code 340 give weights 120 and 70, so the code is (120 *
    // 300 + 70 * 340) / 191 = 313, nearer the stronger point.
    int64_t wu = 3 * static_cast<int64_t>(u.contrast) - 2 * static_cast<int64_t>(v.contrast);
    int64_t wv = 3 * static_cast<int64_t>(v.contrast) - 2 * static_cast<int64_t>(u.contrast);
    // A weight turns negative when the other contrast is more than 1.5 times as large. Clamping it
    // to 0 drops the weak point instead of extrapolating past the two codes, and with the + 1 it
    // keeps the divisor positive.
    wu = wu < 0 ? 0 : wu;
    wv = wv < 0 ? 0 : wv;
    return (wu * static_cast<int64_t>(ucode(u)) + wv * static_cast<int64_t>(ucode(v))) / (wu + wv + 1);
}

// Vertex of the parabola through three points; the middle code when it opens
// upwards, the fit fails or the vertex leaves the outer codes. *status: the fit's result.
// The lines are the top-code operation's (`op`).
int64_t parabola_code(const af_point_t &p0, const af_point_t &p1, const af_point_t &p2, int *status, const char *tag,
                      const char *op)
{
    const int64_t x[3] = {ucode(p0), ucode(p1), ucode(p2)};
    const int64_t y[3] = {p0.contrast, p1.contrast, p2.contrast};
    int64_t c[3];
    *status = AFQuadraticFit(x, y, c);
    // This test also guards the division below: past it, c[2] is negative and cannot be zero.
    if (c[2] >= 0)
        return x[1];
    // The linear coefficient counts from the mean of the three codes, so the vertex offset is
    // applied to that mean. For codes 300, 320, 340 with c[1] = 40 and c[2] = -4 this is 320 - 20
    // / -4 = 325.
    int64_t code = (x[0] + x[1] + x[2]) / 3 - (c[1] / 2) / c[2];
    ORU_LOGD_AT(op, "[smartAf]AFAnalysisFV: 1 %stop->code = 0x%x\n", tag, static_cast<int>(code));
    // The outer codes act as limits, so the three points must come in ascending code order.
    if (code < x[0] || code > x[2]) {
        code = x[1];
        ORU_LOGD_AT(op, "[smartAf]AFAnalysisFV: 2 %stop->code = 0x%x\n", tag, static_cast<int>(code));
    }
    return code;
}

af_curve_result_t &curve_result(ST_AF_DATA_HANDLE *h, int flow, int kind)
{
    return h->stFocusBlock[flow].curveResult[(kind >= 0 && kind < AF_CURVE_KINDS) ? kind : 0];
}

// The top code of a curve whose best sample is its first point, below the
// infinity code: the search's top refinement from point 0.
void first_point_top(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, const af_point_t *curve, int32_t n, int fv_type,
                     int kind)
{
    // The refinement works on a local point and the code alone is copied back, so the contrast in
    // top stays as the caller left it.
    af_point_t out = {top->contrast, top->code, 0};
    AFRefineTopCode(flow, h, &out, curve, n, 0, fv_type, kind);
    top->code = out.code;
}

}  // namespace

// Each point weighs five times its own contrast less twice the other two, which sharpens the mean
// towards the peak. Contrasts 80, 100, 90 at codes 300, 320, 340 give weights 20, 160, 90 and the
// code 87800 / 271 = 323. The products are taken in 64 bits because five times a contrast can
// exceed 32.
int64_t oru_weighted3(const af_point_t &p0, const af_point_t &p1, const af_point_t &p2)
{
    const int64_t k0 = p0.contrast, k1 = p1.contrast, k2 = p2.contrast;
    int64_t w0 = 5 * k0 - 2 * k1 - 2 * k2, w1 = 5 * k1 - 2 * k0 - 2 * k2, w2 = 5 * k2 - 2 * k1 - 2 * k0;
    w0 = w0 < 0 ? 0 : w0;
    w1 = w1 < 0 ? 0 : w1;
    w2 = w2 < 0 ? 0 : w2;
    return (w0 * static_cast<int64_t>(ucode(p0)) + w1 * static_cast<int64_t>(ucode(p1)) +
            w2 * static_cast<int64_t>(ucode(p2))) /
           (w0 + w1 + w2 + 1);
}

af_point_t *AFFlowCurve(ST_AF_DATA_HANDLE *h, int flow, int kind)
{
    af_focus_block_t &b = h->stFocusBlock[flow];
    // The light curve lives in its own member outside the curve array, so its kind must not be
    // used as an array index.
    return kind == AF_CURVE_LIGHT ? b.curve6.pt : b.curve[kind].pt;
}

// ---- samples of a step ----

namespace {

// The flow's EXIF per-step fields (flow 1's code, face, step byte and
// histogram fields lie in the run area).
struct exif_step_t {
    uint16_t *code;
    uint32_t *contrast, *light, *face, *hist;
    uint8_t *stepByte;
};

// The members point into the handle, so writing through them fills the EXIF record directly. They
// are array bases with no length: the caller has to keep the step below ORU_EXIF_STEPS.
exif_step_t exif_step(ST_AF_DATA_HANDLE *h, int flow)
{
    oru_exif_t &e = h->exifWork;
    oru_exif_run_area_t &r = h->exifRunArea;
    if (flow == 0)
        return {e.code0, e.contrast0, e.light0, e.face0, e.hist0, e.stepByte0};
    return {r.code1, e.contrast1, e.light1, r.face1, r.hist1, r.stepByte1};
}

// The contrast of a frame belongs to the lens position before the last move.
void single_frame_correct(const af_ctrl *c, const af_trip_t &trip, af_point_t &p)
{
    // step_cnt is still the index of the sample being stored, as AFSaveFocusTripInfo raises it at
    // the end. With step 20, a sample read at code 400 is filed under 380 when the trip goes up
    // (dir 1) and under 420 when it goes down (dir -1).
    if (trip.step_cnt >= c->iStepNum && c->single_frame_af == 1)
        p.code = af_hold_code(static_cast<int64_t>(p.code) - static_cast<int64_t>(trip.step) * trip.dir);
}

// Leaves the point's third member as it was.
void store(af_point_t &dst, const af_top_t &src)
{
    dst.contrast = src.contrast;
    dst.code = src.code;
}

}  // namespace

// Appends one sample to each curve the run uses, all at the same index s so that the curves stay
// aligned. In single-frame mode a curve takes three steps in order: the contrast is corrected
// against sample s - 1, the point is stored with the lens code, and that code is then moved back
// one step.
void AFSaveFocusTripInfo(int flow, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    af_trip_t &trip = h->trip[flow];
    af_focus_block_t &blk = h->stFocusBlock[flow];
    if (c == nullptr)
        return;
    const int s = trip.step_cnt;
    // The curves hold 60 points; the stage machine stops a run well before.
    if (s < 0 || s >= AF_CURVE_POINTS) {
        ORU_LOGE("[smartAf]%s: step_cnt %d out of the curve\n", __func__, s);
        return;
    }
    af_top_t &P = blk.curr_pos;  // corrected in place
    const bool sfa = c->single_frame_af == 1;
    // The EXIF arrays cover fewer concerns than the curves and have their own step limit; samples
    // past it still enter the curves.
    const bool exif = s < ORU_EXIF_STEPS;
    const exif_step_t ex = exif_step(h, flow);
    if (flow == 0) {
        // A non-finite or out-of-range laser reading is stored as no distance.
        const float ld = h->laserDist;
        // NaN fails both comparisons, and 2.0e9 lies within the int32 limit of 2147483647, so the
        // cast has a defined result.
        h->aiLaserDis[s] = (ld > -2.0e9f && ld < 2.0e9f) ? static_cast<int32_t>(ld) : 0;
        h->aiLaserStatus[s] = h->rangeStatus;
        h->aiLaserResponse[s] = h->laserRtn;
        h->aiDmapDis[s] = h->dcamera.distance;
        h->aiDmapConf[s] = h->dcamera.confidence;
        h->aiMultiDepth[s] = h->dcamera.multiDepth;
    }
    af_point_t *c0 = AFFlowCurve(h, flow, AF_CURVE_MAIN);
    if (sfa)
        AFAdjustContrast(flow, c0, s, &P, h);
    store(c0[s], P);
    if (exif) {
        oru_exif_t &e = h->exifWork;
        int32_t &cnt = h->exifChangeCnt[flow];
        // Slot 0 takes the starting exposure and gain; slots 1 and 2 take later changes. The count
        // advances on a gain change, so gains 100, 100, 120, 120, 150 fill the slots with 100,
        // 120, 150, and further changes are not recorded. The gain is compared after narrowing to
        // 16 bits, the form in which it is stored.
        if (s == 0) {
            e.expoTime[flow][0] = static_cast<uint32_t>(h->exposureTime);
            e.gain[flow][0] = static_cast<uint16_t>(h->gain);
            cnt = 0;
        } else if (cnt >= 0 && cnt < 2) {
            if (e.expoTime[flow][cnt] != static_cast<uint32_t>(h->exposureTime))
                e.expoTime[flow][cnt + 1] = static_cast<uint32_t>(h->exposureTime);
            if (e.gain[flow][cnt] != static_cast<uint16_t>(h->gain)) {
                e.gain[flow][cnt + 1] = static_cast<uint16_t>(h->gain);
                cnt++;
            }
        }
        ex.contrast[s] = static_cast<uint32_t>(P.contrast);
        ex.code[s] = static_cast<uint16_t>(P.code);
        // The low four bits hold the direction plus one (0 for down, 2 for up) and the high four
        // the stage. Direction 1 in stage 4 gives 0x42.
        ex.stepByte[s] = static_cast<uint8_t>(((trip.dir + 1) & 0x0f) | ((h->stage[flow] & 0x0f) << 4));
    }
    // Moves the stored point's code, not P.code: the curves below still start from the lens code
    // and shift it once each. The EXIF code written above is then replaced by the corrected one.
    single_frame_correct(c, trip, c0[s]);
    if (exif)
        ex.code[s] = static_cast<uint16_t>(c0[s].code);

    if (blk.point_light_Flag == 1 || h->enlarge_flag[flow] == 1) {
        // Fewer light points give a higher value, so this curve peaks where the count is smallest.
        // A count of 3 gives 8388608 / 4 = 2097152, and a count of 0 gives the full scale.
        const int64_t den = static_cast<int64_t>(blk.pLightNum) + 1;
        // A count of -1 would divide by zero: it counts as a divisor of 1.
        int64_t v = kLightScale / (den != 0 ? den : 1);
        af_top_t lp = {static_cast<int32_t>(v), P.code};
        af_point_t *c6 = AFFlowCurve(h, flow, AF_CURVE_LIGHT);
        if (sfa) {
            AFAdjustContrast(flow, c6, s, &lp, h);
            // The contrast correction extrapolates and can exceed the full scale, which no real
            // count can produce.
            if (lp.contrast > kLightScale)
                lp.contrast = kLightScale;
        }
        store(c6[s], lp);
        if (exif)
            ex.light[s] = static_cast<uint32_t>(lp.contrast);
        single_frame_correct(c, trip, c6[s]);
    }
    auto &kept = h->keptFv[flow];
    if (h->face.bFaceMoveToHold == 1) {
        af_point_t *c2 = AFFlowCurve(h, flow, AF_CURVE_FACE_MAIN), *c3 = AFFlowCurve(h, flow, AF_CURVE_FACE),
                   *c5 = AFFlowCurve(h, flow, AF_CURVE_FACE_LARGE);
        if (sfa) {
            AFAdjustContrast(flow, c2, s, &kept.main, h);
            AFAdjustContrast(flow, c3, s, &kept.face, h);
        }
        c2[s] = {kept.main.contrast, P.code, c2[s].third};
        c3[s] = {kept.face.contrast, P.code, c3[s].third};
        c5[s] = {kept.largeFace.contrast, P.code, c5[s].third};
        single_frame_correct(c, trip, c2[s]);
        single_frame_correct(c, trip, c3[s]);
        single_frame_correct(c, trip, c5[s]);
        if (exif) {
            // The EXIF record has one light slot per step. The face-hold value replaces the
            // light-point value written above, and the enlarge run's value below replaces either,
            // so the order of these blocks decides what is kept.
            ex.light[s] = static_cast<uint32_t>(c2[s].contrast);
            ex.face[s] = static_cast<uint32_t>(c3[s].contrast);
            ex.hist[s] = static_cast<uint32_t>(c5[s].contrast);
        }
    }
    if (h->enlarge_flag[flow] == 1) {
        af_point_t *c3 = AFFlowCurve(h, flow, AF_CURVE_FACE), *c4 = AFFlowCurve(h, flow, AF_CURVE_ENLARGE_LARGE);
        if (sfa) {
            AFAdjustContrast(flow, c3, s, &kept.enlargeFace, h);
            AFAdjustContrast(flow, c4, s, &kept.enlargeLarge, h);
        }
        // Here the code comes from the kept record along with the contrast, unlike the face-hold
        // curves, which take P.code. The face curve is shared: with both flags set, this point
        // overwrites the face-hold one.
        store(c3[s], kept.enlargeFace);
        store(c4[s], kept.enlargeLarge);
        if (exif)
            ex.light[s] = static_cast<uint32_t>(c3[s].contrast);
        single_frame_correct(c, trip, c3[s]);
        single_frame_correct(c, trip, c4[s]);
    }
    af_point_t *c1 = AFFlowCurve(h, flow, AF_CURVE_HIST);
    af_top_t hp = {h->stStatCopy[flow].fvHist, P.code};
    if (sfa)
        AFAdjustContrast(flow, c1, s, &hp, h);
    store(c1[s], hp);
    if (exif)
        ex.hist[s] = static_cast<uint32_t>(hp.contrast);
    single_frame_correct(c, trip, c1[s]);

    // Must stay after the last single_frame_correct call, which compares step_cnt with iStepNum.
    // Raised earlier, the code correction would begin one sample too soon.
    trip.step_cnt = s + 1;
    ORU_LOGI("[smartAf]AFSaveFocusTripInfo_%d: 0x%x, trip->step = 0x%x, step_cnt = %d, direction = %d\n", flow,
             c0[s].code, trip.step, s, trip.dir);
}

// ---- rolling-shutter correction ----

void AFAdjustContrast(int flow, const af_point_t *curve, int index, af_top_t *point, ST_AF_DATA_HANDLE *h)
{
    // Solves for the contrast at the new lens position from a frame exposed partly before (T1),
    // during (T2) and after (T3) the move. The moving part counts as half old, half new. With
    // times 2, 2, 6, a previous contrast of 100 and a measured 130, the result is (2 * 10 * 130 -
    // 6 * 100) / 14 = 142.
    const af_ctrl *c = h->af_ctrl[flow];
    if (c == nullptr)
        return;
    if (index < c->iStepNum) {
        ORU_LOGI("[smartAf]%s: curr step cnt is %d, do not need adjust!\n", __func__, index);
        return;
    }
    const int64_t T1 = c->before_time, T2 = c->lens_time, T3 = c->after_time;
    if (T1 == 0 && T2 == 0) {
        // At step 0 there is no previous point to take (point -1 would be
        // read before the curve): the frame keeps its own contrast.
        if (index == c->iStepNum && index > 0)
            point->contrast = curve[index - 1].contrast;
        ORU_LOGI("[smartAf]%s: There is no rolling shutter, do not need adjust!\n", __func__);
        return;
    }
    // With no exposure after the move, the frame says nothing about the resting position, so the
    // measured contrast stands.
    if (T3 == 0) {
        ORU_LOGI("[smartAf]%s: after lens move time is zero, can not adjust contrast!\n", __func__);
        return;
    }
    // Without a previous sample there is nothing to weigh the frame against
    // (point -1 would be read before the curve).
    if (index <= 0) {
        ORU_LOGI("[smartAf]%s: curr step cnt is %d, do not need adjust!\n", __func__, index);
        return;
    }
    ORU_LOGD("[smartAf]%s: before adjust contrast, curr_code:0x%x, curr_contrast:%d\n", __func__, point->code,
             point->contrast);
    const int64_t prev = curve[index - 1].contrast;
    const int64_t S = T1 + T2 + T3, m = point->contrast;
    const int64_t lhs = 2 * S * m, old = (2 * T1 + T2) * prev;
    if (lhs > old) {
        const int64_t v = (lhs - old) / (2 * T3 + T2);
        // The result is held to 1..INT32_MAX. The floor of 1 also covers a frame whose old share
        // explains all of its measured contrast.
        point->contrast = v == 0 ? 1 : static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
    } else {
        point->contrast = 1;
    }
    // The first corrected sample takes over its predecessor's contrast. Its code is moved back one
    // step too, so after a one-step move it repeats the previous point, and the clean-up in
    // AFAnalysisFV can fold the two together.
    if (index == c->iStepNum)
        point->contrast = static_cast<int32_t>(prev);
    ORU_LOGI("[smartAF]%s: after adjust contrast, curr_code:0x%x, curr_contrast:%d\n", __func__, point->code,
             point->contrast);
}

// ---- Try stage ----

void AFSingleFrameTopModify(int flow, af_trip_t *trip, ST_AF_DATA_HANDLE *h)
{
    // In single-frame mode a top recorded at the current lens code belongs to the position one
    // step earlier, so the code is taken back against the direction of travel. A top at the start
    // position has no earlier step and stays.
    const af_ctrl *c = h->af_ctrl[flow];
    if (c == nullptr || trip->top.code == trip->start_pos || c->single_frame_af != 1)
        return;
    ORU_LOGD("qaw: AFSingleFrameTopModify top->code = %d, trip->start_pos = %d,pstAFDataHandle->iVCMStep[flow] = %d\n",
             trip->top.code, trip->start_pos, h->iVCMStep[flow]);
    const vcm_info_t &v = flow_vcm(h, flow);
    int64_t L = trip->step;
    // The step size changes at this code, so trip->step need not be the step that led here. With
    // OTP start 200, coarse step 30 and fine step 8, a top at 224 goes back to 254 on a downward
    // trip and to 216 on an upward one.
    if (static_cast<int64_t>(trip->top.code) == static_cast<int64_t>(c->otp.start) + kFineZone &&
        h->iVCMStep[flow] != v.fineStep)
        L = trip->dir == -1 ? v.coarseStep : v.fineStep;
    trip->top.code = af_hold_code(static_cast<int64_t>(trip->top.code) - trip->dir * L);
}

namespace {

void move_flow(int flow, ST_AF_DATA_HANDLE *h, af_top_t *cur, int32_t code, bool timed)
{
    // The caller's point, the lens command and curr.code change together; setting one alone would
    // leave later samples filed under a code the lens was not sent to.
    cur->code = code;
    if (timed)
        OruAFSetVcmCode(flow, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
    else
        AFSetFlowVcmCode(flow, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
    h->af_ctrl[flow]->curr.code = static_cast<uint32_t>(code);
}

// Video mode 4 with the go-down flag: the run ends at the kept hybrid code.
bool video_end(int flow, ST_AF_DATA_HANDLE *h)
{
    if (h->videoMode != 4 || h->videoGoDown != 1)
        return false;
    // The caller's current point is not updated here. Both callers return 7 straight after, so no
    // further search step follows this move.
    const int32_t code = h->videoFallbackCode[flow];
    h->af_ctrl[flow]->curr.code = static_cast<uint32_t>(code);
    AFSetFlowVcmCode(flow, static_cast<uint32_t>(code), static_cast<uint32_t>(code), h);
    h->videoEnd[flow] = 1;
    return true;
}

// Turns the trip. Near the top (flow 0 only) it turns at the current code and
// the current point becomes the top; otherwise it turns at ref_code and the
// next code follows the nearest end of the codes already sampled.
int reverse_trip(int flow, af_trip_t *trip, af_top_t *cur, const vcm_info_t *vcm, ST_AF_DATA_HANDLE *h,
                 int32_t ref_code, int32_t steps, int32_t *next)
{
    const vcm_info_t &v = flow_vcm(h, flow);
    // With a coarse step of 30 the limit is 120 codes: at code 500, a reference of 400 turns the
    // trip at 500, while a reference of 350 turns it at 350.
    if (flow == 0 &&
        abs64(static_cast<int64_t>(cur->code) - ref_code) <= kNearTopSteps * static_cast<int64_t>(v.coarseStep)) {
        AFReverseTrip(vcm, trip, cur->code);
        trip->top = *cur;
        return AFGetNextCode(flow, trip, cur->code, trip->dir, next, h);
    }
    AFReverseTrip(vcm, trip, ref_code);
    af_point_t *c0 = AFFlowCurve(h, flow, AF_CURVE_MAIN);
    // The ends of the sampled range can be read from the first and last points only once the curve
    // is in code order. An upward trip goes on from the highest sampled code and a downward one
    // from the lowest, so the stretch already sampled is not scanned again.
    AFSortByCode(c0, steps);
    const int32_t n = clamp_count(trip->step_cnt);
    if (trip->dir == 1)
        return AFGetNextCode(flow, trip, n > 0 ? c0[n - 1].code : ref_code, 1, next, h);
    return AFGetNextCode(flow, trip, n > 0 ? c0[0].code : ref_code, trip->dir, next, h);
}

}  // namespace

// Handles a contrast that rose clearly or was still rising at the trip's end: the current point
// becomes the top and the search goes on the same way. If no code is left there, the trip turns
// round. Returns 4 for the coarse stage, or 7 when the search has nowhere left to go or the video
// end applies.
int AFRiseCurve(int flow, af_trip_t *trip, af_top_t *cur, vcm_info_t *vcm, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    // Saved before the current point overwrites it, because the reversal below needs the earlier
    // top as its turning reference.
    const af_top_t old = trip->top;
    const int32_t n0 = clamp_count(trip->step_cnt);
    trip->top = *cur;
    AFSingleFrameTopModify(flow, trip, h);
    int32_t next = 0;
    if (AFGetNextCode(flow, trip, cur->code, trip->dir, &next, h) == 1) {
        if (c->single_frame_af == 1)
            h->coarseDirect[flow] = 1;
        move_flow(flow, h, cur, next, true);
        ORU_LOGI("[smartAf]AFRecogniseCurve: go to STAGE COARSE!\n");
        return 4;
    }
    ORU_LOGI("[smartAf]AFRecogniseCurve: next vcmcode will out of range!!!!!!!\n");
    // The trip already spans the whole lens travel, so turning round would only revisit sampled
    // codes.
    if (abs64(static_cast<int64_t>(trip->end_pos) - trip->start_pos) >=
        abs64(static_cast<int64_t>(vcm->fullRange) - vcm->offsetInit)) {
        if (c->single_frame_af == 1)
            h->noDelayOnce[flow] = 1;
        return 7;
    }
    if (video_end(flow, h))
        return 7;
    ORU_LOGI("[smartAf]in try reverse direction %d\n", flow);
    const vcm_info_t &v = flow_vcm(h, flow);
    // The same test as in reverse_trip with old.code as the reference, and the two must agree. In
    // the near case reverse_trip makes the current point the top; in the far case the trip turns
    // at the old top, which is put back here.
    const bool near_top =
        flow == 0 && abs64(static_cast<int64_t>(cur->code) - old.code) <= kNearTopSteps * static_cast<int64_t>(v.coarseStep);
    if (!near_top)
        trip->top = old;
    const int ret = reverse_trip(flow, trip, cur, vcm, h, old.code, n0, &next);
    if (ret == 1) {
        if (c->single_frame_af == 1) {
            h->noDelayOnce[flow] = 1;
            // The jump after a turn need not be one trip step, so the one-step correction must not
            // apply to it. With step_cnt 6, iStepNum becomes 7: sample 6 is stored as measured and
            // the correction resumes at sample 7.
            c->iStepNum = trip->step_cnt + 1;
        }
        AFResetHoldCount(flow, h, 1);
        move_flow(flow, h, cur, next, true);
        ORU_LOGI("[smartAf]%s: go to STAGE COARSE!\n", __func__);
        return 4;
    }
    ORU_LOGI("[smartAf]%s: next vcmcode will out of range!!!!!!!\n", __func__);
    return 7;
}

// Handles a contrast that fell: the top has been passed. It settles the top, then either moves
// straight to it (7), looks one step further in the zone window (2), or turns back to search the
// other side (4). It also returns 7 when the video end applies or no code follows the turn.
int AFDeclineCurve(int flow, af_trip_t *trip, af_top_t *cur, vcm_info_t *vcm, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    // Taken before histtop can replace the top, so the zone analysis starts from the trip's own
    // top code.
    int32_t k0 = trip->top.code;
    const int32_t n0 = clamp_count(trip->step_cnt);
    // histtop holds the best sample from the undecided band of AFRecogniseCurve and wins on higher
    // contrast. On equal contrast the lower code wins: 5000 at code 400 replaces 5000 at code 420.
    // It was recorded at the lens code, so it still needs the single-frame step back.
    if (trip->histtop.contrast > trip->top.contrast ||
        (trip->histtop.contrast == trip->top.contrast &&
         static_cast<uint32_t>(trip->histtop.code) < static_cast<uint32_t>(trip->top.code))) {
        trip->top = trip->histtop;
        AFSingleFrameTopModify(flow, trip, h);
    }
    if (c->single_frame_af == 1)
        h->noDelayOnce[flow] = 1;
    ORU_LOGI("[smartAf]AFRecogniseCurve: try top code 0x%x found!!!!!!!\n", trip->top.code);
    const int64_t d = abs64(static_cast<int64_t>(trip->end_pos) - trip->start_pos);
    // Single-frame samples lag the lens by one step, so the trip has to run one step longer to
    // cover the range. A full range of 700 from 200 with step 20 needs 520 codes in that mode and
    // 500 otherwise.
    const int64_t R = abs64(static_cast<int64_t>(vcm->fullRange) - vcm->offsetInit +
                            (c->single_frame_af == 1 ? trip->step : 0));
    if (d >= R && (cur->code >= vcm->fullRange || cur->code <= vcm->offsetInit)) {
        move_flow(flow, h, cur, trip->top.code, false);
        return 7;
    }
    // A touch run (window mode 2) looks on in its zone window first.
    if (h->eRelType == 2 && h->iUseZoneTryCoarseFlag == 0) {
        const int z = AFAnalysisZoneFVInTry(flow, AFFlowCurve(h, flow, AF_CURVE_HIST), trip, &k0, h, cur);
        // The conditions are tested again because the analysis receives the handle and can change
        // both fields.
        if (z == 0 && h->eRelType == 2 && h->iUseZoneTryCoarseFlag == 0) {
            int32_t next = 0;
            (void)AFGetNextCode(flow, trip, cur->code, trip->dir, &next, h);
            move_flow(flow, h, cur, next, false);
            return 2;
        }
    }
    if (video_end(flow, h))
        return 7;
    ORU_LOGI("[smartAF] %s Reverse VCM flow %d\n", __func__, flow);
    int32_t next = 0;
    const int ret = reverse_trip(flow, trip, cur, vcm, h, trip->top.code, n0, &next);
    if (ret == 1) {
        if (c->single_frame_af == 1) {
            h->noDelayOnce[flow] = 1;
            c->iStepNum = trip->step_cnt + 1;
        }
        AFResetHoldCount(flow, h, h->iOpenCameraTrigger != 1 ? 1 : 0);
        move_flow(flow, h, cur, next, false);
        ORU_LOGI("go to STAGE COARSE!\n");
        return 4;
    }
    ORU_LOGI("next vcmcode will out of range!!!!!!!\n");
    return 7;
}

// Sorts the current sample into one of three cases during Try: a decline, a rise, or a change too
// small to judge. The first two hand over to AFDeclineCurve and AFRiseCurve, which choose the next
// stage; the third moves one step on and returns 2.
int AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *cur, vcm_info_t *vcm, ST_AF_DATA_HANDLE *h)
{
    af_ctrl *c = h->af_ctrl[flow];
    const int sfa = c->single_frame_af;
    const int32_t low = AFGetFVLowTH(flow, cur->code, trip->top.contrast, cur->contrast, h, trip->dir);
    h->lowFvTh[flow] = low;
    // A drop below the threshold counts from the third sample on in normal mode and from the
    // fourth in single-frame mode.
    const bool d1 = cur->contrast <= low && trip->step_cnt > 2 && (sfa == 0 || (trip->step_cnt != 3 && sfa == 1));
    // At the trip's end no further sample can confirm a drop, so a contrast that fails to beat the
    // top is enough for a decline. What reaches the trip-end test below is therefore above the top
    // and treated as a rise.
    const bool d2 = cur->contrast <= trip->top.contrast && AFIsTripEnd(trip, cur->code) == 1;
    const bool d3 = cur->contrast <= low && flow == 0 && sfa == 0 && trip->step_cnt > 2;
    ORU_LOGI("[smartAF] %s JudgeRestlt[%d,%d,%d] Cur %d Thre %d\n", __func__, d1, d2, d3, cur->contrast, low);
    if (d1 || d2 || d3) {
        ORU_LOGI("[smartAf]%s: go if branch\n", __func__);
        ORU_LOGI("[smartAf]AFRecogniseCurve: iRet = %d\n", 0);
        return AFDeclineCurve(flow, trip, cur, vcm, h);
    }
    const int32_t high = AFGetFVHighTH(flow, trip->top.contrast, h);
    if (cur->contrast > high || AFIsTripEnd(trip, cur->code) == 1) {
        ORU_LOGI("[smartAf]AFRecogniseCurve: go else branch\n");
        ORU_LOGI("[smartAf]AFRecogniseCurve: iRet = %d\n", 0);
        return AFRiseCurve(flow, trip, cur, vcm, h);
    }
    ORU_LOGI("[smartAf]AFRecogniseCurve: go else if branch\n");
    // The trip's top stays as it is, so the thresholds keep their reference while small gains go
    // to histtop. With a top of 1000 and limits of 900 and 1100, a sample of 1050 lands here and
    // is remembered for AFDeclineCurve.
    if (cur->contrast >= trip->top.contrast && cur->contrast >= trip->histtop.contrast)
        trip->histtop = *cur;
    int32_t next = 0;
    const int r = AFGetNextCode(flow, trip, cur->code, trip->dir, &next, h);
    move_flow(flow, h, cur, next, true);
    ORU_LOGI("[smartAf]AFRecogniseCurve: iRet = %d\n", r);
    return 2;
}

// ---- whole-curve analysis ----

void AFRemoveSameContrast(af_point_t *curve, int32_t *count, int kind)
{
    // Works on neighbours, so the curve must be sorted by code. A point is dropped when both code
    // and contrast match the next one: (300, 50), (300, 50), (300, 60), (320, 70) becomes (300,
    // 50), (300, 60), (320, 70). Equal codes with different contrasts stay.
    int32_t n = clamp_count(*count);
    const int32_t entry = n;
    for (int i = 0; i < entry - 1 && i < n - 1; i++) {
        int j = i;
        while (j < n - 1) {
            if (curve[j].code != curve[j + 1].code)
                break;
            if (curve[j].contrast == curve[j + 1].contrast) {
                remove_point(curve, &n, j);
                if (j >= n - 1 || curve[j].code != curve[j + 1].code)
                    break;
            }
            j++;
        }
    }
    if (kind == AF_CURVE_FACE_MAIN) {
        for (int i = 0; i < n;) {
            // The index stays put after a removal, because the next point has moved into this
            // slot.
            if (curve[i].contrast > kSaturated)
                remove_point(curve, &n, i);
            else
                i++;
        }
    }
    *count = n;
}

// Merges neighbours of equal code into their mean, so the curve must be sorted by code. One pass
// joins pairs, hence the repeated passes: contrasts 40, 60, 80 at one code become 50, 80 and then
// 65. Later points of a group thus weigh more than in a plain mean.
void AFRemoveRepeatedCode(af_point_t *curve, int32_t *count)
{
    int32_t n = clamp_count(*count);
    ORU_LOGD("[smartAf]AFAnalysisFV: 1.array_size = %d\n", n);
    const int32_t entry = n;
    for (int pass = 0; pass < entry - 1 && n >= 2; pass++) {
        bool merged = false;
        for (int i = 0; i < n - 1;) {
            if (curve[i].code == curve[i + 1].code) {
                curve[i + 1].contrast = static_cast<int32_t>(
                    (static_cast<int64_t>(curve[i].contrast) + static_cast<int64_t>(curve[i + 1].contrast)) / 2);
                remove_point(curve, &n, i);
                merged = true;
                i++;
            } else {
                i++;
            }
        }
        if (!merged)
            break;
    }
    *count = n;
    ORU_LOGI("[smartAf]AFAnalysisFV: 3.array_size = %d\n", n);
}

void AFJudeMultiPeak(ST_AF_DATA_HANDLE *h, af_trip_t *info, af_point_t *curve, int32_t *count, int top_index, int flow)
{
    const int32_t n = clamp_count(*count);
    if (n <= 3 || h->face.bFaceDetect == 1)
        return;
    auto C = [curve](int i) { return static_cast<int64_t>(curve[i].contrast); };
    int peaks = 0;
    for (int i = 0; i < n; i++) {
        ORU_LOGD("[smartAF]:array %6d %6d\n", curve[i].code, curve[i].contrast);
        const int64_t c = C(i);
        bool peak;
        // A point is a peak when it stands more than about 11 % above one neighbour and is not
        // below the other; an end point has just one neighbour to beat. A contrast of 1000 passes
        // against 890 (90000 > 89000) but not against 900.
        if (i == 0)
            peak = 90 * c > 100 * C(1);
        else if (i == n - 1)
            peak = 90 * c > 100 * C(n - 2);
        else
            peak = (90 * c > 100 * C(i + 1) && c >= C(i - 1)) || (90 * c > 100 * C(i - 1) && c >= C(i + 1));
        peaks += peak ? 1 : 0;
    }
    if (peaks >= 3)
        info->af_analysis |= AF_ANALYSIS_MULTI_TOP;
    // A long but dim curve can hide several tops below the 11 % margin, so it gets a second check
    // when the first one raised no flag.
    if (!(info->af_analysis & AF_ANALYSIS_MULTI_TOP) && n > 10 && top_index >= 0 && top_index < n &&
        curve[top_index].contrast < 2000 && h->stFocusBlock[flow].point_light_Flag == 0 && h->face.bFaceDetect == 0)
        AFReCheckMultiPeak(flow, &info->af_analysis, curve, count, top_index, h);
}

// Counts changes from not falling to falling, plus a rise that lasts to the end. Equal contrasts
// change nothing, so a plateau is one peak recorded at its last point: 10, 20, 20, 15, 18 has two,
// at the third and fifth points. A curve that falls from the start has a peak at its first point.
int AFFindCurvePeak(int flow, const af_point_t *curve, int32_t count, int top_index, ST_AF_DATA_HANDLE *h)
{
    const int32_t n = clamp_count(count);
    if (n <= 0)
        return 0;
    int32_t peakCode[AF_CURVE_POINTS];
    int P = 0;
    int32_t r = curve[0].contrast;
    bool rising = false, falling = false;
    for (int i = 1; i < n; i++) {
        const int32_t c = curve[i].contrast;
        if (c < r) {
            if (!falling)
                peakCode[P++] = curve[i - 1].code;
            falling = true;
            rising = false;
            r = c;
        } else if (c > r) {
            rising = true;
            falling = false;
            r = c;
        }
    }
    if (rising && !falling)
        peakCode[P++] = curve[n - 1].code;
    if (h->enlarge_flag[flow] != 1)
        return P;
    if (P == 0)
        return 0;
    const int t = (top_index >= 0 && top_index < n) ? top_index : 0;
    const af_ctrl *ctl = h->af_ctrl[flow];
    // With the top below the OTP start the distance filter is skipped and the full count returned.
    if (P >= 2 && ctl != nullptr && ucode(curve[t]) < ctl->otp.start)
        return P;
    const int recorded = P;
    for (int k = 0; k < recorded && (k == 0 || k + 1 < P); k++)
        if (abs64(static_cast<int64_t>(static_cast<uint32_t>(peakCode[k])) - ucode(curve[t])) > kPeakCodeSpan)
            P--;
    return P;
}

// Returns how many of seven points around the top exceed 90 % of its contrast; 7 means a broad,
// flat top. Curves of ten points or fewer return 0.
int AFJudeCurveSlop(int flow, const af_point_t *curve, int32_t count, int top_index, int32_t top_contrast, int kind,
                    ST_AF_DATA_HANDLE *h)
{
    const int32_t n = clamp_count(count);
    const int t = top_index;
    int q = 0;
    if (n > 10) {
        // The window slides to stay inside the curve: with 12 points, a top at 6 covers 3..9 and a
        // top at 11 covers 5..11.
        const int first = t <= 2 ? 0 : (t >= n - 3 ? n - 7 : t - 3);
        const int32_t th = (top_contrast / 100) * 90;
        for (int i = first; i < first + 7; i++)
            if (curve[i].contrast > th)
                q++;
    }
    if (t > 0 && t < n - 1) {
        // Flat means less than 6 % above both neighbours; a neighbour of zero contrast rules it
        // out. A top at either end of the curve leaves the flag as it was.
        const bool flat = ratio_below(curve[t].contrast, curve[t + 1].contrast, 1.06f) &&
                          ratio_below(curve[t].contrast, curve[t - 1].contrast, 1.06f);
        curve_result(h, flow, kind).bFlatTop = flat ? 1 : 0;
    }
    return q;
}

void AFJudeExposureNum(ST_AF_DATA_HANDLE *h, af_trip_t *info, const af_point_t *curve, const int32_t *count,
                       int fv_type)
{
    (void)h;
    const int32_t n = clamp_count(*count);
    if (n <= 8)
        return;
    int z = 0;
    for (int i = 0; i < n; i++) {
        if (fv_type == 0 && curve[i].contrast <= 2)
            z++;
        else if (fv_type == 1 && curve[i].contrast <= 255)
            z++;
    }
    // Flags the curve when at most one point rises above the floor, for example 11 or 12 low
    // points out of 12.
    if (z >= n - 1)
        info->af_analysis |= AF_ANALYSIS_FLAT;
}

// Returns 1 when the caller should use the infinity code for a top below the OTP start. That takes
// an enlarge run, a sample exactly at the start code, and a top less than 6 % above it: 1050
// against 1000 qualifies. Otherwise an enlarge run marks the low top as one to keep.
int AFFVCheckOutOtp(int flow, ST_AF_DATA_HANDLE *h, const af_top_t *unused, const af_point_t *curve,
                    const int32_t *count, int top_index, int fv_type, int kind)
{
    (void)unused;
    if (fv_type == 1)
        return 0;
    const int32_t n = clamp_count(*count);
    const uint32_t S = h->af_ctrl[flow]->otp.start;
    af_curve_result_t &res = curve_result(h, flow, kind);
    int j = -1;
    for (int i = 0; i < n; i++)
        if (ucode(curve[i]) == S) {
            j = i;
            break;
        }
    if (j >= 0 && h->enlarge_flag[flow] == 1 && top_index >= 0 && top_index < n &&
        ratio_below(curve[top_index].contrast, curve[j].contrast, 1.06f)) {
        ORU_LOGI("AFFVCheckOutOtp, need push vcm to otp start.\n");
        res.bKeepBelowOtpTop = 0;
        return 1;
    }
    if (res.bTopBelowOtp == 1 && h->enlarge_flag[flow] == 1)
        res.bKeepBelowOtpTop = 1;
    return 0;
}

// Turns the best sample into a lens code, choosing the method by the number of points, the top's
// place in the curve and the OTP range. The curve must be sorted with repeated codes merged. Only
// an inner top has a neighbour on both sides, which the parabola needs.
void AFFVCodeModify(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_point_t *curve, int32_t *count, int top_index,
                    int fv_type, int kind)
{
    const int32_t n = clamp_count(*count);
    const int t = (top_index >= 0 && top_index < n) ? top_index : 0;
    const af_ctrl *c = h->af_ctrl[flow];
    const uint32_t S = c->otp.start, E = c->otp.end;
    auto X = [curve](int i) { return static_cast<int64_t>(ucode(curve[i])); };
    auto K = [curve](int i) { return static_cast<int64_t>(curve[i].contrast); };
    int fit = 0;
    if (n < 2) {
        top->code = curve[t].code;
    } else if (n == 2) {
        top->code = curve[t].code;
        if (t == 1 && ucode(curve[1]) > E) {
            // Past the OTP end the code is drawn back towards the lower sample. With an end of
            // 751, contrasts 500 and 800 at codes 700 and 760 give 1566000 / 2101 = 745.
            const int64_t den = 2 * K(1) + K(0) + 1;
            // Negative contrasts can sum the divisor to 0: no division then.
            if (den != 0)
                top->code = static_cast<int32_t>((2 * K(1) * X(1) + K(0) * X(0)) / den);
        }
    } else {
        bool done = false;
        af_curve_result_t &res = curve_result(h, flow, kind);
        if (ucode(curve[t]) < S) {
            // Set before the call below, because AFFVCheckOutOtp reads it to decide whether to
            // keep the low top. If neither branch here settles the code, the general rules further
            // down do.
            res.bTopBelowOtp = 1;
            if (t == 0) {
                first_point_top(flow, h, top, curve, n, fv_type, kind);
                done = true;
            } else if (AFFVCheckOutOtp(flow, h, top, curve, count, t, fv_type, kind) == 1) {
                uint16_t inf0 = 0, inf1 = 0;
                OruAFGetInfiniteCode(h, &inf0, &inf1);
                top->code = flow == 0 ? inf0 : inf1;
                done = true;
            }
        } else {
            res.bTopBelowOtp = 0;
            if (t == 0) {
                top->code = curve[0].code;
                done = true;
            }
        }
        if (!done) {
            if (t == n - 1) {
                top->code = ucode(curve[t]) > E
                                ? static_cast<int32_t>(oru_weighted3(curve[t - 2], curve[t - 1], curve[t]))
                                : curve[t].code;
            } else {
                // Float ratios: a zero neighbour gives an infinite ratio (0 / 0
                // none), which the comparisons below then judge.
                const bool below = ucode(curve[t]) <= S && t == 1 && fv_type == 1;
                const float r1 = below ? static_cast<float>(K(t)) / static_cast<float>(K(t - 1)) : 0.0f;
                const float r2 = below ? static_cast<float>(K(t)) / static_cast<float>(K(t + 1)) : 0.0f;
                // Negative contrasts can sum the divisor to 0: the fit decides then.
                const int64_t den = 2 * K(t) + K(t - 1) + K(t + 1) + 1;
                // The top is nearly level with its lower neighbour, so a 2:1:1 mean replaces the
                // parabola. Codes 180, 200, 220 with contrasts 980, 1000, 900 give ratios of 1.02
                // and 1.11 and the code 774400 / 3881 = 199.
                if (below && r1 < r2 && r1 < 1.04f && den != 0)
                    top->code = static_cast<int32_t>(
                        (2 * K(t) * X(t) + K(t - 1) * X(t - 1) + K(t + 1) * X(t + 1)) / den);
                else
                    top->code =
                        static_cast<int32_t>(parabola_code(curve[t - 1], curve[t], curve[t + 1], &fit, "", __func__));
            }
        }
    }
    ORU_LOGD("[smartAf]AFAnalysisFV: %d\n", fit);
}

// The face-hold counterpart of AFFVCodeModify. It limits tops past the OTP end to that end, blends
// two points at the curve's edges, and for an inner top first looks for a second peak two samples
// away before choosing a mean or a parabola.
void AFFVFaceCodeModify(int flow, ST_AF_DATA_HANDLE *h, af_top_t *top, af_point_t *curve, int32_t *count,
                        int top_index)
{
    const int32_t n = clamp_count(*count);
    const int t = (top_index >= 0 && top_index < n) ? top_index : 0;
    ORU_LOGI("[smartAf]%s: top_index = %d\n", __func__, t);
    const af_ctrl *c = h->af_ctrl[flow];
    const int64_t S = c->otp.start, E = c->otp.end;
    const int64_t G = flow_vcm(h, flow).coarseStep;
    auto X = [curve](int i) { return static_cast<int64_t>(ucode(curve[i])); };
    auto K = [curve](int i) { return static_cast<double>(curve[i].contrast); };
    if (n < 2) {
        top->code = curve[t].code;
    } else if (n == 2) {
        top->code = (t == 1 && X(1) > E) ? static_cast<int32_t>(E) : curve[t].code;
    } else if (t == 0 && X(0) < S) {
        first_point_top(flow, h, top, curve, n, 0, AF_CURVE_FACE_LARGE);
    } else if (X(t) >= E) {
        top->code = static_cast<int32_t>(E);
    } else if (t == 0) {
        top->code = static_cast<int32_t>(blend2(curve[0], curve[1]));
    } else if (t == n - 1) {
        top->code = static_cast<int32_t>(blend2(curve[n - 2], curve[n - 1]));
    } else {
        int u = t - 1, v = t, w = t + 1;
        // Detects a dip between two similar peaks: the point two to the left is above the one
        // between, over 80 % of the top and over 90 % of the right neighbour, and the dip stays
        // above half the top. R is the mirror case and also needs room before the OTP end.
        const bool L = t >= 2 && X(t - 2) >= S && K(t - 2) > K(t - 1) && K(t - 1) > 0.5 * K(t) &&
                       K(t - 2) > 0.8 * K(t) && K(t - 2) > 0.9 * K(t + 1);
        if (L) {
            u = t - 2;
            v = t - 1;
            w = t;
        }
        const bool R = X(t) < E - 2 * G && t + 2 < n && K(t + 2) > K(t + 1) && K(t + 1) > 0.5 * K(t) &&
                       K(t + 2) > 0.8 * K(t) && K(t + 2) > 0.9 * K(t - 1);
        bool done = false;
        if (L && R) {
            ORU_LOGI("%s MultiTop\n", __func__);
        } else if (L) {
            ORU_LOGI("%s needAdjust\n", __func__);
            // Blends the two peaks and leaves the dip out. Contrasts 900, 700, 1000 at codes 300,
            // 320, 340 give weights 700 and 1200 and the code 618000 / 1901 = 325.
            top->code = static_cast<int32_t>(blend2(curve[t - 2], curve[t]));
            done = true;
        } else if (R) {
            ORU_LOGI("%s needAdjust\n", __func__);
            top->code = static_cast<int32_t>(blend2(curve[t], curve[t + 2]));
            done = true;
        }
        if (!done) {
            const bool leftBig = K(t - 1) >= K(t + 1);
            const double m = leftBig ? K(t - 1) : K(t + 1), m2 = leftBig ? K(t + 1) : K(t - 1);
            // Two nearly equal samples share the peak, so the code is placed between them. A top
            // of 1000 at 320 with neighbours 995 at 340 and 850 gives 658100 / 1996 = 329.
            if (K(t) - m < 0.01 * K(t) && K(t) - m2 > 0.1 * K(t)) {
                top->code = static_cast<int32_t>(blend2(curve[t], curve[leftBig ? t - 1 : t + 1]));
            } else if (abs64(X(v) - X(u)) == abs64(X(w) - X(v))) {
                top->code = static_cast<int32_t>(oru_weighted3(curve[u], curve[v], curve[w]));
                ORU_LOGD("[smartAf]AFAnalysisFV: 0 face top->code = 0x%x\n", top->code);
            } else {
                int fit = 0;
                top->code = static_cast<int32_t>(parabola_code(curve[u], curve[v], curve[w], &fit, "face ", __func__));
                if (fit != 0)
                    ORU_LOGE("%s err\n", __func__);
            }
        }
        // When the best sample is the OTP start itself, the fit may undershoot it by up to 7
        // codes. With a start of 200, a result of 193 stays and 192 becomes 200.
        if (X(t) == S && static_cast<int64_t>(static_cast<uint32_t>(top->code)) <= S - kFaceBelowOtpMargin) {
            top->code = static_cast<int32_t>(S);
            ORU_LOGI("face code modify < otp start - 8 , set otpStart\n");
        }
    }
    ORU_LOGI("[smartAf]%s: top_index = %d, top_code = %d\n", __func__, t, top->code);
}

// Accepts strictly rising codes whose middle value is at least as high as both others. A plateau
// on one side passes (50, 80, 80); three equal values do not.
int AFIsPeakTriple(const int64_t x[3], const int64_t y[3])
{
    if (!(x[0] < x[1] && x[1] < x[2]))
        return 0;
    if (!(y[1] >= y[0] && y[1] >= y[2]))
        return 0;
    return (y[0] == y[1] && y[1] == y[2]) ? 0 : 1;
}

// Averages several top codes while discarding outliers until four remain. It sorts the caller's
// array in place and zeroes the dropped slots, so the input does not survive. Codes 300, 310, 320,
// 330, 500 have a mean of 352; 500 lies farthest away and goes, leaving 315.
int AFTopsClusterAnalysis(int64_t *tops, int64_t count, int64_t *out)
{
    if (tops == nullptr || out == nullptr || count <= 0)
        return -1;
    for (int64_t i = 0; i < count - 1; i++)
        for (int64_t j = i + 1; j < count; j++)
            if (tops[j] < tops[i]) {
                const int64_t t = tops[i];
                tops[i] = tops[j];
                tops[j] = t;
            }
    int64_t show[8] = {};
    for (int64_t i = 0; i < 8 && i < count; i++)
        show[i] = tops[i];
    ORU_LOGD("[smartAF] sort Tops:%d %d %d %d %d %d %d %d\n", static_cast<int>(show[0]), static_cast<int>(show[1]),
             static_cast<int>(show[2]), static_cast<int>(show[3]), static_cast<int>(show[4]),
             static_cast<int>(show[5]), static_cast<int>(show[6]), static_cast<int>(show[7]));
    int64_t sum = 0;
    for (int64_t i = 0; i < count; i++)
        sum += tops[i];
    int64_t mean = sum / count;
    if (count < 5) {
        *out = mean;
        return 0;
    }
    int64_t n = count;
    // In a sorted array the value farthest from the mean is the first or the last, so comparing
    // those two is enough. On a tie the last goes.
    while (n > 4) {
        const int32_t dFirst = static_cast<int32_t>(mean - tops[0]);
        const int32_t dLast = static_cast<int32_t>(mean - tops[n - 1]);
        const int32_t aFirst = dFirst < 0 ? -dFirst : dFirst, aLast = dLast < 0 ? -dLast : dLast;
        if (aFirst > aLast) {
            sum -= tops[0];
            for (int64_t i = 0; i < n - 1; i++)
                tops[i] = tops[i + 1];
        } else {
            sum -= tops[n - 1];
        }
        tops[n - 1] = 0;
        n--;
        mean = sum / n;
    }
    *out = mean;
    return 0;
}

// The index must refer to the analysis copy, as the count checked here is the copy's. The fit
// needs five points and a top that is not at either end.
int AFCheckUseFiveFit(int flow, ST_AF_DATA_HANDLE *h, int top_index)
{
    const int32_t m = clamp_count(h->analysisCount);
    if (h->face.bFaceMoveToHold == 1 || h->enlarge_flag[flow] == 1)
        return 0;
    return (m >= 5 && top_index >= 1 && top_index <= m - 2) ? 1 : 0;
}

// Refits the top code over five points of the analysis copy and overrides the code found earlier
// when the fit succeeds; otherwise that code stands.
void AFFivePointCurveFit(int flow, af_trip_t *info, ST_AF_DATA_HANDLE *h, af_top_t *top)
{
    (void)info;
    const af_point_t *copy = h->analysisCopy.pt;
    const int32_t m = clamp_count(h->analysisCount);
    // The copy can hold more points than the merged curve, so the top is searched again; an index
    // into the curve would not match.
    const int t = AFFindTopIndex(copy, &m);
    if (AFCheckUseFiveFit(flow, h, t) != 1)
        return;
    // Centres the five points on the top and shifts them at the edges. With nine points, a top at
    // 4 uses 2..6, a top at 1 uses 0..4 and a top at 7 uses 4..8.
    const int first = t == 1 ? 0 : (t == m - 2 ? m - 5 : t - 2);
    ORU_LOGD("[smartAF]iTopIndex %d\n", t);
    int64_t x[5], y[5];
    for (int i = 0; i < 5; i++) {
        x[i] = ucode(copy[first + i]);
        y[i] = copy[first + i].contrast;
        ORU_LOGD("[smartAF]input[%d %d]\n", static_cast<int>(x[i]), static_cast<int>(y[i]));
    }
    int64_t code = 0;
    if (AFFiveFitTopCode(x, y, &code) == 0) {
        top->code = static_cast<int32_t>(code);
        ORU_LOGI("[smartAf]five fit result code %d\n", top->code);
    }
}

// Runs the whole analysis of a finished curve: clean-up, top search, quality flags, then the top
// code. Curve and step count are changed in place. Returns 1 when no flag was raised and 0
// otherwise; the code is computed in both cases, so the caller has to check the result before
// relying on it.
int AFAnalysisFV(af_point_t *curve, af_trip_t *info, af_top_t *top, int flow, int fv_type, int *top_index,
                 ST_AF_DATA_HANDLE *h, int kind)
{
    info->step_cnt = clamp_count(info->step_cnt);
    AFLimitCodeRange(flow, h, curve, info->step_cnt);
    AFSortByCode(curve, info->step_cnt);
    // Copied after sorting but before equal codes are averaged, so the five-point fit sees the
    // separate readings.
    std::memcpy(h->analysisCopy.pt, curve, static_cast<size_t>(info->step_cnt) * sizeof *curve);
    h->analysisCount = info->step_cnt;
    ORU_LOGD("[smartAF]%s:before size %d\n", __func__, h->analysisCount);
    AFRemoveSameContrast(h->analysisCopy.pt, &h->analysisCount, kind);
    ORU_LOGD("[smartAF]%s: after size %d\n", __func__, h->analysisCount);
    AFRemoveRepeatedCode(curve, &info->step_cnt);
    // Searched after merging, since removing points shifts the indices that the steps below share.
    const int t = AFFindTopIndex(curve, &info->step_cnt);
    af_curve_result_t &res = curve_result(h, flow, kind);
    res.iTopIndex = t;
    res.iTopCode = curve[t].code;
    const int32_t T = curve[t].contrast;
    info->af_analysis = 0;
    if (h->enlarge_flag[flow] == 1) {
        const int p = AFFindCurvePeak(flow, curve, info->step_cnt, t, h);
        const int q = AFJudeCurveSlop(flow, curve, info->step_cnt, t, T, kind, h);
        // An enlarge run needs both signs: all seven points around the top above the 90 % mark,
        // and more than one peak.
        if (q > 6 && p > 1)
            info->af_analysis |= AF_ANALYSIS_MULTI_TOP;
    } else {
        AFJudeMultiPeak(h, info, curve, &info->step_cnt, t, flow);
    }
    AFCheckTopContrastLow(h, &info->af_analysis, curve, info->step_cnt, t);
    AFJudeExposureNum(h, info, curve, &info->step_cnt, fv_type);
    ORU_LOGI("[smartAf]AFAnalysisFV: af_info->af_analysis = %d\n", info->af_analysis);
    const int result = info->af_analysis == 0 ? 1 : 0;
    if (h->face.bFaceMoveToHold == 1)
        AFFVFaceCodeModify(flow, h, top, curve, &info->step_cnt, t);
    else
        AFFVCodeModify(flow, h, top, curve, &info->step_cnt, t, fv_type, kind);
    AFFivePointCurveFit(flow, info, h, top);
    if (top_index != nullptr)
        *top_index = t;
    // The reported contrast is the one sampled at the best point, even when the fitted code lies
    // between samples.
    top->contrast = T;
    ORU_LOGI("[smartAf]AFAnalysisFV: af_analysis:0x%x, array_size:%d, top->code:0x%x = %d, bFaceMoveToHold(%d)\n",
             info->af_analysis, info->step_cnt, top->code, top->code, h->face.bFaceMoveToHold);
    return result;
}

