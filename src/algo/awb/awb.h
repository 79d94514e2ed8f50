// The AWB module (awb, id 6, group ALGO_FE): runs the AWB core on every
// preview statistics frame of instance 0, programs the AWB statistics block
// for the following frame, publishes the white point, colour temperature and
// gains in the shared table (tbl_awb) and reports them in the metadata block.
// Its operation record is algo_ops_awb; awb_update_pt and awb_set_lock are
// declared in algo/algo_services.h.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"
#include "algo/awb/core/awb_core.h"
#include "algo/layout/algo_pt.h"
#include "algo/layout/stat3a_record.h"

// Bits of the lock mask: any set bit stops the core.
#define AWB_LOCK 1u
#define CAPTURE_LOCK 2u
#define PANORAMA_LOCK 4u

// Extended commands the module answers.
enum awb_cmd_e : uint32_t {
    AWB_CMD_LOCK = 20,
    AWB_CMD_MODE = 21,
    AWB_CMD_REGIONS = 22,
    AWB_CMD_START_CAPTURE = 24,
    AWB_CMD_STOP_CAPTURE = 25,
    AWB_CMD_MANUAL_GAIN = 34,
    AWB_CMD_RESUME_3A = 38,
    AWB_CMD_PANORAMA_LOCK = 45,
    AWB_CMD_CAPTURE_LOCK_57 = 57,
    AWB_CMD_CAPTURE_LOCK_58 = 58,
    AWB_CMD_FLASH_MMI = 67,
    AWB_CMD_USER_CT = 71,
    AWB_CMD_LPD_ENABLE = 72,  // the tuning-update mode switch, sent to every module
    SUBCMD_AWB_ILLUMINANT = 74,
    SUBCMD_AWB_DAMPING_PARAM = 75,
    SUBCMD_AWB_CURRENT_WP = 76,
};

// AWB modes of extended command 21 (0 off, 1 auto, 2..8 preset lights).
constexpr uint32_t AWB_MODE_OFF = 0;
constexpr uint32_t AWB_MODE_AUTO = 1;
constexpr uint32_t AWB_MODE_MAX = 8;

// AWB states reported in the metadata.
constexpr int32_t AWB_STATE_CONVERGED = 2;
constexpr int32_t AWB_STATE_LOCKED = 3;

// The parameter record of extended command 24 (start capture).
constexpr uint32_t ALGO_CAPTURE_PARAM_BYTES = 144;

// Request settings read from the request's vendor tags.
struct awb_tag_settings_t {
    int32_t enable;
    uint8_t awb_lock;
    uint8_t pad[3];
    int32_t light;
    int32_t gains[4];
    int32_t damping_enable;
    int32_t damping_param;
    int32_t white_point[2];
};

struct awb_manual_t {
    int32_t r_gain;
    int32_t g_gain;
    int32_t b_gain;
    int32_t mode;
};

struct awb_resume_t {
    int32_t mode;
    int32_t r_gain;
    int32_t g_gain;
    int32_t b_gain;
};

struct awb_cmd_t {
    int32_t subcmd_awb_ct;  // user colour temperature, 0 for none
};

constexpr uint32_t AWB_REGIONS_BYTES = 20;

struct awb_private_t {
    uint32_t stat_data[STAT3A_AWB_PART_BYTES / 4];  // AWB planes 0..5, green sums, histograms
    awb_calib_t calib_data;                          // the core reads it through its pointer
    awb_reg_config_t *p_awb_reg_config;
    awb_tag_settings_t tags;
    uint32_t lock_mask;
    uint32_t awb_mode;
    awb_manual_t manual;
    uint8_t regions[AWB_REGIONS_BYTES];
    awb_resume_t capture_resume;
    int32_t flash_mmi_mode;
    awb_cmd_t awb_cmd;
    uint32_t capture[ALGO_CAPTURE_PARAM_BYTES / 4];
    int32_t capture_active;
    int32_t awb_state;
    awb_pt_t *curr_pt;
    int32_t awb_gain_otp[3];  // R, G, B
    int32_t af_lock;
    int32_t x_value;
    int32_t y_value;
    int32_t panorama_lock;
    int32_t flash_resume_awb;
};
static_assert(sizeof(((awb_private_t *)nullptr)->stat_data) == STAT3A_AWB_PART_BYTES, "AWB part of the statistics");

// Offsets inside the AWB calibration the adapter itself reads.
constexpr uint32_t AWB_CAL_REF_GAIN = 68;  // uint16 R, G, B
constexpr uint32_t AWB_CAL_GREEN_ZONE = 660;
constexpr uint32_t AWB_CAL_GREEN_LUMA_MAX = 672;
constexpr uint32_t AWB_CAL_GREEN_LUMA_MIN = 674;

// Services to the other modules.
int awb_resume_awb(algo_handle_t *handle, awb_pt_gain_t gains);
int awb_get_blk_pos(algo_handle_t *handle, uint16_t *columns, uint16_t *rows);
int awb_run_core_algo(algo_handle_t *handle);
int awb_sub_schedule(algo_handle_t *handle, algo_pt_t *pt_all, cfg_tab_t *cfg_tab, uint32_t state);
void awb_pt_set_default(awb_pt_t *pt);
int awb_context_init(awb_core_context_t **context);
