// The algorithm manager block: one per camera the dataflow creates one for
// (camera 2 binds into camera 0's). It owns the module slots, the two
// instance records, the shared parameter tables, the shadow configuration
// tables, the two metadata blocks, the message pool and the worker's record.
#pragma once
#include <cstdint>

#include "algo/layout/algo_md.h"
#include "algo/layout/algo_pt.h"
#include "algo/algo_types.h"
#include "msg/msg_looper.h"
#include "platform/os.h"

#define ALGO_MGR_MAX 3u
#define ALGO_MSG_POOL_SIZE 80u
#define ALGO_MGR_LOOPER_NAME "alg_mgr_looper"
#define ALGO_MGR_LOOPER_PRIO 4u
#define ALGO_MISC_NAME "algo_misc"
#define ALGO_MISC_PRIO 10u
#define ALGO_MISC_WAIT_MS 60000u
#define ALGO_AE_START_EXPO_US 20000u
#define ALGO_AE_START_GAIN 256u

// Hand-shake states of the worker.
#define ALGO_MISC_IDLE 0u
#define ALGO_MISC_ARMED 1u
#define ALGO_MISC_TAKEN 2u

struct algo_msg_entry_t {
    uint32_t flag_used;
    algo_msg_t msg;
};

struct algo_misc_priv_t {
    volatile uint32_t exit_flag;
    os_thread_t *misc_thread_hd;
    os_sem_t misc_thread_sem_hd;
    uint32_t process_type;
    volatile uint32_t state;
    volatile uint32_t busy;
};

// The pending tuning-update record: mask, a word nobody reads, then the
// tuning block laid out like the calibration block.
struct algo_calib_update_t {
    uint32_t mask;
    uint32_t reserved;
    uint8_t block[4];
};

struct algo_mgr_t {
    int32_t pdaf_pending;
    int32_t depth_pending;
    int32_t main_id;        // -1 until the first use-case change
    int32_t stream_mode;    // -1 until the first use-case change
    algo_inst_ctx_t cam_ctx[ALGO_INST_NUM];    // record 1: camera 2
    algo_inst_ctx_t inst_ctx[ALGO_INST_NUM];   // what the modules see
    algo_pt_t pt_all[ALGO_INST_NUM];
    cfg_tab_t cfg_tab[ALGO_INST_NUM][ALGO_STATE_NUM];
    algo_module_t *slots[ALGO_ID_SLOTS];
    msg_looper *looper;
    volatile int32_t cur_msg_type;   // -1 while the looper is idle
    volatile uint32_t msg_count;
    os_mutex_t msg_pool_mutux;
    algo_msg_entry_t msg_pool[ALGO_MSG_POOL_SIZE];
    algo_misc_priv_t misc_priv;
    uint32_t raw_md[ALGO_MD_NUM][ALGO_MD_COUNT];
    uint32_t color_bar;
    uint32_t flow_mode;
    uint32_t dual_state;
    uint32_t first_prepare[ALGO_INST_NUM][ALGO_GROUP_NUM];
    uint32_t second_inst;
    uint32_t cam_id;
    // Tuning update recorded by algo_mgr_update_calib_data, run at the next schedule.
    algo_calib_update_t *calib_update;
    uint32_t calib_pending;
    // Which of the kernel-unique looper and worker names the block's threads carry.
    uint32_t name_slot;
};

// The 3A summary of one camera (packed, 19 bytes).
#pragma pack(push, 1)
struct algo_3a_part_t {
    uint32_t expo_us;
    uint16_t gain_x100;
    uint16_t wb_gain[3];   // R, Gr, B; 256 = 1.0
    uint16_t iso;
    uint16_t fixed_5000;
    uint16_t lens_pos;
    uint8_t vcm_state;
};
struct algo_3a_info_t {
    algo_3a_part_t part[ALGO_INST_NUM];
};
#pragma pack(pop)
static_assert(sizeof(algo_3a_part_t) == 19 && sizeof(algo_3a_info_t) == 38, "3A summary record");

// ---- inside the manager (fan-outs, registry, messages, worker) ------------------------------------
int add_legal_mgr_handle(algo_mgr_t *mgr);
int is_legal_mgr_handle(algo_mgr_t *mgr);
int del_legal_mgr_handle(algo_mgr_t *mgr);

int algo_list_init(algo_mgr_t *mgr, uint32_t instance, algo_inst_ctx_t *inst);
int algo_list_deinit(algo_mgr_t *mgr);
int algo_list_prepare(algo_mgr_t *mgr, cfg_tab_t *cfg_tab, uint32_t instance, uint32_t state, uint32_t group);
int algo_list_schedule(algo_mgr_t *mgr, uint32_t instance, uint32_t flow, uint32_t schedule_flag, uint32_t group);
int algo_list_process_raw(algo_mgr_t *mgr, uint32_t *md, uint32_t instance, uint32_t flow, uint32_t group);
int algo_update_status(algo_mgr_t *mgr, uint32_t config_flag, uint32_t group);
int algo_list_update_calib_data(algo_mgr_t *mgr, uint32_t instance);

algo_msg_t *algo_get_msg(algo_mgr_t *mgr);
int algo_put_msg(algo_mgr_t *mgr, algo_msg_t *msg);
int algo_msg_deliver(algo_mgr_t *mgr, const algo_msg_t *msg);
int algo_create_misc_task(algo_mgr_t *mgr);
int algo_exit_misc_task(algo_mgr_t *mgr);
uint32_t algo_misc_arm(algo_mgr_t *mgr, uint32_t state);
// The block's own looper: created with the block, ended (the message in hand
// finished, the queued ones dropped) before the block is freed.
int algo_looper_init(algo_mgr_t *mgr);
int algo_looper_exit(algo_mgr_t *mgr);

// The slot of a module id (0..26) of a registered manager, or null: tests
// replace a copy's operations through it to watch the fan-outs.
algo_module_t *algo_mgr_module(algo_mgr_t *mgr, uint32_t id);
int algo_all_process_tag(algo_mgr_t *mgr, isp_metadata_t *md);
int algo_all_update_md(algo_mgr_t *mgr, isp_metadata_t *md, uint32_t *md_out);
// Extended command routing of a registered block (ids 0..133); 0 or -1.
int algo_route_extcmd(algo_mgr_t *mgr, uint32_t extend_cmd, const void *params, void *ack_info);
// The module id an extended command goes to (ALGO_ID_ALL: every module).
uint32_t algo_extcmd_module(uint32_t cmd);
// The manager block in registry slot i (0..2), or null.
algo_mgr_t *algo_legal_mgr(uint32_t i);
