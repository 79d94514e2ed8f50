// The dual timer (SP804 layout): timer 1 drives the RTOS tick, timer 2 is a
// free-running counter until the watchdog kick takes it. 19.2 MHz, 19,200
// counts per millisecond.
#pragma once
#include <cstdint>

// One timer of the block: its interrupt line and register base, extra
// control bits and the period. The tick's interrupt gets a handler that
// drives the RTOS tick, the kick's one that calls `callback`.
struct timer_attr_t {
    uint32_t irq;
    uint32_t base;
    uint32_t ctrl_extra;
    uint32_t ctrl_more;
    uint32_t period_ms;
    void (*callback)(void);
};

int timer_init(const timer_attr_t *attr);
void timer1_count_init(void);
uint64_t get_timer_count(void);
// Stops timer 2 and removes its interrupt handler (the watchdog kick).
void timer_free_func(void);
