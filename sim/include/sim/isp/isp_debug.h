// The ISP debug block: plain registers of the debug bus, interrupt trigger,
// statistics channels and top processor; no log frames are produced.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_DEBUG_BASE = 0xE842D000u;
