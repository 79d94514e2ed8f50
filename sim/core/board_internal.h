// Between the board's core parts (clock, reports, bus, memory) and the board
// assembly, which resets them before the device models. Not for models.
#pragma once
#include <cstdint>

#include "sim/board.h"

void sim_clock_reset();
void sim_bus_reset();
void sim_mem_reset();
void sim_report_reset();

// Board resets since the program started: the application-processor model,
// which outlives resets, tells a fresh board from the one it set up.
uint64_t sim_board_reset_count();
