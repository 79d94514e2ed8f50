// Raw noise-filter register layer.
#include "hal/rawnf_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define RAWNF_CTRL 0x00u
#define RAWNF_STRENGTH 0x04u
// Leaves room for 17 words before RAWNF_VALUES, which in turn has room for four before
// RAWNF_GIC_CTRL.
#define RAWNF_NLL 0x10u
#define RAWNF_VALUES 0x54u
#define RAWNF_GIC_CTRL 0x64u
#define RAWNF_GIC_VALUE 0x68u

// Being a macro, it lets __func__ name the setter that refused its arguments.
#define RAWNF_HAL_INVALID() ISP_LOGE("RAWNF_HAL", "[%s]: input parameters invalid!!\n", __func__)

int rawnf_set_mode(uint32_t reg_base, int32_t mode)
{
    // Negative modes are refused, so the cast below cannot turn one into a large register value.
    if (reg_base == 0 || mode < 0) {
        RAWNF_HAL_INVALID();
        return -1;
    }
    hw_reg_write32(reg_base + RAWNF_CTRL, (uint32_t)mode);
    return 0;
}

int rawnf_set_spatial_strength(uint32_t reg_base, const rawnf_spatial_t *spatial)
{
    if (reg_base == 0 || spatial == nullptr) {
        RAWNF_HAL_INVALID();
        return -1;
    }
    for (uint32_t i = 0; i < 3; i++)
        hw_reg_write32(reg_base + RAWNF_STRENGTH + 4 * i, spatial->strength[i]);
    // A negative gic_value means leave the register as it is; the three strengths above are
    // written in either case.
    if (spatial->gic_value >= 0)
        hw_reg_write32(reg_base + RAWNF_GIC_VALUE, (uint32_t)spatial->gic_value);
    return 0;
}

int rawnf_set_s_weight(uint32_t reg_base, const rawnf_noise_filter_t *nf)
{
    if (reg_base == 0 || nf == nullptr) {
        RAWNF_HAL_INVALID();
        return -1;
    }
    // Checks its arguments and writes no register.
    return 0;
}

int rawnf_set_noise_filter(uint32_t reg_base, const rawnf_noise_filter_t *nf)
{
    if (reg_base == 0 || nf == nullptr) {
        RAWNF_HAL_INVALID();
        return -1;
    }
    // Writes the whole curve and then the four values behind it, one 32-bit word each and without
    // masking.
    for (uint32_t i = 0; i < RAWNF_NLL_NUM; i++)
        hw_reg_write32(reg_base + RAWNF_NLL + 4 * i, nf->nll[i]);
    for (uint32_t i = 0; i < 4; i++)
        hw_reg_write32(reg_base + RAWNF_VALUES + 4 * i, nf->value[i]);
    return 0;
}

int rawnf_set_gic(uint32_t reg_base, const rawnf_noise_filter_t *nf)
{
    if (reg_base == 0 || nf == nullptr) {
        RAWNF_HAL_INVALID();
        return -1;
    }
    // gic_ctrl goes out unmasked; the matching value register is written by
    // rawnf_set_spatial_strength.
    hw_reg_write32(reg_base + RAWNF_GIC_CTRL, nf->gic_ctrl);
    return 0;
}

int rawnf_set_lsc_gain_denoise(uint32_t reg_base, const rawnf_noise_filter_t *nf)
{
    (void)reg_base;
    (void)nf;
    // Accepts any arguments, a zero base or null pointer included, and changes nothing.
    return 0;
}
