// TEST-ONLY STAND-IN, dropped when the GPIO and sub-interrupt services join the
// tree: the firmware's GPIO and ISP sub-interrupt calls the I2C driver makes,
// and the pin-control registers of the I2C pins on the board.
//
// GPIO: pins 25-30 are the SCL/SDA pins of the three buses; driving SCL and
// reading SDA reach the bus model directly (the GPIO model's wiring).
// Sub-interrupts: requested and enabled through the OS layer like the real
// service. Every GPIO call is logged in order.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::string> g_i2c_standin_gpio_log;
