// Coarse-stage curve choice of the single-camera AF: which of the run's
// curves gives the final lens code, and the flash-need test before a run.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Curve-choice byte (byte 19 of the working EXIF record).
constexpr uint32_t AF_EXIF_CHOICE_BYTE = 19;
// A choice goes out as one EXIF byte, so renumbering changes what existing records mean. Zero is a
// real choice: smartAF init clears the working record, and a cleared byte reads as
// CHOICE_LARGE_FACE, not as "nothing chosen".
enum lumo_curve_choice {
    CHOICE_LARGE_FACE = 0,
    CHOICE_CONTRAST = 1,
    CHOICE_ZONE = 2,
    CHOICE_ENLARGE = 3,
    CHOICE_POINT_LIGHT = 4,
    CHOICE_AP = 5,
    CHOICE_INFINITY = 6,
    CHOICE_EYE = 7,
    CHOICE_EYE_AP = 8,
};

// Must come before stop focus, which zeroes the handle's trip, apTrip, enlarge_flag and
// point_light_Flag and so leaves nothing of the run's sweep to choose from.
int FocusProcessCoarseEnd(int flow, int32_t focusType, zel_afcore_t *core);
void FocusCoarseChoosePointLight(int flow, zel_afcore_t *core);
int FocusCoarseChooseNormal(int flow, int32_t focusType, zel_afcore_t *core);
int NormalContrastTreat(int flow, int32_t focusType, zel_afcore_t *core, int analysisRet);
int FaceContrastTreat(int flow, int32_t focusType, zel_afcore_t *core, int analysisRet);
// Curve and trip are writable here, unlike in the slope checks below.
int FocusCheckCurveFlat(af_point_t *curve, af_trip_t *trip, zel_afcore_t *core, int top, int useLight);
int ContrastCheckSlope(const af_point_t *curve, const af_trip_t *trip, zel_afcore_t *core, int top, int id);
int ContrastCheckEnlargeSlope(const af_point_t *curve, const af_trip_t *trip, zel_afcore_t *core, int top, int id,
                              float extra);
int CheckNormalCurveFlat(int flow, zel_afcore_t *core, const af_point_t *normal);
// The pointer carries no length, so count must not exceed the points the curve holds.
float GetScaleMinorContrast(const af_point_t *curve, int count, int32_t level);
int EnlargeCheckPoint(int flow, zel_afcore_t *core, const af_trip_t *trip);
void PointLightCheckMultiPeak(zel_afcore_t *core, af_trip_t *lightTrip, int lightTop);
void ChoosePointCurve(int flow, zel_afcore_t *core);
void ChooseContrastCurve(int flow, zel_afcore_t *core);
void PushVcmInifite(int flow, zel_afcore_t *core);
// The trip is read-only and nothing is returned, so the outcome can only travel through core.
void ChooseAPCurve(int flow, zel_afcore_t *core, const af_trip_t *apTrip);
int32_t GetInfinityByTemprature(zel_afcore_t *core);
int AFIsRectOffCenter(ST_AF_DATA_HANDLE *h);
int AFEdgeReliability(zel_afcore_t *core, int useLight, float ratio, int count);
int AFMiddleReliability(zel_afcore_t *core, int useLight, float left, float right, int count);
int lumo_check_focus_need_flash(zel_afcore_t *core, int32_t flashMode, int32_t assistMode, int32_t expoValue);
// Exposure is unsigned here but signed in lumo_check_focus_need_flash: -1 handed across becomes
// 4294967295.
int check_ae_need_flash(zel_afcore_t *core, uint32_t expoValue);

}  // namespace lumo
