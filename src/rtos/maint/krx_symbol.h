// Symbol table: register and init steps of start-up, and the lookup hook.
#pragma once
#include <cstdint>
#include "rtos/krx_config.h"

#define OS_ERRNO_SYMBOL_REG_CONFLICT 0x0200290au

// Looks an address up: 0 and the name when found.
typedef uint32_t (*SymGetNameByAddrFunc)(uint32_t addr, const char **name);
extern SymGetNameByAddrFunc g_pfnSymGetNameByAddr;

uint32_t osSymbolRegister(const SymbolModConfig *cfg);
uint32_t osSymbolInit(void);
