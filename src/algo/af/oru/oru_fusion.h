// Laser and depth fusion of the dual-camera core: where the laser spot lies
// against the focus rectangle, how far the current and the averaged laser
// readings can be trusted, the depth-map veto, distance-to-code conversion,
// the OTP rectification from the factory AF calibration, and the once-a-run
// judgement of the laser and depth readings recorded by the coarse search.
#pragma once
#include <cstdint>

#include "algo/af/oru/oru_handle.h"

// Square root in double precision without the C library (Newton steps,
// exact on perfect squares); 0 for 0 or less.
double oru_sqrt(double x);

struct oru_point_t {
    int32_t x, y;
};

void OruAFGetLaserDist(ST_AF_DATA_HANDLE *h);
void OruAFGetCurLaserConfidence(ST_AF_DATA_HANDLE *h);
int OruAFGetAvgLaserConfidence(ST_AF_DATA_HANDLE *h);
void OruAFCheckDmapReliable(ST_AF_DATA_HANDLE *h);
void OruAFGetMixDist2Code(ST_AF_DATA_HANDLE *h);
// usLaserCodeOfPri and usLaserCodeOfSec from the current laser distance.
void OruAFGetLaserDist2Code(ST_AF_DATA_HANDLE *h);
int AFRectifyOTP(ST_AF_DATA_HANDLE *h);
int AFGetLaserOverlapRect(float distance, ST_AF_DATA_HANDLE *h);
void AFCalRectCenterInRaw(const ST_AF_DATA_HANDLE *h, const af_rect_t *raw, oru_point_t *out, int off_x, int off_y);
float AFCalOverlapRatio(oru_point_t p, int a, int b, const af_rect_t *raw, const ST_AF_DATA_HANDLE *h);
// Add to *count the pixels of the rectangle (centred on c) in its row at
// c.y + H/2 (One) or c.y - H/2 (Last) that lie inside the ellipse of foci
// f1, f2 and length l.
void AFGetPixelCntsInEllipseOneRaw(oru_point_t c, const af_rect_t *rect, oru_point_t f1, oru_point_t f2, int l,
                                   int *count);
void AFGetPixelCntsInEllipseLastRaw(oru_point_t c, const af_rect_t *rect, oru_point_t f1, oru_point_t f2, int l,
                                    int *count);
float AFCheckReflactanceFactor(int32_t response, int32_t spad, float distance, int disable);
int AFLaserResponseCoef(int32_t response);
int AFGetCurLaserConfidence(ST_AF_DATA_HANDLE *h);
int AFGetAvgLaserConfidence(ST_AF_DATA_HANDLE *h);
int AFCalFaceLaserConf(int32_t response, float normal_overlap, float large_overlap);
int AFCalCurLaserConfidence(int32_t response, float overlap, ST_AF_DATA_HANDLE *h);
int AFCalLaserConfInSceneChanging(int32_t response, float overlap);

// Judgement of the run's recorded readings (at the end of the coarse search).
void FocusLaserAndDMAPAnalysis(ST_AF_DATA_HANDLE *h);
int LaserCheckReliable(ST_AF_DATA_HANDLE *h);
int AFCheckLaserInfinite(const int32_t *status, const int32_t *dist, const int32_t *resp, int n);
int LaserCheckValid(int32_t *status, int32_t *dist, int32_t *resp, int n, int32_t *count);
int LaserCheckWindowValid(const int32_t *status, int n);
int LaserCheckDistance(const int32_t *dist, int count, int32_t *avg);
int LaserCheckResponse(const int32_t *resp, int count, int32_t avg_dist, const ST_AF_DATA_HANDLE *h);
int DmapCheckReliable(ST_AF_DATA_HANDLE *h);
int DmapCheckValid(int32_t *conf, int32_t *dist, int n, int32_t *count, ST_AF_DATA_HANDLE *h);
int DmapCheckWindowValid(const int32_t *conf, int n);
int DmapCheckDistance(const int32_t *dist, int count, int32_t *avg);
