// The dual timer (SP804 layout) at 0xE8581000: timer 1 drives the RTOS tick
// (interrupt 54), timer 2 is a free-running counter until the watchdog kick
// takes it (interrupt 53). 19.2 MHz, 19,200 counts per millisecond.
#pragma once
#include <cstdint>

#define DUAL_TIMER_BASE      0xE8581000u
#define TIMER1_BASE          DUAL_TIMER_BASE
#define TIMER2_BASE          (DUAL_TIMER_BASE + 0x20u)
#define TIMER_LOAD           0x00u
#define TIMER_VALUE          0x04u
#define TIMER_CTRL           0x08u
#define TIMER_INTCLR         0x0Cu
#define TIMER_RIS            0x10u
#define TIMER_BGLOAD         0x18u
#define TIMER_CTRL_ENABLE    0x80u
#define TIMER_CTRL_TICK      0xE2u
#define TIMER_CTRL_FREE_RUN  0xC2u
#define TIMER_COUNTS_PER_MS  19200u
#define SYS_TIMER_INT1_LVL   54u
#define SYS_TIMER_INT2_LVL   53u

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
