// SP804 dual timer (sim/soc/sp804.cpp) at 19.2 MHz: timer 1 +0x00 (IRQ 54),
// timer 2 +0x20 (IRQ 53). The first expiry after a load write comes after
// `load` counts, then one every `load + 1` counts (the counter passes through 0).
#pragma once
#include <cstdint>

constexpr uint32_t SIM_DUALTIMER_BASE = 0xE8581000;
constexpr uint32_t SIM_IRQ_TIMER1 = 54, SIM_IRQ_TIMER2 = 53;
