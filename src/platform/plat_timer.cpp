// The dual timer: RTOS tick (timer 1), free-running counter and watchdog
// kick (timer 2).
#include "platform/plat_timer.h"

#include "platform/isp_log.h"
#include "platform/platform_memmap.h"
#include "rtos/arch/hw_io.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_tick.h"

// Programs the two timers of the block and connects their interrupts. timer_init installs the
// handler that belongs to the interrupt line, then loads and starts the timer: one line drives the
// kernel tick, the other runs a caller's callback. Timer 2 has two uses that exclude each other,
// because giving it a period through timer_init replaces the free-running setup that
// get_timer_count relies on.
#define TIMER_TAG "timer"
#define TIMER_ENABLE_POLLS 10000

// Registers of one timer of the block, and control values.
#define TIMER_LOAD           0x00u
#define TIMER_VALUE          0x04u
#define TIMER_CTRL           0x08u
#define TIMER_INTCLR         0x0Cu
#define TIMER_RIS            0x10u
#define TIMER_BGLOAD         0x18u
#define TIMER_CTRL_ENABLE    0x80u
// Enabled, periodic, interrupt on, 32-bit. The free-running value differs only in bit 0x20, the
// interrupt enable, so that mode counts silently.
#define TIMER_CTRL_TICK      0xE2u
#define TIMER_CTRL_FREE_RUN  0xC2u
#define TIMER_COUNTS_PER_MS  19200u

static void timer_tick_handler(uint32_t base)
{
    if (hw_reg_read32(base + TIMER_RIS) & 1u) {
        // Cleared before the tick is processed, so an expiry during KRX_TickISR raises the
        // interrupt again instead of being wiped out.
        hw_reg_write32(base + TIMER_INTCLR, 1u);
        KRX_TickISR();
    }
}

static void timer_kick_handler(uint32_t callback)
{
    if (hw_reg_read32(TIMER2_BASE + TIMER_RIS) & 1u) {
        hw_reg_write32(TIMER2_BASE + TIMER_INTCLR, 1u);
    }
    void (*cb)(void) = (void (*)(void))(uintptr_t)callback;
    // The callback arrives as the 32-bit handler argument; null just acknowledges the interrupt.
    if (cb != nullptr) {
        cb();
    }
}

static int timer_irq_setup(const timer_attr_t *attr)
{
    uint32_t ret = KRX_HwiSetAttr(attr->irq, 0, OS_HWI_MODE_EXCLUSIVE);
    if (ret != 0) {
        ISP_LOGE_AT(TIMER_TAG, "timer_init", "fail to set tick attr [%d],timer_int_no = [%d],timer_base_addr = [%d]\n", (int)ret,
                 (int)attr->irq, (int)attr->base);
        return (int)ret;
    }
    // The handler argument depends on the line: the tick handler receives the register base, the
    // kick handler the callback address.
    if (attr->irq == SYS_TIMER_INT1_LVL) {
        ret = KRX_HwiCreate(attr->irq, timer_tick_handler, attr->base);
    } else if (attr->irq == SYS_TIMER_INT2_LVL) {
        ret = KRX_HwiCreate(attr->irq, timer_kick_handler, (uint32_t)(uintptr_t)attr->callback);
    }
    if (ret != 0) {
        ISP_LOGE_AT(TIMER_TAG, "timer_init", "fail to create tick int [%d],timer_int_no = [%d],timer_base_addr = [%d]\n", (int)ret,
                 (int)attr->irq, (int)attr->base);
        return (int)ret;
    }
    // The result is the interrupt's previous state (0 or 1) unless it failed.
    ret = KRX_HwiEnable(attr->irq);
    if (ret != 0 && ret != 1u) {
        ISP_LOGE_AT(TIMER_TAG, "timer_init", "enable tick hwi ret %d\n", (int)ret);
        return (int)ret;
    }
    return 0;
}

int timer_init(const timer_attr_t *attr)
{
    // A period of 0 would load 0 and interrupt without end.
    if (attr == nullptr || attr->period_ms == 0) {
        ISP_LOGE(TIMER_TAG, "register timer int  failed [%d]\n", -22);
        return -22;
    }
    int ret = timer_irq_setup(attr);
    if (ret != 0) {
        ISP_LOGE(TIMER_TAG, "register timer int  failed [%d]\n", ret);
        return ret;
    }
    // Periods beyond the 32-bit counter's reach get its longest period
    // rather than a wrapped short one.
    uint64_t counts = (uint64_t)attr->period_ms * TIMER_COUNTS_PER_MS;
    // A period of 1 ms gives 19,200. The largest that fits is 223,696 ms; anything longer loads
    // 0xffffffff.
    uint32_t load = counts > 0xffffffffull ? 0xffffffffu : (uint32_t)counts;
    // Stops the timer so that the new load value is not set on a running one.
    hw_reg_write32(attr->base + TIMER_CTRL, 0);
    hw_reg_write32(attr->base + TIMER_LOAD, load);
    for (int i = 0; i < TIMER_ENABLE_POLLS; i++) {
        if (hw_reg_read32(attr->base + TIMER_CTRL) & TIMER_CTRL_ENABLE) {
            break;
        }
    }
    // The extra bits are ORed in, so a caller can add control bits but cannot clear those of the
    // tick setting.
    hw_reg_write32(attr->base + TIMER_CTRL, attr->ctrl_extra | attr->ctrl_more | TIMER_CTRL_TICK);
    // The background load sets the value for later reloads without restarting the current count.
    hw_reg_write32(attr->base + TIMER_BGLOAD, load);
    return 0;
}

void timer1_count_init(void)
{
    // Despite its name, this works on timer 2. Starting from the top value gives the longest
    // possible run before a wrap.
    hw_reg_write32(TIMER2_BASE + TIMER_LOAD, 0xffffffffu);
    hw_reg_write32(TIMER2_BASE + TIMER_CTRL, TIMER_CTRL_FREE_RUN);
}

uint64_t get_timer_count(void)
{
    // The timer counts down, so inverting it gives the counts elapsed: 0xfffffffa becomes 5. The
    // inversion is done in 32 bits, so the upper half is 0 and the result wraps after about 223.7
    // seconds.
    return (uint64_t)(~hw_reg_read32(TIMER2_BASE + TIMER_VALUE));
}

void timer_free_func(void)
{
    // The timer is stopped before its handler is deleted, so no new expiry arises while the
    // handler is being removed.
    hw_reg_write32(TIMER2_BASE + TIMER_CTRL, 0);
    if (KRX_HwiDelete(SYS_TIMER_INT2_LVL) != 0) {
        ISP_LOG_FAILED(TIMER_TAG, "KRX_HwiDelete(SYS_TIMER_INT2_LVL)");
    }
}
