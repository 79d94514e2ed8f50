// CPU-usage accounting and the usage warning.
#include "rtos/krx_cpup.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

uint32_t g_uwCpupMode;
uint32_t g_uwSampleNum;
uint32_t g_uwTicksPerSample;
uint32_t g_uwTickCount;
uint64_t g_ullBaseValue;
uint32_t *g_puwCpupInstant;
uint32_t g_uwCpupIndex;
volatile uint32_t g_uwIdleCount;
uint32_t g_uwPerformanceBase;
uint64_t g_ullCpupCompen;
uint32_t g_uwCpuPeak;
CpupWarnState m_stCpupWarnInfo;
CpupNowFunc m_pfnCpupNow;
CpupWarnCheckFunc m_pfnCpupWarnCheck;
void (*g_pfnCpupCoreSleep)(void);
CpupThreadRec *g_pstCpup;
uint64_t g_ullCpuTimeDelTask;
uint16_t g_usCpupDelTask;
uint64_t g_ullOsStartTime;
volatile uint32_t g_vuwCpupFlag;

static inline bool osCpupOsStarted(void)
{
    return (g_vuwUniFlag & OS_FLG_BGD_ACTIVE) != 0;
}

static uint32_t osCpupReport(uint32_t code)
{
    OS_REPORT_ERROR(code);
    return OS_CPUP_INVALID;
}

// ---- registration ---------------------------------------------------------------------

static uint32_t osCpupWarnParaCheck(uint32_t warn, uint32_t resume, uint32_t resumeErr)
{
    if (warn == 0 || warn > OS_CPUP_FULL) {
        return OS_ERRNO_CPUP_WARN_VALUE_INVALID;
    }
    if (resume >= warn) {
        return resumeErr;
    }
    return 0;
}

uint32_t osCpupRegister(const CpupInitParam *param)
{
    if (param == nullptr) {
        return OS_ERRNO_CPUP_PTR_NULL;
    }
    if (param->uwMode != OS_CPUP_MODE_SYS && param->uwMode != OS_CPUP_MODE_THREAD) {
        return OS_ERRNO_CPUP_MODE_INVALID;
    }
    uint32_t samples = param->uwSampleNum;
    if (param->uwMode == OS_CPUP_MODE_SYS) {
        if (param->uwTicksPerSample == 0) {
            return OS_ERRNO_CPUP_TICKS_ZERO;
        }
        if (samples == 0) {
            return OS_ERRNO_CPUP_SAMPLE_ZERO;
        }
    } else if (param->uwWarnOn && param->uwTicksPerSample == 0) {
        return OS_ERRNO_CPUP_TICKS_ZERO;
    }
    if (samples > OS_CPUP_SAMPLE_MAX) {
        samples = OS_CPUP_SAMPLE_MAX;
    }
    if (param->uwWarnOn) {
        uint32_t ret = osCpupWarnParaCheck(param->uwWarnValue, param->uwResumeValue, OS_ERRNO_CPUP_REG_RESUME_INVALID);
        if (ret != 0) {
            return ret;
        }
        m_stCpupWarnInfo.uwWarnOn = 1;
        m_stCpupWarnInfo.uwWarnValue = param->uwWarnValue;
        m_stCpupWarnInfo.uwResumeValue = param->uwResumeValue;
    }
    if (param->uwMode == OS_CPUP_MODE_THREAD) {
        static const uint32_t kinds[] = {OS_HOOK_FIRST_SWITCH, OS_HOOK_TSK_SWITCH, OS_HOOK_HWI_ENTRY,
                                         OS_HOOK_HWI_EXIT,     OS_HOOK_TICK_ENTRY, OS_HOOK_TICK_EXIT,
                                         OS_HOOK_SWI_ENTRY,    OS_HOOK_SWI_EXIT,   OS_HOOK_TSK_DELETE};
        for (uint32_t kind : kinds) {
            uint32_t ret = osMhookReserve(kind, 1);
            if (ret != 0) {
                return ret;
            }
        }
    }
    g_uwCpupMode = param->uwMode;
    g_uwSampleNum = samples;
    g_uwTicksPerSample = param->uwTicksPerSample;
    return 0;
}

// ---- the idle loop ------------------------------------------------------------------------

// One idle pass: the idle hooks, then (IRQ masked) the core-sleep hook or one
// more counted pass, then the fixed spin.
static void osCpupIdleStep(void)
{
    osMhookCall0(OS_HOOK_IDLE);
    uint32_t intSave = KRX_IntLock();
    if (g_pfnCpupCoreSleep != nullptr) {
        g_pfnCpupCoreSleep();
    } else {
        g_uwIdleCount++;
    }
    KRX_IntRestore(intSave);
    osPortIdleSpin();
    if (g_pfnCpupCoreSleep == nullptr && osMhookCount(OS_HOOK_IDLE) == 0) {
        osPortIdleQuietPasses(&g_uwIdleCount);
    }
}

void osCpupIdleTask(uint32_t, uint32_t, uint32_t, uint32_t)
{
    KrxHookFunc prefix = (KrxHookFunc)osShookGet(OS_HOOK_IDLE_PREFIX);
    if (prefix != nullptr) {
        prefix();
    }
    for (;;) {
        osCpupIdleStep();
    }
}

static void osCpupIdleSwi(uint32_t)
{
    osCpupIdleTask(0, 0, 0, 0);
}

// ---- system mode ---------------------------------------------------------------------------

// Takes one sample (tick context, IRQ masked).
static void osCpupAvg(void)
{
    if (g_ullBaseValue == 0) {
        OS_REPORT_ERROR(OS_ERRNO_CPUP_BASE_ZERO);
        return;
    }
    uint64_t perPass = (uint64_t)g_uwPerformanceBase + g_ullCpupCompen;
    uint64_t passes = g_uwIdleCount;
    uint64_t idle;
    if (passes != 0 && perPass > UINT64_MAX / passes) {
        idle = g_ullBaseValue;
    } else {
        idle = passes * perPass;
        if (idle > g_ullBaseValue) {
            idle = g_ullBaseValue;
        }
    }
    g_uwIdleCount = 0;
    uint32_t usage = OS_CPUP_FULL - (uint32_t)(idle * OS_CPUP_FULL / g_ullBaseValue);
    g_puwCpupInstant[g_uwCpupIndex] = usage;
    if (usage > g_uwCpuPeak) {
        g_uwCpuPeak = usage;
    }
    g_uwCpupIndex = (g_uwCpupIndex + 1u) % g_uwSampleNum;
}

static uint32_t osCpupNow(void)
{
    if (!osCpupOsStarted()) {
        return osCpupReport(OS_ERRNO_CPUP_OS_NOT_STARTED);
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t v = g_puwCpupInstant[(g_uwCpupIndex + g_uwSampleNum - 1u) % g_uwSampleNum];
    KRX_IntRestore(intSave);
    return v;
}

void osCpupTickTask(void)
{
    g_uwTickCount++;
    if (g_uwTickCount < g_uwTicksPerSample) {
        return;
    }
    osCpupAvg();
    if (m_pfnCpupWarnCheck != nullptr) {
        m_pfnCpupWarnCheck();
    }
    g_uwTickCount -= g_uwTicksPerSample;
}

static uint64_t osCpupBaseValue(void)
{
    uint32_t tps = g_uwTickPerSecond;
    // No tick rate: dividing by it would divide by zero (a base of 0 is then
    // reported at the first sample).
    if (tps == 0) {
        return 0;
    }
    return (uint64_t)g_uwTicksPerSample * (uint64_t)(g_uwSystemClock / tps);
}

uint32_t osCpupInit(void)
{
    if (g_uwCpupMode == OS_CPUP_MODE_NONE) {
        return 0;
    }
    if (g_uwCpupMode == OS_CPUP_MODE_THREAD) {
        return osCpupThreadInit();
    }
    uint32_t *ring = (uint32_t *)KRX_MemAlloc(OS_MID_CPUP, OS_MEM_SYS_PT, g_uwSampleNum * 4u);
    if (ring == nullptr) {
        return OS_ERRNO_CPUP_NO_MEMORY;
    }
    for (uint32_t i = 0; i < g_uwSampleNum; i++) {
        ring[i] = OS_CPUP_INVALID;
    }
    g_puwCpupInstant = ring;
    g_uwCpupIndex = 0;
    g_pfnTskIdleEntry = osCpupIdleTask;
    g_pfnSwiIdleEntry = osCpupIdleSwi;
    g_pfnTickCpupEntry = osCpupTickTask;
    g_ullBaseValue = osCpupBaseValue();

    // Time one idle pass twice and keep the second measurement, less the
    // cost of reading the counter.
    for (int round = 0; round < 2; round++) {
        uint64_t t0 = osCurCycleGet64();
        uint64_t t1 = osCurCycleGet64();
        uint64_t overhead = t1 - t0;
        uint64_t t2 = osCurCycleGet64();
        osCpupIdleStep();
        uint64_t t3 = osCurCycleGet64();
        uint64_t pass = t3 - t2;
        // A pass measured shorter than the overhead would wrap to a huge cost.
        g_uwPerformanceBase = (uint32_t)(pass > overhead ? pass - overhead : 0u);
    }
    g_uwIdleCount = 0;
    m_pfnCpupNow = osCpupNow;
    return 0;
}

// ---- warning --------------------------------------------------------------------------------

static uint32_t osCpupThreadIdleUsage(void);

static void osCpupWarn(void)
{
    uint32_t usage;
    if (g_uwCpupMode == OS_CPUP_MODE_SYS) {
        usage = g_puwCpupInstant[(g_uwCpupIndex + g_uwSampleNum - 1u) % g_uwSampleNum];
    } else {
        usage = OS_CPUP_FULL - osCpupThreadIdleUsage();
    }
    CpupWarnHookFunc hook = (CpupWarnHookFunc)osShookGet(OS_HOOK_CPUP_WARN);
    CpupWarnInfo info;
    info.usReserved = 0;
    if (usage > m_stCpupWarnInfo.uwWarnValue) {
        if (m_stCpupWarnInfo.uwState == 0 && hook != nullptr) {
            m_stCpupWarnInfo.uwState = 1;
            info.usType = OS_CPUP_WARN_RAISE;
            hook(&info);
        }
    } else if (usage < m_stCpupWarnInfo.uwResumeValue) {
        if (m_stCpupWarnInfo.uwState == 1 && hook != nullptr) {
            m_stCpupWarnInfo.uwState = 0;
            info.usType = OS_CPUP_WARN_RESUME;
            hook(&info);
        }
    }
}

uint32_t osCpupWarnInit(void)
{
    m_pfnCpupWarnCheck = osCpupWarn;
    return 0;
}

// ---- interface (both modes) -------------------------------------------------------------------

uint32_t KRX_CpupNow(void)
{
    // Registered but not initialised: there is no routine to call.
    if (g_uwCpupMode == OS_CPUP_MODE_NONE || m_pfnCpupNow == nullptr) {
        return osCpupReport(OS_ERRNO_CPUP_NOT_CONFIGED);
    }
    return m_pfnCpupNow();
}

uint32_t KRX_CpuUsageGet(uint32_t core)
{
    if (!osCpupOsStarted()) {
        return osCpupReport(OS_ERRNO_CPUP_OS_NOT_STARTED);
    }
    if (core >= g_ucCoreNum) {
        return osCpupReport(OS_ERRNO_CPUP_COREID_INVALID);
    }
    return KRX_CpupNow();
}

uint32_t KRX_CpupAvg(void)
{
    if (g_uwCpupMode == OS_CPUP_MODE_NONE) {
        return osCpupReport(OS_ERRNO_CPUP_NOT_CONFIGED);
    }
    if (g_uwCpupMode == OS_CPUP_MODE_THREAD) {
        return osCpupReport(OS_ERRNO_CPUP_MODE_NOT_SUPPORT);
    }
    if (!osCpupOsStarted()) {
        return osCpupReport(OS_ERRNO_CPUP_OS_NOT_STARTED);
    }
    if (g_puwCpupInstant == nullptr) {
        // Registered but its init has not run: there is no ring to read.
        return osCpupReport(OS_ERRNO_CPUP_NOT_CONFIGED);
    }
    uint32_t intSave = KRX_IntLock();
    uint64_t sum = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < g_uwSampleNum; i++) {
        if (g_puwCpupInstant[i] != OS_CPUP_INVALID) {
            sum += g_puwCpupInstant[i];
            n++;
        }
    }
    KRX_IntRestore(intSave);
    return n != 0 ? (uint32_t)(sum / n) : 0u;
}

uint32_t KRX_CpupPeak(void)
{
    return g_uwCpuPeak;
}

void KRX_CpupPeakClear(void)
{
    g_uwCpuPeak = 0;
}

uint32_t KRX_CpupWarnValueSet(uint32_t warnValue, uint32_t resumeValue)
{
    if (g_uwCpupMode == OS_CPUP_MODE_NONE) {
        return OS_ERRNO_CPUP_NOT_CONFIGED;
    }
    if (!osCpupOsStarted()) {
        return OS_ERRNO_CPUP_OS_NOT_STARTED;
    }
    uint32_t ret = osCpupWarnParaCheck(warnValue, resumeValue, OS_ERRNO_CPUP_RESUME_NOT_BELOW);
    if (ret != 0) {
        return ret;
    }
    uint32_t intSave = KRX_IntLock();
    m_stCpupWarnInfo.uwWarnValue = warnValue;
    m_stCpupWarnInfo.uwResumeValue = resumeValue;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_CpupWarnValueGet(uint32_t *warnValue, uint32_t *resumeValue)
{
    if (g_uwCpupMode == OS_CPUP_MODE_NONE) {
        return OS_ERRNO_CPUP_NOT_CONFIGED;
    }
    if (!osCpupOsStarted()) {
        return OS_ERRNO_CPUP_OS_NOT_STARTED;
    }
    if (warnValue == nullptr || resumeValue == nullptr) {
        return OS_ERRNO_CPUP_PTR_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    *warnValue = m_stCpupWarnInfo.uwWarnValue;
    *resumeValue = m_stCpupWarnInfo.uwResumeValue;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_CpupWarnHookReg(CpupWarnHookFunc hook)
{
    return osShookReg(OS_HOOK_CPUP_WARN, reinterpret_cast<uintptr_t>(hook));
}

// True when hook is one of the registered idle hooks (kind 7), IRQ masked. The
// registry has no lookup of its own: adding an existing hook is refused with
// "existed", and a hook that was not there is taken out again at once.
static bool osCpupIsIdleHook(void (*hook)(void))
{
    uintptr_t h = reinterpret_cast<uintptr_t>(hook);
    uint32_t ret = osMhookAdd(OS_HOOK_IDLE, h);
    if (ret == OS_ERRNO_HOOK_EXISTED) {
        return true;
    }
    if (ret == 0) {
        (void)osMhookDel(OS_HOOK_IDLE, h);
    }
    return false;
}

static uint32_t osCpupIdleHookLoad(void (*hook)(void), uint32_t counts, bool add)
{
    if (g_uwCpupMode == OS_CPUP_MODE_NONE) {
        return OS_ERRNO_CPUP_NOT_CONFIGED;
    }
    if (g_uwCpupMode != OS_CPUP_MODE_SYS) {
        return OS_ERRNO_CPUP_MODE_NOT_SUPPORT;
    }
    if (hook == nullptr) {
        return OS_ERRNO_CPUP_IDLE_HOOK_NULL;
    }
    if (counts == 0) {
        return OS_ERRNO_CPUP_IDLE_LOAD_ZERO;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t ret = 0;
    if (!osCpupIsIdleHook(hook)) {
        ret = OS_ERRNO_CPUP_IDLE_HOOK_NOT_REG;
    } else if (add) {
        if (g_ullCpupCompen + counts >= g_ullBaseValue) {
            ret = OS_ERRNO_CPUP_COMPEN_INVALID;
        } else {
            g_ullCpupCompen += counts;
        }
    } else if (counts > g_ullCpupCompen) {
        ret = OS_ERRNO_CPUP_COMPEN_INVALID;
    } else {
        g_ullCpupCompen -= counts;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_CpupIdleHookLoadAdd(void (*hook)(void), uint32_t counts)
{
    return osCpupIdleHookLoad(hook, counts, true);
}

uint32_t KRX_CpupIdleHookLoadSub(void (*hook)(void), uint32_t counts)
{
    return osCpupIdleHookLoad(hook, counts, false);
}

// ---- per-thread mode ----------------------------------------------------------------------------

static inline uint32_t osCpupNowCycle(void)
{
    return (uint32_t)osCurCycleGet64();
}

static inline uint32_t osCpupRecIndex(uint32_t taskId)
{
    return osTskIdValid(taskId) ? taskId - g_uwTskBaseID : g_uwTskMaxNum;
}

// Charges the old thread the counts since its start and starts the new one.
static void osCpupStartEnd(uint32_t oldIdx, uint32_t newIdx)
{
    uint32_t now = osCpupNowCycle();
    CpupThreadRec *o = &g_pstCpup[oldIdx];
    o->ullCycles += (uint32_t)(now - o->uwStart);
    g_pstCpup[newIdx].uwStart = now;
}

static void osCpupFirstSwitch(void)
{
    if (g_pHighestTask != nullptr) {
        g_pstCpup[osCpupRecIndex(g_pHighestTask->uwTaskID)].uwStart = osCpupNowCycle();
    }
    g_ullOsStartTime = osCurCycleGet64();
}

static void osCpupTskSwitch(uint32_t oldId, uint32_t newId)
{
    osCpupStartEnd(osCpupRecIndex(oldId), osCpupRecIndex(newId));
}

static void osCpupRunningCharge(void)
{
    TaskCB *self = osTskRunning();
    if (self == nullptr) {
        return;
    }
    CpupThreadRec *r = &g_pstCpup[osCpupRecIndex(self->uwTaskID)];
    uint32_t now = osCpupNowCycle();
    r->ullCycles += (uint32_t)(now - r->uwStart);
    r->uwStart = now;
}

static void osCpupEnter(void)
{
    if (g_vuwCpupFlag++ == 0) {
        osCpupRunningCharge();
    }
}

static void osCpupLeave(void)
{
    if (g_vuwCpupFlag != 0 && --g_vuwCpupFlag == 0 && g_pRunningTask != nullptr) {
        g_pstCpup[osCpupRecIndex(g_pRunningTask->uwTaskID)].uwStart = osCpupNowCycle();
    }
}

static void osCpupHwiEntry(uint32_t) { osCpupEnter(); }
static void osCpupHwiExit(uint32_t) { osCpupLeave(); }
static void osCpupSwiEntry(uint32_t) { osCpupEnter(); }
static void osCpupSwiExit(uint32_t) { osCpupLeave(); }
static void osCpupTickEntry(void) { osCpupEnter(); }
static void osCpupTickExit(void) { osCpupLeave(); }

static void osCpupThreadTaskDel(uint32_t taskId)
{
    CpupThreadRec *r = &g_pstCpup[osCpupRecIndex(taskId)];
    g_ullCpuTimeDelTask += r->ullCycles;
    r->ullCycles = 0;
    r->usUsage = 0;
}

// Usage of every task over `elapsed` counts; clears the counts.
static void osCpupTickCal(uint64_t elapsed)
{
    if (elapsed == 0) {
        return;
    }
    for (uint32_t i = 0; i <= g_uwTskMaxNum; i++) {
        CpupThreadRec *r = &g_pstCpup[i];
        uint64_t c = r->ullCycles > elapsed ? elapsed : r->ullCycles;
        r->usUsage = (uint16_t)(c * OS_CPUP_FULL / elapsed);
        r->ullCycles = 0;
    }
    uint64_t d = g_ullCpuTimeDelTask > elapsed ? elapsed : g_ullCpuTimeDelTask;
    g_usCpupDelTask = (uint16_t)(d * OS_CPUP_FULL / elapsed);
    g_ullCpuTimeDelTask = 0;
}

static void osCpupThreadTickTask(void)
{
    g_uwTickCount++;
    if (g_uwTickCount < g_uwTicksPerSample) {
        return;
    }
    osCpupTickCal(g_ullBaseValue);
    if (m_pfnCpupWarnCheck != nullptr) {
        m_pfnCpupWarnCheck();
    }
    g_uwTickCount -= g_uwTicksPerSample;
}

// Without a sample period the queries measure since the previous query.
static void osCpupTimeClear(void)
{
    if (g_uwTicksPerSample != 0) {
        return;
    }
    uint64_t now = osCurCycleGet64();
    osCpupRunningCharge();
    osCpupTickCal(now - g_ullOsStartTime);
    g_ullOsStartTime = now;
}

static uint32_t osCpupAllTaskTimeGet(void)
{
    uint32_t sum = g_usCpupDelTask;
    for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
        sum += g_pstCpup[i].usUsage;
    }
    return sum;
}

static uint32_t osCpupIntGet(void)
{
    uint32_t tasks = osCpupAllTaskTimeGet();
    // Rounded task shares above the whole would wrap the remainder.
    return tasks >= OS_CPUP_FULL ? 0u : OS_CPUP_FULL - tasks;
}

static uint32_t osCpupThreadIdleUsage(void)
{
    if (g_pstCpup == nullptr || !osTskIdValid(g_uwIdleTaskID)) {
        return 0;
    }
    return g_pstCpup[osCpupRecIndex(g_uwIdleTaskID)].usUsage;
}

static uint32_t osCpupThreadNow(void)
{
    if (!osCpupOsStarted()) {
        return osCpupReport(OS_ERRNO_CPUP_OS_NOT_STARTED);
    }
    return OS_CPUP_FULL - osCpupThreadIdleUsage();
}

uint32_t osCpupThreadInit(void)
{
    uint32_t ret = 0;
    ret |= osMhookAdd(OS_HOOK_FIRST_SWITCH, reinterpret_cast<uintptr_t>(osCpupFirstSwitch));
    ret |= osMhookAdd(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osCpupTskSwitch));
    ret |= osMhookAdd(OS_HOOK_HWI_ENTRY, reinterpret_cast<uintptr_t>(osCpupHwiEntry));
    ret |= osMhookAdd(OS_HOOK_HWI_EXIT, reinterpret_cast<uintptr_t>(osCpupHwiExit));
    ret |= osMhookAdd(OS_HOOK_TICK_ENTRY, reinterpret_cast<uintptr_t>(osCpupTickEntry));
    ret |= osMhookAdd(OS_HOOK_TICK_EXIT, reinterpret_cast<uintptr_t>(osCpupTickExit));
    ret |= osMhookAdd(OS_HOOK_SWI_ENTRY, reinterpret_cast<uintptr_t>(osCpupSwiEntry));
    ret |= osMhookAdd(OS_HOOK_SWI_EXIT, reinterpret_cast<uintptr_t>(osCpupSwiExit));
    ret |= osMhookAdd(OS_HOOK_TSK_DELETE, reinterpret_cast<uintptr_t>(osCpupThreadTaskDel));
    if (ret != 0) {
        return OS_ERRNO_CPUP_NO_MEMORY;
    }
    uint32_t bytes = (g_uwTskMaxNum + 1u) * (uint32_t)sizeof(CpupThreadRec);
    CpupThreadRec *recs = (CpupThreadRec *)KRX_MemAlloc(OS_MID_CPUP, OS_MEM_SYS_PT, bytes);
    if (recs == nullptr) {
        return OS_ERRNO_CPUP_NO_MEMORY;
    }
    memset(recs, 0, bytes);
    g_pstCpup = recs;
    g_ullBaseValue = osCpupBaseValue();
    g_ullOsStartTime = osCurCycleGet64();
    if (g_uwTicksPerSample != 0) {
        g_pfnTickCpupEntry = osCpupThreadTickTask;
        m_pfnCpupNow = osCpupThreadNow;
    }
    return 0;
}

static uint32_t osCpupParaCheck(void)
{
    if (g_uwCpupMode == OS_CPUP_MODE_NONE) {
        return OS_ERRNO_CPUP_NOT_CONFIGED;
    }
    // Mode 2 registered but not initialised has no records to read.
    if (g_uwCpupMode == OS_CPUP_MODE_SYS || g_pstCpup == nullptr) {
        return OS_ERRNO_CPUP_MODE_NOT_SUPPORT;
    }
    if (!osCpupOsStarted()) {
        return OS_ERRNO_CPUP_OS_NOT_STARTED;
    }
    return 0;
}

uint32_t KRX_CpupThread(uint32_t maxNum, CpupThreadInfo *info, uint32_t *num)
{
    uint32_t ret = osCpupParaCheck();
    if (ret != 0) {
        return ret;
    }
    if (maxNum == 0) {
        return OS_ERRNO_CPUP_MAXNUM_ZERO;
    }
    if (info == nullptr || num == nullptr) {
        return OS_ERRNO_CPUP_PTR_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    osCpupTimeClear();
    uint32_t n = 0;
    info[n].uwID = OS_CPUP_INT_THREAD_ID;
    info[n].usUsage = (uint16_t)osCpupIntGet();
    info[n].usReserved = 0;
    n++;
    for (uint32_t i = 0; i < g_uwTskMaxNum && n < maxNum; i++) {
        if (g_pstTskCBArray[i].usStatus & OS_TSK_UNUSED) {
            continue;
        }
        info[n].uwID = g_pstTskCBArray[i].uwTaskID;
        info[n].usUsage = g_pstCpup[i].usUsage;
        info[n].usReserved = 0;
        n++;
    }
    KRX_IntRestore(intSave);
    *num = n;
    return 0;
}

uint32_t KRX_CpupTaskGetById(uint32_t taskId, uint32_t *usage)
{
    uint32_t ret = osCpupParaCheck();
    if (ret != 0) {
        return ret;
    }
    if (usage == nullptr) {
        return OS_ERRNO_CPUP_PTR_NULL;
    }
    if (!osTskIdValid(taskId)) {
        return OS_ERRNO_CPUP_TASKID_INVALID;
    }
    if (osTskGet(taskId)->usStatus & OS_TSK_UNUSED) {
        return OS_ERRNO_CPUP_TASK_NOT_CREATED;
    }
    uint32_t intSave = KRX_IntLock();
    osCpupTimeClear();
    *usage = g_pstCpup[taskId - g_uwTskBaseID].usUsage;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_CpupIntGet(uint32_t *usage)
{
    uint32_t ret = osCpupParaCheck();
    if (ret != 0) {
        return ret;
    }
    if (usage == nullptr) {
        return OS_ERRNO_CPUP_PTR_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    osCpupTimeClear();
    *usage = osCpupIntGet();
    KRX_IntRestore(intSave);
    return 0;
}
