// GPIO pins of the system's GPIO groups, by global number (group = gpio / 8,
// pin = gpio % 8). None of these fails; a number outside the 28 groups prints
// an assertion line and is used as computed.
#pragma once
#include <cstdint>

#define GPIO_MAX_GROUP 27u
#define GPIO_MAX_NUMBER 8u

uint32_t get_gpio_group(uint32_t gpio);
uint32_t get_gpio_number(uint32_t gpio);
uint32_t get_gpio_base_addr(uint32_t gpio);
// 1 output, 0 input.
uint32_t get_gpio_direction(uint32_t gpio);
void set_gpio_direction_output(uint32_t gpio);
void set_gpio_direction_input(uint32_t gpio);
// 0 or 1.
uint32_t get_gpio_value(uint32_t gpio);
// value 0 or 1; no other pin of the group changes.
void set_gpio_value(uint32_t gpio, uint32_t value);
