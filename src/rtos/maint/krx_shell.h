// Debug shell: start-up steps, the server and agent tasks, the print routine
// and the input character path from the UART.
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

#define OS_SHELL_LINE_MAX             256u
#define OS_ERRNO_SHELL_NOT_READY      0x02002d01u
#define OS_ERRNO_SHELL_LINE_FULL      0x02002d02u
// Text KRX_Printf keeps before the character channel exists, terminator included.
#define OS_SHELL_EARLY_BUF_SIZE       0x1000u

struct ShellTaskConfig {
    uint8_t ucSvrCore;
    uint8_t ucSvrPriority;
    uint8_t ucAgtPriority;
    uint32_t uwAgtThreadType;
    uint32_t uwSvrStackSize;
    uint32_t uwAgtStackSize;
};
extern ShellTaskConfig g_stShellCfg;
extern uint32_t g_uwShellSvrTaskID;
extern uint32_t g_uwShellAgtTaskID;

uint32_t osHshellSvrRegister(const ShellModConfig *cfg);
uint32_t osHshellAgtRegister(const ShellModConfig *cfg);
// Sends the text that KRX_Printf kept before the character channel existed
// (then stops keeping any: partition 0 is created over that area next).
// Always 0.
uint32_t osPrintfInitBuf(void);
// The shell's print routine: formats one line (at most 320 characters; a
// longer one is cut and still sent), puts the context prefix in front on
// platform kind 0 (the print-prefix hook's part included) and sends it through
// the character channel. Before the board registered the channel the line is
// kept at the start of the partition-0 area (at most OS_SHELL_EARLY_BUF_SIZE
// characters in all) for osPrintfInitBuf. Returns the number of text
// characters; -1 for a null format, a failed prefix, a cut line, or when
// neither the channel nor the early buffer can take the line.
int KRX_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
uint32_t osShellInit(void);
uint32_t KRX_SendChrToShell(uint8_t ch);
