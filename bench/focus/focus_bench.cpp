// Focusing figures of the single-camera AF on the imx179 kit, through
// ispsim's focus scenario on a booted firmware: for each scene preset a
// contrast TAF from the far end and CAF from camera open, the frames and
// virtual milliseconds to the first focused state, the final distance of the
// lens from the code in focus and the lens moves. Virtual time only: the
// figures are the same on every run. Each run boots in a forked child, since
// a firmware boots once per process.
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ap/ap_model.h"
#include "ispsim/focus_scenario.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/run.h"

namespace {

struct Result {
    int ok;
    focus_figures fig;
};

bool one_run(const focus_options &o, Result *out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r{};
        std::string err;
        if (ap::boot(sim_board_default_config(), &err) && sim_sensor_profile_fit("imx179")) {
            FILE *null = fopen("/dev/null", "w");
            if (null != nullptr) {
                r.ok = run_focus(null, o, &r.fig) ? 1 : 0;
                fclose(null);
            }
        } else {
            fprintf(stderr, "focus_bench: boot failed: %s\n", err.c_str());
        }
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    Result r{};
    const bool got = pid > 0 && read(fds[0], &r, sizeof r) == sizeof r;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    *out = r;
    return got;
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
    return failures == 0 ? 0 : 1;
}
