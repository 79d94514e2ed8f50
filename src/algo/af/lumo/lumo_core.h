// The single-camera AF core: create, prepare, destroy, the operation table
// and the routines of its core, windows, range, information and focus-run
// stages that the other single-camera files call. One flow (0).
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// Version text of the core; its four digits go into the EXIF record.
constexpr const char *LUMO_VERSION = "Lumo_0.3.8.0";

// Statistics record of a frame (368 bytes): the 64-bit sum of window k at
// byte 8 x k, then per-window words, then the 32-bin luma histogram.
constexpr uint32_t LUMO_STAT_SIZE = 368;
// The 108 bytes before this offset hold the window sums and the per-window words, so at most 13
// eight-byte sums (104 bytes) can come before the histogram. From here to the end of the 368-byte
// record 260 bytes remain.
constexpr uint32_t LUMO_STAT_HIST_OFFSET = 108;
// The bins must end inside the record: 260 bytes shared by 32 bins leave room for at most 8 bytes
// a bin (256 bytes).
constexpr uint32_t LUMO_HIST_BINS = 32;

// Operator table slots and the dispatcher.
int lumo_af_smartAF_init(zel_afcore_t *core);
int lumo_af_smartAF_uninit(zel_afcore_t *core);
int lumo_af_doAF(zel_afcore_t *core, int32_t afType);
int lumo_af_stop_focus_process(zel_afcore_t *core);
// The contrast comes back through out while the int return is separate, so a caller must supply
// storage for the result.
int lumo_af_get_top_contrast(zel_afcore_t *core, int32_t flow, int32_t *out);
int LumoNormalAF(zel_afcore_t *core, int32_t afType);
void LumoAFError(int flow, int32_t afType, zel_afcore_t *core);
void LumoAFAdjustRectInit(zel_afcore_t *core);
void AFCheckTriggerMove(zel_afcore_t *core);
// Takes the PD state alone and not the core, so a caller has to pick the right state itself.
void LumoPDTriggerSpent(lumo_pd_state_t *pd);

// EXIF, debug text, AP trip.
void lumo_debug_log(ST_AF_DATA_HANDLE *h, const char *text, int32_t length);
int LumoAFSaveExifInfo(zel_afcore_t *core);
int AFUpdateVersionExifInfo(zel_afcore_t *core);
int AFUpdateRealCodeExifInfo(zel_afcore_t *core);
int AFSaveTripFromApFocus(zel_afcore_t *core);
int AFPDFastRunningUpdateInfo(int flow, zel_afcore_t *core);

// Statistics windows and filter operators.
constexpr int AF_FILTER_CONFIG_WORDS = 26;
// Plain block of 32-bit words whose order matters: four filters of five coefficients fill words 0
// to 19 and the six single settings fill words 20 to 25. Reordering members keeps the size and so
// passes the check below, yet changes what each word means.
struct AFFilterConfig {
    int32_t filter_x_h[5];
    int32_t filter_x_v[5];
    int32_t filter_y_h[5];
    int32_t filter_y_v[5];
    // These six settings start at byte 80, straight after the 20 coefficients, with no padding
    // because every member is an int32_t.
    int32_t grad_direction, thld_en, thld, square_en, fdog_dog, hist_shift;
};
// Holds the struct at 26 words, 104 bytes. A member added or removed without changing
// AF_FILTER_CONFIG_WORDS stops the build here.
static_assert(sizeof(AFFilterConfig) == 4 * AF_FILTER_CONFIG_WORDS, "filter configuration");
void LumoAFConfigArithmetic(zel_afcore_t *core, AFFilterConfig *config, int32_t operatorIndex);
int LumoAFSetWindow(zel_afcore_t *core, const af_rect_t *rect, int32_t window, int32_t operatorIndex);
int LumoAFOnlySetOperatorAdjust(zel_afcore_t *core, int32_t operatorIndex);
int LumoAFOnlySetWindowInAdjust(zel_afcore_t *core, const af_rect_t *rect);
int AFContrastSetWindow(zel_afcore_t *core);
int AFNightConfigWindow(zel_afcore_t *core, int32_t relType);
int AFDayConfigWindow(zel_afcore_t *core);
int AFEnlargeConfigWindow(zel_afcore_t *core);
int AFZoneNightConfigWindow(zel_afcore_t *core, int32_t relType);
int AFZoneDayConfigWindow(zel_afcore_t *core, int32_t relType);

// Per-frame information and guards.
void LumoAFGetInfo(int flow, int32_t type, zel_afcore_t *core);
int AFWaitFramesInSetPara(zel_afcore_t *core);
int AFDelayTrigger(int32_t type, zel_afcore_t *core);
int AFWaitFramesInFocus(int flow, zel_afcore_t *core);
int LumoAFNeedTriggerDet(ST_AF_DATA_HANDLE *h, int32_t type);
void AFGetLumaHistInfo(zel_afcore_t *core);
void AFCheckFlatArea(zel_afcore_t *core);

// Run initialisation and lens range.
void LumoAFSetFocusResult(int flow, int32_t status, zel_afcore_t *core);
uint32_t LumoAFGetLargeStep(uint32_t step, uint32_t ratio);
int AFCalCoeff(zel_afcore_t *core);
int AFCalcPositionCodeOffset(zel_afcore_t *core);
void AFAdjustVcmRange(int flow, zel_afcore_t *core);
void AFAdjustVcmRangeModify(int flow, zel_afcore_t *core);
int LumoAFCalVcmRange(int flow, zel_afcore_t *core);
int LumoAFGetPoseOffset(const int32_t *otp, zel_afcore_t *core);
void LumoAFRunInit(int flow, zel_afcore_t *core);
int LumoAFRunCommonInit(zel_afcore_t *core);

// Focus windows.
int LumoAFRectCheck(zel_afcore_t *core);
void LumoAFRectProtectAndEvalue(int flow, int32_t afType, zel_afcore_t *core);
void AFFocusRectCheck(zel_afcore_t *core);
void AFRectEvaluate(int32_t afType, zel_afcore_t *core);
void AFSetDefaultWinSize(zel_afcore_t *core);
void AFFaceWinDefault(zel_afcore_t *core);
void AFTafRectEvaluate(int32_t afType, zel_afcore_t *core);
// The rectangle is passed by non-const pointer, so a caller that still needs the original must
// keep a copy. The preview width and height come as arguments.
void AFEnlargeRect(af_rect_t *rect, int32_t mode, int32_t previewWidth, int32_t previewHeight, int32_t enlargeParam,
                   zel_afcore_t *core);
void AFTrackRectClamp(zel_afcore_t *core);
void AFNightRect(zel_afcore_t *core, af_rect_t *night);
void AFResizeFaceWindow(af_rect_t *rect, int32_t previewWidth, int32_t previewHeight, zel_afcore_t *core);
// Unlike AFResizeFaceWindow, which takes one writable rectangle, this reads the face from a const
// one and has a separate output, so the face window stays available to the caller.
void AFResizeFaceBigWindow(const af_rect_t *face, af_rect_t *faceBigWin, int32_t previewWidth, int32_t previewHeight,
                           zel_afcore_t *core);

// Statistics and device information.
int LumoAFGetDeviceInfo(int flow, zel_afcore_t *core);
int AFGetDeviceAer(int flow, zel_afcore_t *core);
int AFDeviceCheckSensor(zel_afcore_t *core);
int AFCheckSize(zel_afcore_t *core);
// The landmark array comes without a length, so the caller must guarantee that it is as long as
// the routine expects.
int is_landmark_reliable(const int32_t *landmark);
int convert_landmark_to_rect(zel_afcore_t *core, const int32_t *landmark, const af_rect_t *focus, af_rect_t *out);
int LumoAFGetISPDATA(int flow, zel_afcore_t *core);
int LumoVAFGetIspDatA(int flow, zel_afcore_t *core);

// Lens moves and timing.
void LumoAFSetVcmCode(int flow, int32_t code, zel_afcore_t *core);
void AFCalcMovingLensDelayTime(int flow, zel_afcore_t *core);
int AFWaitStable(int32_t stage, int32_t holdCnt, zel_afcore_t *core);
void AFCalTripRange(int flow, af_trip_t *trip, int32_t currPos, int32_t nextStage, zel_afcore_t *core,
                    int32_t afType);
// Lower limit of the Try stage. AFRecogniseCurve passes the trip's top contrast, the current
// contrast as sample and the trip direction (1 or -1); a contrast equal to the limit already
// counts as below it.
int32_t AFGetFVLowTH(int32_t code, int32_t topContrast, int32_t sample, zel_afcore_t *core, int32_t direction);
// Upper limit of the Try stage. AFRecogniseCurve asks for a contrast strictly above it before it
// calls the curve rising; a value between the two limits keeps the run in the Try stage.
int32_t AFGetFVHighTH(int32_t topContrast, zel_afcore_t *core);
// out = value within [min, max]; 1 when it was inside, 0 when clamped.
int AFClampValue(int32_t value, int32_t max, int32_t min, int32_t *out);

// Focus-run orchestration and stages.
void LumoAFTakePicture(int flow, zel_afcore_t *core);
void AFNeedBeFocus(int flow, zel_afcore_t *core);
int CheckDarkNeedBeFocus(zel_afcore_t *core);
int CheckNormalNeedBeFocus(zel_afcore_t *core);
void LumoAFFocus(int flow, int32_t type, zel_afcore_t *core);
void LumoAFUpdateInfo(int flow, int32_t type, zel_afcore_t *core);
void AFBakSomeInfo(int32_t type, zel_afcore_t *core);
int AFDetectingUpdateInfo(int flow, zel_afcore_t *core);
int AFRunningUpdateInfo(int flow, int32_t type, zel_afcore_t *core);
int AFContrastRunningUpdateInfo(int flow, int32_t type, zel_afcore_t *core);
int LumoPDAFGetPDInfo(int flow, int32_t type, zel_afcore_t *core);
// This routine and the five after it share one argument list (flow, AF type, core, direct-enable
// flag), so a change to that list has to be made in all six together.
int LumoCAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag);
int CAFChooseStage(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag);
int FocusProcessTry(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag);
int FocusProcessCoarse(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag);
int FocusProcessPrepare(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag);
int FocusProcessPreparePost(int flow, int32_t afType, zel_afcore_t *core, int32_t iDirectEnableFlag);

}  // namespace lumo
