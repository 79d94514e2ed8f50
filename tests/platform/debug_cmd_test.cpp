// Debug commands, call-stack printers, self-tests, PMU and the exception hook.
#include <cstring>
#include <string>

#include "platform/debug_cmd.h"
#include "platform/os.h"
#include "platform/plat_support.h"
#include "platform/platform_fixture.h"
#include "platform/rdr.h"
#include "rtos/arch/host/pmu_host.h"
#include "rtos/krx_exc.h"
#include "rtos/krx_mem.h"

using DebugCommands = PlatformBoot;

TEST_F(DebugCommands, MemoryDumpAndModify)
{
    // Each word holds its own index in the low digits, so the dumps below show which offset they
    // read: word 2, at byte offset 8, is 0x11110002.
    auto *boot = static_cast<uint32_t *>(sim_mem_ptr(0xFFFF0000u, 64));
    for (uint32_t i = 0; i < 16; i++)
        boot[i] = 0x11110000u + i;
    // The dump of address 0 reads eight words that no board model decodes.
    expect_unmodelled_access(8);
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] {
        // Only address 0 together with count 0 gives the usage line.
        qumd(0, 0);
        // The count is in rows of four words: 2 prints the rows 0000 and 0010, eight words in all.
        // The same count at address 0 makes the eight undecoded reads expected above.
        qumd(0xFFFF0000u, 2);
        // Starts 8 bytes in and prints two words, one to a line, each with its byte offset:
        // 000008, then 00000c.
        qumd_to_chipteam(0xFFFF0000u, 8, 2);
        // Runs after both dumps of this memory, which must still show the old pattern. The line it
        // logs gives the new value first, then the one it replaced.
        qumm(0xFFFF0004u, 0xabcdef01u);
        qumd(0, 2);   // address 0 with a count is a dump, not the usage line
    }));
    ASSERT_TRUE(flush_log());
    std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("usage: qumd <address>.\r\n"));
    EXPECT_NE(std::string::npos, out.find("====dump memory 0xffff0000====\r\n"
                                          "0000:  11110000 11110001 11110002 11110003\r\n"
                                          "0010:  11110004 11110005 11110006 11110007\r\n"
                                          "1 000008 11110002\r\n1 00000c 11110003\r\n"));
    EXPECT_NE(std::string::npos, out.find("0xffff0004: 0xabcdef01--> 0x11110001\r\n"));
    EXPECT_EQ(0xabcdef01u, boot[1]);
    EXPECT_NE(std::string::npos, out.find("====dump memory 0x0====\r\n0000:  "));
    EXPECT_NE(std::string::npos, out.find("\r\n0010:  "));
}

TEST_F(DebugCommands, CallStackPrintersFreeTheirBuffer)
{
    MemPtState before{}, after{};
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([&] {
        // The free size is read on both sides of the two calls, so a buffer that either printer
        // kept would make the second reading smaller.
        ASSERT_EQ(0u, KRX_MemPtStateGet(0, &before));
        print_exc_pc_list(11);   // depth the unwinder refuses
        print_pc_list(3);
        ASSERT_EQ(0u, KRX_MemPtStateGet(0, &after));
    }));
    EXPECT_EQ(before.uwFreeSize, after.uwFreeSize);
    std::string out = uart();
    EXPECT_NE(std::string::npos, out.find("-----pc is 0-----\r\n"));
    // The refused depth must not end in the success line, while print_pc_list(3) must reach its
    // own.
    EXPECT_EQ(std::string::npos, out.find("EXC PCList_print is successful"));
    EXPECT_NE(std::string::npos, out.find("-----PCList_print is successful-----\r\n"));
    EXPECT_NE(std::string::npos, out.find("-----The Function layer-----\r\n"));
}

// A depth whose buffer does not fit 32 bits cannot be allocated: nothing is
// printed (the byte count must not wrap into a small buffer).
TEST_F(DebugCommands, CallStackOfADepthBeyondMemoryPrintsNothing)
{
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] {
        // At four bytes an entry this depth needs 0x100000004 bytes, which cut to 32 bits would be
        // a request for just 4.
        print_pc_list(0x40000001u);
        print_exc_pc_list(0x40000001u);
    }));
    // The log is flushed first, so that text still waiting there cannot slip past the check for
    // absence.
    ASSERT_TRUE(flush_log());
    const std::string out = uart();
    EXPECT_EQ(std::string::npos, out.find("-----")) << out;
}

TEST_F(DebugCommands, PerfTestListCommands)
{
    // Each result starts at a value the test does not expect, so a call that never stored one
    // would fail the checks.
    int r_other = 1, r_bad = 0, r_mem = 1;
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([&] {
        // Command 2 accepts an argument it does not know and returns 0, but measures nothing; with
        // "single" it runs the single-access timings and leaves out the block ones.
        r_other = perf_test_list(2, "x");
        r_bad = perf_test_list(4, nullptr);
        r_mem = perf_test_list(3, nullptr);
    }));
    ASSERT_TRUE(flush_log());
    EXPECT_EQ(0, r_other);
    EXPECT_EQ(-1, r_bad);
    EXPECT_EQ(0, r_mem);
    std::string out = uart();
    EXPECT_EQ(std::string::npos, out.find("ddr "));
    EXPECT_NE(std::string::npos, out.find("[E/fw] <perf_test_list,"));
    EXPECT_NE(std::string::npos, out.find("invalid cmd!"));
    EXPECT_NE(std::string::npos, out.find("  VQ                                 0x40000\r\n"));
    // Cleared so that the checks below see the output of the second run alone.
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] { perf_test_list(2, "single"); }));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("ddr single read 1K time = "));
    EXPECT_EQ(std::string::npos, uart().find("ddr block"));
}

TEST_F(DebugCommands, PmuCyclesPerInstruction)
{
    uint32_t idle = 1, cpi = 0;
    ASSERT_TRUE(in_task([&] {
        idle = kemo_pmu_stop_and_print();   // nothing counted: 0, no division
        pmu_counters_enable();
        cpi = kemo_pmu_stop_and_print();
    }));
    EXPECT_EQ(0u, idle);
    // 4000 cycles over 1000 counted events, the figures in the log line below, give 4.
    EXPECT_EQ(4u, cpi);
    EXPECT_EQ(0x08u, osPortPmuHostEventType(0));
    EXPECT_EQ(0x01u, osPortPmuHostEventType(1));
    EXPECT_EQ(0x03u, osPortPmuHostEventType(2));
    ASSERT_TRUE(flush_log());
    EXPECT_NE(std::string::npos, uart().find("cycle_cnt = 4000, event_cnt = 1000, icache_refill = 10, dcache_refill = 20"));
}

TEST_F(DebugCommands, ExceptionHookDumpsIntoTheBlackBox)
{
    static ExcInfo info;
    memset(&info, 0, sizeof info);
    info.uwExcCause = OS_EXCEPT_FIQ;
    info.uwNestCnt = 1;
    info.stRegInfo.uwPC = 0xc0001234u;
    info.stRegInfo.auwR[12] = 0x12121212u;
    uint32_t fiq = 1, fault = 0, none = 1;
    // Cleared first, so the 1 found afterwards must come from the hook.
    set_shared_word(0x54, 0);
    uint32_t lw0 = rdr_ring(1)->next_index;
    ASSERT_TRUE(in_task([&] { fiq = isp_exc_hook(&info); }));
    uint32_t lw1 = rdr_ring(1)->next_index;
    ASSERT_GT(lw1, lw0);   // the ring did not wrap
    EXPECT_EQ(0u, fiq);
    EXPECT_EQ(1u, shared_word(0x54));
    uint32_t mark = 0;
    memcpy(&mark, rdr_area() + 4, 4);
    EXPECT_EQ(0x88886666u, mark);
    // The text of ring 1 begins 56 bytes past offset 0x20800 of the area, and next_index counts
    // from there. The slice from lw0 to lw1 is therefore just what this one hook call wrote.
    const char *lw = reinterpret_cast<const char *>(rdr_area() + 0x20800 + 56);
    std::string words(lw + lw0, lw1 - lw0);
    EXPECT_NE(std::string::npos, words.find("\nEnter exception hook\n"));
    EXPECT_NE(std::string::npos, words.find("ExcCause : 5\nuwPC          = 0xc0001234\n"));
    EXPECT_NE(std::string::npos, words.find("uwR12         = 0x12121212\n"));
    EXPECT_NE(std::string::npos, words.find("Enter FIQ HANDLE\n"));
    EXPECT_NE(std::string::npos, words.find("\n***********************************\n"));
    ASSERT_TRUE(in_task([&] {
        // Only the cause changes; the registers stay as they were for the FIQ.
        info.uwExcCause = OS_EXCEPT_DATA_ABORT;
        fault = isp_exc_hook(&info);
        none = isp_exc_hook(nullptr);
    }));
    EXPECT_NE(0u, fault);   // a fault is not resumed
    EXPECT_EQ(0u, none);
}

TEST_F(DebugCommands, ExceptionHookLeavesTheSavedFlagClearWhenTheBlackBoxWriteBackFails)
{
    static ExcInfo info;
    memset(&info, 0, sizeof info);
    info.uwExcCause = OS_EXCEPT_FIQ;
    info.uwNestCnt = 1;
    set_shared_word(0x54, 0);
    // This is the start of the black box range, so the hook's write-back of the area fails.
    fw_fail_dcache_clean_at(0xC2070000u);
    // Starts at 0, which is also what the hook returns for a FIQ when the write-back works.
    uint32_t ret = 0;
    ASSERT_TRUE(in_task([&] { ret = isp_exc_hook(&info); }));
    // Takes the black box address out again, so that later write-backs do not meet the injected
    // failure.
    fw_fail_dcache_clean_at(0);
    EXPECT_NE(0u, ret);                   // the failed write-back is the hook's result
    EXPECT_EQ(0u, shared_word(0x54));     // and the area is not announced as saved
}
