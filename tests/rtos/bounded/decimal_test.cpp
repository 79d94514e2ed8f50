// Floating-point fields of the scanning engines: the library converts the
// decimal text itself, so every result is compared bit for bit with the C
// library's strtod (round to nearest, ties to even), on hard literals, on the
// exact halfway points between neighbouring doubles, and on random texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bnd_api.h"

namespace {

uint64_t bits_of(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

double double_of(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

// Scans text as a double and as a float; both must match strtod exactly.
void expect_like_strtod(const BndApi &a, const std::string &text)
{
    double want = strtod(text.c_str(), nullptr);
    double got = -1.0;
    ASSERT_EQ(1, a.sscanf_s(text.c_str(), "%lf", &got)) << text;
    EXPECT_EQ(bits_of(want), bits_of(got)) << text << "\n want " << want << " got " << got;
    float gotF = -1.0f;
    ASSERT_EQ(1, a.sscanf_s(text.c_str(), "%f", &gotF)) << text;
    EXPECT_EQ(static_cast<float>(want), gotF) << text;
}

TEST(BoundedDecimal, HardLiteralsMatchStrtod)
{
    const BndApi &a = bnd_api();
    const char *const literals[] = {
        "0", "-0", "+0.0e10", "0e999999", "000123", "1", "-1", ".5", "5.", "1e", "1e+", "2.5E-3",
        "0.1", "0.2", "0.3", "1e23", "8.589973e9", "9007199254740992", "9007199254740993",
        "9007199254740993.000000000000000000000000000001", "9007199254740995",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e309",
        "2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072014e-308",
        "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "1e-324", "1e-400", "123456789012345678901234567890", "0.000000000000000000000000000001",
        "3.14159265358979323846264338327950288419716939937510", "1e99999999999999999999",
        "1e-99999999999999999999", "00000000000000000000000000000000000000000.5e0001",
        "7.038531e-26", "9.5e-44", "4.35679e-43",
    };
    for (const char *text : literals) {
        expect_like_strtod(a, text);
    }
    double d = 1.0;
    ASSERT_EQ(1, a.sscanf_s("-0", "%lf", &d));
    EXPECT_TRUE(std::signbit(d)) << "minus zero keeps its sign";
}

TEST(BoundedDecimal, LongTextsMatchStrtod)
{
    const BndApi &a = bnd_api();
    const std::string zeros(900, '0');
    const std::string ones(900, '1');
    const char *const texts[] = {"", "1", "5"};
    for (const char *tail : texts) {
        // digits beyond the 800 kept ones still decide a tie
        expect_like_strtod(a, "9007199254740993." + zeros + tail);
        expect_like_strtod(a, "0." + zeros + "9007199254740993" + tail + "e916");
        expect_like_strtod(a, "1" + zeros + tail + "e-900");
    }
    expect_like_strtod(a, "0." + ones);
    expect_like_strtod(a, ones + "e-1000");
    expect_like_strtod(a, ones + ones + "e-1600");
    expect_like_strtod(a, "0." + zeros + ones + "e900");
    expect_like_strtod(a, "1" + zeros);
}

// The exact midpoint between x and the next double up (an x87 long double
// holds it exactly) rounds to the neighbour with the even mantissa; a digit
// far beyond it, or a value just below it, decides the other way.
TEST(BoundedDecimal, HalfwayPointsRoundToEven)
{
    const BndApi &a = bnd_api();
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 600; ++i) {
        double x = double_of(rng() & 0x7fffffffffffffffULL);
        double up = std::nextafter(x, INFINITY);
        if (!std::isfinite(up)) {
            continue;
        }
        long double mid = (static_cast<long double>(x) + static_cast<long double>(up)) / 2;
        char text[1000];
        snprintf(text, sizeof text, "%.780Le", mid);
        std::string exact(text);
        size_t e = exact.find('e');
        ASSERT_NE(std::string::npos, e);
        double got = 0;
        ASSERT_EQ(1, a.sscanf_s(exact.c_str(), "%lf", &got));
        double even = (bits_of(x) & 1) ? up : x;
        EXPECT_EQ(bits_of(even), bits_of(got)) << exact;
        expect_like_strtod(a, exact);
        expect_like_strtod(a, exact.substr(0, e) + std::string(100, '0') + "1" + exact.substr(e));
        snprintf(text, sizeof text, "%.780Le", std::nextafter(mid, 0.0L));
        expect_like_strtod(a, text);
        if (HasFailure()) {
            return;
        }
    }
}

TEST(BoundedDecimal, RandomTextsMatchStrtod)
{
    const BndApi &a = bnd_api();
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i) {
        int ndigits = 1 + static_cast<int>(rng() % 25);
        std::string digits;
        for (int k = 0; k < ndigits; ++k) {
            digits += static_cast<char>('0' + rng() % 10);
        }
        int point = static_cast<int>(rng() % (ndigits + 1));
        std::string text = (rng() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
        text += "e" + std::to_string(static_cast<int>(rng() % 680) - 350);
        expect_like_strtod(a, text);
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
