// Kernel core figures on the simulated board, each over several repeats
// (minimum and median):
//   - host nanoseconds of one semaphore hand-off between two tasks,
//   - host nanoseconds of one task switch (equal-priority yield; every yield
//     is one switch),
//   - host nanoseconds per virtual millisecond of an idle booted firmware
//     (1 ms tick), and virtual seconds per host second,
//   - callgrind instruction counts of the first two where valgrind runs this
//     32-bit program (the bench restarts itself under it; otherwise it says
//     so). Its output files are removed.
// Usage: rtos_bench [iterations] [repeats]
#include <valgrind/callgrind.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "platform/uart.h"
#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "sim/board.h"
#include "sim/run.h"

namespace {

uint32_t g_iterations = 100000;
int g_repeats = 7;
uint32_t g_semA, g_semB;
volatile uint32_t g_done;

bool idle_running()
{
    return g_pRunningTask != nullptr && g_pRunningTask->uwTaskID == g_uwIdleTaskID;
}

uint32_t make_task(const char *name, uint16_t prio, TaskEntryFunc fn)
{
    TaskInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnTaskEntry = fn;
    p.usTaskPrio = prio;
    p.pcName = name;
    uint32_t id = 0;
    if (KRX_TaskCreate(&id, &p) != 0) {
        fprintf(stderr, "rtos_bench: cannot create %s\n", name);
        exit(1);
    }
    return id;
}

double host_ns_of(const char *what, void (*setup)(), uint32_t eventsPerIteration)
{
    g_done = 0;
    setup();
    CALLGRIND_START_INSTRUMENTATION;
    auto t0 = std::chrono::steady_clock::now();
    sim_run_until([] { return g_done == 2; }, sim_now_ns() + 1000000000ull);
    auto t1 = std::chrono::steady_clock::now();
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(what);
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    return ns / ((double)g_iterations * eventsPerIteration);
}

// Two tasks hand a token back and forth through two semaphores: two
// hand-offs per iteration.
void setup_handoff()
{
    static bool created;
    if (created) {
        KRX_SemDelete(g_semA);
        KRX_SemDelete(g_semB);
    }
    created = true;
    KRX_SemCreate(0, &g_semA);
    KRX_SemCreate(0, &g_semB);
    make_task("ping", 10, [](uint32_t, uint32_t, uint32_t, uint32_t) {
        for (uint32_t i = 0; i < g_iterations; i++) {
            KRX_SemPost(g_semA);
            KRX_SemPend(g_semB, OS_SEM_WAIT_FOREVER);
        }
        g_done++;
    });
    make_task("pong", 10, [](uint32_t, uint32_t, uint32_t, uint32_t) {
        for (uint32_t i = 0; i < g_iterations; i++) {
            KRX_SemPend(g_semA, OS_SEM_WAIT_FOREVER);
            KRX_SemPost(g_semB);
        }
        g_done++;
    });
}

// Two tasks of equal priority yield to each other: each yield switches, so
// two switches per iteration.
void setup_yield()
{
    make_task("yieldA", 12, [](uint32_t, uint32_t, uint32_t, uint32_t) {
        for (uint32_t i = 0; i < g_iterations; i++) {
            KRX_TaskDelay(0);
        }
        g_done++;
    });
    make_task("yieldB", 12, [](uint32_t, uint32_t, uint32_t, uint32_t) {
        for (uint32_t i = 0; i < g_iterations; i++) {
            KRX_TaskDelay(0);
        }
        g_done++;
    });
}

void callgrind_figures(const char *self)
{
    if (RUNNING_ON_VALGRIND) {
        return;
    }
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
        printf("callgrind: valgrind is not installed\n");
        return;
    }
    std::string out = "/tmp/rtos_bench.callgrind." + std::to_string(getpid());
    std::string cmd = "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=" + out + " " +
                      self + " " + std::to_string(g_iterations / 10) + " 1 >/dev/null 2>&1";
    auto remove_outputs = [&] {
        std::remove(out.c_str());
        for (int i = 1; i <= 2; i++) {
            std::remove((out + "." + std::to_string(i)).c_str());
        }
    };
    if (std::system(cmd.c_str()) != 0) {
        remove_outputs();
        printf("callgrind: valgrind cannot run this 32-bit program here (figures above are host time; "
               "instruction counts under qemu-i386: sh bench/insn_counts.sh)\n");
        return;
    }
    // One dump per measured section: "<out>.1" hand-off, "<out>.2" yield.
    const char *names[] = {"semaphore hand-off", "task switch"};
    const uint32_t per[] = {2, 2};
    for (int i = 0; i < 2; i++) {
        std::ifstream f(out + "." + std::to_string(i + 1));
        std::string line;
        unsigned long long total = 0;
        while (std::getline(f, line)) {
            if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
                std::istringstream(line.substr(line.find(':') + 1)) >> total;
            }
        }
        if (total != 0) {
            printf("callgrind: %-20s %10.0f instructions\n", names[i],
                   (double)total / ((double)(g_iterations / 10) * per[i]));
        } else {
            printf("callgrind: %-20s no figure\n", names[i]);
        }
    }
    remove_outputs();
}

// `--count WHAT N`: runs only WHAT (handoff, yield: N iterations; idle: N
// virtual ms; console: N characters written to the console) after the boot
// and prints nothing, for instruction counters
// that see the whole process (bench/insn_counts.sh takes differences).
int count_only(const char *what, uint32_t n)
{
    sim_board_reset(sim_board_default_config());
    if (sim_run_until(idle_running, 1000000000ull) != SIM_STOP_CONDITION) {
        return 1;
    }
    g_iterations = n;
    if (strcmp(what, "handoff") == 0 || strcmp(what, "yield") == 0) {
        g_done = 0;
        (strcmp(what, "handoff") == 0 ? setup_handoff : setup_yield)();
        sim_run_until([] { return g_done == 2; }, sim_now_ns() + 1000000000ull);
        return g_done == 2 ? 0 : 1;
    }
    if (strcmp(what, "idle") == 0) {
        sim_run_for((uint64_t)n * 1000000ull);
        return 0;
    }
    if (strcmp(what, "console") == 0) {   // n characters out of the console, 64 to a line
        char line[65];
        memset(line, 'x', 63);
        line[63] = '\n';
        line[64] = '\0';
        for (uint32_t i = 0; i < n / 64; i++)
            uart_puts(line);
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--count") == 0) {
        return count_only(argv[2], (uint32_t)strtoul(argv[3], nullptr, 10));
    }
    if (argc > 1) {
        g_iterations = (uint32_t)strtoul(argv[1], nullptr, 10);
        if (g_iterations == 0) {
            g_iterations = 1;
        }
    }
    if (argc > 2) {
        g_repeats = atoi(argv[2]);
        if (g_repeats < 1) {
            g_repeats = 1;
        }
    }
    sim_board_reset(sim_board_default_config());
    if (sim_run_until(idle_running, 1000000000ull) != SIM_STOP_CONDITION) {
        fprintf(stderr, "rtos_bench: the firmware did not reach its idle task: %s\n", sim_halt_report().c_str());
        return 1;
    }
    std::vector<double> handoff, yield, idleMs;
    const uint64_t idleNs = 2ull * 1000000000ull;
    for (int r = 0; r < g_repeats; r++) {
        handoff.push_back(host_ns_of("handoff", setup_handoff, 2));
        yield.push_back(host_ns_of("yield", setup_yield, 2));
        if (RUNNING_ON_VALGRIND) {
            return 0;
        }
        auto t0 = std::chrono::steady_clock::now();
        sim_run_for(idleNs);
        idleMs.push_back(bench::seconds_since(t0) * 1e9 / ((double)idleNs / 1e6));
    }
    bench::summary h = bench::summarise(handoff), y = bench::summarise(yield), i = bench::summarise(idleMs);
    bench::print_method_note(g_repeats);
    printf("iterations: %u per repeat; idle window %.0f virtual s per repeat\n", g_iterations, (double)idleNs / 1e9);
    printf("%-44s %10s %10s\n", "", "min", "median");
    printf("%-44s %10.1f %10.1f host ns\n", "semaphore hand-off (post + pend + switch)", h.min, h.median);
    printf("%-44s %10.1f %10.1f host ns\n", "task switch (equal-priority yield)", y.min, y.median);
    printf("%-44s %10.1f %10.1f host ns\n", "idle firmware, 1 ms tick: per virtual ms", i.min, i.median);
    printf("%-44s %10.1f %10.1f virtual s per host s\n", "idle firmware, 1 ms tick", 1e6 / i.min, 1e6 / i.median);
    callgrind_figures(argv[0]);
    return 0;
}
