// Small arithmetic of the dual-camera core, without the C library.
#pragma once
#include <cstdint>

// Integer square root, rounded down.
uint64_t oru_isqrt64(uint64_t v);
// Square root by Newton's iteration from above in double precision (within an
// ulp); 0 for 0, negative or non-finite input.
double oru_sqrt_d(double v);

inline int32_t oru_iabs(int32_t v)
{
    return v < 0 ? -v : v;
}
