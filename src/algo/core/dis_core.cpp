/*
 * Follows the camera path and shifts a crop window against its jitter. Prepare fills the two
 * statistics records, keeps the caller's pointer to them and restarts the frame count; exec then
 * takes one median motion per axis, adds it to the accumulated path, filters that path and places
 * the crop by the difference between the two. Path and filter state live in the context and carry
 * over from frame to frame, so calls on one context must come in frame order. Init comes first,
 * and exec refuses to run until prepare has supplied a record.
 */
#include "algo/core/dis_core.h"

#include <cstring>

#include "algo/algo_sat.h"
#include "platform/mem_manager.h"

namespace {

constexpr uint32_t kSettleFrames = 100;
constexpr uint8_t kSearchRange = 5;
constexpr uint16_t kMarginDiv = 10;
constexpr uint16_t kWinOrigin = 20;
constexpr int32_t kWinInset = 30;
constexpr int32_t kSegment = 32;
constexpr int32_t kQ = 256;
// Kalman parameter set: Q = 1/5, R = 5, step = 1/10.
constexpr int32_t Kalman_FP_FW[4] = {1, 5, 5, 10};
// Integer division rounds these Q8 constants down: 256 * 1 / 5 gives 51, 5 * 256 gives 1280 and
// 256 / 10 gives 25, so the step in use is 25/256, slightly under a tenth.
constexpr int32_t kQNoise = kQ * Kalman_FP_FW[0] / Kalman_FP_FW[1];
constexpr int32_t kRNoise = Kalman_FP_FW[2] * kQ;
constexpr int32_t kStep = kQ / Kalman_FP_FW[3];

int16_t sat16(int32_t v)
{
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(v);
}

void matAdd_FP_FW(const int32_t *A, const int32_t *B, int32_t *C, int n)
{
    for (int i = 0; i < n; i++)
        C[i] = algo_sat_i32(static_cast<int64_t>(A[i]) + B[i]);
}

void matSub_FP_FW(const int32_t *A, const int32_t *B, int32_t *C, int n)
{
    for (int i = 0; i < n; i++)
        C[i] = algo_sat_i32(static_cast<int64_t>(A[i]) - B[i]);
}

void matTran_FP_FW(const int32_t *A, int32_t *T, int rows, int cols)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            T[j * rows + i] = A[i * cols + j];
}

// The covariance starts as the Q8 identity, so the first filtered frame already has a non-zero
// gain. The accumulated motion is cleared along with the state.
void kalman_reset(dis_kalman_t *kf)
{
    memset(kf, 0, sizeof(*kf));
    for (int i = 0; i < 4; i++)
        kf->P[i][i] = kQ;
}

// At each threshold the result is one less than a tenth of the size, for example 127 at 1280 where
// the crop border is 128. That ties these steps to a border divisor of 10: a larger divisor would
// let the offset push the crop past the image edge.
int32_t dis_margin(uint32_t size)
{
    if (size >= 1280)
        return 127;
    if (size >= 640)
        return 63;
    if (size >= 320)
        return 31;
    if (size >= 160)
        return 15;
    return 7;
}

// Each component x -512 as int16; a vector beyond +-64 saturates instead of
// wrapping. Two pipes contribute vectors 0 and 2 each.
void arr_mv_assign(const dis_core_ctx_t *ctx, const dis_hw_out_t *hw, int16_t gx[4], int16_t gy[4])
{
    int n = 0;
    if (ctx->fw_inf.pipe_num >= 2) {
        for (int p = 0; p < 2; p++) {
            for (int v = 0; v < DIS_VECTORS; v += 2) {
                // One vector unit becomes -512, which is two pixels in Q8 with the sign turned: a
                // vector of 3 gives -1536, or -6 pixels. The product is formed in 32 bits, so it
                // can't wrap before the limit is applied.
                gx[n] = sat16(hw->mv[p][v][0] * -512);
                gy[n] = sat16(hw->mv[p][v][1] * -512);
                n++;
            }
        }
    } else {
        for (int v = 0; v < DIS_VECTORS; v++) {
            gx[v] = sat16(hw->mv[0][v][0] * -512);
            gy[v] = sat16(hw->mv[0][v][1] * -512);
        }
    }
}

// Keeps v strictly inside the margin on both sides: with 127 the result lies in -126..126.
int32_t limit_open(int32_t v, int32_t margin)
{
    if (v >= margin)
        return margin - 1;
    if (v <= -margin)
        return 1 - margin;
    return v;
}

// Start and end of the crop along one axis.
void crop_axis(int32_t size, int32_t offset, int32_t div, int16_t *start, int16_t *end)
{
    const int32_t m = size / div;
    // The start is rounded up to even and the length down to a multiple of 4, and the end is
    // inclusive. For size 1920, divisor 10 and offset 5, the border is 192, the start 197 becomes
    // 198, the length is 1536 and the end 1733. The length doesn't depend on the offset, so the
    // window moves without changing size.
    int32_t s = offset + m;
    if (s & 1)
        s++;
    const int32_t len = (size - 2 * m) & ~3;
    *start = sat16(s);
    *end = sat16(s + len - 1);
}

// Writes the same record to both entries whatever the pipe count, so reg must have room for two.
// For a 1920 x 1080 output the halves are 960 and 540, the window is 450 x 240 and the segments
// are 14 x 7.
void dis_Update_HWReg(dis_reg_in_t *reg, const dis_fw_inf_t *inf)
{
    dis_reg_in_t e;
    memset(&e, 0, sizeof e);
    e.half_width = static_cast<uint16_t>(inf->out_width / 2);
    e.half_height = static_cast<uint16_t>(inf->out_height / 2);
    e.search_x = kSearchRange;
    e.search_y = kSearchRange;
    e.cfg = inf->cfg;
    e.margin_div = kMarginDiv;
    e.pipe_num = inf->pipe_num;
    memcpy(e.fw_inf, inf, DIS_FW_INF_COPY);
    e.win_x = kWinOrigin;
    e.win_y = kWinOrigin;
    // Images too small for the inset get an empty window, not a wrapped one.
    int32_t w = (e.half_width / 2 - kWinInset) & ~1;
    int32_t h = (e.half_height / 2 - kWinInset) & ~1;
    e.win_w = static_cast<uint16_t>(w > 0 ? w : 0);
    e.win_h = static_cast<uint16_t>(h > 0 ? h : 0);
    e.seg_x = static_cast<uint16_t>(e.win_w / kSegment);
    e.seg_y = static_cast<uint16_t>(e.win_h / kSegment);
    e.enable = inf->pipe_num >= 2 ? 0 : 1;
    reg[0] = e;
    reg[1] = e;
}

void calc_dis_fw_out(dis_core_ctx_t *ctx, dis_fw_out_t *out)
{
    const dis_fw_inf_t &inf = ctx->fw_inf;
    const int32_t width = inf.out_width;
    const int32_t height = inf.out_height;
    const int32_t mx = dis_margin(inf.out_width);
    const int32_t my = dis_margin(inf.out_height);
    int32_t off[2] = {0, 0};

    // Prepare sets the count to 1, so the first 100 frames get a centred crop and the filter isn't
    // run. Holding the path at zero meanwhile keeps early vectors from building up an offset that
    // would appear at once on frame 101.
    if (ctx->frame_count <= kSettleFrames) {
        ctx->kf.accu[0] = 0;
        ctx->kf.accu[1] = 0;
    } else {
        int16_t gx[4], gy[4];
        arr_mv_assign(ctx, ctx->hw_out, gx, gy);
        // The vectors are frame-to-frame motion, so their running sum is the camera path, in Q8
        // like the filter. Saturation stops a long pan from wrapping to the opposite sign.
        ctx->kf.accu[0] = algo_sat_i32(static_cast<int64_t>(ctx->kf.accu[0]) + MedianOFour_FW(gx));
        ctx->kf.accu[1] = algo_sat_i32(static_cast<int64_t>(ctx->kf.accu[1]) + MedianOFour_FW(gy));
        int32_t filt[2];
        KalmanFilter_FW(&ctx->kf, ctx->kf.accu, filt);
        // Path minus smoothed path is the jitter; dividing by 256 turns Q8 into whole pixels,
        // rounding towards zero. A path of 2560 filtered to 490 gives 2070 / 256 = 8 pixels. The
        // subtraction is 64-bit because both terms can be near the 32-bit limits.
        off[0] = limit_open(static_cast<int32_t>((static_cast<int64_t>(ctx->kf.accu[0]) - filt[0]) / kQ), mx);
        off[1] = limit_open(static_cast<int32_t>((static_cast<int64_t>(ctx->kf.accu[1]) - filt[1]) / kQ), my);
    }
    ctx->frame_count++;

    // The divisor is read back through the record given to prepare, so that record must stay alive
    // while frames are run. Zero falls back to the default instead of dividing by it.
    const int32_t div = ctx->reg_in->margin_div ? ctx->reg_in->margin_div : kMarginDiv;
    int16_t xs, xe, ys, ye;
    crop_axis(width, off[0], div, &xs, &xe);
    crop_axis(height, off[1], div, &ys, &ye);
    memset(out, 0, sizeof(*out));
    // With two pipes, pipe 0 runs to its own last column and pipe 1 starts at its column 0; both
    // share the vertical range. With one pipe the second entry stays zero from the clear above.
    if (inf.pipe_num >= 2) {
        out->crop[0][0] = xs;
        out->crop[0][1] = sat16(inf.pipe0_width - 1);
        out->crop[1][0] = 0;
        out->crop[1][1] =
            sat16(static_cast<int32_t>(xe + (static_cast<int64_t>(inf.pipe_offset[1]) - inf.pipe_offset[0])));
        out->crop[1][2] = ys;
        out->crop[1][3] = ye;
    } else {
        out->crop[0][0] = xs;
        out->crop[0][1] = xe;
    }
    out->crop[0][2] = ys;
    out->crop[0][3] = ye;
}

}  // namespace

// Insertion sort, then the mean of the two middle values, so a single wild vector can't move the
// result far: -512, 0, 1024 and 32767 give 512. The 32-bit copy keeps the sum of two int16 values
// from overflowing.
int32_t MedianOFour_FW(const int16_t v[4])
{
    int32_t s[4] = {v[0], v[1], v[2], v[3]};
    for (int i = 1; i < 4; i++)
        for (int j = i; j > 0 && s[j - 1] > s[j]; j--) {
            const int32_t t = s[j];
            s[j] = s[j - 1];
            s[j - 1] = t;
        }
    return (s[1] + s[2]) / 2;
}

// 64-bit products and sums: steady panning drives the state past what 32-bit
// products hold within a minute.
void matMul_FP_FW(const int32_t *A, const int32_t *B, int32_t *C, int rows, int cols, int inner)
{
    // Each product is scaled back to Q8 before it is added, so every term is truncated separately.
    // C must not overlap A or B, since entries are written while the inputs are still being read.
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            int64_t acc = 0;
            for (int k = 0; k < inner; k++)
                acc += static_cast<int64_t>(A[i * inner + k]) * B[k * cols + j] / kQ;
            C[i * cols + j] = algo_sat_i32(acc);
        }
}

void KalmanFilter_FW(dis_kalman_t *kf, const int32_t z[2], int32_t out[2])
{
    // A adds 25/256 of each velocity to its position and leaves the velocities as they are; H
    // picks the two positions out of the four states.
    static const int32_t A[16] = {kQ, 0, kStep, 0, 0, kQ, 0, kStep, 0, 0, kQ, 0, 0, 0, 0, kQ};
    static const int32_t Q[16] = {kQNoise, 0, 0, 0, 0, kQNoise, 0, 0, 0, 0, kQNoise, 0, 0, 0, 0, kQNoise};
    static const int32_t H[8] = {kQ, 0, 0, 0, 0, kQ, 0, 0};
    static const int32_t R[4] = {kRNoise, 0, 0, kRNoise};
    int32_t At[16], Ht[8], xp[4], AP[16], Pp[16], HP[8], S[4], Sinv[4], SH[8], KT[8], K[8];
    int32_t Hx[2], innov[2], Kin[4], KH[16], KHP[16], tmp[16];

    matMul_FP_FW(A, kf->x, xp, 4, 1, 4);
    matTran_FP_FW(A, At, 4, 4);
    matMul_FP_FW(A, &kf->P[0][0], AP, 4, 4, 4);
    matMul_FP_FW(AP, At, tmp, 4, 4, 4);
    // The process noise is added every frame; without it the covariance would keep shrinking and
    // the filter would stop following new motion.
    matAdd_FP_FW(tmp, Q, Pp, 16);

    matTran_FP_FW(H, Ht, 2, 4);
    matMul_FP_FW(H, Pp, HP, 2, 4, 4);
    matMul_FP_FW(HP, Ht, tmp, 2, 2, 4);
    matAdd_FP_FW(tmp, R, S, 4);

    // S holds Q8 values, so the product is Q16 and one division brings the determinant back to Q8.
    // The inverse entries below multiply by 256 before dividing, which leaves them in Q8 too.
    const int64_t det = (static_cast<int64_t>(S[0]) * S[3] - static_cast<int64_t>(S[1]) * S[2]) / kQ;
    if (det == 0) {
        // Singular innovation: the inverse would divide by zero; keep the
        // prediction.
        memcpy(kf->x, xp, sizeof(xp));
        memcpy(&kf->P[0][0], Pp, sizeof(Pp));
    } else {
        Sinv[0] = algo_sat_i32(static_cast<int64_t>(S[3]) * kQ / det);
        Sinv[1] = algo_sat_i32(-static_cast<int64_t>(S[1]) * kQ / det);
        Sinv[2] = algo_sat_i32(-static_cast<int64_t>(S[2]) * kQ / det);
        Sinv[3] = algo_sat_i32(static_cast<int64_t>(S[0]) * kQ / det);
        // The gain is built transposed, as S inverse times H times P, and turned afterwards; this
        // equals the usual order because P and S are symmetric. From the initial covariance the
        // predicted variance is 258 + 51 = 309, S is 1589, its inverse 41 and the position gain
        // 49, so about a fifth of the first innovation is taken over.
        matMul_FP_FW(Sinv, H, SH, 2, 4, 2);
        matMul_FP_FW(SH, Pp, KT, 2, 4, 4);
        matTran_FP_FW(KT, K, 2, 4);

        matMul_FP_FW(H, xp, Hx, 2, 1, 4);
        matSub_FP_FW(z, Hx, innov, 2);
        matMul_FP_FW(K, innov, Kin, 4, 1, 2);
        matAdd_FP_FW(xp, Kin, kf->x, 4);

        matMul_FP_FW(K, H, KH, 4, 4, 2);
        matMul_FP_FW(KH, Pp, KHP, 4, 4, 4);
        matSub_FP_FW(Pp, KHP, &kf->P[0][0], 16);
    }
    matMul_FP_FW(H, kf->x, out, 2, 1, 4);
}

int dis_core_init(dis_core_ctx_t **ctx)
{
    if (ctx == nullptr)
        return -1;
    auto *c = static_cast<dis_core_ctx_t *>(memory_alloc(sizeof(dis_core_ctx_t)));
    if (c == nullptr)
        return -1;
    memset(c, 0, sizeof(*c));
    kalman_reset(&c->kf);
    *ctx = c;
    return 0;
}

int dis_core_prepare(dis_core_ctx_t *ctx, dis_reg_in_t *reg_in, const dis_fw_inf_t *fw_inf)
{
    if (ctx == nullptr || reg_in == nullptr || fw_inf == nullptr)
        return -1;
    dis_Update_HWReg(reg_in, fw_inf);
    ctx->reg_in = reg_in;
    // Only the first 46 bytes are copied, so the clear gives any tail padding of the structure a
    // defined value.
    memset(&ctx->fw_inf, 0, sizeof(ctx->fw_inf));
    memcpy(&ctx->fw_inf, fw_inf, DIS_FW_INF_COPY);
    ctx->frame_count = 1;
    return 0;
}

int dis_core_exec(dis_core_ctx_t *ctx, dis_hw_out_t *hw_out, dis_fw_out_t *fw_out)
{
    // Before a prepare there is no hardware record to read (a null
    // dereference): the frame is refused.
    if (ctx == nullptr || hw_out == nullptr || fw_out == nullptr || ctx->reg_in == nullptr)
        return -1;
    ctx->hw_out = hw_out;
    calc_dis_fw_out(ctx, fw_out);
    return 0;
}

int dis_core_deinit(dis_core_ctx_t **ctx)
{
    // Null at either level is accepted, and clearing the caller's pointer makes a second call do
    // nothing.
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
