// Log output path: the console character hook appends log text to the
// black-box trace ring; the thread "task_printf" drains the ring to the UART
// (raised in priority step by step as the ring fills) and "task_rdr_flush"
// writes the black-box area back to memory every 300 ms. fw_printf writes
// straight to the UART as well, for the exception path.
#pragma once
#include <cstdint>

#include "platform/os.h"

// Characters the trace ring holds: the ring size less its header.
#define TRACE_RING_CAPACITY (0x20000u - 56u)
#define PRINT_TASK_PRIO 35u
#define RDR_FLUSH_TASK_PRIO 2u
#define RDR_FLUSH_PERIOD_MS 300u
#define FW_PRINTF_BUF_SIZE 512u

// Characters appended to the trace ring since boot (reset by KRX_HardBootInit).
extern volatile uint32_t trace_log_write;
// Characters drained to the UART.
extern volatile uint32_t trace_log_read;
// Priority the print thread was last set to.
extern uint32_t trace_print_prio;

uint32_t trace_putchar(uint32_t ch);
void fw_printf_priority_callback(void);
int fw_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void print_hex(const uint32_t *words, uint32_t count);
int task_printf(void *arg);
int task_rdr_flush(void *arg);
int module_init_task_log(void);
void module_exit_task_log(void);
// The log threads (null when absent).
os_thread_t *task_log_print_thread(void);
os_thread_t *task_log_flush_thread(void);
