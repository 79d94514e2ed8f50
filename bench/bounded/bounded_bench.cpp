// Throughput of the bounded library against the host C library on the same
// inputs: memcpy_s / strncpy_s / snprintf_s versus memcpy / strncpy /
// snprintf, for 16-byte and 64 KB payloads. Prints bytes per second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rtos/bounded/bounded.h"

namespace {

volatile unsigned g_sink;

template <typename F>
double bytes_per_second(size_t bytes, F &&op)
{
    using clock = std::chrono::steady_clock;
    // Grow the iteration count until a run takes at least 0.2 s.
    for (size_t iters = 1;; iters *= 2) {
        auto t0 = clock::now();
        for (size_t i = 0; i < iters; ++i) {
            op();
        }
        double secs = std::chrono::duration<double>(clock::now() - t0).count();
        if (secs >= 0.2) {
            return static_cast<double>(bytes) * static_cast<double>(iters) / secs;
        }
    }
}

void row(const char *what, size_t bytes, double bounded, double host)
{
    printf("%-10s %8zu B  bounded %10.1f MB/s  host %10.1f MB/s  ratio %5.2f\n", what, bytes, bounded / 1e6,
           host / 1e6, bounded / host);
}

} // namespace

int main()
{
    printf("bounded C library vs host C library (%zu-bit build)\n", sizeof(void *) * 8);
    for (size_t size : {static_cast<size_t>(16), static_cast<size_t>(64 * 1024)}) {
        std::vector<char> src(size + 1, 'a');
        src[size] = '\0';
        std::vector<char> dst(size + 1);

        double b = bytes_per_second(size, [&] {
            memcpy_s(dst.data(), dst.size(), src.data(), size);
            g_sink += static_cast<unsigned char>(dst[size / 2]);
        });
        double h = bytes_per_second(size, [&] {
            memcpy(dst.data(), src.data(), size);
            g_sink += static_cast<unsigned char>(dst[size / 2]);
        });
        row("memcpy", size, b, h);

        b = bytes_per_second(size, [&] {
            strncpy_s(dst.data(), dst.size(), src.data(), size);
            g_sink += static_cast<unsigned char>(dst[size / 2]);
        });
        h = bytes_per_second(size, [&] {
            strncpy(dst.data(), src.data(), size);
            dst[size] = '\0';
            g_sink += static_cast<unsigned char>(dst[size / 2]);
        });
        row("strncpy", size, b, h);

        b = bytes_per_second(size, [&] {
            snprintf_s(dst.data(), dst.size(), size, "%s", src.data());
            g_sink += static_cast<unsigned char>(dst[size / 2]);
        });
        h = bytes_per_second(size, [&] {
            snprintf(dst.data(), dst.size(), "%s", src.data());
            g_sink += static_cast<unsigned char>(dst[size / 2]);
        });
        row("snprintf", size, b, h);
    }
    return 0;
}
