// Phase-detection focus of the single-camera AF: PD-area configuration, the
// PD reading at the start of a run, its confidence class and the start code
// and direction of a PD-led run.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

constexpr int32_t PD_CONF_HIGH = 1500;
constexpr int32_t PD_CONF_MIDDLE = 900;

void LumoPDAFConfigPara(zel_afcore_t *core);
int LumoPDAFFocusProcess(int flow, int32_t afType, zel_afcore_t *core);
void PDAFGetConfidence(int flow, int32_t afType, zel_afcore_t *core);
void PDAFGetPDAndSelectBestWindow(int flow, int32_t afType, zel_afcore_t *core);
void PDAFHowToSecletBestWindow(int flow, int32_t afType, zel_afcore_t *core);
int PDAFMiddleConfidenceProcess(int flow, int32_t afType, zel_afcore_t *core);
int PDAFLowConfidenceProcess(int flow, int32_t afType, zel_afcore_t *core);
void AFPDStartCode(int flow, int window, zel_afcore_t *core);
void AFPDAlignStartCode(int flow, zel_afcore_t *core, int32_t pdCode);

}  // namespace lumo
