// Host side of the call-stack unwinder. The host image carries no ARM unwind
// index, so the table is empty and every walk ends at once; the register
// capture still gives the walk a valid start (the stack pointer of the caller
// and a PC inside it).
#include "rtos/krx_unwind.h"

#include <cstring>

void osPortUnwindTableGet(uint32_t *idxStart, uint32_t *idxEnd)
{
    *idxStart = 0;
    *idxEnd = 0;
}

__attribute__((noinline)) void osPortUnwindRegsCapture(uint32_t *regs)
{
    memset(regs, 0, OS_UNWIND_REG_NUM * sizeof(uint32_t));
    uint32_t ret = (uint32_t)(uintptr_t)__builtin_return_address(0);
    regs[OS_UNWIND_REG_SP] = (uint32_t)(uintptr_t)__builtin_frame_address(0);
    regs[OS_UNWIND_REG_LR] = ret;
    regs[OS_UNWIND_REG_PC] = ret;
}
