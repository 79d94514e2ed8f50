// Console UART (PL011 type) and the system-controller words through which
// the application processor says whether the firmware may use the UART and
// run the watchdog.
#pragma once
#include <cstdint>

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
