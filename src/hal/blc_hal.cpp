// Black-level correction register setters.
#include "hal/blc_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Writes black-level control, sample count, measurement windows and fixed levels to registers at a
// base the caller supplies. A rejected argument returns -1 before anything is written. The to_use
// flags in the records are ignored here, so checking and clearing them stays with the caller.
#define BLC_CTRL 0x00u
#define BLC_SAMPLES 0x04u
#define BLC_WINDOW_0 0x08u
#define BLC_WINDOW_1 0x18u
#define BLC_FIXED 0x28u
#define BLC_SAMPLES_MAX 18

int blc_set_ctrl(uint32_t reg_base, int32_t ctrl)
{
    if (reg_base == 0 || ctrl < 0) {
        ISP_LOGE("BLC_HAL", "[%s]: input params is invalid, ctrl = %x!!\n", __func__, (unsigned)ctrl);
        return -1;
    }
    hw_reg_write32(reg_base + BLC_CTRL, (uint32_t)ctrl);
    return 0;
}

// Unlike the device setter, this one lets a negative count through.
int blc_set_samples(uint32_t reg_base, int32_t samples)
{
    if (reg_base == 0) {
        ISP_LOGE("BLC_HAL", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    // The limit is inclusive: 18 is written, 19 is refused.
    if (samples > BLC_SAMPLES_MAX) {
        ISP_LOGE("BLC_HAL", "[%s]: samples %x out of range!!\n", __func__, (unsigned)samples);
        return -1;
    }
    hw_reg_write32(reg_base + BLC_SAMPLES, (uint32_t)samples);
    return 0;
}

int blc_set_meassure_window(uint32_t reg_base, uint32_t index, const blc_window_t *window)
{
    if (reg_base == 0 || window == nullptr) {
        ISP_LOGE("BLC_HAL", "[%s]: base addr is !!\n", __func__);
        return -1;
    }
    // Any nonzero index selects the second window, so index 5 acts like 1. The windows take 0x08
    // to 0x14 and 0x18 to 0x24.
    uint32_t reg = reg_base + (index == 0 ? BLC_WINDOW_0 : BLC_WINDOW_1);
    for (uint32_t i = 0; i < 4; i++)
        hw_reg_write32(reg + 4 * i, window->word[i]);
    return 0;
}

int blc_set_fixed_black_level(uint32_t reg_base, const blc_fixed_t *levels)
{
    if (reg_base == 0 || levels == nullptr) {
        ISP_LOGE("BLC_HAL", "[%s]: params is !!\n", __func__);
        return -1;
    }
    // The four levels land at 0x28 to 0x34 in array order.
    for (uint32_t i = 0; i < 4; i++)
        hw_reg_write32(reg_base + BLC_FIXED + 4 * i, levels->blc_value[i]);
    return 0;
}
