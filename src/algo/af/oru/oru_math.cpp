// Small arithmetic of the dual-camera core.
#include "algo/af/oru/oru_math.h"

uint64_t oru_isqrt64(uint64_t v)
{
    uint64_t r = 0, bit = uint64_t(1) << 62;
    while (bit > v)
        bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

double oru_sqrt_d(double v)
{
    if (!(v > 0.0) || !(v <= 1.7e308))
        return 0.0;
    double x = v > 1.0 ? v : 1.0;
    for (int i = 0; i < 1100; i++) {  // enough to halve down from the largest double
        const double next = 0.5 * (x + v / x);
        if (next >= x)
            break;
        x = next;
    }
    return x;
}
