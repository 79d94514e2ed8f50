// Software timers on a 64-slot timing wheel.
//
// A running timer sits in slot (start slot + ticks) mod 64 with the number of
// further wheel turns it has to wait. Each slot list is a delta list: a
// timer's turns count from the timer before it, so the per-tick scan only
// touches the expired timers at the front and the first one that remains.
#include "rtos/krx_swtmr.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"

// Provides software timers behind the timer API and fires them from the tick.
// KRX_SwTimerGroupCreate allocates the wheel and the timer array once; after that, operations move
// a timer between free, created, running and expiring. osSwTmrScan advances the cursor one slot
// per call and calls the handlers of expired timers with interrupts restored, so operations on an
// expiring timer only leave a request for the scan to carry out. uwSortVal packs slot and turns
// while a timer runs, but holds the ticks left while it is stopped, where 0 means the full
// interval.
uint32_t m_uwMaxTimerNum;
SwTmrCB *g_pstSwtmrCBArray;
SwTmrCB *m_pstSwTmrFreeList;
SwTmrSortLink g_stSwTmrSortLink;
TickHookFunc g_pfnSwtmrScanHook;

#define SWTMR_FROM_LINK(node) KRX_LIST_ENTRY(node, SwTmrCB, stLink)

static inline uint32_t osSwTmrTurns(const SwTmrCB *t) { return t->uwSortVal & OS_SWTMR_TURNS_MASK; }
static inline uint32_t osSwTmrSlot(const SwTmrCB *t) { return t->uwSortVal >> OS_SWTMR_SLOT_SHIFT; }
static inline void osSwTmrSetTurns(SwTmrCB *t, uint32_t turns)
{
    t->uwSortVal = (t->uwSortVal & ~OS_SWTMR_TURNS_MASK) | (turns & OS_SWTMR_TURNS_MASK);
}
// Drops the request bits, which share ucState with the state while a timer is expiring.
static inline uint32_t osSwTmrLow(const SwTmrCB *t) { return t->ucState & OS_SWTMR_STATE_MASK; }

// ---- group -------------------------------------------------------------------------

uint32_t KRX_SwTimerGroupCreate(const SwTmrGroupParam *param, uint32_t *groupId)
{
    if (param == nullptr || groupId == nullptr) {
        return OS_ERRNO_SWTMR_GROUP_PARA_NULL;
    }
    if (param->uwClockSrc != OS_SWTMR_CLK_TICK) {
        return OS_ERRNO_SWTMR_CLK_INVALID;
    }
    if (g_uwTickPerSecond == 0) {
        return OS_ERRNO_SWTMR_TICK_NOT_CFG;
    }
    if (param->uwMaxTimerNum == 0) {
        return OS_ERRNO_SWTMR_MAXNUM_ZERO;
    }
    if (param->uwMaxTimerNum >= 0x10000u) {
        return OS_ERRNO_SWTMR_MAXNUM_TOO_LARGE;
    }
    uint32_t intSave = KRX_IntLock();
    // A nonzero count also marks the group as existing, so a second one is refused.
    if (m_uwMaxTimerNum != 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SWTMR_GROUP_EXISTS;
    }
    m_uwMaxTimerNum = param->uwMaxTimerNum;
    uint32_t ret = osSwTmrResInit();
    if (ret != 0) {
        // No array came of it: a count left standing would let the timer
        // operations index a null array.
        m_uwMaxTimerNum = 0;
        KRX_IntRestore(intSave);
        return ret;
    }
    TimerApiOps *ops = &m_astTimerAPI[OS_TIMER_KIND_SW];
    ops->pfnCreate = osSwTmrCreateTimer;
    ops->pfnStart = osSwTmrStartTimer;
    ops->pfnStop = osSwTmrStopTimer;
    ops->pfnDelete = osSwTmrDeleteTimer;
    ops->pfnRestart = osSwTmrRestartTimer;
    ops->pfnSetInterval = nullptr;
    ops->pfnQuery = osSwTmrQuery;
    g_uwTimerMaxNum = m_uwMaxTimerNum;
    KRX_IntRestore(intSave);
    *groupId = 0;
    return 0;
}

uint32_t osSwTmrResInit(void)
{
    uint32_t headBytes = OS_SWTMR_WHEEL_SLOTS * (uint32_t)sizeof(KrxListNode);
    KrxListNode *heads = (KrxListNode *)KRX_MemAlloc(OS_MID_TIMER, OS_MEM_SYS_PT, headBytes);
    if (heads == nullptr) {
        return OS_ERRNO_SWTMR_NO_MEMORY;
    }
    memset(heads, 0, headBytes);
    for (uint32_t i = 0; i < OS_SWTMR_WHEEL_SLOTS; i++) {
        osListInit(&heads[i]);
    }
    uint32_t bytes = m_uwMaxTimerNum * (uint32_t)sizeof(SwTmrCB);
    SwTmrCB *array = (SwTmrCB *)KRX_MemAlloc(OS_MID_TIMER, OS_MEM_SYS_PT, bytes);
    if (array == nullptr) {
        // No global has been set yet, so once the heads are given back the group can be created
        // again later.
        uint32_t ret = KRX_MemFree(OS_MID_TIMER, heads);
        if (ret != 0) {
            OS_REPORT_ERROR(ret);
        }
        return OS_ERRNO_SWTMR_NO_MEMORY;
    }
    memset(array, 0, bytes);
    for (uint32_t i = 0; i < m_uwMaxTimerNum; i++) {
        array[i].ucState = OS_SWTMR_STATE_FREE;
        array[i].usIndex = (uint16_t)i;
        // The free list runs in index order through pstNext alone and ends in null, so the first
        // timer created gets index 0.
        array[i].stLink.pstNext = (i + 1 < m_uwMaxTimerNum) ? &array[i + 1].stLink : nullptr;
    }
    g_stSwTmrSortLink.pstSortLink = heads;
    g_stSwTmrSortLink.usCursor = 0;
    m_pstSwTmrFreeList = array;
    g_pstSwtmrCBArray = array;
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwSwTmrCB = (uint32_t)(uintptr_t)array;
        g_pstCdaInfoAddr->usSwTmrNum = (uint16_t)m_uwMaxTimerNum;
    }
    g_pfnSwtmrScanHook = osSwTmrScan;
    g_pfnTickSwTmrScan = osSwTmrScan;
    return 0;
}

// ---- wheel (IRQ masked) ------------------------------------------------------------------

void osSwTmrStart(SwTmrCB *tmr, uint32_t ticks)
{
    // Ticks must be at least 1. Cursor 60 and 70 ticks give 1 turn and slot (60 + 6) mod 64 = 2:
    // the cursor reaches slot 2 after 6 ticks, uses up the turn, and fires the timer 64 ticks
    // later.
    uint32_t turns = ticks / OS_SWTMR_WHEEL_SLOTS;
    // A multiple of 64 lands on the cursor's own slot, which is next visited after 64 ticks. That
    // lap is already one turn, so 64 ticks need 0 further turns and 128 need 1.
    if ((ticks & OS_SWTMR_WHEEL_MASK) == 0) {
        turns--;
    }
    uint32_t slot = (g_stSwTmrSortLink.usCursor + (ticks & OS_SWTMR_WHEEL_MASK)) & OS_SWTMR_WHEEL_MASK;
    tmr->ucState = OS_SWTMR_STATE_RUNNING;
    KrxListNode *head = &g_stSwTmrSortLink.pstSortLink[slot];
    KrxListNode *pos = head->pstNext;
    while (pos != head) {
        SwTmrCB *t = SWTMR_FROM_LINK(pos);
        uint32_t tTurns = osSwTmrTurns(t);
        // Into turns 1, 2 (waits of 1 and 3) a timer with 2 turns goes second: it keeps 2 - 1 = 1,
        // and the timer behind it drops from 2 to 1. Equal waits go behind those already there.
        if (tTurns > turns) {
            osSwTmrSetTurns(t, tTurns - turns);
            break;
        }
        turns -= tTurns;
        pos = pos->pstNext;
    }
    tmr->uwSortVal = (slot << OS_SWTMR_SLOT_SHIFT) | (turns & OS_SWTMR_TURNS_MASK);
    osListAddBefore(pos, &tmr->stLink);
}

// The next timer counted from this one, so it takes over its turns: stopping the first of 1, 2
// leaves 3. The timer must be running, as its slot is read from uwSortVal; the caller sets the new
// state and value.
void osSwTmrStop(SwTmrCB *tmr)
{
    KrxListNode *head = &g_stSwTmrSortLink.pstSortLink[osSwTmrSlot(tmr)];
    if (tmr->stLink.pstNext != head) {
        SwTmrCB *next = SWTMR_FROM_LINK(tmr->stLink.pstNext);
        osSwTmrSetTurns(next, osSwTmrTurns(next) + osSwTmrTurns(tmr));
    }
    osListDelete(&tmr->stLink);
    tmr->stLink.pstNext = nullptr;
    tmr->stLink.pstPrev = nullptr;
}

uint32_t osSwTmrGetRemainTick(const SwTmrCB *tmr)
{
    uint32_t low = osSwTmrLow(tmr);
    if (low == OS_SWTMR_STATE_EXPIRING) {
        return 0;
    }
    if (low != OS_SWTMR_STATE_RUNNING) {
        return tmr->uwSortVal;
    }
    uint32_t slot = osSwTmrSlot(tmr);
    const KrxListNode *head = &g_stSwTmrSortLink.pstSortLink[slot];
    uint32_t turns = 0;
    for (const KrxListNode *p = head->pstNext; p != head; p = p->pstNext) {
        const SwTmrCB *t = SWTMR_FROM_LINK(p);
        turns += osSwTmrTurns(t);
        if (t == tmr) {
            break;
        }
    }
    // A distance of 0 means a full lap of 64. Cursor 60 and slot 2 give -58, then 6; with 1 turn
    // in all up to this timer the result is 64 + 6 = 70.
    int32_t dist = (int32_t)slot - (int32_t)g_stSwTmrSortLink.usCursor;
    if (dist <= 0) {
        dist += (int32_t)OS_SWTMR_WHEEL_SLOTS;
    }
    return turns * OS_SWTMR_WHEEL_SLOTS + (uint32_t)dist;
}

static void osSwTmrFree(SwTmrCB *tmr)
{
    tmr->ucState = OS_SWTMR_STATE_FREE;
    tmr->stLink.pstPrev = nullptr;
    tmr->stLink.pstNext = (m_pstSwTmrFreeList != nullptr) ? &m_pstSwTmrFreeList->stLink : nullptr;
    m_pstSwTmrFreeList = tmr;
}

void osSwTmrScan(void)
{
    // Before the group exists there is no wheel to read.
    if (g_stSwTmrSortLink.pstSortLink == nullptr) {
        return;
    }
    uint32_t intSave = KRX_IntLock();
    g_stSwTmrSortLink.usCursor = (uint16_t)((g_stSwTmrSortLink.usCursor + 1u) & OS_SWTMR_WHEEL_MASK);
    KrxListNode *head = &g_stSwTmrSortLink.pstSortLink[g_stSwTmrSortLink.usCursor];
    KrxListNode expired;
    osListInit(&expired);
    while (!osListEmpty(head)) {
        SwTmrCB *t = SWTMR_FROM_LINK(head->pstNext);
        // Only the first remaining timer loses a turn, because the later ones count from it: 0, 0,
        // 2, 1 fires two timers and leaves 1, 1.
        if (osSwTmrTurns(t) != 0) {
            osSwTmrSetTurns(t, osSwTmrTurns(t) - 1u);
            break;
        }
        osListDelete(&t->stLink);
        t->ucState = OS_SWTMR_STATE_EXPIRING;
        // Expired timers are collected first and run afterwards. A periodic timer of 64 ticks goes
        // back into this same slot with 0 turns and would otherwise fire again in the same scan.
        osListAddTail(&expired, &t->stLink);
    }
    while (!osListEmpty(&expired)) {
        SwTmrCB *t = SWTMR_FROM_LINK(expired.pstNext);
        osListDelete(&t->stLink);
        t->stLink.pstNext = nullptr;
        t->stLink.pstPrev = nullptr;
        // The handler may use the timer operations, even on its own timer: the expiring state
        // keeps them from relinking or freeing it while the scan still needs it.
        KRX_IntRestore(intSave);
        t->pfnHandler(t->usIndex, t->auwArgs[0], t->auwArgs[1], t->auwArgs[2], t->auwArgs[3]);
        intSave = KRX_IntLock();
        // Read only after the handler, so a request made before or during the call takes effect
        // but does not cancel it. A later request replaces an earlier one.
        uint32_t req = t->ucState & OS_SWTMR_REQ_MASK;
        if (req == OS_SWTMR_REQ_DELETE) {
            osSwTmrFree(t);
        } else if (req == OS_SWTMR_REQ_STOP) {
            t->ucState = OS_SWTMR_STATE_CREATED;
            t->uwSortVal = 0;
        } else if (req == OS_SWTMR_REQ_RESTART || t->ucMode == OS_SWTMR_MODE_PERIOD) {
            // The next period counts from the cursor as it stands after the handler, and
            // osSwTmrStart clears the request bits.
            osSwTmrStart(t, t->uwInterval);
        } else {
            t->ucState = OS_SWTMR_STATE_CREATED;
            t->uwSortVal = 0;
        }
    }
    KRX_IntRestore(intSave);
}

// ---- operations -------------------------------------------------------------------------

uint32_t osSwTmrCreateTimer(const TimerCreatePara *param, uint32_t *index)
{
    if (param == nullptr || index == nullptr) {
        return OS_ERRNO_SWTMR_PTR_NULL;
    }
    if (param->uwReserved4 != 0) {
        return OS_ERRNO_SWTMR_RESERVED_NOT_ZERO;
    }
    uint64_t scaled = (uint64_t)param->uwInterval * g_uwTickPerSecond;
    // The interval must make whole ticks: at 100 ticks per second 10 ms is 1 tick, while 15 ms
    // scales to 1500 and is refused.
    if (scaled % 1000u != 0) {
        return OS_ERRNO_SWTMR_INTERVAL_NOT_TICKS;
    }
    uint64_t ticks = scaled / 1000u;
    // The longest interval, 0xffffffff ticks, makes 67108863 turns, which just fills the 26-bit
    // field.
    if (ticks > 0xffffffffull) {
        return OS_ERRNO_SWTMR_INTERVAL_TOO_LONG;
    }
    // An interval of 0 (the generic API refuses it first) would start with
    // turns of 0 - 1, which does not fit the 26-bit field.
    if (ticks == 0) {
        return OS_ERRNO_SWTMR_INTERVAL_NOT_TICKS;
    }
    uint32_t intSave = KRX_IntLock();
    SwTmrCB *t = m_pstSwTmrFreeList;
    if (t == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SWTMR_NO_FREE;
    }
    m_pstSwTmrFreeList = (t->stLink.pstNext != nullptr) ? SWTMR_FROM_LINK(t->stLink.pstNext) : nullptr;
    t->stLink.pstNext = nullptr;
    t->stLink.pstPrev = nullptr;
    t->ucState = OS_SWTMR_STATE_CREATED;
    t->ucMode = (uint8_t)param->uwMode;
    t->uwInterval = (uint32_t)ticks;
    t->uwSortVal = (uint32_t)ticks;
    for (int i = 0; i < 4; i++) {
        t->auwArgs[i] = param->auwArgs[i];
    }
    t->pfnHandler = param->pfnHandler;
    *index = t->usIndex;
    KRX_IntRestore(intSave);
    return 0;
}

// Looks the timer up and masks interrupts; a free timer gives 0x02002e4a.
static uint32_t osSwTmrLockGet(uint32_t index, SwTmrCB **out, uint32_t *intSave)
{
    // On success interrupts are left masked and the caller must restore them from intSave; on
    // failure they are as before. Without a group the count is 0, so no index gets as far as the
    // null array.
    if (index >= m_uwMaxTimerNum) {
        return OS_ERRNO_SWTMR_ID_INVALID;
    }
    *intSave = KRX_IntLock();
    SwTmrCB *t = &g_pstSwtmrCBArray[index];
    if (osSwTmrLow(t) == OS_SWTMR_STATE_FREE) {
        KRX_IntRestore(*intSave);
        return OS_ERRNO_SWTMR_NOT_CREATED;
    }
    *out = t;
    return 0;
}

uint32_t osSwTmrStartTimer(uint32_t index)
{
    SwTmrCB *t;
    uint32_t intSave;
    uint32_t ret = osSwTmrLockGet(index, &t, &intSave);
    if (ret != 0) {
        return ret;
    }
    switch (osSwTmrLow(t)) {
        case OS_SWTMR_STATE_RUNNING:
            break;
        case OS_SWTMR_STATE_EXPIRING:
            t->ucState = OS_SWTMR_STATE_EXPIRING | OS_SWTMR_REQ_RESTART;
            break;
        default:
            // A stopped timer goes on with what was left: 100 ticks stopped after 30 start again
            // with 70. After a one-shot expiry the value is 0 and the whole interval is used.
            osSwTmrStart(t, t->uwSortVal != 0 ? t->uwSortVal : t->uwInterval);
            break;
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t osSwTmrStopTimer(uint32_t index)
{
    SwTmrCB *t;
    uint32_t intSave;
    uint32_t ret = osSwTmrLockGet(index, &t, &intSave);
    if (ret != 0) {
        return ret;
    }
    switch (osSwTmrLow(t)) {
        case OS_SWTMR_STATE_RUNNING: {
            // Read before unlinking, because the sum walks the slot list and needs the packed
            // uwSortVal. The result is at least 1, so it cannot be mistaken for the 0 marker.
            uint32_t remain = osSwTmrGetRemainTick(t);
            osSwTmrStop(t);
            t->ucState = OS_SWTMR_STATE_CREATED;
            t->uwSortVal = remain;
            break;
        }
        case OS_SWTMR_STATE_EXPIRING:
            t->ucState = OS_SWTMR_STATE_EXPIRING | OS_SWTMR_REQ_STOP;
            break;
        default:
            ret = OS_ERRNO_SWTMR_NOT_STARTED;
            break;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t osSwTmrRestartTimer(uint32_t index)
{
    SwTmrCB *t;
    uint32_t intSave;
    uint32_t ret = osSwTmrLockGet(index, &t, &intSave);
    if (ret != 0) {
        return ret;
    }
    if (osSwTmrLow(t) == OS_SWTMR_STATE_EXPIRING) {
        t->ucState = OS_SWTMR_STATE_EXPIRING | OS_SWTMR_REQ_RESTART;
    } else {
        // Starting links the timer anew, so it must leave its old slot first. Unlike a start, a
        // restart takes the whole interval even after a stop.
        if (osSwTmrLow(t) == OS_SWTMR_STATE_RUNNING) {
            osSwTmrStop(t);
        }
        osSwTmrStart(t, t->uwInterval);
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t osSwTmrDeleteTimer(uint32_t index)
{
    SwTmrCB *t;
    uint32_t intSave;
    uint32_t ret = osSwTmrLockGet(index, &t, &intSave);
    if (ret != 0) {
        return ret;
    }
    if (osSwTmrLow(t) == OS_SWTMR_STATE_EXPIRING) {
        // The scan still reads this timer after its handler returns, so freeing it here could hand
        // it to a new owner too early.
        t->ucState = OS_SWTMR_STATE_EXPIRING | OS_SWTMR_REQ_DELETE;
    } else {
        if (osSwTmrLow(t) == OS_SWTMR_STATE_RUNNING) {
            osSwTmrStop(t);
        }
        osSwTmrFree(t);
    }
    KRX_IntRestore(intSave);
    return 0;
}

static uint32_t osSwTmrTicksToMs(uint32_t ticks)
{
    // No tick rate: the conversion would divide by zero.
    if (g_uwTickPerSecond == 0) {
        return 0;
    }
    // Rounds up, so a timer with one tick left does not read as 0 ms: at 300 ticks per second 1
    // tick gives 1299 / 300 = 4.
    return (uint32_t)(((uint64_t)ticks * 1000u + g_uwTickPerSecond - 1u) / g_uwTickPerSecond);
}

uint32_t osSwTmrQuery(uint32_t index, uint32_t *ms)
{
    if (ms == nullptr) {
        return OS_ERRNO_SWTMR_PTR_NULL;
    }
    SwTmrCB *t;
    uint32_t intSave;
    uint32_t ret = osSwTmrLockGet(index, &t, &intSave);
    if (ret != 0) {
        return ret;
    }
    uint32_t ticks = osSwTmrGetRemainTick(t);
    KRX_IntRestore(intSave);
    *ms = osSwTmrTicksToMs(ticks);
    return 0;
}

uint32_t KRX_SwTmrStatInfoGet(SwTmrStatInfo *info)
{
    if (info == nullptr) {
        return OS_ERRNO_SWTMR_PTR_NULL;
    }
    // Without a group the count is 0 and nothing is counted.
    uint32_t intSave = KRX_IntLock();
    uint32_t freeNum = 0;
    uint32_t running = 0;
    for (uint32_t i = 0; i < m_uwMaxTimerNum; i++) {
        // A created but stopped timer counts as used, not as running; one that is expiring counts
        // as running.
        uint32_t low = osSwTmrLow(&g_pstSwtmrCBArray[i]);
        if (low == OS_SWTMR_STATE_FREE) {
            freeNum++;
        } else if (low == OS_SWTMR_STATE_RUNNING || low == OS_SWTMR_STATE_EXPIRING) {
            running++;
        }
    }
    KRX_IntRestore(intSave);
    info->uwUsedNum = m_uwMaxTimerNum - freeNum;
    info->uwFreeNum = freeNum;
    info->uwRunningNum = running;
    return 0;
}

uint32_t KRX_SwTmrInfoGet(uint32_t index, SwTmrInfo *info)
{
    if (index >= m_uwMaxTimerNum) {
        return OS_ERRNO_SWTMR_ID_INVALID;
    }
    if (info == nullptr) {
        return OS_ERRNO_SWTMR_PTR_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    const SwTmrCB *t = &g_pstSwtmrCBArray[index];
    info->ucState = (uint8_t)osSwTmrLow(t);
    info->uwMode = t->ucMode;
    // No tick rate: the conversion would divide by zero.
    info->uwInterval = g_uwTickPerSecond ? (uint32_t)((uint64_t)t->uwInterval * 1000u / g_uwTickPerSecond) : 0u;
    // Free timers are accepted here, unlike in osSwTmrQuery. One may still hold the slot and turns
    // of its last run in uwSortVal, which are not ticks left, so it reports 0.
    uint32_t remain = (info->ucState == OS_SWTMR_STATE_FREE) ? 0u : osSwTmrGetRemainTick(t);
    info->pfnHandler = t->pfnHandler;
    KRX_IntRestore(intSave);
    info->uwRemain = osSwTmrTicksToMs(remain);
    return 0;
}
