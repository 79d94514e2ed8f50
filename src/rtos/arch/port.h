// The CPU port: what the portable kernel needs of the processor.
//
// On the ISP core these are short assembly routines (CPSR masking, the switch
// trap, the exception vectors); the host build implements them in
// src/rtos/arch/host/. The status word values follow the ARM CPSR: bit 7 (I)
// masks IRQ, bit 6 (F) masks FIQ, the low five bits are the mode.
#pragma once
#include <cstdint>

struct TaskCB;

#define OS_CPSR_IRQ_MASK   0x80u
#define OS_CPSR_FIQ_MASK   0x40u
#define OS_CPSR_MODE_SVC   0x13u
#define OS_CPSR_MODE_MASK  0x1fu

// ---- interrupt lock ---------------------------------------------------------
// Masks IRQ and returns the previous status word.
uint32_t KRX_IntLock(void);
// Writes the IRQ/FIQ bits of a status word returned by KRX_IntLock back. When
// this unmasks IRQ, pending interrupts are taken before it returns.
void KRX_IntRestore(uint32_t cpsr);
// Unmasks IRQ (taking pending interrupts) and returns the previous status word.
uint32_t KRX_IntUnLock(void);
// The current status word.
uint32_t osPortCpsrGet(void);

// ---- task contexts -------------------------------------------------------------
// Prepares the processor context of a new task whose initial register frame
// the task module wrote on its stack: the first switch to it enters
// osTaskEntry(task id).
void osPortTaskContextInit(TaskCB *tcb);
// The switch trap: called in task context (with IRQ masked) when a switch is
// pending. Saves the running task's registers on its stack, runs ready
// software interrupts and then the switch tail.
void _osSwiTrap(void);
// The first task switch (osActivate): makes the highest ready task run; does
// not return on success.
void osPortFirstSwitch(void);
// The first switch of a system without tasks (osSwiActivate): runs the ready
// software interrupts on the system stack, the idle one last; does not return
// on success.
void osPortFirstSwiSwitch(void);
// Restores `to` after the switch tail made it the running task (`from` is the
// task that ran before; it may be the spare block of a self-deleted task).
// Called by the switch tail; returns when `from` runs again.
void osPortContextSwitch(TaskCB *from, TaskCB *to);
// Stack pointer of the caller (the live stack pointer of the running task).
uint32_t osPortCurrentSpGet(TaskCB *running);

// ---- waiting ---------------------------------------------------------------------
// One wait for an interrupt of the idle task (IRQ unmasked).
void osPortIdleWait(void);
// The fixed spin that ends every idle pass of the CPU-usage idle loop (on the
// core a countdown of 100 empty turns). The host port lets the pass's share of
// virtual time go by here, so that idle passes and time stay in step.
void osPortIdleSpin(void);
// After a pass: further idle passes in which nothing can happen (no board
// event falls due, nothing is pending, the run goes on), each adding one to
// *passes and letting its share of virtual time go by as osPortIdleSpin does.
// Returns before the first pass that is not quiet, so the idle loop runs that
// one itself. Only for a loop without idle hooks; a core returns at once.
void osPortIdleQuietPasses(volatile uint32_t *passes);
// Stops the core for good (reboot loop, failed start-up).
[[noreturn]] void osPortHalt(const char *why, uint32_t code);

// ---- exceptions --------------------------------------------------------------------
// Address of the vector table's handler words.
uint32_t osPortExcVectorTableGet(void);

// ---- configuration registers ---------------------------------------------------
// Configuration base address (private peripheral base; the GIC lies at +0x1000
// and +0x2000).
uint32_t osPortCbarGet(void);

// ---- memory areas of the image -------------------------------------------------------
// Start of .fscmem, the 1 MB area of memory partition 0 (the interrupt tables
// take its last 6 KB).
uint32_t osPortFscMemAddr(void);
