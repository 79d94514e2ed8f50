// The flash module (flash, id 7, group ALGO_3A): runs the flash sequences of a
// camera on its own thread "flash_thread", one step per scheduled frame: the
// precapture trigger with preflash, the capture flash, the torch and the
// AF-assist light of the back camera, and the low-light screen flash of the
// front camera. The decisions that need the statistics are the flash core's;
// this module gives it the AE and AWB values, reaches AE, AWB, lens shading
// and the application processor for it through seven callbacks, reports each
// flash action to the application processor as an EVENT_FLASH event and
// computes the AE state and flash state of the metadata. Its operation record
// is algo_ops_flash; flash_on_assistant_af is declared in
// algo/af/af_peer_services.h.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"
#include "algo/core/flash_core.h"
#include "platform/os.h"

// Periods of the back camera's sequence.
enum flash_period_e : uint8_t {
    FLASH_DETECT = 0,
    PRE_FLASH_PREPARE = 1,
    PRE_FLASH = 2,
    MAIN_FLASH = 3,
    TORCH_FLASH = 4,
    MMI_FLASH_TEST = 5,
};

// States of the front camera's screen flash.
enum drak_raider_state_e : int32_t {
    DARK_RAIDER_NONE = 0,
    DARK_RAIDER_TODO = 1,
    DARK_RAIDER_DOING = 2,
    DARK_RAIDER_DONE = 3,
};

// android.control.aeState values reported in the metadata.
enum flash_ae_state_e : uint8_t {
    AE_STATE_INACTIVE = 0,
    AE_STATE_SEARCHING = 1,
    AE_STATE_CONVERGED = 2,
    AE_STATE_LOCKED = 3,
    AE_STATE_FLASH_REQUIRED = 4,
    AE_STATE_PRECAPTURE = 5,
};

constexpr uint32_t FLASH_THREAD_PRIORITY = 7;
constexpr uint32_t FLASH_THREAD_STACK = 8192;
constexpr uint32_t FLASH_SEM_WAIT_MS = 10000;
constexpr uint32_t FLASH_MD_RECORD_BYTES = 64;

struct flash_priv_t {
    flash_calib_t calib;  // first: the flash core reads it through the record's calibration pointer
    cis_dev_t *sensor;
    os_thread_t *flash_thread;
    os_sem_t flash_sem_handle;
    int32_t thread_exit;
    int32_t state;  // of the last schedule
    uint16_t otp_rg;
    uint16_t otp_bg;
    uint8_t ae_state;
    uint8_t flash_period;
    uint8_t ae_mode;
    uint8_t torch_mode;
    uint8_t flash_mode;
    uint8_t ae_precapture_trigger;
    uint8_t trigger_report;
    uint8_t converged_once;
    int32_t ae_trigger_id;       // accepted
    int32_t ae_trigger_id_recv;  // received
    int32_t capflash_armed;
    int32_t lcd_compensation;
    uint8_t mmi_flash_test;
    uint8_t pad0[3];
    int32_t status;  // 0 idle, 1 wanted or waiting, 2 light on, 3 ended, 4 main flash without preflash
    int32_t preflash_active;
    int32_t main_flash_pending;
    int32_t capflash_active;
    int32_t capflash_ae_wait_frame;
    int32_t assistant_af;
    int32_t assistant_af_step;  // 0 none, 1 start, 2 light on, 3 stop
    int32_t assistant_af_wait;
    int32_t preflash_count;
    int32_t frame_drop;
    int32_t drop_frames_left;
    uint8_t capflash_on;
    uint8_t pad1[3];
    int32_t capflash_on_count;
    int32_t effect_immediately;
    int32_t ae_resume_pending;
    int32_t ae_resume_wait_frame;
    uint8_t ae_enable;
    uint8_t fast_snapshot;
    uint8_t alt_ae_state_rule;
    uint8_t pad2;
    int32_t dark_raider_active;
    int32_t drak_raider_state;
    int32_t dark_raider_count;
    int32_t screen_flash_used;
    int32_t lcd_hold_count;
    int32_t front_ae_trigger;
    algo_pt_t *pt_all;
    uint8_t md_record[FLASH_MD_RECORD_BYTES];
};

// The run-control record the flash core works on, with what the adapter
// keeps beside it for the AE-state rules.
struct flash_context_t {
    flash_run_ctrl_t flash_run_ctrl;
    uint32_t ae_lock_mask;
    const uint32_t *tbl_ae;
    int32_t face_detected;  // what the record's face flag points at: 1 with a face in view
};

// Bits of the AE lock mask in the metadata.
constexpr uint32_t FLASH_AE_LOCK_BY_FLASH = 1u;  // ae_set_lock
constexpr uint32_t FLASH_AE_LOCK_BY_USER = 4u;   // extended command 11

// The thread body: one sequence step per wake-up (exposed for tests that
// run the thread's steps themselves).
int flash_thread_func(void *arg);
// The AE state of the metadata for the camera.
uint8_t flash_set_ae_state(flash_run_ctrl_t *rc, flash_priv_t *priv, int32_t cam_id, uint32_t ae_lock_mask,
                           uint32_t ae_stable);
// The 16 x 16 luma grid of the last scheduled statistics.
int flash_on_get_current_stat3a_lum_info(flash_run_ctrl_t *rc, uint32_t (*out)[FLASH_GRID]);
