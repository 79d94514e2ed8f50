// DIS statistics register setters.
#include "hal/stat_dis_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Zero is a valid value here; every negative one is refused, not just -1.
int stat_dis_config(uint32_t reg_base, int32_t value)
{
    if (reg_base == 0 || value < 0) {
        ISP_LOGE("STAT_DIS_HAL", "[%s]: input param invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x00, (uint32_t)value);
    return 0;
}

// Writes 1 and returns at once. The register is neither read back nor polled, so a return of 0
// means only that the write was issued.
int stat_dis_reset_done(uint32_t reg_base)
{
    if (reg_base == 0) {
        ISP_LOGE("STAT_DIS_HAL", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x04, 1u);
    return 0;
}

int stat_dis_set_window(uint32_t reg_base, const stat_dis_window_t *window)
{
    if (reg_base == 0 || window == nullptr) {
        ISP_LOGE("STAT_DIS_HAL", "[%s]: input param invalid!!\n", __func__);
        return -1;
    }
    // Each field has a whole register to itself, so nothing is packed, masked or range-checked.
    hw_reg_write32(reg_base + 0x08, window->h_offset);
    hw_reg_write32(reg_base + 0x0C, window->v_offset);
    hw_reg_write32(reg_base + 0x10, window->h_size);
    hw_reg_write32(reg_base + 0x14, window->v_size);
    return 0;
}

// Only the base is checked. A count of -1 reaches the register as 0xFFFFFFFF.
int stat_dis_set_segment(uint32_t reg_base, int32_t h_segment, int32_t v_segment)
{
    if (reg_base == 0) {
        ISP_LOGE("STAT_DIS_HAL", "[%s]: base addr is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x18, (uint32_t)h_segment);
    hw_reg_write32(reg_base + 0x1C, (uint32_t)v_segment);
    return 0;
}
