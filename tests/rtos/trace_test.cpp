// Start-up trace record of a normal boot, and the event trace ring.
#include <cstring>

#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"
#include "rtos/krx_task.h"
#include "rtos/krx_trace.h"
#include "support/firmware.h"

namespace {

using StartUpTrace = BootedFirmware;

// Compares the record left in memory by the boot that the fixture has already done, then checks
// that no step lines reached the UART.
TEST_F(StartUpTrace, EveryInitStepIsRecordedAndNothingPrintedOnThisBoard)
{
    EXPECT_EQ(0x69965ab6u, stSysInitTraceInfo.uwMagic);
    EXPECT_EQ((uint32_t)(uintptr_t)&stSysInitTraceInfo, g_stMagicWordInfo.uwInitTraceAddr);
    EXPECT_EQ((12u << 16) | OS_MID_TSK, stSysInitTraceInfo.uwPosition) << "the last step: first task activation";
    EXPECT_EQ(0u, stSysInitTraceInfo.uwErrNo);
    const uint32_t ended[] = {0x14, 0x3d, 0x01, 0x16, 0x1c, 0x12, 0x00, 0x09, 0x08, 0x1f,
                              0x0b, 0x0d, 0x0c, 0x39, 0x0f, 0x29, 0x2d, 0x38, 0x32, 0x33, 0x3f};
    uint32_t expect[2] = {0, 0};
    for (uint32_t m : ended) {
        // One bit per module id, spread over two words: 0x14 is bit 20 of word 0, and 0x3d (61) is
        // bit 29 of word 1.
        expect[m / 32] |= 1u << (m % 32);
    }
    // Whole words are compared, so a module that is recorded but not listed fails the test just
    // like one that is missing.
    EXPECT_EQ(expect[0], stSysInitTraceInfo.auwInitDone[0]);
    EXPECT_EQ(expect[1], stSysInitTraceInfo.auwInitDone[1]);
    EXPECT_EQ(std::string::npos, sim_uart_output().find("Init Entry")) << "platform kind 1 prints no step lines";
    EXPECT_EQ(std::string::npos, sim_uart_output().find("Init Exit"));
    EXPECT_STREQ("Sem", acModuleName[0x0f]);
    EXPECT_STREQ("ShellCmdProc", acModuleName[56]);
    EXPECT_STREQ("App", acModuleName[63]);
}

using EventTrace = BootedFirmware;

// Walks through the life of the ring in order: calls before the set-up are refused, then come the
// registration checks, the initialisation, the argument checks and five reports into four records.
// The fatal-error hook comes last and writes on from where the ring stands.
TEST_F(EventTrace, RingOfFourRecordsOverwritesTheOldest)
{
    TraceReportInfo rec = {0, 0x100, 1, 2};
    EXPECT_EQ(OS_ERRNO_TRACE_NOT_INIT, KRX_TraceReport(&rec));
    EXPECT_EQ(OS_ERRNO_TRACE_NOT_INIT, KRX_SysTraceEnable(OS_TRACE_SEL_SEM, 0));
    // Head of 16 bytes, four records of 16 bytes, and 16 spare bytes that must keep their fill.
    alignas(16) static uint8_t buf[16 + 64 + 16];
    struct Case {
        uint32_t addr, size, expect;
    };
    // The space behind the head has to hold a power of two of whole records: 48 bytes are three
    // records and 8 bytes are only half of one, so both are refused, while 64 bytes give four.
    const Case cases[] = {
        {0, 80, OS_ERRNO_TRACE_ADDR_INVALID},
        {(uint32_t)(uintptr_t)buf + 8, 80, OS_ERRNO_TRACE_ADDR_INVALID},
        {(uint32_t)(uintptr_t)buf, 16 + 48, OS_ERRNO_TRACE_SIZE_INVALID},
        {(uint32_t)(uintptr_t)buf, 16 + 8, OS_ERRNO_TRACE_SIZE_INVALID},
        {(uint32_t)(uintptr_t)buf, 16 + 64, 0},
    };
    for (const Case &c : cases) {
        TraceInitParam p = {c.addr, c.size};
        EXPECT_EQ(c.expect, osTraceRegister(&p)) << c.addr << " " << c.size;
    }
    // Filled after the registration and before osTraceInit, so the zero index read below must come
    // from the initialisation.
    memset(buf, 0xee, sizeof(buf));
    ASSERT_EQ(0u, osTraceInit());
    const TraceCtrlHead *head = reinterpret_cast<const TraceCtrlHead *>(buf);
    EXPECT_EQ(0u, head->uwIndex);
    // Number of records minus one, used to wrap the index.
    EXPECT_EQ(3u, head->uwMask);
    EXPECT_EQ(0x0a0c00a5u, head->uwSignature) << "processor type 12 on core 0";
    // Application kinds start at 0x100, as used in the reports below; 0xff is the last value
    // beneath them.
    rec.uwKind = 0xff;
    EXPECT_EQ(OS_ERRNO_TRACE_APP_KIND_INVALID, KRX_TraceReport(&rec));
    EXPECT_EQ(OS_ERRNO_TRACE_PTR_NULL, KRX_TraceReport(nullptr));
    EXPECT_EQ(OS_ERRNO_TRACE_KIND_INVALID, KRX_SysTraceEnable(0x40, 0));
    EXPECT_EQ(OS_ERRNO_TRACE_ID_INVALID, KRX_SysTraceEnable(OS_TRACE_SEL_HWI, 512));
    EXPECT_EQ(OS_ERRNO_TRACE_ID_INVALID, KRX_SysTraceEnable(OS_TRACE_SEL_SWI, 0x100));
    for (uint32_t i = 0; i < 5; i++) {
        rec = {0, 0x100 + i, i, 10 * i};
        ASSERT_EQ(0u, KRX_TraceReport(&rec));
    }
    // Five records in a ring of four: the index has wrapped to 1, the slot written next.
    EXPECT_EQ(1u, head->uwIndex);
    const TraceEventItem *items = reinterpret_cast<const TraceEventItem *>(buf + 16);
    // The fifth record, 0x104, replaced 0x100 in slot 0; slots 1 to 3 still hold the older ones.
    const uint32_t kinds[4] = {0x104, 0x101, 0x102, 0x103};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(kinds[i], items[i].uwKind) << i;
        EXPECT_EQ(kinds[i] - 0x100, items[i].uwData1);
        EXPECT_EQ(10 * (kinds[i] - 0x100), items[i].uwData2);
    }
    // Slot 1 holds the oldest record left and slot 0 the newest.
    EXPECT_LE(items[1].uwTime, items[0].uwTime) << "time stamps from the system counter";
    EXPECT_EQ(0xeeu, buf[16 + 64]) << "nothing written past the ring";
    // Fatal-error records come through the error module's hook.
    ASSERT_EQ(0u, KRX_SysTraceEnable(OS_TRACE_SEL_FATAL, 0));
    ASSERT_NE(nullptr, g_pfnTraceErrRecord);
    g_pfnTraceErrRecord(OS_TRACE_KIND_FATAL, 0x03000838u, 0);
    // The index stood at 1, so this record replaces 0x101.
    EXPECT_EQ(OS_TRACE_KIND_FATAL, items[1].uwKind);
    EXPECT_EQ(0x03000838u, items[1].uwData1);
    ASSERT_EQ(0u, KRX_SysTraceDisable(OS_TRACE_SEL_FATAL, 0));
    // The hook exists only while the fatal selection is enabled.
    EXPECT_EQ(nullptr, g_pfnTraceErrRecord);
}

// The time stamp is taken with the record's write: a tick taken between them
// would let the records of the switch it causes land before an earlier time.
TEST_F(EventTrace, RecordsAreStoredInTheOrderOfTheirTimes)
{
    // A power of two, as the ring requires, and larger than the 12000 reports by enough to leave
    // room for the task switches. As long as the ring does not wrap, the order of the slots is the
    // order of storing.
    constexpr uint32_t kRecords = 16384;
    alignas(16) static uint8_t ring[16 + kRecords * 16];
    TraceInitParam p = {(uint32_t)(uintptr_t)ring, sizeof(ring)};
    ASSERT_EQ(0u, osTraceRegister(&p));
    ASSERT_EQ(0u, osTraceInit());
    bool done = false;
    // Woken by every tick: each wake-up switches away from the reporter.
    spawn("waker", 10, [&] {
        while (!done) {
            (void)KRX_TaskDelay(1);
        }
    });
    spawn("reporter", 20, [&] {
        (void)KRX_TaskDelay(1);
        // From here on the kernel's switch records and the reporter's own go into the same ring,
        // which lets a tick fall in the middle of a report.
        ASSERT_EQ(0u, KRX_SysTraceEnable(OS_TRACE_SEL_TSK, 0));
        for (uint32_t i = 0; i < 12000; i++) {
            TraceReportInfo r = {0, 0x100, i, 0};
            (void)KRX_TraceReport(&r);
        }
        (void)KRX_SysTraceDisable(OS_TRACE_SEL_TSK, 0);
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 20));
    const TraceCtrlHead *head = reinterpret_cast<const TraceCtrlHead *>(ring);
    const TraceEventItem *items = reinterpret_cast<const TraceEventItem *>(ring + 16);
    uint32_t switches = 0, inversions = 0, first = 0;
    for (uint32_t i = 1; i < head->uwIndex; i++) {
        if (items[i].uwKind == OS_TRACE_KIND_TSK_SWITCH) {
            switches++;
        }
        // The counter goes up only when the time runs backwards, and first keeps the first such
        // place.
        if (items[i].uwTime < items[i - 1].uwTime && inversions++ == 0) {
            first = i;
        }
    }
    // Without any switch in the ring the check of the order would prove nothing.
    ASSERT_GT(switches, 0u) << "task switches in the ring";
    // The message is built only on failure, when first is at least 1, so first - 1 is a valid
    // index.
    EXPECT_EQ(0u, inversions) << "record " << first << " (kind 0x" << std::hex << items[first].uwKind << std::dec
                              << ", time " << items[first].uwTime << ") follows record " << first - 1 << " (kind 0x"
                              << std::hex << items[first - 1].uwKind << std::dec << ", time "
                              << items[first - 1].uwTime << ")";
}

}  // namespace

namespace {

std::string g_banner;
// Receives the output one character at a time; zero characters are dropped and 0 is returned.
uint32_t capture_banner(uint32_t ch)
{
    if (ch != 0) {
        g_banner += (char)ch;
    }
    return 0;
}

TEST_F(StartUpTrace, BannerOnlyOnPlatformKindZero)
{
    g_banner.clear();
    ASSERT_EQ(0u, KRX_SendChrToChlHookReg(capture_banner));
    osInitLogoPrintf();
    EXPECT_EQ("", g_banner) << "this board is platform kind 1";
    // Switches the kind for one call only and sets it back to 1 below.
    ASSERT_EQ(0u, KRX_PlatFormReg(0));
    osInitLogoPrintf();
    ASSERT_EQ(0u, KRX_PlatFormReg(1));
    // At start-up it prints before multitasking, without a prefix (see the
    // start-up variants). Called from here, while the firmware is stopped in
    // its idle task, every printf line starts with that task's prefix.
    uint32_t self = 0;
    char *name = nullptr;
    ASSERT_EQ(0u, KRX_TaskSelf(&self));
    ASSERT_EQ(0u, KRX_TaskNameGet(self, &name));
    const std::string prefix = std::string("[TASK:") + name + "]";
    EXPECT_EQ("[TASK:IdleCore000]", prefix);
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits at CR LF and leaves at behind the last one found, so at equals the size only if
    // nothing follows the final line end.
    for (size_t end; (end = g_banner.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = g_banner.substr(at, end - at);
        EXPECT_EQ(0u, line.find(prefix)) << line;
        // Cut off only where present, so a line without the prefix is reported above and still
        // stored unchanged.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            line.erase(0, prefix.size());
        }
        lines.push_back(line);
    }
    EXPECT_EQ(at, g_banner.size()) << "every line ends with CR LF";
    // 38 lines: an empty one, 28 rows, a blank row at index 29, 7 rows at 30 to 36, and an empty
    // one at 37. The fixed indexes below rely on this count, hence the assertion that stops the
    // test.
    ASSERT_EQ(1u + 28u + 1u + 7u + 1u, lines.size());
    EXPECT_EQ("", lines.front());
    EXPECT_EQ("", lines.back());
    for (int i = 1; i <= 28; i++) {
        EXPECT_EQ(68u, lines[i].size()) << i;
        EXPECT_EQ(std::string::npos, lines[i].find_first_not_of(",:+39@AB ")) << lines[i];
    }
    EXPECT_EQ(std::string(68, ' '), lines[29]);
    for (int i = 30; i < 37; i++) {
        EXPECT_EQ(68u, lines[i].size()) << i;
        EXPECT_EQ(std::string::npos, lines[i].find_first_not_of("MBA@39+:, ")) << lines[i];
    }
}

}  // namespace
