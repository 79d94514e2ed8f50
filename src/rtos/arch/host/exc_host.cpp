// Exception entry of the host port (see exc_host.h).
#include "rtos/arch/host/exc_host.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdio>
#include <cstring>

#include "rtos/arch/host/port_host.h"
#include "rtos/arch/port.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_config.h"
#include "rtos/krx_memmap.h"
#include "rtos/krx_task.h"

namespace {

std::string s_report;

void exc_host_report_line(const char *line)
{
    s_report += line;
    fputs(line, stderr);
}

// The handler words of the vector table: reset, undefined instruction,
// supervisor call, prefetch abort, data abort, reserved, IRQ, FIQ.
void vec_reset() {}
void vec_undef() {}
void vec_svc() {}
void vec_pabt() {}
void vec_dabt() {}
void vec_reserved() {}
void vec_irq() {}
void vec_fiq() {}
const uint32_t s_auwVectorHandlers[8] = {
    (uint32_t)(uintptr_t)&vec_reset, (uint32_t)(uintptr_t)&vec_undef,    (uint32_t)(uintptr_t)&vec_svc,
    (uint32_t)(uintptr_t)&vec_pabt,  (uint32_t)(uintptr_t)&vec_dabt,     (uint32_t)(uintptr_t)&vec_reserved,
    (uint32_t)(uintptr_t)&vec_irq,   (uint32_t)(uintptr_t)&vec_fiq,
};

// Steps 2 to 5 of the entry code: IRQ masked, nesting counted, the task's
// stack pointer noted, the handling entry called; back to the caller when the
// exception is resumed.
void exc_host_enter(uint32_t cause, ExcRegInfo *frame)
{
    frame->uwSCTLR = osPortSctlrGet();
    uint32_t intSave = KRX_IntLock();
    g_uwCurNestCount++;
    TaskCB *tcb = osTskRunning();
    if (g_uwCurNestCount == 1u && osIsTaskContext() && tcb != nullptr) {
        if (frame->uwSP >= tcb->uwStackBottom && frame->uwSP < tcb->uwStackBottom + tcb->uwStackSize) {
            tcb->uwSavedSP = frame->uwSP;
        }
    }
    osExcHandleEntry(cause, frame);
    KRX_IntRestore(intSave);
}

uint32_t exc_host_nominal_sp()
{
    TaskCB *tcb = osTskRunning();
    if (osIsTaskContext() && tcb != nullptr) {
        return osPortCurrentSpGet(tcb);
    }
    return OS_EXC_SYS_STACK_TOP;
}

// ---- host faults -----------------------------------------------------------------------

struct sigaction s_oldSegv;
struct sigaction s_oldIll;
bool s_signalsOn;

// The emulator that runs the 32-bit build does not always hand a signal
// handler a 16-byte aligned stack, which the compiled code assumes (aligned
// vector stores of 64-bit values): the handler realigns it on entry.
__attribute__((force_align_arg_pointer)) void exc_host_signal(int sig, siginfo_t *si, void *uctx)
{
    if (port_in_host() || port_halted()) {
        // Not firmware code: the host's own handling.
        sigaction(sig, sig == SIGSEGV ? &s_oldSegv : &s_oldIll, nullptr);
        return;   // the instruction faults again under the restored handler
    }
    const ucontext_t *uc = static_cast<const ucontext_t *>(uctx);
    const greg_t *g = uc->uc_mcontext.gregs;
    ExcRegInfo frame;
    memset(&frame, 0, sizeof(frame));
    frame.uwCPSR = osPortCpsrGet();
    frame.auwR[0] = (uint32_t)g[REG_EAX];
    frame.auwR[1] = (uint32_t)g[REG_EBX];
    frame.auwR[2] = (uint32_t)g[REG_ECX];
    frame.auwR[3] = (uint32_t)g[REG_EDX];
    frame.auwR[4] = (uint32_t)g[REG_ESI];
    frame.auwR[5] = (uint32_t)g[REG_EDI];
    frame.auwR[6] = (uint32_t)g[REG_EBP];
    frame.uwSP = exc_host_nominal_sp();
    frame.uwLR = (uint32_t)g[REG_EIP];
    frame.uwPC = (uint32_t)g[REG_EIP];
    uint32_t cause;
    if (sig == SIGSEGV) {
        cause = OS_EXCEPT_DATA_ABORT;
        frame.uwDFAR = (uint32_t)(uintptr_t)si->si_addr;
        frame.uwDFSR = 0x5u;   // translation fault
    } else {
        cause = OS_EXCEPT_UNDEF_INSTR;
        frame.uwPC += 4u;      // the vector sees the instruction after it
    }
    exc_host_enter(cause, &frame);
    // Resuming a host fault would run the same instruction again.
    osPortHalt("host fault resumed by the exception hook", cause);
}

}  // namespace

ExcReportLineFunc g_pfnExcReportLine = exc_host_report_line;

uint32_t osPortExcVectorTableGet(void)
{
    return (uint32_t)(uintptr_t)s_auwVectorHandlers;
}

void exc_host_frame_init(ExcRegInfo *frame)
{
    memset(frame, 0, sizeof(*frame));
    frame->uwCPSR = osPortCpsrGet();
    frame->uwSCTLR = osPortSctlrGet();
    frame->uwSP = exc_host_nominal_sp();
    frame->uwLR = (uint32_t)(uintptr_t)__builtin_return_address(0);
    frame->uwPC = frame->uwLR;
}

uint32_t exc_host_inject(uint32_t cause, ExcRegInfo *frame)
{
    if (frame == nullptr) {
        return 0xffffffffu;
    }
    switch (cause) {
        case OS_EXCEPT_UNDEF_INSTR:
        case OS_EXCEPT_PREFETCH_ABORT:
        case OS_EXCEPT_DATA_ABORT:
        case OS_EXCEPT_FIQ:
            exc_host_enter(cause, frame);
            return 0;
        default:
            return 0xffffffffu;
    }
}

void exc_host_svc_fatal(void)
{
    ExcRegInfo frame;
    memset(&frame, 0, sizeof(frame));
    frame.uwCPSR = osPortCpsrGet();
    // The supervisor call's entry pushes 8 bytes and leaves LR after the SVC.
    frame.uwSP = exc_host_nominal_sp() - 8u;
    frame.uwLR = (uint32_t)(uintptr_t)__builtin_return_address(0);
    frame.uwPC = frame.uwLR + 4u;
    frame.auwR[0] = g_uwExcPendingFatalErr;
    exc_host_enter(OS_EXCEPT_SWI, &frame);
}

void exc_host_catch_signals(bool on)
{
    if (on && !s_signalsOn) {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_sigaction = exc_host_signal;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, &s_oldSegv);
        sigaction(SIGILL, &sa, &s_oldIll);
        s_signalsOn = true;
    } else if (!on && s_signalsOn) {
        sigaction(SIGSEGV, &s_oldSegv, nullptr);
        sigaction(SIGILL, &s_oldIll, nullptr);
        s_signalsOn = false;
    }
}

const std::string &exc_host_report()
{
    return s_report;
}

void exc_host_report_clear()
{
    s_report.clear();
}
