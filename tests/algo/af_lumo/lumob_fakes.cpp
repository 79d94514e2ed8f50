// The firmware's vsnprintf (its link name) for the debug-text lines, from the
// host's: core_fakes covers printf only.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

extern "C" int krx_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
    return std::vsnprintf(buf, size, fmt, ap);
}
