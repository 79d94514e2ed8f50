// Trace ring, print thread, black-box flush thread and fw_printf.
#include "platform/task_log.h"

#include <cstdarg>
#include <cstring>

#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/platform_memmap.h"
#include "platform/rdr.h"
#include "platform/share_para.h"
#include "platform/uart.h"
#include "rtos/arch/hw_io.h"

// Carries log text into the trace ring and from there to the UART. trace_putchar appends under an
// interrupt lock and calls fw_printf_priority_callback, which adjusts and wakes the print thread;
// task_printf drains up to trace_log_write, returns to its normal priority and waits on
// s_print_sem. The two counters run freely: their difference is the backlog, and only the ring
// access reduces them modulo the capacity. fw_printf bypasses the thread and drives the UART
// itself, and task_rdr_flush works independently of the draining.
#define FW_TAG "fw"

volatile uint32_t trace_log_write;
volatile uint32_t trace_log_read;
uint32_t trace_print_prio;

static char *s_trace_data;              // ring 0's characters
static os_sem_t s_print_sem;
static os_thread_t *s_print_thread;
static os_thread_t *s_flush_thread;
static bool s_in_callback;             // the callback's own log lines must not re-enter it
static bool s_flush_entered;           // the flush thread now running has logged its start

os_thread_t *task_log_print_thread(void)
{
    return s_print_thread;
}

os_thread_t *task_log_flush_thread(void)
{
    return s_flush_thread;
}

static char *trace_data(void)
{
    // The print thread can run before module_init_task_log reaches its own assignment of this
    // pointer, so the first use resolves it as well.
    if (s_trace_data == nullptr && rdr_ready()) {
        s_trace_data = (char *)hw_phys_to_virt(RDR_TRACE_ADDR + RDR_RING_HEAD_SIZE);
    }
    return s_trace_data;
}

// Appends one character to the trace ring and counts it (interrupts masked
// by the caller). When the undrained backlog exceeds the ring, the backlog
// is discarded: only the newest character stays pending. Returns true when
// that happened.
static bool trace_append(char ch)
{
    // The ring slot and the counter must advance together, because task_printf looks for character
    // k at k % TRACE_RING_CAPACITY.
    trace_buffer_hook(ch);
    trace_log_write = trace_log_write + 1u;
    if (trace_log_write - trace_log_read > TRACE_RING_CAPACITY) {
        // With trace_log_read at 0, the 131017th character makes the backlog 131017, one over the
        // capacity. Moving the read count to 131016 leaves a backlog of 1, and 131016 % 131016 = 0
        // is the slot that character was just written to.
        trace_log_read = trace_log_read + TRACE_RING_CAPACITY;
        return true;
    }
    return false;
}

uint32_t trace_putchar(uint32_t ch)
{
    if (is_available_rdr == 0 || !rdr_ready()) {
        return 0;
    }
    if (check_rdr_enable_type(RDR_EN_TRACE) == 0) {
        return 0;
    }
    // The slot, the write count and a possible jump of the read count have to change as one step
    // against task_printf and against loggers in interrupts.
    uint32_t saved = os_irq_lock();
    bool overrun = false;
    if ((char)ch != '\0') {
        overrun = trace_append((char)ch);
    }
    os_irq_restore(saved);
    // The backlog is down to one character here, so the print thread is neither raised nor woken
    // for it.
    if (overrun) {
        return 0;
    }
    if (g_uart_flag == 1u && s_print_thread != nullptr) {
        fw_printf_priority_callback();
    }
    return 0;
}

void fw_printf_priority_callback(void)
{
    if (s_in_callback || s_print_thread == nullptr) {
        return;
    }
    s_in_callback = true;
    uint32_t backlog = trace_log_write - trace_log_read;
    uint32_t target = 0;
    int step = 0;
    // A smaller number is a more urgent priority, and the largest limit has to be tested first.
    // The limits are 126920, 65508, 32754 and 16377 characters, so a backlog of 40000 gives
    // priority 20. At 16377 or less target stays 0 and the priority is left alone until
    // task_printf resets it.
    if (backlog > 0x1F000u - 56u) {
        target = 12;
        step = 1;
    } else if (backlog > TRACE_RING_CAPACITY / 2u) {
        target = 15;
        step = 2;
    } else if (backlog > TRACE_RING_CAPACITY / 4u) {
        target = 20;
        step = 3;
    } else if (backlog > TRACE_RING_CAPACITY / 8u) {
        target = 30;
        step = 4;
    }
    // Skips the kernel call while the level is unchanged. A shrinking backlog can also lower the
    // priority a step here, for example from 15 back to 20.
    if (target != 0 && target != trace_print_prio) {
        trace_print_prio = target;
        uint32_t ret = os_thread_set_prio(s_print_thread, (uint16_t)target);
        if (ret != 0) {
            ISP_LOGE(FW_TAG, "set priority level %d failed :0x%x !\n\n", step, ret);
        }
    }
    // A thread still in its drain loop finds new characters through trace_log_write, so only a
    // waiting one is posted.
    if (os_thread_get_status(s_print_thread) == OS_THREAD_STATUS_PEND) {
        uint32_t ret = os_sem_post(s_print_sem);
        if (ret != 0) {
            ISP_LOGE(FW_TAG, "%s:Kemo printf callback sem post failed:0x%x !\n\n", __func__, ret);
        }
    }
    s_in_callback = false;
}

int task_printf(void *arg)
{
    (void)arg;
    // One pass drains, resets the priority and then waits; the text that caused the wake-up is
    // printed by the next pass. Without the UART the pass only waits, and the read count moves
    // only when trace_append discards a backlog.
    if (g_uart_flag == 1u) {
        char *data = trace_data();
        for (;;) {
            // Interrupts are masked for one character at a time and restored before uart_putchar,
            // whose polling for room in the transmitter would otherwise hold them off.
            uint32_t saved = os_irq_lock();
            if (data == nullptr || trace_log_read == trace_log_write) {
                os_irq_restore(saved);
                break;
            }
            char ch = data[trace_log_read % TRACE_RING_CAPACITY];
            trace_log_read = trace_log_read + 1u;
            os_irq_restore(saved);
            uart_putchar(ch);
        }
        uint16_t prio = 0;
        uint32_t ret = os_thread_get_prio(s_print_thread, &prio);
        if (ret != 0) {
            ISP_LOGE(FW_TAG, "get priority failed !%d", (int)ret);
            return (int)ret;
        }
        // The backlog is gone, so a priority raised by the callback is taken back before the
        // thread sleeps.
        if (prio != PRINT_TASK_PRIO) {
            ret = os_thread_set_prio(s_print_thread, PRINT_TASK_PRIO);
            if (ret != 0) {
                ISP_LOGE(FW_TAG, "set priority failed :%d !\n\n", (int)ret);
                return (int)ret;
            }
        }
        trace_print_prio = PRINT_TASK_PRIO;
    }
    uint32_t ret = os_sem_wait(s_print_sem);
    if (ret != 0) {
        ISP_LOGE(FW_TAG, "print_task_loop:KRX_SemPend failed,ret = %d !\n\n", (int)ret);
        return (int)ret;
    }
    return 0;
}

int task_rdr_flush(void *arg)
{
    (void)arg;
    if (!s_flush_entered) {
        s_flush_entered = true;
        ISP_LOGI(FW_TAG, "%s:task enter.\n\n", "task_rdr_flush");
    }
    (void)os_mdelay(RDR_FLUSH_PERIOD_MS);
    volatile share_para_t *sp = rproc_get_share_para();
    // The count is stored before the write-back begins, so characters logged during the flush are
    // not included in it.
    sp->trace_write_count = trace_log_write;
    if (rdr_cache_flush() == 0) {
        // Set after the first successful write-back; a later failure does not clear it.
        sp->rdr_saved = 1;
    }
    return 0;
}

// Ends a log thread: request, wake it, wait for the end (for the module's
// init or exit, `func`).
static void task_log_stop(os_thread_t **t, bool post, const char *func)
{
    if (*t == nullptr) {
        return;
    }
    // The exit request has to come before the post, so that the thread finds it when it wakes.
    if (os_thread_request_exit(*t) != 0) {
        ISP_LOGE_AT(FW_TAG, func, "thread request exit failed !\n");
    }
    // Wake it even when it has not reached its wait yet: a thread that was
    // created but never ran would otherwise block there for good.
    if (post) {
        uint32_t ret = os_sem_post(s_print_sem);
        if (ret != 0) {
            ISP_LOGE_AT(FW_TAG, func, "Kemo printf callback sem post failed:%x !\n\n", ret);
        }
    }
    uint32_t ret = os_thread_wait_for_exit(*t);
    if (ret != 0) {
        ISP_LOGE_AT(FW_TAG, func, "thread wait for exit failed:%x !\n\n", ret);
    }
    *t = nullptr;
}

static void task_log_release_sem(const char *func)
{
    if (s_print_sem != nullptr && os_sem_destroy(s_print_sem) != 0) {
        ISP_LOGE_AT(FW_TAG, func, "os sem destroy failed !\n");
    }
    // The handle is dropped even if the destroy call failed. The threads must have ended by now,
    // since the print thread waits on this semaphore.
    s_print_sem = nullptr;
}

int module_init_task_log(void)
{
    // Without the black box there is nothing to drain or flush, so the module counts as started
    // with no threads.
    if (is_available_rdr == 0) {
        return 0;
    }
    // A maximum count of 1 merges several posts into one wake-up, which is enough because a pass
    // drains the whole backlog.
    const os_sem_attr_t sem_attr = {.init_count = 0, .max_count = 1};
    uint32_t ret = os_sem_create(&s_print_sem, &sem_attr);
    if (ret != 0) {
        ISP_LOGE(FW_TAG, "KRX_SemCreate fail\n\n");
        return (int)ret;
    }
    trace_print_prio = PRINT_TASK_PRIO;
    os_thread_attr_t print_attr = {.name = "task_printf", .priority = PRINT_TASK_PRIO, .suspend = 0, .loop = task_printf,
                                   .arg = nullptr, .stack_size = 0};
    ret = os_thread_create(&s_print_thread, &print_attr);
    if (ret != 0) {
        s_print_thread = nullptr;
        ISP_LOGE(FW_TAG, "task_print_init ERROR, pri = %d!\n\n", (int)PRINT_TASK_PRIO);
        task_log_release_sem(__func__);
        return (int)ret;
    }
    // Reset before the thread is created, because the new thread may run at once and test it.
    s_flush_entered = false;
    os_thread_attr_t flush_attr = {.name = "task_rdr_flush", .priority = RDR_FLUSH_TASK_PRIO, .suspend = 0,
                                   .loop = task_rdr_flush, .arg = nullptr, .stack_size = 0};
    ret = os_thread_create(&s_flush_thread, &flush_attr);
    if (ret != 0) {
        s_flush_thread = nullptr;
        ISP_LOGE(FW_TAG, "task_rdr_init ERROR!\n\n");
        // The print thread must not be left waiting on a released semaphore.
        task_log_stop(&s_print_thread, true, __func__);
        task_log_release_sem(__func__);
        return (int)ret;
    }
    s_trace_data = (char *)hw_phys_to_virt(RDR_TRACE_ADDR + RDR_RING_HEAD_SIZE);
    return 0;
}

void module_exit_task_log(void)
{
    if (is_available_rdr == 0) {
        return;
    }
    // The print thread may be blocked on the semaphore and needs a post; the flush thread only
    // sleeps for its period. The semaphore goes last, after both have ended.
    task_log_stop(&s_print_thread, true, __func__);
    task_log_stop(&s_flush_thread, false, __func__);
    task_log_release_sem(__func__);
}

core_initcall_order(CORE_ORDER_LOG_THREADS, module_init_task_log, module_exit_task_log);

// ---- exception-path output -----------------------------------------------------------------

int fw_printf(const char *fmt, ...)
{
    // Longer text is cut to 511 characters.
    char buf[FW_PRINTF_BUF_SIZE];
    memset(buf, 0, sizeof(buf));
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    buf[sizeof(buf) - 1u] = '\0';
    int n = 0;
    // No lock is taken here, so the caller must already have interrupts masked, as trace_append
    // requires. For "A\n" the trace ring receives A, \r and \n, the last-word ring only A and \n.
    if (is_available_rdr != 0 && rdr_ready()) {
        for (const char *p = buf; *p != '\0'; p++) {
            if (*p == '\n') {
                (void)trace_append('\r');
            }
            (void)trace_append(*p);
            last_word_hook(*p);
        }
    }
    if (g_uart_flag == 1u) {
        for (const char *p = buf; *p != '\0'; p++) {
            if (*p == '\n') {
                uart_putchar('\r');
            }
            uart_putchar(*p);
        }
    }
    // Counts the formatted text as it stands in buf, without the added carriage returns; "A\n"
    // returns 2.
    for (const char *p = buf; *p != '\0'; p++) {
        n++;
    }
    return n;
}

void print_hex(const uint32_t *words, uint32_t count)
{
    if (words == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        (void)fw_printf("%08x ", words[i]);
        // Breaks the line after every fourth word. Six words give one full line and two words with
        // no newline after them.
        if ((i & 3u) == 3u) {
            (void)fw_printf("\n");
        }
    }
}
