// Debug shell: start-up steps, the server and agent tasks, and the input
// character path from the UART.
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

#define OS_SHELL_LINE_MAX             256u
#define OS_ERRNO_SHELL_NOT_READY      0x02002d01u
#define OS_ERRNO_SHELL_LINE_FULL      0x02002d02u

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
uint32_t osPrintfInitBuf(void);
uint32_t osShellInit(void);
uint32_t KRX_SendChrToShell(uint8_t ch);
