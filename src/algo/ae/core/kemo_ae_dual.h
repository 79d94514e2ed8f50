// AE dual-camera and bracket capture: exposure brackets for either camera, the
// main camera's multi-frame-denoise frame and the second camera's matching
// frame, computed from a base exposure and the camera's ranges.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/ae/core/kemo_ae_types.h"

// Filled by the AE module for the camera whose sequence is computed.
struct ae_capture_attr_t {
    const ae_calib_t *calib;               // its gain limits (capture lower and upper)
    const ae_expo_table_t *cap_expo_table;  // the metering controller's capture table
    uint32_t min_vblank;
    uint32_t basic_fi;
    uint32_t line_expo_us;
    uint32_t banding_step;
    uint32_t max_expo, min_expo;
    uint32_t max_gain, min_gain;
};
static_assert(sizeof(ae_capture_attr_t) == 40, "capture attributes");

struct ae_expo_gain_t {
    uint32_t expo;
    uint32_t gain;
};

int32_t ae_ev_ratio(int32_t ev);
uint32_t ae_snap_to_multiple(uint32_t a, uint32_t b);
uint32_t ae_calc_capture_fi(uint32_t expo, uint32_t basic_fi, uint32_t line_expo_us);
uint32_t ae_calc_capture_vblank(const ae_capture_attr_t *attr, uint32_t expo);
uint32_t ae_calc_bracket_fi(const ae_capture_attr_t *attr, uint32_t expo);
int ae_calc_expo_gain_for_bracket(const ae_expo_gain_t *base, int32_t ratio, const ae_capture_attr_t *attr,
                                  ae_expo_gain_t *out);
int determine_capture_expo_gain_by_expo_table(const ae_capture_attr_t *attr, int64_t target, uint32_t *expo,
                                              uint32_t *gain);
int kemo_ae_on_bracket_capture(const ae_expo_gain_t *base, const int32_t *ev, int32_t count,
                               const ae_capture_attr_t *attr, ae_capture_expo_data_t *out);
int kemo_ae_on_dual_multi_denoise(const ae_expo_gain_t *base, int32_t ratio, const ae_capture_attr_t *attr,
                                  ae_capture_expo_data_t *out);
int kemo_ae_calc_aux_capture_expo_data(int64_t target, uint32_t expo, const ae_capture_attr_t *attr,
                                       ae_capture_expo_data_t *out);
