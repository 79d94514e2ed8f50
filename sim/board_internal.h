// Internal interface between the board's parts (clock, bus, memory, device
// models and the board assembly). Not for firmware, tests or tools.
#pragma once
#include "sim/board.h"

// Each part resets its own state; the device models map their windows.
void sim_clock_reset();
void sim_bus_reset();
void sim_mem_reset();
void sim_report_reset();
void sim_gic_reset();
void sim_scu_reset();
void sim_sp804_reset();
void sim_counters_reset();
void sim_sysctrl_reset(const sim_board_config &cfg);
void sim_pl011_reset();
void sim_sp805_reset();
void sim_smmu_reset();
void sim_mailbox_reset();

// A read of a free-running counter: moves time by SIM_COUNTER_READ_STEP_NS
// (unless an event is running).
void sim_counter_read_step();
// True while the scheduler runs event callbacks.
bool sim_events_running();

// Counts of a clock of `hz` between time 0 and `ns` (floor), and the first
// time at which `counts` counts have elapsed (ceil); exact in 64 bits.
uint64_t sim_ns_to_counts(uint64_t ns, uint64_t hz);
uint64_t sim_counts_to_ns(uint64_t counts, uint64_t hz);
