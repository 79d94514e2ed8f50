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
