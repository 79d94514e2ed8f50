// Test doubles of the OS-layer services the AF framework uses beyond the
// block cores' platform fakes (algo/core/core_fakes.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "algo/core/core_fakes.h"

namespace af_fakes {
// Mutex calls seen since the last reset, and mutexes alive.
struct mutex_counts {
    int init, lock, unlock, destroy, alive;
};
mutex_counts mutexes();
// The next n mutex initialisations fail with the RTOS error 2.
void fail_mutex_init(int n);
// Another task's step, run as a task switch taken at an interrupt runs it: at
// once while interrupts are open, else when os_irq_restore opens them again.
void preempt(std::function<void()> fn);
// True when some line printed since the last reset contains `text`.
bool logged(const std::string &text);
// True when one printed line holds both texts.
bool logged_line(const std::string &a, const std::string &b);
void reset();
}  // namespace af_fakes
