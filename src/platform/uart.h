// Console UART (PL011 type at 0xFFF32000, receive interrupt 58) and the
// system-controller words through which the application processor says
// whether the firmware may use the UART and run the watchdog.
#pragma once
#include <cstdint>

#define UART_BASE 0xFFF32000u
#define UART_DR 0x00u
#define UART_RSR 0x04u
#define UART_FR 0x18u
#define UART_IBRD 0x24u
#define UART_FBRD 0x28u
#define UART_LCRH 0x2Cu
#define UART_CR 0x30u
#define UART_IFLS 0x34u
#define UART_IMSC 0x38u
#define UART_ICR 0x44u
#define UART_FR_RXFE 0x10u
#define UART_FR_TXFF 0x20u
#define UART_IRQ 58u
#define UART_TX_POLLS 10000u

#define SYSCTRL_UART_OWNER_REG 0xFFF0A32Cu    // bits 20-23; 15 = another core
#define SYSCTRL_WATCHDOG_REG 0xFFF0A33Cu      // bit 6: the watchdog may run
#define SYSCTRL_UART_OTHER_CORE 15u

// 1 when the firmware owns the UART, 0 when another processor does;
// 0xffffffff until hard_drv_init decided.
extern uint32_t g_uart_flag;
// 1 when the application processor agrees that the watchdog runs, else 0.
extern uint32_t g_wdt_flag;
// Transmit wait budget, reloaded for every character.
extern uint32_t g_uw_uart_delay;

int hard_drv_init(void);
int sysctrl_status_ctrl(void);
int uart_init(void);
void uart_func(uint32_t arg);
void uart_putchar(char ch);
void uart_puts(const char *s);
int serial_getc(void);
uint32_t uart_flag(void);
uint32_t wdt_flag(void);
void register_export_func(void);
