// Sharpening core: per frame, the calibration entry nearest the AE gain (or
// a manual parameter set) becomes the eight register words of the back-end
// sharpening block, two parameters interpolated between two gain points.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hal/cfg_tab.h"

// The module's log tag, and its line for a missing argument (through
// platform/isp_log.h, which the firmware's users of the line include).
#define SHARPEN_TAG "algo_sharpen"
#define SHARPEN_BAD_PTR(p) ISP_LOGE(SHARPEN_TAG, "invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

// A parameter set (calibration entry or manual set): two gain points, two
// parameters interpolated between them, then the fixed register fields.
constexpr uint32_t SHARPEN_PARAM_BYTES = 48;
struct sharpen_param_t {
    uint32_t gain_point[2];
    uint32_t first[2];
    uint32_t second[2];
    uint8_t reg_bytes[9];  // register bytes 0, 1, 2, 4, 5, 6, 8, 9, 10
    uint8_t w7_bit0;
    uint8_t w7_bit1;
    uint8_t w4_high;
    uint16_t w4_mid;
    uint8_t w5_high;
    uint8_t spare0;
    uint16_t w5_mid;
    uint8_t w6_high;
    uint8_t w6_low;
    uint8_t w3_bit31;
    uint8_t w3_low;
    uint8_t w3_mid;
    uint8_t spare1;
};
static_assert(sizeof(sharpen_param_t) == SHARPEN_PARAM_BYTES && offsetof(sharpen_param_t, reg_bytes) == 24 &&
                  offsetof(sharpen_param_t, w4_mid) == 36 && offsetof(sharpen_param_t, w5_mid) == 40 &&
                  offsetof(sharpen_param_t, w3_bit31) == 44,
              "sharpening parameter set layout");

constexpr uint32_t SHARPEN_TABLE_ENTRIES = 16;
struct sharpen_entry_t {
    uint32_t key;
    sharpen_param_t param;
};
struct sharpen_table_t {
    uint32_t count;
    sharpen_entry_t entry[SHARPEN_TABLE_ENTRIES];
};
static_assert(sizeof(sharpen_table_t) == 836, "sharpening flow block layout");

// The register record: the eight words, the selected entry's index and 31 cleared bytes.
struct sharpen_reg_hw {
    uint32_t reg[SHARPEN_REG_NUM];
    uint8_t index;
    uint8_t spare[31];
};
static_assert(sizeof(sharpen_reg_hw) == 64, "sharpening register record");

// Index of the entry nearest the gain (a midpoint selects the lower entry).
uint32_t sharpen_select_entry(const sharpen_table_t *tbl, uint32_t gain);
// Writes the parameter set's fields for the gain into the record's register
// words, touching only their bits; -1 for a missing argument.
int sharpen_convert_param_to_reg(const sharpen_param_t *param, uint32_t gain, sharpen_reg_hw *reg);
// Selects and converts; the record's trailing bytes carry the index.
int sharpen_core_exec(const sharpen_table_t *tbl, uint32_t gain, sharpen_reg_hw *reg);
