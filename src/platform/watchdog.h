// Watchdog (SP805 type, 19.2 MHz) and its ping thread, and the kick timer
// (timer 2 of the dual timer) that wakes the ping thread four times per
// time-out.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "platform/plat_timer.h"

#define WDT_CLOCK_HZ 19200000u
#define WDT_PING_TASK_PRIO 62u

// Working record while arming.
struct wdt_param_t {
    uint32_t clock;
    uint32_t timeout_s;
    uint32_t load;
};

extern os_sem_t g_sem_wdt_handler;
extern os_thread_t *g_wdt_ping_task_handle;

// Load for a time-out: 9,600,000 x timeout_s - 1, capped at 0xffffffff; 0 becomes 1.
uint32_t watchdog_load_for(uint32_t timeout_s);
int watchdog_init(uint32_t timeout_s);
int watchdog_disable(void);
uint32_t watchdog_is_enable(void);
void wdt_reload(void);
void watchdog_sem_post_func(void);
int task_watchdog_ping(void *arg);
int module_init_task_wdt_ping(void);
void module_exit_task_wdt_ping(void);

// Kick timer: timer 2 with a period of timeout_s x 1000 / 4 ms. A period of
// 0 ms (a time-out of 0) is refused with -22: it would interrupt without end.
// timer_free_func (plat_timer.h) stops it again.
int watchdog_timer_init(uint32_t timeout_s);
