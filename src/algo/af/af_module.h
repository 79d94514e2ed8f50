// The AF module: the auto-focus row of the algorithm manager's module table
// (algo_ops_af) and its thread "zel_af_thread", which runs one AF frame of the
// adapter per scheduled statistics event.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"
#include "platform/os.h"

struct cis_dev_t;

#define AF_THREAD_NAME "zel_af_thread"
#define AF_THREAD_PRIO 6u
#define AF_THREAD_STACK 8192u
#define AF_SEM_WAIT_MS 10000u

struct af_private_data_t {
    os_thread_t *af_thread;   // NULL once stopped
    os_sem_t af_sem_handle;   // posted once per scheduled frame; count 0..1
    cis_dev_t *sensor[2];
    volatile int32_t stop;    // 1: the thread's following turns do nothing
};

int af_init(algo_handle_t **handle_ptr, uint32_t instance, algo_inst_ctx_t *inst_ctx);
int af_deinit(algo_handle_t **handle_ptr);
int af_prepare(algo_handle_t *handle, cfg_tab_t *cfg_tbl, uint32_t instance, uint32_t state, uint32_t core_flow,
               uint32_t update_core);
int af_schedule(algo_handle_t *handle, algo_pt_t *pt, cfg_tab_t (*cfg_tbl)[ALGO_STATE_NUM], uint32_t instance,
                uint32_t state, uint32_t algo_flow, uint32_t flag);
int af_process_raw(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t flow,
                   uint32_t algo_flow, uint32_t process_flag);
int af_process_tag(algo_handle_t *handle, isp_metadata_t *md);
int af_update_status(algo_handle_t *handle, uint32_t config_flag);
int af_update_md(algo_handle_t *handle, isp_metadata_t *md_obj, uint32_t *raw_md);
int af_update_calibration(algo_handle_t *handle, uint32_t instance, const void *tuning);
int af_process_cmd(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack);
int af_update_pt(algo_handle_t *handle, algo_pt_t *pt_all);

int thread_zel_af_create(algo_handle_t *handle);
int af_thread_func(void *handle);
