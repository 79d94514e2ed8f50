// The input time bound as every target keeps it (input_clock.h), on a target
// of its own: while an input runs no timer of the engine's is armed (its
// signal is what the bound replaces), and with INPUT_CLOCK_PROBE_HANG set in
// the environment every input runs past the bound, which must end the run with
// the engine's timeout code. The switch is outside the input on purpose: the
// engine learns the bytes a target compares its input with and would soon
// build a hanging input of its own in the run that must not hang.
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "input_clock.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_clock::take_over(argc, argv, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clock::begin(data, size);
    itimerval t;
    if (getitimer(ITIMER_REAL, &t) == 0 && (t.it_value.tv_sec != 0 || t.it_value.tv_usec != 0)) {
        static const char text[] = "==probe== the engine armed its interval timer\n";
        ssize_t n = write(2, text, sizeof text - 1);
        (void)n;
        std::abort();
    }
    if (std::getenv("INPUT_CLOCK_PROBE_HANG") != nullptr) {
        for (;;)
            usleep(100000);
    }
    fuzz_clock::end();
    return 0;
}
