// Task monitor, stack monitor and the multi-core barrier.
#include "rtos/krx_monitor.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

// These two flags record which checks were configured at registration. They gate both the tick
// processing and the include and exclude calls.
bool m_bOverrunCk;
bool m_bStrvationCk;
// One record per task control block, in the same index order as g_pstTskCBArray, so slot i of both
// arrays describes the same task. Null until osTskMonInit succeeds.
TskMonInfo *m_stTskMonList;
// Set when the switch hook sees the idle task come in, and consumed by the next tick in
// osTskMonProc.
bool m_bIsTskIdle;
uint32_t g_uwStkMonFlg;
uint32_t g_uwStkInitState;
// The last task whose stack guard was found overwritten; the invalid id means none has been found.
uint32_t g_uwStkMonTaskID = OS_TSK_INVALID_ID;
SyncBarrier g_stSharedCoresBarrier;
volatile uint32_t g_vuwSyncInitPhase;

static TskMonOverrunCfg s_stOverrunCfg;
static TskMonStrvationCfg s_stStrvationCfg;

// ---- task monitor ------------------------------------------------------------------------

uint32_t osTskMonRegister(const TskMonOverrunCfg *overrun, const TskMonStrvationCfg *strvation)
{
    // A null configuration turns that check off. Configurations are copied, so the caller's
    // structures need not outlive the call.
    m_bOverrunCk = overrun != nullptr;
    m_bStrvationCk = strvation != nullptr;
    if (overrun != nullptr) {
        s_stOverrunCfg = *overrun;
    }
    if (strvation != nullptr) {
        s_stStrvationCfg = *strvation;
    }
    (void)osMhookReserve(OS_HOOK_TSK_SWITCH, 1);
    return 0;
}

// The record of a task; none before init or for an id outside the table,
// which would be read past the records.
static inline TskMonInfo *osTskMonRec(uint32_t id)
{
    // Records are indexed by the id's distance from g_uwTskBaseID, so the range check must come
    // before the subtraction is used.
    return (m_stTskMonList != nullptr && osTskIdValid(id)) ? &m_stTskMonList[id - g_uwTskBaseID] : nullptr;
}

// Wipes the flags along with the counters and state, so the task has to be included again before
// it is monitored. Reached through g_pfnTskMonClear.
static void osTskMonClear(uint32_t id)
{
    TskMonInfo *r = osTskMonRec(id);
    if (r != nullptr) {
        memset(r, 0, sizeof(*r));
    }
}

// Must follow osTskMonRegister, which reserves the hook slot. The hook goes in before the records
// exist; a switch in between finds no record through osTskMonRec and touches only the idle flag.
// If the allocation fails, the hook is taken out again.
uint32_t osTskMonInit(void)
{
    uint32_t ret = osMhookAdd(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osTskMonSwitchProc));
    if (ret != 0) {
        return ret;
    }
    uint32_t bytes = g_uwTskMaxNum * (uint32_t)sizeof(TskMonInfo);
    TskMonInfo *list = (TskMonInfo *)KRX_MemAlloc(OS_MID_TSK, OS_MEM_SYS_PT, bytes);
    if (list == nullptr) {
        (void)osMhookDel(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osTskMonSwitchProc));
        return OS_ERRNO_TSKMON_NO_MEMORY;
    }
    memset(list, 0, bytes);
    // The list is published only once zeroed, so the switch hook and the tick never see
    // uninitialised flags or counters.
    m_stTskMonList = list;
    g_pfnTskMonClear = osTskMonClear;
    g_pfnTickTskMon = osTskMonProc;
    return 0;
}

uint32_t KRX_TskMonHookReg(TskMonHookFunc hook)
{
    return osShookReg(OS_HOOK_TSKMON, reinterpret_cast<uintptr_t>(hook));
}

// Runs on each task switch. Getting the processor ends a starvation episode, and leaving it ends
// an overrun count, so the overrun counter measures ticks of one uninterrupted run.
void osTskMonSwitchProc(uint32_t oldId, uint32_t newId)
{
    if (newId == g_uwIdleTaskID) {
        m_bIsTskIdle = true;
    } else {
        TskMonInfo *n = osTskMonRec(newId);
        // An overrun state is also cleared here, so a task that was resumed by other means than
        // the idle tick starts afresh and can be reported again.
        if (n != nullptr && ((n->usFlags & OS_TSKMON_FLAG_STARVATION) || n->usState == OS_TSKMON_STATE_OVERRUN)) {
            n->uwOverrunCnt = 0;
            n->uwStrvationCnt = 0;
            n->usState = OS_TSKMON_STATE_NORMAL;
        }
    }
    // Only the counters restart here; usState stays, because the idle tick uses an overrun state
    // to find the tasks it should resume.
    TskMonInfo *o = osTskMonRec(oldId);
    if (o != nullptr && (o->usFlags & OS_TSKMON_FLAG_OVERRUN)) {
        o->uwOverrunCnt = 0;
        o->uwStrvationCnt = 0;
    }
}

// The record passed to the hook lives on this stack frame, so a hook must copy what it wants to
// keep. From the tick path it runs with interrupts locked.
static void osTskMonCallHook(uint32_t id, uint16_t kind)
{
    TskMonHookFunc hook = (TskMonHookFunc)osShookGet(OS_HOOK_TSKMON);
    if (hook != nullptr) {
        TskMonHookInfo info = {id, 1, kind};
        hook(&info);
    }
}

// Counts the tick for the running task; true when it has just overrun.
static bool osTskMonOverRunChk(TaskCB *running)
{
    TskMonInfo *r = osTskMonRec(running->uwTaskID);
    if (r == nullptr || (r->usFlags & OS_TSKMON_FLAG_OVERRUN) == 0) {
        return false;
    }
    r->uwOverrunCnt++;
    // The comparison is strict: with a threshold of 5, ticks 1 to 5 pass and the sixth reports.
    // The state test limits this to one report per episode, although the counter goes on rising.
    if (r->uwOverrunCnt > s_stOverrunCfg.uwThreshold && r->usState != OS_TSKMON_STATE_OVERRUN) {
        r->usState = OS_TSKMON_STATE_OVERRUN;
        osTskMonCallHook(running->uwTaskID, OS_TSKMON_KIND_OVERRUN);
        return true;
    }
    return false;
}

// Relies on osTskMonProc having checked that the record list exists. Any created task other than
// the running one is counted if flagged, including one that is blocked or suspended, since only
// the unused status is tested.
static void osTskMonStrvationChk(TaskCB *running)
{
    for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
        TaskCB *tcb = &g_pstTskCBArray[i];
        TskMonInfo *r = &m_stTskMonList[i];
        if (tcb == running || (tcb->usStatus & OS_TSK_UNUSED) || (r->usFlags & OS_TSKMON_FLAG_STARVATION) == 0) {
            continue;
        }
        r->uwStrvationCnt++;
        // Reports once, when the count first exceeds the threshold. The state then stays at
        // starvation until the task is switched in, and a task already in overrun state is not
        // reported as starving.
        if (r->uwStrvationCnt > s_stStrvationCfg.uwThreshold && r->usState == OS_TSKMON_STATE_NORMAL) {
            r->usState = OS_TSKMON_STATE_STARVATION;
            osTskMonCallHook(tcb->uwTaskID, OS_TSKMON_KIND_STARVATION);
        }
    }
}

void osTskMonProc(void)
{
    // Without records (init not run) or a running task there is nothing to
    // count; either would be read through a null pointer.
    if (m_stTskMonList == nullptr || g_pRunningTask == nullptr) {
        return;
    }
    TaskCB *running = g_pRunningTask;
    uint32_t intSave = KRX_IntLock();
    // Only the first tick after a switch to the idle task counts as the
    // system having been idle; later ticks while it runs go on counting
    // starvation for the monitored tasks it keeps waiting.
    if (m_bIsTskIdle) {
        m_bIsTskIdle = false;
        (void)KRX_TaskLock();
        // The first idle tick brings back tasks suspended for overrunning. The task lock held
        // around the loop defers switching until all records have been handled.
        for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
            TskMonInfo *r = &m_stTskMonList[i];
            if (r->usState == OS_TSKMON_STATE_OVERRUN) {
                r->usState = OS_TSKMON_STATE_NORMAL;
                r->uwOverrunCnt = 0;
                TaskCB *tcb = &g_pstTskCBArray[i];
                // The state is reset even if the task is no longer suspended; only a task that
                // still exists and is suspended is resumed.
                if ((tcb->usStatus & OS_TSK_UNUSED) == 0 && (tcb->usStatus & OS_TSK_SUSPEND)) {
                    (void)KRX_TaskResume(tcb->uwTaskID);
                }
            }
        }
        (void)KRX_TaskUnlock();
        KRX_IntRestore(intSave);
        return;
    }
    // The result is held until starvation has been counted, so suspending the running task comes
    // last and this tick still counts for the waiting tasks.
    bool overrun = m_bOverrunCk && osTskMonOverRunChk(running);
    if (m_bStrvationCk) {
        osTskMonStrvationChk(running);
    }
    if (overrun) {
        if (s_stOverrunCfg.uwHandle == OS_TSKMON_HANDLE_SUSPEND) {
            (void)KRX_TaskSuspend(running->uwTaskID);
        } else {
            OS_REPORT_ERROR(OS_ERRNO_TSKMON_OVERRUN_FATAL);
        }
    }
    KRX_IntRestore(intSave);
}

// The range check must come first, as osTskGet is only meaningful for an id within the table. The
// idle task is refused, so it never gets monitoring flags.
static uint32_t osTskMonTaskIDCheck(uint32_t id)
{
    if (!osTskIdValid(id)) {
        return OS_ERRNO_TSK_ID_INVALID;
    }
    if (osTskGet(id)->usStatus & OS_TSK_UNUSED) {
        return OS_ERRNO_TSK_NOT_CREATED;
    }
    if (id == g_uwIdleTaskID) {
        return OS_ERRNO_TSK_OPERATE_IDLE;
    }
    return 0;
}

// Include or exclude one kind of monitoring (flag) for one task or all.
static uint32_t osTskMonSet(uint32_t id, uint16_t flag, bool include)
{
    bool configured = (flag == OS_TSKMON_FLAG_OVERRUN) ? m_bOverrunCk : m_bStrvationCk;
    // Registered but not initialised: the records a change would write do not exist.
    if (!configured || m_stTskMonList == nullptr) {
        return (flag == OS_TSKMON_FLAG_OVERRUN) ? OS_ERRNO_TSKMON_OVERRUN_NOT_CFG : OS_ERRNO_TSKMON_STRVATION_NOT_CFG;
    }
    // The lock covers the checks and the update together, so neither the tick nor a task switch on
    // this core can change the record in between.
    uint32_t intSave = KRX_IntLock();
    if (id == OS_TSKMON_ALL_TASK) {
        for (uint32_t i = 0; i < g_uwTskMaxNum; i++) {
            TaskCB *tcb = &g_pstTskCBArray[i];
            TskMonInfo *r = &m_stTskMonList[i];
            if (include) {
                // Tasks already monitored are taken again (count cleared), not refused.
                if ((tcb->usStatus & OS_TSK_UNUSED) || tcb->uwTaskID == g_uwIdleTaskID) {
                    continue;
                }
                // Excluding leaves usState as it was. Without this reset, a task excluded while
                // starving would come back in that state and not be reported until it had run. If
                // the other kind is still monitored, its state is kept.
                if (r->usFlags == 0) {
                    r->usState = OS_TSKMON_STATE_NORMAL;
                }
                r->usFlags |= flag;
            } else {
                // Excluding all tasks skips the id and overrun state checks of the single-task
                // path; clearing a flag on an unused record changes nothing that matters.
                r->usFlags &= (uint16_t)~flag;
            }
            if (flag == OS_TSKMON_FLAG_OVERRUN) {
                r->uwOverrunCnt = 0;
            } else {
                r->uwStrvationCnt = 0;
            }
        }
        KRX_IntRestore(intSave);
        return 0;
    }
    uint32_t ret = osTskMonTaskIDCheck(id);
    if (ret != 0) {
        KRX_IntRestore(intSave);
        return ret;
    }
    TskMonInfo *r = osTskMonRec(id);
    if (include) {
        // For a single task, a repeated include or exclude is an error and leaves the record,
        // counter included, untouched.
        if (r->usFlags & flag) {
            ret = (flag == OS_TSKMON_FLAG_OVERRUN) ? OS_ERRNO_TSKMON_OVERRUN_INCLUDED
                                                   : OS_ERRNO_TSKMON_STRVATION_INCLUDED;
        } else {
            if (r->usFlags == 0) {
                r->usState = OS_TSKMON_STATE_NORMAL;
            }
            r->usFlags |= flag;
        }
    } else if ((r->usFlags & flag) == 0) {
        ret = (flag == OS_TSKMON_FLAG_OVERRUN) ? OS_ERRNO_TSKMON_OVERRUN_EXCLUDED
                                               : OS_ERRNO_TSKMON_STRVATION_EXCLUDED;
    } else if (flag == OS_TSKMON_FLAG_OVERRUN && r->usState == OS_TSKMON_STATE_OVERRUN) {
        ret = OS_ERRNO_TSKMON_IN_OVERRUN;
    } else {
        r->usFlags &= (uint16_t)~flag;
    }
    if (ret == 0) {
        if (flag == OS_TSKMON_FLAG_OVERRUN) {
            r->uwOverrunCnt = 0;
        } else {
            r->uwStrvationCnt = 0;
        }
    }
    KRX_IntRestore(intSave);
    return ret;
}

// Takes one task id or OS_TSKMON_ALL_TASK, as do the three calls below; all four fail with a
// not-configured error until both registration and init are done.
uint32_t KRX_TskMonOverrunInclude(uint32_t taskId)
{
    return osTskMonSet(taskId, OS_TSKMON_FLAG_OVERRUN, true);
}

uint32_t KRX_TskMonOverrunExclude(uint32_t taskId)
{
    return osTskMonSet(taskId, OS_TSKMON_FLAG_OVERRUN, false);
}

uint32_t KRX_TskMonStrvationInclude(uint32_t taskId)
{
    return osTskMonSet(taskId, OS_TSKMON_FLAG_STARVATION, true);
}

uint32_t KRX_TskMonStrvationExclude(uint32_t taskId)
{
    return osTskMonSet(taskId, OS_TSKMON_FLAG_STARVATION, false);
}

// ---- stack monitor -------------------------------------------------------------------------

uint32_t osStkMonRegister(void)
{
    (void)osMhookReserve(OS_HOOK_TSK_SWITCH, 1);
    return 0;
}

uint32_t osStkMonInit(void)
{
    uint32_t ret = osMhookAdd(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(osTskStackmon));
    if (ret != 0) {
        return ret;
    }
    // Set only after the hook is in place, so a failed init leaves both flags unchanged.
    g_uwStkMonFlg = 1;
    g_uwStkInitState = 1;
    return 0;
}

// Checks the outgoing task at each switch, so an overwritten guard is noticed when the task next
// leaves the processor, not at the moment of the write.
void osTskStackmon(uint32_t oldId, uint32_t)
{
    // An id outside the table has no block; a deleted task's stack is freed
    // (or was never there): reading its guard would read outside the stacks.
    if (!osTskIdValid(oldId)) {
        return;
    }
    const TaskCB *tcb = osTskGet(oldId);
    if ((tcb->usStatus & OS_TSK_UNUSED) || tcb->uwStackBottom == 0) {
        return;
    }
    if (*(const volatile uint32_t *)(uintptr_t)tcb->uwStackBottom != OS_STKMON_GUARD) {
        // Stored before the error is reported, so whatever handles the report can already read
        // which task it concerns.
        g_uwStkMonTaskID = oldId;
        OS_REPORT_ERROR(OS_ERRNO_STKMON_OVERFLOW);
    }
}

// ---- barrier --------------------------------------------------------------------------------

static void osSyncBarrierWait(SyncBarrier *barrier)
{
    // A zero reload value marks a barrier that was not set up; the call then returns at once
    // instead of waiting for arrivals.
    if (barrier == nullptr || barrier->uwReload == 0 || barrier->usKind > OS_SYNC_BARRIER_CORE_MASK) {
        return;
    }
    // The sense on entry identifies the current round. Waiting is on a change of sense, because
    // the count is reloaded for the next round and cannot show that this one ended.
    uint16_t sense = barrier->usSense;
    uint32_t intSave = KRX_IntLock();
    if (barrier->usKind == OS_SYNC_BARRIER_CORE_MASK) {
        // In mask mode each core owns one bit; core 2 owns 0x4. A core whose bit is not pending
        // returns without waiting.
        uint32_t bit = 1u << g_ucLocalCoreID;
        if ((barrier->uwCount & bit) == 0) {
            KRX_IntRestore(intSave);
            return;
        }
        barrier->uwCount &= ~bit;
    } else {
        barrier->uwCount--;
    }
    if (barrier->uwCount == 0) {
        // Inverting all bits alternates between two values: 0 becomes 0xffff, and the next round
        // returns it to 0.
        barrier->usSense = (uint16_t)~sense;
        barrier->uwCount = barrier->uwReload;
    }
    while (barrier->usSense == sense) {
    }
    KRX_IntRestore(intSave);
}

uint32_t osMultiCoreSyncInit(void)
{
    // A nonzero phase means the shared barrier is already prepared; a repeated call must not reset
    // its count.
    if (g_vuwSyncInitPhase != 0) {
        return 0;
    }
    uint32_t cores = g_ucCoreNum;
    g_stSharedCoresBarrier.uwReserved = 0;
    g_stSharedCoresBarrier.usKind = OS_SYNC_BARRIER_COUNT;
    g_stSharedCoresBarrier.usSense = 0;
    g_stSharedCoresBarrier.uwCount = cores;
    g_stSharedCoresBarrier.uwReload = cores;
    // Written last, so the phase is marked done only after the barrier fields have been assigned.
    g_vuwSyncInitPhase = OS_SYNC_INIT_PHASE_DONE;
    return 0;
}

void KRX_SyncBarrierWait(SyncBarrier *barrier)
{
    osSyncBarrierWait(barrier);
}

// Before osMultiCoreSyncInit the shared barrier is all zero, so its reload value is 0 and this
// returns immediately.
void KRX_WaitForAllCores(void)
{
    osSyncBarrierWait(&g_stSharedCoresBarrier);
}
