// The monitor module (monitor, id 24, group ALGO_BE): polls the error bits
// that each active camera's sensor, lens actuator and OIS controller have
// gathered (schedule, on the worker) and reports them per instance in the
// request's algorithm metadata block (update_md, on the main looper), where
// they are cleared. Its operation record is algo_ops_monitor.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"

// Words of a monitor result record (ALGO_MD_MONITOR + ALGO_MD_MONITOR_BYTES * instance).
#define MONITOR_WORD_SENSOR 0u
#define MONITOR_WORD_VCM 1u
#define MONITOR_WORD_OIS 2u
#define MONITOR_WORD_CAM_ID 3u
#define MONITOR_WORD_MARK 4u
#define MONITOR_RESULT_WORDS 5u
#define MONITOR_NO_CAM 3u
#define MONITOR_MARK 127u

int monitor_init(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst);
int monitor_deinit(algo_handle_t **handle);
int monitor_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_state,
                    uint32_t core_flow, uint32_t first_prepare);
int monitor_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM],
                     uint32_t instance, uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag);
int monitor_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tab, uint32_t instance,
                        uint32_t flow, uint32_t algo_flow, uint32_t process_flag);
int monitor_process_tag(algo_handle_t *handle, isp_metadata_t *md);
int monitor_update_status(algo_handle_t *handle, uint32_t config_flag);
int monitor_update_md(algo_handle_t *handle, isp_metadata_t *md, uint32_t *md_out);
int monitor_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning);
int monitor_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack);
