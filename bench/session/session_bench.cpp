// A 600-frame preview at 30 frames/s through ispsim's session on a booted
// firmware (imx179 module, DF_S1, requests at the frame rate, a flush
// halfway): virtual seconds per host second and requests answered per host
// second over the preview stream; the session's own log goes nowhere.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ap/ap_model.h"
#include "bench_stats.h"
#include "ispsim/session.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/run.h"

int main(int argc, char **argv)
{
    const uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 600;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<double> vps, rps;
    for (int r = 0; r < repeats; r++) {
        std::string err;
        if (!ap::boot(sim_board_default_config(), &err)) {
            fprintf(stderr, "session_bench: boot failed: %s\n", err.c_str());
            return 1;
        }
        if (!sim_sensor_profile_fit("imx179")) {
            fprintf(stderr, "session_bench: no imx179 profile\n");
            return 1;
        }
        FILE *null = fopen("/dev/null", "w");
        session_figures f{};
        const bool ok = run_session(null, frames, &f);
        fclose(null);
        if (!ok) {
            fprintf(stderr, "session_bench: the session did not go as expected\n");
            return 1;
        }
        vps.push_back(double(f.stream_virtual_ns) / 1e9 / f.stream_host_s);
        rps.push_back(double(f.requests_answered) / f.stream_host_s);
    }
    bench::print_method_note(repeats);
    const bench::summary v = bench::summarise(vps), q = bench::summarise(rps);
    printf("preview %u frames at 30 frames/s (1920x1080 from 3264x2448, DF_S1)\n", frames);
    printf("virtual seconds per host second: min %.3f, median %.3f\n", v.min, v.median);
    printf("requests answered per host second: min %.1f, median %.1f\n", q.min, q.median);
    return 0;
}
