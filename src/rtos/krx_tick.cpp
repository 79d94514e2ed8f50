// Tick, time and the timer interface.
#include "rtos/krx_tick.h"

#include "rtos/arch/port.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_record.h"

// Counts ticks in the interrupt and runs the work of each one later, when osTickDispatchPending
// drains g_uwTickPending through the current g_pfnTickDispatcher. The dispatcher advances
// g_ullUniTicks and calls whichever per-tick functions are set; osTickHookChange swaps in a
// variant that also runs the tick hooks. Readers see the count plus a signed compensation, and
// busy waits poll the cycle counter instead of ticks. Timer calls are checked here and forwarded
// through m_astTimerAPI. osTickRegister must supply the tick rate before osTickInit checks it.
uint64_t g_ullUniTicks;
int64_t g_sllTickCompensation;
volatile uint32_t g_uwTickPending;
uint32_t g_uwTickPerSecond;
uint32_t g_uwCyclePerTick;

TickHookFunc g_pfnTickTaskScan;
TickHookFunc g_pfnTickCpupEntry;
TickHookFunc g_pfnTickSwTmrScan;
TickHookFunc g_pfnTickTskMon;

static void osTickDispatch(void);
TickHookFunc g_pfnTickDispatcher = osTickDispatch;

TimerApiOps m_astTimerAPI[OS_TIMER_KIND_NUM];
uint32_t g_uwTimerMaxNum;

// ---- tick -----------------------------------------------------------------------

uint32_t osTickRegister(const TickModConfig *cfg)
{
    g_uwTickPerSecond = cfg->uwTickPerSecond;
    return 0;
}

uint32_t osTickInit(void)
{
    // A rate above the clock would make the division below give 0 cycles per tick.
    if (g_uwTickPerSecond == 0 || g_uwTickPerSecond > g_uwSystemClock) {
        return OS_ERRNO_TICK_PER_SECOND_ERROR;
    }
    g_uwCyclePerTick = g_uwSystemClock / g_uwTickPerSecond;
    (void)osHookChgHandlerReg(OS_HOOK_TICK_ENTRY, osTickHookChange);
    (void)osHookChgHandlerReg(OS_HOOK_TICK_EXIT, osTickHookChange);
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwTickPerSecond = g_uwTickPerSecond;
    }
    return 0;
}

uint32_t osTickStart(void)
{
    // The board starts the tick timer itself (KRX_AppInit).
    return 0;
}

void KRX_TickISR(void)
{
    // Interrupts that arrive before a rate is registered are not counted.
    if (g_uwTickPerSecond != 0) {
        g_uwTickPending++;
    }
}

// The plain dispatcher: one tick.
static void osTickDispatch(void)
{
    // The count, the task scan and the CPU-usage sampler run masked as one step; the
    // software-timer scan and the monitor run after the restore.
    uint32_t intSave = KRX_IntLock();
    g_ullUniTicks++;
    if (g_pfnTickTaskScan != nullptr) {
        g_pfnTickTaskScan();
    }
    if (g_pfnTickCpupEntry != nullptr) {
        g_pfnTickCpupEntry();
    }
    KRX_IntRestore(intSave);
    if (g_pfnTickSwTmrScan != nullptr) {
        g_pfnTickSwTmrScan();
    }
    if (g_pfnTickTskMon != nullptr) {
        g_pfnTickTskMon();
    }
}

static void osTickHookDispatch(void)
{
    // Entry hooks run before the count advances, so they still read the previous tick count; exit
    // hooks read the new one.
    osMhookCall0(OS_HOOK_TICK_ENTRY);
    osTickDispatch();
    osMhookCall0(OS_HOOK_TICK_EXIT);
}

uint32_t osTickHookChange(uint32_t kind, uintptr_t arg)
{
    uint32_t intSave = KRX_IntLock();
    if (arg == OS_HOOK_CHG_FIRST_ADD) {
        g_pfnTickDispatcher = osTickHookDispatch;
    } else {
        // The hook dispatcher serves both kinds, so the plain one returns only when the other kind
        // has no hooks left either.
        uint32_t other = (kind == OS_HOOK_TICK_ENTRY) ? OS_HOOK_TICK_EXIT : OS_HOOK_TICK_ENTRY;
        if (osMhookCount(other) == 0) {
            g_pfnTickDispatcher = osTickDispatch;
        }
    }
    KRX_IntRestore(intSave);
    return 0;
}

void osTickDispatchPending(void)
{
    g_vuwUniFlag |= OS_FLG_TICK_ACTIVE;
    while (g_uwTickPending != 0) {
        // The decrement is done masked because KRX_TickISR changes the same counter. Interrupts
        // open only for the dispatch, and ticks arriving meanwhile are picked up by the loop test.
        g_uwTickPending--;
        (void)KRX_IntUnLock();
        g_pfnTickDispatcher();
        (void)KRX_IntLock();
    }
    g_vuwUniFlag &= ~OS_FLG_TICK_ACTIVE;
}

uint64_t KRX_TickCountGet(void)
{
    // Masking keeps the 64-bit count and its compensation from changing between the reads. A
    // negative compensation works through unsigned wrap-around: 100 ticks with -30 gives 70.
    uint32_t intSave = KRX_IntLock();
    uint64_t v = g_ullUniTicks + (uint64_t)g_sllTickCompensation;
    KRX_IntRestore(intSave);
    return v;
}

uint32_t KRX_TickCountAdjust(int32_t delta)
{
    uint32_t intSave = KRX_IntLock();
    int64_t count = (int64_t)g_ullUniTicks;
    int64_t comp = g_sllTickCompensation + delta;
    // Refuses an adjustment that would make the visible count negative. With 100 ticks and
    // compensation -30, a delta of -80 gives -110 and a sum of -10, so the old -30 stays.
    if (count >= 0 && comp < 0 && count + comp < 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TICK_ADJUST_VALUE_INVALID;
    }
    g_sllTickCompensation = comp;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TickPerSecondGet(void)
{
    return g_uwTickPerSecond;
}

uint32_t KRX_CyclePerTickGet(void)
{
    // Divides afresh instead of returning g_uwCyclePerTick, so it follows the present clock value
    // and gives 0 while no rate is set.
    return g_uwTickPerSecond ? g_uwSystemClock / g_uwTickPerSecond : 0u;
}

// ---- cycles and busy waits ------------------------------------------------------

uint64_t osCurCycleGet64(void)
{
    return g_pfnSysTimeHook != nullptr ? g_pfnSysTimeHook() : 0u;
}

// Polls until the counter reaches start + cycles. Progress comes only from g_pfnSysTimeHook, which
// must be set before a non-zero wait.
static void osDelayCycle64(uint64_t cycles)
{
    if (cycles == 0) {
        return;
    }
    uint64_t start = osCurCycleGet64();
    uint64_t end = start + cycles;
    // The end wrapped past the 64-bit limit: first wait for the counter to wrap too, otherwise the
    // second loop would finish at once.
    if (end < start) {
        while (osCurCycleGet64() > end) {
        }
    }
    while (osCurCycleGet64() < end) {
    }
}

void KRX_DelayCycle(uint32_t cycles)
{
    osDelayCycle64(cycles);
}

void KRX_DelayMs(uint32_t ms)
{
    // The product is formed in 64 bits before dividing; 5 ms at a 100000000 Hz clock gives 500000
    // cycles.
    osDelayCycle64((uint64_t)ms * g_uwSystemClock / 1000u);
}

void KRX_DelayUs(uint32_t us)
{
    osDelayCycle64((uint64_t)us * g_uwSystemClock / 1000000u);
}

// ---- timer interface --------------------------------------------------------------

uint32_t KRX_TimerCreate(const TimerCreatePara *param, uint32_t *handle)
{
    if (param == nullptr || handle == nullptr) {
        return OS_ERRNO_TIMER_INPUT_PTR_NULL;
    }
    if (param->uwInterval == 0) {
        return OS_ERRNO_TIMER_INTERVAL_INVALID;
    }
    if (param->uwMode > 1) {
        return OS_ERRNO_TIMER_MODE_INVALID;
    }
    if (param->uwTimerType >= OS_TIMER_KIND_NUM) {
        return OS_ERRNO_TIMER_TYPE_INVALID;
    }
    if (param->pfnHandler == nullptr) {
        return OS_ERRNO_TIMER_PROC_FUNC_NULL;
    }
    const TimerApiOps *ops = &m_astTimerAPI[param->uwTimerType];
    if (ops->pfnCreate == nullptr) {
        // The error for an absent driver depends on the timer kind, so the entries must stay in
        // OS_TIMER_KIND order.
        static const uint32_t missing[OS_TIMER_KIND_NUM] = {
            OS_ERRNO_HWTMR_NOT_INSTALLED, OS_ERRNO_HWTMR_API_NULL, OS_ERRNO_SWTMR_API_NULL};
        return missing[param->uwTimerType];
    }
    return ops->pfnCreate(param, handle);
}

typedef uint32_t (*TimerHandleOp)(uint32_t handle);

static uint32_t osTimerForward(uint32_t handle, TimerHandleOp op)
{
    // While g_uwTimerMaxNum is 0 every handle is refused here, before the missing operation is
    // noticed.
    if (handle >= g_uwTimerMaxNum) {
        return OS_ERRNO_TIMER_HANDLE_INVALID;
    }
    if (op == nullptr) {
        return OS_ERRNO_SWTMR_API_NULL;
    }
    return op(handle);
}

// The first word is ignored; the call goes to the software-timer operations whatever it holds.
uint32_t KRX_TimerStart(uint32_t, uint32_t handle)
{
    return osTimerForward(handle, m_astTimerAPI[OS_TIMER_KIND_SW].pfnStart);
}

uint32_t KRX_TimerStop(uint32_t, uint32_t handle)
{
    return osTimerForward(handle, m_astTimerAPI[OS_TIMER_KIND_SW].pfnStop);
}

uint32_t KRX_TimerDelete(uint32_t, uint32_t handle)
{
    return osTimerForward(handle, m_astTimerAPI[OS_TIMER_KIND_SW].pfnDelete);
}

uint32_t KRX_TimerRestart(uint32_t, uint32_t handle)
{
    return osTimerForward(handle, m_astTimerAPI[OS_TIMER_KIND_SW].pfnRestart);
}

uint32_t KRX_TimerQuery(uint32_t, uint32_t handle, uint32_t *remain)
{
    if (remain == nullptr) {
        return OS_ERRNO_TIMER_INPUT_PTR_NULL;
    }
    if (handle >= g_uwTimerMaxNum) {
        return OS_ERRNO_TIMER_HANDLE_INVALID;
    }
    if (m_astTimerAPI[OS_TIMER_KIND_SW].pfnQuery == nullptr) {
        return OS_ERRNO_SWTMR_API_NULL;
    }
    return m_astTimerAPI[OS_TIMER_KIND_SW].pfnQuery(handle, remain);
}

uint32_t KRX_HwTmrSetInterval(uint32_t, uint32_t handle, uint32_t interval)
{
    // A zero interval is refused before the driver is looked up, as in KRX_TimerCreate.
    if (interval == 0) {
        return OS_ERRNO_TIMER_INTERVAL_INVALID;
    }
    if (m_astTimerAPI[OS_TIMER_KIND_HW0].pfnSetInterval == nullptr) {
        return OS_ERRNO_HWTMR_API_NULL;
    }
    return m_astTimerAPI[OS_TIMER_KIND_HW0].pfnSetInterval(handle, interval);
}
