// Watchdog, its ping thread and the kick timer.
#include "platform/watchdog.h"

#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/plat_timer.h"
#include "platform/platform_memmap.h"
#include "platform/uart.h"
#include "rtos/arch/hw_io.h"

// Programs the watchdog and feeds it from a thread instead of from the timer callback. The timer
// started by watchdog_timer_init calls watchdog_sem_post_func, which posts g_sem_wdt_handler;
// task_watchdog_ping then wakes and reloads the counter on its next pass. If that thread no longer
// gets to run, the feeding stops and the counter runs out. The thread is created only if
// g_wdt_flag is already 1, so the system-controller check must come first.
#define FW_TAG "fw"
#define PLAT_TAG "platform"

// Registers and values of the SP805 block.
#define WDT_LOAD 0x000u
#define WDT_CTRL 0x008u
#define WDT_INTCLR 0x00Cu
#define WDT_LOCK 0xC00u
#define WDT_UNLOCK_KEY 0x1ACCE551u
#define WDT_CTRL_INTEN 0x1u
#define WDT_CTRL_RESEN 0x2u

os_sem_t g_sem_wdt_handler;
os_thread_t *g_wdt_ping_task_handle;

static void wdt_unlock(void)
{
    // An SP805 ignores writes to its other registers until this key is written to the lock
    // register, hence the unlock and lock pair around each access.
    hw_reg_write32(WDT_BASE + WDT_LOCK, WDT_UNLOCK_KEY);
}

static void wdt_lock(void)
{
    hw_reg_write32(WDT_BASE + WDT_LOCK, 1u);
}

uint32_t watchdog_load_for(uint32_t timeout_s)
{
    // The block raises its interrupt when the count first runs out and resets on the second, so
    // each run covers half the time-out. With a 32768 Hz clock and 5 s this gives 16384 * 5 - 1 =
    // 81919. The 64-bit product cannot wrap before the cap below.
    uint64_t load = (uint64_t)(WDT_CLOCK_HZ / 2u) * timeout_s;
    load = load == 0 ? 0 : load - 1u;
    if (load > 0xffffffffull) {
        load = 0xffffffffull;
    }
    // A time-out of 0 ends up as 1, the smallest load value the block accepts.
    return load == 0 ? 1u : (uint32_t)load;
}

int watchdog_init(uint32_t timeout_s)
{
    wdt_param_t p = {.clock = WDT_CLOCK_HZ, .timeout_s = timeout_s, .load = watchdog_load_for(timeout_s)};
    wdt_unlock();
    hw_reg_write32(WDT_BASE + WDT_LOAD, p.load);
    wdt_lock();
    wdt_unlock();
    hw_reg_write32(WDT_BASE + WDT_LOAD, p.load);
    // Clears an interrupt left pending before interrupt and reset are enabled, since an expiry
    // with one still pending would reset.
    hw_reg_write32(WDT_BASE + WDT_INTCLR, 1u);
    hw_reg_write32(WDT_BASE + WDT_CTRL, WDT_CTRL_INTEN | WDT_CTRL_RESEN);
    wdt_lock();
    return 0;
}

int watchdog_disable(void)
{
    wdt_unlock();
    hw_reg_write32(WDT_BASE + WDT_CTRL, 0);
    wdt_lock();
    return 0;
}

uint32_t watchdog_is_enable(void)
{
    wdt_unlock();
    uint32_t ctrl = hw_reg_read32(WDT_BASE + WDT_CTRL);
    wdt_lock();
    // This is the raw control register: 3 after watchdog_init and 0 after watchdog_disable.
    return ctrl;
}

void wdt_reload(void)
{
    wdt_unlock();
    // Writing the load register restarts the count, and writing back its own value keeps the
    // time-out unchanged.
    hw_reg_write32(WDT_BASE + WDT_LOAD, hw_reg_read32(WDT_BASE + WDT_LOAD));
    wdt_lock();
}

void watchdog_sem_post_func(void)
{
    os_thread_t *t = g_wdt_ping_task_handle;
    // The timer may fire before the thread exists or after it has ended; there is nobody to wake
    // then.
    if (t == nullptr) {
        return;
    }
    if (os_thread_get_status(t) != OS_THREAD_STATUS_PEND) {
        return;
    }
    uint32_t ret = os_sem_post(g_sem_wdt_handler);
    if (ret != 0) {
        ISP_LOGE(FW_TAG, "Kemo  callback sem post failed:%x !\n\n", ret);
    }
}

int task_watchdog_ping(void *arg)
{
    (void)arg;
    // The reload comes before the wait, so the thread feeds the watchdog as soon as it starts and
    // then once for each wake-up.
    wdt_reload();
    uint32_t ret = os_sem_wait(g_sem_wdt_handler);
    if (ret != 0) {
        ISP_LOGE(FW_TAG, "print_task_loop:KRX_SemPend failed,ret = %d !\n\n", (int)ret);
        return (int)ret;
    }
    return 0;
}

// Gives the ping semaphore back for the operation `func`.
static void wdt_release_sem(const char *func)
{
    if (g_sem_wdt_handler != nullptr && os_sem_destroy(g_sem_wdt_handler) != 0) {
        ISP_LOGE_AT(FW_TAG, func, "os sem destroy failed !\n");
    }
    g_sem_wdt_handler = nullptr;
}

int module_init_task_wdt_ping(void)
{
    // The undecided value 0xffffffff counts as no agreement too. Returning 0 lets start-up go on
    // without the thread.
    if (g_wdt_flag != 1u) {
        ISP_LOGD(FW_TAG, "task_watchdog_ping is set not running\n");
        return 0;
    }
    const os_sem_attr_t attr = {.init_count = 0, .max_count = 1};
    uint32_t ret = os_sem_create(&g_sem_wdt_handler, &attr);
    if (ret != 0) {
        ISP_LOGE(FW_TAG, "KRX_SemCreate fail\n\n");
        return (int)ret;
    }
    ISP_LOGI(FW_TAG, "task_wdt_ping_init Enter\n\n");
    os_thread_attr_t tattr = {.name = "task_watchdog_ping", .priority = WDT_PING_TASK_PRIO, .suspend = 0,
                              .loop = task_watchdog_ping, .arg = nullptr, .stack_size = 0};
    ret = os_thread_create(&g_wdt_ping_task_handle, &tattr);
    if (ret != 0) {
        // With a null handle the timer callback and the module exit both do nothing.
        g_wdt_ping_task_handle = nullptr;
        ISP_LOGE(FW_TAG, "task_wdt_ping_init ERROR!\n\n");
        wdt_release_sem(__func__);
        return (int)ret;
    }
    return 0;
}

void module_exit_task_wdt_ping(void)
{
    if (g_wdt_flag != 1u || g_wdt_ping_task_handle == nullptr) {
        return;
    }
    os_thread_t *t = g_wdt_ping_task_handle;
    // The request precedes the post so that the woken thread finds it. The semaphore is destroyed
    // only after the thread has ended, because the thread waits on it.
    if (os_thread_request_exit(t) != 0) {
        ISP_LOGE(FW_TAG, "thread request exit failed !\n");
    }
    // Wake it even when it has not reached its wait yet (a thread that never
    // ran would otherwise block there for good); the count is capped at 1.
    (void)os_sem_post(g_sem_wdt_handler);
    uint32_t ret = os_thread_wait_for_exit(t);
    if (ret != 0) {
        ISP_LOGE(FW_TAG, "thread wait for exit failed:%x !\n\n", ret);
    }
    g_wdt_ping_task_handle = nullptr;
    wdt_release_sem(__func__);
}

service_initcall_order(SERVICE_ORDER_WDT_PING, module_init_task_wdt_ping, module_exit_task_wdt_ping);

// ---- kick timer ----------------------------------------------------------------------------

int watchdog_timer_init(uint32_t timeout_s)
{
    // Time-outs whose period in milliseconds does not fit 32 bits get the
    // longest period rather than a wrapped short one.
    uint64_t period = (uint64_t)timeout_s * 1000u / 4u;
    // The period is a quarter of the time-out: 10 s gives 10000 / 4 = 2500 ms. The first expiry
    // would come after about 5 s, so a kick is due well before it.
    uint32_t period_ms = period > 0xffffffffull ? 0xffffffffu : (uint32_t)period;
    timer_attr_t attr = {.irq = SYS_TIMER_INT2_LVL, .base = TIMER2_BASE, .ctrl_extra = 0, .ctrl_more = 0,
                         .period_ms = period_ms, .callback = watchdog_sem_post_func};
    int ret = timer_init(&attr);
    if (ret != 0) {
        ISP_LOGE(PLAT_TAG, "TIMER INIT ERR\n");
    }
    return ret;
}
