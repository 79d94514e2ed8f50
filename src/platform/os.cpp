// The OS layer: heap, mutexes, semaphores, threads, interrupts, memory
// partitions, delays and cache maintenance over the RTOS.
#include "platform/os.h"

#include <cstring>

#include "platform/isp_log.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"

// Gives callers pointer handles in place of kernel ids. A create call allocates a heap record,
// makes the kernel object, stores what identifies it and sets the caller's handle last, so a
// failed create leaves that handle untouched; destroy removes the kernel object first and the
// record second. Threads build on the semaphores: the loop posts an exit semaphore when it ends,
// and os_thread_wait_for_exit pends on it before deleting the task and freeing the record.
// Partition calls read the free sizes again after a success, which the memory manager depends on.
// Kernel errors come back as codes, with 0 for success.
#define OS_TAG "os_talmor"
// The format is joined to a leading space at compile time, so it must be a string literal.
#define OS_LOGE(fmt, ...) ISP_LOGE(OS_TAG, " " fmt, ##__VA_ARGS__)
#define OS_LOGI(fmt, ...) ISP_LOGI(OS_TAG, " " fmt, ##__VA_ARGS__)
// An error line attributed to the caller of a shared helper.
#define OS_LOGE_AT(func, line, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_E, "E", OS_TAG, func, line, " " fmt, ##__VA_ARGS__)
// A level-D line attributed to the operation a helper computes for.
#define OS_LOGD_AT(func, line, fmt, ...) ISP_LOG_AT_SITE(LOG_LEVEL_D, "D", OS_TAG, func, line, " " fmt, ##__VA_ARGS__)
// An error line of a shared body, attributed to the operation it runs for.
#define OS_LOGE_FOR(func, fmt, ...) OS_LOGE_AT(func, __LINE__, fmt, ##__VA_ARGS__)

// User partitions that os_mem_pool_create tries, in order.
#define OS_POOL_PT_FIRST 2u
#define OS_POOL_PT_LAST 11u
// Both the smallest stack and the rounding step in os_thread_stack_size, whose mask needs a power
// of two.
#define OS_STACK_MIN 0x1000u

// ---- heap -----------------------------------------------------------------------------

void *os_malloc(uint32_t size)
{
    // The memory is not cleared here, so the create functions below zero or fill their records
    // before use.
    return KRX_MemAlloc(0, OS_MEM_SYS_PT, size);
}

uint32_t os_free(void *p)
{
    return KRX_MemFree(0, p);
}

// Deletes the RTOS object behind a handle, then frees the handle. A failed
// delete keeps the handle so that the caller may retry. Returns the step that
// failed (the caller logs it in its own words) and the code in *ret.
enum os_destroy_step { OS_DESTROY_DONE, OS_DESTROY_NULL, OS_DESTROY_DELETE, OS_DESTROY_FREE };

// Logs the step of os_handle_destroy that failed, in the caller's words.
#define OS_LOG_DESTROY_STEP(step, ret, null_text, delete_text, free_text) \
    do {                                                                  \
        if ((step) == OS_DESTROY_NULL) {                                  \
            OS_LOGE(null_text "\n");                                      \
        } else if ((step) == OS_DESTROY_DELETE) {                         \
            OS_LOGE(delete_text "\n", os_errno_str(ret));                 \
        } else if ((step) == OS_DESTROY_FREE) {                           \
            OS_LOGE(free_text "\n", os_errno_str(ret));                   \
        }                                                                 \
    } while (0)

// The id comes in by value because the handle types differ in layout. *ret is written on every
// path, so a caller can return it whatever step was reached.
static os_destroy_step os_handle_destroy(void *h, uint32_t id, uint32_t (*del)(uint32_t), uint32_t *ret)
{
    if (h == nullptr) {
        *ret = OS_MALLOC_FAILED;
        return OS_DESTROY_NULL;
    }
    *ret = del(id);
    if (*ret != 0) {
        return OS_DESTROY_DELETE;
    }
    *ret = os_free(h);
    return *ret != 0 ? OS_DESTROY_FREE : OS_DESTROY_DONE;
}

// ---- mutexes ---------------------------------------------------------------------------

static uint16_t *os_id_cell_alloc(void)
{
    uint16_t *cell = (uint16_t *)os_malloc(sizeof(uint16_t));
    if (cell != nullptr) {
        *cell = 0;
    }
    return cell;
}

uint32_t os_mutex_init(os_mutex_t *handle)
{
    if (handle == nullptr) {
        OS_LOGE("mutex is NULL\n");
        return OS_MALLOC_FAILED;
    }
    // The cell comes first, so running out of heap leaves no kernel object to undo.
    uint16_t *cell = os_id_cell_alloc();
    if (cell == nullptr) {
        OS_LOGE("mutex malloc failed \n");
        return OS_MALLOC_FAILED;
    }
    uint32_t id = 0;
    // A binary semaphore created with count 1 serves as the mutex, so it starts unlocked. This
    // layer records no owner: a task that locks twice without unlocking waits for itself.
    uint32_t ret = KRX_SemBCreate(1, &id, OS_SEM_MODE_PRIOR);
    if (ret != 0) {
        OS_LOGE("mutex create failed, %s\n", os_errno_str(ret));
        (void)os_free(cell);
        return ret;
    }
    *cell = (uint16_t)id;
    *handle = cell;
    return 0;
}

uint32_t os_mutex_init_weak(os_mutex_t *handle)
{
    if (handle == nullptr) {
        OS_LOGE("mutex is NULL\n");
        return OS_MALLOC_FAILED;
    }
    uint16_t *cell = os_id_cell_alloc();
    if (cell == nullptr) {
        OS_LOGE("mutex malloc failed \n");
        return OS_MALLOC_FAILED;
    }
    uint32_t id = 0;
    uint32_t ret = KRX_SemCreate(1, &id);
    if (ret != 0) {
        OS_LOGE("mutex create failed, %s\n", os_errno_str(ret));
        (void)os_free(cell);
        return ret;
    }
    // A counting semaphore may rise above one; without this ceiling a surplus unlock would let two
    // tasks in at once.
    ret = KRX_SemCMaxCountSet(id, 1);
    if (ret != 0) {
        (void)KRX_SemDelete(id);
        OS_LOGE("mutex cmaxcount set failed, %s\n", os_errno_str(ret));
        (void)os_free(cell);
        return ret;
    }
    *cell = (uint16_t)id;
    *handle = cell;
    return 0;
}

uint32_t os_mutex_lock(os_mutex_t h)
{
    if (h == nullptr) {
        OS_LOGE("mutex is NULL\n");
        return OS_MALLOC_FAILED;
    }
    // Waits without a time limit. A non-zero result means the lock is not held, so the caller must
    // not unlock after it.
    uint32_t ret = KRX_SemPend(*h, OS_SEM_WAIT_FOREVER);
    if (ret != 0) {
        OS_LOGE("mutex lock failed, %s\n", os_errno_str(ret));
    }
    return ret;
}

uint32_t os_mutex_unlock(os_mutex_t h)
{
    if (h == nullptr) {
        OS_LOGE("mutex is NULL\n");
        return OS_MALLOC_FAILED;
    }
    uint32_t ret = KRX_SemPost(*h);
    if (ret != 0) {
        OS_LOGE("mutex unlock failed, %s\n", os_errno_str(ret));
    }
    return ret;
}

uint32_t os_mutex_destroy(os_mutex_t h)
{
    uint32_t ret;
    // Arguments are evaluated before os_handle_destroy tests for null, so the id is read through
    // the handle only when there is one.
    os_destroy_step step = os_handle_destroy(h, h != nullptr ? *h : 0u, KRX_SemDelete, &ret);
    OS_LOG_DESTROY_STEP(step, ret, "mutex is NULL", "mutex destroy failed, %s", "mutex free failed, %s");
    return ret;
}

// ---- semaphores ---------------------------------------------------------------------------

uint32_t os_sem_create(os_sem_t *handle, const os_sem_attr_t *attr)
{
    if (handle == nullptr || attr == nullptr) {
        OS_LOGE("sem is NULL\n");
        return OS_MALLOC_FAILED;
    }
    os_sem_t cell = (os_sem_t)os_malloc(sizeof(os_sem_cell));
    if (cell == nullptr) {
        OS_LOGE("sem is NULL\n");
        return OS_MALLOC_FAILED;
    }
    memset(cell, 0, sizeof(*cell));
    uint32_t id = 0;
    uint32_t ret = KRX_SemCreate(attr->init_count, &id);
    if (ret != 0) {
        OS_LOGE("sem create failed, %s\n", os_errno_str(ret));
        (void)os_free(cell);
        return ret;
    }
    // The ceiling can be set only once the semaphore has an id, so a failure here has to delete
    // the semaphore as well as free the cell.
    ret = KRX_SemCMaxCountSet(id, attr->max_count);
    if (ret != 0) {
        (void)KRX_SemDelete(id);
        OS_LOGE("sem cmaxcount set failed, %s\n", os_errno_str(ret));
        (void)os_free(cell);
        return ret;
    }
    cell->id = (uint16_t)id;
    *handle = cell;
    return 0;
}

// The common body of the three waits (`func`).
static uint32_t os_sem_pend(os_sem_t h, uint32_t timeout, const char *func)
{
    if (h == nullptr) {
        OS_LOGE_FOR(func, "sem is NULL\n");
        return OS_MALLOC_FAILED;
    }
    uint32_t ret = KRX_SemPend(h->id, timeout);
    // Running out of time or finding no count is an ordinary outcome for timed and non-blocking
    // waits, so neither is logged. Both are still returned as non-zero, and the caller must check
    // for them.
    if (ret != 0 && ret != OS_ERRNO_SEM_TIMEOUT && ret != OS_ERRNO_SEM_UNAVAILABLE) {
        OS_LOGE_FOR(func, "sem wait failed, %s\n", os_errno_str(ret));
    }
    return ret;
}

uint32_t os_sem_wait(os_sem_t h)
{
    return os_sem_pend(h, OS_SEM_WAIT_FOREVER, __func__);
}

uint32_t os_sem_try_wait(os_sem_t h)
{
    return os_sem_pend(h, OS_SEM_NO_WAIT, __func__);
}

// `ticks` held at `longest`: a long time does not wrap into a short one.
static uint32_t os_ticks_at_most(uint64_t ticks, uint32_t longest)
{
    // For example, 0x100000005 ticks would be cut to 5 by a plain cast; here they become
    // `longest`.
    return ticks > longest ? longest : (uint32_t)ticks;
}

uint32_t os_sem_time_wait(os_sem_t h, uint32_t ms)
{
    // Ticks for `ms` milliseconds at 1000 ticks per second, worked out in 64
    // bits. The pend's count 0xffffffff waits for ever: a finite time-out
    // stops one tick short of it.
    uint64_t ticks = (uint64_t)ms * 1000u / 1000u;
    // Only the largest argument is altered: 0xffffffff ms gives 0xffffffff ticks, held at
    // 0xfffffffe. Smaller values pass unchanged, so 250 ms pends for 250 ticks.
    return os_sem_pend(h, os_ticks_at_most(ticks, OS_SEM_WAIT_FOREVER - 1u), __func__);
}

uint32_t os_sem_post(os_sem_t h)
{
    if (h == nullptr) {
        OS_LOGE("sem is NULL\n");
        return OS_MALLOC_FAILED;
    }
    uint32_t ret = KRX_SemPost(h->id);
    if (ret != 0) {
        OS_LOGE("sem post failed, %s\n", os_errno_str(ret));
    }
    return ret;
}

uint32_t os_sem_destroy(os_sem_t h)
{
    uint32_t ret;
    os_destroy_step step = os_handle_destroy(h, h != nullptr ? h->id : 0u, KRX_SemDelete, &ret);
    OS_LOG_DESTROY_STEP(step, ret, "sem is NULL", "sem delete failed, %s", "sem free failed, %s");
    return ret;
}

// ---- threads --------------------------------------------------------------------------------

// The RTOS entry of every thread made here: runs the loop body until it
// returns non-zero or an exit is requested, then signals the exit.
static void thread_loop(uint32_t arg1, uint32_t, uint32_t, uint32_t)
{
    os_thread_t *t = (os_thread_t *)(uintptr_t)arg1;
    OS_LOGI("Thread %u <%s> START\n", t->task_id, t->name);
    // The body runs at least once, even if an exit was requested before the thread started. The
    // request is looked at only after the body returns 0, so a body that blocks for ever holds up
    // the exit; a non-zero return ends the loop at once.
    while (t->loop(t->arg) == 0 && t->exit_request == 0) {
    }
    OS_LOGI("Thread <%s> EXIT\n", t->name);
    // This must be the last use of the record: once the semaphore is posted, a waiter in
    // os_thread_wait_for_exit may delete this task and free `t`. The error line below therefore
    // uses only the local code.
    uint32_t ret = KRX_SemPost(t->exit_sem->id);
    if (ret != 0) {
        OS_LOGE("sem post failed, %s\n", os_errno_str(ret));
    }
}

// The stack size a thread gets; its notes are lines of the creating
// operation `func` at `line`.
static uint32_t os_thread_stack_size(const os_thread_attr_t *attr, const char *func, int line)
{
    uint32_t size = attr->stack_size;
    // Small requests, 0 included, are raised to 0x1000 without a note in the log.
    if (size <= OS_STACK_MIN) {
        return OS_STACK_MIN;
    }
    if ((size & 0xfu) == 0) {
        OS_LOGD_AT(func, line, "<%s> stack_size = 0x%x\n", attr->name, size);
        return size;
    }
    // Sizes that are not a multiple of 16 are rounded down to a multiple of 0x1000, not up: 0x2ff8
    // becomes 0x2000. The result cannot drop below the minimum because smaller sizes have already
    // returned.
    uint32_t forced = size & ~(OS_STACK_MIN - 1u);
    OS_LOGD_AT(func, line, "<%s> stack_size = 0x%x, is not 16Byte alignment, force to set 0x%x\n", attr->name, size,
               forced);
    return forced;
}

// Releases a thread record and its exit semaphore; the result of the last
// failing step, else 0.
static uint32_t os_thread_release(os_thread_t *t, const char *func, int line)
{
    uint32_t result = 0;
    // The semaphore goes first because its handle is stored in the record. A failure here does not
    // stop the record from being freed, and a later failure replaces this code in the result.
    uint32_t ret = os_sem_destroy(t->exit_sem);
    if (ret != 0) {
        OS_LOGE_AT(func, line, "sem destroy failed, %s\n", os_errno_str(ret));
        result = ret;
    }
    ret = os_free(t);
    if (ret != 0) {
        OS_LOGE_AT(func, line, "thread free failed, %s\n", os_errno_str(ret));
        result = ret;
    }
    return result;
}

uint32_t os_thread_create(os_thread_t **handle, const os_thread_attr_t *attr)
{
    if (handle == nullptr || attr == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    os_thread_t *t = (os_thread_t *)os_malloc(sizeof(os_thread_t));
    if (t == nullptr) {
        OS_LOGE("thread is NULL, malloc failed \n");
        return OS_MALLOC_FAILED;
    }
    memset(t, 0, sizeof(*t));
    // Starting at 0 makes the waiter block until thread_loop posts; a ceiling of 1 fits the single
    // post per thread.
    const os_sem_attr_t exit_attr = {.init_count = 0, .max_count = 1};
    uint32_t ret = os_sem_create(&t->exit_sem, &exit_attr);
    if (ret != 0) {
        OS_LOGE("sem create failed, %s\n", os_errno_str(ret));
        (void)os_free(t);
        return ret;
    }
    // Only the pointer is kept, and thread_loop still logs the name on its way out, so the string
    // must live as long as the thread.
    t->name = attr->name;
    t->loop = attr->loop;
    t->arg = attr->arg;
    t->exit_request = 0;

    TaskInitParam param;
    memset(&param, 0, sizeof(param));
    param.pfnTaskEntry = thread_loop;
    param.usTaskPrio = attr->priority;
    param.usQueueNum = 1;
    // The record's address travels as the first task argument. thread_loop turns it back into a
    // pointer, and os_thread_wait_for_exit compares it to recognise its own task; addresses must
    // fit in 32 bits for both.
    param.auwArgs[0] = (uint32_t)(uintptr_t)t;
    param.uwStackSize = os_thread_stack_size(attr, __func__, __LINE__);
    param.pcName = attr->name;

    // The task id is written into the record before the task can first run.
    if (attr->suspend != 0) {
        ret = KRX_TaskCreateOnly(&t->task_id, &param);
    } else {
        // The new task may run before this call returns, and so before *handle is set. A loop body
        // should work from its own argument and not from the creator's handle variable.
        ret = KRX_TaskCreate(&t->task_id, &param);
    }
    // Errors from the release are logged only; the caller gets the code of the failed creation,
    // which is the cause.
    if (ret != 0) {
        OS_LOGE("create task <%s> failed, %s\n", attr->name != nullptr ? attr->name : "", os_errno_str(ret));
        (void)os_thread_release(t, __func__, __LINE__);
        return ret;
    }
    *handle = t;
    return 0;
}

uint32_t os_thread_request_exit(os_thread_t *t)
{
    if (t == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    // Sets a flag and returns without waiting. If the body may be blocked, the caller has to wake
    // it as well, then call os_thread_wait_for_exit to reclaim the thread.
    t->exit_request = 1;
    return 0;
}

uint32_t os_thread_wait_for_exit(os_thread_t *t)
{
    if (t == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    // Waited on directly so that a failure is logged once, here.
    uint32_t ret = KRX_SemPend(t->exit_sem->id, OS_SEM_WAIT_FOREVER);
    // The record stays allocated when the wait fails, so the handle remains valid and the call can
    // be repeated.
    if (ret != 0) {
        OS_LOGE("sem wait failed, %s\n", os_errno_str(ret));
        return ret;
    }
    uint32_t result = 0;
    // A body that returned non-zero ended its task by itself and the RTOS
    // may have given the id to a task created since: delete only while the
    // id still names this thread's task (same entry, same record), with
    // interrupts masked so that it cannot end and be reused in between.
    uint32_t saved = os_irq_lock();
    TaskCB *tcb = nullptr;
    if (KRX_TaskTcbAddrGet(t->task_id, &tcb) == 0 && tcb->pfnEntry == thread_loop &&
        tcb->auwArgs[0] == (uint32_t)(uintptr_t)t) {
        ret = KRX_TaskDelete(t->task_id);
    } else {
        // The task is already gone or its id belongs to another one. That is given the same code
        // as a task the kernel does not know, and the check below accepts it as a normal end.
        ret = OS_ERRNO_TSK_NOT_CREATED;
    }
    // Interrupts come back on before the error line and before the record is released.
    os_irq_restore(saved);
    if (ret == 0 || ret == OS_ERRNO_TSK_NOT_CREATED) {
        t->task_id = OS_TSK_INVALID_ID;
    } else {
        OS_LOGE("thread <%s> delete failed, %s\n", t->name, os_errno_str(ret));
        result = ret;
    }
    // From here on `t` is no longer valid, so the caller must drop its handle and make no second
    // wait on it.
    ret = os_thread_release(t, __func__, __LINE__);
    // A release error takes precedence over a failed delete, which has been logged above.
    return ret != 0 ? ret : result;
}

uint32_t os_thread_get_status(os_thread_t *t)
{
    if (t == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    // The status and the null-handle code share one return value, so a caller must rule out a null
    // handle beforehand to read the result as a status.
    return KRX_TaskStatusGet(t->task_id);
}

uint32_t os_thread_get_prio(os_thread_t *t, uint16_t *prio)
{
    if (t == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    // The priority comes back through `prio`; the return value is only the error code.
    return KRX_TaskPriorityGet(t->task_id, prio);
}

uint32_t os_thread_set_prio(os_thread_t *t, uint16_t prio)
{
    if (t == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    return KRX_TaskPrioritySet(t->task_id, prio);
}

uint32_t os_thread_suspend(os_thread_t *t)
{
    if (t == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    return KRX_TaskSuspend(t->task_id);
}

uint32_t os_thread_resume(os_thread_t *t)
{
    if (t == nullptr) {
        OS_LOGE("thread is NULL\n");
        return OS_MALLOC_FAILED;
    }
    return KRX_TaskResume(t->task_id);
}

int os_thread_check_stack_status(void)
{
    uint32_t id = 0;
    uint32_t ret = KRX_TaskSelf(&id);
    if (ret != 0) {
        OS_LOGE("get current pid error, %s\n", os_errno_str(ret));
        return (int)ret;
    }
    TaskStackInfo info;
    memset(&info, 0, sizeof(info));
    ret = KRX_TaskStackInfoGet(id, &info);
    if (ret != 0) {
        OS_LOGE("get stack info error, %s\n", os_errno_str(ret));
        return (int)ret;
    }
    // Looks at the calling task's stack pointer now, not at the deepest use so far. It gives -1
    // when fewer than 32 bytes remain above the bottom: with a bottom of 0x8000, 0x801f gives -1
    // and 0x8020 gives 0. Kernel errors were returned earlier, so a non-zero result is not
    // necessarily a low stack.
    return info.uwSP < info.uwBottom + 32u ? -1 : 0;
}

// ---- interrupts -------------------------------------------------------------------------------

uint32_t os_irq_request(os_irq_t *handle, const os_irq_attr_t *attr)
{
    if (handle == nullptr || attr == nullptr) {
        OS_LOGE("irq malloc failed \n");
        return OS_MALLOC_FAILED;
    }
    // The handle is a full copy of the attributes, so the caller's structure may be temporary.
    // What `arg` points to is not copied and must outlive the handler.
    os_irq_t h = (os_irq_t)os_malloc(sizeof(os_irq_attr_t));
    if (h == nullptr) {
        OS_LOGE("irq malloc failed \n");
        return OS_MALLOC_FAILED;
    }
    *h = *attr;
    // Priority and mode are set before the handler is installed, so it does not go in with
    // settings left over from earlier. Enabling the line is a separate call to os_irq_enable.
    uint32_t ret = KRX_HwiSetAttr(h->irq, h->priority, h->mode);
    if (ret != 0) {
        OS_LOGE("irq set attr failed, %s\n", os_errno_str(ret));
    } else {
        ret = KRX_HwiCreate(h->irq, h->handler, h->arg);
        if (ret != 0) {
            OS_LOGE("irq create failed, %s\n", os_errno_str(ret));
        }
    }
    // Both failing steps meet here to free the copy. An error from that free is logged, but the
    // caller gets the code of the step that failed first.
    if (ret != 0) {
        uint32_t r = os_free(h);
        if (r != 0) {
            OS_LOGE("irq free failed, %s\n", os_errno_str(r));
        }
        return ret;
    }
    *handle = h;
    return 0;
}

uint32_t os_irq_enable(os_irq_t h)
{
    if (h == nullptr) {
        OS_LOGE("irq is NULL\n");
        return OS_MALLOC_FAILED;
    }
    uint32_t ret = KRX_HwiEnable(h->irq);
    // The kernel's 0 and 1 both count as success, and the caller sees 0 for either; os_irq_disable
    // follows the same rule.
    if (ret == 0 || ret == 1) {
        return 0;
    }
    OS_LOGE("irq enable failed, %s\n", os_errno_str(ret));
    return ret;
}

uint32_t os_irq_disable(os_irq_t h)
{
    if (h == nullptr) {
        OS_LOGE("irq is NULL\n");
        return OS_MALLOC_FAILED;
    }
    uint32_t ret = KRX_HwiDisable(h->irq);
    if (ret == 0 || ret == 1) {
        return 0;
    }
    OS_LOGE("irq disable failed, %s\n", os_errno_str(ret));
    return ret;
}

uint32_t os_irq_free(os_irq_t h)
{
    uint32_t ret;
    // The handler is removed before the record is freed. If the removal fails, the record stays
    // and the call can be made again.
    os_destroy_step step = os_handle_destroy(h, h != nullptr ? h->irq : 0u, KRX_HwiDelete, &ret);
    OS_LOG_DESTROY_STEP(step, ret, "irq is NULL", "irq delete failed, %s", "irq free failed, %s");
    return ret;
}

uint32_t os_irq_lock(void)
{
    // The result must be handed to os_irq_restore. Restoring the saved state, and not simply
    // enabling, lets locked sections nest: the inner one leaves interrupts masked for the outer
    // one.
    return KRX_IntLock();
}

void os_irq_restore(uint32_t saved)
{
    KRX_IntRestore(saved);
}

// ---- memory partitions -------------------------------------------------------------------------

// Refreshes the pool's free sizes after the operation `func`.
static uint32_t os_mem_pool_state(os_mem_pool_t *pool, const char *func)
{
    MemPtState st;
    memset(&st, 0, sizeof(st));
    uint32_t ret = KRX_MemPtStateGet(pool->pt_no, &st);
    if (ret != 0) {
        OS_LOGE_FOR(func, "memory pool state get failed, %s\n", os_errno_str(ret));
        return ret;
    }
    // Written only after a successful query, so a failure leaves the previous figures in place.
    pool->free_size = st.uwFreeSize;
    pool->max_free_block = st.uwMaxFreeBlk;
    return 0;
}

static bool os_mem_pool_user(const os_mem_pool_t *pool)
{
    // Keeps pool calls away from the reserved partitions, which have numbers below this bound.
    return pool != nullptr && pool->pt_no >= OS_MEM_RESERVED_PT_NUM;
}

uint32_t os_mem_pool_create(os_mem_pool_t *pool, void *base, uint32_t size)
{
    if (pool == nullptr || base == nullptr || size == 0) {
        OS_LOGE("memory pool create failed\n");
        return OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID;
    }
    MemPtCreateParam param;
    memset(&param, 0, sizeof(param));
    param.enArith = MEM_ARITH_FSC;
    param.uwPtAddr = (uint32_t)(uintptr_t)base;
    param.uwPtSize = size;
    param.ausSliceSize[0] = (uint16_t)(size & 0xffffu);
    uint32_t ret = OS_ERRNO_MEM_PT_ALREADY_CREATED;
    uint32_t pt = OS_POOL_PT_FIRST;
    for (; pt <= OS_POOL_PT_LAST; pt++) {
        ret = KRX_MemPtCreate(&param, pt);
        // Only "already created" moves on to the next number; success or another error ends the
        // search. With 2 and 3 taken, the pool gets 4. With 2 to 11 all taken, the loop runs out
        // while `ret` still holds that code, and the create fails with it.
        if (ret != OS_ERRNO_MEM_PT_ALREADY_CREATED) {
            break;
        }
    }
    if (ret != 0) {
        OS_LOGE("memory pool create failed, %s\n", os_errno_str(ret));
        return ret;
    }
    // Must be set before the state query below, which finds the partition through it.
    pool->pt_no = pt;
    return os_mem_pool_state(pool, __func__);
}

void *os_mem_pool_alloc(os_mem_pool_t *pool, uint32_t size)
{
    if (!os_mem_pool_user(pool) || size == 0) {
        OS_LOGE("memory pool alloc failed\n");
        return nullptr;
    }
    void *p = KRX_MemAlloc(0, pool->pt_no, size);
    // The block is good even if the query fails, so its result is dropped; the pool then keeps its
    // earlier sizes.
    if (p != nullptr) {
        (void)os_mem_pool_state(pool, __func__);
    }
    return p;
}

uint32_t os_mem_pool_free(os_mem_pool_t *pool, void *p)
{
    if (!os_mem_pool_user(pool)) {
        OS_LOGE("memory pool free failed\n");
        return OS_ERRNO_MEM_FREE_PTNO_INVALID;
    }
    if (p == nullptr) {
        OS_LOGE("memory pool free failed\n");
        return OS_ERRNO_MEM_FREE_ADDR_INVALID;
    }
    // The kernel gets only the address. The pool's number merely selects whose sizes are read
    // again, so `p` has to come from this same pool for the figures to be right.
    uint32_t ret = KRX_MemFree(0, p);
    if (ret == 0) {
        (void)os_mem_pool_state(pool, __func__);
    }
    return ret;
}

uint32_t os_mem_pool_destroy(os_mem_pool_t *pool)
{
    if (!os_mem_pool_user(pool)) {
        OS_LOGE("memory pool destroy failed\n");
        return OS_ERRNO_MEM_PTNO_INVALID;
    }
    // The pool record is left as it was; the caller has to forget the number, as
    // memory_manager_destroy does by zeroing its manager.
    uint32_t ret = KRX_MemPtDelete(pool->pt_no);
    if (ret != 0) {
        OS_LOGE("memory pool destroy failed, %s\n", os_errno_str(ret));
    }
    return ret;
}

// ---- delays --------------------------------------------------------------------------------------

// The common body of the delays (`func`).
static uint32_t os_delay_ticks(uint32_t ticks, const char *func)
{
    uint32_t ret = KRX_TaskDelay(ticks);
    if (ret != 0) {
        OS_LOGE_FOR(func, "delay failed, %s\n", os_errno_str(ret));
    }
    return ret;
}

// Products in 64 bits; every count is a finite delay, so the longest is
// 0xffffffff ticks.
uint32_t os_mdelay(uint32_t ms)
{
    // The division rounds down: at 100 ticks per second, 15 ms becomes 1 tick and 5 ms becomes 0.
    uint64_t ticks = (uint64_t)ms * KRX_TickPerSecondGet() / 1000u;
    return os_delay_ticks(os_ticks_at_most(ticks, 0xffffffffu), __func__);
}

uint32_t os_udelay(uint32_t us)
{
    // Short times vanish in the same rounding: at 1000 ticks per second, 999 us gives 0 ticks and
    // 1500 us gives 1. os_cpu_udelay does not go through ticks.
    uint64_t ticks = (uint64_t)us * KRX_TickPerSecondGet() / 1000000u;
    return os_delay_ticks(os_ticks_at_most(ticks, 0xffffffffu), __func__);
}

void os_cpu_udelay(uint32_t us)
{
    KRX_DelayUs(us);
}

// ---- cache ------------------------------------------------------------------------------------------

uint32_t os_cache_flush(const void *addr, uint32_t size, uint32_t wait)
{
    // A null address is reported with the same size code as a zero length; the two other range
    // calls do likewise.
    if (addr == nullptr || size == 0) {
        OS_LOGE("cache flush failed, parameter invalid\n");
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    return KRX_DCacheFlush((uint32_t)(uintptr_t)addr, size, wait);
}

uint32_t os_cache_inv(const void *addr, uint32_t size, uint32_t wait)
{
    if (addr == nullptr || size == 0) {
        OS_LOGE("cache invalidate failed, parameter invalid\n");
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    // Invalidating discards cached data, so anything the processor wrote in this range and still
    // needs must be flushed first. Kernel errors are returned without a log line.
    return KRX_DCacheInv((uint32_t)(uintptr_t)addr, size, wait);
}

uint32_t os_cache_flush_inv(const void *addr, uint32_t size, uint32_t wait)
{
    if (addr == nullptr || size == 0) {
        OS_LOGE("cache flush invalidate failed, parameter invalid\n");
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    // For ranges that hold the processor's own writes and must then be read afresh from memory.
    return KRX_DCacheFlushInv((uint32_t)(uintptr_t)addr, size, wait);
}

uint32_t os_cache_flush_all(void)
{
    uint32_t ret = KRX_DCacheFlushAll();
    if (ret != 0) {
        OS_LOGE("cache flush all failed\n");
    }
    return ret;
}

void os_invalid_tlb(void)
{
    // Interrupts stay masked across the whole sequence so that no handler runs between the
    // barriers and the invalidations.
    uint32_t intSave = KRX_IntLock();
    // The data barrier lets earlier memory writes, such as page-table changes, complete before the
    // old translations are dropped; otherwise a stale entry could be loaded again.
    osPortDsb();
    osPortIsb();
    osPortTlbiall();
    osPortDtlbiall();
    osPortItlbiall();
    // The second pair waits until the invalidations have finished and then makes the processor
    // fetch the following instructions anew, so that code after this call does not run on old
    // translations.
    osPortDsb();
    osPortIsb();
    KRX_IntRestore(intSave);
}
