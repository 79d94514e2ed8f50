// Lens model of the two cameras: object distance <-> lens shift (thin lens,
// f = 3.82 mm) <-> lens code (four line segments fitted to the module's OTP
// codes at 5 m, 35 cm, 15 cm and 7 cm), code translation between the cameras
// (by the ratio of the code ranges, or by the learned direct-transform base)
// and the framework's distance-to-code query (declared with the framework's
// adapter).
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

int af_get_vcm_curve_coefficient(AF_VCM_CURVE_COEF *pri, AF_VCM_CURVE_COEF *sec, ST_AF_DATA_HANDLE *h);
uint32_t V2Code_curve(const AF_VCM_CURVE_COEF *coef, float v);
float Code2U_curve(const AF_VCM_CURVE_COEF *coef, uint32_t code);
int AFDistanceToLenShift(float distance, float *shift);

int OruAFTransDepthToCode(float distance, ST_AF_DATA_HANDLE *h, int flow, uint16_t *code);
int OruAFTransCodeToDepth(float *distance, ST_AF_DATA_HANDLE *h, int flow, uint32_t code);

// A code of one camera through the object distance to the other camera's code.
int OruPriCodeToSecCode(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);
int OruSecCodeToPriCode(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);

int AFRangeTransPriToSec(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);
int AFRangeTransSecToPri(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);
int AFDirectTransPriToSec(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);
int AFDirectTransSecToPri(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);
int OruAFTransPriCodeToSec(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);
int OruAFTransSecCodeToPri(ST_AF_DATA_HANDLE *h, uint32_t code, uint16_t *out);

int OruAFBuildBaseForDirectTrans(ST_AF_DATA_HANDLE *h, uint32_t pri, uint32_t sec);
void OruAFRectifyDirectTransBase(ST_AF_DATA_HANDLE *h, uint32_t pri, uint32_t sec);
void AFCheckDirectTransBase(ST_AF_DATA_HANDLE *h);
void AFSetDirectTransBase(ST_AF_DATA_HANDLE *h);
int OruAFGetDirectTransBase(ST_AF_DATA_HANDLE *h);

// Quality gate of a finished run before it may feed the base: 0 pass, 1
// fail, -1 without a handle.
int OruAFCheckFocusQuality(ST_AF_DATA_HANDLE *h);
int AFCheckFocusType(ST_AF_DATA_HANDLE *h);
int AFCheckCurveQuality(ST_AF_DATA_HANDLE *h);
int AFCheckContrastVariance(ST_AF_DATA_HANDLE *h, int flow);
int AFCheckMultiPeak(ST_AF_DATA_HANDLE *h, int flow);

int oru_dcamera_distance2code_without_temp(int code1, int code2, int dist1, int dist2, int dist);
// The same after moving each calibrated code (code1 at dist1, code2 at
// dist2; index 0 calibrated at temp[0], 1 at temp[1]) to cur_temp.
int dcamera_distance2code_with_temp(const int code1[2], const int code2[2], const int temp[2], int cur_temp,
                                    int dist1, int dist2, int dist);
