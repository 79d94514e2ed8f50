// Round trips of a 448-byte message between the application-processor model
// and a handler on a firmware looper that answers it: one at a time (latency)
// and a stream of queued messages (throughput), host and virtual time per
// round trip, over several repeats.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <vector>

#include "ap/ap_model.h"
#include "bench_stats.h"
#include "echo_service.h"
#include "msg/msg_looper.h"
#include "msg/rpmsg.h"
#include "platform/os.h"
#include "sim/board.h"
#include "sim/run.h"

namespace {

double host_s(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv)
{
    // `--count one|stream N`: only N round trips of that mode, printing
    // nothing (for instruction counters that see the whole process:
    // bench/insn_counts.sh).
    const bool counting = argc == 4 && strcmp(argv[1], "--count") == 0;
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "msg_bench: %s\n", err.c_str());
        return 1;
    }
    if (!bench::start_echo_service()) {
        fprintf(stderr, "msg_bench: no echo looper\n");
        return 1;
    }

    // Each mode runs several times; the figures are the best and the median
    // repeat. A clean run: no message refused, no model fault, and the
    // doorbells the firmware received are printed so a lost wake-up or a
    // storm of them shows.
    const uint32_t N = 2000;
    const int REPEATS = 5;
    ap::IspMsg cmd = ap::IspMsg::command(0x1005, 0);
    for (uint32_t off = 0x10; off < 0x1a8; off += 4)
        cmd.set_u32(off, off * 7);
    uint32_t id = 0;
    if (counting) {
        uint32_t n = (uint32_t)strtoul(argv[3], nullptr, 10);
        if (strcmp(argv[2], "one") == 0) {
            for (uint32_t i = 0; i < n; i++) {
                cmd.set_u32(8, id++);
                if (!ap::call(cmd))
                    return 1;
            }
            return 0;
        }
        for (uint32_t i = 0; i < n; i++) {
            cmd.set_u32(8, id++);
            ap::send(cmd);
        }
        sim_run_until([&] { return ap::inbox().size() >= n; }, sim_now_ns() + 60000000000ull);
        return ap::inbox().size() >= n ? 0 : 1;
    }

    std::vector<double> oneHost, oneVirt, streamHost, streamVirt;
    uint64_t oneBells = 0, streamBells = 0;
    for (int r = 0; r < REPEATS; r++) {
        uint64_t bells0 = ap::stats().doorbells_to_fw;
        auto h0 = std::chrono::steady_clock::now();
        uint64_t v0 = sim_now_ns();
        for (uint32_t i = 0; i < N; i++) {
            cmd.set_u32(8, id++);
            if (!ap::call(cmd)) {
                fprintf(stderr, "msg_bench: round trip %u lost\n", i);
                return 1;
            }
        }
        oneHost.push_back(host_s(h0) * 1e6 / N);
        oneVirt.push_back(double(sim_now_ns() - v0) / 1e3 / N);
        oneBells += ap::stats().doorbells_to_fw - bells0;

        // Streamed: everything queued at once, the model refills the ring as buffers come back.
        ap::inbox().clear();
        bells0 = ap::stats().doorbells_to_fw;
        h0 = std::chrono::steady_clock::now();
        v0 = sim_now_ns();
        for (uint32_t i = 0; i < N; i++) {
            cmd.set_u32(8, id++);
            ap::send(cmd);
        }
        sim_run_until([&] { return ap::inbox().size() >= N; }, sim_now_ns() + 60000000000ull);
        if (ap::inbox().size() < N) {
            fprintf(stderr, "msg_bench: stream incomplete (%zu)\n", ap::inbox().size());
            return 1;
        }
        streamHost.push_back(host_s(h0) * 1e6 / N);
        streamVirt.push_back(double(sim_now_ns() - v0) / 1e3 / N);
        streamBells += ap::stats().doorbells_to_fw - bells0;
        ap::inbox().clear();
    }
    bench::print_method_note(REPEATS);
    printf("%-48s %10s %10s\n", "448-byte message round trips", "min", "median");
    bench::summary oh = bench::summarise(oneHost), ov = bench::summarise(oneVirt);
    bench::summary sh = bench::summarise(streamHost), sv = bench::summarise(streamVirt);
    printf("%-48s %10.2f %10.2f host us each\n", "one at a time", oh.min, oh.median);
    printf("%-48s %10.0f %10.0f per host second\n", "", 1e6 / oh.min, 1e6 / oh.median);
    printf("%-48s %10.2f %10.2f virtual us each\n", "", ov.min, ov.median);
    printf("%-48s %10.2f %10.2f host us each\n", "streamed (2000 queued)", sh.min, sh.median);
    printf("%-48s %10.0f %10.0f per host second\n", "", 1e6 / sh.min, 1e6 / sh.median);
    printf("%-48s %10.2f %10.2f virtual us each\n", "", sv.min, sv.median);
    printf("per message: %.2f doorbells to the firmware one at a time, %.2f streamed; %llu from it in all\n",
           double(oneBells) / (N * REPEATS), double(streamBells) / (N * REPEATS),
           (unsigned long long)ap::stats().doorbells_from_fw);
    printf("clean run: %llu messages refused, %zu model faults\n", (unsigned long long)ap::stats().refused,
           ap::errors().size());
    return ap::errors().empty() && ap::stats().refused == 0 ? 0 : 1;
}
