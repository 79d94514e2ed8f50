// For tests that build the manager without the block adapters of
// fw_algo_blocks_a: their rows (create and release only) and their direct
// services with neutral answers, as the manager saw them before the
// adapters were built.
#include "algo/algo_services.h"

namespace {
int row_init(algo_handle_t **, uint32_t, algo_inst_ctx_t *)
{
    return 0;
}
int row_deinit(algo_handle_t **)
{
    return 0;
}
}  // namespace

#define BLOCKS_A_ROW {row_init, row_deinit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
const algo_ops_t algo_ops_blc = BLOCKS_A_ROW;
const algo_ops_t algo_ops_cc = BLOCKS_A_ROW;
const algo_ops_t algo_ops_ce = BLOCKS_A_ROW;
const algo_ops_t algo_ops_dgamma = BLOCKS_A_ROW;
const algo_ops_t algo_ops_dis = BLOCKS_A_ROW;
const algo_ops_t algo_ops_dpcc = BLOCKS_A_ROW;
const algo_ops_t algo_ops_drc = BLOCKS_A_ROW;
const algo_ops_t algo_ops_laser = BLOCKS_A_ROW;
const algo_ops_t algo_ops_ois = BLOCKS_A_ROW;

int drc_update_stat(algo_handle_t *, uint32_t, const drc_update_t *, const drc_update_t *) { return 0; }
int drc_get_updated_cfg(algo_handle_t *, cfg_tab_t *, uint32_t, uint32_t) { return 0; }
int ce_update_stat(algo_handle_t *, uint32_t, uint32_t, const uint16_t *, const uint16_t *, const uint8_t *,
                   const uint8_t *) { return 0; }
int cc_update_stat(algo_handle_t *, uint32_t, const cc_update_t *, const cc_update_t *) { return 0; }
int cc_set_bypass(algo_handle_t *, uint32_t) { return 0; }
