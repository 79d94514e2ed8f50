// Tasks and the scheduler.
#include "rtos/krx_task.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_tick.h"

// Runs the tasks of one core: it creates them, keeps the runnable ones in a list for each
// priority, and finds the next through a two-level bitmap. The running task stays on its ready
// list, so blocking means leaving that list, joining a wait or delay list and calling the
// scheduler. osTskScheduleLocked requests a switch and osTskSwitchTail carries it out. Interrupt
// code shares the lists, bitmap and status bits, so they are changed with IRQ masked.
// osTskRegister must come before osTskInit, which builds the blocks that creation needs.
TaskCB *g_pstTskCBArray;
uint32_t g_uwTskMaxNum;
uint32_t g_uwTskBaseID;
TaskCB *g_pRunningTask;
TaskCB *g_pHighestTask;
volatile uint16_t g_usTaskLock;
uint32_t g_uwIdleTaskID = OS_TSK_INVALID_ID;
TskModConfig g_stTskModConfig;
uint32_t g_uwTskNum;

TskNameAddFunc g_pfnTskNameAdd;
TskNameDelFunc g_pfnTskNameDel;
TskNameGetFunc g_pfnTskNameGet;
TskPriorCheckFunc g_pfnTskPriorCheck;
TskMsgDelFunc g_pfnTaskMsgDel;
TskMcSemForgetFunc g_pfnTskMcSemForget;
TskMonClearFunc g_pfnTskMonClear;
TaskEntryFunc g_pfnTskIdleEntry = osTskIdle;
void (*g_pfnTskCoreSleep)(void);

// Scheduler state.
static KrxListNode s_astReadyList[OS_TSK_PRIORITY_NUM];
static uint32_t s_uwReadyGroup;          // bit (31 - g): group g has a ready task
static uint32_t s_auwReadyChild[2];      // bit (31 - p % 32): priority p has a ready task
static KrxListNode s_stDelayList;        // sorted by wake-up tick (delay links)
static KrxListNode s_stFreeList;         // unused blocks (wait links)
// A task that deletes itself is still running on its own stack, so its block and stack wait here
// until a later osTaskCreateOnly releases them.
static KrxListNode s_stRecycleList;      // blocks of self-deleted tasks (wait links)
static bool s_bRegistered;

// Optional task-stack area: its free blocks in address order, each block's
// record {address, size, previous, next} at the block's start.
struct TskStackBlock {
    uint32_t uwAddr;
    uint32_t uwSize;
    TskStackBlock *pstPrev;
    TskStackBlock *pstNext;
};
static_assert(sizeof(TskStackBlock) <= OS_TSK_STACK_ALIGN, "a free block's record fits its smallest block");
static TskStackBlock *s_pstStackFree;
static uint32_t s_uwStackAreaStart;
static uint32_t s_uwStackAreaEnd;
static void osTskStackAreaInit(void);

#define TSK_FROM_WAIT(node)  KRX_LIST_ENTRY(node, TaskCB, stWaitLink)
#define TSK_FROM_DELAY(node) KRX_LIST_ENTRY(node, TaskCB, stDelayLink)

static inline uint32_t osClz(uint32_t v) { return v ? (uint32_t)__builtin_clz(v) : 32u; }

// The block after the last slot stands in as the running task during start-up and after a task has
// deleted itself, so the next switch has somewhere to save the outgoing context. g_uwTskMaxNum
// does not count it.
static inline TaskCB *osTskSpare(void) { return &g_pstTskCBArray[g_uwTskMaxNum]; }
// Until the idle task is created its id holds no task's id, and no id is the idle task.
static inline bool osTskIsIdle(uint32_t id) { return id == g_uwIdleTaskID && osTskIdValid(id); }

// ---------------------------------------------------------------------------------
// Ready lists, bitmap, delay list (all called with IRQ masked)

// Marks a task ready: status bit and the priority's bits in the two-level bitmap.
static inline void osTskReadyMark(TaskCB *tcb)
{
    uint32_t prio = tcb->usPriority;
    tcb->usStatus |= OS_TSK_READY;
    // Priority 37 is group 1, bit 5: the group word gets 0x40000000 and s_auwReadyChild[1] gets
    // 0x04000000. Bits are numbered from the top so that a leading-zero count finds the lowest
    // priority number.
    s_uwReadyGroup |= 0x80000000u >> (prio >> 5);
    s_auwReadyChild[prio >> 5] |= 0x80000000u >> (prio & 31u);
}

// The task must be off any wait list first, because ready and wait lists share stWaitLink. Joining
// at the tail gives tasks of equal priority their turns in order of arrival.
void osTskReadyAddTail(TaskCB *tcb)
{
    osListAddTail(&s_astReadyList[tcb->usPriority], &tcb->stWaitLink);
    osTskReadyMark(tcb);
}

void osTskReadyAddHead(TaskCB *tcb)
{
    osListAddHead(&s_astReadyList[tcb->usPriority], &tcb->stWaitLink);
    osTskReadyMark(tcb);
}

// Uses usPriority to find the bitmap bits, so a priority must not change while the task is on a
// ready list. The child bit goes when the last task of that priority leaves, and the group bit
// when its whole child word is empty.
void osTskReadyDelete(TaskCB *tcb)
{
    uint32_t prio = tcb->usPriority;
    osListDelete(&tcb->stWaitLink);
    tcb->usStatus &= (uint16_t)~OS_TSK_READY;
    if (osListEmpty(&s_astReadyList[prio])) {
        s_auwReadyChild[prio >> 5] &= ~(0x80000000u >> (prio & 31u));
        if (s_auwReadyChild[prio >> 5] == 0) {
            s_uwReadyGroup &= ~(0x80000000u >> (prio >> 5));
        }
    }
}

// Returns the head of the list with the lowest ready priority number, or null when nothing is
// ready. A group word of 0x40000000 and a child word of 0x04000000 count as 1 and 5 leading zeros,
// giving 32 * 1 + 5 = 37.
TaskCB *osTskHighestReady(void)
{
    if (s_uwReadyGroup == 0) {
        return nullptr;
    }
    uint32_t group = osClz(s_uwReadyGroup);
    uint32_t prio = 32u * group + osClz(s_auwReadyChild[group]);
    return TSK_FROM_WAIT(s_astReadyList[prio].pstNext);
}

void osTskDelayAdd(TaskCB *tcb, uint32_t ticks)
{
    tcb->ullWakeTick = g_ullUniTicks + ticks;
    KrxListNode *pos = s_stDelayList.pstNext;
    // The list stays sorted so that osTskTickScan can stop at the first task that is not due. The
    // <= keeps equal ticks in order of arrival: with 100 and 105 queued, a new 100 goes between
    // them.
    while (pos != &s_stDelayList && TSK_FROM_DELAY(pos)->ullWakeTick <= tcb->ullWakeTick) {
        pos = pos->pstNext;
    }
    osListAddBefore(pos, &tcb->stDelayLink);
}

void osTskDelayDelete(TaskCB *tcb)
{
    osListDelete(&tcb->stDelayLink);
}

// A delayed task, or one that waits with a time-out, is on the delay list.
// A waiter whose time-out the tick scan has ended keeps 0x0010 until it runs
// but has left both the delay list and its wait state.
static inline bool osTskOnDelayList(uint16_t status)
{
    return (status & OS_TSK_DELAY) != 0 || ((status & OS_TSK_TIMEOUT) != 0 && (status & OS_TSK_BLOCKED) != 0);
}

// ---------------------------------------------------------------------------------
// Waiting on semaphores, queues, messages and events (all called with IRQ masked)

TskWaitResult osTskWait(uint16_t waitBits, KrxListNode *waitList, uint32_t timeout, TskWaitPlaceFunc place)
{
    TaskCB *self = g_pRunningTask;
    // The task leaves the ready list before it joins a wait list, as both use the same link. The
    // caller must be a task with the scheduler unlocked, otherwise osTskScheduleLocked comes back
    // without a switch while the task is already marked as waiting.
    osTskReadyDelete(self);
    self->usStatus |= waitBits;
    // A place function lets the caller choose the position in the wait list. Without one the task
    // joins the tail, and with no list either it waits by its status bits alone.
    if (place != nullptr) {
        place(waitList, self);
    } else if (waitList != nullptr) {
        osListAddTail(waitList, &self->stWaitLink);
    }
    if (timeout != OS_TSK_WAIT_FOREVER) {
        self->usStatus |= OS_TSK_TIMEOUT;
        osTskDelayAdd(self, timeout);
    } else {
        self->usStatus &= (uint16_t)~OS_TSK_TIMEOUT;
    }
    // Control leaves at the trap inside this call and comes back once the task has been made ready
    // and chosen again.
    osTskScheduleLocked();
    // The tick scan ends a wait and leaves 0x0010 set; osTskWake clears it.
    if (self->usStatus & OS_TSK_TIMEOUT) {
        self->usStatus &= (uint16_t)~OS_TSK_TIMEOUT;
        return OS_TSK_WAIT_TIMEOUT;
    }
    return OS_TSK_WAIT_WOKEN;
}

// Ends a wait before its time-out. waitBits names the states to clear; those within
// OS_TSK_WAIT_LISTED also mean an entry on a wait list. Clearing OS_TSK_TIMEOUT is what lets
// osTskWait report OS_TSK_WAIT_WOKEN. A suspended task is not made ready until KRX_TaskResume. No
// switch is requested here, so that is left to the caller.
void osTskWake(TaskCB *tcb, uint16_t waitBits)
{
    if (tcb->usStatus & waitBits & OS_TSK_WAIT_LISTED) {
        osListDelete(&tcb->stWaitLink);
    }
    tcb->usStatus &= (uint16_t)~waitBits;
    if (tcb->usStatus & OS_TSK_TIMEOUT) {
        osTskDelayDelete(tcb);
        tcb->usStatus &= (uint16_t)~OS_TSK_TIMEOUT;
    }
    if ((tcb->usStatus & OS_TSK_SUSPEND) == 0) {
        osTskReadyAddTail(tcb);
    }
}

// ---------------------------------------------------------------------------------
// Scheduling

void osTskScheduleLocked(void)
{
    g_pHighestTask = osTskHighestReady();
    // A task that has just blocked is off the ready list, so the highest ready task differs from
    // it and a switch is requested. Outside task context only the flag is set, and osTskSwitchTail
    // acts on it later.
    if (g_pHighestTask != nullptr && g_pHighestTask != g_pRunningTask && g_usTaskLock == 0) {
        g_vuwUniFlag |= OS_FLG_TSK_REQ;
        // Before multitasking starts only the highest-ready pointer matters.
        if (osIsTaskContext() && (g_vuwUniFlag & OS_FLG_BGD_ACTIVE)) {
            _osSwiTrap();
        }
    }
}

void osTskSchedule(void)
{
    uint32_t intSave = KRX_IntLock();
    osTskScheduleLocked();
    KRX_IntRestore(intSave);
}

// Carries out a requested switch. It does not look at g_usTaskLock; KRX_TaskLock withdraws a
// pending request instead. With no ready task it returns and leaves the request standing.
void osTskSwitchTail(void)
{
    if ((g_vuwUniFlag & OS_FLG_TSK_REQ) == 0) {
        return;
    }
    TaskCB *next = osTskHighestReady();
    if (next == nullptr) {
        return;
    }
    g_vuwUniFlag &= ~OS_FLG_TSK_REQ;
    TaskCB *old = g_pRunningTask;
    old->usStatus &= (uint16_t)~OS_TSK_RUNNING;
    g_pRunningTask = next;
    g_pHighestTask = next;
    next->usStatus |= OS_TSK_RUNNING;
    if (g_vuwUniFlag & OS_FLG_TSK_HOOK) {
        // The flag is up just around the hook call, because KRX_CurThreadType reads it to tell
        // hook code from task code.
        g_vuwUniFlag |= OS_FLG_SWITCH_HOOK;
        osMhookCall2(OS_HOOK_TSK_SWITCH, old->uwTaskID, next->uwTaskID);
        g_vuwUniFlag &= ~OS_FLG_SWITCH_HOOK;
    }
    // The choice is made afresh here, so it can fall on the running task again, for instance when
    // the task behind the request has been suspended in the meantime. There is then no context to
    // exchange.
    if (old != next) {
        osPortContextSwitch(old, next);
    }
}

// Keeps OS_FLG_TSK_HOOK in step with the switch hooks: the first one added sets it and another
// kind of change clears it. osTskSwitchTail then needs only a bit test when no hook is registered.
uint32_t osTskSwitchHookChange(uint32_t kind, uintptr_t arg)
{
    (void)kind;
    uint32_t intSave = KRX_IntLock();
    if (arg == OS_HOOK_CHG_FIRST_ADD) {
        g_vuwUniFlag |= OS_FLG_TSK_HOOK;
    } else {
        g_vuwUniFlag &= ~OS_FLG_TSK_HOOK;
    }
    KRX_IntRestore(intSave);
    return 0;
}

void osTskTickScan(void)
{
    bool woke = false;
    while (!osListEmpty(&s_stDelayList)) {
        TaskCB *tcb = TSK_FROM_DELAY(s_stDelayList.pstNext);
        // The list is sorted by wake-up tick, so the first task that is not yet due ends the scan.
        if (tcb->ullWakeTick > g_ullUniTicks) {
            break;
        }
        osTskDelayDelete(tcb);
        uint16_t st = tcb->usStatus;
        // Waiters in the OS_TSK_PEND and OS_TSK_QUEUE_PEND states must leave their wait list,
        // since the ready list needs the same link; the other branches have no such entry to
        // remove. OS_TSK_TIMEOUT stays set throughout, which is how osTskWait learns that the time
        // ran out.
        if (st & OS_TSK_PEND) {
            osListDelete(&tcb->stWaitLink);
            tcb->usStatus &= (uint16_t)~OS_TSK_PEND;
            tcb->pPendObj = nullptr;
        } else if (st & OS_TSK_MCSEM_PEND) {
            tcb->usStatus &= (uint16_t)~OS_TSK_MCSEM_PEND;
            tcb->pPendObj = nullptr;
        } else if (st & OS_TSK_MSG_PEND) {
            tcb->usStatus &= (uint16_t)~OS_TSK_MSG_PEND;
        } else if (st & OS_TSK_EVENT_PEND) {
            tcb->usStatus &= (uint16_t)~OS_TSK_EVENT_PEND;
        } else if (st & OS_TSK_QUEUE_PEND) {
            osListDelete(&tcb->stWaitLink);
            tcb->usStatus &= (uint16_t)~OS_TSK_QUEUE_PEND;
        } else {
            tcb->usStatus &= (uint16_t)~OS_TSK_DELAY;
        }
        // A suspended task has its wait ended but is not made ready. KRX_TaskResume does that
        // later, as no blocking bit is left to hold it back.
        if ((tcb->usStatus & OS_TSK_SUSPEND) == 0) {
            osTskReadyAddTail(tcb);
            woke = true;
        }
    }
    // One scheduling pass after the loop is enough for however many tasks became ready.
    if (woke) {
        osTskSchedule();
    }
}

uint32_t *osTaskLastErrAddr(void)
{
    if (g_pRunningTask == nullptr || g_pstTskCBArray == nullptr) {
        return nullptr;
    }
    return &g_pRunningTask->uwLastError;
}

// ---------------------------------------------------------------------------------
// Start-up

uint32_t osTskRegister(const TskModConfig *cfg)
{
    uint32_t swiNum = g_usSwiMaxNum;
    // Init adds one slot and a spare block to the configured number, and their ids must fit in the
    // low byte after the software interrupts. With 10 of those, at most 244 tasks are allowed: the
    // slots take 10 to 254 and the spare 255.
    if (cfg->uwTskMaxNum == 0 || cfg->uwTskMaxNum > 254u - swiNum) {
        return OS_ERRNO_TSK_MAXNUM_NOT_CONFIG;
    }
    if (cfg->uwStackAreaSize != 0) {
        // The bounds are taken in 64 bits: an area reaching 4 GB has no
        // 32-bit end, and cut to 32 bits it would become one at address 0.
        uint64_t start = ((uint64_t)cfg->uwStackAreaAddr + 15u) & ~(uint64_t)15u;
        uint64_t end = ((uint64_t)cfg->uwStackAreaAddr + cfg->uwStackAreaSize) & ~(uint64_t)15u;
        if (end <= start || end - start < OS_TSK_MIN_STACK_SIZE || end >= 0x100000000ull) {
            return OS_ERRNO_TSK_STKAREA_TOO_SMALL;
        }
    }
    // The configuration is copied after the checks, so a refused one leaves the earlier settings
    // in force.
    g_stTskModConfig = *cfg;
    s_bRegistered = true;
    return 0;
}

uint32_t osTskInit(void)
{
    // Without a registration the module is left out: this reports success, g_pstTskCBArray stays
    // null and creation answers OS_ERRNO_TSK_TCB_UNAVAILABLE.
    if (!s_bRegistered) {
        return 0;
    }
    // One slot more than configured is made, and the allocation adds the spare block behind the
    // slots. For 10 configured tasks that is 11 slots and 12 blocks.
    uint32_t slots = g_stTskModConfig.uwTskMaxNum + 1u;
    uint32_t bytes = (slots + 1u) * (uint32_t)sizeof(TaskCB);
    TaskCB *array = (TaskCB *)KRX_MemAllocAlign(OS_MID_TSK, 0, bytes, 4);
    if (array == nullptr) {
        return OS_ERRNO_TSK_NO_MEMORY;
    }
    memset(array, 0, bytes);
    g_pstTskCBArray = array;
    g_uwTskMaxNum = slots;
    g_uwThreadNum += slots;
    // The core number sits above the low byte, and task ids follow on from the software
    // interrupts. On core 1 with 8 of them the first task id is 0x108.
    g_uwTskBaseID = ((uint32_t)g_ucLocalCoreID << 8) | g_usSwiMaxNum;

    osTskStackAreaInit();
    osListInit(&s_stFreeList);
    osListInit(&s_stRecycleList);
    osListInit(&s_stDelayList);
    for (uint32_t p = 0; p < OS_TSK_PRIORITY_NUM; p++) {
        osListInit(&s_astReadyList[p]);
    }
    s_uwReadyGroup = 0;
    s_auwReadyChild[0] = s_auwReadyChild[1] = 0;
    for (uint32_t i = 0; i < slots; i++) {
        array[i].usStatus = OS_TSK_UNUSED;
        array[i].uwTaskID = g_uwTskBaseID + i;
        osListAddTail(&s_stFreeList, &array[i].stWaitLink);
    }
    TaskCB *spare = &array[slots];
    spare->uwTaskID = g_uwTskBaseID + slots;
    // The spare counts as running but never as created, and its priority lies one past the last
    // one that has a ready list. It must therefore not be put on a ready list itself.
    spare->usStatus = OS_TSK_UNUSED | OS_TSK_RUNNING;
    spare->usPriority = OS_TSK_PRIORITY_NUM;
    spare->usBasePriority = OS_TSK_PRIORITY_NUM;
    // Start-up code runs on this block: a mutex it takes goes on this list.
    osListInit(&spare->stMutexList);
    g_pRunningTask = spare;
    g_pHighestTask = nullptr;
    g_usTaskLock = 0;

    // From here on the tick code can reach the delay list through this pointer, so the lists have
    // to be initialised before it is set.
    g_pfnTickTaskScan = osTskTickScan;
    (void)osHookChgHandlerReg(OS_HOOK_TSK_SWITCH, osTskSwitchHookChange);

    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwTskCB = (uint32_t)(uintptr_t)array;
        g_pstCdaInfoAddr->usTskNum = (uint16_t)slots;
        g_pstCdaInfoAddr->uwTskModInfo = (uint32_t)(uintptr_t)&g_stTskModConfig;
        g_pstCdaInfoAddr->uwTskLockCnt = (uint32_t)(uintptr_t)&g_usTaskLock;
    }
    return 0;
}

// ---------------------------------------------------------------------------------
// The opening of every operation on one task: a bad id gives 0x02000807, then,
// with IRQ masked, an unused slot gives 0x0200080a. On success IRQ stays masked
// (*intSave holds the previous status word) and *tcb is the task's block.

static uint32_t osTskLockCreated(uint32_t id, TaskCB **tcb, uint32_t *intSave)
{
    if (!osTskIdValid(id)) {
        return OS_ERRNO_TSK_ID_INVALID;
    }
    TaskCB *t = osTskGet(id);
    // IRQ is masked before the status is read, so the task cannot be deleted between this check
    // and the caller's use of the block.
    uint32_t save = KRX_IntLock();
    if (t->usStatus & OS_TSK_UNUSED) {
        KRX_IntRestore(save);
        return OS_ERRNO_TSK_NOT_CREATED;
    }
    *tcb = t;
    *intSave = save;
    return 0;
}

// The same opening for the queries that write a record: a null output comes
// first with 0x02000801.
static uint32_t osTskLockCreatedOut(const void *out, uint32_t id, TaskCB **tcb, uint32_t *intSave)
{
    if (out == nullptr) {
        return OS_ERRNO_TSK_PTR_NULL;
    }
    return osTskLockCreated(id, tcb, intSave);
}

// ---------------------------------------------------------------------------------
// Task-stack area (IRQ masked by the callers)

static void osTskStackAreaInit(void)
{
    s_pstStackFree = nullptr;
    s_uwStackAreaStart = 0;
    s_uwStackAreaEnd = 0;
    if (g_stTskModConfig.uwStackAreaSize == 0) {
        return;
    }
    // osTskRegister has already checked these bounds in 64 bits, so the sums cannot wrap. The
    // start is rounded up and the end down: address 0x1008 with 0x1000 bytes gives an area from
    // 0x1010 to 0x2000.
    s_uwStackAreaStart = (g_stTskModConfig.uwStackAreaAddr + 15u) & ~15u;
    s_uwStackAreaEnd = (g_stTskModConfig.uwStackAreaAddr + g_stTskModConfig.uwStackAreaSize) & ~15u;
    TskStackBlock *b = (TskStackBlock *)(uintptr_t)s_uwStackAreaStart;
    b->uwAddr = s_uwStackAreaStart;
    b->uwSize = s_uwStackAreaEnd - s_uwStackAreaStart;
    b->pstPrev = nullptr;
    b->pstNext = nullptr;
    s_pstStackFree = b;
}

static inline bool osTskStackAreaUsed(void)
{
    // The end is set only when an area was configured, and zero means stacks come from the memory
    // module instead.
    return s_uwStackAreaEnd != 0;
}

// Allocation and release both round through here, so a release gives back exactly the bytes that
// were taken. The mask form needs OS_TSK_STACK_ALIGN to be a power of two.
static inline uint32_t osTskStackGranules(uint32_t bytes)
{
    return (bytes + OS_TSK_STACK_ALIGN - 1u) & ~(OS_TSK_STACK_ALIGN - 1u);
}

static void osTskStackUnlink(TskStackBlock *b)
{
    if (b->pstPrev != nullptr) {
        b->pstPrev->pstNext = b->pstNext;
    } else {
        s_pstStackFree = b->pstNext;
    }
    if (b->pstNext != nullptr) {
        b->pstNext->pstPrev = b->pstPrev;
    }
}

// First fit in address order, carved from the top of the block.
static void *osTskStackAlloc(uint32_t bytes)
{
    // Comparing with the whole area before rounding keeps a huge request from wrapping to a small
    // one.
    if (bytes == 0 || bytes > s_uwStackAreaEnd - s_uwStackAreaStart) {
        return nullptr;
    }
    uint32_t need = osTskStackGranules(bytes);
    for (TskStackBlock *b = s_pstStackFree; b != nullptr; b = b->pstNext) {
        if (b->uwSize < need) {
            continue;
        }
        // Cutting from the top leaves the block's own record in place. With need 0x100, a block at
        // 0x1000 of 0x400 bytes shrinks to 0x300 and the caller gets 0x1300. A block used up
        // exactly is unlinked.
        b->uwSize -= need;
        uint32_t addr = b->uwAddr + b->uwSize;
        if (b->uwSize == 0) {
            osTskStackUnlink(b);
        }
        return (void *)(uintptr_t)addr;
    }
    return nullptr;
}

// Puts a block back in address order and joins it with free neighbours.
static void osTskStackFree(uint32_t addr, uint32_t bytes)
{
    uint32_t size = osTskStackGranules(bytes);
    TskStackBlock *prev = nullptr;
    TskStackBlock *next = s_pstStackFree;
    // Ends with prev as the last free block below addr and next as the first one above it, the two
    // possible neighbours.
    while (next != nullptr && next->uwAddr < addr) {
        prev = next;
        next = next->pstNext;
    }
    // If the lower neighbour ends exactly at addr it simply grows. Otherwise a new record is
    // written into the returned memory itself, so the former owner must no longer use it.
    if (prev != nullptr && prev->uwAddr + prev->uwSize == addr) {
        prev->uwSize += size;
    } else {
        TskStackBlock *b = (TskStackBlock *)(uintptr_t)addr;
        b->uwAddr = addr;
        b->uwSize = size;
        b->pstPrev = prev;
        b->pstNext = next;
        if (prev != nullptr) {
            prev->pstNext = b;
        } else {
            s_pstStackFree = b;
        }
        if (next != nullptr) {
            next->pstPrev = b;
        }
        prev = b;
    }
    // In both cases prev is now the block that contains addr, so this join also works after the
    // lower one and three pieces can become one. Blocks 0x1000 to 0x1100 and 0x1200 to 0x1300
    // merge to 0x300 bytes when 0x1100 comes back.
    if (next != nullptr && prev->uwAddr + prev->uwSize == next->uwAddr) {
        prev->uwSize += next->uwSize;
        osTskStackUnlink(next);
    }
}

// ---------------------------------------------------------------------------------
// Creation and deletion

static void osTskFreeStack(TaskCB *tcb)
{
    uint32_t bottom = tcb->uwStackBottom;
    // usOwnStack is 1 when the creator supplied the memory, which then stays the creator's and is
    // not released here.
    if (tcb->usOwnStack == 0 && bottom != 0) {
        if (osTskStackAreaUsed()) {
            // The size has to match the total that osTaskCreateOnly asked for, so uwStackSize and
            // usQueueNum must keep their values for the life of the task.
            osTskStackFree(bottom, tcb->uwStackSize + (uint32_t)tcb->usQueueNum * OS_TSK_QUEUE_SIZE);
        } else if (KRX_MemFree(OS_MID_TSK, (void *)(uintptr_t)bottom) != 0) {
            OS_REPORT_ERROR(OS_ERRNO_TSK_FREE_STACK_FAILED);
        }
    }
    // Clearing the address makes a second call for the same block do nothing.
    tcb->uwStackBottom = 0;
    tcb->pQueueArea = nullptr;
}

// Writes the guard, the fill words and the first register frame.
static void osTskStackInit(TaskCB *tcb)
{
    uint32_t *bottom = (uint32_t *)(uintptr_t)tcb->uwStackBottom;
    uint32_t words = tcb->uwStackSize / 4u;
    // The guard takes the lowest word, the last one a growing stack reaches. KRX_TaskStackInfoGet
    // later compares the guard and the fill words to detect an overflow and to find the peak use.
    bottom[0] = OS_TSK_STACK_GUARD;
    for (uint32_t i = 1; i < words; i++) {
        bottom[i] = g_stTskModConfig.uwStackFill;
    }
    uint32_t top = tcb->uwStackBottom + words * 4u;
    // The frame looks as if the task had been switched out, so the first switch to it loads the
    // task id into R0, as the argument of osTaskEntry, and continues there.
    TaskSavedFrame *frame = (TaskSavedFrame *)(uintptr_t)(top - OS_TSK_CONTEXT_SIZE);
    memset(frame->auwFpRegs, 0, sizeof(frame->auwFpRegs));
    frame->uwFPSCR = 0;
    frame->uwCPSR = OS_CPSR_MODE_SVC;
    frame->auwR[0] = tcb->uwTaskID;
    for (uint32_t r = 1; r <= 12; r++) {
        uint32_t d = r;                    // 0x01010101 .. 0x09090909, then 0x10101010 ..
        // The hex digits read as the decimal register number: R10 gets 0x10101010 and R12 gets
        // 0x12121212, which makes untouched registers easy to spot.
        uint32_t b = (d < 10) ? d : (0x10u + d - 10u);
        frame->auwR[r] = b * 0x01010101u;
    }
    frame->uwLR = 0;
    frame->uwPC = (uint32_t)(uintptr_t)&osTaskEntry;
    tcb->uwSavedSP = (uint32_t)(uintptr_t)frame;
}

// Hands a refused creation's name and control block back.
static void osTskCreateGiveBack(TaskCB *tcb, uint32_t taskId)
{
    // The name goes first. Once the block is back on the free list another creation may take the
    // same id, and its name must not be the one deleted.
    if (g_pfnTskNameDel != nullptr) {
        g_pfnTskNameDel(taskId);
    }
    uint32_t intSave = KRX_IntLock();
    osListAddHead(&s_stFreeList, &tcb->stWaitLink);
    KRX_IntRestore(intSave);
}

static uint32_t osTaskCreateOnly(uint32_t *id, TaskInitParam *param)
{
    if (id == nullptr || param == nullptr) {
        return OS_ERRNO_TSK_PTR_NULL;
    }
    if (param->pfnTaskEntry == nullptr) {
        return OS_ERRNO_TSK_ENTRY_NULL;
    }
    if (param->usQueueNum > OS_TSK_QUEUE_MAX) {
        return OS_ERRNO_TSK_QUENUM_ERROR;
    }
    if (param->uwStackSize == 0) {
        // The default is written back into the caller's record, so the record must be writable.
        param->uwStackSize = g_stTskModConfig.uwDefaultStackSize;
    }
    if (param->uwStackSize % OS_TSK_STACK_ALIGN != 0) {
        return OS_ERRNO_TSK_STKSZ_NOT_ALIGN;
    }
    if (param->uwStackAddr % OS_TSK_STACK_ALIGN != 0) {
        return OS_ERRNO_TSK_STKADDR_NOT_ALIGN;
    }
    if (param->uwStackSize < OS_TSK_MIN_STACK_SIZE) {
        return OS_ERRNO_TSK_STKSZ_TOO_SMALL;
    }
    uint32_t queueBytes = (uint32_t)param->usQueueNum * OS_TSK_QUEUE_SIZE;
    uint32_t stackSize = param->uwStackSize;
    // Memory supplied by the caller holds both the stack and, above it, the queue records. With
    // 1024 bytes and 40 bytes of queues, 48 are set aside and 976 remain for the stack. Memory
    // taken from the kernel is instead enlarged by the queue bytes.
    if (param->uwStackAddr != 0) {
        uint32_t queueArea = (queueBytes + 15u) & ~15u;
        if (param->uwStackSize <= OS_TSK_MIN_STACK_SIZE + queueArea) {
            return OS_ERRNO_TSK_STKSZ_TOO_SMALL;
        }
        stackSize = param->uwStackSize - queueArea;
    }
    if (param->usTaskPrio > OS_TSK_PRIORITY_LOWEST) {
        return OS_ERRNO_TSK_PRIOR_ERROR;
    }
    if (param->pcName == nullptr || param->pcName[0] == '\0') {
        return OS_ERRNO_TSK_NAME_EMPTY;
    }
    if (g_pstTskCBArray == nullptr) {
        return OS_ERRNO_TSK_TCB_UNAVAILABLE;
    }

    uint32_t intSave = KRX_IntLock();
    // Tasks that deleted themselves could not free the stack they were running on, so it is
    // released here. This comes before the free-list test so that such a block can serve the
    // present creation.
    while (!osListEmpty(&s_stRecycleList)) {
        TaskCB *old = TSK_FROM_WAIT(s_stRecycleList.pstNext);
        osListDelete(&old->stWaitLink);
        osListAddHead(&s_stFreeList, &old->stWaitLink);
        osTskFreeStack(old);
    }
    if (osListEmpty(&s_stFreeList)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TSK_TCB_UNAVAILABLE;
    }
    TaskCB *tcb = TSK_FROM_WAIT(s_stFreeList.pstNext);
    // Once unlinked, the block belongs to this call but is still marked unused. IRQ can therefore
    // be open during naming and allocation, while calls with this id keep answering
    // OS_ERRNO_TSK_NOT_CREATED.
    osListDelete(&tcb->stWaitLink);
    uint32_t taskId = tcb->uwTaskID;
    KRX_IntRestore(intSave);

    if (g_pfnTskNameAdd != nullptr) {
        uint32_t ret = g_pfnTskNameAdd(taskId, param->pcName);
        // The name was refused, so there is none to delete and only the block goes back.
        if (ret != 0) {
            intSave = KRX_IntLock();
            osListAddHead(&s_stFreeList, &tcb->stWaitLink);
            KRX_IntRestore(intSave);
            return ret;
        }
    }

    uint32_t bottom;
    void *queues;
    uint16_t ownStack;
    if (param->uwStackAddr == 0) {
        // Stack and queue area come in one block; a total past 32 bits
        // cannot be had (cut to 32 bits it would be a few bytes, over which
        // the stack set-up would then write the whole stack size).
        uint32_t total = stackSize + queueBytes;
        void *mem = nullptr;
        if (total >= stackSize && osTskStackAreaUsed()) {
            intSave = KRX_IntLock();
            mem = osTskStackAlloc(total);
            KRX_IntRestore(intSave);
        } else if (total >= stackSize) {
            mem = KRX_MemAllocAlign(OS_MID_TSK, 0, total, 4);
        }
        if (mem == nullptr) {
            osTskCreateGiveBack(tcb, taskId);
            return OS_ERRNO_TSK_NO_MEMORY;
        }
        bottom = (uint32_t)(uintptr_t)mem;
        // The queue records start right behind the stack; with no queues the pointer stays null.
        queues = (queueBytes != 0) ? (void *)((char *)mem + stackSize) : nullptr;
        ownStack = 0;
    } else {
        // A caller's stack that runs past 4 GB is memory nobody has: set up,
        // its guard and fill words would wrap round to address 0.
        if ((uint64_t)param->uwStackAddr + param->uwStackSize > 0x100000000ull) {
            osTskCreateGiveBack(tcb, taskId);
            return OS_ERRNO_TSK_NO_MEMORY;
        }
        bottom = param->uwStackAddr;
        queues = (queueBytes != 0) ? (void *)(uintptr_t)(param->uwStackAddr + stackSize) : nullptr;
        ownStack = 1;
    }

    intSave = KRX_IntLock();
    // This store clears OS_TSK_UNUSED and makes the id usable by others, so the rest of the block
    // is filled in before IRQ is opened again. A new task is suspended and on no list until it is
    // resumed.
    tcb->usStatus = OS_TSK_SUSPEND;
    tcb->usPriority = param->usTaskPrio;
    tcb->usBasePriority = param->usTaskPrio;
    tcb->uwStackSize = stackSize;
    tcb->uwStackBottom = bottom;
    tcb->pfnEntry = param->pfnTaskEntry;
    for (int i = 0; i < 4; i++) {
        tcb->auwArgs[i] = param->auwArgs[i];
    }
    tcb->uwPrivateData = param->uwPrivateData;
    tcb->pPendObj = nullptr;
    tcb->swFsemCount = 0;
    tcb->usOwnStack = ownStack;
    tcb->usQueueNum = param->usQueueNum;
    tcb->usReserved = 0;
    tcb->pQueueArea = queues;
    osListInit(&tcb->stMutexList);
    tcb->stDelayLink.pstNext = tcb->stDelayLink.pstPrev = nullptr;
    tcb->ullWakeTick = 0;
    tcb->uwEventRecv = 0;
    tcb->uwEventMask = 0;
    tcb->uwLastError = 0;
    TaskQueue *q = (TaskQueue *)queues;
    for (uint32_t i = 0; i < param->usQueueNum; i++) {
        q[i].uwMsgNum = 0;
        osListInit(&q[i].stMsgList);
    }
    osTskStackInit(tcb);
    osPortTaskContextInit(tcb);
    g_uwTskNum++;
    KRX_IntRestore(intSave);

    *id = taskId;
    osMhookCall1(OS_HOOK_TSK_CREATE, taskId);
    return 0;
}
uint32_t KRX_TaskCreateOnly(uint32_t *id, TaskInitParam *param)
{
    return osTaskCreateOnly(id, param);
}

// The resume can switch to the new task at once if it outranks the caller, so it may run before
// this returns. *id has been written by then.
uint32_t KRX_TaskCreate(uint32_t *id, TaskInitParam *param)
{
    uint32_t ret = osTaskCreateOnly(id, param);
    if (ret != 0) {
        return ret;
    }
    return KRX_TaskResume(*id);
}

uint32_t KRX_TaskDelete(uint32_t id)
{
    if (osTskIsIdle(id)) {
        return OS_ERRNO_TSK_OPERATE_IDLE;
    }
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreated(id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    // With the scheduler locked no other task could take over from the one being deleted.
    if (tcb == g_pRunningTask && g_usTaskLock != 0) {
        KRX_IntRestore(intSave);
        OS_REPORT_ERROR(OS_ERRNO_TSK_DELETE_LOCKED);
        return OS_ERRNO_TSK_DELETE_LOCKED;
    }
    // Queued messages, held mutexes and a queue operation in progress each refuse the deletion,
    // and they are tested before anything is changed, so a refused task goes on as before.
    TaskQueue *q = (TaskQueue *)tcb->pQueueArea;
    for (uint32_t i = 0; i < tcb->usQueueNum; i++) {
        if (q[i].uwMsgNum != 0) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_TSK_MSG_NONZERO;
        }
    }
    if (!osListEmpty(&tcb->stMutexList)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TSK_HOLD_MUTEX;
    }
    if (tcb->usStatus & OS_TSK_QUEUE_BUSY) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TSK_QUEUE_DOING;
    }

    osMhookCall1(OS_HOOK_TSK_DELETE, id);
    if (g_pfnTskMonClear != nullptr) {
        g_pfnTskMonClear(id);
    }

    // The status bits tell which lists the task is on, so the links are removed before the status
    // is rewritten below. A wait entry and a ready entry share one link, whereas the delay link is
    // separate and can be in use along with a wait.
    if (tcb->usStatus & OS_TSK_WAIT_LISTED) {
        osListDelete(&tcb->stWaitLink);
    }
    if (osTskOnDelayList(tcb->usStatus)) {
        osTskDelayDelete(tcb);
    }
    if (tcb->usStatus & OS_TSK_READY) {
        osTskReadyDelete(tcb);
    }
    if (g_pfnTskMcSemForget != nullptr) {
        g_pfnTskMcSemForget(tcb);
    }
    // The other bits stay: they tell what the task was doing when it was deleted.
    tcb->usStatus = (uint16_t)((tcb->usStatus | OS_TSK_UNUSED) & ~OS_TSK_SUSPEND);
    tcb->pPendObj = nullptr;
    if (g_pfnTskNameDel != nullptr) {
        g_pfnTskNameDel(id);
    }
    g_uwTskNum--;
    g_pHighestTask = osTskHighestReady();

    // The running task's stack is still in use, so its block goes to the recycle list. The spare
    // takes over its id and status and becomes the running block, so the coming switch saves the
    // old context there and not into a block that may be handed out again.
    if (tcb == g_pRunningTask) {
        g_vuwUniFlag |= OS_FLG_TSK_REQ;
        osListAddTail(&s_stRecycleList, &tcb->stWaitLink);
        TaskCB *spare = osTskSpare();
        spare->uwTaskID = id;
        spare->usStatus = tcb->usStatus;
        g_pRunningTask = spare;
        tcb->usStatus = OS_TSK_UNUSED;
        // In task context the trap leaves this task for good. Otherwise the request flag stays set
        // for the switch that follows later, and the call returns.
        if (osIsTaskContext()) {
            _osSwiTrap();
        }
    } else {
        // Another task is not executing, so its block and stack can be released at once.
        osListAddHead(&s_stFreeList, &tcb->stWaitLink);
        osTskFreeStack(tcb);
    }
    KRX_IntRestore(intSave);
    return 0;
}

OS_ANY_FUNCTION_CALL static void osTskCallEntry(const TaskCB *tcb)
{
    tcb->pfnEntry(tcb->auwArgs[0], tcb->auwArgs[1], tcb->auwArgs[2], tcb->auwArgs[3]);
}

// First code of each task, entered from the frame that osTskStackInit builds. When the entry
// function returns, the task deletes itself, and the lines after KRX_TaskDelete run only if that
// was refused.
void osTaskEntry(uint32_t taskId)
{
    TaskCB *tcb = osTskGet(taskId);
    osTskCallEntry(tcb);

    (void)KRX_IntLock();
    // A task may return while it still holds the scheduler lock or has messages queued. Either
    // would make KRX_TaskDelete refuse, so the lock count is cleared and the messages are dropped
    // first.
    g_usTaskLock = 0;
    if (g_pfnTaskMsgDel != nullptr) {
        g_pfnTaskMsgDel(tcb);
    }
    uint32_t ret = KRX_TaskDelete(taskId);
    OS_REPORT_ERROR(ret);
    OS_REPORT_ERROR(OS_ERRNO_TSK_ENTRY_DELETE_FAILED);
    osPortHalt("task entry returned and the task could not be deleted", ret);
}

// ---------------------------------------------------------------------------------
// State changes

uint32_t KRX_TaskResume(uint32_t id)
{
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreated(id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    if ((tcb->usStatus & OS_TSK_SUSPEND) == 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TSK_NOT_SUSPENDED;
    }
    tcb->usStatus &= (uint16_t)~OS_TSK_SUSPEND;
    // A task that still waits or is delayed only loses its suspension; the wake-up or the tick
    // scan makes it ready later. Before multitasking starts just the highest-ready pointer is
    // updated.
    if ((tcb->usStatus & OS_TSK_BLOCKED) == 0) {
        osTskReadyAddTail(tcb);
        if (g_vuwUniFlag & OS_FLG_BGD_ACTIVE) {
            osTskSchedule();
        } else {
            g_pHighestTask = osTskHighestReady();
        }
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TaskSuspend(uint32_t id)
{
    if (osTskIsIdle(id)) {
        return OS_ERRNO_TSK_OPERATE_IDLE;
    }
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreated(id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    if (tcb->usStatus & OS_TSK_SUSPEND) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TSK_ALREADY_SUSPENDED;
    }
    if (tcb == g_pRunningTask && g_usTaskLock != 0) {
        KRX_IntRestore(intSave);
        OS_REPORT_ERROR(OS_ERRNO_TSK_SUSPEND_LOCKED);
        return OS_ERRNO_TSK_SUSPEND_LOCKED;
    }
    // A waiting or delayed task has no ready entry to remove. It keeps its place on those lists
    // and gains the suspend bit, which osTskWake and osTskTickScan check before making it ready.
    if (tcb->usStatus & OS_TSK_READY) {
        osTskReadyDelete(tcb);
    }
    tcb->usStatus |= OS_TSK_SUSPEND;
    if (tcb == g_pRunningTask) {
        osTskSchedule();
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TaskDelay(uint32_t ticks)
{
    if (!osIsTaskContext()) {
        OS_REPORT_ERROR(OS_ERRNO_TSK_DELAY_IN_INT);
        return OS_ERRNO_TSK_DELAY_IN_INT;
    }
    if (g_usTaskLock != 0) {
        return OS_ERRNO_TSK_DELAY_IN_LOCK;
    }
    // A delay of zero is a yield among tasks of the same priority, so it returns
    // OS_ERRNO_TSK_YIELD_NOT_ENOUGH when the caller has no ready peer.
    if (ticks == 0) {
        return KRX_TaskYield(g_pRunningTask->usPriority, OS_TSK_INVALID_ID, nullptr);
    }
    uint32_t intSave = KRX_IntLock();
    TaskCB *self = osTskRunning();
    // Start-up code (the spare block runs) is not a task: it has no ready list to leave.
    if (self == nullptr) {
        KRX_IntRestore(intSave);
        OS_REPORT_ERROR(OS_ERRNO_TSK_DELAY_IN_INT);
        return OS_ERRNO_TSK_DELAY_IN_INT;
    }
    osTskReadyDelete(self);
    self->usStatus |= OS_TSK_DELAY;
    // The wake-up is counted from the current tick, so a delay of 5 at tick 100 ends in the scan
    // at tick 105. The part of the current tick that has already passed counts as part of the
    // delay.
    osTskDelayAdd(self, ticks);
    osTskScheduleLocked();
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TaskYield(uint16_t priority, uint32_t nextId, uint32_t *yieldId)
{
    if (priority > OS_TSK_PRIORITY_LOWEST) {
        return OS_ERRNO_TSK_PRIOR_ERROR;
    }
    if (nextId != OS_TSK_INVALID_ID && !osTskIdValid(nextId)) {
        return OS_ERRNO_TSK_ID_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    KrxListNode *head = &s_astReadyList[priority];
    // The list is circular, so a first node whose successor is the head means a single task. At
    // least two are needed for a yield.
    if (osListEmpty(head) || head->pstNext->pstNext == head) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TSK_YIELD_NOT_ENOUGH;
    }
    TaskCB *chosen;
    if (nextId == OS_TSK_INVALID_ID) {
        // The first task goes to the tail and the second moves up: A, B, C becomes B, C, A.
        KrxListNode *first = head->pstNext;
        osListDelete(first);
        osListAddTail(head, first);
        chosen = TSK_FROM_WAIT(head->pstNext);
    } else {
        chosen = osTskGet(nextId);
        // The named task must be ready at exactly this priority, since it is about to be relinked
        // within this priority's list.
        if (chosen->usPriority != priority || (chosen->usStatus & OS_TSK_READY) == 0 ||
            (chosen->usStatus & OS_TSK_UNUSED)) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_TSK_YIELD_INVALID_TASK;
        }
        osListDelete(&chosen->stWaitLink);
        osListAddHead(head, &chosen->stWaitLink);
    }
    if (yieldId != nullptr) {
        *yieldId = chosen->uwTaskID;
    }
    // Only the order within one priority has changed, so a switch follows just when this priority
    // is the highest ready one and its new head is not already running.
    osTskScheduleLocked();
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TaskLock(void)
{
    uint32_t intSave = KRX_IntLock();
    // osTskSwitchTail does not test the lock, so a switch already requested must be withdrawn
    // here. KRX_TaskUnlock works it out again.
    if (g_usTaskLock == 0) {
        g_vuwUniFlag &= ~OS_FLG_TSK_REQ;
    }
    g_usTaskLock++;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TaskUnlock(void)
{
    uint32_t intSave = KRX_IntLock();
    // Locks nest, and the last unlock makes up for switches held back meanwhile. An unlock without
    // a lock is ignored, so the count cannot wrap below zero.
    if (g_usTaskLock != 0) {
        g_usTaskLock--;
        if (g_usTaskLock == 0) {
            osTskSchedule();
        }
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TaskPrioritySet(uint32_t id, uint16_t priority)
{
    if (priority > OS_TSK_PRIORITY_LOWEST) {
        return OS_ERRNO_TSK_PRIOR_ERROR;
    }
    if (osTskIsIdle(id)) {
        return OS_ERRNO_TSK_OPERATE_IDLE;
    }
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreated(id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    // The registered check may refuse the new priority, and it runs before the block is changed.
    if (g_pfnTskPriorCheck != nullptr) {
        ret = g_pfnTskPriorCheck(tcb, priority);
        if (ret != 0) {
            KRX_IntRestore(intSave);
            return ret;
        }
    }
    tcb->usBasePriority = priority;
    if (tcb->usStatus & OS_TSK_READY) {
        // The old priority is needed to clear the right bitmap bit, so the task leaves its list
        // before usPriority changes. It rejoins at the tail, behind tasks already ready at the new
        // priority.
        osTskReadyDelete(tcb);
        tcb->usPriority = priority;
        osTskReadyAddTail(tcb);
        osTskSchedule();
    } else {
        tcb->usPriority = priority;
    }
    KRX_IntRestore(intSave);
    return 0;
}

// ---------------------------------------------------------------------------------
// Queries

uint32_t KRX_TaskSelf(uint32_t *id)
{
    if (id == nullptr) {
        return OS_ERRNO_TSK_PTR_NULL;
    }
    if (g_pRunningTask == nullptr || !osTskIdValid(g_pRunningTask->uwTaskID)) {
        return OS_ERRNO_TSK_ID_INVALID;
    }
    *id = g_pRunningTask->uwTaskID;
    return 0;
}

uint16_t KRX_TaskStatusGet(uint32_t id)
{
    if (!osTskIdValid(id)) {
        // A bad id cannot return an error code through this type, so it gives all status bits set.
        return 0xffff;
    }
    return osTskGet(id)->usStatus;
}

uint32_t KRX_TaskPriorityGet(uint32_t id, uint16_t *priority)
{
    if (!osTskIdValid(id)) {
        return OS_ERRNO_TSK_ID_INVALID;
    }
    if (priority == nullptr) {
        return OS_ERRNO_TSK_PTR_NULL;
    }
    TaskCB *tcb = osTskGet(id);
    if (tcb->usStatus & OS_TSK_UNUSED) {
        return OS_ERRNO_TSK_NOT_CREATED;
    }
    *priority = tcb->usPriority;
    return 0;
}

uint32_t KRX_TaskPrivateDataGet(void)
{
    // Called from an interrupt, this gives the value of the task that was interrupted.
    return g_pRunningTask->uwPrivateData;
}

void KRX_TaskPrivateDataSet(uint32_t value)
{
    g_pRunningTask->uwPrivateData = value;
}

uint32_t KRX_TaskMsgNumGet(uint32_t queue)
{
    // Works on the running task's own queues; the index must be below the number of queues it was
    // created with.
    TaskQueue *q = (TaskQueue *)g_pRunningTask->pQueueArea;
    return q[queue].uwMsgNum;
}

// Both outputs are preset to 0xffff and 0 before the id is checked, so after an error, or for a
// task that waits on no semaphore, they hold those values.
uint32_t KRX_TaskPendSemGet(uint32_t id, uint16_t *semId, uint16_t *state)
{
    if (semId == nullptr || state == nullptr) {
        return OS_ERRNO_TSK_PTR_NULL;
    }
    *semId = 0xffff;
    *state = 0;
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreated(id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    *state = (uint16_t)(tcb->usStatus & (OS_TSK_PEND | OS_TSK_FSEM_PEND | OS_TSK_MCSEM_PEND));
    if ((*state & (OS_TSK_PEND | OS_TSK_MCSEM_PEND)) && tcb->pPendObj != nullptr) {
        // Both kinds of semaphore block begin with {in use, id}.
        *semId = ((SemCB *)tcb->pPendObj)->usSemID;
    }
    KRX_IntRestore(intSave);
    return 0;
}

static uint32_t osTskMsgTotal(const TaskCB *tcb)
{
    const TaskQueue *q = (const TaskQueue *)tcb->pQueueArea;
    uint32_t total = 0;
    for (uint32_t i = 0; i < tcb->usQueueNum; i++) {
        total += q[i].uwMsgNum;
    }
    return total;
}

uint32_t KRX_TaskInfoGet(uint32_t id, TaskInfo *info)
{
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreatedOut(info, id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    bool self = (tcb == g_pRunningTask) && osIsTaskContext();
    // A task asking about itself has no current saved frame, so uwSP and uwPC keep what the caller
    // had in them. For another task they come from the frame written at its last switch.
    if (!self) {
        info->uwSP = tcb->uwSavedSP;
        info->uwPC = ((const TaskSavedFrame *)(uintptr_t)tcb->uwSavedSP)->uwPC;
    }
    info->usTaskStatus = tcb->usStatus;
    info->usTaskPrio = tcb->usPriority;
    info->uwStackSize = tcb->uwStackSize;
    info->uwBottomOfStack = tcb->uwStackBottom;
    info->uwMsgNum = osTskMsgTotal(tcb);
    KRX_IntRestore(intSave);

    // The name is fetched after IRQ is open again. If that fails the error is returned, although
    // the other fields have already been filled.
    memset(info->acName, 0, sizeof(info->acName));
    if (g_pfnTskNameGet != nullptr) {
        char *name = nullptr;
        ret = g_pfnTskNameGet(id, &name);
        if (ret != 0) {
            return ret;
        }
        if (name != nullptr) {
            strncpy(info->acName, name, OS_TSK_NAME_LEN - 1);
        }
    }
    return 0;
}

uint32_t KRX_TaskStackInfoGet(uint32_t id, TaskStackInfo *info)
{
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreatedOut(info, id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    uint32_t bottom = tcb->uwStackBottom;
    uint32_t top = (bottom + tcb->uwStackSize) & ~7u;
    // The saved pointer of a running task dates from its last switch, so a task asking about
    // itself gets the present one from the port.
    uint32_t sp = (tcb == g_pRunningTask && osIsTaskContext()) ? osPortCurrentSpGet(tcb) : tcb->uwSavedSP;
    info->uwBottom = bottom;
    info->uwTop = top;
    info->uwSP = sp;
    info->uwCurrUsed = top - sp;
    const uint32_t *words = (const uint32_t *)(uintptr_t)bottom;
    // A changed guard means the stack was overrun, and a peak taken from the fill words would mean
    // nothing; 0xffffffff marks it as unknown.
    if (words[0] != OS_TSK_STACK_GUARD) {
        info->uwPeakUsed = 0xffffffffu;
        info->uwOverflow = 1;
    } else {
        // Scans up from the word above the guard to the first one that no longer holds the fill
        // value, stopping at the stack pointer. For a 0x400-byte stack at 0x1000 whose first
        // changed word is at 0x1200, the peak is 0x1400 - 0x1200 = 0x200 bytes.
        uint32_t addr = bottom + 4u;
        while (addr < sp && *(const uint32_t *)(uintptr_t)addr == g_stTskModConfig.uwStackFill) {
            addr += 4u;
        }
        if (addr > sp) {
            addr = sp;
        }
        info->uwPeakUsed = bottom + tcb->uwStackSize - addr;
        info->uwOverflow = 0;
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_TaskNameGet(uint32_t id, char **name)
{
    if (!osTskIdValid(id)) {
        return OS_ERRNO_TSK_ID_INVALID;
    }
    if (name == nullptr) {
        return OS_ERRNO_TSK_PTR_NULL;
    }
    if (osTskGet(id)->usStatus == OS_TSK_UNUSED) {
        return OS_ERRNO_TSK_NOT_CREATED;
    }
    // With no name service registered the call succeeds with a null name, so callers must test the
    // pointer.
    if (g_pfnTskNameGet == nullptr) {
        *name = nullptr;
        return 0;
    }
    return g_pfnTskNameGet(id, name);
}

uint32_t KRX_TaskIDCheck(uint32_t id)
{
    if (!osTskIdValid(id)) {
        return 0;
    }
    // Returns 1 for a created task and 0 for a bad id or an unused block, not an error code.
    return (osTskGet(id)->usStatus & OS_TSK_UNUSED) ? 0u : 1u;
}

uint32_t KRX_TaskIDList(uint16_t *count, uint32_t *ids)
{
    if (count == nullptr || ids == nullptr) {
        return OS_ERRNO_TSK_PTR_NULL;
    }
    if (*count == 0) {
        return OS_ERRNO_TSK_IDLIST_COUNT_ZERO;
    }
    uint32_t intSave = KRX_IntLock();
    uint16_t n = 0;
    // *count gives the room in ids on entry and the number written on return. Once the array is
    // full the remaining tasks are left out without an error.
    for (uint32_t i = 0; i < g_uwTskMaxNum && n < *count; i++) {
        if ((g_pstTskCBArray[i].usStatus & OS_TSK_UNUSED) == 0) {
            ids[n++] = g_pstTskCBArray[i].uwTaskID;
        }
    }
    KRX_IntRestore(intSave);
    *count = n;
    return 0;
}

uint32_t KRX_TaskContextGet(uint32_t id, TaskContext *context)
{
    TaskCB *tcb;
    uint32_t intSave;
    uint32_t ret = osTskLockCreatedOut(context, id, &tcb, &intSave);
    if (ret != 0) {
        return ret;
    }
    // The registers of a task that is executing are in the processor, not in its saved frame, so a
    // task cannot read its own context this way.
    if (tcb == g_pRunningTask && osIsTaskContext()) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_TSK_CONTEXT_SELF;
    }
    const TaskSavedFrame *frame = (const TaskSavedFrame *)(uintptr_t)tcb->uwSavedSP;
    for (int r = 0; r < 13; r++) {
        context->auwR[r] = frame->auwR[r];
    }
    context->uwPC = frame->uwPC;
    context->uwLR = frame->uwLR;
    context->uwCPSR = frame->uwCPSR;
    KRX_IntRestore(intSave);
    return 0;
}

// The pointer is used after IRQ is open again. The block may be freed and given to a new task once
// this one is deleted, so the caller must make sure the task lives on.
uint32_t KRX_TaskTcbAddrGet(uint32_t id, TaskCB **tcb)
{
    TaskCB *t;
    uint32_t intSave;
    uint32_t ret = osTskLockCreatedOut(tcb, id, &t, &intSave);
    if (ret != 0) {
        return ret;
    }
    *tcb = t;
    KRX_IntRestore(intSave);
    return 0;
}

// ---------------------------------------------------------------------------------
// Idle task

void osTskIdle(uint32_t, uint32_t, uint32_t, uint32_t)
{
    // The prefix hook runs once, before the loop, and the idle hooks run on each pass.
    KrxHookFunc prefix = (KrxHookFunc)osShookGet(OS_HOOK_IDLE_PREFIX);
    if (prefix != nullptr) {
        prefix();
    }
    for (;;) {
        osMhookCall0(OS_HOOK_IDLE);
        // The sleep function is called with IRQ masked, so no handler runs between its checks and
        // its own way of sleeping. The wait below follows with the earlier IRQ state restored.
        if (g_pfnTskCoreSleep != nullptr) {
            uint32_t intSave = KRX_IntLock();
            g_pfnTskCoreSleep();
            KRX_IntRestore(intSave);
        }
        osPortIdleWait();
    }
}
