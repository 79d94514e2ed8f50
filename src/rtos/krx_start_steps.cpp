// Empty start-up steps of kernel modules that are not linked into this build
// yet; a module's own definitions replace them at link time.
#include "rtos/krx_start_steps.h"

#define OS_START_STEP __attribute__((weak))

OS_START_STEP uint32_t osExcRegister(const ExcModConfig *) { return 0; }
OS_START_STEP uint32_t osExcInit(void) { return 0; }
OS_START_STEP uint32_t osMsgRegister(const MsgModConfig *) { return 0; }
OS_START_STEP uint32_t osMsgInit(void) { return 0; }
OS_START_STEP uint32_t osCpupRegister(const CpupModConfig *) { return 0; }
OS_START_STEP uint32_t osCpupInit(void) { return 0; }
OS_START_STEP uint32_t osCpupWarnInit(void) { return 0; }
OS_START_STEP uint32_t osYadAdapterRegister(void) { return 0; }

OS_START_STEP void osInitTraceCBAddrReg(void) {}
OS_START_STEP void osSysInitTraceBegin(uint32_t, uint32_t) {}
OS_START_STEP void osSysInitTraceEnd(uint32_t, uint32_t) {}
OS_START_STEP void osSysInitTraceErrNo(uint32_t) {}
OS_START_STEP void osInitLogoPrintf(void) {}
