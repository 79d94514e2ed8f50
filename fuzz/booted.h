// The firmware booted once per fuzzing process on the simulated board, with
// the application-processor model on the other end of the transport, and
// kept running between inputs. Each input goes in through the path the
// model's own messages take; between inputs the firmware runs until it has
// answered (or for a bounded time), then what the model and the board
// collected for that input is dropped, so a long run does not grow.
//
// A firmware that halts, or that the model sees break the wire protocol,
// ends the run with a report (abort: libFuzzer keeps the input). The
// firmware's state carries over from input to input, so a find may need the
// inputs before it: every input since boot is kept (the latest ones, at most
// REPLAY_KEEP bytes of them), and when the run stops (a sanitizer report, a
// halt, a wire fault) they are written as one replay file, which the same
// target runs in order when it is given that file alone (fuzz/README.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ap/ap_model.h"

namespace fuzz_boot {

// What the replay keeps of the run: the latest inputs, at most this many bytes.
constexpr size_t REPLAY_KEEP = 64u << 20;

// One input of a booted target: keeps it for the replay, then runs it through
// `step` (the target's own handling of one input). A replay file that comes
// before any other input with bytes (as the only file given to the target, or
// its first seed) has its inputs kept and run through `step` in order instead.
int run_input(const uint8_t *data, size_t size, void (*step)(const uint8_t *data, size_t size));

// Boots the firmware (once; later calls do nothing) on a board with the
// imx179 module fitted and the application processor's buffers laid out as
// fuzz/ap_layout.h says, then opens camera 0 as a session does (pools,
// acquisition, use case). Aborts when the firmware does not come up.
void start();

// Delivers `n` bytes (at most 448) as one message from the application
// processor: the transport's length is n, the bytes are the message (size
// field included). Runs the firmware until a message with the same message id
// comes back (its response or the command echoed) or `limit_ms` of virtual
// time passed. False when the transport had no free buffer.
bool deliver(const uint8_t *data, size_t n, uint64_t limit_ms);

// Sends a command of the application-processor model with a fresh message
// id and runs the firmware until its response (at most `limit_ms`).
std::optional<ap::Received> ask(ap::IspMsg m, uint64_t limit_ms);

// The mode table the application processor lends with the acquisition of
// the named sensor (written once per name next to the imx179 one); its
// address (0: none) and number of modes.
uint32_t modes_of(const std::string &sensor, uint32_t *count);

// Host view of the application processor's command buffers (fuzz/ap_layout.h:
// ARENA_DA .. ARENA_DA + ARENA_SIZE), nullptr outside.
uint8_t *ap_memory(uint32_t da);

// Types a line on the debug console (the bytes, then a carriage return) and
// runs the firmware until the console has been quiet for `quiet_ms`, at most
// `limit_ms` of virtual time.
void type_line(const std::string &line, uint64_t quiet_ms, uint64_t limit_ms);

// Runs the firmware `ms` more milliseconds of virtual time.
void run_ms(uint64_t ms);

// Drops the console output, the model's inbox and the board's notes; aborts
// with a report when the firmware halted or the model saw a wire fault.
void settle();

}  // namespace fuzz_boot
