/*
 * Turns the AE gain, the two green white-balance gains and the demosaic's shading curve into one
 * record of green-equalisation settings. The context holds only a pointer to the calibration,
 * which must stay valid for as long as gcd_core_exec may run. Init accepts a null calibration, and
 * exec then returns -1 until gcd_core_set_calib_param supplies one. Exec keeps nothing between
 * calls: the gain picks both a GEQ_LUT entry and a calibration point, and their sum, scaled by the
 * green gain, yields the four thresholds.
 */
#include "algo/core/gcd_core.h"

#include <cstring>

#include "algo/algo_sat.h"
#include "algo/core/core_select.h"
#include "algo/core/core_log.h"
#include "platform/mem_manager.h"

// floor(160 x (i / 255)^1.8 + 0.5)
const uint32_t GEQ_LUT[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 14, 14, 14,
    15, 15, 16, 16, 16, 17, 17, 18, 18, 19, 19, 19, 20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27,
    27, 28, 28, 29, 29, 30, 30, 31, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 38, 38, 39, 39, 40, 41, 41, 42,
    42, 43, 44, 44, 45, 46, 46, 47, 48, 48, 49, 50, 50, 51, 52, 52, 53, 54, 54, 55, 56, 56, 57, 58, 59, 59, 60,
    61, 62, 62, 63, 64, 65, 65, 66, 67, 68, 68, 69, 70, 71, 71, 72, 73, 74, 75, 75, 76, 77, 78, 79, 80, 80, 81,
    82, 83, 84, 85, 85, 86, 87, 88, 89, 90, 91, 92, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 101, 102, 103, 104,
    105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 145, 146, 147, 148, 149,
    150, 151, 152, 153, 154, 156, 157, 158, 159, 160
};

namespace {

constexpr uint32_t kTblAeGain = 4;
constexpr uint32_t kGainUnit = 256;
constexpr uint32_t kGainTop = 6544;
constexpr uint32_t kCurveSat = 0xFFF;

// The points start directly behind the 4-byte count, so c + 1 is the address of point 0. Nothing
// is bounded here; exec limits the index.
const gcd_calib_point_t *gcd_points(const gcd_calib_t *c)
{
    return reinterpret_cast<const gcd_calib_point_t *>(c + 1);
}

}  // namespace

int gcd_core_init(gcd_core_ctx_t **ctx, const gcd_calib_t *calib)
{
    if (ctx == nullptr)
        return -1;
    auto *c = static_cast<gcd_core_ctx_t *>(memory_alloc(sizeof(gcd_core_ctx_t)));
    if (c == nullptr) {
        ISP_LOGE("fw", "core_context is null\n");
        return -1;
    }
    memset(c, 0, sizeof(*c));
    c->calib = calib;
    ISP_LOGD("fw", "[%s] core_context 0x%x\n", __func__, (unsigned)(uintptr_t)c);
    *ctx = c;
    return 0;
}

int gcd_core_set_calib_param(gcd_core_ctx_t *ctx, const gcd_calib_t *calib)
{
    if (ctx == nullptr || calib == nullptr)
        return -1;
    ctx->calib = calib;
    return 0;
}

int gcd_core_exec(gcd_core_ctx_t *ctx, const uint32_t *tbl_ae, gcd_algo_out_t *algo_out,
                  const uint16_t *lsc_gain_256_for_dem, uint32_t gr_gain, uint32_t gb_gain)
{
    if (ctx == nullptr || ctx->calib == nullptr || tbl_ae == nullptr || algo_out == nullptr ||
        lsc_gain_256_for_dem == nullptr)
        return -1;
    const uint32_t g = tbl_ae[kTblAeGain];
    // Maps gains 256..6544 linearly onto LUT indices 0..255 and holds both ends, so the index
    // cannot leave the table. A gain of 3400 gives 3144 * 255 / 6288 = 127.
    const uint32_t x = g < kGainUnit ? 0 : ((g < kGainTop ? g : kGainTop) - kGainUnit) * 255 / (kGainTop - kGainUnit);

    const gcd_calib_point_t *pts = gcd_points(ctx->calib);
    // The selector gets the address of the first gain and the 36-byte stride, so gain must stay a
    // plain word at the same offset in each point.
    const uint32_t k = core_select_by_midpoints(&pts[0].gain, sizeof(gcd_calib_point_t),
                                                core_points_held(ctx->calib->count, GCD_MAX_POINTS), g);
    memcpy(algo_out->cfg, pts[k].cfg, sizeof(algo_out->cfg));
    const uint32_t low_thr = pts[k].cfg[GCD_CFG_WORDS - 1];

    for (uint32_t i = 0; i < GCD_CURVE_LEN; i++) {
        const uint32_t v = lsc_gain_256_for_dem[i];
        // The output curve has half the input's scale: 1024 becomes 512, and inputs from 0xFFF up
        // hold at 0x7FF.
        algo_out->lsc_curve[i] = v >= kCurveSat ? 0x7FF : v / 2;
    }

    uint32_t AWBGGAIN = (gr_gain + gb_gain) / 2;
    if (AWBGGAIN < 1)
        AWBGGAIN = 1;
    // The low threshold is a tuning word and the green gain reaches 16 bits:
    // the product in 64 bits (saturated), so a large one holds the thresholds
    // at their caps instead of wrapping to a small value.
    const uint64_t t = (static_cast<uint64_t>(GEQ_LUT[x]) + low_thr) * AWBGGAIN;
    // With a LUT value of 10, low_thr 20 and a green gain of 512, t is 15360 and the first pair
    // becomes 15360 / 128 = 120.
    const uint64_t thr12 = t >> 7;
    algo_out->geq_thr1 = algo_out->geq_thr2 = thr12 < 1023 ? static_cast<uint32_t>(thr12) : 1023;
    // The curve's last entry above 512 scales the second pair. An input of 2048 halves to 1024,
    // leaving 512, and 512 * t >> 16 then equals t >> 7, the same as the first pair before the
    // caps.
    const uint32_t LSCMGAIN = algo_out->lsc_curve[GCD_CURVE_LEN - 1] - 512;
    const uint64_t thr56 = algo_sat_mulu64(LSCMGAIN, t) >> 16;
    algo_out->geq_thr5 = algo_out->geq_thr6 = thr56 < 2047 ? static_cast<uint32_t>(thr56) : 2047;

    CORE_PRINTF("low_thr(%d), GEQ_LUT[gain_x](%d), AWBGGAIN(%d), geq_thr1(%d), geq_thr2(%d), geq_thr5(%d), geq_thr6(%d), LSCMGAIN(%d)\n",
                (int)low_thr, (int)GEQ_LUT[x], (int)AWBGGAIN, (int)algo_out->geq_thr1, (int)algo_out->geq_thr2,
                (int)algo_out->geq_thr5, (int)algo_out->geq_thr6, (int)LSCMGAIN);
    return 0;
}

int gcd_core_deinit(gcd_core_ctx_t **ctx)
{
    if (ctx != nullptr && *ctx != nullptr) {
        memory_free(*ctx);
        *ctx = nullptr;
    }
    return 0;
}
