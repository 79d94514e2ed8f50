// The formatting engine: directive parsing, integer and floating-point
// conversion, field assembly and the size bound.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtos/fake_kernel_print.h"
#include "rtos/krx_print.h"

namespace {

// Formats into a large buffer with the bound on; an engine failure shows as
// "<-1>".
std::string F(const char *fmt, ...)
{
    char buf[2048];
    // The fill leaves no stray zero byte, so the length check below relies on the terminator the
    // engine writes itself.
    memset(buf, 0x5a, sizeof(buf));
    va_list ap;
    va_start(ap, fmt);
    int32_t n = osVsnprintf(buf, sizeof(buf), fmt, ap, 1);
    va_end(ap);
    if (n < 0) {
        return "<-1>";
    }
    // The engine returns the number of characters without the terminator. An embedded zero byte
    // would also make the two lengths differ.
    EXPECT_EQ((size_t)n, strlen(buf)) << fmt;
    return std::string(buf);
}

// One table row. The macro below calls F while the table is being built, so got already holds the
// finished text when Check compares it; it is a std::string because F's buffer is gone by then.
struct Case {
    const char *expect;
    const char *fmt;
    std::string got;
};
// The ## drops the comma when a format takes no arguments, as in the "%5%" row.
#define C(expect, fmt, ...) Case{expect, fmt, F(fmt, ##__VA_ARGS__)}

void Check(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.expect) << "format \"" << c.fmt << "\"";
    }
}

class FormatTest : public ::testing::Test {
protected:
    // The doubles' records are global, so an error left by one test would otherwise show up in the
    // next one's g_fake.errors.
    void SetUp() override { FakeKernelReset(); }
};

TEST_F(FormatTest, IntegerConversions)
{
    // With "h" only the low 16 bits count: 0x18000 becomes 0x8000, which is -32768 signed and
    // 32768 unsigned, and 0x12345 prints as 2345. An "l" after the "h" cancels it, so "%hld"
    // prints the full 98304.
    Check({
        C("0", "%d", 0),
        C("-2147483648", "%d", INT32_MIN),
        C("2147483647", "%i", INT32_MAX),
        C("4294967295", "%u", 0xffffffffu),
        C("deadbeef", "%x", 0xdeadbeefu),
        C("DEADBEEF", "%X", 0xdeadbeefu),
        C("10", "%o", 8),
        C("37777777777", "%o", 0xffffffffu),
        C("-5 5 10", "%D %U %O", -5, 5, 8),
        C("-32768", "%hd", 0x18000),
        C("32768", "%hu", 0x18000),
        C("2345", "%hx", 0x12345),
        C("98304", "%hld", 0x18000),
        C("1234", "%p", 0x1234),
        C("1234", "%#p", 0x1234),
        C("0", "%p", 0),
        // The sign flags apply to "p" as to a signed value, and the precision
        // counts the sign.
        C("+1234", "%+p", 0x1234),
        C(" 1234", "% p", 0x1234),
        C("+01234", "%+.6p", 0x1234),
        // "l", "ll" and "L" leave the argument at 32 bits.
        C("5 7", "%lld %d", 5, 7),
        C("5 7", "%ld %Lu", 5, 7),
    });
}

TEST_F(FormatTest, FlagsWidthAndPrecision)
{
    // Precision is the length of the whole number here, sign and prefix included, which differs
    // from standard C: "%.5d" of -42 is the five characters -0042, and "%#8.6x" of 255 is the six
    // characters 0x00ff behind two spaces. A "-" flag or an explicit precision turns zero padding
    // off, so "%08.3d" pads 007 with spaces. A negative "*" width means left alignment, and a
    // negative "*" precision counts as none given.
    Check({
        C("42   |", "%-5d|", 42),
        C("-0042", "%05d", -42),
        C("-0042", "%.5d", -42),
        C("+5", "%+d", 5),
        C(" 5", "% d", 5),
        C("+5", "% +d", 5),
        C("+5", "%+ d", 5),
        C("-5", "% d", -5),
        C("4294967295", "%+u", 0xffffffffu),
        C("42   |", "%-05d|", 42),
        C("     007|", "%8.3d|", 7),
        C("007     |", "%-8.3d|", 7),
        C("     007", "%08.3d", 7),
        C("", "%.0d", 0),
        C("     |", "%5.0d|", 0),
        C("+", "%+.0d", 0),
        C("   42", "%*d", 5, 42),
        C("42   |", "%*d|", -5, 42),
        // The most negative width has no 32-bit magnitude: it stays negative
        // and pads nothing.
        C("42|", "%*d|", INT32_MIN, 42),
        C("007", "%.*d", 3, 7),
        C("7", "%.*d", -1, 7),
        C("7", "%.d", 7),
        C("0xff", "%#x", 255),
        C("0XFF", "%#X", 255),
        C("0", "%#x", 0),
        C("010", "%#o", 8),
        C("0", "%#o", 0),
        C("0", "%#.0o", 0),
        C("0x0000ff", "%#08x", 255),
        C("    0xff", "%#8x", 255),
        C("0xff    |", "%#-8x|", 255),
        C("  0x00ff", "%#8.6x", 255),
    });
}

TEST_F(FormatTest, CharactersStringsAndOtherDirectives)
{
    // There is no terminator after the 'c', so "%.3s" has to stop on its precision without looking
    // for a fourth character.
    static const char unterminated[3] = {'a', 'b', 'c'};
    // An unknown directive prints just its letter and drops its flags, width and precision, so
    // "%-08.3k" gives k. A format that ends inside a directive prints nothing for it, and "%5%"
    // ignores the width. The "0" flag pads strings and characters with zeros too.
    Check({
        C("A", "%c", 'A'),
        C("  A|", "%3c|", 'A'),
        C("A  |", "%-3c|", 'A'),
        C("00A", "%03c", 'A'),
        // "c" keeps the sign flags and is padded to its precision with zeros.
        C("+A", "%+c", 'A'),
        C(" A", "% c", 'A'),
        C("   +A|", "%+5c|", 'A'),
        C("00A", "%.3c", 'A'),
        C("(null)", "%s", (const char *)nullptr),
        C("ab", "%.2s", "abc"),
        C("abc", "%.3s", unterminated),
        C("", "%.0s", "abc"),
        C("   ab|", "%5s|", "ab"),
        C("ab   |", "%-5s|", "ab"),
        C("000ab", "%05s", "ab"),
        C("ab", "%+s", "ab"),
        C("   ab", "%5.2s", "abc"),
        C("%", "%5%"),
        C("50%", "%d%%", 50),
        C("k", "%k"),
        C("x-k-", "x-%-08.3k-"),
        C("abc", "abc%"),
        C("abc", "abc%-5"),
        C("\xe9t\xe9", "\xe9t\xe9"),
    });
}

TEST_F(FormatTest, FloatingPoint)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a precision, "f" and "e" print seven decimals and "g" keeps seven significant
    // digits, so 1234567 stays plain while 12345678 becomes 1.234568e+07. Halves round away from
    // zero: 2.5 gives 3. A carry may lengthen the number or raise the exponent: 9.999 becomes
    // 10.00 and 9.9996 becomes 1.000e+01. The minus sign goes when the rounded result is zero, as
    // for -0.0004 with three decimals, and is not shown for NaN. The last two rows check that a
    // double between integers leaves the argument list in step.
    Check({
        C("1.5000000", "%f", 1.5),
        C("10.00", "%.2f", 9.999),
        C("0.000", "%.3f", -0.0004),
        C("-0.001", "%.3f", -0.0006),
        C("0", "%.0f", -0.4),
        C("3", "%.0f", 2.5),
        C("1.", "%#.0f", 1.0),
        C("0.1", "%.1f", 0.05),
        C("-1.2500", "%.4f", -1.25),
        C("123456789.0000000", "%f", 123456789.0),
        C("1.2345678e+04", "%e", 12345.678),
        C("0.0000000e+00", "%e", 0.0),
        C("1.5000000E-10", "%E", 1.5e-10),
        C("1.000e+01", "%.3e", 9.9996),
        C("1.00e+100", "%.2e", 1e100),
        C("2e+01", "%.0e", 15.0),
        C("1.e+00", "%#.0e", 1.0),
        C("1.0000000e-300", "%e", 1e-300),
        C("100000", "%g", 100000.0),
        C("1.234568e+09", "%g", 1234567890.0),
        C("1234567", "%g", 1234567.0),
        C("1.234568e+07", "%g", 12345678.0),
        C("1.5", "%g", 1.5),
        // Zero has no integer part and a fraction below 0.0001: the exponent form.
        C("0e+00", "%g", 0.0),
        C("0E+00", "%G", 0.0),
        C("0e+00", "%.3g", 0.0),
        C("0.000000e+00", "%#g", 0.0),
        C("0.0001", "%g", 0.0001),
        C("1.234e-05", "%g", 0.00001234),
        C("1E-05", "%G", 1e-5),
        C("1.23e+03", "%.3g", 1234.5),
        C("1.000000", "%#g", 1.0),
        C("0.001234568", "%g", 0.00123456789),
        C("2", "%.0g", 1.5),
        // With an integer part the fraction's zeros are significant digits.
        C("1", "%g", 1.0000001),
        C("Inf", "%f", inf),
        C("-Inf", "%f", -inf),
        C("NaN", "%e", nan),
        C("NaN", "%g", -nan),
        C("+NaN", "%+f", nan),
        C("  Inf", "%5f", inf),
        C("     3.142|", "%10.3f|", 3.14159),
        C("3.142     |", "%-10.3f|", 3.14159),
        C("-00003.142", "%010.3f", -3.14159),
        C("+2.0", "%+.1f", 2.0),
        C(" 2.0", "% .1f", 2.0),
        C("2.50 7", "%.2f %d", 2.5, 7),
        C("7 2.50 8", "%d %.2f %d", 7, 2.5, 8),
    });
}

TEST_F(FormatTest, PrecisionBeyondThirtyNineDigits)
{
    // Up to 39 digits are converted; the rest of the precision is zeros,
    // except for "g" without "#", which drops it.
    EXPECT_EQ(F("%.45f", 1.0), "1." + std::string(45, '0'));
    EXPECT_EQ(F("%.45e", 1.0), "1." + std::string(45, '0') + "e+00");
    EXPECT_EQ(F("%.45g", 0.5), "0.5");
    // The leading 1 and 38 decimals make up the 39 converted digits; the other 42 - 39 = 3 are
    // appended zeros, which "#" keeps.
    EXPECT_EQ(F("%#.42g", 1.0), "1." + std::string(38 + 3, '0'));
    // In the exponent form the appended zeros have to go before the "e", not at the end of the
    // text.
    EXPECT_EQ(F("%#.42g", 1e50), "1." + std::string(38 + 3, '0') + "e+50");
    // Width counts the appended zeros.
    EXPECT_EQ(F("%50.45f|", 1.0), "   1." + std::string(45, '0') + "|");
}

TEST_F(FormatTest, ExtremeMagnitudesStayInsideTheConversionArea)
{
    // The largest double is about 1.797e308, so "f" needs 309 integer digits. With the point and
    // 39 converted decimals that is 349 characters, the longest conversion before any zeros are
    // appended.
    const double big = std::numeric_limits<double>::max();
    std::string s = F("%.39f", big);
    ASSERT_EQ(s.size(), 309u + 1u + 39u);
    EXPECT_EQ(s[0], '1');
    EXPECT_EQ(s[309], '.');
    s = F("%.45f", -big);
    // The sign adds one character and the precision of 45 adds six zeros to the 39 converted
    // decimals.
    ASSERT_EQ(s.size(), 1u + 309u + 1u + 45u);
    EXPECT_EQ(s.substr(0, 2), "-1");

    s = F("%e", big);
    // One digit, the point, seven decimals and "e+308" make 14 characters; the exponent therefore
    // starts at index 9.
    EXPECT_EQ(s.size(), 14u);
    EXPECT_EQ(s.substr(0, 5), "1.797");
    EXPECT_EQ(s.substr(9), "e+308");
    s = F("%e", std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(s[0], '4');
    EXPECT_EQ(s.substr(9), "e-324");
    s = F("%g", 1e-320);
    // So close to zero doubles are coarse: the one nearest to 1e-320 is about 9.99989e-321, which
    // seven digits do not round up to 1e-320.
    EXPECT_EQ(s.substr(s.size() - 5), "e-321");
}

// ---- bound ------------------------------------------------------------------------------

int32_t Bounded(char *buf, uint32_t size, uint8_t bounded, const char *fmt, ...)
{
    // Unlike F, this hands back the raw return value and lets the caller choose the size and
    // whether it is enforced.
    va_list ap;
    va_start(ap, fmt);
    int32_t n = osVsnprintf(buf, size, fmt, ap, bounded);
    va_end(ap);
    return n;
}

TEST_F(FormatTest, BoundKeepsOneUnitForTheTerminator)
{
    // The text "abcde" needs six units with its terminator. Each smaller size returns -1 but still
    // leaves a terminated prefix of size - 1 characters, down to the empty string for size 1.
    struct {
        uint32_t size;
        int32_t ret;
        const char *text;
    } cases[] = {
        {6, 5, "abcde"},
        {5, -1, "abcd"},
        {2, -1, "a"},
        {1, -1, ""},
    };
    for (const auto &c : cases) {
        char buf[16];
        memset(buf, 0x5a, sizeof(buf));
        EXPECT_EQ(Bounded(buf, c.size, 1, "%s", "abcde"), c.ret) << c.size;
        EXPECT_STREQ(buf, c.text) << c.size;
        // The byte just past the stated size must still hold the fill value.
        EXPECT_EQ(buf[c.size], 0x5a) << "wrote past the size " << c.size;
    }
    // Size 0: nothing is written at all.
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Bounded(buf, 0, 1, "abc"), -1);
    EXPECT_EQ(buf[0], 'x');
    // Cut inside padding and inside a floating conversion.
    char small[8];
    // Size 4 leaves room for three characters, all taken by the nine spaces that come before the
    // digit.
    EXPECT_EQ(Bounded(small, 4, 1, "%10d", 1), -1);
    EXPECT_STREQ(small, "   ");
    // The full text 3.2500000 has nine characters; seven of them fit in front of the terminator.
    EXPECT_EQ(Bounded(small, 8, 1, "%f", 3.25), -1);
    EXPECT_STREQ(small, "3.25000");
    // Unbounded ignores the size.
    char big[600];
    // Size 0 would forbid any output if the bound were on. With it off, the 500-wide field and the
    // bar are written in full.
    EXPECT_EQ(Bounded(big, 0, 0, "%500d|", 1), 501);
    EXPECT_EQ(strlen(big), 501u);
    // Null buffer or format.
    EXPECT_EQ(Bounded(nullptr, 8, 1, "abc"), -1);
    EXPECT_EQ(Bounded(small, 8, 1, nullptr), -1);
}

// Widths and precisions are read up to 31 bits: a ten-digit one pads past a
// buffer that a nine-digit cut of it would fit.
TEST_F(FormatTest, TenDigitWidthsAndPrecisions)
{
    // If the engine read just nine digits, 1000000000 would become 100000000, which fits here and
    // would return that length instead of -1. The first row shows that a width just under the size
    // does succeed.
    const uint32_t size = 100000010u;
    std::vector<char> buf(size);
    struct {
        const char *fmt;
        int32_t ret;
    } cases[] = {
        {"%100000005d", 100000005},
        {"%1000000000d", -1},
        {"%.1000000000d", -1},
        {"%2147483647d", -1},
        {"%99999999999d", -1},   // past 31 bits: held at the largest
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Bounded(buf.data(), size, 1, c.fmt, 7), c.ret) << c.fmt;
    }
}

TEST_F(FormatTest, CStyleEntryPointsReportTheirErrors)
{
    char buf[8];
    // Size 4 is an exact fit for three characters and the terminator, so nothing is reported.
    EXPECT_EQ(krx_snprintf(buf, 4, "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(g_fake.errors.empty());

    // One unit less cuts the text: the buffer keeps a terminated prefix, the result is -1 and the
    // truncation is reported once.
    EXPECT_EQ(krx_snprintf(buf, 3, "abc"), -1);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(g_fake.errors, std::vector<uint32_t>{OS_ERRNO_PRINT_TRUNCATED});

    g_fake.errors.clear();
    memset(buf, 'x', sizeof(buf));
    // Size 0 is reported as an invalid parameter, not as a truncation, and leaves the buffer
    // untouched.
    EXPECT_EQ(krx_snprintf(buf, 0, "abc"), -1);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(krx_snprintf(nullptr, 8, "abc"), -1);
    EXPECT_EQ(krx_snprintf(buf, 8, nullptr), -1);
    // One report for each of the three refused calls above.
    EXPECT_EQ(g_fake.errors, std::vector<uint32_t>(3, OS_ERRNO_PRINT_PARA_INVALID));

    g_fake.errors.clear();
    // krx_vsprintf takes a va_list and no size, so this wrapper builds the list and the caller
    // must supply a buffer that is large enough.
    auto vs = [](char *b, const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int n = krx_vsprintf(b, fmt, ap);
        va_end(ap);
        return n;
    };
    char line[64];
    EXPECT_EQ(vs(line, "%s=%d", "n", 42), 4);
    EXPECT_STREQ(line, "n=42");
    EXPECT_EQ(vs(nullptr, "x"), -1);
    EXPECT_EQ(vs(line, nullptr), -1);
    EXPECT_EQ(g_fake.errors, std::vector<uint32_t>(2, OS_ERRNO_PRINT_PARA_INVALID));
}

}  // namespace
