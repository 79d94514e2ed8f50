// Debug shell on the UART console: start-up and configuration, the output
// primitives, the line editor, the interpreter, the server and agent tasks
// and the shell commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_config.h"

// A file-local routine of the shell that keeps its own symbol (out of line,
// kept when unreferenced), so that the symbol table lists it and the shell can
// call it by name.
#define OS_SHELL_BY_NAME __attribute__((noinline, used))

#define OS_SHELL_LINE_MAX             256u
#define OS_SHELL_RCV_BUF_SIZE         320u
#define OS_SHELL_HISTORY_MAX          20u
#define OS_SHELL_MAX_CMDS             10u
#define OS_SHELL_MAX_WORDS            16u
#define OS_SHELL_REPORT_TRANS_ID      1000u
// Text KRX_Printf keeps before the character channel exists, terminator included.
#define OS_SHELL_EARLY_BUF_SIZE       0x1000u
// Fill offset of the early print buffer (text kept before the character channel existed).
extern uint32_t g_uwBufferOffset;
// Set once KRX_Printf has sent the early buffer over the character channel.
extern uint32_t g_bPromptPrintFlag;

#define OS_ERRNO_SHELL_HISTORY_NO_MEMORY 0x02002d04u
#define OS_ERRNO_SHELL_TRANS_PARA_NULL   0x02002d05u
#define OS_ERRNO_SHELL_TRANS_NO_MEMORY   0x02002d06u
#define OS_ERRNO_SHELL_RSP_NULL          0x02002d09u
#define OS_ERRNO_SHELL_RSP_KIND          0x02002d0au
#define OS_ERRNO_SHELL_SVR_KIND          0x02002d0bu
#define OS_ERRNO_SHELL_SVR_NO_MEMORY     0x02002d0cu
#define OS_ERRNO_SHELL_AGT_MSG_NO_MEMORY 0x02002d0du
#define OS_ERRNO_SHELL_REG_MSG_NULL      0x02002d0eu
#define OS_ERRNO_SHELL_DISPATCH_NULL     0x02002d0fu
#define OS_ERRNO_SHELL_SUBMIT_NULL       0x02002d10u
#define OS_ERRNO_SHELL_TRANS_OUT_NULL    0x02002d11u
#define OS_ERRNO_SHELL_TRANS_UNKNOWN     0x02002d12u
#define OS_ERRNO_SHELL_COLLECT_LIST      0x02002d17u
#define OS_ERRNO_SHELL_CHL_NO_MEMORY     0x02002d18u
#define OS_ERRNO_SHELL_CHL_NULL_MSG      0x02002d19u
#define OS_ERRNO_SHELL_COLLECT_NO_MEMORY 0x02002d1au
#define OS_ERRNO_SHELL_CHL_UNKNOWN_MSG   0x02002d1bu
#define OS_ERRNO_SHELL_REPLY_NO_MEMORY   0x02002d1cu
#define OS_ERRNO_SHELL_TEXT_TOO_LONG     0x02002d1du
#define OS_ERRNO_SHELL_SHOW_NO_MEMORY    0x02002d1eu
#define OS_ERRNO_SHELL_HOOK_NULL         0x02002d1fu
#define OS_ERRNO_SHELL_HOOK_EXIST        0x02002d20u
#define OS_ERRNO_SHELL_HOOK_FULL         0x02002d21u
#define OS_ERRNO_SHELL_BAD_ADDRESS       0x02002d37u
#define OS_ERRNO_SHELL_PRINTF_NULL       0x02002d3au

// ---- configuration and start-up ---------------------------------------------------------
extern uint8_t g_ucServerCoreID;
extern uint16_t g_ucHshellSvrPrority;
extern uint32_t g_uwSvrStackSize;
extern uint32_t g_aucHshellAgtPrority[1];
extern uint32_t g_auwThreadType[1];
extern uint32_t g_uwAgtStackSize;
extern uint32_t g_uwShellSvrTaskID;
extern uint32_t g_uwShellAgtTaskID;

uint32_t osHshellSvrRegister(const ShellModConfig *cfg);
uint32_t osHshellAgtRegister(const ShellModConfig *cfg);
uint32_t osShellInit(void);
uint32_t osShellBasicInit(void);
uint32_t osShowInit(void);
uint32_t osTargetShellInit(void);
uint32_t osTargetShellCmdInit(void);

// ---- output ---------------------------------------------------------------------------
typedef uint32_t (*ShellShowHook)(uint32_t transId, uint32_t mode, uint32_t len, const char *text);
uint32_t KRX_ShowHookReg(ShellShowHook hook);
// Formats one text of at most 320 characters for the command of transId;
// a longer one is refused whole (0x02002d1d).
uint32_t KRX_Show(uint32_t transId, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats one line (cut at 320 characters, then -1) and writes it to the
// console, or through the agent once it runs. Before the character channel
// exists the text is kept for osPrintfInitBuf.
int KRX_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
uint32_t osPrintfInitBuf(void);
uint32_t osshellShow(const char *text, uint32_t len);
uint32_t osshellhelp(const char *cmd);
uint32_t osShellHelpNoPara(void);
uint32_t osShellHelpWithPara(const char *cmd);
// 0 when a page was printed, 1 for a name that is no general command.
uint32_t osShellPrintCommandHelp(const char *cmd);
uint32_t osShellPrintShowInfoHelp(const char *cmd);
// Formatting into a caller's buffer with the kernel's engine: the unbounded
// form returns the length; the bounded one the length or -1 when the text
// does not fit.
int osSprintf(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int osSprintfBounded(char *buf, uint32_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

typedef uint32_t (*ShellShowCmdFunc)(uint32_t arg);
extern ShellShowCmdFunc g_apfnShowModCmd[10];
// Stores a show command in the table by kernel module index (0 to 9).
uint32_t osTargetShellShowCmdInit(uint32_t index, ShellShowCmdFunc func);

extern uint32_t g_uwTransID[1];
extern uint32_t g_uwReportTransId;
extern uint8_t g_aucInitAgtFlag[1];

// ---- line editor and history ------------------------------------------------------------
extern char g_acUartRcvBuf[OS_SHELL_RCV_BUF_SIZE];
extern uint32_t g_uwUartShellDataLen;
extern uint32_t g_uwUartCursorPos;
extern uint32_t g_uwUartTabFlag;
extern uint32_t g_bLkupFlag;
extern uint32_t g_uwLkupCount;
extern uint32_t g_bModifyMemFlag;
extern uint32_t g_uwModifyMemAddr;
extern uint32_t g_uwModifyMemWidth;

uint32_t KRX_SendChrToShell(uint8_t ch);
uint32_t osChannelUartRecvDeal(const char *line, uint32_t len);
uint32_t osHistoryShellInit(void);
uint32_t osCmdHistoryRec(const char *line);
uint32_t osGetCmdHistoryLine(uint32_t k, char *out);
extern "C" uint32_t osShellTAB(void);
extern "C" uint32_t osshellh(uint32_t n);

// ---- interpreter ------------------------------------------------------------------------
enum ShellParamType {
    SHELL_PARA_VALUE = 0,
    SHELL_PARA_VAR = 1,
    SHELL_PARA_FUNC = 2,
    SHELL_PARA_NAME = 3,
    SHELL_PARA_STRING = 4,
};
struct ShellParam {
    uint32_t uwType;
    uint32_t uwAddr;
    uint32_t uwValue;
};
struct ShellParsedCommand {
    uint32_t uwWordNum;
    char *apcWords[OS_SHELL_MAX_WORDS];
    ShellParam astParams[OS_SHELL_MAX_WORDS];
};
extern ShellParsedCommand g_stShCmd;

uint32_t osShellExcCmdLine(uint32_t transId, char *line);
uint32_t osShellIsStrPara(uint32_t idx);
// Gives the string arguments kept for the line being executed to the task a
// shell command has just started: they stay unchanged while it exists.
void osShellKeptStringsBind(uint32_t taskId);
uint32_t osCheckVarName(const char *name);
uint32_t osShellIsCKey(const char *name);
uint32_t osStrtoul(const char *text, char **end, uint32_t base);
char *osStrtok_r(char *text, const char *delims, char **save);
int osStricmp(const char *a, const char *b);
int osStrnicmp(const char *a, const char *b, uint32_t n);
const char *osStrMatch(const char *text, const char *pattern);
void osShellPrintValue(uint32_t v);
// The quick-command words, in table order (also the completion's first candidates).
extern const char acQiuckCommand[24][20];

// ---- server and agent -------------------------------------------------------------------
struct ShellTransRecord {
    uint32_t auwHeader[13];
    uint32_t uwCoreId;
    uint16_t usTermType;
    uint16_t usTermSubType;
};
static_assert(sizeof(ShellTransRecord) == 60, "transaction record size");

typedef uint32_t (*ShellSubmitHook)(void *frame, uint16_t len, uint32_t a, uint32_t b);
uint32_t osSvrSubmitHookReg(uint32_t termType, ShellSubmitHook hook);
uint32_t osUartSendTargetShellMsg(void *frame, uint16_t len, uint32_t a, uint32_t b);
uint32_t osChannelTargetShellMsgProc(const char *line, uint32_t len, uint32_t termWord);
uint32_t DBG_TaskMgrTransSpawn(const ShellTransRecord *rec, uint32_t *id);
uint32_t DBG_TaskMgrTransSplit(uint32_t id, ShellTransRecord *out, uint32_t remove);
// Host debug channel: one received host message (no driver delivers any here).
uint32_t osChannelMsgProc(const uint8_t *msg, uint32_t len, uint32_t termType);
// Channel-side dispatch of a channel message by kind, in the caller's context.
uint32_t osSvrMsgDispatch(uint32_t kind, uint8_t *msg);
uint32_t osChannelDbgMsgProc(uint32_t termWord, const uint8_t *msg);
uint32_t osChannelAccountMsgProc(const uint8_t *msg, uint32_t termWord);
uint32_t osDbgSrvProcRealSetv(uint32_t agent, uint32_t transId, uint32_t enable, uint32_t *count);
uint32_t osDbgSrvMsgOutputSetv(const uint8_t *msg, uint32_t agent);
uint32_t osDbgsrvMsgOutputProcv(const uint8_t *reply, uint32_t agent);
uint32_t osDbgsrvRspErrorv(const char *text, const uint8_t *err);
uint8_t Uart_char2Hex(uint8_t c);
uint8_t hshellHex2Char(uint8_t v);
// Per-core counters of the host channel.
struct ShellHostStat {
    uint32_t uwDbgReq;
    uint32_t uwDbgSend;
    uint32_t uwRspFwd;
    uint32_t uwDbgExReq;
    uint32_t uwDbgExSend;
    uint32_t uwCollFwd;
    uint32_t uwSwiAgent;
};
extern ShellHostStat g_stHShellStatInfo[1];
extern uint32_t g_uwStatChannelRecv;
extern uint32_t g_uwStatChannelColl;
extern uint32_t g_uwStatChannelDbg;
extern uint32_t g_uwStatChannelDbgProc;
extern uint32_t g_uwStatChannelDbgRSP;
// Zeroes the channel statistics and sets the host account record.
void osChannelInit(void);
uint32_t osShSvrTaskInit(void);
uint32_t osAgentTaskInit(void);
// The server and the agent as software interrupts instead of tasks.
uint32_t osShSvrInit(void);
uint32_t osShSvrSwiInit(void);
uint32_t osAgentSwiInit(void);
void osShSvrSwi(uint32_t arg);
void osAgentSwi(uint32_t arg);
void osDbgagentTransBufferSetv(uint32_t transId);
uint32_t osAgentUniShowHook(uint32_t transId, uint32_t mode, uint32_t len, const char *text);
void osAgentRspToSvr(uint32_t transId, uint32_t status);
// The agent's reply to the server for one piece of a transaction's output.
uint32_t osAgentSendReply(uint32_t transId, uint32_t flag, uint32_t status, const char *text, uint32_t len);

// ---- commands ---------------------------------------------------------------------------
// Readable (write = 0) or writable firmware memory for len bytes at addr.
bool osShellMemOk(uint32_t addr, uint32_t len, uint32_t write);
// The task status text of the shell's task tables.
const char *osTargetShellConvertTskStatus(uint16_t status);
// Copies bytes / 4 words with 32-bit loads and stores (both word-aligned).
void osShellCpDword(uint32_t *dst, const uint32_t *src, uint32_t bytes);
// Pieces of the task and version commands, reached by name from the shell too.
void osTargetShellRigister(uint32_t id);
void osTargetShellGetTskMsgInfo(uint32_t id);
void osShellGetVersionInfo(void);
extern "C" {
uint32_t osshellm(uint32_t addr, uint32_t width);
uint32_t osshelld(uint32_t addr, uint32_t num, uint32_t width);
uint32_t osshellma(const char *name);
uint32_t osshellfr(uint32_t addr);
uint32_t osshellmwrite(uint32_t value);
uint32_t osshellmreturn(void);
uint32_t osshellmerror(void);
uint32_t osshelli(void);
uint32_t osshellti(uint32_t id);
uint32_t osshellversion(void);
uint32_t osshelllkup(const char *sub);
uint32_t osshellsublkup(void);
uint32_t osshelllkAddr(uint32_t addr);
uint32_t osshellcheckStack(uint32_t id);
uint32_t osshellsp(uint32_t entry, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
uint32_t osshelltaskSpawn(const char *name, uint32_t pri, uint32_t stk, uint32_t entry, uint32_t a1, uint32_t a2,
                          uint32_t a3, uint32_t a4);
uint32_t osshellrepeat(uint32_t secs, uint32_t n, uint32_t entry, uint32_t arg);
uint32_t osshellshowsem(uint32_t id);
uint32_t osshellshowcpup(uint32_t arg);
uint32_t osshellshowmsg(uint32_t arg);
uint32_t osshellshowevent(uint32_t arg);
uint32_t osshellshowhwi(uint32_t arg);
uint32_t osshellshowerror(uint32_t arg);
uint32_t osshellshowmempt(uint32_t arg);
uint32_t osshellshowqueue(uint32_t id);
uint32_t osshellshowtimer(uint32_t arg);
}
