// Focusing figures of the single-camera AF, through ispsim's scenarios on a
// booted firmware. On the imx179 kit (focus scenario): for each scene preset
// a contrast TAF from the far end, CAF from camera open and continuous video
// AF. On the imx298 kit with phase detection (pdaf scenario): TAF and CAF
// near, at 300 mm, far and in the dark, and a later CAF run after the subject
// came closer, with PD on and off. Each row: the frames and virtual
// milliseconds to focus, the final distance of the lens from the code in
// focus and the lens moves. Virtual time only: the figures are the same on
// every run. Each run boots in a forked child, since a firmware boots once
// per process.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "booted_child.h"
#include "ap/ap_model.h"
#include "ispsim/focus_scenario.h"
#include "ispsim/scenario_pdaf.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/run.h"

namespace {

struct Result {
    int ok;
    focus_figures fig;
};

struct PdResult {
    int ok;
    pdaf_figures fig;
};

bool pd_run(const pdaf_options &o, PdResult *out)
{
    return run_booted_child("focus_bench", "imx298-liteon", out, [&o](FILE *null, PdResult *r) { r->ok = run_pdaf(null, o, &r->fig) ? 1 : 0; });
}

bool one_run(const focus_options &o, Result *out)
{
    return run_booted_child("focus_bench", "imx179", out, [&o](FILE *null, Result *r) { r->ok = run_focus(null, o, &r->fig) ? 1 : 0; });
}

}  // namespace

int main(int argc, char **argv)
{
    const uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 120;
    printf("single-camera AF, imx179 kit, contrast search; virtual time at 30 frames/s; budget %u frames\n", frames);
    printf("%-6s %-4s %-9s %8s %10s %6s %7s %7s %6s\n", "scene", "mode", "result", "frames", "virtual ms", "c*",
           "final", "|p-c*|", "moves");
    int failures = 0;
    for (const char *scene : {"near", "mid", "far", "flat", "two"}) {
        for (const char *mode : {"taf", "caf"}) {
            focus_options o;
            o.scene = scene;
            o.mode = mode;
            o.frames = frames;
            Result r{};
            if (!one_run(o, &r)) {
                printf("%-6s %-4s run failed\n", scene, mode);
                failures++;
                continue;
            }
            printf("%-6s %-4s %-9s %8u %10.1f %6d %7d %7d %6u\n", scene, mode, r.fig.focused ? "focused" : "not",
                   r.fig.frames_to_focus, r.fig.ms_to_focus, r.fig.c_star, r.fig.final_code, r.fig.final_error,
                   r.fig.lens_moves);
        }
    }
    // Continuous video AF on the same presets.
    for (const char *scene : {"near", "mid", "far"}) {
        focus_options o;
        o.scene = scene;
        o.mode = "caf";
        o.video = true;
        o.frames = frames;
        Result r{};
        if (!one_run(o, &r)) {
            printf("%-6s %-4s run failed\n", scene, "vid");
            failures++;
            continue;
        }
        printf("%-6s %-4s %-9s %8u %10.1f %6d %7d %7d %6u\n", scene, "vid", r.fig.focused ? "focused" : "not",
               r.fig.frames_to_focus, r.fig.ms_to_focus, r.fig.c_star, r.fig.final_code, r.fig.final_error,
               r.fig.lens_moves);
    }

    printf("\nsingle-camera AF, imx298 kit, phase detection on; focused = within 16 codes of c*\n");
    printf("%-22s %-4s %-9s %8s %10s %6s %7s %7s %6s\n", "case", "mode", "result", "frames", "virtual ms", "c*",
           "final", "|p-c*|", "moves");
    struct PdCase {
        const char *name;
        uint32_t distance_mm;
        double light;
        uint32_t move_mm;
        bool pd;
    } pd_cases[] = {
        {"near 150 mm", 150, 200.0, 0, true},  {"mid 300 mm", 300, 200.0, 0, true},
        {"far 2 m", 2000, 200.0, 0, true},     {"dark, 300 mm", 300, 5.0, 0, true},
        {"later run, PD on", 300, 200.0, 150, true}, {"later run, PD off", 300, 200.0, 150, false},
    };
    for (const PdCase &c : pd_cases) {
        for (const char *mode : {"taf", "caf"}) {
            if (c.move_mm != 0 && std::string(mode) == "taf")
                continue;
            pdaf_options o;
            o.distance_mm = c.distance_mm;
            o.light = c.light;
            o.move_mm = c.move_mm;
            o.pd_enabled = c.pd;
            o.mode = mode;
            o.frames = frames;
            PdResult r{};
            if (!pd_run(o, &r)) {
                printf("%-22s %-4s run failed\n", c.name, mode);
                failures++;
                continue;
            }
            printf("%-22s %-4s %-9s %8u %10.1f %6d %7d %7d %6u\n", c.name, mode, r.fig.focused ? "focused" : "not",
                   r.fig.frames_to_focus, r.fig.ms_to_focus, r.fig.c_star, r.fig.final_code, r.fig.final_error,
                   r.fig.lens_moves);
        }
    }
    return failures == 0 ? 0 : 1;
}
