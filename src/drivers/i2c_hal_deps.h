// The GPIO and sub-interrupt services the bus driver calls, declared here
// until their own headers are in the tree.
#pragma once
#include <cstdint>

#include "platform/os.h"

int pelvar_isp_register_subirq(uint32_t irq, os_irq_handler_t handler, uint32_t arg);
void pelvar_isp_unregister_subirq(uint32_t irq);

void set_gpio_direction_output(uint32_t gpio);
void set_gpio_direction_input(uint32_t gpio);
uint32_t get_gpio_value(uint32_t gpio);
void set_gpio_value(uint32_t gpio, uint32_t value);
