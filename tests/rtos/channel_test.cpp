// Character channel, line prefix and the RTOS printf.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtos/fake_kernel_print.h"
#include "rtos/krx_config.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_print.h"

namespace {

// Drives the character channel and the printf built on it against a fake kernel, and compares what
// reaches a recording hook with exact character lists. A test starts from a reset fake, installs
// the hook where output is expected, sets the globals that describe platform and execution
// context, then prints. Output gathers in g_chl and reported errors in g_fake.errors, so a test
// with several phases clears them in between. The prefix tests call osMakePrefix directly and also
// check that the fake interrupt lock is released again.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { FakeKernelReset(); }
    void Install() { ASSERT_EQ(KRX_SendChrToChlHookReg(FakeChlHook), 0u); }
    // Widens plain ASCII text to the 32-bit values the hook records. The closing 0 is added by
    // default because a non-empty string goes out with a NUL at its end: "kept" gives five values.
    static std::vector<uint32_t> Chars(const std::string &s, bool end = true)
    {
        std::vector<uint32_t> v(s.begin(), s.end());
        if (end) {
            v.push_back(0);
        }
        return v;
    }
};

TEST_F(ChannelTest, HookRegistrationAndMissingHook)
{
    EXPECT_EQ(KRX_SendChrToChlHookReg(nullptr), OS_ERRNO_CHL_HOOK_NULL);
    EXPECT_EQ(osUartSendString("x"), OS_ERRNO_CHL_NO_HOOK);
    EXPECT_EQ(osSetChrToDisplay('x'), OS_ERRNO_CHL_NO_HOOK);
    // With no hook installed either, the null string decides the result, so that check comes
    // first.
    EXPECT_EQ(osUartSendString(nullptr), OS_ERRNO_CHL_STR_NULL);
    // Before the board registers its hook printf fails and nothing is kept.
    EXPECT_EQ(krx_printf("lost\n"), -1);
    // One entry, although two direct sends failed before: those return their code without
    // reporting it, while printf reports and returns -1.
    EXPECT_EQ(g_fake.errors, std::vector<uint32_t>{OS_ERRNO_CHL_NO_HOOK});
    Install();
    EXPECT_EQ(krx_printf("kept"), 4);
    EXPECT_EQ(g_chl, Chars("kept"));
}

TEST_F(ChannelTest, LineEndsBecomeCrLfAndEachStringEndsWithNul)
{
    Install();
    // Each CR or LF is expanded on its own, so "\r\n" yields two CR LF pairs. The byte 0xff must
    // arrive without sign extension, and an empty string sends nothing, not even the NUL.
    struct {
        const char *in;
        std::vector<uint32_t> out;
    } cases[] = {
        {"a\nb", {'a', 0x0d, 0x0a, 'b', 0}},
        {"\r", {0x0d, 0x0a, 0}},
        {"\r\n", {0x0d, 0x0a, 0x0d, 0x0a, 0}},
        {"\xff", {0xff, 0}},
        {"", {}},
    };
    for (const auto &c : cases) {
        g_chl.clear();
        EXPECT_EQ(osUartSendString(c.in), 0u);
        EXPECT_EQ(g_chl, c.out) << c.in;
    }
    g_chl.clear();
    EXPECT_EQ(osSetChrToDisplay('\n'), 0u);
    // A single character gets the CR LF expansion but no closing NUL.
    EXPECT_EQ(g_chl, (std::vector<uint32_t>{0x0d, 0x0a}));
}

TEST_F(ChannelTest, PrintfOnThisBoardHasNoPrefix)
{
    Install();
    g_enPlatFormFlag = 1;
    g_vuwUniFlag = OS_FLG_BGD_ACTIVE;   // in a task
    // The result counts the formatted text "x=5\n", 4 characters; the channel gets 6 values after
    // the line end is expanded and the NUL added.
    EXPECT_EQ(krx_printf("x=%d\n", 5), 4);
    EXPECT_EQ(g_chl, (std::vector<uint32_t>{'x', '=', '5', 0x0d, 0x0a, 0}));
    // Building a prefix takes the lock once, so a count of 0 shows that step was never entered.
    EXPECT_EQ(g_fake.lockCalls, 0u);
    EXPECT_TRUE(g_fake.errors.empty());
}

TEST_F(ChannelTest, PrintfCutsTheLineAt321AndStillSendsIt)
{
    Install();
    std::string text(400, 'a');
    // The result is -1 although the first 320 characters do go out, so a caller can't take -1 to
    // mean that nothing was printed.
    EXPECT_EQ(krx_printf("%s", text.c_str()), -1);
    EXPECT_EQ(g_chl, Chars(std::string(320, 'a')));
    EXPECT_EQ(g_fake.errors, std::vector<uint32_t>{OS_ERRNO_PRINT_TRUNCATED});

    g_chl.clear();
    g_fake.errors.clear();
    // 320 characters is the longest text that passes uncut.
    EXPECT_EQ(krx_printf("%s", std::string(320, 'b').c_str()), 320);
    EXPECT_EQ(g_chl, Chars(std::string(320, 'b')));
    EXPECT_TRUE(g_fake.errors.empty());

    EXPECT_EQ(krx_printf(nullptr), -1);
    EXPECT_EQ(g_fake.errors, std::vector<uint32_t>{OS_ERRNO_PRINT_PARA_INVALID});
}

TEST_F(ChannelTest, PrintfWithPlatformKindZeroAddsTheContextPrefix)
{
    Install();
    g_enPlatFormFlag = 0;
    g_vuwUniFlag = OS_FLG_BGD_ACTIVE;
    g_fake.taskName = "abcdefghijklmno";   // the longest name, 15 characters
    // Both parts at their limit: the prefix is 6 + 15 + 1 = 22 characters and the text 320. The
    // prefix neither shortens the text nor counts in the result.
    std::string text(320, 't');
    EXPECT_EQ(krx_printf("%s", text.c_str()), 320);
    EXPECT_EQ(g_chl, Chars("[TASK:abcdefghijklmno]" + text));
    EXPECT_EQ(g_fake.lockDepth, 0);

    // A failing task lookup is reported and nothing is sent.
    g_chl.clear();
    g_fake.taskSelfErr = 0x02000807;
    EXPECT_EQ(krx_printf("x"), -1);
    EXPECT_TRUE(g_chl.empty());
    EXPECT_EQ(g_fake.errors, std::vector<uint32_t>{0x02000807u});
    EXPECT_EQ(g_fake.lockDepth, 0);
}

TEST_F(ChannelTest, PrefixFollowsTheContext)
{
    // The rows fix the order of precedence: a nonzero exception count wins over every state flag,
    // a hardware interrupt over the tick, and tick or switch hook over a software interrupt. The
    // shell's name must match in full to be left out, and longer task names are cut to 15
    // characters.
    struct {
        uint32_t state;
        uint32_t excNest;
        const char *task;
        const char *prefix;
    } cases[] = {
        {0, 0, "worker", ""},                                   // before multitasking
        {OS_FLG_BGD_ACTIVE, 0, "worker", "[TASK:worker]"},
        {OS_FLG_BGD_ACTIVE, 1, "worker", "[EXC]"},
        {0, 2, "worker", "[EXC]"},
        {OS_FLG_BGD_ACTIVE | OS_FLG_HWI_ACTIVE | OS_FLG_TICK_ACTIVE, 0, "worker", "[HWI]"},
        {OS_FLG_BGD_ACTIVE | OS_FLG_TICK_ACTIVE, 0, "worker", "[SYS]"},
        {OS_FLG_BGD_ACTIVE | OS_FLG_SWITCH_HOOK | OS_FLG_SWI_ACTIVE, 0, "worker", "[SYS]"},
        {OS_FLG_BGD_ACTIVE | OS_FLG_SWI_ACTIVE, 0, "worker", ""},
        {OS_FLG_BGD_ACTIVE, 0, "ShellAgent", ""},
        {OS_FLG_BGD_ACTIVE, 0, "ShellAgentX", "[TASK:ShellAgentX]"},
        {OS_FLG_BGD_ACTIVE, 0, "a-name-longer-than-15", "[TASK:a-name-longer-t]"},
    };
    for (const auto &c : cases) {
        FakeKernelReset();
        g_vuwUniFlag = c.state;
        g_uwCurNestCount = c.excNest;
        g_fake.taskName = c.task;
        char buf[OS_PRINT_PREFIX_BUF_MIN];
        // The filler makes the rows with an empty prefix fail unless osMakePrefix writes the
        // terminating NUL itself; 0xff in len does the same for the length.
        memset(buf, 0x5a, sizeof(buf));
        uint8_t len = 0xff;
        EXPECT_EQ(osMakePrefix(buf, &len, 0), 0u);
        EXPECT_STREQ(buf, c.prefix) << c.state << " " << c.task;
        EXPECT_EQ(len, strlen(c.prefix));
        EXPECT_EQ(g_fake.lockDepth, 0);
        EXPECT_EQ(g_fake.lockCalls, 1u);
    }
    // Before the exception module points the prefix at its count there is none to read.
    FakeKernelReset();
    g_vuwUniFlag = OS_FLG_BGD_ACTIVE;
    g_uwCurNestCount = 1;
    // With the pointer null the count of 1 is ignored, so the task prefix appears where "[EXC]"
    // would otherwise stand.
    g_puwExcNestFlag = nullptr;
    {
        char buf[OS_PRINT_PREFIX_BUF_MIN];
        uint8_t len = 0xff;
        EXPECT_EQ(osMakePrefix(buf, &len, 0), 0u);
        EXPECT_STREQ(buf, "[TASK:worker]");
    }
    // Errors of the task lookup are returned with the lock released.
    FakeKernelReset();
    g_vuwUniFlag = OS_FLG_BGD_ACTIVE;
    g_fake.taskNameErr = 0x02000808;
    char buf[OS_PRINT_PREFIX_BUF_MIN];
    uint8_t len;
    EXPECT_EQ(osMakePrefix(buf, &len, 0), 0x02000808u);
    EXPECT_EQ(g_fake.lockDepth, 0);
}

int s_hookLockDepth;
std::string s_hookText;
uint32_t s_hookResult;
// Stands in for a board's prefix hook, steered through the variables above because a plain
// function pointer carries no state. The copy has no bound, so the buffer handed in must hold the
// longest text used, 100 characters and the NUL.
uint32_t PrefixHook(char *buf, uint8_t *, uint32_t useHook)
{
    s_hookLockDepth = g_fake.lockDepth;
    EXPECT_EQ(useHook, 1u);
    strcpy(buf, s_hookText.c_str());
    return s_hookResult;
}

TEST_F(ChannelTest, PrefixHookContributesAtMost64Characters)
{
    // A hook that returns nonzero has its result shown in hex, as in the second row. The third row
    // keeps 64 of 100 characters, and with the 13 of "[TASK:worker]" the length is 77.
    struct {
        std::string text;
        uint32_t result;
        std::string prefix;
    } cases[] = {
        {"<cpu0>", 0, "<cpu0>[TASK:worker]"},
        {"", 0xbeef, "[0x0000beef][TASK:worker]"},
        {std::string(100, 'h'), 0, std::string(64, 'h') + "[TASK:worker]"},
    };
    for (const auto &c : cases) {
        FakeKernelReset();
        g_vuwUniFlag = OS_FLG_BGD_ACTIVE;
        g_pfnPrintPrefixHook = PrefixHook;
        s_hookText = c.text;
        s_hookResult = c.result;
        // Cleared for each row so that a depth left by the row before can't satisfy the check
        // below.
        s_hookLockDepth = 0;
        char buf[160];
        uint8_t len = 0;
        EXPECT_EQ(osMakePrefix(buf, &len, 1), 0u);
        EXPECT_EQ(std::string(buf), c.prefix);
        EXPECT_EQ(len, c.prefix.size());
        EXPECT_EQ(s_hookLockDepth, 1) << "hook called without the interrupt lock";
    }
    // Without the use-hook flag the hook is not called.
    FakeKernelReset();
    g_vuwUniFlag = OS_FLG_BGD_ACTIVE;
    g_pfnPrintPrefixHook = PrefixHook;
    s_hookText = "never";
    char buf[64];
    uint8_t len;
    EXPECT_EQ(osMakePrefix(buf, &len, 0), 0u);
    EXPECT_STREQ(buf, "[TASK:worker]");
}

}  // namespace
