// RTOS start-up: the system state word, the start-up state, the configuration
// record of every kernel module, the three start-up phases and the system
// module (clock, versions, 64-bit arithmetic, reboot, thread type).
#pragma once
#include <cstdint>
#include "rtos/krx_error.h"

// ---- system state word g_vuwUniFlag (changed only with IRQ masked) ------------
#define OS_FLG_HWI_ACTIVE     0x0001u   // inside a hardware-interrupt handler
#define OS_FLG_BGD_ACTIVE     0x0002u   // the idle task exists (the scheduler may run)
#define OS_FLG_SWI_ACTIVE     0x0004u   // inside a software-interrupt handler
#define OS_FLG_TICK_ACTIVE    0x0008u   // inside the tick dispatcher
#define OS_FLG_SWITCH_HOOK    0x0010u   // inside a task-switch hook
#define OS_FLG_SWI_ENABLE     0x0100u   // SWIs may be dispatched (set at the first task switch, KRX_SwiDisable clears it)
#define OS_FLG_SWI_REQ        0x0200u   // a software interrupt is ready
#define OS_FLG_TSK_REQ        0x1000u   // a task switch is pending
#define OS_FLG_TSK_HOOK       0x2000u   // task-switch hooks installed
#define OS_FLG_HWI_HOOK       0x4000u   // interrupt entry/exit hooks installed
#define OS_FLG_SWI_HOOK       0x8000u   // software-interrupt hooks installed
// The caller is not a task while any of these is set.
#define OS_FLG_NOT_TASK_MASK  0x001du

extern volatile uint32_t g_vuwUniFlag;
static inline bool osIsTaskContext(void) { return (g_vuwUniFlag & OS_FLG_NOT_TASK_MASK) == 0; }

// ---- start-up state ----------------------------------------------------------
extern uint8_t g_ucLocalCoreID;
extern uint32_t g_enPlatFormFlag;
extern uint32_t g_uwGiccCtrlOffset;

struct MagicWordInfo {
    uint16_t usMagic1;          // 0xe4f6
    uint16_t usMagic2;          // 0xb3a2
    uint32_t uwVersion;         // 10
    uint32_t uwInitTraceAddr;   // start-up trace record
    uint32_t uwCdaAddr;         // kernel record (written by the memory module)
    uint32_t auwReserved[3];
};
static_assert(sizeof(MagicWordInfo) == 28, "magic-word record size");
extern MagicWordInfo g_stMagicWordInfo;

// Size of the partition-0 area and of the interrupt tables at its end.
#define OS_PT0_AREA_SIZE      0x100000u
#define OS_PT0_MIN_SIZE       0x2800u
#define OS_HWI_TABLES_SIZE    0x1800u

// ---- configuration records (the register step of each module) ------------------
// The memory, MMU and hook modules keep theirs in krx_mem.h, krx_mmu.h and
// krx_hook.h.
typedef uint64_t (*SysTimeHookFunc)(void);
typedef void (*RebootHookFunc)(void);

struct SysModConfig {
    uint32_t uwSystemClock;
    uint8_t ucReserved;
    uint8_t ucCoreNum;
    uint8_t ucMaxCoreNum;
    uint8_t ucMasterCore;
    RebootHookFunc pfnRebootHook;
    uint32_t uwReserved;
    SysTimeHookFunc pfnSysTimeHook;
    uint8_t ucCpuType;
    uint16_t usImageNum;
    uint16_t usImageId;
};
struct ExcModConfig {
    uint32_t uwExcHook;
    uint32_t uwBufAddr;
    uint32_t uwBufSize;
};
struct TickModConfig {
    uint32_t uwTickPerSecond;
};
struct SwiModConfig {
    uint32_t uwSwiMaxNum;
};
struct TskModConfig {
    uint32_t uwTskMaxNum;
    uint32_t uwDefaultStackSize;
    uint32_t uwIdleStackSize;
    uint32_t uwStackAreaAddr;
    uint32_t uwStackAreaSize;
    uint32_t uwStackFill;
};
struct SemModConfig {
    uint16_t usSemMaxNum;
};
struct MsgModConfig {
    uint32_t uwValue;
};
struct CpupModConfig {
    uint32_t uwMode;
    uint32_t uwWarnOn;
    uint32_t uwSampleNum;
    uint32_t uwTicksPerSample;
    uint32_t uwTicksPerSecond;
    uint32_t uwClock;
    uint32_t uwWarnValue;
    uint32_t uwResumeValue;
};
struct HuntModConfig {
    uint32_t uwPtNo;
};
struct SymbolModConfig {
    uint32_t auwWords[4];
};
struct ShellModConfig {
    uint8_t ucSvrCore;
    uint8_t ucSvrPriority;
    uint8_t ucAgtPriority;
    uint32_t uwAgtThreadType;
    uint32_t uwSvrStackSize;
    uint32_t uwAgtStackSize;
};

// ---- start-up phases ----------------------------------------------------------
uint32_t osRegister(void);
uint32_t osInitialize(void);
uint32_t osStart(void);
uint32_t osActivate(void);
uint32_t osHwInit(uint32_t *gicCpuOffset);
// The name of the idle thread (task or software interrupt): an 8-character
// prefix and the local core id in three digits, in a buffer of 12 or more.
void osIdleNameMake(char *name, const char *prefix);

// ---- system module ------------------------------------------------------------
#define OS_ERRNO_SYS_PTR_NULL          0x02000001u
#define OS_ERRNO_SYS_CLOCK_INVALID     0x02000002u
#define OS_ERRNO_SYS_CORE_INVALID      0x02000003u
#define OS_ERRNO_SYS_TIME_HOOK_NULL    0x02000006u
#define OS_ERRNO_SYS_IMAGE_NUM_INVALID 0x02000007u
#define OS_ERRNO_SYS_IMAGE_ID_INVALID  0x02000008u
#define OS_ERRNO_SYS_CORE_NUM_INVALID  0x02000009u
#define OS_ERRNO_SYS_DEPEND_INVALID    0x0200000fu
#define OS_ERRNO_SYS_PT0_TOO_SMALL     0x02000102u
#define OS_ERRNO_TSK_ACTIVATE_RETURN   0x02000819u
#define OS_ERRNO_PLATFORM_INVALID      0x02002012u

extern uint32_t g_uwSystemClock;
extern SysTimeHookFunc g_pfnSysTimeHook;
extern uint8_t g_ucCoreNum;
extern uint8_t g_ucMaxCoreNum;
extern uint8_t g_ucMasterCore;
extern uint8_t g_ucCpuType;
// Names of the CPU types, indexed by g_ucCpuType (only this core's row is named).
#define OS_CPU_TYPE_NUM 13u
extern const char osCpuNameList[OS_CPU_TYPE_NUM][16];
extern uint16_t g_usImageNum;
extern uint16_t g_usImageId;

uint32_t osSysRegister(const SysModConfig *cfg);
uint32_t osSysInit(void);
uint32_t KRX_PlatFormReg(uint32_t flag);
const char *KRX_GetOsVersion(void);
uint32_t KRX_SetAppVersion(const char *text);
const char *KRX_GetAppVersion(void);
uint32_t KRX_GetSysClk(void);
uint32_t KRX_CpuTick2MS(const uint32_t cycles[2], uint32_t *high, uint32_t *low);
uint32_t KRX_CpuTick2US(const uint32_t cycles[2], uint32_t *high, uint32_t *low);
void osAdd64(uint32_t *low, uint32_t *high, uint32_t addLow, uint32_t addHigh);
void osSub64(uint32_t *low, uint32_t *high, uint32_t subLow, uint32_t subHigh);
[[noreturn]] void KRX_Reboot(void);
// Remove-CPU hook that KRX_Reboot calls before the configured reboot hook.
extern void (*g_pfnSysRemoveCpuMask)(void);
uint32_t KRX_CurThreadType(void);
// Set by the exception module while an exception is being handled.
extern volatile uint32_t g_uwCurNestCount;

// ---- board hooks (src/platform) -------------------------------------------------
void KRX_HardBootInit(void);
uint32_t KRX_HardDrvInit(void);
uint32_t KRX_AppInit(void);
void os_sth_before_tick(void);
// Sets bit n of the boot-stage word that the application processor reads.
void set_fw_boot_stat(uint32_t n);
// The 64-bit value of the free-running 1.92 MHz system counter: the
// system-time hook of this firmware's system configuration.
uint64_t get_sys_time(void);

// Number of threads (software interrupts and task slots), counted by their
// modules' init steps; the name registry sizes its table by it.
extern uint32_t g_uwThreadNum;
