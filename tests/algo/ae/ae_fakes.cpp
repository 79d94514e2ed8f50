/*
 * Stands in for the sensor and the busy wait beneath the AE controller. The sensor callbacks
 * format their arguments into one shared list and return 0, while the busy wait logs its length
 * and moves the core fakes' clock on instead of blocking. This state is global, so it carries over
 * between tests until reset() clears it.
 */
#include "algo/ae/ae_fakes.h"

#include <cstdio>

#include "../core/core_fakes.h"
#include "platform/os.h"

namespace {
uint32_t g_min_vblank = 1000;
std::vector<uint32_t> g_waits;
std::vector<std::string> g_calls;

void record(const char *fmt, uint32_t a, uint32_t b = 0, uint32_t c = 0)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    g_calls.emplace_back(buf);
}

int set_frame_interval(cis_dev_t *, uint32_t fi)
{
    record("set_frame_interval(%u)", fi);
    return 0;
}
int set_expo(cis_dev_t *, uint32_t expo)
{
    record("set_expo(%u)", expo);
    return 0;
}
int set_iso(cis_dev_t *, uint32_t gain)
{
    record("set_iso(%u)", gain);
    return 0;
}
int set_expo_iso(cis_dev_t *, uint32_t expo, uint32_t gain, uint32_t hold)
{
    record("set_expo_iso(%u, %u, %u)", expo, gain, hold);
    return 0;
}
int get_min_vblank_us(cis_dev_t *, uint32_t *out)
{
    *out = g_min_vblank;
    return 0;
}
}  // namespace

// Moving the clock lets a caller that reads the time afterwards see the wait as elapsed: at 10300
// us, a wait of 700 leaves it at 11000.
void os_cpu_udelay(uint32_t us)
{
    g_waits.push_back(us);
    core_fakes::set_us(os_get_us() + us);
}

namespace ae_fakes {
void set_now(uint32_t us) { core_fakes::set_us(us); }
uint32_t now() { return os_get_us(); }
std::vector<uint32_t> &waits() { return g_waits; }
std::vector<std::string> &calls() { return g_calls; }
void set_min_vblank(uint32_t us) { g_min_vblank = us; }

ae_dev_impl_t sensor_record(uint32_t camera_id)
{
    ae_dev_impl_t d{};
    d.camera_id = camera_id;
    d.active = 1;
    d.set_frame_interval = set_frame_interval;
    d.set_expo = set_expo;
    d.set_iso = set_iso;
    d.set_expo_iso = set_expo_iso;
    d.get_min_vblank_us = get_min_vblank_us;
    return d;
}

void reset()
{
    core_fakes::set_us(0);
    g_min_vblank = 1000;
    g_waits.clear();
    g_calls.clear();
}
}  // namespace ae_fakes
