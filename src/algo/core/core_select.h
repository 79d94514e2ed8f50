// Shared by the block cores that pick a calibration point by the current gain.
#pragma once
#include <cstdint>
#include <cstring>

// The nearest point by midpoints: for points p0 < p1 < ... < p(n-1), point k
// covers (m(k-1), m(k)] with m(k) = p(k) + (p(k+1) - p(k)) / 2 and
// m(n-1) = p(n-1); anything above the last point is the last. The parameter of
// point k is the 32-bit word at base + k * stride bytes; n is at least 1.
static inline uint32_t core_select_by_midpoints(const void *base, uint32_t stride, uint32_t n, uint32_t v)
{
    const uint8_t *b = static_cast<const uint8_t *>(base);
    for (uint32_t k = 0; k + 1 < n; k++) {
        uint32_t p0, p1;
        memcpy(&p0, b + k * stride, sizeof p0);
        memcpy(&p1, b + (k + 1) * stride, sizeof p1);
        if (v <= p0 + (p1 - p0) / 2)
            return k;
    }
    return n - 1;
}

// A point count from a tuning block, held to the points the block has room for
// (at least one, so that a selection always has a point to take).
static inline uint32_t core_points_held(int32_t count, uint32_t room)
{
    if (count < 1)
        return 1;
    return static_cast<uint32_t>(count) > room ? room : static_cast<uint32_t>(count);
}
