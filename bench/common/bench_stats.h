// Helpers of the benchmarks: repeated host-time samples summarised by their
// minimum and median, and a note on how the figures were taken.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

struct summary {
    double min;
    double median;
};

inline summary summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double med = n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
    return summary{n ? v[0] : 0, med};
}

inline double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Host figures vary with the machine and with what else it runs; where the
// 32-bit programs run under an emulator (qemu-i386) they include its cost.
inline void print_method_note(int repeats)
{
    printf("figures: host time, %d repeats, minimum and median (under qemu-i386 where the host runs 32-bit "
           "programs through it)\n",
           repeats);
}

}  // namespace bench
