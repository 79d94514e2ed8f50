// Routines of the single-camera core that live outside these files (result
// operations, triggers, curve choice, PD focus, video AF, factory-test and PD
// glue): the prototypes the core calls them by.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/lumo/lumo_pd_glue.h"

// Sets up the factory-test state the handle keeps (at create).
void LumoMMIStateInit(zel_afcore_t *afcore);

namespace lumo {

// Result operations.
int lumo_af_return_af_result(zel_afcore_t *core);
int lumo_af_set_forced_result(zel_afcore_t *core, int32_t result);
int lumo_af_set_stopped_state(zel_afcore_t *core);

// Factory test.
int LumoMMIAFGetMMIMode(int flow, zel_afcore_t *core);
int MMIAF(zel_afcore_t *core, int32_t afType);
int MMISevenCm(zel_afcore_t *core, int32_t afType);
// The factory-test words this core shares with its own: prepare asks for the
// AF filter configuration again, common initialisation restarts the
// scene-change samples (the open-camera flag is the core's own bFirstTrigger,
// set by its variable initialisation).
void LumoMMIOnPrepare(zel_afcore_t *core);
void LumoMMIOnCommonInit(zel_afcore_t *core);

// Triggers, motion, faces.
void LumoAFTriggerDet(int flow, int32_t afType, zel_afcore_t *core);
void LumoAFTriggerParamInit(zel_afcore_t *core);
void AFClearContrastArray(int flow, zel_afcore_t *core);
void AFMotionParamInit(lumo_motion_det_t *motion);
// 0 when stRectOrig is a usable face (large enough, near the preview
// centre), else -1.
int LumoAFFaceWinCheck(zel_afcore_t *core);
int PDAFLowLightCondition(zel_afcore_t *core);

// Curve, search, PD focus and video AF.
void LumoPDAFConfigPara(zel_afcore_t *core);
int LumoPDAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core);
int LumoVAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core);
void AFSetFineStepNearInfinity(zel_afcore_t *core);
void AFSmoothSetVcmCode(int32_t from, int32_t to, zel_afcore_t *core);
int AdjustSetWindowLumo(zel_afcore_t *core);

// Curve recognition, curve choice and top-code search of the contrast run.
void AFSaveFocusTripInfo(int flow, zel_afcore_t *core);
int AFRecogniseCurve(int flow, af_trip_t *trip, af_top_t *curr, vcm_info_t *info, zel_afcore_t *core);
int FocusProcessCoarseEnd(int flow, int32_t afType, zel_afcore_t *core);
int32_t AFSearchTopCode(int flow, zel_afcore_t *core, af_trip_t *trip, af_top_t *curr, int32_t *outCode);
int32_t AFSearchFaceTopCode(int flow, af_trip_t *trip, af_top_t *curr, zel_afcore_t *core);
void AFCalLightNum(const uint32_t *hist, float scale, int32_t *count);
void AFAdjustRect(const af_rect_t *in, af_rect_t *out, int32_t code, zel_afcore_t *core);
void AFSyncStatWindows(zel_afcore_t *core);
int FocusProcessWaitStable(int flow, zel_afcore_t *core);
int FocusProcessEnd(int flow, zel_afcore_t *core);
int FocusProcessSetResult(int flow, zel_afcore_t *core);
// The step snapshot: stage, run type, the no-skip word and three further
// af_ctrl words, and the coarse step.
void AFSaveStepInfo(int flow, zel_afcore_t *core);
int32_t AFRatioLevel(int32_t value, int32_t total);
void AFCalTripRangeInHybrid(int flow, af_trip_t *trip, af_top_t *curr, int32_t nextStage, zel_afcore_t *core);
int lumo_check_focus_need_flash(zel_afcore_t *core, int32_t flashMode, int32_t assistMode, int32_t expoValue);

}  // namespace lumo
