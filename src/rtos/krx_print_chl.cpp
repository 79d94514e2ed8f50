// The C-style print entry points, the line prefix and the character output
// channel.
#include "rtos/krx_print.h"

#include <cstring>

#include "rtos/arch/port_base.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_task.h"

// Formats text into caller buffers or a stack line and sends that line out one character at a time
// through a registered hook. In printf, osMakePrefix tags the line with the running context,
// osVsnprintf puts the text behind the tag, and osUartSendString passes the result to the hook.
// KRX_SendChrToChlHookReg has to run first, because printf refuses to work while the hook is null.
// Errors that printf and vsnprintf detect go to OS_REPORT_ERROR and come back as -1.
KrxSendChrHookFunc g_pfnSendChr2ChlHook = nullptr;
// While this is null, osMakePrefix goes by the system state word alone and adds no "[EXC]" tag.
volatile uint32_t *g_puwExcNestFlag = nullptr;

#define OS_PRINT_SHELL_AGENT_NAME "ShellAgent"
#define OS_PRINT_TASK_NAME_MAX    15u

// ---- C-style entry points ------------------------------------------------------------
int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
    if (buf == nullptr || fmt == nullptr || size == 0) {
        OS_REPORT_ERROR(OS_ERRNO_PRINT_PARA_INVALID);
        return -1;
    }
    int32_t n = osVsnprintf(buf, (uint32_t)size, fmt, ap, 1);
    if (n < 0) {
        OS_REPORT_ERROR(OS_ERRNO_PRINT_TRUNCATED);
        return -1;
    }
    return n;
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

int vsprintf(char *buf, const char *fmt, va_list ap)
{
    if (buf == nullptr || fmt == nullptr) {
        OS_REPORT_ERROR(OS_ERRNO_PRINT_PARA_INVALID);
        return -1;
    }
    // No size reaches osVsnprintf here, so buf must have room for the whole text and its
    // terminator.
    return osVsnprintf(buf, 0, fmt, ap, 0);
}

int printf(const char *fmt, ...)
{
    char line[OS_PRINT_LINE_SIZE];
    uint8_t prefixLen = 0;

    memset(line, 0, sizeof(line));
    if (fmt == nullptr) {
        OS_REPORT_ERROR(OS_ERRNO_PRINT_PARA_INVALID);
        return -1;
    }
    // Checked before the prefix and the text are built, since without a hook there is nowhere to
    // send them.
    if (g_pfnSendChr2ChlHook == nullptr) {
        OS_REPORT_ERROR(OS_ERRNO_CHL_NO_HOOK);
        return -1;
    }
    // With a nonzero platform flag prefixLen stays 0 and the text starts at the beginning of the
    // line. The last argument 0 keeps the prefix hook out of printf lines.
    if (g_enPlatFormFlag == 0) {
        uint32_t ret = osMakePrefix(line, &prefixLen, 0);
        if (ret != 0) {
            OS_REPORT_ERROR(ret);
            return -1;
        }
        // The cap bounds where the text starts, because the size given to osVsnprintf below is
        // fixed and does not shrink with the prefix.
        if (prefixLen > OS_PRINT_PREFIX_MAX) {
            prefixLen = OS_PRINT_PREFIX_MAX;
        }
    }

    va_list ap;
    va_start(ap, fmt);
    int32_t n = osVsnprintf(line + prefixLen, OS_PRINT_TEXT_SIZE, fmt, ap, 1);
    va_end(ap);

    // A cut line is still sent.
    (void)osUartSendString(line);
    if (n < 0) {
        OS_REPORT_ERROR(OS_ERRNO_PRINT_TRUNCATED);
        return -1;
    }
    return n;
}

// ---- line prefix ---------------------------------------------------------------------------
static uint32_t osPrefixAppend(char *buf, uint32_t pos, const char *s, uint32_t maxLen)
{
    // Writes at most maxLen characters plus a terminator from pos on and returns the position of
    // that terminator, so that calls can be chained. There is no check of the room in buf.
    uint32_t i = 0;
    while (i < maxLen && s[i] != '\0') {
        buf[pos++] = s[i++];
    }
    buf[pos] = '\0';
    return pos;
}

// The prefix hook's part: the text it left, or its result as "[0x%08x]";
// at most 64 characters count.
static uint32_t osPrefixFromHook(char *buf, uint8_t *len, uint32_t useHook)
{
    uint32_t result = g_pfnPrintPrefixHook(buf, len, useHook);
    uint32_t n = 0;
    if (buf[0] != '\0') {
        while (n < OS_PRINT_HOOK_PREFIX_MAX && buf[n] != '\0') {
            n++;
        }
    } else {
        static const char hex[] = "0123456789abcdef";
        // The result is written as eight digits from the top nibble down, so 0x1a becomes
        // "[0x0000001a]", 12 characters.
        n = osPrefixAppend(buf, 0, "[0x", 3);
        for (int shift = 28; shift >= 0; shift -= 4) {
            buf[n++] = hex[(result >> shift) & 0xfu];
        }
        n = osPrefixAppend(buf, n, "]", 1);
    }
    buf[n] = '\0';
    return n;
}

uint32_t osMakePrefix(char *buf, uint8_t *len, uint32_t useHook)
{
    // The lock is held until the prefix is complete, so the state word, the current task and its
    // name belong to the same moment. Each way out has to restore it.
    uint32_t intSave = KRX_IntLock();
    uint32_t pos = 0;

    *len = 0;
    buf[0] = '\0';
    if (useHook != 0 && g_pfnPrintPrefixHook != nullptr) {
        pos = osPrefixFromHook(buf, len, useHook);
    }

    uint32_t state = g_vuwUniFlag;
    // The tests run from the most urgent context to the least, and the first match wins: an
    // exception taken inside an interrupt gives "[EXC]", not "[HWI]".
    if (g_puwExcNestFlag != nullptr && *g_puwExcNestFlag != 0) {
        pos = osPrefixAppend(buf, pos, "[EXC]", 5);
    } else if ((state & OS_FLG_BGD_ACTIVE) == 0) {
        // Before multitasking: no context prefix.
    } else if (state & OS_FLG_HWI_ACTIVE) {
        pos = osPrefixAppend(buf, pos, "[HWI]", 5);
    } else if (state & (OS_FLG_TICK_ACTIVE | OS_FLG_SWITCH_HOOK)) {
        pos = osPrefixAppend(buf, pos, "[SYS]", 5);
    } else if (state & OS_FLG_SWI_ACTIVE) {
        // Software interrupts carry no prefix.
    } else {
        uint32_t taskId = 0;
        char *name = nullptr;
        uint32_t ret = KRX_TaskSelf(&taskId);
        if (ret == 0) {
            ret = KRX_TaskNameGet(taskId, &name);
        }
        // The length still covers what the hook part wrote, but the caller gets the kernel's
        // error; printf then sends nothing.
        if (ret != 0) {
            *len = (uint8_t)pos;
            KRX_IntRestore(intSave);
            return ret;
        }
        if (name != nullptr && strcmp(name, OS_PRINT_SHELL_AGENT_NAME) != 0) {
            pos = osPrefixAppend(buf, pos, "[TASK:", 6);
            // A longer name is cut to 15 characters, which keeps the whole task tag within 22.
            pos = osPrefixAppend(buf, pos, name, OS_PRINT_TASK_NAME_MAX);
            pos = osPrefixAppend(buf, pos, "]", 1);
        }
    }
    *len = (uint8_t)pos;
    KRX_IntRestore(intSave);
    return 0;
}

// ---- character channel ----------------------------------------------------------------------
uint32_t osSetChrToDisplay(char ch)
{
    KrxSendChrHookFunc hook = g_pfnSendChr2ChlHook;
    if (hook == nullptr) {
        return OS_ERRNO_CHL_NO_HOOK;
    }
    // Either character gives a full CR LF pair, so "\r\n" in the text goes out as two pairs.
    if (ch == '\r' || ch == '\n') {
        (void)hook(0x0du);
        (void)hook(0x0au);
    } else {
        (void)hook((uint8_t)ch);
    }
    return 0;
}

uint32_t osUartSendString(const char *str)
{
    if (str == nullptr) {
        return OS_ERRNO_CHL_STR_NULL;
    }
    KrxSendChrHookFunc hook = g_pfnSendChr2ChlHook;
    if (hook == nullptr) {
        return OS_ERRNO_CHL_NO_HOOK;
    }
    // An empty string sends nothing at all, not even the closing 0 that the hook gets after other
    // strings.
    if (*str == '\0') {
        return 0;
    }
    for (const char *p = str; *p != '\0'; p++) {
        (void)osSetChrToDisplay(*p);
    }
    (void)hook(0);
    return 0;
}

uint32_t KRX_SendChrToChlHookReg(KrxSendChrHookFunc hook)
{
    // Null is refused, so a registered hook can be replaced through this call but not removed.
    if (hook == nullptr) {
        return OS_ERRNO_CHL_HOOK_NULL;
    }
    g_pfnSendChr2ChlHook = hook;
    return 0;
}
