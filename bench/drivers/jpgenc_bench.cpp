// JPEG encodes through the driver and the encoder model: host time per
// megapixel (the model's encode dominates) and virtual time per job, for a
// 1920 x 1080 4:2:0 frame and a 4208 x 3120 4:2:2 frame.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ap/ap_model.h"
#include "drivers/jpgenc.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/core/memory.h"
#include "sim/run.h"

namespace {

constexpr uint32_t N = 3;
// The source starts at MEM and the output goes to OUT, 48 MB further on. The larger source, 8416 *
// 3120 = 26,257,920 bytes, ends well before it.
constexpr uint32_t MEM = 0x60000000u;
constexpr uint32_t OUT = 0x63000000u;

uint32_t g_done;
uint32_t g_failed;

// Completion callback of each job. Failed jobs count as done too, so an encode error cannot hold
// up the wait; measure checks g_failed afterwards.
void on_done(uint32_t length, uint32_t status, uint32_t arg)
{
    (void)length;
    (void)arg;
    g_done++;
    if (status != 0)
        g_failed++;
}

struct run_state {
    jpgenc_config_t cfg;
    int err = 0;
};

// Thread entry: requests N encodes of the same picture. A refused request is kept in err and ends
// the loop; completions are counted in on_done, not here.
int bench_body(void *arg)
{
    run_state *s = static_cast<run_state *>(arg);
    for (uint32_t i = 0; i < N; i++) {
        int r = jpgenc_encode(&jpgenc_dev, &s->cfg);
        if (r != 0) {
            s->err = r;
            return 1;
        }
    }
    return 1;
}

// Prepares a source picture, encodes it N times and prints the averages. Host time starts after
// the picture is filled, so only the encodes and the simulation around them are measured.
bool measure(const char *name, uint32_t format, uint32_t width, uint32_t height, uint32_t quality)
{
    // The format's upper bits choose the layout: 4:2:0 has one byte per pixel in a row, 4:2:2 has
    // two, so 4208 pixels need a stride of 8416.
    bool yuv420 = (format >> 4) == 1;
    uint32_t stride = yuv420 ? width : width * 2;
    uint8_t *mem = static_cast<uint8_t *>(sim_mem_ptr(MEM, stride * height * 2));
    // 4:2:0 needs half as many rows again for chroma: 1080 * 3 / 2 = 1620. 4:2:2 needs just the
    // picture's height.
    for (uint32_t y = 0; y < height * (yuv420 ? 3 : 2) / 2; y++)
        for (uint32_t x = 0; x < stride; x++)
            mem[size_t(y) * stride + x] = uint8_t((x * 7 + y * 3) ^ (x >> 4));
    run_state s;
    // For 4:2:0 the second plane follows the first, at MEM + 1920 * 1080 = MEM + 2,073,600. 4:2:2
    // has a single plane, so that address is 0.
    s.cfg = {format, width, height, stride, MEM, yuv420 ? MEM + stride * height : 0, OUT, quality, 0, on_done};
    // The counters are global and must be cleared before the thread starts, or jobs of the
    // previous picture would count towards this one.
    g_done = 0;
    g_failed = 0;
    os_thread_t *t = nullptr;
    os_thread_attr_t attr = {"jpg_bench", 10, 0, bench_body, &s, 0x2000};
    auto h0 = std::chrono::steady_clock::now();
    uint64_t v0 = sim_now_ns();
    if (os_thread_create(&t, &attr) != 0)
        return false;
    // Waits for all completions or a refused request, for at most 600 s of virtual time.
    sim_run_until([&] { return g_done == N || s.err != 0; }, sim_now_ns() + 600'000'000'000ull);
    if (g_done != N || g_failed != 0) {
        fprintf(stderr, "jpgenc_bench: %s: %u of %u jobs (%u failed, error %d)\n", name, g_done, N, g_failed, s.err);
        return false;
    }
    double hs = std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    double mpix = double(width) * height / 1e6;
    printf("jpgenc_bench: %s, %u jobs of %.2f Mpixel\n", name, N, mpix);
    printf("  %10.1f ms host per Mpixel\n", hs * 1e3 / (N * mpix));
    printf("  %10.1f ms virtual per job\n", double(sim_now_ns() - v0) / 1e6 / N);
    return true;
}

}  // namespace

int main()
{
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "jpgenc_bench: %s\n", err.c_str());
        return 1;
    }
    // 0x04000000 bytes are 64 MB, which covers the source and leaves 16 MB from OUT to the end.
    if (sim_mem_add(MEM, 0x04000000u, "jpeg-bench") == nullptr)
        return 1;
    // The message manager initialises the encoder during start-up.
    sim_run_until([] { return jpgenc_module != nullptr; }, sim_now_ns() + 10'000'000'000ull);
    bool ok = measure("1920 x 1080 4:2:0, quality 90", JPGENC_FMT_420, 1920, 1080, 90) &&
              measure("4208 x 3120 4:2:2, built-in tables", JPGENC_FMT_422, 4208, 3120, 0);
    return ok ? 0 : 1;
}
