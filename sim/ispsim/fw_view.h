// What ispsim reads of the firmware's kernel state while the firmware is
// stopped (kept apart from main.cpp: the kernel headers name the firmware's
// own main).
#pragma once
#include <cstdint>
#include <cstdio>

// True while the idle task is the running task.
bool fw_idle_running();
// The kernel's tick count.
uint64_t fw_tick_count();
// One line per existing task: id, priority, status, name.
void fw_print_tasks(FILE *out);
