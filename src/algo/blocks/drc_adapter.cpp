// Dynamic-range module (drc, id 16, back end): runs the dynamic-range core on
// the back end's block statistics and the AE histogram, writes the tone
// curves into the back end's dynamic-range entries, and keeps the last curves
// for the manager to re-apply to every configuration table it refreshes.
// A monochrome second camera takes the first camera's curve; the lock
// commands freeze the output; tone-map mode 0 bypasses the block.
#include <cstring>

#include "algo/algo_services.h"
#include "algo/blocks/block_adapter.h"
#include "algo/core/drc_core.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/drc.h"

#define DRC_TAG "algo_drc"

#define DRC_CMD_UNLOCK 38u
#define DRC_CMD_PANORAMA_LOCK 45u
#define DRC_CMD_LOCK_A 57u
#define DRC_CMD_LOCK_B 58u
#define DRC_CMD_ENABLE 86u
#define DRC_CMD_MODE 87u
#define DRC_CMD_DAMPING 88u
#define DRC_CMD_TONEMAP_MODE 112u

// One for all cameras: 1 puts the module into tuning-update mode.
uint32_t drc_lpd_enable;

namespace {

constexpr uint32_t ALGO_PIN = 0;               // the schedule's working record
constexpr uint32_t DRC_DAMPING_AT = 2134;      // damping word in the flow-0 tuning block
constexpr uint32_t DRC_TONEMAP_CLEAR_FROM = 34;
constexpr uint32_t DRC_TONEMAP_CLEAR_TO = 67;  // inclusive
constexpr uint32_t DRC_MD_EXT_FROM = 840;

// The core's outputs are the table's records followed by fields the table
// does not read.
static_assert(sizeof(drc_dynamic_out) == 986 && sizeof(cfg_drc_dynamic_out_struct) == 840 &&
                  offsetof(drc_dynamic_out, alpha_scaled) == offsetof(cfg_drc_dynamic_out_struct, alpha) &&
                  offsetof(drc_dynamic_out, curve_a) == offsetof(cfg_drc_dynamic_out_struct, rathl_high) &&
                  offsetof(drc_dynamic_out, avermat) == offsetof(cfg_drc_dynamic_out_struct, avermat),
              "dynamic output starts with the table's record");
static_assert(sizeof(drc_core_basic_out_t) == 88 && sizeof(cfg_drc_basic_out_struct) == 80 &&
                  offsetof(drc_core_basic_out_t, inv_area) == offsetof(cfg_drc_basic_out_struct, buf_word) &&
                  offsetof(drc_core_basic_out_t, width_m1) == offsetof(cfg_drc_basic_out_struct, frm_width),
              "basic output starts with the table's record");
static_assert(sizeof(drc_hw_state_t) == sizeof(drc_update_t), "block statistics per pipe");

struct drc_md_t {
    struct drc_dynamic_out drc_dynamic_out[ALGO_INST_NUM];
    drc_hw_state_t hw_state0;
    uint8_t unused[1024];
    struct drc_fw_out_stat drc_fw_out_stat;
    uint8_t spare[64];
};
static_assert(offsetof(drc_md_t, hw_state0) == 1972 && offsetof(drc_md_t, drc_fw_out_stat) == 4020 &&
                  sizeof(drc_md_t) == ALGO_MD_DRC_BYTES,
              "dynamic-range metadata record");

struct drc_run_status_t {
    drc_basic_cfg_t isp_fw_basic_cfg;
    drc_dynamic_in_t isp_fw_dynamic_cfg;
    uint8_t scratch[284];
    drc_core_basic_out_t drc_basic_out[BLOCK_PIPES];
};

struct drc_priv_t {
    uint8_t calib_data[ALGO_INST_NUM][ALGO_CORE_FLOW_NUM][ALGO_TUNING_DRC_FLOW];
    drc_run_status_t drc_status[ALGO_STATE_NUM];
    drc_hw_state_t drc_hw_state[BLOCK_PIPES];
    drc_md_t drc_md[2];
    drc_dynamic_out drc_updated[ALGO_INST_NUM];
    uint32_t panorama_lock;
    uint32_t drc_enable;
    uint32_t damping_para;
    uint32_t tonemap_mode;
    uint32_t drc_run;
};

drc_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<drc_priv_t *>(handle->private_data) : nullptr;
}

drc_core_ctx_t *core_of(algo_handle_t *handle, uint32_t instance, uint32_t state)
{
    return static_cast<drc_core_ctx_t *>(handle->algo_context[instance][state]);
}

const drc_calib_t *calib_of(drc_priv_t *priv, uint32_t instance, uint32_t core_flow)
{
    return reinterpret_cast<const drc_calib_t *>(priv->calib_data[instance][core_flow]);
}

bool tuning_held(const drc_priv_t *priv)
{
    return drc_lpd_enable == 1 && priv->drc_enable == 0;
}

// The curves re-applied by the manager to every table it refreshes (main
// looper) while the schedule publishes new ones (worker; the main looper for
// the first configuration): each side copies them whole with interrupts
// masked, so neither sees a curve half of one frame and half of the next.
void publish_updated(drc_priv_t *priv, const drc_dynamic_out *outs)
{
    block_copy_shared(priv->drc_updated, outs, sizeof(priv->drc_updated));
}

// Instance 0's last published curve.
void read_updated(const drc_priv_t *priv, drc_dynamic_out *dst)
{
    block_copy_shared(dst, &priv->drc_updated[0], sizeof(*dst));
}

int drc_set_basic_cfg(const algo_env_t *env, cfg_tab_t *cfg_tbl, const drc_run_status_t *status)
{
    uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        cfg_drc_basic_out_struct rec;
        memcpy(&rec, &status->drc_basic_out[i], sizeof(rec));
        int ret = cfg_tab_set_drc_basic(i, cfg_tbl, &rec);
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "cfg_tab_set_drc_basic(i, cfg_tbl, &drc_status->drc_basic_out[i])");
            return ret;
        }
    }
    return 0;
}

int drc_set_dynamic_cfg(const algo_env_t *env, cfg_tab_t *cfg_tbl, const drc_dynamic_out *out)
{
    uint32_t pipes = block_be_pipes(env);
    cfg_drc_dynamic_out_struct rec;
    memcpy(&rec, out, sizeof(rec));
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_drc_dynamic(i, cfg_tbl, &rec);
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "cfg_tab_set_drc_dynamic(i, cfg_tbl, drc_dynamic_out)");
            return ret;
        }
    }
    return 0;
}

int drc_set_bypass_all(const algo_env_t *env, cfg_tab_t *cfg_tbl, uint32_t drc_bypass)
{
    uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_drc_bypass(i, cfg_tbl, drc_bypass);
        if (ret != 0) {
            ISP_LOG_FAILED_AT(DRC_TAG, "drc_prepare", "cfg_tab_set_drc_bypass(i, cfg_tbl, drc_bypass)");
            return ret;
        }
    }
    return 0;
}

// The block statistics the core reads: the instance's own record. A camera
// whose back end is only the other pipe never has its own record filled by
// drc_update_stat (it keeps them by the preview pipe bits), and would run on
// stale statistics: it reads the record of the pipe it is on.
uint32_t stat_pipe(algo_handle_t *handle, uint32_t instance)
{
    const algo_env_t *env = block_env(handle, instance, CAMERA_STATE_PREVIEW);
    const uint32_t be_bits = BLOCK_BE_PIPE0_BIT | BLOCK_BE_PIPE1_BIT;
    if (env == nullptr || (env->pipe_selection & be_bits) == 0 ||
        (env->pipe_selection & (BLOCK_BE_PIPE0_BIT << instance)) != 0)
        return instance;
    return algo_get_be_pipe_start(env->pipe_selection);
}

// The core's geometry. The stripe record's two overlap words are pairs of
// per-stripe values, p = {p0, p1} and q = {q0, q1}: each stripe's start in the
// image, its width, where its share of the image ends (an image column:
// stripe 0 at w0 - q0, stripe 1 that far on plus w1 - p1 - q1), and stripe
// s's further values {p(s), q(s)}.
void fill_basic_cfg(drc_basic_cfg_t *b, const algo_stripe_t *s)
{
    memset(b, 0, sizeof(*b));
    b->width = (int32_t)s->full_width;
    b->height = (int32_t)s->full_height;
    b->stripes = (int32_t)s->stripe_num;
    const uint16_t *p = &s->overlap[0], *q = &s->overlap[2];
    b->start_x[0] = 0;
    b->end_x[0] = (uint16_t)(s->width[0] - q[0]);
    b->start_x[1] = b->end_x[0];
    b->end_x[1] = (uint16_t)(b->end_x[0] - p[1] + s->width[1] - q[1]);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        b->stripe_w[i] = s->width[i];
        b->ext_a[i] = p[i];
        b->ext_b[i] = q[i];
    }
}

int drc_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(DRC_TAG, "input handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        return -1;
    }
    int got = block_handle_acquire(handle, sizeof(drc_priv_t));
    if (got < 0) {
        return -1;
    }
    drc_priv_t *priv = priv_of(*handle);
    if (got == BLOCK_HANDLE_REUSED) {
        ISP_LOGI(DRC_TAG, "drc algo handle already exits!\n");
    } else {
        priv->drc_enable = 1;
        priv->tonemap_mode = 1;
        priv->drc_run = 1;
    }
    (*handle)->inst_map[instance] = inst;
    (void)block_copy_tuning(priv->calib_data[instance], inst->chromatix, ALGO_TUNING_DRC,
                            ALGO_CORE_FLOW_NUM * ALGO_TUNING_DRC_FLOW);
    return 0;
}

int core_release(void **slot)
{
    drc_core_ctx_t *ctx = static_cast<drc_core_ctx_t *>(*slot);
    int ret = drc_core_deinit(&ctx);
    *slot = ctx;
    return ret;
}

int drc_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, handle);
        return -1;
    }
    int ret = block_core_deinit_all(*handle, core_release, 1);
    if (ret != 0) {
        ISP_LOG_FAILED(DRC_TAG, "drc_core_deinit(&handle->algo_context[i][j])");
        return ret;
    }
    return block_handle_release(handle);
}

int drc_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
                uint32_t update_flag)
{
    drc_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No record to read, or a core flow past the four tuning copies.
    if (priv == nullptr || env == nullptr || core_flow >= ALGO_CORE_FLOW_NUM) {
        BLOCK_BAD_PTR(DRC_TAG, handle);
        return -1;
    }
    drc_run_status_t *drc_status = &priv->drc_status[state];
    uint32_t p = algo_get_be_pipe_start(env->pipe_selection);
    if (drc_lpd_enable == 1 && priv->damping_para != 0) {
        uint16_t d = (uint16_t)priv->damping_para;
        memcpy(priv->calib_data[instance][0] + DRC_DAMPING_AT, &d, sizeof(d));
    }
    int ret;
    if (core_of(handle, instance, state) == nullptr) {
        drc_core_ctx_t *ctx = nullptr;
        ret = drc_core_init(&ctx, calib_of(priv, instance, core_flow));
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "drc_core_init(&handle->algo_context[instance][state], calib)");
            return ret;
        }
        handle->algo_context[instance][state] = ctx;
    } else if (update_flag != 0) {
        ret = drc_core_set_calib_param(core_of(handle, instance, state), calib_of(priv, instance, core_flow));
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "drc_core_set_calib_param(handle->algo_context[instance][state], calib)");
            return ret;
        }
    }
    fill_basic_cfg(&drc_status->isp_fw_basic_cfg, &env->be_stripe);
    // One basic output per stripe from output p on; a lone pipe 1 takes stripe 0's.
    drc_core_basic_out_t out[BLOCK_PIPES] = {};
    ret = drc_core_prepare(core_of(handle, instance, state), &drc_status->isp_fw_basic_cfg, out);
    if (ret != 0) {
        ISP_LOG_FAILED(DRC_TAG, "drc_core_prepare(handle->algo_context[instance][state], &drc_status->isp_fw_basic_cfg, &drc_status->drc_basic_out[p])");
        return ret;
    }
    for (uint32_t s = 0; s + p < BLOCK_PIPES; s++) {
        drc_status->drc_basic_out[s + p] = out[s];
    }
    uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        ret = cfg_tab_set_drc_bypass(i, cfg_tbl, 0);
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "cfg_tab_set_drc_bypass(i, cfg_tbl, 0)");
            return ret;
        }
        cfg_drc_basic_out_struct rec;
        memcpy(&rec, &drc_status->drc_basic_out[i], sizeof(rec));
        ret = cfg_tab_set_drc_basic(i, cfg_tbl, &rec);
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "cfg_tab_set_drc_basic(i, cfg_tbl, &drc_status->drc_basic_out[i])");
            return ret;
        }
    }
    uint32_t drc_bypass = priv->tonemap_mode == 0 ? 1u : 0u;
    return drc_set_bypass_all(env, cfg_tbl, drc_bypass);
}

int drc_sub_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                     uint32_t algo_flow, uint32_t schedule_flag)
{
    drc_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    drc_md_t *md = &priv->drc_md[ALGO_PIN];
    struct drc_dynamic_out *drc_dynamic_out = &md->drc_dynamic_out[instance];
    // No record to take the pipes from, or a flow past the two status records.
    if (env == nullptr || algo_flow >= ALGO_STATE_NUM) {
        BLOCK_BAD_PTR(DRC_TAG, env);
        return -1;
    }
    // The frozen output is applied without reading the parameter table.
    if (priv->panorama_lock == 1) {
        int ret = drc_set_dynamic_cfg(env, cfg_tbl, drc_dynamic_out);
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "drc_set_dynamic_cfg(&handle->inst_map[instance]->env[state], cfg_tbl, drc_dynamic_out)");
        }
        return ret;
    }
    if (pt == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, pt);
        return -1;
    }
    uint32_t ae[ALGO_AE_TABLE_WORDS];
    algo_convert_ae_table(ae, pt->tbl_ae, instance);
    drc_run_status_t *drc_status = &priv->drc_status[algo_flow];
    drc_status->isp_fw_dynamic_cfg.tbl_ae = ae;
    drc_status->isp_fw_dynamic_cfg.hist = pt->stat3a.ae_hist;
    memset(drc_status->scratch, 0, sizeof(drc_status->scratch));
    drc_status->isp_fw_dynamic_cfg.pipe = algo_flow;
    int ret = drc_core_exec(core_of(handle, instance, algo_flow), schedule_flag, &drc_status->isp_fw_dynamic_cfg,
                            &priv->drc_hw_state[stat_pipe(handle, instance)], &pt->tbl_drc.drc_fw_out_stat,
                            drc_dynamic_out);
    drc_status->isp_fw_dynamic_cfg.tbl_ae = nullptr;
    if (ret != 0) {
        ISP_LOG_FAILED(DRC_TAG, "drc_core_exec(handle->algo_context[instance][algo_flow], schedule_flag, &drc_status->isp_fw_dynamic_cfg, &priv->drc_hw_state[instance], &pt->tbl_drc.drc_fw_out_stat, drc_dynamic_out)");
        return ret;
    }
    md->drc_fw_out_stat = pt->tbl_drc.drc_fw_out_stat;
    if (priv->tonemap_mode == 0) {
        memset(reinterpret_cast<uint8_t *>(drc_dynamic_out) + DRC_TONEMAP_CLEAR_FROM, 0,
               DRC_TONEMAP_CLEAR_TO - DRC_TONEMAP_CLEAR_FROM + 1);
    }
    if (!tuning_held(priv)) {
        ret = drc_set_dynamic_cfg(env, cfg_tbl, drc_dynamic_out);
        if (ret != 0) {
            ISP_LOG_FAILED(DRC_TAG, "drc_set_dynamic_cfg(&handle->inst_map[instance]->env[state], cfg_tbl, drc_dynamic_out)");
            return ret;
        }
    }
    return 0;
}

int drc_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag)
{
    drc_priv_t *priv = priv_of(handle);
    // Missing tables are refused where a frame reads or writes them. (The first
    // camera's record may be missing: the preview walk then counts no camera.)
    if (priv == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, handle);
        return -1;
    }
    if (priv->drc_run == 0 && priv->tonemap_mode == 1) {
        return 0;
    }
    if (flow == CAMERA_STATE_PREVIEW) {
        uint32_t count = GET_INST_COUNT(handle->inst_map[0]);
        if (count == 1 || count == 2) {
            for (uint32_t i = 0; i < count; i++) {
                const algo_inst_ctx_t *inst = handle->inst_map[i];
                if (inst != nullptr && inst->mono == 1 && (i & 1u) != 0) {
                    drc_dynamic_out first;
                    read_updated(priv, &first);
                    int ret = drc_set_dynamic_cfg(block_env(handle, i, CAMERA_STATE_PREVIEW),
                                                  block_table(cfg_tab, i, CAMERA_STATE_PREVIEW), &first);
                    if (ret != 0) {
                        ISP_LOG_FAILED(DRC_TAG, "drc_set_dynamic_cfg(&handle->inst_map[i]->env[0], cfg_tbl, priv->drc_updated)");
                        return ret;
                    }
                    continue;
                }
                if (drc_sub_schedule(handle, block_pt(pt_all, i),
                                     block_table(cfg_tab, i, CAMERA_STATE_PREVIEW), i, CAMERA_STATE_PREVIEW, algo_flow,
                                     schedule_flag) != 0) {
                    ISP_LOG_FAILED(DRC_TAG, "drc_sub_schedule(handle, &pt_all[i], cfg_tbl, i, 0, algo_flow, schedule_flag)");
                }
            }
        }
    } else if (instance >= ALGO_INST_NUM || flow >= ALGO_STATE_NUM) {
        // The capture state indexes the tables by the instance and the state:
        // past them it would read and write outside the arrays.
        BLOCK_BAD_PTR(DRC_TAG, handle);
        return -1;
    } else if (drc_sub_schedule(handle, block_pt(pt_all, instance),
                                block_table(cfg_tab, instance, flow), instance, flow, algo_flow, schedule_flag) != 0) {
        ISP_LOG_FAILED(DRC_TAG, "drc_sub_schedule(handle, &pt_all[instance], cfg_tbl, instance, flow, algo_flow, schedule_flag)");
    }
    if (!tuning_held(priv)) {
        publish_updated(priv, priv->drc_md[ALGO_PIN].drc_dynamic_out);
    }
    return 0;
}

int drc_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                    uint32_t algo_flow, uint32_t process_flag)
{
    drc_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No block to read, or no record for the instance's mode and pipes.
    if (priv == nullptr || md_in == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, handle);
        return -1;
    }
    const algo_inst_ctx_t *inst = handle->inst_map[instance];
    int ret;
    if (instance == 1 && inst->mono == 1) {
        drc_dynamic_out first;
        read_updated(priv, &first);
        ret = drc_set_dynamic_cfg(env, cfg_tbl, &first);
    } else {
        const drc_md_t *sec = reinterpret_cast<const drc_md_t *>(reinterpret_cast<const uint8_t *>(md_in) + ALGO_MD_DRC);
        ret = drc_set_dynamic_cfg(env, cfg_tbl, &sec->drc_dynamic_out[instance]);
    }
    if (ret != 0) {
        ISP_LOG_FAILED(DRC_TAG, "drc_set_dynamic_cfg(&handle->inst_map[instance]->env[state], cfg_tbl, drc_dynamic_out)");
    }
    return ret;
}

int drc_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int drc_update_status(algo_handle_t *handle, uint32_t flag)
{
    drc_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, handle);
        return -1;
    }
    if (flag != 0) {
        block_md_latch(priv->drc_md, sizeof(drc_md_t), flag);
        priv->drc_md[1].hw_state0 = priv->drc_hw_state[0];
    }
    return 0;
}

int drc_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *md_out)
{
    drc_priv_t *priv = priv_of(handle);
    if (priv == nullptr || md_out == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, priv == nullptr ? (const void *)handle : (const void *)md_out);
        return -1;
    }
    const uint8_t *latched = block_md_latched(priv->drc_md, sizeof(drc_md_t));
    block_md_put(md_out, ALGO_MD_DRC, latched, ALGO_MD_DRC_BYTES);
    block_md_put(md_out, ALGO_MD_DRC_EXT, latched + DRC_MD_EXT_FROM, ALGO_MD_DRC_EXT_BYTES);
    return 0;
}

int drc_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    drc_priv_t *priv = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (priv == nullptr || tuning == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(DRC_TAG, handle);
        return -1;
    }
    (void)block_copy_tuning(priv->calib_data[instance], tuning, ALGO_TUNING_DRC,
                            ALGO_CORE_FLOW_NUM * ALGO_TUNING_DRC_FLOW);
    return 0;
}

int set_panorama_lock(drc_priv_t *priv, const void *params)
{
    priv->panorama_lock = block_param_word(params, 0);
    return 0;
}

int drc_process_damping_para_cmd(algo_handle_t *handle, const void *params)
{
    drc_priv_t *priv = priv_of(handle);
    priv->damping_para = block_param_word(params, 0);
    ISP_LOGI(DRC_TAG, "drc damping_para = %d\n", (int)priv->damping_para);
    return 0;
}

int drc_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    drc_priv_t *priv = priv_of(handle);
    if (priv == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, priv == nullptr ? (const void *)handle : params);
        return -1;
    }
    switch (cmd) {
    case BLOCK_CMD_CAPTURE_START: {
        uint32_t mode = block_capture_mode(params);
        if (mode == BLOCK_CAPTURE_PANORAMA || mode == BLOCK_CAPTURE_MFNR) {
            priv->panorama_lock = 1;
        }
        break;
    }
    case BLOCK_CMD_CAPTURE_STOP:
    case DRC_CMD_UNLOCK:
        priv->panorama_lock = 0;
        break;
    case DRC_CMD_PANORAMA_LOCK:
        if (set_panorama_lock(priv, params) != 0) {
            ISP_LOG_FAILED(DRC_TAG, "set_panorama_lock(priv, params)");
        }
        break;
    case DRC_CMD_LOCK_A:
    case DRC_CMD_LOCK_B:
        priv->panorama_lock = 1;
        break;
    case SUBCMD_LPD_ENABLE:
        BLOCK_SET_SWITCH_TEXTS(DRC_TAG, "drc_lpd_enable enable", "drc_lpd_enable disable", drc_lpd_enable, params);
        break;
    case DRC_CMD_ENABLE:
        BLOCK_SET_SWITCH_TEXTS(DRC_TAG, "drc enable", "drc disable", priv->drc_enable, params);
        break;
    case DRC_CMD_MODE:
        ISP_LOGI(DRC_TAG, "drc mode = %d\n", (int)block_param_word(params, 0));
        break;
    case DRC_CMD_DAMPING:
        if (drc_process_damping_para_cmd(handle, params) != 0) {
            ISP_LOG_FAILED(DRC_TAG, "drc_process_damping_para_cmd(handle, params)");
        }
        break;
    case DRC_CMD_TONEMAP_MODE:
        priv->tonemap_mode = block_param_word(params, 0);
        ISP_LOGI(DRC_TAG, "gamma tonemap_mode = %d\n", (int)priv->tonemap_mode);
        break;
    case BLOCK_CMD_RUN:
        priv->drc_run = block_run_byte(params);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

int drc_update_stat(algo_handle_t *h, uint32_t instance, const drc_update_t *p1, const drc_update_t *p2)
{
    drc_priv_t *priv = priv_of(h);
    const algo_env_t *env = block_env(h, instance, CAMERA_STATE_PREVIEW);
    // No record to take the pipes from.
    if (priv == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, h);
        return -1;
    }
    // A pipe without its statistics keeps the last ones.
    if ((env->pipe_selection & BLOCK_BE_PIPE0_BIT) && p1 != nullptr) {
        memcpy(&priv->drc_hw_state[0], p1, sizeof(drc_update_t));
    }
    if ((env->pipe_selection & BLOCK_BE_PIPE1_BIT) && p2 != nullptr) {
        memcpy(&priv->drc_hw_state[1], p2, sizeof(drc_update_t));
    }
    return 0;
}

int drc_get_updated_cfg(algo_handle_t *h, cfg_tab_t *frame_tab, uint32_t instance, uint32_t state)
{
    drc_priv_t *priv = priv_of(h);
    const algo_env_t *env = block_env(h, instance, state);
    // No record to take the pipes from.
    if (priv == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(DRC_TAG, h);
        return -1;
    }
    drc_dynamic_out first;
    read_updated(priv, &first);
    int ret = drc_set_dynamic_cfg(env, frame_tab, &first);
    if (ret != 0) {
        ISP_LOG_FAILED(DRC_TAG, "drc_set_dynamic_cfg(&handle->inst_map[inst]->env[state], cfg_tbl, priv->drc_updated)");
        return ret;
    }
    ret = drc_set_basic_cfg(env, frame_tab, &priv->drc_status[state]);
    if (ret != 0) {
        ISP_LOG_FAILED(DRC_TAG, "drc_set_basic_cfg(&handle->inst_map[inst]->env[state], cfg_tbl, (drc_run_status_t *)&priv->drc_status[state])");
        return ret;
    }
    return 0;
}

const algo_ops_t algo_ops_drc = {
    .init = drc_init,
    .deinit = drc_deinit,
    .prepare = drc_prepare,
    .schedule = drc_schedule,
    .process_raw = drc_process_raw,
    .process_tag = drc_process_tag,
    .update_status = drc_update_status,
    .update_md = drc_update_md,
    .update_calibration = drc_update_calibration,
    .process_cmd = drc_process_cmd,
};
