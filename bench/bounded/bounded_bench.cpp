// Throughput of the bounded library against the host C library on the same
// inputs: memcpy_s / strncpy_s / snprintf_s / sprintf_s versus memcpy /
// strncpy / snprintf / sprintf, for 16-byte and 64 KB payloads, and a
// log-style line of mixed conversions (the shape of the firmware's log lines;
// "%s" alone is the bounded engine's best case and the host's worst). Each
// row is measured several times with the two sides alternating; prints the
// best and the median of bytes per second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "rtos/bounded/bounded.h"

namespace {

volatile unsigned g_sink;
// Read at run time, so the compiler cannot turn the host's sprintf(d, "%s", s)
// into a string copy.
const char *volatile g_pct_s = "%s";
constexpr int REPEATS = 5;

template <typename F>
double bytes_per_second(size_t bytes, F &&op)
{
    using clock = std::chrono::steady_clock;
    // Grow the iteration count until a run takes at least 0.1 s.
    for (size_t iters = 1;; iters *= 2) {
        auto t0 = clock::now();
        for (size_t i = 0; i < iters; ++i) {
            op();
        }
        double secs = std::chrono::duration<double>(clock::now() - t0).count();
        if (secs >= 0.1) {
            return static_cast<double>(bytes) * static_cast<double>(iters) / secs;
        }
    }
}

// Alternates the two sides so that drift of the machine hits both alike.
template <typename B, typename H>
void row(const char *what, size_t bytes, B &&bounded, H &&host)
{
    std::vector<double> b, h;
    for (int r = 0; r < REPEATS; r++) {
        if (r % 2 == 0) {
            b.push_back(bytes_per_second(bytes, bounded));
            h.push_back(bytes_per_second(bytes, host));
        } else {
            h.push_back(bytes_per_second(bytes, host));
            b.push_back(bytes_per_second(bytes, bounded));
        }
    }
    // Fastest run = highest rate: the summary's "min" of the negated rates.
    for (double &v : b) v = -v;
    for (double &v : h) v = -v;
    bench::summary sb = bench::summarise(b), sh = bench::summarise(h);
    printf("%-10s %8zu B  bounded %9.1f %9.1f MB/s  host %9.1f %9.1f MB/s  ratio %5.2f\n", what, bytes,
           -sb.min / 1e6, -sb.median / 1e6, -sh.min / 1e6, -sh.median / 1e6, sb.median / sh.median);
}

} // namespace

int main()
{
    printf("bounded C library vs host C library (%zu-bit build)\n", sizeof(void *) * 8);
    bench::print_method_note(REPEATS);
    printf("columns: best and median MB/s; ratio of the medians (bounded / host)\n");
    for (size_t size : {static_cast<size_t>(16), static_cast<size_t>(64 * 1024)}) {
        std::vector<char> src(size + 1, 'a');
        src[size] = '\0';
        std::vector<char> dst(size + 1);

        row("memcpy", size,
            [&] {
                memcpy_s(dst.data(), dst.size(), src.data(), size);
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            },
            [&] {
                memcpy(dst.data(), src.data(), size);
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            });
        row("strncpy", size,
            [&] {
                strncpy_s(dst.data(), dst.size(), src.data(), size);
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            },
            [&] {
                strncpy(dst.data(), src.data(), size);
                dst[size] = '\0';
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            });
        row("snprintf", size,
            [&] {
                snprintf_s(dst.data(), dst.size(), size, g_pct_s, src.data());
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            },
            [&] {
                snprintf(dst.data(), dst.size(), g_pct_s, src.data());
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            });
        row("sprintf", size,
            [&] {
                sprintf_s(dst.data(), dst.size(), g_pct_s, src.data());
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            },
            [&] {
                sprintf(dst.data(), g_pct_s, src.data());
                g_sink += static_cast<unsigned char>(dst[size / 2]);
            });
    }

    // A log line as the firmware prints them: time stamp, level, tag,
    // function, line and a message.
    const char *fmt = "[%5d.%06d][%c/%s] <%s,%d> %s";
    char line[256];
    int len = snprintf(line, sizeof line, fmt, 12, 345678, 'I', "rpmsg", "rpmsg_recv_task", 514,
                       "rpmsg_recv_task: enter rpmsg loop");
    size_t bytes = static_cast<size_t>(len);
    row("log line", bytes,
        [&] {
            snprintf_s(line, sizeof line, sizeof line - 1, fmt, 12, 345678, 'I', "rpmsg", "rpmsg_recv_task", 514,
                       "rpmsg_recv_task: enter rpmsg loop");
            g_sink += static_cast<unsigned char>(line[7]);
        },
        [&] {
            snprintf(line, sizeof line, fmt, 12, 345678, 'I', "rpmsg", "rpmsg_recv_task", 514,
                     "rpmsg_recv_task: enter rpmsg loop");
            g_sink += static_cast<unsigned char>(line[7]);
        });
    row("log sprintf", bytes,
        [&] {
            sprintf_s(line, sizeof line, fmt, 12, 345678, 'I', "rpmsg", "rpmsg_recv_task", 514,
                      "rpmsg_recv_task: enter rpmsg loop");
            g_sink += static_cast<unsigned char>(line[7]);
        },
        [&] {
            sprintf(line, fmt, 12, 345678, 'I', "rpmsg", "rpmsg_recv_task", 514, "rpmsg_recv_task: enter rpmsg loop");
            g_sink += static_cast<unsigned char>(line[7]);
        });
    return 0;
}
