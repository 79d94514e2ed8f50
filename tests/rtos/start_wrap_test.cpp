// Start-up variants, arranged by replacing start-up steps at link time
// (--wrap): a failing module init and its start-up trace line, a board
// without an exception hook, and the optional monitors and event trace
// registered at start-up. Each test case picks its variant before it boots.
#include <algorithm>
#include <cstring>

#include "rtos/arch/host/exc_host.h"
#include "rtos/krx_config.h"
#include "rtos/krx_event.h"
#include "rtos/krx_exc.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_monitor.h"
#include "rtos/krx_msg.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"
#include "rtos/krx_record.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "rtos/krx_tick.h"
#include "rtos/krx_trace.h"
#include "rtos/maint/krx_shell.h"
#include "support/firmware.h"

namespace {

enum Variant {
    NORMAL, FAIL_SEM_INIT, FAIL_BOARD_DRIVER, NO_EXC_HOOK, MONITORS, EARLY_PRINT, EARLY_PRINT_WITH_CHANNEL, STACK_AREA,
    WAITS_BEFORE_START, DELAY_BEFORE_START, MUTEX_BEFORE_START, IDS_BEFORE_START
};
Variant g_variant = NORMAL;
bool g_kindZero = false;
std::string g_out;

uint32_t capture_chr(uint32_t ch)
{
    if (ch != 0) {
        g_out += (char)ch;
    }
    return 0;
}

alignas(16) uint8_t g_traceBuf[16 + 256 * 16];
// Results of the shell prints made before the board's driver hook.
std::vector<int> g_earlyResults;

}  // namespace

uint32_t real_sem_init(void) __asm__("__real__Z9osSemInitv");
uint32_t wrap_sem_init(void) __asm__("__wrap__Z9osSemInitv");
// Results of the waiting calls made by start-up code (WAITS_BEFORE_START).
std::vector<uint32_t> g_startWaits;

uint32_t wrap_sem_init(void)
{
    if (g_variant == WAITS_BEFORE_START) {
        // The task module is up, no task has run: the caller is start-up code.
        uint32_t got = 0xdead;
        g_startWaits.push_back(KRX_EventRead(0x1, OS_EVENT_ANY | OS_EVENT_NOWAIT, 0, &got));
        g_startWaits.push_back(KRX_EventRead(0x1, OS_EVENT_ALL | OS_EVENT_WAIT, 5, &got));
        g_startWaits.push_back(KRX_EventRead(0x1, OS_EVENT_ANY | OS_EVENT_WAIT, OS_EVENT_WAIT_FOREVER, &got));
        g_startWaits.push_back(got);
        g_startWaits.push_back(KRX_MsgQRecv(nullptr, nullptr, nullptr, 0, OS_MSG_NO_WAIT));
    }
    if (g_variant == FAIL_SEM_INIT) {
        return 0x02000f00u;
    }
    uint32_t ret = real_sem_init();
    if (g_variant == WAITS_BEFORE_START) {
        // Taken at once: the start-up code holds it (as its mutexes) and gives it back.
        uint32_t free = 0, empty = 0;
        g_startWaits.push_back(KRX_SemCreate(1, &free));
        g_startWaits.push_back(KRX_SemPend(free, 5));
        g_startWaits.push_back(KRX_SemPost(free));
        // Would wait: refused as a pend outside a task.
        g_startWaits.push_back(KRX_SemCreate(0, &empty));
        g_startWaits.push_back(KRX_SemPend(empty, 5));
        g_startWaits.push_back(KRX_SemPend(empty, OS_SEM_WAIT_FOREVER));
        g_startWaits.push_back(KRX_FsemPend(1));
        g_startWaits.push_back(KRX_SemDelete(free));
        g_startWaits.push_back(KRX_SemDelete(empty));
    }
    if (g_variant == MUTEX_BEFORE_START) {
        // A free mutex is taken at once by start-up code and given back; taken
        // again, it is deleted while held.
        uint32_t m = 0xffffffffu;
        g_startWaits.push_back(KRX_SemBCreate(1, &m, OS_SEM_MODE_PRIOR));
        g_startWaits.push_back(KRX_SemPend(m, OS_SEM_WAIT_FOREVER));
        g_startWaits.push_back(KRX_SemPost(m));
        g_startWaits.push_back(KRX_SemPend(m, OS_SEM_NO_WAIT));
        g_startWaits.push_back(KRX_SemDelete(m));
    }
    if (g_variant == IDS_BEFORE_START) {
        // No idle task exists yet: 0xffffffff names no task at all.
        g_startWaits.push_back(KRX_TaskDelete(0xffffffffu));
        g_startWaits.push_back(KRX_TaskSuspend(0xffffffffu));
        g_startWaits.push_back(KRX_TaskPrioritySet(0xffffffffu, 10));
    }
    if (g_variant == DELAY_BEFORE_START) {
        g_startWaits.push_back(KRX_TaskDelay(0));
        g_startWaits.push_back(KRX_TaskDelay(3));
    }
    return ret;
}

// The task-stack area of the STACK_AREA variant: its start is not 16-aligned.
alignas(16) uint8_t g_stackArea[96 * 1024 + 32];
constexpr uint32_t kAreaSlack = 8;

uint32_t real_tsk_register(const TskModConfig *) __asm__("__real__Z13osTskRegisterPK12TskModConfig");
uint32_t wrap_tsk_register(const TskModConfig *) __asm__("__wrap__Z13osTskRegisterPK12TskModConfig");
uint32_t wrap_tsk_register(const TskModConfig *cfg)
{
    if (g_variant != STACK_AREA) {
        return real_tsk_register(cfg);
    }
    TskModConfig withArea = *cfg;
    withArea.uwStackAreaAddr = (uint32_t)(uintptr_t)g_stackArea + kAreaSlack;
    withArea.uwStackAreaSize = (uint32_t)sizeof(g_stackArea) - kAreaSlack;
    return real_tsk_register(&withArea);
}

uint32_t real_drv_init(void) __asm__("__real__Z15KRX_HardDrvInitv");
uint32_t wrap_drv_init(void) __asm__("__wrap__Z15KRX_HardDrvInitv");
uint32_t wrap_drv_init(void)
{
    if (g_variant == EARLY_PRINT) {
        // No character channel yet: the shell's print routine keeps the text.
        g_earlyResults.push_back(KRX_Printf("early %s %d\n", "line", 1));
        g_earlyResults.push_back(KRX_Printf("second\n"));
        // Longer than a console line: the early buffer still has room for it.
        g_earlyResults.push_back(KRX_Printf("%s\n", std::string(399, 'b').c_str()));
        const std::string filler(300, 'a');
        for (int i = 0; i < 13; i++) {
            g_earlyResults.push_back(KRX_Printf("%s\n", filler.c_str()));
        }
        // After a cut line, lines that fit are still kept, up to a full buffer.
        g_earlyResults.push_back(KRX_Printf("x\n"));
        g_earlyResults.push_back(KRX_Printf("%s\n", std::string(60, 'c').c_str()));
        g_earlyResults.push_back(KRX_Printf("%s\n", filler.c_str()));
    }
    if (g_variant == EARLY_PRINT_WITH_CHANNEL) {
        g_earlyResults.push_back(KRX_Printf("kept before the channel\n"));
    }
    uint32_t ret = real_drv_init();
    // From here on the test reads the character channel.
    (void)KRX_SendChrToChlHookReg(capture_chr);
    if (g_variant == EARLY_PRINT_WITH_CHANNEL) {
        // The memory module has not started yet: still the early buffer.
        g_earlyResults.push_back(KRX_Printf("printed with the channel\n"));
    }
    if (g_kindZero) {
        (void)KRX_PlatFormReg(0);
    }
    return g_variant == FAIL_BOARD_DRIVER ? 0xffffffffu : ret;
}

// Platform kind 0 comes only with the board's driver hook, after the register
// steps: the MMU module took no map, and the board's start-up code keeps the
// MMU. Its init runs as on the kind the register step saw.
uint32_t real_mmu_init(void) __asm__("__real__Z9osMmuInitv");
uint32_t wrap_mmu_init(void) __asm__("__wrap__Z9osMmuInitv");
uint32_t wrap_mmu_init(void)
{
    if (!g_kindZero) {
        return real_mmu_init();
    }
    const uint32_t kind = g_enPlatFormFlag;
    g_enPlatFormFlag = 1;
    const uint32_t ret = real_mmu_init();
    g_enPlatFormFlag = kind;
    return ret;
}

uint32_t real_exc_reg_hook(ExcProcFunc) __asm__("__real__Z14KRX_ExcRegHookPFjP7ExcInfoE");
uint32_t wrap_exc_reg_hook(ExcProcFunc) __asm__("__wrap__Z14KRX_ExcRegHookPFjP7ExcInfoE");
uint32_t wrap_exc_reg_hook(ExcProcFunc hook)
{
    return g_variant == NO_EXC_HOOK ? 0u : real_exc_reg_hook(hook);
}

uint32_t real_yad_register(void) __asm__("__real__Z20osYadAdapterRegisterv");
uint32_t wrap_yad_register(void) __asm__("__wrap__Z20osYadAdapterRegisterv");
uint32_t wrap_yad_register(void)
{
    uint32_t ret = real_yad_register();
    if (ret == 0 && g_variant == MONITORS) {
        static const TskMonOverrunCfg overrun = {10, OS_TSKMON_HANDLE_SUSPEND};
        static const TskMonStrvationCfg starvation = {10};
        ret = osTskMonRegister(&overrun, &starvation);
        if (ret == 0) {
            ret = osStkMonRegister();
        }
        TraceInitParam tp = {(uint32_t)(uintptr_t)g_traceBuf, sizeof(g_traceBuf)};
        if (ret == 0) {
            ret = osTraceRegister(&tp);
        }
    }
    return ret;
}

namespace {

// ---- a failing start-up -------------------------------------------------------------------

struct FailCase {
    const char *name;
    Variant variant;
    bool kindZero;
    uint32_t code;
    std::vector<std::string> lines;   // expected in the output, in this order
    uint32_t position;
};

class FailingStartUp : public ::testing::TestWithParam<FailCase> {};

TEST_P(FailingStartUp, PrintsItsStartUpTraceLine)
{
    const FailCase &c = GetParam();
    g_variant = c.variant;
    g_kindZero = c.kindZero;
    g_out.clear();
    ASSERT_TRUE(fw_reset_board());
    EXPECT_EQ(SIM_STOP_HALTED, sim_run_for(100000000ull));
    char halt[64];
    snprintf(halt, sizeof(halt), "main returned 0x%08x", c.code);
    EXPECT_EQ(halt, sim_halt_report());
    size_t at = 0;
    for (const std::string &line : c.lines) {
        size_t found = g_out.find(line, at);
        EXPECT_NE(std::string::npos, found) << "'" << line << "' after offset " << at << " in:\n" << g_out;
        if (found != std::string::npos) {
            at = found + line.size();
        }
    }
    if (!c.kindZero) {
        EXPECT_EQ(std::string::npos, g_out.find("Init Entry")) << "platform kind 1 prints only the failure";
    }
    EXPECT_TRUE(g_out.size() >= 10 && g_out.compare(g_out.size() - 10, 10, c.lines.back().substr(
                                                                              c.lines.back().size() - 10)) == 0)
        << "no line end after the code:\n"
        << g_out;
    EXPECT_EQ(c.code, stSysInitTraceInfo.uwErrNo);
    EXPECT_EQ(c.position, stSysInitTraceInfo.uwPosition);
    EXPECT_EQ(0u, stSysInitTraceInfo.auwInitDone[0] & (1u << OS_MID_SEM)) << "the failed step has no end record";
    EXPECT_TRUE(fw_unmodelled_accesses());
}

INSTANTIATE_TEST_SUITE_P(
    Variants, FailingStartUp,
    ::testing::Values(
        FailCase{"SemaphoreInitKindOne", FAIL_SEM_INIT, false, 0x02000f00u,
                 {"Sem Init Exit, Init Fail!\r\n ErrNO:0x02000f00"}, (10u << 16) | OS_MID_SEM},
        FailCase{"SemaphoreInitKindZero", FAIL_SEM_INIT, true, 0x02000f00u,
                 {"Harddrv Init Exit, Init OK!\r\n", "Mem Init Entry\r\n", "Mem Init Exit, Init OK!\r\n",
                  "Exc Init Entry\r\n", "Cpup Init Exit, Init OK!\r\n", "CpupWarn Init Entry\r\n",
                  "Sem Init Entry\r\n", "Sem Init Exit, Init Fail!\r\n ErrNO:0x02000f00"},
                 (10u << 16) | OS_MID_SEM},
        FailCase{"BoardDriverHookMinusOne", FAIL_BOARD_DRIVER, false, 0xffffffffu,
                 {"Unknown Init Exit, Init Fail!\r\n ErrNO:0xffffffff"}, (11u << 16) | OS_MID_HARDDRV}),
    [](const ::testing::TestParamInfo<FailCase> &i) { return std::string(i.param.name); });

// ---- platform kind 0: the banner at start-up ---------------------------------------------------

class KindZeroStartUp : public BootedFirmware {
protected:
    void SetUp() override
    {
        g_variant = NORMAL;
        g_kindZero = true;
        g_out.clear();
        BootedFirmware::SetUp();
    }
};

TEST_F(KindZeroStartUp, BannerIsPrintedBeforeMultitaskingWithoutAPrefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = g_out.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(g_out.substr(at, end - at));
    }
    size_t first = 0;
    while (first < lines.size() && lines[first].size() != 68u) {
        first++;
    }
    ASSERT_GE(first, 1u) << g_out;
    ASSERT_LE(first + 36u, lines.size() - 1u) << g_out;
    EXPECT_EQ("", lines[first - 1]);
    for (size_t i = first; i < first + 28u; i++) {
        EXPECT_EQ(std::string::npos, lines[i].find_first_not_of(",:+39@AB ")) << i << ": " << lines[i];
        EXPECT_EQ(68u, lines[i].size()) << i;
    }
    EXPECT_EQ(std::string(68, ' '), lines[first + 28u]);
    for (size_t i = first + 29u; i < first + 36u; i++) {
        EXPECT_EQ(std::string::npos, lines[i].find_first_not_of("MBA@39+:, ")) << i << ": " << lines[i];
        EXPECT_EQ(68u, lines[i].size()) << i;
    }
    EXPECT_EQ("", lines[first + 36u]);
    // The start-up trace lines came before it.
    const std::string before = g_out.substr(0, g_out.find(lines[first]));
    EXPECT_NE(std::string::npos, before.find("Sem Init Exit, Init OK!\r\n")) << before;
}

// ---- shell text printed before the character channel existed ---------------------------------

class EarlyShellPrint : public BootedFirmware {
protected:
    void SetUp() override
    {
        g_variant = EARLY_PRINT;
        g_out.clear();
        BootedFirmware::SetUp();
    }
};

TEST_F(EarlyShellPrint, IsSentOnceTheChannelExistsAndWhatDoesNotFitIsCut)
{
    // 4 KB (with the terminator) hold the two short lines, the line of 400
    // characters and 12 lines of 301; the 13th comes back cut (-1) and leaves
    // the fill offset where it was, so the lines after it are kept until the
    // buffer is full; after that a line adds nothing and answers 0.
    std::vector<int> expect = {13, 7, 400};
    for (int i = 0; i < 13; i++) {
        expect.push_back(i < 12 ? 301 : -1);
    }
    expect.push_back(2);
    expect.push_back(61);
    expect.push_back(0);
    EXPECT_EQ(expect, g_earlyResults);
    std::string sent = "early line 1\r\nsecond\r\n" + std::string(399, 'b') + "\r\n";
    for (int i = 0; i < 12; i++) {
        sent += std::string(300, 'a') + "\r\n";
    }
    sent += "x\r\n" + std::string(60, 'c') + "\r\n";
    EXPECT_EQ(0u, g_out.find(sent)) << "first on the channel, in order:\n" << g_out.substr(0, 200);
    EXPECT_EQ(std::string::npos, g_out.find(std::string(300, 'a'), sent.size())) << "nothing more of the cut lines";
    EXPECT_EQ(std::string::npos, g_out.find("aaaa", sent.size())) << "nothing of the line after the full buffer";
    // Partition 0 was then built over that area and the boot went on.
    EXPECT_TRUE(fw_idle_running());
}

// Until the memory module starts, shell text goes to the early buffer; once the
// character channel exists, the buffer goes out whole, in the order printed,
// and only once.
TEST(EarlyShellPrintWithChannel, TheBufferGoesOutOnceInOrder)
{
    g_variant = EARLY_PRINT_WITH_CHANNEL;
    g_out.clear();
    g_earlyResults.clear();
    ASSERT_TRUE(fw_reset_board());
    sim_run_until([] { return fw_idle_running(); }, 2000000000ull);
    ASSERT_TRUE(fw_idle_running()) << sim_halt_report();
    EXPECT_EQ((std::vector<int>{24, 25}), g_earlyResults);
    const std::string both = "kept before the channel\r\nprinted with the channel\r\n";
    EXPECT_NE(std::string::npos, g_out.find(both)) << g_out.substr(0, 300);
    EXPECT_EQ(1u, count_of(g_out, "kept before the channel")) << g_out.substr(0, 300);
    EXPECT_EQ(1u, count_of(g_out, "printed with the channel")) << g_out.substr(0, 300);
}

// ---- waiting calls made before multitasking ----------------------------------------------------

// Boots with the start-up variant `v` until the idle task runs.
void BootToIdle(Variant v)
{
    g_variant = v;
    g_startWaits.clear();
    ASSERT_TRUE(fw_reset_board());
    sim_run_until([] { return fw_idle_running(); }, 2000000000ull);
    ASSERT_TRUE(fw_idle_running()) << sim_halt_report();
}

// Start-up code runs in system context: an event read refuses at once, as a
// message receive does, and nothing waits on the block that stands for the
// running task before the first switch.
TEST(WaitsBeforeStart, AreRefusedAsSystemContextAndTheBootGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(BootToIdle(WAITS_BEFORE_START));
    const std::vector<uint32_t> expect = {
        OS_ERRNO_EVENT_READ_NOT_IN_TASK, OS_ERRNO_EVENT_READ_NOT_IN_TASK, OS_ERRNO_EVENT_READ_NOT_IN_TASK, 0xdeadu,
        OS_ERRNO_MSG_RECV_IN_INT,
        0, 0, 0,
        0, OS_ERRNO_SEM_PEND_INTERR, OS_ERRNO_SEM_PEND_INTERR, OS_ERRNO_FSEM_PEND_INTERR,
        0, 0};
    EXPECT_EQ(expect, g_startWaits);
    const TaskCB &spare = g_pstTskCBArray[g_uwTskMaxNum];
    EXPECT_EQ(0u, spare.uwEventMask) << "nothing stored in the spare block";
    EXPECT_EQ(0, spare.swFsemCount);
}

// Start-up code counts as a task for a pend that need not wait: a free mutex
// is taken and held on the list of the block that stands for the running task,
// given back, and deleted while held without staying on that list.
TEST(WaitsBeforeStart, AFreeMutexIsTakenGivenBackAndDeletedWhileHeld)
{
    ASSERT_NO_FATAL_FAILURE(BootToIdle(MUTEX_BEFORE_START));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 0}), g_startWaits);
    const TaskCB &spare = g_pstTskCBArray[g_uwTskMaxNum];
    EXPECT_TRUE(osListEmpty(&spare.stMutexList)) << "the deleted mutex left the holder's list";
}

// Before the idle task exists, the id it will take is no task: the calls that
// refuse the idle task answer as for any bad id.
TEST(WaitsBeforeStart, AnIdOfNoTaskIsABadIdBeforeTheIdleTaskExists)
{
    ASSERT_NO_FATAL_FAILURE(BootToIdle(IDS_BEFORE_START));
    EXPECT_EQ((std::vector<uint32_t>{OS_ERRNO_TSK_ID_INVALID, OS_ERRNO_TSK_ID_INVALID, OS_ERRNO_TSK_ID_INVALID}),
              g_startWaits);
    // Once it exists, the idle task is refused as such.
    EXPECT_EQ(OS_ERRNO_TSK_OPERATE_IDLE, KRX_TaskDelete(g_uwIdleTaskID));
}

// A delay of start-up code is a delay outside a task: the fatal report stops
// the system through the exception path (no delay list holds the spare block).
TEST(DelayBeforeStart, StopsWithTheFatalDelayOutsideATask)
{
    g_variant = DELAY_BEFORE_START;
    g_startWaits.clear();
    ASSERT_TRUE(fw_reset_board());
    EXPECT_EQ(SIM_STOP_HALTED, sim_run_for(2000000000ull));
    EXPECT_FALSE(fw_idle_running());
    // A yield finds no ready list at the spare block's priority; the delay does not return.
    EXPECT_EQ((std::vector<uint32_t>{OS_ERRNO_TSK_PRIOR_ERROR}), g_startWaits);
    ASSERT_NE(nullptr, g_pstCdaInfoAddr);
    EXPECT_EQ(OS_EXCEPT_FATALERROR, g_pstCdaInfoAddr->ucExcCause);
    bool inRing = false;
    for (const KrxCdaErrSlot &slot : g_pstCdaInfoAddr->astErr) {
        inRing = inRing || slot.uwCode == OS_ERRNO_TSK_DELAY_IN_INT;
    }
    EXPECT_TRUE(inRing);
}

// ---- task stacks from a task-stack area -----------------------------------------------------

class TaskStackArea : public BootedFirmware {
protected:
    void SetUp() override
    {
        g_variant = STACK_AREA;
        BootedFirmware::SetUp();
    }
    static uint32_t bottom(uint32_t id)
    {
        TaskInfo info;
        EXPECT_EQ(0u, KRX_TaskInfoGet(id, &info));
        return info.uwBottomOfStack;
    }
};

TEST_F(TaskStackArea, StacksAreCarvedFirstFitFromTheTopAndJoinAgainWhenFreed)
{
    const uint32_t areaStart = (uint32_t)(uintptr_t)g_stackArea + 16u;   // the start rounded up to 16
    const uint32_t areaEnd = (uint32_t)(uintptr_t)g_stackArea + (uint32_t)sizeof(g_stackArea);
    // Every task of the firmware has its stack in the area, the first at its top.
    uint16_t n = 21;
    uint32_t ids[21];
    ASSERT_EQ(0u, KRX_TaskIDList(&n, ids));
    uint32_t lowest = areaEnd;
    for (uint16_t i = 0; i < n; i++) {
        TaskInfo info;
        ASSERT_EQ(0u, KRX_TaskInfoGet(ids[i], &info));
        EXPECT_GE(info.uwBottomOfStack, areaStart) << info.acName;
        EXPECT_LE(info.uwBottomOfStack + info.uwStackSize, areaEnd) << info.acName;
        EXPECT_EQ(0u, info.uwBottomOfStack % 16u) << info.acName;
        lowest = std::min(lowest, info.uwBottomOfStack);
    }

    // Carved from the top of the free block below them, one after the other.
    uint32_t a, b, c;
    ASSERT_EQ(0u, create_only("a", 30, [] {}, &a, 1024));
    ASSERT_EQ(0u, create_only("b", 30, [] {}, &b, 1024));
    EXPECT_EQ(lowest - 1024u, bottom(a));
    EXPECT_EQ(bottom(a) - 1024u, bottom(b));
    // A freed stack between two in use stays a hole; the lowest block still
    // comes first in address order.
    ASSERT_EQ(0u, create_only("c", 30, [] {}, &c, 1024));
    ASSERT_EQ(0u, KRX_TaskDelete(b));
    uint32_t d;
    ASSERT_EQ(0u, create_only("d", 30, [] {}, &d, 1024));
    EXPECT_EQ(bottom(c) - 1024u, bottom(d));
    // Freed neighbours join: after a, c and d are gone, 4 KB are carved again
    // from the top where a was.
    ASSERT_EQ(0u, KRX_TaskDelete(a));
    ASSERT_EQ(0u, KRX_TaskDelete(c));
    ASSERT_EQ(0u, KRX_TaskDelete(d));
    uint32_t e;
    ASSERT_EQ(0u, create_only("e", 30, [] {}, &e, 4096));
    EXPECT_EQ(lowest - 4096u, bottom(e));
    // More than the area holds.
    uint32_t big;
    EXPECT_EQ(OS_ERRNO_TSK_NO_MEMORY, create_only("big", 30, [] {}, &big, 128u * 1024u));
    // A task created and run takes its stack from the area as well.
    uint32_t ran = spawn("ran", 20, [] { note("ran"); }, 0, 2048);
    run_ms(1);
    EXPECT_EQ((std::vector<std::string>{"ran"}), log);
    EXPECT_EQ(0u, KRX_TaskIDCheck(ran));
    uint32_t again;
    ASSERT_EQ(0u, create_only("again", 30, [] {}, &again, 2048));
    EXPECT_EQ(lowest - 4096u - 2048u, bottom(again)) << "the returned stack was carved again";
}

TEST(TaskStackAreaConfig, AnAreaBelow464BytesAfterAlignmentIsRefused)
{
    TskModConfig cfg = g_stTskModConfig;
    cfg.uwTskMaxNum = 20;
    cfg.uwStackAreaAddr = 0x1008;
    cfg.uwStackAreaSize = 464 + 8;   // 0x1010 .. 0x11e0: 464 bytes
    EXPECT_EQ(0u, osTskRegister(&cfg));
    cfg.uwStackAreaSize = 464 + 7;
    EXPECT_EQ(OS_ERRNO_TSK_STKAREA_TOO_SMALL, osTskRegister(&cfg));
    // The area's bounds are taken without wrapping: one that would run past
    // 4 GB must not become an area at address 0, and one that ends right at
    // 4 GB has an end of 0 in 32 bits, below its start.
    cfg.uwStackAreaAddr = 0xfffffff8u;
    cfg.uwStackAreaSize = 0x1000;
    EXPECT_EQ(OS_ERRNO_TSK_STKAREA_TOO_SMALL, osTskRegister(&cfg));
    cfg.uwStackAreaAddr = 0xfffff000u;
    cfg.uwStackAreaSize = 0x1000;
    EXPECT_EQ(OS_ERRNO_TSK_STKAREA_TOO_SMALL, osTskRegister(&cfg));
    cfg.uwStackAreaAddr = 0xffffe000u;
    EXPECT_EQ(0u, osTskRegister(&cfg));
}

// ---- a board without an exception hook ------------------------------------------------------

class NoExceptionHook : public BootedFirmware {
protected:
    void SetUp() override
    {
        g_variant = NO_EXC_HOOK;
        BootedFirmware::SetUp();
    }
};

TEST_F(NoExceptionHook, TheRecordIsPrintedAndTheRunStops)
{
    exc_host_report_clear();
    g_out.clear();
    bool after = false;
    spawn("faulty", 20, [&] {
        ExcRegInfo f;
        exc_host_frame_init(&f);
        f.auwR[0] = 0x11;
        f.uwPC = 0x8000;
        (void)exc_host_inject(OS_EXCEPT_DATA_ABORT, &f);
        after = true;
    });
    EXPECT_EQ(SIM_STOP_HALTED, run_ms(5));
    EXPECT_FALSE(after);
    EXPECT_NE(std::string::npos, sim_halt_report().find("reboot")) << sim_halt_report();
    const std::string &report = exc_host_report();
    EXPECT_EQ(0u, report.find("Count : 1\nRegs Info:\n  R0  : 0x00000011  R1 : 0x00000000\n")) << report;
    EXPECT_NE(std::string::npos, report.find("PC : 0x00008000\n  CPSR: 0x")) << report;
    EXPECT_NE(std::string::npos, report.find("\nException Type : OS_EXCEPT_DATA_ABORT\n")) << report;
    EXPECT_NE(std::string::npos, report.rfind("-------------------------------end-------------------------------\n"));
    // The same lines went through printf to the character channel, with CR LF.
    EXPECT_NE(std::string::npos, g_out.find("Exception Type : OS_EXCEPT_DATA_ABORT\r\n")) << g_out;
}

// ---- the monitors and the event trace, registered at start-up --------------------------------------

class Monitors : public BootedFirmware {
protected:
    void SetUp() override
    {
        g_variant = MONITORS;
        BootedFirmware::SetUp();
        reports.clear();
        ASSERT_EQ(0u, osTskMonInit());
        ASSERT_EQ(0u, osStkMonInit());
        ASSERT_EQ(0u, KRX_TskMonHookReg(&on_report));
    }

    static void on_report(TskMonHookInfo *info)
    {
        reports.push_back({info->uwTaskID, info->usKind, KRX_TickCountGet()});
        if (info->usKind == OS_TSKMON_KIND_OVERRUN) {
            excludeInOverrun = KRX_TskMonOverrunExclude(info->uwTaskID);
        }
    }

    struct Report {
        uint32_t task;
        uint16_t kind;
        uint64_t tick;
    };
    static std::vector<Report> reports;
    static uint32_t excludeInOverrun;
};

std::vector<Monitors::Report> Monitors::reports;
uint32_t Monitors::excludeInOverrun;

TEST_F(Monitors, OverrunningTaskIsReportedOnceSuspendedAndResumedWhenIdle)
{
    bool done = false;
    uint64_t started = 0;
    uint32_t hog = spawn("hog", 20, [&] {
        started = KRX_TickCountGet();
        KRX_DelayMs(14);   // no switch for 14 ticks
        done = true;
    });
    ASSERT_EQ(0u, KRX_TskMonOverrunInclude(hog));
    ASSERT_TRUE(run_until([&] { return (KRX_TaskStatusGet(hog) & OS_TSK_SUSPEND) != 0; }, 30));
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(hog, reports[0].task);
    EXPECT_EQ(OS_TSKMON_KIND_OVERRUN, reports[0].kind);
    EXPECT_EQ(started + 11, reports[0].tick) << "threshold 10: the 11th tick without a switch";
    EXPECT_EQ(OS_ERRNO_TSKMON_IN_OVERRUN, excludeInOverrun);
    EXPECT_TRUE(fw_idle_running() || run_until(fw_idle_running, 2));
    // The first tick after the idle task ran resumes it.
    ASSERT_TRUE(run_until([&] { return done; }, 30));
    EXPECT_EQ(1u, reports.size()) << "reported once";
}

TEST_F(Monitors, StarvedTaskIsReportedOnceUntilItRuns)
{
    uint32_t starved = spawn("starved", 30, [] { note("starved ran"); });
    ASSERT_EQ(0u, KRX_TskMonStrvationInclude(starved));
    spawn("hog", 20, [] { KRX_DelayMs(25); });
    run_ms(40);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(starved, reports[0].task);
    EXPECT_EQ(OS_TSKMON_KIND_STARVATION, reports[0].kind);
    EXPECT_EQ((std::vector<std::string>{"starved ran"}), log);
}

TEST_F(Monitors, TaskKeptWaitingWhileIdleRunsIsReportedStarved)
{
    uint64_t slept = 0;
    uint32_t sleeper = spawn("sleeper", 30, [&] {
        slept = KRX_TickCountGet();
        (void)KRX_TaskDelay(25);   // nothing else runs meanwhile: the idle task does
        note("sleeper woke");
    });
    ASSERT_EQ(0u, KRX_TskMonStrvationInclude(sleeper));
    ASSERT_TRUE(run_until([&] { return !log.empty(); }, 40));
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(sleeper, reports[0].task);
    EXPECT_EQ(OS_TSKMON_KIND_STARVATION, reports[0].kind);
    // The first tick after the switch to the idle task is the idle tick;
    // threshold 10: the 11th counted tick after it reports.
    EXPECT_EQ(slept + 12, reports[0].tick);
}

TEST_F(Monitors, IncludeAndExcludeChecks)
{
    uint32_t t = spawn("t", 30, [] { (void)KRX_TaskDelay(100); });
    struct Case {
        const char *what;
        uint32_t got, expect;
    };
    const Case cases[] = {
        {"include", KRX_TskMonOverrunInclude(t), 0},
        {"include twice", KRX_TskMonOverrunInclude(t), OS_ERRNO_TSKMON_OVERRUN_INCLUDED},
        {"exclude", KRX_TskMonOverrunExclude(t), 0},
        {"exclude twice", KRX_TskMonOverrunExclude(t), OS_ERRNO_TSKMON_OVERRUN_EXCLUDED},
        {"starvation include", KRX_TskMonStrvationInclude(t), 0},
        {"starvation include twice", KRX_TskMonStrvationInclude(t), OS_ERRNO_TSKMON_STRVATION_INCLUDED},
        {"starvation exclude", KRX_TskMonStrvationExclude(t), 0},
        {"starvation exclude twice", KRX_TskMonStrvationExclude(t), OS_ERRNO_TSKMON_STRVATION_EXCLUDED},
        {"the idle task", KRX_TskMonOverrunInclude(g_uwIdleTaskID), OS_ERRNO_TSK_OPERATE_IDLE},
        {"a bad id", KRX_TskMonOverrunInclude(0x7fff), OS_ERRNO_TSK_ID_INVALID},
        {"a free slot", KRX_TskMonStrvationInclude(g_uwTskBaseID + g_uwTskMaxNum - 1), OS_ERRNO_TSK_NOT_CREATED},
        {"all tasks", KRX_TskMonOverrunInclude(OS_TSKMON_ALL_TASK), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expect, c.got) << c.what;
    }
    // Including all again refuses nothing and restarts every count.
    TskMonInfo *rec = &m_stTskMonList[t - g_uwTskBaseID];
    rec->uwOverrunCnt = 7;
    EXPECT_EQ(0u, KRX_TskMonOverrunInclude(OS_TSKMON_ALL_TASK)) << "all tasks again";
    EXPECT_EQ(0u, rec->uwOverrunCnt);
    EXPECT_EQ(0u, KRX_TskMonOverrunExclude(OS_TSKMON_ALL_TASK)) << "exclude all";
    EXPECT_EQ(0u, rec->usFlags & OS_TSKMON_FLAG_OVERRUN);
}

TEST_F(Monitors, BrokenStackGuardStopsWithTheStackOverflowCode)
{
    uint32_t victim = spawn("victim", 20, [] {
        *reinterpret_cast<volatile uint32_t *>((uintptr_t)g_pRunningTask->uwStackBottom) = 0x12345678u;
        (void)KRX_TaskDelay(1);   // switched out with the guard broken
        note("not reached");
    });
    EXPECT_EQ(SIM_STOP_HALTED, run_ms(5));
    EXPECT_EQ(victim, g_uwStkMonTaskID);
    EXPECT_TRUE(log.empty());
    // Through the exception path the record carries cause 7 and the task.
    const std::string &report = sim_halt_report();
    EXPECT_TRUE(report.find("0x03002a04") != std::string::npos || report.find("reboot") != std::string::npos)
        << report;
}

// Registering a monitor answers 0 at any time, also once the hook places
// can no longer be reserved (the stack monitor's twin does the same).
TEST_F(Monitors, RegisteringAfterStartUpAnswersZero)
{
    const TskMonOverrunCfg overrun = {10, OS_TSKMON_HANDLE_SUSPEND};
    const TskMonStrvationCfg starvation = {10};
    EXPECT_EQ(0u, osTskMonRegister(&overrun, &starvation));
    EXPECT_EQ(0u, osStkMonRegister());
}

TEST_F(Monitors, SingleCoreBarrierReturnsAtOnce)
{
    // Not set up, the shared barrier has no reload value and is passed at
    // once; waiting does not set it up.
    KRX_WaitForAllCores();
    EXPECT_EQ(0u, g_vuwSyncInitPhase);
    EXPECT_EQ(0u, g_stSharedCoresBarrier.uwReload);
    // The barrier of a configuration without cores stays one to pass.
    const uint8_t cores = g_ucCoreNum;
    g_ucCoreNum = 0;
    ASSERT_EQ(0u, osMultiCoreSyncInit());
    EXPECT_EQ(0u, g_stSharedCoresBarrier.uwReload);
    KRX_WaitForAllCores();
    g_ucCoreNum = cores;
    g_vuwSyncInitPhase = 0;
    ASSERT_EQ(0u, osMultiCoreSyncInit());
    EXPECT_EQ(OS_SYNC_INIT_PHASE_DONE, g_vuwSyncInitPhase);
    EXPECT_EQ(1u, g_stSharedCoresBarrier.uwReload);
    KRX_WaitForAllCores();
    EXPECT_EQ(1u, g_stSharedCoresBarrier.uwCount) << "reloaded";
    SyncBarrier counting = {0, OS_SYNC_BARRIER_COUNT, 0, 1, 1};
    KRX_SyncBarrierWait(&counting);
    EXPECT_EQ(0xffffu, counting.usSense) << "sense inverted";
    SyncBarrier mask = {0, OS_SYNC_BARRIER_CORE_MASK, 0, 0x2, 0x2};   // core 0 not in the mask
    KRX_SyncBarrierWait(&mask);
    EXPECT_EQ(0x2u, mask.uwCount);
    KRX_SyncBarrierWait(nullptr);
}

TEST_F(Monitors, InterruptTraceAddsItsHooksOnceAndRecordsTheTick)
{
    ASSERT_EQ(0u, osTraceInit());
    uint32_t before = osMhookCount(OS_HOOK_HWI_ENTRY);
    ASSERT_EQ(0u, KRX_SysTraceEnable(OS_TRACE_SEL_HWI, 54));
    ASSERT_EQ(0u, KRX_SysTraceEnable(OS_TRACE_SEL_HWI, OS_TRACE_ID_ALL));
    EXPECT_EQ(before + 1, osMhookCount(OS_HOOK_HWI_ENTRY));
    EXPECT_EQ(before + 1, osMhookCount(OS_HOOK_HWI_EXIT));
    ASSERT_EQ(0u, KRX_SysTraceEnable(OS_TRACE_SEL_TSK, 0));
    spawn("short", 20, [] { (void)KRX_TaskDelay(1); });
    run_ms(3);
    ASSERT_EQ(0u, KRX_SysTraceDisable(OS_TRACE_SEL_HWI, OS_TRACE_ID_ALL));
    EXPECT_EQ(before, osMhookCount(OS_HOOK_HWI_ENTRY));
    const TraceCtrlHead *head = reinterpret_cast<const TraceCtrlHead *>(g_traceBuf);
    const TraceEventItem *items = reinterpret_cast<const TraceEventItem *>(g_traceBuf + 16);
    uint32_t tickEntries = 0, tickExits = 0, switches = 0;
    for (uint32_t i = 0; i < head->uwIndex; i++) {
        if (items[i].uwKind == OS_TRACE_KIND_HWI_ENTRY && items[i].uwData1 == 54) {
            tickEntries++;
        } else if (items[i].uwKind == OS_TRACE_KIND_HWI_EXIT && items[i].uwData1 == 54) {
            tickExits++;
        } else if (items[i].uwKind == OS_TRACE_KIND_TSK_SWITCH) {
            switches++;
        }
    }
    EXPECT_GE(tickEntries, 2u);
    EXPECT_EQ(tickEntries, tickExits);
    EXPECT_GE(switches, 2u) << "to the task and back to idle";
}

}  // namespace
