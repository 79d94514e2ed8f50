// The simulated board: virtual clock, discrete-event scheduler, address bus
// with register models, memory regions and the interrupt line of core 0.
// Used by the CPU port (src/rtos/arch/host/), by the device models, by the
// application-processor model and by tests. Not part of the firmware.
//
// This header brings in the board's core and today's device models; a model
// added later has its own header beside these (sim/<area>/<model>.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/core/report.h"
#include "sim/soc/counters.h"
#include "sim/soc/gic.h"
#include "sim/soc/mailbox.h"
#include "sim/soc/pl011.h"
#include "sim/soc/smmu.h"
#include "sim/soc/sp804.h"
#include "sim/soc/sp805.h"
#include "sim/soc/sysctrl.h"

struct sim_board_config {
    uint32_t sysctrl_uart_owner;    // sysctrl 0x32C bits 20-23 (15 = another core owns the UART)
    bool watchdog_allowed;          // sysctrl 0x33C bit 6
    bool mmu_enabled_at_reset;      // SCTLR.M as the loader leaves it
    // What the application processor's loader writes into the shared
    // parameter block (0xC20C0000) before it releases the core.
    uint32_t platform_id = 0;            // +0x00 (1 = low-clock platform)
    uint32_t local_timer = 0;            // +0x04
    int32_t perf_switch = 0;             // +0x08 (> 0 enables the PMU/CPU-usage prints)
    bool blackbox_available = true;      // +0x0C (the firmware prints nothing without it)
    uint32_t blackbox_enable_mask = 0x1F;// +0x10
    uint8_t irq_record[64] = {};         // +0x14 .. +0x53, one byte per interrupt 0..63
    uint32_t log_level = 0x27;           // +0x68
};
sim_board_config sim_board_default_config();
// Resets time, events, bus, memory and every device model, then builds the
// board: the memory present at reset (the shared parameter block zeroed; the
// application processor's loader fills it) and the models' windows.
void sim_board_reset(const sim_board_config &cfg);
// The configuration of the last reset (the CPU port reads mmu_enabled_at_reset).
const sim_board_config &sim_board_current_config();

constexpr uint32_t SIM_SHARED_PARA_BASE = 0xC20C0000;  // shared parameter block, 4 KB
constexpr uint32_t SIM_SHARED_BOOT_STAGE = 0x64;       // offset of the boot-stage bits
