// Per sensor driver, on its board kit: the first get_otp (the whole
// calibration read) and one set_expo_iso with changed and with unchanged
// values, as bus bytes, virtual bus time and host time per call.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ap/ap_model.h"
#include "platform/os.h"
#include "sensor/cis_dev.h"
#include "sensor/imx286dual.h"
#include "sensor/imx298.h"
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

bool driver(const char *profile, cis_dev_t *cis, unsigned bus, const std::function<int(cis_dev_t *)> &prepare,
            bool with_expo)
{
    if (!sim_sensor_profile_fit(profile))
        return false;
    printf("sensor_bench: %s (%s)\n", cis->name, profile);
    static std::vector<uint8_t> rec(CIS_OTP_SIZE);
    bool ok = measure("acquire and prepare", bus, 1, [&] { return cis_dev_get(cis) != 0 ? -1 : prepare(cis); }) &&
              measure("first get_otp", bus, 1, [&] { return cis_dev_call(cis, get_otp, rec.data()); }) &&
              measure("later get_otp", bus, 10, [&] { return cis_dev_call(cis, get_otp, rec.data()); });
    uint32_t usecs = 10000;
    ok = ok && (!with_expo || measure("set_expo_iso, values changed", bus, 100, [&] {
             usecs += 100;
             return cis_dev_call(cis, set_expo_iso, usecs, 256u + (usecs & 0x3FFu), 0u);
         }) &&
         measure("set_expo_iso, values cached", bus, 100, [&] { return cis_dev_call(cis, set_expo_iso, usecs, 300u, 0u); }));
    return measure("release", bus, 1, [&] {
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
    auto mode_and_lists = [](cis_dev_t *cis) {
        int r = cis_dev_call(cis, set_fmt, 10u, 1920u, 1080u, 0u);
        return r != 0 ? r : cis_dev_call(cis, init_i2c_regs);
    };
    bool ok = driver("imx298-liteon", &imx298_cis_dev_LITEON, 0, mode_and_lists, true);
    // The first family takes its mode table from the application processor:
    // without one the exposure setter has no row; only the EEPROM is measured.
    ok = driver("imx286dual", &imx286dual_cis_dev_a, 0, [](cis_dev_t *) { return 0; }, false) && ok;
    return ok ? 0 : 1;
}
