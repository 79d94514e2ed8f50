// Bounded formatted input: a table of string scans (input, format, expected
// result and stored values), the wide string form, and the file and standard
// input forms (block reads, byte order marks, giving back unread input).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "bnd_api.h"

namespace {

// Picks the expected value by the width of long. "123456789" read as hexadecimal is 0x123456789,
// or 4886718345; a 32-bit long keeps the low half, 0x23456789, or 591751049.
#define LW(a32, a64) (sizeof(long) == 8 ? (a64) : (a32))

// Shows a character buffer: '_' for a zero, '.' stays '.' (the fill).
std::string show(const char *buf, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += (buf[i] == 0) ? '_' : buf[i];
    }
    return s;
}

// The same picture for wide buffers. A value of 0x80 or more is written as its decimal number in
// angle brackets, so U+1F600 becomes <128512> and a value cut to 16 bits would show.
std::string show(const wchar_t *buf, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (buf[i] == 0) {
            s += '_';
        } else if (buf[i] < 0x80) {
            s += static_cast<char>(buf[i]);
        } else {
            s += "<" + std::to_string(static_cast<long>(buf[i])) + ">";
        }
    }
    return s;
}

// One table row. run makes the call, writes what it stored to its string argument and returns the
// call's result; the test compares these with stored and expect.
struct ScanCase {
    std::string what;
    int expect;
    std::string stored;  // what the call stored, as the case's lambda shows it
    std::function<int(const BndApi &, std::string &)> run;
};

// The lambda body is the variadic part because commas in it, as in "int x = -1, y = -1", would
// otherwise split it into separate macro arguments. The lambda captures nothing, so a body written
// out by hand repeats its input and format as literals.
#define SCAN(ret, stored, input, fmt, ...) \
    ScanCase{std::string(input) + " / " + (fmt), ret, stored, [](const BndApi &a, std::string &out) __VA_ARGS__}

// The common shapes: two ints, one string into an 4-element buffer.
#define SCAN_II(ret, stored, input, fmt)                          \
    SCAN(ret, stored, input, fmt, {                               \
        int x = -1, y = -1;                                       \
        int r = a.sscanf_s(input, fmt, &x, &y);                   \
        out = std::to_string(x) + "," + std::to_string(y);        \
        return r;                                                 \
    })
// size is passed on as written and is not tied to the six-byte buffer, which lets rows claim 0 or
// 0x80000000. The fill shows how far the call wrote: "%s" of "abc" with size 4 gives "abc_..".
// With size 3 the terminator has no room, so the first byte is zeroed and the b already stored
// remains: "_b....", result 0.
#define SCAN_S(ret, stored, input, fmt, size)                     \
    SCAN(ret, stored, input, fmt, {                               \
        char buf[6];                                              \
        memset(buf, '.', sizeof buf);                             \
        int r = a.sscanf_s(input, fmt, buf, size);                \
        out = show(buf, sizeof buf);                              \
        return r;                                                 \
    })

// The result counts stored conversions. It is 0 when input is present but does not match, as "abc"
// with "%d", and -1 when the input ends before anything matched, as "" with "%s". A null
// destination, an unterminated scanset and a failed "%%" give -1 too.
const std::vector<ScanCase> &scan_cases()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Two worked rows: 70000 read with %hd keeps 16 bits, 70000 - 65536 = 4464, and
    // the second array element shows that nothing past the short was written. 12345678901 read
    // with %d keeps 32 bits, 3755744309, which is -539222987 as a signed int.
    static const std::vector<ScanCase> cases = {
        // strings: the destination size counts the terminator
        SCAN_S(0, "_b....", "abc", "%s", 3u),
        SCAN_S(1, "abc_..", "abc", "%s", 4u),
        SCAN_S(1, "ab_...", "ab cd", "%s", 6u),
        SCAN_S(1, "abc_..", "  abcdef", "%3s", 6u),
        SCAN_S(0, "......", "abc", "%s", 0u),            // size 0: nothing stored, scanning ends
        SCAN_S(0, "......", "abc", "%s", 0x80000000u),
        SCAN_S(-1, "......", "", "%s", 6u),              // empty input
        SCAN_S(-1, "......", "    ", "%s", 6u),          // only white space
        SCAN_S(1, "x.....", "xyz", "%c", 1u),             // no terminator
        SCAN_S(1, "xyz...", "xyz", "%3c", 3u),
        SCAN_S(0, "_y....", "xyz", "%3c", 2u),
        SCAN_S(1, " .....", " x", "%c", 1u),              // %c does not skip white space
        SCAN_S(1, " .....", " x", "%hC", 1u),             // nor does %C
        SCAN_S(1, "abc_..", "abcd", "%[a-c]", 6u),
        SCAN_S(1, "ab_...", "ab,cd", "%[^,]", 6u),
        SCAN_S(1, "]a]_..", "]a]b", "%[]a]", 6u),
        SCAN_S(1, "ab_...", "ab]", "%[^]]", 6u),
        SCAN_S(1, "bca_..", "bcad", "%[c-a]", 6u),       // a range in either order
        SCAN_S(1, "a-_...", "a-b", "%[a-]", 6u),
        SCAN_S(1, "\xe9\xe8_...", "\xe9\xe8z", "%[\xe8-\xe9]", 6u),  // bytes above 0x7f
        SCAN_S(0, "......", "xyz", "%[abc]", 6u),
        SCAN_S(-1, "......", "abc", "%[abc", 6u),        // unterminated scanset
        SCAN(-1, "", "abc", "%s (NULL)", {
            out.clear();
            return a.sscanf_s("abc", "%s", static_cast<char *>(nullptr), 4u);
        }),
        SCAN(2, "ab|cd", "ab cd", "%s %s", {
            char x[4], y[4];
            int r = a.sscanf_s("ab cd", "%s %s", x, 4u, y, 4u);
            out = std::string(x) + "|" + y;
            return r;
        }),
        SCAN(1, "cd", "ab cd", "%*s %s", {
            char y[4] = "";
            int r = a.sscanf_s("ab cd", "%*s %s", y, 4u);
            out = y;
            return r;
        }),
        SCAN(1, "abc_", "abc", "%ls", {
            wchar_t w[4] = {L'.', L'.', L'.', L'.'};
            int r = a.sscanf_s("abc", "%ls", w, 4u);
            out = show(w, 4);
            return r;
        }),
        // integers
        SCAN_II(2, "12,34", "12 34", "%d %d"),
        SCAN_II(1, "12,-1", "12x", "%d%d"),
        SCAN_II(2, "123,45", "12345", "%3d%d"),
        SCAN_II(1, "2,-1", "1 2", "%*d %d"),
        SCAN_II(2, "31,15", "0x1f 017", "%i %i"),
        SCAN_II(2, "-16,10", "-0x10 10", "%i %i"),
        SCAN_II(1, "0,-1", "0xg", "%i%d"),
        SCAN_II(2, "255,255", "ff 0xFF", "%x %X"),
        SCAN_II(2, "511,7", "777 789", "%o %o"),
        SCAN_II(1, "-5,-1", "-5", "%u"),
        SCAN_II(0, "-1,-1", "abc", "%d"),
        SCAN_II(0, "-1,-1", "-x", "%d"),
        SCAN_II(1, "-539222987,-1", "12345678901", "%d"),  // accumulates in 32 bits
        SCAN_II(0, "-1,-1", "abd5", "abc%d"),               // literal mismatch ends scanning
        SCAN_II(0, "-1,-1", "abc", "abc%d"),                // input ends after a match
        SCAN_II(1, "5,-1", "%5", "%%%d"),
        SCAN_II(-1, "-1,-1", "x5", "%%%d"),                 // failed % literal
        SCAN_II(0, "-1,-1", "z", "%z"),
        SCAN_II(-1, "-1,-1", "y", "%z"),
        SCAN(-1, "", "5", "%d (NULL)", {
            out.clear();
            return a.sscanf_s("5", "%d", static_cast<int *>(nullptr));
        }),
        SCAN(1, "4464|-1", "70000", "%hd", {
            short s[2] = {-1, -1};
            int r = a.sscanf_s("70000", "%hd", &s[0]);
            out = std::to_string(s[0]) + "|" + std::to_string(s[1]);
            return r;
        }),
        SCAN(2, "12345678901,-7", "12345678901 -7", "%lld %ld", {
            long long q = 0;
            long l = 0;
            int r = a.sscanf_s("12345678901 -7", "%lld %ld", &q, &l);
            out = std::to_string(q) + "," + std::to_string(l);
            return r;
        }),
        SCAN(1, LW("591751049", "4886718345"), "123456789", "%lx", {
            long l = 0;
            int r = a.sscanf_s("123456789", "%lx", &l);
            out = std::to_string(l);
            return r;
        }),
        SCAN(1, "4096", "1000", "%p", {
            void *p = nullptr;
            int r = a.sscanf_s("1000", "%p", &p);
            out = std::to_string(reinterpret_cast<uintptr_t>(p));
            return r;
        }),
        // I is pointer-sized only before d, i, o, x and X; before u it changes nothing
        SCAN(1, LW("591751049", "4886718345"), "123456789", "%Ix", {
            uintptr_t v = 0;
            int r = a.sscanf_s("123456789", "%Ix", &v);
            out = std::to_string(v);
            return r;
        }),
        SCAN(1, "7|4294967295", "7", "%Iu", {
            unsigned v[2] = {0, 0xffffffffu};
            int r = a.sscanf_s("7", "%Iu", &v[0]);
            out = std::to_string(v[0]) + "|" + std::to_string(v[1]);
            return r;
        }),
        // %n: characters consumed, not counted
        SCAN(2, "5", "12 34", "%d %d%n", {
            int x, y, n = -1;
            int r = a.sscanf_s("12 34", "%d %d%n", &x, &y, &n);
            out = std::to_string(n);
            return r;
        }),
        SCAN(2, "3", "1  2", "%d %n%d", {
            int x, y, n = -1;
            int r = a.sscanf_s("1  2", "%d %n%d", &x, &n, &y);
            out = std::to_string(n);
            return r;
        }),
        // floating point
        SCAN(2, "3.5,-125", "3.5 -1.25e2", "%f %lf", {
            float f = 0;
            double d = 0;
            int r = a.sscanf_s("3.5 -1.25e2", "%f %lf", &f, &d);
            out = std::to_string(static_cast<int>(f * 10) / 10) + "." + std::to_string(static_cast<int>(f * 10) % 10) +
                  "," + std::to_string(static_cast<int>(d));
            return r;
        }),
        SCAN(2, "50|x", "+.5e-1x", "%lf%c", {
            double d = 0;
            char c = 0;
            int r = a.sscanf_s("+.5e-1x", "%lf%c", &d, &c, 1u);
            out = std::to_string(static_cast<int>(d * 1000 + 0.5)) + "|" + c;
            return r;
        }),
        SCAN(1, "2", "2.5", "%2Lf", {
            double d = 0;
            int r = a.sscanf_s("2.5", "%2Lf", &d);  // width 2 takes "2."
            out = std::to_string(static_cast<int>(d * 10) / 10);
            return r;
        }),
        SCAN(0, "0", "abc", "%f", {
            float f = 0;
            int r = a.sscanf_s("abc", "%f", &f);
            out = std::to_string(static_cast<int>(f));
            return r;
        }),
        SCAN(1, "111", "0.111...(600 digits)", "%lf", {
            // a number longer than the 350-byte text buffer
            std::string digits = "0." + std::string(600, '1');
            double d = 0;
            int r = a.sscanf_s(digits.c_str(), "%lf", &d);
            out = std::to_string(static_cast<int>(d * 1000));
            return r;
        }),
    };
    return cases;
}

TEST(BoundedScanf, StringTable)
{
    const BndApi &a = bnd_api();
    for (const ScanCase &c : scan_cases()) {
        // A fresh string for each row, so a lambda that leaves it empty is not compared with the
        // previous row's text.
        std::string out;
        int r = c.run(a, out);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expect, r);
        EXPECT_EQ(c.stored, out);
    }
}

// A width written with more digits than an int holds limits a field no
// more than the largest int does.
TEST(BoundedScanf, WidthPastTheIntRangeTakesTheWholeField)
{
    const BndApi &a = bnd_api();
    // The width 2147483648 is one more than the largest 32-bit int. A parser that stopped after
    // nine digits would have 214748364, so this is the shortest field that it would cut.
    const size_t len = 214748365;   // one past the first nine digits of the width below
    std::string input(len, 'a');
    // The space ends the field before the input ends, so n measures the field and not the whole
    // string.
    input += " b";
    int n = 0;
    // The * drops the field without a destination and %n is not counted, so the result is 0 and &n
    // is the single argument.
    EXPECT_EQ(0, a.sscanf_s(input.c_str(), "%*2147483648s%n", &n));
    EXPECT_EQ(static_cast<int>(len), n);
}

// A null input, format or stream gives -1 in the narrow and the wide forms, as does empty input,
// even with an empty format that asks for nothing.
TEST(BoundedScanf, InvalidArguments)
{
    const BndApi &a = bnd_api();
    int x = 0;
    EXPECT_EQ(-1, a.sscanf_s(nullptr, "%d", &x));
    EXPECT_EQ(-1, a.sscanf_s("1", nullptr));
    EXPECT_EQ(-1, a.sscanf_s("", ""));
    EXPECT_EQ(-1, a.swscanf_s(nullptr, L"%d", &x));
    EXPECT_EQ(-1, a.swscanf_s(L"", L"%d", &x));
    EXPECT_EQ(-1, a.fscanf_s(nullptr, "%d", &x));
    EXPECT_EQ(-1, a.fwscanf_s(nullptr, L"%d", &x));
    EXPECT_EQ(-1, a.scanf_s(nullptr));
    EXPECT_EQ(-1, a.wscanf_s(nullptr));
}

TEST(BoundedScanf, WideStringTable)
{
    const BndApi &a = bnd_api();
    {
        int i = 0;
        wchar_t w[8];
        // The size after a string argument counts elements, not bytes: 8 is the length of w in
        // wide characters.
        EXPECT_EQ(2, a.swscanf_s(L"12 abc", L"%d %ls", &i, w, 8u));
        EXPECT_EQ(12, i);
        EXPECT_EQ(std::wstring(L"abc"), w);
    }
    {
        char n[4];
        memset(n, '.', sizeof n);
        EXPECT_EQ(1, a.swscanf_s(L"abc", L"%s", n, 4u)) << "%s without size is narrow";
        EXPECT_EQ("abc_", show(n, 4));
        memset(n, '.', sizeof n);
        EXPECT_EQ(1, a.swscanf_s(L"abc", L"%hS", n, 4u));
        EXPECT_EQ("abc_", show(n, 4));
        wchar_t w[4] = {L'.', L'.', L'.', L'.'};
        EXPECT_EQ(1, a.swscanf_s(L"abc", L"%S", w, 4u)) << "%S without size is wide";
        EXPECT_EQ("abc_", show(w, 4));
        memset(n, '.', sizeof n);
        // Four characters and a terminator need five elements. With size 4, three are stored
        // before the room runs out, then the first is zeroed: "_bc.".
        EXPECT_EQ(0, a.swscanf_s(L"abcd", L"%hs", n, 4u));
        EXPECT_EQ("_bc.", show(n, 4));
    }
    {
        wchar_t w[4] = {L'.', L'.', L'.', L'.'};
        // The first character is one element and counts once: it, the x and the terminator take
        // three of the four, and the fill stays in the last.
        EXPECT_EQ(1, a.swscanf_s(L"\U0001F600x y", L"%ls", w, 4u));
        EXPECT_EQ("<128512>x_.", show(w, 4)) << "characters keep all their bits";
    }
    {
        wchar_t w[8] = {};
        EXPECT_EQ(1, a.swscanf_s(L"ab\u4e2dcd", L"%l[^\u4e2d]", w, 8u));
        EXPECT_EQ(std::wstring(L"ab"), w);
        // The range ends at U+4E2F. The first two characters are inside it and U+4E30 is one past
        // its end, so it stops the field.
        EXPECT_EQ(1, a.swscanf_s(L"\u4e2d\u4e2e\u4e30z", L"%l[\u4e2d-\u4e2f]", w, 8u));
        EXPECT_EQ(std::wstring(L"\u4e2d\u4e2e"), w);
    }
    {
        int x = 0, y = 0;
        // %i takes the base from the prefix: 0x1f is hexadecimal 31, and the leading 0 makes 017
        // octal, 1 * 8 + 7 = 15.
        EXPECT_EQ(2, a.swscanf_s(L"0x1f 017", L"%i %i", &x, &y));
        EXPECT_EQ(31, x);
        EXPECT_EQ(15, y);
        double d = 0;
        EXPECT_EQ(1, a.swscanf_s(L"-2.5e1", L"%lf", &d));
        EXPECT_EQ(-25.0, d);
        wchar_t c = 0;
        EXPECT_EQ(1, a.swscanf_s(L" q", L" %lc", &c, 1u));
        EXPECT_EQ(L'q', c);
        EXPECT_EQ(-1, a.swscanf_s(L"5", L"%d", static_cast<int *>(nullptr)));
    }
}

// A temporary file with the given bytes, opened for reading.
FILE *file_with(const std::string &bytes)
{
    // tmpfile opens for update and deletes the file when it is closed, so the caller ends with
    // fclose and has nothing to remove.
    FILE *f = tmpfile();
    EXPECT_NE(nullptr, f);
    // The length comes from size(), so the zero bytes in UTF-16 text are written too.
    fwrite(bytes.data(), 1, bytes.size(), f);
    // A stream opened for update needs a reposition between writing and reading; this also puts
    // the first read at byte 0, where a byte order mark counts.
    rewind(f);
    return f;
}

TEST(BoundedScanf, FileSkipsUtf8MarkAndGivesBackUnreadInput)
{
    const BndApi &a = bnd_api();
    // The literal is split after \xBF because a hexadecimal escape takes in all the hexadecimal
    // digits that follow it, here the 12.
    FILE *f = file_with("\xEF\xBB\xBF" "12 34x rest");
    int x = 0, y = 0;
    EXPECT_EQ(2, a.fscanf_s(f, "%d %d", &x, &y));
    EXPECT_EQ(12, x);
    EXPECT_EQ(34, y);
    // Three bytes of mark plus five of "12 34" make 8.
    EXPECT_EQ(8, ftell(f)) << "positioned after what was used";
    EXPECT_EQ('x', getc(f));
    char word[8];
    EXPECT_EQ(1, a.fscanf_s(f, "%s", word, 8u));
    EXPECT_STREQ("rest", word);
    EXPECT_EQ(-1, a.fscanf_s(f, "%d", &x)) << "end of the file";
    fclose(f);
}

TEST(BoundedScanf, FileMarkOnlyAtTheStart)
{
    const BndApi &a = bnd_api();
    FILE *f = file_with("1 \xEF\xBB\xBF" "2");
    int x = 0;
    // The trailing space in the format uses up the blank, so the next call begins exactly at the
    // mark bytes.
    EXPECT_EQ(1, a.fscanf_s(f, "%d ", &x));
    EXPECT_EQ(0, a.fscanf_s(f, "%d", &x)) << "a mark in the middle of the file is data";
    fclose(f);
}

TEST(BoundedScanf, FileFieldAcrossBlocks)
{
    const BndApi &a = bnd_api();
    // The number takes bytes 1020 to 1028, so reading in 1024-byte blocks would split it after
    // 1234, and the scan would have to carry the field on into the next block.
    std::string text(1020, ' ');
    text += "123456789 next";
    FILE *f = file_with(text);
    int x = 0;
    EXPECT_EQ(1, a.fscanf_s(f, "%d", &x));
    EXPECT_EQ(123456789, x);
    EXPECT_EQ(1029, ftell(f));
    char word[8];
    EXPECT_EQ(1, a.fscanf_s(f, "%s", word, 8u));
    EXPECT_STREQ("next", word);
    fclose(f);
}

// A pipe cannot be repositioned, so input read ahead cannot be returned by seeking as in a file.
// The x that ended the number must still reach getc.
TEST(BoundedScanf, PipeKeepsTheCharacterAfterTheField)
{
    const BndApi &a = bnd_api();
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(6, write(fds[1], "42x 9\n", 6));
    // With the writing end closed, a read past the six bytes reports the end of input instead of
    // waiting for more.
    close(fds[1]);
    FILE *f = fdopen(fds[0], "r");
    int x = 0;
    EXPECT_EQ(1, a.fscanf_s(f, "%d", &x));
    EXPECT_EQ(42, x);
    EXPECT_EQ('x', getc(f));
    EXPECT_EQ(1, a.fscanf_s(f, "%d", &x));
    EXPECT_EQ(9, x);
    fclose(f);
}

// Writes 16-bit units as bytes in the chosen order and adds no mark: U+00E9 gives 00 E9 in
// big-endian order and E9 00 in little-endian order.
std::string utf16(const std::u16string &s, bool bigEndian)
{
    std::string out;
    for (char16_t c : s) {
        char lo = static_cast<char>(c & 0xff);
        char hi = static_cast<char>(c >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(BoundedScanf, WideFileWithByteOrderMarks)
{
    const BndApi &a = bnd_api();
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        FILE *f = file_with((big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + utf16(u"17 w\u00e9rd z", big));
        int x = 0;
        wchar_t w[8] = {};
        EXPECT_EQ(2, a.fwscanf_s(f, L"%d %ls", &x, w, 8u));
        EXPECT_EQ(17, x);
        EXPECT_EQ(std::wstring(L"w\u00e9rd"), w);
        // Two bytes of mark and seven 2-byte characters, for the number, the blank and the word,
        // give 16.
        EXPECT_EQ(2 + 2 * 7, ftell(f)) << "the space after the word stays in the file";
        wchar_t c = 0;
        EXPECT_EQ(1, a.fwscanf_s(f, L" %lc", &c, 1u));
        EXPECT_EQ(L'z', c);
        fclose(f);
    }
}

TEST(BoundedScanf, StandardInput)
{
    const BndApi &a = bnd_api();
    // mkstemp writes the chosen name into this array, so it cannot be a string constant.
    char path[] = "/tmp/bnd_scan_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(9, write(fd, "7 8x word", 9));
    close(fd);
    // scanf_s takes no stream, so the file is put behind stdin itself. This lasts for the rest of
    // the process unless stdin is reopened, as the next test does.
    ASSERT_NE(nullptr, freopen(path, "r", stdin));
    unlink(path);
    int x = 0, y = 0;
    EXPECT_EQ(2, a.scanf_s("%d %d", &x, &y));
    EXPECT_EQ(7, x);
    EXPECT_EQ(8, y);
    EXPECT_EQ('x', getchar()) << "the character read ahead goes back to the stream";
    char word[8];
    EXPECT_EQ(1, a.scanf_s("%s", word, 8u));
    EXPECT_STREQ("word", word);
    EXPECT_EQ(-1, a.scanf_s("%d", &x));
}

TEST(BoundedScanf, WideStandardInput)
{
    const BndApi &a = bnd_api();
    char path[] = "/tmp/bnd_wscan_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(8, write(fd, "5 ab;cd\n", 8));
    close(fd);
    // Reopening also clears the stream's orientation. After byte reads such as getchar, stdin
    // would be byte-oriented and getwc below would fail.
    ASSERT_NE(nullptr, freopen(path, "r", stdin));
    unlink(path);
    int x = 0;
    wchar_t w[8] = {};
    // A scanset does not skip white space, so the blank in the format has to use up the one after
    // the 5. The set then stops at the semicolon.
    EXPECT_EQ(2, a.wscanf_s(L"%d %l[a-z]", &x, w, 8u));
    EXPECT_EQ(5, x);
    EXPECT_EQ(std::wstring(L"ab"), w);
    EXPECT_EQ(static_cast<wint_t>(L';'), getwc(stdin)) << "the character read ahead goes back to the stream";
}

} // namespace
