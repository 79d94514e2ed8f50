// The time bound of one input, kept by the fuzz target instead of libFuzzer.
//
// libFuzzer's -timeout arms an interval timer whose signal (SIGALRM) reaches
// the program every few seconds. The 32-bit targets run under qemu-i386 on a
// host without 32-bit support, and there a signal that lands while code holds
// values on the x87 register stack can hand those values back wrong. The
// engine's own choice of the next input computes a logarithm on that unit
// and divides by it: a long run stopped there with an arithmetic fault and
// no firmware frame on the stack. So a target takes the option over: the
// engine gets -timeout=0 (no timer, no signal during the run) and a thread of
// the target stops an input that runs longer than the bound, as the engine
// would: the input is written next to the engine's artifacts and the run ends
// with the engine's timeout exit code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_clock {

// Exit code of a run stopped by the bound (libFuzzer's -timeout_exitcode).
constexpr int TIMEOUT_EXIT = 70;

// From LLVMFuzzerInitialize, before the engine reads its options: takes the
// bound from -timeout=N (the engine's default, 1200 s, without one; 0: none)
// and leaves -timeout=0 in its place. `on_timeout` (may be null) runs on the
// clock's thread when an input ran past the bound, after the input was
// written and before the run ends.
void take_over(int *argc, char ***argv, void (*on_timeout)());

// The input that runs from now (its bytes stay the caller's until end()).
void begin(const uint8_t *data, size_t size);
void end();

// The bound in seconds (0: none).
unsigned bound_seconds();

// begin() and end() around one input, the end on every way out.
struct InputScope {
    InputScope(const uint8_t *data, size_t size) { begin(data, size); }
    ~InputScope() { end(); }
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;
};

}  // namespace fuzz_clock
