// Debug shell start-up: the server task "shsvr" and the agent task
// "ShellAgent", the shell's print routine, and the input character path from
// the UART. The agent collects input lines; command handling comes with the
// maintenance services.
#include "rtos/maint/krx_shell.h"

#include <cstdarg>
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_print.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_start_steps.h"
#include "rtos/krx_task.h"

ShellTaskConfig g_stShellCfg;
uint32_t g_uwShellSvrTaskID = OS_TSK_INVALID_ID;
uint32_t g_uwShellAgtTaskID = OS_TSK_INVALID_ID;

static uint32_t s_uwSvrSem = 0xffffffffu;
static uint32_t s_uwAgtSem = 0xffffffffu;
static char s_acLine[OS_SHELL_LINE_MAX];
static uint32_t s_uwLineLen;
static bool s_bLineReady;

static uint32_t osShellStackSize(uint32_t size)
{
    size &= ~15u;
    return size == 0 ? 0x1000u : size;
}

uint32_t osHshellSvrRegister(const ShellModConfig *cfg)
{
    g_stShellCfg.ucSvrCore = cfg->ucSvrCore;
    g_stShellCfg.ucSvrPriority = cfg->ucSvrPriority;
    g_stShellCfg.uwSvrStackSize = osShellStackSize(cfg->uwSvrStackSize);
    return 0;
}

uint32_t osHshellAgtRegister(const ShellModConfig *cfg)
{
    g_stShellCfg.ucAgtPriority = cfg->ucAgtPriority;
    g_stShellCfg.uwAgtThreadType = cfg->uwAgtThreadType;
    g_stShellCfg.uwAgtStackSize = osShellStackSize(cfg->uwAgtStackSize);
    return 0;
}

// ---- print routine ----------------------------------------------------------------------

// Text printed before the character channel existed lies at the start of the
// partition-0 area (not yet in use then); its length is kept here, since
// that area is not cleared at reset.
static uint32_t s_uwEarlyLen;
static bool s_bEarlyClosed;

static char *osShellEarlyBuf(void)
{
    return (char *)(uintptr_t)osPortFscMemAddr();
}

// Appends a line to the early buffer; false when it does not fit or the
// buffer is gone.
static bool osShellEarlyKeep(const char *line)
{
    uint32_t intSave = KRX_IntLock();
    size_t n = strlen(line);
    bool kept = !s_bEarlyClosed && n < OS_SHELL_EARLY_BUF_SIZE - s_uwEarlyLen;
    if (kept) {
        char *buf = osShellEarlyBuf();
        memcpy(buf + s_uwEarlyLen, line, n + 1u);
        s_uwEarlyLen += (uint32_t)n;
    }
    KRX_IntRestore(intSave);
    return kept;
}

uint32_t osPrintfInitBuf(void)
{
    uint32_t intSave = KRX_IntLock();
    uint32_t len = s_uwEarlyLen;
    s_bEarlyClosed = true;
    s_uwEarlyLen = 0;
    KRX_IntRestore(intSave);
    if (len != 0) {
        (void)osUartSendString(osShellEarlyBuf());
    }
    return 0;
}

int KRX_Printf(const char *fmt, ...)
{
    char line[OS_PRINT_PREFIX_BUF_MIN + OS_PRINT_TEXT_SIZE];
    uint8_t prefixLen = 0;

    memset(line, 0, sizeof(line));
    if (fmt == nullptr) {
        OS_REPORT_ERROR(OS_ERRNO_PRINT_PARA_INVALID);
        return -1;
    }
    if (g_enPlatFormFlag == 0) {
        uint32_t ret = osMakePrefix(line, &prefixLen, 1);
        if (ret != 0) {
            OS_REPORT_ERROR(ret);
            return -1;
        }
        if (prefixLen >= OS_PRINT_PREFIX_BUF_MIN) {
            prefixLen = OS_PRINT_PREFIX_BUF_MIN - 1u;
        }
    }

    va_list ap;
    va_start(ap, fmt);
    int32_t n = osVsnprintf(line + prefixLen, OS_PRINT_TEXT_SIZE, fmt, ap, 1);
    va_end(ap);

    // A cut line is still sent.
    if (g_pfnSendChr2ChlHook != nullptr) {
        (void)osUartSendString(line);
    } else if (!osShellEarlyKeep(line)) {
        OS_REPORT_ERROR(OS_ERRNO_CHL_NO_HOOK);
        return -1;
    }
    if (n < 0) {
        OS_REPORT_ERROR(OS_ERRNO_PRINT_TRUNCATED);
        return -1;
    }
    return n;
}

static void osShellSvrEntry(uint32_t, uint32_t, uint32_t, uint32_t)
{
    for (;;) {
        (void)KRX_SemPend(s_uwSvrSem, OS_SEM_WAIT_FOREVER);
    }
}

static void osShellAgtEntry(uint32_t, uint32_t, uint32_t, uint32_t)
{
    for (;;) {
        if (KRX_SemPend(s_uwAgtSem, OS_SEM_WAIT_FOREVER) != 0) {
            continue;
        }
        uint32_t intSave = KRX_IntLock();
        s_uwLineLen = 0;
        s_bLineReady = false;
        KRX_IntRestore(intSave);
    }
}

static uint32_t osShellTaskCreate(const char *name, uint16_t prio, uint32_t stack, TaskEntryFunc entry,
                                  uint32_t *id)
{
    TaskInitParam param;
    memset(&param, 0, sizeof(param));
    param.pfnTaskEntry = entry;
    param.usTaskPrio = prio;
    param.uwStackSize = stack;
    param.pcName = name;
    return KRX_TaskCreate(id, &param);
}

uint32_t osShellInit(void)
{
    uint32_t ret = KRX_SemCreate(0, &s_uwSvrSem);
    if (ret == 0) {
        ret = KRX_SemCreate(0, &s_uwAgtSem);
    }
    if (ret != 0) {
        return ret;
    }
    if (g_ucLocalCoreID == g_stShellCfg.ucSvrCore) {
        osSysInitTraceBegin(OS_INIT_PHASE_INIT, OS_MID_SHELLSVR);
        ret = osShellTaskCreate("shsvr", g_stShellCfg.ucSvrPriority, g_stShellCfg.uwSvrStackSize,
                                osShellSvrEntry, &g_uwShellSvrTaskID);
        if (ret != 0) {
            return ret;
        }
        osSysInitTraceEnd(OS_INIT_PHASE_INIT, OS_MID_SHELLSVR);
    }
    osSysInitTraceBegin(OS_INIT_PHASE_INIT, OS_MID_SHELLAGT);
    ret = osShellTaskCreate("ShellAgent", g_stShellCfg.ucAgtPriority, g_stShellCfg.uwAgtStackSize,
                            osShellAgtEntry, &g_uwShellAgtTaskID);
    if (ret != 0) {
        return ret;
    }
    osSysInitTraceEnd(OS_INIT_PHASE_INIT, OS_MID_SHELLAGT);
    return 0;
}

uint32_t KRX_SendChrToShell(uint8_t ch)
{
    if (s_uwAgtSem == 0xffffffffu) {
        return OS_ERRNO_SHELL_NOT_READY;
    }
    uint32_t intSave = KRX_IntLock();
    if (s_bLineReady) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SHELL_LINE_FULL;
    }
    if (ch == '\r' || ch == '\n') {
        s_acLine[s_uwLineLen] = '\0';
        s_bLineReady = true;
        KRX_IntRestore(intSave);
        return KRX_SemPost(s_uwAgtSem);
    }
    if (s_uwLineLen >= OS_SHELL_LINE_MAX - 1) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SHELL_LINE_FULL;
    }
    s_acLine[s_uwLineLen++] = (char)ch;
    KRX_IntRestore(intSave);
    return 0;
}
