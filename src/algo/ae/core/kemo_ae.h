// AE metering controller: the auto-exposure core of the main camera. The AE
// module creates it, configures it through the setters, calls the luminance
// functions and the frame step on every AE statistics frame and reads the
// results back. Plain computation: one context allocated at init; the sensor
// is reached only through the callbacks of ae_dev_impl_t.
//
// Every function takes the handle first and returns 0, or -1 on a refused
// argument (logged under "KemoAEAlgo"); a refused argument leaves the
// controller unchanged. Calls into one handle must not overlap.
#pragma once
#include <cstdint>

#include "algo/ae/ae_frame.h"
#include "algo/ae/core/kemo_ae_types.h"

struct ae_metering_ctx_t;
typedef ae_metering_ctx_t *mtr_handle;

// Timing words: the microsecond time the frame step began and the time of
// the last sensor write (the AE module's sensor callback sets the latter too).
extern uint32_t ae_core_calc;
extern uint32_t ae_cfg_sensor;

int kemo_auto_metering_init(mtr_handle *handle, const ae_calib_t *calib, ae_dev_impl_t *dev_impl,
                            ae_frame_t *frame, ae_run_param_t *ae_param);
int kemo_auto_metering_exit(mtr_handle *handle);

// ---- settings and getters ----
int kemo_ae_set_sensor_setting_attribute(mtr_handle h, uint32_t full_fps, uint32_t basic_fi, uint32_t line_expo_us,
                                         const ae_expo_setting_t *stream_on_expo_data);
int kemo_ae_set_fps_range(mtr_handle h, uint32_t min_fps, uint32_t max_fps);
int kemo_ae_set_gain_range(mtr_handle h, uint32_t which, uint32_t min_gain, uint32_t max_gain);
int kemo_ae_set_expo_range(mtr_handle h, uint32_t which, uint32_t min_expo, uint32_t max_expo);
int kemo_ae_set_banding_type(mtr_handle h, uint32_t type);
int kemo_ae_set_lock_state(mtr_handle h, uint32_t lock);
int kemo_ae_set_resume_expo_gain(mtr_handle h, uint32_t expo, uint32_t gain);
int kemo_ae_set_preflash_state(mtr_handle h, uint8_t state);
int kemo_ae_set_sensor_count(mtr_handle h, uint32_t count);
int kemo_ae_set_ois_mode_state(mtr_handle h, uint32_t state);
int kemo_ae_set_camera_mode(mtr_handle h, uint32_t mode);
int kemo_ae_set_manual_gain(mtr_handle h, uint32_t gain);
int kemo_ae_set_manual_fi(mtr_handle h, uint32_t fi);
int kemo_ae_set_manual_expo(mtr_handle h, uint32_t expo);
int kemo_ae_set_manual_iso(mtr_handle h, uint32_t iso);
int kemo_ae_get_gain(mtr_handle h, uint32_t *gain);
int kemo_ae_get_expo(mtr_handle h, uint32_t *expo);
int kemo_ae_get_iso(mtr_handle h, uint32_t *iso);
int kemo_ae_get_next_expo_data(mtr_handle h, uint32_t *next_expo);
int kemo_ae_get_iso_comp(mtr_handle h, uint32_t *iso_comp);
int kemo_ae_set_face_pos(mtr_handle h, const ae_face_pos_t *face_pos);
int kemo_ae_notify_roi_effect(mtr_handle h);
int kemo_ae_get_info_for_gamma(mtr_handle h, uint32_t *ae_param_for_gamma);
int kemo_ae_set_stat_area(mtr_handle h, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
int kemo_ae_set_zoom_flag(mtr_handle h, uint32_t flag);
int kemo_ae_set_metering_mode(mtr_handle h, uint32_t mode);
int kemo_ae_set_target_lum(mtr_handle h, uint32_t lum);
int kemo_ae_set_expo_compensation(mtr_handle h, int32_t comp);
int kemo_ae_set_smart_ae_expo_compensation(mtr_handle h, int32_t comp);
int kemo_ae_set_aecagc_step(mtr_handle h, uint32_t step);
int kemo_ae_set_unit_expo_value(mtr_handle h, int64_t value);
int kemo_ae_set_default_expo_gain(mtr_handle h, uint32_t expo, uint32_t gain);
int kemo_ae_set_crop_region(mtr_handle h, uint32_t left, uint32_t top, uint32_t width, uint32_t height);
int kemo_ae_set_otp_iso(mtr_handle h, uint32_t otp);
int kemo_ae_get_expo_gain_state(mtr_handle h, uint32_t *state);
int kemo_ae_set_expo_gain_state(mtr_handle h, uint32_t state);
int kemo_ae_get_run_param(mtr_handle h, ae_run_param_t *run_param);

// ---- metering ----
int kemo_ae_calc_ave_lum(mtr_handle h);
int kemo_ae_calc_frame_ave_lum(const uint32_t *grid);
int kemo_ae_calc_luma_metrics(mtr_handle h);
int kemo_ae_set_metering_area(mtr_handle h, int32_t left, int32_t top, int32_t width, int32_t height);
int kemo_ae_calc_roi_info(mtr_handle h);

// ---- frame step ----
void kemo_ae_post_end_of_frame(mtr_handle h, uint32_t t_frame);
void kemo_ae_dump_log(mtr_handle h);
void kemo_ae_determine_expo_gain_state(mtr_handle h);

// ---- capture and records ----
int kemo_ae_calc_capture_expo_gain(mtr_handle h, const uint32_t *ratio, uint32_t ratio_size,
                                   const uint32_t *base_expo_gain, const ae_fps_attr_t *fps_attr,
                                   ae_capture_expo_data_t *out_expo_data, uint32_t self_resume);
int kemo_ae_set_capture_iso(mtr_handle h, const uint16_t *iso, uint32_t count);
int kemo_ae_set_capture_expo(mtr_handle h, const uint32_t *expo, uint32_t count);
int kemo_ae_calc_capture_expo_table(mtr_handle h, uint32_t basic_fi, uint32_t max_expo_capture,
                                    uint32_t max_gain_capture);
int kemo_ae_get_cap_expo_table(mtr_handle h, const ae_expo_table_t **out);
constexpr uint32_t AE_EXIF_BYTES = 800;
int kemo_ae_collect_exif(mtr_handle h, uint8_t *exif);

