// Colour-conversion module (row rgb2yuv): the RGB-to-YUV matrix of both
// back-end pipes, the built-in full-range conversion or the application's
// matrix, written into the configuration table only when it changes.
#include <cstring>

#include "algo/algo_types.h"
#include "algo/blocks/block_adapter.h"
#include "platform/isp_log.h"
#include "platform/mem_manager.h"

#define RGB2YUV_TAG "algo_rgb2yuv"
#define RGB2YUV_BAD_PTR(p) ISP_LOGE(RGB2YUV_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

namespace {

constexpr uint32_t RGB2YUV_COEF_NUM = 9;
constexpr uint32_t CMD_VIVID_SMOOTH = 124;
constexpr uint32_t CMD_USER_MATRIX = 125;

// Y, U (Cb), V (Cr) rows in 1/128, nine-bit two's complement.
const int32_t k_bt601_full[RGB2YUV_COEF_NUM] = {38, 75, 15, 490, 470, 64, 64, 458, 502};

// One matrix state for the handle, shared by its instances. Init zeroes it, which means the user
// matrix is off and nothing has been scheduled yet.
struct rgb2yuv_priv {
    uint32_t user_matrix_on;
    int32_t rgb2yuv_params[RGB2YUV_COEF_NUM];
    // What rgb2yuv_schedule compares against. Prepare does not update it, so the first schedule
    // writes even if prepare has just written the same matrix.
    int32_t last_params[RGB2YUV_COEF_NUM];
    int32_t user_matrix[RGB2YUV_COEF_NUM];
};

rgb2yuv_priv *priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<rgb2yuv_priv *>(h->private_data) : nullptr;
}

const int32_t *chosen_matrix(const rgb2yuv_priv *p)
{
    // The first coefficient doubles as the mark of a stored matrix: while it is 0 the built-in one
    // is used, even with the switch on. Neither choice can therefore start with 0, and the zeroed
    // last_params never matches on the first schedule.
    return p->user_matrix_on != 0 && p->user_matrix[0] != 0 ? p->user_matrix : k_bt601_full;
}

// The block sits in the back-end top of both pipes; the environment is only checked.
int rgb2yuv_set_coef(const algo_env_t *env, cfg_tab_t *cfg_tab, const int32_t *matrix)
{
    // No table or matrix: nothing to write to or from.
    if (env == nullptr || cfg_tab == nullptr || matrix == nullptr) {
        RGB2YUV_BAD_PTR(env);
        return -1;
    }
    // Both pipes get the same matrix, whatever pipes the environment selects.
    for (uint32_t pipe = 0; pipe < PIPE_NUM; pipe++) {
        be_top_rgb2yuv_t &e = cfg_tab->be_cfg[pipe].be_top_cfg.rgb2yuv;
        e.to_use = 1;
        for (uint32_t k = 0; k < RGB2YUV_COEF_NUM; k++) {
            // Keeps the low 16 bits. The built-in 490 stands for 490 - 512 = -22, and a user value
            // of -22 becomes 0xffea, whose low nine bits are the same 490. The built-in U row is
            // thus -22 - 42 + 64 = 0, so grey gets no colour.
            e.rgb2yuv_coef[k] = static_cast<uint16_t>(static_cast<uint32_t>(matrix[k]) & 0xffffu);
        }
    }
    return 0;
}

int rgb2yuv_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    // No slot to fill, or an instance past inst_map.
    if (handle == nullptr || instance >= ALGO_INST_NUM) {
        return -1;
    }
    // Only the first call allocates; later calls just add their instance record to the shared
    // handle.
    if (*handle == nullptr) {
        auto *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
        auto *p = static_cast<rgb2yuv_priv *>(memory_alloc(sizeof(rgb2yuv_priv)));
        // Both blocks are requested before the test, so whichever one was obtained is given back
        // and no half-made handle remains.
        if (h == nullptr || p == nullptr) {
            if (h != nullptr) {
                memory_free(h);
            }
            if (p != nullptr) {
                memory_free(p);
            }
            *handle = nullptr;
            return -1;
        }
        // The zeros matter: null records let prepare and schedule recognise an instance that was
        // never set up, and a zero last_params makes the first schedule write.
        memset(h, 0, sizeof(*h));
        memset(p, 0, sizeof(*p));
        h->private_data = p;
        *handle = h;
    }
    (*handle)->inst_map[instance] = inst;
    return 0;
}

int rgb2yuv_deinit(algo_handle_t **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return -1;
    }
    // Freed before the handle, which holds the only pointer to it. The caller's pointer is cleared
    // afterwards, so a second call returns -1 and a later init starts afresh.
    if ((*handle)->private_data != nullptr) {
        memory_free((*handle)->private_data);
    }
    memory_free(*handle);
    *handle = nullptr;
    return 0;
}

int rgb2yuv_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_flow,
                    uint32_t core_flow, uint32_t first_prepare)
{
    rgb2yuv_priv *p = priv_of(handle);
    // An instance or flow past the records has no environment.
    if (p == nullptr || instance >= ALGO_INST_NUM || handle->inst_map[instance] == nullptr ||
        algo_flow >= ALGO_STATE_NUM) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    // The cast refuses values with the top bit set, such as 0x80000000, which are negative when
    // read as signed. The other flag checks below work the same way.
    if (core_flow >= ALGO_CORE_FLOW_NUM || static_cast<int32_t>(first_prepare) < 0) {
        return -1;
    }
    // Prepare writes without comparing, so a newly prepared table gets its matrix even if nothing
    // has changed since the last schedule.
    memcpy(p->rgb2yuv_params, chosen_matrix(p), sizeof(p->rgb2yuv_params));
    // algo_flow selects the environment here, which is why it is checked against the number of
    // states. A failed write is logged and the result is still 0.
    if (rgb2yuv_set_coef(&handle->inst_map[instance]->env[algo_flow], cfg_tab, p->rgb2yuv_params) != 0) {
        ISP_LOG_FAILED(RGB2YUV_TAG, "rgb2yuv_set_coef(env, cfg_tab, rgb2yuv_priv->rgb2yuv_params)");
    }
    return 0;
}

int rgb2yuv_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM], uint32_t instance,
                     uint32_t state, uint32_t algo_flow, uint32_t schedule_flag)
{
    (void)algo_flow;
    rgb2yuv_priv *p = priv_of(handle);
    // Missing configuration tables are refused by each write.
    if (p == nullptr || pt == nullptr) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    if (static_cast<int32_t>(schedule_flag) < 0) {
        return -1;
    }
    // Chosen anew on every call, which is how a matrix command takes effect on the next schedule
    // without a prepare.
    memcpy(p->rgb2yuv_params, chosen_matrix(p), sizeof(p->rgb2yuv_params));
    // Compares all 36 bytes. An unchanged matrix returns before any table is touched, and one
    // changed coefficient leads to a full write.
    if (memcmp(p->rgb2yuv_params, p->last_params, sizeof(p->last_params)) == 0) {
        return 0;
    }
    // Preview covers every instance counted by the first record and ignores the instance argument;
    // any other state writes the capture table of the given instance.
    if (state == CAMERA_STATE_PREVIEW) {
        const uint32_t n = GET_INST_COUNT(handle->inst_map[0]);
        for (uint32_t i = 0; i < n; i++) {
            const algo_inst_ctx_t *inst = handle->inst_map[i];
            // No record: no environment, logged as a failed write.
            if (inst == nullptr ||
                rgb2yuv_set_coef(&inst->env[CAMERA_STATE_PREVIEW], block_table(cfg_tab, i, CAMERA_STATE_PREVIEW),
                                 p->rgb2yuv_params) != 0) {
                ISP_LOG_FAILED(RGB2YUV_TAG, "rgb2yuv_set_coef(env, cfg_tab, rgb2yuv_priv->rgb2yuv_params)");
            }
        }
    } else {
        // Only the capture write indexes by the instance: one past the two
        // instances' tables would be written outside them.
        if (instance >= ALGO_INST_NUM) {
            RGB2YUV_BAD_PTR(handle);
            return -1;
        }
        const algo_inst_ctx_t *inst = handle->inst_map[instance];
        if (inst == nullptr || rgb2yuv_set_coef(&inst->env[CAMERA_STATE_CAPTURE],
                                                block_table(cfg_tab, instance, CAMERA_STATE_CAPTURE),
                                                p->rgb2yuv_params) != 0) {
            ISP_LOG_FAILED(RGB2YUV_TAG, "rgb2yuv_set_coef(env, cfg_tab, rgb2yuv_priv->rgb2yuv_params)");
        }
    }
    // Remembered after the writes, so the next call with the same matrix returns early.
    memcpy(p->last_params, p->rgb2yuv_params, sizeof(p->last_params));
    return 0;
}

// The matrix does not depend on raw metadata, so only the arguments are checked and the table is
// left as it is.
int rgb2yuv_process_raw(algo_handle_t *handle, uint32_t *raw_md, cfg_tab_t *cfg_tab, uint32_t instance,
                        uint32_t state, uint32_t algo_flow, uint32_t proc_flag)
{
    if (handle == nullptr || raw_md == nullptr || cfg_tab == nullptr) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    if (instance >= ALGO_INST_NUM || state > 1 || algo_flow > 1 || static_cast<int32_t>(proc_flag) < 0) {
        return -1;
    }
    return 0;
}

int rgb2yuv_process_tag(algo_handle_t *handle, isp_metadata_t *md)
{
    if (handle == nullptr || md == nullptr) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    return 0;
}

// Nothing is latched per frame; the result only tells whether the handle and the flag are
// acceptable.
int rgb2yuv_update_status(algo_handle_t *handle, uint32_t config_flag)
{
    if (handle == nullptr) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    return static_cast<int32_t>(config_flag) < 0 ? -1 : 0;
}

int rgb2yuv_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *raw_md)
{
    if (handle == nullptr || md == nullptr || raw_md == nullptr) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    return 0;
}

// The matrix is either built in or sent by command, so nothing is copied from the tuning block; a
// missing block or a bad instance is still refused.
int rgb2yuv_update_calibration(algo_handle_t *handle, uint32_t instance, const void *block)
{
    if (handle == nullptr) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    return block == nullptr || instance >= ALGO_INST_NUM ? -1 : 0;
}

// Command 124 also switches the user matrix; switching it off forgets it.
void vivid_smooth_mode_cmd(rgb2yuv_priv *p, const uint8_t *params)
{
    // Only the first byte is read. Once a 0 has wiped the matrix, switching on again gives the
    // built-in one until command 125 sends a new matrix.
    p->user_matrix_on = params[0];
    if (p->user_matrix_on == 0) {
        memset(p->user_matrix, 0, sizeof(p->user_matrix));
    }
}

int rgb2yuv_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack)
{
    rgb2yuv_priv *p = priv_of(handle);
    // ack must be given although no command here writes to it.
    if (p == nullptr || ack == nullptr || params == nullptr) {
        RGB2YUV_BAD_PTR(handle);
        return -1;
    }
    const auto *b = static_cast<const uint8_t *>(params);
    switch (cmd) {
    case CMD_VIVID_SMOOTH:
        vivid_smooth_mode_cmd(p, b);
        break;
    case CMD_USER_MATRIX:
        // Takes nine 32-bit values, 36 bytes in all. The matrix is stored even while the switch is
        // off and comes into use once command 124 turns it on.
        memcpy(p->user_matrix, b, sizeof(p->user_matrix));
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

// Filled by position, so the order of the functions must match the members of algo_ops_t.
const algo_ops_t algo_ops_rgb2yuv = {
    rgb2yuv_init,        rgb2yuv_deinit,    rgb2yuv_prepare,   rgb2yuv_schedule,           rgb2yuv_process_raw,
    rgb2yuv_process_tag, rgb2yuv_update_status, rgb2yuv_update_md, rgb2yuv_update_calibration, rgb2yuv_process_cmd,
};
