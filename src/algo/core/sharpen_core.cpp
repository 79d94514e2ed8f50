#include "algo/core/sharpen_core.h"

#include <cstring>

#include "algo/core/core_select.h"
#include "algo/layout/algo_tuning.h"
#include "platform/isp_log.h"

static_assert(sizeof(sharpen_table_t) == ALGO_TUNING_SHARPEN_FLOW, "sharpening flow block size");

static uint32_t table_count(const sharpen_table_t *tbl)
{
    // A count above the table's room would read past it.
    return tbl->count < SHARPEN_TABLE_ENTRIES ? tbl->count : SHARPEN_TABLE_ENTRIES;
}

uint32_t sharpen_select_entry(const sharpen_table_t *tbl, uint32_t gain)
{
    const uint32_t n = table_count(tbl);
    if (n == 0)
        return 0;
    // Past the first threshold, a gain at or above the last key is the last
    // entry before any midpoint is looked at: with repeated last keys an
    // earlier entry's threshold would otherwise take it.
    const uint32_t k = core_select_by_midpoints(&tbl->entry[0].key, sizeof(sharpen_entry_t), n, gain);
    return k != 0 && gain >= tbl->entry[n - 1].key ? n - 1 : k;
}

// A value with bit 15 set (negative) becomes 0, any other its low 12 bits.
static uint32_t reg_field12(int32_t v)
{
    const uint32_t h = static_cast<uint32_t>(v) & 0xffffu;
    return (h & 0x8000u) != 0 ? 0 : h & 0xfffu;
}

static uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// The line through (g0, a0) and (g1, a1) at the gain, the quotient truncated
// toward zero. The differences of 32-bit words take 33 bits, the product of
// their magnitudes at most (2^32 - 1)^2, which 64 unsigned bits hold; the
// value is kept modulo 2^32 (the register takes its low bits).
static int32_t interpolate(int32_t a0, int32_t a1, int32_t g0, int32_t g1, int32_t gain)
{
    // Equal gain points leave no slope: the low point's value stands.
    if (g1 == g0) {
        return a0;
    }
    const int64_t da = static_cast<int64_t>(a1) - a0;
    const int64_t dg = static_cast<int64_t>(gain) - g0;
    const int64_t span = static_cast<int64_t>(g1) - g0;
    const uint64_t q = magnitude(da) * magnitude(dg) / magnitude(span);
    const bool negative = ((da < 0) != (dg < 0)) != (span < 0);
    const uint32_t step = static_cast<uint32_t>(negative ? 0 - q : q);
    return static_cast<int32_t>(static_cast<uint32_t>(a0) + step);
}

int sharpen_convert_param_to_reg(const sharpen_param_t *param, uint32_t gain, sharpen_reg_hw *reg)
{
    if (param == nullptr || reg == nullptr) {
        SHARPEN_BAD_PTR(param);
        return -1;
    }
    const int32_t g = static_cast<int32_t>(gain);
    const int32_t g0 = static_cast<int32_t>(param->gain_point[0]);
    const int32_t g1 = static_cast<int32_t>(param->gain_point[1]);
    int32_t first, second;
    if (g0 >= g) {
        first = static_cast<int32_t>(param->first[0]);
        second = static_cast<int32_t>(param->second[0]);
    } else {
        first = interpolate(static_cast<int32_t>(param->first[0]), static_cast<int32_t>(param->first[1]), g0, g1, g);
        second =
            interpolate(static_cast<int32_t>(param->second[0]), static_cast<int32_t>(param->second[1]), g0, g1, g);
    }
    const uint32_t f = reg_field12(first), s = reg_field12(second);
    uint32_t *w = reg->reg;
    const uint8_t *rb = param->reg_bytes;
    for (uint32_t k = 0; k < 3; k++) {
        w[k] = (w[k] & 0xff000000u) | rb[3 * k] | static_cast<uint32_t>(rb[3 * k + 1]) << 8 |
               static_cast<uint32_t>(rb[3 * k + 2]) << 16;
    }
    w[3] = (w[3] & ~(0x1fu | 0x1fu << 8 | 0xfffu << 16 | 1u << 31)) | (param->w3_low & 0x1fu) |
           static_cast<uint32_t>(param->w3_mid & 0x1fu) << 8 | s << 16 | static_cast<uint32_t>(param->w3_bit31 & 1u) << 31;
    w[4] = f | static_cast<uint32_t>(param->w4_mid & 0xfffu) << 12 | static_cast<uint32_t>(param->w4_high) << 24;
    w[5] = s | static_cast<uint32_t>(param->w5_mid & 0xfffu) << 12 | static_cast<uint32_t>(param->w5_high) << 24;
    w[6] = (w[6] & 0xffff0000u) | param->w6_low | static_cast<uint32_t>(param->w6_high) << 8;
    w[7] = (w[7] & ~3u) | (param->w7_bit0 & 1u) | static_cast<uint32_t>(param->w7_bit1 & 1u) << 1;
    return 0;
}

int sharpen_core_exec(const sharpen_table_t *tbl, uint32_t gain, sharpen_reg_hw *reg)
{
    if (tbl == nullptr || reg == nullptr) {
        SHARPEN_BAD_PTR(tbl);
        return -1;
    }
    memset(&reg->index, 0, sizeof(*reg) - offsetof(sharpen_reg_hw, index));
    const uint32_t k = sharpen_select_entry(tbl, gain);
    reg->index = static_cast<uint8_t>(k);
    return sharpen_convert_param_to_reg(&tbl->entry[k].param, gain, reg);
}

