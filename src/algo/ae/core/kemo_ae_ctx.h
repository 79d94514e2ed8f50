// The AE metering controller's context and the helpers its files share. Only
// the controller's own files and its tests include this header; the AE module
// uses kemo_ae.h.
#pragma once
#include <cstdint>

#include "algo/ae/core/kemo_ae.h"
#include "algo/algo_sat.h"
#include "platform/isp_log.h"

#define AE_TAG "KemoAEAlgo"
#define AE_LOGE(fmt, ...) ISP_LOGE(AE_TAG, fmt "\n", ##__VA_ARGS__)
#define AE_LOGW(fmt, ...) ISP_LOGW(AE_TAG, fmt "\n", ##__VA_ARGS__)
#define AE_LOGI(fmt, ...) ISP_LOGI(AE_TAG, fmt "\n", ##__VA_ARGS__)
#define AE_LOGD(fmt, ...) ISP_LOGD(AE_TAG, fmt "\n", ##__VA_ARGS__)

constexpr uint32_t AE_HISTORY = 5;
constexpr uint32_t AE_HISTORY_BYTES = 96;
constexpr uint32_t AE_COMP_STEPS = 81;
constexpr uint32_t AE_QUEUE_SLOTS = 4;
constexpr uint32_t AE_REPORT_THD_LOW = 160;
constexpr uint32_t AE_REPORT_THD_HIGH = 3520;

// Divisions whose divisor comes from tuning or settings: a zero keeps the
// computation's last result and is logged once per controller.
enum ae_guard_t : uint32_t {
    AE_GUARD_BASE_ISO = 0,
    AE_GUARD_OTP,
    AE_GUARD_FNUMBER,
    AE_GUARD_BAND_STEP,
    AE_GUARD_TABLE_POINTS,
    AE_GUARD_CURVE,
    AE_GUARD_LOWER_GAIN,
    AE_GUARD_GAIN,
    AE_GUARD_BASE_TARGET,
    AE_GUARD_EXPOSURE,
    AE_GUARD_LIGHT,
    AE_GUARD_UNIT,
};

struct ae_rect_t {
    int32_t left, top, right, bottom;
};

struct ae_metering_ctx_t {
    // start and scheduling
    uint8_t started;
    uint32_t sched_case;
    ae_run_param_t *param;
    uint32_t sensor_count;
    uint8_t expo_unit;

    // limits
    uint32_t min_gain, max_gain;
    uint32_t min_expo, max_expo;
    uint32_t default_expo, default_gain;
    uint32_t full_fps;
    uint32_t basic_fi;
    uint32_t min_fps, max_fps;
    uint32_t min_fi, max_fi;
    uint8_t band_type;
    uint32_t line_expo_us;
    uint32_t ois_mode_state;
    uint32_t prev_camera_mode;
    uint32_t roi_hold_len;
    uint32_t camera_mode;

    int32_t stat_x, stat_y, stat_w, stat_h;
    uint32_t stat_area_changed;
    // The same change kept for the face choice: the schedule clears
    // stat_area_changed before the ROI bookkeeping of the frame reads it.
    uint32_t face_area_changed;
    uint32_t roi_hold;
    uint32_t roi_hold_cnt;
    uint32_t crop[4];
    ae_frame_t *frame;
    uint32_t iso_comp_ratio;
    float iso_comp_frac;
    uint32_t iso_comp_bin;

    uint32_t lock;
    uint32_t metering_mode;
    uint32_t touch_active;
    uint32_t touch_new;
    uint32_t aecagc_step;
    uint32_t user_target;
    uint32_t cur_fps;
    uint32_t fps_range_set;
    uint32_t target_lum;
    uint32_t unscaled_target;
    int64_t scene_value;
    int64_t max_ev, min_ev;
    int64_t unit_ev;
    int32_t lv1024;
    uint32_t norm_expo;
    int64_t otp_unit_ev;
    int32_t scene_level_idx;
    int32_t otp_ratio;
    int32_t otp_scale_value;
    uint32_t otp_iso;
    uint32_t stable;
    uint32_t expo_gain_state;
    uint32_t band_step;

    // runtime exposure table
    uint32_t tab_count;
    ae_expo_setting_t tab[AE_EXPO_TABLE_MAX];

    ae_expo_setting_t cur;
    uint32_t cur_lum;
    uint32_t ave_lum;
    uint32_t prev_ave_lum;

    ae_expo_setting_t manual;  // {fi, expo, gain}; 0 = not set

    ae_expo_setting_t queue[AE_QUEUE_SLOTS];
    uint32_t queue_newest;
    uint32_t vblank_ok;

    ae_expo_setting_t next;
    ae_expo_setting_t smooth;
    ae_expo_setting_t resume;
    ae_expo_setting_t last_written;

    uint8_t preflash;
    uint32_t stable_lum;
    uint32_t last_target;
    uint32_t prev_target_mode;
    uint32_t big_change;
    uint32_t first_frame;
    uint32_t thr_leave;
    uint32_t thr_enter;

    // metering
    int16_t weight[16][16];
    int32_t win_first_col, win_first_row, win_last_col, win_last_row;
    int16_t curve_b[64];
    int16_t curve_a[64];
    int16_t scene_level;
    int32_t curve_lum;

    // limit snapshot
    uint8_t snap_lock;
    uint8_t snap_band;
    uint32_t snap_max_expo, snap_min_expo;
    uint32_t snap_max_gain, snap_min_gain;
    uint32_t snap_max_fps, snap_min_fps;
    uint32_t last_fi_written;
    uint32_t pixel_count;

    // target state
    uint32_t user_mode_target;
    uint32_t target_state;
    float roi_weight;
    uint32_t roi_lum;
    int32_t touch_lum_smooth;  // the last smoothed face result; calibration 4536 at init
    int32_t bg_lum;
    int32_t face_target;
    int32_t face_table_value;
    int32_t touch_target;
    uint32_t touch_roi_lum;
    int32_t touch_bg_lum;
    int32_t scene_target;
    int32_t target_copy;
    int32_t target_offset;  // of the scene-value table, this frame
    float hi_frac_copy;

    // faces and ROI
    ae_face_pos_t face_pos;
    uint32_t roi_active;
    uint32_t roi_effect;
    ae_rect_t roi;
    ae_rect_t face;
    ae_rect_t prev_src;
    ae_rect_t meter_rect;
    ae_rect_t touch_saved;
    uint32_t report_thd_low, report_thd_high;
    uint32_t touch_weight;
    uint32_t face_stable;
    uint32_t face_hold;
    uint32_t prev_face_stable;
    uint32_t face_just_stable;
    uint32_t face_present_cnt;
    uint32_t face_absent_cnt;

    // capture
    uint32_t cap_type;
    uint32_t cap_gain_min, cap_gain_max;
    uint32_t cap_expo_min, cap_expo_max;
    ae_expo_table_t cap_tab;
    uint16_t man_iso[AE_CAPTURE_MANUAL];
    uint32_t man_expo[AE_CAPTURE_MANUAL];

    uint32_t zoom;
    const ae_calib_t *calib;
    ae_dev_impl_t *dev;
    int32_t ev_comp;
    uint32_t ev_changed;
    int32_t ev_change;
    int32_t smart_comp;
    uint32_t smart_changed;
    int32_t report_smart;
    int32_t base_target_store;
    int32_t plain_lum;
    int32_t report_ev_diff;
    uint32_t target_mode;
    uint32_t saved_expo, saved_gain;
    int32_t prev_smart_comp;
    double smart_ratio;
    uint32_t smart_state;

    ae_calib_pair_t cal_tab[AE_CALIB_TABLES][AE_CALIB_TABLE_PAIRS];
    uint32_t touch_snapped;
    uint32_t damping;
    ae_target_params_t tp;
    float t2;  // highlight fraction limit of the current EV compensation
    int32_t t1;  // highlight level
    int32_t bright_level;
    int32_t shadow_bin;
    uint32_t bright_count;
    uint32_t bright_mean;
    uint32_t held_mean;
    uint32_t smooth_weight;
    uint32_t bright_state;
    float sat_frac;
    float hi_ratio;
    float fixed_ratio;
    float applied_ratio;
    float saved_ratio;
    float shadow_ratio;
    int32_t dbg_x, dbg_l, dbg_o, dbg_u1000, dbg_v1000, dbg_dark;
    int32_t tgt_hi;
    int32_t t1_tab[AE_COMP_STEPS];
    float t2_tab[AE_COMP_STEPS];

    uint8_t history[AE_HISTORY][AE_HISTORY_BYTES];
    uint32_t ev_in_progress;
    uint32_t metering_changed;

    // Per controller rather than per firmware: cameras 0 and 1 each run one.
    uint32_t prev_input_target;
    uint32_t damp_counter;
    float prev_ratio;
    float last_smoothed_ratio;
    int32_t curve_level_built;  // -1: none yet

    uint32_t zero_logged;  // ae_guard_t bits
};

// An exposure x gain product as a signed exposure value: past the signed
// range (an exposure and a gain each past 2^31) it holds at the top.
static inline int64_t ae_ev_of(uint64_t v)
{
    return v > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)v;
}

// ---- shared helpers (kemo_ae_settings.cpp) ----
// True when the divisor is zero; the first time per controller it is logged.
bool kemo_ae_zero_divisor(ae_metering_ctx_t *c, ae_guard_t which, int64_t divisor, const char *what);
double kemo_ae_ev_scale(int32_t comp);  // 2^(comp/1000)
int64_t kemo_ae_apply_ev_comp(int64_t v, int32_t comp);  // v x 2^(comp/1000)
uint32_t kemo_ae_gain_of_iso(ae_metering_ctx_t *c, uint32_t iso, uint32_t fallback);
void kemo_ae_check_limits_changed(ae_metering_ctx_t *c, uint32_t *changed);
void kemo_ae_save_limits(ae_metering_ctx_t *c);

// ---- exposure tables and sensor writes (kemo_ae_expo.cpp) ----
void kemo_ae_build_expo_table(ae_metering_ctx_t *c);
uint32_t kemo_ae_expo_to_fi(const ae_metering_ctx_t *c, uint32_t expo);
// The same with min_fi as the shortest frame interval.
uint32_t kemo_ae_expo_to_fi_above(const ae_metering_ctx_t *c, uint32_t expo, uint32_t min_fi);
// Lines a over b times the band period (8,333 us with flag set, else 10,000);
// nothing calls it.
int32_t expo_line_to_expo_time(int32_t a, int32_t flag, int32_t b);
void kemo_ae_expo_value_to_setting(ae_metering_ctx_t *c, int64_t ev, ae_expo_setting_t *out);
void kemo_ae_set_sensor_setting(ae_metering_ctx_t *c, const ae_expo_setting_t *s, uint32_t t_frame);
uint32_t kemo_ae_calc_vblank(ae_metering_ctx_t *c, uint32_t fi);
void kemo_ae_dump_expo_table(ae_metering_ctx_t *c);

// ---- metering (kemo_ae_metering.cpp) ----
void kemo_ae_calc_pixel_info(ae_metering_ctx_t *c);
void kemo_ae_update_roi_hold(ae_metering_ctx_t *c);

// ---- target (kemo_ae_target.cpp) ----
void kemo_ae_calc_scene_value(ae_metering_ctx_t *c);
void kemo_ae_calc_light_value(ae_metering_ctx_t *c);
void kemo_ae_check_target_params(ae_target_params_t *p);
void kemo_ae_build_comp_tables(ae_metering_ctx_t *c);
void kemo_ae_calc_highlight_ratio(ae_metering_ctx_t *c);
void kemo_ae_calc_shadow_ratio(ae_metering_ctx_t *c);
void kemo_ae_determine_target(ae_metering_ctx_t *c);
void kemo_ae_reset_user_target(ae_metering_ctx_t *c);
uint32_t kemo_ae_select_target_mode(const ae_metering_ctx_t *c);

// ---- schedule (kemo_ae_sched.cpp) ----
void kemo_ae_report_smart_comp(ae_metering_ctx_t *c);
uint32_t kemo_ae_calc_short_expo_tolerance(const ae_metering_ctx_t *c);
void kemo_ae_calc_stable_thresholds(ae_metering_ctx_t *c);
void kemo_ae_calc_step(ae_metering_ctx_t *c, uint32_t t, uint32_t l, uint32_t *s, uint32_t *p);

// ---- capture and records (kemo_ae_capture.cpp) ----
void kemo_ae_record_history(ae_metering_ctx_t *c);
