// Pair calibration and window correction of the dual-camera core.
#include "algo/af/oru/oru_dual_otp.h"

#include <cmath>
#include <cstring>

#include "algo/af/oru/oru_dev.h"
#include "algo/af/oru/oru_log.h"
#include "algo/algo_sat.h"

namespace {

// The checksum lines carry this source name instead of a time stamp.
constexpr const char *kOtpLogFile = "src/algo/af/oru/SmartAF";

// The format must be a string literal because it is pasted between two others. The do/while
// wrapper makes the macro a single statement, and __LINE__ expands to the line of the use, so
// moving code in this file changes the number that gets printed.
#define ORU_OTP_LOG(fmt, ...)                                                                     \
    do {                                                                                          \
        if (isp_log_on(LOG_LEVEL_E))                                                              \
            (void)ISP_LOG_PRINTF("FILE: %s, LINE: %d: " fmt "\n\n", kOtpLogFile, __LINE__, ##__VA_ARGS__); \
    } while (0)

constexpr int kSets = 3;
// Each set starts with its distance byte; set 0's follows the header.
constexpr int kDistAt[kSets] = {4, 200, 396};
constexpr int kTotalSumAt = 599;
// The default centre is half of the largest raw size: 3968 / 2 = 1984 and 2976 / 2 = 1488.
constexpr float kDefaultF = 3820.0f, kDefaultCx = 1984.0f, kDefaultCy = 1488.0f;
constexpr int32_t kRawMaxW = 3968, kRawMaxH = 2976;
constexpr float kMaxDepth = 500000.0f;
constexpr float kMinDepth = 10.0f;
// Compared with a strict greater-than, so a confidence of 127 is the lowest that lets the motion
// offset replace the projected window.
constexpr int kConfidentDepth = 126;
constexpr int kMaxShift = 80;

// Offsets from the start of the record, not from the start of the set. Each Sum member is the
// position of the stored checksum byte, which directly follows the block it covers.
struct set_layout_t {
    int left, leftSum, right, rightSum, ext, extSum;
};
// For set 1 the distance byte is at 200, so the left block is 201..284 with its sum at 285, the
// right block 286..369 with its sum at 370, and the extrinsics 371..394 with their sum at 395. The
// next byte, 396, is the distance of set 2.
set_layout_t set_layout(int k)
{
    const int b = kDistAt[k];
    return {b + 1, b + 85, b + 86, b + 170, b + 171, b + 195};
}

// The floats start at unaligned offsets such as 5 or 90, so the bytes are copied instead of being
// read through a float pointer. They are taken in the byte order of the host.
float rd_float(const uint8_t *p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// Both ends are inclusive. The result lies in 1..255, never 0, so a stored checksum of 0 matches
// nothing: a record of zero bytes sums to 0, gives 1 and is rejected.
uint8_t checksum(const uint8_t *otp, int from, int to)
{
    uint32_t sum = 0;
    for (int i = from; i <= to; i++)
        sum += otp[i];
    return static_cast<uint8_t>(sum % 255u + 1u);
}

// The checksums of the sets the OTP claims, then the total.
int doCheckSum(const uint8_t *otp, int distNum)
{
    for (int k = 0; k < distNum; k++) {
        const set_layout_t s = set_layout(k);
        // Set 0's left checksum also covers the header.
        if (checksum(otp, k == 0 ? 0 : kDistAt[k], s.leftSum - 1) != otp[s.leftSum]) {
            ORU_OTP_LOG("SelfLearn OTP Error:Left check sum %d error!", k);
            return -1;
        }
        if (checksum(otp, s.right, s.rightSum - 1) != otp[s.rightSum]) {
            ORU_OTP_LOG("SelfLearn OTP Error:Right check sum %d error!", k);
            return -1;
        }
        if (checksum(otp, s.ext, s.extSum - 1) != otp[s.extSum]) {
            ORU_OTP_LOG("SelfLearn OTP Error:Check sum %d error!", k);
            return -1;
        }
    }
    // Runs even when the record claims no sets, and it also covers bytes 592..598, which belong to
    // no set. The earlier checksum bytes are part of this sum.
    if (checksum(otp, 0, kTotalSumAt - 1) != otp[kTotalSumAt]) {
        ORU_OTP_LOG("SelfLearn OTP Error:Total check sum error!");
        return -1;
    }
    return 0;
}

// Unpacks all three sets whatever distNum says. Only the first four floats of a left or right
// block are used; the rest of its 84 bytes count only towards the checksum. Call it only after
// doCheckSum has passed, since it tests nothing itself.
void setCameraParams(oru_camera_params_t *p, const uint8_t *otp)
{
    p->version = otp[0];
    p->distNum = otp[1];
    for (int k = 0; k < kSets; k++) {
        const set_layout_t s = set_layout(k);
        p->dist[k] = otp[kDistAt[k]];
        p->left[k] = {rd_float(otp + s.left), rd_float(otp + s.left + 4), rd_float(otp + s.left + 8),
                      rd_float(otp + s.left + 12)};
        p->right[k] = {rd_float(otp + s.right), rd_float(otp + s.right + 4), rd_float(otp + s.right + 8),
                       rd_float(otp + s.right + 12)};
        for (int j = 0; j < 3; j++) {
            p->ext[k].ExtR[j] = rd_float(otp + s.ext + 4 * j);
            p->ext[k].ExtT[j] = rd_float(otp + s.ext + 12 + 4 * j);
        }
    }
}

// Matrices are row-major and flat. The result must not overlap either input, because its elements
// are written while later ones still read the inputs; the three public wrappers inherit this rule.
void matmul(const float *l, const float *r, float *res, int rows, int inner, int cols)
{
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < cols; j++) {
            float sum = 0.0f;
            for (int k = 0; k < inner; k++)
                sum = sum + l[i * inner + k] * r[k * cols + j];
            res[i * cols + j] = sum;
        }
    }
}

int32_t clamp_i64(int64_t v, int64_t lo, int64_t hi)
{
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// A projected coordinate as an integer; false when it has none (a w of 0, a
// depth that is not a number): its conversion would be undefined.
bool to_int(float f, int32_t *out)
{
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so the limit is exact in float,
    // whereas INT32_MAX would round up to 2^31. Values that pass are truncated towards zero.
    if (!std::isfinite(f) || f >= 2147483520.0f || f <= -2147483520.0f)
        return false;
    *out = static_cast<int32_t>(f);
    return true;
}

}  // namespace

void calc_matrix3x3L_3x3R(const float *left, const float *right, float *result)
{
    matmul(left, right, result, 3, 3, 3);
}

void calc_matrix3x3L_3x4R(const float *left, const float *right, float *result)
{
    matmul(left, right, result, 3, 3, 4);
}

// Left holds 12 floats, right 16 and the result 12.
void calc_matrix3x4L_4x4R(const float *left, const float *right, float *result)
{
    matmul(left, right, result, 3, 4, 4);
}

// Sets distNum to 0, which tells the init loop that there is no calibrated distance to build a
// matrix for. The matrices and distTable are not touched here.
void set_default_camera_parameter(ST_AF_DATA_HANDLE *h)
{
    oru_camera_params_t &p = h->cameraParams;
    p.version = 0;
    p.distNum = 0;
    for (int k = 0; k < kSets; k++) {
        p.dist[k] = 0;
        p.left[k] = {kDefaultF, kDefaultF, kDefaultCx, kDefaultCy};
        p.right[k] = {kDefaultF, kDefaultF, kDefaultCx, kDefaultCy};
        p.ext[k] = {{0.0f, 0.0f, 0.0f}, {0.0f, h->ftDefaultBaseline, 0.0f}};
    }
}

// Checks everything before writing, so on -1 the caller's parameters keep their former values. The
// buffer must hold at least 600 bytes, as the total checksum sits at offset 599.
int PCP_parseOtp(const uint8_t *otp, int32_t length, oru_camera_params_t *params)
{
    (void)length;
    // No record to read or to fill: a null read or write.
    if (otp == nullptr || params == nullptr)
        return -1;
    // The record has room for three sets; a larger count would run the
    // checks past it.
    if (otp[1] > kSets || doCheckSum(otp, otp[1]) != 0) {
        ORU_OTP_LOG("SelfLearn otp check sum error!");
        return -1;
    }
    setCameraParams(params, otp);
    const oru_camera_params_t &p = *params;
    ORU_LOGD("Camera Parameter Common version %d, distNum %d, dist0: %d, dist1: %d, dist2: %d\n", p.version,
             p.distNum, p.dist[0], p.dist[1], p.dist[2]);
    for (int k = 0; k < kSets; k++) {
        const oru_cam_intrinsics_t &l = p.left[k], &r = p.right[k];
        const oru_cam_extrinsics_t &e = p.ext[k];
        ORU_LOGD("Camera Parameter %d Lf[%f,%f],Lc[%f,%f],Rf[%f,%f],Rc[%f,%f],ExtR[%f,%f,%f],ExtT[%f,%f,%f]\n", k,
                 l.fx, l.fy, l.cx, l.cy, r.fx, r.fy, r.cx, r.cy, e.ExtR[0], e.ExtR[1], e.ExtR[2], e.ExtT[0],
                 e.ExtT[1], e.ExtT[2]);
    }
    return 0;
}

// Builds the 3x4 matrix of set i as K * M * W: rotation and translation first, then projection
// with the right camera's focal length and centre. Set i must already hold its calibration, and i
// must be 0..2.
int oru_calc_persp_trans(ST_AF_DATA_HANDLE *h, int i)
{
    oru_camera_params_t &p = h->cameraParams;
    const float fx = p.right[i].fx, cx = p.right[i].cx, cy = p.right[i].cy;
    const float a = p.ext[i].ExtR[0], b = p.ext[i].ExtR[1], c = p.ext[i].ExtR[2];
    const float t1 = p.ext[i].ExtT[1], t2 = p.ext[i].ExtT[2];
    // The 0.8 is the counterpart of the 1.25 in oru_window_correction, and the two cancel: with a
    // focal length of 3820, 0.8 * 3820 = 3056 and 3056 * 1.25 / 3820 = 1. Change one only together
    // with the other.
    const float K[9] = {0.8f, 0.0f, cx, 0.0f, 0.8f, cy, 0.0f, 0.0f, 1.0f};
    const float M[12] = {fx, 0.0f, 0.0f, 0.0f, 0.0f, fx, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    float A[12];
    calc_matrix3x3L_3x4R(K, M, A);
    const float ca = static_cast<float>(std::cos(static_cast<double>(a)));
    const float sa = static_cast<float>(std::sin(static_cast<double>(a)));
    const float cb = static_cast<float>(std::cos(static_cast<double>(b)));
    const float sb = static_cast<float>(std::sin(static_cast<double>(b)));
    const float cc = static_cast<float>(std::cos(static_cast<double>(c)));
    const float sc = static_cast<float>(std::sin(static_cast<double>(c)));
    // The angles are in radians. The product order is x, then y, then z; matrix products do not
    // commute, so reordering them gives another rotation.
    const float Rx[9] = {1.0f, 0.0f, 0.0f, 0.0f, ca, sa, 0.0f, -sa, ca};
    const float Ry[9] = {cb, 0.0f, -sb, 0.0f, 1.0f, 0.0f, sb, 0.0f, cb};
    const float Rz[9] = {cc, sc, 0.0f, -sc, cc, 0.0f, 0.0f, 0.0f, 1.0f};
    float Rxy[9], R[9];
    calc_matrix3x3L_3x3R(Rx, Ry, Rxy);
    calc_matrix3x3L_3x3R(Rxy, Rz, R);
    // The first row ends in 1.0 and t0 is unused: the calibration's own convention.
    const float W[16] = {R[0], R[1], R[2], 1.0f, R[3], R[4], R[5], -1000.0f * t1,
                         R[6], R[7], R[8], -1000.0f * t2, 0.0f, 0.0f, 0.0f, 0.0f};
    float *P = &p.persp[i][0][0];
    // The last column of A is zero, so the all-zero fourth row of W adds nothing to the result.
    calc_matrix3x4L_4x4R(A, W, P);
    for (int r = 0; r < 3; r++)
        ORU_LOGD("%f    %f    %f    %f    \n\n", P[4 * r], P[4 * r + 1], P[4 * r + 2], P[4 * r + 3]);
    return 0;
}

// Projects two opposite corners of the window at the given depth and takes the box between them; a
// confident motion offset may then replace that result. The matrix of set i must have been built
// by oru_calc_persp_trans. The two rectangles must be distinct objects, since the input is read
// again after the output is written. A window outside the preview fails with the output untouched,
// while later failures leave it already written.
int oru_window_correction(ST_AF_DATA_HANDLE *h, const af_rect_t *in, af_rect_t *out, float depth, int i)
{
    const int64_t pw = h->preview_width, ph = h->preview_height;
    if (in->width < 1 || in->height < 1 || in->left < 0 || in->top < 0 ||
        static_cast<int64_t>(in->left) + in->width > pw || static_cast<int64_t>(in->top) + in->height > ph) {
        ORU_LOGE("%s, Input focus window error[%d,%d,%d,%d]\n", "oru_window_correction", in->left, in->top,
                 in->width, in->height);
        return -1;
    }
    *out = *in;
    // A negative set index would read before the three sets.
    if (i < 0 || i > 2 || depth < kMinDepth)
        return 0;
    if (depth >= kMaxDepth)
        depth = kMaxDepth;
    const oru_cam_intrinsics_t &L = h->cameraParams.left[i];
    af_rect_t raw;
    if (oru_dev_yuvrect_to_rawrect(h, in, &raw) != 0) {
        ORU_LOGE("%s, Error to convert yuv to raw\n", __func__);
        return -1;
    }
    int32_t W = h->raw_width, H = h->raw_height;
    // The unsigned subtraction folds two tests into one: 0 and negative widths wrap to huge
    // values, so they are replaced just like anything above 3968. A width of 3968 gives 3967 and
    // is kept.
    if (static_cast<uint32_t>(W) - 1u >= static_cast<uint32_t>(kRawMaxW))
        W = kRawMaxW;
    if (static_cast<uint32_t>(H) - 1u >= static_cast<uint32_t>(kRawMaxH))
        H = kRawMaxH;
    ORU_LOGD("Raw Size %dx%d\n", W, H);
    // The calibration's vertical axis runs upwards from the bottom of the image, so rows are
    // flipped: with H = 2976, a top of 1000 becomes 1976. The flip is undone when top is computed
    // from vA.
    const int32_t x1 = raw.left, y1 = H - raw.top;
    const int32_t x2 = raw.left + raw.width - 1, y2 = H - (raw.top + raw.height) + 1;
    ORU_LOGD("Left Raw Axis Start(%d,%d) End(%d,%d)\n", x1, y1, x2, y2);
    const float(*P)[4] = h->cameraParams.persp[i];
    int32_t uv[2][2];
    const int32_t pts[2][2] = {{x1, y1}, {x2, y2}};
    for (int n = 0; n < 2; n++) {
        // Turns the pixel back into a point at this depth. With the default intrinsics, no
        // rotation and ExtT[2] of 0, u comes out as x + 3056 / depth, so the fixed 1.0 in the
        // matrix matters less the farther the subject is.
        const float X = (depth * (static_cast<float>(pts[n][0]) - L.cx)) * 1.25f / L.fx;
        const float Y = (depth * (static_cast<float>(pts[n][1]) - L.cy)) * 1.25f / L.fy;
        const float Z = depth;
        const float w = ((P[2][0] * X + P[2][1] * Y) + P[2][2] * Z) + P[2][3];
        const float u = (((P[0][0] * X + P[0][1] * Y) + P[0][2] * Z) + P[0][3]) / w;
        const float v = (((P[1][0] * X + P[1][1] * Y) + P[1][2] * Z) + P[1][3]) / w;
        if (!to_int(u, &uv[n][0]) || !to_int(v, &uv[n][1])) {
            ORU_LOGE("%s, Error to Right Raw Width %d Height %d\n", __func__, 0, 0);
            return -1;
        }
    }
    // Widened to 64 bits because the difference of two extreme int32 coordinates would overflow.
    const int64_t uA = uv[0][0], vA = uv[0][1], uB = uv[1][0], vB = uv[1][1];
    // On the flipped axis the second corner normally has the smaller v, so dh is usually negative;
    // the clamps below take the magnitude.
    const int64_t dw = uB - uA + 1, dh = vB - vA + 1;
    const int32_t rw = clamp_i64(dw < 0 ? -dw : dw, 0, W);
    const int32_t rh = clamp_i64(dh < 0 ? -dh : dh, 0, H);
    if (rw == 0 || rh == 0) {
        ORU_LOGE("%s, Error to Right Raw Width %d Height %d\n", __func__, rw, rh);
        return -1;
    }
    int64_t left = uA;
    ORU_LOGD("Raw Pos Left %d before protection\n", static_cast<int>(left));
    // The size was already limited to the raw frame, so W - rw cannot be negative and left ends
    // within 0..W - rw. The same holds for top.
    if (left + rw > W)
        left = W - rw;
    if (left < 0)
        left = 0;
    int64_t top = H - vA;
    ORU_LOGD("Raw Pos top %d before protection, height %d raw_height %d\n", algo_sat_i32(top), rh,
             H);
    if (top + rh > H)
        top = H - rh;
    if (top < 0)
        top = 0;
    const af_rect_t sec = {static_cast<int32_t>(left), static_cast<int32_t>(top), rw, rh};
    ORU_LOGD("Raw Pos Left Camera[%d,%d,%d,%d]->Right Camera[%d,%d,%d,%d] in Camera Calibration Axis\n", raw.left,
             raw.top, raw.width, raw.height, sec.left, sec.top, sec.width, sec.height);
    if (oru_dev_rawrect_to_yuvrect(h, &sec, out) != 0) {
        ORU_LOGE("%s, Error to convert raw to yuv\n", __func__);
        return -1;
    }

    const oru_dcamera_t &d = h->dcamera;
    ORU_LOGD("Depth Correction Depth %d Confidence %d DOF %d MV[%d,%d] APPreview[%d,%d] FWPre[%d,%d]\n", d.distance,
             d.confidence, d.multiDepth, d.MV[0], d.MV[1], d.APPreview[0], d.APPreview[1], h->preview_width,
             h->preview_height);
    // The zero tests also keep APPreview[1] from being a zero divisor in the ratio.
    if (d.confidence > kConfidentDepth && d.APPreview[0] != 0 && d.APPreview[1] != 0) {
        const float ratio =
            static_cast<float>(static_cast<double>(h->preview_height) / static_cast<double>(d.APPreview[1]));
        // An offset past the int range has no int: it is held at the range's
        // end (the conversion would be undefined), which the steps below move
        // back inside the preview or, for dx, leave unapplied.
        int32_t dx = algo_sat_i32(static_cast<double>(static_cast<float>(d.MV[0]) * ratio));
        int32_t dy = algo_sat_i32(static_cast<double>(static_cast<float>(d.MV[1]) * ratio));
        {
            // For example, a preview height of 1080 against 720 gives a ratio of 1.5, so a motion
            // value of 30 becomes 45, and 11 after the truncating division.
            if (h->DType != 1) {
                dx /= 4;
                dy /= 4;
            }
            ORU_LOGD("Focus Window Offset %d,%d\n", dx, dy);
            // Starts from the primary window, not the projected one, so an accepted shift discards
            // the projection entirely. The sums are 64-bit because a saturated offset would
            // overflow an int.
            int64_t x = static_cast<int64_t>(in->left) - dx, y = static_cast<int64_t>(in->top) + dy;
            if (x + in->width > pw)
                x = pw - in->width;
            if (y + in->height > ph)
                y = ph - in->height;
            // Only the horizontal offset decides. Beyond 80 either way the projected window stays;
            // a large dy is merely clamped to the preview.
            if (dx <= kMaxShift && dx >= -kMaxShift) {
                if (x < 0)
                    x = 0;
                if (y < 0)
                    y = 0;
                const af_rect_t shifted = {static_cast<int32_t>(x), static_cast<int32_t>(y), in->width, in->height};
                ORU_LOGD("Preview Pos Left Camera[%d,%d,%d,%d]->Right Camera[%d,%d,%d,%d] Depth[%d,%d,%d,%d]\n",
                         in->left, in->top, in->width, in->height, out->left, out->top, out->width, out->height,
                         shifted.left, shifted.top, shifted.width, shifted.height);
                *out = shifted;
            }
        }
    }
    ORU_LOGI("Preview Pos Left Camera[%d,%d,%d,%d]->Right Camera[%d,%d,%d,%d] DType %d\n", in->left, in->top,
             in->width, in->height, out->left, out->top, out->width, out->height, h->DType);
    return 0;
}

// The defaults go in first, so a failed read or parse still leaves usable intrinsics with distNum
// at 0.
void oru_dual_calibration_init(ST_AF_DATA_HANDLE *h)
{
    set_default_camera_parameter(h);
    if (oru_dev_get_depth_otp(h, h->depthOtp) != 0) {
        ORU_LOGE_AT("NormalAFSmartAFInit", "[smartAf]af_get_depth_otp: Depth OTP interface is not right\n");
        return;
    }
    if (PCP_parseOtp(h->depthOtp, h->depthOtpLen, &h->cameraParams) != 0) {
        ORU_LOGE_AT("NormalAFSmartAFInit", "[smartAf]PCP_parseOtp: Parse OTP Error\n");
        return;
    }
    // PCP_parseOtp has rejected counts above 3, which keeps this index inside the tables. Entries
    // past distNum are not written here.
    for (int i = 0; i < h->cameraParams.distNum; i++) {
        h->cameraParams.distTable[i] = static_cast<float>(h->cameraParams.dist[i]) * 10000.0f;
        if (oru_calc_persp_trans(h, i) != 0)
            ORU_LOGE_AT("NormalAFSmartAFInit", "[smartAf]oru_calc_persp_trans: calc perspective translation error\n");
    }
}
