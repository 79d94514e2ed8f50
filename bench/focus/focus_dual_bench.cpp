// Focusing figures of the dual-camera AF on the IMX286 dual module, through
// ispsim's dual focus scenario on a booted firmware: for each scene preset a
// contrast TAF from the far end, CAF from camera open, CAF from camera open
// with the module's laser, and CAF refocusing after the subject moves. Per run
// the frames and virtual milliseconds from the trigger (camera open, or the
// subject's move) to the focused state, the final distance of each lens from
// its code in focus and each lens's moves. Virtual time only: the figures are
// the same on every run. Each run boots in a forked child, since a firmware
// boots once per process.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "booted_child.h"
#include "ap/ap_model.h"
#include "ispsim/focus_dual.h"
#include "sim/board.h"
#include "sim/run.h"

namespace {

struct Result {
    int ok;
    focus_figures primary;
    focus_figures secondary;
};

bool one_run(const focus_options &o, Result *out)
{
    // The scenario fits the dual kit itself.
    return run_booted_child("focus_dual_bench", nullptr, out, [&o](FILE *null, Result *r) {
        r->ok = run_focus_dual(null, o, &r->primary, &r->secondary) ? 1 : 0;
    });
}

struct Case {
    const char *name;  // the row's label
    const char *mode;  // taf or caf
    bool laser;
    uint32_t move_mm;  // 0: no move; else the subject moves there once focused
};

const Case kCases[] = {
    {"TAF", "taf", false, 0},
    {"CAF open", "caf", false, 0},
    {"CAF laser", "caf", true, 0},
    {"refocus", "caf", false, 1},  // the move distance comes from the preset (below)
};

// Where the subject of each preset moves for the refocus row: far ones come
// close, the others step back to 1.5 m, where the subject (brighter than
// the wall behind it) no longer fills the frame. A near subject stepping back
// to 0.5 m fills it at both distances and starts no run on the board.
uint32_t move_of(const std::string &scene)
{
    if (scene == "far")
        return 400;
    return 1500;
}

}  // namespace

int main(int argc, char **argv)
{
    const uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 150;
    printf("dual-camera AF, IMX286 dual module; virtual time at 30 frames/s; budget %u frames per phase\n", frames);
    printf("(refocus: from the subject's move to the focused state; lens moves of that phase)\n");
    printf("%-6s %-10s %-9s %7s %10s %6s %6s %8s %8s %6s %6s\n", "scene", "run", "result", "frames", "virtual ms",
           "c*1", "c*2", "|p-c*|1", "|p-c*|2", "moves1", "moves2");
    int failures = 0;
    for (const char *scene : {"near", "mid", "far", "flat", "two", "macro", "faint", "flatdim"}) {
        for (const Case &c : kCases) {
            focus_options o;
            o.af = "dual";
            o.scene = scene;
            o.mode = c.mode;
            o.laser = c.laser;
            o.frames = frames;
            o.move_mm = c.move_mm != 0 ? move_of(scene) : 0;
            Result r{};
            if (!one_run(o, &r)) {
                printf("%-6s %-10s run failed\n", scene, c.name);
                failures++;
                continue;
            }
            const std::string label = c.move_mm != 0 ? std::string(c.name) + " " + std::to_string(o.move_mm) : c.name;
            printf("%-6s %-10s %-9s %7u %10.1f %6d %6d %8d %8d %6u %6u\n", scene, label.c_str(),
                   r.primary.focused ? "focused" : "not", r.primary.frames_to_focus, r.primary.ms_to_focus,
                   r.primary.c_star, r.secondary.c_star, r.primary.final_error, r.secondary.final_error,
                   r.primary.lens_moves, r.secondary.lens_moves);
        }
    }
    return failures == 0 ? 0 : 1;
}
