// Result operations of the single-camera AF core, the PD reference window of
// touch and continuous AF, and the fast PD focus.
#pragma once
#include <cstdint>

#include "algo/af/lumo/lumo_handle.h"

namespace lumo {

int lumo_af_return_af_result(zel_afcore_t *core);
int lumo_af_set_forced_result(zel_afcore_t *core, int32_t result);
int lumo_af_set_stopped_state(zel_afcore_t *core);
void get_taf_pd_info(int flow, zel_afcore_t *core);
void get_caf_pd_info(int flow, zel_afcore_t *core);
void PDAFHighConfidenceProcess(int flow, zel_afcore_t *core);
void af_trigger_fastAF(int flow, zel_afcore_t *core);

}  // namespace lumo
