// Sections of the camera module's tuning data block ("chromatix") as the
// algorithm modules read them (byte offsets), and the tuning-update record
// the application processor sends. A section of four flow blocks holds one
// block per core flow 0 to 3: block f at OFF + f * FLOW.
#pragma once
#include <cstdint>

#include "algo/layout/layout_span.h"

constexpr uint32_t ALGO_TUNING_BYTES = 567672;
constexpr uint32_t ALGO_TUNING_FLOWS = 4;

constexpr uint32_t ALGO_TUNING_BLC = 0;
constexpr uint32_t ALGO_TUNING_BLC_BYTES = 40;
constexpr uint32_t ALGO_TUNING_DGAMMA = 40;
constexpr uint32_t ALGO_TUNING_DGAMMA_BYTES = 1152;
constexpr uint32_t ALGO_TUNING_LSC = 4648;
constexpr uint32_t ALGO_TUNING_LSC_FLOW = 100648;
// Default OTP shading table: 4 x 391 32-bit values, inside the first flow block.
constexpr uint32_t ALGO_TUNING_LSC_OTP_DEFAULT = 5200;
constexpr uint32_t ALGO_TUNING_LSC_OTP_DEFAULT_BYTES = 4 * 391 * 4;
constexpr uint32_t ALGO_TUNING_DPCC = 407240;
constexpr uint32_t ALGO_TUNING_DPCC_FLOW = 1664;  // 16 x {gain threshold, exposure threshold, 24 registers}
constexpr uint32_t ALGO_TUNING_AE = 413896;
constexpr uint32_t ALGO_TUNING_AE_BYTES = 6008;
// Minimum frame rate of the AE section, also read by the AWB adapter.
constexpr uint32_t ALGO_TUNING_AE_MIN_FPS = ALGO_TUNING_AE + 4804;
// The raw-noise section as read ends 416 bytes inside the AWB section.
constexpr uint32_t ALGO_TUNING_RAWNF = 420928;
constexpr uint32_t ALGO_TUNING_RAWNF_FLOW = 2440;
constexpr uint32_t ALGO_TUNING_AWB = 430272;
constexpr uint32_t ALGO_TUNING_AWB_BYTES = 28656;
constexpr uint32_t ALGO_TUNING_FLASH = 458928;
constexpr uint32_t ALGO_TUNING_FLASH_BYTES = 48;
constexpr uint32_t ALGO_TUNING_GCD = 458976;
constexpr uint32_t ALGO_TUNING_GCD_FLOW = 580;
constexpr uint32_t ALGO_TUNING_DRC = 461296;
constexpr uint32_t ALGO_TUNING_DRC_FLOW = 3468;
// Gamma flow block: three 257-entry 32-bit curves, a 16-bit damping
// parameter, the rest for the gamma core.
constexpr uint32_t ALGO_TUNING_GAMMA = 475168;
constexpr uint32_t ALGO_TUNING_GAMMA_FLOW = 3328;
constexpr uint32_t ALGO_TUNING_GAMMA_CURVE0 = 0;
constexpr uint32_t ALGO_TUNING_GAMMA_CURVE1 = 1028;
constexpr uint32_t ALGO_TUNING_GAMMA_CURVE2 = 2056;
constexpr uint32_t ALGO_TUNING_GAMMA_DAMPING = 3094;
// Sharpening flow block: entry count (at most 16), 16 x {gain key, 48-byte set}.
constexpr uint32_t ALGO_TUNING_SHARPEN = 488480;
constexpr uint32_t ALGO_TUNING_SHARPEN_FLOW = 836;
constexpr uint32_t ALGO_TUNING_CC = 491824;
constexpr uint32_t ALGO_TUNING_CC_FLOW = 1280;
constexpr uint32_t ALGO_TUNING_YUVNF = 496944;
constexpr uint32_t ALGO_TUNING_YUVNF_FLOW = 1928;
constexpr uint32_t ALGO_TUNING_CE = 504656;
constexpr uint32_t ALGO_TUNING_CE_FLOW = 14408;
// Temporal noise: entry count (at most 16), 16 x {gain key, 83-word dynamic record}; one set, no flows.
constexpr uint32_t ALGO_TUNING_TNR = 562288;
constexpr uint32_t ALGO_TUNING_TNR_BYTES = 4 + 16 * (4 + 83 * 4);
constexpr uint32_t ALGO_TUNING_TABLE_ENTRIES = 16;

static_assert(ALGO_TUNING_DPCC_FLOW == 16 * (4 + 4 + 24 * 4) && ALGO_TUNING_SHARPEN_FLOW == 4 + 16 * (4 + 48) &&
                  ALGO_TUNING_TNR_BYTES == 5380 && ALGO_TUNING_GAMMA_DAMPING + 2 <= ALGO_TUNING_GAMMA_FLOW &&
                  ALGO_TUNING_GAMMA_CURVE2 + 257 * 4 <= ALGO_TUNING_GAMMA_DAMPING,
              "tuning section records");
static_assert(ALGO_TUNING_LSC_OTP_DEFAULT >= ALGO_TUNING_LSC &&
                  ALGO_TUNING_LSC_OTP_DEFAULT + ALGO_TUNING_LSC_OTP_DEFAULT_BYTES <=
                      ALGO_TUNING_LSC + ALGO_TUNING_LSC_FLOW &&
                  ALGO_TUNING_AE_MIN_FPS == 418700,
              "tuning fields inside their sections");

constexpr layout_span_t ALGO_TUNING_SPANS[] = {
    {ALGO_TUNING_BLC, ALGO_TUNING_BLC_BYTES, 0},
    {ALGO_TUNING_DGAMMA, ALGO_TUNING_DGAMMA_BYTES, 0},
    {ALGO_TUNING_LSC, ALGO_TUNING_FLOWS * ALGO_TUNING_LSC_FLOW, 0},
    {ALGO_TUNING_DPCC, ALGO_TUNING_FLOWS * ALGO_TUNING_DPCC_FLOW, 0},
    {ALGO_TUNING_AE, ALGO_TUNING_AE_BYTES, 0},
    {ALGO_TUNING_RAWNF, ALGO_TUNING_FLOWS * ALGO_TUNING_RAWNF_FLOW, 416},
    {ALGO_TUNING_AWB, ALGO_TUNING_AWB_BYTES, 0},
    {ALGO_TUNING_FLASH, ALGO_TUNING_FLASH_BYTES, 0},
    {ALGO_TUNING_GCD, ALGO_TUNING_FLOWS * ALGO_TUNING_GCD_FLOW, 0},
    {ALGO_TUNING_DRC, ALGO_TUNING_FLOWS * ALGO_TUNING_DRC_FLOW, 0},
    {ALGO_TUNING_GAMMA, ALGO_TUNING_FLOWS * ALGO_TUNING_GAMMA_FLOW, 0},
    {ALGO_TUNING_SHARPEN, ALGO_TUNING_FLOWS * ALGO_TUNING_SHARPEN_FLOW, 0},
    {ALGO_TUNING_CC, ALGO_TUNING_FLOWS * ALGO_TUNING_CC_FLOW, 0},
    {ALGO_TUNING_YUVNF, ALGO_TUNING_FLOWS * ALGO_TUNING_YUVNF_FLOW, 0},
    {ALGO_TUNING_CE, ALGO_TUNING_FLOWS * ALGO_TUNING_CE_FLOW, 0},
    {ALGO_TUNING_TNR, ALGO_TUNING_TNR_BYTES, 0},
};
static_assert(layout_spans_ok(ALGO_TUNING_SPANS, sizeof(ALGO_TUNING_SPANS) / sizeof(ALGO_TUNING_SPANS[0]),
                              ALGO_TUNING_BYTES),
              "tuning block: sections overlap or leave the block");
// Sections that meet end to end (the gaps are bytes no module reads).
static_assert(ALGO_TUNING_DGAMMA + ALGO_TUNING_DGAMMA_BYTES == 1192 &&
                  ALGO_TUNING_AE + ALGO_TUNING_AE_BYTES == 419904 &&
                  ALGO_TUNING_TNR + ALGO_TUNING_TNR_BYTES == ALGO_TUNING_BYTES - 4 &&
                  ALGO_TUNING_LSC + 4 * ALGO_TUNING_LSC_FLOW == ALGO_TUNING_DPCC &&
                  ALGO_TUNING_CE + 4 * ALGO_TUNING_CE_FLOW == ALGO_TUNING_TNR,
              "tuning block sections");

// Tuning-update bits: bit b of the record's mask selects the modules whose bit is b.
constexpr uint32_t ALGO_TUNE_BIT_BLC = 0;
constexpr uint32_t ALGO_TUNE_BIT_DGAMMA = 1;
constexpr uint32_t ALGO_TUNE_BIT_LSC = 2;
constexpr uint32_t ALGO_TUNE_BIT_DPCC = 3;
constexpr uint32_t ALGO_TUNE_BIT_AE = 4;
constexpr uint32_t ALGO_TUNE_BIT_RAWNF = 5;
constexpr uint32_t ALGO_TUNE_BIT_AWB = 7;
constexpr uint32_t ALGO_TUNE_BIT_GCD = 8;
constexpr uint32_t ALGO_TUNE_BIT_DRC = 9;
constexpr uint32_t ALGO_TUNE_BIT_SHARPEN = 11;
constexpr uint32_t ALGO_TUNE_BIT_CC = 12;
constexpr uint32_t ALGO_TUNE_BIT_YUVNF = 13;
constexpr uint32_t ALGO_TUNE_BIT_CE = 14;
constexpr uint32_t ALGO_TUNE_BIT_AF = 15;
constexpr uint32_t ALGO_TUNE_USED_MASK = 0x7fffu;  // bits 0 to 14

// Tuning-update record (owned by its sender): mask, a word the firmware does
// not read, then a block laid out like the tuning data block.
constexpr uint32_t ALGO_TUNE_REC_MASK = 0;
constexpr uint32_t ALGO_TUNE_REC_BLOCK = 8;
constexpr uint32_t ALGO_TUNE_REC_BYTES = ALGO_TUNE_REC_BLOCK + ALGO_TUNING_BYTES;
