// Running the firmware on the simulated board (tests, ispsim, benchmarks).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

enum sim_stop_reason {
    SIM_STOP_CONDITION,   // the condition holds
    SIM_STOP_TIME_LIMIT,  // virtual time reached the limit
    SIM_STOP_HALTED,      // the firmware stopped (fatal error, exception "stop", main returned, reset)
    SIM_STOP_DEADLOCK,    // the core waits for an interrupt and no event is pending
};

// The first call resets the CPU and enters the firmware's reset path; later
// calls resume it. Runs until cond() holds (checked at every point where the
// firmware waits or virtual time moves) or virtual time reaches limit_ns.
sim_stop_reason sim_run_until(const std::function<bool()> &cond, uint64_t limit_ns);
// Runs for `ns` more nanoseconds of virtual time.
sim_stop_reason sim_run_for(uint64_t ns);
// Why and where the firmware stopped, once it has halted ("" while running).
const std::string &sim_halt_report();
