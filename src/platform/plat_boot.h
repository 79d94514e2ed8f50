// The board's start-up hooks that the RTOS calls (KRX_HardBootInit,
// KRX_HardDrvInit, KRX_AppInit; declared in rtos/krx_config.h) and the
// firmware's first thread.
#pragma once
#include <cstdint>

#include "platform/init_levels.h"
