// Colour-enhancement module (ce, id 18, back end): runs the
// colour-enhancement core after the colour-correction module of the same
// pass (it takes that module's output from the shared table) and writes the
// hue, skin and grid settings into the back end's colour-enhancement entries.
#include <cstring>

#include "algo/algo_services.h"
#include "algo/blocks/block_adapter.h"
#include "algo/core/ce_core.h"
#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "drivers/ce.h"

#define CE_TAG "algo_ce"

namespace {

constexpr uint32_t CE_REC_BYTES = 1204;
constexpr uint32_t CE_MD_EXT_FROM = 2820;  // ce_fw_out bytes 848..887

static_assert(sizeof(ce_core_dynamic_reg_t) == CE_REC_BYTES, "the core's dynamic record");
static_assert(sizeof(ce_fw_out) == ALGO_PT_CE_FW_OUT_BYTES && sizeof(fd_pos_t) == 284, "ce inputs and outputs");
static_assert(sizeof(ce_hist) == sizeof(ce_update_t), "one statistics record per pipe");

// Metadata record (the same layout in the block's section).
struct ce_md_t {
    ce_core_dynamic_reg_t ce_dynamic_reg_hw;
    ce_hist hist[BLOCK_PIPES];
    ce_fw_out fw_out;
    fd_pos_t face;
    uint8_t spare[16];
};
static_assert(offsetof(ce_md_t, hist) == 1204 && offsetof(ce_md_t, fw_out) == 1972 && offsetof(ce_md_t, face) == 2860 &&
                  sizeof(ce_md_t) == ALGO_MD_CE_BYTES,
              "colour-enhancement metadata record");

// `struct`: the members bear their records' names.
struct ce_status_t {
    struct isp_fw_basic_cfg isp_fw_basic_cfg;
    struct isp_fw_dynamic_cfg isp_fw_dynamic_cfg;
    fd_pos_t face;   // the face record of the last schedule
    struct ce_basic_reg_hw ce_basic_reg_hw[BLOCK_PIPES];
    struct ce_hist ce_hist[BLOCK_PIPES];
};

struct ce_priv_t {
    uint32_t mfnr_flag;
    uint8_t ce_calib[ALGO_INST_NUM][ALGO_CORE_FLOW_NUM][ALGO_TUNING_CE_FLOW];
    ce_status_t ce_status[ALGO_STATE_NUM];
    ce_md_t ce_md[2];
    // The core writes one dynamic record per stripe; the metadata record has
    // room for one, so the records handed to the pipes are kept here.
    ce_core_dynamic_reg_t dyn[BLOCK_PIPES];
    // The schedule's copy of the state's histograms (see ce_schedule).
    struct ce_hist hist_in[BLOCK_PIPES];
    uint32_t flash_mode;
    uint32_t flash_cc_weight;
    uint32_t flash_cold_weight;
};

ce_priv_t *priv_of(algo_handle_t *handle)
{
    return handle != nullptr ? static_cast<ce_priv_t *>(handle->private_data) : nullptr;
}

ce_core_ctx_t *core_of(algo_handle_t *handle, uint32_t instance, uint32_t state)
{
    return static_cast<ce_core_ctx_t *>(handle->algo_context[instance][state]);
}

const ce_calib *calib_of(ce_priv_t *priv, uint32_t instance, uint32_t core_flow)
{
    return reinterpret_cast<const ce_calib *>(priv->ce_calib[instance][core_flow]);
}

// The core's record in the table's field layout.
void to_table_record(const ce_core_dynamic_reg_t &c, ce_dynamic_reg_t *t)
{
    memset(t, 0, sizeof(*t));
    t->is_face_valid = (uint8_t)c.face_enable;
    t->face_pos[0] = c.x0;
    t->face_pos[1] = c.y0;
    t->face_pos[2] = c.x1;
    t->face_pos[3] = c.y1;
    memcpy(t->gain_along_hue, c.sce, sizeof(t->gain_along_hue));
    t->mce_strength = c.mce_strength;
    memcpy(t->grid_info, c.cells, sizeof(t->grid_info));
    memcpy(t->grid_flag, c.cell_index, sizeof(t->grid_flag));
    memcpy(t->gray_mid, c.P, sizeof(t->gray_mid));
    memcpy(t->gray_low, c.Q, sizeof(t->gray_low));
    memcpy(t->gray_high, c.P_rcp, sizeof(t->gray_high));
}

int ce_set_basic_cfg(const ce_status_t *ce_status, const algo_env_t *env, cfg_tab_t *cfg_tbl)
{
    uint32_t pipes = block_be_pipes(env);
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        int ret = cfg_tab_set_ce_enable(i, cfg_tbl, 1);
        if (ret != 0) {
            ISP_LOG_FAILED(CE_TAG, "cfg_tab_set_ce_enable(i, cfg_tbl, 1)");
            return ret;
        }
        ret = cfg_tab_set_ce_basic(i, cfg_tbl, ce_status->ce_basic_reg_hw[i].HueStatDSFactor);
        if (ret != 0) {
            ISP_LOG_FAILED(CE_TAG, "cfg_tab_set_ce_basic(i, cfg_tbl, ce_status->ce_basic_reg_hw[i].HueStatDSFactor)");
            return ret;
        }
    }
    return 0;
}

// The first pipe written takes the first record, the second the one after it.
int ce_set_dynamic_cfg(const ce_core_dynamic_reg_t *dyn, const algo_env_t *env, cfg_tab_t *cfg_tbl)
{
    uint32_t pipes = block_be_pipes(env);
    uint32_t k = 0;
    ce_dynamic_reg_t rec;
    for (uint32_t i = 0; i < BLOCK_PIPES; i++) {
        if ((pipes & (1u << i)) == 0) {
            continue;
        }
        to_table_record(dyn[k++], &rec);
        int ret = cfg_tab_set_ce_dynamic(i, cfg_tbl, &rec);
        if (ret != 0) {
            ISP_LOG_FAILED(CE_TAG, "cfg_tab_set_ce_dynamic(i, cfg_tbl, dynamic_reg)");
            return ret;
        }
    }
    return 0;
}

// The stream geometry: sizes, stripe count, and the three per-stripe pairs
// of the back-end stripe record at entries 1 and 2 (pipe s at entry s + 1).
void fill_basic_cfg(struct isp_fw_basic_cfg *b, const algo_stripe_t *s)
{
    memset(b, 0, sizeof(*b));
    b->image_w = (int32_t)s->full_width;
    b->image_h = (int32_t)s->full_height;
    // The core writes one dynamic record per stripe into two slots: a count
    // above two would write past them.
    b->stripes = (int32_t)(s->stripe_num > BLOCK_PIPES ? BLOCK_PIPES : s->stripe_num);
    memcpy(&b->out_start[1], &s->overlap[0], 4);
    memcpy(&b->b[1], &s->overlap[2], 4);
    memcpy(&b->e[1], &s->width[0], 4);
}

// The face record as the core takes it: the first face of the crop windows.
void fill_face(ce_face_t *f, const fd_pos_t *pos)
{
    memset(f, 0, sizeof(*f));
    f->valid = pos->count > 0 ? 1 : 0;
    if (f->valid) {
        f->x = pos->posArray[0];
        f->y = pos->posArray[1];
        f->width = pos->posArray[2];
        f->height = pos->posArray[3];
    }
}

void fill_common(ce_priv_t *priv, struct isp_fw_dynamic_cfg *d, uint32_t flow, uint32_t mfnr, const uint32_t *ae,
                 const void *cc_fw_out_bytes)
{
    d->state = flow;
    d->mfnr = mfnr;
    d->flash_mode = (int32_t)priv->flash_mode;
    d->flash_cc_weight = (int32_t)priv->flash_cc_weight;
    d->flash_cold_weight = (int32_t)priv->flash_cold_weight;
    memcpy(d->tbl_ae, ae, sizeof(d->tbl_ae));
    memcpy(&d->cc, cc_fw_out_bytes, sizeof(d->cc));
}

int ce_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // An instance past inst_map is refused as a missing record.
    if (handle == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        ISP_LOGE(CE_TAG, "handle is NULL\n");
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with its core contexts.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(CE_TAG, "chromatix is NULL!\n");
        return -1;
    }
    int got = block_handle_acquire(handle, sizeof(ce_priv_t));
    if (got == BLOCK_HANDLE_FAIL) {
        ISP_LOGE(CE_TAG, "memory_alloc ce_handle fail!\n");
        return -1;
    }
    if (got == BLOCK_PRIV_FAIL) {
        ISP_LOGE(CE_TAG, "memory_alloc ce private_data fail!\n");
        return -1;
    }
    (*handle)->inst_map[instance] = inst;
    (void)block_copy_tuning(priv_of(*handle)->ce_calib[instance], inst->chromatix, ALGO_TUNING_CE,
                            ALGO_CORE_FLOW_NUM * ALGO_TUNING_CE_FLOW);
    return 0;
}

int core_release(void **slot)
{
    ce_core_ctx_t *ctx = static_cast<ce_core_ctx_t *>(*slot);
    int ret = ce_core_deinit(&ctx);
    *slot = ctx;
    return ret;
}

int ce_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    int ret = block_core_deinit_all(*handle, core_release, 1);
    if (ret != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_core_deinit(&handle->algo_context[i][j])");
        return ret;
    }
    return block_handle_release(handle);
}

int ce_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
               uint32_t update_flag)
{
    ce_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No record to read, or a core flow past the four tuning copies.
    if (priv == nullptr || env == nullptr || core_flow >= ALGO_CORE_FLOW_NUM) {
        BLOCK_BAD_PTR(CE_TAG, handle);
        return -1;
    }
    ce_status_t *ce_status = &priv->ce_status[state];
    uint32_t p = algo_get_be_pipe_start(env->pipe_selection);
    int ret;
    if (core_of(handle, instance, state) == nullptr) {
        ce_core_ctx_t *ctx = nullptr;
        ret = ce_core_init(&ctx, calib_of(priv, instance, core_flow));
        if (ret != 0) {
            ISP_LOG_FAILED(CE_TAG, "ce_core_init(&handle->algo_context[instance][state], calib)");
            return ret;
        }
        handle->algo_context[instance][state] = ctx;
    } else if (update_flag != 0) {
        ret = ce_core_set_calib_param(core_of(handle, instance, state), calib_of(priv, instance, core_flow));
        if (ret != 0) {
            ISP_LOG_FAILED(CE_TAG, "ce_core_set_calib_param(handle->algo_context[instance][state], calib)");
            return ret;
        }
    }
    fill_basic_cfg(&ce_status->isp_fw_basic_cfg, &env->be_stripe);
    // One basic record per stripe from record p on; a lone pipe 1 takes stripe 0's.
    struct ce_basic_reg_hw out[BLOCK_PIPES] = {};
    ret = ce_core_prepare(core_of(handle, instance, state), &ce_status->isp_fw_basic_cfg, out);
    if (ret != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_core_prepare(handle->algo_context[instance][state], &ce_status->isp_fw_basic_cfg, &ce_status->ce_basic_reg_hw[p])");
        return ret;
    }
    for (uint32_t s = 0; s + p < BLOCK_PIPES; s++) {
        ce_status->ce_basic_reg_hw[s + p] = out[s];
    }
    ret = ce_set_basic_cfg(ce_status, env, cfg_tbl);
    if (ret != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_set_basic_cfg(ce_status, &(handle->inst_map[instance]->env[algo_flow]), cfg_tbl)");
        return ret;
    }
    return 0;
}

// Runs the core into the two-record buffer; with one stripe both pipes take
// the one record. The core reads one histogram per stripe from the pipe
// where the instance's back end begins: with back-end pipe 1 alone that is
// pipe 1's part of ce_hist (its pipe 0 part is never filled then: read from
// the start of ce_hist, the core would run on stale statistics).
int ce_run_core(ce_priv_t *priv, ce_core_ctx_t *ctx, uint32_t flag, ce_status_t *ce_status, const algo_env_t *env,
                ce_fw_out *out, const struct ce_hist *hist)
{
    memset(priv->dyn, 0, sizeof(priv->dyn));
    const uint32_t first = ce_status->isp_fw_basic_cfg.stripes < 2 ? algo_get_be_pipe_start(env->pipe_selection) : 0;
    int ret = ce_core_exec(ctx, flag, &ce_status->isp_fw_dynamic_cfg, out, &hist[first], priv->dyn);
    if (ret == 0 && ce_status->isp_fw_basic_cfg.stripes < 2) {
        priv->dyn[1] = priv->dyn[0];
    }
    return ret;
}

int ce_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    ce_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No parameter tables, or no record (an instance or state past them
    // included). Missing configuration tables are the setters' to refuse.
    if (priv == nullptr || pt_all == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(CE_TAG, handle);
        return -1;
    }
    // A missing context is the core's to refuse.
    ce_core_ctx_t *ctx = core_of(handle, instance, state);
    algo_pt_t *pt = &pt_all[instance];
    ce_status_t *ce_status = &priv->ce_status[state];
    struct isp_fw_dynamic_cfg *d = &ce_status->isp_fw_dynamic_cfg;
    uint32_t ae[ALGO_AE_TABLE_WORDS];
    algo_convert_ae_table(ae, pt->tbl_ae, instance);
    memset(d, 0, sizeof(*d));
    fill_common(priv, d, state, 0, ae, pt->tbl_cc.cc_fw_out);
    ce_status->face = pt->tbl_fd.facePosCrop;
    fill_face(&d->face, &ce_status->face);
    ce_fw_out *fw_out = reinterpret_cast<ce_fw_out *>(pt->tbl_ce.ce_fw_out);
    // update_stat rewrites the preview histograms at every back-end end of
    // frame on the main looper, which switches this worker out anywhere: they
    // are taken once, whole, and the core and the working record read that copy.
    block_copy_shared(priv->hist_in, ce_status->ce_hist, sizeof(priv->hist_in));
    int ret = ce_run_core(priv, ctx, schedule_flag, ce_status, env, fw_out, priv->hist_in);
    if (ret != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_core_exec(handle->algo_context[instance][state], schedule_flag, &ce_status->isp_fw_dynamic_cfg, &pt->tbl_ce.ce_fw_out, ce_status->ce_hist, ce_dynamic_hwreg)");
        return ret;
    }
    ce_md_t *md = &priv->ce_md[0];
    md->ce_dynamic_reg_hw = priv->dyn[0];
    memcpy(md->hist, priv->hist_in, sizeof(md->hist));
    md->fw_out = *fw_out;
    md->face = ce_status->face;
    ret = ce_set_dynamic_cfg(priv->dyn, env, block_table(cfg_tab, 0, CAMERA_STATE_PREVIEW));
    if (ret != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_set_dynamic_cfg(ce_dynamic_hwreg, &(handle->inst_map[instance]->env[state]), cfg_tbl)");
        return ret;
    }
    return 0;
}

int ce_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state,
                   uint32_t algo_flow, uint32_t process_flag)
{
    ce_priv_t *priv = priv_of(handle);
    const algo_env_t *env = block_env(handle, instance, state);
    // No block or record, or an algorithm flow past the instance's two contexts.
    if (priv == nullptr || md_in == nullptr || env == nullptr || algo_flow >= ALGO_STATE_NUM) {
        BLOCK_BAD_PTR(CE_TAG, handle);
        return -1;
    }
    ce_core_ctx_t *ctx = core_of(handle, instance, algo_flow);
    uint8_t *block = reinterpret_cast<uint8_t *>(md_in);
    ce_status_t *ce_status = &priv->ce_status[state];
    struct isp_fw_dynamic_cfg *d = &ce_status->isp_fw_dynamic_cfg;
    uint32_t ae[ALGO_AE_TABLE_WORDS];
    algo_convert_ae_table(ae, reinterpret_cast<const uint32_t *>(block + ALGO_MD_AE), instance);
    ce_face_t face = d->face;  // the last schedule's
    memset(d, 0, sizeof(*d));
    fill_common(priv, d, algo_flow, priv->mfnr_flag, ae, block + ALGO_MD_CC + 572);
    d->face = face;
    ce_md_t *sec = reinterpret_cast<ce_md_t *>(block + ALGO_MD_CE);
    int ret = ce_run_core(priv, ctx, process_flag, ce_status, env, &sec->fw_out, ce_status->ce_hist);
    if (ret != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_core_exec(handle->algo_context[instance][algo_flow], process_flag, &ce_status->isp_fw_dynamic_cfg, &ce_md->ce_fw_out, ce_status->ce_hist, &ce_md->ce_dynamic_reg_hw)");
        return ret;
    }
    sec->ce_dynamic_reg_hw = priv->dyn[0];
    ret = ce_set_dynamic_cfg(priv->dyn, env, cfg_tbl);
    if (ret != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_set_dynamic_cfg(&ce_md->ce_dynamic_reg_hw, &(handle->inst_map[instance]->env[state]), cfg_tbl)");
        return ret;
    }
    return 0;
}

int ce_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}

int ce_update_status(algo_handle_t *handle, uint32_t flag)
{
    ce_priv_t *priv = priv_of(handle);
    if (priv == nullptr) {
        BLOCK_BAD_PTR(CE_TAG, handle);
        return -1;
    }
    block_md_latch(priv->ce_md, sizeof(ce_md_t), flag);
    return 0;
}

int ce_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *md_out)
{
    ce_priv_t *priv = priv_of(handle);
    if (priv == nullptr || md_out == nullptr) {
        BLOCK_BAD_PTR(CE_TAG, priv == nullptr ? (const void *)handle : (const void *)md_out);
        return -1;
    }
    const uint8_t *latched = block_md_latched(priv->ce_md, sizeof(ce_md_t));
    block_md_put(md_out, ALGO_MD_CE, latched, ALGO_MD_CE_BYTES);
    block_md_put(md_out, ALGO_MD_CE_EXT, latched + CE_MD_EXT_FROM, ALGO_MD_CE_EXT_BYTES);
    return 0;
}

int ce_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning)
{
    ce_priv_t *priv = priv_of(handle);
    // No block to copy from, or an instance past the two copies.
    if (priv == nullptr || tuning == nullptr || instance >= ALGO_INST_NUM) {
        BLOCK_BAD_PTR(CE_TAG, handle);
        return -1;
    }
    (void)block_copy_tuning(priv->ce_calib[instance], tuning, ALGO_TUNING_CE, ALGO_CORE_FLOW_NUM * ALGO_TUNING_CE_FLOW);
    return 0;
}

int ce_process_flash_mode_cmd(algo_handle_t *handle, const void *params)
{
    ce_priv_t *priv = priv_of(handle);
    ISP_LOGI(CE_TAG, "algo_ce[SUBCMD_SET_FLASH_MODE]\n");
    priv->flash_mode = block_param_word(params, 0);
    priv->flash_cc_weight = block_param_word(params, 4);
    priv->flash_cold_weight = block_param_word(params, 8);
    ISP_LOGI(CE_TAG, "ce algo, flash_mode=%d,flash_cc_weight=%d,flash_cold_weight=%d\n", (int)priv->flash_mode,
             (int)priv->flash_cc_weight, (int)priv->flash_cold_weight);
    return 0;
}

int ce_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    ce_priv_t *priv = priv_of(handle);
    if (priv == nullptr || params == nullptr) {
        BLOCK_BAD_PTR(CE_TAG, priv == nullptr ? (const void *)handle : params);
        return -1;
    }
    if (cmd == BLOCK_CMD_CAPTURE_START) {
        if (block_capture_mode(params) == BLOCK_CAPTURE_MFNR) {
            priv->mfnr_flag = 1;
        }
    } else if (cmd == BLOCK_CMD_CAPTURE_STOP) {
        priv->mfnr_flag = 0;
        priv->flash_mode = 0;
    } else if (cmd == SUBCMD_SET_FLASH_MODE && ce_process_flash_mode_cmd(handle, params) != 0) {
        ISP_LOG_FAILED(CE_TAG, "ce_process_flash_mode_cmd(handle, params)");
    }
    return 0;
}

}  // namespace

int ce_update_stat(algo_handle_t *h, uint32_t instance, uint32_t flow, const uint16_t *shh1, const uint16_t *shh2,
                   const uint8_t *ss1, const uint8_t *ss2)
{
    ce_priv_t *priv = priv_of(h);
    const algo_env_t *env = block_env(h, instance, CAMERA_STATE_PREVIEW);
    // No record to take the pipes from.
    if (priv == nullptr || env == nullptr) {
        BLOCK_BAD_PTR(CE_TAG, h);
        return -1;
    }
    struct ce_hist *hist = priv->ce_status[CAMERA_STATE_PREVIEW].ce_hist;
    const uint16_t *shh[BLOCK_PIPES] = {shh1, shh2};
    const uint8_t *ss[BLOCK_PIPES] = {ss1, ss2};
    uint32_t pipes = block_be_pipes(env);
    for (uint32_t p = 0; p < BLOCK_PIPES; p++) {
        // A pipe without its statistics keeps the last ones.
        if ((pipes & (1u << p)) == 0 || shh[p] == nullptr || ss[p] == nullptr) {
            continue;
        }
        memcpy(hist[p].ss, ss[p], sizeof(hist[p].ss));
        memcpy(hist[p].shh, shh[p], sizeof(hist[p].shh));
    }
    return 0;
}

const algo_ops_t algo_ops_ce = {
    .init = ce_init,
    .deinit = ce_deinit,
    .prepare = ce_prepare,
    .schedule = ce_schedule,
    .process_raw = ce_process_raw,
    .process_tag = ce_process_tag,
    .update_status = ce_update_status,
    .update_md = ce_update_md,
    .update_calibration = ce_update_calibration,
    .process_cmd = ce_process_cmd,
};
