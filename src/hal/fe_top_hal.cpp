// Front-end top register setters: control word, crop and the two windows.
#include "hal/fe_top_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Writes the front-end control word, the crop and two windows to registers relative to the
// caller's base. Bad arguments are logged and return -1 before any write. The crop packs two
// coordinates into each word, while a window takes four registers of its own.
#define FE_TOP_FIELD_13 0x1FFFu

int fe_top_set_control(uint32_t reg_base, int32_t control)
{
    if (reg_base == 0 || control < 0) {
        ISP_LOGE("FE_TOP_HAL", "[%s]: input param invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + FE_TOP_CONTROL, (uint32_t)control);
    return 0;
}

int fe_top_set_crop(uint32_t reg_base, const fe_top_crop_t *crop)
{
    if (reg_base == 0 || crop == nullptr) {
        ISP_LOGE("FE_TOP_HAL", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    // Start goes in the low half and end in the high half: 8 and 1927 give 0x07870008. Coordinates
    // above 8191 lose their high bits.
    hw_reg_write32(reg_base + FE_TOP_CROP_H, (crop->h_start & FE_TOP_FIELD_13) | ((crop->h_end & FE_TOP_FIELD_13) << 16));
    hw_reg_write32(reg_base + FE_TOP_CROP_V, (crop->v_start & FE_TOP_FIELD_13) | ((crop->v_end & FE_TOP_FIELD_13) << 16));
    return 0;
}

int fe_top_set_window(uint32_t reg_base, uint32_t index, const fe_top_window_t *window)
{
    if (reg_base == 0 || window == nullptr) {
        ISP_LOGE("FE_TOP_HAL", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    // Any nonzero index selects the output window, not just 1.
    uint32_t reg = reg_base + (index == 0 ? FE_TOP_ACQ_WINDOW : FE_TOP_OUT_WINDOW);
    hw_reg_write32(reg + 0x0, window->h_start);
    hw_reg_write32(reg + 0x4, window->v_start);
    hw_reg_write32(reg + 0x8, window->h_end);
    hw_reg_write32(reg + 0xC, window->v_end);
    return 0;
}
