// Integer arithmetic as the target's 32- and 64-bit registers do it: sums and
// products wrap; a quotient by 0 is 0 and the one overflowing quotient wraps.
#pragma once
#include <cstdint>

namespace mmi {
inline int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t div32(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return sub32(0, a);
    return a / b;
}
inline int64_t add64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t sub64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t mul64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t div64(int64_t a, int64_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return sub64(0, a);
    return a / b;
}
}  // namespace mmi
