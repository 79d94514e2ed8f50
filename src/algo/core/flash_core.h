// Flash control core: the flash mode, the preflash decision and sequence, the
// AF-assist light and the front camera's screen flash, and from the luminance
// before and during the preflash the capture-flash exposure factor and the
// white-balance gains under the capture flash. It keeps no context: every
// operation works on the flash adapter's run-control record and reaches the
// outside world only through the record's seven callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t FLASH_MODE_AUTO = 1, FLASH_MODE_ON = 2, FLASH_MODE_OFF = 3, FLASH_MODE_TORCH = 4;
constexpr uint32_t FLASH_GRID = 16;
constexpr uint32_t FLASH_AE_STEP = 14;  // AE convergence step under the preflash and the assist light

// Flash calibration: the 48 bytes at the head of the adapter's private block.
struct flash_calib_t {
    uint32_t reserved0[2];
    uint32_t aver_lum_threshold;
    uint32_t capture_target_lum;
    uint32_t reserved16;
    uint32_t max_preflash_frames;
    uint32_t reserved24;
    uint32_t preflash_gap_ms;
    uint32_t expo_value_threshold;
    int32_t lv_threshold;
    uint16_t preset_awb[4];  // R, Gr, Gb, B
};
static_assert(offsetof(flash_calib_t, aver_lum_threshold) == 8 && offsetof(flash_calib_t, capture_target_lum) == 12 &&
                  offsetof(flash_calib_t, max_preflash_frames) == 20 && offsetof(flash_calib_t, preflash_gap_ms) == 28 &&
                  offsetof(flash_calib_t, expo_value_threshold) == 32 && offsetof(flash_calib_t, lv_threshold) == 36 &&
                  offsetof(flash_calib_t, preset_awb) == 40 && sizeof(flash_calib_t) == 48,
              "flash calibration layout");

// The flash event body sent to the application processor.
struct flash_action_t {
    uint32_t flash_on;
    uint32_t flash_mode;
    uint32_t reserved2;
    uint32_t flash_state;
    uint32_t rgb[3];
    uint32_t reserved7[3];
    uint32_t expo;
    uint16_t iso;
    uint16_t reserved46;
    uint32_t gain;
    int32_t bv;
    uint32_t code;
    uint32_t light_ratio;
};
static_assert(offsetof(flash_action_t, rgb) == 16 && offsetof(flash_action_t, expo) == 40 &&
                  offsetof(flash_action_t, iso) == 44 && offsetof(flash_action_t, gain) == 48 &&
                  offsetof(flash_action_t, light_ratio) == 60 && sizeof(flash_action_t) == 64,
              "flash action record layout");

struct flash_capture_param_t {
    uint32_t flash_state;
    uint32_t preview_gain, preview_expo;
    uint32_t preflash_gain, preflash_expo;
    uint32_t ratio_factor;
};

// One exposure's luminance figures (preview, preflash, capture estimate).
struct flash_ae_data_t {
    uint32_t gain, expo, cur_lum, lum_max, lum_sum, aver_lum;
};

struct flash_preview_data_t {
    flash_ae_data_t ae;
    uint16_t awb_norm[4];
    uint16_t awb_raw[4];
    uint32_t lum_matrix[FLASH_GRID][FLASH_GRID];
    uint32_t iso;
    uint8_t ae_target;
    uint8_t pad[3];
    int32_t bv;
    int32_t face;
};

struct flash_preflash_data_t {
    flash_ae_data_t ae;
    uint16_t awb_norm[4];
    uint32_t assist_end_ms;  // 0: no assist light since the last capture flash
    uint32_t last_capflash_ms;
    uint32_t lum_matrix[FLASH_GRID][FLASH_GRID];
    uint32_t iso;
    uint32_t code;
    int32_t bv;
    int32_t face;
};

struct flash_run_ctrl_t;
struct flash_callbacks_t {
    int (*set_ae_lock)(flash_run_ctrl_t *ctrl, uint32_t lock);
    int (*set_flash_action)(flash_run_ctrl_t *ctrl, const flash_action_t *action);
    int (*set_capture_flash_parameters)(flash_run_ctrl_t *ctrl, const flash_capture_param_t *param);
    int (*get_current_stat3a_lum_info)(flash_run_ctrl_t *ctrl, uint32_t (*grid)[FLASH_GRID]);
    int (*set_ae_step)(flash_run_ctrl_t *ctrl, uint32_t step);
    int (*resume_ae)(flash_run_ctrl_t *ctrl, uint32_t expo, uint32_t gain);
    int (*resume_awb)(flash_run_ctrl_t *ctrl, uint32_t rg, uint32_t gb);
};

struct flash_run_ctrl_t {
    // Sequence state (the core's).
    int32_t flash_mode;
    int32_t flash_state;     // 1 while the light serves a preflash
    int32_t preflash_state;  // 0 on, 1 off
    int32_t flash_flow;      // 0 converging, 2 AE locked, 1 finished
    int32_t light_busy;      // 1 assist light or preflash, 2 capture flash
    uint8_t frame_count;
    uint8_t lock_frame_count;
    uint16_t pad0;
    // Current values (the adapter's, refreshed before each call).
    uint32_t gain, expo, cur_lum, aver_lum, ae_stable;
    uint8_t ae_target;
    uint8_t pad1[3];
    uint32_t ref_gain;
    uint16_t awb_gain[4];  // R, Gr, Gb, B
    // The lens position the preflash data take (kept by the adapter; the
    // assist light's stop sets it to cur_code) and the lens code the AF gave
    // with its last assist-light request.
    uint32_t code_at_flash, cur_code;
    uint32_t iso, expo_value;
    int32_t bv, cur_lv;
    const int32_t *face_flag;
    uint16_t otp_rg, otp_bg;
    uint16_t capflash_pct;
    uint16_t pad2;
    // Snapshots and derived data (the core's).
    flash_preview_data_t preview;
    flash_preflash_data_t preflash;
    uint32_t preview_ratio_lum;
    flash_ae_data_t delta_info, smooth_info, capture_info;
    uint32_t preview_conv[FLASH_GRID][FLASH_GRID];
    uint32_t delta[FLASH_GRID][FLASH_GRID];
    uint32_t smooth_delta[FLASH_GRID][FLASH_GRID];
    uint32_t ratio_factor;  // 1/256
    uint32_t capflash_lum;
    uint16_t cap_awb[4];
    uint32_t capture_target_lum;
    int32_t face_seen;  // never cleared
    // Links (the adapter's).
    const flash_calib_t *flash_calib;
    void *module;
    flash_callbacks_t cb;
};

int flash_ctrl_init(flash_run_ctrl_t *ctrl);
int flash_ctrl_deinit(flash_run_ctrl_t *ctrl);
int flash_set_flash_mode(flash_run_ctrl_t *ctrl, int32_t mode);
int flash_get_flash_state(const flash_run_ctrl_t *ctrl);
int flash_get_flash_mode(const flash_run_ctrl_t *ctrl);
int flash_do_need_preflash(flash_run_ctrl_t *ctrl);
int flash_do_preflash_prepare(flash_run_ctrl_t *ctrl);
int flash_do_preflash(flash_run_ctrl_t *ctrl);
void flash_do_assistant_af(flash_run_ctrl_t *ctrl, uint32_t on);
void flash_do_cal_light_ratio(flash_run_ctrl_t *ctrl, flash_action_t *action);
void flash_start_capture_flash(flash_run_ctrl_t *ctrl);
void flash_stop_capture_flash(flash_run_ctrl_t *ctrl);
bool flash_need_lcd_compensation(const flash_run_ctrl_t *ctrl);
void flash_do_dark_raider(flash_run_ctrl_t *ctrl, uint32_t on);

// The capture-flash estimate's pieces, exposed for their tables.
uint32_t kemo_cal_ratio_factor(flash_run_ctrl_t *ctrl, const flash_ae_data_t *capture, uint32_t max_delta_lum);
uint32_t flash_case5_target(uint32_t ae_target);
