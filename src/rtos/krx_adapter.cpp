// OS adapter layer.
#include "rtos/krx_adapter.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/bounded/bounded.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_event.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_print.h"
#include "rtos/krx_scan.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_swtmr.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

// Wraps the kernel's KRX_ services for tasks, events, semaphores, memory, queues, timers, time,
// text and printing behind TALMOR_ calls, and mostly folds kernel error codes into the smaller
// YAD_ set. TALMOR_AdapterInit must run before the parts that keep extra data work fully: it
// allocates the three tables below, which stay null until then, so their users test for null
// first. The task switch hook fills the task table, TALMOR_Que_Create the queue names, and
// TALMOR_Timer_Create the timer records that yadTimerHandler later posts to a queue. Shared tables
// and reference counts are changed with interrupts locked.
YadTaskRunInfo *g_pstTaskHead;
// Four raw name bytes per queue, in slot id - 1 because queue ids start at 1. There is no
// terminator, so the bytes cannot be used as a C string.
char (*g_pstQueInfo)[4];
// One record per kernel timer, indexed directly by the timer id. It keeps what the caller asked
// for, such as owner, queue and interval in milliseconds, for yadTimerHandler and
// TALMOR_Timer_GetInfo.
YadTimerRec *g_pstTimer;

// Module ids the layer's allocations carry.
#define YAD_MID_OSAL 0x28u
#define YAD_MID_USER 0x3fu

// ---- start-up ----------------------------------------------------------------------------------

uint32_t osYadAdapterRegister(void)
{
    (void)osMhookReserve(OS_HOOK_TSK_SWITCH, 1);
    return 0;
}

// Makes one zeroed allocation and carves it into the task, queue name and timer tables in that
// order. The tables therefore share one block, and none of them can be freed on its own.
uint32_t TALMOR_AdapterInit(void)
{
    uint32_t tasks = g_uwTskMaxNum;
    uint32_t queues = g_usQueueMaxNum;
    uint32_t timers = m_uwMaxTimerNum;
    // The table sizes come from these kernel limits, so the limits must be set before this call; a
    // zero in one of them would leave a table without entries.
    if (tasks == 0 || queues == 0 || timers == 0) {
        return YAD_ENOT_CONFIGURED;
    }
    uint32_t taskBytes = tasks * (uint32_t)sizeof(YadTaskRunInfo);
    // Four bytes per queue, rounded up to a multiple of four so that the timer records behind the
    // names start on a word boundary: 5 queues take 20 bytes.
    uint32_t queBytes = (queues * 4u + 3u) & ~3u;
    uint32_t tmrBytes = timers * (uint32_t)sizeof(YadTimerRec);
    uint8_t *mem = (uint8_t *)KRX_MemAlloc(YAD_MID_OSAL, OS_MEM_SYS_PT, taskBytes + queBytes + tmrBytes);
    if (mem == nullptr) {
        return YAD_ENOMEM;
    }
    memset(mem, 0, taskBytes + queBytes + tmrBytes);
    // The pointers are published after the block has been cleared, and together, so an interrupt
    // or the switch hook sees either no tables or zeroed ones.
    uint32_t intSave = KRX_IntLock();
    g_pstTaskHead = (YadTaskRunInfo *)(void *)mem;
    g_pstQueInfo = (char(*)[4])(void *)(mem + taskBytes);
    g_pstTimer = (YadTimerRec *)(void *)(mem + taskBytes + queBytes);
    KRX_IntRestore(intSave);
    // The hook goes in last, when the table it writes to is in place.
    if (osMhookAdd(OS_HOOK_TSK_SWITCH, reinterpret_cast<uintptr_t>(yadTaskRunTimeCal)) != 0) {
        return YAD_ERROR;
    }
    return YAD_OK;
}

// Task switch hook: clears the start tick of the task that leaves and stamps the one that enters.
// TALMOR_T_RunDelay measures from this stamp how long the current task has been running without a
// switch.
void yadTaskRunTimeCal(uint32_t oldId, uint32_t newId)
{
    // No table yet: nothing to write into.
    if (g_pstTaskHead == nullptr) {
        return;
    }
    // Ids are checked before use because the table is indexed by the distance from g_uwTskBaseID,
    // and an id outside the task range would land outside the table.
    if (osTskIdValid(oldId)) {
        g_pstTaskHead[oldId - g_uwTskBaseID].ullStartTick = 0;
    }
    if (osTskIdValid(newId)) {
        g_pstTaskHead[newId - g_uwTskBaseID].ullStartTick = KRX_TickCountGet();
    }
}

// ---- time conversion ----------------------------------------------------------------------------

// Milliseconds to ticks; false when the value is too large.
static bool yadMsToTicks(uint32_t ms, uint32_t *ticks)
{
    // The result is rounded down, so an interval shorter than a tick becomes 0: at 100 ticks per
    // second 25 ms gives 2 ticks and 5 ms gives 0. At that rate the largest accepted value is
    // 42949672 ms. Timer callers reject a result of 0 themselves.
    uint32_t rate = KRX_TickPerSecondGet();
    // Without a tick rate the bound would divide by zero.
    if (rate == 0 || ms > 0xffffffffu / rate) {
        return false;
    }
    *ticks = (uint32_t)((uint64_t)ms * rate / 1000u);
    return true;
}

// A wait timeout: 0 ms waits without limit.
static bool yadTimeout(uint32_t ms, uint32_t *ticks)
{
    // 0 is taken out before the conversion, which would otherwise turn it into 0 ticks, the
    // opposite of an unlimited wait.
    if (ms == 0) {
        *ticks = 0xffffffffu;
        return true;
    }
    return yadMsToTicks(ms, ticks);
}

// ---- events, semaphores, interrupt lock ----------------------------------------------------------

uint32_t TALMOR_Ev_Read(uint32_t mask, uint32_t *received, uint32_t flags, uint32_t timeoutMs)
{
    // The YAD_EV_ flags are translated one by one into kernel mode bits. Contradictory or missing
    // choices are not judged here; the kernel's mask and flag errors come back as YAD_EINVAL
    // below.
    uint32_t mode = 0;
    if (flags & YAD_EV_ANY) {
        mode |= OS_EVENT_ANY;
    }
    if (flags & YAD_EV_ALL) {
        mode |= OS_EVENT_ALL;
    }
    if (flags & YAD_EV_WAIT) {
        mode |= OS_EVENT_WAIT;
    }
    if (flags & YAD_EV_NOWAIT) {
        mode |= OS_EVENT_NOWAIT;
    }
    // The timeout matters just for a waiting read. Without YAD_EV_WAIT the ticks stay 0 and
    // timeoutMs is not looked at, so an oversized value there causes no error.
    uint32_t ticks = 0;
    if ((mode & OS_EVENT_WAIT) && !yadTimeout(timeoutMs, &ticks)) {
        return YAD_EINVAL;
    }
    switch (KRX_EventRead(mask, mode, ticks, received)) {
        case 0:
            return YAD_OK;
        case OS_ERRNO_EVENT_READ_TIMEOUT:
            return YAD_EV_TIMEOUT;
        // This is the answer when the wanted bits are not set, kept apart from a timeout so that a
        // polling caller can tell it from a real error.
        case OS_ERRNO_EVENT_READ_FAILED:
            return YAD_EV_NOT_THERE;
        case OS_ERRNO_EVENT_EVENTMASK_INVALID:
        case OS_ERRNO_EVENT_FLAGS_INVALID:
            return YAD_EINVAL;
        default:
            return YAD_ERROR;
    }
}

uint32_t TALMOR_Ev_Write(uint32_t taskId, uint32_t bits)
{
    return KRX_EventWrite(taskId, bits) == 0 ? YAD_OK : YAD_EINVAL;
}

// Builds the mutex from a binary semaphore that starts with a count of 1, so the first TALMOR_SmP
// takes it without waiting. Waiters are queued by priority, and a caller that does not ask for
// YAD_SM_PRIOR is refused rather than given another order. The name is not used.
uint32_t TALMOR_SmMCreate(const char *, uint32_t flags, uint32_t *id)
{
    if (id == nullptr || (flags & YAD_SM_PRIOR) == 0) {
        return YAD_EINVAL;
    }
    return KRX_SemBCreate(1, id, OS_SEM_MODE_PRIOR) == 0 ? YAD_OK : YAD_EINVAL;
}

uint32_t TALMOR_SmB_Create(const char *, uint32_t initState, uint32_t order, uint32_t *id)
{
    // The initial state is 0 or 1, and the order is 1 for first come, first served or 2 for task
    // priority; other values are refused before anything is created.
    if (id == nullptr || initState > 1 || (order != 1 && order != 2)) {
        return YAD_EINVAL;
    }
    uint32_t mode = (order == 2) ? OS_SEM_MODE_PRIOR : OS_SEM_MODE_FIFO;
    // The semaphore is created empty, and an initial state of 1 is reached by one post afterwards.
    if (KRX_SemBCreate(0, id, mode) != 0) {
        return YAD_EINVAL;
    }
    // If that post fails the semaphore is deleted again, so a failed call leaves none behind. The
    // value already stored in *id must then not be used.
    if (initState == 1 && KRX_SemPost(*id) != 0) {
        (void)KRX_SemDelete(*id);
        return YAD_EINVAL;
    }
    return YAD_OK;
}

uint32_t TALMOR_SmCCreate(const char *, uint32_t count, uint32_t flags, uint32_t *id)
{
    if (id == nullptr) {
        return YAD_EINVAL;
    }
    uint32_t mode = (flags & YAD_SM_PRIOR) ? OS_SEM_MODE_PRIOR : OS_SEM_MODE_FIFO;
    return KRX_SemCCreate(count, id, mode) == 0 ? YAD_OK : YAD_EINVAL;
}

uint32_t TALMOR_SmDelete(uint32_t id)
{
    return KRX_SemDelete(id) == 0 ? YAD_OK : YAD_EINVAL;
}

// Takes the semaphore, waiting without limit when timeoutMs is 0; TALMOR_Sm_AsyP is the call that
// does not wait. Only a bad id or an oversized timeout gives YAD_EINVAL: a wait that runs out
// comes back as the general YAD_ERROR.
uint32_t TALMOR_SmP(uint32_t id, uint32_t timeoutMs)
{
    uint32_t ticks;
    if (!yadTimeout(timeoutMs, &ticks)) {
        return YAD_EINVAL;
    }
    uint32_t ret = KRX_SemPend(id, ticks);
    if (ret == 0) {
        return YAD_OK;
    }
    return ret == OS_ERRNO_SEM_INVALID ? YAD_EINVAL : YAD_ERROR;
}

// Tries to take the semaphore without waiting. A semaphore that is not available gives YAD_ERROR,
// while YAD_EINVAL means the id itself was refused.
uint32_t TALMOR_Sm_AsyP(uint32_t id)
{
    uint32_t ret = KRX_SemPend(id, OS_SEM_NO_WAIT);
    if (ret == 0) {
        return YAD_OK;
    }
    return ret == OS_ERRNO_SEM_INVALID ? YAD_EINVAL : YAD_ERROR;
}

uint32_t TALMOR_SmV(uint32_t id)
{
    uint32_t ret = KRX_SemPost(id);
    if (ret == 0) {
        return YAD_OK;
    }
    return ret == OS_ERRNO_SEM_INVALID ? YAD_EINVAL : YAD_ERROR;
}

// Locks interrupts and hands the previous state to the caller, who must keep it and give it back
// when unlocking. That is why a null pointer is refused before the lock is taken: the state would
// be lost.
uint32_t TALMOR_SplImp(uint32_t *saved)
{
    if (saved == nullptr) {
        return YAD_ERROR;
    }
    *saved = KRX_IntLock();
    return YAD_OK;
}

// ---- tasks ------------------------------------------------------------------------------------

uint32_t TALMOR_T_Create(const char *name, uint32_t priority, uint32_t, uint32_t stackSize, const uint32_t *args,
                         YadTaskEntryFunc entry, uint32_t *id)
{
    // A null name cannot be copied; the other refusals are those the task
    // creation would give (a priority above 255 is no RTOS priority).
    if (name == nullptr || id == nullptr || entry == nullptr || priority > 255u) {
        return YAD_EINVAL;
    }
    char shortName[YAD_TASK_NAME_MAX + 1];
    // Longer names are cut to YAD_TASK_NAME_MAX characters. strncpy writes no terminator when it
    // cuts, so the next line sets it.
    strncpy(shortName, name, YAD_TASK_NAME_MAX);
    shortName[YAD_TASK_NAME_MAX] = '\0';
    TaskInitParam p;
    // Clearing the whole parameter block also gives the task four zero arguments when args is
    // null.
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = entry;
    // Turns the scale around: here a larger number is more urgent, while in the kernel a smaller
    // one is. Four neighbouring values share one kernel level, so 0 to 3 give
    // OS_TSK_PRIORITY_LOWEST, 100 gives 25 levels above it and 255 gives 63 levels above it.
    p.usTaskPrio = (uint16_t)(OS_TSK_PRIORITY_LOWEST - priority / 4u);
    p.usQueueNum = 0;
    if (args != nullptr) {
        for (int i = 0; i < 4; i++) {
            p.auwArgs[i] = args[i];
        }
    }
    // A stack size of 0 asks for the default size.
    p.uwStackSize = stackSize != 0 ? stackSize : YAD_TASK_DEFAULT_STACK;
    p.pcName = shortName;
    uint32_t ret = KRX_TaskCreate(id, &p);
    if (ret == 0) {
        return YAD_OK;
    }
    // Lack of memory is reported on its own because a caller may retry later; the other kernel
    // refusals become YAD_EINVAL.
    return ret == OS_ERRNO_TSK_NO_MEMORY ? YAD_ENOMEM : YAD_EINVAL;
}

// Same as TALMOR_T_Create with the parameters in another order; note that id comes second here and
// last there.
uint32_t TALMOR_CreateTask(const char *name, uint32_t *id, YadTaskEntryFunc entry, uint32_t priority,
                           uint32_t stackSize, const uint32_t *args)
{
    return TALMOR_T_Create(name, priority, 0, stackSize, args, entry, id);
}

uint32_t TALMOR_T_Delete(uint32_t id)
{
    return KRX_TaskDelete(id) == 0 ? YAD_OK : YAD_EINVAL;
}

uint32_t TALMOR_DeleteTask(uint32_t id)
{
    return TALMOR_T_Delete(id);
}

uint32_t TALMOR_T_Suspend(uint32_t id)
{
    return KRX_TaskSuspend(id) == 0 ? YAD_OK : YAD_ERROR;
}

uint32_t TALMOR_TaskLock(void)
{
    (void)KRX_TaskLock();
    return YAD_OK;
}

uint32_t TALMOR_TaskUnlock(void)
{
    (void)KRX_TaskUnlock();
    return YAD_OK;
}

uint32_t TALMOR_T_FreeCPU(void)
{
    (void)KRX_TaskDelay(0);
    return YAD_OK;
}

uint32_t TALMOR_T_Delay(uint32_t ms)
{
    uint32_t ticks;
    if (!yadMsToTicks(ms, &ticks)) {
        return YAD_OK;
    }
    (void)KRX_TaskDelay(ticks);
    return YAD_OK;
}

// Lets a busy task give up the processor now and then: it sleeps for delayMs if the task has been
// running for at least runMs since it was last switched in, and otherwise returns at once. With
// runMs 0 it sleeps at each call.
uint32_t TALMOR_T_RunDelay(uint32_t runMs, uint32_t delayMs)
{
    uint32_t self;
    // Without the adapter tables (or outside a task) there is no start tick to read.
    if (g_pstTaskHead == nullptr || KRX_TaskSelf(&self) != 0) {
        return YAD_ERROR;
    }
    uint32_t runTicks;
    if (!yadMsToTicks(runMs, &runTicks)) {
        return YAD_EINVAL;
    }
    // The start tick is 64 bits wide and the switch hook rewrites it, so it is read with
    // interrupts locked to keep its two halves from the same switch.
    uint32_t intSave = KRX_IntLock();
    uint64_t start = g_pstTaskHead[self - g_uwTskBaseID].ullStartTick;
    KRX_IntRestore(intSave);
    uint64_t now = KRX_TickCountGet();
    // A start tick still 0 from start-up counts as running since tick 0, so such a task is likely
    // to sleep on its first call.
    if (now - start >= runTicks) {
        return TALMOR_T_Delay(delayMs);
    }
    return YAD_OK;
}

uint32_t TALMOR_T_GetSelfID(uint32_t *id)
{
    if (id == nullptr) {
        return YAD_ERROR;
    }
    return KRX_TaskSelf(id) == 0 ? YAD_OK : YAD_ERROR;
}

char *TALMOR_GetTaskName(uint32_t id)
{
    char *name = nullptr;
    if (KRX_TaskNameGet(id, &name) != 0) {
        return nullptr;
    }
    return name;
}

// The buffer must have room for YAD_TASK_NAME_MAX + 1 bytes whatever the length of the name,
// because strncpy fills the unused part with zeros and the terminator is set at the very end.
uint32_t TALMOR_T_GetName(uint32_t id, char *buf)
{
    if (buf == nullptr) {
        return YAD_ERROR;
    }
    char *name = TALMOR_GetTaskName(id);
    if (name == nullptr) {
        return YAD_ERROR;
    }
    strncpy(buf, name, YAD_TASK_NAME_MAX);
    buf[YAD_TASK_NAME_MAX] = '\0';
    return YAD_OK;
}

// Passes the kernel's own result through, so it is not one of the YAD_ codes the neighbouring
// calls return.
uint32_t TALMOR_TaskIdValidate(uint32_t id)
{
    return KRX_TaskIDCheck(id);
}

// ---- reference-counted memory ---------------------------------------------------------------------

struct YadMemHead {
    // Number of holders. It starts at 1 in TALMOR_Malloc, grows with TALMOR_Mem_IncRef, and the
    // block goes back to the heap when the last holder calls TALMOR_Free.
    uint32_t uwRefCount;
    // Bytes the caller asked for, without this header; TALMOR_MemReAlloc needs it to know how much
    // to copy.
    uint32_t uwSize;
};
// The caller's pointer lies exactly this far into the allocation, so a size of 8 keeps whatever
// 8-byte alignment the heap gave.
static_assert(sizeof(YadMemHead) == 8, "reference-counted block header size");

// Steps back from the caller's pointer to the header. This holds just for pointers that came from
// this layer's allocation calls; one into the middle of a block would make user data look like a
// header.
static inline YadMemHead *yadMemHead(void *block)
{
    return (YadMemHead *)((uint8_t *)block - sizeof(YadMemHead));
}

void *TALMOR_Malloc(uint32_t, uint32_t size)
{
    // size + 8 past 32 bits would wrap to a tiny block: that much is no memory.
    if (size == 0 || size > 0xffffffffu - sizeof(YadMemHead)) {
        return nullptr;
    }
    // The header is allocated in front of the user's bytes: a request for 100 takes 108, and the
    // pointer returned points behind the header.
    YadMemHead *head = (YadMemHead *)KRX_MemAlloc(YAD_MID_USER, OS_MEM_SYS_PT, size + sizeof(YadMemHead));
    if (head == nullptr) {
        return nullptr;
    }
    head->uwRefCount = 1;
    head->uwSize = size;
    return head + 1;
}

// The third argument is the whole size in bytes; the two before it are ignored and nothing is
// multiplied. The memory comes from TALMOR_Malloc, so it carries a reference count too.
void *TALMOR_Mem_Calloc(uint32_t, uint32_t, uint32_t size)
{
    void *p = TALMOR_Malloc(0, size);
    if (p != nullptr) {
        memset(p, 0, size);
    }
    return p;
}

// Moves the contents to a new block and releases the old one. A null old block makes this a plain
// allocation, and size 0 a plain free that returns null. When the new block cannot be had, null is
// returned and the old block stays valid, so the caller must keep its old pointer until it has
// checked the result.
void *TALMOR_MemReAlloc(uint32_t, uint32_t, void *old, uint32_t size)
{
    // The lock covers allocation, copy and release as one step. TALMOR_Free locks again inside it,
    // which works because each level restores the state it saved itself.
    uint32_t intSave = KRX_IntLock();
    void *result = nullptr;
    if (old == nullptr) {
        result = TALMOR_Malloc(0, size);
    } else if (size == 0) {
        (void)TALMOR_Free(old);
    } else {
        result = TALMOR_Malloc(0, size);
        if (result != nullptr) {
            uint32_t oldSize = yadMemHead(old)->uwSize;
            // Copies the smaller of the two sizes: growing from 40 to 100 bytes copies 40 and
            // leaves the other 60 unset, and shrinking from 100 to 40 copies the first 40. The
            // release that follows drops one reference, so other holders keep the old block with
            // its old contents.
            memcpy(result, old, oldSize < size ? oldSize : size);
            (void)TALMOR_Free(old);
        }
    }
    KRX_IntRestore(intSave);
    return result;
}

// Drops one reference and frees the block with the last one. Because YAD_OK also means that other
// holders remain, a caller must not touch the block afterwards in either case.
uint32_t TALMOR_Free(void *block)
{
    if (block == nullptr) {
        return YAD_EINVAL;
    }
    // The test and the decrement must not be split by an interrupt or another task: two holders
    // letting go at once could otherwise both see a count of 2, and the block would not be freed.
    uint32_t intSave = KRX_IntLock();
    YadMemHead *head = yadMemHead(block);
    if (head->uwRefCount > 1) {
        head->uwRefCount--;
        KRX_IntRestore(intSave);
        return YAD_OK;
    }
    head->uwRefCount = 0;
    uint32_t ret = KRX_MemFree(YAD_MID_USER, head);
    KRX_IntRestore(intSave);
    return ret == 0 ? YAD_OK : YAD_ERROR;
}

// Adds a holder. Each successful call needs one more TALMOR_Free before the memory is returned,
// and the caller must already hold a reference so that the block cannot disappear meanwhile.
uint32_t TALMOR_Mem_IncRef(void *block)
{
    if (block == nullptr) {
        return YAD_EINVAL;
    }
    uint32_t intSave = KRX_IntLock();
    yadMemHead(block)->uwRefCount++;
    KRX_IntRestore(intSave);
    return YAD_OK;
}

// Gives the count as it is at this moment; another holder may change it right after the read.
uint32_t TALMOR_Mem_GetRef(void *block, uint32_t *count)
{
    if (block == nullptr || count == nullptr) {
        return YAD_EINVAL;
    }
    *count = yadMemHead(block)->uwRefCount;
    return YAD_OK;
}

// ---- queues -----------------------------------------------------------------------------------------

static inline bool yadQueIdValid(uint32_t id)
{
    // Ids run from 1 to g_usQueueMaxNum, so 0 is invalid and id - 1 is the index. The null test
    // covers the time before the kernel has its queue array. Whether the queue was created is not
    // checked here.
    return id != 0 && id <= g_usQueueMaxNum && g_pstAllQueue != nullptr;
}

// Creates a queue of fixed-size messages, YAD_QUE_MSG_SIZE bytes each, and stores its name in the
// adapter's own table. The flags argument is ignored, and a depth of 0 selects the default depth.
uint32_t TALMOR_Que_Create(const char *name, uint32_t depth, uint32_t, uint32_t *id)
{
    if (name == nullptr || id == nullptr) {
        return YAD_EINVAL;
    }
    if (depth == 0) {
        depth = YAD_QUE_DEFAULT_DEPTH;
    }
    // The queue's node count is 16 bits: a deeper queue cannot be made, and
    // passing it on would cut the depth to its low bits.
    if (depth > 0xffffu) {
        return YAD_EINVAL;
    }
    uint32_t ret = KRX_QueueCreate((uint16_t)depth, YAD_QUE_MSG_SIZE, id);
    if (ret == OS_ERRNO_QUEUE_CREATE_NO_MEMORY) {
        return YAD_ENOMEM;
    }
    // The kernel has no free queue left, which is neither bad input nor lack of memory and so gets
    // the general error.
    if (ret == OS_ERRNO_QUEUE_CB_UNAVAILABLE) {
        return YAD_ERROR;
    }
    if (ret != 0) {
        return YAD_EINVAL;
    }
    // Without the adapter tables there is no name slot to write.
    if (g_pstQueInfo != nullptr) {
        uint32_t intSave = KRX_IntLock();
        // Exactly four bytes are copied with no search for a terminator, so name must point to at
        // least four readable bytes; "QUE1" is stored whole and longer names lose the rest.
        memcpy(g_pstQueInfo[*id - 1u], name, 4);
        KRX_IntRestore(intSave);
    }
    return YAD_OK;
}

uint32_t TALMOR_Que_Delete(uint32_t id)
{
    uint32_t ret = KRX_QueueDelete(id);
    if (ret == 0) {
        return YAD_OK;
    }
    return ret == OS_ERRNO_QUEUE_INVALID ? YAD_EINVAL : YAD_ERROR;
}

uint32_t TALMOR_QueueDelete(uint32_t id)
{
    return TALMOR_Que_Delete(id);
}

// Timeout of a queue operation: flags bit 31 means no wait, 0 ms forever.
static bool yadQueTimeout(uint32_t flags, uint32_t ms, uint32_t *ticks)
{
    // The no-wait flag is tested first and wins over the timeout, so the value in ms is then not
    // checked at all.
    if (flags & YAD_QUE_NOWAIT) {
        *ticks = OS_MSG_NO_WAIT;
        return true;
    }
    return yadTimeout(ms, ticks);
}

// Sends one message of YAD_QUE_MSG_SIZE bytes, so msg must be at least that long even when less of
// it is meaningful. YAD_QUE_URGENT in the flags asks the kernel for urgent priority, and
// YAD_QUE_NOWAIT replaces the timeout.
uint32_t TALMOR_Que_Write(uint32_t id, const void *msg, uint32_t flags, uint32_t timeoutMs)
{
    uint32_t ticks;
    if (!yadQueTimeout(flags, timeoutMs, &ticks)) {
        return YAD_EINVAL;
    }
    uint32_t prio = (flags & YAD_QUE_URGENT) ? OS_QUEUE_PRIO_URGENT : OS_QUEUE_PRIO_NORMAL;
    switch (KRX_QueueWrite(id, msg, YAD_QUE_MSG_SIZE, ticks, prio)) {
        case 0:
            return YAD_OK;
        // The kernel uses one code for both full and empty; on a write it means full, and
        // TALMOR_Que_Read turns the same code into YAD_QUE_EMPTY.
        case OS_ERRNO_QUEUE_ISFULL_OR_EMPTY:
            return YAD_QUE_FULL;
        case OS_ERRNO_QUEUE_TIMEOUT:
            return YAD_QUE_WRITE_TIMEOUT;
        case OS_ERRNO_QUEUE_NOT_CREATE:
            return YAD_QUE_NOT_CREATED;
        case OS_ERRNO_QUEUE_INVALID:
        case OS_ERRNO_QUEUE_READ_PTR_NULL:
        case OS_ERRNO_QUEUE_LEN_ZERO:
        case OS_ERRNO_QUEUE_WRITE_TOO_LONG:
        case OS_ERRNO_QUEUE_PRIO_INVALID:
            return YAD_EINVAL;
        default:
            return YAD_ERROR;
    }
}

uint32_t TALMOR_Que_Read(uint32_t id, void *msg, uint32_t flags, uint32_t timeoutMs)
{
    uint32_t ticks;
    if (!yadQueTimeout(flags, timeoutMs, &ticks)) {
        return YAD_EINVAL;
    }
    // Tells the kernel how large the buffer is, so msg must have room for a complete message. The
    // length the kernel may put back is not passed on, since this layer's messages share one size.
    uint32_t len = YAD_QUE_MSG_SIZE;
    switch (KRX_QueueRead(id, msg, &len, ticks)) {
        case 0:
            return YAD_OK;
        case OS_ERRNO_QUEUE_ISFULL_OR_EMPTY:
            return YAD_QUE_EMPTY;
        case OS_ERRNO_QUEUE_TIMEOUT:
            return YAD_QUE_READ_TIMEOUT;
        case OS_ERRNO_QUEUE_NOT_CREATE:
            return YAD_QUE_NOT_CREATED;
        case OS_ERRNO_QUEUE_INVALID:
        case OS_ERRNO_QUEUE_READ_PTR_NULL:
        case OS_ERRNO_QUEUE_LEN_ZERO:
            return YAD_EINVAL;
        default:
            return YAD_ERROR;
    }
}

uint32_t TALMOR_Que_GetMsgNum(uint32_t id, uint32_t *num)
{
    if (num == nullptr) {
        return YAD_EINVAL;
    }
    return KRX_QueueNodeNumGet(id, OS_QUEUE_SENDER_ANY, num) == 0 ? YAD_OK : YAD_EINVAL;
}

// Reads the capacity straight from the kernel's control block, so both the id range and the
// created state must be checked first; the block of an unused queue holds no valid capacity.
uint32_t TALMOR_Que_GetMaxNum(uint32_t id, uint32_t *num)
{
    if (num == nullptr || !yadQueIdValid(id)) {
        return YAD_EINVAL;
    }
    const QueueCB *q = &g_pstAllQueue[id - 1u];
    if (q->usState != OS_QUEUE_STATE_CREATED) {
        return YAD_EINVAL;
    }
    *num = q->usCapacity;
    return YAD_OK;
}

uint32_t TALMOR_Que_GetName(uint32_t id, char *name)
{
    // Without the adapter tables there is no name to read.
    if (name == nullptr || !yadQueIdValid(id) || g_pstQueInfo == nullptr) {
        return YAD_EINVAL;
    }
    // Writes four bytes without a terminator; a caller who wants to print the name needs a fifth
    // byte set to zero.
    memcpy(name, g_pstQueInfo[id - 1u], 4);
    return YAD_OK;
}

// ---- timers --------------------------------------------------------------------------------------

void yadTimerHandler(uint16_t index, uint32_t handler, uint32_t arg, uint32_t queueId, uint32_t)
{
    // Queue id 0 marks a timer that calls its handler directly. Any other id marks one that
    // notifies its owner with a queue message and an event. The values arrive in the order in
    // which TALMOR_Timer_Create filled auwArgs.
    if (queueId == 0) {
        YadTimerFunc fn = reinterpret_cast<YadTimerFunc>((uintptr_t)handler);
        // A null handler would be called through a null pointer.
        if (fn != nullptr) {
            fn(arg);
        }
        return;
    }
    // Without the adapter tables there is no record to post.
    if (g_pstTimer == nullptr) {
        return;
    }
    const YadTimerRec *rec = &g_pstTimer[index];
    // The message is the first YAD_QUE_MSG_SIZE bytes of the timer's record, so the order of the
    // record's fields is part of what receivers rely on. The write does not wait, because a full
    // queue must not hold up timer handling; that message is then dropped and the error reported.
    uint32_t ret = KRX_QueueWrite(queueId, rec, YAD_QUE_MSG_SIZE, OS_MSG_NO_WAIT, OS_QUEUE_PRIO_NORMAL);
    if (ret != 0) {
        OS_REPORT_ERROR(ret);
    }
    // The event is sent even if the queue write failed, so the owner can wake up and find no new
    // message.
    ret = KRX_EventWrite(rec->uwOwner, YAD_TIMER_EVENT);
    if (ret != 0) {
        OS_REPORT_ERROR(ret);
    }
}

// Creates a timer and starts it at once. With queueId 0 the handler is called and both it and a
// nonzero arg are required; otherwise the owner must be an existing task and the queue a created
// one. The steps run as check, create, fill the record, start, and a failed start deletes the
// timer again.
uint32_t TALMOR_Timer_Create(uint32_t owner, uint32_t queueId, uint32_t intervalMs, YadTimerFunc handler,
                             uint32_t arg, uint32_t *timerId, uint32_t flags)
{
    // Without the adapter tables there is no record to fill.
    if (g_pstTimer == nullptr) {
        return YAD_EINVAL;
    }
    if (queueId == 0) {
        if (handler == nullptr || arg == 0) {
            return YAD_EINVAL;
        }
    } else {
        uint16_t prio;
        // The order of these tests matters: the id range is checked before the task is looked up,
        // and the unused state before its priority is read. A task whose base priority is the
        // lowest one cannot own a timer.
        if (!osTskIdValid(owner) || (osTskGet(owner)->usStatus & OS_TSK_UNUSED) ||
            KRX_TaskPriorityGet(owner, &prio) != 0 || osTskGet(owner)->usBasePriority == OS_TSK_PRIORITY_LOWEST) {
            return YAD_EINVAL;
        }
        if (!yadQueIdValid(queueId) || g_pstAllQueue[queueId - 1u].usState != OS_QUEUE_STATE_CREATED) {
            return YAD_EINVAL;
        }
    }
    uint32_t ticks;
    // An interval that rounds down to 0 ticks is refused: at 100 ticks per second 10 ms is the
    // shortest that works.
    if (timerId == nullptr || !yadMsToTicks(intervalMs, &ticks) || ticks == 0) {
        return YAD_EINVAL;
    }
    TimerCreatePara p;
    memset(&p, 0, sizeof(p));
    p.uwReserved0 = 0x3fu;
    p.uwTimerType = OS_TIMER_KIND_SW;
    p.uwMode = (flags & YAD_TIMER_LOOP) ? OS_SWTMR_MODE_PERIOD : OS_SWTMR_MODE_ONCE;
    // Converts the whole ticks back to milliseconds, so the kernel gets the rounded interval: at
    // 100 ticks per second 25 ms becomes 2 ticks and then 20 ms. The record below keeps the
    // requested 25.
    p.uwInterval = (uint32_t)((uint64_t)ticks * 1000u / KRX_TickPerSecondGet());
    p.pfnHandler = yadTimerHandler;
    // The handler travels as a 32-bit argument and yadTimerHandler turns it back into a pointer,
    // which requires code addresses that fit in 32 bits.
    p.auwArgs[0] = (uint32_t)(uintptr_t)handler;
    p.auwArgs[1] = arg;
    p.auwArgs[2] = queueId;
    p.auwArgs[3] = 0;
    uint32_t id;
    if (KRX_TimerCreate(&p, &id) != 0) {
        return YAD_EINVAL;
    }
    YadTimerRec *rec = &g_pstTimer[id];
    // The record must be complete before the timer starts, since the first expiry may read its
    // owner and post it. The lock keeps others from seeing it half written.
    uint32_t intSave = KRX_IntLock();
    rec->uwZero = 0;
    rec->uwTimerID = id;
    rec->pfnHandler = handler;
    rec->uwArg = arg;
    rec->uwOwner = owner;
    rec->uwQueueID = queueId;
    rec->uwIntervalMs = intervalMs;
    KRX_IntRestore(intSave);
    if (KRX_TimerStart(0, id) != 0) {
        (void)KRX_TimerDelete(0, id);
        return YAD_EINVAL;
    }
    *timerId = id;
    return YAD_OK;
}

uint32_t TALMOR_Timer_Delete(uint32_t timerId)
{
    return KRX_TimerDelete(0, timerId) == 0 ? YAD_OK : YAD_EINVAL;
}

uint32_t TALMOR_Timer_Pause(uint32_t timerId)
{
    return KRX_TimerStop(0, timerId) == 0 ? YAD_OK : YAD_EINVAL;
}

uint32_t TALMOR_Timer_Resume(uint32_t timerId)
{
    return KRX_TimerRestart(0, timerId) == 0 ? YAD_OK : YAD_EINVAL;
}

// Changes the interval and restarts the timer, so the new time counts from this call. It works on
// the kernel's control block directly, and thus checks the id range itself before using it as an
// index.
uint32_t TALMOR_Timer_Resize(uint32_t timerId, uint32_t intervalMs)
{
    uint32_t ticks;
    // An interval below one tick would restart the timer with 0 ticks, whose
    // turns (0 - 1) do not fit the wheel's 26-bit field.
    if (timerId >= m_uwMaxTimerNum || intervalMs == 0 || !yadMsToTicks(intervalMs, &ticks) || ticks == 0) {
        return YAD_EINVAL;
    }
    // State test, new interval and restart form one step under the lock; otherwise the timer could
    // expire or be deleted between the test and the restart.
    uint32_t intSave = KRX_IntLock();
    SwTmrCB *t = &g_pstSwtmrCBArray[timerId];
    // The masked bits hold the basic state, and other bits in ucState are ignored. Just created
    // and running timers may be resized.
    uint32_t low = t->ucState & OS_SWTMR_STATE_MASK;
    if (low != OS_SWTMR_STATE_CREATED && low != OS_SWTMR_STATE_RUNNING) {
        KRX_IntRestore(intSave);
        return YAD_EINVAL;
    }
    t->uwInterval = ticks;
    if (g_pstTimer != nullptr) {
        g_pstTimer[timerId].uwIntervalMs = intervalMs;
    }
    uint32_t ret = osSwTmrRestartTimer(timerId);
    KRX_IntRestore(intSave);
    return ret == 0 ? YAD_OK : YAD_EINVAL;
}

// Returns 1 or 0 rather than a status code. A free or merely created timer counts as stopped,
// while an id the kernel refuses gives 0, so use TALMOR_Timer_IsValid to tell a bad id from a
// running timer.
uint32_t TALMOR_Timer_IsStoped(uint32_t timerId)
{
    SwTmrInfo info;
    if (KRX_SwTmrInfoGet(timerId, &info) != 0) {
        return 0;
    }
    return (info.ucState == OS_SWTMR_STATE_FREE || info.ucState == OS_SWTMR_STATE_CREATED) ? 1u : 0u;
}

uint32_t TALMOR_Timer_IsValid(uint32_t timerId)
{
    SwTmrInfo info;
    if (KRX_SwTmrInfoGet(timerId, &info) != 0 || info.ucState == OS_SWTMR_STATE_FREE) {
        return YAD_ERROR;
    }
    return YAD_OK;
}

uint32_t TALMOR_Timer_GetInfo(uint32_t timerId, YadTimerInfo *info)
{
    SwTmrInfo st;
    // Without the adapter tables there is no record to read.
    if (info == nullptr || g_pstTimer == nullptr || KRX_SwTmrInfoGet(timerId, &st) != 0) {
        return YAD_EINVAL;
    }
    // Indexed by the kernel state, whose values 1, 2, 4 and 8 are single bits: 4 gives
    // YAD_TIMER_RUNNING. Combinations such as 3 fall on a 0 entry, and values of 9 or more are
    // caught before the lookup.
    static const uint32_t codes[9] = {0, YAD_TIMER_FREE, YAD_TIMER_CREATED, 0, YAD_TIMER_RUNNING,
                                      0, 0,              0,                 YAD_TIMER_EXPIRING};
    // The id is within the table here because the kernel has just accepted it. Mode and state come
    // from the kernel, the rest from the adapter's record, so the interval is the requested one
    // and not the rounded one.
    const YadTimerRec *rec = &g_pstTimer[timerId];
    info->uwOwner = rec->uwOwner;
    info->uwQueueID = rec->uwQueueID;
    info->uwLoop = (st.uwMode == OS_SWTMR_MODE_PERIOD) ? 1u : 0u;
    info->uwState = st.ucState < 9u ? codes[st.ucState] : 0u;
    info->uwIntervalMs = rec->uwIntervalMs;
    info->pfnHandler = rec->pfnHandler;
    info->uwArg = rec->uwArg;
    return YAD_OK;
}

// ---- time and date ---------------------------------------------------------------------------------

uint32_t TALMOR_Tm_BootInSec(uint32_t *sec, uint32_t *usec)
{
    uint32_t rate = KRX_TickPerSecondGet();
    // Without a tick rate the conversion would divide by zero.
    if (sec == nullptr || usec == nullptr || rate == 0) {
        return YAD_EINVAL;
    }
    // Whole seconds and the remainder are split from one reading so that they belong together. At
    // 100 ticks per second 12345 ticks give 123 s and 450000 microseconds.
    uint64_t ticks = KRX_TickCountGet();
    *sec = (uint32_t)(ticks / rate);
    *usec = (uint32_t)((ticks % rate) * 1000000u / rate);
    return YAD_OK;
}

uint32_t TALMOR_Tm_Now(uint32_t *high, uint32_t *low)
{
    uint32_t rate = KRX_TickPerSecondGet();
    // Without a tick rate the conversion would divide by zero.
    if (high == nullptr || low == nullptr || rate == 0) {
        return YAD_EINVAL;
    }
    // Multiplying before dividing keeps the fraction of a second: 12345 ticks at 100 per second
    // give 123450 ms. The 64-bit result is returned in two halves.
    uint64_t ms = KRX_TickCountGet() * 1000u / rate;
    *high = (uint32_t)(ms >> 32);
    *low = (uint32_t)ms;
    return YAD_OK;
}

uint32_t TALMOR_TmNow(uint32_t *high, uint32_t *low)
{
    return TALMOR_Tm_Now(high, low);
}

uint32_t TALMOR_TickGet(uint32_t *high, uint32_t *low)
{
    if (high == nullptr || low == nullptr) {
        return YAD_EINVAL;
    }
    uint64_t t = KRX_TickCountGet();
    *high = (uint32_t)(t >> 32);
    *low = (uint32_t)t;
    return YAD_OK;
}

// Returns the 64-bit cycle counter in two halves. The low half comes first here, the reverse of
// TALMOR_TickGet and TALMOR_Tm_Now; both parameters have the same type, so the compiler does not
// notice a swap.
uint32_t TALMOR_GetCpuTick(uint32_t *low, uint32_t *high)
{
    if (high == nullptr || low == nullptr) {
        return YAD_EINVAL;
    }
    uint64_t c = osCurCycleGet64();
    *high = (uint32_t)(c >> 32);
    *low = (uint32_t)c;
    return YAD_OK;
}

uint32_t TALMOR_GetCpuTickBase(uint32_t *base)
{
    if (base == nullptr) {
        return YAD_EINVAL;
    }
    *base = KRX_CyclePerTickGet();
    return YAD_OK;
}

uint32_t TALMOR_TmSecToTick(uint32_t sec)
{
    // The product is formed in 64 bits so that overflow can be seen. At 100 ticks per second
    // 42949672 s still fits, and one second more returns YAD_ERROR in place of a tick count.
    uint64_t t = (uint64_t)sec * KRX_TickPerSecondGet();
    return t > 0xffffffffull ? YAD_ERROR : (uint32_t)t;
}

// Calendar time in seconds since 1970 (see the header: uptime from the epoch).
static uint32_t yadCalendarNow(void)
{
    uint32_t rate = KRX_TickPerSecondGet();
    return rate != 0 ? (uint32_t)(KRX_TickCountGet() / rate) : 0u;
}

uint32_t TALMOR_Tm_Since1970(uint32_t *high, uint32_t *low)
{
    if (high == nullptr || low == nullptr) {
        return YAD_EINVAL;
    }
    *high = 0;
    *low = yadCalendarNow();
    return YAD_OK;
}

uint32_t TALMOR_Tm_NowInSec(uint32_t *sec)
{
    if (sec == nullptr) {
        return YAD_EINVAL;
    }
    *sec = yadCalendarNow();
    return YAD_OK;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
static int64_t yadDaysFromCivil(int64_t y, uint32_t m, uint32_t d)
{
    // The year is taken to start in March, so January and February belong to the year before. This
    // puts the leap day at the very end of the year, where it does not shift the months.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days, after which the calendar repeats. Subtracting 399 first
    // makes the division round down for negative years as well.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    uint32_t yoe = (uint32_t)(y - era * 400);
    // The 153 formula gives the days before a month counted from March: 0 for March, 31 for April,
    // 61 for May. It works because five months from March on have 153 days together.
    uint32_t doy = (153u * (m > 2 ? m - 3u : m + 9u) + 2u) / 5u + d - 1u;
    uint32_t doe = yoe * 365u + yoe / 4u - yoe / 100u + doy;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970. For that date the era
    // is 4, the year in it 369 and the day in it 135080, and 584388 + 135080 - 719468 gives 0.
    return era * 146097 + (int64_t)doe - 719468;
}

static void yadCivilFromDays(int64_t z, uint32_t *y, uint32_t *m, uint32_t *d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    uint32_t doe = (uint32_t)(z - era * 146097);
    // Takes the leap days out of the day number before dividing by 365, so that the last day of a
    // leap year stays in its year. Day 135080 of the era gives 134991 / 365 = 369.
    uint32_t yoe = (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;
    uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u);
    // Inverse of the month formula in yadDaysFromCivil, with March as 0. Day 306 of the year gives
    // 10, which the lines below turn into January; January and February then add back the year
    // that was taken off.
    uint32_t mp = (5u * doy + 2u) / 153u;
    *d = doy - (153u * mp + 2u) / 5u + 1u;
    *m = mp < 10u ? mp + 3u : mp - 9u;
    *y = (uint32_t)((int64_t)yoe + era * 400 + (*m <= 2u ? 1 : 0));
}

// Out-of-range fields carry into the next larger one (month 13 is January
// of the next year, day 0 the last day of the month before), as the C
// library's calendar conversion does. Only a result outside the 32-bit
// seconds range fails.
uint32_t yadDateTimeToSec(const YadDate *date, const YadTime *time, uint32_t *sec)
{
    if (date == nullptr || time == nullptr || sec == nullptr) {
        return YAD_EINVAL;
    }
    int64_t month0 = (int64_t)date->ucMonth - 1;
    // Rounds down to whole years: month 13 gives 12 / 12 = 1 year more, and month 0 gives (-1 -
    // 11) / 12 = -1. The next line brings the month back into 0 to 11, here to 0 for January and
    // 11 for December.
    int64_t y = (int64_t)date->usYear + (month0 >= 0 ? month0 / 12 : (month0 - 11) / 12);
    month0 -= (y - (int64_t)date->usYear) * 12;
    // Counts from the first of the month and adds the day afterwards, so a day beyond the month's
    // end, or day 0, simply moves along the day count.
    int64_t days = yadDaysFromCivil(y, (uint32_t)month0 + 1u, 1u) + (int64_t)date->ucDay - 1;
    int64_t s = days * 86400 + (int64_t)time->usHour * 3600 + (int64_t)time->ucMinute * 60 + time->ucSecond;
    // Times before 1970 or beyond 32 bits of seconds, which end in February 2106, cannot be
    // returned.
    if (s < 0 || s > 0xffffffffll) {
        return YAD_ERROR;
    }
    *sec = (uint32_t)s;
    return YAD_OK;
}

uint32_t yadSecToDateTime(uint32_t sec, YadDate *date, YadTime *time)
{
    if (date == nullptr || time == nullptr) {
        return YAD_EINVAL;
    }
    uint32_t y;
    uint32_t m;
    uint32_t d;
    // A 32-bit second count spans 1970 to 2106, so the casts into the narrower fields below lose
    // nothing.
    yadCivilFromDays(sec / 86400u, &y, &m, &d);
    uint32_t rest = sec % 86400u;
    date->usYear = (uint16_t)y;
    date->ucMonth = (uint8_t)m;
    date->ucDay = (uint8_t)d;
    time->usHour = (uint16_t)(rest / 3600u);
    time->ucMinute = (uint8_t)(rest / 60u % 60u);
    time->ucSecond = (uint8_t)(rest % 60u);
    return YAD_OK;
}

uint32_t TALMOR_Tm_Get(YadDate *date, YadTime *time, uint32_t *ms)
{
    if (date == nullptr || time == nullptr || ms == nullptr) {
        return YAD_EINVAL;
    }
    *ms = 0;
    return yadSecToDateTime(yadCalendarNow(), date, time);
}

uint32_t TALMOR_SYS_GetCurrentTime(uint32_t *date, uint32_t *time, uint32_t *ms)
{
    if (date == nullptr || time == nullptr || ms == nullptr) {
        return YAD_EINVAL;
    }
    YadDate d;
    YadTime t;
    uint32_t ret = TALMOR_Tm_Get(&d, &t, ms);
    // Each result packs its largest unit highest, so packed values compare in time order. 5 March
    // 2024 becomes 0x07E80305 and 13:45:30 becomes 0x000D2D1E. The outputs are left alone on
    // failure.
    if (ret == YAD_OK) {
        *date = (uint32_t)d.ucDay | ((uint32_t)d.ucMonth << 8) | ((uint32_t)d.usYear << 16);
        *time = (uint32_t)t.ucSecond | ((uint32_t)t.ucMinute << 8) | ((uint32_t)t.usHour << 16);
    }
    return ret;
}

// Orders two date-times field by field.
static int yadDateTimeOrder(const YadDateTime *a, const YadDateTime *b)
{
    // The fields are listed from year down to second, so the first difference decides. They are
    // compared as they stand: 24:00 of one day is not equal to 00:00 of the next.
    const uint32_t ka[6] = {a->stDate.usYear, a->stDate.ucMonth, a->stDate.ucDay,
                            a->stTime.usHour, a->stTime.ucMinute, a->stTime.ucSecond};
    const uint32_t kb[6] = {b->stDate.usYear, b->stDate.ucMonth, b->stDate.ucDay,
                            b->stTime.usHour, b->stTime.ucMinute, b->stTime.ucSecond};
    for (int i = 0; i < 6; i++) {
        if (ka[i] != kb[i]) {
            return ka[i] < kb[i] ? -1 : 1;
        }
    }
    return 0;
}

// Returns 1 when a is earlier, 2 when both are equal and 3 when a is later.
uint32_t TALMOR_DateTime_Cmp(const YadDateTime *a, const YadDateTime *b)
{
    if (a == nullptr || b == nullptr) {
        return YAD_EINVAL;
    }
    int o = yadDateTimeOrder(a, b);
    return o < 0 ? 1u : (o == 0 ? 2u : 3u);
}

// Gives the seconds from b to a, so a must be the later one. Equal times fail as well, and *sec is
// then not written.
uint32_t TALMOR_DateTime_DeltaSec(const YadDateTime *a, const YadDateTime *b, uint32_t *sec)
{
    if (a == nullptr || b == nullptr || sec == nullptr) {
        return YAD_ERROR;
    }
    uint32_t sa;
    uint32_t sb;
    if (yadDateTimeToSec(&a->stDate, &a->stTime, &sa) != YAD_OK ||
        yadDateTimeToSec(&b->stDate, &b->stTime, &sb) != YAD_OK || sa <= sb) {
        return YAD_ERROR;
    }
    *sec = sa - sb;
    return YAD_OK;
}

// ---- text helpers ----------------------------------------------------------------------------------

uint32_t TALMOR_Mem_Cmp(const void *a, const void *b, uint32_t len, int32_t *result)
{
    // A length of 0 is an error here, not an equal result. The status just says whether the
    // comparison was made; its outcome is in *result.
    if (a == nullptr || b == nullptr || len == 0 || result == nullptr) {
        return YAD_ERROR;
    }
    *result = memcmp(a, b, len);
    return YAD_OK;
}

uint32_t TALMOR_Mem_Set(void *dst, uint8_t c, uint32_t len)
{
    if (dst == nullptr || len == 0) {
        return YAD_ERROR;
    }
    // A fill the bounded call refuses (a length beyond its limit) wrote
    // nothing: that is a failure, not a success.
    return memset_s(dst, len, c, len) == 0 ? YAD_OK : YAD_ERROR;
}

uint32_t TALMOR_MemSet(void *dst, uint8_t c, uint32_t len)
{
    return TALMOR_Mem_Set(dst, c, len);
}

// Accepts a length of 0 as success, unlike TALMOR_Mem_Set, which reports it as an error.
uint32_t TALMOR_Mem_Zero(void *dst, uint32_t len)
{
    if (dst == nullptr) {
        return YAD_ERROR;
    }
    if (len != 0) {
        memset(dst, 0, len);
    }
    return YAD_OK;
}

uint32_t TALMOR_Mem_Copy(void *dst, const void *src, uint32_t len)
{
    return TALMOR_MemCpy(dst, src, len) != nullptr ? YAD_OK : YAD_ERROR;
}

void *TALMOR_MemCpy(void *dst, const void *src, uint32_t len)
{
    if (dst == nullptr || src == nullptr || len == 0) {
        return nullptr;
    }
    // A refused copy (overlapping ranges) left the destination cleared, not
    // copied: report the failure instead of handing the destination back.
    return memcpy_s(dst, len, src, len) == 0 ? dst : nullptr;
}

void *TALMOR_MemChr(const void *mem, uint8_t c, uint32_t len)
{
    if (mem == nullptr || len == 0) {
        return nullptr;
    }
    return const_cast<void *>(memchr(mem, c, len));
}

// A null string or n of 0 gives 0, the same answer as for equal strings, so a caller who must tell
// these apart has to check first.
int32_t TALMOR_StrNCmp(const char *a, const char *b, uint32_t n)
{
    if (a == nullptr || b == nullptr || n == 0) {
        return 0;
    }
    return strncmp(a, b, n);
}

int32_t TALMOR_strncmp(const char *a, const char *b, uint32_t n)
{
    return TALMOR_StrNCmp(a, b, n);
}

int32_t TALMOR_strcmp(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    return strcmp(a, b);
}

int32_t TALMOR_StrCmp(const char *a, const char *b)
{
    return TALMOR_strcmp(a, b);
}

// Converts the ASCII letters a to z and leaves other values alone, whatever locale is set;
// TALMOR_tolower does the same the other way.
int TALMOR_toupper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

int TALMOR_tolower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

int32_t TALMOR_strnicmp(const char *a, const char *b, uint32_t n)
{
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < n; i++) {
        // The casts make bytes above 127 compare as 128 to 255, as strcmp orders them, whether or
        // not char is signed.
        int ca = TALMOR_tolower((unsigned char)a[i]);
        int cb = TALMOR_tolower((unsigned char)b[i]);
        if (ca != cb) {
            return ca - cb;
        }
        // Both characters are equal here, so one test finds the end of both strings and keeps the
        // loop from reading past it.
        if (ca == 0) {
            break;
        }
    }
    return 0;
}

int32_t TALMOR_StrICmp(const char *a, const char *b)
{
    // The largest possible count stands for no limit; the comparison ends at a terminator or a
    // difference.
    return TALMOR_strnicmp(a, b, 0xffffffffu);
}

int32_t TALMOR_stricmp(const char *a, const char *b)
{
    return TALMOR_StrICmp(a, b);
}

char *TALMOR_strcpy(char *dst, const char *src)
{
    if (dst == nullptr || src == nullptr) {
        return nullptr;
    }
    // The bound given to the copy comes from the source, so it says nothing about the destination:
    // the caller must provide strlen(src) + 1 bytes.
    size_t len = strlen(src);
    // A refused copy (overlapping strings) cleared the destination: a failure.
    return strncpy_s(dst, len + 1u, src, len) == 0 ? dst : nullptr;
}

char *TALMOR_StrCpy(char *dst, const char *src)
{
    return TALMOR_strcpy(dst, src);
}

// Copies up to n characters and stops after the terminator. Unlike the C library's strncpy it does
// not fill the rest with zeros, and like it leaves no terminator when src has n or more
// characters: "abcd" with n = 3 writes just a, b and c.
char *TALMOR_strncpy(char *dst, const char *src, uint32_t n)
{
    if (dst == nullptr || src == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < n; i++) {
        dst[i] = src[i];
        if (src[i] == '\0') {
            break;
        }
    }
    return dst;
}

char *TALMOR_strcat(char *dst, const char *src)
{
    if (dst == nullptr || src == nullptr) {
        return nullptr;
    }
    size_t dlen = strlen(dst);
    size_t slen = strlen(src);
    // A refused append (overlapping strings) cleared the destination: a failure.
    return strncat_s(dst, dlen + slen + 1u, src, slen) == 0 ? dst : nullptr;
}

// n limits the characters taken from src, not the size of dst, which needs room for its old text,
// up to n more characters and the terminator that is written in any case.
char *TALMOR_StrNCat(char *dst, const char *src, uint32_t n)
{
    if (dst == nullptr || src == nullptr || n == 0) {
        return nullptr;
    }
    char *p = dst + strlen(dst);
    uint32_t i = 0;
    for (; i < n && src[i] != '\0'; i++) {
        p[i] = src[i];
    }
    p[i] = '\0';
    return dst;
}

uint32_t TALMOR_strlen(const char *s)
{
    return s != nullptr ? (uint32_t)strlen(s) : 0u;
}

uint32_t TALMOR_StrLen(const char *s)
{
    return TALMOR_strlen(s);
}

char *TALMOR_strchr(const char *s, int c)
{
    return s != nullptr ? const_cast<char *>(strchr(s, c)) : nullptr;
}

char *TALMOR_StrRChr(const char *s, int c)
{
    return s != nullptr ? const_cast<char *>(strrchr(s, c)) : nullptr;
}

char *TALMOR_StrStr(const char *haystack, const char *needle)
{
    if (haystack == nullptr || needle == nullptr) {
        return nullptr;
    }
    return const_cast<char *>(strstr(haystack, needle));
}

// Cuts the next token off the string in place and moves *str behind the delimiter. Neighbouring
// delimiters give empty tokens: "a,,b" yields "a", "" and "b", after which *str is null and the
// next call returns null.
char *TALMOR_strsep(char **str, const char *delims)
{
    if (str == nullptr || *str == nullptr) {
        return nullptr;
    }
    char *token = *str;
    if (delims == nullptr) {
        return token;
    }
    // strcspn stops at the first delimiter or at the terminator, so end is valid either way and
    // the test below tells the two apart.
    char *end = token + strcspn(token, delims);
    if (*end != '\0') {
        *end = '\0';
        *str = end + 1;
    } else {
        *str = nullptr;
    }
    return token;
}

char *TALMOR_uppercase(char *s)
{
    if (s != nullptr) {
        for (char *p = s; *p != '\0'; p++) {
            *p = (char)TALMOR_toupper((unsigned char)*p);
        }
    }
    return s;
}

char *TALMOR_lowercase(char *s)
{
    if (s != nullptr) {
        for (char *p = s; *p != '\0'; p++) {
            *p = (char)TALMOR_tolower((unsigned char)*p);
        }
    }
    return s;
}

static inline bool yadIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal text to a 32-bit long: leading white space, an optional sign,
// digits up to the first other character; out of range saturates at
// 0x7fffffff or 0x80000000 instead of wrapping.
static int32_t yadStrToLong(const char *s)
{
    while (yadIsSpace(*s)) {
        s++;
    }
    bool neg = false;
    if (*s == '-' || *s == '+') {
        neg = *s == '-';
        s++;
    }
    // The negative range reaches one further than the positive one, so the limit on the magnitude
    // depends on the sign.
    const uint32_t limit = neg ? 0x80000000u : 0x7fffffffu;
    uint32_t v = 0;
    bool saturated = false;
    for (; *s >= '0' && *s <= '9'; s++) {
        uint32_t digit = (uint32_t)(*s - '0');
        // Tests for overflow before it can happen. With the limit 2147483647 and v = 214748364, a
        // digit of 7 is still accepted, since (limit - 7) / 10 is 214748364, while 8 gives
        // 214748363 and saturates.
        if (saturated || v > (limit - digit) / 10u) {
            saturated = true;
            continue;
        }
        v = v * 10u + digit;
    }
    if (saturated) {
        v = limit;
    }
    // Negating as unsigned is defined for 0x80000000 too, whose positive value does not fit a
    // signed 32-bit number.
    return (int32_t)(neg ? 0u - v : v);
}

// Text without digits gives 0 and still YAD_OK, so the status reports a null pointer and not
// whether a number was found. TALMOR_atol and TALMOR_StrToUint32 behave alike.
uint32_t TALMOR_atoul(const char *s, uint32_t *value)
{
    if (s == nullptr || value == nullptr) {
        return YAD_ERROR;
    }
    *value = (uint32_t)yadStrToLong(s);
    return YAD_OK;
}

uint32_t TALMOR_atol(const char *s, int32_t *value)
{
    if (s == nullptr || value == nullptr) {
        return YAD_ERROR;
    }
    *value = yadStrToLong(s);
    return YAD_OK;
}

uint32_t TALMOR_StrToUint32(const char *s, uint32_t *value)
{
    if (s == nullptr || value == nullptr) {
        return YAD_EINVAL;
    }
    *value = (uint32_t)yadStrToLong(s);
    return YAD_OK;
}

uint32_t TALMOR_StrToIpAddr(const char *s, uint32_t *addr)
{
    if (s == nullptr || addr == nullptr || s[0] == '\0') {
        return YAD_ERROR;
    }
    uint32_t parts[4] = {0, 0, 0, 0};
    uint32_t dots = 0;
    for (const char *p = s; *p != '\0'; p++) {
        if (*p == '.') {
            if (++dots > 3u) {
                return YAD_ERROR;
            }
            continue;
        }
        parts[dots] = parts[dots] * 10u + (uint32_t)(*p - 0x30);
        // Checked after each character, so a long run of digits is refused before the sum could
        // wrap.
        if (parts[dots] > 255u) {
            return YAD_ERROR;
        }
    }
    if (dots != 3u) {
        return YAD_ERROR;
    }
    *addr = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
    return YAD_OK;
}

char *TALMOR_IpAddrToStr(uint32_t addr, char *buf)
{
    if (buf != nullptr) {
        (void)snprintf(buf, 16, "%d.%d.%d.%d", (int)(addr >> 24), (int)((addr >> 16) & 0xffu),
                       (int)((addr >> 8) & 0xffu), (int)(addr & 0xffu));
    }
    return buf;
}

int32_t TALMOR_sscanf(const char *str, const char *fmt, ...)
{
    if (str == nullptr || fmt == nullptr) {
        return -1;
    }
    va_list ap;
    va_start(ap, fmt);
    int32_t n = yad_vsscanf(str, fmt, ap);
    va_end(ap);
    return n;
}

// ---- printing -------------------------------------------------------------------------------------

int32_t TALMOR_vsprintf(char *buf, const char *fmt, va_list ap)
{
    // No size is passed, so the caller must know that the buffer holds the whole text;
    // TALMOR_nvsprintf is the form with a limit.
    return vsprintf(buf, fmt, ap);
}

int32_t TALMOR_sprintf(char *buf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int32_t n = vsprintf(buf, fmt, ap);
    va_end(ap);
    return n;
}

int32_t TALMOR_nvsprintf(char *buf, uint32_t size, const char *fmt, va_list ap)
{
    return vsnprintf(buf, size, fmt, ap);
}

int32_t TALMOR_nsprintf(char *buf, uint32_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int32_t n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

// Formats one line into a stack buffer and sends it to the serial port. The calling task therefore
// needs YAD_PRINTF_LINE bytes of stack on top of what formatting uses.
static uint32_t yadVprintf(const char *fmt, va_list ap)
{
    if (fmt == nullptr) {
        (void)KRX_ErrHandle(OS_ERR_KERNEL_FILE, OS_ERR_KERNEL_LINE, YAD_PRINTF_NULL_FMT, 0, nullptr);
        return YAD_ERROR;
    }
    char line[YAD_PRINTF_LINE];
    memset(line, 0, sizeof(line));
    uint8_t prefix = 0;
    // A prefix is put in front of the text only while this flag is 0; otherwise prefix stays 0 and
    // the text starts at the beginning of the line.
    if (g_enPlatFormFlag == 0) {
        uint32_t ret = osMakePrefix(line, &prefix, 0);
        if (ret != 0) {
            OS_REPORT_ERROR(ret);
            return YAD_ERROR;
        }
        // The text's 512 bytes start after the prefix: a longer prefix would
        // put their end past the line.
        if (prefix > YAD_PRINTF_LINE - YAD_PRINTF_TEXT) {
            prefix = YAD_PRINTF_LINE - YAD_PRINTF_TEXT;
        }
    }
    int32_t n = osVsnprintf(line + prefix, YAD_PRINTF_TEXT, fmt, ap, 1);
    // The line is sent before the formatting result is looked at, so a failed format still sends
    // what is in the buffer, and a sending error is reported ahead of a formatting error.
    uint32_t ret = osUartSendString(line);
    if (ret != 0) {
        OS_REPORT_ERROR(ret);
        return YAD_ERROR;
    }
    return n < 0 ? YAD_ERROR : YAD_OK;
}

uint32_t TALMOR_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    uint32_t ret = yadVprintf(fmt, ap);
    va_end(ap);
    return ret;
}

uint32_t TALMOR_perror(const char *s)
{
    // The text goes through "%s" so that percent signs in it are printed and not taken as
    // conversions. Unlike the C library's perror, no error description is added.
    return TALMOR_printf("%s", s);
}
