// Frames the AE and the AWB take to settle on the imx179 kit, through
// ispsim's AE and AWB scenarios on a booted firmware. AE: from camera open
// (the tuning's default exposure) in a scene twice too dark and one four
// times too bright for it, the scene's right level found by a first run;
// then the scenario's own steps. AWB: after each change of light from 5000 K,
// and from daylight (6500 K) to tungsten (2856 K). Virtual time only: the
// figures are the same on every run. Each run boots in a forked child, since
// a firmware boots once per process. Prints figures; not a test.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "booted_child.h"
#include "ap/ap_model.h"
#include "ispsim/scenario_ae.h"
#include "ispsim/scenario_awb.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"

namespace {

constexpr uint32_t MAX_STEPS = 4;

struct Result {
    int ok;
    uint32_t count;
    ae_step_figures ae[MAX_STEPS];
    awb_light_figures awb[MAX_STEPS];
};

// Runs `body` on a freshly booted board with the imx179 kit, in a child.
template <typename Body>
bool in_child(Body body, Result *out)
{
    return run_booted_child("ae_awb_settle_bench", "imx179", out,
                            [&body](FILE *null, Result *r) { r->ok = body(null, r) ? 1 : 0; });
}

bool ae_run(const std::vector<ae_step> &steps, uint32_t frames, Result *out)
{
    return in_child(
        [&](FILE *null, Result *r) {
            std::vector<ae_step_figures> figs;
            const bool ok = run_ae_steps(null, frames, steps, &figs);
            r->count = uint32_t(std::min<size_t>(figs.size(), MAX_STEPS));
            for (uint32_t i = 0; i < r->count; i++)
                r->ae[i] = figs[i];
            return ok;
        },
        out);
}

bool awb_run(const std::vector<double> &lights, uint32_t frames, Result *out)
{
    return in_child(
        [&](FILE *null, Result *r) {
            std::vector<awb_light_figures> figs;
            const bool ok = run_awb_lights(null, frames, lights, &figs);
            r->count = uint32_t(std::min<size_t>(figs.size(), MAX_STEPS));
            for (uint32_t i = 0; i < r->count; i++)
                r->awb[i] = figs[i];
            return ok;
        },
        out);
}

void print_ae(const char *what, double lum, const Result &r, uint32_t i)
{
    if (i >= r.count) {
        printf("%-34s %9.1f  run failed\n", what, lum);
        return;
    }
    const ae_step_figures &f = r.ae[i];
    printf("%-34s %9.1f %8s %8u %8u %10u %6u %8.1f\n", what, lum, f.settled ? "yes" : "NO", f.frames_to_settle,
           f.changes, f.exposure_us, f.gain, f.mean);
}

}  // namespace

int main(int argc, char **argv)
{
    const uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 60;
    int failures = 0;
    printf("AE on the imx179 kit, virtual time at 30 frames/s; budget %u frames per step\n", frames);
    printf("%-34s %9s %8s %8s %8s %10s %6s %8s\n", "start", "luminance", "settled", "frames", "changes", "exposure",
           "gain", "level");
    // The default exposure is right for the luminance that settles at it.
    constexpr double kDefaultExposureUs = 20000;
    Result ref{};
    if (!ae_run({{"reference", 200.0}}, frames, &ref) || ref.count == 0 || !ref.ae[0].settled ||
        ref.ae[0].exposure_us == 0) {
        printf("reference run failed\n");
        return 1;
    }
    const double right = 200.0 * ref.ae[0].exposure_us / kDefaultExposureUs * (ref.ae[0].gain / 256.0);
    struct Start {
        const char *name;
        double factor;
    } starts[] = {{"camera open, 2x too dark", 0.5}, {"camera open, 4x too bright", 4.0}};
    for (const Start &s : starts) {
        Result r{};
        const double lum = right * s.factor;
        if (!ae_run({{s.name, lum}}, frames, &r))
            failures++;
        print_ae(s.name, lum, r, 0);
    }
    const std::vector<ae_step> steps = {{"start", 200.0}, {"darker", 50.0}, {"brighter", 800.0}};
    Result r{};
    if (!ae_run(steps, frames, &r))
        failures++;
    for (uint32_t i = 0; i < steps.size(); i++)
        print_ae((std::string("scenario step ") + steps[i].name).c_str(), steps[i].luminance, r, i);

    printf("\nAWB on the imx179 kit; budget %u frames per light\n", frames);
    printf("%-26s %8s %8s %6s %10s\n", "change of light", "settled", "frames", "CCT", "wp error");
    struct Change {
        double from, to;
    } changes[] = {{5000, 3000}, {5000, 7500}, {5000, 2856}, {6500, 2856}};
    for (const Change &c : changes) {
        Result a{};
        if (!awb_run({c.from, c.to}, frames, &a))
            failures++;
        char what[40];
        snprintf(what, sizeof what, "%4d K -> %4d K", int(c.from), int(c.to));
        if (a.count < 2) {
            printf("%-26s run failed\n", what);
            continue;
        }
        const awb_light_figures &f = a.awb[1];
        printf("%-26s %8s %8u %6u %10.1f\n", what, f.settled ? "yes" : "NO", f.frames_to_settle, f.cct,
               f.wp_distance);
    }
    return failures == 0 ? 0 : 1;
}
