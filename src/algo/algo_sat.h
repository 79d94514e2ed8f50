// Conversions and 64-bit arithmetic that saturate where the value does not
// fit (a float NaN gives 0) instead of leaving the result undefined or
// wrapped: statistics and tuning values from outside can push a computed
// value anywhere.
#pragma once
#include <cstdint>

static inline int32_t algo_sat_i32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)v;
}

// The same hold for a 64-bit integer (no detour through a double).
static inline int32_t algo_sat_i32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

// A 64-bit integer for an unsigned 16- or 32-bit field: held at 0 and at the
// field's top rather than cut to its low bits.
static inline uint16_t algo_sat_u16(int64_t v)
{
    return v < 0 ? 0u : (v > 0xffff ? 0xffffu : (uint16_t)v);
}

static inline uint32_t algo_sat_u32(int64_t v)
{
    return v < 0 ? 0u : (v > (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)v);
}

static inline int64_t algo_sat_i64(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 9223372036854775807.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return (int64_t)v;
}

static inline int64_t algo_sat_add64(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b < 0 ? INT64_MIN : INT64_MAX) : r;
}

static inline int32_t algo_sat_add32(int32_t a, int32_t b)
{
    int32_t r;
    return __builtin_add_overflow(a, b, &r) ? (b < 0 ? INT32_MIN : INT32_MAX) : r;
}

static inline int64_t algo_sat_sub64(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_sub_overflow(a, b, &r) ? (b > 0 ? INT64_MIN : INT64_MAX) : r;
}

static inline int64_t algo_sat_mul64(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? ((a < 0) != (b < 0) ? INT64_MIN : INT64_MAX) : r;
}

static inline uint64_t algo_sat_mulu64(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
