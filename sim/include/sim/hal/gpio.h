// The system's GPIO groups (PL061 layout, address-masked data register).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_GPIO_GROUPS = 28u;

uint32_t sim_gpio_base(uint32_t group);
// The level an input pin reads (ignored while the pin is an output).
void sim_gpio_set_input(uint32_t gpio, bool high);
// The pin's level: what it drives as an output, what it reads as an input.
bool sim_gpio_level(uint32_t gpio);
bool sim_gpio_is_output(uint32_t gpio);
