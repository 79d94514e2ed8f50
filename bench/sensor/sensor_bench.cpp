// Per sensor driver, on its board kit: the first get_otp (the whole
// calibration read) and one set_expo_iso with changed and with unchanged
// values, as bus bytes, virtual bus time and host time per call; the probe
// and the open (with the mode's lists) for scale.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ap/ap_model.h"
#include "ap/cmd_client.h"
#include "ap/modes_of.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"
#include "sim/board.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/run.h"

namespace {

struct job {
    std::function<int()> fn;
    bool done = false;
    int ret = 0;
};

int job_body(void *arg)
{
    job *j = static_cast<job *>(arg);
    j->ret = j->fn();
    j->done = true;
    return 1;
}

// Runs fn `n` times in a firmware thread; prints the figures per call.
bool measure(const char *what, unsigned bus, uint32_t n, const std::function<int()> &fn)
{
    job j;
    j.fn = [&] {
        for (uint32_t i = 0; i < n; i++) {
            int r = fn();
            if (r != 0)
                return r;
        }
        return 0;
    };
    // Each measurement runs in a thread of its own name.
    static char names[16][16];
    static unsigned next = 0;
    char *name = names[next++ % 16];
    snprintf(name, 16, "sbench%u", next);
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {name, 10, 0, job_body, &j, 0x4000};
    uint64_t bytes0 = sim_i2c_bus_bytes(bus);
    uint64_t v0 = sim_now_ns();
    auto h0 = std::chrono::steady_clock::now();
    if (os_thread_create(&t, &attr) != 0) {
        fprintf(stderr, "sensor_bench: %s: no thread\n", what);
        return false;
    }
    sim_run_until([&] { return j.done; }, sim_now_ns() + 600'000'000'000ull);
    double hs = std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    if (!j.done || j.ret != 0) {
        fprintf(stderr, "sensor_bench: %s failed (%d)\n", what, j.ret);
        return false;
    }
    printf("  %-34s %8.0f bus bytes %10.1f us virtual %9.1f us host   per call\n", what,
           double(sim_i2c_bus_bytes(bus) - bytes0) / n, double(sim_now_ns() - v0) / 1e3 / n, hs * 1e6 / n);
    return true;
}

// One driver on its board kit: camera 0's bus, the object found there (by
// probe, or by name where another driver's object would answer first), the
// readout its profile's clock is set for, and the exposure argument of
// set_expo_iso for an exposure in microseconds (nullptr: the microseconds).
struct kit {
    const char *driver;
    const char *profile;
    unsigned bus;
    const char *name;   // "": probed
    uint32_t w, h, mode;
    uint32_t (*exposure)(uint32_t usecs) = nullptr;
};

// The OV7251's packed word: exposure and strobe in 100 us fields.
uint32_t ov7251_word(uint32_t usecs)
{
    const uint32_t fields = usecs / 100;
    return fields << 16 | fields << 8;
}

const kit kKits[] = {
    {"imx179", "imx179", 1, "IMX179_SUNNY", 3264, 2448, 0},
    {"imx179_4l", "imx179-4l", 1, "", 3264, 2448, 0},
    {"imx214dual", "imx214dual", 0, "", 3280, 2448, 0},
    {"hi843", "hi843", 1, "", 1632, 1224, 0},
    {"imx219_kov", "imx219-kov", 0, "", 1920, 1080, 0},
    {"imx219", "imx219", 1, "", 1600, 1200, 0},
    {"imx278", "imx278", 0, "", 4160, 2336, 0},
    {"imx298", "imx298-liteon", 0, "", 4608, 3456, 0},
    {"imx286dual", "imx286dual", 0, "", 3968, 2976, 0},
    {"ov8856", "ov8856", 1, "", 1600, 1200, 0},
    {"ov8858", "ov8858", 0, "", 1920, 1080, 255},
    {"ov8865", "ov8865", 0, "", 3264, 2448, 0},
    {"ov8865_2l", "ov8865-2l", 0, "", 3264, 2448, 0},
    {"ov7251", "ov7251", 1, "", 640, 480, 0, ov7251_word},
};

// The AP model's mode table for the identified sensor, written into lent
// memory (the drivers that take one check that it lies there); 0 rows when
// the driver keeps its own.
constexpr uint32_t MODES_DA = 0x38000000;
constexpr uint32_t MODES_SIZE = 1u << 20;

int send_modes(cis_dev_t *cis)
{
    static ap::cmd::Arena arena;
    static bool open = false;
    const std::vector<ap::cmd::SensorMode> table = ap::modes::of_sensor(cis->name);
    if (table.empty())
        return 0;
    if (!open && !(open = arena.open(MODES_DA, MODES_SIZE)))
        return -1;
    const uint32_t da = ap::cmd::write_modes(arena, table);
    auto *t = reinterpret_cast<cis_info_t *>(arena.at(da));
    return da == 0 ? -1 : cis_dev_call(cis, set_sensor_info, t, uint32_t(table.size()));
}

bool driver(const kit &k)
{
    if (!sim_sensor_profile_fit(k.profile))
        return false;
    printf("sensor_bench: %s on kit %s, bus %u\n", k.driver, k.profile, k.bus);
    cis_dev_t *cis = nullptr;
    if (!measure(k.name[0] != '\0' ? "query by name" : "probe", k.bus, 1, [&] {
            cis = k.name[0] != '\0' ? cis_dev_query(k.name, k.bus) : cis_dev_try(k.bus);
            return cis != nullptr ? 0 : -1;
        }))
        return false;
    printf("  object %s\n", cis->name);
    static std::vector<uint8_t> rec(CIS_OTP_SIZE);
    uint32_t min_fi = 0;
    bool ok = measure("open, mode, lists, stream on", k.bus, 1, [&] {
        int r = cis_dev_get(cis);
        if (r == 0)
            r = send_modes(cis);
        if (r == 0)
            r = cis_dev_call(cis, set_fmt, 10u, k.w, k.h, k.mode);
        if (r == 0)
            r = cis_dev_call(cis, init_i2c_regs);
        if (r == 0)
            r = cis_dev_call(cis, stream_on_off, 1u);
        if (r == 0)
            r = cis_dev_call(cis, get_min_frame_interval, &min_fi);
        return r;
    });
    // A driver whose module carries no readable record answers the read
    // with an error: its figures are still printed, marked so.
    auto otp = [&](const char *what, uint32_t n) {
        int first = 0;
        const bool r = measure(what, k.bus, n, [&] {
            const int ret = cis_dev_call(cis, get_otp, rec.data());
            if (first == 0)
                first = ret;
            return 0;
        });
        if (first != 0)
            printf("  (get_otp answered %d)\n", first);
        return r;
    };
    const uint64_t before = sim_i2c_bus_bytes(k.bus);
    ok = ok && otp("first get_otp", 1);
    if (ok && sim_i2c_bus_bytes(k.bus) == before)
        printf("  (no bus traffic: answered from what the open read)\n");
    ok = ok && otp("later get_otp", 10);
    // Exposures well inside the mode's frame, gains from 1x to under 2x.
    uint32_t usecs = min_fi / 4, step = 0;
    auto arg = [&](uint32_t u) { return k.exposure != nullptr ? k.exposure(u) : u; };
    ok = ok && measure("set_expo_iso, values changed", k.bus, 100, [&] {
             step++;
             usecs = min_fi / 4 + 100 * (step % 8);
             return cis_dev_call(cis, set_expo_iso, arg(usecs), 256u + 32u * (step % 8), 0u);
         });
    const uint32_t gain = 256u + 32u * (step % 8);
    ok = ok && measure("set_expo_iso, values cached", k.bus, 100,
                       [&] { return cis_dev_call(cis, set_expo_iso, arg(usecs), gain, 0u); });
    return measure("stream off, release", k.bus, 1, [&] {
               (void)cis_dev_call(cis, stream_on_off, 0u);
               cis_dev_put(cis);
               return 0;
           }) &&
           ok;
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "sensor_bench: %s\n", err.c_str());
        return 1;
    }
    bool ok = true;
    for (const kit &k : kKits)
        ok = driver(k) && ok;
    return ok ? 0 : 1;
}
