/*
 * Drives the firmware's serial console from standard input and copies a file into simulated
 * memory. On a terminal, the loop polls for keys, feeds them to the UART and advances virtual time
 * by the wall time that passed. From a pipe, it feeds one piece of input and runs the simulation
 * until the output stops growing. Both loops step virtual time themselves through sim_run_for. The
 * saved terminal settings and g_raw are shared by the terminal loop, the exit hook and the signal
 * handler.
 */
#include "shell_mode.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/run.h"
#include "sim/soc/pl011.h"

namespace {

constexpr char ESCAPE_KEY = 0x1d;   // Ctrl-]
constexpr uint32_t SCRATCH_BASE = 0x60000000;
constexpr uint64_t QUIET_NS = 200ull * 1000 * 1000;   // console silence that ends a typed line
constexpr uint64_t LINE_LIMIT_NS = 60ull * 1000 * 1000 * 1000;

// Holds usable settings once make_raw has read them; g_raw tells whether they still have to be
// written back.
termios g_saved;
bool g_raw = false;
size_t g_seen = 0;

// Reached from the normal end, from atexit and from on_signal; g_raw turns a repeated call into a
// no-op.
void restore_terminal()
{
    if (g_raw) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_raw = false;
    }
}

void on_signal(int sig)
{
    restore_terminal();
    // With the default action back in place, the raised signal ends the process with the usual
    // signal status instead of entering this handler again.
    signal(sig, SIG_DFL);
    raise(sig);
}

bool make_raw()
{
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return false;
    termios raw = g_saved;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~OPOST;   // the firmware writes its own CR LF
    // Without ISIG, Ctrl-C and Ctrl-Z arrive as plain bytes for the firmware instead of signalling
    // this process.
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    // With both limits 0, read never blocks; the caller polls first, so it takes an empty read as
    // the end of input.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0)
        return false;
    g_raw = true;
    atexit(restore_terminal);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV})
        signal(sig, on_signal);
    return true;
}

void flush_console()
{
    fflush(stdout);
}

// Runs until the console has written nothing new for QUIET_NS of virtual time.
sim_stop_reason run_until_quiet()
{
    uint64_t start = sim_now_ns();
    size_t last = sim_uart_output().size();
    // Counting from the start gives a line that prints nothing the full quiet wait too.
    uint64_t last_change = sim_now_ns();
    sim_stop_reason why = SIM_STOP_CONDITION;
    // A console that never falls quiet is left after 60 s of virtual time.
    while (sim_now_ns() - start < LINE_LIMIT_NS) {
        // Output is checked in 50 ms steps: if it last grew at the 100 ms check, the wait ends at
        // 300 ms.
        why = sim_run_for(QUIET_NS / 4);
        if (why == SIM_STOP_HALTED)
            return why;
        size_t now = sim_uart_output().size();
        if (now != last) {
            last = now;
            last_change = sim_now_ns();
        } else if (sim_now_ns() - last_change >= QUIET_NS) {
            break;
        }
    }
    return why;
}

int run_from_pipe()
{
    std::string input((std::istreambuf_iterator<char>(std::cin.rdbuf())), std::istreambuf_iterator<char>());
    (void)g_seen;
    size_t pos = 0;
    // Lets the start-up output settle before the first piece is typed.
    if (run_until_quiet() == SIM_STOP_HALTED)
        return 1;
    while (pos < input.size()) {
        // A TAB completes in the firmware before anything after it may be typed.
        size_t end = input.find_first_of("\r\n\t", pos);
        // The terminator stays with its piece: "ab\ncd" is typed as "ab\n", then "cd". A CR LF
        // pair is split, so the LF becomes a piece of its own.
        end = end == std::string::npos ? input.size() : end + 1;
        std::string piece = input.substr(pos, end - pos);
        pos = end;
        size_t esc = piece.find(ESCAPE_KEY);
        if (esc != std::string::npos) {
            // Bytes before the escape key are still typed; the rest of the input is dropped.
            sim_uart_input(piece.substr(0, esc));
            run_until_quiet();
            return 0;
        }
        sim_uart_input(piece);
        if (run_until_quiet() == SIM_STOP_HALTED)
            return 1;
    }
    return 0;
}

int run_on_terminal()
{
    if (!make_raw()) {
        fprintf(stderr, "ispsim: cannot put the terminal into raw mode\n");
        return 1;
    }
    // Output processing is now off, so the CR has to be explicit; the closing message comes after
    // the restore and needs none.
    fprintf(stderr, "[ispsim] shell attached: Ctrl-] ends\r\n");
    auto last = std::chrono::steady_clock::now();
    int rc = 0;
    for (;;) {
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        int n = poll(&p, 1, 10);
        if (n > 0 && (p.revents & (POLLIN | POLLHUP)) != 0) {
            char buf[256];
            ssize_t got = read(STDIN_FILENO, buf, sizeof(buf));
            if (got <= 0)
                break;
            std::string in(buf, size_t(got));
            size_t esc = in.find(ESCAPE_KEY);
            if (esc != std::string::npos) {
                sim_uart_input(in.substr(0, esc));
                sim_run_for(QUIET_NS);
                break;
            }
            sim_uart_input(in);
        }
        auto now = std::chrono::steady_clock::now();
        uint64_t wall = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
        // Taken before the simulation runs, so host time spent simulating counts towards the next
        // turn's slice.
        last = now;
        // Virtual time follows the wall clock, but never less than a little per turn so input is taken.
        if (sim_run_for(wall < 1000000 ? 1000000 : wall) == SIM_STOP_HALTED) {
            rc = 1;
            break;
        }
        flush_console();
    }
    flush_console();
    restore_terminal();
    fprintf(stderr, "\n[ispsim] shell detached\n");
    return rc;
}

}  // namespace

int shell_mode_run()
{
    return isatty(STDIN_FILENO) ? run_on_terminal() : run_from_pipe();
}

bool shell_mode_load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        fprintf(stderr, "ispsim: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.empty() || data.size() > 16u * 1024 * 1024) {
        fprintf(stderr, "ispsim: %s: size %zu not in 1 byte to 16 MB\n", path.c_str(), data.size());
        return false;
    }
    // Rounds up to whole 4 KiB pages: 5000 bytes take 8192. The size limit above keeps the 32-bit
    // cast lossless.
    uint32_t size = (uint32_t(data.size()) + 0xfffu) & ~0xfffu;
    void *host = sim_mem_add(SCRATCH_BASE, size, "scratch");
    if (host == nullptr) {
        fprintf(stderr, "ispsim: no room for %s in board memory\n", path.c_str());
        return false;
    }
    memcpy(host, data.data(), data.size());
    printf("[ispsim] %s: %zu bytes at device address 0x%08x, firmware address 0x%08x\n", path.c_str(),
           data.size(), SCRATCH_BASE, uint32_t(uintptr_t(host)));
    return true;
}
