// The statistics module (stat3a, id 2, group ALGO_FE): turns the engine's
// buffers of a frame into one parsed record per instance, publishes the
// records in the shared parameter table and the algorithm metadata block,
// and programs the default statistics configuration at prepare. Its
// operation record is algo_ops_stat3a; the manager's direct calls
// (stat3a_parse, stat3a_dual_pipe_merge) are declared in algo/algo_services.h.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"
#include "algo/layout/stat3a_record.h"
#include "algo/stats/stat3a_calc.h"

int stat3a_cfg_default(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state);

// For the AF framework: the records of instance 0 and 1 as readers may take
// them now (a later parse publishes new ones rather than rewriting these).
int stat3a_get_data(algo_handle_t *handle, const stat3a_parsed_t **out1, const stat3a_parsed_t **out2);
// For the AWB module: the block grid of the last prepare.
int stat3a_get_grid(algo_handle_t *handle, const stat3a_grid_t **grid);
// Publishes nothing into the shared parameter table (the statistics reach it
// through schedule); nothing calls it. Returns 0.
int stat3a_update_pt(algo_handle_t *handle, algo_pt_t *pt_all);
