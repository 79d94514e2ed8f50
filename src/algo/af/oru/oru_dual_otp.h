// Pair calibration of the two cameras: the depth OTP of the primary sensor
// (checked, unpacked), one perspective matrix per calibrated distance, and the
// mapping of a primary focus window into the secondary camera for a depth.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

void set_default_camera_parameter(ST_AF_DATA_HANDLE *h);
int PCP_parseOtp(const uint8_t *otp, int32_t length, oru_camera_params_t *params);
int oru_calc_persp_trans(ST_AF_DATA_HANDLE *h, int i);
void calc_matrix3x3L_3x3R(const float *left, const float *right, float *result);
void calc_matrix3x3L_3x4R(const float *left, const float *right, float *result);
void calc_matrix3x4L_4x4R(const float *left, const float *right, float *result);
int oru_window_correction(ST_AF_DATA_HANDLE *h, const af_rect_t *in, af_rect_t *out, float depth, int i);

// The calibration steps of smartAF init: defaults, then the depth OTP read
// through the device, parsed, and the matrices of its distances.
void oru_dual_calibration_init(ST_AF_DATA_HANDLE *h);
