// Green-channel module (row gcd): the back-end demosaic and green-balance
// block. Prepare writes its static register set with the optical centre of
// each stripe; every frame the core turns the AE exposure and gain, the
// lens-shading gains and the white balance's green gains into six dynamic
// register words and a 256-entry shading table.
#pragma once
#include <cstdint>

#include "algo/core/gcd_core.h"
#include "drivers/gcd.h"

constexpr uint32_t GCD_INIT_WORDS = 19;
constexpr uint32_t GCD_RESULT_WORDS = 12;
constexpr uint32_t GCD_MANUAL_WORDS = 8;
constexpr uint32_t GCD_REG_OUT_WORDS = 6;

// The static register set as it stands before the first prepare (centre 1632, 1224).
extern const uint32_t gcd_init_value_default[GCD_INIT_WORDS];

// Result words r0..r11 of the core's output, in order.
void gcd_results(const gcd_algo_out_t *out, uint32_t *r);
// The six dynamic register words from the results and the static set.
void gcd_build_reg_out(const gcd_algo_out_t *algo_out, const uint32_t *init_value, uint32_t *reg_out);
// Rewrites the centre words 9, 10 and 11 for a centre; a zero total keeps them.
void gcd_set_centre(uint32_t *init_value, int32_t cx, int32_t cy, int32_t total);
