#include "algo/blocks/gamma_adapter.h"

#include <cstring>

#include "algo/algo_types.h"
#include "algo/blocks/block_adapter.h"
#include "algo/core/gamma_core.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/gamma.h"
#include "msg/virtqueue.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

#define GAMMA_TAG "algo_gamma"

// The top of a curve point: the block's points are 10-bit.
constexpr uint32_t GAMMA_POINT_MAX = 1023;

static_assert(GAMMA_REG_WORDS == GAMMA_LUT_NUM && GAMMA_CURVE_POINTS == GAMMA_CORE_POINTS,
              "register curve of the gamma entry");
static_assert(sizeof(gamma_calib_t) == ALGO_TUNING_GAMMA_FLOW, "gamma flow block size");
static_assert(sizeof(Gamma_dynamic_out) <= ALGO_MD_GAMMA_REC_BYTES, "core output inside a staging record");
static_assert(sizeof(tone_map_t) == ALGO_MD_TONEMAP_BYTES, "tone map section");
static_assert(sizeof(fd_pos_t) == sizeof(gamma_dynamic_in_t::reserved), "face record in the core's input");

const uint16_t gamma_knot_x[GAMMA_KNOTS] = {0,   4,   8,   16,  24,  32,  40,  48,  64,  80,  96,
                                            112, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416,
                                            448, 480, 512, 576, 640, 704, 768, 832, 896, 960, 1024};

static const char k_no_out[] = "algo gamma out is NULL\n";

int gamma_convert(uint32_t *reg_in, const uint32_t *curve)
{
    if (reg_in == nullptr || curve == nullptr) {
        ISP_LOGE(GAMMA_TAG, "%s", k_no_out);
        return -1;
    }
    for (uint32_t c = 0; c < 3; c++) {
        for (uint32_t k = 0; k < GAMMA_KNOTS; k++) {
            reg_in[c * GAMMA_KNOTS + k] = curve[gamma_knot_x[k] / 4];
        }
    }
    return 0;
}

int gamma_tonemap_convert(uint32_t *reg_out, const uint32_t *curves)
{
    if (reg_out == nullptr || curves == nullptr) {
        ISP_LOGE(GAMMA_TAG, "%s", k_no_out);
        return -1;
    }
    for (uint32_t c = 0; c < 3; c++) {
        for (uint32_t k = 0; k < GAMMA_KNOTS; k++) {
            reg_out[c * GAMMA_KNOTS + k] = curves[c * GAMMA_CURVE_POINTS + gamma_knot_x[k] / 4];
        }
    }
    return 0;
}

float gamma_linear_interp(float x, float x0, float y0, float x1, float y1)
{
    if (x0 >= x1) {
        return 0.0f;
    }
    if (x < x0) {
        return y0;
    }
    if (x > x1) {
        return y1;
    }
    return (x - x0) * (y1 - y0) / (x1 - x0) + y0;
}

int gamma_tonemap_curve_to_curve_convert(gamma_pair_t *grid, const gamma_pair_t *curve_in, uint32_t count)
{
    if (curve_in == nullptr || grid == nullptr) {
        ISP_LOGE(GAMMA_TAG, "algo curve_in is NULL\n");
        return -1;
    }
    // A curve holds 257 pairs: a larger count would read past it.
    if (count > GAMMA_CURVE_POINTS) {
        count = GAMMA_CURVE_POINTS;
    }
    for (uint32_t i = 0; count != 0 && i < GAMMA_CURVE_POINTS; i++) {
        const float x = grid[i].in;
        for (uint32_t j = 1; j < count; j++) {
            if (curve_in[j].in > x) {
                grid[i].out =
                    gamma_linear_interp(x, curve_in[j - 1].in, curve_in[j - 1].out, curve_in[j].in, curve_in[j].out);
                break;
            }
        }
    }
    grid[GAMMA_CURVE_POINTS - 1].out = 1.0f;
    return 0;
}

// A grid output as a 10-bit value. Outputs outside 0..1 (or not a number)
// have no defined integer conversion and would not fit the curve's 10-bit
// points: they are held to the curve's range.
static uint32_t out_to_code(float out)
{
    if (!(out > 0.0f)) {
        return 0;
    }
    if (out >= 1.0f) {
        return 1023;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(out * 1023.0));
}

int gamma_tonemap_cmd_to_core_convert(uint32_t *curves, gamma_pair_t *grid, const tone_map_t *tone_map)
{
    if (curves == nullptr || grid == nullptr || tone_map == nullptr) {
        ISP_LOGE(GAMMA_TAG, "%s", k_no_out);
        return -1;
    }
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS - 1; i++) {
        grid[i].in = static_cast<float>(i * 4.0) / 1023.0f;
    }
    grid[GAMMA_CURVE_POINTS - 1].in = 1.0f;
    const gamma_pair_t *in[3] = {tone_map->cuver_red, tone_map->cuver_green, tone_map->cuver_blue};
    for (uint32_t c = 0; c < 3; c++) {
        if (gamma_tonemap_curve_to_curve_convert(grid, in[c], tone_map->count) != 0) {
            ISP_LOGE(GAMMA_TAG, "'%s' failed (channel %d)\n",
                     "gamma_tonemap_curve_to_curve_convert(tonemap_gamma, curve_in, tone_map->count)", (int)c);
            return -1;
        }
        for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
            curves[c * GAMMA_CURVE_POINTS + i] = out_to_code(grid[i].out);
        }
    }
    return 0;
}

void gamma_curve_to_tonemap(const uint32_t *curve, tone_map_t *tone_map)
{
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS - 1; i++) {
        const gamma_pair_t p = {static_cast<float>(i * 4.0) / 1023.0f, static_cast<float>(curve[i] / 1023.0)};
        tone_map->cuver_red[i] = p;
    }
    tone_map->cuver_red[GAMMA_CURVE_POINTS - 1] = {1.0f, 1.0f};
    tone_map->count = GAMMA_CURVE_POINTS;
    memcpy(tone_map->cuver_green, tone_map->cuver_red, sizeof(tone_map->cuver_red));
    memcpy(tone_map->cuver_blue, tone_map->cuver_red, sizeof(tone_map->cuver_red));
}

namespace {

constexpr uint32_t CMD_RESUME_3A = 38;
constexpr uint32_t CMD_PANORAMA_LOCK = 45;
constexpr uint32_t CMD_CONTRAST = 48;
constexpr uint32_t CMD_BRIGHTNESS = 49;
constexpr uint32_t CMD_LOCK_A = 57;
constexpr uint32_t CMD_LOCK_B = 58;
constexpr uint32_t CMD_MMI_TEST = 68;
constexpr uint32_t CMD_LPD_ON = 77;
constexpr uint32_t CMD_LPD_MODE = 78;
constexpr uint32_t CMD_LPD_CURVE = 79;
constexpr uint32_t CMD_DAMPING = 80;
constexpr uint32_t CMD_TONEMAP_MODE = 112;
constexpr uint32_t CMD_TONEMAP_CURVE = 113;
constexpr uint32_t CMD_TONEMAP_FORCE = 123;

constexpr uint32_t GAMMA_LEVELS = 5;
constexpr uint32_t GAMMA_FIRST_HALF = 129;
constexpr uint32_t GAMMA_SECOND_HALF = 128;

// Live-tuning curve records: 0 empty, 1 first half loaded, 2 complete.
constexpr uint32_t LPD_EMPTY = 0, LPD_HALF = 1, LPD_COMPLETE = 2;
struct lpd_curve {
    uint32_t state;
    uint16_t values[GAMMA_CURVE_POINTS];
};
enum gamma_type_e : uint32_t { GAMMA_CURVE_H = 0, GAMMA_CURVE_M = 1, GAMMA_CURVE_L = 2, GAMMA_CURVE_STD = 3 };

struct gamma_tags_t {
    uint32_t enable;
    uint32_t lock;
    int32_t manual_contrast;
    int32_t manual_brightness;
    uint32_t tonemap_force;
    uint32_t tonemap_mode;
    tone_map_t tone_map;
    uint32_t tonemap_gamma_out[3 * GAMMA_CURVE_POINTS];
    uint32_t tonemap_out_for_procraw[3 * GAMMA_CURVE_POINTS];
    gamma_pair_t tonemap_gamma[GAMMA_CURVE_POINTS];
};

struct gamma_reg_in_t {
    uint32_t reg_in[GAMMA_REG_WORDS];
    Gamma_dynamic_out dynamic_out[1];  // the core's output
};

struct gamma_priv_t {
    gamma_calib_t calib_data[ALGO_INST_NUM][ALGO_TUNING_FLOWS];
    gamma_reg_in_t gamma_reg_in;
    uint8_t gamma_md[2][ALGO_MD_GAMMA_REC_BYTES];  // staging: the first is latched, the second stays zero
    gamma_dynamic_in_t gamma_dynamic_in[ALGO_STATE_NUM];
    uint32_t ae_table[ALGO_STATE_NUM][ALGO_AE_TABLE_WORDS];
    gamma_tags_t gamma_tags;
    uint32_t lpd_gamma_on;
    uint32_t lpd_gamma_mode;
    lpd_curve curve_h, curve_m, curve_l, curve_std;
    uint32_t recent_reg_in[GAMMA_REG_WORDS];
    uint32_t control_mode;
    // The worker's own copies of what the main looper's commands change: the
    // tone map a schedule converts, and a tuning curve on its way into the
    // calibration copy.
    tone_map_t schedule_tone_map;
    uint32_t lpd_curve_words[GAMMA_CURVE_POINTS];
    // Each thread's own curve: the worker's schedule and the main looper's
    // prepare and raw processing compute into theirs, write it and publish
    // it to reg_in or recent_reg_in; a thread that stands on either copies
    // it into its own first.
    uint32_t worker_reg_in[GAMMA_REG_WORDS];
    uint32_t main_reg_in[GAMMA_REG_WORDS];
};

// Live-tuning switch, one word for every gamma module.
uint32_t gamma_lpd_enable;
const int32_t ccm_cont_val[GAMMA_LEVELS] = {-128, -64, 0, 64, 128};
const int32_t ccm_brit_val[GAMMA_LEVELS] = {-128, -64, 0, 64, 128};

gamma_priv_t *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<gamma_priv_t *>(h->private_data) : nullptr;
}

bool tonemap_on(const gamma_priv_t *p)
{
    return p->gamma_tags.tonemap_mode == 0 || p->gamma_tags.tonemap_force == 1;
}

// The tone-map path replaces a curve that came from elsewhere (a raw frame's
// metadata) only when forced, or with tone-map mode 0 under manual control.
bool tonemap_path_taken(const gamma_priv_t *p)
{
    return p->gamma_tags.tonemap_force == 1 || (p->control_mode == 0 && p->gamma_tags.tonemap_mode == 0);
}

// A curve point from outside the core (the tuning tool's 16-bit words, a
// request's metadata): one above 1023 would be cut to the low bits of its
// 10-bit register field, so it is held there.
uint32_t gamma_point(uint32_t v)
{
    return v > GAMMA_POINT_MAX ? GAMMA_POINT_MAX : v;
}

// The curve that stands when no new one is computed. Both curves are
// published by the worker and the main looper: the caller gets a whole copy
// of the one that stands in its own buffer.
const uint32_t *standing_curve(gamma_priv_t *p, uint32_t *own)
{
    block_copy_shared(own, tonemap_on(p) ? p->recent_reg_in : p->gamma_reg_in.reg_in, sizeof(p->recent_reg_in));
    return own;
}

// A curve converted in the caller's own buffer becomes the converted curve
// with one masked copy: the worker's schedule and the main looper's raw
// processing both convert one, and both read it.
void publish_reg_in(gamma_priv_t *p, const uint32_t *own)
{
    block_copy_shared(p->gamma_reg_in.reg_in, own, sizeof(p->gamma_reg_in.reg_in));
}

int write_curve(const algo_env_t *env, cfg_tab_t *cfg_tbl, const uint32_t *reg, const char *op)
{
    const uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        const int rc = cfg_tab_set_gamma_out(i, cfg_tbl, reg);
        if (rc != 0) {
            ISP_LOG_FAILED_AT(GAMMA_TAG, op, "cfg_tab_set_gamma_out(i, cfg_tbl, reg_in)");
            return rc;
        }
    }
    return 0;
}

// Writes a curve computed in the caller's own buffer, then makes it
// the standing one with one masked copy, so that the other thread neither
// rewrites it half-way through this write nor reads half of it.
int write_standing_curve(gamma_priv_t *p, const algo_env_t *env, cfg_tab_t *cfg_tbl, const uint32_t *own,
                         const char *op)
{
    const int rc = write_curve(env, cfg_tbl, own, op);
    block_copy_shared(p->recent_reg_in, own, sizeof(p->recent_reg_in));
    return rc;
}

int write_bypass(const algo_env_t *env, cfg_tab_t *cfg_tbl, uint32_t bypass, const char *op)
{
    const uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        const int rc = cfg_tab_set_gamma_bypass(i, cfg_tbl, bypass);
        if (rc != 0) {
            ISP_LOG_FAILED_AT(GAMMA_TAG, op, "cfg_tab_set_gamma_bypass(i, cfg_tbl, bypass)");
            return rc;
        }
    }
    return 0;
}

// The application's tone map, with the contrast and brightness steps, sampled into reg.
int tonemap_path(gamma_priv_t *p, const tone_map_t *tone_map, uint32_t *curves, uint32_t *reg, const char *op)
{
    gamma_tags_t &t = p->gamma_tags;
    if (gamma_tonemap_cmd_to_core_convert(curves, t.tonemap_gamma, tone_map) != 0) {
        ISP_LOG_FAILED_AT(GAMMA_TAG, op, "gamma_tonemap_cmd_to_core_convert(tonemap_gamma_out, tonemap_gamma, &tone_map)");
        return -1;
    }
    for (uint32_t c = 0; c < 3; c++) {
        TuningBritCont(reinterpret_cast<int32_t *>(&curves[c * GAMMA_CURVE_POINTS]), t.manual_brightness,
                       t.manual_contrast);
    }
    return gamma_tonemap_convert(reg, curves);
}

int gamma_enable(algo_handle_t *handle, uint32_t instance, uint32_t value, cfg_tab_t *cfg_tbl, uint32_t algo_flow)
{
    gamma_priv_t *p = priv_of(handle);
    p->gamma_tags.enable = value;
    return write_bypass(block_env(handle, instance, algo_flow), cfg_tbl, value != 0 ? 0 : 1, __func__);
}

int gamma_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No slot to fill, no record to read, or an instance past inst_map.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        return -1;
    }
    const int acq = block_handle_acquire(handle, sizeof(gamma_priv_t));
    if (acq < 0) {
        return -1;
    }
    gamma_priv_t *p = priv_of(*handle);
    if (acq == BLOCK_HANDLE_CREATED) {
        p->gamma_tags.tonemap_mode = 1;
        for (uint32_t c = 0; c < 3; c++) {
            for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
                p->gamma_tags.tonemap_gamma_out[c * GAMMA_CURVE_POINTS + i] = i < 256 ? 4 * i : 1023;
            }
        }
        p->control_mode = 1;
    } else {
        ISP_LOGI(GAMMA_TAG, "gamma algo handle already exits!\n");
    }
    (*handle)->inst_map[instance] = inst;
    (void)block_copy_tuning(p->calib_data[instance], inst->chromatix, ALGO_TUNING_GAMMA,
                            sizeof(p->calib_data[instance]));
    p->gamma_tags.enable = 1;
    p->lpd_gamma_on = 1;
    p->curve_h.state = p->curve_m.state = p->curve_l.state = p->curve_std.state = LPD_EMPTY;
    return 0;
}

int gamma_release_core(void **slot)
{
    auto *ctx = static_cast<gamma_core_ctx_t *>(*slot);
    const int rc = gamma_core_deinit(&ctx);
    *slot = ctx;
    return rc;
}

int gamma_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return 0;
    }
    if (block_core_deinit_all(*handle, gamma_release_core, 0) != 0) {
        ISP_LOG_FAILED(GAMMA_TAG, "gamma_core_deinit(&algo_context)");
    }
    (void)block_handle_release(handle);
    return 0;
}

int gamma_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t algo_flow, uint32_t core_flow,
                  uint32_t first_prepare)
{
    gamma_priv_t *p = priv_of(handle);
    const algo_env_t *env = p != nullptr && instance < ALGO_INST_NUM && algo_flow < ALGO_FLOW_NUM
                                ? block_env(handle, instance, algo_flow)
                                : nullptr;
    // No record (or indices past the contexts), or a core flow past the four blocks.
    if (env == nullptr || core_flow >= ALGO_TUNING_FLOWS) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    ISP_LOGI(GAMMA_TAG, "gamma prepare instance %d, algo_flow %d, core_flow %d, pipe_selection %d\n", (int)instance,
             (int)algo_flow, (int)core_flow, (int)env->pipe_selection);
    auto *ctx = static_cast<gamma_core_ctx_t *>(handle->algo_context[instance][algo_flow]);
    int rc;
    if (ctx == nullptr) {
        rc = gamma_core_init(&ctx, &p->calib_data[instance][core_flow]);
        if (rc != 0) {
            ISP_LOG_FAILED(GAMMA_TAG, "gamma_core_init(&algo_context, &calib_data)");
            return rc;
        }
        if (ctx == nullptr) {
            BLOCK_BAD_PTR(GAMMA_TAG, ctx);
            return -1;
        }
        handle->algo_context[instance][algo_flow] = ctx;
    } else if (first_prepare != 0) {
        rc = gamma_core_set_calib_param(ctx, &p->calib_data[instance][core_flow]);
        if (rc != 0) {
            ISP_LOG_FAILED(GAMMA_TAG, "gamma_core_set_calib_param(algo_context, &calib_data)");
            return rc;
        }
    }
    if (gamma_core_contset(ctx, p->gamma_tags.manual_contrast) != 0) {
        ISP_LOG_FAILED(GAMMA_TAG, "gamma_core_contset(algo_context, manual_contrast)");
    }
    if (gamma_core_britset(ctx, p->gamma_tags.manual_brightness) != 0) {
        ISP_LOG_FAILED(GAMMA_TAG, "gamma_core_britset(algo_context, manual_brightness)");
    }
    rc = gamma_enable(handle, instance, p->gamma_tags.enable, cfg_tbl, algo_flow);
    if (rc != 0) {
        ISP_LOG_FAILED(GAMMA_TAG, "gamma_enable(handle, instance, enable, cfg_tbl, algo_flow)");
        return rc;
    }
    if (p->control_mode != 0 && p->gamma_tags.tonemap_force != 1) {
        return 0;
    }
    if (tonemap_on(p)) {
        rc = tonemap_path(p, &p->gamma_tags.tone_map, p->gamma_tags.tonemap_gamma_out, p->main_reg_in, __func__);
        return rc != 0 ? rc : write_standing_curve(p, env, cfg_tbl, p->main_reg_in, __func__);
    }
    block_copy_shared(p->main_reg_in, p->gamma_reg_in.reg_in, sizeof(p->main_reg_in));
    if (p->main_reg_in[2] != 0) {
        return write_curve(env, cfg_tbl, p->main_reg_in, __func__);
    }
    rc = gamma_tonemap_convert(p->main_reg_in, p->gamma_tags.tonemap_gamma_out);
    return rc != 0 ? rc : write_standing_curve(p, env, cfg_tbl, p->main_reg_in, __func__);
}

// A complete tuning curve replaces a curve of the calibration copy, which the
// main looper's prepare hands to the core and its tuning update rewrites: the
// curve goes in with one masked copy, so they take it whole or not at all.
void replace_calib_curve(gamma_priv_t *p, gamma_calib_t *flow0, uint32_t offset, lpd_curve *c)
{
    if (c->state != LPD_COMPLETE) {
        return;
    }
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
        p->lpd_curve_words[i] = c->values[i];
    }
    block_copy_shared(flow0->bytes + offset, p->lpd_curve_words, sizeof(p->lpd_curve_words));
    c->state = LPD_EMPTY;
}

int gamma_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                       uint32_t schedule_flag)
{
    gamma_priv_t *p = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No record to take the pipes from, or no parameter table to read.
    if (p == nullptr || env == nullptr || pt == nullptr) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    gamma_dynamic_in_t &in = p->gamma_dynamic_in[state];
    algo_convert_ae_table(p->ae_table[state], pt->tbl_ae, instance);
    in.expo = p->ae_table[state];
    in.lum_stat = pt->stat3a.ae_hist;
    in.face = reinterpret_cast<const uint32_t *>(&pt->ae_gamma);
    in.gain = reinterpret_cast<const uint8_t *>(&pt->tbl_drc.drc_fw_out_stat);
    in.full_output = 0;
    if (p->gamma_tags.lock == 1) {
        return write_curve(env, cfg_tbl, standing_curve(p, p->worker_reg_in), __func__);
    }
    memset(in.reserved, 0, sizeof(in.reserved));
    memcpy(in.reserved, &pt->tbl_fd.facePosCrop, sizeof(in.reserved));
    const uint32_t on = gamma_lpd_enable == 1 ? p->lpd_gamma_on : p->gamma_tags.enable;
    int rc = write_bypass(env, cfg_tbl, on != 0 ? 0 : 1, __func__);
    if (rc != 0 || on == 0) {
        return rc;
    }
    Gamma_dynamic_out *out = &p->gamma_reg_in.dynamic_out[0];
    uint32_t *Gamma_out = out->curve;
    if (gamma_lpd_enable == 1) {
        if (p->lpd_gamma_mode == 1 && p->curve_std.state == LPD_COMPLETE) {
            for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
                Gamma_out[i] = gamma_point(p->curve_std.values[i]);
            }
            (void)gamma_convert(p->worker_reg_in, Gamma_out);
            publish_reg_in(p, p->worker_reg_in);
            p->curve_std.state = LPD_EMPTY;
            return write_curve(env, cfg_tbl, p->worker_reg_in, __func__);
        }
        if (p->lpd_gamma_mode != 1) {
            gamma_calib_t *flow0 = &p->calib_data[instance][0];
            replace_calib_curve(p, flow0, ALGO_TUNING_GAMMA_CURVE0, &p->curve_h);
            replace_calib_curve(p, flow0, ALGO_TUNING_GAMMA_CURVE1, &p->curve_m);
            replace_calib_curve(p, flow0, ALGO_TUNING_GAMMA_CURVE2, &p->curve_l);
        }
    }
    rc = gamma_core_exec(static_cast<gamma_core_ctx_t *>(handle->algo_context[instance][state]), schedule_flag, &in,
                         out);
    if (rc != 0) {
        ISP_LOG_FAILED(GAMMA_TAG, "gamma_core_exec(algo_context, schedule_flag, &gamma_dynamic_in, &Gamma_dynamic_out)");
        return rc;
    }
    if (!tonemap_on(p)) {
        (void)gamma_convert(p->worker_reg_in, Gamma_out);
        publish_reg_in(p, p->worker_reg_in);
    } else {
        // The main looper's commands and metadata step change the tone map
        // while the worker runs: the schedule converts a whole copy of it.
        block_copy_shared(&p->schedule_tone_map, &p->gamma_tags.tone_map, sizeof(p->schedule_tone_map));
        rc = tonemap_path(p, &p->schedule_tone_map, p->gamma_tags.tonemap_gamma_out, p->worker_reg_in, __func__);
        if (rc != 0) {
            return rc;
        }
    }
    return write_standing_curve(p, env, cfg_tbl, p->worker_reg_in, __func__);
}

int gamma_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                   uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    (void)algo_flow;
    gamma_priv_t *p = priv_of(handle);
    // Missing tables are refused where a frame reads or writes them.
    if (p == nullptr) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    if (p->control_mode == 0 && p->gamma_tags.tonemap_mode == 1) {
        return 0;
    }
    if (state != CAMERA_STATE_PREVIEW) {
        // Only the capture state indexes by the instance: past the two
        // instances it would read and write outside the tables.
        if (instance >= ALGO_INST_NUM) {
            BLOCK_BAD_PTR(GAMMA_TAG, handle);
            return -1;
        }
        if (gamma_sub_schedule(handle, block_pt(pt, instance),
                               block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE), instance, CAMERA_STATE_CAPTURE,
                               schedule_flag) != 0) {
            ISP_LOG_FAILED(GAMMA_TAG, "gamma_sub_schedule(handle, pt, cfg_tbl, instance, state, schedule_flag)");
        }
        return 0;
    }
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    for (uint32_t i = 0; i < n; i++) {
        // A camera whose init failed (the manager goes on without it) has no record here.
        if (handle->inst_map[i] == nullptr) {
            continue;
        }
        if (i == 1 && handle->inst_map[1]->mono == 1) {
            const int rc = write_curve(block_env(handle, 1, CAMERA_STATE_PREVIEW),
                                       block_table(cfg_tab, 1, CAMERA_STATE_PREVIEW),
                                       standing_curve(p, p->worker_reg_in), __func__);
            if (rc != 0) {
                return rc;
            }
            continue;
        }
        if (gamma_sub_schedule(handle, block_pt(pt, i), block_table(cfg_tab, i, CAMERA_STATE_PREVIEW),
                               i, CAMERA_STATE_PREVIEW, schedule_flag) != 0) {
            ISP_LOG_FAILED(GAMMA_TAG, "gamma_sub_schedule(handle, pt, cfg_tbl, i, state, schedule_flag)");
        }
    }
    return 0;
}

int gamma_process_raw(algo_handle_t *handle, uint32_t *raw_md, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                      uint32_t algo_flow, uint32_t proc_flag)
{
    (void)algo_flow;
    (void)proc_flag;
    gamma_priv_t *p = priv_of(handle);
    const algo_env_t *env = p != nullptr && raw_md != nullptr && instance < ALGO_INST_NUM && state < ALGO_STATE_NUM
                                ? block_env(handle, instance, state)
                                : nullptr;
    // No block, or no record for the instance's mode and pipes.
    if (env == nullptr) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    const uint32_t mono = handle->inst_map[instance]->mono;
    (void)ISP_LOG_PRINTF("%s gamma algo: instance=%d, state=%d, mono_mode=%d\n", __func__, (int)instance, (int)state,
                         (int)mono);
    if (instance == 1 && mono == 1) {
        return write_curve(env, cfg_tbl, standing_curve(p, p->main_reg_in), __func__);
    }
    if (p->gamma_tags.enable == 0) {
        return write_bypass(env, cfg_tbl, 1, __func__);
    }
    int rc = write_bypass(env, cfg_tbl, 0, __func__);
    if (rc != 0) {
        return rc;
    }
    uint32_t curve[GAMMA_CURVE_POINTS];
    memcpy(curve, reinterpret_cast<const uint8_t *>(raw_md) + ALGO_MD_GAMMA, sizeof(curve));
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
        curve[i] = gamma_point(curve[i]);
    }
    (void)gamma_convert(p->main_reg_in, curve);
    publish_reg_in(p, p->main_reg_in);
    rc = write_curve(env, cfg_tbl, p->main_reg_in, __func__);
    if (rc != 0) {
        return rc;
    }
    if (tonemap_path_taken(p)) {
        // The tone-map curve becomes the standing one, as in the schedule.
        rc = tonemap_path(p, &p->gamma_tags.tone_map, p->gamma_tags.tonemap_out_for_procraw, p->main_reg_in,
                          __func__);
        return rc != 0 ? rc : write_standing_curve(p, env, cfg_tbl, p->main_reg_in, __func__);
    }
    return 0;
}

int gamma_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int gamma_update_status(algo_handle_t *handle, uint32_t flag)
{
    gamma_priv_t *p = priv_of(handle);
    if (p != nullptr && flag != 0) {
        block_copy_shared(p->gamma_md[0], &p->gamma_reg_in.dynamic_out[0], sizeof(Gamma_dynamic_out));
    }
    return 0;
}

int gamma_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    (void)md;
    gamma_priv_t *p = priv_of(handle);
    if (p == nullptr || raw_md == nullptr) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    // The staging records go first: the second (never filled) reaches into
    // the tone map's section, and the tone map is what the block must carry there.
    block_md_put(raw_md, ALGO_MD_GAMMA, p->gamma_md, ALGO_MD_GAMMA_BYTES);
    if (!tonemap_on(p)) {
        uint32_t staged[GAMMA_CURVE_POINTS];
        memcpy(staged, p->gamma_md[0], sizeof(staged));
        gamma_curve_to_tonemap(staged, &p->gamma_tags.tone_map);
    }
    block_md_put(raw_md, ALGO_MD_TONEMAP, &p->gamma_tags.tone_map, ALGO_MD_TONEMAP_BYTES);
    block_md_put(raw_md, ALGO_MD_GAMMA_EXT, p->gamma_md[0] + 4 * GAMMA_CURVE_POINTS, ALGO_MD_GAMMA_EXT_BYTES);
    return 0;
}

int gamma_update_calibration(algo_handle_t *handle, uint32_t instance, const void *block)
{
    gamma_priv_t *p = priv_of(handle);
    // An instance past the two copies has none.
    if (p == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    // A missing block gives -1: nothing to copy from.
    return block_copy_tuning(p->calib_data[instance], block, ALGO_TUNING_GAMMA, sizeof(p->calib_data[instance]));
}

// Commands 48 and 49: a level of the step table, given to every active instance's preview core.
int set_step(algo_handle_t *handle, const void *params, const int32_t *table, int32_t *step, bool contrast, const char *op)
{
    const uint8_t level = static_cast<const uint8_t *>(params)[0];
    // Five levels: a larger one would read past the step table.
    if (level >= GAMMA_LEVELS) {
        ISP_LOGE_AT(GAMMA_TAG, op, "level %d out of range\n", (int)level);
        return -1;
    }
    *step = table[level];
    const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
    for (uint32_t i = 0; i < n; i++) {
        auto *ctx = static_cast<gamma_core_ctx_t *>(handle->algo_context[i][0]);
        if (ctx == nullptr) {
            ALGO_BAD_PTR_AT(GAMMA_TAG, op, ctx);
            return -1;
        }
        const int rc = contrast ? gamma_core_contset(ctx, *step) : gamma_core_britset(ctx, *step);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

int gamma_set_contrast_cmd(algo_handle_t *handle, const void *params)
{
    return set_step(handle, params, ccm_cont_val, &priv_of(handle)->gamma_tags.manual_contrast, true, __func__);
}

int gamma_set_brightness_cmd(algo_handle_t *handle, const void *params)
{
    return set_step(handle, params, ccm_brit_val, &priv_of(handle)->gamma_tags.manual_brightness, false, __func__);
}

lpd_curve *lpd_record(gamma_priv_t *p, uint32_t type)
{
    switch (type) {
    case GAMMA_CURVE_H:
        return &p->curve_h;
    case GAMMA_CURVE_M:
        return &p->curve_m;
    case GAMMA_CURVE_L:
        return &p->curve_l;
    case GAMMA_CURVE_STD:
        return &p->curve_std;
    default:
        return nullptr;
    }
}

void log_half_error(uint32_t type, uint32_t half, const char *op)
{
    if (half == 0) {
        switch (type) {
        case GAMMA_CURVE_H:
            ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_h former half curve error\n");
            break;
        case GAMMA_CURVE_M:
            ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_m former half curve error\n");
            break;
        case GAMMA_CURVE_L:
            ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_l former half curve error\n");
            break;
        default:
            ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_std former half curve error\n");
            break;
        }
        return;
    }
    switch (type) {
    case GAMMA_CURVE_H:
        // curve_h has the one line for both halves.
        ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_h former half curve error\n");
        break;
    case GAMMA_CURVE_M:
        ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_m later half curve error\n");
        break;
    case GAMMA_CURVE_L:
        ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_l later half curve error\n");
        break;
    default:
        ISP_LOGE_AT(GAMMA_TAG, op, "gamma curve_std later half curve error\n");
        break;
    }
}

void log_segment_error(uint32_t type, uint32_t half, const char *op)
{
    switch (type) {
    case GAMMA_CURVE_H:
        ISP_LOGE_AT(GAMMA_TAG, op, "no segment of gamma curve_h segment = [%d]\n", (int)half);
        break;
    case GAMMA_CURVE_M:
        ISP_LOGE_AT(GAMMA_TAG, op, "no segment of gamma curve_m segment = [%d]\n", (int)half);
        break;
    case GAMMA_CURVE_L:
        ISP_LOGE_AT(GAMMA_TAG, op, "no segment of gamma curve_l segment = [%d]\n", (int)half);
        break;
    default:
        ISP_LOGE_AT(GAMMA_TAG, op, "no segment of gamma curve_c segment = [%d]\n", (int)half);
        break;
    }
}

int gamma_process_curve_cmd(gamma_priv_t *p, const void *params)
{
    const uint32_t gamma_type = block_param_word(params, 0);
    const uint32_t gamma_curve_pn = block_param_word(params, 4);
    ISP_LOGI(GAMMA_TAG, "[gamma_process_curve_cmd][gamma_type][%d]\n", (int)gamma_type);
    ISP_LOGI(GAMMA_TAG, "[gamma_process_curve_cmd][gamma_curve_pn][%d]\n", (int)gamma_curve_pn);
    lpd_curve *c = lpd_record(p, gamma_type);
    if (c == nullptr) {
        ISP_LOGE(GAMMA_TAG, "subcmd gamma curve type error,type = %d\n", (int)gamma_type);
        return -1;
    }
    const uint8_t *values = static_cast<const uint8_t *>(params) + 8;
    if (gamma_curve_pn == 0) {
        if (c->state != LPD_EMPTY) {
            log_half_error(gamma_type, 0, __func__);
            return -1;
        }
        memcpy(c->values, values, GAMMA_FIRST_HALF * sizeof(uint16_t));
        c->state = LPD_HALF;
    } else if (gamma_curve_pn == 1) {
        if (c->state != LPD_HALF) {
            log_half_error(gamma_type, 1, __func__);
            return -1;
        }
        memcpy(&c->values[GAMMA_FIRST_HALF], values, GAMMA_SECOND_HALF * sizeof(uint16_t));
        c->state = LPD_COMPLETE;
    } else {
        log_segment_error(gamma_type, gamma_curve_pn, __func__);
        return -1;
    }
    return 0;
}

// The tone map arrives by an address of the application's: it is read only
// from inside the buffers the application mapped, and only whole.
int gamma_process_tonemap_curve_cmd(gamma_priv_t *p, const void *params)
{
    const uint32_t addr = block_param_word(params, 0);
    const void *src = vq_buf_map(addr, sizeof(tone_map_t));
    if (src == nullptr) {
        ISP_LOGE(GAMMA_TAG, "tone map at 0x%x outside the mapped buffers\n", (unsigned)addr);
        return -1;
    }
    // Taken as it comes: a count above the 257 pairs is held there where the
    // curves are made (gamma_tonemap_curve_to_curve_convert).
    memcpy(&p->gamma_tags.tone_map, src, sizeof(tone_map_t));
    return 0;
}

void set_panorama_lock(gamma_priv_t *p, const void *params)
{
    p->gamma_tags.lock = block_param_word(params, 0);
}

void set_mmi_test_gamma(gamma_priv_t *p, const void *params)
{
    p->gamma_tags.enable = block_param_word(params, 0) != 0 ? 1 : 0;
}

void gamma_process_lpd_enable_cmd(const void *params)
{
    gamma_lpd_enable = block_param_word(params, 0);
    if (gamma_lpd_enable != 0) {
        ISP_LOGI(GAMMA_TAG, "gamma_lpd_enable enable\n");
    } else {
        ISP_LOGI(GAMMA_TAG, "gamma_lpd_enable disable\n");
    }
}

// Live tuning: the curve on or off.
void gamma_process_lock_cmd(gamma_priv_t *p, const void *params)
{
    p->lpd_gamma_on = block_param_word(params, 0);
    if (p->lpd_gamma_on != 0) {
        ISP_LOGI(GAMMA_TAG, "gamma enable\n");
    } else {
        ISP_LOGI(GAMMA_TAG, "gamma disable\n");
    }
}

void gamma_process_mode_cmd(gamma_priv_t *p, const void *params)
{
    p->lpd_gamma_mode = block_param_word(params, 0);
    ISP_LOGI(GAMMA_TAG, "gamma mode = %d\n", (int)p->lpd_gamma_mode);
}

// The damping parameter of the main camera's first flow block; the core takes it at its next set-up.
void gamma_process_damping_para_cmd(gamma_priv_t *p, const void *params)
{
    const uint16_t damping_para = static_cast<uint16_t>(block_param_word(params, 0) & 0xffffu);
    memcpy(p->calib_data[0][0].bytes + ALGO_TUNING_GAMMA_DAMPING, &damping_para, sizeof(damping_para));
    ISP_LOGI(GAMMA_TAG, "gamma damping_para = %d\n", (int)damping_para);
}

void gamma_process_tonemap_mode_cmd(gamma_priv_t *p, const void *params)
{
    p->gamma_tags.tonemap_mode = block_param_word(params, 0);
    ISP_LOGI(GAMMA_TAG, "gamma tonemap_mode = %d\n", (int)p->gamma_tags.tonemap_mode);
}

int gamma_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    (void)ack;
    gamma_priv_t *p = priv_of(handle);
    if (p == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(GAMMA_TAG, handle);
        return -1;
    }
    gamma_tags_t &t = p->gamma_tags;
    const uint8_t byte0 = static_cast<const uint8_t *>(params)[0];
    switch (cmd) {
    case BLOCK_CMD_CAPTURE_START: {
        const uint32_t mode = block_capture_mode(params);
        if (mode == BLOCK_CAPTURE_PANORAMA || mode == BLOCK_CAPTURE_MFNR) {
            t.lock = 1;
        }
        break;
    }
    case BLOCK_CMD_CAPTURE_STOP:
    case CMD_RESUME_3A:
        t.lock = 0;
        break;
    case CMD_PANORAMA_LOCK:
        set_panorama_lock(p, params);
        break;
    case CMD_CONTRAST:
    case CMD_BRIGHTNESS: {
        const bool contrast = cmd == CMD_CONTRAST;
        const int rc = contrast ? gamma_set_contrast_cmd(handle, params) : gamma_set_brightness_cmd(handle, params);
        if (rc != 0) {
            ISP_LOG_FAILED(GAMMA_TAG, contrast ? "gamma_set_contrast_cmd(handle, params)"
                                               : "gamma_set_brightness_cmd(handle, params)");
            // A level outside the step table is refused.
            if (byte0 >= GAMMA_LEVELS) {
                return -1;
            }
        }
        break;
    }
    case CMD_LOCK_A:
    case CMD_LOCK_B:
        t.lock = 1;
        break;
    case CMD_MMI_TEST:
        set_mmi_test_gamma(p, params);
        break;
    case SUBCMD_LPD_ENABLE:
        gamma_process_lpd_enable_cmd(params);
        break;
    case CMD_LPD_ON:
        gamma_process_lock_cmd(p, params);
        break;
    case CMD_LPD_MODE:
        gamma_process_mode_cmd(p, params);
        break;
    case CMD_LPD_CURVE:
        if (gamma_process_curve_cmd(p, params) != 0) {
            ISP_LOG_FAILED(GAMMA_TAG, "gamma_process_curve_cmd(handle, params)");
        }
        break;
    case CMD_DAMPING:
        gamma_process_damping_para_cmd(p, params);
        break;
    case CMD_TONEMAP_MODE:
        gamma_process_tonemap_mode_cmd(p, params);
        break;
    case CMD_TONEMAP_CURVE:
        if (gamma_process_tonemap_curve_cmd(p, params) != 0) {
            ISP_LOG_FAILED(GAMMA_TAG, "gamma_process_tonemap_curve_cmd(handle, params)");
        }
        break;
    case BLOCK_CMD_RUN:
        p->control_mode = byte0;
        break;
    case CMD_TONEMAP_FORCE:
        t.tonemap_force = byte0;
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

const algo_ops_t algo_ops_gamma = {
    gamma_init,        gamma_deinit,        gamma_prepare,   gamma_schedule,           gamma_process_raw,
    gamma_process_tag, gamma_update_status, gamma_update_md, gamma_update_calibration, gamma_process_cmd,
};
