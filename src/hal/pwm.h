// PWM channels 0 to 6 of the ISP subsystem's control block. A bit once set
// is not cleared by the setters.
#pragma once
#include <cstdint>

void set_pwm_start(uint32_t channel, uint32_t value);
void set_pwm_mode(uint32_t channel, uint32_t value);
void set_pwm_mode_repeat(uint32_t channel, uint32_t value);
void set_pwm_pattern(uint32_t offset, uint32_t value);
uint32_t get_pwm_pattern(uint32_t offset);
