// Temporal noise module (row tnr): the back end's temporal noise reduction,
// which only back-end pipe 0 has and only the main camera's preview uses.
#pragma once
#include <cstdint>

#include "algo/core/tnr_core.h"

// Below this AE gain (256 = 1.0) the block is bypassed.
constexpr uint32_t TNR_ON_GAIN = 1024;
// The gain prepare programs before the first frame.
constexpr uint32_t TNR_PREPARE_GAIN = 0x3000;
