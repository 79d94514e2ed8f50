// Tasks and the scheduler: a fixed array of task control blocks, strict
// priority scheduling (0 highest, 63 lowest), first come first served within a
// priority, no time slicing.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_list.h"
#include "rtos/krx_config.h"

#define OS_TSK_PRIORITY_LOWEST   63u
#define OS_TSK_PRIORITY_NUM      64u
#define OS_TSK_MIN_STACK_SIZE    0x1d0u
#define OS_TSK_STACK_ALIGN       16u
#define OS_TSK_STACK_GUARD       0xaaaaaaaau
#define OS_TSK_QUEUE_MAX         8u
#define OS_TSK_QUEUE_SIZE        12u
#define OS_TSK_NAME_LEN          16u
#define OS_TSK_CONTEXT_SIZE      196u
#define OS_TSK_INVALID_ID        0xffffffffu

// Status bits.
#define OS_TSK_UNUSED        0x0001u
#define OS_TSK_SUSPEND       0x0004u
#define OS_TSK_PEND          0x0008u
#define OS_TSK_TIMEOUT       0x0010u
#define OS_TSK_DELAY         0x0020u
#define OS_TSK_READY         0x0040u
#define OS_TSK_RUNNING       0x0080u
#define OS_TSK_FSEM_PEND     0x0100u
#define OS_TSK_MSG_PEND      0x0200u
#define OS_TSK_MCSEM_PEND    0x0400u
#define OS_TSK_EVENT_PEND    0x0800u
#define OS_TSK_EVENT_ALL     0x1000u
#define OS_TSK_QUEUE_PEND    0x2000u
#define OS_TSK_QUEUE_BUSY    0x4000u
#define OS_TSK_BLOCKED       0x2f28u

// Error codes (module 8).
#define OS_ERRNO_TSK_NO_MEMORY            0x02000800u
#define OS_ERRNO_TSK_PTR_NULL             0x02000801u
#define OS_ERRNO_TSK_STKSZ_NOT_ALIGN      0x02000802u
#define OS_ERRNO_TSK_PRIOR_ERROR          0x02000803u
#define OS_ERRNO_TSK_ENTRY_NULL           0x02000804u
#define OS_ERRNO_TSK_NAME_EMPTY           0x02000805u
#define OS_ERRNO_TSK_STKSZ_TOO_SMALL      0x02000806u
#define OS_ERRNO_TSK_ID_INVALID           0x02000807u
#define OS_ERRNO_TSK_ALREADY_SUSPENDED    0x02000808u
#define OS_ERRNO_TSK_NOT_SUSPENDED        0x02000809u
#define OS_ERRNO_TSK_NOT_CREATED          0x0200080au
#define OS_ERRNO_TSK_DELETE_LOCKED        0x0300080bu
#define OS_ERRNO_TSK_MSG_NONZERO          0x0200080cu
#define OS_ERRNO_TSK_DELAY_IN_INT         0x0300080du
#define OS_ERRNO_TSK_DELAY_IN_LOCK        0x0200080eu
#define OS_ERRNO_TSK_YIELD_INVALID_TASK   0x0200080fu
#define OS_ERRNO_TSK_YIELD_NOT_ENOUGH     0x02000810u
#define OS_ERRNO_TSK_TCB_UNAVAILABLE      0x02000811u
#define OS_ERRNO_TSK_OPERATE_IDLE         0x02000814u
#define OS_ERRNO_TSK_SUSPEND_LOCKED       0x03000815u
#define OS_ERRNO_TSK_FREE_STACK_FAILED    0x02000817u
#define OS_ERRNO_TSK_STKAREA_TOO_SMALL    0x02000818u
#define OS_ERRNO_TSK_MAXNUM_NOT_CONFIG    0x0200081au
#define OS_ERRNO_TSK_QUENUM_ERROR         0x0200081du
#define OS_ERRNO_TSK_IDLIST_COUNT_ZERO    0x02000821u
#define OS_ERRNO_TSK_STKADDR_NOT_ALIGN    0x02000822u
#define OS_ERRNO_TSK_QUEUE_DOING          0x02000823u
#define OS_ERRNO_TSK_PRIOR_INHERIT        0x02000824u
#define OS_ERRNO_TSK_PEND_ON_MUTEX        0x02000825u
#define OS_ERRNO_TSK_HOLD_MUTEX           0x02000826u
#define OS_ERRNO_TSK_ENTRY_DELETE_FAILED  0x03000827u
#define OS_ERRNO_TSK_PRIOR_LOW_THAN_PEND  0x02000828u
#define OS_ERRNO_TSK_CONTEXT_SELF         0x02000829u

typedef void (*TaskEntryFunc)(uint32_t arg1, uint32_t arg2, uint32_t arg3, uint32_t arg4);

// A task's entry and the function a shell command calls by address get up to
// four words whatever the function itself declares: it takes the ones it
// declares and the calling convention leaves the rest with the caller. Such a
// call need not match the function's own type, so the sanitizer build's
// function-type check is off in the few small functions that make it.
#if defined(__clang__)
#define OS_ANY_FUNCTION_CALL __attribute__((no_sanitize("function")))
#else
#define OS_ANY_FUNCTION_CALL
#endif

struct TaskCB {
    uint32_t uwSavedSP;
    uint16_t usStatus;
    uint16_t usPriority;
    uint32_t uwStackSize;
    uint32_t uwStackBottom;
    uint32_t uwTaskID;
    TaskEntryFunc pfnEntry;
    void *pPendObj;
    int32_t swFsemCount;
    uint32_t auwArgs[4];
    uint16_t usBasePriority;
    uint16_t usOwnStack;
    uint16_t usQueueNum;
    uint16_t usReserved;
    uint32_t uwPrivateData;
    void *pQueueArea;
    KrxListNode stWaitLink;
    KrxListNode stDelayLink;
    KrxListNode stMutexList;
    uint64_t ullWakeTick;
    uint32_t uwEventRecv;
    uint32_t uwEventMask;
    uint32_t uwLastError;
    uint32_t uwLastWord;
};
static_assert(sizeof(TaskCB) == 112, "task control block size");
static_assert(offsetof(TaskCB, auwArgs) == 32, "task control block layout");
static_assert(offsetof(TaskCB, pQueueArea) == 60, "task control block layout");
static_assert(offsetof(TaskCB, ullWakeTick) == 88, "task control block layout");
static_assert(offsetof(TaskCB, uwLastError) == 104, "task control block layout");

// One private message queue of a task.
struct TaskQueue {
    uint32_t uwMsgNum;
    KrxListNode stMsgList;
};
static_assert(sizeof(TaskQueue) == OS_TSK_QUEUE_SIZE, "task queue size");

struct TaskInitParam {
    TaskEntryFunc pfnTaskEntry;
    uint16_t usTaskPrio;
    uint16_t usQueueNum;
    uint32_t auwArgs[4];
    uint32_t uwStackSize;
    const char *pcName;
    uint32_t uwStackAddr;
    uint32_t uwPrivateData;
};

struct TaskInfo {
    uint32_t uwSP;
    uint32_t uwPC;
    uint16_t usTaskStatus;
    uint16_t usTaskPrio;
    uint32_t uwStackSize;
    uint32_t uwBottomOfStack;
    uint32_t uwMsgNum;
    char acName[OS_TSK_NAME_LEN];
};
static_assert(sizeof(TaskInfo) == 40, "task information record size");

struct TaskStackInfo {
    uint32_t uwBottom;
    uint32_t uwTop;
    uint32_t uwSP;
    uint32_t uwCurrUsed;
    uint32_t uwPeakUsed;
    uint32_t uwOverflow;
};

struct TaskContext {
    uint32_t auwR[13];
    uint32_t uwPC;
    uint32_t uwLR;
    uint32_t uwCPSR;
};
static_assert(sizeof(TaskContext) == 64, "task context record size");

// The register frame a switched-out task leaves on its stack.
struct TaskSavedFrame {
    uint32_t auwFpRegs[32];
    uint32_t uwFPSCR;
    uint32_t uwCPSR;
    uint32_t auwR[13];
    uint32_t uwLR;
    uint32_t uwPC;
};
static_assert(sizeof(TaskSavedFrame) == OS_TSK_CONTEXT_SIZE, "saved context size");

// ---- module state ---------------------------------------------------------------
extern TaskCB *g_pstTskCBArray;
extern uint32_t g_uwTskMaxNum;            // slots, idle task included
extern uint32_t g_uwTskBaseID;           // id of slot 0
extern TaskCB *g_pRunningTask;
extern TaskCB *g_pHighestTask;
extern volatile uint16_t g_usTaskLock;
extern uint32_t g_uwIdleTaskID;
extern TskModConfig g_stTskModConfig;
extern uint32_t g_uwTskNum;               // tasks that exist now

// Hooks filled by other modules.
typedef uint32_t (*TskNameAddFunc)(uint32_t id, const char *name);
typedef void (*TskNameDelFunc)(uint32_t id);
typedef uint32_t (*TskNameGetFunc)(uint32_t id, char **name);
extern TskNameAddFunc g_pfnTskNameAdd;
extern TskNameDelFunc g_pfnTskNameDel;
extern TskNameGetFunc g_pfnTskNameGet;
// Priority check consulted by KRX_TaskPrioritySet (semaphore module).
typedef uint32_t (*TskPriorCheckFunc)(TaskCB *tcb, uint16_t priority);
extern TskPriorCheckFunc g_pfnTskPriorCheck;
// Messages of a task dropped when its entry returns (message module).
typedef void (*TskMsgDelFunc)(TaskCB *tcb);
extern TskMsgDelFunc g_pfnTaskMsgDel;
// Cross-core semaphore module: forgets a deleted task.
typedef void (*TskMcSemForgetFunc)(TaskCB *tcb);
extern TskMcSemForgetFunc g_pfnTskMcSemForget;
// Task monitor: clears a deleted task's entry.
typedef void (*TskMonClearFunc)(uint32_t id);
extern TskMonClearFunc g_pfnTskMonClear;
// The idle task's entry (the CPU-usage module replaces it at its init).
extern TaskEntryFunc g_pfnTskIdleEntry;
// Core-sleep hook of the default idle entry, called with interrupts masked
// (nothing installs it in this system).
extern void (*g_pfnTskCoreSleep)(void);

static inline bool osTskIdValid(uint32_t id) { return (id - g_uwTskBaseID) < g_uwTskMaxNum; }
static inline TaskCB *osTskGet(uint32_t id) { return &g_pstTskCBArray[id - g_uwTskBaseID]; }

// The running task once multitasking has started, or null (before the start
// the running block is a spare that holds no task). State bit 0x100 does not
// tell this: it only says software interrupts may be dispatched, and a task
// that called KRX_SwiDisable is still a task.
static inline TaskCB *osTskRunning(void)
{
    TaskCB *tcb = g_pRunningTask;
    if ((g_vuwUniFlag & OS_FLG_BGD_ACTIVE) == 0 || tcb == nullptr || (tcb->usStatus & OS_TSK_UNUSED) != 0) {
        return nullptr;
    }
    return tcb;
}

// ---- start-up -----------------------------------------------------------------------
uint32_t osTskRegister(const TskModConfig *cfg);
uint32_t osTskInit(void);
void osTskIdle(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);

// ---- interface ------------------------------------------------------------------------
uint32_t KRX_TaskCreateOnly(uint32_t *id, TaskInitParam *param);
uint32_t KRX_TaskCreate(uint32_t *id, TaskInitParam *param);
uint32_t KRX_TaskDelete(uint32_t id);
uint32_t KRX_TaskResume(uint32_t id);
uint32_t KRX_TaskSuspend(uint32_t id);
uint32_t KRX_TaskDelay(uint32_t ticks);
uint32_t KRX_TaskYield(uint16_t priority, uint32_t nextId, uint32_t *yieldId);
uint32_t KRX_TaskLock(void);
uint32_t KRX_TaskUnlock(void);
uint32_t KRX_TaskSelf(uint32_t *id);
uint16_t KRX_TaskStatusGet(uint32_t id);
uint32_t KRX_TaskPriorityGet(uint32_t id, uint16_t *priority);
uint32_t KRX_TaskPrioritySet(uint32_t id, uint16_t priority);
uint32_t KRX_TaskPrivateDataGet(void);
void KRX_TaskPrivateDataSet(uint32_t value);
uint32_t KRX_TaskMsgNumGet(uint32_t queue);
uint32_t KRX_TaskPendSemGet(uint32_t id, uint16_t *semId, uint16_t *state);
uint32_t KRX_TaskInfoGet(uint32_t id, TaskInfo *info);
uint32_t KRX_TaskStackInfoGet(uint32_t id, TaskStackInfo *info);
uint32_t KRX_TaskNameGet(uint32_t id, char **name);
uint32_t KRX_TaskIDCheck(uint32_t id);
uint32_t KRX_TaskIDList(uint16_t *count, uint32_t *ids);
uint32_t KRX_TaskContextGet(uint32_t id, TaskContext *context);
uint32_t KRX_TaskTcbAddrGet(uint32_t id, TaskCB **tcb);

// ---- kernel-internal operations (IRQ masked) -----------------------------------------
void osTskReadyAddTail(TaskCB *tcb);
void osTskReadyAddHead(TaskCB *tcb);
void osTskReadyDelete(TaskCB *tcb);
void osTskDelayAdd(TaskCB *tcb, uint32_t ticks);
void osTskDelayDelete(TaskCB *tcb);
void osTskSchedule(void);
// The same for a caller that already holds the interrupt lock.
void osTskScheduleLocked(void);
void osTskTickScan(void);
// Highest ready task from the bitmap (null when none is ready).
TaskCB *osTskHighestReady(void);
// The switch tail: makes the highest ready task run when a switch is pending
// (calling the switch hooks) and restores the running task.
void osTskSwitchTail(void);
// First code of every task (called by the port on the task's first switch).
[[noreturn]] void osTaskEntry(uint32_t taskId);
// Address of the running task's last-error word: before the first switch the
// spare block's, which stands for start-up code once the state word is
// non-zero; null before the task module's init.
uint32_t *osTaskLastErrAddr(void);
// The switch-hook change handler (hook kind 6).
uint32_t osTskSwitchHookChange(uint32_t kind, uintptr_t arg);

// ---- waiting on a kernel object (IRQ masked) ------------------------------------------
// The wait bits whose tasks are linked into the waited object's wait list (by
// their wait link); the other wait bits keep no list.
#define OS_TSK_WAIT_LISTED   (OS_TSK_PEND | OS_TSK_QUEUE_PEND)
#define OS_TSK_WAIT_FOREVER  0xffffffffu

// Why osTskWait came back.
enum TskWaitResult : uint32_t {
    OS_TSK_WAIT_WOKEN = 0,     // osTskWake: the awaited operation happened
    OS_TSK_WAIT_TIMEOUT = 1,   // the time-out ended the wait (the tick scan)
};

// Places the running task on a wait list in the waited object's own order.
typedef void (*TskWaitPlaceFunc)(KrxListNode *waitList, TaskCB *self);

// Blocks the running task until osTskWake or the end of `timeout` ticks
// (OS_TSK_WAIT_FOREVER: none) and says which came first. The caller holds IRQ
// masked and has already refused, with its own codes, every case in which the
// task must not block (not a task, task lock held, no waiting allowed). The task
// leaves its ready list and gets `waitBits`; a `waitList` (only with a bit of
// OS_TSK_WAIT_LISTED) receives it at its tail, or where `place` puts it.
TskWaitResult osTskWait(uint16_t waitBits, KrxListNode *waitList, uint32_t timeout,
                        TskWaitPlaceFunc place = nullptr);
// Ends the wait of a task blocked by osTskWait: off its wait list, `waitBits` and
// the time-out cleared, onto its ready list unless suspended. The caller runs the
// scheduler once it has finished its own bookkeeping.
void osTskWake(TaskCB *tcb, uint16_t waitBits);
