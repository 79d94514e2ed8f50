// Speed of the frame timing model: a stub source streaming 1920 x 1080 10-bit
// raw at 30 frames/s through the stream router into two write ports (raw
// outputs 2 and 4: ports 16 and 22), re-armed with GO every frame over the
// bus as the drivers do. Prints virtual seconds per host second (minimum and
// median of the repeats) and the frames written; the board alone, no firmware.
// Usage: frame_bench [repeats] [virtual seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "sim/board.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/sr.h"

namespace {

constexpr uint32_t WIDTH = 1920;
constexpr uint32_t HEIGHT = 1080;
constexpr uint32_t STRIDE = 2400;   // 1920 x 10 / 8
constexpr uint64_t PERIOD_NS = 33333333;
constexpr uint32_t BUFS = 0x68000000u;
constexpr uint32_t BUF_SIZE = 0x280000u;   // one frame of 2,592,000 bytes, rounded up to 32 KB pages

void arm(uint32_t port, uint32_t fs)
{
    sim_bus_write32(SIM_ISP_CVDR_RT_BASE + 0x01c + 16 * port, 1u | ((fs + BUF_SIZE) >> 15) << 15);
    sim_bus_write32(SIM_ISP_CVDR_RT_BASE + 0x024 + 16 * port, STRIDE / 16 - 1);
    sim_bus_write32(SIM_ISP_CVDR_RT_BASE + 0x020 + 16 * port, fs);
}

// Host seconds for `frames` frames; the frames written through `written`.
double run(uint32_t frames, uint32_t *written)
{
    sim_board_reset(sim_board_default_config());
    if (sim_mem_add(BUFS, 4 * BUF_SIZE, "frames") == nullptr)
        return -1;
    // Receiver 0 on input 1, 10-bit raw on filter slot 0, IDR output 0 to raw outputs 2 and 4.
    sim_bus_write32(SIM_ISP_SR_BASE + 0x098, 0x21);
    sim_bus_write32(SIM_ISP_SR_BASE + 0x004, 0x2b);
    sim_bus_write32(SIM_ISP_SR_BASE + 0x018, 0x14);
    sim_bus_write32(SIM_ISP_SR_BASE + 0x07c, 0x10u << 16);
    sim_bus_write32(SIM_ISP_SR_BASE + 0x080, 0x10);
    sim_frame_source_info info{};
    info.width = WIDTH;
    info.height = HEIGHT;
    info.data_type = 0x2b;
    info.period_ns = PERIOD_NS;
    auto t0 = std::chrono::steady_clock::now();
    sim_frame_stub_start(0, info);
    sim_advance_by(PERIOD_NS / 4);
    for (uint32_t k = 0; k < frames; k++) {
        arm(16, BUFS + (k % 2) * BUF_SIZE);
        arm(22, BUFS + (2 + k % 2) * BUF_SIZE);
        sim_bus_write32(SIM_ISP_SR_BASE + 0x00c, 0x70);
        sim_advance_by(PERIOD_NS);
    }
    sim_advance_by(PERIOD_NS / 2);
    double s = bench::seconds_since(t0);
    *written = sim_frame_port_written(16) + sim_frame_port_written(22);
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? atoi(argv[1]) : 5;
    double vsec = argc > 2 ? atof(argv[2]) : 2.0;
    if (repeats < 1 || vsec <= 0) {
        fprintf(stderr, "usage: frame_bench [repeats] [virtual seconds]\n");
        return 2;
    }
    uint32_t frames = uint32_t(vsec * 1e9 / double(PERIOD_NS));
    std::vector<double> rate;
    uint32_t written = 0;
    for (int i = 0; i < repeats; i++) {
        double s = run(frames, &written);
        if (s <= 0) {
            fprintf(stderr, "frame_bench: no memory for the frames\n");
            return 1;
        }
        rate.push_back(double(frames) * double(PERIOD_NS) / 1e9 / s);
    }
    bench::print_method_note(repeats);
    bench::summary r = bench::summarise(rate);
    // The minimum host time is the highest rate.
    printf("%-44s %12s %12s\n", "", "best", "median");
    printf("%-44s %12.2f %12.2f virtual s per host s\n", "1920x1080 at 30 frames/s into two write ports",
           r.median > 0 ? *std::max_element(rate.begin(), rate.end()) : 0.0, r.median);
    printf("frames written per run: %u of %u (two ports)\n", written, 2 * frames);
    if (!sim_reports().empty())
        printf("board reports:\n%s", sim_reports().c_str());
    return 0;
}
