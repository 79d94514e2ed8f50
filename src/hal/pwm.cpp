/*
 * Sets per-channel bits in three seven-bit fields of one control register and passes pattern words
 * through to their registers. The three field setters differ just in the shift they give
 * pwm_set_field.
 */
#include "hal/pwm.h"

#include "hal/hal_memmap.h"
#include "rtos/arch/hw_io.h"

#define PWM_FIELD_MASK 0x7Fu
#define PWM_START_SHIFT 16u
#define PWM_MODE_SHIFT 8u
#define PWM_REPEAT_SHIFT 0u

static void pwm_set_field(uint32_t shift, uint32_t channel, uint32_t value)
{
    uint32_t reg = hw_reg_read32(PWM_CTRL_REG);
    uint32_t field = (reg >> shift) & PWM_FIELD_MASK;
    // Channel 2 with value 1 adds 0x04, which is register bit 18 in the start field. Channel 7
    // would give 0x80, which the mask drops before it can reach the next field.
    field = (field | (value << channel)) & PWM_FIELD_MASK;
    reg = (reg & ~(PWM_FIELD_MASK << shift)) | (field << shift);
    hw_reg_write32(PWM_CTRL_REG, reg);
}

void set_pwm_start(uint32_t channel, uint32_t value)
{
    pwm_set_field(PWM_START_SHIFT, channel, value);
}

void set_pwm_mode(uint32_t channel, uint32_t value)
{
    pwm_set_field(PWM_MODE_SHIFT, channel, value);
}

void set_pwm_mode_repeat(uint32_t channel, uint32_t value)
{
    pwm_set_field(PWM_REPEAT_SHIFT, channel, value);
}

void set_pwm_pattern(uint32_t offset, uint32_t value)
{
    // The offset is in bytes and is added unchecked.
    hw_reg_write32(PWM_PATTERN_BASE + offset, value);
}

uint32_t get_pwm_pattern(uint32_t offset)
{
    return hw_reg_read32(PWM_PATTERN_BASE + offset);
}
