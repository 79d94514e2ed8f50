// Symbol table start-up steps. The table itself comes with the maintenance
// services; until then no lookup hook is installed.
#include "rtos/maint/krx_symbol.h"

SymGetNameByAddrFunc g_pfnSymGetNameByAddr;

static bool s_bSymbolRegistered;
static uint32_t s_auwSymbolCfg[3];

uint32_t osSymbolRegister(const SymbolModConfig *cfg)
{
    if (!s_bSymbolRegistered) {
        for (int i = 0; i < 3; i++) {
            s_auwSymbolCfg[i] = cfg->auwWords[i + 1];
        }
        s_bSymbolRegistered = true;
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        if (s_auwSymbolCfg[i] != cfg->auwWords[i + 1]) {
            return OS_ERRNO_SYMBOL_REG_CONFLICT;
        }
    }
    return 0;
}

uint32_t osSymbolInit(void)
{
    return 0;
}
