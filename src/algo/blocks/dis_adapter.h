// Stabilisation module (dis, id 3, front end): its operation record is
// algo_ops_dis; these entry points serve a motion-estimate reader (none in
// the firmware calls them; the manager's stabilisation queries answer on
// their own).
#pragma once
#include <cstdint>

#include "algo/algo_types.h"

// Writes stat_dis_cfg of each front-end pipe below the stripe count from the
// per-stripe register records (two dis_reg_in_t).
int dis_config_hw(algo_handle_t *handle, cfg_tab_t *cfg_tbl, const void *reg_in);
int dis_set_enable(algo_handle_t *handle, uint32_t value);
// Stripe delta values (16 bytes each); runs the core in preview with enable set.
int dis_get_delta_val(algo_handle_t *handle, uint32_t inst, uint32_t state, const void *delta0, const void *delta1);
// The horizontal and vertical result as fractions of the front-end size.
int dis_get_ratio(algo_handle_t *handle, float *out);
