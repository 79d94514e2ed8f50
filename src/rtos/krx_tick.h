// Tick, time and the timer interface.
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

#define OS_ERRNO_TICK_ADJUST_VALUE_INVALID 0x02000b03u
#define OS_ERRNO_TICK_PER_SECOND_ERROR     0x02000b05u

#define OS_ERRNO_TIMER_INPUT_PTR_NULL      0x02002e01u
#define OS_ERRNO_TIMER_PROC_FUNC_NULL      0x02002e02u
#define OS_ERRNO_TIMER_HANDLE_INVALID      0x02002e03u
#define OS_ERRNO_TIMER_INTERVAL_INVALID    0x02002e04u
#define OS_ERRNO_TIMER_MODE_INVALID        0x02002e05u
#define OS_ERRNO_TIMER_TYPE_INVALID        0x02002e06u
#define OS_ERRNO_HWTMR_NOT_INSTALLED       0x02002e08u
#define OS_ERRNO_HWTMR_API_NULL            0x02002e09u
#define OS_ERRNO_SWTMR_API_NULL            0x02002e43u

extern uint64_t g_ullUniTicks;
extern int64_t g_sllTickCompensation;
extern volatile uint32_t g_uwTickPending;
extern uint32_t g_uwTickPerSecond;
extern uint32_t g_uwCyclePerTick;

typedef void (*TickHookFunc)(void);
// Per-tick work filled by other modules (task scan, CPU-usage sampler,
// software-timer scan, task monitor).
extern TickHookFunc g_pfnTickTaskScan;
extern TickHookFunc g_pfnTickCpupEntry;
extern TickHookFunc g_pfnTickSwTmrScan;
extern TickHookFunc g_pfnTickTskMon;
// The plain dispatcher, or the hook dispatcher while tick hooks are installed.
extern TickHookFunc g_pfnTickDispatcher;

uint32_t osTickRegister(const TickModConfig *cfg);
uint32_t osTickInit(void);
uint32_t osTickStart(void);
// Runs every undispatched tick (interrupt exit, IRQ masked).
void osTickDispatchPending(void);

void KRX_TickISR(void);
uint64_t KRX_TickCountGet(void);
uint32_t KRX_TickCountAdjust(int32_t delta);
uint32_t KRX_TickPerSecondGet(void);
uint32_t KRX_CyclePerTickGet(void);
uint64_t osCurCycleGet64(void);
void KRX_DelayCycle(uint32_t cycles);
void KRX_DelayMs(uint32_t ms);
void KRX_DelayUs(uint32_t us);

// ---- timer interface ------------------------------------------------------------
#define OS_TIMER_KIND_HW0  0u
#define OS_TIMER_KIND_HW1  1u
#define OS_TIMER_KIND_SW   2u
#define OS_TIMER_KIND_NUM  3u

// A timer's handler: its index, then the four arguments of its creation record.
typedef void (*TimerProcFunc)(uint16_t index, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);

struct TimerCreatePara {
    uint32_t uwReserved0;
    uint32_t uwTimerType;
    uint32_t uwMode;            // 0 periodic, 1 one-shot
    uint32_t uwInterval;        // milliseconds
    uint32_t uwReserved4;       // software timers require 0
    uint32_t uwReserved5;
    TimerProcFunc pfnHandler;
    uint32_t auwArgs[4];
};
static_assert(sizeof(TimerCreatePara) == 44, "timer creation record size");

struct TimerApiOps {
    uint32_t (*pfnCreate)(const TimerCreatePara *param, uint32_t *handle);
    uint32_t (*pfnStart)(uint32_t handle);
    uint32_t (*pfnStop)(uint32_t handle);
    uint32_t (*pfnDelete)(uint32_t handle);
    uint32_t (*pfnRestart)(uint32_t handle);
    uint32_t (*pfnSetInterval)(uint32_t handle, uint32_t interval);
    uint32_t (*pfnQuery)(uint32_t handle, uint32_t *remain);
};
extern TimerApiOps m_astTimerAPI[OS_TIMER_KIND_NUM];
// Number of timers (the software-timer module's count; 0 until it exists).
extern uint32_t g_uwTimerMaxNum;

uint32_t KRX_TimerCreate(const TimerCreatePara *param, uint32_t *handle);
uint32_t KRX_TimerStart(uint32_t word, uint32_t handle);
uint32_t KRX_TimerStop(uint32_t word, uint32_t handle);
uint32_t KRX_TimerDelete(uint32_t word, uint32_t handle);
uint32_t KRX_TimerRestart(uint32_t word, uint32_t handle);
uint32_t KRX_TimerQuery(uint32_t word, uint32_t handle, uint32_t *remain);
uint32_t KRX_HwTmrSetInterval(uint32_t word, uint32_t handle, uint32_t interval);
// Tick hook change handler (hook kinds 9 and 10).
uint32_t osTickHookChange(uint32_t kind, uintptr_t arg);
