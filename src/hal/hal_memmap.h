// Device addresses of the hardware abstraction layer (private to src/hal).
#pragma once

#define REG_BASE_GPIO0 0xE8A0B000u
#define REG_BASE_GPIO21 0xE8A20000u
#define REG_BASE_GPIO22 0xFFF0B000u
#define REG_BASE_GPIO27 0xFFF10000u
#define GPIO_GROUP_STRIDE 0x1000u
#define GPIO_FIRST_HIGH_GROUP 22u

#define PWM_CTRL_REG 0xE8420168u
#define PWM_PATTERN_BASE 0xE8420170u

// Interrupt merger: the SoC register whose bit (line % 32) routes a merged line.
#define IRQ_MERGER_ROUTE_REG 0xE82B1108u
#define ISP_IRQ_BLOCK_BASE 0xE8425000u

// Stream router and the subsystem control words it shares.
#define ISP_SR_BASE 0xE8421000u
#define ISP_SS_CTRL_BASE 0xE8420000u
