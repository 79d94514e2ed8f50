// Exceptions entered through the host port's entry code: the record, the
// "trace:cda" snapshot, the hook's decision and the stop of the run.
#include <cstdio>
#include <cstring>
#include <functional>

#include "rtos/arch/host/exc_host.h"
#include "rtos/arch/port.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_error.h"
#include "rtos/krx_exc.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"
#include "rtos/krx_record.h"
#include "rtos/krx_task.h"
#include "rtos/krx_trace.h"
#include "support/firmware.h"

namespace {

// Place and size of the "trace:cda" buffer in simulated memory. The size also serves as the limit
// when the layout test works out which regions were skipped.
constexpr uint32_t kCdaBase = 0xC16F8000u;
constexpr uint32_t kCdaSize = 0x8000u;

// What the test's exception hook does and saw.
std::function<uint32_t(ExcInfo *)> g_hookAction;
// Copies of the record, one per hook call in call order, so that the tests can still compare them
// after later exceptions.
std::vector<ExcInfo> g_seen;

// Stores the record before the action runs. That order matters when the action raises a nested
// exception: the outer record is then at index 0 and the inner one at index 1. Without an action
// the answer is 1, which ends the run for a data abort.
uint32_t test_hook(ExcInfo *info)
{
    g_seen.push_back(*info);
    return g_hookAction ? g_hookAction(info) : 1u;
}

class Exceptions : public BootedFirmware {
protected:
    // Boots with its own board configuration instead of calling the base SetUp. The hook state and
    // the host report are globals that outlive a test, so they are cleared here; a stale g_seen
    // would break the counts.
    void SetUp() override
    {
        sim_board_config cfg = sim_board_default_config();
        cfg.mmu_enabled_at_reset = true;   // the snapshot is written only with the MMU on
        boot(cfg);
        g_seen.clear();
        g_hookAction = nullptr;
        exc_host_report_clear();
    }

    // The kernel gives the address as a 32-bit number, so the cast back to a pointer relies on the
    // record lying in the low 4 GB of the host's address space. The reference shows the live
    // record, not a copy.
    static const ExcInfo &record()
    {
        uint32_t addr = 0, size = 0;
        EXPECT_EQ(0u, KRX_ExcGetBufInfo(&addr, &size));
        EXPECT_EQ(236u, size);
        return *reinterpret_cast<const ExcInfo *>((uintptr_t)addr);
    }

    static const uint8_t *cda() { return static_cast<const uint8_t *>(sim_mem_ptr(kCdaBase, kCdaSize)); }
    // Reads the 32-bit word at byte offset off. memcpy avoids any demand on alignment, since
    // regions are packed without padding.
    static uint32_t word(const uint8_t *p, uint32_t off)
    {
        uint32_t v;
        memcpy(&v, p + off, 4);
        return v;
    }

    // Runs fn as a task and lets the firmware run until it finished (or halted).
    sim_stop_reason run_task(std::function<void()> fn, uint64_t ms = 5, uint32_t *taskId = nullptr)
    {
        // Lives in this stack frame and the task writes it by reference, so a task that has not
        // finished when run_task returns must not be run any further.
        bool done = false;
        uint32_t id = spawn("faulty", 20, [fn, &done] {
            fn();
            // Set only after fn has returned. SIM_STOP_CONDITION therefore proves that the task
            // got past its exception, and SIM_STOP_HALTED that the system stopped first.
            done = true;
        });
        if (taskId != nullptr) {
            *taskId = id;
        }
        // The limit is an absolute time in nanoseconds: the default of 5 ms becomes now +
        // 5,000,000.
        return sim_run_until([&] { return done; }, sim_now_ns() + ms * 1000000ull);
    }
};

// One data abort that the hook steps over, followed through to the end: the resumed frame, the
// restored kernel state, the record and then the buffer region by region.
TEST_F(Exceptions, InjectedDataAbortFillsTheRecordAndTheExceptionBuffer)
{
    ASSERT_EQ(0u, KRX_ExcRegHook(test_hook));
    g_hookAction = [](ExcInfo *) { return OS_EXC_HOOK_STEP_OVER; };
    ExcRegInfo frame;
    uint32_t resumedPc = 0;
    uint32_t taskId = 0;
    ASSERT_EQ(SIM_STOP_CONDITION, run_task([&] {
        exc_host_frame_init(&frame);
        // Gives r0 to r12 the distinct values 0x1000 to 0x100c, so a shifted or swapped register
        // in the record would be noticed.
        for (uint32_t r = 0; r < 13; r++) {
            frame.auwR[r] = 0x1000u + r;
        }
        frame.uwLR = 0x1111;
        frame.uwPC = 0x2000;
        frame.uwDFAR = 0xdeadbeef;
        frame.uwDFSR = 0x805;
        EXPECT_EQ(0u, exc_host_inject(OS_EXCEPT_DATA_ABORT, &frame));
        resumedPc = frame.uwPC;
    }, 5, &taskId)) << sim_halt_report();
    EXPECT_EQ(0x2004u, resumedPc) << "stepped over the faulting ARM instruction";
    // Stepping over must leave the kernel as if no exception were in progress; a count left at 1
    // would make the next exception look nested.
    EXPECT_EQ(0u, g_uwCurNestCount);
    EXPECT_EQ(0u, g_uwExcSavedFlag);
    EXPECT_EQ(0u, g_vuwUniFlag & OS_FLG_HWI_ACTIVE);

    ASSERT_EQ(1u, g_seen.size());
    const ExcInfo &info = g_seen[0];
    EXPECT_STREQ(KRX_GetOsVersion(), info.acOsVer);
    EXPECT_STREQ(KRX_GetAppVersion(), info.acAppVer);
    EXPECT_EQ(OS_EXCEPT_DATA_ABORT, info.uwExcCause);
    EXPECT_EQ(OS_EXC_THREAD_TASK, info.uwThreadType);
    EXPECT_EQ(taskId, info.uwThreadID);
    EXPECT_EQ(0x1234u, info.usByteOrder);
    EXPECT_EQ(12u, info.usCpuType);
    EXPECT_EQ(0u, info.uwCpuID);
    EXPECT_EQ(1u, info.uwNestCnt);
    EXPECT_EQ(frame.uwSP, info.uwSP);
    // The top of the stack is 16-byte aligned. SP lies below it by no more than a saved context
    // plus 16 bytes.
    EXPECT_EQ(0u, info.uwStackHigh & 15u);
    EXPECT_GT(info.uwStackHigh, info.uwSP);
    EXPECT_LE(info.uwStackHigh - info.uwSP, OS_TSK_CONTEXT_SIZE + 16u) << "SP is the task's saved-frame position";
    EXPECT_EQ(0xdeadbeefu, info.stRegInfo.uwDFAR);
    EXPECT_EQ(0x805u, info.stRegInfo.uwDFSR);
    EXPECT_EQ(0x1000u, info.stRegInfo.auwR[0]);
    EXPECT_EQ(0x100cu, info.stRegInfo.auwR[12]);
    EXPECT_EQ(0x2000u, info.stRegInfo.uwPC) << "the record shows the faulting instruction";
    EXPECT_EQ(osPortSctlrGet(), info.stRegInfo.uwSCTLR);
    // The record in memory still equals the copy the hook received, so resuming the task did not
    // alter it; the moved PC went into the frame alone.
    EXPECT_EQ(0u, memcmp(&info, &record(), sizeof(ExcInfo)));
    EXPECT_EQ(OS_EXCEPT_DATA_ABORT, g_pstCdaInfoAddr->ucExcCause);
    EXPECT_EQ((uint32_t)(uintptr_t)&record(), g_pstCdaInfoAddr->uwExcInfo);

    // The buffer, decoded from the layout: status, 23 header entries, regions packed.
    const uint8_t *buf = cda();
    ASSERT_NE(nullptr, buf);
    EXPECT_EQ(0u, word(buf, 0));
    EXPECT_EQ(4u, word(buf, 4));
    EXPECT_EQ(0xf1f232f1u, word(buf, 8));
    const KrxCdaInfo *k = g_pstCdaInfoAddr;
    // The stack region is widened to 16-byte bounds: an SP of 0x1238 gives the start 0x1230, and
    // with a stack top of 0x1300 the length is 0xd0.
    uint32_t stackStart = info.uwSP & ~15u;
    uint32_t stackLen = ((info.uwStackHigh + 15u) & ~15u) - stackStart;
    struct Region {
        uint32_t addr, len;
    };
    // Expected source address and length of each region in buffer order; index i describes region
    // i + 1. The block addresses and counts come from the kernel's own info block, so the table
    // follows the configured number of tasks, semaphores and interrupts.
    const Region regions[21] = {
        {(uint32_t)(uintptr_t)&g_stMagicWordInfo, 28},
        {(uint32_t)(uintptr_t)k, 236u + 8u * k->usPtNum},
        {(uint32_t)(uintptr_t)&g_vuwUniFlag, 4},
        {g_stMagicWordInfo.uwInitTraceAddr, 20},
        {(uint32_t)(uintptr_t)&g_uwCurNestCount, 4},
        {k->uwHwiNestCnt, 4},
        {k->uwExcInfo, 236},
        {k->uwTskCB, k->usTskNum * 112u},
        {k->uwTskLockCnt, 4},
        {k->uwSemCB, k->usSemNum * 40u},
        {k->uwTskModInfo, 24},
        {0, 0},   // no queue module
        {0, 4},   // interrupt being handled: checked for its length only
        {0xE82B1300u, 64},
        {k->uwHwiHandleTbl, k->uwHwiNum * 8u},
        {k->uwHwiModeTbl, k->uwHwiNum * 4u},
        {0, 0},   // no event trace
        {(uint32_t)(uintptr_t)KRX_GetOsVersion(), 48},
        {(uint32_t)(uintptr_t)KRX_GetAppVersion(), 64},
        {k->uwThreadNames, (k->usTskNum + k->usSwiNum) * 20u},
        {stackStart, stackLen},
    };
    // A region with no source, or one that would reach the buffer's end, is
    // skipped: its entry keeps the offset and gets address 0.
    uint32_t offset = 0xbc;
    // Replays the packing. The header is the status word and 23 entries of 8 bytes, 4 + 184 = 188
    // = 0xbc, which is where the first region starts.
    for (uint32_t i = 0; i < 21; i++) {
        // An entry is an offset followed by a source address. Region 1 has its entry at byte 12,
        // because entry 0 occupies bytes 4 to 11.
        uint32_t e = 4u + 8u * (i + 1u);
        EXPECT_EQ(offset, word(buf, e)) << "offset of region " << i + 1;
        // The comparison is >=, so a region ending exactly at 0x8000 is skipped too. Index 12 has
        // no address to expect in this table, yet it takes up its 4 bytes, hence the exception
        // from the zero test.
        bool skipped = (regions[i].addr == 0 && i != 12) || offset + regions[i].len >= kCdaSize;
        if (skipped) {
            EXPECT_EQ(0u, word(buf, e + 4)) << "source of skipped region " << i + 1;
            // The offset is not advanced, so the next region is expected at the same place.
            continue;
        }
        if (i != 12) {
            EXPECT_EQ(regions[i].addr, word(buf, e + 4)) << "source of region " << i + 1;
        }
        offset += regions[i].len;
    }
    // Region 10 is the semaphore table: 1024 blocks of 40 bytes make 40960 bytes, more than the
    // whole 32768-byte buffer. Its address word is at byte 88.
    EXPECT_EQ(0u, word(buf, 4u + 8u * 10u + 4u)) << "1024 semaphore blocks do not fit the 32 KB buffer";
    // Entry 22 follows the last region and has no source; its offset tells where the packed data
    // ends.
    EXPECT_EQ(offset, word(buf, 4u + 8u * 22u)) << "end entry";
    EXPECT_EQ(0u, word(buf, 4u + 8u * 22u + 4u));
    // Region 7 is the record, region 18 the OS version, region 19 the application version.
    EXPECT_EQ(0u, memcmp(buf + word(buf, 4 + 8 * 7), &info, sizeof(ExcInfo)));
    // The offsets count from the start of the buffer, so the entry's first word is added to buf to
    // reach the region's contents.
    EXPECT_STREQ(KRX_GetOsVersion(), reinterpret_cast<const char *>(buf + word(buf, 4 + 8 * 18)));
    EXPECT_EQ(0u, memcmp(buf + word(buf, 4 + 8 * 1), &g_stMagicWordInfo, 28));
    // The inner word() fetches the region's offset from its entry, the outer one reads the first
    // word stored there.
    EXPECT_EQ(0x69965ab6u, word(buf, word(buf, 4 + 8 * 4))) << "start-up trace magic";
    // Region 9: the 16-bit task lock counter in its 4 bytes, zero-extended.
    EXPECT_EQ(0u, word(buf, word(buf, 4 + 8 * 9)) >> 16) << "task lock counter";
    // Copied while the exception was being handled, hence 1, although the live counter checked
    // above is back at 0.
    EXPECT_EQ(1u, word(buf, word(buf, 4 + 8 * 5))) << "nesting count at the copy";
    EXPECT_EQ(0u, memcmp(buf + word(buf, 4 + 8 * 9), const_cast<uint16_t *>(&g_usTaskLock), 2)) << "task lock counter";
}

// The resumable cases, one after the other in one task.
TEST_F(Exceptions, HookResultsResumeOrStepOver)
{
    // Each case injects one exception with its own hook result. The PC is checked twice: as the
    // hook saw it and as the task would go on with it.
    ASSERT_EQ(0u, KRX_ExcRegHook(test_hook));
    // Real memory, since stepping over in Thumb state has to read the instruction to learn its
    // length. A first halfword whose top five bits are 0b11101, 0b11110 or 0b11111 begins a 32-bit
    // instruction: 0xf000 and 0xe800 advance the PC by 4, 0x4600 by 2.
    static const uint16_t thumb[] = {0xf000, 0x4600, 0xe800, 0xffff};
    struct Case {
        const char *what;
        uint32_t cause;
        uint32_t result;
        bool thumbState;
        uint32_t pc;           // as the entry code stores it
        uint32_t recordPc;     // what the record shows
        uint32_t resumedPc;
    };
    const uint32_t t0 = (uint32_t)(uintptr_t)&thumb[0];
    // For an undefined instruction the entry code stores the address behind it, so the record
    // moves back by 4 in ARM state (0x3004 to 0x3000) and by 2 in Thumb state (0x3002 to 0x3000).
    // Stepping over then starts from the corrected address. The abort and FIQ cases keep the PC as
    // stored.
    const Case cases[] = {
        {"undefined ARM, resume: run it again", OS_EXCEPT_UNDEF_INSTR, 0, false, 0x3004, 0x3000, 0x3000},
        {"undefined Thumb, resume", OS_EXCEPT_UNDEF_INSTR, 0, true, 0x3002, 0x3000, 0x3000},
        {"undefined ARM, step over", OS_EXCEPT_UNDEF_INSTR, 2, false, 0x3004, 0x3000, 0x3004},
        {"abort, 32-bit Thumb 0b11110", OS_EXCEPT_DATA_ABORT, 2, true, t0, t0, t0 + 4},
        {"abort, 16-bit Thumb", OS_EXCEPT_DATA_ABORT, 2, true, t0 + 2, t0 + 2, t0 + 4},
        {"abort, 32-bit Thumb 0b11101", OS_EXCEPT_DATA_ABORT, 2, true, t0 + 4, t0 + 4, t0 + 8},
        {"abort, resume", OS_EXCEPT_DATA_ABORT, 0, false, 0x5000, 0x5000, 0x5000},
        {"FIQ, resume", OS_EXCEPT_FIQ, 0, false, 0x6000, 0x6000, 0x6000},
    };
    std::vector<uint32_t> resumed;
    ASSERT_EQ(SIM_STOP_CONDITION, run_task([&] {
        for (const Case &c : cases) {
            // Capturing the loop variable by reference is fine here, because the hook runs inside
            // exc_host_inject, within the same iteration.
            g_hookAction = [&c](ExcInfo *) { return c.result; };
            ExcRegInfo f;
            exc_host_frame_init(&f);
            // Clears the Thumb bit before setting it as the case demands, so the state does not
            // depend on what exc_host_frame_init chose.
            f.uwCPSR = (f.uwCPSR & ~OS_EXC_CPSR_THUMB) | (c.thumbState ? OS_EXC_CPSR_THUMB : 0u);
            f.uwPC = c.pc;
            EXPECT_EQ(0u, exc_host_inject(c.cause, &f)) << c.what;
            resumed.push_back(f.uwPC);
        }
    })) << sim_halt_report() << exc_host_report();
    // One hook call per case is what allows the loop below to pair records, cases and resumed PCs
    // by index.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), g_seen.size());
    for (size_t i = 0; i < g_seen.size(); i++) {
        EXPECT_EQ(cases[i].cause, g_seen[i].uwExcCause) << cases[i].what;
        EXPECT_EQ(cases[i].recordPc, g_seen[i].stRegInfo.uwPC) << cases[i].what;
        EXPECT_EQ(1u, g_seen[i].uwNestCnt) << cases[i].what << ": a resumed exception clears the nesting";
        EXPECT_EQ(cases[i].resumedPc, resumed[i]) << cases[i].what;
    }
    // The info block holds the cause of the latest exception, here the FIQ of the last case.
    EXPECT_EQ(OS_EXCEPT_FIQ, g_pstCdaInfoAddr->ucExcCause);
}

// Exceptions that end the run: the hook's result does not fit the cause.
struct StopCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    uint32_t cause;
    uint32_t result;
    // The text expected behind "Exception Type : " in the host report.
    const char *typeLine;
};

class ExceptionStops : public Exceptions, public ::testing::WithParamInterface<StopCase> {};

// The hook prints the record before it answers, so the report can be examined after the system has
// halted. The flag behind the injection proves that control did not return to the task.
TEST_P(ExceptionStops, RunEndsWithTheReport)
{
    const StopCase &c = GetParam();
    ASSERT_EQ(0u, KRX_ExcRegHook(test_hook));
    g_hookAction = [&c](ExcInfo *info) {
        KRX_ExcInfoPrintf(info);   // as the board's hook does
        return c.result;
    };
    bool after = false;
    EXPECT_EQ(SIM_STOP_HALTED, run_task([&] {
        ExcRegInfo f;
        exc_host_frame_init(&f);
        f.auwR[3] = 0xabcd0123;
        f.uwPC = 0x7000;
        (void)exc_host_inject(c.cause, &f);
        after = true;
    }));
    EXPECT_FALSE(after) << "the faulting task did not go on";
    EXPECT_NE(std::string::npos, sim_halt_report().find("reboot")) << sim_halt_report();
    const std::string &report = exc_host_report();
    EXPECT_NE(std::string::npos, report.find(std::string("Exception Type : ") + c.typeLine + "\n")) << report;
    EXPECT_NE(std::string::npos, report.find("Count : 1\n")) << report;
    // r2 was not set by the test and shows the 0 from the frame's initialisation; r3 carries a
    // marker that ties the printed block to this frame.
    EXPECT_NE(std::string::npos, report.find("  R2  : 0x00000000  R3 : 0xabcd0123\n")) << report;
    EXPECT_NE(std::string::npos,
              report.find("-------------------------------end-------------------------------\n"))
        << report;
    EXPECT_EQ(1u, g_seen.size());
}

// Which answers are accepted depends on the cause: a data abort takes 0 and 2 but not 1, and an
// FIQ takes 0 but not 2. A prefetch abort is not resumed by 0, nor an undefined instruction by 3.
INSTANTIATE_TEST_SUITE_P(
    HookDecides, ExceptionStops,
    ::testing::Values(StopCase{"PrefetchAbortCannotResume", OS_EXCEPT_PREFETCH_ABORT, 0, "OS_EXCEPT_PREFETCH_ABORT"},
                      StopCase{"AbortWithResultOne", OS_EXCEPT_DATA_ABORT, 1, "OS_EXCEPT_DATA_ABORT"},
                      StopCase{"FiqCannotStepOver", OS_EXCEPT_FIQ, 2, "OS_EXCEPT_FIQ"},
                      StopCase{"UndefinedWithResultThree", OS_EXCEPT_UNDEF_INSTR, 3, "OS_EXCEPT_UNDEF_INSTR"}),
    [](const ::testing::TestParamInfo<StopCase> &i) { return std::string(i.param.name); });

// The hook itself raises an undefined instruction while the data abort is being handled. The
// answer 0 would resume either cause on its own, but at nesting depth 2 the run ends.
TEST_F(Exceptions, ASecondExceptionWhileTheFirstIsHandledStops)
{
    ASSERT_EQ(0u, KRX_ExcRegHook(test_hook));
    g_hookAction = [](ExcInfo *info) -> uint32_t {
        // Injects at depth 1 only. The nested hook call sees a count of 2 and skips this, which
        // keeps the recursion finite.
        if (info->uwNestCnt == 1) {
            ExcRegInfo f;
            exc_host_frame_init(&f);
            f.uwPC = 0x9004;
            (void)exc_host_inject(OS_EXCEPT_UNDEF_INSTR, &f);   // inside the hook
        }
        return 0;
    };
    EXPECT_EQ(SIM_STOP_HALTED, run_task([] {
        ExcRegInfo f;
        exc_host_frame_init(&f);
        f.uwPC = 0x8000;
        (void)exc_host_inject(OS_EXCEPT_DATA_ABORT, &f);
    }));
    ASSERT_EQ(2u, g_seen.size());
    EXPECT_EQ(OS_EXCEPT_UNDEF_INSTR, g_seen[1].uwExcCause);
    EXPECT_EQ(2u, g_seen[1].uwNestCnt);
    EXPECT_EQ(0x9000u, g_seen[1].stRegInfo.uwPC) << "moved back to the undefined instruction";
    // The nested exception only changes the status word; the first snapshot stays.
    EXPECT_EQ(0x2468c100u | (2u << 4) | 1u, word(cda(), 0));
    // Byte 112 of the copied record is the cause. It still names the data abort, so the nested
    // exception did not overwrite region 7.
    EXPECT_EQ(OS_EXCEPT_DATA_ABORT, word(cda(), word(cda(), 4 + 8 * 7) + 112));
    EXPECT_NE(std::string::npos, exc_host_report().find("Count : 2\n")) << exc_host_report();
}

struct FatalCase {
    const char *name;
    uint32_t code;
    uint32_t cause;
};

class FatalErrors : public Exceptions, public ::testing::WithParamInterface<FatalCase> {};

// Takes the supervisor-call entry directly: a code is left pending, the entry picks the cause from
// it and stops the system, although the hook answers 0.
TEST_P(FatalErrors, SupervisorCallReportsTheFatalCause)
{
    const FatalCase &c = GetParam();
    ASSERT_EQ(0u, KRX_ExcRegHook(test_hook));
    g_hookAction = [](ExcInfo *) { return 0u; };   // resume does not fit a fatal cause
    uint32_t sp = 0;
    EXPECT_EQ(SIM_STOP_HALTED, run_task([&] {
        ExcRegInfo f;
        exc_host_frame_init(&f);
        // Noted before the call, because the entry pushes 8 bytes that the record must not count
        // as part of the task's stack.
        sp = f.uwSP;
        // Must be set before the entry is called; the cause is derived from this code, and the
        // code also appears as r0 in the record.
        g_uwExcPendingFatalErr = c.code;
        exc_host_svc_fatal();
    }));
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(c.cause, g_seen[0].uwExcCause);
    EXPECT_EQ(c.cause, g_pstCdaInfoAddr->ucExcCause);
    EXPECT_EQ(0u, g_uwExcPendingFatalErr) << "the pending code is taken";
    EXPECT_EQ(sp, g_seen[0].uwSP) << "the supervisor call's 8 bytes are dropped";
    EXPECT_EQ(c.code, g_seen[0].stRegInfo.auwR[0]);
}

// The stack-overflow code has a cause of its own; the other code is reported as a general fatal
// error.
INSTANTIATE_TEST_SUITE_P(Causes, FatalErrors,
                         ::testing::Values(FatalCase{"KernelFatal", 0x03000838u, OS_EXCEPT_FATALERROR},
                                           FatalCase{"StackOverflow", OS_ERRNO_STKMON_OVERFLOW,
                                                     OS_EXCEPT_STACKOVERFLOW}),
                         [](const ::testing::TestParamInfo<FatalCase> &i) { return std::string(i.param.name); });

// A fatal kernel report, end to end: the error module hands it to the CPU
// port, whose supervisor call enters the exception path; the board's own
// exception hook (registered at start-up) prints the record and the system
// stops with the fatal error in front of the halt report.
TEST_F(Exceptions, FatalReportStopsThroughTheExceptionPath)
{
    const uint32_t code = 0x03000838u;
    uint32_t taskId = 0;
    bool after = false;
    // Drops what was printed so far, so the texts searched for below must come from this
    // exception.
    sim_uart_clear_output();
    EXPECT_EQ(SIM_STOP_HALTED, run_task([&] {
        (void)KRX_ErrHandle(OS_ERR_KERNEL_FILE, OS_ERR_KERNEL_LINE, code, 0, nullptr);
        after = true;
    }, 5, &taskId));
    EXPECT_FALSE(after) << "a fatal report does not return to its caller";

    // No test hook is registered here, so g_seen stays empty and the record is read from the
    // kernel's memory.
    const ExcInfo &info = record();
    EXPECT_EQ(OS_EXCEPT_FATALERROR, info.uwExcCause);
    EXPECT_EQ(OS_EXC_THREAD_TASK, info.uwThreadType);
    EXPECT_EQ(taskId, info.uwThreadID);
    EXPECT_EQ(code, info.stRegInfo.auwR[0]) << "r0 of the supervisor call";
    EXPECT_EQ(0u, g_uwExcPendingFatalErr) << "the pending code is taken";
    EXPECT_EQ(OS_EXCEPT_FATALERROR, g_pstCdaInfoAddr->ucExcCause);
    bool inRing = false;
    // Looks through the whole ring, as the test does not depend on which slot the code landed in.
    for (const KrxCdaErrSlot &slot : g_pstCdaInfoAddr->astErr) {
        inRing = inRing || slot.uwCode == code;
    }
    EXPECT_TRUE(inRing) << "the code stays in the error ring";

    // "trace:cda": a first exception, the record as region 7, the stack of the
    // task as the last region.
    const uint8_t *buf = cda();
    ASSERT_NE(nullptr, buf);
    EXPECT_EQ(0u, word(buf, 0));
    EXPECT_EQ(0u, memcmp(buf + word(buf, 4 + 8 * 7), &info, sizeof(ExcInfo)));
    // The address word of region 21, the last one, is at byte 176. It holds the saved SP rounded
    // down to 16 bytes.
    EXPECT_EQ(info.uwSP & ~15u, word(buf, 4 + 8 * 21 + 4));

    char head[128];
    snprintf(head, sizeof(head), "fatal error 0x%08x (exception cause 6) while task %u 'faulty' ran; reboot", code,
             taskId);
    // Position 0 means that the report begins with this text; merely containing it would not be
    // enough.
    EXPECT_EQ(0u, sim_halt_report().find(head)) << sim_halt_report();
    const std::string out = sim_uart_output();
    EXPECT_NE(std::string::npos, out.find("Enter exception hook")) << out;
    EXPECT_NE(std::string::npos, out.find("ExcCause : 6")) << out;
}

// Both rounds resume after the abort, which allows a second exception in the same boot with a
// different trace area.
TEST_F(Exceptions, RegionsThatDoNotFitAreSkipped)
{
    // An event trace larger than what is left of the buffer.
    alignas(16) static uint8_t traceBuf[16 + 0x8000];
    // The area has 0x8010 bytes, more than the whole buffer, so it cannot fit at any offset.
    TraceInitParam tp = {(uint32_t)(uintptr_t)traceBuf, sizeof(traceBuf)};
    ASSERT_EQ(0u, osTraceRegister(&tp));
    ASSERT_EQ(0u, osTraceInit());
    ASSERT_EQ(0u, KRX_ExcRegHook(test_hook));
    g_hookAction = [](ExcInfo *) { return 0u; };
    auto abortAndCheck = [this](const char *what) {
        ASSERT_EQ(SIM_STOP_CONDITION, run_task([] {
            ExcRegInfo f;
            exc_host_frame_init(&f);
            (void)exc_host_inject(OS_EXCEPT_DATA_ABORT, &f);
        })) << what;
        const uint8_t *buf = cda();
        EXPECT_EQ(0u, word(buf, 4 + 8 * 17 + 4)) << what << ": trace area address 0";
        // Skipping does not move the offset, so regions 17 and 18 carry the same one, and region
        // 18 is still copied.
        EXPECT_EQ(word(buf, 4 + 8 * 17), word(buf, 4 + 8 * 18)) << what << ": the next region starts at the same offset";
        EXPECT_EQ((uint32_t)(uintptr_t)KRX_GetOsVersion(), word(buf, 4 + 8 * 18 + 4)) << what;
    };
    abortAndCheck("one byte too large");
    // A size whose sum with the offset passes 32 bits is as far out of reach.
    static uint32_t hugeArea[2];
    // Two words, address and size, in the form the info block's trace field points to. Static,
    // because that field keeps the address.
    hugeArea[0] = (uint32_t)(uintptr_t)traceBuf;
    // Added to an offset of, say, 0x1000 this gives 0xf00 in 32 bits, which would seem to fit
    // below 0x8000. The size must therefore be rejected without relying on the wrapped sum.
    hugeArea[1] = 0xffffff00u;
    g_pstCdaInfoAddr->uwTraceArea = (uint32_t)(uintptr_t)hugeArea;
    abortAndCheck("a size near 4 GB");
}

TEST_F(Exceptions, InterfaceErrorsAndAddresses)
{
    uint32_t a;
    EXPECT_EQ(OS_ERRNO_EXC_PTR_NULL, KRX_ExcGetBufInfo(&a, nullptr));
    EXPECT_EQ(OS_ERRNO_EXC_PTR_NULL, KRX_ExcGetBufInfo(nullptr, &a));
    EXPECT_EQ(OS_ERRNO_EXC_HOOK_NULL, KRX_ExcRegHook(nullptr));
    // The address ends in 2, so it is not on a word boundary and the buffer is refused.
    ExcModConfig bad = {0, 0xc16f8002u, 0x8000};
    EXPECT_EQ(OS_ERRNO_EXC_BUF_NOT_ALIGN, osExcRegister(&bad));
    EXPECT_EQ((uint32_t)(uintptr_t)&osExcHandleEntry, KRX_ExcEntryGet());
    EXPECT_NE(0u, KRX_ExcGetVectorTable());
    EXPECT_EQ((uint32_t)(uintptr_t)&g_uwCurNestCount, g_pstCdaInfoAddr->uwExcNestCnt);
    EXPECT_EQ(&g_uwCurNestCount, g_puwExcNestFlag) << "the print prefix reads the same count";
    ExcRegInfo f;
    // Injection refuses this cause with all bits set; supervisor calls enter through
    // exc_host_svc_fatal, as the FatalErrors tests do.
    EXPECT_EQ(0xffffffffu, exc_host_inject(OS_EXCEPT_SWI, &f)) << "a supervisor call has its own entry";
}

// Receives the raw characters, including the 0 that ends a text, so the test can see where one
// text stops and the next begins.
std::vector<uint32_t> g_channel;
uint32_t capture_channel(uint32_t ch)
{
    g_channel.push_back(ch);
    return 0;
}

// The register block is one printed text: the character channel marks the
// end of a text with a 0, and none falls inside the block.
TEST_F(Exceptions, RegisterBlockIsPrintedAsOneText)
{
    // A record filled by hand is enough, since printing needs no exception to have happened. The
    // zeroed fields give the expected PC of 0.
    ExcInfo info;
    memset(&info, 0, sizeof(info));
    info.uwExcCause = OS_EXCEPT_DATA_ABORT;
    info.uwNestCnt = 1;
    for (uint32_t r = 0; r < 13; r++) {
        info.stRegInfo.auwR[r] = 0x1000u + r;
    }
    info.stRegInfo.uwCPSR = 0x13;
    g_channel.clear();
    // The board's own channel hook is kept and put back right after printing, so capture_channel
    // takes in nothing but this output.
    KrxSendChrHookFunc board = g_pfnSendChr2ChlHook;
    ASSERT_EQ(0u, KRX_SendChrToChlHookReg(capture_channel));
    KRX_ExcInfoPrintf(&info);
    (void)KRX_SendChrToChlHookReg(board);
    std::string text;
    for (uint32_t c : g_channel) {
        text += (c == 0) ? '|' : (char)c;   // '|' stands for an end-of-text 0
    }
    const size_t from = text.find("Regs Info:");
    ASSERT_NE(std::string::npos, from) << text;
    const size_t end = text.find('|', from);
    ASSERT_NE(std::string::npos, end) << text;
    // Cuts from the heading to the first end mark. If a 0 fell inside the register block, the PC
    // and CPSR lines would be missing from the cut and the last check would fail.
    const std::string block = text.substr(from, end - from);
    // Lines on the character channel end in \r\n, unlike those in the host report, which the other
    // tests match with \n alone.
    EXPECT_NE(std::string::npos, block.find("  R3 : 0x00001003\r\n  R4  : 0x00001004")) << block;
    EXPECT_NE(std::string::npos, block.find("PC : 0x00000000\r\n  CPSR: 0x00000013\r\n")) << block;
}

// A real fault of the host process, not an injected one, must pass through the same hook and
// record. The hook answers with step over, yet the run halts.
TEST_F(Exceptions, HostFaultInFirmwareCodeIsADataAbort)
{
    ASSERT_EQ(0u, KRX_ExcRegHook(test_hook));
    g_hookAction = [](ExcInfo *) { return OS_EXC_HOOK_STEP_OVER; };
    // Signal catching is switched on just for this run and off again before the checks, so a fault
    // in the test code itself is not taken for a firmware exception.
    exc_host_catch_signals(true);
    EXPECT_EQ(SIM_STOP_HALTED, run_task([] { *reinterpret_cast<volatile uint32_t *>(0x10) = 1; }));
    exc_host_catch_signals(false);
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(OS_EXCEPT_DATA_ABORT, g_seen[0].uwExcCause);
    // The fault address register holds the address the task wrote to, 0x10.
    EXPECT_EQ(0x10u, g_seen[0].stRegInfo.uwDFAR);
    EXPECT_NE(std::string::npos, sim_halt_report().find("host fault")) << sim_halt_report();
}

}  // namespace
