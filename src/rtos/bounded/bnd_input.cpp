/*
 * Formatted input of the bounded library: the engines bndchk_input_s (narrow)
 * and bndchk_winput_s (wide) and the string forms of the scanf_s family.
 * Other sources (files, standard input) come through the stream's operation
 * table from the file forms.
 *
 * Every %c, %s and %[ conversion takes the destination pointer followed by
 * the destination size in elements (unsigned int) and never writes beyond it.
 */
#include <cstring>

#include "rtos/bounded/bnd_internal.h"

namespace {

// Matches input against a format and stores the converted fields, with one template, scan_engine,
// for narrow and wide text. The engine walks the format; each conversion reads its field through
// Scan, which tracks position and width and puts back the character that ended the field. Below
// Scan, Io selects the narrow or wide reader, which takes characters from a string or from the
// stream's operation table. Each conversion reports an Outcome that decides whether the engine
// goes on and what it returns. The stream must be initialised before the scan and finished after
// it, so that a file source can return what it read ahead.
const int32_t k_eof = BND_IN_EOF;
// Negative like k_eof, so that c < 0 ends a loop on either, but distinct, so that a used-up width
// is not taken for the end of the input.
const int32_t k_field_end = -2; /* the field's width is used up */

/* Engine results besides the count of assigned fields. */
const int k_input_end = -1;
// Differs from k_input_end only inside the engines; run_narrow and run_wide turn both into -1.
const int k_arg_error = -2;

/* Exponents and digit positions beyond this give zero or infinity anyway. */
const int64_t k_exp_limit = 1000000000;

inline bool is_space(int32_t c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// 99 is above every base used, so the single test d >= base in scan_integer also ends on
// characters that are no digits.
inline int digit_value(int32_t c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// A string is bounded by remaining, not by its terminator. The byte is returned unsigned, so that
// 0x80 and above cannot be mistaken for k_eof.
int32_t get_narrow(bnd_in_stream *in)
{
    if (in->flags & BND_SRC_STRING) {
        if (in->remaining <= 0) {
            return k_eof;
        }
        --in->remaining;
        return static_cast<unsigned char>(*in->pos++);
    }
    return in->ops->get(in, false);
}

// Valid only for a character just read, as pos is not compared with the start of the text.
// Negative codes consumed nothing and are ignored.
void unget_narrow(bnd_in_stream *in, int32_t c)
{
    if (c < 0) {
        return;
    }
    if (in->flags & BND_SRC_STRING) {
        --in->pos;
        ++in->remaining;
    } else {
        in->ops->unget(in, c, false);
    }
}

// In a string stream remaining counts wide characters while pos moves in bytes, since the stream
// keeps its text as a char pointer.
int32_t get_wide(bnd_in_stream *in)
{
    if (in->flags & BND_SRC_STRING) {
        if (in->remaining <= 0) {
            return k_eof;
        }
        --in->remaining;
        wchar_t wc;
        memcpy(&wc, in->pos, sizeof(wc));
        in->pos += sizeof(wchar_t);
        return static_cast<int32_t>(wc);
    }
    return in->ops->get(in, true);
}

void unget_wide(bnd_in_stream *in, int32_t c)
{
    if (c < 0) {
        return;
    }
    if (in->flags & BND_SRC_STRING) {
        in->pos -= sizeof(wchar_t);
        ++in->remaining;
    } else {
        in->ops->unget(in, c, true);
    }
}

// String streams have no operation table, because bnd_stream_init leaves ops null, and they hold
// nothing to release.
void stream_finish(bnd_in_stream *in, bool wide)
{
    if (in->ops != nullptr) {
        in->ops->finish(in, wide);
    }
}

/* Character access for the two engines. */
template <typename T>
struct Io;

template <>
struct Io<char> {
    static int32_t get(bnd_in_stream *in) { return get_narrow(in); }
    static void unget(bnd_in_stream *in, int32_t c) { unget_narrow(in, c); }
    // Widened as in get_narrow; where char is signed, a format byte of 0x80 or more would
    // otherwise never equal the same input byte.
    static int32_t fmt(char c) { return static_cast<unsigned char>(c); }
};

template <>
struct Io<wchar_t> {
    static int32_t get(bnd_in_stream *in) { return get_wide(in); }
    static void unget(bnd_in_stream *in, int32_t c) { unget_wide(in, c); }
    static int32_t fmt(wchar_t c) { return static_cast<int32_t>(c); }
};

/* Size flags. */
enum : unsigned {
    // Several bits may be set at once; the order of the tests in store_integer decides which one
    // counts.
    SZ_SHORT = 0x1,
    SZ_LONG = 0x2,
    SZ_INT64 = 0x4,
    SZ_INT32 = 0x8,
    SZ_PTRSIZE = 0x10,
    SZ_WIDE = 0x20,
};

/* The scanning state of one call. */
template <typename T>
struct Scan {
    bnd_in_stream *in;
    long nread;      /* characters consumed */
    long widthLeft;  /* of the current field; < 0: unlimited */

    // Only real characters count, so nread, which %n stores, is not moved by reaching the end.
    int32_t get()
    {
        int32_t c = Io<T>::get(in);
        if (c >= 0) {
            ++nread;
        }
        return c;
    }
    void unget(int32_t c)
    {
        if (c >= 0) {
            Io<T>::unget(in, c);
            --nread;
        }
    }
    /* Next character of the current field (k_field_end once its width is used). */
    int32_t fget()
    {
        // Tested before reading, so that the character after a full field stays in the input.
        if (widthLeft == 0) {
            return k_field_end;
        }
        int32_t c = get();
        if (c >= 0 && widthLeft > 0) {
            --widthLeft;
        }
        return c;
    }
    // Gives the character back to the field as well: a width that had dropped to 0 becomes 1
    // again, while an unlimited one stays negative.
    void funget(int32_t c)
    {
        if (c >= 0) {
            unget(c);
            if (widthLeft >= 0) {
                ++widthLeft;
            }
        }
    }
    /* Skips white space; returns false at the end of the input. */
    bool skip_space()
    {
        int32_t c;
        do {
            c = get();
        } while (is_space(c));
        if (c < 0) {
            return false;
        }
        // The first character that is not white space belongs to whatever the format asks for
        // next.
        unget(c);
        return true;
    }
};

/* Scanset of a %[ conversion: a bit table for the first 256 characters;
 * wider characters are looked up in the set's text. */
template <typename T>
struct ScanSet {
    // Character c is bit c & 7 of byte c >> 3: 'a' is 97, so byte 12, bit 1.
    uint8_t bits[32];
    // text and close point into the format itself, so the set is usable only as long as the format
    // is.
    const T *text;  /* first character after [ or [^ */
    const T *close; /* the closing ] */
    bool negate;
};

// Follows the same range rule as build_scanset, and the two must stay alike: a '-' between two
// characters makes a range, whose ends may come in either order, and a '-' at the end stands for
// itself. Negation is left to in_scanset.
template <typename T>
bool text_contains(const T *text, const T *close, int32_t c)
{
    for (const T *p = text; p < close; ++p) {
        int32_t a = Io<T>::fmt(*p);
        if (p + 1 < close && p[1] == '-' && p + 2 < close) {
            int32_t b = Io<T>::fmt(p[2]);
            int32_t lo = a < b ? a : b;
            int32_t hi = a < b ? b : a;
            if (c >= lo && c <= hi) {
                return true;
            }
            p += 2;
        } else if (a == c) {
            return true;
        }
    }
    return false;
}

/* Parses the set after '['; returns the position after ']' or NULL. */
template <typename T>
const T *build_scanset(const T *f, ScanSet<T> *set)
{
    memset(set->bits, 0, sizeof(set->bits));
    set->negate = false;
    if (*f == '^') {
        set->negate = true;
        ++f;
    }
    set->text = f;
    const T *p = f;
    if (*p == ']') {
        ++p; /* a leading ] belongs to the set */
    }
    while (*p != 0 && *p != ']') {
        ++p;
    }
    // The format ended without the closing ], which the engine reports as an argument error.
    if (*p != ']') {
        return nullptr;
    }
    set->close = p;
    // With the set a-cx the first pass sees '-' in q[1] and marks a, b and c; q += 2 and the
    // loop's own step then lead to x, a range of one.
    for (const T *q = set->text; q < set->close; ++q) {
        int32_t a = Io<T>::fmt(*q);
        int32_t lo = a;
        int32_t hi = a;
        if (q + 1 < set->close && q[1] == '-' && q + 2 < set->close) {
            int32_t b = Io<T>::fmt(q[2]);
            lo = a < b ? a : b;
            hi = a < b ? b : a;
            q += 2;
        }
        // The table ends at 255. The part of a range above that is found by text_contains at
        // lookup.
        for (int32_t c = lo; c <= hi && c < 256; ++c) {
            if (c >= 0) {
                set->bits[c >> 3] = static_cast<uint8_t>(set->bits[c >> 3] | (1u << (c & 7)));
            }
        }
    }
    return p + 1;
}

// c must not be negative, as it indexes the table; scan_chars leaves its loop on negative codes
// before it asks. Comparing with negate inverts the answer for a [^ set.
template <typename T>
bool in_scanset(const ScanSet<T> *set, int32_t c)
{
    bool member;
    if (c < 256) {
        member = (set->bits[c >> 3] & (1u << (c & 7))) != 0;
    } else {
        member = text_contains(set->text, set->close, c);
    }
    return member != set->negate;
}

/* Destination of a %c, %s or %[ conversion. */
struct StrDest {
    void *ptr;
    size_t size;    /* elements */
    bool wide;      /* elements are wide characters */
    size_t used;    /* elements stored */
};

/* Stores one input character; false when it does not fit (room is kept
 * for a terminator when terminate is set). */
template <typename T>
bool store_char(StrDest *d, int32_t c, bool terminate)
{
    // Holding back one element here lets terminate_dest write at used without a check. With size 4
    // and the input abcd, c fits as 2 + 1 + 1 = 4, but d would need 3 + 1 + 1 = 5 and is refused.
    size_t reserve = terminate ? 1 : 0;
    if (d->wide) {
        wchar_t wc = 0;
        // Wide input is stored as it is. A narrow byte is converted on its own, and one that
        // bnd_mbtowc rejects becomes '?'.
        if (sizeof(T) == sizeof(wchar_t)) {
            wc = static_cast<wchar_t>(c);
        } else {
            char ch = static_cast<char>(c);
            if (bnd_mbtowc(&wc, &ch, 1) < 0) {
                wc = L'?';
            }
        }
        if (d->used + reserve >= d->size) {
            return false;
        }
        static_cast<wchar_t *>(d->ptr)[d->used++] = wc;
        return true;
    }
    // One wide character may turn into several bytes. Their total is checked before the copy, so
    // no character is stored in part.
    char mb[16];
    int n;
    if (sizeof(T) == sizeof(wchar_t)) {
        n = bnd_wctomb(mb, static_cast<wchar_t>(c));
        if (n < 0) {
            mb[0] = '?';
            n = 1;
        }
    } else {
        mb[0] = static_cast<char>(c);
        n = 1;
    }
    if (d->used + static_cast<size_t>(n) + reserve > d->size) {
        return false;
    }
    memcpy(static_cast<char *>(d->ptr) + d->used, mb, static_cast<size_t>(n));
    d->used += static_cast<size_t>(n);
    return true;
}

// Leaves an empty string instead of a cut one. It needs at least one element, which the engine
// ensures by refusing size 0.
void clear_first(StrDest *d)
{
    if (d->wide) {
        static_cast<wchar_t *>(d->ptr)[0] = 0;
    } else {
        static_cast<char *>(d->ptr)[0] = 0;
    }
}

void terminate_dest(StrDest *d)
{
    if (d->wide) {
        static_cast<wchar_t *>(d->ptr)[d->used] = 0;
    } else {
        static_cast<char *>(d->ptr)[d->used] = 0;
    }
}

template <typename T>
bool is_int_letter(T c)
{
    // Not 'u': "%Iu" stores 32 bits like "%u".
    return c == 'd' || c == 'i' || c == 'o' || c == 'x' || c == 'X';
}

// The first matching size wins: pointer size, 64 bits, I32, long, short, then plain int. Negative
// values arrive in two's complement, so unsigned stores serve the signed conversions too: -5 cut
// to 32 bits is 0xfffffffb.
void store_integer(void *ptr, unsigned sizes, char type, uint64_t value)
{
    if (type == 'p' || (sizes & SZ_PTRSIZE)) {
        *static_cast<uintptr_t *>(ptr) = static_cast<uintptr_t>(value);
    } else if (sizes & SZ_INT64) {
        *static_cast<unsigned long long *>(ptr) = value;
    } else if (sizes & SZ_INT32) {
        *static_cast<unsigned int *>(ptr) = static_cast<unsigned int>(value);
    } else if (sizes & SZ_LONG) {
        *static_cast<unsigned long *>(ptr) = static_cast<unsigned long>(value);
    } else if (sizes & SZ_SHORT) {
        *static_cast<unsigned short *>(ptr) = static_cast<unsigned short>(value);
    } else {
        *static_cast<unsigned int *>(ptr) = static_cast<unsigned int>(value);
    }
}

/* Outcome of one conversion. */
enum Outcome { OK_ASSIGNED, OK_SKIPPED, STOP, INPUT_END, ARG_ERROR };

// Reads an optional sign, an optional base prefix and digits up to the first character that does
// not fit the base. Values that are too large wrap around. Without any digit it returns STOP and
// stores nothing.
template <typename T>
Outcome scan_integer(Scan<T> *sc, char type, unsigned sizes, void *ptr)
{
    unsigned base = 10;
    if (type == 'o') {
        base = 8;
    } else if (type == 'x' || type == 'X' || type == 'p') {
        base = 16;
    } else if (type == 'i') {
        base = 0;
    }
    // Tells whether the target takes 64 bits. If not, the value is cut at every digit, so
    // 4294967297 ends as 1.
    bool wide64 = (sizes & SZ_INT64) || (sizeof(long) == 8 && (sizes & SZ_LONG)) ||
                  (sizeof(void *) == 8 && (type == 'p' || (sizes & SZ_PTRSIZE)));
    int32_t c = sc->fget();
    // Only an end before the field's first character is INPUT_END; a later one just ends the
    // digits.
    if (c == k_eof) {
        return INPUT_END;
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = (c == '-');
        c = sc->fget();
    }
    uint64_t value = 0;
    int digits = 0;
    // This zero already counts as a digit, so a plain 0 converts. Under %i, 0x1f continues in base
    // 16 and gives 1 * 16 + 15 = 31, 017 continues in base 8 and gives 15, and 19 gets base 10
    // below.
    if ((base == 0 || base == 16) && c == '0') {
        digits = 1;
        c = sc->fget();
        if (c == 'x' || c == 'X') {
            base = 16;
            c = sc->fget();
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0) {
        base = 10;
    }
    for (;;) {
        if (c < 0) {
            break;
        }
        unsigned d = static_cast<unsigned>(digit_value(c));
        if (d >= base) {
            break;
        }
        value = value * base + d;
        if (!wide64) {
            value &= 0xffffffffULL;
        }
        ++digits;
        c = sc->fget();
    }
    sc->funget(c);
    if (digits == 0) {
        return STOP;
    }
    if (negative) {
        value = 0 - value;
    }
    // A null ptr means a suppressed conversion, as the engine rejects null pointers from the
    // caller. The field is consumed but not counted.
    if (ptr == nullptr) {
        return OK_SKIPPED;
    }
    store_integer(ptr, sizes, type, value);
    return OK_ASSIGNED;
}

/* Decimal digits of a number into the decimal record. */
void decimal_digit(bnd_decimal *dec, int digit, bool fraction)
{
    // The record means 0.d1d2d3... times 10^dp, without leading zeros. 12.5 becomes the digits 1,
    // 2, 5 with dp 2; 0.05 becomes the digit 5 with dp -1, as the zero after the point lowers dp.
    if (digit == 0 && dec->nd == 0) {
        if (fraction) {
            --dec->dp; /* leading zero after the point */
        }
        return;
    }
    // When the record is full, trunc notes that something other than zero was dropped, which the
    // conversion needs to tell a tie from a value just above it. An integer digit still raises dp
    // below, kept or not.
    if (dec->nd < BND_DECIMAL_DIGITS) {
        dec->d[dec->nd++] = static_cast<uint8_t>(digit);
    } else if (digit != 0) {
        dec->trunc = true;
    }
    if (!fraction) {
        ++dec->dp;
    }
}

// Collects the field's digits in dec, adds the exponent to dp and leaves the rounding to
// bnd_decimal_to_double. dec is the engine's scratch record: it is reset here and altered by the
// conversion.
template <typename T>
Outcome scan_float(Scan<T> *sc, unsigned sizes, void *ptr, bnd_decimal *dec)
{
    int32_t pointChar = static_cast<unsigned char>(bnd_decimal_point());
    int32_t c = sc->fget();
    if (c == k_eof) {
        return INPUT_END;
    }
    dec->nd = 0;
    dec->dp = 0;
    dec->trunc = false;
    dec->neg = false;
    if (c == '+' || c == '-') {
        dec->neg = (c == '-');
        c = sc->fget();
    }
    int digits = 0;
    while (c >= '0' && c <= '9') {
        decimal_digit(dec, c - '0', false);
        ++digits;
        c = sc->fget();
    }
    if (c == pointChar) {
        c = sc->fget();
        while (c >= '0' && c <= '9') {
            decimal_digit(dec, c - '0', true);
            ++digits;
            c = sc->fget();
        }
    }
    int64_t exponent = 0;
    // An exponent needs digits before it; a lone e ends the field and fails as no number.
    if (digits > 0 && (c == 'e' || c == 'E')) {
        bool negExp = false;
        c = sc->fget();
        if (c == '+' || c == '-') {
            negExp = (c == '-');
            c = sc->fget();
        }
        while (c >= '0' && c <= '9') {
            // Growth stops at the limit: the last step starts below 1000000000 and ends below
            // 10000000000, far inside int64_t. Further digits are still consumed.
            if (exponent < k_exp_limit) {
                exponent = exponent * 10 + (c - '0');
            }
            c = sc->fget();
        }
        if (negExp) {
            exponent = -exponent;
        }
    }
    sc->funget(c);
    if (digits == 0) {
        return STOP;
    }
    // Added in 64 bits and clamped before it goes back into the int. For 12.5e3 dp is 2 + 3 = 5,
    // that is 0.125 times 10^5.
    int64_t dp = dec->dp + exponent;
    dec->dp = (dp > k_exp_limit) ? static_cast<int>(k_exp_limit)
              : (dp < -k_exp_limit) ? -static_cast<int>(k_exp_limit) : static_cast<int>(dp);
    double value = bnd_decimal_to_double(dec);
    if (ptr == nullptr) {
        return OK_SKIPPED;
    }
    if (sizes & SZ_LONG) {
        *static_cast<double *>(ptr) = value;
    } else {
        *static_cast<float *>(ptr) = static_cast<float>(value);
    }
    return OK_ASSIGNED;
}

/* %c, %s and %[ into dest (NULL when suppressed). */
template <typename T>
Outcome scan_chars(Scan<T> *sc, char type, StrDest *dest, const ScanSet<T> *set)
{
    // %c stores bare characters: no room is held back and no terminator is written.
    bool terminate = (type != 'c');
    int32_t c = sc->fget();
    if (c == k_eof) {
        return INPUT_END;
    }
    size_t taken = 0;
    for (;;) {
        if (c < 0) {
            break;
        }
        if (type == 's' && is_space(c)) {
            break;
        }
        if (type == '[' && !in_scanset(set, c)) {
            break;
        }
        if (dest != nullptr && !store_char<T>(dest, c, terminate)) {
            clear_first(dest); /* the field does not fit */
            return STOP;
        }
        ++taken;
        c = sc->fget();
    }
    sc->funget(c);
    // No character matched, so the destination has not been touched.
    if (taken == 0) {
        return STOP;
    }
    if (dest == nullptr) {
        return OK_SKIPPED;
    }
    if (terminate) {
        terminate_dest(dest);
    }
    return OK_ASSIGNED;
}

// Returns the number of assigned fields, k_input_end when the input ended before anything matched,
// or k_arg_error. Each pass of the loop handles a run of white space, one literal character or one
// conversion, and the first failure ends the scan.
template <typename T>
int scan_engine(bnd_in_stream *in, const T *format, va_list args)
{
    va_list ap;
    // Arguments are drawn from a copy, which leaves args for the caller to end.
    va_copy(ap, args);
    Scan<T> sc = {in, 0, -1};
    bnd_decimal number; /* digits of the current floating-point field */
    int assigned = 0;
    // Also set by literals and suppressed conversions, which assigned does not count. With the
    // format %*d %d and the input 5, the end comes after a match, so the result is 0 and not -1.
    bool matched = false;
    int result = 0;
    bool done = false;
    const T *f = format;

    while (!done && *f != 0) {
        int32_t fc = Io<T>::fmt(*f);
        sc.widthLeft = -1;
        // White space in the format matches any amount in the input, even none, so reaching the
        // end here is no failure.
        if (is_space(fc)) {
            while (is_space(Io<T>::fmt(*f))) {
                ++f;
            }
            (void)sc.skip_space();
            continue;
        }
        if (fc != '%') {
            int32_t c = sc.get();
            if (c < 0) {
                result = (assigned == 0 && !matched) ? k_input_end : assigned;
                done = true;
                break;
            }
            if (c != fc) {
                // The differing character stays in the input for whoever reads the source next.
                sc.unget(c);
                result = assigned;
                done = true;
                break;
            }
            matched = true;
            ++f;
            continue;
        }

        /* Conversion specification. */
        ++f;
        bool suppress = false;
        if (*f == '*') {
            suppress = true;
            ++f;
        }
        long width = 0;
        while (*f >= '0' && *f <= '9') {
            bnd_add_format_digit(&width, static_cast<int>(*f - '0'));
            ++f;
        }
        unsigned sizes = 0;
        for (bool more = true; more;) {
            switch (Io<T>::fmt(*f)) {
            case 'h':
                sizes |= SZ_SHORT;
                ++f;
                break;
            case 'l':
            case 'L':
                if (f[0] == 'l' && f[1] == 'l') {
                    sizes |= SZ_INT64;
                    f += 2;
                } else {
                    sizes |= SZ_LONG;
                    ++f;
                }
                break;
            case 'I':
                if (f[1] == '6' && f[2] == '4') {
                    sizes |= SZ_INT64;
                    f += 3;
                } else if (f[1] == '3' && f[2] == '2') {
                    sizes = (sizes & ~(SZ_INT64 | SZ_LONG)) | SZ_INT32;
                    f += 3;
                } else {
                    if (is_int_letter(f[1])) {
                        sizes |= SZ_PTRSIZE;
                    }
                    ++f;
                }
                break;
            case 'w':
                sizes |= SZ_WIDE;
                ++f;
                break;
            case 'F':
            case 'N':
                ++f;
                break;
            default:
                more = false;
                break;
            }
        }
        int32_t type32 = Io<T>::fmt(*f);
        if (type32 == 0) {
            result = k_arg_error; /* the format ends inside a conversion */
            done = true;
            break;
        }
        ++f;
        // A type outside ASCII becomes 0, which matches no case, and default then compares the
        // full type32.
        char type = (type32 < 0x80) ? static_cast<char>(type32) : '\0';

        // For c, C and [ white space is data, and n reads nothing; the other types skip it first.
        if (type != 'c' && type != 'C' && type != '[' && type != 'n') {
            if (!sc.skip_space()) {
                result = (assigned == 0 && !matched) ? k_input_end : assigned;
                done = true;
                break;
            }
        }
        // Set after the skipping, so that leading white space does not use up the width. A width
        // of 0 counts as none.
        sc.widthLeft = (width > 0) ? width : -1;

        Outcome out = STOP;
        switch (type) {
        case 'c': case 'C': case 's': case 'S': case '[': {
            bool upperType = (type == 'C' || type == 'S');
            /* In both engines: C and S store wide characters unless h is
             * given, c, s and [ only with l or w. */
            bool wideDest = upperType ? (sizes & SZ_SHORT) == 0 : (sizes & (SZ_LONG | SZ_WIDE)) != 0;
            char kind = (type == 'C') ? 'c' : (type == 'S') ? 's' : type;
            // Filled only for [, the one kind for which scan_chars looks at it.
            ScanSet<T> set;
            if (kind == '[') {
                f = build_scanset(f, &set);
                // f is null from here on. ARG_ERROR sets done, and the loop tests done before it
                // reads through f.
                if (f == nullptr) {
                    out = ARG_ERROR;
                    break;
                }
            }
            // Without a width %c takes one character, whereas %s and %[ run until a character does
            // not belong to the field.
            if (kind == 'c' && width == 0) {
                sc.widthLeft = 1;
            }
            StrDest dest = {nullptr, 0, wideDest, 0};
            if (!suppress) {
                dest.ptr = va_arg(ap, void *);
                unsigned int size = va_arg(ap, unsigned int);
                if (dest.ptr == nullptr) {
                    out = ARG_ERROR;
                    break;
                }
                // The limit is in elements, like the size. A size above it stops the scan with the
                // count so far and leaves the destination untouched.
                size_t limit = wideDest ? BND_MAX_WLEN : BND_MAX_LEN;
                /* Size 0: the zero would be written outside a destination that
                 * has no element, so nothing is stored. */
                if (size == 0 || size > limit) {
                    out = STOP;
                    break;
                }
                dest.size = size;
            }
            out = scan_chars<T>(&sc, kind, suppress ? nullptr : &dest, &set);
            break;
        }
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p': {
            void *ptr = nullptr;
            if (!suppress) {
                ptr = va_arg(ap, void *);
                if (ptr == nullptr) {
                    out = ARG_ERROR;
                    break;
                }
            }
            out = scan_integer<T>(&sc, type, sizes, ptr);
            break;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': {
            void *ptr = nullptr;
            if (!suppress) {
                ptr = va_arg(ap, void *);
                if (ptr == nullptr) {
                    out = ARG_ERROR;
                    break;
                }
            }
            out = scan_float<T>(&sc, sizes, ptr, &number);
            break;
        }
        case 'n': {
            if (suppress) {
                // Goes straight to the next format position, past the handling of out, which still
                // holds STOP.
                continue;
            }
            void *ptr = va_arg(ap, void *);
            if (ptr == nullptr) {
                out = ARG_ERROR;
                break;
            }
            // nread covers everything this call consumed, white space included and put-back
            // characters taken off.
            if (sizes & SZ_INT64) {
                *static_cast<long long *>(ptr) = sc.nread;
            } else if (sizes & SZ_SHORT) {
                *static_cast<short *>(ptr) = static_cast<short>(sc.nread);
            } else if (sizes & SZ_LONG) {
                *static_cast<long *>(ptr) = sc.nread;
            } else {
                *static_cast<int *>(ptr) = static_cast<int>(sc.nread);
            }
            continue; /* neither counted nor a match */
        }
        // %% arrives here too, after white space has been skipped. A differing character gives
        // k_arg_error, even if fields were assigned before, whereas a differing literal returns
        // the count.
        default: {
            /* %x for any other x: x must come next in the input. */
            int32_t c = sc.get();
            if (c < 0) {
                out = INPUT_END;
            } else if (c != type32) {
                sc.unget(c);
                out = ARG_ERROR;
            } else {
                out = OK_SKIPPED;
            }
            break;
        }
        }

        switch (out) {
        case OK_ASSIGNED:
            ++assigned;
            matched = true;
            break;
        case OK_SKIPPED:
            matched = true;
            break;
        case STOP:
            result = assigned;
            done = true;
            break;
        case INPUT_END:
            result = (assigned == 0 && !matched) ? k_input_end : assigned;
            done = true;
            break;
        case ARG_ERROR:
            result = k_arg_error;
            done = true;
            break;
        }
    }
    if (!done) {
        result = assigned;
    }
    va_end(ap);
    memset(&number, 0, sizeof(number)); /* no digits of the input stay on the stack */
    return result;
}

// Looks at no more than limit + 1 elements. A result of limit + 1 means no terminator was found
// within the limit, and the callers reject the text.
template <typename T>
size_t text_length(const T *s, size_t limit)
{
    size_t n = 0;
    while (n <= limit && s[n] != 0) {
        ++n;
    }
    return n;
}

int run_narrow(bnd_in_stream *in, const char *format, va_list args)
{
    int ret = bndchk_input_s(reinterpret_cast<void *>(in), format, args);
    return ret < 0 ? -1 : ret;
}

int run_wide(bnd_in_stream *in, const wchar_t *format, va_list args)
{
    int ret = bndchk_winput_s(reinterpret_cast<void *>(in), format, args);
    return ret < 0 ? -1 : ret;
}

} // namespace

// Zeroing leaves the operation table, the block and the put-back state empty. startPos becomes -1
// because 0 is a valid file position and would look like a first read already done.
void bnd_stream_init(bnd_in_stream *in, unsigned flags)
{
    memset(in, 0, sizeof(*in));
    in->flags = flags;
    in->startPos = -1;
}

// Runs the narrow engine on a prepared stream. stream_finish follows the scan whatever its result,
// since a failed scan too may have read ahead or allocated a block.
int bndchk_input_s(void *stream, const char *format, va_list args)
{
    bnd_in_stream *in = static_cast<bnd_in_stream *>(stream);
    int ret = scan_engine<char>(in, format, args);
    stream_finish(in, false);
    return ret;
}

int bndchk_winput_s(void *stream, const wchar_t *format, va_list args)
{
    bnd_in_stream *in = static_cast<bnd_in_stream *>(stream);
    int ret = scan_engine<wchar_t>(in, format, args);
    stream_finish(in, true);
    return ret;
}

// Returns -1 for a null pointer, an empty text or one longer than BND_MAX_LEN, before any argument
// is fetched. The text is read in place, and its length is fixed before the scan begins.
int vsscanf_s(const char *buffer, const char *format, va_list args)
{
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    size_t len = text_length(buffer, BND_MAX_LEN);
    /* A longer text does not fit the stream's int count of characters. */
    if (len == 0 || len > BND_MAX_LEN) {
        return -1;
    }
    bnd_in_stream in;
    bnd_stream_init(&in, BND_SRC_STRING);
    in.remaining = static_cast<int>(len);
    in.pos = buffer;
    return run_narrow(&in, format, args);
}

int sscanf_s(const char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vsscanf_s(buffer, format, args);
    va_end(args);
    return ret;
}

// Works like vsscanf_s, with the limit and remaining counted in wide characters.
int vswscanf_s(const wchar_t *buffer, const wchar_t *format, va_list args)
{
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    size_t len = text_length(buffer, BND_MAX_WLEN);
    if (len == 0 || len > BND_MAX_WLEN) {
        return -1;
    }
    bnd_in_stream in;
    bnd_stream_init(&in, BND_SRC_STRING);
    in.remaining = static_cast<int>(len);
    in.pos = reinterpret_cast<const char *>(buffer);
    return run_wide(&in, format, args);
}

int swscanf_s(const wchar_t *buffer, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vswscanf_s(buffer, format, args);
    va_end(args);
    return ret;
}
