// The formatting engine osVsnprintf with its own integer and floating-point
// conversion. Pure code: everything lives on the caller's stack, so it runs in
// tasks, software and hardware interrupts at once.
#include "rtos/krx_print.h"

#include <cmath>
#include <cstring>

// Directive flags.
#define PF_LONG      0x01u   // "l" (and "D", "O", "U"); integers stay 32-bit
#define PF_LDOUBLE   0x02u   // "L": accepted, no effect
#define PF_SHORT     0x04u   // "h"
#define PF_ALT       0x08u   // "#"
#define PF_LADJUST   0x10u   // "-"
#define PF_ZEROPAD   0x20u   // "0"
#define PF_HEXPREFIX 0x40u   // "0x"/"0X" pending

// Floating point: at most 39 fraction digits are produced, the rest of a
// larger precision is appended as zeros; the default precision is 7.
#define FLT_MAXFRACT 39
#define FLT_DEFPREC  7
// Conversion area: one spare byte in front for a rounding carry, up to 309
// integer digits (the largest double), the point and 39 fraction digits.
// Exponent forms need far less.
#define FLT_MAX_INT_DIGITS 309
#define FLT_AREA_SIZE (1 + FLT_MAX_INT_DIGITS + 1 + FLT_MAXFRACT + 2)

// Integer digits of a 32-bit value in octal (11) and a leading "0".
#define INT_AREA_SIZE 16

static const char s_acLowerDigits[] = "0123456789abcdef";
static const char s_acUpperDigits[] = "0123456789ABCDEF";

// ---- output with optional bound ----------------------------------------------------
struct PrintOut {
    char *buf;
    uint32_t pos;
    uint32_t left;      // units of the size still free (bounded only)
    bool bounded;
    bool cut;           // a character was due with no unit left
};

static inline void osPrintPut(PrintOut *out, char c)
{
    if (out->cut) {
        return;
    }
    if (out->bounded) {
        if (out->left == 0) {
            out->cut = true;
            return;
        }
        out->left--;
    }
    out->buf[out->pos++] = c;
}

static void osPrintRepeat(PrintOut *out, char c, int64_t n)
{
    while (n-- > 0 && !out->cut) {
        osPrintPut(out, c);
    }
}

static void osPrintText(PrintOut *out, const char *s, int32_t n)
{
    for (int32_t i = 0; i < n && !out->cut; i++) {
        osPrintPut(out, s[i]);
    }
}

// ---- floating-point conversion ---------------------------------------------------------
static inline char Talmor_todigit(double d)
{
    int v = (int)d;
    if (v < 0) {
        v = 0;
    } else if (v > 9) {
        v = 9;
    }
    return (char)('0' + v);
}

static bool Talmor_isinf(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (bits & 0x000fffffffffffffull) == 0;
}

static bool Talmor_isnan(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (bits & 0x000fffffffffffffull) != 0;
}

// Rounds the digits from start to end (the last written character) by the
// next digit: the integer part of fract x 10, or ch when fract is 0. A carry
// out of the first digit raises the exponent (exponent form, exp given) or
// writes "1" into the byte in front of start (returned as the new start).
// A negative value that rounds down to all zeros loses its sign.
static char *Talmor_round(double fract, int *exp, char *start, char *end, char ch, char *signp)
{
    double tmp;
    if (fract != 0.0) {
        (void)modf(fract * 10, &tmp);
    } else {
        tmp = (double)(ch - '0');
    }
    if (tmp > 4) {
        for (;; --end) {
            if (*end == '.') {
                --end;
            }
            if (++*end <= '9') {
                break;
            }
            *end = '0';
            if (end == start) {
                if (exp != nullptr) {
                    *end = '1';
                    ++*exp;
                } else {
                    *--end = '1';
                    --start;
                }
                break;
            }
        }
    } else if (*signp == '-') {
        for (;; --end) {
            if (*end == '.') {
                --end;
            }
            if (*end != '0') {
                break;
            }
            if (end == start) {
                *signp = 0;
                break;
            }
        }
    }
    return start;
}

// Appends the exponent: the letter, its sign and at least two digits.
static char *Talmor_exponent(char *p, int exp, char fmtch)
{
    *p++ = fmtch;
    if (exp < 0) {
        exp = -exp;
        *p++ = '-';
    } else {
        *p++ = '+';
    }
    if (exp > 9) {
        char digits[8];
        char *t = digits + sizeof(digits);
        do {
            *--t = (char)('0' + exp % 10);
        } while ((exp /= 10) > 9);
        *--t = (char)('0' + exp);
        while (t < digits + sizeof(digits)) {
            *p++ = *t++;
        }
    } else {
        *p++ = '0';
        *p++ = (char)('0' + exp);
    }
    return p;
}

// Fraction digits of the "f" and "e" layouts: up to prec digits of fract at
// t, rounded by what is left of the fraction, then zeros up to prec digits.
// exp is the exponent a carry out of the first digit raises (exponent form)
// or null ("f" layout: the carry goes into the spare byte, *startp moves).
// Returns the position after the last digit.
static char *Talmor_fraction(double fract, int prec, int *exp, char **startp, char *t, char *signp)
{
    double tmp;
    if (fract != 0.0) {
        if (prec != 0) {
            do {
                fract = modf(fract * 10, &tmp);
                *t++ = Talmor_todigit(tmp);
            } while (--prec != 0 && fract != 0.0);
        }
        if (fract != 0.0) {
            *startp = Talmor_round(fract, exp, *startp, t - 1, 0, signp);
        }
    }
    while (prec-- > 0) {
        *t++ = '0';
    }
    return t;
}

// Converts a non-negative finite number in the layout of fmtch ("e", "E",
// "f", "g", "G") with prec (0 to 39) into area. *signp is "-" for a negative
// value and may be cleared when the result shows only zeros. Returns the
// length; *text points at the first character and *expLen is the length of
// the exponent at the end (0 for the "f" layout).
static int Talmor_cvt(double number, int prec, uint32_t flags, char *signp, char fmtch, char *area,
                      char **text, int *expLen)
{
    char *const endp = area + FLT_AREA_SIZE;
    double integer;
    double tmp;
    double fract = modf(number, &integer);
    char *startp = area + 1;       // area[0] is kept free for a rounding carry
    char *t = startp;
    char *p = endp - 1;
    int expcnt = 0;
    bool gformat = false;

    area[0] = 0;
    *expLen = 0;
    // Integer digits, produced backwards at the end of the area; the 0.01
    // absorbs the representation error of integer / 10.
    while (integer != 0.0 && expcnt < FLT_MAX_INT_DIGITS) {
        tmp = modf(integer / 10, &integer);
        *p-- = Talmor_todigit((tmp + .01) * 10);
        ++expcnt;
    }
    // The integer digits are p[1] .. endp[-1].

    switch (fmtch) {
    case 'f':
        if (expcnt != 0) {
            while (++p < endp) {
                *t++ = *p;
            }
        } else {
            *t++ = '0';
        }
        if (prec != 0 || (flags & PF_ALT)) {
            *t++ = '.';
        }
        t = Talmor_fraction(fract, prec, nullptr, &startp, t, signp);
        break;

    case 'g':
    case 'G':
        if (prec == 0) {
            prec = 1;
        }
        if (expcnt > prec || (expcnt == 0 && fract < .0001)) {
            // Exponent form: the digit in front of the point counts as one of
            // the significant digits.
            --prec;
            fmtch = (char)(fmtch - 2);
            gformat = true;
        } else {
            bool dotrim;
            if (expcnt != 0) {
                while (++p < endp) {
                    *t++ = *p;
                    --prec;
                }
            } else {
                *t++ = '0';
            }
            if (prec != 0 || (flags & PF_ALT)) {
                dotrim = true;
                *t++ = '.';
            } else {
                dotrim = false;
            }
            if (fract != 0.0) {
                if (prec != 0) {
                    // Without an integer part the leading zeros of the
                    // fraction are not significant digits.
                    do {
                        fract = modf(fract * 10, &tmp);
                        *t++ = Talmor_todigit(tmp);
                    } while (expcnt == 0 && tmp == 0.0);
                    while (--prec != 0 && fract != 0.0) {
                        fract = modf(fract * 10, &tmp);
                        *t++ = Talmor_todigit(tmp);
                    }
                }
                if (fract != 0.0) {
                    startp = Talmor_round(fract, nullptr, startp, t - 1, 0, signp);
                }
            }
            if (flags & PF_ALT) {
                while (prec-- > 0) {
                    *t++ = '0';
                }
            } else if (dotrim) {
                while (t > startp && *--t == '0') {
                }
                if (*t != '.') {
                    ++t;
                }
            }
            break;
        }
        [[fallthrough]];
    case 'e':
    case 'E':
        if (expcnt != 0) {
            char *digit = p + 1;     // next unused integer digit
            *t++ = *digit++;
            if (prec != 0 || (flags & PF_ALT)) {
                *t++ = '.';
            }
            while (prec != 0 && digit < endp) {
                *t++ = *digit++;
                --prec;
            }
            // Precision used up inside the integer part: round with the next
            // integer digit and ignore the fraction.
            if (prec == 0 && digit < endp) {
                fract = 0;
                startp = Talmor_round(0, &expcnt, startp, t - 1, *digit, signp);
            }
            --expcnt;
        } else if (fract != 0.0) {
            // First non-zero fraction digit in front of the point.
            for (expcnt = -1;; --expcnt) {
                fract = modf(fract * 10, &tmp);
                if (tmp != 0.0) {
                    break;
                }
            }
            *t++ = Talmor_todigit(tmp);
            if (prec != 0 || (flags & PF_ALT)) {
                *t++ = '.';
            }
        } else {
            *t++ = '0';
            if (prec != 0 || (flags & PF_ALT)) {
                *t++ = '.';
            }
        }
        t = Talmor_fraction(fract, prec, &expcnt, &startp, t, signp);
        if (gformat && !(flags & PF_ALT)) {
            while (t > startp && *--t == '0') {
            }
            if (*t == '.') {
                --t;
            }
            ++t;
        }
        {
            char *mantEnd = t;
            t = Talmor_exponent(t, expcnt, fmtch);
            *expLen = (int)(t - mantEnd);
        }
        break;

    default:
        break;
    }
    *text = startp;
    return (int)(t - startp);
}

// ---- the engine ------------------------------------------------------------------------------
// Reads decimal digits at *pp (bit-7 bytes end the number); a number past
// 31 bits would overflow, so it stays at the largest instead.
static int32_t osPrintReadNum(const uint8_t **pp)
{
    const uint8_t *p = *pp;
    int32_t n = 0;
    while (*p >= '0' && *p <= '9') {
        int32_t d = *p - '0';
        n = n > (0x7fffffff - d) / 10 ? 0x7fffffff : n * 10 + d;
        p++;
    }
    *pp = p;
    return n;
}

static inline int32_t osPrintMagnitude(int32_t v)
{
    // Negated in unsigned arithmetic: the most negative value has no positive
    // twin and stays as it is (a width that pads nothing).
    return (int32_t)(0u - (uint32_t)v);
}

int32_t osVsnprintf(char *buf, uint32_t size, const char *fmt, va_list ap, uint8_t bounded)
{
    if (buf == nullptr || fmt == nullptr) {
        return -1;
    }
    PrintOut out = {buf, 0, size, bounded != 0, false};
    const uint8_t *f = reinterpret_cast<const uint8_t *>(fmt);
    char intArea[INT_AREA_SIZE];
    char fltArea[FLT_AREA_SIZE];

    while (!out.cut) {
        uint8_t c = *f++;
        if (c == 0) {
            break;
        }
        if (c != '%') {
            osPrintPut(&out, (char)c);
            continue;
        }

        uint32_t flags = 0;
        char sign = 0;
        int32_t width = 0;
        int32_t prec = -1;
        int32_t fpprec = 0;          // trailing zeros of a floating conversion
        int32_t dprec = 0;           // precision that pads an integer or a character with zeros
        const char *text = nullptr;
        int32_t size2 = 0;            // characters of text
        int32_t expLen = 0;           // exponent at the end of a floating text
        uint32_t uval = 0;
        uint32_t base = 10;
        const char *digits = s_acLowerDigits;
        bool isInt = false;
        bool done = false;            // directive finished (or format ended)
        bool fmtEnd = false;

        while (!done) {
            c = *f++;
            switch (c) {
            case ' ':
                if (sign == 0) {
                    sign = ' ';
                }
                break;
            case '+':
                sign = '+';
                break;
            case '-':
                flags |= PF_LADJUST;
                break;
            case '0':
                flags |= PF_ZEROPAD;
                break;
            case '#':
                flags |= PF_ALT;
                break;
            case '*': {
                int32_t w = va_arg(ap, int32_t);
                if (w < 0) {
                    flags |= PF_LADJUST;
                    w = osPrintMagnitude(w);
                }
                width = w;
                break;
            }
            case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                --f;
                width = osPrintReadNum(&f);
                break;
            case '.':
                if (*f == '*') {
                    f++;
                    int32_t p = va_arg(ap, int32_t);
                    prec = p < 0 ? -1 : p;
                } else {
                    prec = osPrintReadNum(&f);
                }
                break;
            case 'h':
                flags |= PF_SHORT;
                break;
            case 'l':
                flags |= PF_LONG;
                break;
            case 'L':
                flags |= PF_LDOUBLE;
                break;

            case 'D':
                flags |= PF_LONG;
                [[fallthrough]];
            case 'd':
            case 'i': {
                int32_t v = va_arg(ap, int32_t);
                if ((flags & PF_SHORT) && !(flags & PF_LONG)) {
                    v = (int16_t)v;
                }
                uval = (uint32_t)v;
                if (v < 0) {
                    uval = 0u - uval;
                    sign = '-';
                }
                base = 10;
                isInt = true;
                done = true;
                break;
            }
            case 'O':
            case 'U':
                flags |= PF_LONG;
                [[fallthrough]];
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                uval = va_arg(ap, uint32_t);
                if ((flags & PF_SHORT) && !(flags & PF_LONG)) {
                    uval = (uint16_t)uval;
                }
                base = (c == 'o' || c == 'O') ? 8u : (c == 'u' || c == 'U') ? 10u : 16u;
                if (c == 'X') {
                    digits = s_acUpperDigits;
                }
                if (base == 16 && (flags & PF_ALT) && uval != 0) {
                    flags |= PF_HEXPREFIX;
                }
                sign = 0;
                isInt = true;
                done = true;
                break;
            case 'p':
                uval = va_arg(ap, uint32_t);
                base = 16;
                flags &= ~PF_ALT;
                isInt = true;
                done = true;
                break;
            case 'c':
                intArea[0] = (char)(va_arg(ap, int32_t) & 0xff);
                text = intArea;
                size2 = 1;
                dprec = prec;
                done = true;
                break;
            case 's': {
                const char *s = va_arg(ap, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                if (prec >= 0) {
                    const void *nul = memchr(s, 0, (size_t)prec);
                    size2 = nul != nullptr ? (int32_t)(static_cast<const char *>(nul) - s) : prec;
                } else {
                    size2 = (int32_t)strlen(s);
                }
                text = s;
                sign = 0;
                done = true;
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G': {
                double d = va_arg(ap, double);
                if (prec > FLT_MAXFRACT) {
                    if ((c != 'g' && c != 'G') || (flags & PF_ALT)) {
                        fpprec = prec - FLT_MAXFRACT;
                    }
                    prec = FLT_MAXFRACT;
                } else if (prec == -1) {
                    prec = FLT_DEFPREC;
                }
                char softsign = 0;
                if (d < 0) {
                    softsign = '-';
                    d = -d;
                }
                if (Talmor_isinf(d)) {
                    text = "Inf";
                    size2 = 3;
                    fpprec = 0;
                } else if (Talmor_isnan(d)) {
                    text = "NaN";
                    size2 = 3;
                    fpprec = 0;
                    softsign = 0;
                } else {
                    char *start = nullptr;
                    int el = 0;
                    size2 = Talmor_cvt(d, prec, flags, &softsign, (char)c, fltArea, &start, &el);
                    text = start;
                    expLen = el;
                }
                if (softsign != 0) {
                    sign = '-';
                }
                done = true;
                break;
            }
            case 0:
                // "%" at the very end (or an unfinished directive) ends the output.
                fmtEnd = true;
                done = true;
                break;
            default:
                // Anything else, "%" included, stands for itself.
                osPrintPut(&out, (char)c);
                done = true;
                break;
            }
        }
        if (fmtEnd) {
            break;
        }
        if (text == nullptr && !isInt) {
            continue;    // an ordinary character was written
        }

        if (isInt) {
            // Digits backwards at the end of the scratch area. A precision
            // cancels zero padding; value 0 with precision 0 has no digits.
            dprec = prec;
            if (dprec >= 0) {
                flags &= ~PF_ZEROPAD;
            }
            char *end = intArea + INT_AREA_SIZE;
            char *d = end;
            if (uval != 0 || prec != 0) {
                do {
                    *--d = digits[uval % base];
                    uval /= base;
                } while (uval != 0);
            }
            if (base == 8 && (flags & PF_ALT) && (d == end || *d != '0')) {
                *--d = '0';
            }
            text = d;
            size2 = (int32_t)(end - d);
        }

        int32_t fieldsz = size2 + fpprec;
        if (sign != 0) {
            fieldsz++;
        }
        if (flags & PF_HEXPREFIX) {
            fieldsz += 2;
        }
        int32_t realsz = dprec > fieldsz ? dprec : fieldsz;

        if ((flags & (PF_LADJUST | PF_ZEROPAD)) == 0) {
            osPrintRepeat(&out, ' ', (int64_t)width - realsz);
        }
        if (sign != 0) {
            osPrintPut(&out, sign);
        }
        if (flags & PF_HEXPREFIX) {
            osPrintPut(&out, '0');
            osPrintPut(&out, digits == s_acUpperDigits ? 'X' : 'x');
        }
        if ((flags & (PF_LADJUST | PF_ZEROPAD)) == PF_ZEROPAD) {
            osPrintRepeat(&out, '0', (int64_t)width - realsz);
        }
        osPrintRepeat(&out, '0', dprec - fieldsz);
        // The zeros of a precision above 39 extend the digits, in front of an
        // exponent.
        osPrintText(&out, text, size2 - expLen);
        osPrintRepeat(&out, '0', fpprec);
        osPrintText(&out, text + size2 - expLen, expLen);
        if (flags & PF_LADJUST) {
            osPrintRepeat(&out, ' ', (int64_t)width - realsz);
        }
    }

    if (out.bounded && (out.cut || out.left == 0)) {
        // Too long: the last character kept gives way to the terminator.
        if (out.pos > 0) {
            buf[out.pos - 1] = '\0';
        }
        return -1;
    }
    buf[out.pos] = '\0';
    return (int32_t)out.pos;
}
