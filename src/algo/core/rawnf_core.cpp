/*
 * Turns one exposure parameter into two register sets and the indexes of the table points behind
 * them. The context only borrows the calibration, given at init or later, and rawnf_core_exec
 * returns -1 while there is none. The first table is interpolated where it can be, while the
 * second is copied from a single selected point.
 */
#include "algo/core/rawnf_core.h"

#include <cstring>

#include "algo/core/core_select.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

namespace {

// Steps one whole record past c, so the calibration must be one contiguous block with the second
// table directly behind the record.
const rawnf_point2_t *rawnf_points2(const rawnf_calib_t *c)
{
    return reinterpret_cast<const rawnf_point2_t *>(c + 1);
}

}  // namespace

int rawnf_core_init(rawnf_core_ctx_t **ctx, const rawnf_calib_t *calib)
{
    if (ctx == nullptr)
        return -1;
    auto *c = static_cast<rawnf_core_ctx_t *>(memory_alloc(sizeof(rawnf_core_ctx_t)));
    if (c == nullptr) {
        ISP_LOGE("fw", "Failed : core_context.%p\n", (void *)c);
        return -1;
    }
    memset(c, 0, sizeof(*c));
    // A null calib is accepted here and can be supplied later by rawnf_core_set_calib_param. The
    // table is not copied, so it must outlive its use by the context.
    c->calib = calib;
    *ctx = c;
    return 0;
}

int rawnf_core_set_calib_param(rawnf_core_ctx_t *ctx, const rawnf_calib_t *calib)
{
    if (ctx == nullptr || calib == nullptr) {
        ISP_LOGE("fw", "Failed : algo_context.%p, rawnf_config_data.%p\n", (void *)ctx, (const void *)calib);
        return -1;
    }
    ctx->calib = calib;
    return 0;
}

int rawnf_core_exec(rawnf_core_ctx_t *ctx, const rawnf_ae_in_t *ae, rawnf_reg_out_t *reg_out,
                    rawnf_rdn_out_t *rdn_out)
{
    if (ctx == nullptr || ctx->calib == nullptr || ae == nullptr || reg_out == nullptr || rdn_out == nullptr)
        return -1;
    const rawnf_calib_t *c = ctx->calib;
    // N indexes a fixed table of 16 points and M the points after the record
    // in the flow block: the counts are held to them.
    const uint32_t n = core_points_held(c->n, RAWNF_MAX_POINTS);
    const uint32_t p = ae->expo_param;
    const rawnf_point1_t *t = c->point1;

    uint32_t k;
    if (p < t[0].expo_param) {
        ISP_LOGD("fw", "Failed : invalid gain expo_param < cali_data0 (0x%x < 0x%x)\n\n", p, t[0].expo_param);
        k = 0;
    } else if (p > t[n - 1].expo_param) {
        ISP_LOGD("fw", "Failed : invalid gain expo_param > cali_data%d (0x%x > 0x%x)\n\n", (int)(n - 1), p,
                 t[n - 1].expo_param);
        k = n - 1;
    } else {
        k = 0;
        // Stops at the first point at or above p, which needs ascending keys; the test against t[n
        // - 1] above bounds the search.
        while (t[k].expo_param < p)
            k++;
    }
    // The last segment copies the last point instead of interpolating.
    // Interpolated in 64 bits: a 32-bit register word times a 32-bit
    // exposure distance would wrap in 32.
    if (k > 0 && k < n - 1) {
        // Here t[k - 1] < p <= t[k], so span is never 0. With points 100, 200, 300, 400 and p =
        // 225, k is 2, lo 25, hi 75 and span 100: a quarter of point 2 plus three quarters of
        // point 1.
        const uint64_t lo = p - t[k - 1].expo_param;
        const uint64_t hi = t[k].expo_param - p;
        const uint64_t span = t[k].expo_param - t[k - 1].expo_param;
        for (uint32_t i = 0; i < RAWNF_REGS1; i++)
            reg_out->reg1[i] = static_cast<uint32_t>((t[k].reg[i] * lo + t[k - 1].reg[i] * hi) / span);
    } else {
        memcpy(reg_out->reg1, t[k].reg, sizeof(reg_out->reg1));
    }

    const rawnf_point2_t *t2 = rawnf_points2(c);
    const uint32_t k2 = core_select_by_midpoints(&t2[0].expo_param, sizeof(rawnf_point2_t),
                                                 core_points_held(c->m, RAWNF_MAX_POINTS2), p);
    memcpy(reg_out->reg2, t2[k2].reg, sizeof(reg_out->reg2));

    rdn_out->index1 = static_cast<uint8_t>(k);
    rdn_out->index2 = static_cast<uint8_t>(k2);
    return 0;
}

int rawnf_core_set_manual_gauss_sigm(rawnf_core_ctx_t *ctx, const int32_t *values, int32_t flag)
{
    if (ctx == nullptr)
        return -1;
    // A null values keeps the earlier pointer while the flag still changes. The array is not
    // copied and must hold at least 17 values, which the log reads.
    if (values != nullptr)
        ctx->manual_gauss_sigm = values;
    ctx->manual_flag = flag;
    ISP_LOGI("fw", "rawnf capture: manual_gauss_sigm\n");
    if (values != nullptr)
        ISP_LOGI("fw", "data: %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n", (int)values[0], (int)values[1],
                 (int)values[2], (int)values[3], (int)values[4], (int)values[5], (int)values[6], (int)values[7],
                 (int)values[8], (int)values[9], (int)values[10], (int)values[11], (int)values[12],
                 (int)values[13], (int)values[14], (int)values[15], (int)values[16]);
    return 0;
}

// Frees the context but not the calibration. The slot is cleared, so a repeated call does nothing
// and also returns 0.
int rawnf_core_deinit(rawnf_core_ctx_t **ctx)
{
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
