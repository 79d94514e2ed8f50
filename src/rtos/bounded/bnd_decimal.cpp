/*
 * Decimal to binary conversion of the scanning engines: the decimal number is
 * scaled by powers of two, digit by digit, until it lies in [0.5, 1); then
 * the 53 bits of the mantissa are shifted out and rounded. Exact for every
 * input, as the digits kept are enough to decide every rounding, and it
 * needs no arithmetic wider than 32 bits except for assembling the result.
 */
#include <cstring>

#include "rtos/bounded/bnd_internal.h"

namespace {

/* Largest shift of one pass: digit << k plus the carry stays below 2^32. */
const unsigned k_max_shift = 28;

const int k_mant_bits = 52;
const int k_exp_bias = -1023;
const int k_exp_max = 0x7ff;

void trim(bnd_decimal *a)
{
    while (a->nd > 0 && a->d[a->nd - 1] == 0) {
        --a->nd;
    }
    if (a->nd == 0) {
        a->dp = 0;
    }
}

/* a /= 2^k, k <= k_max_shift. */
void right_shift(bnd_decimal *a, unsigned k)
{
    int r = 0;
    int w = 0;
    uint32_t n = 0;
    /* Leading digits until the first output digit is not zero. */
    for (; (n >> k) == 0; ++r) {
        if (r >= a->nd) {
            if (n == 0) {
                a->nd = 0;
                return;
            }
            while ((n >> k) == 0) {
                n *= 10;
                ++r;
            }
            break;
        }
        n = n * 10 + a->d[r];
    }
    a->dp -= r - 1;
    uint32_t mask = (1u << k) - 1;
    for (; r < a->nd; ++r) {
        uint32_t c = a->d[r];
        a->d[w++] = static_cast<uint8_t>(n >> k);
        n = ((n & mask) * 10) + c;
    }
    while (n > 0) {
        uint32_t dig = n >> k;
        n &= mask;
        if (w < BND_DECIMAL_DIGITS) {
            a->d[w++] = static_cast<uint8_t>(dig);
        } else if (dig > 0) {
            a->trunc = true;
        }
        n *= 10;
    }
    a->nd = w;
    trim(a);
}

/* a *= 2^k, k <= k_max_shift. */
void left_shift(bnd_decimal *a, unsigned k)
{
    /* Digits the shift adds in front: those of the final carry. */
    uint32_t n = 0;
    for (int r = a->nd - 1; r >= 0; --r) {
        n = (n + (static_cast<uint32_t>(a->d[r]) << k)) / 10;
    }
    int delta = 0;
    for (; n > 0; n /= 10) {
        ++delta;
    }
    int w = a->nd + delta;
    n = 0;
    for (int r = a->nd - 1; r >= 0; --r) {
        n += static_cast<uint32_t>(a->d[r]) << k;
        uint32_t quo = n / 10;
        uint32_t rem = n - 10 * quo;
        --w;
        if (w < BND_DECIMAL_DIGITS) {
            a->d[w] = static_cast<uint8_t>(rem);
        } else if (rem != 0) {
            a->trunc = true;
        }
        n = quo;
    }
    while (n > 0) {
        uint32_t quo = n / 10;
        --w;
        a->d[w] = static_cast<uint8_t>(n - 10 * quo);
        n = quo;
    }
    a->nd += delta;
    if (a->nd > BND_DECIMAL_DIGITS) {
        a->nd = BND_DECIMAL_DIGITS;
    }
    a->dp += delta;
    trim(a);
}

/* a *= 2^k (k > 0) or a /= 2^-k (k < 0). */
void shift(bnd_decimal *a, int k)
{
    if (a->nd == 0) {
        return;
    }
    for (; k > static_cast<int>(k_max_shift); k -= static_cast<int>(k_max_shift)) {
        left_shift(a, k_max_shift);
    }
    for (; k < -static_cast<int>(k_max_shift); k += static_cast<int>(k_max_shift)) {
        right_shift(a, k_max_shift);
    }
    if (k > 0) {
        left_shift(a, static_cast<unsigned>(k));
    } else if (k < 0) {
        right_shift(a, static_cast<unsigned>(-k));
    }
}

/* Whether cutting a after nd digits rounds up (ties to even). */
bool round_up(const bnd_decimal *a, int nd)
{
    if (nd < 0 || nd >= a->nd) {
        return false;
    }
    if (a->d[nd] == 5 && nd + 1 == a->nd) {
        if (a->trunc) {
            return true; /* a little above the tie */
        }
        return nd > 0 && (a->d[nd - 1] % 2) != 0;
    }
    return a->d[nd] >= 5;
}

/* Integer part of a, rounded; a < 2^54 here. */
uint64_t rounded_integer(const bnd_decimal *a)
{
    uint64_t n = 0;
    int i = 0;
    for (; i < a->dp && i < a->nd; ++i) {
        n = n * 10 + a->d[i];
    }
    for (; i < a->dp; ++i) {
        n *= 10;
    }
    if (round_up(a, a->dp)) {
        ++n;
    }
    return n;
}

/* Binary exponent of the scaling steps: 10^dp lies near 2^k_pow2[dp]. */
const int k_pow2[] = {1, 3, 6, 9, 13, 16, 19, 23, 26};
const int k_pow2_count = static_cast<int>(sizeof(k_pow2) / sizeof(k_pow2[0]));

} // namespace

double bnd_decimal_to_double(bnd_decimal *a)
{
    uint64_t mant = 0;
    int exp = k_exp_bias;
    bool overflow = false;
    trim(a);
    if (a->nd == 0 || a->dp < -330) {
        /* zero */
    } else if (a->dp > 310) {
        overflow = true;
    } else {
        exp = 0;
        while (a->dp > 0) {
            int n = (a->dp >= k_pow2_count) ? 27 : k_pow2[a->dp];
            shift(a, -n);
            exp += n;
        }
        while (a->dp < 0 || (a->dp == 0 && a->d[0] < 5)) {
            int n = (-a->dp >= k_pow2_count) ? 27 : k_pow2[-a->dp];
            shift(a, n);
            exp -= n;
        }
        --exp; /* [0.5, 1) to [1, 2) */
        if (exp < k_exp_bias + 1) {
            int n = k_exp_bias + 1 - exp;
            shift(a, -n);
            exp += n;
        }
        if (exp - k_exp_bias >= k_exp_max) {
            overflow = true;
        } else {
            shift(a, 1 + k_mant_bits);
            mant = rounded_integer(a);
            if (mant == (uint64_t{2} << k_mant_bits)) {
                mant >>= 1;
                ++exp;
                if (exp - k_exp_bias >= k_exp_max) {
                    overflow = true;
                }
            }
            if ((mant & (uint64_t{1} << k_mant_bits)) == 0) {
                exp = k_exp_bias; /* subnormal */
            }
        }
    }
    if (overflow) {
        mant = 0;
        exp = k_exp_max + k_exp_bias;
    }
    uint64_t bits = mant & ((uint64_t{1} << k_mant_bits) - 1);
    bits |= static_cast<uint64_t>((exp - k_exp_bias) & k_exp_max) << k_mant_bits;
    if (a->neg) {
        bits |= uint64_t{1} << 63;
    }
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}
