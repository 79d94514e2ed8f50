// The face-detection engine: a start (control bit 1) reports the scene's
// faces after SIM_FD_RUN_NS: the count (6 bits) at 0x04, the records of the
// first 35 at 0x400 + 16 x i, and frproc1 bit 13 of the interrupt block.
// The finish clear (control bit 2) ends the engine's completion status.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_FD_BASE = 0xE842A000u;
constexpr uint64_t SIM_FD_RUN_NS = 2000000u;

struct sim_fd_stats {
    uint32_t starts;        // detections started
    uint32_t finishes;      // completions raised
    uint32_t clears;        // finish clears seen
    uint32_t last_bus_addr; // work buffer the last run read
    uint32_t last_res;      // resolution index of the last run
    bool running;
};
sim_fd_stats sim_fd_state();
