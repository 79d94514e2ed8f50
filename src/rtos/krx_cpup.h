// CPU-usage accounting and the usage warning.
//
// System mode (1, the one this firmware runs): the idle loop counts its
// passes; each sample period the usage is 10000 minus the share of the period
// that the counted passes took (in units of 1/10000). Per-thread mode (2)
// charges counter time to each task and to interrupts through hooks.
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

#define OS_CPUP_MODE_NONE      0u
#define OS_CPUP_MODE_SYS       1u
#define OS_CPUP_MODE_THREAD    2u
#define OS_CPUP_FULL           10000u
#define OS_CPUP_INVALID        0xffffffffu
#define OS_CPUP_SAMPLE_MAX     30u
#define OS_CPUP_INT_THREAD_ID  0xffffffffu

#define OS_CPUP_WARN_RAISE     1u
#define OS_CPUP_WARN_RESUME    2u

#define OS_ERRNO_CPUP_MODE_INVALID        0x02000c00u
#define OS_ERRNO_CPUP_WARN_VALUE_INVALID  0x02000c01u
#define OS_ERRNO_CPUP_PTR_NULL            0x02000c02u
#define OS_ERRNO_CPUP_RESUME_NOT_BELOW    0x02000c03u
#define OS_ERRNO_CPUP_NO_MEMORY           0x02000c04u
#define OS_ERRNO_CPUP_OS_NOT_STARTED      0x02000c05u
#define OS_ERRNO_CPUP_MODE_NOT_SUPPORT    0x02000c06u
#define OS_ERRNO_CPUP_TICKS_ZERO          0x02000c07u
#define OS_ERRNO_CPUP_COREID_INVALID      0x02000c08u
#define OS_ERRNO_CPUP_TASKID_INVALID      0x02000c09u
#define OS_ERRNO_CPUP_SAMPLE_ZERO         0x02000c0au
#define OS_ERRNO_CPUP_NOT_CONFIGED        0x02000c0bu
#define OS_ERRNO_CPUP_MAXNUM_ZERO         0x02000c0cu
#define OS_ERRNO_CPUP_TASK_NOT_CREATED    0x02000c0du
#define OS_ERRNO_CPUP_IDLE_HOOK_NULL      0x02000c0eu
#define OS_ERRNO_CPUP_IDLE_LOAD_ZERO      0x02000c0fu
#define OS_ERRNO_CPUP_IDLE_HOOK_NOT_REG   0x02000c10u
#define OS_ERRNO_CPUP_COMPEN_INVALID      0x02000c11u
#define OS_ERRNO_CPUP_REG_RESUME_INVALID  0x02000c12u
#define OS_ERRNO_CPUP_BASE_ZERO           0x03000c13u

typedef CpupModConfig CpupInitParam;

struct CpupWarnInfo {
    uint16_t usType;        // 1 rose above the warning threshold, 2 fell below the resume threshold
    uint16_t usReserved;
};

struct CpupThreadInfo {
    uint32_t uwID;          // 0xffffffff for the interrupt share
    uint16_t usUsage;
    uint16_t usReserved;
};

struct CpupWarnState {
    uint32_t uwWarnOn;
    uint32_t uwWarnValue;
    uint32_t uwResumeValue;
    uint32_t uwState;       // 0 normal, 1 warned
};

// Per-thread mode record (one per task slot plus one).
struct CpupThreadRec {
    uint64_t ullCycles;     // counts charged since the last period or query
    uint32_t uwStart;       // counter value at which the task last started running
    uint16_t usUsage;
    uint16_t usReserved;
};

typedef void (*CpupWarnHookFunc)(CpupWarnInfo *info);
typedef uint32_t (*CpupNowFunc)(void);
typedef void (*CpupWarnCheckFunc)(void);

extern uint32_t g_uwCpupMode;
extern uint32_t g_uwSampleNum;
extern uint32_t g_uwTicksPerSample;
extern uint32_t g_uwTickCount;
extern uint64_t g_ullBaseValue;
extern uint32_t *g_puwCpupInstant;
extern uint32_t g_uwCpupIndex;
extern volatile uint32_t g_uwIdleCount;
extern uint32_t g_uwPerformanceBase;
extern uint64_t g_ullCpupCompen;
extern uint32_t g_uwCpuPeak;
extern CpupWarnState m_stCpupWarnInfo;
extern CpupNowFunc m_pfnCpupNow;
extern CpupWarnCheckFunc m_pfnCpupWarnCheck;
// Core-sleep hook of the idle loop (nothing installs it in this system).
extern void (*g_pfnCpupCoreSleep)(void);
extern CpupThreadRec *g_pstCpup;
extern uint64_t g_ullCpuTimeDelTask;
extern uint16_t g_usCpupDelTask;
extern uint64_t g_ullOsStartTime;
extern volatile uint32_t g_vuwCpupFlag;

uint32_t osCpupRegister(const CpupInitParam *param);
uint32_t osCpupInit(void);
uint32_t osCpupWarnInit(void);
uint32_t osCpupThreadInit(void);
void osCpupIdleTask(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
void osCpupTickTask(void);

uint32_t KRX_CpupNow(void);
uint32_t KRX_CpuUsageGet(uint32_t core);
uint32_t KRX_CpupAvg(void);
uint32_t KRX_CpupPeak(void);
void KRX_CpupPeakClear(void);
uint32_t KRX_CpupWarnValueSet(uint32_t warnValue, uint32_t resumeValue);
uint32_t KRX_CpupWarnValueGet(uint32_t *warnValue, uint32_t *resumeValue);
uint32_t KRX_CpupWarnHookReg(CpupWarnHookFunc hook);
uint32_t KRX_CpupIdleHookLoadAdd(void (*hook)(void), uint32_t counts);
uint32_t KRX_CpupIdleHookLoadSub(void (*hook)(void), uint32_t counts);
uint32_t KRX_CpupThread(uint32_t maxNum, CpupThreadInfo *info, uint32_t *num);
uint32_t KRX_CpupTaskGetById(uint32_t taskId, uint32_t *usage);
uint32_t KRX_CpupIntGet(uint32_t *usage);

