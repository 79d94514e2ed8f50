// Task monitor (overrun and starvation), stack monitor and the multi-core
// barrier. None of them is started by this firmware's start-up; they are part
// of the kernel's interface.
#pragma once
#include <cstddef>
#include <cstdint>

#define OS_TSKMON_ALL_TASK            0xffffffffu
#define OS_TSKMON_HANDLE_SUSPEND      2u
#define OS_TSKMON_KIND_OVERRUN        1u
#define OS_TSKMON_KIND_STARVATION     2u
#define OS_TSKMON_STATE_NORMAL        0u
#define OS_TSKMON_STATE_OVERRUN       1u
#define OS_TSKMON_STATE_STARVATION    2u
#define OS_TSKMON_FLAG_OVERRUN        0x1u
#define OS_TSKMON_FLAG_STARVATION     0x2u

#define OS_ERRNO_TSKMON_NO_MEMORY          0x02000830u
#define OS_ERRNO_TSKMON_OVERRUN_NOT_CFG    0x02000831u
#define OS_ERRNO_TSKMON_STRVATION_NOT_CFG  0x02000832u
#define OS_ERRNO_TSKMON_OVERRUN_INCLUDED   0x02000833u
#define OS_ERRNO_TSKMON_OVERRUN_EXCLUDED   0x02000834u
#define OS_ERRNO_TSKMON_STRVATION_INCLUDED 0x02000835u
#define OS_ERRNO_TSKMON_STRVATION_EXCLUDED 0x02000836u
#define OS_ERRNO_TSKMON_IN_OVERRUN         0x02000837u
#define OS_ERRNO_TSKMON_OVERRUN_FATAL      0x03000838u

#define OS_STKMON_GUARD                    0xaaaaaaaau

#define OS_SYNC_BARRIER_COUNT              0u
#define OS_SYNC_BARRIER_CORE_MASK          1u
#define OS_SYNC_INIT_PHASE_DONE            0xad5678dau

struct TskMonOverrunCfg {
    uint32_t uwThreshold;   // ticks without a switch
    uint32_t uwHandle;      // 2 suspends the task, anything else is fatal
};

struct TskMonStrvationCfg {
    uint32_t uwThreshold;   // ticks without running
};

struct TskMonInfo {
    uint32_t uwOverrunCnt;
    uint32_t uwStrvationCnt;
    uint16_t usState;       // 0 normal, 1 overrun reported, 2 starvation reported
    uint16_t usFlags;       // bit 0 overrun-monitored, bit 1 starvation-monitored
};
static_assert(sizeof(TskMonInfo) == 12, "task monitor record size");

// Record handed to the task-monitor hook.
struct TskMonHookInfo {
    uint32_t uwTaskID;
    uint16_t usValue;       // 1
    uint16_t usKind;        // 1 overrun, 2 starvation
};

typedef void (*TskMonHookFunc)(TskMonHookInfo *info);

struct SyncBarrier {
    uint32_t uwReserved;
    uint16_t usKind;        // 0 counting, 1 core mask
    volatile uint16_t usSense;
    volatile uint32_t uwCount;   // remaining count or core mask
    uint32_t uwReload;
};
static_assert(sizeof(SyncBarrier) == 16, "barrier size");

extern bool m_bOverrunCk;
extern bool m_bStrvationCk;
extern TskMonInfo *m_stTskMonList;
extern bool m_bIsTskIdle;
extern uint32_t g_uwStkMonFlg;
extern uint32_t g_uwStkInitState;
extern uint32_t g_uwStkMonTaskID;
extern SyncBarrier g_stSharedCoresBarrier;
extern volatile uint32_t g_vuwSyncInitPhase;

uint32_t osTskMonRegister(const TskMonOverrunCfg *overrun, const TskMonStrvationCfg *strvation);
uint32_t osTskMonInit(void);
uint32_t KRX_TskMonHookReg(TskMonHookFunc hook);
uint32_t KRX_TskMonOverrunInclude(uint32_t taskId);
uint32_t KRX_TskMonOverrunExclude(uint32_t taskId);
uint32_t KRX_TskMonStrvationInclude(uint32_t taskId);
uint32_t KRX_TskMonStrvationExclude(uint32_t taskId);

uint32_t osStkMonRegister(void);
uint32_t osStkMonInit(void);

uint32_t osMultiCoreSyncInit(void);
void KRX_SyncBarrierWait(SyncBarrier *barrier);
void KRX_WaitForAllCores(void);

// Kernel-internal.
void osTskMonSwitchProc(uint32_t oldId, uint32_t newId);
void osTskMonProc(void);
void osTskStackmon(uint32_t oldId, uint32_t newId);
