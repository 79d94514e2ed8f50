// Defect-pixel correction register layer.
#include "hal/dpcc_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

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
