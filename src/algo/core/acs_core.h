// Colour-shading estimate of the AWB: from one frame of AWB block statistics,
// which of the three illuminants the lens shading is calibrated for best
// explains the colour shading of the scene, as Q8 mixing weights with a
// reliability. Areas of uniform colour vote for the illuminant whose shading
// leaves their colour ratio flattest.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/core/lsc_tables.h"

constexpr uint32_t ACS_GRID = 32;
constexpr uint32_t ACS_BLOCKS = ACS_GRID * ACS_GRID;
constexpr uint32_t ACS_ILLUMINANTS = 3;
constexpr uint32_t ACS_HISTORY = 15;
// Brightness values the history needs before it judges steadiness.
constexpr uint32_t ACS_STEADY_SAMPLES = 12;
constexpr uint32_t ACS_WORK_BUFFERS = 12;

// One AWB statistics block (24 bytes).
struct awb_block_stat_t {
    uint32_t sum_ratio1;
    uint32_t sum_ratio2;
    uint16_t count;
    uint16_t pad;
    uint32_t other[3];
};
static_assert(sizeof(awb_block_stat_t) == 24, "AWB block statistics layout");

// The estimate's fields of the AWB calibration.
struct awb_acs_calib_t {
    int32_t cct_high;
    int32_t cct_low;
    uint16_t cct_high_factor[ACS_ILLUMINANTS];
    uint16_t cct_low_factor[ACS_ILLUMINANTS];
    uint16_t bv_high_factor[ACS_ILLUMINANTS];
    uint16_t bv_low_factor[ACS_ILLUMINANTS];
    uint8_t min_votes;
    uint8_t flat_div;
    uint16_t steady_thr;
};
static_assert(sizeof(awb_acs_calib_t) == 36, "ACS calibration layout");

struct acs_history_entry_t {
    int16_t raw[ACS_ILLUMINANTS];
    int16_t out[ACS_ILLUMINANTS];
};

// The AWB core's inner memory pool: blocks come zeroed; NULL when none fits.
struct awb_mem_ops_t {
    void *(*proc_malloc)(void *pool, uint32_t size);
    void (*proc_free)(void *pool, void *block);
};

// What the estimate reads from and writes to the AWB context.
struct awb_acs_ctx_t {
    const awb_acs_calib_t *calib;
    const awb_block_stat_t *stat;  // ACS_BLOCKS records
    uint16_t wb_gain[2];           // normalise the first and second ratio
    const uint16_t *expected_count;  // ACS_BLOCKS
    const int16_t (*neighbour)[2];   // ACS_BLOCKS pairs, -1 for none
    uint16_t ref_ratio;
    uint16_t pad0;
    int32_t cct;
    int32_t bv;
    int32_t bv_kernel_low;   // smoothing kernel: low-light below, high-light above
    int32_t bv_kernel_high;
    int32_t bv_prior_low;    // prior factors
    int32_t bv_prior_high;
    const int32_t *bv_history;
    uint32_t bv_history_len;
    const awb_mem_ops_t *mem;
    void *mem_pool;
    // Written per frame.
    uint32_t votes[ACS_ILLUMINANTS];
    uint32_t factors[ACS_ILLUMINANTS];
    int16_t weights[ACS_ILLUMINANTS];
    int16_t last_reliability;
    acs_history_entry_t history[ACS_HISTORY];
    uint32_t history_count;
};

// Always -1 (the caller ignores it); *reliability 0 means "do not use".
int calc_AWB_CS_factor(awb_acs_ctx_t *awb, const uint16_t (*cs_matrix)[LSC_CS_CHANNELS][ACS_GRID][ACS_GRID],
                       const uint16_t (*online_gain)[ACS_GRID][ACS_GRID], int16_t *reliability, int16_t *weights);
uint32_t ACS_binSearch(const uint16_t *array, uint16_t key, uint32_t count);
uint32_t ACS_binSearch_reverse(const uint16_t *array, uint16_t key, uint32_t count);
