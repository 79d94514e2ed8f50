// Temporal noise core: the calibration entry nearest the AE gain is the
// block's dynamic configuration.
#pragma once
#include <cstdint>

#include "drivers/tnr.h"

// Calibration: the entry count (at most 16 are read), then 16 entries of
// {gain key, dynamic configuration}; keys ascend.
constexpr uint32_t TNR_TABLE_ENTRIES = 16;
struct tnr_entry_t {
    uint32_t key;
    cfg_tnr_dynamic_out_t cfg;
};
struct tnr_table_t {
    uint32_t count;
    tnr_entry_t entry[TNR_TABLE_ENTRIES];
};
static_assert(sizeof(tnr_entry_t) == 336 && sizeof(tnr_table_t) == 5380, "temporal noise calibration layout");

// Copies the configuration of the entry nearest the gain into out; 0.
int tnr_core_exec(const tnr_table_t *tbl, uint32_t gain, cfg_tnr_dynamic_out_t *out);
