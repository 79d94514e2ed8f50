/*
 * Times two calls on one shared context: the focus configuration, then the fetch of the window
 * results. The context is initialised first, logging is turned off and each window gets a record
 * before any sample is taken. The configure samples all run before the fetch samples, so the fetch
 * works on a configured context.
 */
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_stats.h"
#include "pd_bench.h"
#include "pd_fakes.h"

namespace {

constexpr int REPEATS = 200;

// Each call is a sample of its own, not a batch average, so the clock reads are included in every
// figure.
template <typename F>
bench::summary time_us(F f)
{
    std::vector<double> us;
    for (int i = 0; i < REPEATS; i++) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        us.push_back(bench::seconds_since(t0) * 1e6);
    }
    return bench::summarise(us);
}

}  // namespace

int main()
{
    PdBench b;
    if (LumoPDAFInit(&b.core) != 0) {
        printf("pdaf_bench: init failed\n");
        return 1;
    }
    // Logging off: the figures are the glue's and the library's work.
    pd_fakes::set_log_mask(0);
    PdafAfInput in;
    memset(&in, 0, sizeof in);
    in.rectStartX = 860;
    in.rectStartY = 440;
    in.rectWidth = 200;
    in.rectHeight = 200;
    in.previewImageWidth = 1920;
    in.previewImageHeight = 1080;
    in.currentVcmCode = 400;
    // Gives each window different values: 100, 140, 180 and so on, with -50, -37, -24. The cast
    // comes before the subtraction so that window 0 gives -50 in signed arithmetic.
    for (uint32_t w = 0; w < PDAF_WINDOWS; w++)
        b.pd_record(w, static_cast<int16_t>(100 + 40 * w), static_cast<int32_t>(w * 13) - 50);

    bench::print_method_note(REPEATS);
    bench::summary c = time_us([&] { LumoPDAFConfigurePD(&in, nullptr, &b.core); });
    printf("configure PD (1920 x 1080, focus rectangle): min %.2f us, median %.2f us\n", c.min, c.median);
    PdafAfOutput out;
    PdafWindowResult res[PDAF_WINDOWS];
    int32_t sel = 0;
    bench::summary g = time_us([&] { LumoPDAFGetPD(&in, &out, res, 0, 8, &sel, &b.core); });
    printf("get PD (8 flexible windows): min %.2f us, median %.2f us; window %d, code %d\n", g.min, g.median, sel,
           out.vcmCode);
    LumoPDAFClose(&b.core);
    return 0;
}
