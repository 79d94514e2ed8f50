// The CPU port of the host build.
//
// The firmware runs on the thread that calls port_run, one context at a time:
// the reset path (main) on one host stack, every task on its own host stack
// (the nominal stack the kernel allocated keeps its guard, fill words and the
// saved register frame, so the stack and context queries read what they read
// on the core). A context switch is a short hand-written swap of the host
// stack pointer and the callee-saved registers.
//
// The status word is a variable: bit 7 masks IRQ. Interrupts are taken at
// delivery points: whenever IRQ gets unmasked, after every register access,
// and in the idle task's wait, which is where virtual time jumps to the next
// board event. The run control hands back to the caller at the idle wait and
// wherever virtual time moves (counter reads, which the board lets take time).
#include "rtos/arch/host/port_host.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtos/arch/cpu_regs.h"
#include "rtos/arch/host/exc_host.h"
#include "rtos/arch/hw_io.h"
#include "rtos/arch/port.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_config.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_main.h"
#include "rtos/krx_memmap.h"
#include "rtos/krx_start_steps.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "sim/board.h"

// Under AddressSanitizer the switches are announced to it: it keeps the
// bounds of the stack that runs (for its reports and for what it unpoisons
// when a context leaves frames behind), and a stack that a new task takes
// from the pool may still carry the poisoned frames of a task that never ran
// again.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PORT_ASAN_FIBERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PORT_ASAN_FIBERS)
#define PORT_ASAN_FIBERS 1
#endif
#ifdef PORT_ASAN_FIBERS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

// ---- context swap -----------------------------------------------------------------------
// port_ctx_swap(&save_sp, load_sp): pushes ebp, ebx, esi, edi, stores esp in
// *save_sp, loads load_sp and pops the same registers of the other context.
extern "C" void port_ctx_swap(uint32_t *saveSp, uint32_t loadSp);
asm(R"(
    .text
    .globl port_ctx_swap
    .type port_ctx_swap, @function
port_ctx_swap:
    movl 4(%esp), %eax
    movl 8(%esp), %ecx
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, (%eax)
    movl %ecx, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size port_ctx_swap, .-port_ctx_swap
)");

namespace {

struct HostStack {
    uint8_t *base;       // lowest usable byte (a guard page lies below)
    uint32_t size;
    HostStack *next;     // free pool / release list
};

struct PortCtx {
    uint32_t sp;         // saved host stack pointer
    uint32_t cpsr;       // status word while switched out
    HostStack *stack;
    bool frameWritten;   // the task's saved frame holds what the last switch wrote
};

const uint32_t kGuard = 4096;

HostStack *s_pool;            // free host stacks of task size
HostStack *s_release;         // stacks to free once nothing runs on them
PortCtx s_taskCtx[256];       // per task control block index (the spare block included)
PortCtx s_resetCtx;
PortCtx s_hostCtx;            // the caller of port_run
PortCtx s_orphanCtx[4];       // contexts of deleted tasks whose slot was reused at once
uint32_t s_orphanNext;
PortCtx *s_cur;               // the firmware context that runs (or last ran)
#ifdef PORT_ASAN_FIBERS
const void *s_hostStackBottom;  // the caller's stack, learnt on the first entry
size_t s_hostStackSize;
#endif

uint32_t s_cpsr = OS_CPSR_MODE_SVC | OS_CPSR_IRQ_MASK | OS_CPSR_FIQ_MASK;
bool s_started;
bool s_inHost = true;         // on the caller's context
int s_condDepth;              // inside the run condition
bool s_halted;
char s_haltReport[512];
char s_fatalNote[256];        // the fatal error being handled, for the halt report

uint64_t s_limitNs;
PortRunCond s_cond;
void *s_condArg;
PortStopReason s_stopReason;
uint64_t s_yields;            // hand-backs to the caller so far

void port_stack_reap();

HostStack *port_stack_alloc(uint32_t size)
{
    if (size == PORT_TASK_HOST_STACK && s_pool == nullptr) {
        port_stack_reap();
    }
    if (size == PORT_TASK_HOST_STACK && s_pool != nullptr) {
        HostStack *st = s_pool;
        s_pool = st->next;
        st->next = nullptr;
        return st;
    }
    void *mem = mmap(nullptr, size + kGuard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        fprintf(stderr, "port: no host memory for a %u-byte stack\n", size);
        abort();
    }
    mprotect(mem, kGuard, PROT_NONE);
    HostStack *st = new HostStack;
    st->base = static_cast<uint8_t *>(mem) + kGuard;
    st->size = size;
    st->next = nullptr;
    return st;
}

bool port_stack_in_use(const HostStack *st)
{
    uint8_t probe;
    uint8_t *sp = &probe;
    return sp >= st->base && sp < st->base + st->size;
}

// Returns released stacks that nothing runs on any more to the pool.
void port_stack_reap()
{
    HostStack **pp = &s_release;
    while (*pp != nullptr) {
        HostStack *st = *pp;
        if (!port_stack_in_use(st)) {
            *pp = st->next;
            st->next = s_pool;
            s_pool = st;
        } else {
            pp = &st->next;
        }
    }
}

void port_stack_release(HostStack *st)
{
    if (st == nullptr) {
        return;
    }
    st->next = s_release;
    s_release = st;
    port_stack_reap();
}

// Prepares ctx to start in fn(arg) on its own stack.
void port_ctx_prepare(PortCtx *ctx, void (*fn)(uint32_t), uint32_t arg)
{
#ifdef PORT_ASAN_FIBERS
    ASAN_UNPOISON_MEMORY_REGION(ctx->stack->base, ctx->stack->size);
#endif
    uint32_t top = (uint32_t)(uintptr_t)(ctx->stack->base + ctx->stack->size) & ~15u;
    uint32_t *w = (uint32_t *)(uintptr_t)(top - 16u);
    w[0] = arg;                           // argument, 16-byte aligned as after a call
    w[-1] = 0;                            // return address of fn (never used)
    w[-2] = (uint32_t)(uintptr_t)fn;      // popped by the swap's ret
    w[-3] = 0;                            // ebp
    w[-4] = 0;                            // ebx
    w[-5] = 0;                            // esi
    w[-6] = 0;                            // edi
    ctx->sp = (uint32_t)(uintptr_t)&w[-6];
}

// Called first on every context that a swap resumed or started (`fake` is
// what the swap out of it saved; nullptr for a new context).
void port_ctx_arrived(void *fake)
{
#ifdef PORT_ASAN_FIBERS
    const void *fromBottom = nullptr;
    size_t fromSize = 0;
    __sanitizer_finish_switch_fiber(fake, &fromBottom, &fromSize);
    if (s_hostStackBottom == nullptr) {
        // The first swap of all comes from the caller of port_run.
        s_hostStackBottom = fromBottom;
        s_hostStackSize = fromSize;
    }
#else
    (void)fake;
#endif
}

// Saves the running context in *saveSp and resumes `to` (the host context
// when `to` has no stack of its own); returns when the saved one resumes.
void port_swap(uint32_t *saveSp, const PortCtx *to)
{
#ifdef PORT_ASAN_FIBERS
    void *fake = nullptr;
    if (to->stack != nullptr) {
        __sanitizer_start_switch_fiber(&fake, to->stack->base, to->stack->size);
    } else {
        __sanitizer_start_switch_fiber(&fake, s_hostStackBottom, s_hostStackSize);
    }
    port_ctx_swap(saveSp, to->sp);
    port_ctx_arrived(fake);
#else
    port_ctx_swap(saveSp, to->sp);
#endif
}

// Leaves the running context for `to` (its status word is restored first);
// returns when the running one resumes. Without fiber announcements the swap
// is the last call, so it is made as a jump and returns straight into the
// caller's caller.
inline void port_switch(PortCtx *to)
{
    PortCtx *from = s_cur;
    if (to == from) {
        return;
    }
    from->cpsr = s_cpsr;
    s_cur = to;
    s_cpsr = to->cpsr;
#ifdef PORT_ASAN_FIBERS
    port_swap(&from->sp, to);
#else
    port_ctx_swap(&from->sp, to->sp);
#endif
}

PortCtx *port_task_ctx(const TaskCB *tcb)
{
    return &s_taskCtx[tcb - g_pstTskCBArray];
}

bool port_host_side()
{
    return s_inHost || s_condDepth > 0;
}

// ---- run control -----------------------------------------------------------------------

// Hands control back to the caller of port_run; returns when it resumes.
void port_yield(PortStopReason why)
{
    s_yields++;
    s_stopReason = why;
    PortCtx *me = s_cur;
    me->cpsr = s_cpsr;
    s_inHost = true;
    port_swap(&me->sp, &s_hostCtx);
    s_inHost = false;
}

bool port_cond_holds()
{
    if (s_cond == nullptr) {
        return false;
    }
    s_condDepth++;
    bool holds = s_cond(s_condArg);
    s_condDepth--;
    return holds;
}

// After virtual time moved: stop when the limit is reached or the condition holds.
void port_time_checkpoint()
{
    for (;;) {
        if (s_halted) {
            port_yield(PORT_STOP_HALTED);
            continue;
        }
        if (sim_now_ns() >= s_limitNs) {
            port_yield(PORT_STOP_TIME_LIMIT);
            continue;
        }
        if (port_cond_holds()) {
            port_yield(PORT_STOP_CONDITION);
            continue;
        }
        return;
    }
}

[[noreturn]] void port_halt_now(const char *report)
{
    if (!s_halted) {
        s_halted = true;
        if (s_fatalNote[0] != '\0') {
            snprintf(s_haltReport, sizeof(s_haltReport), "%s; %s", s_fatalNote, report);
        } else {
            snprintf(s_haltReport, sizeof(s_haltReport), "%s", report);
        }
    }
    if (port_host_side()) {
        fprintf(stderr, "port: firmware stopped while called from the host: %s\n", s_haltReport);
        abort();
    }
    for (;;) {
        port_yield(PORT_STOP_HALTED);
    }
}

// ---- interrupts ---------------------------------------------------------------------------

void port_take_irq()
{
    uint32_t saved = s_cpsr;
    s_cpsr |= OS_CPSR_IRQ_MASK;
    osHwiIrqHandler();
    s_cpsr = saved;
}

// A switch or software interrupts that a call from the host side left pending.
bool port_deferred_work()
{
    // Neither request pending: the common case at every delivery point.
    if ((g_vuwUniFlag & (OS_FLG_TSK_REQ | OS_FLG_SWI_REQ)) == 0) {
        return false;
    }
    if (!osIsTaskContext() || (g_vuwUniFlag & OS_FLG_BGD_ACTIVE) == 0 || g_pstTskCBArray == nullptr) {
        return false;
    }
    if ((g_vuwUniFlag & OS_FLG_TSK_REQ) && g_usTaskLock == 0) {
        return true;
    }
    if ((g_vuwUniFlag & OS_FLG_SWI_ENABLE) && (g_vuwUniFlag & OS_FLG_SWI_REQ) && g_vuwSwiRdy != 0 &&
        (uint32_t)__builtin_clz(g_vuwSwiRdy) < g_usSwiPriorityLevel) {
        return true;
    }
    return false;
}

// Takes what is due while IRQ is unmasked on the firmware's side.
__attribute__((noinline)) void port_deliver_due()
{
    while (!port_host_side() && !s_halted && (s_cpsr & OS_CPSR_IRQ_MASK) == 0) {
        if (sim_cpu_irq_asserted()) {
            port_take_irq();
            continue;
        }
        if (port_deferred_work()) {
            s_cpsr |= OS_CPSR_IRQ_MASK;
            _osSwiTrap();
            s_cpsr &= ~OS_CPSR_IRQ_MASK;
            continue;
        }
        return;
    }
}

// A delivery point: most find IRQ masked, or nothing asserted and no request
// pending, and go no further than these checks.
inline void port_deliver()
{
    if ((s_cpsr & OS_CPSR_IRQ_MASK) != 0 || port_host_side() || s_halted) {
        return;
    }
    if ((g_vuwUniFlag & (OS_FLG_TSK_REQ | OS_FLG_SWI_REQ)) != 0 || sim_cpu_irq_asserted()) {
        port_deliver_due();
    }
}

// ---- entries of new contexts -----------------------------------------------------------------

void port_task_start(uint32_t taskId)
{
    port_ctx_arrived(nullptr);
    port_stack_reap();
    port_deliver();
    osTaskEntry(taskId);
}

void port_reset_start(uint32_t)
{
    port_ctx_arrived(nullptr);
    // Reset: supervisor mode, IRQ and FIQ masked; SMP coherency on; branch
    // prediction and the instruction cache on, low vectors; the floating-point
    // unit reachable from both worlds and enabled; then asynchronous aborts and
    // FIQ unmasked. The board's MMU start-up repeats the SMP and floating-point
    // set-up, but it is skipped when the MMU is already on at reset.
    osPortActlrSet(osPortActlrGet() | OS_ACTLR_SMP);
    uint32_t sctlr = osPortSctlrGet();
    sctlr = (sctlr | OS_SCTLR_Z | OS_SCTLR_I) & ~OS_SCTLR_V;
    if (sim_board_current_config().mmu_enabled_at_reset) {
        sctlr |= OS_SCTLR_M;
    } else {
        sctlr &= ~OS_SCTLR_M;
    }
    osPortSctlrSet(sctlr);
    osPortNsacrSet(osPortNsacrGet() | OS_NSACR_CP10_11);
    osPortCpacrSet(osPortCpacrGet() | OS_CPACR_CP10_11);
    osPortIsb();
    osPortFpexcSet(OS_FPEXC_EN);
    s_cpsr = OS_CPSR_MODE_SVC | OS_CPSR_IRQ_MASK;
    // Zero-initialised data is zero in a fresh host process.
    osSysInitTraceBegin(OS_INIT_PHASE_BSS, OS_MID_BSS);
    int ret = main();
    char report[96];
    snprintf(report, sizeof(report), "main returned 0x%08x", (uint32_t)ret);
    port_halt_now(report);
}

}  // namespace

// ---- run control interface ---------------------------------------------------------------------

PortStopReason port_run(uint64_t limitNs, PortRunCond cond, void *arg)
{
    if (s_halted) {
        return PORT_STOP_HALTED;
    }
    s_limitNs = limitNs;
    s_cond = cond;
    s_condArg = arg;
    s_inHost = false;
    if (!s_started) {
        s_started = true;
        s_resetCtx.stack = port_stack_alloc(PORT_RESET_HOST_STACK);
        port_ctx_prepare(&s_resetCtx, port_reset_start, 0);
        s_resetCtx.cpsr = OS_CPSR_MODE_SVC | OS_CPSR_IRQ_MASK | OS_CPSR_FIQ_MASK;
        s_cur = &s_resetCtx;
    }
    s_cpsr = s_cur->cpsr;
    port_swap(&s_hostCtx.sp, s_cur);
    s_inHost = true;
    s_cond = nullptr;
    s_condArg = nullptr;
    return s_stopReason;
}

bool port_halted(void)
{
    return s_halted;
}

const char *port_halt_report(void)
{
    return s_halted ? s_haltReport : "";
}

bool port_in_host(void)
{
    return port_host_side();
}

// ---- interrupt lock ------------------------------------------------------------------------

uint32_t KRX_IntLock(void)
{
    uint32_t prev = s_cpsr;
    s_cpsr |= OS_CPSR_IRQ_MASK;
    return prev;
}

void KRX_IntRestore(uint32_t cpsr)
{
    s_cpsr = (s_cpsr & ~(OS_CPSR_IRQ_MASK | OS_CPSR_FIQ_MASK)) | (cpsr & (OS_CPSR_IRQ_MASK | OS_CPSR_FIQ_MASK));
    if ((s_cpsr & OS_CPSR_IRQ_MASK) == 0) {
        port_deliver();
    }
}

uint32_t KRX_IntUnLock(void)
{
    uint32_t prev = s_cpsr;
    s_cpsr &= ~OS_CPSR_IRQ_MASK;
    port_deliver();
    return prev;
}

uint32_t osPortCpsrGet(void)
{
    return s_cpsr;
}

// ---- task contexts ---------------------------------------------------------------------------

void osPortTaskContextInit(TaskCB *tcb)
{
    PortCtx *ctx = port_task_ctx(tcb);
    if (ctx == s_cur) {
        // A handler deleted the task it interrupted and reused its slot: the
        // old context keeps running here until the switch.
        PortCtx *orphan = &s_orphanCtx[s_orphanNext++ % 4u];
        *orphan = *ctx;
        s_cur = orphan;
    }
    port_stack_release(ctx->stack);
    ctx->stack = port_stack_alloc(PORT_TASK_HOST_STACK);
    ctx->cpsr = OS_CPSR_MODE_SVC;
    ctx->frameWritten = false;
    port_ctx_prepare(ctx, port_task_start, tcb->uwTaskID);
}

void _osSwiTrap(void)
{
    if (port_host_side()) {
        return;   // taken when the firmware runs again
    }
    uint32_t saved = s_cpsr;
    s_cpsr |= OS_CPSR_IRQ_MASK;
    osSwiSchedule();
    osTskSwitchTail();
    s_cpsr = saved;
}

void osPortFirstSwitch(void)
{
    s_cpsr |= OS_CPSR_IRQ_MASK;
    g_vuwUniFlag |= OS_FLG_SWI_ENABLE | OS_FLG_TSK_REQ;
    osTskSwitchTail();
}

// Software interrupts run on the system stack, which is the reset context's
// host stack here: the idle software interrupt never returns, and interrupts
// taken while it waits run the others nested above it.
void osPortFirstSwiSwitch(void)
{
    s_cpsr |= OS_CPSR_IRQ_MASK;
    g_vuwUniFlag |= OS_FLG_SWI_ENABLE;
    osSwiSchedule();
}

void osPortContextSwitch(TaskCB *from, TaskCB *to)
{
    uint32_t slot = (uint32_t)(from - g_pstTskCBArray);
    if (slot < g_uwTskMaxNum && (from->usStatus & OS_TSK_UNUSED) == 0) {
        // The frame the core's trap leaves on the task's stack.
        uint32_t top = from->uwStackBottom + (from->uwStackSize & ~3u);
        TaskSavedFrame *frame = (TaskSavedFrame *)(uintptr_t)(top - OS_TSK_CONTEXT_SIZE);
        uint32_t pc = (uint32_t)(uintptr_t)__builtin_return_address(0);
        PortCtx *ctx = port_task_ctx(from);
        // A task switched out the same way as last time leaves the same frame:
        // write it only when it would differ from what this port left there
        // (the first switch after the stack was set up, another status word).
        if (!ctx->frameWritten || from->uwSavedSP != (uint32_t)(uintptr_t)frame || frame->uwCPSR != s_cpsr ||
            frame->auwR[0] != from->uwTaskID || frame->auwR[1] != 0 || frame->uwPC != pc) {
            memset(frame, 0, sizeof(*frame));
            frame->uwCPSR = s_cpsr;
            frame->auwR[0] = from->uwTaskID;
            frame->uwPC = pc;
            from->uwSavedSP = (uint32_t)(uintptr_t)frame;
            ctx->frameWritten = true;
        }
    }
    port_switch(port_task_ctx(to));
}

uint32_t osPortCurrentSpGet(TaskCB *running)
{
    return running->uwStackBottom + (running->uwStackSize & ~3u) - OS_TSK_CONTEXT_SIZE;
}

// ---- waiting ------------------------------------------------------------------------------------

void osPortIdleWait(void)
{
    if (port_host_side()) {
        return;
    }
    for (;;) {
        port_deliver();
        if (s_halted) {
            port_yield(PORT_STOP_HALTED);
            continue;
        }
        if (port_cond_holds()) {
            port_yield(PORT_STOP_CONDITION);
            return;
        }
        if ((s_cpsr & OS_CPSR_IRQ_MASK) == 0 && sim_cpu_irq_asserted()) {
            continue;
        }
        uint64_t now = sim_now_ns();
        if (now >= s_limitNs) {
            port_yield(PORT_STOP_TIME_LIMIT);
            return;
        }
        if (sim_next_event_ns() == UINT64_MAX) {
            port_yield(PORT_STOP_DEADLOCK);
            return;
        }
        if (!sim_advance_to_next_event(s_limitNs)) {
            sim_advance_by(s_limitNs - now);
        }
        if ((s_cpsr & OS_CPSR_IRQ_MASK) == 0 && sim_cpu_irq_asserted()) {
            port_take_irq();
            return;
        }
    }
}

// Virtual time of one idle pass: 100 us, exactly 192 counts of the 1.92 MHz
// system counter (200 passes in a fully idle 20 ms sample period).
#define PORT_IDLE_PASS_NS 100000ull

// The host CPU is infinitely fast, so the idle loop's spin takes no time of
// its own. To keep the CPU-usage accounting meaningful, every idle pass takes
// a fixed share of virtual time here: board events that fall due inside the
// pass run at their own time and their interrupts are taken at once (the pass
// then continues, as a spin interrupted on the core would). The pass never
// runs past the run limit: the run stops there and the pass goes on when the
// run resumes.
void osPortIdleSpin(void)
{
    if (port_host_side()) {
        return;
    }
    uint64_t end = sim_now_ns() + PORT_IDLE_PASS_NS;
    for (;;) {
        uint64_t now = sim_now_ns();
        if (now >= end) {
            break;
        }
        uint64_t until = end < s_limitNs ? end : s_limitNs;
        if (now < until && !sim_advance_to_next_event(until)) {
            sim_advance_by(until - now);
        }
        port_time_checkpoint();
        port_deliver();
    }
}

void osPortIdleQuietPasses(volatile uint32_t *passes)
{
    if (port_host_side()) {
        return;
    }
    for (;;) {
        if (s_halted || (s_cpsr & OS_CPSR_IRQ_MASK) != 0 || sim_cpu_irq_asserted() || port_deferred_work()) {
            return;
        }
        uint64_t now = sim_now_ns();
        uint64_t next = sim_next_event_ns();
        if (now + PORT_IDLE_PASS_NS > s_limitNs || next <= now + PORT_IDLE_PASS_NS) {
            return;
        }
        // A run condition is looked at after every pass, as the passes would;
        // without one, every quiet pass before the next event or the limit
        // goes at once.
        uint64_t n = 1;
        bool toEvent = false;   // the passes go right up to the event
        if (s_cond == nullptr) {
            // Whole passes that end before the event and by the limit.
            uint64_t room = next - now - 1;
            toEvent = true;
            if (s_limitNs - now < room) {
                room = s_limitNs - now;
                toEvent = false;
            }
            n = room <= UINT32_MAX ? (uint32_t)room / (uint32_t)PORT_IDLE_PASS_NS : room / PORT_IDLE_PASS_NS;
            if (n > 0x10000000ull) {
                n = 0x10000000ull;
                toEvent = false;
            }
        }
        *passes += (uint32_t)n;
        sim_advance_by(n * PORT_IDLE_PASS_NS);
        uint64_t yields = s_yields;
        port_time_checkpoint();
        port_deliver();
        if (yields != s_yields) {
            return;   // the caller may have changed hooks or board state
        }
        if (toEvent) {
            return;   // the event falls due in the next pass
        }
    }
}

void osPortHalt(const char *why, uint32_t code)
{
    char report[160];
    snprintf(report, sizeof(report), "%s (0x%08x)", why, code);
    port_halt_now(report);
}

void osPortSvcFatal(uint32_t code)
{
    char report[256];
    const char *name = nullptr;
    uint32_t taskId = OS_TSK_INVALID_ID;
    if (g_pRunningTask != nullptr && g_pstTskCBArray != nullptr) {
        taskId = g_pRunningTask->uwTaskID;
        char *n = nullptr;
        if (g_pfnTskNameGet != nullptr && osTskIdValid(taskId) && g_pfnTskNameGet(taskId, &n) == 0 &&
            n != nullptr && (uint8_t)n[0] != 0xff) {
            name = n;
        }
    }
    int len = snprintf(report, sizeof(report), "fatal error 0x%08x (exception cause %u)", code,
                       code == OS_ERRNO_STKMON_OVERFLOW ? 7u : 6u);
    if (g_vuwUniFlag & OS_FLG_HWI_ACTIVE) {
        len += snprintf(report + len, sizeof(report) - (size_t)len, " in interrupt %u", g_uwRunningHwiNum);
    }
    if (taskId != OS_TSK_INVALID_ID) {
        snprintf(report + len, sizeof(report) - (size_t)len, " while task %u '%.15s' ran", taskId,
                 name != nullptr ? name : "?");
    }
    if (port_host_side()) {
        // A call made from the host side: record the stop and return to it.
        if (!s_halted) {
            s_halted = true;
            snprintf(s_haltReport, sizeof(s_haltReport), "%s", report);
        }
        return;
    }
    // The supervisor call enters the exception path, which stops the system
    // for a fatal cause; the note puts the error in front of the halt report.
    snprintf(s_fatalNote, sizeof(s_fatalNote), "%s", report);
    exc_host_svc_fatal();
    // Not stopped by the exception path: stop here.
    s_fatalNote[0] = '\0';
    port_halt_now(report);
}

// ---- configuration registers and image areas ---------------------------------------------------

uint32_t osPortCbarGet(void)
{
    return SIM_GIC_BASE;
}

uint32_t osPortFscMemAddr(void)
{
    void *p = sim_mem_ptr(OS_FSCMEM_ADDR, OS_PT0_AREA_SIZE);
    if (p == nullptr) {
        static uint8_t s_fallback[OS_PT0_AREA_SIZE] __attribute__((aligned(16)));
        p = s_fallback;
    }
    return (uint32_t)(uintptr_t)p;
}

// ---- hardware access ----------------------------------------------------------------------------

// A register access made by firmware code: when the model moved time (a
// counter read), the run may have to stop; then whatever the access made
// pending is delivered. Calls from the host side only touch the register.
static inline void port_after_access(uint64_t before)
{
    if (sim_now_ns() != before) {
        port_time_checkpoint();
    }
    port_deliver();
}

uint32_t hw_reg_read32(uint32_t addr)
{
    if (port_host_side()) {
        return sim_bus_read32(addr);
    }
    uint64_t before = sim_now_ns();
    uint32_t v = sim_bus_read32(addr);
    port_after_access(before);
    return v;
}

void hw_reg_write32(uint32_t addr, uint32_t value)
{
    if (port_host_side()) {
        sim_bus_write32(addr, value);
        return;
    }
    uint64_t before = sim_now_ns();
    sim_bus_write32(addr, value);
    port_after_access(before);
}

void *hw_phys_to_virt(uint32_t addr)
{
    return sim_mem_ptr(addr, 1);
}

uint32_t hw_virt_to_phys(const void *ptr)
{
    uint32_t addr = 0;
    return sim_mem_addr(ptr, &addr) ? addr : 0u;
}
