// Raw noise module (row rawnf): per frame the raw noise core's 36 register
// values for the AE gain, or a manual set of the application, packed into the
// front-end raw noise filter's 34-word register image.
#pragma once
#include <cstdint>

constexpr uint32_t RAWNF_VALUES = 36;
constexpr uint32_t RAWNF_REG_OUT_WORDS = 34;
constexpr uint32_t RAWNF_RDN_OUT_BYTES = 32;

// Manual modes of command 40.
constexpr uint32_t RAWNF_MANUAL_OFF = 0;
constexpr uint32_t RAWNF_MANUAL_SET = 1;
constexpr uint32_t RAWNF_FILTER_OFF = 2;

// Packs the 36 values into the register image; the filter's enable bit is
// cleared in the filter-off mode.
void rawnf_convert_reg(const uint32_t *x, uint32_t manual_mode, uint32_t *reg_out);
