// Notes the board reports: unmodelled accesses, misuse of device models and
// anything else a test or the ispsim summary should see. One line per note,
// stamped with virtual time (seconds.microseconds).
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/board_internal.h"

namespace {
std::string &text()
{
    static std::string s;
    return s;
}
}  // namespace

void sim_report_reset()
{
    text().clear();
}

void sim_report(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    uint64_t ns = sim_now_ns();
    char stamp[48];
    snprintf(stamp, sizeof stamp, "[%llu.%06llu] ", (unsigned long long)(ns / 1000000000ull),
             (unsigned long long)(ns % 1000000000ull / 1000ull));
    std::string &t = text();
    t += stamp;
    t += buf;
    t += '\n';
}

const std::string &sim_reports()
{
    return text();
}
