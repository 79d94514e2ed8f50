#include "platform/platform_fixture.h"

#include "platform/task_log.h"

uint8_t *PlatformBoot::rdr_area()
{
    return static_cast<uint8_t *>(sim_mem_ptr(0xC2070000u, 0x40000u));
}

bool PlatformBoot::flush_log(uint64_t ms)
{
    return run_until([] { return trace_log_read == trace_log_write; }, ms);
}
