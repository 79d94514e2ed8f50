/*
 * Turns the AE gain of instance 0 into temporal noise settings for preview and switches the block
 * between on and bypass. Prepare programs the size and the settings for a fixed starting gain,
 * then schedule recomputes them for each preview frame and stores the on or off decision, which
 * tnr_get_last_status reports afterwards. Other instances and states get success without any
 * change to the tables.
 */
#include "algo/blocks/tnr_adapter.h"

#include <cstring>

#include "algo/algo_services.h"
#include "algo/blocks/block_adapter.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/algo_tuning.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

#define TNR_TAG "algo_tnr"

namespace {

struct tnr_priv {
    tnr_table_t tnr_usr_cfg;
    cfg_tnr_dynamic_out_t calib_param;
    uint32_t tnr_on;
};

tnr_priv *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<tnr_priv *>(h->private_data) : nullptr;
}

// More than one stripe counts as pipe 0 in use whatever the selection says. With a single stripe
// bit 2 decides: 0x4 gives true, 0x8 gives false.
bool be_pipe0_selected(const algo_env_t &env)
{
    return env.be_stripe.stripe_num > 1 || (env.pipe_selection & 0x4u) != 0;
}

int tnr_init(algo_handle_t **tnr_hd, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No slot to fill, no record to read, or an instance past inst_map.
    if (tnr_hd == nullptr || inst == nullptr || instance >= ALGO_INST_NUM) {
        return -1;
    }
    // The caller's handle stays: clearing it would lose the one instance 0
    // made and shares, with everything it holds.
    if (inst->chromatix == nullptr) {
        ISP_LOGE(TNR_TAG, "get chromatix fail!\n");
        return -1;
    }
    // An existing handle is left alone: a later instance is not entered in inst_map and its tuning
    // is not read, as prepare and schedule act on instance 0 only.
    if (*tnr_hd != nullptr) {
        return 0;
    }
    auto *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
    if (h == nullptr) {
        ISP_LOGE(TNR_TAG, "malloc tnr_hd fail!\n");
        *tnr_hd = nullptr;
        return -1;
    }
    // Cleared so that inst_map slots nobody filled are null, which prepare tests for.
    memset(h, 0, sizeof(*h));
    h->inst_map[instance] = inst;
    auto *p = static_cast<tnr_priv *>(memory_alloc(sizeof(tnr_priv)));
    if (p == nullptr) {
        ISP_LOGE(TNR_TAG, "malloc tnr private data fail!\n");
        memory_free(h);
        *tnr_hd = nullptr;
        return -1;
    }
    memcpy(&p->tnr_usr_cfg, static_cast<const uint8_t *>(inst->chromatix) + ALGO_TUNING_TNR, sizeof(p->tnr_usr_cfg));
    memset(&p->calib_param, 0, sizeof(p->calib_param));
    p->tnr_on = 0;
    // The handle reaches the caller only once both allocations and the copy are done, so a failed
    // init leaves nothing half built behind.
    h->private_data = p;
    *tnr_hd = h;
    return 0;
}

int tnr_deinit(algo_handle_t **tnr_hd)
{
    if (tnr_hd == nullptr || *tnr_hd == nullptr) {
        return -1;
    }
    // The private data goes first, because its address is held in the handle.
    if ((*tnr_hd)->private_data != nullptr) {
        memory_free((*tnr_hd)->private_data);
    }
    memory_free(*tnr_hd);
    *tnr_hd = nullptr;
    return 0;
}

// The starting gain 0x3000 is 12288, or 48.0 with 256 as 1.0. Setter failures are only logged, and
// the bypass is left for schedule to set.
int tnr_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_flow, uint32_t core_flow,
                uint32_t first_prepare)
{
    (void)core_flow;
    (void)first_prepare;
    if (algo_flow > 0 || instance != 0) {
        return 0;
    }
    tnr_priv *p = priv_of(handle);
    // No private state to program from.
    if (p == nullptr) {
        ISP_LOGE(TNR_TAG, "input handle is invalid,fail\n");
        return -1;
    }
    // Without instance 0's record there is no environment to read.
    if (handle->inst_map[0] == nullptr) {
        return 0;
    }
    const algo_env_t &env = handle->inst_map[0]->env[0];
    if (be_pipe0_selected(env)) {
        if (cfg_tab_set_tnr_size(cfg_tab, env.be_stripe.width[0], env.be_stripe.full_height) != 0) {
            ISP_LOG_FAILED(TNR_TAG, "cfg_tab_set_tnr_size(cfg_tab, width, height)");
        }
        (void)tnr_core_exec(&p->tnr_usr_cfg, TNR_PREPARE_GAIN, &p->calib_param);
        if (cfg_tab_set_tnr_dynamic_cfg(cfg_tab, &p->calib_param) != 0) {
            ISP_LOG_FAILED(TNR_TAG, "cfg_tab_set_tnr_dynamic_cfg(cfg_tab, &tnr_priv->calib_param)");
        }
    }
    return 0;
}

int tnr_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                 uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    (void)algo_flow;
    (void)schedule_flag;
    if (state > 0 || instance != 0) {
        return 0;
    }
    tnr_priv *p = priv_of(handle);
    // No state to keep the decision in, or no table to read the gain from.
    // Missing configuration tables are the setters' to refuse.
    if (p == nullptr || pt == nullptr) {
        ISP_LOGE(TNR_TAG, "handle is null!\n");
        return -1;
    }
    const uint32_t gain = pt[0].tbl_ae[ALGO_PT_AE_GAIN + 0];
    uint32_t bypass;
    // The limit of 1024 is a gain of 4.0: 1024 turns the block on, 1023 bypasses it.
    if (gain >= TNR_ON_GAIN) {
        p->tnr_on = 1;
        bypass = 0;
    } else {
        p->tnr_on = 0;
        bypass = 1;
    }
    cfg_tab_t *tab = block_table(cfg_tab, 0, CAMERA_STATE_PREVIEW);
    (void)tnr_core_exec(&p->tnr_usr_cfg, gain, &p->calib_param);
    // Settings are computed and written in bypass too, so they already match the gain when the
    // block comes on.
    if (cfg_tab_set_tnr_dynamic_cfg(tab, &p->calib_param) != 0) {
        ISP_LOG_FAILED(TNR_TAG, "cfg_tab_set_tnr_dynamic_cfg(cfg_tab, &tnr_priv->calib_param)");
    }
    if (cfg_tab_set_tnr_bypass(tab, bypass) != 0) {
        ISP_LOG_FAILED(TNR_TAG, "cfg_tab_set_tnr_bypass(cfg_tab, bypass)");
    }
    return 0;
}

// Raw frames leave the tables as they are; success is reported so the caller carries on.
int tnr_process_raw(algo_handle_t *, uint32_t *, cfg_tab_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}
int tnr_process_tag(algo_handle_t *, isp_metadata_t *)
{
    return 0;
}
int tnr_update_status(algo_handle_t *, uint32_t)
{
    return 0;
}
int tnr_update_md(algo_handle_t *, isp_metadata_t *, uint32_t *)
{
    return 0;
}
// The calibration is read once at init.
int tnr_update_calibration(algo_handle_t *, uint32_t, const void *)
{
    return 0;
}
int tnr_process_cmd(algo_handle_t *, uint32_t, const void *, void *)
{
    return 0;
}

}  // namespace

// The result is the inverse of tnr_on: 0 if the last scheduled frame had the block on, 1 if it was
// bypassed or no frame was scheduled since init, and -1 without a handle or private data.
int tnr_get_last_status(algo_handle_t *h)
{
    if (h == nullptr) {
        ISP_LOGE(TNR_TAG, "input handle is invalid,fail\n");
        return -1;
    }
    const tnr_priv *p = priv_of(h);
    if (p == nullptr) {
        ISP_LOGE(TNR_TAG, "tnr_priv is invalid,fail\n");
        return -1;
    }
    return p->tnr_on == 0 ? 1 : 0;
}

// Filled by position: the order must match the members of algo_ops_t.
const algo_ops_t algo_ops_tnr = {
    tnr_init,        tnr_deinit,        tnr_prepare,   tnr_schedule,           tnr_process_raw,
    tnr_process_tag, tnr_update_status, tnr_update_md, tnr_update_calibration, tnr_process_cmd,
};
