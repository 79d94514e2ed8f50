// Degamma register setters.
#include "hal/degamma_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Programs the degamma block by plain register writes at offsets from the base address the caller
// passes. Each setter logs and returns -1 on a zero base before touching hardware, and returns 0
// once its writes are issued. Loading a table does not select it: the active curve is a separate
// write to 0x08.
#define DEGAMMA_CURVE_0 0x100u
#define DEGAMMA_CURVE_1 0x600u
#define DEGAMMA_TABLE_STRIDE 0x180u

int degamma_enable(uint32_t reg_base, int32_t mode)
{
    if (reg_base == 0) {
        ISP_LOGE("fw", "[%s]: base_addr == NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x00, (uint32_t)mode);
    return 0;
}

int degamma_set_lutscl(uint32_t reg_base, int32_t lutscl)
{
    if (reg_base == 0) {
        ISP_LOGE("fw", "[%s]: invalid paramters!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x0C, (uint32_t)lutscl);
    return 0;
}

int degamma_set_lut(uint32_t reg_base, int32_t curve_id, const degamma_lut_t *slot)
{
    if (reg_base == 0 || slot == nullptr) {
        ISP_LOGE("fw", "[%s]: invalid paramters!!\n", __func__);
        return -1;
    }
    if (curve_id == DEGAMMA_CURVE_NONE) {
        ISP_LOGE("fw", "[%s]: curve id is invalid!!\n", __func__);
        return -1;
    }
    // Every id other than DEGAMMA_CURVE_NONE and DEGAMMA_USE_CURVE_0 selects the bank at 0x600.
    uint32_t base = reg_base + (curve_id == DEGAMMA_USE_CURVE_0 ? DEGAMMA_CURVE_0 : DEGAMMA_CURVE_1);
    // The slot holds three tables back to back, but their registers start 0x180 bytes apart. In
    // the 0x600 bank, k = 2 writes 0x608, 0x788 and 0x908.
    for (uint32_t k = 0; k < DEGAMMA_TABLE_WORDS; k++) {
        hw_reg_write32(base + 4 * k, slot->curve[k]);
        hw_reg_write32(base + DEGAMMA_TABLE_STRIDE + 4 * k, slot->curve[DEGAMMA_TABLE_WORDS + k]);
        hw_reg_write32(base + 2 * DEGAMMA_TABLE_STRIDE + 4 * k, slot->curve[2 * DEGAMMA_TABLE_WORDS + k]);
    }
    return 0;
}

int degamma_set_active_curve(uint32_t reg_base, int32_t curve)
{
    if (reg_base == 0) {
        ISP_LOGE("fw", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x08, (uint32_t)curve);
    return 0;
}
