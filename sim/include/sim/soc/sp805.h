// SP805 watchdog (sim/soc/sp805.cpp), 19.2 MHz. A counter that expires twice
// without a reload or interrupt clear resets the ISP subsystem: the model
// reports it with sim_report and counts it here.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_WATCHDOG_BASE = 0xE8580000;

uint64_t sim_watchdog_reset_count();
// Virtual time of the latest watchdog reset (0 when none).
uint64_t sim_watchdog_last_reset_ns();
// True while the watchdog counts (control bit 0 set).
bool sim_watchdog_armed();
