// AWB core interface: set-up from the calibration and the module OTP, stream
// geometry, statistics configuration, tear-down.
#include <cstring>

#include "algo/awb/core/awb_core.h"
#include "algo/awb/core/awb_int.h"
#include "algo/core/core_log.h"
#include "platform/isp_log.h"

namespace {
// Adapters handed out through acs_mem: the untyped pool argument is the core state itself, so
// these blocks share the pool that the statistics buffers come from.
void *pool_take(void *pool, uint32_t size) { return awb_mem_proc_malloc(static_cast<awb_core_state_t *>(pool), size); }
void pool_give(void *pool, void *block) { awb_mem_proc_free(static_cast<awb_core_state_t *>(pool), block); }

// Derives the module's Q10 correction against the golden sample, 1024 being no change. Each side's
// G/R is taken in Q12 and the golden one divided by the module's, which equals module R/G over
// golden R/G. With golden R 500, G 1000 (8192) and module R 400, G 1000 (10240), rg_val is 819,
// about 0.8.
void otp_correction(const awb_input_t *in, awb_core_state_t *p)
{
    const awb_calib_t *c = p->calib;
    const uint16_t *g = c->golden_otp, *o = in->otp;
    CORE_PRINTF("AWB OTP:%d, %d, %d, %d\n", (int)o[0], (int)o[1], (int)o[2], (int)o[3]);
    // R and B are divisors here; a zero green would make a module ratio, the later divisor, or the
    // correction itself 0.
    const bool usable = g[0] != 0 && g[2] != 0 && o[0] != 0 && o[2] != 0 && o[1] != 0 && o[3] != 0 && g[1] != 0 &&
                        g[3] != 0;
    // A module G/R or G/B below 1/4096 is 0 and cannot be divided by either.
    const uint32_t mgr = usable ? (static_cast<uint32_t>(o[1]) << 12) / o[0] : 0;
    const uint32_t mgb = usable ? (static_cast<uint32_t>(o[3]) << 12) / o[2] : 0;
    if (mgr != 0 && mgb != 0) {
        const uint32_t ggr = (static_cast<uint32_t>(g[1]) << 12) / g[0], ggb = (static_cast<uint32_t>(g[3]) << 12) / g[2];
        // The golden ratio can reach 28 bits, so the further shift by 10 needs 64.
        const uint16_t rv = static_cast<uint16_t>((static_cast<uint64_t>(ggr) << 10) / mgr);
        const uint16_t bv = static_cast<uint16_t>((static_cast<uint64_t>(ggb) << 10) / mgb);
        // Both values are replaced together or not at all, so an old one is not paired with a new
        // one.
        if (rv != 0 && bv != 0) {
            p->awb_otp_gain.rg_val = rv;
            p->awb_otp_gain.bg_val = bv;
        }
    } else {
        ISP_LOGE("fw", "AWB OTP or golden value 0, OTP correction kept\n");
    }
    // A context that never had a correction divides by it: start from none.
    if (p->awb_otp_gain.rg_val == 0 || p->awb_otp_gain.bg_val == 0) {
        p->awb_otp_gain.rg_val = 1024;
        p->awb_otp_gain.bg_val = 1024;
    }
    CORE_PRINTF("AWB OTP gain:%d, %d\n", (int)p->awb_otp_gain.rg_val, (int)p->awb_otp_gain.bg_val);
}

// Shared by init and update, so it sets only what follows from the calibration and the OTP values.
// p->calib must already be set.
void from_calib(awb_input_t *in, awb_core_state_t *p)
{
    awb_calib_t *c = p->calib;
    p->c_line_pull = c->line_pull;
    p->c_min_ei_radius = c->min_ei_radius;
    p->c_luma_curve_dark = c->luma_curve_dark;
    p->c_sky_bv_min = c->sky_bv_min;
    // Percent to 256ths, multiplied first to keep precision: 50 becomes 128, 30 becomes 76.
    p->c_motion_lo = c->motion_blks_lo * 256 / 100;
    p->c_motion_hi = c->motion_blks_hi * 256 / 100;
    p->c_skin_bv_lo = c->skin_bv_lo;
    p->c_skin_bv_hi = c->skin_bv_hi;
    otp_correction(in, p);
    p->mix_alpha = 255;
    memcpy(p->light, c->light, sizeof p->light);
    memcpy(p->skin_light, c->skin_light, sizeof p->skin_light);
    memcpy(p->light_weight, c->light_weight, sizeof p->light_weight);
    p->ref_radius = c->ref_radius;
    // The anchors are repaired in the calibration itself, where later readers see them.
    // (A corrupted block's anchors near the ends of the range saturate there.)
    if (c->bv_max < c->bv_bright)
        c->bv_max = algo_sat_add32(c->bv_bright, 1000);
    if (c->bv_bright < c->bv_mid)
        c->bv_bright = algo_sat_add32(c->bv_mid, 1000);
    if (c->bv_mid < c->bv_dark)
        c->bv_mid = algo_sat_add32(c->bv_dark, 1000);
    // Copied after the repair, so the derived points below use the repaired anchors.
    p->bv_mid = c->bv_mid;
    p->bv_bright = c->bv_bright;
    p->bv_dark = c->bv_dark;
    p->bv_bright_plus = algo_sat_add32(p->bv_bright, 2000);
    // Summed in 64 bits because two large anchors can overflow 32.
    p->bv_midhigh = static_cast<int32_t>((static_cast<int64_t>(p->bv_bright) + p->bv_mid) / 2);
    // One third of the way from dark to middle: dark 0 and middle 3000 give 1000.
    p->bv_low = static_cast<int32_t>((static_cast<int64_t>(p->bv_mid) + 2 * static_cast<int64_t>(p->bv_dark)) / 3);
    p->green_ratio_min = c->green_ratio_min;
    p->green_ratio_full = c->green_ratio_full;
    // These run last, on the state filled above.
    awb_build_ref_line(p);
    awb_init_scene_geometry(p);
    awb_calc_min_EI_probmap(p);
}
}  // namespace


// Keeps the calib pointer and may modify the block, so it must outlive the state. The OTP values
// in the input must be filled beforehand.
int awb_core_init(awb_input_t *in, awb_core_state_t *p, awb_calib_t *calib)
{
    // The core's log bit is added only for the duration of init, and a level of 0 stays silent.
    const uint32_t saved = p_log_level != nullptr ? *p_log_level : 0;
    if (p_log_level != nullptr && saved != 0)
        *p_log_level = saved | LOG_LEVEL_ALGO_CORE;
    // The pool must be set up before the first allocation from it.
    awb_mem_proc_init(p);
    p->stat_cur = static_cast<awb_blk_stat_t *>(awb_mem_proc_malloc(p, AWB_BLOCKS * sizeof(awb_blk_stat_t)));
    p->stat_prev = static_cast<awb_blk_stat_t *>(awb_mem_proc_malloc(p, AWB_BLOCKS * sizeof(awb_blk_stat_t)));
    p->blk_list = static_cast<awb_blk_list_t *>(awb_mem_proc_malloc(p, sizeof(awb_blk_list_t)));
    p->acs_mem.proc_malloc = pool_take;
    p->acs_mem.proc_free = pool_give;
    p->calib = calib;
    p->ae_hist_n = 0;
    p->awb_hist_n = 0;
    p->acs_hist_n = 0;
    p->face_blk_n = 0;
    from_calib(in, p);
    static const uint16_t kPublished[6] = {250, 0, 0, 250, 0, 0};
    memcpy(p->published, kPublished, sizeof kPublished);
    p->result.wp_for_LSC[0] = 80;
    p->result.wp_for_LSC[1] = 80;
    p->lock_wp[0] = p->lock_wp[1] = 0;
    p->lock_light = 0;
    p->is_locked = 0;
    p->lock_hunt = 0;
    p->lock_frames = 0;
    p->cur_light = 0;
    p->pend_light = 0;
    p->pending = 0;
    p->pend_cnt = 0;
    p->no_face_frames = 0;
    p->md_prev[0] = p->md_prev[1] = 0;
    p->skin_ratio_prev = 0;
    // Frame 0 makes awb_core_prepare compute starting gains.
    p->nFrame = 0;
    p->acs_state = 0;
    // Needs the OTP correction from from_calib, which it writes into the record.
    awb_debug_head(p);
    CORE_PRINTF("AWB_init end!!\n");
    if (p_log_level != nullptr)
        *p_log_level = saved;
    return 0;
}

// Returns -1 when no calibration is attached. Unusable OTP values leave the earlier correction in
// force, not 1024.
int awb_core_update_calib(awb_input_t *in, awb_core_state_t *p)
{
    if (p->calib == nullptr)
        return -1;
    from_calib(in, p);
    return 0;
}

int awb_core_prepare(awb_core_state_t *p, awb_input_t *in)
{
    awb_prepare_geometry(p, in);
    awb_init_ACS_calc_circle_map(p, in);
    // Until nFrame leaves 0, the gains come from reference light 7, so a result exists before any
    // statistics are evaluated.
    if (p->nFrame == 0)
        rgb_gain_value_proc(p, p->light[7], in->blc, 0, p->result.gain);
    return 0;
}

int awb_core_get_reg_config(awb_core_state_t *p, awb_reg_config_t *out, uint32_t index)
{
    const uint16_t *r = index == 0 ? p->calib->reg_config0 : p->calib->reg_config1;
    // Copied field by field because the table's order differs from the struct's: the colour limits
    // come last here, minimum first.
    out->GrayZoneTopK = r[0];
    out->GrayZoneTopB = r[1];
    out->GrayZoneBottomK = r[2];
    out->GrayZoneBottomB = r[3];
    out->GrayZoneLeftK = r[4];
    out->GrayZoneLeftB = r[5];
    out->GrayZoneRightK = r[6];
    out->GrayZoneRightB = r[7];
    out->MinColorValue = r[8];
    out->MaxColorValue = r[9];
    return 0;
}

int awb_core_deinit(awb_core_state_t *p)
{
    awb_mem_proc_free(p, p->blk_list);
    awb_mem_proc_free(p, p->stat_prev);
    awb_mem_proc_free(p, p->stat_cur);
    p->blk_list = nullptr;
    p->stat_prev = p->stat_cur = nullptr;
    // A failed destroy is only logged; the handle is cleared regardless, so a repeated call does
    // not destroy it twice.
    if (p->mutex != nullptr && os_mutex_destroy(p->mutex) != 0)
        ISP_LOGE("fw", "mutex destroy fail\n");
    p->mutex = nullptr;
    return 0;
}
