// Software interrupts.
#include "rtos/krx_swi.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_task.h"

// Keeps software interrupts in a fixed array of control blocks and runs their handlers to
// completion, highest priority first. An activation either runs a SWI at once on top of a
// lower-priority one, or queues it on its priority's list and sets OS_FLG_SWI_REQ, after which
// osSwiSchedule picks it up. A block sits on at most one list, free or ready, through stReadyLink.
// Once set up, lists and flags change with interrupts masked, while handlers run unmasked.
// osSwiRegister sets the count that osSwiInit allocates, so it comes first.
SwiCB *g_stSwiData;
uint16_t g_usSwiMaxNum;
KrxListNode g_astSwiReadyList[OS_SWI_PRIORITY_NUM];
volatile uint32_t g_vuwSwiRdy;
SwiCB *g_pstSwiActive;
// One past the lowest priority, 15, so nothing is held back: a SWI is taken only when its priority
// number is below this level.
uint16_t g_usSwiPriorityLevel = OS_SWI_PRIORITY_NUM;
KrxListNode g_stSwiFreeList;
// Index 255 lies beyond the largest possible array of 126 blocks, so KRX_SwiDelete takes no real
// SWI for the idle one until osSwiActivate stores its id.
uint32_t g_uwIdleSwiID = 0xffff;

SwiNameAddFunc g_pfnSwiNameAdd;
SwiNameDelFunc g_pfnSwiNameDel;
void (*g_pfnSwiIdleEntry)(uint32_t);
void (*g_pfnSwiCoreSleep)(void);
SwiActiveFunc g_pfnSwiActive;
McSwiActiveFunc g_pfnMcSwiActive = osMcSwiActNullHandler;

static uint16_t s_usSwiBlockNum;       // blocks in the array

#define SWI_FROM_READY(node) KRX_LIST_ENTRY(node, SwiCB, stReadyLink)
#define SWI_INDEX(id)        ((id) & 0xffu)
#define SWI_OTHER_CORE(id)   (((id) >> 8) != g_ucLocalCoreID)

// The leading-zero count of the ready mask is the highest ready priority. __builtin_clz is
// undefined for 0, so an empty mask gives 32, which fails the range check in osSwiRdyPop.
static inline uint32_t osClz(uint32_t v) { return v ? (uint32_t)__builtin_clz(v) : 32u; }

uint32_t osMcSwiActNullHandler(uint32_t, uint32_t)
{
    return OS_ERRNO_SWI_MC_NOT_SUPPORT;
}

static void osSwiIdleBody(uint32_t)
{
    osSwiIdlBGD(0, 0, 0);
}

uint32_t osSwiRegister(const SwiModConfig *cfg)
{
    if (cfg->uwSwiMaxNum == 0 || cfg->uwSwiMaxNum > OS_SWI_MAX_NUM) {
        return OS_ERRNO_SWI_MAXNUM_INVALID;
    }
    g_usSwiMaxNum = (uint16_t)cfg->uwSwiMaxNum;
    g_pfnSwiIdleEntry = osSwiIdleBody;
    return 0;
}

uint32_t osSwiInit(void)
{
    uint32_t count = g_usSwiMaxNum;
    // Without tasks the idle loop runs as a SWI, created by osSwiActivate, and needs a block
    // beyond the configured count: 10 configured gives 11.
    if (g_stTskModConfig.uwTskMaxNum == 0) {
        count++;
    }
    g_uwThreadNum += count;
    SwiCB *array = (SwiCB *)KRX_MemAllocAlign(OS_MID_SWI, 0, count * (uint32_t)sizeof(SwiCB), 2);
    if (array == nullptr) {
        return OS_ERRNO_SWI_NO_MEMORY;
    }
    memset(array, 0, count * sizeof(SwiCB));
    g_stSwiData = array;
    s_usSwiBlockNum = (uint16_t)count;
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwSwiCB = (uint32_t)(uintptr_t)array;
        g_pstCdaInfoAddr->usSwiNum = (uint16_t)count;
    }
    osListInit(&g_stSwiFreeList);
    for (uint32_t i = 0; i < count; i++) {
        SwiCB *swi = &array[i];
        swi->usPriority = OS_SWI_FREE_PRIORITY;
        osListInit(&swi->stMsgList);
        swi->uwSwiID = i | ((uint32_t)g_ucLocalCoreID << 8);
        // Blocks enter at the head and KRX_SwiCreate takes from the tail, so the first creation
        // gets index 0, and a deleted block is reused only after those that were already free.
        osListAddHead(&g_stSwiFreeList, &swi->stReadyLink);
    }
    for (uint32_t p = 0; p < OS_SWI_PRIORITY_NUM; p++) {
        osListInit(&g_astSwiReadyList[p]);
    }
    g_vuwSwiRdy = 0;
    g_pstSwiActive = nullptr;
    g_vuwUniFlag &= ~(OS_FLG_SWI_ACTIVE | OS_FLG_SWI_REQ);
    g_pfnSwiActive = KRX_SwiActivate;
    (void)osHookChgHandlerReg(OS_HOOK_SWI_ENTRY, osSwiHookChange);
    (void)osHookChgHandlerReg(OS_HOOK_SWI_EXIT, osSwiHookChange);
    return 0;
}

uint32_t osSwiBlockNum(void)
{
    return s_usSwiBlockNum;
}

uint32_t osSwiHookChange(uint32_t kind, uintptr_t arg)
{
    uint32_t intSave = KRX_IntLock();
    if (arg == OS_HOOK_CHG_FIRST_ADD) {
        g_vuwUniFlag |= OS_FLG_SWI_HOOK;
    } else {
        uint32_t other = (kind == OS_HOOK_SWI_ENTRY) ? OS_HOOK_SWI_EXIT : OS_HOOK_SWI_ENTRY;
        // Entry and exit hooks share one flag, which makes osSwiRun take the hooked path, so it
        // must stay while the other kind still has a hook.
        if (osMhookCount(other) == 0) {
            g_vuwUniFlag &= ~OS_FLG_SWI_HOOK;
        }
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t *osSwiLastErrAddr(void)
{
    if ((g_vuwUniFlag & OS_FLG_SWI_ACTIVE) == 0 || g_pstSwiActive == nullptr) {
        return nullptr;
    }
    return &g_pstSwiActive->uwLastError;
}

// ---- ready lists (IRQ masked) -----------------------------------------------------

static void osSwiQueue(SwiCB *swi)
{
    // Activations made while a SWI is queued merge into one run; linking it twice would corrupt
    // the list.
    if (swi->usStatus & OS_SWI_STATUS_QUEUED) {
        return;
    }
    uint32_t prio = swi->usPriority;
    osListAddTail(&g_astSwiReadyList[prio], &swi->stReadyLink);
    // Priority 0 is bit 31. Priority 3 sets 0x10000000, whose leading-zero count is 3 again.
    g_vuwSwiRdy |= 0x80000000u >> prio;
    swi->usStatus |= OS_SWI_STATUS_QUEUED;
}

void osSwiUnready(SwiCB *swi)
{
    if ((swi->usStatus & OS_SWI_STATUS_QUEUED) == 0) {
        return;
    }
    uint32_t prio = swi->usPriority;
    osListDelete(&swi->stReadyLink);
    swi->usStatus &= (uint16_t)~OS_SWI_STATUS_QUEUED;
    if (osListEmpty(&g_astSwiReadyList[prio])) {
        g_vuwSwiRdy &= ~(0x80000000u >> prio);
    }
}

// Takes a queued SWI off its ready list to run it: the pending bit goes when
// no SWI is ready any more.
static void osSwiUnqueueToRun(SwiCB *swi)
{
    osSwiUnready(swi);
    if (g_vuwSwiRdy == 0) {
        g_vuwUniFlag &= ~OS_FLG_SWI_REQ;
    }
}

// Takes the oldest SWI of the highest ready priority when that priority is
// above `limit` (numerically below it).
static SwiCB *osSwiRdyPop(uint32_t limit)
{
    // With priorities 3 and 5 ready the mask is 0x14000000 and the count is 3: a limit of 4 or
    // more takes that SWI, while a limit of 3 takes none.
    uint32_t prio = osClz(g_vuwSwiRdy);
    if (prio >= OS_SWI_PRIORITY_NUM || prio >= limit) {
        return nullptr;
    }
    SwiCB *swi = SWI_FROM_READY(g_astSwiReadyList[prio].pstNext);
    osSwiUnqueueToRun(swi);
    return swi;
}

// Runs one SWI between its entry and exit hooks.
static void osSwiHookDispatcher(SwiCB *swi)
{
    osMhookCall1(OS_HOOK_SWI_ENTRY, swi->uwSwiID);
    swi->pfnHandler(swi->uwInitValue);
    osMhookCall1(OS_HOOK_SWI_EXIT, swi->uwSwiID);
}

// Runs one SWI; called and returns with IRQ masked.
static void osSwiRun(SwiCB *swi)
{
    // The caller has already taken the block off its ready list. g_pstSwiActive and
    // OS_FLG_SWI_ACTIVE still describe this SWI on return, and osSwiNest puts the interrupted one
    // back.
    g_pstSwiActive = swi;
    swi->usStatus = OS_SWI_STATUS_CREATED | OS_SWI_STATUS_RUNNING;
    // The value is latched and reset before interrupts are unmasked, so KRX_SwiInc or KRX_SwiOr
    // calls made while the handler runs count towards the next run, and KRX_SwiValueGet keeps
    // returning the value this run started with.
    swi->uwLatched = swi->uwValue;
    swi->uwValue = swi->uwInitValue;
    g_vuwUniFlag |= OS_FLG_SWI_ACTIVE;
    (void)KRX_IntUnLock();
    if (g_vuwUniFlag & OS_FLG_SWI_HOOK) {
        osSwiHookDispatcher(swi);
    } else {
        swi->pfnHandler(swi->uwInitValue);
    }
    (void)KRX_IntLock();
    // Only the running bit is cleared: the SWI may have been activated again meanwhile, and its
    // queued bit must survive.
    swi->usStatus &= (uint16_t)~OS_SWI_STATUS_RUNNING;
}

// Runs ready SWIs above the interrupted one (if any) and below the lock level,
// then makes the interrupted SWI active again.
static void osSwiNest(SwiCB *interrupted)
{
    for (;;) {
        // Both bounds are worked out again on each pass, since a handler may have changed the lock
        // level. With priority 5 interrupted and level 16 the limit is 5, so 0 to 4 may run; at
        // level 3 only 0 to 2 may.
        uint32_t limit = g_usSwiPriorityLevel;
        if (interrupted != nullptr && interrupted->usPriority < limit) {
            limit = interrupted->usPriority;
        }
        SwiCB *swi = osSwiRdyPop(limit);
        if (swi == nullptr) {
            break;
        }
        osSwiRun(swi);
    }
    g_pstSwiActive = interrupted;
    if (interrupted == nullptr) {
        g_vuwUniFlag &= ~OS_FLG_SWI_ACTIVE;
    }
}

void osSwiSchedule(void)
{
    // The request flag stays set while a SWI is queued, so one held back by the lock level or by a
    // running SWI gets another chance at a later call.
    if ((g_vuwUniFlag & (OS_FLG_SWI_ENABLE | OS_FLG_SWI_REQ)) != (OS_FLG_SWI_ENABLE | OS_FLG_SWI_REQ)) {
        return;
    }
    SwiCB *interrupted = (g_vuwUniFlag & OS_FLG_SWI_ACTIVE) ? g_pstSwiActive : nullptr;
    osSwiNest(interrupted);
}

// ---- creation and deletion -----------------------------------------------------------

uint32_t KRX_SwiCreate(uint32_t *id, const SwiInitParam *param)
{
    if (id == nullptr || param == nullptr) {
        return OS_ERRNO_SWI_PTR_NULL;
    }
    if (param->pfnHandler == nullptr) {
        return OS_ERRNO_SWI_ENTRY_NULL;
    }
    if (param->usPriority >= OS_SWI_PRIORITY_NUM) {
        return OS_ERRNO_SWI_PRIORITY_INVALID;
    }
    if (param->pcName == nullptr || param->pcName[0] == '\0') {
        return OS_ERRNO_SWI_NAME_EMPTY;
    }
    uint32_t intSave = KRX_IntLock();
    // Before init the free list is not set up: reading it would follow null links.
    if (g_stSwiData == nullptr || osListEmpty(&g_stSwiFreeList)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SWI_NO_FREE_CB;
    }
    SwiCB *swi = SWI_FROM_READY(g_stSwiFreeList.pstPrev);
    osListDelete(&swi->stReadyLink);
    if (g_pfnSwiNameAdd != nullptr) {
        uint32_t ret = g_pfnSwiNameAdd(swi->uwSwiID, param->pcName);
        if (ret != 0) {
            osListAddHead(&g_stSwiFreeList, &swi->stReadyLink);
            KRX_IntRestore(intSave);
            return ret;
        }
    }
    swi->pfnHandler = param->pfnHandler;
    swi->usStatus = OS_SWI_STATUS_CREATED;
    swi->usPriority = param->usPriority;
    swi->usPriorityCopy = param->usPriority;
    swi->uwValue = param->uwInitValue;
    swi->uwLatched = param->uwInitValue;
    swi->uwInitValue = param->uwInitValue;
    swi->uwMsgNum = 0;
    swi->uwLastError = 0;
    osListInit(&swi->stMsgList);
    *id = swi->uwSwiID;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_SwiDelete(uint32_t id)
{
    if (SWI_OTHER_CORE(id) || SWI_INDEX(id) >= s_usSwiBlockNum) {
        return OS_ERRNO_SWI_ID_INVALID;
    }
    if (id == g_uwIdleSwiID) {
        return OS_ERRNO_SWI_DELETE_IDLE;
    }
    SwiCB *swi = &g_stSwiData[SWI_INDEX(id)];
    uint32_t intSave = KRX_IntLock();
    if ((swi->usStatus & OS_SWI_STATUS_CREATED) == 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SWI_NOT_CREATED;
    }
    if (swi->usStatus & OS_SWI_STATUS_RUNNING) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SWI_DELETE_RUNNING;
    }
    if (swi->uwMsgNum != 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SWI_DELETE_MSG_NONZERO;
    }
    // The block must leave its ready list first, as the free list uses the same link. A pending
    // run is dropped with it.
    osSwiUnready(swi);
    swi->usStatus = 0;
    swi->usPriority = OS_SWI_FREE_PRIORITY;
    swi->pfnHandler = nullptr;
    osListAddHead(&g_stSwiFreeList, &swi->stReadyLink);
    // Still masked: a creation taken at the unmask may reuse the block and
    // register its name under this id.
    if (g_pfnSwiNameDel != nullptr) {
        g_pfnSwiNameDel(id);
    }
    KRX_IntRestore(intSave);
    return 0;
}

// ---- activation -------------------------------------------------------------------------

// Activates a created SWI (IRQ masked).
static uint32_t osSwiActivateLocked(SwiCB *swi)
{
    // In a hardware interrupt, a tick or a switch hook the SWI is only queued, whatever its
    // priority; osSwiSchedule runs it later.
    if (g_vuwUniFlag & (OS_FLG_HWI_ACTIVE | OS_FLG_TICK_ACTIVE | OS_FLG_SWITCH_HOOK)) {
        osSwiQueue(swi);
        g_vuwUniFlag |= OS_FLG_SWI_REQ;
        return 0;
    }
    SwiCB *running = (g_vuwUniFlag & OS_FLG_SWI_ACTIVE) ? g_pstSwiActive : nullptr;
    // A higher-priority SWI runs right here, before the activating call returns. The strict
    // comparison keeps one of equal priority queued. It also stops a handler from being entered
    // again while it is running or preempted, since preempted SWIs have still larger priority
    // numbers.
    if (running != nullptr && running->usPriority > swi->usPriority &&
        swi->usPriority < g_usSwiPriorityLevel) {
        if (swi->usStatus & OS_SWI_STATUS_QUEUED) {
            osSwiUnqueueToRun(swi);
        }
        osSwiRun(swi);
        osSwiNest(running);
        return 0;
    }
    osSwiQueue(swi);
    g_vuwUniFlag |= OS_FLG_SWI_REQ;
    // The trap is taken only from a task, with SWIs enabled and the level open; otherwise the SWI
    // stays queued. The request is set beforehand because osSwiSchedule returns at once without
    // it.
    if (running == nullptr && osIsTaskContext() && swi->usPriority < g_usSwiPriorityLevel &&
        (g_vuwUniFlag & OS_FLG_SWI_ENABLE)) {
        _osSwiTrap();
    }
    return 0;
}

uint32_t KRX_SwiActivate(uint32_t id)
{
    if (SWI_OTHER_CORE(id)) {
        return g_pfnMcSwiActive(OS_SWI_MC_OP_ACTIVATE, id);
    }
    if (SWI_INDEX(id) >= s_usSwiBlockNum) {
        return OS_ERRNO_SWI_ACTIVATE_ID_INVALID;
    }
    SwiCB *swi = &g_stSwiData[SWI_INDEX(id)];
    uint32_t intSave = KRX_IntLock();
    if ((swi->usStatus & OS_SWI_STATUS_CREATED) == 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SWI_ACTIVATE_NOT_CREATED;
    }
    uint32_t ret = osSwiActivateLocked(swi);
    KRX_IntRestore(intSave);
    return ret;
}

enum SwiValueOp { SWI_OP_INC, SWI_OP_DEC, SWI_OP_OR, SWI_OP_ANDN };

// Increment and OR always activate, even if OR changes no bit; decrement and AND-NOT activate only
// when they leave 0. The new value must be stored before activation, because osSwiRun may latch it
// at once.
static uint32_t osSwiValueOp(uint32_t id, SwiValueOp op, uint32_t mask, uint32_t errId, uint32_t errNotCreated)
{
    if (SWI_OTHER_CORE(id)) {
        if (op == SWI_OP_INC) {
            return g_pfnMcSwiActive(OS_SWI_MC_OP_INC, id);
        }
        if (op == SWI_OP_DEC) {
            return g_pfnMcSwiActive(OS_SWI_MC_OP_DEC, id);
        }
        return errId;
    }
    if (SWI_INDEX(id) >= s_usSwiBlockNum) {
        return errId;
    }
    SwiCB *swi = &g_stSwiData[SWI_INDEX(id)];
    uint32_t intSave = KRX_IntLock();
    if ((swi->usStatus & OS_SWI_STATUS_CREATED) == 0) {
        KRX_IntRestore(intSave);
        return errNotCreated;
    }
    uint32_t old = swi->uwValue;
    bool activate = true;
    switch (op) {
    case SWI_OP_INC:
        swi->uwValue = old + 1u;
        break;
    case SWI_OP_OR:
        swi->uwValue = old | mask;
        break;
    case SWI_OP_DEC:
        // A count of 0 is left alone and the call still succeeds. From an initial value of 3,
        // three decrements give 2, 1 and 0; the last activates the SWI, and its run sets the value
        // back to 3.
        if (old == 0) {
            activate = false;
        } else {
            swi->uwValue = old - 1u;
            activate = (swi->uwValue == 0);
        }
        break;
    case SWI_OP_ANDN:
        swi->uwValue = old & ~mask;
        // From 0x5, clearing 0x1 leaves 0x4 and nothing runs; clearing 0x4 then gives 0 and
        // activates. A value that was 0 already activates too.
        activate = (swi->uwValue == 0);
        break;
    }
    uint32_t ret = 0;
    if (activate) {
        ret = osSwiActivateLocked(swi);
        if (ret != 0) {
            swi->uwValue = old;
        }
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_SwiInc(uint32_t id)
{
    return osSwiValueOp(id, SWI_OP_INC, 0, OS_ERRNO_SWI_INC_ID_INVALID, OS_ERRNO_SWI_INC_NOT_CREATED);
}

uint32_t KRX_SwiDec(uint32_t id)
{
    return osSwiValueOp(id, SWI_OP_DEC, 0, OS_ERRNO_SWI_DEC_ID_INVALID, OS_ERRNO_SWI_DEC_NOT_CREATED);
}

uint32_t KRX_SwiOr(uint32_t id, uint32_t mask)
{
    return osSwiValueOp(id, SWI_OP_OR, mask, OS_ERRNO_SWI_OR_ID_INVALID, OS_ERRNO_SWI_OR_NOT_CREATED);
}

uint32_t KRX_SwiAndn(uint32_t id, uint32_t mask)
{
    return osSwiValueOp(id, SWI_OP_ANDN, mask, OS_ERRNO_SWI_ANDN_ID_INVALID, OS_ERRNO_SWI_ANDN_NOT_CREATED);
}

// ---- queries ---------------------------------------------------------------------------

uint32_t KRX_SwiValueGet(void)
{
    if ((g_vuwUniFlag & OS_FLG_SWI_ACTIVE) == 0 || g_pstSwiActive == nullptr) {
        return 0xffffffffu;
    }
    return g_pstSwiActive->uwLatched;
}

// The block of an id; none before init or past the array, which would be read outside it.
static SwiCB *osSwiLookup(uint32_t id)
{
    if (SWI_OTHER_CORE(id) || SWI_INDEX(id) >= s_usSwiBlockNum || g_stSwiData == nullptr) {
        return nullptr;
    }
    return &g_stSwiData[SWI_INDEX(id)];
}

// A free block inside the array is not refused: it reads back status 0, and its priority is
// OS_SWI_FREE_PRIORITY.
uint16_t KRX_SwiStatusGet(uint32_t id)
{
    SwiCB *swi = osSwiLookup(id);
    return swi ? swi->usStatus : (uint16_t)0xffff;
}

uint16_t KRX_SwiPriorityGet(uint32_t id)
{
    SwiCB *swi = osSwiLookup(id);
    return swi ? swi->usPriority : (uint16_t)0xffff;
}

uint32_t KRX_SwiMsgNumGet(uint32_t id)
{
    SwiCB *swi = osSwiLookup(id);
    return swi ? swi->uwMsgNum : 0xffffffffu;
}

uint32_t KRX_SwiInfoGet(uint32_t id, SwiInfo *info)
{
    SwiCB *swi = osSwiLookup(id);
    if (swi == nullptr) {
        return OS_ERRNO_SWI_INFO_ID_INVALID;
    }
    if (info == nullptr) {
        return OS_ERRNO_SWI_INFO_PTR_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    info->usStatus = swi->usStatus;
    info->usPriority = swi->usPriority;
    info->uwMsgNum = swi->uwMsgNum;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_SwiSelf(uint32_t *id)
{
    if (id == nullptr) {
        return OS_ERRNO_SWI_SELF_PTR_NULL;
    }
    if ((g_vuwUniFlag & OS_FLG_SWI_ACTIVE) == 0 || g_pstSwiActive == nullptr) {
        return OS_ERRNO_SWI_SELF_NOT_IN_SWI;
    }
    *id = g_pstSwiActive->uwSwiID;
    return 0;
}

// ---- lock level ---------------------------------------------------------------------------

uint32_t KRX_SwiDisable(void)
{
    // Returns the level to hand back to KRX_SwiEnable, so pairs can nest: from 16, the outer call
    // returns 16 and the inner one 0. The inner enable with 0 still lets nothing run; the outer
    // one with 16 opens all priorities.
    uint32_t intSave = KRX_IntLock();
    uint32_t prev = g_usSwiPriorityLevel;
    if (g_vuwUniFlag & OS_FLG_BGD_ACTIVE) {
        g_vuwUniFlag &= ~OS_FLG_SWI_ENABLE;
        g_usSwiPriorityLevel = 0;
    }
    KRX_IntRestore(intSave);
    return prev;
}

void KRX_SwiEnable(uint32_t level)
{
    if (level > OS_SWI_PRIORITY_NUM) {
        return;
    }
    uint32_t intSave = KRX_IntLock();
    if ((g_vuwUniFlag & OS_FLG_BGD_ACTIVE) == 0) {
        KRX_IntRestore(intSave);
        return;
    }
    g_usSwiPriorityLevel = (uint16_t)level;
    g_vuwUniFlag |= OS_FLG_SWI_ENABLE;
    // SWIs queued while locked are served now: after an interrupt, tick or switch hook by the
    // pending request, from a SWI by nesting above it, otherwise by the trap, which is skipped
    // when the highest ready priority is still outside the level.
    if (g_vuwSwiRdy != 0) {
        g_vuwUniFlag |= OS_FLG_SWI_REQ;
        if ((g_vuwUniFlag & (OS_FLG_HWI_ACTIVE | OS_FLG_TICK_ACTIVE | OS_FLG_SWITCH_HOOK)) == 0) {
            if (g_vuwUniFlag & OS_FLG_SWI_ACTIVE) {
                osSwiNest(g_pstSwiActive);
            } else if (osClz(g_vuwSwiRdy) < level) {
                _osSwiTrap();
            }
        }
    }
    KRX_IntRestore(intSave);
}

// ---- SWI-only start -------------------------------------------------------------------------

void osSwiIdlBGD(uint32_t, uint32_t, uint32_t)
{
    KrxHookFunc prefix = (KrxHookFunc)osShookGet(OS_HOOK_IDLE_PREFIX);
    if (prefix != nullptr) {
        prefix();
    }
    // Never returns. Running at priority 15, it gives way to priorities 0 to 14 only; another SWI
    // of priority 15 activated meanwhile stays queued.
    for (;;) {
        osMhookCall0(OS_HOOK_IDLE);
        if (g_pfnSwiCoreSleep != nullptr) {
            g_pfnSwiCoreSleep();
        }
        osPortIdleWait();
    }
}

uint32_t osSwiActivate(void)
{
    char name[16];
    osIdleNameMake(name, "IdlSwiC_");

    SwiInitParam param;
    memset(&param, 0, sizeof(param));
    param.pfnHandler = g_pfnSwiIdleEntry;
    param.usPriority = OS_SWI_PRIORITY_NUM - 1u;
    param.uwInitValue = 0;
    param.pcName = name;
    uint32_t id;
    uint32_t ret = KRX_SwiCreate(&id, &param);
    if (ret != 0) {
        return ret;
    }
    g_uwIdleSwiID = id;
    (void)KRX_IntLock();
    // Interrupts are not unmasked again here: control leaves through osPortFirstSwiSwitch, and
    // reaching the return below is itself reported as an error.
    osSwiQueue(&g_stSwiData[SWI_INDEX(id)]);
    g_vuwUniFlag |= OS_FLG_BGD_ACTIVE | OS_FLG_SWI_REQ;
    osMhookCall0(OS_HOOK_FIRST_SWITCH);
    osPortFirstSwiSwitch();
    return OS_ERRNO_SWI_ACTIVATE_RETURN;
}
