// Lens calibration of both cameras before every focus run (temperature
// compensated OTP codes, thin-lens line from distance to code, distance codes
// and the search range) and the per-run resets of the stage machine.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

// The focal length of the lens line. The tuning record carries its own F,
// but the line is fitted with this value whatever it holds.
constexpr float ORU_LENS_EFL_MM = 3.82f;

int OruAFCalVcmRange(ST_AF_DATA_HANDLE *h);
void AFCalTwoVcm(ST_AF_DATA_HANDLE *h, vcm_info_t **out);
int AFCalCoeff(int flow, ST_AF_DATA_HANDLE *h);
void AFInitVcmRange(int flow, ST_AF_DATA_HANDLE *h);
void AFAdjustVcmRange(int flow, ST_AF_DATA_HANDLE *h);
void AFAdjustVcmRangeModify(int flow, ST_AF_DATA_HANDLE *h);
void AFCopyVcmCalib(ST_AF_DATA_HANDLE *h);
// Compensated code: the OTP code moved by trunc((Ts - To) x 1.2), both
// temperatures raised to 33, and kept within -30..+30 of the OTP code.
int32_t oru_temp_compensate(uint16_t otp_code, int8_t sensor_temp, int8_t otp_temp);

void OruAFRunInit(ST_AF_DATA_HANDLE *h);
int OruAFRunCommonInit(ST_AF_DATA_HANDLE *h);
