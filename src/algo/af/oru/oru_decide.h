// Decisions of the dual-camera core at the end of a flow's coarse search:
// the laser and depth judgement of the run, the reliability of a curve's
// peak, the choice of curve (normal, zone, point-light, large, AP) and of the
// final code with the laser, depth and infinity corrections, the multi-step
// lens move to it, and the AF-assist light and AE-lock decisions.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

// ---- coarse end, flash and AE lock ----
void FocusProcessCoarseEnd(int flow, int type, zel_afcore_t *core);
void check_assistant_flash_need(int flow, int type, ST_AF_DATA_HANDLE *h);
// The two int32_t modes sit side by side, so a call that swaps them still compiles. The exposure
// is unsigned, like the ae_expo_value field that AFGetDeviceAer fills.
int Orucheck_focus_need_flash(ST_AF_DATA_HANDLE *h, int32_t flash_mode, int32_t assistant_mode, uint32_t expo_value);
int check_ae_need_flash(ST_AF_DATA_HANDLE *h, uint32_t expo_value);
int FocusCheckNeedAeLock(int flow, int type, ST_AF_DATA_HANDLE *h);
int FocusAssistFlashReady(int flow, ST_AF_DATA_HANDLE *h);

// ---- peak reliability and point-light decision ----
int AFGetHalfStepCount(int flow, const af_trip_t *info, const ST_AF_DATA_HANDLE *h);
// The curve is const and nothing is returned, so the minimum and its index come back through min
// and min_index. No status tells the caller whether one was found.
void AFGetCurveLeftMinContrast(int top, const af_curve_t *curve, int from, int32_t *min, int *min_index,
                               int32_t top_contrast);
// Bounded by size where the left search is bounded by from. Both are plain ints, so mixing up the
// two calls gives no compile error.
void AFGetCurveRightMinContrast(int top, const af_curve_t *curve, int size, int32_t *min, int *min_index,
                                int32_t top_contrast);
// Extends the left search's parameters by a second bound and a writable float for the ratio. The
// three outputs are separate pointers, which the caller has to provide.
void AFGetSlopeLeft(int top, const af_curve_t *curve, int from, int to, int32_t *min, int *min_index,
                    int32_t top_contrast, float *ratio);
// The handle is const, so the verdict travels in the return value. The float ratio stands between
// plain ints, and these convert silently, so the argument order needs care.
int SlopeReliableCheck(const ST_AF_DATA_HANDLE *h, int is_point, float ratio, int size, int half, int at_end);
int SlopeReliableDoubleCheck(const ST_AF_DATA_HANDLE *h, int is_point, float ratio_left, float ratio_right, int size,
                             int half);
// This check and the next take no handle. What they need from the run has to arrive as one of the
// four numbers.
int SlopeReliableDoubleCheckInPointLight(float ratio_left, float ratio_right, int size, int half);
int SlopeReliableDoubleCheckNoPointLight(float ratio_left, float ratio_right, int size, int half);
// Curve and trip are const but the handle is writable, so a call may change the state of the run
// as well as return a result.
int FocusCheckCurveFlat(int flow, const af_curve_t *curve, const af_trip_t *info, ST_AF_DATA_HANDLE *h,
                        int top_index, int is_point);
int PointLightChooseMinLightNum(int flow, const ST_AF_DATA_HANDLE *h, const af_curve_t *curve,
                                const af_trip_t *info);
int PointLightChooseMaxLightNum(int flow, const ST_AF_DATA_HANDLE *h, const af_curve_t *curve,
                                const af_trip_t *info);
// Returns nothing, as do the choosers that follow, so an outcome has to reach the caller through
// the writable handle. Calls are not freely reorderable where one reads what another wrote.
void FocusCoarseChoosePointLight(int flow, ST_AF_DATA_HANDLE *h);
void ChoosePointCurve(int flow, ST_AF_DATA_HANDLE *h);
void ChooseContrastCurve(int flow, ST_AF_DATA_HANDLE *h, int point_class);
void HightReliableChooseCurve(int flow, ST_AF_DATA_HANDLE *h, int point_class);
void PushVcmInifite(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *info, af_trip_t *point_info);
void PointLightCheckMultiPeak(int flow, ST_AF_DATA_HANDLE *h, af_trip_t *point_info, int top_index);
void CheckD2InfoAndUseNormal(int flow, ST_AF_DATA_HANDLE *h);
void CheckD2InfoAndUsePoint(int flow, ST_AF_DATA_HANDLE *h, int point_class);
void TreatRelectLightScene(int flow, ST_AF_DATA_HANDLE *h);
void RelectLightCheckCurve(int flow, ST_AF_DATA_HANDLE *h);
// peaks carries no length of its own: count travels with it, and size is a separate int beside it
// that could be swapped unnoticed.
void RelectChooseTopPoint(int flow, ST_AF_DATA_HANDLE *h, const af_curve_t *curve, const int *peaks, int count,
                          int size);
void MultipleSetVcm(int flow, ST_AF_DATA_HANDLE *h);
void AFSetOrDeferVcmCode(int flow, uint32_t code_a, uint32_t code_b, ST_AF_DATA_HANDLE *h);
void check_assistant_flash_close(ST_AF_DATA_HANDLE *h);

// ---- normal light and flat areas ----
int FocusCoarseChooseNormal(int flow, int type, ST_AF_DATA_HANDLE *h);
int NormalContrastTreat(int flow, int type, ST_AF_DATA_HANDLE *h, int analysis);
int FaceContrastTreat(int flow, int type, ST_AF_DATA_HANDLE *h, int face);
int ContrastCheckSlope(int flow, const af_curve_t *curve, const af_trip_t *info, ST_AF_DATA_HANDLE *h,
                       int top_index);
int ContrastReliableCheck(int x, float ratio, float threshold);
int ContrastReliableDoubleCheck(int x, float ratio_left, float ratio_right, float threshold);
int AFNightPointLightCheck(int flow, ST_AF_DATA_HANDLE *h);
int FlatNeedCheckLargeCurve(int flow, int type, int normal_top_index, ST_AF_DATA_HANDLE *h);
int32_t FlatAreaSelectCode(int flow, ST_AF_DATA_HANDLE *h, int night_point, int large_ok, int big_large_ok,
                           int32_t large_top, int32_t big_large_top, int *selection);
// Its laser_ok and laser_code outputs have the types that FlatAreaCalcTopCode takes by value, so
// this has to run first when they feed that calculation.
void FlatAreaCheckLaserAndDmap(int flow, const ST_AF_DATA_HANDLE *h, int *laser_ok, int32_t *laser_code,
                               int *dmap_ok);
// Three flags come first, then three codes in the same order: large, big large, laser. The code is
// returned, and selection is a second, writable result.
int32_t FlatAreaCalcTopCode(int flow, const ST_AF_DATA_HANDLE *h, int large_ok, int big_large_ok, int laser_ok,
                            int32_t large_top, int32_t big_large_top, int32_t laser_code, int *selection);
float SqrtByBisectionAF(float x);
