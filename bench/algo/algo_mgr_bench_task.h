// Runs a function in a firmware task of the booted image and the board until
// it has returned (kept apart from the program's main: the kernel headers
// name the firmware's own).
#pragma once
#include <cstdint>
#include <functional>

// True when fn returned within `ms` of virtual time.
bool bench_in_task(std::function<void()> fn, uint16_t priority, uint64_t ms);
