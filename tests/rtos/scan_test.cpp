// The scan engine and its text-to-integer conversions.
#include <cstdarg>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "rtos/krx_scan.h"

namespace {

// Packs its arguments into a va_list and hands back the result of yad_vsscanf unchanged: the
// number of stored fields, or -1 when the input runs out at the first conversion. The pointers
// must match the format, since no compiler check covers this wrapper.
int32_t Scan(const char *in, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int32_t n = yad_vsscanf(in, fmt, ap);
    va_end(ap);
    return n;
}

TEST(ScanTest, IntegersAndStrings)
{
    int32_t d = 0;
    char s[16] = {};
    EXPECT_EQ(Scan("12 ab", "%d %s", &d, s), 2);
    EXPECT_EQ(d, 12);
    EXPECT_STREQ(s, "ab");

    // The value column is the raw 32-bit word, so negative results appear as their unsigned
    // pattern. Reading stops at the first character that does not fit the base: "789" as octal
    // keeps 7, and "0x5" as decimal keeps the 0. The unknown letter in "%y%d" uses up no argument,
    // so the pointer still goes to %d.
    struct {
        const char *in;
        const char *fmt;
        int32_t ret;
        uint32_t value;
    } cases[] = {
        {"0x1F", "%x", 1, 31},
        {"0X1f", "%X", 1, 31},
        {"1f", "%x", 1, 31},
        {"010", "%i", 1, 8},
        {"0x10", "%i", 1, 16},
        {"12", "%i", 1, 12},
        {"-12", "%i", 1, (uint32_t)-12},
        {"+5", "%d", 1, 5},
        {"  \t\r\n-7", "%d", 1, (uint32_t)-7},
        {"789", "%o", 1, 7},
        {"-1", "%u", 1, 0xffffffffu},
        {"0x5", "%d", 1, 0},
        {"0x1000", "%p", 1, 0x1000},
        {"2147483648", "%d", 1, 0x80000000u},
        {"abc", "%d", 0, 0xdeadbeef},
        {"-", "%d", 0, 0xdeadbeef},
        {"", "%d", -1, 0xdeadbeef},
        {"   ", "%d", -1, 0xdeadbeef},
        {"  5", "%y%d", 1, 5},
        {"5", "%ld", 1, 5},
        {"5", "%qd", 1, 5},
    };
    for (const auto &c : cases) {
        uint32_t v = 0xdeadbeef;
        EXPECT_EQ(Scan(c.in, c.fmt, &v), c.ret) << c.in << " " << c.fmt;
        EXPECT_EQ(v, c.value) << c.in << " " << c.fmt;
    }
}

TEST(ScanTest, PrefixWithoutDigitsGivesTheXBack)
{
    uint32_t v = 1;
    char rest[4] = {};
    // After the 0 an x may start a hexadecimal number, but no digit follows here. The 0 alone then
    // counts as the number and the x goes back to the input, where %s picks it up.
    EXPECT_EQ(Scan("0x", "%i%s", &v, rest), 2);
    EXPECT_EQ(v, 0u);
    EXPECT_STREQ(rest, "x");
    EXPECT_EQ(Scan("0xg", "%x%s", &v, rest), 2);
    EXPECT_EQ(v, 0u);
    EXPECT_STREQ(rest, "xg");
}

TEST(ScanTest, ShortStoresAndCounts)
{
    uint32_t word = 0xffffffffu;
    // The short store changes two of the four bytes and the rest keep their fill. The expected
    // 0xffff0005 relies on a little-endian host, where the low half sits at the lower address.
    EXPECT_EQ(Scan("5", "%hd", reinterpret_cast<uint16_t *>(&word)), 1);
    EXPECT_EQ(word, 0xffff0005u);
    word = 0xffffffffu;
    EXPECT_EQ(Scan("-1", "%hu", reinterpret_cast<uint16_t *>(&word)), 1);
    EXPECT_EQ(word, 0xffffffffu);
    // "%p" ignores "h".
    word = 0;
    EXPECT_EQ(Scan("0x12345678", "%hp", &word), 1);
    EXPECT_EQ(word, 0x12345678u);

    char s[8];
    uint32_t n = 99;
    EXPECT_EQ(Scan("abc", "%s%n", s, &n), 1);
    EXPECT_EQ(n, 3u);
    word = 0xffffffffu;
    // Two leading blanks, the suppressed "ab" and the blank after it make 5 consumed characters.
    // Neither a suppressed field nor %hn counts, so the result is 0.
    EXPECT_EQ(Scan("  ab cd", " %*s %hn", reinterpret_cast<uint16_t *>(&word)), 0);
    EXPECT_EQ(word, 0xffff0005u);
}

TEST(ScanTest, WidthsSuppressionAndLiterals)
{
    int32_t a = 0, b = 0;
    EXPECT_EQ(Scan("1234", "%2d%d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    EXPECT_EQ(Scan("1 2", "%*d %d", &a), 1);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(Scan("7 z", "%d %d", &a, &b), 1);
    EXPECT_EQ(Scan("a5b", "a%db", &a), 1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(Scan("%7", "%%%d", &a), 1);
    EXPECT_EQ(a, 7);
    // A literal that differs ends the scan with 0. Input that ends at a conversion gives -1 in the
    // next line, while input that ends inside literal text gives 0 again.
    EXPECT_EQ(Scan("y5", "x%d", &a), 0);
    EXPECT_EQ(Scan("x", "x%d", &a), -1);
    EXPECT_EQ(Scan("x", "xy", &a), 0);

    char s[8];
    EXPECT_EQ(Scan("abcdef", "%3s", s), 1);
    EXPECT_STREQ(s, "abc");
    // Integer text is limited to 31 characters.
    std::string zeros = std::string(31, '0') + "0005";
    EXPECT_EQ(Scan(zeros.c_str(), "%d%d", &a, &b), 2);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 5);
}

TEST(ScanTest, WidthsUpToThirtyTwoBits)
{
    // Longer than any nine-digit width, so only a width taken whole reaches its end.
    const std::string big(100000005u, 'a');
    // Suppressed fields need no buffer, so %n alone reports how far a width reached. The leading
    // zero in "0100000001" is a plain decimal digit: that width takes 100000001 characters and
    // leaves four.
    struct {
        const char *fmt;
        uint32_t consumed;
    } cases[] = {
        {"%*1000000000c%n", 100000005u},
        {"%*1000000000s%n", 100000005u},
        {"%*4294967295c%n", 100000005u},
        {"%*0100000001c%n", 100000001u},
        // Past 32 bits the width stays at the largest instead of wrapping to 0 (one character).
        {"%*4294967296c%n", 100000005u},
        {"%*99999999999999c%n", 100000005u},
    };
    for (const auto &c : cases) {
        uint32_t n = 0;
        EXPECT_EQ(Scan(big.c_str(), c.fmt, &n), 0) << c.fmt;
        EXPECT_EQ(n, c.consumed) << c.fmt;
    }
}

TEST(ScanTest, CharactersNeverReadBeyondTheInput)
{
    char c[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(Scan("ab", "%c%c", &c[0], &c[1]), 2);
    EXPECT_EQ(std::string(c, 4), "ab--");
    memset(c, '-', sizeof(c));
    EXPECT_EQ(Scan("abcd", "%3c", c), 1);
    EXPECT_EQ(std::string(c, 4), "abc-");
    memset(c, '-', sizeof(c));
    EXPECT_EQ(Scan(" x", "%c", c), 1);
    EXPECT_EQ(c[0], ' ');
    // Fewer characters than the width: nothing is copied.
    memset(c, '-', sizeof(c));
    EXPECT_EQ(Scan("ab", "%3c", c), -1);
    EXPECT_EQ(std::string(c, 4), "----");
    // With suppression a short input is taken as far as it goes instead of failing, so the
    // following %c finds nothing left.
    EXPECT_EQ(Scan("ab", "%*3c%c", c), 0);
    EXPECT_EQ(Scan("abcd", "%*3c%c", c), 1);
    EXPECT_EQ(c[0], 'd');
    EXPECT_EQ(Scan("", "%c", c), -1);
}

TEST(ScanTest, CharacterSets)
{
    // A "]" right after "[" or "[^" belongs to the set instead of closing it. A dash is literal at
    // the end of the set and also in a falling range: "[z-a]" holds z, dash and a.
    struct {
        const char *in;
        const char *fmt;
        int32_t ret;
        const char *out;
    } cases[] = {
        {"abcd", "%[a-c]", 1, "abc"},
        {"x,y", "%[^,]", 1, "x"},
        {"]]ab", "%[]a]", 1, "]]a"},
        {"a-b", "%[a-]", 1, "a-"},
        {"-az", "%[z-a]", 1, "-az"},
        {"^^x", "%[^]x]", 1, "^^"},
        {"abc", "%2[abc]", 1, "ab"},
        {"xyz", "%[abc]", 0, "?"},
        {"", "%[abc]", -1, "?"},
        {"a b", "%[^ ]", 1, "a"},
    };
    for (const auto &c : cases) {
        char out[8] = {'?', 0};
        EXPECT_EQ(Scan(c.in, c.fmt, out), c.ret) << c.fmt;
        EXPECT_STREQ(out, c.out) << c.fmt;
    }
    // The set and the format go on after the "]".
    char a[8], b[8];
    EXPECT_EQ(Scan("ab=cd", "%[a-z]=%s", a, b), 2);
    EXPECT_STREQ(a, "ab");
    EXPECT_STREQ(b, "cd");

    uint8_t tab[256];
    const char *fmt = "^a-c]rest";
    // Called with the text behind the "[", util_sccl fills tab with 1 for members and 0 for the
    // rest and returns the position behind the "]". The caret swaps the two values, so a to c give
    // 0.
    EXPECT_STREQ(util_sccl(tab, fmt + 0), "rest");
    EXPECT_EQ(tab['a'], 0);
    EXPECT_EQ(tab['b'], 0);
    EXPECT_EQ(tab['d'], 1);
    EXPECT_EQ(tab[0], 1);
    const char *open = "abc";
    EXPECT_EQ(util_sccl(tab, open), open + 3);
}

TEST(ScanTest, TextToInteger)
{
    // The end column is the offset where reading stopped. On overflow it points at the digit that
    // crossed the limit: "42949672961" reaches 429496729 after nine digits, the 6 makes
    // 4294967296, which wraps to 0, and end stays 9. A prefix without digits gives end 0 here,
    // whereas the scan engine accepts its 0.
    struct {
        const char *text;
        int32_t base;
        bool isSigned;
        uint32_t value;
        int32_t end;
    } cases[] = {
        {"123", 10, true, 123, 3},
        {"  -42x", 10, true, (uint32_t)-42, 5},
        {"0x1f", 0, false, 31, 4},
        {"0X1F", 16, false, 31, 4},
        {"017", 0, false, 15, 3},
        {"19", 8, false, 1, 1},
        {"zz", 36, false, 1295, 2},
        {"4294967295", 10, false, 0xffffffffu, 10},
        // Past the limit the digit is still added (wrap-around) and the
        // conversion stops at it.
        {"42949672961", 10, false, 0, 9},
        {"2147483647", 10, true, 0x7fffffffu, 10},
        {"2147483648", 10, true, 0x80000000u, 9},
        {"-2147483648", 10, true, 0x80000000u, 10},
        {"abc", 10, true, 0, 0},
        {"", 10, false, 0, 0},
        {"1\x80", 10, false, 1, 1},
        {"0xg", 16, false, 0, 0},
        {"5", 1, false, 0, 0},
        // Any base: digits are taken while below it.
        {"0005", 1, false, 0, 3},
        {"z!", 37, false, 35, 1},
        {"{", 40, false, 0, 0},
    };
    for (const auto &c : cases) {
        char *end = nullptr;
        uint32_t v = c.isSigned ? (uint32_t)yad_strtoq(c.text, &end, c.base) : yad_strtouq(c.text, &end, c.base);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
    EXPECT_EQ(yad_strtouq("8", nullptr, 10), 8u);
}

TEST(ScanTest, CopyHelper)
{
    char buf[8] = "abcdef";
    // Source comes first, then destination. The areas overlap: a plain forward byte copy would
    // read bytes it had already overwritten and give "ababab" instead of "ababcd".
    util_my_bcopy(buf, buf + 2, 4);
    EXPECT_STREQ(buf, "ababcd");
    util_my_bcopy(buf, buf + 1, 0);
    EXPECT_STREQ(buf, "ababcd");
}

}  // namespace
