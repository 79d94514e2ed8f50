/*
 * Holds a pointer to a calibration table and, on each exec, turns the AE record's gain and
 * exposure into an entry index, then copies that entry's registers out. Init must come first; the
 * table can be swapped between runs.
 */
#include "algo/blocks/dpcc_core.h"

#include <cstring>

#include "algo/algo_types.h"
#include "platform/mem_manager.h"

int dpcc_core_init(dpcc_core_ctx_t **ctx, const dpcc_flow_block_t *calib)
{
    if (ctx == nullptr) {
        return -1;
    }
    dpcc_core_ctx_t *c = static_cast<dpcc_core_ctx_t *>(memory_alloc(sizeof(dpcc_core_ctx_t)));
    if (c == nullptr) {
        return -1;
    }
    // Only the pointer is kept, so the block must outlive its use here. Null is accepted, but exec
    // then returns -1.
    c->calib = calib;
    *ctx = c;
    return 0;
}

int dpcc_core_set_calib_param(dpcc_core_ctx_t *ctx, const dpcc_flow_block_t *calib)
{
    // No context to store the block in.
    if (ctx == nullptr) {
        return -1;
    }
    ctx->calib = calib;
    return 0;
}

uint32_t dpcc_core_choose(const dpcc_flow_block_t *calib, uint32_t flag, uint32_t gain, uint32_t expo)
{
    const dpcc_entry_t *e = calib->entry;
    if (flag == ALGO_USE_DEFAULT) {
        return 1;
    }
    if (gain <= e[1].gain_thr && expo < e[0].expo_thr) {
        return 0;
    }
    if (gain < e[1].gain_thr || expo < e[1].expo_thr) {
        return 1;
    }
    // The first entry with either value below its threshold wins: with entry 2 at gain 200,
    // exposure 20 and entry 3 at 400, 40, gain 900 and exposure 30 give 3.
    for (uint32_t j = 2; j < DPCC_ENTRIES; j++) {
        if (gain < e[j].gain_thr || expo < e[j].expo_thr) {
            return j;
        }
    }
    // Above every threshold: the last (strongest) set.
    return DPCC_ENTRIES - 1;
}

int dpcc_core_exec(dpcc_core_ctx_t *ctx, uint32_t flag, const uint32_t *ae_record, uint32_t *reg_out)
{
    // No context, table, input or output to work on.
    if (ctx == nullptr || ctx->calib == nullptr || ae_record == nullptr || reg_out == nullptr) {
        return -1;
    }
    uint32_t j = dpcc_core_choose(ctx->calib, flag, ae_record[DPCC_AE_GAIN_WORD], ae_record[DPCC_AE_EXPO_WORD]);
    // reg_out needs room for DPCC_REG_WORDS words.
    memcpy(reg_out, ctx->calib->entry[j].reg, sizeof(ctx->calib->entry[j].reg));
    return 0;
}

int dpcc_core_deinit(dpcc_core_ctx_t *ctx)
{
    // The calibration block stays with the caller.
    if (ctx != nullptr) {
        memory_free(ctx);
    }
    return 0;
}
