/*
 * Gives the unwinder the index-table bounds and register values that a test has put in g_port.
 */
#include <cstring>

#include "rtos/fake_kernel_print.h"
#include "rtos/krx_unwind.h"

FakePort g_port;

void osPortUnwindTableGet(uint32_t *idxStart, uint32_t *idxEnd)
{
    *idxStart = g_port.idxStart;
    *idxEnd = g_port.idxEnd;
}

void osPortUnwindRegsCapture(uint32_t *regs)
{
    memcpy(regs, g_port.regs, sizeof(g_port.regs));
}
