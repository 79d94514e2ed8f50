// PD-driven focus inside the trigger of the single-camera AF: while a PD
// trigger is pending, the lens steps toward the PD target frame by frame and
// stops when the PD windows agree; low confidence, a focus that goes back and
// forth without ending, or too many steps of a one-shot run hand over to the
// contrast focus (bTriggerMoveToHold).
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

// 1 when the PD focus ended in this frame, else 0.
int PDAFTirggerPDFocus(int flow, int32_t type, zel_afcore_t *core);
int PDAFDealHighConf(int flow, int32_t *end, int32_t type, zel_afcore_t *core);
void PDAFDealLowConf(int32_t type, zel_afcore_t *core);
void PDAFStartProcessInTrigger(int flow, zel_afcore_t *core);
void pdaf_status_start(zel_afcore_t *core);
// 1 when the PD focus ended.
int PDAFAlreadyProcessInTrigger(int flow, int32_t end, int32_t type, zel_afcore_t *core);
// Sets next_code: one bounded step from the current code toward t.
void pdaf_limit_vcm_code(int flow, int32_t t, zel_afcore_t *core);
void PDAFJudgeEndCondition(int flow, int32_t *end, zel_afcore_t *core);
// Normalised contrast of the PD window into stPDWin0Cur; 0, or -1 on error.
int32_t PDAFGetContrast(zel_afcore_t *core);
// bInLightFlag of the frame's luma histogram: 1 or 0.
int32_t AFHistProcess(zel_afcore_t *core);
// *code: -1 on entry; the fitted code, or -1 when no window gives one.
void PDAFLineFittingSetCode(int flow, int32_t *code, zel_afcore_t *core);
// Zero crossing of the defocus between two recorded positions, or -1.
int32_t pdaf_line_fitting(const lumo_pd_win_t &L, const lumo_pd_win_t &R);
void pdaf_status_end(int flow, zel_afcore_t *core);

}  // namespace lumo
