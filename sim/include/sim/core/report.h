// Notes the simulated board reports (unmodelled accesses, watchdog resets,
// misuse of models), time-stamped (sim/core/report.cpp).
#pragma once
#include <string>

void sim_report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
const std::string &sim_reports();
