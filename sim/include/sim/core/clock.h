// Virtual time and the discrete-event scheduler of the simulated board
// (sim/core/clock.cpp).
#pragma once
#include <cstdint>

// The current virtual time; only the clock writes it.
extern uint64_t sim_clock_now;
inline uint64_t sim_now_ns() { return sim_clock_now; }

// Events due at the same time run in the order they were scheduled.
typedef void (*sim_event_fn)(void *arg);
uint64_t sim_event_at(uint64_t when_ns, sim_event_fn fn, void *arg);   // returns an id (never 0)
uint64_t sim_event_after(uint64_t delay_ns, sim_event_fn fn, void *arg);
void sim_event_cancel(uint64_t id);
// Time of the next pending event, or UINT64_MAX when none is pending.
uint64_t sim_next_event_ns();
// Moves time forward to min(next event, limit_ns) and runs every event due at
// the new time. Returns false (time unchanged) when no event is due before limit_ns.
bool sim_advance_to_next_event(uint64_t limit_ns);
// Moves time forward by `ns`, running every event that falls due on the way.
void sim_advance_by(uint64_t ns);

// Virtual time one read of a free-running counter takes (the 19.2 MHz and
// 1.92 MHz system counters, the 32 kHz counter, an SP804 value register), so
// that code spinning on a counter sees it move. Reads made while an event runs
// take no time.
constexpr uint64_t SIM_COUNTER_READ_STEP_NS = 100;
