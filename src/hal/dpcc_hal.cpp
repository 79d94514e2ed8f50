// Defect-pixel correction register layer.
#include "hal/dpcc_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs defect-pixel correction either in bulk, by copying a prepared register image from
// offset 0 upwards, or piece by piece through the setters that follow. Both routes reach the same
// registers, so whichever runs last wins. The setters check their arguments first and return -1
// with nothing written if one is refused. Per-set settings go through dpcc_get_base, which turns a
// set number into register addresses, and dpcc_field, which merges one value into a shared word.
int dpcc_set_tunning_config(uint32_t reg_base, const uint32_t *reg_in)
{
    if (reg_base == 0 || reg_in == nullptr) {
        ISP_LOGE("DPCC_HAL", "[%s]: input address is NULL!!\n", __func__);
        return -1;
    }
    for (uint32_t i = 0; i < DPCC_TUNING_WORDS; i++)
        hw_reg_write32(reg_base + 4 * i, reg_in[i]);
    return 0;
}

#define DPCC_MODE 0x00u
#define DPCC_OUT_MODE 0x04u
#define DPCC_SET_USE 0x08u
#define DPCC_FLAGS_1 0x0Cu
#define DPCC_PARAMS_1 0x18u
// Each set has five parameter words, so the sets start at 0x18, 0x2C and 0x40, and the third ends
// exactly where the shared register 0x54 begins.
#define DPCC_SET_STRIDE 0x14u
#define DPCC_SHARED_54 0x54u
#define DPCC_PAIRS_58 0x58u
#define DPCC_BPT_CTRL 0x5Cu
#define DPCC_BP_NUM 0x60u
#define DPCC_BPT_ADDR 0x64u
#define DPCC_BPT_DATA 0x68u
#define DPCC_SETS 3u
#define DPCC_MASK_8 0xFFu
#define DPCC_MASK_6 0x3Fu
#define DPCC_MASK_2 0x3u

#define DPCC_HAL_NULL() ISP_LOGE("DPCC_HAL", "[%s]: base addr is NULL!!\n", __func__)

int dpcc_enable(uint32_t reg_base, int32_t mode)
{
    if (reg_base == 0) {
        DPCC_HAL_NULL();
        return -1;
    }
    // A negative mode would set bits of the register outside the mode's bits 0 and 2.
    if (mode < 0 || mode > 1) {
        ISP_LOGE("DPCC_HAL", "[%s]: dpcc mode out of range!!\n", __func__);
        return -1;
    }
    // Both bits change together: mode 1 writes 1 + 4 = 5 and mode 0 writes 0.
    hw_reg_write32(reg_base + DPCC_MODE, (uint32_t)mode + ((uint32_t)mode << 2));
    return 0;
}

int dpcc_set_out_mode(uint32_t reg_base, int32_t out_mode)
{
    if (reg_base == 0) {
        DPCC_HAL_NULL();
        return -1;
    }
    // The cast below would turn -1 into 0xFFFFFFFF. There is no upper limit, so larger values
    // reach the register unchanged.
    if (out_mode < 0) {
        ISP_LOGE("DPCC_HAL", "[%s]: dpcc_out_mode invalid\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + DPCC_OUT_MODE, (uint32_t)out_mode);
    return 0;
}

int dpcc_set_use(uint32_t reg_base, uint8_t set_use)
{
    if (reg_base == 0) {
        DPCC_HAL_NULL();
        return -1;
    }
    hw_reg_write32(reg_base + DPCC_SET_USE, set_use);
    return 0;
}

int dpcc_get_base(uint32_t reg_base, uint32_t set, uint32_t *flag_reg, uint32_t *param_reg)
{
    if (set < 1 || set > DPCC_SETS) {
        ISP_LOGE("DPCC_HAL", "[%s]: entering default branch!!\n", __func__);
        return -1;
    }
    // Either output may be null if the caller does not need it. Sets count from 1: set 3 gives
    // flags at 0x14 and parameters at 0x40. A zero reg_base is not refused here, so callers check
    // it themselves.
    if (flag_reg)
        *flag_reg = reg_base + DPCC_FLAGS_1 + 4u * (set - 1u);
    if (param_reg)
        *param_reg = reg_base + DPCC_PARAMS_1 + DPCC_SET_STRIDE * (set - 1u);
    return 0;
}

// Limits the update to one field so that neighbours in the same word survive. Excess high bits of
// the value are dropped: 0x45 with the 6-bit mask and shift 8 becomes 0x0500 under mask 0x3F00.
static void dpcc_field(uint32_t reg, uint32_t shift, uint32_t width_mask, uint32_t value)
{
    hw_reg_rmw32(reg, width_mask << shift, (value & width_mask) << shift);
}

// Check bytes of a method set: ten checks, each an enable byte and its values.
enum {
    // Each constant is the index of a check's enable byte; the values read for it follow from the
    // next byte on.
    CHK1 = 0, CHK2 = 3, CHK3 = 6, CHK4 = 8, CHK5 = 10, CHK6 = 12, CHK7 = 14, CHK8 = 17, CHK9 = 20, CHK10 = 22,
};

// Merges the values of enabled checks first and writes the flag word last, so a newly enabled
// check has its values in place before its flag is set. A disabled check keeps its old field
// values but loses its flag, because the word is built up from zero. With checks 1 and 3 alone
// enabled the word is 0x0003; with none it is 0.
int dpcc_set_method_set(uint32_t reg_base, uint32_t set, const dpcc_method_set_t *record)
{
    if (reg_base == 0 || record == nullptr) {
        ISP_LOGE("DPCC_HAL", "[%s]: input addr is NULL!!\n", __func__);
        return -1;
    }
    uint32_t flag_reg = 0, p = 0;
    if (set < 1 || set > DPCC_SETS || dpcc_get_base(reg_base, set, &flag_reg, &p) != 0) {
        ISP_LOGE("DPCC_HAL", "[%s]: use mode out of range!!\n", __func__);
        return -1;
    }
    const uint8_t *c = record->check;
    uint32_t flags = 0;
    if (c[CHK1]) {
        dpcc_field(p + 0x0, 0, DPCC_MASK_8, c[CHK1 + 1]);
        dpcc_field(p + 0x4, 0, DPCC_MASK_6, c[CHK1 + 2]);
        flags |= 0x0002;
    }
    if (c[CHK2]) {
        dpcc_field(p + 0x0, 8, DPCC_MASK_8, c[CHK2 + 1]);
        dpcc_field(p + 0x4, 8, DPCC_MASK_6, c[CHK2 + 2]);
        flags |= 0x0200;
    }
    if (c[CHK3]) {
        dpcc_field(p + 0x8, 0, DPCC_MASK_6, c[CHK3 + 1]);
        flags |= 0x0001;
    }
    if (c[CHK4]) {
        dpcc_field(p + 0x8, 8, DPCC_MASK_6, c[CHK4 + 1]);
        flags |= 0x1000;
    }
    // Register 0x54 is not indexed by set, so the values of checks 5 and 6 are common to all three
    // sets and the last record that enables them decides.
    if (c[CHK5]) {
        dpcc_field(reg_base + DPCC_SHARED_54, 0, DPCC_MASK_2, c[CHK5 + 1]);
        flags |= 0x0004;
    }
    if (c[CHK6]) {
        dpcc_field(reg_base + DPCC_SHARED_54, 2, DPCC_MASK_2, c[CHK6 + 1]);
        flags |= 0x0400;
    }
    // Each set owns four bits of register 0x58, the lower two for check 7 and the upper two for
    // check 8. Set 3 has shift 8, hence bits 8-9 and 10-11.
    uint32_t pair_shift = 4u * (set - 1u);
    if (c[CHK7]) {
        dpcc_field(p + 0xC, 0, DPCC_MASK_8, c[CHK7 + 1]);
        dpcc_field(reg_base + DPCC_PAIRS_58, pair_shift, DPCC_MASK_2, c[CHK7 + 1]);
        flags |= 0x0008;
    }
    // Checks 8 and 9 own the two flag bits no other check sets.
    if (c[CHK8]) {
        dpcc_field(reg_base + DPCC_PAIRS_58, pair_shift + 2, DPCC_MASK_2, c[CHK8 + 1]);
        flags |= 0x0010;
    }
    if (c[CHK9]) {
        dpcc_field(p + 0x10, 0, DPCC_MASK_6, c[CHK9 + 1]);
        flags |= 0x0800;
    }
    if (c[CHK10]) {
        dpcc_field(p + 0x10, 8, DPCC_MASK_6, c[CHK10 + 1]);
        flags |= 0x0100;
    }
    hw_reg_write32(flag_reg, flags);
    return 0;
}

int dpcc_set_bpt_ctrl(uint32_t reg_base, int32_t ctrl)
{
    if (reg_base == 0) {
        DPCC_HAL_NULL();
        return -1;
    }
    if (ctrl < 0) {
        ISP_LOGE("DPCC_HAL", "[%s]: bpt ctrl out of range!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + DPCC_BPT_CTRL, (uint32_t)ctrl);
    return 0;
}

int dpcc_set_bp_num(uint32_t reg_base, int32_t count)
{
    if (reg_base == 0) {
        DPCC_HAL_NULL();
        return -1;
    }
    if (count < 0) {
        ISP_LOGE("DPCC_HAL", "[%s]: bpt num out of range!!\n", __func__);
        return -1;
    }
    // dpcc_set_config_bpt does not write this register, so loading a table of another length needs
    // this call as well.
    hw_reg_write32(reg_base + DPCC_BP_NUM, (uint32_t)count);
    return 0;
}

int dpcc_set_config_bpt(uint32_t reg_base, const uint16_t *table, int32_t count)
{
    if (reg_base == 0 || table == nullptr) {
        ISP_LOGE("DPCC_HAL", "[%s]: input address is NULL!!\n", __func__);
        return -1;
    }
    if (count < 0) {
        ISP_LOGE("DPCC_HAL", "[%s]: bpt num out of range!!\n", __func__);
        return -1;
    }
    // Rewinds the table address before loading. Every entry then goes to the same data register,
    // so the loop relies on the address advancing with each write. A count of 0 just rewinds.
    hw_reg_write32(reg_base + DPCC_BPT_ADDR, 0);
    for (int32_t i = 0; i < count; i++)
        hw_reg_write32(reg_base + DPCC_BPT_DATA, table[i]);
    return 0;
}
