// Debug shell: configuration, start-up, the output primitives (KRX_Show,
// KRX_Printf and the early buffer) and the help command.
#include "rtos/maint/krx_shell.h"

#include <cstdarg>
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_print.h"
#include "rtos/krx_record.h"
#include "rtos/krx_start_steps.h"

// Filled in by osHshellSvrRegister, while the agent values further down come from
// osHshellAgtRegister. Both functions just store settings, so creating the tasks is left to
// osShellInit.
uint8_t g_ucServerCoreID;
uint16_t g_ucHshellSvrPrority;
uint32_t g_uwSvrStackSize;
// This array and the thread type array are indexed by g_ucLocalCoreID and have a single entry, so
// they must grow together with m_stShowInfo before a core with an ID above 0 runs this code.
uint32_t g_aucHshellAgtPrority[1];
uint32_t g_auwThreadType[1];
uint32_t g_uwAgtStackSize;

// The slot number is the link between a module and its help: showMod in s_astBrief and mod in
// osShellPrintShowInfoHelp are indexes into this array. A null slot hides the command from the
// help list and makes its own page answer that the module is closed.
ShellShowCmdFunc g_apfnShowModCmd[10];

// uwCount equals the number of non-null slots as long as hooks are added through KRX_ShowHookReg.
// Slot 0 is filled first and is special: KRX_Printf calls that one directly, whereas KRX_Show goes
// through both.
struct ShellShowInfo {
    uint32_t uwCount;
    ShellShowHook apfnHook[2];
};
static ShellShowInfo m_stShowInfo[1];

#define OS_SHELL_SHOW_BUF_SIZE 412u
// Must hold the line prefix plus a full text, because KRX_Printf bounds the text by
// OS_PRINT_TEXT_SIZE without subtracting the prefix. With a text size of 320, 88 bytes are left
// for the prefix.
#define OS_SHELL_PRINTF_BUF    408u

static uint32_t osShellStackSize(uint32_t size)
{
    // Zero selects the default of 4096 bytes. Other sizes are rounded down to a multiple of 16, so
    // 0x1234 becomes 0x1230 and a request is not enlarged.
    return size == 0 ? 0x1000u : (size & ~15u);
}

// cfg is read without a check and must not be null. The stack size is stored already normalised by
// osShellStackSize, so a reader of the global does not see the 0 that asks for the default.
uint32_t osHshellSvrRegister(const ShellModConfig *cfg)
{
    g_ucServerCoreID = cfg->ucSvrCore;
    g_ucHshellSvrPrority = cfg->ucSvrPriority;
    g_uwSvrStackSize = osShellStackSize(cfg->uwSvrStackSize);
    return 0;
}

// Priority and thread type are kept per core, but the stack size is one value for the image: if
// several registrations are made, the last one decides it.
uint32_t osHshellAgtRegister(const ShellModConfig *cfg)
{
    g_aucHshellAgtPrority[g_ucLocalCoreID] = cfg->ucAgtPriority;
    g_auwThreadType[g_ucLocalCoreID] = cfg->uwAgtThreadType;
    g_uwAgtStackSize = osShellStackSize(cfg->uwAgtStackSize);
    return 0;
}

// ---- show hooks -------------------------------------------------------------------------

uint32_t osShowInit(void)
{
    // Drops whatever hooks this core had, so it has to run before the first KRX_ShowHookReg.
    // osShellBasicInit keeps that order.
    memset(&m_stShowInfo[g_ucLocalCoreID], 0, sizeof(ShellShowInfo));
    return 0;
}

// Adds a hook for the calling core only. The duplicate test, the slot choice and the count update
// happen under one interrupt lock, so an interrupt on this core cannot register into the same slot
// in between.
uint32_t KRX_ShowHookReg(ShellShowHook hook)
{
    // Empty slots hold null, so without this test a null hook would compare equal to a free slot
    // and be reported as already registered.
    if (hook == nullptr) {
        return OS_ERRNO_SHELL_HOOK_NULL;
    }
    ShellShowInfo *info = &m_stShowInfo[g_ucLocalCoreID];
    uint32_t intSave = KRX_IntLock();
    uint32_t ret = 0;
    // Tested before the full check: registering a known hook again gives the "exist" error even
    // when both slots are taken.
    if (info->apfnHook[0] == hook || info->apfnHook[1] == hook) {
        ret = OS_ERRNO_SHELL_HOOK_EXIST;
    } else if (info->uwCount >= 2) {
        ret = OS_ERRNO_SHELL_HOOK_FULL;
    } else {
        // The count is below 2 here, so at least one slot is free: slot 0 if it is empty,
        // otherwise slot 1.
        info->apfnHook[info->apfnHook[0] == nullptr ? 0 : 1] = hook;
        info->uwCount++;
    }
    KRX_IntRestore(intSave);
    return ret;
}

// Hands one text to the hooks of this core in slot order and ORs their results. Zero means that no
// hook reported an error, which includes the case of no hook at all. If both fail, the value is a
// mix of two codes (1 and 2 give 3), so test it for non-zero rather than for a particular code.
static uint32_t osShowToHooks(uint32_t transId, uint32_t len, const char *text)
{
    ShellShowInfo *info = &m_stShowInfo[g_ucLocalCoreID];
    uint32_t result = 0;
    uint32_t intSave = KRX_IntLock();
    for (uint32_t i = 0; i < info->uwCount && i < 2; i++) {
        ShellShowHook hook = info->apfnHook[i];
        // The slot is read under the lock but the hook runs with the caller's interrupt state
        // restored, so a slow hook does not hold off interrupts. The lock is taken again before
        // the loop looks at the count for the next slot.
        KRX_IntRestore(intSave);
        if (hook != nullptr) {
            result |= hook(transId, 1, len, text);
        }
        intSave = KRX_IntLock();
    }
    KRX_IntRestore(intSave);
    return result;
}

// Formats into a heap buffer, which keeps the text off the caller's stack, and passes it to the
// show hooks. The buffer is freed as soon as they return, so the text pointer is valid only during
// the hook call. The length passed on leaves out the terminator, whereas KRX_Printf counts it.
uint32_t KRX_Show(uint32_t transId, const char *fmt, ...)
{
    char *buf = (char *)KRX_MemAlloc(OS_MID_SHELL, 0, OS_SHELL_SHOW_BUF_SIZE);
    if (buf == nullptr) {
        return OS_ERRNO_SHELL_SHOW_NO_MEMORY;
    }
    memset(buf, 0, OS_SHELL_SHOW_BUF_SIZE - 2u);
    va_list ap;
    va_start(ap, fmt);
    int32_t n = osVsnprintf(buf, OS_PRINT_TEXT_SIZE, fmt, ap, 1);
    va_end(ap);
    // Unlike KRX_Printf, which still sends a cut line, this sends nothing when the text does not
    // fit. The buffer has to be freed on this path too.
    if (n < 0) {
        (void)KRX_MemFree(OS_MID_SHELL, buf);
        return OS_ERRNO_SHELL_TEXT_TOO_LONG;
    }
    uint32_t result = osShowToHooks(transId, (uint32_t)n, buf);
    (void)KRX_MemFree(OS_MID_SHELL, buf);
    return result;
}

// There is no size to pass on, so the caller must provide room for the whole result and its
// terminator. Use osSprintfBounded when the length of the arguments is not known.
int osSprintf(char *buf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int32_t n = osVsnprintf(buf, 0, fmt, ap, 0);
    va_end(ap);
    return n;
}

// Callers must check the sign before using the result as a length: the formatter's negative value
// for a text that does not fit is returned unchanged.
int osSprintfBounded(char *buf, uint32_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int32_t n = osVsnprintf(buf, size, fmt, ap, 1);
    va_end(ap);
    return n;
}

// Sends ready-made text to the show hooks under the current report transaction. While this core's
// agent flag is 0 the text is dropped and 0 is returned, so success does not prove that the text
// was shown.
uint32_t osshellShow(const char *text, uint32_t len)
{
    if (g_pfnSendChr2ChlHook == nullptr) {
        return OS_ERRNO_CHL_NO_HOOK;
    }
    if (g_aucInitAgtFlag[g_ucLocalCoreID] == 0) {
        return 0;
    }
    return osShowToHooks(g_uwReportTransId, len, text);
}

// KRX_Printf can return only -1 on failure, so this report is where the actual error code is kept.
static void osShellReport(uint32_t code)
{
    (void)KRX_ErrHandle("os_unspecific_file", 0xa1b2c3f8u, code, 0, nullptr);
}

// ---- KRX_Printf and the early buffer ------------------------------------------------------

// Until the memory module has laid out partition 0 (the kernel record's
// address is still unset), text goes to an early buffer at the start of the
// partition-0 area. The first line printed there once the character channel
// exists sends the whole buffer, in the order it was printed, and ends the
// early mode; text kept until the channel's registration is sent by
// osPrintfInitBuf. The area is not cleared at reset: the fill offset is kept
// here.
uint32_t g_uwBufferOffset;
// Stays 0 until KRX_Printf has flushed the early buffer, then becomes 1. It both ends the early
// mode and stops osPrintfInitBuf from sending the same text a second time.
uint32_t g_bPromptPrintFlag;

static char *osShellEarlyBuf(void)
{
    return (char *)(uintptr_t)osPortFscMemAddr();
}

// Either condition alone ends the early mode: the buffer has been flushed, or the kernel record
// exists and partition 0 is in use, after which writing to the start of that area would overwrite
// live memory.
static bool osShellEarlyMode(void)
{
    return g_bPromptPrintFlag == 0 && g_pstCdaInfoAddr == nullptr;
}

uint32_t osPrintfInitBuf(void)
{
    // A zero offset means that no complete line was stored. As the area is not cleared at reset,
    // its content could then be anything and must not be sent.
    if (g_uwBufferOffset != 0 && g_bPromptPrintFlag == 0) {
        (void)osUartSendString(osShellEarlyBuf());
    }
    return 0;
}

// Takes one of two paths. In early mode the text is appended to the early buffer without a prefix.
// Later it is built in a local line, with a prefix if the platform flag asks for one, and goes to
// show hook 0 or to the console. Returns the number of text characters without the prefix, or -1
// for a null format, a missing channel, a cut text or a failed send.
int KRX_Printf(const char *fmt, ...)
{
    char line[OS_SHELL_PRINTF_BUF];
    uint8_t prefixLen = 0;

    memset(line, 0, sizeof(line));
    if (fmt == nullptr) {
        osShellReport(OS_ERRNO_SHELL_PRINTF_NULL);
        return -1;
    }
    va_list ap;
    if (osShellEarlyMode()) {
        // An early line is bounded only by the room left in the buffer. A cut
        // line (-1) stays behind the fill offset without moving it: the next
        // line is written over it, and a flush before that sends it cut. A
        // full buffer (room for the terminator only) adds nothing: 0.
        int32_t n = 0;
        // Held from reading the offset until the flush is done. Otherwise a print from an
        // interrupt could format at the same offset, or add text after the buffer was sent but
        // before the flag is set, and that text would be lost.
        uint32_t intSave = KRX_IntLock();
        if (g_uwBufferOffset < OS_SHELL_EARLY_BUF_SIZE - 1u) {
            va_start(ap, fmt);
            // Each line starts on the terminator of the one before, so the buffer remains a single
            // string. For example "abc" moves the offset from 0 to 3, "de" is written at 3, and
            // the buffer reads "abcde" with the offset at 5.
            n = osVsnprintf(osShellEarlyBuf() + g_uwBufferOffset, OS_SHELL_EARLY_BUF_SIZE - g_uwBufferOffset, fmt, ap, 1);
            va_end(ap);
            if (n > 0) {
                g_uwBufferOffset += (uint32_t)n;
            }
        }
        // Does not depend on n, so a cut line or a full buffer still triggers the flush.
        if (g_pfnSendChr2ChlHook != nullptr) {
            (void)osUartSendString(osShellEarlyBuf());
            g_bPromptPrintFlag = 1;
        }
        KRX_IntRestore(intSave);
        return n;
    }
    // Required even when the line would go to show hook 0 further down, so nothing is printed
    // after the early mode until a character channel is registered.
    if (g_pfnSendChr2ChlHook == nullptr) {
        osShellReport(OS_ERRNO_CHL_NO_HOOK);
        return -1;
    }
    if (g_enPlatFormFlag == 0) {
        uint32_t ret = osMakePrefix(line, &prefixLen, 1);
        if (ret != 0) {
            osShellReport(ret);
            return -1;
        }
        // Keeps the start of the text inside the space reserved for the prefix. With an over-long
        // prefix the text overwrites its tail instead of running past the end of the line buffer.
        if (prefixLen >= OS_PRINT_PREFIX_BUF_MIN) {
            prefixLen = OS_PRINT_PREFIX_BUF_MIN - 1u;
        }
    }

    va_start(ap, fmt);
    // The limit covers the text alone. It therefore does not shrink when a prefix is present, and
    // the line buffer must be large enough for both.
    int32_t n = osVsnprintf(line + prefixLen, OS_PRINT_TEXT_SIZE, fmt, ap, 1);
    va_end(ap);
    bool cut = n < 0;
    if (cut) {
        osShellReport(OS_ERRNO_SHELL_TEXT_TOO_LONG);
    }

    // A cut line is still sent. With the agent active but no show hook 0
    // registered the call would jump through NULL: the console takes the line.
    uint32_t ret = 0;
    // Only hook 0 receives printed lines; a second registered hook sees KRX_Show and osshellShow
    // output but not these. The call is made with interrupts locked, unlike in osShowToHooks, so
    // hook 0 has to work in both situations.
    if (g_aucInitAgtFlag[g_ucLocalCoreID] == 1 && m_stShowInfo[g_ucLocalCoreID].apfnHook[0] != nullptr) {
        // Taken over the whole line, so it includes the prefix, and the added 1 counts the
        // terminator.
        uint32_t len = (uint32_t)strlen(line) + 1u;
        uint32_t intSave = KRX_IntLock();
        ret = m_stShowInfo[g_ucLocalCoreID].apfnHook[0](g_uwReportTransId, 1, len, line);
        KRX_IntRestore(intSave);
    } else {
        ret = osUartSendString(line);
    }
    if (ret != 0) {
        osShellReport(ret);
        return -1;
    }
    return cut ? -1 : n;
}

// ---- start-up ---------------------------------------------------------------------------

uint32_t osShellBasicInit(void)
{
    (void)osShowInit();
    extern uint32_t osAgentTargetShellMsgProcInstall(void);
    (void)osAgentTargetShellMsgProcInstall();
    // osShowInit has just emptied the slots, so this hook lands in slot 0, the one KRX_Printf
    // uses, and running the initialisation again does not fail with a duplicate. Its result alone
    // decides whether the basic start-up succeeded.
    return KRX_ShowHookReg(osAgentUniShowHook);
}

// Only the history set-up can make this step fail; the result of the hook registration is
// discarded.
uint32_t osTargetShellInit(void)
{
    (void)osSvrSubmitHookReg(4, osUartSendTargetShellMsg);
    return osHistoryShellInit();
}

// An index outside the table is ignored and still answered with 0, so a caller cannot tell from
// the result whether its command was entered.
uint32_t osTargetShellShowCmdInit(uint32_t index, ShellShowCmdFunc func)
{
    if (index < sizeof(g_apfnShowModCmd) / sizeof(g_apfnShowModCmd[0])) {
        g_apfnShowModCmd[index] = func;
    }
    return 0;
}

// Slots 0, 1 and 3 make showcpup, showsem and showmsg visible in the help. Slots 2 (showqueue) and
// 5 (showtimer) are not set here, so those stay hidden until something else registers them. The
// commands in slots 4, 6, 7 and 8 are listed regardless, since their help entries carry -1.
uint32_t osTargetShellCmdInit(void)
{
    osSysInitTraceBegin(OS_INIT_PHASE_INIT, 56);
    (void)osTargetShellShowCmdInit(0, osshellshowcpup);
    (void)osTargetShellShowCmdInit(1, osshellshowsem);
    (void)osTargetShellShowCmdInit(3, osshellshowmsg);
    (void)osTargetShellShowCmdInit(4, osshellshowevent);
    (void)osTargetShellShowCmdInit(6, osshellshowhwi);
    (void)osTargetShellShowCmdInit(7, osshellshowerror);
    (void)osTargetShellShowCmdInit(8, osshellshowmempt);
    osSysInitTraceEnd(OS_INIT_PHASE_INIT, 56);
    return 0;
}

// Runs the steps in dependency order and stops at the first failure: show hooks, target shell,
// command table, then the tasks. The hooks and commands are thus in place before a shell task is
// created. If a task cannot be created, its begin trace is left without an end trace.
uint32_t osShellInit(void)
{
    uint32_t ret = osShellBasicInit();
    if (ret == 0) {
        ret = osTargetShellInit();
    }
    if (ret == 0) {
        ret = osTargetShellCmdInit();
    }
    if (ret != 0) {
        return ret;
    }
    // The server task is created on core 0 alone, while the agent task below is created on each
    // core that runs this function.
    if (g_ucLocalCoreID == 0) {
        osSysInitTraceBegin(OS_INIT_PHASE_INIT, OS_MID_SHELLSVR);
        ret = osShSvrTaskInit();
        if (ret != 0) {
            return ret;
        }
        osSysInitTraceEnd(OS_INIT_PHASE_INIT, OS_MID_SHELLSVR);
    }
    osSysInitTraceBegin(OS_INIT_PHASE_INIT, OS_MID_SHELLAGT);
    ret = osAgentTaskInit();
    if (ret != 0) {
        return ret;
    }
    osSysInitTraceEnd(OS_INIT_PHASE_INIT, OS_MID_SHELLAGT);
    return 0;
}

// ---- help -------------------------------------------------------------------------------

struct ShellBrief {
    const char *cmd;
    const char *para;
    const char *desc;
    // Otherwise the index into g_apfnShowModCmd that must be filled for the line to appear.
    // showsem has 1, so it is listed once slot 1 is registered.
    int32_t showMod;   // -1: always printed
};
// Printed from top to bottom, so the order here is the order the user sees. A showMod value must
// match the mod value for the same command in osShellPrintShowInfoHelp, or the list and the
// detailed help would disagree.
static const ShellBrief s_astBrief[] = {
    {"help", "[cmd]", "Print all (or one) command info.", -1},
    {"h", "[n]", "Print (or set) shell history", -1},
    {"i", "", "Summary of all tasks' TCBs", -1},
    {"ti", "taskpid", "Complete info. on TCB for taskpid", -1},
    {"sp", "addr,args...", "Spawn a task, pri=20,stk=OS_TSK_DEFAULT_STACK_SIZE", -1},
    {"taskSpawn", "name,pri,stk,addr,args...", "Spawn a task", -1},
    {"repeat", "secs,n,addr,arg", "Spawn task to call function n times (0=forever)", -1},
    {"lkup", "[\"substr\"]", "List symbols containing \"substr\" in system symbol table", -1},
    {"lkAddr", "addr", "List symbol table entries at the nearby address", -1},
    {"checkStack", "taskpid", "List task stack sizes and usage", -1},
    {"version", "", "Print Talmor version info.", -1},
    {"m", "addr|&variable,width", "Modify memory,and len is 1,2,4 bytes", -1},
    {"d", "addr|&varibale,unitsnum,width", "Dump the context of the specific memory space", -1},
    {"ma", "variable", "Malloc memory for the variable,and size is 4 bytes", -1},
    {"fr", "variable", "Release the memory of variable", -1},
    {"showmempt", "", "Print Talmor system memory partition info.", -1},
    {"showerror", "", "Print Talmor system error info. for the first time", -1},
    {"showhwi", "", "Print Talmor system hardware interrupt info.", -1},
    {"showevent", "", "Print Talmor system event info.", -1},
    {"showtimer", "", "Print Talmor system timer info.", 5},
    {"showcpup", "", "Print Talmor system cpup info.(including task and interrupt thread)", 0},
    {"showsem", "semid", "Print Talmor system semaphore info.", 1},
    {"showqueue", "queueid", "Print Talmor system queue info.", 2},
    {"showmsg", "", "Print Talmor system message info.", 3},
};

// One detailed help page. Entries left out of params and display are null, which ends the print
// loops early; a completely filled array is ended by the loop bounds of 6 and 24, so these must
// change together with the array sizes.
struct ShellHelpPage {
    const char *name;
    // Width of the label column, chosen so that the lines below start under the description in the
    // first line. "help [cmd]" is 10 characters plus 4 spaces, hence 14.
    uint32_t column;
    const char *first;
    const char *params[6];
    const char *display[24];
};
// A new command needs a page here, a line in s_astBrief and its name in one of the two help
// functions below. With a name but no page, the user gets the parameter error.
static const ShellHelpPage s_astPages[] = {
    {"h", 11, "h [n]      Print (or set) shell history",
     {"n is null or 0,print shell history", "n is a number[1-20],set number of history records"},
     {"if n is null or 0,display history information,otherwise display if setting number of history records succeed"}},
    {"help", 14, "help [cmd]    Print command info.",
     {"cmd is null,print all command' brief information", "cmd is the name of specific command, Print the detailed instruction of the command"},
     {"command info"}},
    {"ti", 14, "ti taskpid    Complete info. on TCB for taskpid",
     {"taskpid : task identification(-1 :print all task brief info.)"},
     {"Name : task name", "Entry : task entry function", "PID : task identification", "Status : task status(Running,Suspend...)", "Priority : task priority", "MsgQueNum : number of messages in task list", "PC : PC before the last time task switch", "SP : SP before the last time task switch", "SemID : semaphore identification the specific task pended on", "Fsem Count : count of fast semaphore", "TopofStack : address of the task stack top", "BottomofStack : address of the task stack bottom", "SizeofStack : task stack size", "OrigPriority : task original priority", "AloneStackCfgFlg : flag indicated if the stack space is assigned by user(1:assigned by user,0:assigned by system)", "LastErrNo : task error code number for the last time", "Event : task event", "EventMask : task event mask", "EventReadMode : task event reading mode", "r0-cpsr : registers value(task context)", "QueueID : queue identification", "MsgNum : number of messages in each message queue"}},
    {"i", 11, "i          Print Summary of all tasks' TCBs",
     {"null"},
     {"Name : task name", "Entry : task entry function", "PID : task identification", "Status : task status(Running,Suspend...)", "Priority : task priority", "MsgQueNum : number of message queue the specific task have", "PC : PC before the last time task switch", "SP : SP before the last time task switch", "SemID : semaphore identification the specific task pended on", "Fsem Count : count of fast semaphore"}},
    {"sp", 19, "sp addr,args...    Spawn a task, pri=20,stk=OS_TSK_DEFAULT_STACK_SIZE",
     {"addr : task entry function", "args : parameters of entry function,the max number of parameters is four", "default task priority is 20,default task stack size is OS_TSK_DEFAULT_STACK_SIZE"},
     {"command operation result(succeed or fail)"}},
    {"repeat", 26, "repeat secs,n,addr,arg    Spawn task to call function n times (0=forever)",
     {"secs : call entry function every secs seconds", "n : call entry function n times (0=forever)", "addr : task entry function", "arg : parameter of entry function,the max number of parameters is one"},
     {"command operation result(succeed or fail)"}},
    {"taskSpawn", 39, "taskSpawn name,pri,stk,addr,args...    Spawn a task",
     {"name : task name", "pri : task Priority", "stk : task stack size", "addr : task entry function", "args : parameters of entry function,the max number of parameters is four"},
     {"command operation result(succeed or fail)"}},
    {"lkup", 19, "lkup [\"substr\"]    List symbols containing \"substr\" in system symbol table",
     {"substr : symbol name substring"},
     {"if substr is null,print amount of symbols in system symbol table", "otherwise print the symbol name which contain this substr(100 entries at most)"}},
    {"lkAddr", 15, "lkAddr addr    List symbol table entries at the nearby address",
     {"addr : base address to list symbol"},
     {"print 12 symbols at most,1 at lower addr,11 at higher addr in general cases"}},
    {"checkStack", 22, "checkStack taskpid    List task stack sizes and usage",
     {"taskpid : task pid(-1 :print all task stack info)"},
     {"Name : task name", "Entry : task entry function", "PID : task identification", "SizeofStack : task stack size", "CurrStack : current task stack usage", "PeakStack : max task stack usage", "Margin : max margin of task stack"}},
    {"version", 11, "version    Print Talmor version info.",
     {"null"},
     {"App Version : application version", "OS Version : operating system version", "Tick Count : current tick count", "Hardware Platform : hardware platform", "CPU Type : CPU type", "Core ID : core identification"}},
    {"m", 32, "m addr|&variable,width          Modify memory,and width is 1,2,4 bytes",
     {"addr : specific memory address the user want to modify", "variable : a variable name in symbol table", "width : memory width modified,only 1,2,4 are available"},
     {"command operation result(succeed or fail)"}},
    {"d", 33, "d addr|&varibale,unitsnum,width  Dump the context of the specific memory space",
     {"addr : start memory address the user want to dump", "variable : a variable name in symbol table", "unitsnum : memory units num the user want to dump, available range is [1,512 ]", "width : memory width the user want to dump,only 1,2,4 are available"},
     {"memory context if parameters are correct"}},
    {"ma", 15, "ma variable    Malloc memory for the variable,and size is 4 bytes",
     {"variable : name of varialbe the user want to malloc memory for", "malloc would fail if the variable name is already in symbol table"},
     {"command operation result(succeed or fail)"}},
    {"fr", 15, "fr variable    Release the memory of the specific variable",
     {"variable : name of variable the user want to release", "only variable which malloc by command ma can be free by command fr"},
     {"command operation result(succeed or fail)"}},
    {"showtimer", 13, "showtimer    Print Talmor system timer info.",
     {"null"},
     {"TimerID : timer identification", "Type : timer type(only swtmr for cortex-AX)", "Mode : timer mode(Once,Period)", "State : timer state(Created,Running,Expired,Free)", "Interval : timer interval", "Handler : timer entry function", "Arg1-Arg4 : entry function parameters", "RemainMs : timer residual time"}},
    {"showerror", 13, "showerror    Print Talmor system error info. for the first time",
     {"null"},
     {"ErrorCode : error code number", "ModuleName : module (produced error) name", "ErrorType : error type(NORMAL,WARN,ERROR,FATAL)"}},
    {"showmempt", 13, "showmempt    Print Talmor system memory partition info.",
     {"null"},
     {"PtNo : memory partition number", "ARITHMETIC : memory partition arithmetic", "StartAddr : partition start address", "EndAddr : partition end address", "TotalSize : total size of partition", "UsedSize : used size of partition", "FreeSize : unused size of partition", "PeakSize : max used size of partition", "MemUsage : memory usage of partition", "Slice Details : partition slice details except partition 0"}},
    {"showevent", 13, "showevent    Print Talmor system event info.",
     {"null"},
     {"TskName : task name", "TskPID : task identification", "Status : task status(Running,Suspend...)", "Event : task event", "EventMask : task event mask", "EventReadMode : task event reading mode"}},
    {"showhwi", 11, "showhwi    Print Talmor system hardware interrupt info.",
     {"null"},
     {"HwiIndex : hardware interrupt index", "Status : hardware interrupt state(Running,Nested,Created)", "HwiType : hardware interrupt type(SGI,PPI,SPI)", "HwiPrio : hardware interrupt priority", "HwiMode : hardware interrupt mode(Engross,Combine)", "pfnHook : hardware interrupt entry function", "uwParam : parameter of entry function"}},
    {"showcpup", 12, "showcpup    Print Talmor system cpup info.(including task and interrupt thread)",
     {"null"},
     {"ThreadId : thread identification,interrupt(hwi and swi) thread id is 0xffffffff", "CpupNow : current cpu payload", "CpupWarn : threshold value of cpup warning", "CpupResume : threshold value of cpup resuming", "CpupSampleNum : cpup sample time", "CpupSampleTime : cpup sample period"}},
    {"showsem", 17, "showsem semid    Print Talmor system semaphore info.",
     {"semid : semaphore identification(-1 :print all semaphore info.)"},
     {"SemID : semaphore identification", "Count : semaphore count", "MaxCount : semaphore max count", "OwnerID : semaphore owner identification", "Mode : semaphore mode(FIFO,PRIOR)", "Type : semaphore type(BIN_SYNC,BIN_MUTEX,COUNT)", "pend list : tasks pended on this semaphore"}},
    {"showmsg", 11, "showmsg    Print Talmor system message info.",
     {"null"},
     {"TotalMsgNodeNum : total number of message node", "UsedMsgNodeNum : current used number of message node", "UnUsedMsgNodeNum :current unused number of message node", "MsgNodePeakNum : max used number of message node ", "NO. : message index", "Phase : message phase(ALLOC,SEND,IPCIRQ,INLIST)", "MsgType : message type(LMSG,NPLD)", "MsgID : message identification", "DstName : destination thread name", "DstPid : destination thread identification", "QID : message queue identification of the destination thread", "SrcName : source thread name", "SrcPid : source thread identification", "Len : length of message", "MsgHandle : message handle", "Share : signature indicated if message memory is shareable", "Cache : signature indicated if message memory is cacheable"}},
    {"showqueue", 21, "showqueue queueid    Print Talmor system queue info.",
     {"queueid : queue identification(-1 :print all queue info.)"},
     {"QueueID : queue identification", "QueueAddr : queue start address", "NodeNum : queue node number", "NodeBufSize : size of each node", "QueueHead : the index of queue's head", "QueueTail : the index of queue's tail", "NodePeak : peak node usage of the queue", "WriteableCnt : current writeable node count", "ReadableCnt : current readable node count", "pend list : list of the task pended when writing and reading the queue"}},
};

// Compares the exact, case-sensitive name. A null result is allowed: osShellPrintPage turns it
// into an error message.
static const ShellHelpPage *osShellFindPage(const char *name)
{
    for (const ShellHelpPage &p : s_astPages) {
        if (strcmp(p.name, name) == 0) {
            return &p;
        }
    }
    return nullptr;
}

// A page goes out in as few show calls as its lines allow: each call holds
// whole lines and at most one show text (320 characters).
struct ShellPageOut {
    uint32_t uwTransId;
    // Characters collected so far, without the terminator. Zero means that nothing is pending and
    // that acText may be uninitialised.
    uint32_t uwLen;
    char acText[OS_PRINT_TEXT_SIZE];
};

static void osShellPageFlush(ShellPageOut *out)
{
    // The text goes through "%s", so a percent sign in a page is not taken as a format. The result
    // of the call is ignored: if one block cannot be shown, the rest of the page still follows.
    if (out->uwLen != 0) {
        (void)KRX_Show(out->uwTransId, "%s", out->acText);
        out->uwLen = 0;
    }
}

// Pads the label to the column width and appends the text and a newline. With column 14,
// "parameter:" is followed by 4 spaces and an empty label becomes 14 spaces. Column 0 with an
// empty label gives the bare text, as used for the first line of a page.
static void osShellPageLine(ShellPageOut *out, uint32_t column, const char *label, const char *text)
{
    char line[OS_PRINT_TEXT_SIZE];
    int32_t n = osSprintfBounded(line, sizeof(line), "%-*s%s\n", (int)column, label, text);
    // A line that does not fit in one show text is left out as a whole, not cut.
    if (n <= 0) {
        return;
    }
    // Equality also flushes, because the terminator needs a byte. With 320 bytes and 300 in use, a
    // line of 19 still fits and ends at 319, while a line of 20 first sends the block. After a
    // flush the line fits, since it was itself formatted into 320 bytes.
    if (out->uwLen + (uint32_t)n >= sizeof(out->acText)) {
        osShellPageFlush(out);
    }
    // Copies the terminator as well, so the block is a valid string at every flush. The next line
    // overwrites it.
    memcpy(out->acText + out->uwLen, line, (size_t)n + 1u);
    out->uwLen += (uint32_t)n;
}

static void osShellPrintPage(const ShellHelpPage *p)
{
    uint32_t t = g_uwTransID[g_ucLocalCoreID];
    if (p == nullptr) {
        (void)KRX_Show(t, "Command paramater error!\n");
        return;
    }
    ShellPageOut out;
    out.uwTransId = t;
    // Enough to initialise the block: the text is not read before a line has been copied in.
    out.uwLen = 0;
    osShellPageLine(&out, 0, "", p->first);
    for (uint32_t i = 0; i < 6 && p->params[i] != nullptr; i++) {
        osShellPageLine(&out, p->column, i == 0 ? "parameter:" : "", p->params[i]);
    }
    for (uint32_t i = 0; i < 24 && p->display[i] != nullptr; i++) {
        osShellPageLine(&out, p->column, i == 0 ? "display:" : "", p->display[i]);
    }
    // Sends the last, partly filled block; without it the end of the page, or the whole of a short
    // one, would not appear.
    osShellPageFlush(&out);
}

uint32_t osShellHelpNoPara(void)
{
    uint32_t t = g_uwTransID[g_ucLocalCoreID];
    for (const ShellBrief &b : s_astBrief) {
        // The sign has to be tested first, since -1 marks an entry without a slot and is not a
        // valid index.
        if (b.showMod >= 0 && g_apfnShowModCmd[b.showMod] == nullptr) {
            continue;
        }
        (void)KRX_Show(t, "%-11s%-36s%s\n", b.cmd, b.para, b.desc);
    }
    return 0;
}

// Returns 1 when the name is not a general command, without printing anything. osShellHelpWithPara
// takes that as the signal to try the show commands.
uint32_t osShellPrintCommandHelp(const char *cmd)
{
    static const char *const general[] = {"help", "h", "i", "ti", "sp", "taskSpawn", "repeat", "lkup",
                                          "lkAddr", "checkStack", "version", "m", "d", "ma", "fr"};
    for (const char *g : general) {
        if (strcmp(g, cmd) == 0) {
            osShellPrintPage(osShellFindPage(g));
            return 0;
        }
    }
    return 1;
}

// Last stop of the name search: a name not found here gets the error message. The result is 0 in
// each case, so the outcome is visible only in the printed text.
uint32_t osShellPrintShowInfoHelp(const char *cmd)
{
    struct ShowPage {
        const char *name;
        int32_t mod;
    };
    static const ShowPage shows[] = {{"showmempt", -1}, {"showerror", -1}, {"showhwi", -1},
                                     {"showevent", -1}, {"showtimer", 5},  {"showcpup", 0},
                                     {"showsem", 1},    {"showqueue", 2},  {"showmsg", 3}};
    uint32_t t = g_uwTransID[g_ucLocalCoreID];
    for (const ShowPage &s : shows) {
        if (strcmp(s.name, cmd) == 0) {
            // A known command whose module has not registered gets its own message instead of a
            // page, so the user can tell it from a mistyped name.
            if (s.mod >= 0 && g_apfnShowModCmd[s.mod] == nullptr) {
                (void)KRX_Show(t, "Module is closed,This command cannot be effective\n");
            } else {
                osShellPrintPage(osShellFindPage(s.name));
            }
            return 0;
        }
    }
    (void)KRX_Show(t, "Command paramater error!\n");
    return 0;
}

// The general commands are tried first and stay silent on a miss, so an unknown name produces one
// error message, printed by the show command search.
uint32_t osShellHelpWithPara(const char *cmd)
{
    if (osShellPrintCommandHelp(cmd) != 0) {
        (void)osShellPrintShowInfoHelp(cmd);
    }
    return 0;
}

// Entry point of the help command: a null argument lists the commands, while a name prints its
// page. The result is 0 on both paths, even for an unknown name.
uint32_t osshellhelp(const char *cmd)
{
    if (cmd == nullptr) {
        return osShellHelpNoPara();
    }
    return osShellHelpWithPara(cmd);
}
