// Defect-pixel core: picks one of the sixteen calibrated register sets of the
// front end's defect-pixel block by the AE gain and exposure.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t DPCC_ENTRIES = 16;
constexpr uint32_t DPCC_REG_WORDS = 24;
// Words of the converted AE record the choice reads.
constexpr uint32_t DPCC_AE_EXPO_WORD = 3;
constexpr uint32_t DPCC_AE_GAIN_WORD = 4;

struct dpcc_entry_t {
    uint32_t gain_thr;
    uint32_t expo_thr;
    uint32_t reg[DPCC_REG_WORDS];
};

// One core flow's calibration: the sixteen entries in order.
struct dpcc_flow_block_t {
    dpcc_entry_t entry[DPCC_ENTRIES];
};
static_assert(sizeof(dpcc_entry_t) == 104 && sizeof(dpcc_flow_block_t) == 1664, "defect-pixel calibration");

struct dpcc_core_ctx_t {
    const dpcc_flow_block_t *calib;
};

int dpcc_core_init(dpcc_core_ctx_t **ctx, const dpcc_flow_block_t *calib);
int dpcc_core_set_calib_param(dpcc_core_ctx_t *ctx, const dpcc_flow_block_t *calib);
// flag 1 (the default schedule) takes entry 1 whatever the AE values.
int dpcc_core_exec(dpcc_core_ctx_t *ctx, uint32_t flag, const uint32_t *ae_record, uint32_t *reg_out);
int dpcc_core_deinit(dpcc_core_ctx_t *ctx);
// The index of the entry chosen for gain g and exposure e.
uint32_t dpcc_core_choose(const dpcc_flow_block_t *calib, uint32_t flag, uint32_t gain, uint32_t expo);
