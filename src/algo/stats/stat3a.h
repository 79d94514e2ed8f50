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

// For the AF framework: the records of instance 0 and 1 as published now (the
// next parse publishes new ones rather than rewriting these; a reader that may
// still read them after that holds them, below).
int stat3a_get_data(algo_handle_t *handle, const stat3a_parsed_t **out1, const stat3a_parsed_t **out2);
// A reader's hold on the records published when it is taken (one per
// instance), for a reader on another thread than the parse that reads them in
// place (the AF frame): no parse rewrites a held record (the frame that would
// is skipped), and a deinit leaves held records to the last release. Released
// with stat3a_release when the reader is done, also after the module's deinit.
struct stat3a_hold_t {
    void *records;  // the module's private data
    uint32_t set[ALGO_INST_NUM];
};
int stat3a_hold(algo_handle_t *handle, stat3a_hold_t *hold);
void stat3a_release(const stat3a_hold_t *hold);
// For the AWB module: the block grid of the last prepare.
int stat3a_get_grid(algo_handle_t *handle, const stat3a_grid_t **grid);
// Publishes nothing into the shared parameter table (the statistics reach it
// through schedule); nothing calls it. Returns 0.
int stat3a_update_pt(algo_handle_t *handle, algo_pt_t *pt_all);
// Test hook: a switch point half-way through the schedule's copy of a record
// into the shared table, where a task switch lets the main looper parse the
// next frames. Off (NULL) by default.
typedef void (*stat3a_switch_point_t)(void);
void stat3a_set_switch_point(stat3a_switch_point_t fn);
