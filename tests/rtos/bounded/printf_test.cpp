// Bounded formatted output: tables of calls with their expected result and
// buffer text. The buffer is larger than the size passed; the bytes beyond
// the size must stay untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bnd_api.h"

namespace {

// Runs the bounded printf functions through the BndApi table and checks the result, the stored
// text and the memory behind the destination. The macros turn each row into a PrintCase holding
// the call as text, the expected outcome and a lambda that makes the call; run_cases gives each
// row a freshly filled buffer, runs the lambda and compares. Success returns the text length. A
// result of -1 goes with an empty text, except where `count` cut the output and the cut text is
// kept. Null and zero-sized destinations have a test of their own, because run_cases needs a
// terminator to find.
const size_t kBuf = 1100;

// Results that depend on the width of long / pointers (32-bit firmware build,
// 64-bit shared library).
#define LW(a32, a64) (sizeof(long) == 8 ? (a64) : (a32))
#define PW(a32, a64) (sizeof(void *) == 8 ? (a64) : (a32))

// The argument of %Z and %wZ, passed by pointer, so field order and widths must match what the
// formatter reads.
struct counted_string {
    // Counted in bytes even for wide text: the %wZ row has length 8 and prints two 4-byte
    // characters. The buffer needs no terminator at that point.
    uint16_t length;
    uint16_t maximumLength;
    const void *buffer;
};

template <typename T>
struct PrintCase {
    const char *call;
    // Has to equal the size the lambda passes, since run_cases derives the guarded range from it.
    // The macros use one argument for both.
    size_t size;        // destination size passed to the call
    int expect;
    std::basic_string<T> text;  // expected text in the buffer
    // Takes just the table and the buffer, so rows with different argument lists fit into one
    // vector.
    std::function<int(const BndApi &, T *)> run;
};

// The lambda captures nothing, so a row's arguments must be constants or objects with static
// storage; this is why the tests declare their strings and structs static. The stringised
// arguments become the trace text of a failing row.
#define SNPRINTF(destMax, count, ret, text, ...)                                                  \
    PrintCase<char>{"snprintf_s(" #destMax ", " #count ", " #__VA_ARGS__ ")", destMax, ret, text, \
                    [](const BndApi &a, char *d) { return a.snprintf_s(d, destMax, count, __VA_ARGS__); }}
#define SPRINTF(destMax, ret, text, ...)                                                 \
    PrintCase<char>{"sprintf_s(" #destMax ", " #__VA_ARGS__ ")", destMax, ret, text,     \
                    [](const BndApi &a, char *d) { return a.sprintf_s(d, destMax, __VA_ARGS__); }}
// Passes the whole buffer size, so these rows test formatting alone and do not run into the length
// limit.
#define FMT(ret, text, ...) SPRINTF(kBuf, ret, text, __VA_ARGS__)
// destMax counts wchar_t elements, not bytes.
#define SWPRINTF(destMax, ret, text, ...)                                                   \
    PrintCase<wchar_t>{"swprintf_s(" #destMax ", " #__VA_ARGS__ ")", destMax, ret, text,    \
                       [](const BndApi &a, wchar_t *d) { return a.swprintf_s(d, destMax, __VA_ARGS__); }}

// Builds the long expected digit runs: "0.5" followed by 511 zeros is "0." plus 512 decimals, 514
// characters.
std::string zeros(size_t n)
{
    return std::string(n, '0');
}

// A va_list can only be made inside a variadic function, so a table row reaches vsnprintf_s
// through this wrapper.
int v_snprintf(const BndApi &a, char *d, size_t destMax, size_t count, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = a.vsnprintf_s(d, destMax, count, fmt, ap);
    va_end(ap);
    return r;
}

int v_sprintf(const BndApi &a, char *d, size_t destMax, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = a.vsprintf_s(d, destMax, fmt, ap);
    va_end(ap);
    return r;
}

// Runs the rows in order, each on its own buffer. A failed ASSERT returns from here and skips the
// remaining rows, while a failed EXPECT goes on to the next check.
template <typename T>
void run_cases(const std::vector<PrintCase<T>> &cases)
{
    const BndApi &a = bnd_api();
    for (const auto &c : cases) {
        // The fill value is not zero, so a terminator found later was written by the call. The 16
        // extra elements leave a guarded area even for rows that pass all of kBuf.
        std::vector<T> buf(kBuf + 16, static_cast<T>(0x7f));
        int rc = c.run(a, buf.data());
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.expect, rc);
        // Some rows claim sizes far larger than the real buffer, so the scan is held to kBuf.
        size_t limit = std::min(c.size, kBuf);
        size_t len = 0;
        while (len < limit && buf[len] != 0) {
            ++len;
        }
        ASSERT_LT(len, limit) << "no terminator inside the destination";
        EXPECT_EQ(c.text, std::basic_string<T>(buf.data(), len));
        // For a row of size 4 this checks the 1112 elements from 4 to 1115.
        for (size_t i = limit; i < buf.size(); ++i) {
            ASSERT_EQ(static_cast<T>(0x7f), buf[i]) << "written beyond the destination at " << i;
        }
    }
}

TEST(BoundedPrintf, IntegerTable)
{
    run_cases<char>({
        FMT(4, "1234", "%d", 1234),
        FMT(5, "-1234", "%i", -1234),
        FMT(2, "+5", "%+d", 5),
        FMT(2, " 5", "% d", 5),
        FMT(2, "+5", "%+ d", 5),
        FMT(2, "-5", "% d", -5),
        FMT(5, "   42", "%5d", 42),
        FMT(6, "42   |", "%-5d|", 42),
        FMT(5, "-0042", "%05d", -42),
        FMT(6, "42   |", "%-05d|", 42),
        FMT(3, "007", "%.3d", 7),
        FMT(8, "     007", "%08.3d", 7),
        FMT(0, "", "%.0d", 0),
        FMT(6, "     |", "%5.0d|", 0),
        FMT(10, "4294967295", "%u", -1),
        FMT(2, "ff", "%x", 255),
        FMT(2, "FF", "%X", 255),
        FMT(4, "0xff", "%#x", 255),
        FMT(4, "0XFF", "%#X", 255),
        FMT(1, "0", "%#x", 0),
        FMT(8, "0x0000ff", "%#08x", 255),
        FMT(6, "0x0010", "%#.4x", 0x10),   // the prefix goes by the value, not by the first digit
        FMT(6, "0X0010", "%#.4X", 0x10),
        FMT(0, "", "%#.0x", 0),
        FMT(2, "10", "%o", 8),
        FMT(3, "010", "%#o", 8),
        FMT(1, "0", "%#o", 0),
        FMT(2, "-1", "%hd", 65535),
        FMT(5, "65535", "%hu", -1),
        FMT(4, "2345", "%hx", 0x12345),
        FMT(20, "-9223372036854775808", "%lld", std::numeric_limits<long long>::min()),
        FMT(20, "18446744073709551615", "%llu", std::numeric_limits<unsigned long long>::max()),
        FMT(2, "-5", "%I64d", -5LL),
        FMT(15, "123456789abcdef", "%I64x", 0x123456789abcdefLL),
        FMT(1, "7", "%I32d", 7),
        FMT(2, "-7", "%ld", -7L),
        FMT(LW(8, 16), LW("ffffffff", "ffffffffffffffff"), "%lx", -1L),
        FMT(PW(8, 16), PW("ffffffff", "ffffffffffffffff"), "%zx", SIZE_MAX),
        FMT(PW(8, 16), PW("ffffffff", "ffffffffffffffff"), "%Ix", SIZE_MAX),
        FMT(2, "-5", "%Id", static_cast<intptr_t>(-5)),
        FMT(2, "Is", "%Is"),
        FMT(2, "zs", "%zs"),
        FMT(2, "Iq", "%5Iq"),
        FMT(6, "0x1000", "%p", reinterpret_cast<void *>(0x1000)),
        FMT(2, "[]", "[%p]", nullptr),
        FMT(10, "0x00001000", "%.8p", reinterpret_cast<void *>(0x1000)),
        FMT(9, "  0x1000|", "%8p|", reinterpret_cast<void *>(0x1000)),
        FMT(PW(10, 18), PW("0xffffffff", "0xffffffffffffffff"), "%p", reinterpret_cast<void *>(UINTPTR_MAX)),
        FMT(5, "   42", "%*d", 5, 42),
        FMT(5, "42   ", "%*d", -5, 42),
        FMT(3, "007", "%.*d", 3, 7),
        FMT(1, "7", "%.*d", -1, 7),
        FMT(1, "%", "%%"),
        FMT(3, "a%b", "a%%b"),
        FMT(0, "", ""),
        FMT(14, "  3.1|42    |x", "%5.1f|%-6d|%s", 3.14159, 42, "x"),
    });
}

TEST(BoundedPrintf, FormatErrorTable)
{
    static int n;
    // Any bad or unfinished conversion fails the whole call, and text already produced is
    // discarded: "abc%n" leaves an empty buffer, not "abc". A null format behaves the same way.
    run_cases<char>({
        FMT(-1, "", "%n", &n),
        FMT(-1, "", "abc%n", &n),
        FMT(-1, "", "%a", 1.0),
        FMT(-1, "", "%A", 1.0),
        FMT(-1, "", "%y"),
        FMT(-1, "", "abc%"),
        FMT(-1, "", "%5"),
        FMT(-1, "", "%-"),
        FMT(-1, "", "%l"),
        FMT(-1, "", "%-%"),
        FMT(-1, "", "%.5"),
        SPRINTF(8, -1, "", nullptr),
        SNPRINTF(8, 7, -1, "", nullptr),
    });
}

TEST(BoundedPrintf, CharacterAndStringTable)
{
    // Has no terminator, so "%.3s" must stop by its precision without looking for a fourth byte.
    static const char unterminated[3] = {'a', 'b', 'c'};
    static const char six[] = "abcdef";
    static const wchar_t wxyz[] = L"wxyz";
    static const counted_string narrow = {3, 8, six};
    // A length of 3 with a null buffer prints "(null)", as a null struct pointer does.
    static const counted_string nobuf = {3, 8, nullptr};
    static const counted_string wide = {8, 16, wxyz};
    // Zero padding applies to text as well, so "%05s" of "abc" gives "00abc" unless '-' is
    // present. A wide character with no narrow form is treated in two ways: %lc prints nothing and
    // the call succeeds with "[]", while the same character inside a %ls string makes the call
    // return -1. The replacement text "(null)" obeys the precision, so "%.3s" prints "(nu".
    run_cases<char>({
        FMT(1, "x", "%c", 'x'),
        FMT(3, "  x", "%3c", 'x'),
        FMT(4, "x  |", "%-3c|", 'x'),
        FMT(3, "00x", "%03c", 'x'),
        FMT(1, "y", "%lc", L'y'),
        FMT(1, "z", "%C", L'z'),
        FMT(1, "w", "%wc", L'w'),
        FMT(2, "[]", "[%lc]", 0x263a),  // not representable in the C locale: nothing printed
        FMT(3, "abc", "%s", "abc"),
        FMT(2, "ab", "%.2s", "abc"),
        FMT(5, "  abc", "%5s", "abc"),
        FMT(6, "abc  |", "%-5s|", "abc"),
        FMT(5, "00abc", "%05s", "abc"),
        FMT(6, "abc  |", "%-05s|", "abc"),
        FMT(6, "(null)", "%s", static_cast<const char *>(nullptr)),
        FMT(3, "(nu", "%.3s", static_cast<const char *>(nullptr)),
        FMT(3, "abc", "%.3s", unterminated),
        FMT(4, "wide", "%ls", L"wide"),
        FMT(4, "wide", "%S", L"wide"),
        FMT(1, "w", "%ws", L"w"),
        FMT(2, "wi", "%.2ls", L"wide"),
        FMT(6, "(null)", "%ls", static_cast<const wchar_t *>(nullptr)),
        FMT(-1, "", "%ls", L"a\u263a"),  // an unconvertible character fails the call
        FMT(3, "abc", "%Z", &narrow),
        FMT(6, "(null)", "%Z", static_cast<const counted_string *>(nullptr)),
        FMT(6, "(null)", "%Z", &nobuf),
        FMT(2, "wx", "%wZ", &wide),
    });
}

TEST(BoundedPrintf, FloatTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    (void)inf;
    (void)nan;
    // 0.125 and 2.5 are exact in binary, so they are true ties and give 0.13 and 3, where rounding
    // to even would give 0.12 and 2. Rounding can add a digit: 9.999 with "%.2e" becomes 10.00 and
    // is rewritten as 1.00e+01. %g with its default precision of 6 switches to an exponent when
    // that is below -4 or at least 6, so 100000 stays plain and 1000000 becomes 1e+06. Infinity is
    // padded with spaces even under the '0' flag.
    run_cases<char>({
        FMT(12, "0.000000e+00", "%e", 0.0),
        FMT(12, "1.234568e+04", "%e", 12345.678),
        FMT(12, "1.000000E-10", "%E", 1e-10),
        FMT(13, "1.000000e+100", "%e", 1e100),
        FMT(5, "5e+00", "%.0e", 5.0),
        FMT(6, "5.e+00", "%#.0e", 5.0),
        FMT(8, "1.00e+01", "%.2e", 9.999),
        FMT(8, "3.141590", "%f", 3.14159),
        FMT(4, "0.13", "%.2f", 0.125),  // ties round away from zero
        FMT(8, "0.000000", "%f", 0.0),
        FMT(9, "-0.000000", "%f", -0.0),
        FMT(1, "1", "%.0f", 0.5),
        FMT(1, "3", "%.0f", 2.5),
        FMT(2, "3.", "%#.0f", 3.0),
        FMT(9, "-1.500000", "%f", -1.5),
        FMT(4, "+1.0", "%+.1f", 1.0),
        FMT(4, " 1.0", "% .1f", 1.0),
        FMT(8, "-0003.50", "%08.2f", -3.5),
        FMT(9, "3.50    |", "%-8.2f|", 3.5),
        FMT(8, "0.000000", "%f", 1e-7),
        FMT(12, "0.0000001000", "%.10f", 1e-7),
        FMT(8, "0.000001", "%f", 0.0000009),
        FMT(6, "10.000", "%.3f", 9.9996),
        FMT(4, "10.0", "%.1f", 9.96),
        FMT(28, "100000000000000000000.000000", "%f", 1e20),
        FMT(8, "1.500000", "%Lf", 1.5),
        FMT(6, "100000", "%g", 100000.0),
        FMT(5, "1e+06", "%g", 1000000.0),
        FMT(3, "0.5", "%g", 0.5),
        FMT(6, "0.0001", "%g", 0.0001),
        FMT(5, "1e-05", "%g", 0.00001),
        FMT(5, "1E-10", "%G", 1e-10),
        FMT(1, "0", "%g", 0.0),
        FMT(4, "3.14", "%.3g", 3.14159),
        FMT(11, "1.23457e+08", "%g", 123456789.0),
        FMT(7, "1.00000", "%#g", 1.0),
        FMT(7, "0.00000", "%#g", 0.0),
        FMT(1, "3", "%.0g", 2.5),
        FMT(6, "1e+100", "%g", 1e100),
        FMT(3, "inf", "%e", std::numeric_limits<double>::infinity()),
        FMT(4, "-inf", "%f", -std::numeric_limits<double>::infinity()),
        FMT(3, "NAN", "%E", std::numeric_limits<double>::quiet_NaN()),
        FMT(5, "  inf", "%5f", std::numeric_limits<double>::infinity()),
        FMT(5, "  inf", "%05f", std::numeric_limits<double>::infinity()),
        FMT(202, "1." + zeros(200), "%.200f", 1.0),          // heap work area
        FMT(514, "0.5" + zeros(511), "%.600f", 0.5),         // precision capped at 512
        FMT(176, "1." + zeros(170) + "e+00", "%.170e", 1.0),
        FMT(402, "1.5" + zeros(399), "%.400f", 1.5),
    });
}

TEST(BoundedPrintf, LengthTable)
{
    // Whichever limit is hit first decides. With destMax 10 and count 5, "abcdefgh" is cut to
    // "abcde" and kept; with destMax 4 and count 10 it overruns the buffer and is cleared. With
    // destMax 4 and count 3 the cut text and its terminator just fit, so "abc" stays. A count of
    // 0x7ffffffe is accepted although destMax is 8, but 0x7fffffff is refused outright.
    run_cases<char>({
        SNPRINTF(10, 5, -1, "abcde", "%s", "abcdefgh"),  // cut to count, kept
        SNPRINTF(4, 10, -1, "", "%s", "abcdefgh"),       // does not fit destMax: cleared
        SNPRINTF(4, 10, 3, "abc", "%s", "abc"),
        SNPRINTF(4, 3, -1, "abc", "%s", "abcdef"),
        SNPRINTF(10, 5, 5, "abcde", "%s", "abcde"),
        SNPRINTF(10, 0, -1, "", "%s", "abc"),
        SNPRINTF(kBig, 3, -1, "", "%s", "abc"),
        SNPRINTF(8, 0x7fffffff, -1, "", "%s", "abc"),
        SNPRINTF(8, 0x7ffffffe, 3, "abc", "%s", "abc"),
        SNPRINTF(8, 7, -1, "", "%s%n", "abc", static_cast<int *>(nullptr)),
        SPRINTF(4, -1, "", "%d", 1234),
        SPRINTF(5, 4, "1234", "%d", 1234),
        SPRINTF(kBig, -1, "", "%d", 1234),
        PrintCase<char>{"vsnprintf_s(6, 5)", 6, -1, "abc12",
                        [](const BndApi &a, char *d) { return v_snprintf(a, d, 6, 5, "%s%d", "abc", 1234); }},
        PrintCase<char>{"vsprintf_s(16)", 16, 7, "abc1234",
                        [](const BndApi &a, char *d) { return v_sprintf(a, d, 16, "%s%d", "abc", 1234); }},
    });
}

// A width or precision written with more digits than an int holds is still
// just a large one: precisions are capped, widths run out of room.
TEST(BoundedPrintf, WidthAndPrecisionPastTheIntRange)
{
    // 3000000000 is above the int maximum of 2147483647. Capped at 512, such a precision prints 5
    // as 511 zeros and the digit. A width is not capped, so its padding hits a limit: count 5
    // leaves five spaces, while sprintf_s with size 8 ends up cleared.
    run_cases<char>({
        FMT(3, "abc", "%.3000000000s", "abc"),
        FMT(512, zeros(511) + "5", "%.3000000000d", 5),
        FMT(512, zeros(511) + "5", "%.99999999999999999999x", 5),
        FMT(514, "0.5" + zeros(511), "%.3000000000f", 0.5),
        FMT(512, zeros(511) + "5", "%.2147483647d", 5),
        SNPRINTF(8, 5, -1, "     ", "%2147483647d", 5),   // cut to count, kept
        SNPRINTF(8, 5, -1, "     ", "%3000000000d", 5),
        SPRINTF(8, -1, "", "%3000000000d", 5),
    });
    run_cases<wchar_t>({
        SWPRINTF(kBuf, 3, L"abc", L"%.3000000000s", L"abc"),
        SWPRINTF(8, -1, L"", L"%3000000000d", 5),
    });
}

TEST(BoundedPrintf, NullAndZeroSizedDestinations)
{
    const BndApi &a = bnd_api();
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(-1, a.snprintf_s(nullptr, 8, 7, "%d", 1));
    EXPECT_EQ(-1, a.sprintf_s(nullptr, 8, "%d", 1));
    EXPECT_EQ(-1, a.snprintf_s(buf, 0, 0, "%d", 1));
    EXPECT_EQ(-1, a.sprintf_s(buf, 0, "%d", 1));
    // The length is given explicitly because the buffer has no terminator.
    EXPECT_EQ(std::string("xxxx"), std::string(buf, 4)) << "a size of 0 leaves the buffer alone";
    wchar_t wbuf[2] = {L'x', L'x'};
    EXPECT_EQ(-1, a.swprintf_s(wbuf, 0, L"%d", 1));
    EXPECT_EQ(L'x', wbuf[0]);
    EXPECT_EQ(-1, a.swprintf_s(nullptr, 2, L"%d", 1));
}

TEST(BoundedPrintf, WideTable)
{
    static const char narrow[] = "narrow";
    // In a wide format %s and %c take wide arguments, and %S, %C, %hs and %hc take narrow ones; in
    // the narrow functions %S and %C are the wide forms. The character U+1F600 counts as one
    // element, which needs a 4-byte wchar_t. The last two rows mark the size limit: 0x20000000 is
    // refused, while 0x1fffffff is accepted and prints "1" without touching the elements past
    // kBuf.
    run_cases<wchar_t>({
        SWPRINTF(kBuf, 6, L"5|ab|c", L"%d|%s|%c", 5, L"ab", L'c'),
        SWPRINTF(kBuf, 6, L"narrow", L"%hs", narrow),
        SWPRINTF(kBuf, 3, L"nar", L"%.3S", narrow),
        SWPRINTF(kBuf, 1, L"x", L"%ls", L"x"),
        SWPRINTF(kBuf, 1, L"x", L"%ws", L"x"),
        SWPRINTF(kBuf, 1, L"q", L"%hc", 'q'),
        SWPRINTF(kBuf, 1, L"q", L"%C", 'q'),
        SWPRINTF(kBuf, 1, L"q", L"%lC", L'q'),
        SWPRINTF(kBuf, 6, L"(null)", L"%s", static_cast<const wchar_t *>(nullptr)),
        SWPRINTF(kBuf, 6, L"(null)", L"%hs", static_cast<const char *>(nullptr)),
        SWPRINTF(kBuf, 1, L"\U0001F600", L"%s", L"\U0001F600"),
        SWPRINTF(kBuf, 4, L"1.50", L"%.2f", 1.5),
        SWPRINTF(kBuf, 5, L"1e+06", L"%g", 1e6),
        SWPRINTF(kBuf, 6, L"  0xff", L"%#6x", 255),
        SWPRINTF(kBuf, 2, L"Iq", L"%Iq"),
        SWPRINTF(kBuf, LW(8, 16), LW(L"ffffffff", L"ffffffffffffffff"), L"%lx", -1L),
        SWPRINTF(kBuf, -1, L"", L"%n", static_cast<int *>(nullptr)),
        SWPRINTF(kBuf, -1, L"", L"%a", 1.0),
        SWPRINTF(4, -1, L"", L"%d", 1234),
        SWPRINTF(5, 4, L"1234", L"%d", 1234),
        SWPRINTF(0x20000000u, -1, L"", L"%d", 1),
        SWPRINTF(0x1fffffffu, 1, L"1", L"%d", 1),
    });
}

} // namespace
