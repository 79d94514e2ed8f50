// Exceptions on the host port: the entry code that the core's exception
// vectors run, for exceptions injected by tests and tools and for the
// supervisor call of a fatal kernel error.
//
// An exception is entered from firmware code (a task, a handler, start-up):
// the entry builds the 21-word frame, masks IRQ, counts the nesting and calls
// the kernel's handling entry. When the exception hook resumes, the call
// returns 0 with the frame's registers as the handling left them (a step over
// the faulting instruction shows as an advanced PC); when the system stops,
// the run ends (sim_run_until reports SIM_STOP_HALTED) and the exception
// report printed on the way is kept for exc_host_report().
#pragma once
#include <cstdint>
#include <string>

#include "rtos/krx_exc.h"

// Fills a frame as the entry would find the interrupted code: the current
// status word, SCTLR, zero fault registers and r0-r12, the nominal stack
// pointer of the running context (a task's saved-frame position, else the top
// of the system stack), and the caller's return address as LR and PC.
void exc_host_frame_init(ExcRegInfo *frame);

// Enters the exception `cause` (1 undefined instruction, 3 prefetch abort,
// 4 data abort, 5 FIQ) with `frame` as the entry code would store it: PC is
// the faulting instruction for the aborts, the instruction after it for an
// undefined instruction, the return address for FIQ; DFAR/DFSR/IFSR as the
// fault left them. SCTLR is taken from the core. Returns 0 when resumed;
// 0xffffffff for a cause the vectors do not have (2, 6, 7 enter otherwise).
uint32_t exc_host_inject(uint32_t cause, ExcRegInfo *frame);

// The supervisor call of a fatal kernel error (the pending fatal code is
// already recorded): enters the exception path with cause 2. The CPU port's
// osPortSvcFatal calls it when the firmware, not the host side, reported.
void exc_host_svc_fatal(void);

// Maps a host SIGSEGV / SIGILL raised inside firmware code to a data abort /
// undefined instruction (the faulting x86 registers in r0-r7, SP and PC). A
// host fault cannot be resumed: whatever the hook decides, the run stops.
void exc_host_catch_signals(bool on);

// The exception print of the run (every line the exception module printed).
const std::string &exc_host_report();
void exc_host_report_clear();
