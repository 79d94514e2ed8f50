// Infinity self-calibration of the dual-camera core: per camera and
// temperature band the codes at which clean continuous runs on distant
// scenes end, kept in the 60-byte record the framework stores, the learned
// infinity code drawn from it, and the retrigger of a run that ends clearly
// beyond it.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

constexpr int ORU_INF_SAMPLES = 30;  // the band's sum is a running average over this many codes

// Temperature band 0..4 of a sensor temperature in degrees.
int oru_inf_band(int8_t temp);

int OruAFGetInfCalibData(ST_AF_DATA_HANDLE *h);
void OruAFGetInfiniteCode(ST_AF_DATA_HANDLE *h, uint16_t *code0, uint16_t *code1);
void OruAFBuildInfCalibData(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1);
int AFInfCheckFocusType(const ST_AF_DATA_HANDLE *h);
int AFRetriggerCheckFocusType(const ST_AF_DATA_HANDLE *h);
int AFInfCheckCurveQuality(const ST_AF_DATA_HANDLE *h);
int AFInfCheckFlatCurve(const ST_AF_DATA_HANDLE *h, int flow);
int AFInfCheckMultiPeak(const ST_AF_DATA_HANDLE *h, int flow);
int AFInfCheckCode(const ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1);
int AFInfCheckDepth(const ST_AF_DATA_HANDLE *h);
void OruAFRetriggerJudge(ST_AF_DATA_HANDLE *h, uint32_t code0, uint32_t code1);
void OruAFSetVarBeforeRetrigger(ST_AF_DATA_HANDLE *h);
void OruAFInitRetrigger(ST_AF_DATA_HANDLE *h);
