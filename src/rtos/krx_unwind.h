// Call-stack unwinder: the chain of return addresses of the running code,
// found without frame pointers by interpreting the compiler's unwind index
// (.ARM.exidx: 8-byte entries {prel31 function start, word}, sorted by
// function start) and its compact-model unwind descriptions (inline in the
// index word, or in .ARM.extab). Inside an exception it starts from the
// registers saved at the exception entry, otherwise from its own frame.
//
// Addresses are 32-bit values of the core's address space; every memory read
// is checked with the MMU module's is-mapped query first.
#pragma once
#include <cstdint>

#define OS_UNWIND_MAX_DEPTH          10u
#define OS_UNWIND_REG_NUM            16u
#define OS_UNWIND_REG_SP             13u
#define OS_UNWIND_REG_LR             14u
#define OS_UNWIND_REG_PC             15u
// Index word of a function that cannot be unwound.
#define OS_UNWIND_CANTUNWIND         1u

#define OS_ERRNO_UNWIND_PTR_NULL     0x02003501u
#define OS_ERRNO_UNWIND_DEPTH_INVALID 0x02003502u

// *depth in: number of address slots (1 to 10); out: number of addresses
// written (the slots are cleared first). Outside an exception the first
// address is the call instruction in the caller of KRX_GetCallStack.
// Returns 0 (also when fewer frames were found), 0x02003501 for a null
// argument, 0x02003502 for a depth outside 1 to 10.
uint32_t KRX_GetCallStack(uint32_t *depth, uint32_t *addresses);

// ---- exception module side -----------------------------------------------------
// The exception module hands over, once, its copy of r0-r15 taken at every
// exception entry and its "record saved" mark; while the mark is set or the
// exception nesting count is non-zero the walk starts from those registers.
void osUnwindExcRegsReg(const uint32_t *regs, const volatile uint32_t *savedMark);

// ---- interpreter (kernel-internal) -----------------------------------------------------
// Runs the unwind description at descAddr (the index entry's second word for
// an inline description, else its .ARM.extab entry) on regs: 0, or 1 when
// the description is malformed or needs memory that is not mapped or aligned.
// When the instructions end and PC was not popped, PC takes LR.
uint32_t osUnwindExecDesc(uint32_t *regs, uint32_t descAddr);
// Address of the index entry covering addr (the last one whose function start
// is not above it) in the table [idxStart, idxEnd); 0 when none.
uint32_t osUnwindFindEntry(uint32_t idxStart, uint32_t idxEnd, uint32_t addr);
// Walks at most maxFrames frames from regs over the index table. Frame 0's
// address is PC, later frames' the call site before the return address. The
// first `skip` frames are walked but not stored; frame i >= skip goes to
// addresses[i - skip]. Returns the number of frames walked.
uint32_t osUnwindWalk(uint32_t *regs, uint32_t idxStart, uint32_t idxEnd, uint32_t maxFrames, uint32_t skip,
                      uint32_t *addresses);

// ---- CPU port ---------------------------------------------------------------------------
// Bounds of the image's unwind index table (start == end when there is none).
void osPortUnwindTableGet(uint32_t *idxStart, uint32_t *idxEnd);
// Captures the caller's registers for a walk from inside the unwinder: at
// least SP, LR and a PC inside the calling function.
void osPortUnwindRegsCapture(uint32_t *regs);
