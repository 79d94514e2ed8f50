// Register and init steps that start-up calls for kernel modules built in
// their own files (exceptions, messages, CPU usage, OS adapter layer, start-up
// trace and banner), and the phase numbers of the start-up trace.
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

uint32_t osExcRegister(const ExcModConfig *cfg);
uint32_t osExcInit(void);
uint32_t osMsgRegister(const MsgModConfig *cfg);
uint32_t osMsgInit(void);
uint32_t osCpupRegister(const CpupModConfig *cfg);
uint32_t osCpupInit(void);
uint32_t osCpupWarnInit(void);
uint32_t osYadAdapterRegister(void);

void osInitTraceCBAddrReg(void);
void osSysInitTraceBegin(uint32_t phase, uint32_t module);
void osSysInitTraceEnd(uint32_t phase, uint32_t module);
void osSysInitTraceErrNo(uint32_t err);
void osInitLogoPrintf(void);

#define OS_INIT_PHASE_MAIN     3u
#define OS_INIT_PHASE_BSS      6u
#define OS_INIT_PHASE_REGISTER 9u
#define OS_INIT_PHASE_INIT     10u
#define OS_INIT_PHASE_HARDDRV  11u
#define OS_INIT_PHASE_START    12u
