// Host microseconds per frame of the statistics module's computations: the
// parse of one pipe's buffer, the merge of a split frame's two buffers and the
// face-window conversion of five faces, over repeated batches.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "algo/fd/fd_convert.h"
#include "algo/stats/stat3a_calc.h"
#include "bench_stats.h"

// What the modules' logging reaches for; the computations log nothing.
static uint32_t g_log_mask = 0;
volatile uint32_t *p_log_level = &g_log_mask;
void os_get_timestamp(uint32_t *sec, uint32_t *usec)
{
    *sec = 0;
    *usec = 0;
}
extern "C" int krx_printf(const char *, ...)
{
    return 0;
}

namespace {

constexpr int REPEATS = 15;
constexpr int FRAMES = 200;

// One sample is the average over a batch of FRAMES calls, so the two clock reads are spread over
// 200 of them. A batch of 0.002 s gives 0.002 * 1e6 / 200 = 10 us per frame.
template <typename F>
bench::summary per_frame_us(F &&frame)
{
    std::vector<double> samples;
    for (int r = 0; r < REPEATS; r++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES; i++) {
            frame();
        }
        samples.push_back(bench::seconds_since(t0) * 1e6 / FRAMES);
    }
    return bench::summarise(samples);
}

}  // namespace

int main()
{
    // The fixed seed fills both buffers with the same bytes on every run, so figures from
    // different builds time the same input.
    std::mt19937 rng(1);
    std::vector<uint8_t> b1(STAT3A_BUFFER_SIZE), b2(STAT3A_BUFFER_SIZE);
    for (auto *b : {&b1, &b2}) {
        for (uint8_t &v : *b) {
            v = uint8_t(rng());
        }
    }
    stat3a_cfg_t e;
    memset(&e, 0, sizeof(e));
    e.ae.win_end = 4000;
    e.crop.y_end = 2999;
    e.ae.block.block_width = 124;
    e.ae.block.block_height = 92;
    auto rec = std::make_unique<stat3a_parsed_t>();
    auto scratch = std::make_unique<stat3a_parsed_t[]>(2);

    bench::print_method_note(REPEATS);
    // The divisors are worked out inside the timed call, so their cost is part of the per-frame
    // figure; the merge below does the same.
    bench::summary parse = per_frame_us([&] {
        stat3a_div_t d;
        stat3a_block_divisors(&e, STAT3A_COLS_ONE, &d);
        stat3a_parse_buffer(b1.data(), &d, rec.get());
    });
    printf("parse, one pipe:        %8.2f us per frame (median %8.2f)\n", parse.min, parse.median);
    bench::summary merge = per_frame_us([&] {
        stat3a_div_t d[2];
        stat3a_split_divisors(&e, &e, d);
        stat3a_merge_buffers(b1.data(), b2.data(), d, scratch.get(), rec.get());
    });
    printf("merge, split frame:     %8.2f us per frame (median %8.2f)\n", merge.min, merge.median);

    face_info_t f;
    memset(&f, 0, sizeof(f));
    f.width = 640;
    f.height = 360;
    f.face_number = 5;
    // The first value steps through 100, 150, 200, 250 and 300 while the other three stay fixed,
    // so the five faces differ only in that one.
    for (uint32_t i = 0; i < 5; i++) {
        f.face_area[i] = {100 + 50 * i, 80, 60, 60};
    }
    fd_size_t g;
    memset(&g, 0, sizeof(g));
    g.full_ratio = 2;
    g.fe_scale = 2.0f;
    g.crop_scale = 1.5f;
    g.ref_width = 1920;
    g.ref_height = 1080;
    algo_pt_fd_t tbl;
    bench::summary fd = per_frame_us([&] { fd_convert_faces(&f, &g, &tbl); });
    printf("face windows, 5 faces:  %8.2f us per frame (median %8.2f)\n", fd.min, fd.median);
    // The parse and the merge are both handed rec, and the merge runs last. The exit code is 2
    // only if this one word happens to equal the constant, so a 2 is not a failed measurement.
    return rec->awb_plane[0][0] == 0x12345678u ? 2 : 0;  // keeps the work observable
}
