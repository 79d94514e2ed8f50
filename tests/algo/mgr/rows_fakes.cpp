// The operation records of every module for the manager's own tests, which
// build without the modules' adapters, and the services the manager calls
// directly with their neutral answers. Two kinds of row: one that creates and
// releases a handle of its own (the lookups find it, the tests may give it
// operations), and one that creates nothing (the tests give the row their own
// operations where they watch them).
#include <cstring>

#include "algo/algo_services.h"
#include "platform/mem_manager.h"

namespace {
int handle_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst)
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
int handle_deinit(algo_handle_t **handle)
{
    if (handle != nullptr && *handle != nullptr) {
        memory_free(*handle);
        *handle = nullptr;
    }
    return 0;
}
int empty_init(algo_handle_t **, uint32_t, algo_inst_ctx_t *)
{
    return 0;
}
int empty_deinit(algo_handle_t **)
{
    return 0;
}
}  // namespace

#define HANDLE_ROW {handle_init, handle_deinit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
#define EMPTY_ROW {empty_init, empty_deinit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}

// The manager's entry-point tests watch these three rows with their own records.
#ifndef ALGO_MGR_TEST_OWN_FD_STAT3A_AF_ROWS
const algo_ops_t algo_ops_fd = EMPTY_ROW;
const algo_ops_t algo_ops_stat3a = EMPTY_ROW;
const algo_ops_t algo_ops_af = EMPTY_ROW;
#endif

const algo_ops_t algo_ops_ae = HANDLE_ROW;
const algo_ops_t algo_ops_awb = HANDLE_ROW;
const algo_ops_t algo_ops_awb_gain = HANDLE_ROW;
const algo_ops_t algo_ops_flash = HANDLE_ROW;

const algo_ops_t algo_ops_blc = EMPTY_ROW;
const algo_ops_t algo_ops_cc = EMPTY_ROW;
const algo_ops_t algo_ops_ce = EMPTY_ROW;
const algo_ops_t algo_ops_dgamma = EMPTY_ROW;
const algo_ops_t algo_ops_dis = EMPTY_ROW;
const algo_ops_t algo_ops_dpcc = EMPTY_ROW;
const algo_ops_t algo_ops_drc = EMPTY_ROW;
const algo_ops_t algo_ops_laser = EMPTY_ROW;
const algo_ops_t algo_ops_ois = EMPTY_ROW;

const algo_ops_t algo_ops_gamma = HANDLE_ROW;
const algo_ops_t algo_ops_gcd = HANDLE_ROW;
const algo_ops_t algo_ops_lsc = HANDLE_ROW;
const algo_ops_t algo_ops_rawnf = HANDLE_ROW;
const algo_ops_t algo_ops_rgb2yuv = HANDLE_ROW;
const algo_ops_t algo_ops_sharpen = HANDLE_ROW;
const algo_ops_t algo_ops_tnr = HANDLE_ROW;
const algo_ops_t algo_ops_yuvnf = HANDLE_ROW;

// ---- direct services ---------------------------------------------------------------------------
// Those that take a module's handle answer a missing one with a failure, as the modules do.
int ae_exec_on_frame(algo_handle_t *, uint32_t) { return 0; }
int ae_on_fe_eof_msg(algo_handle_t *, uint32_t) { return 0; }
int ae_stream_on_prepare(algo_handle_t *, uint32_t) { return 0; }
int ae_update_pt(algo_handle_t *, algo_pt_t *) { return 0; }
int ae_set_lock(algo_handle_t *h, uint8_t) { return h == nullptr ? -1 : 0; }
int ae_on_stop_stream(algo_handle_t *) { return 0; }
int awb_update_pt(algo_handle_t *, algo_pt_t *) { return 0; }
int awb_set_lock(algo_handle_t *h, uint32_t) { return h == nullptr ? -1 : 0; }
int drc_update_stat(algo_handle_t *, uint32_t, const drc_update_t *, const drc_update_t *) { return 0; }
int drc_get_updated_cfg(algo_handle_t *h, cfg_tab_t *, uint32_t, uint32_t) { return h == nullptr ? -1 : 0; }
int ce_update_stat(algo_handle_t *, uint32_t, uint32_t, const uint16_t *, const uint16_t *, const uint8_t *,
                   const uint8_t *) { return 0; }
int cc_update_stat(algo_handle_t *, uint32_t, const cc_update_t *, const cc_update_t *) { return 0; }
int cc_set_bypass(algo_handle_t *h, uint32_t) { return h == nullptr ? -1 : 0; }
int lsc_set_bypass(algo_handle_t *h, uint32_t) { return h == nullptr ? -1 : 0; }
int lsc_get_cs_calib3(algo_handle_t *, uint32_t, const void **) { return -1; }
int rawnf_get_manual_reg_out(algo_handle_t *, cfg_tab_t *, uint32_t, uint32_t) { return -1; }
int tnr_get_last_status(algo_handle_t *) { return 1; }
