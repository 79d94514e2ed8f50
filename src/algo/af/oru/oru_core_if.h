// Routines of the dual-camera variant that sit with its core table.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

// Replaces the lens codes of both modules by the defaults when the first
// code of the primary module lies outside 1..1023, and prints the record.
void AFPrintOtpData(zel_afcore_t *core);
// Status 1 clears the flow's focus-result flag, 2 and 3 set it, 0 keeps it.
void OruAFSetFocusResult(int32_t flow, int32_t status, zel_afcore_t *core);
