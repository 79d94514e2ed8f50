// Semaphores and fast semaphores.
#include "rtos/krx_sem.h"

#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"
#include "rtos/krx_task.h"

// Manages counting semaphores, binary semaphores and mutexes in one table, plus a fast semaphore
// counter inside each task block. osSemRegister sets the table size and osSemInit builds the table
// and its free list, so they must run in that order before a create can succeed. Create takes a
// block from the free list and delete returns it. KRX_SemPend queues a task that finds nothing to
// take, and KRX_SemPost hands the semaphore straight to the first waiter. Mutexes add priority
// inheritance: waiting raises the holder, and releasing recomputes its priority. Smaller priority
// numbers are more urgent throughout.
SemCB *g_pstAllSem;
uint16_t g_usMaxSem;
SemTraceFunc g_pfnTraceSemRecord;
FsemMcPostFunc g_pfnFsemMcPost;

// Unused blocks, linked through stWaitList; a block is in use or on this list, so one node serves
// both purposes.
static KrxListNode s_stSemFreeList;

static_assert(OS_SEM_WAIT_FOREVER == OS_TSK_WAIT_FOREVER, "pends wait with the kernel's time-out");

#define SEM_FROM_FREE(node) KRX_LIST_ENTRY(node, SemCB, stWaitList)
// stOwnLink shares the union u with the maximum count. A mutex overwrites that count once it is
// held, so only counting semaphores may read it.
#define SEM_FROM_OWN(node)  KRX_LIST_ENTRY(node, SemCB, u.stOwnLink)
#define TSK_FROM_WAIT(node) KRX_LIST_ENTRY(node, TaskCB, stWaitLink)

static inline SemCB *osSemLookup(uint32_t id)
{
    // Null covers a table that is not built yet, an id past its end and a block that is not in
    // use, so callers need one check only.
    if (g_pstAllSem == nullptr || id >= g_usMaxSem || g_pstAllSem[id].usInUse == 0) {
        return nullptr;
    }
    return &g_pstAllSem[id];
}

static inline TaskCB *osSemOwnerTask(const SemCB *sem)
{
    // Null when the recorded owner is not a valid task id, which ends the inheritance walk in
    // osSemInherit.
    return osTskIdValid(sem->uwOwner) ? osTskGet(sem->uwOwner) : nullptr;
}

// Puts `tcb` on the wait list: FIFO at the tail, by priority after the waiters
// of equal or higher priority.
static void osSemWaitInsert(SemCB *sem, TaskCB *tcb)
{
    if (sem->uwWaitOrder == OS_SEM_MODE_FIFO) {
        osListAddTail(&sem->stWaitList, &tcb->stWaitLink);
        return;
    }
    // With waiters at 3, 5, 5 and 8, a new one at 5 goes in before the 8. If no waiter is less
    // urgent, pos ends on the list head, and adding before the head appends at the tail.
    KrxListNode *pos = sem->stWaitList.pstNext;
    while (pos != &sem->stWaitList && TSK_FROM_WAIT(pos)->usPriority <= tcb->usPriority) {
        pos = pos->pstNext;
    }
    osListAddBefore(pos, &tcb->stWaitLink);
}

// ---- start-up -------------------------------------------------------------------------

static uint32_t osSemPriorCheck(TaskCB *tcb, uint16_t priority);

uint32_t osSemRegister(const SemModConfig *cfg)
{
    if (cfg->usSemMaxNum == 0) {
        return OS_ERRNO_SEM_REG_ERROR;
    }
    // osSemInit takes the table size from here, so a change after it would let lookups run past
    // the allocated table.
    g_usMaxSem = cfg->usSemMaxNum;
    return 0;
}

uint32_t osSemInit(void)
{
    uint32_t bytes = (uint32_t)g_usMaxSem * (uint32_t)sizeof(SemCB);
    SemCB *table = (SemCB *)KRX_MemAllocAlign(OS_MID_SEM, 0, bytes, 2);
    if (table == nullptr) {
        return OS_ERRNO_SEM_NO_MEMORY;
    }
    // Zeroing leaves usInUse at 0, so osSemLookup rejects the blocks until they are created.
    memset(table, 0, bytes);
    osListInit(&s_stSemFreeList);
    for (uint32_t i = 0; i < g_usMaxSem; i++) {
        table[i].usSemID = (uint16_t)i;
        table[i].uwOwner = OS_SEM_OWNER_NONE;
        // Added in id order at the tail, so the first semaphores created get ids 0, 1, 2 and so
        // on.
        osListAddTail(&s_stSemFreeList, &table[i].stWaitList);
    }
    // Set only once the table and the free list are complete, because lookup and creation take a
    // non-null pointer as a sign that both can be used.
    g_pstAllSem = table;
    if (g_pstCdaInfoAddr != nullptr) {
        g_pstCdaInfoAddr->uwSemCB = (uint32_t)(uintptr_t)table;
        g_pstCdaInfoAddr->usSemNum = g_usMaxSem;
    }
    // The priority check is reached only through this pointer; it refuses changes that would upset
    // inheritance.
    g_pfnTskPriorCheck = osSemPriorCheck;
    return 0;
}

// ---- creation and deletion ---------------------------------------------------------------

static uint32_t osSemCreate(uint32_t count, uint32_t *id, uint32_t kind, uint32_t order, uint32_t maxCount)
{
    if (id == nullptr) {
        return OS_ERRNO_SEM_PTR_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    // A table that is not built yet is reported the same way as one with no free block.
    if (g_pstAllSem == nullptr || osListEmpty(&s_stSemFreeList)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_ALL_BUSY;
    }
    SemCB *sem = SEM_FROM_FREE(s_stSemFreeList.pstNext);
    // The block must leave the free list before stWaitList is set up again below as an empty wait
    // list; the other order would break the free list.
    osListDelete(&sem->stWaitList);
    sem->usInUse = 1;
    sem->uwNesting = 0;
    sem->uwCount = count;
    osListInit(&sem->stWaitList);
    sem->u.stCnt.uwMaxCount = maxCount;
    sem->u.stCnt.uwUnused = 0;
    sem->uwOwner = OS_SEM_OWNER_NONE;
    sem->uwWaitOrder = order;
    sem->uwKind = kind;
    *id = sem->usSemID;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_SemCreate(uint32_t count, uint32_t *id)
{
    if (count == 0xffffffffu) {
        return OS_ERRNO_SEM_OVERFLOW;
    }
    // A plain create is a counting semaphore whose waiters are served in order of arrival.
    return osSemCreate(count, id, OS_SEM_KIND_COUNT, OS_SEM_MODE_FIFO, OS_SEM_COUNT_MAX);
}

uint32_t KRX_SemCCreate(uint32_t count, uint32_t *id, uint32_t mode)
{
    if (mode > OS_SEM_MODE_PRIOR) {
        return OS_ERRNO_SEM_MODE_INVALID;
    }
    if (count == 0xffffffffu) {
        return OS_ERRNO_SEM_OVERFLOW;
    }
    return osSemCreate(count, id, OS_SEM_KIND_COUNT, mode, OS_SEM_COUNT_MAX);
}

// The initial count picks the kind: 1 makes a mutex that its holder must release, 0 a binary
// semaphore that starts out empty and can be posted from other contexts.
uint32_t KRX_SemBCreate(uint32_t count, uint32_t *id, uint32_t mode)
{
    if (mode > OS_SEM_MODE_PRIOR) {
        return OS_ERRNO_SEM_MODE_INVALID;
    }
    if (count > 1) {
        return OS_ERRNO_SEM_BIN_VALUE_ERR;
    }
    // Mutex waiters have to be in priority order, because osSemRecomputePriority looks at the
    // first waiter only.
    if (count == 1 && mode == OS_SEM_MODE_FIFO) {
        return OS_ERRNO_SEM_BIN_NO_FIFO;
    }
    if (count == 1) {
        return osSemCreate(1, id, OS_SEM_KIND_MUTEX, OS_SEM_MODE_PRIOR, 1);
    }
    return osSemCreate(0, id, OS_SEM_KIND_BIN, mode, 1);
}

uint32_t KRX_SemDelete(uint32_t id)
{
    uint32_t intSave = KRX_IntLock();
    SemCB *sem = osSemLookup(id);
    if (sem == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_INVALID;
    }
    // Waiters hang on the list node that is about to become the free-list link, so the block
    // cannot be given back while there are some.
    if (!osListEmpty(&sem->stWaitList)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_PENDED;
    }
    // A held mutex is on its holder's list, also when start-up code holds it
    // (its block, the spare one, has an id past the task slots).
    if (sem->uwKind == OS_SEM_KIND_MUTEX && sem->uwCount == 0) {
        osListDelete(&sem->u.stOwnLink);
    }
    sem->usInUse = 0;
    sem->uwOwner = OS_SEM_OWNER_NONE;
    // Put at the head, so the next create reuses this very id. A stale copy of it then names the
    // new semaphore.
    osListAddHead(&s_stSemFreeList, &sem->stWaitList);
    KRX_IntRestore(intSave);
    return 0;
}

// ---- priority inheritance ---------------------------------------------------------------

// The caller waits on mutex `sem`: raise the owners along the chain.
static void osSemInherit(SemCB *sem, TaskCB *caller)
{
    // One priority is carried along the whole chain. If A at 2 waits for a mutex of B at 5, and B
    // waits for one of C at 8, both B and C end at 2.
    uint16_t prio = caller->usPriority;
    while (sem != nullptr) {
        TaskCB *owner = osSemOwnerTask(sem);
        // Also ends the walk when owners wait for each other in a ring, since an owner already
        // visited runs at prio.
        if (owner == nullptr || owner->usPriority <= prio) {
            return;
        }
        if (owner->usStatus & OS_TSK_READY) {
            // Taken off the ready list before its priority changes and put back afterwards, so
            // that it is filed under the new value. It goes to the head, ahead of ready tasks of
            // the same priority.
            osTskReadyDelete(owner);
            owner->usPriority = prio;
            osTskReadyAddHead(owner);
            return;
        }
        owner->usPriority = prio;
        if ((owner->usStatus & OS_TSK_PEND) == 0 || owner->pPendObj == nullptr) {
            return;
        }
        SemCB *other = (SemCB *)owner->pPendObj;
        if (other->uwKind == OS_SEM_KIND_MUTEX) {
            // The owner is waiting itself, so its place in that wait list must follow its new
            // priority, and the holder of that mutex is next to be raised.
            osListDelete(&owner->stWaitLink);
            osSemWaitInsert(other, owner);
            sem = other;
        } else {
            // A semaphore that is not a mutex has no holder to raise, so only the order of its
            // waiters needs care, and in FIFO mode not even that.
            if (other->uwWaitOrder == OS_SEM_MODE_PRIOR) {
                osListDelete(&owner->stWaitLink);
                osSemWaitInsert(other, owner);
            }
            return;
        }
    }
}

// After releasing a mutex: the caller's priority from its base and the first
// waiters of the mutexes it still holds.
static void osSemRecomputePriority(TaskCB *self)
{
    // At its base priority the task has inherited nothing, so there is nothing to take back.
    if (self->usPriority == self->usBasePriority) {
        return;
    }
    // Starts from the lowest priority and takes the most urgent of the first waiters and the base.
    // A task with base 10 raised to 2 that still holds a mutex with a first waiter at 5 drops to
    // 5; with no waiters left it returns to 10.
    uint16_t prio = OS_TSK_PRIORITY_LOWEST;
    for (KrxListNode *n = self->stMutexList.pstNext; n != &self->stMutexList; n = n->pstNext) {
        SemCB *m = SEM_FROM_OWN(n);
        if (!osListEmpty(&m->stWaitList)) {
            uint16_t p = TSK_FROM_WAIT(m->stWaitList.pstNext)->usPriority;
            if (p < prio) {
                prio = p;
            }
        }
    }
    if (self->usBasePriority < prio) {
        prio = self->usBasePriority;
    }
    if (prio == self->usPriority) {
        return;
    }
    if (self->usStatus & OS_TSK_READY) {
        osTskReadyDelete(self);
        self->usPriority = prio;
        // A task that drops queues behind ready tasks already at its new priority, while an
        // inherited raise puts it in front.
        osTskReadyAddTail(self);
    } else {
        self->usPriority = prio;
    }
}

// Where a pending task goes: the semaphore's wait order, then priority
// inheritance along the chain of mutex owners.
static void osSemWaitPlace(KrxListNode *waitList, TaskCB *self)
{
    // osTskWait hands over only the list, so the semaphore is recovered from the address of its
    // stWaitList member.
    SemCB *sem = KRX_LIST_ENTRY(waitList, SemCB, stWaitList);
    // osSemInherit follows this pointer when a later waiter needs the chain behind this task.
    self->pPendObj = sem;
    osSemWaitInsert(sem, self);
    if (sem->uwKind == OS_SEM_KIND_MUTEX) {
        osSemInherit(sem, self);
    }
}

// Returns 0 when the task's priority may be changed to the given value. While it is inherited, or
// the task waits for a mutex, a change would disturb the inheritance chain.
static uint32_t osSemPriorCheck(TaskCB *tcb, uint16_t priority)
{
    if (tcb->usPriority != tcb->usBasePriority) {
        return OS_ERRNO_TSK_PRIOR_INHERIT;
    }
    if ((tcb->usStatus & OS_TSK_PEND) && tcb->pPendObj != nullptr &&
        ((SemCB *)tcb->pPendObj)->uwKind == OS_SEM_KIND_MUTEX) {
        return OS_ERRNO_TSK_PEND_ON_MUTEX;
    }
    for (KrxListNode *n = tcb->stMutexList.pstNext; n != &tcb->stMutexList; n = n->pstNext) {
        SemCB *m = SEM_FROM_OWN(n);
        for (KrxListNode *w = m->stWaitList.pstNext; w != &m->stWaitList; w = w->pstNext) {
            // The new priority may not be less urgent than a waiter on a mutex the task holds:
            // with a waiter at 4, a change to 6 is refused and one to 4 is allowed.
            if (TSK_FROM_WAIT(w)->usPriority < priority) {
                return OS_ERRNO_TSK_PRIOR_LOW_THAN_PEND;
            }
        }
    }
    return 0;
}

// ---- pend and post -------------------------------------------------------------------------

uint32_t KRX_SemPend(uint32_t id, uint32_t timeout)
{
    uint32_t intSave = KRX_IntLock();
    SemCB *sem = osSemLookup(id);
    if (sem == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_INVALID;
    }
    if (!osIsTaskContext()) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_PEND_INTERR;
    }
    TaskCB *self = g_pRunningTask;
    // Tested before the count: a held mutex has count 0, so without this its holder would queue
    // behind itself.
    if (sem->uwKind == OS_SEM_KIND_MUTEX && sem->uwOwner == self->uwTaskID) {
        sem->uwNesting++;
        KRX_IntRestore(intSave);
        return 0;
    }
    if (sem->uwCount > 0) {
        sem->uwCount--;
        sem->uwOwner = self->uwTaskID;
        if (sem->uwKind == OS_SEM_KIND_MUTEX) {
            // Links the mutex to its holder, so that a later release of another mutex still takes
            // this one's waiters into account.
            osListAddTail(&self->stMutexList, &sem->u.stOwnLink);
        }
        KRX_IntRestore(intSave);
        return 0;
    }
    // Comes before the task-lock test, so a try without waiting is allowed while scheduling is
    // locked.
    if (timeout == OS_SEM_NO_WAIT) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_UNAVAILABLE;
    }
    // With scheduling locked no other task could run to post, so waiting is refused.
    if (g_usTaskLock != 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_PEND_IN_LOCK;
    }
    // Start-up code (the spare block runs) has no ready list to leave.
    if (osTskRunning() == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_PEND_INTERR;
    }
    uint32_t ret = 0;
    // Nothing is left to take after a successful wait: KRX_SemPost has already recorded this task
    // as owner and, for a mutex, put it on the task's list.
    if (osTskWait(OS_TSK_PEND, &sem->stWaitList, timeout, osSemWaitPlace) == OS_TSK_WAIT_TIMEOUT) {
        ret = OS_ERRNO_SEM_TIMEOUT;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_SemPost(uint32_t id)
{
    uint32_t intSave = KRX_IntLock();
    SemCB *sem = osSemLookup(id);
    if (sem == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_INVALID;
    }
    // Called before the checks below, so refused posts are recorded too, with the count as it was
    // before the post.
    if (g_pfnTraceSemRecord != nullptr) {
        g_pfnTraceSemRecord(9, id, sem->uwCount);
    }
    TaskCB *self = g_pRunningTask;
    if (sem->uwKind == OS_SEM_KIND_MUTEX) {
        if (!osIsTaskContext()) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_SEM_MUTEX_POST_INTERR;
        }
        if (sem->uwOwner != self->uwTaskID) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_SEM_MUTEX_NOT_OWNER_POST;
        }
        // uwNesting counts the pends beyond the first: after three pends by the holder, two posts
        // only lower it and the third releases the mutex.
        if (sem->uwNesting > 0) {
            sem->uwNesting--;
            KRX_IntRestore(intSave);
            return 0;
        }
    } else if (sem->uwKind == OS_SEM_KIND_COUNT) {
        if (sem->uwCount >= sem->u.stCnt.uwMaxCount) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_SEM_OVERFLOW;
        }
    } else if (sem->uwCount == 1) {
        KRX_IntRestore(intSave);
        return 0;
    }

    // The semaphore goes straight to the first waiter and the count stays 0, so no other task can
    // take it before the waiter runs.
    if (!osListEmpty(&sem->stWaitList)) {
        TaskCB *waiter = TSK_FROM_WAIT(sem->stWaitList.pstNext);
        osTskWake(waiter, OS_TSK_PEND);
        waiter->pPendObj = nullptr;
        sem->uwOwner = waiter->uwTaskID;
        if (sem->uwKind == OS_SEM_KIND_MUTEX) {
            // The mutex has to change lists before the recompute, or the caller would keep a
            // priority inherited from waiters that are now the new holder's concern.
            osListDelete(&sem->u.stOwnLink);
            osListAddTail(&waiter->stMutexList, &sem->u.stOwnLink);
            osSemRecomputePriority(self);
        }
        osTskScheduleLocked();
    } else {
        // Nobody waits, so the unit goes back into the count; a mutex returns to 1, which marks it
        // as free.
        sem->uwCount++;
        sem->uwOwner = OS_SEM_OWNER_NONE;
        if (sem->uwKind == OS_SEM_KIND_MUTEX) {
            osListDelete(&sem->u.stOwnLink);
            uint16_t before = self->usPriority;
            osSemRecomputePriority(self);
            // A caller that dropped may now be below a ready task: scheduling
            // is strictly by priority, so it yields now, not at its next wait.
            if (self->usPriority != before) {
                osTskScheduleLocked();
            }
        }
    }
    KRX_IntRestore(intSave);
    return 0;
}

// ---- settings and queries ---------------------------------------------------------------------

uint32_t KRX_SemCMaxCountSet(uint32_t id, uint32_t maxCount)
{
    if (maxCount == 0xffffffffu) {
        return OS_ERRNO_SEM_MAXCOUNT_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    SemCB *sem = osSemLookup(id);
    uint32_t ret = 0;
    if (sem == nullptr) {
        ret = OS_ERRNO_SEM_INVALID;
    } else if (sem->uwKind != OS_SEM_KIND_COUNT) {
        ret = OS_ERRNO_SEM_COUNT_GET_PTR_NULL_KIND;
    } else if (maxCount < sem->uwCount) {
        ret = OS_ERRNO_SEM_MAXCOUNT_GREATER_THAN_CURRENT;
    } else {
        sem->u.stCnt.uwMaxCount = maxCount;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_SemReset(uint32_t id, uint32_t count)
{
    if (count == 0xffffffffu) {
        return OS_ERRNO_SEM_OVERFLOW;
    }
    uint32_t intSave = KRX_IntLock();
    SemCB *sem = osSemLookup(id);
    uint32_t ret = 0;
    if (sem == nullptr) {
        ret = OS_ERRNO_SEM_INVALID;
    } else if (sem->uwKind != OS_SEM_KIND_COUNT) {
        ret = OS_ERRNO_SEM_RESET_NOT_COUNT;
    } else if (count > sem->u.stCnt.uwMaxCount) {
        ret = OS_ERRNO_SEM_OVER_MAXCOUNT;
    } else if (!osListEmpty(&sem->stWaitList)) {
        ret = OS_ERRNO_SEM_PENDED;
    } else {
        sem->uwCount = count;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_SemCountGet(uint32_t id, uint32_t *count)
{
    SemCB *sem = osSemLookup(id);
    if (sem == nullptr) {
        return OS_ERRNO_SEM_INVALID;
    }
    if (count == nullptr) {
        return OS_ERRNO_SEM_COUNT_GET_PTR_NULL;
    }
    *count = sem->uwCount;
    return 0;
}

uint32_t KRX_SemPendListGet(uint32_t id, uint32_t *count, uint32_t *ids, uint32_t bufBytes)
{
    if (count == nullptr || ids == nullptr || bufBytes < sizeof(uint32_t)) {
        return OS_ERRNO_SEM_INPUT_ERROR;
    }
    *count = 0;
    uint32_t intSave = KRX_IntLock();
    SemCB *sem = osSemLookup(id);
    if (sem == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_INVALID;
    }
    uint32_t room = bufBytes / (uint32_t)sizeof(uint32_t);
    uint32_t n = 0;
    // The walk goes on past the end of the buffer to count all waiters. With bufBytes 10 and three
    // waiters, two ids are stored, *count is 3 and the call reports a buffer that is too small.
    for (KrxListNode *w = sem->stWaitList.pstNext; w != &sem->stWaitList; w = w->pstNext) {
        if (n < room) {
            ids[n] = TSK_FROM_WAIT(w)->uwTaskID;
        }
        n++;
    }
    KRX_IntRestore(intSave);
    *count = n;
    return (n > room) ? OS_ERRNO_SEM_INPUT_BUF_NOT_ENOUGH : 0u;
}

uint32_t KRX_SemInfoGet(uint32_t id, SemInfo *info)
{
    if (info == nullptr) {
        return OS_ERRNO_SEM_INFO_NULL;
    }
    // The fields are read under one lock, so count and owner match each other.
    uint32_t intSave = KRX_IntLock();
    SemCB *sem = osSemLookup(id);
    if (sem == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SEM_INVALID;
    }
    info->uwCount = sem->uwCount;
    info->uwOwner = sem->uwOwner;
    info->uwMode = sem->uwWaitOrder;
    // Set for mutexes as well as for binary semaphores.
    info->uwBinary = (sem->uwKind != OS_SEM_KIND_COUNT) ? 1u : 0u;
    KRX_IntRestore(intSave);
    return 0;
}

// ---- fast semaphores -----------------------------------------------------------------------------

static TaskCB *osFsemTask(uint32_t taskId)
{
    // The idle task is refused as well, so posts, sets and gets on it fail like those on a bad id.
    if (!osTskIdValid(taskId) || taskId == g_uwIdleTaskID) {
        return nullptr;
    }
    return osTskGet(taskId);
}

uint32_t KRX_FsemPend(int32_t n)
{
    if (!osIsTaskContext()) {
        return OS_ERRNO_FSEM_PEND_INTERR;
    }
    if (n <= 0) {
        return OS_ERRNO_FSEM_PEND_VAL_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    TaskCB *self = g_pRunningTask;
    // The request is deducted first, and a negative count is the number of posts still missing: at
    // 2, a pend for 5 gives -3, and the third post from then on wakes the task.
    self->swFsemCount -= n;
    if (self->swFsemCount >= 0) {
        KRX_IntRestore(intSave);
        return 0;
    }
    if (g_usTaskLock != 0) {
        // The deduction is undone before refusing, or the count would stay negative with no task
        // waiting for it.
        self->swFsemCount += n;
        KRX_IntRestore(intSave);
        return OS_ERRNO_FSEM_PEND_IN_LOCK;
    }
    // Start-up code (the spare block runs) has no ready list to leave.
    if (osTskRunning() == nullptr) {
        self->swFsemCount += n;
        KRX_IntRestore(intSave);
        return OS_ERRNO_FSEM_PEND_INTERR;
    }
    (void)osTskWait(OS_TSK_FSEM_PEND, nullptr, OS_TSK_WAIT_FOREVER);
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_FsemPost(uint32_t taskId)
{
    // Bits 8 to 15 of the task id hold the core number: 0x0205 belongs to core 2. An id of another
    // core goes to the registered hook, unchecked against the local task table.
    if (((taskId >> 8) & 0xffu) != g_ucLocalCoreID) {
        return g_pfnFsemMcPost != nullptr ? g_pfnFsemMcPost(taskId) : OS_ERRNO_FSEM_MC_HOOK_NULL;
    }
    TaskCB *tcb = osFsemTask(taskId);
    uint32_t intSave = KRX_IntLock();
    if (tcb == nullptr || (tcb->usStatus & OS_TSK_UNUSED)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_FSEM_TASKID_INVALID;
    }
    if (tcb->swFsemCount == 0x7fffffff) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_FSEM_OVERFLOW;
    }
    tcb->swFsemCount++;
    // Exactly 0 means that the last missing post has arrived. The waiter's request was deducted
    // when it began to wait, so it has nothing to take when it resumes.
    if (tcb->swFsemCount == 0 && (tcb->usStatus & OS_TSK_FSEM_PEND)) {
        osTskWake(tcb, OS_TSK_FSEM_PEND);
        osTskSchedule();
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_FsemSet(uint32_t taskId, int32_t value)
{
    TaskCB *tcb = osFsemTask(taskId);
    uint32_t intSave = KRX_IntLock();
    uint32_t ret = 0;
    if (tcb == nullptr || (tcb->usStatus & OS_TSK_UNUSED)) {
        ret = OS_ERRNO_FSEM_TASKID_INVALID;
    } else if (value < 0) {
        ret = OS_ERRNO_FSEM_SET_NEGATIVE;
    } else if (tcb->swFsemCount < 0) {
        ret = OS_ERRNO_FSEM_SET_WAITING;
    } else {
        tcb->swFsemCount = value;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_FsemGet(uint32_t taskId)
{
    TaskCB *tcb = osFsemTask(taskId);
    if (tcb == nullptr) {
        return OS_FSEM_BAD_TASK;
    }
    if (tcb->usStatus & OS_TSK_UNUSED) {
        return OS_FSEM_UNUSED_TASK;
    }
    // The count of a waiting task is negative and comes back as a large unsigned number: -3 reads
    // as 0xfffffffd.
    return (uint32_t)tcb->swFsemCount;
}
