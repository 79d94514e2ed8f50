// The OS mutex and error names for the AWB core's tests; the block cores'
// fakes supply the rest.
#include "awb_world.h"

#include <cstdint>

#include "platform/os.h"

namespace {
uint16_t g_mutexes[8];
uint32_t g_next = 0;
int g_held = 0;
int g_created = 0;
int g_destroyed = 0;
uint32_t g_fail_lock = 0;
}  // namespace

uint32_t os_mutex_init(os_mutex_t *handle)
{
    *handle = &g_mutexes[g_next++ % 8];
    g_created++;
    return 0;
}

uint32_t os_mutex_lock(os_mutex_t h)
{
    (void)h;
    if (g_fail_lock != 0) {
        g_fail_lock--;
        return 5;
    }
    g_held++;
    return 0;
}

uint32_t os_mutex_unlock(os_mutex_t h)
{
    (void)h;
    g_held--;
    return 0;
}

uint32_t os_mutex_destroy(os_mutex_t h)
{
    (void)h;
    g_destroyed++;
    return 0;
}

const char *os_errno_str(uint32_t code)
{
    (void)code;
    return "fake error";
}

namespace awb_fakes {
int held() { return g_held; }
int created() { return g_created; }
int destroyed() { return g_destroyed; }
void fail_next_locks(uint32_t n) { g_fail_lock = n; }
void reset()
{
    g_held = 0;
    g_fail_lock = 0;
}
}  // namespace awb_fakes
