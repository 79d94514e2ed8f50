// A 600-frame preview at 30 frames/s through ispsim's session on a booted
// firmware (imx179 module, DF_S1, requests at the frame rate, a flush
// halfway): virtual seconds per host second and requests answered per host
// second over the preview stream; the session's own log goes nowhere. Each
// repeat boots in a forked child, since a firmware boots once per process.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "booted_child.h"
#include "ispsim/session.h"

namespace {

struct Result {
    double virtual_per_host;
    double requests_per_host;
};

// One session in a child; false when it failed.
bool one_session(uint32_t frames, Result *out)
{
    const bool got = run_booted_child("session_bench", "imx179", out, [frames](FILE *null, Result *r) {
        session_figures f{};
        if (run_session(null, frames, &f) && f.stream_host_s > 0) {
            r->virtual_per_host = double(f.stream_virtual_ns) / 1e9 / f.stream_host_s;
            r->requests_per_host = double(f.requests_answered) / f.stream_host_s;
        }
    });
    return got && out->virtual_per_host > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 600;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<double> vps, rps;
    for (int k = 0; k < repeats; k++) {
        Result r;
        if (!one_session(frames, &r)) {
            fprintf(stderr, "session_bench: the session did not go as expected\n");
            return 1;
        }
        vps.push_back(r.virtual_per_host);
        rps.push_back(r.requests_per_host);
    }
    bench::print_method_note(repeats);
    const bench::summary v = bench::summarise(vps), q = bench::summarise(rps);
    printf("preview of %u frames at 30 frames/s (1920x1080 from 3264x2448, DF_S1)\n", frames);
    printf("virtual seconds per host second: min %.3f, median %.3f\n", v.min, v.median);
    printf("requests answered per host second: min %.1f, median %.1f\n", q.min, q.median);
    return 0;
}
