// The rows of the gamma, green-channel, lens-shading, raw-noise,
// colour-conversion, sharpening, temporal- and YUV-noise modules for the
// manager's own tests, which build without the adapters: create and release
// only (a handle of their own, which the manager's tests may give other
// operations), and the services the manager calls with neutral answers.
#include <cstring>

#include "algo/algo_services.h"
#include "platform/mem_manager.h"

namespace {
int row_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
{
    if (handle == nullptr || instance >= ALGO_INST_NUM) {
        return -1;
    }
    if (*handle == nullptr) {
        auto *h = static_cast<algo_handle_t *>(memory_alloc(sizeof(algo_handle_t)));
        if (h == nullptr) {
            return -1;
        }
        memset(h, 0, sizeof(*h));
        *handle = h;
    }
    (*handle)->inst_map[instance] = inst;
    return 0;
}
int row_deinit(algo_handle_t **handle)
{
    if (handle != nullptr && *handle != nullptr) {
        memory_free(*handle);
        *handle = nullptr;
    }
    return 0;
}
}  // namespace

#define MGR_ROW_B {row_init, row_deinit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
const algo_ops_t algo_ops_gamma = MGR_ROW_B;
const algo_ops_t algo_ops_gcd = MGR_ROW_B;
const algo_ops_t algo_ops_lsc = MGR_ROW_B;
const algo_ops_t algo_ops_rawnf = MGR_ROW_B;
const algo_ops_t algo_ops_rgb2yuv = MGR_ROW_B;
const algo_ops_t algo_ops_sharpen = MGR_ROW_B;
const algo_ops_t algo_ops_tnr = MGR_ROW_B;
const algo_ops_t algo_ops_yuvnf = MGR_ROW_B;

int lsc_set_bypass(algo_handle_t *, uint32_t)
{
    return 0;
}
const void *lsc_get_cs_calib3(algo_handle_t *)
{
    return nullptr;
}
int rawnf_get_manual_reg_out(algo_handle_t *, cfg_tab_t *, uint32_t, uint32_t)
{
    return -1;
}
int tnr_get_last_status(algo_handle_t *)
{
    return 1;
}
