// The OS layer: the only way firmware modules above the RTOS reach it.
//
// Thin wrappers over the RTOS (heap, mutexes, counting semaphores, threads
// with a loop body, interrupts, memory partitions, delays, cache maintenance,
// clocks). RTOS object ids are hidden behind heap-allocated handles; RTOS
// error codes are passed through unchanged (0 = success); every failure is
// logged at level E under the tag "os_talmor". The layer keeps no global
// state of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os_time.h"

// Returned when a handle argument is NULL or a handle cannot be allocated.
// Every other non-zero result is an RTOS error code.
#define OS_MALLOC_FAILED 0x12344321u

// ---- handles and attribute records ------------------------------------------

// Mutex handle: a 2-byte heap cell holding the RTOS semaphore id.
typedef uint16_t *os_mutex_t;

// Semaphore handle: a 12-byte heap cell whose first 16 bits hold the RTOS
// semaphore id.
struct os_sem_cell {
    uint16_t id;
    uint16_t reserved0;
    uint32_t reserved[2];
};
static_assert(sizeof(os_sem_cell) == 12, "semaphore cell size");
typedef os_sem_cell *os_sem_t;

struct os_sem_attr_t {
    uint32_t init_count;
    uint32_t max_count;
};

// A thread's loop body: does one unit of work per call; the thread goes on
// while it returns 0 and no exit was requested.
typedef int (*os_thread_body_t)(void *arg);

struct os_thread_attr_t {
    const char *name;
    uint16_t priority;        // 0 highest, 63 lowest
    uint32_t suspend;         // non-zero: created but not started
    os_thread_body_t loop;
    void *arg;
    uint32_t stack_size;      // bytes; 0x1000 or less gives 0x1000
};

// Thread handle (24-byte heap record).
struct os_thread_t {
    uint32_t task_id;         // 0xffffffff once the task is deleted
    const char *name;         // the attribute's pointer, not a copy
    os_thread_body_t loop;
    void *arg;
    os_sem_t exit_sem;        // posted when the loop ends
    volatile uint32_t exit_request;
};
static_assert(sizeof(os_thread_t) == 24, "thread record size");

// Status bit of a thread waiting on a semaphore (os_thread_get_status).
#define OS_THREAD_STATUS_PEND 8u
#define OS_THREAD_DEFAULT_STACK 0x1000u

typedef void (*os_irq_handler_t)(uint32_t arg);

struct os_irq_attr_t {
    uint32_t irq;
    uint16_t priority;
    uint16_t mode;            // 0x4000 exclusive, 0x8000 shared
    os_irq_handler_t handler;
    uint32_t arg;
};
static_assert(sizeof(os_irq_attr_t) == 16, "interrupt attribute size");
// Interrupt handle: a heap copy of the attribute record.
typedef os_irq_attr_t *os_irq_t;

// Memory partition built over a caller's region (the caller owns the record).
struct os_mem_pool_t {
    uint32_t pt_no;           // RTOS partition number, 2..11
    uint32_t free_size;       // free bytes as last read
    uint32_t max_free_block;  // largest free block as last read
};

// ---- heap (partition 0) ----------------------------------------------------------
void *os_malloc(uint32_t size);
uint32_t os_free(void *p);

// ---- mutexes (binary semaphores) -------------------------------------------------
uint32_t os_mutex_init(os_mutex_t *handle);
// A counting semaphore capped at 1 (no priority inheritance).
uint32_t os_mutex_init_weak(os_mutex_t *handle);
uint32_t os_mutex_lock(os_mutex_t h);
uint32_t os_mutex_unlock(os_mutex_t h);
uint32_t os_mutex_destroy(os_mutex_t h);

// ---- semaphores ------------------------------------------------------------------------
uint32_t os_sem_create(os_sem_t *handle, const os_sem_attr_t *attr);
uint32_t os_sem_wait(os_sem_t h);
uint32_t os_sem_try_wait(os_sem_t h);
// Waits at most `ms` milliseconds (0 does not wait).
uint32_t os_sem_time_wait(os_sem_t h, uint32_t ms);
uint32_t os_sem_post(os_sem_t h);
uint32_t os_sem_destroy(os_sem_t h);

// ---- threads -----------------------------------------------------------------------------
uint32_t os_thread_create(os_thread_t **handle, const os_thread_attr_t *attr);
uint32_t os_thread_request_exit(os_thread_t *t);
// Waits until the loop has ended, deletes the task and frees the handle.
uint32_t os_thread_wait_for_exit(os_thread_t *t);
// The RTOS task status: exactly OS_THREAD_STATUS_PEND while the thread waits
// on a semaphore and nothing else (not also suspended); 0xffff when its id
// names no task, OS_MALLOC_FAILED for a NULL thread.
uint32_t os_thread_get_status(os_thread_t *t);
uint32_t os_thread_get_prio(os_thread_t *t, uint16_t *prio);
uint32_t os_thread_set_prio(os_thread_t *t, uint16_t prio);
uint32_t os_thread_suspend(os_thread_t *t);
uint32_t os_thread_resume(os_thread_t *t);
// -1 when the caller's stack pointer is fewer than 32 bytes above its stack's
// lowest address, 0 otherwise, or the RTOS error.
int os_thread_check_stack_status(void);

// ---- interrupts ------------------------------------------------------------------------
uint32_t os_irq_request(os_irq_t *handle, const os_irq_attr_t *attr);
uint32_t os_irq_enable(os_irq_t h);
uint32_t os_irq_disable(os_irq_t h);
uint32_t os_irq_free(os_irq_t h);
// Masks IRQs and returns the previous status word; restore writes it back.
// They nest by value and are the lock of everything shared with handlers.
uint32_t os_irq_lock(void);
void os_irq_restore(uint32_t saved);

// ---- memory partitions -----------------------------------------------------------------
uint32_t os_mem_pool_create(os_mem_pool_t *pool, void *base, uint32_t size);
void *os_mem_pool_alloc(os_mem_pool_t *pool, uint32_t size);
uint32_t os_mem_pool_free(os_mem_pool_t *pool, void *p);
uint32_t os_mem_pool_destroy(os_mem_pool_t *pool);

// ---- delays -------------------------------------------------------------------------------
// Sleep the calling task; below one tick is a yield.
uint32_t os_mdelay(uint32_t ms);
uint32_t os_udelay(uint32_t us);
// Busy wait; the only delay allowed with interrupts masked.
void os_cpu_udelay(uint32_t us);

// ---- data cache by address range ---------------------------------------------------------
uint32_t os_cache_flush(const void *addr, uint32_t size, uint32_t wait);
uint32_t os_cache_inv(const void *addr, uint32_t size, uint32_t wait);
uint32_t os_cache_flush_inv(const void *addr, uint32_t size, uint32_t wait);
uint32_t os_cache_flush_all(void);
void os_invalid_tlb(void);

// ---- clocks --------------------------------------------------------------------------------
// get_sys_time() (os_time.h): the 64-bit 1.92 MHz system counter.
uint64_t os_get_cycles_count(void);
uint32_t os_get_ms(void);
uint32_t os_get_us(void);
// The log time stamp: the 32768 Hz counter, or the 19.2 MHz counter when bit
// 30 of the log-level word is set.
void os_get_timestamp(uint32_t *sec, uint32_t *usec);
uint64_t get_counter_ns(uint32_t select);

// ---- error names ---------------------------------------------------------------------------
// The name of an RTOS error code, or "unknown error".
const char *os_errno_str(uint32_t code);
