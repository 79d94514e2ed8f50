// Factory AF figures on a booted firmware through ispsim's factory scenario
// on the imx298 kit (and once on the imx286dual pair): frames and virtual milliseconds of the equipment
// contrast AF, triggered (TAF) and continuous (CAF after a phone move, then a
// rescan after a scene change), with the lens starting near (after the 7 cm
// test) and far (parked at infinity), and of the 7 cm sweep; host
// microseconds per streamed frame of the equipment runs (the whole board
// and firmware, not the AF core alone). Virtual figures are the same on
// every run; host time is this machine's. Each run boots in a forked child,
// since a firmware boots once per process.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "booted_child.h"
#include "ap/ap_model.h"
#include "ispsim/scenario_factory.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/run.h"

namespace {

struct Result {
    int ok;
    factory_run_figures fig;
};

bool one_run(const char *kit, const factory_options &o, Result *out)
{
    return run_booted_child("factory_bench", kit, out,
                            [&o](FILE *null, Result *r) { r->ok = run_factory_scenario(null, o, &r->fig) ? 1 : 0; });
}

void row(const char *test, const char *start, const factory_figures &f)
{
    printf("%-11s %-5s %5d %-10s %7u %10.1f %7d %7d %7d\n", test, start, f.start_code, f.ok ? "ok" : "UNEXPECTED",
           f.frames, f.ms, f.target, f.final_code, std::abs(f.final_code - f.target));
}

}  // namespace

int main()
{
    printf("factory AF, imx298 kit, equipment contrast AF and 7 cm test; virtual time at 30 frames/s\n");
    printf("%-11s %-5s %5s %-10s %7s %10s %7s %7s %7s\n", "test", "start", "lens", "result", "frames", "virtual ms",
           "target", "final", "|p-c*|");
    int failures = 0;
    double host_us = 0;
    int host_runs = 0;
    for (const char *start : {"near", "far"}) {
        for (bool caf_first : {false, true}) {
            factory_options o;
            o.start = start;
            o.caf_first = caf_first;
            Result r{};
            if (!one_run("imx298-liteon", o, &r)) {
                printf("%s start run failed\n", start);
                failures++;
                continue;
            }
            failures += r.ok ? 0 : 1;
            host_us += r.fig.host_us_per_frame;
            host_runs++;
            // The first equipment run starts from the start position; the
            // 7 cm sweep is the same in every run.
            if (caf_first) {
                row("mmi-caf", start, r.fig.caf);
                row("mmi-rescan", start, r.fig.rescan);
            } else {
                row("mmi-taf", start, r.fig.taf);
                if (std::string(start) == "near")
                    row("7cm", "-", r.fig.seven_cm);
            }
        }
    }
    // The dual kit: both cameras in the dual flow (frames carry a request per camera).
    Result d{};
    if (one_run("imx286dual", factory_options{}, &d)) {
        failures += d.ok ? 0 : 1;
        row("dual 7cm", "-", d.fig.seven_cm);
        row("dual taf", "near", d.fig.taf);
        row("dual caf", "taf", d.fig.caf);
        printf("host (dual): %.0f us per streamed frame of the equipment runs\n", d.fig.host_us_per_frame);
    } else {
        printf("dual run failed\n");
        failures++;
    }
    if (host_runs > 0)
        printf("host: %.0f us per streamed frame of the equipment runs (mean of %d runs)\n", host_us / host_runs,
               host_runs);
    return failures == 0 ? 0 : 1;
}
