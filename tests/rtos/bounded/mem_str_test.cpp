// Bounded memory and string functions: one table per family. Each case runs
// on an arena; the whole arena is compared afterwards, so a write outside the
// destination shows up as a difference. In the arena texts '_' stands for a
// zero element.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bnd_api.h"

namespace {

// Calls the bounded memory, string, token, version and line-input functions through the table
// returned by bnd_api() and checks both the result and the memory left behind. For the copy, fill
// and concatenation tables, a fresh arena is built from text, a patched copy of it becomes the
// expected state, the call runs on offsets into the arena, and both are turned back into text to
// compare. The helpers are templates, so char and wchar_t rows share the same notation. The token,
// version and input tests use buffers of their own, since what matters there is the state carried
// from one call to the next.
const size_t kWBig = 0x20000000u;  // first size above the wide limit
// Rows that pair this size with a null destination expect 22 and not 34, which shows that the
// limit itself is accepted without needing a buffer that large.
const size_t kWMax = 0x1fffffffu;  // largest wide size
const int kNull = -1;              // offset meaning "NULL pointer"

// Builds an arena of `size` elements. Elements past the text get the filler: "xyz_" with size 24
// and '.' gives x, y, z, a zero and twenty dots. Text beyond `size` is dropped.
template <typename T>
std::vector<T> arena_from(const std::string &text, size_t size, char filler)
{
    std::vector<T> a(size, static_cast<T>(filler));
    for (size_t i = 0; i < text.size() && i < size; ++i) {
        // The step through unsigned char keeps a byte above 0x7f positive when T is wider than
        // char.
        a[i] = (text[i] == '_') ? 0 : static_cast<T>(static_cast<unsigned char>(text[i]));
    }
    return a;
}

// Turns an arena into printable text so that a failed comparison can be read directly. It reverses
// the notation of arena_from, so a real underscore would look the same as a zero and must not be
// used as data.
template <typename T>
std::string arena_text(const std::vector<T> &a)
{
    std::string s;
    for (T c : a) {
        if (c == 0) {
            s += '_';
        } else if (c >= 0x20 && c < 0x7f) {
            s += static_cast<char>(c);
        } else {
            // The longest output is "\x", eight hex digits and the terminator, 11 bytes in all; a
            // negative char reaches that length because the cast to unsigned extends its sign.
            char buf[16];
            snprintf(buf, sizeof buf, "\\x%x", static_cast<unsigned>(c));
            s += buf;
        }
    }
    return s;
}

// Expected arena: the initial one with `text` written at offset `at`.
template <typename T>
std::vector<T> patched(std::vector<T> a, int at, const char *text)
{
    // The arena was passed by value, so the caller's own copy stays as it was and can still be
    // handed to the function under test.
    if (text != nullptr) {
        // The text ends at its own NUL, which is not written; a zero expected in the arena has to
        // be spelled '_'.
        for (size_t i = 0; text[i] != 0; ++i) {
            a[at + i] = (text[i] == '_') ? 0 : static_cast<T>(static_cast<unsigned char>(text[i]));
        }
    }
    return a;
}

// Turns a table offset into a pointer. Source and destination offsets go through the same arena,
// so a row can make them overlap by an exact number of elements.
template <typename T>
T *at(std::vector<T> &a, int off)
{
    return off == kNull ? nullptr : a.data() + off;
}

// ---------------------------------------------------------------------------
// Memory functions

enum MemFn { MEMCPY, MEMMOVE, MEMSET, WMEMCPY, WMEMMOVE };

struct MemCase {
    MemFn fn;
    int dest;       // offset in the arena or kNull
    // Counted in elements, not bytes: a wide row with destMax 8 that fails on its count expects
    // eight cleared wchar_t.
    size_t destMax;
    int src;        // offset in the arena or kNull (memset: unused)
    size_t count;
    // In these tables 0 is success, 34 answers a destMax of zero or above the limit, 22 a null
    // destination, 150 a null source, 162 a count above destMax and 182 an overlap that memcpy_s
    // or wmemcpy_s refuses. When several apply, the order of the checks decides.
    int expect;
    int changedAt;  // where the expected change starts
    const char *changed;  // expected new content there, nullptr: arena unchanged
};

// The 48 characters are all different, so data copied from a wrong offset cannot pass for the
// right data. Offset 16 is 'q', which is why the first row expects "qrst".
const char kMemArena[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL";

// Overlap is judged by count and not by destMax. With destination 0, source 4 and count 4 the
// ranges 0-3 and 4-7 only touch, so the copy succeeds although destMax 10 covers the source. With
// destination 4, source 0 and count 5 the source reaches element 4, so the row expects 182 and ten
// cleared elements from offset 4. Equal pointers succeed and change nothing. A failure that has a
// usable destination clears all of destMax, even where that erases part of the source.
const MemCase kMemCases[] = {
    // memcpy_s: size range before NULL destination, then source, count, overlap
    {MEMCPY, 0, 10, 16, 4, 0, 0, "qrst"},
    {MEMCPY, 0, 4, 20, 4, 0, 0, "uvwx"},
    {MEMCPY, 0, 10, 16, 0, 0, 0, nullptr},
    {MEMCPY, 0, 0, 16, 0, 34, 0, nullptr},
    {MEMCPY, 0, kBig, 16, 4, 34, 0, nullptr},
    {MEMCPY, 0, SIZE_MAX, 16, 4, 34, 0, nullptr},
    {MEMCPY, kNull, 0, 16, 4, 34, 0, nullptr},
    {MEMCPY, kNull, 10, 16, 4, 22, 0, nullptr},
    {MEMCPY, 0, 10, kNull, 4, 150, 0, "__________"},
    {MEMCPY, 0, 10, kNull, 11, 150, 0, "__________"},
    {MEMCPY, 0, 10, 16, 11, 162, 0, "__________"},
    {MEMCPY, 4, 10, 4, 8, 0, 0, nullptr},
    {MEMCPY, 0, 10, 4, 8, 182, 0, "__________"},
    {MEMCPY, 4, 10, 0, 5, 182, 4, "__________"},
    {MEMCPY, 0, 10, 4, 4, 0, 0, "efgh"},
    // memmove_s: overlap allowed both ways
    {MEMMOVE, 0, 10, 4, 8, 0, 0, "efghijkl"},
    {MEMMOVE, 4, 10, 0, 8, 0, 4, "abcdefgh"},
    {MEMMOVE, 0, 10, 4, 11, 162, 0, "__________"},
    {MEMMOVE, 0, 10, kNull, 4, 150, 0, "__________"},
    {MEMMOVE, kNull, 10, 4, 4, 22, 0, nullptr},
    {MEMMOVE, 0, 0, 4, 4, 34, 0, nullptr},
    {MEMMOVE, 0, 10, 4, 0, 0, 0, nullptr},
    // memset_s (value '#'): an oversize count fills the whole destination
    {MEMSET, 2, 10, 0, 4, 0, 2, "####"},
    {MEMSET, 2, 10, 0, 11, 162, 2, "##########"},
    {MEMSET, 2, 10, 0, 0, 0, 0, nullptr},
    {MEMSET, kNull, 10, 0, 4, 22, 0, nullptr},
    {MEMSET, 2, 0, 0, 4, 34, 0, nullptr},
    {MEMSET, 2, kBig, 0, 4, 34, 0, nullptr},
};

// The wide functions weigh a null destination differently when the count is too large: count 9
// with destMax 8 expects 34, while a null destination with a count that fits expects 22. With a
// real destination the same oversize count gives 162 and clears eight elements.
const MemCase kWMemCases[] = {
    {WMEMCPY, 0, 8, 10, 3, 0, 0, "klm"},
    {WMEMCPY, 0, 8, 10, 9, 162, 0, "________"},
    {WMEMCPY, kNull, 8, 10, 9, 34, 0, nullptr},
    {WMEMCPY, 0, kWBig, 10, 1, 34, 0, nullptr},
    {WMEMCPY, kNull, kWMax, 10, 1, 22, 0, nullptr},
    {WMEMCPY, 0, 8, kNull, 3, 150, 0, "________"},
    {WMEMCPY, 0, 8, 2, 4, 182, 0, "________"},
    {WMEMCPY, 0, 0, 2, 4, 34, 0, nullptr},
    {WMEMMOVE, 0, 8, 2, 4, 0, 0, "cdef"},
    {WMEMMOVE, 2, 8, 0, 4, 0, 2, "abcd"},
    {WMEMMOVE, 0, 8, 2, 9, 162, 0, "________"},
    {WMEMMOVE, kNull, 8, 2, 9, 34, 0, nullptr},
};

const char *mem_name(MemFn f)
{
    // Indexed by the enum value, so the names must stay in the order of MemFn.
    static const char *names[] = {"memcpy_s", "memmove_s", "memset_s", "wmemcpy_s", "wmemmove_s"};
    return names[f];
}

TEST(BoundedMemory, Table)
{
    const BndApi &a = bnd_api();
    for (const MemCase &c : kMemCases) {
        // Each row starts from a fresh arena, so one row's writes cannot affect the next. Taking
        // one off sizeof leaves out the array's terminator.
        auto arena = arena_from<char>(kMemArena, sizeof kMemArena - 1, '.');
        // This must be taken before the call, while the arena still holds its initial content.
        auto want = patched(arena, c.changedAt, c.changed);
        // No row expects -1, so a row whose function has no case in the switch fails instead of
        // passing unnoticed.
        int rc = -1;
        switch (c.fn) {
        case MEMCPY:
            rc = a.memcpy_s(at(arena, c.dest), c.destMax, at(arena, c.src), c.count);
            break;
        case MEMMOVE:
            rc = a.memmove_s(at(arena, c.dest), c.destMax, at(arena, c.src), c.count);
            break;
        case MEMSET:
            // '#' does not occur in the arena text, so each byte that memset_s writes is visible
            // as a change.
            rc = a.memset_s(at(arena, c.dest), c.destMax, '#', c.count);
            break;
        default:
            break;
        }
        SCOPED_TRACE(testing::Message() << mem_name(c.fn) << "(dest " << c.dest << ", destMax " << c.destMax
                                        << ", src " << c.src << ", count " << c.count << ")");
        EXPECT_EQ(c.expect, rc);
        EXPECT_EQ(arena_text(want), arena_text(arena));
    }
}

TEST(BoundedMemory, WideTable)
{
    const BndApi &a = bnd_api();
    for (const MemCase &c : kWMemCases) {
        auto arena = arena_from<wchar_t>("abcdefghijklmnopqrstuvwx", 24, '.');
        auto want = patched(arena, c.changedAt, c.changed);
        // A row in this table that is not WMEMCPY runs as wmemmove_s, so another wide function
        // would need its own branch here.
        int rc = (c.fn == WMEMCPY) ? a.wmemcpy_s(at(arena, c.dest), c.destMax, at(arena, c.src), c.count)
                                   : a.wmemmove_s(at(arena, c.dest), c.destMax, at(arena, c.src), c.count);
        SCOPED_TRACE(testing::Message() << mem_name(c.fn) << "(dest " << c.dest << ", destMax " << c.destMax
                                        << ", src " << c.src << ", count " << c.count << ")");
        EXPECT_EQ(c.expect, rc);
        EXPECT_EQ(arena_text(want), arena_text(arena));
    }
}

// ---------------------------------------------------------------------------
// String copies and concatenations

enum StrFn { STRCPY, STRNCPY, STRCAT, STRNCAT, WCSCPY, WCSNCPY, WCSCAT, WCSNCAT };

// One string call on a 24-element arena. `after` is laid over the initial arena from offset 0, not
// from `dest`, so it also spells out what must remain in front of the destination.
struct StrCase {
    StrFn fn;
    const char *init;   // arena start ('_' = zero), rest of the arena is '.'
    int dest;           // offset or kNull
    size_t destMax;
    // An offset puts the source in the same arena as the destination, where a clash is found when
    // the copying reaches it. With "abcdef_", destination 3 and source 0, the letters a, b, c go
    // to elements 3 to 5; the next read would be element 3, already overwritten, so the call stops
    // with 182 and zeroes that element, leaving "abc_bc_".
    int src;            // offset, kNull, or kLit
    const char *lit;    // source text when src == kLit
    // A count above the size limit is refused with 162 before anything is copied, even if the
    // source is short: "xyz_" becomes "_yz_".
    size_t count;       // the n functions only
    // The codes match those of the memory tables, with two additions: the concatenations also
    // return 150 if the destination has no terminator within destMax, and 162 here means that the
    // result with its terminator does not fit.
    int expect;
    const char *after;  // expected arena start; the rest must be unchanged
};

// Distinct from kNull and from real offsets, which start at 0. The source is then a separate
// vector, so the row cannot overlap.
const int kLit = -2;

// Unlike the memory functions, a failing string call zeroes just the first element of the
// destination and leaves what it had already written. Copying "abc" with destMax 3 stores all
// three letters, finds no room for the terminator and then clears element 0, hence "_bc." with the
// fourth element still a dot. For "..abcdef_" with destination 0 and source 2, a and b are stored,
// the third write would land on the start of the source, and the result is "_babcdef_". Regions
// that could overlap but are not reached before the terminator are accepted.
const StrCase kStrCases[] = {
    // strcpy_s
    {STRCPY, "", 0, 8, kLit, "abc", 0, 0, "abc_"},
    {STRCPY, "", 0, 4, kLit, "abc", 0, 0, "abc_"},
    {STRCPY, "", 0, 3, kLit, "abc", 0, 162, "_bc."},
    {STRCPY, "", 0, 0, kLit, "abc", 0, 34, ""},
    {STRCPY, "", 0, kBig, kLit, "abc", 0, 34, ""},
    {STRCPY, "", kNull, 8, kLit, "abc", 0, 22, ""},
    {STRCPY, "", kNull, kBig, kLit, "abc", 0, 34, ""},
    {STRCPY, "xyz_", 0, 8, kNull, nullptr, 0, 150, "_yz_"},
    {STRCPY, "abc_", 0, 8, 0, nullptr, 0, 0, "abc_"},
    {STRCPY, "..abcdef_", 0, 16, 2, nullptr, 0, 182, "_babcdef_"},     // write reaches the source
    {STRCPY, "abcdef_", 3, 10, 0, nullptr, 0, 182, "abc_bc_"},         // read reaches the destination
    {STRCPY, "......abc_", 0, 4, 6, nullptr, 0, 0, "abc_..abc_"},      // overlap never reached
    // strncpy_s
    {STRNCPY, "", 0, 5, kLit, "abcdef", 4, 0, "abcd_"},
    {STRNCPY, "", 0, 5, kLit, "abcdef", 5, 162, "_bcde."},
    {STRNCPY, "", 0, 4, kLit, "abcdef", 3, 0, "abc_"},
    {STRNCPY, "", 0, 8, kLit, "ab", 5, 0, "ab_"},
    {STRNCPY, "xyz_", 0, 8, kLit, "ab", 0, 0, "_yz_"},
    {STRNCPY, "xyz_", 0, 8, kLit, "ab", kBig, 162, "_yz_"},
    {STRNCPY, "xyz_", 0, 8, kNull, nullptr, 3, 150, "_yz_"},
    {STRNCPY, "", kNull, 8, kLit, "ab", 2, 22, ""},
    {STRNCPY, "", 0, 0, kLit, "ab", 2, 34, ""},
    {STRNCPY, "", kNull, kBig, kLit, "ab", kBig, 34, ""},
    {STRNCPY, "abcdef_", 0, 8, 0, nullptr, 3, 0, "abc_ef_"},           // in place
    {STRNCPY, "..abcdef_", 0, 16, 2, nullptr, 6, 182, "_babcdef_"},
    {STRNCPY, "..abcdef_", 0, 16, 2, nullptr, 2, 182, "_bab"},        // the terminator write reaches it too
    // strcat_s
    {STRCAT, "ab_", 0, 8, kLit, "cd", 0, 0, "abcd_"},
    {STRCAT, "ab_", 0, 5, kLit, "cd", 0, 0, "abcd_"},
    {STRCAT, "ab_", 0, 4, kLit, "cd", 0, 162, "_bcd."},
    {STRCAT, "abcdef_", 0, 4, kLit, "x", 0, 150, "_bcdef_"},           // no terminator within destMax
    {STRCAT, "ab_", 0, 8, kNull, nullptr, 0, 150, "_b_"},
    {STRCAT, "ab_", kNull, 8, kLit, "x", 0, 22, "ab_"},
    {STRCAT, "ab_", 0, 0, kLit, "x", 0, 34, "ab_"},
    {STRCAT, "ab_", 0, kBig, kLit, "x", 0, 34, "ab_"},
    {STRCAT, "abcdef_", 0, 16, 3, nullptr, 0, 182, "_bcdef_"},         // source inside the destination string
    {STRCAT, "ab_xy_", 0, 16, 3, nullptr, 0, 182, "_bxxy_"},           // append reaches the source
    {STRCAT, "ab_.....xy_", 0, 16, 8, nullptr, 0, 0, "abxy_...xy_"},
    {STRCAT, "xy_ab_", 3, 8, 0, nullptr, 0, 0, "xy_abxy_"},
    {STRCAT, "abcd_", 2, 8, 0, nullptr, 0, 182, "ab_dab"},             // read reaches the destination
    {STRCAT, "ab_", 0, 8, 0, nullptr, 0, 182, "_bab"},                 // onto itself
    {STRCAT, "_x", 0, 8, 0, nullptr, 0, 0, "_x"},                     // empty onto itself: only its terminator
    // strncat_s
    {STRNCAT, "ab_", 0, 8, kLit, "cdef", 2, 0, "abcd_"},
    {STRNCAT, "ab_", 0, 8, kLit, "cd", 10, 0, "abcd_"},
    {STRNCAT, "ab_", 0, 8, kLit, "cd", 0, 0, "ab_"},
    {STRNCAT, "ab_", 0, 8, kLit, "cd", kBig, 162, "_b_"},
    {STRNCAT, "ab_", 0, 4, kLit, "cdef", 2, 162, "_bcd."},
    {STRNCAT, "ab_", 0, 5, kLit, "cdef", 2, 0, "abcd_"},
    {STRNCAT, "abc", 0, 3, kLit, "x", 1, 150, "_bc"},
    {STRNCAT, "ab_", 0, 8, kNull, nullptr, 1, 150, "_b_"},
    {STRNCAT, "ab_", kNull, kBig, kLit, "x", 1, 34, "ab_"},
    {STRNCAT, "_x", 0, 8, 0, nullptr, 2, 0, "_x"},                     // empty string onto itself
    {STRNCAT, "ab_", 0, 8, 0, nullptr, 3, 182, "_bab"},                // a non-empty one reads its own end
    // wide forms: same rules, wide limits
    {WCSCPY, "", 0, 8, kLit, "abc", 0, 0, "abc_"},
    {WCSCPY, "", 0, 3, kLit, "abc", 0, 162, "_bc."},
    {WCSCPY, "", 0, kWBig, kLit, "abc", 0, 34, ""},
    {WCSCPY, "", kNull, kWMax, kLit, "abc", 0, 22, ""},
    {WCSCPY, "abcdef_", 3, 10, 0, nullptr, 0, 182, "abc_bc_"},
    {WCSNCPY, "", 0, 5, kLit, "abcdef", 4, 0, "abcd_"},
    {WCSNCPY, "", 0, 5, kLit, "abcdef", 5, 162, "_bcde."},
    {WCSNCPY, "xy_", 0, 8, kLit, "abcdef", kWBig, 162, "_y_"},
    {WCSCAT, "ab_", 0, 5, kLit, "cd", 0, 0, "abcd_"},
    {WCSCAT, "ab_", 0, 4, kLit, "cd", 0, 162, "_bcd."},
    {WCSCAT, "abcdef_", 0, 4, kLit, "x", 0, 150, "_bcdef_"},
    {WCSCAT, "abcdef_", 0, 16, 3, nullptr, 0, 182, "_bcdef_"},
    {WCSCAT, "_x", 0, 8, 0, nullptr, 0, 0, "_x"},
    {WCSCAT, "ab_", 0, 8, 0, nullptr, 0, 182, "_bab"},
    {WCSNCAT, "ab_", 0, 8, kLit, "cdef", 2, 0, "abcd_"},
    {WCSNCAT, "ab_", 0, 8, kLit, "cdef", kWBig, 162, "_b_"},
    {WCSNCAT, "_x", 0, 8, 0, nullptr, 2, 0, "_x"},
};

const char *str_name(StrFn f)
{
    // Must stay in the order of StrFn, whose values index it.
    static const char *names[] = {"strcpy_s", "strncpy_s", "strcat_s", "strncat_s",
                                  "wcscpy_s", "wcsncpy_s", "wcscat_s", "wcsncat_s"};
    return names[f];
}

// Runs one row with T as the element type. T has to suit c.fn: a wide function run with char falls
// into the default case, leaves rc at -1 and fails, since no row expects that value.
template <typename T>
void run_str_case(const StrCase &c)
{
    const BndApi &a = bnd_api();
    // The longest start text has 11 elements, so at least 13 dots follow it to reveal a stray
    // write.
    auto arena = arena_from<T>(c.init, 24, '.');
    auto want = patched(arena, 0, c.after);
    std::vector<T> lit;
    if (c.lit != nullptr) {
        // The extra element, filled with zero, is the terminator the function looks for.
        lit = arena_from<T>(c.lit, std::string(c.lit).size() + 1, 0);
        lit.back() = 0;
    }
    T *dest = at(arena, c.dest);
    // Rows without a literal leave `lit` empty, which does no harm because their source is an
    // offset or null and lit.data() is not used.
    const T *src = (c.src == kLit) ? lit.data() : at(arena, c.src);
    int rc = -1;
    // The branch has to be chosen at compile time: for char the wide calls would not compile,
    // because a char pointer does not convert to a wchar_t pointer, and the reverse holds for
    // wchar_t.
    if constexpr (sizeof(T) == 1) {
        switch (c.fn) {
        case STRCPY: rc = a.strcpy_s(dest, c.destMax, src); break;
        case STRNCPY: rc = a.strncpy_s(dest, c.destMax, src, c.count); break;
        case STRCAT: rc = a.strcat_s(dest, c.destMax, src); break;
        case STRNCAT: rc = a.strncat_s(dest, c.destMax, src, c.count); break;
        default: break;
        }
    } else {
        switch (c.fn) {
        case WCSCPY: rc = a.wcscpy_s(dest, c.destMax, src); break;
        case WCSNCPY: rc = a.wcsncpy_s(dest, c.destMax, src, c.count); break;
        case WCSCAT: rc = a.wcscat_s(dest, c.destMax, src); break;
        case WCSNCAT: rc = a.wcsncat_s(dest, c.destMax, src, c.count); break;
        default: break;
        }
    }
    SCOPED_TRACE(testing::Message() << str_name(c.fn) << " on \"" << c.init << "\" (dest " << c.dest
                                    << ", destMax " << c.destMax << ", src " << c.src << ", count " << c.count
                                    << ")");
    EXPECT_EQ(c.expect, rc);
    EXPECT_EQ(arena_text(want), arena_text(arena));
}

TEST(BoundedString, CopyAndConcatTable)
{
    for (const StrCase &c : kStrCases) {
        // Relies on the wide functions coming last in StrFn, from WCSCPY on. A narrow function
        // added behind it would be run on wchar_t.
        if (c.fn >= WCSCPY) {
            run_str_case<wchar_t>(c);
        } else {
            run_str_case<char>(c);
        }
    }
}

// ---------------------------------------------------------------------------
// Tokens

struct TokCase {
    const char *input;
    // An empty set never ends a token, so "abc" comes back whole.
    const char *delims;
    const char *tokens;  // expected tokens joined by '|'
};

// Runs of delimiters yield no empty tokens. In "  a,b;;c  " the leading spaces are skipped, a ends
// at the comma, b at the first semicolon, the second semicolon is skipped, c ends at a space, and
// the trailing space gives the final null. Input made of delimiters alone therefore expects "".
const TokCase kTokCases[] = {
    {"  a,b;;c  ", " ,;", "a|b|c"},
    {"abc", ",", "abc"},
    {"abc", "", "abc"},
    {"", ",", ""},
    {",,,", ",", ""},
    {"a,", ",", "a"},
    {",a", ",", "a"},
};

// Splits one input completely and joins the tokens with '|', then checks where the context ended
// up.
template <typename T>
void run_tokens(const TokCase &c)
{
    const BndApi &a = bnd_api();
    // The input needs a writable copy because tokens are terminated in place, and it must outlive
    // the loop since `ctx` points into it.
    auto buf = arena_from<T>(c.input, std::string(c.input).size() + 1, 0);
    auto del = arena_from<T>(c.delims, std::string(c.delims).size() + 1, 0);
    std::string got;
    T *ctx = nullptr;
    T *tok = nullptr;
    // The first call passes the buffer and later calls pass null, which makes the function
    // continue from `ctx`.
    for (T *start = buf.data();; start = nullptr) {
        if constexpr (sizeof(T) == 1) {
            tok = a.strtok_s(start, del.data(), &ctx);
        } else {
            tok = a.wcstok_s(start, del.data(), &ctx);
        }
        if (tok == nullptr) {
            break;
        }
        // Testing `got` for the first token works because a token is never empty.
        if (!got.empty()) {
            got += '|';
        }
        for (T *p = tok; *p != 0; ++p) {
            got += static_cast<char>(*p);
        }
    }
    SCOPED_TRACE(testing::Message() << "tokens of \"" << c.input << "\" by \"" << c.delims << "\"");
    EXPECT_EQ(c.tokens, got);
    // The assertion must come before the dereference below. It also covers input without any
    // token, where the context still has to be set.
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(0, static_cast<int>(*ctx)) << "context is left on the terminator";
}

TEST(BoundedString, TokenTable)
{
    for (const TokCase &c : kTokCases) {
        run_tokens<char>(c);
        run_tokens<wchar_t>(c);
    }
}

TEST(BoundedString, TokenArgumentErrors)
{
    const BndApi &a = bnd_api();
    char text[] = "a,b";
    // Pointing one past the start gives a value that is neither null nor the text itself, so any
    // update by the refused call would show.
    char *ctx = text + 1;
    EXPECT_EQ(nullptr, a.strtok_s(text, nullptr, &ctx));
    EXPECT_EQ(text + 1, ctx) << "a NULL delimiter set changes nothing";
    EXPECT_EQ(nullptr, a.strtok_s(text, ",", nullptr));
    // Neither refused call may have put a terminator over the comma.
    EXPECT_STREQ("a,b", text);
    // A null string asks to continue, but with a null context there is nothing to continue from,
    // so the result is null.
    ctx = nullptr;
    EXPECT_EQ(nullptr, a.strtok_s(nullptr, ",", &ctx));
    wchar_t wtext[] = L"x y";
    wchar_t *wctx = nullptr;
    EXPECT_EQ(nullptr, a.wcstok_s(wtext, nullptr, &wctx));
    EXPECT_EQ(nullptr, a.wcstok_s(nullptr, L" ", &wctx));
}

// ---------------------------------------------------------------------------
// Version and gets_s

TEST(BoundedString, Version)
{
    const BndApi &a = bnd_api();
    char text[64];
    // With dots throughout, a length below the array size shows that the call itself wrote a
    // terminator.
    memset(text, '.', sizeof text);
    unsigned short number = 0;
    a.getVxBndChkVersion(text, sizeof text, &number);
    EXPECT_EQ(0x0108, number);
    EXPECT_GT(strlen(text), 0u);
    EXPECT_LT(strlen(text), sizeof text);

    char small[4] = {'x', 'x', 'x', 'x'};
    // Reset so that the check below proves the number is stored again even when the text does not
    // fit.
    number = 0;
    a.getVxBndChkVersion(small, sizeof small, &number);
    EXPECT_EQ(0, small[0]) << "a banner that does not fit leaves an empty text";
    EXPECT_EQ(0x0108, number);
    // Null or zero-sized outputs are skipped; these two calls have nothing to compare and just
    // have to return.
    a.getVxBndChkVersion(nullptr, 10, &number);
    a.getVxBndChkVersion(text, 0, nullptr);
}

// Points the C library's standard input at a file holding `content`.
void set_stdin(const std::string &content)
{
    // Must be a writable array, because mkstemp replaces the X characters with the name it picked.
    char path[] = "/tmp/bnd_stdin_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
    close(fd);
    // freopen keeps the same stdin stream object and drops what it had buffered, so code that
    // reads stdin sees the new content from its start.
    ASSERT_NE(nullptr, freopen(path, "r", stdin));
    // The open stream keeps the file readable after its name is gone, so nothing is left behind in
    // /tmp.
    unlink(path);
}

TEST(BoundedString, GetsFromStandardInput)
{
    const BndApi &a = bnd_api();
    // The lines cover a CR LF ending, an empty line, a line longer than the buffer used for it and
    // a last line without a newline.
    set_stdin("line one\r\n\nabcdefgh\nlast");
    char buf[32];
    EXPECT_EQ(buf, a.gets_s(buf, sizeof buf));
    EXPECT_STREQ("line one", buf);
    // An empty line returns the buffer holding "", which a caller can tell from end of input,
    // where the result is null.
    EXPECT_EQ(buf, a.gets_s(buf, sizeof buf));
    EXPECT_STREQ("", buf);
    char small[4];
    EXPECT_EQ(small, a.gets_s(small, sizeof small));
    EXPECT_STREQ("abc", small) << "at most size - 1 characters";
    EXPECT_EQ(buf, a.gets_s(buf, sizeof buf));
    // The rest of a line that was too long stays in the stream: the 4-byte buffer took "abc", so
    // this call continues with "defgh".
    EXPECT_STREQ("defgh", buf);
    EXPECT_EQ(buf, a.gets_s(buf, sizeof buf));
    EXPECT_STREQ("last", buf);
    EXPECT_EQ(nullptr, a.gets_s(buf, sizeof buf)) << "end of input";
    EXPECT_EQ(nullptr, a.gets_s(nullptr, 8));
    EXPECT_EQ(nullptr, a.gets_s(buf, 0));
}

} // namespace
