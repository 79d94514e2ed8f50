// Speed of the simulated board carrying the firmware, each figure over
// several repeats (minimum and median of host time):
//   - boot: from a fresh process (a child forked before anything was built)
//     through the application processor's loader to the idle task,
//   - idle: the booted firmware with its 1 ms tick and nothing else to do,
//   - rpmsg stream: 448-byte commands queued by the application-processor
//     model and answered by an echo handler on a firmware looper,
// the last two as host time per virtual millisecond and virtual seconds per
// host second. A camera preview session joins here once the camera stack runs
// one on the board.
// Usage: board_bench [repeats]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap_model.h"
#include "bench_stats.h"
#include "echo_service.h"
#include "msg/msg_looper.h"
#include "msg/rpmsg.h"
#include "platform/os.h"
#include "rtos/krx_task.h"
#include "sim/board.h"
#include "sim/run.h"

namespace {

bool idle_running()
{
    return g_pRunningTask != nullptr && g_pRunningTask->uwTaskID == g_uwIdleTaskID;
}

// Host seconds of one boot, in a forked child so every boot starts from a
// process that has built nothing yet; negative when the boot failed.
double one_boot()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string err;
        double s = -1;
        if (ap::load(sim_board_default_config(), &err) &&
            sim_run_until(idle_running, 1000000000ull) == SIM_STOP_CONDITION)
            s = bench::seconds_since(t0);
        (void)!write(fds[1], &s, sizeof s);
        _exit(0);
    }
    close(fds[1]);
    double s = -1;
    if (pid < 0 || read(fds[0], &s, sizeof s) != sizeof s)
        s = -1;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return s;
}

void print_rate(const char *what, const bench::summary &perMs)
{
    printf("%-36s %12.1f %12.1f host ns per virtual ms\n", what, perMs.min, perMs.median);
    printf("%-36s %12.2f %12.2f virtual s per host s\n", "", 1e6 / perMs.min, 1e6 / perMs.median);
}

}  // namespace

int main(int argc, char **argv)
{
    // `--count boot 0|1`: exits at once, or after one boot through the
    // loader to the idle task, printing nothing (for instruction counters
    // that see the whole process: bench/insn_counts.sh).
    if (argc == 4 && strcmp(argv[1], "--count") == 0 && strcmp(argv[2], "boot") == 0) {
        if (atoi(argv[3]) == 0)
            return 0;
        std::string err;
        return ap::load(sim_board_default_config(), &err) &&
                       sim_run_until(idle_running, 1000000000ull) == SIM_STOP_CONDITION
                   ? 0
                   : 1;
    }
    int repeats = argc > 1 ? atoi(argv[1]) : 5;
    if (repeats < 1)
        repeats = 1;

    std::vector<double> boot;
    for (int r = 0; r < repeats; r++) {
        double s = one_boot();
        if (s < 0) {
            fprintf(stderr, "board_bench: the firmware did not boot to its idle task\n");
            return 1;
        }
        boot.push_back(s * 1e3);
    }

    std::string err;
    if (!ap::boot(sim_board_default_config(), &err)) {
        fprintf(stderr, "board_bench: %s\n", err.c_str());
        return 1;
    }
    if (!bench::start_echo_service()) {
        fprintf(stderr, "board_bench: no echo looper\n");
        return 1;
    }

    std::vector<double> idle, stream;
    const uint64_t idleNs = 2000000000ull;
    const uint32_t N = 2000;
    ap::IspMsg cmd = ap::IspMsg::command(0x1005, 0);
    for (uint32_t off = 0x10; off < 0x1a8; off += 4)
        cmd.set_u32(off, off * 7);
    uint32_t id = 0;
    for (int r = 0; r < repeats; r++) {
        auto t0 = std::chrono::steady_clock::now();
        sim_run_for(idleNs);
        idle.push_back(bench::seconds_since(t0) * 1e9 / (double(idleNs) / 1e6));

        ap::inbox().clear();
        t0 = std::chrono::steady_clock::now();
        uint64_t v0 = sim_now_ns();
        for (uint32_t i = 0; i < N; i++) {
            cmd.set_u32(8, id++);
            ap::send(cmd);
        }
        sim_run_until([&] { return ap::inbox().size() >= N; }, sim_now_ns() + 60000000000ull);
        if (ap::inbox().size() < N) {
            fprintf(stderr, "board_bench: stream incomplete (%zu)\n", ap::inbox().size());
            return 1;
        }
        double hs = bench::seconds_since(t0);
        stream.push_back(hs * 1e9 / (double(sim_now_ns() - v0) / 1e6));
    }

    bench::print_method_note(repeats);
    printf("%-36s %12s %12s\n", "", "min", "median");
    bench::summary b = bench::summarise(boot);
    printf("%-36s %12.2f %12.2f host ms\n", "boot: fresh process to idle task", b.min, b.median);
    print_rate("idle, 1 ms tick", bench::summarise(idle));
    char what[64];
    snprintf(what, sizeof what, "rpmsg stream (%u x 448 B queued)", N);
    print_rate(what, bench::summarise(stream));
    printf("instruction counts: sh bench/insn_counts.sh (under qemu-i386; rtos_bench says whether callgrind "
           "runs here)\n");
    printf("model faults: %zu\n", ap::errors().size());
    return ap::errors().empty() ? 0 : 1;
}
