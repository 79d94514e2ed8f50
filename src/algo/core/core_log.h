// The block cores' diagnostic lines: plain text without the log prefix,
// printed only when the log-level mask has the algorithm-core bit.
#pragma once
#include <cstdint>

#include "platform/isp_log.h"

constexpr uint32_t LOG_LEVEL_ALGO_CORE = 0x40u;

#define CORE_PRINTF(fmt, ...)                                \
    do {                                                     \
        if (isp_log_on(LOG_LEVEL_ALGO_CORE))                 \
            (void)ISP_LOG_PRINTF(fmt, ##__VA_ARGS__);        \
    } while (0)
