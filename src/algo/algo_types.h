// Types every algorithm module shares with the algorithm manager: the
// module's handle, the instance record and environment its operations
// receive, the ten operations of a module, the module ids and groups, and
// the row of the module table.
//
// How a module joins the table: the manager's table (algo_table.cpp) names
// one operation record per module, `algo_ops_<name>` (declared below). A
// module's adapter defines its own `const algo_ops_t algo_ops_<name>` in its
// file, and the services the manager calls directly (algo_services.h) beside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dataflow/algo_mgr_if.h"
#include "hal/cfg_tab.h"
#include "msg/metadata.h"

struct cis_dev_t;
struct algo_pt_t;   // the shared parameter table, one per instance

// ---- camera states, instances, flows ------------------------------------------------------
// CAMERA_STATE_PREVIEW 0 and CAMERA_STATE_CAPTURE 1 come with algo_env_t.
#define ALGO_STATE_NUM 2u
#define ALGO_INST_MAIN 0u     // the main camera
#define ALGO_INST_SECOND 1u   // the second camera of a dual stream
#define ALGO_INST_NUM 2u
#define ALGO_FLOW_MAIN 0u
#define ALGO_FLOW_SECOND 1u
#define ALGO_FLOW_NUM 2u
#define ALGO_CORE_FLOW_NUM 4u   // core flows 0..3 (core_flow_transfer_table)
#define ALGO_FLOW_MODE_NUM 3u

// Schedule flags and the process flag of process_raw.
#define ALGO_SCHEDULE_NORMAL 0u
#define ALGO_USE_DEFAULT 1u
#define ALGO_PROCESS_RAW_FLAG 2u

// Process types of algo_env_t (ALGO_PROCESS_FE/BE/BOTH with the environment).
#define ALGO_PROCESS_NONE 4u

// ---- groups and module ids --------------------------------------------------------------------
enum algo_group_e : uint32_t {
    ALGO_FE = 0,   // front-end block tuning
    ALGO_BE = 1,   // back-end block tuning
    ALGO_3A = 2,
    ALGO_FD = 3,
    ALGO_GROUP_NUM = 5,   // a fifth value has a first-prepare flag but no module
};

enum algo_id_e : uint32_t {
    ALGO_ID_NONE = 0,
    ALGO_ID_FD = 1,
    ALGO_ID_STAT3A = 2,
    ALGO_ID_DIS = 3,
    ALGO_ID_AE = 4,
    ALGO_ID_AF = 5,
    ALGO_ID_AWB = 6,
    ALGO_ID_FLASH = 7,
    ALGO_ID_BLC = 8,
    ALGO_ID_DGAMMA = 9,
    ALGO_ID_LSC = 10,
    ALGO_ID_DPCC = 11,
    ALGO_ID_RAWNF = 12,
    ALGO_ID_AWB_GAIN = 13,
    ALGO_ID_GCD = 14,
    ALGO_ID_CC = 15,
    ALGO_ID_DRC = 16,
    ALGO_ID_GAMMA = 17,
    ALGO_ID_CE = 18,
    ALGO_ID_TNR = 19,
    ALGO_ID_YUVNF = 20,
    ALGO_ID_SHARPEN = 21,
    // 22 belongs to no module
    ALGO_ID_OIS = 23,
    ALGO_ID_MONITOR = 24,
    ALGO_ID_LASER = 25,
    ALGO_ID_RGB2YUV = 26,
    ALGO_ID_SLOTS = 27,   // slot array size (ids 0..26)
    ALGO_ID_ALL = 27,     // extended-command routing: every module
};

#define ALGO_MODULE_ROWS 25u
// The tuning-update mask is cut to its low 15 bits: lpd bit 15 never selects.
#define ALGO_LPD_NONE 15u
#define ALGO_LPD_MASK 0x7fffu

// ---- handle, instance record, environment -----------------------------------------------------
struct algo_mgr_t;
struct algo_inst_ctx_t;

// One per module per camera; created by the module's init.
struct algo_handle_t {
    void *private_data;
    algo_mgr_t *mgr_hd;                          // written by the manager after init
    algo_inst_ctx_t *inst_map[ALGO_INST_NUM];
    void *algo_context[ALGO_INST_NUM][ALGO_FLOW_NUM];
};

// Owned by the manager; modules read it through inst_map.
struct algo_inst_ctx_t {
    cis_dev_t *sensor;        // null when no camera is bound
    uint32_t cam_id;
    uint32_t active;          // 1 while prepared
    uint32_t mono;            // 1 for camera 2
    void *chromatix;          // the sensor's calibration (tuning) block
    algo_env_t env[ALGO_STATE_NUM];
};

// The two algorithm metadata blocks of a manager (38,150 words each; named
// offsets in algo/layout/).
#define ALGO_MD_IN 0u
#define ALGO_MD_OUT 1u
#define ALGO_MD_NUM 2u

// ---- the ten operations -----------------------------------------------------------------------
// Every operation returns 0 for success. pt_all points at the manager's two
// tables (index = instance); cfg_tab of schedule at its [instance][state]
// shadow tables; prepare and process_raw get the one table of their call.
typedef int (*algo_init_fn)(algo_handle_t **handle, uint32_t instance, algo_inst_ctx_t *inst);
typedef int (*algo_deinit_fn)(algo_handle_t **handle);
typedef int (*algo_prepare_fn)(algo_handle_t *handle, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t algo_state,
                               uint32_t core_flow, uint32_t first_prepare);
typedef int (*algo_schedule_fn)(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t (*cfg_tab)[ALGO_STATE_NUM],
                                uint32_t instance, uint32_t flow, uint32_t algo_flow, uint32_t schedule_flag);
typedef int (*algo_process_raw_fn)(algo_handle_t *handle, uint32_t *md_in, cfg_tab_t *cfg_tab, uint32_t instance,
                                   uint32_t flow, uint32_t algo_flow, uint32_t process_flag);
typedef int (*algo_process_tag_fn)(algo_handle_t *handle, isp_metadata_t *md);
typedef int (*algo_update_status_fn)(algo_handle_t *handle, uint32_t config_flag);
typedef int (*algo_update_md_fn)(algo_handle_t *handle, isp_metadata_t *md, uint32_t *md_out);
typedef int (*algo_update_calibration_fn)(algo_handle_t *handle, uint32_t instance, const void *tuning);
typedef int (*algo_process_cmd_fn)(algo_handle_t *handle, uint32_t cmd, const void *params, void *ack);

// A null operation keeps the module out of that fan-out.
struct algo_ops_t {
    algo_init_fn init;
    algo_deinit_fn deinit;
    algo_prepare_fn prepare;
    algo_schedule_fn schedule;
    algo_process_raw_fn process_raw;
    algo_process_tag_fn process_tag;
    algo_update_status_fn update_status;
    algo_update_md_fn update_md;
    algo_update_calibration_fn update_calibration;
    algo_process_cmd_fn process_cmd;
};

// One row of the module table; the manager keeps a copy per camera.
struct algo_module_t {
    const char *name;
    uint32_t id;
    uint32_t group;
    uint32_t lpd_bit;
    algo_handle_t *handle;   // null in the table, set by init in the copy
    algo_ops_t ops;
};

// The operation record of each module, in table order.
extern const algo_ops_t algo_ops_fd;
extern const algo_ops_t algo_ops_ois;
extern const algo_ops_t algo_ops_stat3a;
extern const algo_ops_t algo_ops_dis;
extern const algo_ops_t algo_ops_ae;
extern const algo_ops_t algo_ops_af;
extern const algo_ops_t algo_ops_flash;
extern const algo_ops_t algo_ops_blc;
extern const algo_ops_t algo_ops_dgamma;
extern const algo_ops_t algo_ops_awb;
extern const algo_ops_t algo_ops_lsc;
extern const algo_ops_t algo_ops_dpcc;
extern const algo_ops_t algo_ops_rawnf;
extern const algo_ops_t algo_ops_laser;
extern const algo_ops_t algo_ops_awb_gain;
extern const algo_ops_t algo_ops_gcd;
extern const algo_ops_t algo_ops_drc;
extern const algo_ops_t algo_ops_cc;
extern const algo_ops_t algo_ops_ce;
extern const algo_ops_t algo_ops_gamma;
extern const algo_ops_t algo_ops_rgb2yuv;
extern const algo_ops_t algo_ops_yuvnf;
extern const algo_ops_t algo_ops_sharpen;
extern const algo_ops_t algo_ops_tnr;
extern const algo_ops_t algo_ops_monitor;

// ---- lookups and utilities for the modules ----------------------------------------------------
// The handle of module `target_id` of the manager that owns p_self, or null.
algo_handle_t *algo_get_module_by_id(algo_handle_t *p_self, uint32_t target_id);
// The handle in slot `id` of a manager, or null (ids outside 0..26 too).
algo_handle_t *algo_find_by_id(algo_mgr_t *mgr, uint32_t id);
// Records with a sensor and active = 1 among the two from `inst` on.
uint32_t GET_INST_COUNT(const algo_inst_ctx_t *inst);
// The record's camera id when it has a sensor and is active, else -1.
int32_t GET_MAIN_ID(const algo_inst_ctx_t *inst);
uint32_t algo_get_fe_sof_time(algo_handle_t *p_self);
uint32_t algo_get_fe_pipe_start(uint32_t pipe_selection);
uint32_t algo_get_be_pipe_start(uint32_t pipe_selection);

// Maps a point in max-raw (full sensor) coordinates into the raw frame.
void algo_convert_maxraw_to_raw(int32_t *x, int32_t *y, int32_t raw_width, int32_t raw_height,
                                int32_t max_raw_width, int32_t max_raw_height);
// The converted AE record the block cores take.
#define ALGO_AE_TABLE_WORDS 19u
void algo_convert_ae_table(uint32_t *out, const uint32_t *ae_table, uint32_t cam);

static_assert(sizeof(algo_handle_t) == 32, "handle layout");
static_assert(sizeof(algo_module_t) == 60 && offsetof(algo_module_t, ops) == 20, "module row layout");
static_assert(sizeof(algo_ops_t) == 10 * sizeof(void *), "ten operations");
static_assert(sizeof(algo_inst_ctx_t) == 188 && offsetof(algo_inst_ctx_t, env) == 20, "instance record layout");
static_assert(sizeof(algo_env_t) == 84, "environment record");
