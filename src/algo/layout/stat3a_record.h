// The parsed 3A statistics record: one per instance, the form in which the
// statistics reach the shared parameter table, the algorithm metadata block
// and the AE, AWB, flash and AF code.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t STAT3A_BLOCKS = 1024;       // 32 rows x 32 columns, index 32 * row + column
constexpr uint32_t STAT3A_GRID = 32;
constexpr uint32_t STAT3A_AWB_PLANES = 6;      // plane 5: per-block mean
constexpr uint32_t STAT3A_MEAN_PLANE = 5;
constexpr uint32_t STAT3A_GREEN_WORDS = 3;
constexpr uint32_t STAT3A_RGB_HISTS = 3;
constexpr uint32_t STAT3A_RGB_HIST_BINS = 64;
constexpr uint32_t STAT3A_AE_HIST_BINS = 256;
constexpr uint32_t STAT3A_AE_BLOCK_WORDS = 512;  // 16 rows of 32
constexpr uint32_t STAT3A_AE_EXT_WORDS = 288;
constexpr uint32_t STAT3A_AF_WINDOWS = 9;
constexpr uint32_t STAT3A_AF_AREA_WORDS = 32;

// 64-bit focus value kept as two words, low first, so the record has one
// layout on every core (no 8-byte alignment inside it).
struct stat3a_fv_t {
    uint32_t lo;
    uint32_t hi;
};

struct stat3a_parsed_t {
    uint32_t awb_plane[STAT3A_AWB_PLANES][STAT3A_BLOCKS];
    uint32_t green_sum[STAT3A_GREEN_WORDS];
    uint32_t rgb_hist[STAT3A_RGB_HISTS][STAT3A_RGB_HIST_BINS];
    uint32_t ae_hist[STAT3A_AE_HIST_BINS];
    uint32_t ae_block[STAT3A_AE_BLOCK_WORDS];
    uint32_t ae_ext[STAT3A_AE_EXT_WORDS];
    uint32_t reserved0;
    stat3a_fv_t af_fv[STAT3A_AF_WINDOWS];
    uint32_t af_win[STAT3A_AF_WINDOWS];
    uint32_t af_area_b[STAT3A_AF_AREA_WORDS];
    uint32_t af_area_a[STAT3A_AF_AREA_WORDS];
    uint32_t reserved1;
};

constexpr uint32_t STAT3A_PARSED_BYTES = 29952;
// The three parts the black-box hook and the readers take separately.
constexpr uint32_t STAT3A_AWB_PART_OFF = 0;
constexpr uint32_t STAT3A_AWB_PART_BYTES = 25356;
constexpr uint32_t STAT3A_AE_PART_OFF = 25356;
constexpr uint32_t STAT3A_AE_PART_BYTES = 1024 + 2048 + 1152;
constexpr uint32_t STAT3A_AF_PART_OFF = 29584;
constexpr uint32_t STAT3A_AF_PART_BYTES = 72 + 36 + 128 + 128;

static_assert(sizeof(stat3a_parsed_t) == STAT3A_PARSED_BYTES, "parsed statistics record size");
static_assert(offsetof(stat3a_parsed_t, awb_plane[STAT3A_MEAN_PLANE]) == 20480 &&
                  offsetof(stat3a_parsed_t, green_sum) == 24576 && offsetof(stat3a_parsed_t, rgb_hist) == 24588 &&
                  offsetof(stat3a_parsed_t, ae_hist) == STAT3A_AE_PART_OFF &&
                  offsetof(stat3a_parsed_t, ae_block) == 26380 && offsetof(stat3a_parsed_t, ae_ext) == 28428 &&
                  offsetof(stat3a_parsed_t, af_fv) == STAT3A_AF_PART_OFF &&
                  offsetof(stat3a_parsed_t, af_win) == 29656 && offsetof(stat3a_parsed_t, af_area_b) == 29692 &&
                  offsetof(stat3a_parsed_t, af_area_a) == 29820 && offsetof(stat3a_parsed_t, reserved1) == 29948,
              "parsed statistics record layout");
static_assert(STAT3A_AWB_PART_OFF + STAT3A_AWB_PART_BYTES == STAT3A_AE_PART_OFF &&
                  STAT3A_AE_PART_OFF + STAT3A_AE_PART_BYTES + 4 == STAT3A_AF_PART_OFF &&
                  STAT3A_AF_PART_OFF + STAT3A_AF_PART_BYTES + 4 == STAT3A_PARSED_BYTES,
              "parsed statistics record parts");
