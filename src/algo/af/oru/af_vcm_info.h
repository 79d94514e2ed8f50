// The dual-camera core's use of the AF tuning record.
#pragma once
#include "algo/af/vcm_info.h"

// Step and stride words the dual-camera core uses whatever the tuning holds.
constexpr int32_t AF_DUAL_FIXED_STEP = 24;
constexpr int32_t AF_DUAL_FIXED_STRIDE_OFFSET = 64;
constexpr int32_t AF_DUAL_FIXED_POS_OFFSET_BASE = 48;

// Writes the dual-camera core's fixed words into its copy of the record.
void af_vcm_info_set_dual_fixed(vcm_info_t *v);
