/*
 * Keeps one simulated firmware alive for a whole fuzzing process and records the inputs it was
 * given, so that a failure which depends on earlier inputs can be run again. An input enters
 * through run_input, which stores a copy and then calls the target's step; the step boots on first
 * use with start, sends messages or console text, and ends with settle. The functions that run the
 * firmware call check afterwards, which turns a halt or a new wire fault into a report, a replay
 * file and an abort. The record, the boot flag, the count of accepted wire faults and the mode
 * table cache are process-wide and carry over between inputs.
 */
#include "booted.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "ap/ap_model.h"
#include "ap/algo/tuning_block.h"
#include "ap/modes_imx179.h"
#include "ap/modes_of.h"
#include "ap_layout.h"
#include "input_clock.h"
#include "sim/board.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/run.h"
#include "sim/soc/pl011.h"

namespace fuzz_boot {

namespace {

// ---- the replay -------------------------------------------------------------------------------------------
// File: the magic line, a u32 (little-endian) count of the run's inputs
// that were not kept (the bound dropped them), then every kept input as a
// u32 length and its bytes, in the order the run took them.
constexpr char REPLAY_MAGIC[] = "ispfw fuzz replay\n";
// 18 bytes: the terminating NUL is neither written to the file nor compared.
constexpr size_t REPLAY_MAGIC_LEN = sizeof REPLAY_MAGIC - 1;

// Oldest input at the front. g_kept_bytes counts each input with its 4-byte length word, so it is
// the size the inputs take in the file.
std::deque<std::vector<uint8_t>> g_kept;
size_t g_kept_bytes = 0;
uint32_t g_dropped = 0;
bool g_had_bytes = false;     // an input with bytes came already
char g_replay_prefix[1024];   // libFuzzer's -artifact_prefix
bool g_replay_written = false;

// Must run before the input is executed, so that an input which kills the process is in the file
// too. The newest input always stays, even when it alone exceeds REPLAY_KEEP.
void keep(const uint8_t *data, size_t size)
{
    g_kept.emplace_back(data, data + size);
    g_kept_bytes += size + 4;
    while (g_kept_bytes > REPLAY_KEEP && g_kept.size() > 1) {
        g_kept_bytes -= g_kept.front().size() + 4;
        g_kept.pop_front();
        g_dropped++;
    }
}

void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t get_u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Goes straight to descriptor 2, past stdio, because it is also called while a sanitizer report is
// ending the process.
void say(const char *text)
{
    ssize_t n = write(2, text, std::strlen(text));
    (void)n;
}

// Writes the kept inputs as a replay file. Runs while the process dies (from
// a sanitizer's report too): no allocation, plain system calls.
void write_replay()
{
    // Several ways of stopping lead here. The flag is set before any work, so a second call, even
    // one raised during the writing, returns at once and leaves the first file alone.
    if (g_replay_written)
        return;
    g_replay_written = true;
    uint64_t h = 1469598103934665603ull;   // FNV-1a over the inputs names the file
    for (const std::vector<uint8_t> &in : g_kept) {
        for (uint8_t b : in)
            h = (h ^ b) * 1099511628211ull;
        // Marks the end of each input in the hash, so that "ab" and "a" followed by "b" feed it
        // different bytes.
        h = (h ^ 0xffu) * 1099511628211ull;
    }
    // Fits the longest prefix: 1023 characters, 7 of "replay-", 16 hex digits and the NUL make
    // 1047.
    char path[1100];
    std::snprintf(path, sizeof path, "%sreplay-%016llx", g_replay_prefix, (unsigned long long)h);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        say("==fuzz== cannot write the replay file\n");
        return;
    }
    bool ok = write(fd, REPLAY_MAGIC, REPLAY_MAGIC_LEN) == ssize_t(REPLAY_MAGIC_LEN);
    uint8_t word[4];
    put_u32(word, g_dropped);
    ok = ok && write(fd, word, 4) == 4;
    for (const std::vector<uint8_t> &in : g_kept) {
        put_u32(word, uint32_t(in.size()));
        ok = ok && write(fd, word, 4) == 4;
        // One write may take fewer bytes than asked, so the rest is offered again; a result of 0
        // counts as failure, which keeps the loop from spinning.
        size_t done = 0;
        while (ok && done < in.size()) {
            ssize_t n = write(fd, in.data() + done, in.size() - done);
            ok = n > 0;
            done += ok ? size_t(n) : 0;
        }
    }
    // The close stands first in the condition so that it happens even after a failed write.
    ok = close(fd) == 0 && ok;
    char line[1300];
    std::snprintf(line, sizeof line, "==fuzz== %s %zu inputs since boot%s: %s\n",
                  ok ? "replay of the" : "replay file cut short, of", g_kept.size(),
                  g_dropped != 0 ? " (the earliest not kept)" : "", path);
    say(line);
}

// Compared byte by byte: a memcmp would hand libFuzzer the magic as a
// comparison operand to mutate towards.
bool is_replay(const uint8_t *data, size_t size)
{
    if (size < REPLAY_MAGIC_LEN + 4)
        return false;
    for (size_t i = 0; i < REPLAY_MAGIC_LEN; i++)
        if (data[i] != uint8_t(REPLAY_MAGIC[i]))
            return false;
    return true;
}

// Expects data that is_replay accepted, since it reads the count word unchecked.
void replay(const uint8_t *data, size_t size, void (*step)(const uint8_t *, size_t))
{
    const uint32_t dropped = get_u32(data + REPLAY_MAGIC_LEN);
    size_t at = REPLAY_MAGIC_LEN + 4;
    size_t count = 0;
    // Counts whole inputs only. With inputs of 3 and 5 bytes a full file has 22 + 7 + 9 = 38
    // bytes; cut to 36, the second would end past the file, so one input runs and 7 bytes are
    // reported as ignored.
    for (size_t p = at; p + 4 <= size && p + 4 + get_u32(data + p) <= size; p += 4 + get_u32(data + p))
        count++;
    std::fprintf(stderr, "==fuzz== replaying %zu inputs\n", count);
    if (dropped != 0)
        std::fprintf(stderr, "==fuzz== the run's first %u inputs were not kept: the replay starts after them\n",
                     dropped);
    for (size_t i = 0; i < count; i++) {
        const size_t n = get_u32(data + at);
        // Kept again, so a stop during the replay writes a file of the inputs up to that point.
        keep(data + at + 4, n);
        step(data + at + 4, n);
        at += 4 + n;
    }
    if (at != size)
        std::fprintf(stderr, "==fuzz== %zu bytes after the last whole input ignored\n", size - at);
    std::fprintf(stderr, "==fuzz== the replay ran to its end (%zu inputs)\n", count);
}

bool g_up = false;
// How many entries of ap::errors() are already accounted for; check reports the first one beyond
// it.
size_t g_wire_faults = 0;
// Ids for ask start far above those of session_commands, which count from 1.
uint32_t g_next_id = 0x7f000000u;
ap::cmd::Arena g_arena;
std::map<std::string, std::pair<uint32_t, uint32_t>> g_modes;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "==fuzz== %s\n--- console (latest) ---\n%s\n", what.c_str(),
                 sim_uart_output().substr(sim_uart_output().size() > 4096 ? sim_uart_output().size() - 4096 : 0)
                     .c_str());
    // Puts the report out before write_replay writes to the same descriptor directly.
    std::fflush(stderr);
    write_replay();
    std::abort();
}

void check()
{
    if (!sim_halt_report().empty())
        fail("firmware halted: " + sim_halt_report());
    const std::vector<std::string> &e = ap::errors();
    if (e.size() > g_wire_faults)
        fail("wire fault: " + e[g_wire_faults]);
}

// A command of the opening; the firmware must answer it.
void open_step(const ap::IspMsg &m)
{
    if (!ask(m, 2000).has_value()) {
        char what[64];
        std::snprintf(what, sizeof what, "no answer to 0x%x while opening", m.api_name());
        fail(what);
    }
}

}  // namespace

int run_input(const uint8_t *data, size_t size, void (*step)(const uint8_t *data, size_t size))
{
    // Empty inputs do not close this window, as libFuzzer may run one before the first file. After
    // the first input with bytes, one that starts with the magic is handled like any other.
    if (!g_had_bytes && is_replay(data, size)) {
        g_had_bytes = true;
        fuzz_clock::InputScope timed(data, size);
        replay(data, size, step);
        return 0;
    }
    g_had_bytes = g_had_bytes || size != 0;
    keep(data, size);
    fuzz_clock::InputScope timed(data, size);
    step(data, size);
    return 0;
}

void start()
{
    if (g_up)
        return;
    // Can be set before the boot because every failure below aborts; no caller meets a half-opened
    // firmware.
    g_up = true;
    // A long run keeps only the recent part of every bus transcript.
    sim_i2c_transcript_limit(4096);
    std::string err;
    if (!ap::boot(sim_board_default_config(), &err))
        fail("boot: " + err);
    if (!sim_sensor_profile_fit(fuzz_ap::PROFILE))
        fail("no board profile " + std::string(fuzz_ap::PROFILE));

    using namespace fuzz_ap;
    ap::cmd::Arena &arena = g_arena;
    if (!arena.open(ARENA_DA, ARENA_SIZE) || sim_mem_add(REGION_DA, REGION_SIZE, "ap-pools") == nullptr ||
        sim_mem_add(FRAMES_DA, FRAMES_SIZE, "ap-frames") == nullptr)
        fail("the board refused the application processor's buffers");
    const std::vector<uint8_t> tuning = ap_tuning::make_block();
    // The bound keeps the block clear of the OTP record: CALIB_SIZE is 0x8a978 and the record
    // starts at 0x90000.
    std::memcpy(arena.at(CALIB), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
    for (uint32_t i = 0; i < OTP_SIZE; i++)
        arena.at(OTP)[i] = uint8_t(i);
    // Uses up the arena below MODES, so the table written next lands there. The opening commands
    // carry that address as a constant, hence the abort on any other.
    arena.take(MODES - ARENA_DA);
    if (ap::cmd::write_modes(arena, ap::modes::imx179()) != MODES)
        fail("mode table not at its place");
    g_modes[SENSOR] = {MODES, mode_count()};

    // The loop relies on the order in session_commands: index 6 is the first usecase_config, index
    // 7 the preview request. A command inserted before them needs the bound changed.
    std::vector<ap::IspMsg> opening = session_commands();
    // Pools, identification, release, acquisition, capabilities, use case.
    for (size_t i = 0; i < 7; i++)
        open_step(opening[i]);
    settle();
}

bool deliver(const uint8_t *data, size_t n, uint64_t limit_ms)
{
    ap::IspMsg m;
    n = std::min<size_t>(n, ap::MSG_SIZE);
    std::memcpy(m.b, data, n);
    int h = ap::raw::send_raw(m, ap::AP_ADDR, ap::channel_addr(), uint32_t(n), ap::HDR_SIZE + uint32_t(n));
    if (h < 0) {
        // Every transmit buffer is with the firmware: give it time to hand some back.
        sim_run_for(10 * 1000000ull);
        check();
        h = ap::raw::send_raw(m, ap::AP_ADDR, ap::channel_addr(), uint32_t(n), ap::HDR_SIZE + uint32_t(n));
        if (h < 0)
            return false;
    }
    const uint32_t id = m.message_id();
    auto answered = [id] {
        // An api name of 0x3000 does not count as the answer, even with the same id. The whole
        // inbox is searched, so a message left from an earlier input could match: call settle in
        // between.
        for (const ap::Received &r : ap::inbox())
            if (r.msg.message_id() == id && r.msg.api_name() != 0x3000)
                return true;
        return false;
    };
    sim_run_until(answered, sim_now_ns() + limit_ms * 1000000ull);
    check();
    // True also when the time ran out without an answer.
    return true;
}

std::optional<ap::Received> ask(ap::IspMsg m, uint64_t limit_ms)
{
    // Byte offset 8 holds the message id; the command is a copy, so the caller's keeps its own.
    m.set_u32(8, g_next_id++);
    std::optional<ap::Received> r = ap::call(m, limit_ms);
    check();
    return r;
}

uint32_t modes_of(const std::string &sensor, uint32_t *count)
{
    auto it = g_modes.find(sensor);
    if (it == g_modes.end()) {
        const std::vector<ap::cmd::SensorMode> table = ap::modes::of_sensor(sensor);
        uint32_t at = table.empty() ? 0 : ap::cmd::write_modes(g_arena, table);
        // The table must start at least 0x10000 bytes below the capability buffer: ARENA_DA +
        // 0xf0000 is the last address accepted. A sensor without a table passes with address 0 and
        // is cached as such.
        if (at + 0x10000u > fuzz_ap::CAPS)
            fail("no room for the mode table of " + sensor);
        it = g_modes.emplace(sensor, std::make_pair(at, uint32_t(table.size()))).first;
    }
    *count = it->second.second;
    return it->second.first;
}

uint8_t *ap_memory(uint32_t da)
{
    return g_arena.at(da);
}

void type_line(const std::string &line, uint64_t quiet_ms, uint64_t limit_ms)
{
    sim_uart_input(line + "\r");
    const uint64_t end = sim_now_ns() + limit_ms * 1000000ull;
    size_t seen = sim_uart_output().size();
    uint64_t last_change = sim_now_ns();
    while (sim_now_ns() < end) {
        // Looks four times per quiet period: for 20 ms, about every 5 ms. The added nanosecond
        // keeps the step above zero when quiet_ms is 0. A line that prints nothing returns after
        // about quiet_ms, since the period counts from the typing.
        sim_stop_reason r = sim_run_for(std::min<uint64_t>(quiet_ms * 1000000ull / 4 + 1, end - sim_now_ns()));
        check();
        if (r == SIM_STOP_HALTED || r == SIM_STOP_DEADLOCK)
            break;
        if (sim_uart_output().size() != seen) {
            seen = sim_uart_output().size();
            last_change = sim_now_ns();
        } else if (sim_now_ns() - last_change >= quiet_ms * 1000000ull) {
            break;
        }
    }
    check();
}

void run_ms(uint64_t ms)
{
    sim_run_for(ms * 1000000ull);
    check();
}

void settle()
{
    // Comes first: moving the fault mark or clearing the console earlier would lose a fault not
    // yet reported, or the text fail prints with it.
    check();
    ap::inbox().clear();
    g_wire_faults = ap::errors().size();
    sim_uart_clear_output();
}

}  // namespace fuzz_boot

// libFuzzer's options: the replay goes where its artifacts go, and the input
// time bound is the target's (input_clock.h); an input stopped by it leaves
// the replay too.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static const char opt[] = "-artifact_prefix=";
    // The last such option wins; with none the prefix stays empty and the replay goes to the
    // working directory.
    for (int i = 1; i < *argc; i++)
        if (std::strncmp((*argv)[i], opt, sizeof opt - 1) == 0)
            std::snprintf(fuzz_boot::g_replay_prefix, sizeof fuzz_boot::g_replay_prefix, "%s",
                          (*argv)[i] + sizeof opt - 1);
    fuzz_clock::take_over(argc, argv, fuzz_boot::write_replay);
    return 0;
}

// Every sanitizer report ends with its summary line: the run stops there, so
// the inputs that led to it are written out first.
extern "C" void __sanitizer_report_error_summary(const char *summary)
{
    // Defining this function replaces the sanitizer runtime's own, which would have printed the
    // summary, so it is printed here.
    fuzz_boot::say(summary);
    fuzz_boot::say("\n");
    fuzz_boot::write_replay();
}
