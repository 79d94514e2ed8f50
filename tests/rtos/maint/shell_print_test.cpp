// The shell's print routine: the line prefix on platform kind 0 (with the
// print-prefix hook's part), cut lines and bad formats. The text it keeps
// before the character channel exists is covered by the start-up variants.
#include <cstring>

#include "rtos/krx_config.h"
#include "rtos/krx_hook.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "rtos/krx_print.h"
#include "rtos/krx_task.h"
#include "rtos/maint/krx_shell.h"
#include "support/firmware.h"

namespace {

std::string g_out;
uint32_t capture(uint32_t ch)
{
    if (ch != 0) {
        g_out += (char)ch;
    }
    return 0;
}

uint32_t hook_text(char *buf, uint8_t *, uint32_t useHook)
{
    strcpy(buf, useHook != 0 ? "<shell>" : "<plain>");
    return 0;
}

uint32_t hook_value(char *, uint8_t *, uint32_t)
{
    return 0xabcdu;
}

using ShellPrint = BootedFirmware;

TEST_F(ShellPrint, PrefixOnPlatformKindZeroOnly)
{
    struct Case {
        const char *what;
        uint32_t kind;
        KrxPrintPrefixFunc hook;   // installed before the case (none can be removed)
        const char *line;
    };
    const Case cases[] = {
        {"kind 1", 1, nullptr, "v=7\r\n"},
        {"kind 0: the task's prefix", 0, nullptr, "[TASK:shp]v=7\r\n"},
        {"kind 0: the hook's text, use-hook flag set", 0, hook_text, "<shell>[TASK:shp]v=7\r\n"},
        {"kind 0: the hook's result", 0, hook_value, "[0x0000abcd][TASK:shp]v=7\r\n"},
        {"kind 1 ignores the hook", 1, hook_text, "v=7\r\n"},
    };
    ASSERT_EQ(0u, KRX_SendChrToChlHookReg(capture));
    std::vector<std::string> got;
    std::vector<int> results;
    bool done = false;
    spawn("shp", 20, [&] {
        for (const Case &c : cases) {
            (void)KRX_PlatFormReg(c.kind);
            if (c.hook != nullptr) {
                (void)KRX_PrintPrefixRegHook(c.hook);
            }
            g_out.clear();
            results.push_back(KRX_Printf("v=%d\n", 7));
            got.push_back(g_out);
        }
        (void)KRX_PlatFormReg(1);
        done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }, 5));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        EXPECT_EQ(cases[i].line, got[i]) << cases[i].what;
        EXPECT_EQ(4, results[i]) << cases[i].what << ": the prefix is not counted";
    }
}

TEST_F(ShellPrint, CutLineIsStillSentAndBadFormatSendsNothing)
{
    ASSERT_EQ(0u, KRX_SendChrToChlHookReg(capture));
    g_out.clear();
    const std::string longText(400, 'x');
    EXPECT_EQ(-1, KRX_Printf("%s", longText.c_str()));
    // Once the shell agent runs, the line reaches the console through it.
    run_until([] { return g_out.size() >= 320; }, 100);
    EXPECT_EQ(std::string(320, 'x'), g_out) << "cut to 320 characters";
    g_out.clear();
    EXPECT_EQ(-1, KRX_Printf(nullptr));
    EXPECT_EQ("", g_out);
}

}  // namespace
