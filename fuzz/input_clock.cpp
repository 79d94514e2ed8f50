/*
 * Takes the time bound out of the engine's argument list and enforces it from a detached thread
 * that polls about four times a second. take_over() stores the bound, the artifact prefix and the
 * callback before it starts that thread. begin() and end() then publish and withdraw the running
 * input through atomics, which the thread reads to decide whether to save the input and end the
 * process.
 */
#include "input_clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace fuzz_clock {

namespace {

constexpr unsigned ENGINE_DEFAULT_TIMEOUT = 1200;

unsigned g_bound = ENGINE_DEFAULT_TIMEOUT;
std::string g_prefix;                          // -artifact_prefix
void (*g_on_timeout)() = nullptr;
std::atomic<int64_t> g_started_ms{-1};         // start of the running input, -1 between inputs
std::atomic<const uint8_t *> g_data{nullptr};
std::atomic<size_t> g_size{0};
std::vector<char *> g_args;                    // the engine's argv, -timeout rewritten
char g_no_timer[] = "-timeout=0";

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const char *text)
{
    ssize_t n = write(2, text, std::strlen(text));
    (void)n;
}

// Writes the running input as <prefix>timeout-<FNV-1a of its bytes>.
void write_input(const uint8_t *data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 1099511628211ull;
    char path[1200];
    std::snprintf(path, sizeof path, "%stimeout-%016llx", g_prefix.c_str(), (unsigned long long)h);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < size) {
        ssize_t n = write(fd, data + done, size - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    // close() stands before ok so that the descriptor is closed even after a failed write; its own
    // error counts as a failure too.
    ok = fd >= 0 && close(fd) == 0 && ok;
    char line[1400];
    std::snprintf(line, sizeof line, "==fuzz== an input ran for more than %u s; %s%s\n", g_bound,
                  ok ? "Test unit written to " : "the input could not be written to ", path);
    say(line);
}

void watch()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const int64_t started = g_started_ms.load();
        // The product is taken in 64 bits because a large bound would wrap in 32: 5000000 s is
        // 5000000000 ms.
        if (started < 0 || now_ms() - started <= int64_t(g_bound) * 1000)
            continue;
        write_input(g_data.load(), g_size.load());
        if (g_on_timeout != nullptr)
            g_on_timeout();
        _exit(TIMEOUT_EXIT);
    }
}

}  // namespace

void take_over(int *argc, char ***argv, void (*on_timeout)())
{
    static const char timeout_opt[] = "-timeout=";
    static const char prefix_opt[] = "-artifact_prefix=";
    g_on_timeout = on_timeout;
    bool found = false;
    g_args.clear();
    for (int i = 0; i < *argc; i++) {
        char *a = (*argv)[i];
        // The '=' in the prefix keeps -timeout_exitcode=70 from matching. A value without digits
        // parses to 0, which starts no thread.
        if (i > 0 && std::strncmp(a, timeout_opt, sizeof timeout_opt - 1) == 0) {
            g_bound = unsigned(std::strtoul(a + sizeof timeout_opt - 1, nullptr, 10));
            found = true;
            g_args.push_back(g_no_timer);
            continue;
        }
        if (i > 0 && std::strncmp(a, prefix_opt, sizeof prefix_opt - 1) == 0)
            g_prefix = a + sizeof prefix_opt - 1;
        g_args.push_back(a);
    }
    if (!found)
        g_args.push_back(g_no_timer);
    *argc = int(g_args.size());
    // Pushed after the count is taken, so argv ends in a null pointer that argc leaves out.
    g_args.push_back(nullptr);
    *argv = g_args.data();
    if (g_bound != 0)
        std::thread(watch).detach();
}

void begin(const uint8_t *data, size_t size)
{
    g_data.store(data);
    g_size.store(size);
    // Stored last: the thread checks the start first, so a non-negative start means the pointer
    // and size are already in place.
    g_started_ms.store(now_ms());
}

void end()
{
    g_started_ms.store(-1);
}

unsigned bound_seconds()
{
    return g_bound;
}

}  // namespace fuzz_clock
