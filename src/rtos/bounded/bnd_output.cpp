/*
 * Formatting engines of the bounded output functions: bndchk_output_s writes
 * narrow characters, bndchk_woutput_s wide (4-byte) characters. Both follow
 * the printf grammar  %[flags][width][.precision][size]type  and refuse %n.
 */
#include <cmath>
#include <cstring>

#include "rtos/bounded/bnd_internal.h"

namespace {

/* Conversion flags. */
enum : unsigned {
    FL_LEFT = 0x0001,     /* '-' */
    FL_SIGN = 0x0002,     /* '+' */
    FL_SPACE = 0x0004,    /* ' ' */
    FL_ALT = 0x0008,      /* '#' */
    FL_ZERO = 0x0010,     /* '0' */
    FL_SHORT = 0x0020,    /* h */
    FL_LONG = 0x0040,     /* l */
    FL_INT64 = 0x0080,    /* ll, I64 */
    FL_INT32 = 0x0100,    /* I32 */
    FL_PTRSIZE = 0x0200,  /* I, z before an integer type */
    FL_WIDE = 0x0400,     /* w */
};

/* Character classes and states of the format parser. */
enum CharClass { CL_OTHER, CL_PERCENT, CL_DOT, CL_STAR, CL_ZERO, CL_DIGIT, CL_FLAG, CL_SIZE, CL_TYPE };
enum State { ST_NORMAL, ST_PERCENT, ST_FLAG, ST_WIDTH, ST_DOT, ST_PRECIS, ST_SIZE, ST_TYPE, ST_INVALID };

/* Next state for [state][class]. ST_NORMAL from ST_PERCENT on '%' prints it. */
const unsigned char k_next_state[ST_SIZE + 1][CL_TYPE + 1] = {
    /*            OTHER       PERCENT     DOT         STAR        ZERO        DIGIT      FLAG      SIZE     TYPE */
    /* NORMAL */ {ST_NORMAL, ST_PERCENT, ST_NORMAL, ST_NORMAL, ST_NORMAL, ST_NORMAL, ST_NORMAL, ST_NORMAL, ST_NORMAL},
    /* PERCENT*/ {ST_INVALID, ST_NORMAL, ST_DOT, ST_WIDTH, ST_FLAG, ST_WIDTH, ST_FLAG, ST_SIZE, ST_TYPE},
    /* FLAG   */ {ST_INVALID, ST_INVALID, ST_DOT, ST_WIDTH, ST_FLAG, ST_WIDTH, ST_FLAG, ST_SIZE, ST_TYPE},
    /* WIDTH  */ {ST_INVALID, ST_INVALID, ST_DOT, ST_INVALID, ST_WIDTH, ST_WIDTH, ST_INVALID, ST_SIZE, ST_TYPE},
    /* DOT    */ {ST_INVALID, ST_INVALID, ST_INVALID, ST_PRECIS, ST_PRECIS, ST_PRECIS, ST_INVALID, ST_SIZE, ST_TYPE},
    /* PRECIS */ {ST_INVALID, ST_INVALID, ST_INVALID, ST_INVALID, ST_PRECIS, ST_PRECIS, ST_INVALID, ST_SIZE, ST_TYPE},
    /* SIZE   */ {ST_INVALID, ST_INVALID, ST_INVALID, ST_INVALID, ST_INVALID, ST_INVALID, ST_INVALID, ST_SIZE, ST_TYPE},
};

template <typename T>
CharClass classify(T ch)
{
    if (static_cast<uint32_t>(ch) > 0x7f) {
        return CL_OTHER;
    }
    switch (static_cast<char>(ch)) {
    case '%':
        return CL_PERCENT;
    case '.':
        return CL_DOT;
    case '*':
        return CL_STAR;
    case '0':
        return CL_ZERO;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return CL_DIGIT;
    case ' ': case '+': case '-': case '#':
        return CL_FLAG;
    case 'h': case 'l': case 'I': case 'z': case 'w': case 'L': case 'F': case 'N':
        return CL_SIZE;
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
    case 'c': case 'C': case 's': case 'S': case 'Z':
    case 'e': case 'E': case 'f': case 'g': case 'G':
        return CL_TYPE;
    default:
        return CL_OTHER;
    }
}

/* Integer digits, precision and floating-point limits. */
const int k_int_area = 512;
const int k_max_precision = 512;
const int k_flt_area = 512;
const int k_flt_area_precision = 163;
const int k_flt_digits = 349; /* digit buffer of the generator */
const int k_flt_extra = 349;  /* large area = precision + k_flt_extra */

const char k_null_text[] = "(null)";

/* ---------------------------------------------------------------------- */
/* Output                                                                  */

struct Sink {
    bnd_out_stream *stream;
    int written; /* characters written, -1 once the stream ran out */
};

template <typename T>
void put_char(Sink *sk, T ch)
{
    if (sk->written < 0) {
        return;
    }
    sk->stream->remaining -= static_cast<int>(sizeof(T));
    if (sk->stream->remaining < 0) {
        sk->written = -1;
        return;
    }
    memcpy(sk->stream->pos, &ch, sizeof(T));
    sk->stream->pos += sizeof(T);
    ++sk->written;
}

/* n characters at once: those that fit are written, then the stream is
 * marked as run out, as if they had been written one by one. */
template <typename T>
size_t reserve_block(Sink *sk, size_t n)
{
    if (sk->written < 0) {
        return 0;
    }
    size_t avail = static_cast<size_t>(sk->stream->remaining) / sizeof(T);
    return (n <= avail) ? n : avail;
}

template <typename T>
void commit_block(Sink *sk, size_t n, size_t taken)
{
    sk->stream->pos += taken * sizeof(T);
    sk->stream->remaining -= static_cast<int>(taken * sizeof(T));
    sk->written += static_cast<int>(taken);
    if (taken < n) {
        sk->stream->remaining -= static_cast<int>(sizeof(T));
        sk->written = -1;
    }
}

template <typename T>
void put_block(Sink *sk, const T *s, size_t n)
{
    if (sk->written < 0 || n == 0) {
        return;
    }
    size_t taken = reserve_block<T>(sk, n);
    memcpy(sk->stream->pos, s, taken * sizeof(T));
    commit_block<T>(sk, n, taken);
}

template <typename T>
void put_repeat(Sink *sk, T ch, long n)
{
    if (sk->written < 0 || n <= 0) {
        return;
    }
    size_t count = static_cast<size_t>(n);
    size_t taken = reserve_block<T>(sk, count);
    if (sizeof(T) == 1) {
        memset(sk->stream->pos, static_cast<int>(ch), taken);
    } else {
        for (size_t i = 0; i < taken; ++i) {
            memcpy(sk->stream->pos + i * sizeof(T), &ch, sizeof(T));
        }
    }
    commit_block<T>(sk, count, taken);
}

/* Narrow ASCII text into a stream of T. */
template <typename T>
void put_ascii(Sink *sk, const char *text, long n)
{
    for (long i = 0; i < n && sk->written >= 0; ++i) {
        put_char<T>(sk, static_cast<T>(static_cast<unsigned char>(text[i])));
    }
}

struct Spec {
    unsigned flags;
    long width;
    int precision; /* -1: none */
};

/* Padding around a character or string field: zeros before it with the 0
 * flag, spaces before it otherwise, spaces after it when left-justified. */
template <typename T>
void put_lead_pad(Sink *sk, const Spec &sp, long pad)
{
    if (!(sp.flags & FL_LEFT)) {
        put_repeat<T>(sk, static_cast<T>((sp.flags & FL_ZERO) ? '0' : ' '), pad);
    }
}

template <typename T>
void put_trail_pad(Sink *sk, const Spec &sp, long pad)
{
    if (sp.flags & FL_LEFT) {
        put_repeat<T>(sk, static_cast<T>(' '), pad);
    }
}

/* Emits prefix and body text (ASCII) with the padding of spec. */
template <typename T>
void put_padded(Sink *sk, const Spec &sp, const char *prefix, long prefixLen, const char *body, long bodyLen)
{
    long pad = sp.width - prefixLen - bodyLen;
    bool left = (sp.flags & FL_LEFT) != 0;
    bool zero = (sp.flags & FL_ZERO) != 0 && !left;
    if (!left && !zero) {
        put_repeat<T>(sk, static_cast<T>(' '), pad);
    }
    put_ascii<T>(sk, prefix, prefixLen);
    if (zero) {
        put_repeat<T>(sk, static_cast<T>('0'), pad);
    }
    put_ascii<T>(sk, body, bodyLen);
    if (left) {
        put_repeat<T>(sk, static_cast<T>(' '), pad);
    }
}

/* ---------------------------------------------------------------------- */
/* Integers                                                                */

template <typename T>
void format_integer(Sink *sk, Spec sp, T type, va_list *ap)
{
    bool isSigned = (type == 'd' || type == 'i');
    bool isPointer = (type == 'p');
    unsigned base = 10;
    if (type == 'o') {
        base = 8;
    } else if (type == 'x' || type == 'X' || isPointer) {
        base = 16;
    }
    const char *digitSet = (type == 'X') ? "0123456789ABCDEF" : "0123456789abcdef";

    uint64_t mag = 0;
    bool negative = false;
    if (isPointer) {
        mag = reinterpret_cast<uintptr_t>(va_arg(*ap, void *));
    } else if (isSigned) {
        int64_t v;
        if (sp.flags & FL_INT64) {
            v = va_arg(*ap, long long);
        } else if (sp.flags & FL_INT32) {
            v = va_arg(*ap, int);
        } else if (sp.flags & FL_PTRSIZE) {
            v = va_arg(*ap, intptr_t);
        } else if (sp.flags & FL_LONG) {
            v = va_arg(*ap, long);
        } else if (sp.flags & FL_SHORT) {
            v = static_cast<short>(va_arg(*ap, int));
        } else {
            v = va_arg(*ap, int);
        }
        negative = v < 0;
        mag = negative ? (0 - static_cast<uint64_t>(v)) : static_cast<uint64_t>(v);
    } else {
        if (sp.flags & FL_INT64) {
            mag = va_arg(*ap, unsigned long long);
        } else if (sp.flags & FL_INT32) {
            mag = va_arg(*ap, unsigned int);
        } else if (sp.flags & FL_PTRSIZE) {
            mag = va_arg(*ap, uintptr_t);
        } else if (sp.flags & FL_LONG) {
            mag = va_arg(*ap, unsigned long);
        } else if (sp.flags & FL_SHORT) {
            mag = static_cast<unsigned short>(va_arg(*ap, unsigned int));
        } else {
            mag = va_arg(*ap, unsigned int);
        }
    }

    int precision = sp.precision;
    if (precision < 0) {
        precision = (isPointer && mag == 0) ? 0 : 1;
    } else {
        sp.flags &= ~FL_ZERO;
        if (precision > k_max_precision) {
            precision = k_max_precision;
        }
    }
    if (isPointer) {
        sp.flags &= ~FL_ZERO;
    }

    /* Digits are built from the end of the work area backwards. */
    char area[k_int_area + 1];
    char *end = area + sizeof(area);
    char *p = end;
    const bool nonZero = mag != 0;
    while (mag != 0) {
        *--p = digitSet[mag % base];
        mag /= base;
    }
    while (end - p < precision) {
        *--p = '0';
    }
    if (base == 8 && (sp.flags & FL_ALT) && (p == end || *p != '0') && p > area) {
        *--p = '0';
    }

    char prefix[2];
    long prefixLen = 0;
    if (isSigned) {
        if (negative) {
            prefix[prefixLen++] = '-';
        } else if (sp.flags & FL_SIGN) {
            prefix[prefixLen++] = '+';
        } else if (sp.flags & FL_SPACE) {
            prefix[prefixLen++] = ' ';
        }
    } else if (nonZero && (isPointer || (base == 16 && (sp.flags & FL_ALT)))) {
        /* A non-zero hexadecimal value gets the 0x prefix, whatever its precision. */
        prefix[prefixLen++] = '0';
        prefix[prefixLen++] = (type == 'X') ? 'X' : 'x';
    }
    put_padded<T>(sk, sp, prefix, prefixLen, p, end - p);
}

/* ---------------------------------------------------------------------- */
/* Floating point                                                          */

/*
 * Decimal digits of value (>= 0) into buf (k_flt_digits + 2 bytes), rounded.
 * The exponent form returns ndigits significant digits; the fixed form
 * ndigits digits after the decimal point. *decpt receives the position of
 * the decimal point relative to the first digit.
 */
void flt_digits(double value, int ndigits, bool fixed, char *buf, int *decpt)
{
    if (ndigits < 0) {
        ndigits = 0;
    }
    if (ndigits > k_flt_digits - 2) {
        ndigits = k_flt_digits - 2;
    }
    int exp10 = 0;
    int n = 0;
    double ipart = 0.0;
    double frac = modf(value, &ipart);
    if (ipart != 0.0) {
        /* Integer part: repeated division by 10, least significant first. */
        char rev[k_flt_digits];
        int r = k_flt_digits;
        while (r > 0 && ipart != 0.0) {
            double f = modf(ipart / 10.0, &ipart);
            rev[--r] = static_cast<char>('0' + static_cast<int>((f + 0.03) * 10.0));
            ++exp10;
        }
        while (r < k_flt_digits) {
            buf[n++] = rev[r++];
        }
    } else if (frac > 0.0) {
        double scaled;
        while ((scaled = frac * 10.0) < 1.0) {
            frac = scaled;
            --exp10;
        }
    }
    *decpt = exp10;
    /* index of the rounding digit; in the fixed form it counts the integer
     * digits too, so it can lie past the digit buffer */
    int last = ndigits + (fixed ? exp10 : 0);
    if (last < 0) {
        buf[0] = '\0';
        return;
    }
    while (n <= last && n < k_flt_digits) {
        double d;
        frac = modf(frac * 10.0, &d);
        buf[n++] = static_cast<char>('0' + static_cast<int>(d));
    }
    if (last >= k_flt_digits) {
        /* Rounding there would write past the digit buffer: the digits stay as
         * generated, unrounded. */
        buf[k_flt_digits - 1] = '\0';
        return;
    }
    int p = last;
    buf[p] = static_cast<char>(buf[p] + 5);
    while (buf[p] > '9') {
        buf[p] = '0';
        if (p > 0) {
            --p;
            buf[p] = static_cast<char>(buf[p] + 1);
        } else {
            buf[0] = '1';
            ++*decpt;
            if (fixed) {
                ++last; /* one more digit before the point */
            }
        }
    }
    buf[last] = '\0';
}

/* Text buffer that refuses to overflow; on overflow the area is cleared. */
struct TextBuf {
    char *buf;
    int size;
    int len;
    bool overflow;
};

void tb_put(TextBuf *tb, char ch)
{
    if (tb->len + 1 >= tb->size) {
        tb->overflow = true;
        return;
    }
    tb->buf[tb->len++] = ch;
}

char digit_at(const char *digits, int len, int i)
{
    return (i >= 0 && i < len) ? digits[i] : '0';
}

void put_exponent_form(TextBuf *tb, double value, int precision, bool upper, bool alt)
{
    char digits[k_flt_digits + 2];
    int decpt = 0;
    flt_digits(value, precision + 1, false, digits, &decpt);
    int len = static_cast<int>(strlen(digits));
    tb_put(tb, digit_at(digits, len, 0));
    if (precision > 0 || alt) {
        tb_put(tb, '.');
    }
    for (int i = 1; i <= precision; ++i) {
        tb_put(tb, digit_at(digits, len, i));
    }
    int exponent = (value == 0.0) ? 0 : decpt - 1;
    tb_put(tb, upper ? 'E' : 'e');
    tb_put(tb, exponent < 0 ? '-' : '+');
    if (exponent < 0) {
        exponent = -exponent;
    }
    if (exponent >= 100) {
        tb_put(tb, static_cast<char>('0' + exponent / 100));
        exponent %= 100;
    }
    tb_put(tb, static_cast<char>('0' + exponent / 10));
    tb_put(tb, static_cast<char>('0' + exponent % 10));
}

void put_fixed_form(TextBuf *tb, double value, int precision, bool alt)
{
    char digits[k_flt_digits + 2];
    int decpt = 0;
    flt_digits(value, precision, true, digits, &decpt);
    int len = static_cast<int>(strlen(digits));
    if (decpt <= 0 || len == 0) {
        tb_put(tb, '0');
    }
    for (int i = 0; i < decpt && len > 0; ++i) {
        tb_put(tb, digit_at(digits, len, i));
    }
    if (precision > 0 || alt) {
        tb_put(tb, '.');
    }
    for (int k = 0; k < precision; ++k) {
        tb_put(tb, digit_at(digits, len, decpt + k));
    }
}

/* Removes trailing zeros after the point, then a trailing point, from the
 * mantissa that ends at tb->len - tail. */
void strip_fraction(TextBuf *tb, int tail)
{
    int end = tb->len - tail;
    bool hasPoint = false;
    for (int i = 0; i < end; ++i) {
        if (tb->buf[i] == '.') {
            hasPoint = true;
        }
    }
    if (!hasPoint) {
        return;
    }
    int cut = end;
    while (cut > 0 && tb->buf[cut - 1] == '0') {
        --cut;
    }
    if (cut > 0 && tb->buf[cut - 1] == '.') {
        --cut;
    }
    util_memmove(tb->buf + cut, tb->buf + end, static_cast<size_t>(tail));
    tb->len = cut + tail;
}

/*
 * Formats value (>= 0, finite) as type e, E, f, g or G with precision into
 * area; the text is terminated, or the area cleared when it does not fit.
 */
void cfltcvt(double value, char *area, int areaSize, char type, int precision, bool alt)
{
    TextBuf tb = {area, areaSize, 0, false};
    bool upper = (type == 'E' || type == 'G');
    if (type == 'e' || type == 'E') {
        put_exponent_form(&tb, value, precision, upper, alt);
    } else if (type == 'f') {
        put_fixed_form(&tb, value, precision, alt);
    } else {
        char digits[k_flt_digits + 2];
        int decpt = 0;
        flt_digits(value, precision, false, digits, &decpt);
        if (value == 0.0) {
            decpt = 1; /* zero has the exponent 0, as in its e form */
        }
        int x = decpt - 1;
        if (x < -4 || x >= precision) {
            put_exponent_form(&tb, value, precision - 1, upper, alt);
            if (!alt) {
                int tail = 0;
                while (tail < tb.len && tb.buf[tb.len - 1 - tail] != 'e' && tb.buf[tb.len - 1 - tail] != 'E') {
                    ++tail;
                }
                strip_fraction(&tb, tail + 1);
            }
        } else {
            put_fixed_form(&tb, value, precision - decpt, alt);
            if (!alt) {
                strip_fraction(&tb, 0);
            }
        }
    }
    if (tb.overflow) {
        memset(area, 0, static_cast<size_t>(areaSize));
        return;
    }
    area[tb.len] = '\0';
}

template <typename T>
void format_float(Sink *sk, Spec sp, T type, va_list *ap)
{
    double value = va_arg(*ap, double);
    char sign[1];
    long signLen = 0;
    if (std::signbit(value)) {
        sign[signLen++] = '-';
        value = -value;
    } else if (sp.flags & FL_SIGN) {
        sign[signLen++] = '+';
    } else if (sp.flags & FL_SPACE) {
        sign[signLen++] = ' ';
    }
    bool upper = (type == 'E' || type == 'G');
    /* The digit generator has no digits for these: it would divide an infinity
     * by 10 until its buffer is full of zeros, and take digits of a NaN as
     * (int)NaN. Both print as text. */
    if (std::isinf(value) || std::isnan(value)) {
        sp.flags &= ~FL_ZERO;
        const char *text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        put_padded<T>(sk, sp, sign, signLen, text, 3);
        return;
    }

    int precision = (sp.precision < 0) ? 6 : sp.precision;
    if ((type == 'g' || type == 'G') && precision == 0) {
        precision = 1;
    }
    if (precision > k_max_precision) {
        precision = k_max_precision;
    }
    /* Sized for the largest precision, so no precision needs the heap. */
    char area[k_max_precision + k_flt_extra];
    int areaSize = (precision > k_flt_area_precision) ? precision + k_flt_extra : k_flt_area;
    cfltcvt(value, area, areaSize, static_cast<char>(type), precision, (sp.flags & FL_ALT) != 0);
    put_padded<T>(sk, sp, sign, signLen, area, static_cast<long>(strlen(area)));
}

/* ---------------------------------------------------------------------- */
/* Characters and strings                                                  */

/* Narrow form of one wide character (up to 16 bytes) in the current
 * locale; the byte count, or -1 when it has none. */
int convert_char(char *out, wchar_t wc)
{
    return bnd_wctomb(out, wc);
}

inline size_t text_length(const char *s, size_t limit)
{
    if (limit == SIZE_MAX) {
        return strlen(s);
    }
    const void *z = memchr(s, 0, limit);
    return (z == nullptr) ? limit : static_cast<size_t>(static_cast<const char *>(z) - s);
}

inline size_t text_length(const wchar_t *s, size_t limit)
{
    size_t n = 0;
    while (n < limit && s[n] != 0) {
        ++n;
    }
    return n;
}

/*
 * Wide text into narrow output (T char) or narrow multibyte text into wide
 * output (T wchar_t), up to the terminator and at most limit source characters
 * (counted: exactly count elements). Measures when sk is NULL. Returns the
 * number of output characters, or -1 when a character cannot be converted.
 */
template <typename T>
long convert_text(Sink *sk, const void *src, bool counted, size_t count, size_t limit)
{
    long produced = 0;
    if (sizeof(T) == 1) {
        const wchar_t *s = static_cast<const wchar_t *>(src);
        char mb[16];
        size_t end = counted ? count : limit;
        for (size_t i = 0; i < end && (counted || s[i] != 0); ++i) {
            int n = convert_char(mb, s[i]);
            if (n < 0) {
                return -1;
            }
            for (int k = 0; k < n && sk != nullptr; ++k) {
                put_char<T>(sk, static_cast<T>(mb[k]));
            }
            produced += n;
        }
        return produced;
    }
    const char *s = static_cast<const char *>(src);
    size_t pos = 0;
    for (size_t taken = 0; taken < limit; ++taken) {
        if (counted ? (pos >= count) : (s[pos] == 0)) {
            break;
        }
        wchar_t wc = 0;
        int n = bnd_mbtowc(&wc, s + pos, counted ? count - pos : 16);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            n = 1; /* an embedded zero of a counted string */
        }
        if (sk != nullptr) {
            put_char<T>(sk, static_cast<T>(wc));
        }
        pos += static_cast<size_t>(n);
        ++produced;
    }
    return produced;
}

/*
 * A string field: the text at src (wide characters when srcWide), taken up
 * to its terminator and at most precision characters, or exactly count
 * elements when counted. Returns false when a character cannot be converted.
 */
template <typename T>
bool format_string(Sink *sk, const Spec &sp, const void *src, bool srcWide, bool counted, size_t count)
{
    bool outWide = sizeof(T) == sizeof(wchar_t);
    size_t limit = counted ? SIZE_MAX : (sp.precision >= 0 ? static_cast<size_t>(sp.precision) : SIZE_MAX);
    long len;
    if (srcWide == outWide) {
        len = static_cast<long>(counted ? count : text_length(static_cast<const T *>(src), limit));
    } else {
        len = convert_text<T>(nullptr, src, counted, count, limit);
        if (len < 0) {
            return false;
        }
    }
    long pad = sp.width - len;
    put_lead_pad<T>(sk, sp, pad);
    if (srcWide == outWide) {
        put_block<T>(sk, static_cast<const T *>(src), static_cast<size_t>(len));
    } else {
        (void)convert_text<T>(sk, src, counted, count, limit);
    }
    put_trail_pad<T>(sk, sp, pad);
    return true;
}

/* One character argument. Unconvertible characters print nothing at all. */
template <typename T>
void format_char(Sink *sk, const Spec &sp, bool argWide, va_list *ap)
{
    bool outWide = sizeof(T) == sizeof(wchar_t);
    T out[16];
    int n = 0;
    if (argWide) {
        wchar_t wc = static_cast<wchar_t>(va_arg(*ap, unsigned int));
        if (outWide) {
            out[n++] = static_cast<T>(wc);
        } else {
            char mb[16];
            int len = convert_char(mb, wc);
            if (len < 0) {
                return;
            }
            for (int k = 0; k < len; ++k) {
                out[n++] = static_cast<T>(mb[k]);
            }
        }
    } else {
        char ch = static_cast<char>(va_arg(*ap, int));
        if (outWide) {
            wchar_t wc = 0;
            if (bnd_mbtowc(&wc, &ch, 1) < 0) {
                return;
            }
            out[n++] = static_cast<T>(wc);
        } else {
            out[n++] = static_cast<T>(ch);
        }
    }
    long pad = sp.width - n;
    put_lead_pad<T>(sk, sp, pad);
    for (int k = 0; k < n; ++k) {
        put_char<T>(sk, out[k]);
    }
    put_trail_pad<T>(sk, sp, pad);
}

/* Counted string record of the %Z conversion. */
struct counted_string {
    uint16_t length;        /* bytes */
    uint16_t maximumLength; /* bytes */
    void *buffer;
};

/* ---------------------------------------------------------------------- */
/* Engine                                                                  */

template <typename T>
bool is_int_type(T ch)
{
    return ch == 'd' || ch == 'i' || ch == 'o' || ch == 'u' || ch == 'x' || ch == 'X';
}

template <typename T>
int run_engine(bnd_out_stream *stream, const T *format, va_list args)
{
    if (format == nullptr) {
        return 0;
    }
    va_list ap;
    va_copy(ap, args);
    Sink sk = {stream, 0};
    bool outWide = sizeof(T) == sizeof(wchar_t);
    State state = ST_NORMAL;
    Spec sp = {0, 0, -1};
    bool widthStar = false;
    bool precStar = false;
    bool failed = false;
    const T *f = format;

    while (*f != 0 && sk.written >= 0 && !failed) {
        if (state == ST_NORMAL && *f != '%') {
            /* ordinary text up to the next conversion */
            const T *end = f;
            while (*end != 0 && *end != '%') {
                ++end;
            }
            put_block<T>(&sk, f, static_cast<size_t>(end - f));
            f = end;
            continue;
        }
        T ch = *f++;
        CharClass cl = classify(ch);
        State next = static_cast<State>(k_next_state[state][cl]);
        /* digits may not follow a '*' width or precision */
        if (((state == ST_WIDTH && widthStar) || (state == ST_PRECIS && precStar)) &&
            (cl == CL_DIGIT || cl == CL_ZERO)) {
            next = ST_INVALID;
        }
        if (next == ST_INVALID) {
            failed = true;
            break;
        }
        state = next;
        switch (state) {
        case ST_NORMAL:
            put_char<T>(&sk, ch); /* ordinary text, or the second % of %% */
            break;
        case ST_PERCENT:
            sp.flags = 0;
            sp.width = 0;
            sp.precision = -1;
            widthStar = false;
            precStar = false;
            break;
        case ST_FLAG:
            switch (static_cast<char>(ch)) {
            case '-':
                sp.flags |= FL_LEFT;
                break;
            case '+':
                sp.flags |= FL_SIGN;
                break;
            case ' ':
                sp.flags |= FL_SPACE;
                break;
            case '#':
                sp.flags |= FL_ALT;
                break;
            default:
                sp.flags |= FL_ZERO;
                break;
            }
            break;
        case ST_WIDTH:
            if (cl == CL_STAR) {
                int w = va_arg(ap, int);
                widthStar = true;
                if (w < 0) {
                    sp.flags |= FL_LEFT;
                    /* -INT32_MIN does not fit the 32-bit long of the firmware build */
                    sp.width = (w == INT32_MIN) ? 0x7fffffffL : -static_cast<long>(w);
                } else {
                    sp.width = w;
                }
            } else {
                bnd_add_format_digit(&sp.width, static_cast<int>(ch - '0'));
            }
            break;
        case ST_DOT:
            sp.precision = 0;
            break;
        case ST_PRECIS:
            if (cl == CL_STAR) {
                int p = va_arg(ap, int);
                sp.precision = (p < 0) ? -1 : p;
                precStar = true;
            } else {
                bnd_add_format_digit(&sp.precision, static_cast<int>(ch - '0'));
            }
            break;
        case ST_SIZE:
            switch (static_cast<char>(ch)) {
            case 'h':
                sp.flags |= FL_SHORT;
                break;
            case 'l':
                if (*f == 'l') {
                    ++f;
                    sp.flags |= FL_INT64;
                } else {
                    sp.flags |= FL_LONG;
                }
                break;
            case 'I':
                if (f[0] == '6' && f[1] == '4') {
                    f += 2;
                    sp.flags |= FL_INT64;
                } else if (f[0] == '3' && f[1] == '2') {
                    f += 2;
                    sp.flags &= ~(FL_INT64 | FL_LONG);
                    sp.flags |= FL_INT32;
                } else if (is_int_type(*f)) {
                    sp.flags |= FL_PTRSIZE;
                } else {
                    put_char<T>(&sk, ch); /* not a size: ordinary text */
                    state = ST_NORMAL;
                }
                break;
            case 'z':
                if (is_int_type(*f)) {
                    sp.flags |= FL_PTRSIZE;
                } else {
                    put_char<T>(&sk, ch);
                    state = ST_NORMAL;
                }
                break;
            case 'w':
                sp.flags |= FL_WIDE;
                break;
            default: /* L, F, N */
                break;
            }
            break;
        case ST_TYPE: {
            char type = static_cast<char>(ch);
            bool hasL = (sp.flags & (FL_LONG | FL_WIDE)) != 0;
            bool hasH = (sp.flags & FL_SHORT) != 0;
            switch (type) {
            case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
                format_integer<T>(&sk, sp, ch, &ap);
                break;
            case 'e': case 'E': case 'f': case 'g': case 'G':
                format_float<T>(&sk, sp, ch, &ap);
                break;
            case 'c': case 'C': case 's': case 'S': {
                bool upperType = (type == 'C' || type == 'S');
                bool argWide;
                if (outWide) {
                    argWide = upperType ? hasL : !hasH;
                } else {
                    argWide = upperType ? !hasH : hasL;
                }
                if (type == 'c' || type == 'C') {
                    format_char<T>(&sk, sp, argWide, &ap);
                    break;
                }
                const void *s = va_arg(ap, const void *);
                bool ok;
                if (s == nullptr) {
                    ok = format_string<T>(&sk, sp, k_null_text, false, false, 0);
                } else {
                    ok = format_string<T>(&sk, sp, s, argWide, false, 0);
                }
                if (!ok) {
                    failed = true;
                }
                break;
            }
            case 'Z': {
                const counted_string *cs = va_arg(ap, const counted_string *);
                bool ok;
                if (cs == nullptr || cs->buffer == nullptr) {
                    ok = format_string<T>(&sk, sp, k_null_text, false, false, 0);
                } else if (sp.flags & FL_WIDE) {
                    ok = format_string<T>(&sk, sp, cs->buffer, true, true, cs->length / sizeof(wchar_t));
                } else {
                    ok = format_string<T>(&sk, sp, cs->buffer, false, true, cs->length);
                }
                if (!ok) {
                    failed = true;
                }
                break;
            }
            default:
                failed = true;
                break;
            }
            state = ST_NORMAL;
            break;
        }
        default:
            break;
        }
    }
    va_end(ap);
    if (failed || (state != ST_NORMAL && sk.written >= 0)) {
        return -1;
    }
    return sk.written;
}

} // namespace

int bndchk_output_s(bnd_out_stream *stream, const char *format, va_list args)
{
    return run_engine<char>(stream, format, args);
}

int bndchk_woutput_s(bnd_out_stream *stream, const wchar_t *format, va_list args)
{
    return run_engine<wchar_t>(stream, format, args);
}
