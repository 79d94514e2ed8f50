// The shell typed at through the UART model: values, commands, refused
// input, the line editor and the memory commands.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "rtos/arch/maint_port.h"
#include "rtos/arch/port.h"
#include "rtos/krx_config.h"
#include "rtos/krx_event.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_record.h"
#include "rtos/krx_task.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"
#include "rtos/maint/shell_console_fixture.h"
#include "sim/core/memory.h"

namespace {

using Shell = ShellConsole;

const char SYNTAX[] = "KRX Shell: syntax error.\n";

TEST_F(Shell, ValuesAndRefusedWords)
{
    struct Case {
        const char *line;
        std::string out;
    };
    const Case cases[] = {
        {"0x10", "value = 16 = 0x10\n->"},
        {"65", "value = 65 = 0x41 = 'A'\n->"},
        {"4294967295", "value = -1 = 0xffffffff\n->"},
        {"0xffffffff", "value = -1 = 0xffffffff\n->"},
        {"4294967296", std::string(SYNTAX) + "->"},
        {"0x100000000", std::string(SYNTAX) + "->"},
        {"08", std::string(SYNTAX) + "->"},
        {"12ab", std::string(SYNTAX) + "->"},
        {"#x", std::string(SYNTAX) + "->"},
        {"\"a#b\"", std::string(SYNTAX) + "->"},   // # splits words inside quotes too
        {"\"#\"", std::string(SYNTAX) + "->"},
        {"d 0x100,", std::string(SYNTAX) + "->"},
        {"help \"abc", std::string(SYNTAX) + "->"},
        {"nosuchsymbol", std::string(SYNTAX) + "->"},
        {"int", "KRX Shell: invalid identifier name.\n->"},
        {"osshellh 1,2,nosuchsymbol", "KRX Shell: unknown symbol name.\n->"},
        {"&osShellTAB", "KRX Shell: invalid lvalue in unary '&'.\n->"},
        {"ma 5", std::string(SYNTAX) + "->"},
        {"osSymNum 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "KRX Shell: too many parameters.\n->"},
        {"   ", "->"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.out, run_line(c.line)) << c.line;
    }
}

// The interpreter's parsing steps are shell functions of their own, and its
// quick-command table a variable: the symbol table lists them by name.
TEST_F(Shell, InterpreterStepsAndQuickCommandTableCanBeFoundByName)
{
    for (const char *name : {"osShellParsePara", "osShellParseNumPara", "osShellParseStrPara", "osShellParseSymPara",
                             "osShellAddVar"}) {
        SymbolRecord *rec = nullptr;
        EXPECT_EQ(0u, osSymFindByName(g_uwImageId, name, &rec)) << name;
        EXPECT_EQ(1u, osSymCheckFunc(rec)) << name;
    }
    SymbolRecord *table = nullptr;
    ASSERT_EQ(0u, osSymFindByName(g_uwImageId, "acQiuckCommand", &table));
    EXPECT_EQ(1u, osSymCheckVar(table));
    const char *names = (const char *)(uintptr_t)osSymGetAddr(table);
    EXPECT_STREQ("i", names);
    EXPECT_STREQ("taskSpawn", names + 3 * 20);
    EXPECT_STREQ("showmsg", names + 23 * 20);
}

TEST_F(Shell, SemicolonsRunAtMostTenCommandsThenOnePrompt)
{
    std::string line;
    std::string want;
    for (int i = 1; i <= 11; i++) {
        line += (i > 1 ? ";" : "") + std::to_string(i + 100);
        if (i <= 10) {
            char buf[64];
            snprintf(buf, sizeof(buf), "value = %d = 0x%x = '%c'\n", i + 100, i + 100, i + 100);
            want += buf;
        }
    }
    EXPECT_EQ(want + "->", run_line(line));
}

TEST_F(Shell, HelpListsTheCommandsAndTheirPages)
{
    std::string brief = run_line("help");
    size_t lines = count_of(brief, "\n");
    EXPECT_EQ(19u + 3u + 1u, lines) << brief;   // 22 commands and the returned value
    EXPECT_NE(std::string::npos, brief.find("showsem    semid                               Print Talmor system "
                                            "semaphore info.\n"));
    EXPECT_EQ(std::string::npos, brief.find("showqueue"));
    EXPECT_EQ("Module is closed,This command cannot be effective\nvalue = 0 = 0x0\n->",
              run_line("help showqueue"));
    EXPECT_EQ("Command paramater error!\nvalue = 0 = 0x0\n->", run_line("help \"nothing\""));
    // A show command entered in the table later opens its module; an index
    // past the table changes nothing.
    EXPECT_EQ(0u, osTargetShellShowCmdInit(2, osshellshowqueue));
    EXPECT_EQ(0u, osTargetShellShowCmdInit(10, osshellshowtimer));
    EXPECT_EQ(osshellshowqueue, g_apfnShowModCmd[2]);
    EXPECT_EQ(nullptr, g_apfnShowModCmd[5]);
    EXPECT_NE(std::string::npos, run_line("help").find("showqueue  ")) << run_line("help");
    EXPECT_EQ(0u, run_line("help showqueue").find("showqueue ")) << run_line("help showqueue");
    g_apfnShowModCmd[2] = nullptr;
    // Every show command the brief table lists has its page (showmsg's once
    // read a page that was not there).
    const std::string msg = run_line("help showmsg");
    EXPECT_EQ(0u, msg.rfind("showmsg    Print Talmor system message info.\nparameter: null\n"
                            "display:   TotalMsgNodeNum : total number of message node\n", 0))
        << msg;
    EXPECT_EQ(1u + 1u + 17u + 1u, count_of(msg, "\n")) << msg;
    EXPECT_NE(std::string::npos, msg.find("           Cache : signature indicated if message memory is cacheable\n"));
    EXPECT_EQ("h [n]      Print (or set) shell history\n"
              "parameter: n is null or 0,print shell history\n"
              "           n is a number[1-20],set number of history records\n"
              "display:   if n is null or 0,display history information,otherwise display if setting number of "
              "history records succeed\n"
              "value = 0 = 0x0\n->",
              run_line("help h"));
}

// What the symbol-table generator wrote beside this program: name, address,
// size, type per line.
std::vector<std::string> generated_names()
{
    std::ifstream f("/proc/self/exe");
    char path[4096] = {0};
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::vector<std::string> names;
    if (n <= 0) {
        return names;
    }
    std::ifstream list(std::string(path) + ".symtab.txt");
    std::string line;
    while (std::getline(list, line)) {
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

TEST_F(Shell, SymbolTableHoldsWhatTheGeneratorListed)
{
    std::vector<std::string> names = generated_names();
    ASSERT_GT(names.size(), 1000u);
    EXPECT_EQ(names.size(), osSymNum());
    for (const std::string &n : names) {
        uint32_t addr = 0;
        ASSERT_EQ(0u, KRX_SymFindAddrByName(n.c_str(), &addr)) << n;
        const char *back = nullptr;
        ASSERT_EQ(0u, KRX_SymFindNameByAddr(addr, &back)) << n;
    }
    // Functions reached by name from the shell, and the interfaces of the
    // shell's own modules.
    for (const char *called : {"osShellTAB", "osshellsublkup", "osshellhelp", "osshellm", "osshelld", "osSymNum",
                               "osLPRegister", "osLPInit", "osShellCpDword", "osShellGetVersionInfo",
                               "osTargetShellRigister", "osTargetShellGetTskMsgInfo", "osShellHelpNoPara",
                               "osShellHelpWithPara", "osShellPrintCommandHelp", "osShellPrintShowInfoHelp",
                               "osSprintf", "osGetChrToDisplay", "osGetFristChrToSetBuf", "osSetCmdHistorySize",
                               "osShellBackspaceCase", "osShellCleanChrCursorBack", "osShellCursorToLeft",
                               "osShellESCBackspaceCase", "osShellRecChrCase", "osShellReturnCase",
                               "osShellUpDownLeRiDeCase", "osShowCmdHistory", "osSubStr", "osTabStrMatch", "osTabUp",
                               "osShellAssignment", "osShellDelExcSpace", "osShellExcFunc", "osShellExcOne",
                               "osShellExcOneEx", "osShellGetValue", "osShellParseCmd", "osShellParsePara",
                               "osShellReference", "osAgentCoreRegister", "osAgentMsgDispatch", "osDebugRes",
                               "osResMsgToChannel", "osChannelFromSevMsgProc",
                               "osSvrMsgSubmit", "osSvrRegisterAgentInfo", "osSvrTargetShellMsgProc", "osCollectRes",
                               "osDebugReq", "osDebugReqEx", "osSvrCollectMsgProc", "osShellAddPayLoadMsgInfo",
                               "osShellGetHwiStatus", "osShellGetTmrMode", "osShellGetTmrState",
                               "osShellPoolSliceHandle", "osShellShowFscSlice", "osShellShowMsgInfo"}) {
        uint32_t addr = 0;
        if (std::string(called).rfind("osLP", 0) == 0) {
            continue;   // the live-patch loader is not part of the image yet
        }
        EXPECT_EQ(0u, KRX_SymFindAddrByName(called, &addr)) << called;
    }
    EXPECT_EQ(0u, run_line("osShellGetVersionInfo").find("App Version       : "));
    char buf[64];
    snprintf(buf, sizeof(buf), "SymbolTotalNum :%10u\n->", (unsigned)names.size());
    std::string out = run_line("lkup");
    EXPECT_EQ(std::string(buf).substr(0, 26), out.substr(0, 26));
}

TEST_F(Shell, VariablesMadeWithMaAreAssignedDumpedAndModified)
{
    EXPECT_EQ("New symbol 'x' added to symbol table.\n", run_line("ma x").substr(0, 38));
    // An equals sign is no separator: one comma beside it leaves two words.
    const struct {
        const char *line;
        const char *value;
    } commas[] = {{"x=6,", "value = 6 = 0x6"}, {"x,=7", "value = 7 = 0x7"}, {"x=,8", "value = 8 = 0x8"}};
    for (const auto &c : commas) {
        std::string out = run_line(c.line);
        EXPECT_NE(std::string::npos, out.find(c.value)) << c.line << ": " << out;
    }
    std::string assigned = run_line("x = 5");
    EXPECT_NE(std::string::npos, assigned.find("value = 5 = 0x5")) << assigned;
    std::string dump = run_line("d &x,1");
    EXPECT_NE(std::string::npos, dump.find("00000005 \n")) << dump;
    std::string m = type("m &x,4\r", "-");
    EXPECT_NE(std::string::npos, m.find(":  0x00000005-")) << m;
    std::string next = type("7\r", "-");
    EXPECT_NE(std::string::npos, next.find(":  0x00000000-")) << next;
    EXPECT_EQ("q\n->", type("q\r"));
    EXPECT_NE(std::string::npos, run_line("x").find("value = 7 = 0x7")) << "m wrote the value";
    EXPECT_NE(std::string::npos, run_line("fr x").find("Symbol 'x' remove from symbol table.\n"));
    EXPECT_EQ(std::string(SYNTAX) + "->", run_line("x"));
}

// A shell variable's whole name appears in the lines of `fr`, however long.
TEST_F(Shell, FrNamesAVariableWithItsWholeName)
{
    const std::string name = "v" + std::string(99, 'n');
    EXPECT_EQ(0u, run_line("ma " + name).find("New symbol '" + name + "' added to symbol table.\n"));
    const std::string out = run_line("fr " + name);
    EXPECT_EQ(0u, out.find("Symbol '" + name + "' remove from symbol table.\n")) << out;
}

TEST_F(Shell, MemoryCommandsRefuseAddressesOutsideFirmwareMemory)
{
    struct Case {
        const char *line;
        const char *text;
    };
    const Case cases[] = {
        {"d 0x10,4", "KRX Shell: dump memory address invalid.\n"},
        {"d 0xfffffff0,8", "KRX Shell: dump memory address invalid.\n"},
        {"d 0x1000,513", "KRX Shell: dump memory units num invalid, valid num[1,512].\n"},
        {"d 0x1000", "KRX Shell: dump memory units num can not be ignored, valid num[1,512].\n"},
        {"d 0x1002,1,4", "KRX Shell: dump memory addr not align.\n"},
        {"m 0x10", "KRX Shell: modify memory address invalid.\n"},
        {"m 0x1001,2", "KRX Shell: modify memory addr not align.\n"},
        {"m 0x1000,3", "KRX Shell: modify memory width invalid, valid width[1,2,4].\n"},
        {"*0x10", "KRX Shell: invalid address 0x00000010.\n"},
    };
    for (const Case &c : cases) {
        std::string out = run_line(c.line);
        EXPECT_EQ(0u, out.find(c.text)) << c.line << ": " << out;
    }
}

// Modify mode stepping past the end of firmware memory ends there with one
// prompt.
TEST_F(Shell, ModifyModeEndsAtTheEndOfMemoryWithOnePrompt)
{
    uint32_t last = 0;
    for (size_t i = 0; i < sim_mem_region_count() && last == 0; i++) {
        const sim_mem_region_info *r = sim_mem_region_get(i);
        uint32_t end = (uint32_t)(uintptr_t)r->host + r->size;
        if (r->host != nullptr && osPortMemAccessible(end - 4u, 4, 1) != 0 && osPortMemAccessible(end, 4, 0) == 0) {
            last = end - 4u;
        }
    }
    ASSERT_NE(0u, last);
    char line[32];
    snprintf(line, sizeof(line), "m 0x%x\r", last);
    EXPECT_NE(std::string::npos, type(line, "-").find(":  0x")) << line;
    sim_uart_clear_output();
    sim_uart_input("\r");
    run_ms(100);
    const std::string out = crlf_to_lf(sim_uart_output());
    EXPECT_EQ("\nKRX Shell: modify memory address invalid.\n->", out);
    EXPECT_EQ(0u, g_bModifyMemFlag);
}

// The version block names the configured CPU type from the kernel's table.
TEST_F(Shell, VersionNamesTheConfiguredCpuType)
{
    EXPECT_NE(std::string::npos, run_line("version").find("CPU Type          : CORTEX_A7\n"));
    const uint8_t configured = g_ucCpuType;
    g_ucCpuType = 0;
    const std::string other = run_line("version");
    g_ucCpuType = configured;
    EXPECT_NE(std::string::npos, other.find(std::string("CPU Type          : ") + osCpuNameList[0] + "\n")) << other;
    EXPECT_EQ(std::string::npos, other.find("CORTEX_A7")) << other;
}

// `*` reads the 32-bit word at any readable address, aligned or not.
alignas(4) uint8_t s_derefBytes[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

TEST_F(Shell, DereferenceReadsUnalignedWords)
{
    const uint32_t base = (uint32_t)(uintptr_t)s_derefBytes;
    const uint32_t at1 = base + 1u;
    memcpy(&s_derefBytes[9], &base, 4);   // an unaligned pointer to the first word
    struct Case {
        std::string line;
        const char *value;
    };
    char hex[3][16];
    snprintf(hex[0], sizeof(hex[0]), "0x%x", base);
    snprintf(hex[1], sizeof(hex[1]), "0x%x", at1);
    snprintf(hex[2], sizeof(hex[2]), "0x%x", base + 9u);
    const Case cases[] = {
        {std::string("*") + hex[0], "= 0x44332211"},
        {std::string("*") + hex[1], "= 0x55443322"},
        {std::string("**") + hex[2], "= 0x44332211"},
    };
    for (const Case &c : cases) {
        const std::string out = run_line(c.line);
        EXPECT_NE(std::string::npos, out.find(c.value)) << c.line << ": " << out;
    }
}

// `d` checks the count, the width and the alignment before it looks at an
// address below 4 (whose window would start below 0).
TEST_F(Shell, DumpChecksCountWidthAndAlignmentBeforeALowAddress)
{
    struct Case {
        const char *line;
        const char *text;
        const char *code;
    };
    const Case cases[] = {
        {"d 2", "KRX Shell: dump memory units num can not be ignored, valid num[1,512].\n", "0x2002d38"},
        {"d 2,0,1", "KRX Shell: dump memory units num invalid, valid num[1,512].\n", "0x2002d38"},
        {"d 1,1,3", "KRX Shell: dump memory width invalid, valid width[1,2,4].\n", "0x2002d30"},
        {"d 2,1", "KRX Shell: dump memory addr not align.\n", "0x2002d39"},
        {"d 3,1,1", "KRX Shell: dump memory address invalid.\n", "0x2002d37"},
        {"d 1", "KRX Shell: dump memory units num can not be ignored, valid num[1,512].\n", "0x2002d38"},
    };
    for (const Case &c : cases) {
        std::string out = run_line(c.line);
        EXPECT_EQ(0u, out.find(c.text)) << c.line << ": " << out;
        EXPECT_NE(std::string::npos, out.find(c.code)) << c.line << ": " << out;
    }
}

// The stack listing of all tasks reads every control block with interrupts
// disabled from its first row to its last.
static std::vector<std::pair<std::string, bool>> s_shown;
static uint32_t record_show(uint32_t, uint32_t, uint32_t len, const char *text)
{
    uint32_t prev = KRX_IntLock();
    KRX_IntRestore(prev);
    s_shown.emplace_back(std::string(text, strnlen(text, len)), (prev & OS_CPSR_IRQ_MASK) != 0);
    return 0;
}

TEST_F(Shell, CheckStackListsAllTasksWithInterruptsDisabled)
{
    ASSERT_EQ(0u, KRX_ShowHookReg(record_show));
    std::string out = run_line("checkStack -1");
    ASSERT_NE(std::string::npos, out.find("shsvr")) << out;
    size_t rows = 0;
    bool pastDashes = false;
    for (const auto &shown : s_shown) {
        if (shown.first.compare(0, 15, "---------------") == 0) {
            pastDashes = true;
            continue;
        }
        if (shown.first.compare(0, 8, "value = ") == 0) {
            break;   // the interpreter's result line: the listing is over
        }
        if (pastDashes) {
            EXPECT_TRUE(shown.second) << shown.first;
            rows++;
        }
    }
    EXPECT_GE(rows, 3u) << out;
}

// showevent reads the task blocks as one listing: its rows go out with
// interrupts disabled, as checkStack's do.
TEST_F(Shell, ShoweventListsTheTasksWithInterruptsDisabled)
{
    for (const char *name : {"evwait1", "evwait2"}) {
        (void)spawn(name, 30, [] {
            uint32_t ev = 0;
            (void)KRX_EventRead(0x3u, OS_EVENT_ALL | OS_EVENT_WAIT, OS_EVENT_WAIT_FOREVER, &ev);
        });
    }
    run_ms(2);
    ASSERT_EQ(0u, KRX_ShowHookReg(record_show));
    s_shown.clear();
    const std::string out = run_line("showevent");
    ASSERT_NE(std::string::npos, out.find("evwait1")) << out;
    size_t rows = 0;
    bool pastDashes = false;
    for (const auto &shown : s_shown) {
        if (shown.first.compare(0, 16, "----------------") == 0) {
            pastDashes = true;
            continue;
        }
        if (shown.first.compare(0, 8, "value = ") == 0) {
            break;
        }
        if (pastDashes) {
            EXPECT_TRUE(shown.second) << "row printed with interrupts enabled: " << shown.first;
            rows++;
        }
    }
    EXPECT_EQ(2u, rows) << out;
}

TEST_F(Shell, HelpPagesGoOutInAtMostEightCallsOfWholeLines)
{
    ASSERT_EQ(0u, KRX_ShowHookReg(record_show));
    for (const char *page : {"h", "help", "ti", "i", "sp", "repeat", "taskSpawn", "lkup", "lkAddr", "checkStack",
                             "version", "m", "d", "ma", "fr", "showerror", "showmempt", "showevent", "showhwi",
                             "showcpup", "showsem", "showmsg"}) {
        s_shown.clear();
        const std::string out = run_line(std::string("help ") + page);
        SCOPED_TRACE(page);
        // The command's value and the prompt follow the page.
        while (!s_shown.empty() && (s_shown.back().first == "->" || s_shown.back().first.rfind("value = ", 0) == 0)) {
            s_shown.pop_back();
        }
        ASSERT_FALSE(s_shown.empty());
        EXPECT_GE(8u, s_shown.size());
        std::string text;
        for (const auto &shown : s_shown) {
            const std::string &call = shown.first;
            EXPECT_FALSE(call.empty());
            EXPECT_EQ('\n', call.back()) << "a call holds whole lines: " << call;
            text += call;
        }
        EXPECT_EQ(0u, out.rfind(text, 0)) << out;
        EXPECT_EQ("value = 0 = 0x0\n->", out.substr(text.size()));
    }
}

TEST_F(Shell, LineEditorEchoesEditsAndRecallsHistory)
{
    // Typing in the middle of a line redraws the tail.
    std::string out = type("ac\x1b[Db\r");
    EXPECT_EQ(0u, out.find("ac\bbc\b")) << out;
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10"));
    // Up recalls the line; Enter runs it again.
    std::string again = type("\x1b[A\r");
    EXPECT_NE(std::string::npos, again.find("value = 16 = 0x10\n->")) << again;
    // The 257th character is neither echoed nor stored.
    std::string longLine(257, '1');
    std::string full = type(longLine + "\r");
    EXPECT_EQ(std::string(256, '1') + "\n" + std::string(SYNTAX) + "->", full);
}

// The editor's steps are shell functions of their own: the symbol table
// lists them, so the shell can call each by name.
TEST_F(Shell, LineEditorStepsCanBeCalledByName)
{
    for (const char *name : {"osShellUpDownCase", "osShellHomeCase", "osShellEndCase", "osTabUpCommandArit",
                             "osTabUpArit", "osShellGetHistoryInfo"}) {
        SymbolRecord *rec = nullptr;
        EXPECT_EQ(0u, osSymFindByName(g_uwImageId, name, &rec)) << name;
        EXPECT_EQ(1u, osSymCheckFunc(rec)) << name;
    }
    run_line("0x10");
    EXPECT_EQ("Please input correct size,from 1 to 20!\nvalue = 0 = 0x0\n->", run_line("osShellGetHistoryInfo 21"));
    EXPECT_EQ(0u, run_line("osShellGetHistoryInfo 0").find("   HistoryID     Content\n"));
}

// A recalled line replaces a longer one: the old line is blanked, the new
// one shown; then Home and End move over it.
TEST_F(Shell, RecallHomeAndEndRedrawTheLine)
{
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10"));
    EXPECT_EQ("0x123\b\b\b\b\b     \b\b\b\b\b0x10\b\b\b\b0x10\nvalue = 16 = 0x10\n->",
              type("0x123\x1b[A\x1b[H\x1b[4~\r"));
}

TEST_F(Shell, TabCompletesSymbolNames)
{
    std::string out = type("osSymN\t", "um");
    EXPECT_EQ("osSymNum", out.substr(0, 8)) << out;
    std::string value = type("\r");
    char want[64];
    snprintf(want, sizeof(want), "value = %u = 0x%x", osSymNum(), osSymNum());
    EXPECT_NE(std::string::npos, value.find(want)) << value;
}

TEST_F(Shell, CtrlDListsMatchingSymbols)
{
    std::string out = type("osshellsub\x04");
    EXPECT_NE(std::string::npos, out.find("000 : osshellsublkup")) << out;
}

TEST_F(Shell, SymbolListingPagesByTwentyUpToAHundred)
{
    const char PAGE[] = "Press <c> to continue,<q> to stop:";
    std::string first = type("os\x04", PAGE);
    EXPECT_NE(std::string::npos, first.find("\n000 : ")) << first;
    EXPECT_NE(std::string::npos, first.find("\n019 : ")) << first;
    EXPECT_EQ(std::string::npos, first.find("\n020 : ")) << first;
    std::string other = type("x\r", PAGE);
    EXPECT_EQ("x\n" + std::string(PAGE), other) << "only c or q while the listing waits";
    std::string second = type("c\r", PAGE);
    EXPECT_NE(std::string::npos, second.find("\n020 : ")) << second;
    EXPECT_NE(std::string::npos, second.find("\n039 : ")) << second;
    type("c\r", PAGE);
    type("c\r", PAGE);
    std::string last = type("c\r", "->");
    EXPECT_NE(std::string::npos, last.find("\n099 : ")) << last;
    EXPECT_NE(std::string::npos, last.find("command lkup can show 100 entries at most!\n")) << last;
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10")) << "the shell is back to normal";
    type("os\x04", PAGE);
    EXPECT_EQ("q\n->", type("q\r"));
}

TEST_F(Shell, HistoryKeepsTheNewestLinesItsSizeAllows)
{
    for (int i = 1; i <= 20; i++) {
        run_line(std::to_string(i));
    }
    std::string list = run_line("h");
    EXPECT_EQ(0u, list.find("   HistoryID     Content\n   ---------     ------\n   2             2\n")) << list;
    EXPECT_NE(std::string::npos, list.find("   21            h\n")) << list;
    EXPECT_EQ("Please input correct size,from 1 to 20!\nvalue = 0 = 0x0\n->", run_line("h 21"));
    EXPECT_EQ("Set history number success!\nvalue = 0 = 0x0\n->", run_line("h 5"));
    std::string five = run_line("h");
    EXPECT_EQ(5u, count_of(five, "\n   2")) << five;   // sequence numbers 20 to 24
}

// A recorded line keeps its first 258 characters, two more than the editor's
// line holds (a line from the host channel is longer); Up brings them all back.
TEST_F(Shell, HistoryKeepsTheFirst258CharactersOfALine)
{
    const std::string line(300, '7');
    ASSERT_TRUE(in_task([&] { (void)osCmdHistoryRec(line.c_str()); }));
    char out[272];
    memset(out, 0x55, sizeof(out));
    ASSERT_EQ(1u, osGetCmdHistoryLine(1, out));
    EXPECT_EQ(std::string(258, '7'), std::string(out));
    const std::string shown = type("\x1b[A", std::string(258, '7'));
    EXPECT_EQ(std::string::npos, shown.find(std::string(259, '7'))) << shown;
}

// m shows and edits memory it can read; whether a unit can be written is
// asked only when a value is written there.
TEST_F(Shell, ModifyShowsReadOnlyMemory)
{
    const uint32_t code = (uint32_t)(uintptr_t)&osSymNum & ~3u;
    ASSERT_NE(0u, osPortMemAccessible(code, 4, 0));
    ASSERT_EQ(0u, osPortMemAccessible(code, 4, 1)) << "code is read-only";
    char line[32];
    snprintf(line, sizeof(line), "m 0x%x\r", code);
    char unit[32];
    snprintf(unit, sizeof(unit), "0x%-8x:  0x%08x-", code, *(const uint32_t *)(uintptr_t)code);
    const std::string shown = type(line, "-");
    EXPECT_NE(std::string::npos, shown.find(unit)) << shown;
    EXPECT_EQ(1u, g_bModifyMemFlag);
    EXPECT_EQ("q\n->", type("q\r"));
}

// A value line on a unit that cannot be written stores nothing there and
// moves on to the next unit, as after any value line.
TEST_F(Shell, AValueLineOnReadOnlyMemoryMovesOnToTheNextUnit)
{
    const uint32_t code = (uint32_t)(uintptr_t)&osSymNum & ~3u;
    ASSERT_NE(0u, osPortMemAccessible(code, 8, 0));
    ASSERT_EQ(0u, osPortMemAccessible(code, 4, 1)) << "code is read-only";
    const uint32_t old = *(const uint32_t *)(uintptr_t)code;
    char line[32];
    snprintf(line, sizeof(line), "m 0x%x\r", code);
    ASSERT_NE(std::string::npos, type(line, "-").find(":  0x")) << line;
    char next[48];
    snprintf(next, sizeof(next), "0x%-8x:  0x%08x-", code + 4u, *(const uint32_t *)(uintptr_t)(code + 4u));
    const std::string shown = type("5\r", "-");
    EXPECT_NE(std::string::npos, shown.find(next)) << "after the value line:\n" << shown;
    EXPECT_EQ(old, *(const uint32_t *)(uintptr_t)code) << "nothing stored";
    EXPECT_EQ(code + 4u, g_uwModifyMemAddr);
    EXPECT_EQ("q\n->", type("q\r"));
}

TEST_F(Shell, ShowCommandsReadTheKernelRecords)
{
    struct Case {
        const char *line;
        const char *starts;
    };
    const Case cases[] = {
        {"showsem -1", "SemID       Count       MaxCount    OwnerID     Mode        Type\n"},
        {"showsem 60000", "The semphore ID[60000] is invalid!\n"},
        {"showevent", "No read or write event!\n"},
        {"showcpup", "This CpupType is "},
        {"showmempt", "PtNo.  ARITHMETIC          StartAddr   EndAddr     TotalSize   UsedSize    FreeSize    "
                      "PeakSize    MemUsage\n-----  ------------------  ----------  ----------  ----------  "
                      "----------  ----------  ----------  ----------\n0      MEM_ARITH_FSC       0x"},
        {"ti 0x7fffffff", "The task PID is invalid!\n"},
        {"lkup osSymNum", "lkup string should have double quotation marks,such as \"string\"!\n"},
        {"lkup \"no_symbol_has_this\"", "No Symbol Match String\n"},
    };
    for (const Case &c : cases) {
        std::string out = run_line(c.line);
        EXPECT_EQ(0u, out.find(c.starts)) << c.line << ":\n" << out;
    }
}

TEST_F(Shell, SpawnedTasksKeepTheirNamesAfterTheLineIsGone)
{
    std::string out = run_line("taskSpawn \"longlived\",30,4096,KRX_TaskDelay,100000");
    EXPECT_NE(std::string::npos, out.find("Name = longlived")) << out;
    // Another long line reuses the memory the first line lived in.
    run_line("help \"" + std::string(200, 'z') + "\"");
    std::string tasks = run_line("i");
    EXPECT_NE(std::string::npos, tasks.find("\nlonglived ")) << tasks;
    EXPECT_EQ("TaskName should have double quotation marks,such as \"name\"!\nvalue = 1 = 0x1\n->",
              run_line("taskSpawn osSymNum,30,4096,KRX_TaskDelay,1"));
}

// A task started with a string argument keeps pointing at its text: string
// arguments given to later commands (whose tasks end at once) take other
// memory, so the repeating task goes on printing its own text.
TEST_F(Shell, ARunningTaskKeepsItsStringArgumentAfterLaterStringArguments)
{
    sim_uart_input("repeat 1,0,KRX_Printf,\"tick\"\r");
    run_ms(100);
    ASSERT_NE(std::string::npos, sim_uart_output().find("Task Spawned")) << sim_uart_output();
    for (int line = 0; line < 5; line++) {
        sim_uart_input("sp osSymNum,\"over\";sp osSymNum,\"over\";sp osSymNum,\"over\";sp osSymNum,\"over\"\r");
        run_ms(100);
    }
    sim_uart_clear_output();
    run_ms(2500);
    const std::string later = sim_uart_output();
    EXPECT_NE(std::string::npos, later.find("tick")) << later;
    EXPECT_EQ(std::string::npos, later.find("over")) << later;
}

// The strings of running tasks are never handed out again: with all but one
// held, a command that needs two more is refused (no task, its strings given
// back), and one that needs a single string still starts its task.
TEST_F(Shell, StringsHeldByRunningTasksAreNotReused)
{
    for (int task = 0; task < 5; task++) {
        std::string out = run_line("sp KRX_TaskDelay,100000,\"a\",\"b\",\"c\"");
        ASSERT_NE(std::string::npos, out.find("Task Spawned")) << out;
    }
    std::string refused = run_line("sp KRX_TaskDelay,100000,\"p\",\"q\"");
    EXPECT_EQ("KRX Shell: too many strings held by running tasks.\n->", refused);
    std::string last = run_line("sp KRX_TaskDelay,100000,\"r\"");
    EXPECT_NE(std::string::npos, last.find("Task Spawned")) << last;
}

// A task's name is copied by the kernel when the task is made: with every
// kept string held, taskSpawn still starts its task (its name holding no
// string), while a string its task reads is still refused.
TEST_F(Shell, TaskSpawnNameHoldsNoKeptString)
{
    for (int task = 0; task < 4; task++) {
        std::string out = run_line("sp KRX_TaskDelay,\"a\",\"b\",\"c\",\"d\"");
        ASSERT_NE(std::string::npos, out.find("Task Spawned")) << out;
    }
    std::string named = run_line("taskSpawn \"nm\",30,4096,KRX_TaskDelay,100000");
    EXPECT_NE(std::string::npos, named.find("Name = nm,")) << named;
    run_line("help \"" + std::string(200, 'z') + "\"");   // the line's memory is reused
    std::string tasks = run_line("i");
    EXPECT_NE(std::string::npos, tasks.find("\nnm ")) << tasks;
    EXPECT_EQ("KRX Shell: too many strings held by running tasks.\n->",
              run_line("taskSpawn \"nm2\",30,4096,KRX_TaskDelay,\"e\""));
}

TEST_F(Shell, SpAndRepeatStartTasksWithTheKernelsDefaultStackSize)
{
    const uint32_t saved = g_stTskModConfig.uwDefaultStackSize;
    g_stTskModConfig.uwDefaultStackSize = 0x2000;
    for (const char *line : {"sp KRX_TaskDelay,100000", "repeat 0,1,KRX_TaskDelay,100000"}) {
        std::string out = run_line(line);
        EXPECT_NE(std::string::npos, out.find("SizeofStack = 8192")) << line << ":\n" << out;
    }
    g_stTskModConfig.uwDefaultStackSize = saved;
}

TEST_F(Shell, RepeatCallsTheFunctionNTimesOneSecondApart)
{
    type("h 5;h 5\r");   // a history to resize, so every call reports
    sim_uart_clear_output();
    sim_uart_input("repeat 1,3,osshellh,5\r");
    run_ms(1500);
    EXPECT_NE(std::string::npos, sim_uart_output().find("Task Spawned: PID = ")) << sim_uart_output();
    EXPECT_EQ(2u, count_of(sim_uart_output(), "Set history number success!")) << "at once, then after a second";
    run_ms(2000);
    EXPECT_EQ(3u, count_of(sim_uart_output(), "Set history number success!")) << sim_uart_output();
}

}  // namespace

namespace {

// The tables of the show commands that list kernel lists: interrupts with
// their handlers' names, messages waiting in a task's queue, and the
// refusals of the queue and timer listings on a firmware that has none.
TEST_F(ShellConsole, ShowListingsOfInterruptsMessagesQueuesAndTimers)
{
    std::string hwi = run_line("showhwi");
    EXPECT_EQ(0u, hwi.find("HwiIndex  Status      HwiType   HwiPrio   HwiMode   pfnHook             uwParam  \n"
                           "--------  ----------  --------  --------  --------  ------------------  ----------\n"))
        << hwi;
    EXPECT_NE(std::string::npos, hwi.find("Created     SPI       ----      Engross   timer_tick_handler  0x")) << hwi;
    EXPECT_NE(std::string::npos, hwi.find("mbox_recv_interrupt 0x")) << hwi;
    EXPECT_EQ(std::string::npos, hwi.find("osHwiDefaultHandler")) << hwi;

    EXPECT_EQ("TotalMsgNodeNum: 10\nUsedMsgNodeNum: 0\nUnUsedMsgNodeNum: 10\nMsgNodePeakNum: 0\nvalue = 0 = 0x0\n->",
              run_line("showmsg"));
    // A task that never reads its second queue, and a message left there.
    uint32_t sink = spawn("msgsink", 30, [] { (void)KRX_TaskDelay(100000); }, 2);
    void *body = nullptr;
    ASSERT_TRUE(in_task([&] {
        body = KRX_MsgAlloc(0, 24, 0);
        ASSERT_NE(nullptr, body);
        ASSERT_EQ(0u, KRX_MsgQSend(body, 0x55, sink, 1));
    }));
    std::string msg = run_line("showmsg");
    EXPECT_NE(std::string::npos, msg.find("\nNO.   Phase    MsgType  MsgID      DstName")) << msg;
    char row[96];
    snprintf(row, sizeof(row), "1     INLIST   LMSG     0x55       [T]msgsink          0x%-9x1    [T]", sink);
    EXPECT_NE(std::string::npos, msg.find(row)) << msg;
    snprintf(row, sizeof(row), "24    0x%-9xNO    NO   \n", (unsigned)(uintptr_t)body);
    EXPECT_NE(std::string::npos, msg.find(row)) << msg;
    EXPECT_NE(std::string::npos, msg.find("3). '--' means null!\nvalue = 0 = 0x0\n->")) << msg;

    struct Case {
        const char *line;
        const char *out;
    };
    const Case cases[] = {
        {"showqueue -1", "No queue is in use!\n"},
        {"showqueue 0", "The queue ID[0] is invalid!\n"},
        {"showqueue 1", "The queue ID[1] is invalid!\n"},
        {"showtimer", "There is No Timer!\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(c.out) + "value = 0 = 0x0\n->", run_line(c.line)) << c.line;
    }
}

// The mode word keeps the priority in its high half: the mode column reads
// its low half, so a shared interrupt with a priority is still "Combine".
TEST_F(ShellConsole, ShowhwiNamesTheModeWhateverThePriority)
{
    struct Case {
        uint32_t num;
        uint32_t priority;
        uint32_t mode;
        const char *text;
    };
    const Case cases[] = {
        {200, 0, OS_HWI_MODE_SHARED, "Combine"},
        {201, 3, OS_HWI_MODE_SHARED, "Combine"},
        {202, 31, OS_HWI_MODE_SHARED, "Combine"},
        {203, 5, OS_HWI_MODE_EXCLUSIVE, "Engross"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(0u, KRX_HwiSetAttr(c.num, c.priority, c.mode)) << c.num;
        ASSERT_EQ(0u, KRX_HwiCreate(c.num, [](uint32_t) {}, c.num)) << c.num;
    }
    std::string hwi = run_line("showhwi");
    for (const Case &c : cases) {
        char row[96];
        snprintf(row, sizeof(row), "%-10uCreated     SPI       ----      %-10s", c.num, c.text);
        EXPECT_NE(std::string::npos, hwi.find(row)) << c.num << "\n" << hwi;
    }
    for (const Case &c : cases) {
        EXPECT_EQ(0u, KRX_HwiDelete(c.num));
    }
}

// A short message (kind 2, no payload) is listed as "NPLD" with "------" as its
// phase; its sender has ended since, and the sender column shows the deleted
// name (sixteen 0xff bytes, no terminator) cut to the name field.
TEST_F(ShellConsole, ShowmsgListsAShortMessageFromAnEndedSender)
{
    uint32_t sink = spawn("msgsink", 30, [] { (void)KRX_TaskDelay(100000); }, 1);
    uint32_t sender = 0;
    ASSERT_TRUE(in_task([&] {
        ASSERT_EQ(0u, KRX_TaskSelf(&sender));
        ASSERT_EQ(0u, KRX_MsgQSend(nullptr, 0x66, sink, 0));
    }));
    run_ms(2);   // the sender has ended
    ASSERT_EQ(0u, KRX_TaskIDCheck(sender));
    std::string msg = run_line("showmsg");
    char row[160];
    snprintf(row, sizeof(row), "1     ------   NPLD     0x66       [T]msgsink          0x%-9x0    [T]%s 0x%-9x"
                               "----  ----       ----  ---- \n",
             sink, std::string(16, '\xff').c_str(), sender);
    EXPECT_NE(std::string::npos, msg.find(row)) << msg;
}

// showmsg asks the crash-dump record for the message area: a start of 0 is
// reported, and the four counters follow all the same; the message module's
// own node array word plays no part in it.
TEST_F(ShellConsole, ShowmsgReportsAZeroMessageAreaAndStillPrintsTheCounters)
{
    ASSERT_NE(nullptr, g_pstCdaInfoAddr);
    char counters[160];
    snprintf(counters, sizeof(counters),
             "TotalMsgNodeNum: %u\nUsedMsgNodeNum: %u\nUnUsedMsgNodeNum: %u\nMsgNodePeakNum: %u\nvalue = 0 = 0x0\n->",
             g_stMsgModInfo.uwNodeNum, g_auwMsgUsedAndPeak[0], g_stMsgModInfo.uwNodeNum - g_auwMsgUsedAndPeak[0],
             g_auwMsgUsedAndPeak[1]);
    struct Case {
        const char *what;
        bool cdaZero, nodeArrayZero;
        const char *before;
    };
    const Case cases[] = {
        {"crash-dump record's message area 0", true, false, "Message start address is invalid!\n"},
        {"both words 0", true, true, "Message start address is invalid!\n"},
        {"only the module's node array word 0", false, true, ""},
    };
    const uint32_t area = g_pstCdaInfoAddr->uwMsgArea;
    const uint32_t nodes = g_stMsgModInfo.uwNodeArray;
    for (const Case &c : cases) {
        g_pstCdaInfoAddr->uwMsgArea = c.cdaZero ? 0u : area;
        g_stMsgModInfo.uwNodeArray = c.nodeArrayZero ? 0u : nodes;
        const std::string out = run_line("showmsg");
        g_pstCdaInfoAddr->uwMsgArea = area;
        g_stMsgModInfo.uwNodeArray = nodes;
        EXPECT_EQ(std::string(c.before) + counters, out) << c.what;
    }
}

// A pool partition's slices as showmempt counts them, per slice type. The
// firmware creates no pool partition: the test lays one out by hand as the
// pool leaves it (first word: end of the slice area; slices from the start
// rounded up to 16 plus 48 bytes) and points a free partition record at it.
TEST_F(ShellConsole, ShowmemptCountsAPoolPartitionsSlicesByType)
{
    alignas(16) static uint8_t pool[512];
    const uint32_t start = (uint32_t)(uintptr_t)pool;
    struct Slice {
        uint8_t type;
        uint16_t inUse;
    };
    // Type 0: 32 bytes, type 2: 64 bytes.
    const Slice slices[] = {{0, 1}, {0, 0}, {2, 1}, {0, 1}};
    auto lay_out = [&](uint32_t badAt) {
        std::memset(pool, 0, sizeof(pool));
        uint32_t a = start + 48u;
        for (uint32_t i = 0; i < 4; i++) {
            PoolSliceHead *h = (PoolSliceHead *)(uintptr_t)a;
            h->uwMagic = i == badAt ? 0x12345678u : OS_FSC_USED_MAGIC;
            h->ucPtNo = 9;
            h->ucType = slices[i].type;
            h->usInUse = slices[i].inUse;
            a += slices[i].type == 0 ? 32u : 64u;
        }
        *(uint32_t *)pool = a;
    };
    const uint16_t sizes[8] = {32, 48, 64, 0, 0, 0, 0, 0};
    std::memcpy(m_ausSliceTypeToSize[9], sizes, sizeof(sizes));
    MemPtInfo &pt = g_pstMemPtInfo[9];
    pt.enArith = MEM_ARITH_POOL;
    pt.uwStart = start;
    pt.uwSize = sizeof(pool);
    pt.ucCreated = 1;

    lay_out(99);
    std::string out = run_line("showmempt");
    EXPECT_NE(std::string::npos, out.find("\n----------------------PtNo.[9] Slice Details---------------------\n"
                                          "SliceSize   TotalSlice  FreeSlice   UsedSlice\n"
                                          "----------  ----------  ----------  ---------\n"
                                          "0x20        3           1           2         \n"
                                          "0x30        0           0           0         \n"
                                          "0x40        1           0           1         \n"
                                          "0x0         0           0           0         \n"))
        << out;

    lay_out(2);
    out = run_line("showmempt");
    EXPECT_NE(std::string::npos,
              out.find("\n Slice Head was ruined(MagicWord=0x12345678, Type=2, PtNum=9), can't show slice details!\n"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("PtNo.[9] Slice Details")) << out;
    std::memset(&pt, 0, sizeof(pt));
}

}  // namespace

namespace {

// A host debugging tool's message: header, name, serial, core, word, text.
std::vector<uint8_t> host_msg(const char *name, const std::string &text, uint32_t word = 0)
{
    std::vector<uint8_t> m(32 + text.size() + 1, 0);
    memcpy(&m[8], name, strnlen(name, 8));
    m[20] = 0x12;
    m[21] = 0x34;
    memcpy(&m[28], &word, 4);
    memcpy(&m[32], text.data(), text.size());
    return m;
}

TEST_F(ShellConsole, HostChannelMessagesAreDispatchedByName)
{
    const uint32_t sentBefore = g_stHShellStatInfo[0].uwDbgSend;
    const uint32_t procBefore = g_uwStatChannelDbgProc;
    uint32_t ret = 99;
    auto deliver = [&](const std::vector<uint8_t> &m, uint32_t len) {
        ASSERT_TRUE(in_task([&] { ret = osChannelMsgProc(m.data(), len, 4); }));
    };
    std::vector<uint8_t> dbg = host_msg("DEBUG", "0x10");
    deliver(dbg, 23);   // too short: ignored
    EXPECT_EQ(0u, ret);
    deliver(host_msg("debugxyz", "0x10"), 40);   // a name without room for its end: ignored
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(procBefore, g_uwStatChannelDbgProc);
    deliver(host_msg("heart", ""), 32);
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(procBefore, g_uwStatChannelDbgProc);
    deliver(dbg, (uint32_t)dbg.size());   // capitals are the same name
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(sentBefore + 1u, g_stHShellStatInfo[0].uwDbgSend);
    deliver(host_msg("bogus", ""), 32);
    EXPECT_EQ(0x02002d1bu, ret);
    deliver(host_msg("collect", "", 0x636f7270u), 32);   // "proc": nothing to ask
    EXPECT_EQ(0u, ret);
    // Messages that end inside their fields: only their own bytes are read
    // (a sanitizer build reports a read past them).
    for (const char *name : {"debug", "collect", "account"}) {
        const std::vector<uint8_t> full = host_msg(name, "");
        const std::vector<uint8_t> cut(full.begin(), full.begin() + 26);
        deliver(cut, (uint32_t)cut.size());
        EXPECT_EQ(0u, ret) << name;
    }
    deliver(host_msg("account", "vexo"), 37);
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(procBefore + 5u, g_uwStatChannelDbgProc);
    // These three are kept at zero: the per-core records count instead.
    EXPECT_EQ(0u, g_uwStatChannelRecv);
    EXPECT_EQ(0u, g_uwStatChannelColl);
    EXPECT_EQ(0u, g_uwStatChannelDbg);
    EXPECT_EQ("->", run_line("")) << "the console is untouched";

    // An error response reaches the channel of its terminal type: here the console's.
    uint8_t err[64] = {};
    err[53] = 4;
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([&] { ret = osDbgsrvRspErrorv("\r\n No memory to debug!!\r\n", err); }));
    EXPECT_EQ(0u, ret);
    run_ms(5);
    EXPECT_NE(std::string::npos, sim_uart_output().find("No memory to debug!!")) << sim_uart_output();

    // Output subscriptions of one terminal to one agent: added once, removed once.
    uint32_t count = 99;
    EXPECT_EQ(0u, osDbgSrvProcRealSetv(7, g_uwReportTransId, 1, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, osDbgSrvProcRealSetv(7, g_uwReportTransId, 1, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, osDbgSrvProcRealSetv(7, g_uwReportTransId, 0, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(OS_ERRNO_SHELL_TRANS_UNKNOWN, osDbgSrvProcRealSetv(7, 0x7fffffffu, 1, &count));

    const struct {
        uint8_t c;
        uint8_t v;
    } hex[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', 0xff}, {' ', 0xff}};
    for (const auto &h : hex) {
        EXPECT_EQ(h.v, Uart_char2Hex(h.c)) << h.c;
    }
    EXPECT_EQ('c', hshellHex2Char(12));
}

}  // namespace

namespace {

// The channel statistics count what they name: every reply the server takes
// from the agent is one response forwarded and one frame of kind 2 or 3 for
// the submit hook, and no collect answer is among them.
TEST_F(ShellConsole, ConsoleRepliesCountAsForwardedResponsesAndFrames)
{
    const uint32_t fwdBefore = g_stHShellStatInfo[0].uwRspFwd;
    const uint32_t framesBefore = g_uwStatChannelDbgRSP;
    const uint32_t collBefore = g_stHShellStatInfo[0].uwCollFwd;
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10"));
    const uint32_t fwd = g_stHShellStatInfo[0].uwRspFwd - fwdBefore;
    EXPECT_GE(fwd, 2u) << "the command's output and the prompt";
    EXPECT_EQ(fwd, g_uwStatChannelDbgRSP - framesBefore);
    EXPECT_EQ(collBefore, g_stHShellStatInfo[0].uwCollFwd);
}

// KRX_Printf text travels under the report transaction, whose frames carry
// the name "debug" in their name field; a command's own frames carry its
// transaction's empty name.
TEST_F(ShellConsole, ReportFramesAreNamedDebug)
{
    static std::vector<std::string> names;
    names.clear();
    ASSERT_EQ(0u, osSvrSubmitHookReg(4, [](void *frame, uint16_t len, uint32_t a, uint32_t b) {
        names.emplace_back((const char *)frame + 8, 8);
        return osUartSendTargetShellMsg(frame, len, a, b);
    }));
    EXPECT_EQ(std::string(SYNTAX) + "->", run_line("#x"));
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(std::string("debug\0\0\0", 8), names[0]) << "the error line first";
    for (size_t i = 1; i < names.size(); i++) {
        EXPECT_EQ(std::string(8, '\0'), names[i]) << i;
    }
}

// Channel-side dispatch: kinds 2 and 3 are both debug requests, each sent to
// the agent as one debug message (which this system's agent does not run).
TEST_F(ShellConsole, DispatchKindsTwoAndThreeAreDebugLines)
{
    for (uint32_t kind : {2u, 3u}) {
        std::vector<uint8_t> chl(1416, 0);
        chl[53] = 4;   // terminal type, big-endian: the console
        const char text[] = "0x10";
        memcpy(&chl[68], text, sizeof(text));
        const uint32_t sentBefore = g_stHShellStatInfo[0].uwDbgSend;
        uint32_t ret = 99;
        ASSERT_TRUE(in_task([&] { ret = osSvrMsgDispatch(kind, chl.data()); }));
        EXPECT_EQ(0u, ret) << kind;
        run_ms(5);
        EXPECT_EQ(sentBefore + 1u, g_stHShellStatInfo[0].uwDbgSend) << kind;
    }
}

}  // namespace

namespace {

// The agent started as a software interrupt instead of a task: console lines
// reach it, each activation handles one message and counts it.
TEST_F(ShellConsole, AgentAsASoftwareInterruptRunsConsoleLines)
{
    const uint32_t before = g_stHShellStatInfo[0].uwSwiAgent;
    g_aucHshellAgtPrority[0] = 8;
    uint32_t ret = 99;
    ASSERT_TRUE(in_task([&] { ret = osAgentSwiInit(); }));
    ASSERT_EQ(0u, ret);
    run_ms(5);
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10"));
    EXPECT_EQ("value = 17 = 0x11\n->", run_line("0x11"));
    EXPECT_EQ(before + 2u, g_stHShellStatInfo[0].uwSwiAgent);
}

}  // namespace

namespace {

// The transaction id counter (the last word of the transaction list record).
uint32_t *TransIdCounter()
{
    SymbolRecord *counter = nullptr;
    EXPECT_EQ(0u, osSymFindByName(g_uwImageId, "m_stTaskMgrInfo", &counter));
    return counter == nullptr ? nullptr : (uint32_t *)(uintptr_t)(counter->uwAddr + counter->uwSize - 4u);
}

// Transactions of console lines: the counter goes from 0xffffffff back to
// 1000, past the report transaction that holds 1000 and is never closed, and
// a line whose message to the agent cannot be allocated keeps its transaction
// open.
TEST_F(ShellConsole, TransactionIdsWrapPastTheOpenOnesAndAnUnsentLineKeepsItsTransaction)
{
    uint32_t *next = TransIdCounter();
    ASSERT_NE(nullptr, next);
    ShellTransRecord rec = {};
    uint32_t last = 0;
    uint32_t wrapped = 0;
    uint32_t after = 0;
    ASSERT_TRUE(in_task([&] {
        *next = 0xffffffffu;
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &last));
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &wrapped));
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &after));
        (void)DBG_TaskMgrTransSplit(after, &rec, 1);
        (void)DBG_TaskMgrTransSplit(wrapped, &rec, 1);
        (void)DBG_TaskMgrTransSplit(last, &rec, 1);
    }));
    EXPECT_EQ(0xffffffffu, last);
    EXPECT_EQ(1000u, g_uwReportTransId);
    EXPECT_EQ(1001u, wrapped) << "1000 is the open report transaction's";
    EXPECT_EQ(1002u, after);

    uint32_t probe = 0;
    uint32_t ret = 0;
    ASSERT_TRUE(in_task([&] {
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &probe));
        ASSERT_EQ(0u, DBG_TaskMgrTransSplit(probe, &rec, 1));
        KRX_MemFailNth(3);   // the channel message, the transaction, then the agent's message
        ret = osChannelTargetShellMsgProc("0x10", 4, 0x40000u);
        KRX_MemFailNth(0);
    }));
    EXPECT_EQ(OS_ERRNO_SHELL_AGT_MSG_NO_MEMORY, ret);
    ShellTransRecord open = {};
    EXPECT_EQ(0u, DBG_TaskMgrTransSplit(probe + 1u, &open, 0));
    EXPECT_EQ(4u, open.usTermType);

    // That line's id stays taken when the counter comes round to it again.
    uint32_t again = 0;
    ASSERT_TRUE(in_task([&] {
        *next = probe + 1u;
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &again));
        (void)DBG_TaskMgrTransSplit(again, &rec, 1);
    }));
    EXPECT_EQ(probe + 2u, again);
}

// The first line after the counter wraps: its command's printed text and its
// show output both reach the console, and the next line runs as usual.
TEST_F(ShellConsole, ALineAfterTheIdCounterWrapsKeepsItsOutput)
{
    uint32_t *next = TransIdCounter();
    ASSERT_NE(nullptr, next);
    const std::string before = run_line("ti 0x7fffffff");
    ASSERT_EQ("The task PID is invalid!\nvalue = 0 = 0x0\n->", before);
    ShellTransRecord rec = {};
    uint32_t last = 0;
    ASSERT_TRUE(in_task([&] {
        *next = 0xffffffffu;   // the counter's last value: the next one wraps
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &last));
        ASSERT_EQ(0u, DBG_TaskMgrTransSplit(last, &rec, 1));
    }));
    EXPECT_EQ(before, run_line("ti 0x7fffffff"));
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10"));
}

// Show output that overflows a transaction's buffer when the reply for the
// held text cannot be allocated: the held text is lost, the new text stays
// in the buffer and goes out with the command's reply.
TEST_F(ShellConsole, OverflowingShowTextSurvivesALostReply)
{
    ShellTransRecord rec = {};
    rec.usTermType = 4;
    const std::string held(510, 'h');   // with the new text, more than the 512 bytes
    const std::string fresh = "fresh text\n";
    uint32_t ret = 0;
    ASSERT_TRUE(in_task([&] {
        uint32_t id = 0;
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &id));
        osDbgagentTransBufferSetv(id);
        ASSERT_EQ(0u, osAgentUniShowHook(id, 1, (uint32_t)held.size(), held.c_str()));
        KRX_MemFailNth(1);   // the reply for the held text
        ret = osAgentUniShowHook(id, 1, (uint32_t)fresh.size(), fresh.c_str());
        KRX_MemFailNth(0);
        osAgentRspToSvr(id, 0);
    }));
    EXPECT_EQ(OS_ERRNO_SHELL_REPLY_NO_MEMORY, ret);
    run_ms(20);
    const std::string out = crlf_to_lf(sim_uart_output());
    EXPECT_EQ(fresh, out);
}

// Slice details of a first-fit partition: a slice whose size reaches past
// the partition's end is the last one counted, and nothing is said about it.
TEST_F(ShellConsole, ShowmemptCountsAFirstFitSliceThatReachesPastTheEnd)
{
    alignas(16) static uint8_t area[256];
    std::memset(area, 0, sizeof(area));
    const uint32_t start = (uint32_t)(uintptr_t)area;
    const struct {
        uint32_t link;
        uint32_t size;
    } slices[] = {{OS_FSC_USED_MAGIC, 64}, {0, 64}, {OS_FSC_USED_MAGIC, 0x1000}};
    uint32_t a = start;
    for (const auto &s : slices) {
        FscMemHdr *h = (FscMemHdr *)(uintptr_t)a;
        h->uwLink = s.link;
        h->uwSize = s.size;
        h->ucPtNo = 9;
        a += s.size;
    }
    // An empty control block, for the partition state read before the slices.
    static FscMemCtrl ctrl;
    for (FscMemHdr &head : ctrl.astHead) {
        head = FscMemHdr{};
        head.uwLink = (uint32_t)(uintptr_t)&head;
        head.uwPrevLink = head.uwLink;
    }
    MemPtInfo &pt = g_pstMemPtInfo[9];
    pt.enArith = MEM_ARITH_FSC;
    pt.uwCtrl = (uint32_t)(uintptr_t)&ctrl;
    pt.uwStart = start;
    pt.uwSize = sizeof(area);
    pt.ucCreated = 1;
    const std::string out = run_line("showmempt");
    std::memset(&pt, 0, sizeof(pt));
    EXPECT_NE(std::string::npos, out.find("\n----------------------PtNo.[9] Slice Details---------------------\n"
                                          "TotalSlice  FreeSlice   UsedSlice \n"
                                          "----------  ----------  ---------- \n"
                                          "3           1           2          \n"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("The size(=0) of slice is invalid.")) << out;
}

// A pool partition whose first word (here 0) lies below its slices holds
// none: every type counts zero and no slice head is read.
TEST_F(ShellConsole, ShowmemptReadsNoPoolSliceBelowTheFirstWord)
{
    alignas(16) static uint8_t pool[256];
    std::memset(pool, 0, sizeof(pool));
    const uint32_t start = (uint32_t)(uintptr_t)pool;
    const uint16_t sizes[8] = {32, 48, 64, 0, 0, 0, 0, 0};
    std::memcpy(m_ausSliceTypeToSize[9], sizes, sizeof(sizes));
    MemPtInfo &pt = g_pstMemPtInfo[9];
    pt.enArith = MEM_ARITH_POOL;
    pt.uwStart = start;
    pt.uwSize = sizeof(pool);
    pt.ucCreated = 1;
    const std::string out = run_line("showmempt");
    std::memset(&pt, 0, sizeof(pt));
    EXPECT_EQ(std::string::npos, out.find("Slice Head was ruined")) << out;
    EXPECT_NE(std::string::npos, out.find("SliceSize   TotalSlice  FreeSlice   UsedSlice\n"
                                          "----------  ----------  ----------  ---------\n"
                                          "0x20        0           0           0         \n"))
        << out;
}

}  // namespace

namespace {

// The server's transaction id counter (the last word of m_stTaskMgrInfo).
uint32_t *next_trans_id()
{
    SymbolRecord *rec = nullptr;
    EXPECT_EQ(0u, osSymFindByName(g_uwImageId, "m_stTaskMgrInfo", &rec));
    return rec == nullptr ? nullptr : (uint32_t *)(uintptr_t)(rec->uwAddr + rec->uwSize - 4u);
}

// A debug or debug-ex request whose message cannot be sent to the agent of
// its core closes the transaction it opened.
TEST_F(ShellConsole, DebugRequestWhoseSendFailsRemovesItsTransaction)
{
    // An agent of core 5 whose task id names no task, registered through the
    // server's queue (kind 5: core id and task id, both big-endian).
    ASSERT_TRUE(in_task([&] {
        uint8_t *reg = (uint8_t *)KRX_MsgAlloc(0, 16, 4);
        ASSERT_NE(nullptr, reg);
        memset(reg, 0, 16);
        reg[0] = 5;
        reg[7] = 5;
        reg[9] = 0xee;
        reg[11] = 0xee;
        ASSERT_EQ(0u, KRX_MsgQSend(reg, 5, g_uwShellSvrTaskID, 0));
    }));
    run_ms(5);
    std::vector<uint8_t> chl(1416, 0);
    chl[53] = 4;   // terminal type, big-endian: the console
    chl[63] = 5;   // core id 5, big-endian
    memcpy(&chl[68], "0x10", 5);
    uint32_t *next = next_trans_id();
    ASSERT_NE(nullptr, next);
    for (uint32_t kind : {2u, 5u}) {   // debug (agent message kind 2) and debug-ex (kind 11)
        uint32_t id = 0;
        uint32_t ret = 0;
        ASSERT_TRUE(in_task([&] {
            id = *next;
            ret = osSvrMsgDispatch(kind, chl.data());
        }));
        ASSERT_NE(0u, ret) << kind;
        ShellTransRecord rec = {};
        uint32_t found = 0;
        ASSERT_TRUE(in_task([&] { found = DBG_TaskMgrTransSplit(id, &rec, 0); }));
        EXPECT_EQ(OS_ERRNO_SHELL_TRANS_UNKNOWN, found) << "kind " << kind << ": transaction " << id << " stayed open";
    }
}

// A collect request (kind 0) on the server's queue is broadcast to the
// registered agents: one transaction each.
TEST_F(ShellConsole, ServerQueueKindZeroIsACollectRequest)
{
    uint32_t *next = next_trans_id();
    ASSERT_NE(nullptr, next);
    const uint32_t before = *next;
    ASSERT_TRUE(in_task([&] {
        uint8_t *m = (uint8_t *)KRX_MsgAlloc(0, 1100, 4);
        ASSERT_NE(nullptr, m);
        memset(m, 0, 1100);
        m[0] = 0;    // kind 0
        m[53] = 4;   // terminal type, big-endian
        memcpy(m + 64, "cmd", 4);
        ASSERT_EQ(0u, KRX_MsgQSend(m, 0, g_uwShellSvrTaskID, 0));
    }));
    run_ms(10);
    EXPECT_EQ(before + 1u, *next) << "one transaction for the one registered agent";
}

// Only message names are taken in any case: a collect's list name is one of
// "proc", "comp" and "cmd" exactly, in the broadcast, in an agent's answer
// and in the frame that carries the answer to the host.
TEST_F(ShellConsole, CollectListNamesAreComparedExactly)
{
    static std::vector<uint32_t> frames;   // body lengths handed to the submit hook
    frames.clear();
    ASSERT_EQ(0u, osSvrSubmitHookReg(4, [](void *, uint16_t, uint32_t kind, uint32_t bodyLen) {
        if (kind == 1) {
            frames.push_back(bodyLen);
        }
        return 0u;
    }));
    uint32_t *next = next_trans_id();
    ASSERT_NE(nullptr, next);
    struct Case {
        const char *list;
        bool known;   // "cmd" or "comp": broadcast and forwarded
    };
    const Case cases[] = {{"cmd", true}, {"comp", true}, {"CMD", false}, {"Comp", false}, {"cMd", false}};
    for (const Case &c : cases) {
        // The broadcast: one transaction for the one registered agent, or none.
        const uint32_t before = *next;
        ASSERT_TRUE(in_task([&] {
            uint8_t *m = (uint8_t *)KRX_MsgAlloc(0, 1100, 4);
            ASSERT_NE(nullptr, m);
            memset(m, 0, 1100);
            m[53] = 4;
            strncpy((char *)m + 64, c.list, 7);
            ASSERT_EQ(0u, KRX_MsgQSend(m, 0, g_uwShellSvrTaskID, 0));
        }));
        run_ms(10);
        EXPECT_EQ(before + (c.known ? 1u : 0u), *next) << c.list;

        // An agent's answer under an open transaction of the console.
        ShellTransRecord rec = {};
        rec.usTermType = 4;
        uint32_t id = 0;
        const uint32_t fwdBefore = g_stHShellStatInfo[0].uwCollFwd;
        frames.clear();
        ASSERT_TRUE(in_task([&] {
            ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&rec, &id));
            uint8_t *a = (uint8_t *)KRX_MsgAlloc(0, 64, 4);
            ASSERT_NE(nullptr, a);
            memset(a, 0, 64);
            a[0] = 1;
            a[4] = (uint8_t)(id >> 24);
            a[5] = (uint8_t)(id >> 16);
            a[6] = (uint8_t)(id >> 8);
            a[7] = (uint8_t)id;
            strncpy((char *)a + 12, c.list, 7);
            ASSERT_EQ(0u, KRX_MsgQSend(a, 0, g_uwShellSvrTaskID, 0));
        }));
        run_ms(10);
        EXPECT_EQ(fwdBefore + (c.known ? 1u : 0u), g_stHShellStatInfo[0].uwCollFwd) << c.list;
        EXPECT_EQ(c.known ? 1u : 0u, frames.size()) << c.list;
    }

    // The frame of an answer: its record size follows the exact name; any
    // other name is refused before the hook.
    SymbolRecord *toChannel = nullptr;
    ASSERT_EQ(0u, osSymFindByName(g_uwImageId, "osResMsgToChannel", &toChannel));
    auto resToChannel = (uint32_t(*)(uint32_t, uint8_t *))(uintptr_t)toChannel->uwAddr;
    const struct {
        const char *list;
        uint32_t ret;
        uint32_t bodyLen;
    } sizes[] = {{"proc", 0, 44 * 2 + 20}, {"comp", 0, 40 * 2 + 20}, {"cmd", 0, 48 * 2 + 20},
                 {"PROC", 0x02002d17u, 0}, {"Comp", 0x02002d17u, 0}, {"CMD", 0x02002d17u, 0}};
    for (const auto &s : sizes) {
        uint8_t body[32] = {};
        strncpy((char *)body + 4, s.list, 7);
        body[19] = 2;   // two records
        uint8_t rsp[64] = {};
        rsp[53] = 4;
        const uint32_t bodyAddr = (uint32_t)(uintptr_t)body;
        memcpy(rsp + 56, &bodyAddr, 4);
        frames.clear();
        uint32_t ret = 99;
        ASSERT_TRUE(in_task([&] { ret = resToChannel(1, rsp); }));
        EXPECT_EQ(s.ret, ret) << s.list;
        EXPECT_EQ(s.ret == 0 ? std::vector<uint32_t>{s.bodyLen} : std::vector<uint32_t>{}, frames) << s.list;
    }
}

// Starting the server anew zeroes the channel statistics and sets the host
// account record again.
TEST_F(ShellConsole, ServerInitZeroesTheChannelStatisticsAndSetsTheAccount)
{
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10"));
    ASSERT_NE(0u, g_uwStatChannelDbgRSP);
    g_uwStatChannelDbgProc = 3;
    g_uwStatChannelRecv = 4;
    g_stHShellStatInfo[0].uwDbgReq = 5;
    SymbolRecord *acct = nullptr;
    ASSERT_EQ(0u, osSymFindByName(g_uwImageId, "m_stDbgAcsLocalData", &acct));
    char *name = (char *)(uintptr_t)(osSymGetAddr(acct) + 16u);
    ASSERT_STREQ("vexo", name);
    memcpy(name, "oops", 4);
    uint32_t ret = 99;
    ASSERT_TRUE(in_task([&] { ret = osShSvrInit(); }));
    EXPECT_EQ(0u, ret);
    EXPECT_EQ(0u, g_uwStatChannelDbgRSP);
    EXPECT_EQ(0u, g_uwStatChannelDbgProc);
    EXPECT_EQ(0u, g_uwStatChannelRecv);
    EXPECT_EQ(0u, g_stHShellStatInfo[0].uwDbgReq);
    EXPECT_STREQ("vexo", name);
    EXPECT_EQ("value = 16 = 0x10\n->", run_line("0x10")) << "the console still works";
}

// A server loop that starts empties the subscriptions and the collect masks
// along with the agent list.
TEST_F(ShellConsole, ServerLoopStartEmptiesSubscriptionsAndCollectMasks)
{
    auto sym = [](const char *name) {
        SymbolRecord *rec = nullptr;
        EXPECT_EQ(0u, osSymFindByName(g_uwImageId, name, &rec)) << name;
        return rec == nullptr ? 0u : rec->uwAddr;
    };
    uint32_t *asked = (uint32_t *)(uintptr_t)sym("m_uwCollectAsked");
    uint32_t *answered = (uint32_t *)(uintptr_t)sym("m_uwCollectAnswered");
    const uint32_t loop = sym("osShSvrTask");
    ASSERT_TRUE(asked != nullptr && answered != nullptr && loop != 0);
    // A subscription of agent 7 for the console's terminal type, and a
    // transaction of another terminal type for a second one.
    ShellTransRecord other = {};
    other.usTermType = 5;
    uint32_t otherId = 0;
    uint32_t count = 99;
    ASSERT_TRUE(in_task([&] {
        ASSERT_EQ(0u, DBG_TaskMgrTransSpawn(&other, &otherId));
        ASSERT_EQ(0u, osDbgSrvProcRealSetv(7, g_uwReportTransId, 1, &count));
    }));
    ASSERT_EQ(1u, count);
    *asked = 0x3u;
    *answered = 0x1u;
    // A second server loop starts, in a task of its own waiting on its own queue.
    (void)spawn("svrloop", 30,
                [loop] { ((void (*)(uint32_t, uint32_t, uint32_t, uint32_t))(uintptr_t)loop)(0, 0, 0, 0); }, 1);
    run_ms(5);
    ASSERT_EQ(0u, *(uint32_t *)(uintptr_t)(sym("m_stDbgSrvInfov1") + 20u)) << "the agent count";
    EXPECT_EQ(0u, *asked);
    EXPECT_EQ(0u, *answered);
    ASSERT_TRUE(in_task([&] { ASSERT_EQ(0u, osDbgSrvProcRealSetv(7, otherId, 1, &count)); }));
    EXPECT_EQ(1u, count) << "the subscription made before the loop started is still listed";
}

// An agent's output copied to a subscriber takes no more text than the
// reply holds, whatever its length field says.
TEST_F(ShellConsole, SubscribedOutputCopiesNoMoreThanTheReplyHolds)
{
    static std::vector<uint32_t> lengths;
    lengths.clear();
    ASSERT_EQ(0u, osSvrSubmitHookReg(4, [](void *frame, uint16_t len, uint32_t, uint32_t) {
        lengths.push_back(len);
        (void)frame;
        return 0u;
    }));
    uint32_t count = 0;
    uint32_t ret = 99;
    ASSERT_TRUE(in_task([&] {
        ASSERT_EQ(0u, osDbgSrvProcRealSetv(7, g_uwReportTransId, 1, &count));
        uint8_t *reply = (uint8_t *)KRX_MsgAlloc(0, 36, 4);
        ASSERT_NE(nullptr, reply);
        memset(reply, 0, 36);
        reply[0] = 3;
        reply[15] = 1;                    // packet flag
        reply[23] = 1;                    // status: more follows
        reply[26] = 0x10;                 // text length + 1: 4096, but the reply holds 8 bytes of text
        memcpy(reply + 28, "abcdefg", 8);
        ret = osDbgsrvMsgOutputProcv(reply, 7);
        (void)KRX_MsgDelete(reply);
        (void)osDbgSrvProcRealSetv(7, g_uwReportTransId, 0, &count);
    }));
    EXPECT_EQ(0u, ret);
    ASSERT_EQ(1u, lengths.size());
    EXPECT_EQ(44u + 8u, lengths[0]);
}

}  // namespace
