// The firmware's vsnprintf (its link name) for the debug-text lines, from the
// host's: core_fakes covers printf only.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

extern "C" int krx_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
    return std::vsnprintf(buf, size, fmt, ap);
}

// Delays of the lens moves: nothing waits on this bench.
#include <cstdint>
uint32_t os_udelay(uint32_t us)
{
    (void)us;
    return 0;
}
uint32_t os_mdelay(uint32_t ms)
{
    (void)ms;
    return 0;
}
