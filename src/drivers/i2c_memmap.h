// Addresses the I2C bus driver programs (private to src/drivers/i2c*.cpp).
#pragma once

#define I2C_1_BASE 0xE8400000u
#define I2C_2_BASE 0xE8401000u
#define I2C_3_BASE 0xE8408000u

#define I2C_1_IRQ 40u
#define I2C_2_IRQ 41u
#define I2C_3_IRQ 46u

// ISP subsystem control: the reset word of the three controllers (each driver
// writes only its own bits).
#define ISPSS_I2C_RESET_REG 0xE8420060u
#define ISPSS_I2C_1_RESET_BIT 0x800u
#define ISPSS_I2C_2_RESET_BIT 0x400u
#define ISPSS_I2C_3_RESET_BIT 0x1000u

// Pin control of GPIO g: 0 selects the GPIO function, 1 the I2C function.
#define IOMG_GPIO_REG(g) (0xE896BFF4u + 4u * (g))
#define IOMG_FUNC_GPIO 0u
#define IOMG_FUNC_I2C 1u
