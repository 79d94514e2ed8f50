// Binning scaler register setters.
#include "hal/bas_hal.h"

#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

// Writes the binning scaler's mode, window, step, active set and coefficients straight to
// registers at a base the caller supplies. Each setter checks its arguments before its first
// write, so a call that returns -1 has changed no register. The setters take no lock and neither
// read nor clear a record's to_use flag, so the caller decides what is pending and keeps
// concurrent writers apart.
#define BAS_BANK(i) (0x100u * ((i) + 1))
#define BAS_SHORT_BANK_WORDS 17

int bas_set_mode(uint32_t reg_base, int32_t mode)
{
    // Refusing negatives keeps the table's unset value, -1, out of the register.
    if (reg_base == 0 || mode < 0) {
        ISP_LOGE("BAS_HAL", "[%s]: input param is invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x00, (uint32_t)mode);
    return 0;
}

int bas_set_size(uint32_t reg_base, const bas_size_t *size)
{
    if (reg_base == 0 || size == nullptr) {
        ISP_LOGE("BAS_HAL", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x04, size->h_start);
    hw_reg_write32(reg_base + 0x08, size->h_end);
    hw_reg_write32(reg_base + 0x0C, size->v_start);
    hw_reg_write32(reg_base + 0x10, size->v_end);
    return 0;
}

int bas_set_inc(uint32_t reg_base, const bas_inc_t *step)
{
    if (reg_base == 0 || step == nullptr) {
        ISP_LOGE("BAS_HAL", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x14, step->h_inc);
    hw_reg_write32(reg_base + 0x18, step->v_inc);
    return 0;
}

int bas_set_active_coef(uint32_t reg_base, uint8_t set)
{
    if (reg_base == 0) {
        ISP_LOGE("BAS_HAL", "[%s]: input param is invalid!!\n", __func__);
        return -1;
    }
    hw_reg_write32(reg_base + 0x1C, set);
    return 0;
}

int bas_set_coef(uint32_t reg_base, uint32_t index, const bas_coef_t *set)
{
    if (reg_base == 0 || set == nullptr) {
        ISP_LOGE("BAS_HAL", "[%s]: input pointer is NULL!!\n", __func__);
        return -1;
    }
    if (index >= BAS_COEF_SETS) {
        ISP_LOGE("BAS_HAL", "[%s]: entering default branch type is out of range!!\n", __func__);
        return -1;
    }
    // Set 2 fills 0x300 to 0x340 and ignores coef[17] onwards; a full set such as 0 fills 0x100 to
    // 0x184.
    uint32_t words = (index == 2 || index == 3) ? BAS_SHORT_BANK_WORDS : BAS_COEF_WORDS;
    for (uint32_t i = 0; i < words; i++)
        hw_reg_write32(reg_base + BAS_BANK(index) + 4 * i, set->coef[i]);
    return 0;
}
