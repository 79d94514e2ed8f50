// RTOS start-up: main, the configuration of every kernel module (register
// step), the order of the init steps, the start of the scheduler with the
// idle task.
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_config.h"
#include "rtos/krx_event.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_main.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_memmap.h"
#include "rtos/krx_mmu.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_start_steps.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"

// Brings the system up in one pass from main to the idle task. Main prepares the memory area,
// trace and caches, then osRegister hands the constant configurations below to the modules,
// osInitialize runs their init functions, and osStart starts the tick and the scheduler.
// Registration has to be complete before any init step, because the two passes are separate and
// init functions take no arguments. Apart from a few results dropped on purpose, a nonzero status
// stops the sequence and becomes main's return value.
volatile uint32_t g_vuwUniFlag;
uint8_t g_ucLocalCoreID;
uint32_t g_enPlatFormFlag;
uint32_t g_uwGiccCtrlOffset;
MagicWordInfo g_stMagicWordInfo;

// ---- configuration of this firmware -------------------------------------------------

static const SysModConfig s_stSysConfig = {
    .uwSystemClock = 1920000u,
    .ucReserved = 0,                  // not read
    .ucCoreNum = 1,
    .ucMaxCoreNum = 1,
    .ucMasterCore = 0,
    .pfnRebootHook = nullptr,
    .uwReserved = 0,                  // not read
    .pfnSysTimeHook = get_sys_time,
    .ucCpuType = 12,
    .usImageNum = 1,
    .usImageId = 0,
};
static const ExcModConfig s_stExcConfig = {
    .uwExcHook = 0,
    .uwBufAddr = OS_EXC_BUFFER_ADDR,
    .uwBufSize = OS_EXC_BUFFER_SIZE,
};
static const KrxMemModInfo s_stMemConfig = {.uwPtNum = 10};
static const KrxMmuModInfo s_stMmuConfig = {.uwMapTable = 0, .uwMapNum = 0};
// The same rate is repeated in s_stCpupConfig.uwTicksPerSecond, so change both together. With the
// 1920000 system clock one tick lasts 1920 clock counts.
static const TickModConfig s_stTickConfig = {.uwTickPerSecond = 1000};
static const SwiModConfig s_stSwiConfig = {.uwSwiMaxNum = 16};
// The task limit also decides how start-up ends: osStart takes the software interrupt path when it
// is 0. The idle stack size is read back by osActivate when it creates the idle task.
static const TskModConfig s_stTskConfig = {
    .uwTskMaxNum = 20,
    .uwDefaultStackSize = 0x1000,
    .uwIdleStackSize = 0x1000,
    .uwStackAreaAddr = 0,
    .uwStackAreaSize = 0,
    .uwStackFill = 0xcacacacau,
};
// At 40 bytes per control block, 1024 semaphores need 40960 bytes of table.
static const SemModConfig s_stSemConfig = {.usSemMaxNum = 1024};
static const MsgModConfig s_stMsgConfig = {.uwValue = 10};
// Ten samples of 20 ticks span 200 ticks, which is 0.2 s at 1000 ticks per second. The thresholds
// amount to 80 % and 70 %.
static const CpupModConfig s_stCpupConfig = {
    .uwMode = 1,
    .uwWarnOn = 1,
    .uwSampleNum = 10,
    .uwTicksPerSample = 20,
    .uwTicksPerSecond = 1000,
    .uwClock = 1920000,
    .uwWarnValue = 8000,              // thresholds in 1/10000 of the CPU
    .uwResumeValue = 7000,
};
static const HuntModConfig s_stHuntConfig = {.uwPtNo = 0};
// The first word is the value the CPU-usage step leaves in the shared record.
static const SymbolModConfig s_stSymbolConfig = {.auwWords = {1, 0, 0, 0}};
// Server and agent are registered from this one structure, so a change here reaches both steps.
static const ShellModConfig s_stShellConfig = {
    .ucSvrCore = 0,
    .ucSvrPriority = 0,
    .ucAgtPriority = 1,
    .uwAgtThreadType = 1,
    .uwSvrStackSize = 0,              // 0: 4 KB
    .uwAgtStackSize = 0,
};
// Slot counts per hook kind: one each for interrupt entry and exit.
static const KrxHookModInfo s_stHookConfig = {.aucMhookNum = {1, 1, 0, 0, 0, 0, 0, 0, 0}};

// ---- main ------------------------------------------------------------------------------

int main(void)
{
    set_fw_boot_stat(0);
    // A failure here returns without a trace entry, because the trace is not set up until
    // osInitTraceCBAddrReg below.
    uint32_t ret = osGetPT0Addr(osPortFscMemAddr(), OS_PT0_AREA_SIZE);
    if (ret != 0) {
        return (int)ret;
    }
    g_stMagicWordInfo.usMagic1 = 0xe4f6;
    g_stMagicWordInfo.usMagic2 = 0xb3a2;
    g_stMagicWordInfo.uwVersion = 10;
    // Must precede the first trace call on the next line.
    osInitTraceCBAddrReg();
    osSysInitTraceBegin(OS_INIT_PHASE_MAIN, OS_MID_SYS);

    KRX_HardBootInit();
    uint32_t giccOffset = 0x2000;
    (void)osHwInit(&giccOffset);

    // Both passes share ret, so a registration error skips osInitialize and is traced by the same
    // branch as an init error.
    ret = osRegister();
    if (ret == 0) {
        ret = osInitialize();
    }
    if (ret != 0) {
        osSysInitTraceErrNo(ret);
        return (int)ret;
    }
    os_sth_before_tick();
    ret = osStart();
    if (ret != 0) {
        osSysInitTraceErrNo(ret);
        return (int)ret;
    }
    // Reached only if osStart returns 0. With tasks configured, osActivate ends in a create error
    // or in OS_ERRNO_TSK_ACTIVATE_RETURN instead.
    return 1;
}

uint32_t osHwInit(uint32_t *gicCpuOffset)
{
    // Keeps the low two bits of the core's affinity register, so the id is 0 to 3: 0x80000002
    // gives 2.
    g_ucLocalCoreID = (uint8_t)(osPortMpidrGet() & 0x3u);
    g_uwGiccCtrlOffset = *gicCpuOffset;
    // The L1 data cache is invalidated before the enable bit is set, since stale lines would
    // otherwise be read as valid data. When the L2 cache is already running the block is skipped,
    // as invalidating a live cache would throw away data not yet written back.
    if (!osL2CacheIsInit()) {
        osL1DCacheInvAll();
        osPortSctlrSet(osPortSctlrGet() | OS_SCTLR_C);
    }
    return 0;
}

// ---- register steps ------------------------------------------------------------------------

// The CPU-usage module samples on the tick and replaces the idle task's entry:
// the tick and task modules must be configured before it registers.
static uint32_t osCpupDependRegister(void)
{
    // Zero stands for "not configured yet". The check holds because osRegister runs the tick and
    // task steps ahead of this one; moving this step before them makes start-up fail with
    // OS_ERRNO_SYS_DEPEND_INVALID.
    if (g_uwTickPerSecond == 0 || g_stTskModConfig.uwTskMaxNum == 0) {
        return OS_ERRNO_SYS_DEPEND_INVALID;
    }
    return osCpupRegister(&s_stCpupConfig);
}

uint32_t osRegister(void)
{
    if (s_stSysConfig.ucCoreNum > 1) {
        return OS_ERRNO_SYS_CORE_NUM_INVALID;
    }
    if (s_stSysConfig.usImageNum > 1) {
        return OS_ERRNO_SYS_IMAGE_NUM_INVALID;
    }
    uint32_t ret;
// Evaluates the call after the trace entry, so the last entry names the module that failed. The
// return leaves osRegister itself, and the steps after a failure don't run. It relies on the local
// ret.
#define OS_REGISTER_STEP(mid, call)                       \
    do {                                                  \
        osSysInitTraceBegin(OS_INIT_PHASE_REGISTER, mid); \
        ret = (call);                                     \
        if (ret != 0) {                                   \
            return ret;                                   \
        }                                                 \
    } while (0)
    OS_REGISTER_STEP(OS_MID_SYS, osSysRegister(&s_stSysConfig));
    OS_REGISTER_STEP(OS_MID_EXC, osExcRegister(&s_stExcConfig));
    OS_REGISTER_STEP(OS_MID_FSCMEM, osFscMemRegister(&s_stMemConfig));
    OS_REGISTER_STEP(OS_MID_HWI, osHwiRegister());
    OS_REGISTER_STEP(OS_MID_MMU, osMmuRegister(&s_stMmuConfig));
    OS_REGISTER_STEP(OS_MID_TICK, osTickRegister(&s_stTickConfig));
    OS_REGISTER_STEP(OS_MID_SWI, osSwiRegister(&s_stSwiConfig));
    OS_REGISTER_STEP(OS_MID_TSK, osTskRegister(&s_stTskConfig));
    OS_REGISTER_STEP(OS_MID_SEM, osSemRegister(&s_stSemConfig));
    OS_REGISTER_STEP(OS_MID_MSG, osMsgRegister(&s_stMsgConfig));
    OS_REGISTER_STEP(OS_MID_CPUP, osCpupDependRegister());
    OS_REGISTER_STEP(OS_MID_HUNT, osHuntRegister(&s_stHuntConfig));
    OS_REGISTER_STEP(OS_MID_SYMBOL, osSymbolRegister(&s_stSymbolConfig));
    OS_REGISTER_STEP(OS_MID_SHELLSVR, osHshellSvrRegister(&s_stShellConfig));
    OS_REGISTER_STEP(OS_MID_SHELLAGT, osHshellAgtRegister(&s_stShellConfig));
    OS_REGISTER_STEP(OS_MID_OSAL, osYadAdapterRegister());
    OS_REGISTER_STEP(OS_MID_HOOK, osHookRegister(&s_stHookConfig));
#undef OS_REGISTER_STEP
    return 0;
}

// ---- init steps -----------------------------------------------------------------------------

static uint32_t osInitStep(uint32_t phase, uint32_t mid, uint32_t (*init)(void))
{
    osSysInitTraceBegin(phase, mid);
    uint32_t ret = init();
    // An end entry is written only on success, so a begin without an end marks the step that
    // failed.
    if (ret == 0) {
        osSysInitTraceEnd(phase, mid);
    }
    return ret;
}

// Joins two calls into one traced step; the print buffer is set up only once the drivers have come
// up.
static uint32_t osHardDrvStep(void)
{
    uint32_t ret = KRX_HardDrvInit();
    if (ret != 0) {
        return ret;
    }
    return osPrintfInitBuf();
}

uint32_t osInitialize(void)
{
    // Runs from top to bottom, so the position of an entry is its place in the init order. A new
    // module goes after those it depends on.
    static const struct {
        uint32_t uwMid;
        uint32_t (*pfnInit)(void);
    } s_astSteps[] = {
        {OS_MID_HOOK, osHookInit},   {OS_MID_EXC, osExcInit},   {OS_MID_MMU, osMmuInit},
        {OS_MID_SYS, osSysInit},     {OS_MID_SWI, osSwiInit},   {OS_MID_TSK, osTskInit},
        {OS_MID_HUNT, osHuntInit},   {OS_MID_TICK, osTickInit}, {OS_MID_MSG, osMsgInit},
        {OS_MID_CPUP, osCpupInit},
    };
    // Interrupts, drivers and memory come ahead of the table, and each of the later two runs only
    // if the one before it returned 0.
    uint32_t ret = osInitStep(OS_INIT_PHASE_INIT, OS_MID_HWI, osHwiInit);
    if (ret == 0) {
        ret = osInitStep(OS_INIT_PHASE_HARDDRV, OS_MID_HARDDRV, osHardDrvStep);
    }
    if (ret == 0) {
        ret = osInitStep(OS_INIT_PHASE_INIT, OS_MID_MEM, osMemInit);
    }
    if (ret != 0) {
        return ret;
    }
    (void)os_ErrInit();
    for (const auto &step : s_astSteps) {
        ret = osInitStep(OS_INIT_PHASE_INIT, step.uwMid, step.pfnInit);
        if (ret != 0) {
            return ret;
        }
    }
    (void)osInitStep(OS_INIT_PHASE_INIT, OS_MID_CPUPWARN, osCpupWarnInit);
    // This assignment starts a fresh result: the status of the CPU warning step above is dropped,
    // so its failure doesn't stop start-up.
    ret = osInitStep(OS_INIT_PHASE_INIT, OS_MID_SEM, osSemInit);
    if (ret == 0) {
        ret = osInitStep(OS_INIT_PHASE_INIT, OS_MID_SYMBOL, osSymbolInit);
    }
    if (ret == 0) {
        ret = osInitStep(OS_INIT_PHASE_INIT, OS_MID_SHELL, osShellInit);
    }
    if (ret == 0) {
        // The application comes last, with the kernel modules initialised but the tick and
        // scheduler not yet started by osStart. Its error stops start-up like a kernel module's.
        ret = osInitStep(OS_INIT_PHASE_INIT, OS_MID_APP, KRX_AppInit);
    }
    return ret;
}

// ---- start ------------------------------------------------------------------------------------

uint32_t osStart(void)
{
    osSysInitTraceBegin(OS_INIT_PHASE_START, OS_MID_TICK);
    // If the tick fails to start, the error returns to main and no task is ever switched to.
    uint32_t ret = osTickStart();
    if (ret != 0) {
        return ret;
    }
    osSysInitTraceBegin(OS_INIT_PHASE_START, OS_MID_TSK);
    osInitLogoPrintf();
    // A configuration without tasks runs software interrupts only, the idle
    // one included.
    if (g_stTskModConfig.uwTskMaxNum == 0) {
        return osSwiActivate();
    }
    return osActivate();
}

// The prefix must have at least 8 readable bytes, because exactly 8 are copied without looking for
// a terminator, and name must hold 12. Three decimal digits of the core id follow: core 2 with
// "IdleCore" gives "IdleCore002".
void osIdleNameMake(char *name, const char *prefix)
{
    memcpy(name, prefix, 8);
    name[8] = (char)('0' + (g_ucLocalCoreID / 100u) % 10u);
    name[9] = (char)('0' + (g_ucLocalCoreID / 10u) % 10u);
    name[10] = (char)('0' + g_ucLocalCoreID % 10u);
    name[11] = '\0';
}

uint32_t osActivate(void)
{
    char name[OS_TSK_NAME_LEN];
    osIdleNameMake(name, "IdleCore");

    TaskInitParam param;
    // Clears the fields not set below, so that none reaches KRX_TaskCreate with leftover stack
    // contents.
    memset(&param, 0, sizeof(param));
    // The entry is read from a variable at this late point, so a replacement made by a module
    // during registration or init takes effect.
    param.pfnTaskEntry = g_pfnTskIdleEntry;
    param.usTaskPrio = OS_TSK_PRIORITY_LOWEST;
    param.uwStackSize = g_stTskModConfig.uwIdleStackSize;
    param.pcName = name;
    uint32_t idleId;
    uint32_t ret = KRX_TaskCreate(&idleId, &param);
    if (ret != 0) {
        return ret;
    }
    // The id, the flags and the hook must all be done before osPortFirstSwitch, which hands the
    // processor to the first task. Control coming back from it is reported as an error. The flags
    // are ORed in to keep the bits already set.
    g_uwIdleTaskID = idleId;
    g_vuwUniFlag |= OS_FLG_BGD_ACTIVE | OS_FLG_TSK_REQ;
    osMhookCall0(OS_HOOK_FIRST_SWITCH);
    osPortFirstSwitch();
    return OS_ERRNO_TSK_ACTIVATE_RETURN;
}
