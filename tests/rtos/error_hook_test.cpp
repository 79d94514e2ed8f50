// Error report, error ring, last-error words and the hook registry.
#include <cstring>
#include <string>
#include <vector>

#include "rtos/fake_kernel_base.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"

namespace {

// Tests error reporting and the hook registry on a fake kernel. A report carrying the kernel's
// file and line marks enters the error ring, sets the last-error word of the caller's context and
// reaches the registered hook; a fatal one then traps into the supervisor call. The registry tests
// reserve slots, run osHookInit and only then add hooks, because the slot counts are fixed by the
// init. The hooks and the change handler log their calls in global lists, from which order and
// arguments are checked.
#define KERNEL_REPORT(code) KRX_ErrHandle(OS_ERR_KERNEL_FILE, OS_ERR_KERNEL_LINE, (code), 0, nullptr)

TEST(KrxErrCodeTest, Fields)
{
    // A code has its severity in the top byte, 02 for error and 03 for fatal, the module in the
    // middle and the number in the low byte: 0x0300080d is fatal, module OS_MID_TSK, number 0xd.
    EXPECT_EQ(KRX_ERRNO_ERROR(OS_MID_TSK, 7), 0x02000807u);
    EXPECT_EQ(KRX_ERRNO_FATAL(OS_MID_TSK, 0xd), 0x0300080du);
    EXPECT_EQ(KRX_ERR_SEVERITY(0x0300080du), KRX_ERR_SEV_FATAL);
    EXPECT_EQ(KRX_ERR_MODULE(0x02001604u), static_cast<uint32_t>(OS_MID_HOOK));
    EXPECT_EQ(KRX_ERR_NUMBER(0x02001604u), 4u);
}

class KrxErrTest : public Pt0Fixture {};

TEST_F(KrxErrTest, RingKeepsTheFirstReportAndCyclesTheOtherEight)
{
    KrxCdaInfo *cda = g_pstCdaInfoAddr;
    // Report 1 takes slot 0 and stays there. Reports 2 to 9 fill slots 1 to 8, and report 10 wraps
    // round to slot 1, overwriting report 2.
    for (uint32_t i = 1; i <= 10; i++) {
        g_fake.tick = 0x100000000ull * 7 + 1000 + i;  // only the low word is kept
        EXPECT_EQ(KERNEL_REPORT(0x02000100u + i), 0u);
    }
    EXPECT_EQ(cda->astErr[0].uwCode, 0x02000101u) << "first report";
    EXPECT_EQ(cda->astErr[0].uwTick, 1001u);
    EXPECT_EQ(cda->astErr[1].uwCode, 0x0200010au) << "tenth report";
    EXPECT_EQ(cda->astErr[1].uwTick, 1010u);
    for (uint32_t slot = 2; slot <= 8; slot++) {
        EXPECT_EQ(cda->astErr[slot].uwCode, 0x02000101u + slot) << "slot " << slot;
    }
    // The index names the slot to be written next, so it stands at 2 after the tenth report went
    // to slot 1.
    EXPECT_EQ(cda->uwErrIndex, 2u);
    EXPECT_EQ(g_fake.lockDepth, 0);
}

TEST_F(KrxErrTest, OnlyKernelReportsAreRecordedButTheHookSeesAll)
{
    struct Seen { std::string file; uint32_t line, code, len; void *para; };
    // Static so that the lambda needs no capture; one with a capture would not convert to the
    // hook's function pointer type.
    static std::vector<Seen> seen;
    ASSERT_EQ(KRX_ErrRegHook([](const char *f, uint32_t l, uint32_t c, uint32_t n, void *p) {
                  seen.push_back({f, l, c, n, p});
              }), 0u);
    uint32_t para = 42;
    EXPECT_EQ(KRX_ErrHandle("board.cpp", 77, 0x03000001u, 4, &para), 0u);
    // An untouched index and an empty slot 0 show that a report with a foreign file name leaves no
    // trace in the ring.
    EXPECT_EQ(g_pstCdaInfoAddr->uwErrIndex, 0u) << "not recorded";
    EXPECT_EQ(g_pstCdaInfoAddr->astErr[0].uwCode, 0u);
    EXPECT_TRUE(g_fake.svcCodes.empty()) << "a fatal code outside the kernel does not stop the system";
    EXPECT_EQ(KERNEL_REPORT(0x02000f07u), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].file, "board.cpp");
    EXPECT_EQ(seen[0].line, 77u);
    EXPECT_EQ(seen[0].code, 0x03000001u);
    EXPECT_EQ(seen[0].len, 4u);
    // The hook gets the caller's own pointer, not a copy of the data, so it is valid only as long
    // as the caller's variable.
    EXPECT_EQ(seen[0].para, &para);
    EXPECT_EQ(seen[1].file, "os_unspecific_file");
    EXPECT_EQ(seen[1].line, 0xa1b2c3f8u);
    EXPECT_EQ(g_pstCdaInfoAddr->astErr[0].uwCode, 0x02000f07u);

    // One error hook at a time; removing it makes room for another.
    EXPECT_EQ(KRX_ErrRegHook([](const char *, uint32_t, uint32_t, uint32_t, void *) {}), OS_ERRNO_HOOK_FULL);
    EXPECT_EQ(KRX_ErrRegHook(nullptr), 0u);
    EXPECT_EQ(KERNEL_REPORT(0x02000f07u), 0u);
    // The count stays at 2 although a third report was made, so the removed hook was not called.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(KrxErrTest, LastErrorFollowsTheCallersContext)
{
    uint32_t taskWord = 0;
    uint32_t swiWord = 0;
    // Tells the fake where the task and software interrupt contexts keep their last-error words.
    g_fake.taskErrWord = &taskWord;
    g_fake.swiErrWord = &swiWord;
    struct Case { uint32_t type; uint32_t code; uint32_t *word; };
    // Type 2 uses the task's word and type 1 the software interrupt's; types 0 and 3 share the
    // word in the kernel record. Those two come last so that the checks after the loop can show
    // they left the other words alone.
    const Case cases[] = {
        {2, 0x02000807u, &taskWord},
        {1, 0x02000905u, &swiWord},
        {0, 0x02001410u, &g_pstCdaInfoAddr->uwLastError},
        {3, 0x02000b03u, &g_pstCdaInfoAddr->uwLastError},
    };
    for (const Case &c : cases) {
        g_fake.threadType = c.type;
        KERNEL_REPORT(c.code);
        EXPECT_EQ(*c.word, c.code) << "thread type " << c.type;
        EXPECT_EQ(KRX_GetLastError(), c.code) << "thread type " << c.type;
    }
    EXPECT_EQ(taskWord, 0x02000807u) << "other contexts leave the task's word alone";
    EXPECT_EQ(swiWord, 0x02000905u);
    // A task context without a task block falls back to the kernel record.
    g_fake.threadType = 2;
    g_fake.taskErrWord = nullptr;
    KERNEL_REPORT(0x02000111u);
    EXPECT_EQ(g_pstCdaInfoAddr->uwLastError, 0x02000111u);
}

TEST_F(KrxErrTest, FatalKernelReportEntersTheSupervisorCall)
{
    static std::vector<uint32_t> traced;
    // Appends three values per call, so the length of the list also shows how often the trace
    // function ran.
    g_pfnTraceErrRecord = [](uint32_t type, uint32_t code, uint32_t arg) {
        traced.insert(traced.end(), {type, code, arg});
    };
    // An ordinary error comes first to show that it neither traps nor gets traced; it also takes
    // slot 0, which is why the fatal code is looked for in slot 1.
    KERNEL_REPORT(0x02000807u);
    EXPECT_TRUE(g_fake.svcCodes.empty());
    EXPECT_TRUE(traced.empty());
    KERNEL_REPORT(0x03001404u);
    ASSERT_EQ(g_fake.svcCodes, std::vector<uint32_t>{0x03001404u});
    EXPECT_EQ(g_fake.pendingAtSvc, 0x03001404u) << "pending code stored before the trap";
    EXPECT_EQ(traced, (std::vector<uint32_t>{10, 0x03001404u, 0}));
    EXPECT_EQ(g_pstCdaInfoAddr->astErr[1].uwCode, 0x03001404u) << "the fatal code stays in the ring";
    EXPECT_EQ(g_fake.lockDepth, 0) << "the trap is taken with the lock released";
    // The pointer is global, so leaving it set would let later reports in the same process be
    // traced into this test's list.
    g_pfnTraceErrRecord = nullptr;
}

// Uses no fixture because the kernel record must not exist yet. It resets nothing itself, so it
// relies on starting with no error hook registered and an empty list of supervisor calls.
TEST(KrxErrNoRecordTest, ReportsBeforeTheKernelRecordExist)
{
    static int hookCalls = 0;
    ASSERT_EQ(KRX_ErrRegHook([](const char *, uint32_t, uint32_t, uint32_t, void *) { hookCalls++; }), 0u);
    EXPECT_EQ(KERNEL_REPORT(0x02000102u), 0u);
    EXPECT_EQ(hookCalls, 1);
    // The report above reached the hook but had no record to store its code in, so the last error
    // reads 0.
    EXPECT_EQ(KRX_GetLastError(), 0u);
    EXPECT_EQ(os_ErrInit(), 0u);
    EXPECT_EQ(KERNEL_REPORT(0x03000001u), 0u);
    EXPECT_EQ(g_fake.svcCodes, std::vector<uint32_t>{0x03000001u});
    EXPECT_EQ(g_fake.lockDepth, 0);
}

// ---- Hook registry ----------------------------------------------------------------------

std::vector<std::string> g_calls;
// These hooks log a distinct tag, and their arguments where they have some, so that one list shows
// which ran and in what order: H0a called with 54 leaves "a54".
void H0a(uint32_t n) { g_calls.push_back("a" + std::to_string(n)); }
void H0b(uint32_t n) { g_calls.push_back("b" + std::to_string(n)); }
void H6(uint32_t o, uint32_t n) { g_calls.push_back("sw" + std::to_string(o) + ">" + std::to_string(n)); }
void I1() { g_calls.push_back("i1"); }
void I2() { g_calls.push_back("i2"); }
void I3() { g_calls.push_back("i3"); }
void I4() { g_calls.push_back("i4"); }

std::vector<std::pair<uint32_t, uintptr_t>> g_chg;
uint32_t g_chgResult = 0;
// Logs a change of a hook kind and answers with g_chgResult; a nonzero answer refuses the change.
uint32_t Chg(uint32_t kind, uintptr_t arg)
{
    g_chg.emplace_back(kind, arg);
    return g_chgResult;
}

// The firmware's configuration: one slot each for kinds 0 and 1 (hook
// configuration) and one of kind 6 (OS adapter layer), plus three idle slots
// for the ordering tests.
class KrxHookTest : public Pt0Fixture {
protected:
    void SetUp() override
    {
        Pt0Fixture::SetUp();
        // The entries are slot counts indexed by hook kind, so this asks for one slot each of
        // kinds 0 and 1.
        KrxHookModInfo cfg = {{1, 1, 0, 0, 0, 0, 0, 0, 0}};
        // Reservations from several callers are gathered before osHookInit allocates the slots;
        // once it has run, osMhookReserve refuses.
        ASSERT_EQ(osMhookReserve(OS_HOOK_TSK_SWITCH, 1), 0u);
        ASSERT_EQ(osHookRegister(&cfg), 0u);
        ASSERT_EQ(osMhookReserve(OS_HOOK_IDLE, 3), 0u);
        ASSERT_EQ(osHookInit(), 0u);
        for (uint32_t k = 0; k < OS_HOOK_TYPE_NUM; k++) {
            ASSERT_EQ(osHookChgHandlerReg(k, Chg), 0u);
        }
    }
};

TEST_F(KrxHookTest, FirmwareSlotCounts)
{
    EXPECT_EQ(KRX_HookAdd(0, H0a), 0u);
    // Kind 0 has a single slot and it is taken, yet the result is "existed", not "full": the
    // search for a duplicate comes first.
    EXPECT_EQ(KRX_HookAdd(0, H0a), OS_ERRNO_HOOK_EXISTED);
    EXPECT_EQ(KRX_HookAdd(0, H0b), OS_ERRNO_HOOK_FULL);
    EXPECT_EQ(KRX_HookAdd(1, H0b), 0u);
    EXPECT_EQ(KRX_HookAdd(4, H0a), OS_ERRNO_HOOK_NOT_CFG);
    EXPECT_EQ(KRX_HookAdd(6, H6), 0u);
    // The public call ends at kind 8. Kinds above it are out of range here even where the internal
    // calls know them.
    EXPECT_EQ(KRX_HookAdd(9, I1), OS_ERRNO_HOOK_TYPE_INVALID);
    // The cast picks one overload; a bare nullptr would fit several function types.
    EXPECT_EQ(KRX_HookAdd(0, static_cast<KrxHookFunc>(nullptr)), OS_ERRNO_HOOK_PTR_NULL);
    EXPECT_EQ(KRX_HookDel(0, H0b), OS_ERRNO_HOOK_NOT_EXISTED);
    EXPECT_EQ(KRX_HookDel(4, H0b), OS_ERRNO_HOOK_NOT_CFG);
    EXPECT_EQ(KRX_HookDel(16, H0b), OS_ERRNO_HOOK_TYPE_INVALID);
    EXPECT_EQ(osMhookCount(0), 1u);
    EXPECT_EQ(osMhookCount(4), 0u);

    osMhookCall1(OS_HOOK_HWI_ENTRY, 54);
    osMhookCall1(OS_HOOK_HWI_EXIT, 54);
    osMhookCall2(OS_HOOK_TSK_SWITCH, 16, 36);
    osMhookCall1(OS_HOOK_TSK_CREATE, 17);  // no slots: nothing happens
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a54", "b54", "sw16>36"}));

    // Kernel modules use the internal calls with kinds above 8.
    EXPECT_EQ(osMhookAdd(OS_HOOK_TICK_ENTRY, reinterpret_cast<uintptr_t>(I1)), OS_ERRNO_HOOK_NOT_CFG);
    EXPECT_EQ(osMhookAdd(12, reinterpret_cast<uintptr_t>(I1)), OS_ERRNO_HOOK_TYPE_INVALID);
    EXPECT_EQ(osMhookReserve(OS_HOOK_IDLE, 1), OS_ERRNO_HOOK_NOT_CFG) << "reservations end with the init";
}

TEST_F(KrxHookTest, ChangeHandlersSeeFirstAddAndLastDelete)
{
    EXPECT_EQ(KRX_HookAdd(7, I1), 0u);
    EXPECT_EQ(KRX_HookAdd(7, I2), 0u);
    EXPECT_EQ(KRX_HookDel(7, I1), 0u);
    EXPECT_EQ(KRX_HookDel(7, I2), 0u);
    using P = std::pair<uint32_t, uintptr_t>;
    // Four changes but two notices: 0 when the first hook arrives and 1 when the last one leaves.
    // Adding I2 and deleting I1 changed nothing in whether the kind is in use.
    EXPECT_EQ(g_chg, (std::vector<P>{{7, 0}, {7, 1}}));

    // A refusing handler keeps the registry as it was and its code is returned.
    g_chg.clear();
    g_chgResult = 0x02001499u;
    EXPECT_EQ(KRX_HookAdd(0, H0a), 0x02001499u);
    EXPECT_EQ(osMhookCount(0), 0u);
    g_chgResult = 0;
    EXPECT_EQ(KRX_HookAdd(0, H0a), 0u);
    g_chgResult = 0x02001498u;
    EXPECT_EQ(KRX_HookDel(0, H0a), 0x02001498u);
    EXPECT_EQ(osMhookCount(0), 1u);
    g_chgResult = 0;
    EXPECT_EQ(KRX_HookDel(0, H0a), 0u) << "deleting the last kind-0 hook switches the entry back";
    // The log also holds the refused attempts: refused add, accepted add, refused delete, accepted
    // delete. The handler is therefore asked before the registry changes.
    EXPECT_EQ(g_chg, (std::vector<P>{{0, 0}, {0, 0}, {0, 1}, {0, 1}}));
}

TEST_F(KrxHookTest, SlotReuseAndShrinking)
{
    // Empties the log and calls the idle hooks once, so the result shows the current slot order.
    auto run = [] {
        g_calls.clear();
        osMhookCall0(OS_HOOK_IDLE);
        return g_calls;
    };
    using V = std::vector<std::string>;
    ASSERT_EQ(KRX_HookAdd(7, I1), 0u);
    ASSERT_EQ(KRX_HookAdd(7, I2), 0u);
    ASSERT_EQ(KRX_HookAdd(7, I3), 0u);
    EXPECT_EQ(KRX_HookAdd(7, I4), OS_ERRNO_HOOK_FULL);
    EXPECT_EQ(run(), (V{"i1", "i2", "i3"}));

    // The freed slot keeps its place and is skipped on calls, so I3 does not move down.
    EXPECT_EQ(KRX_HookDel(7, I2), 0u);      // middle slot marked freed
    EXPECT_EQ(run(), (V{"i1", "i3"}));
    EXPECT_EQ(KRX_HookAdd(7, I4), 0u);      // takes the freed slot
    EXPECT_EQ(run(), (V{"i1", "i4", "i3"}));

    EXPECT_EQ(KRX_HookDel(7, I4), 0u);      // freed again
    // With slot 1 already freed, removing the last entry leaves I1 alone in the list. The next two
    // adds then go to slots 1 and 2, giving i1, i3, i2; had slot 1 been reused on its own, the
    // order could differ.
    EXPECT_EQ(KRX_HookDel(7, I3), 0u);      // last slot: the list shrinks over slot 2
    EXPECT_EQ(run(), (V{"i1"}));
    EXPECT_EQ(KRX_HookAdd(7, I3), 0u);
    EXPECT_EQ(KRX_HookAdd(7, I2), 0u);
    EXPECT_EQ(run(), (V{"i1", "i3", "i2"}));
    EXPECT_EQ(osMhookCount(7), 3u);
    // All three slots are in use again, and the duplicate is still reported ahead of the lack of
    // room.
    EXPECT_EQ(KRX_HookAdd(7, I3), OS_ERRNO_HOOK_EXISTED);
    EXPECT_EQ(g_fake.lockDepth, 0);
}

TEST_F(KrxHookTest, SingleHooks)
{
    using P = std::pair<uint32_t, uintptr_t>;
    uintptr_t h = reinterpret_cast<uintptr_t>(I1);
    EXPECT_EQ(osShookReg(11, h), OS_ERRNO_HOOK_TYPE_INVALID);
    EXPECT_EQ(osShookReg(17, h), OS_ERRNO_HOOK_TYPE_INVALID);
    EXPECT_EQ(osShookReg(OS_HOOK_CPUP_WARN, 0), 0u) << "removing nothing";
    EXPECT_EQ(osShookReg(OS_HOOK_CPUP_WARN, h), 0u);
    EXPECT_EQ(osShookGet(OS_HOOK_CPUP_WARN), h);
    // An occupied single hook is not replaced. It must first be cleared with 0, as the next line
    // does.
    EXPECT_EQ(osShookReg(OS_HOOK_CPUP_WARN, reinterpret_cast<uintptr_t>(I2)), OS_ERRNO_HOOK_FULL);
    EXPECT_EQ(osShookReg(OS_HOOK_CPUP_WARN, 0), 0u);
    EXPECT_EQ(osShookGet(OS_HOOK_CPUP_WARN), 0u);
    // For a single hook the handler gets the hook's address on registering and 1 on removal.
    // Removing nothing and the refused second hook caused no notice.
    EXPECT_EQ(g_chg, (std::vector<P>{{13, h}, {13, 1}}));

    EXPECT_EQ(KRX_IdlePrefixHookAdd(nullptr), OS_ERRNO_IDLE_PREFIX_HOOK_NULL);
    EXPECT_EQ(KRX_IdlePrefixHookAdd(I2), 0u);
    EXPECT_EQ(osShookGet(OS_HOOK_IDLE_PREFIX), reinterpret_cast<uintptr_t>(I2));
    EXPECT_EQ(KRX_PrintPrefixRegHook(nullptr), OS_ERRNO_PRINT_PREFIX_HOOK_NULL);
    KrxPrintPrefixFunc pp = [](char *, uint8_t *, uint32_t) -> uint32_t { return 0; };
    EXPECT_EQ(KRX_PrintPrefixRegHook(pp), 0u);
    EXPECT_EQ(g_pfnPrintPrefixHook, pp);
}

TEST(KrxHookInitTest, NoMemoryForTheSlots)
{
    // Partition 0 does not exist yet.
    ASSERT_EQ(osMhookReserve(OS_HOOK_HWI_ENTRY, 1), 0u);
    EXPECT_EQ(osHookInit(), OS_ERRNO_HOOK_NO_MEMORY);
    // After the failed init the kind has no slots, so adding is refused instead of writing to
    // missing storage.
    EXPECT_EQ(KRX_HookAdd(0, H0a), OS_ERRNO_HOOK_NOT_CFG);
    // Single hooks need no init.
    EXPECT_EQ(KRX_IdlePrefixHookAdd(I1), 0u);
}

TEST(KrxHookInitTest, NoSlotsAllocatesNothing)
{
    // With nothing reserved there is nothing to allocate, so the init succeeds even without a
    // memory partition, and calling a kind that has no slots does nothing.
    EXPECT_EQ(osHookInit(), 0u);
    EXPECT_EQ(KRX_HookAdd(0, H0a), OS_ERRNO_HOOK_NOT_CFG);
    osMhookCall1(0, 1);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
