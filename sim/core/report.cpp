// Notes the board reports: unmodelled accesses, misuse of device models and
// anything else a test or the ispsim summary should see. One line per note,
// stamped with virtual time (seconds.microseconds). The notes keep the latest
// REPORT_MAX bytes at most: a long run drops the older half when it gets there.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/board_internal.h"

namespace {
constexpr size_t REPORT_MAX = 4u << 20;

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
    if (t.size() >= REPORT_MAX) {
        size_t cut = t.find('\n', t.size() / 2);
        t.erase(0, cut == std::string::npos ? t.size() : cut + 1);
    }
    t += stamp;
    t += buf;
    t += '\n';
}

const std::string &sim_reports()
{
    return text();
}
