// The host port's side of the unwinder: the host image has no ARM unwind
// index, so a live walk finds nothing, but cleanly.
#include <cstring>

#include <gtest/gtest.h>

#include "rtos/fake_kernel_print.h"
#include "rtos/krx_unwind.h"


TEST(UnwindHostTest, LiveWalkOnTheHostFindsNoFrames)
{
    FakeKernelReset();
    uint32_t start = 1, end = 1;
    osPortUnwindTableGet(&start, &end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);

    uint32_t regs[16];
    memset(regs, 0xee, sizeof(regs));
    osPortUnwindRegsCapture(regs);
    EXPECT_NE(regs[13], 0u);
    EXPECT_NE(regs[15], 0u);
    EXPECT_EQ(regs[0], 0u);

    uint32_t addr[10];
    memset(addr, 0xee, sizeof(addr));
    uint32_t depth = 10;
    EXPECT_EQ(KRX_GetCallStack(&depth, addr), 0u);
    EXPECT_EQ(depth, 0u);
    for (uint32_t a : addr) {
        EXPECT_EQ(a, 0u);
    }
    depth = 11;
    EXPECT_EQ(KRX_GetCallStack(&depth, addr), OS_ERRNO_UNWIND_DEPTH_INVALID);
}
