// Kernel core figures on the simulated board:
//   - host nanoseconds of one semaphore hand-off between two tasks,
//   - host nanoseconds of one plain task switch (equal-priority yield),
//   - virtual seconds of an idle booted firmware (1 ms tick) per host second,
//   - callgrind instruction counts of the first two when run under callgrind
//     (the bench restarts itself under valgrind when it is installed and can
//     run this 32-bit program; otherwise it says so).
// Usage: rtos_bench [iterations]
#include <valgrind/callgrind.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "rtos/krx_sem.h"
#include "rtos/krx_task.h"
#include "sim/board.h"
#include "sim/run.h"

namespace {

uint32_t g_iterations = 100000;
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

double host_ns_of(const char *what, void (*setup)(), uint32_t switchesPerIteration)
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
    return ns / ((double)g_iterations * switchesPerIteration);
}

// Two tasks hand a token back and forth through two semaphores.
void setup_handoff()
{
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

// Two tasks of equal priority yield to each other.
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
                      self + " " + std::to_string(g_iterations / 10) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        printf("callgrind: valgrind cannot run this 32-bit program here\n");
        return;
    }
    // One dump per measured section: "<out>.1" hand-off, "<out>.2" yield.
    const char *names[] = {"semaphore hand-off", "task switch"};
    const uint32_t per[] = {2, 1};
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
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        g_iterations = (uint32_t)strtoul(argv[1], nullptr, 10);
        if (g_iterations == 0) {
            g_iterations = 1;
        }
    }
    sim_board_reset(sim_board_default_config());
    if (sim_run_until(idle_running, 1000000000ull) != SIM_STOP_CONDITION) {
        fprintf(stderr, "rtos_bench: the firmware did not reach its idle task: %s\n", sim_halt_report().c_str());
        return 1;
    }
    double handoff = host_ns_of("handoff", setup_handoff, 2);
    double yield = host_ns_of("yield", setup_yield, 1);

    const uint64_t idleNs = 10ull * 1000000000ull;
    auto t0 = std::chrono::steady_clock::now();
    sim_run_for(idleNs);
    auto t1 = std::chrono::steady_clock::now();
    double hostS = std::chrono::duration<double>(t1 - t0).count();

    if (RUNNING_ON_VALGRIND) {
        return 0;
    }
    printf("iterations: %u\n", g_iterations);
    printf("semaphore hand-off (post + pend + switch): %8.1f host ns\n", handoff);
    printf("task switch (equal-priority yield):        %8.1f host ns\n", yield);
    printf("idle firmware, 1 ms tick: %.1f virtual s per host s (%.0f ticks per host s)\n",
           (double)idleNs / 1e9 / hostS, (double)idleNs / 1e6 / hostS);
    callgrind_figures(argv[0]);
    return 0;
}
