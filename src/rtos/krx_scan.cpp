// The scan engine and its text-to-integer conversions.
#include "rtos/krx_scan.h"

#include <cstring>

// Directive flags.
#define SF_SUPPRESS  0x001u   // "*": convert, do not assign
#define SF_SHORT     0x002u   // "h": store 16 bits
#define SF_POINTER   0x004u   // "%p": always 32 bits
#define SF_NOSKIP    0x008u   // no white-space skip before the conversion
#define SF_PFXOK     0x010u   // a "0x" prefix is still allowed
#define SF_SIGNOK    0x020u   // a sign is still allowed
#define SF_NDIGITS   0x040u   // no digit taken yet
#define SF_NZDIGITS  0x080u   // no non-zero digit taken yet
#define SF_SIGNED    0x100u   // convert with yad_strtoq

// Set from the conversion letter by the first switch in yad_vsscanf; the second switch then does
// the work for it.
enum ScanKind {
    SCAN_NONE,      // unknown conversion letter: only skips white space
    SCAN_CHAR,
    SCAN_CCL,
    SCAN_STRING,
    SCAN_INT,
};

// Longest integer text, without the terminator.
#define SCAN_INT_TEXT_MAX 31u

// Only these four characters count; unlike C's isspace, vertical tab and form feed are ordinary
// text here.
static inline bool osScanIsSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Uses memmove, so the two areas may overlap.
void util_my_bcopy(const void *src, void *dst, uint32_t len)
{
    // A null source or destination would be read or written through.
    if (len != 0 && src != nullptr && dst != nullptr) {
        memmove(dst, src, len);
    }
}

// The table first gets the value for characters not listed, then each listed one is set to the
// opposite. For "a-c]" the loop marks 'a', sees "-" with 'c' behind it, marks 'b' and 'c', and
// returns at "]".
const char *util_sccl(uint8_t *tab, const char *fmt)
{
    const uint8_t *f = reinterpret_cast<const uint8_t *>(fmt);
    uint8_t v = 0;
    // The first character is taken without a test for "]", which is what makes a leading "]" a
    // member rather than the end of the set.
    uint32_t c = *f++;
    if (c == '^') {
        v = 1;
        c = *f++;
    }
    memset(tab, v, 256);
    // The format ended right after "[" or "[^". The position returned is that of the terminator,
    // not past it, so the caller's next read ends the scan.
    if (c == 0) {
        return reinterpret_cast<const char *>(f - 1);
    }
    v = (uint8_t)(1 - v);
    for (;;) {
        tab[c] = v;
        for (;;) {
            uint32_t n = *f++;
            if (n == 0) {
                return reinterpret_cast<const char *>(f - 1);
            }
            if (n == ']') {
                return reinterpret_cast<const char *>(f);
            }
            if (n == '-') {
                // A "-" makes a range only when a character not below c follows. In "a-]" and
                // "z-a" it is a member itself.
                uint32_t hi = *f;
                if (hi == ']' || hi == 0 || hi < c) {
                    // An ordinary "-".
                    c = '-';
                    break;
                }
                f++;
                while (c < hi) {
                    tab[++c] = v;
                }
                // c is now the upper end of the range, so another "-" extends from there: "a-c-e"
                // covers 'a' to 'e'.
                continue;
            }
            c = n;
            break;
        }
    }
}

// Letters give 10 to 35 whatever the base; the caller rejects a value that is not below its base.
static inline int32_t osScanDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return -1;
}

// Common conversion of yad_strtoq and yad_strtouq; limit is the largest
// magnitude before wrap-around.
static uint32_t osScanStrToNum(const char *nptr, char **endptr, int32_t base, uint32_t limit)
{
    // No text: reading it would go through a null pointer.
    if (nptr == nullptr) {
        if (endptr != nullptr) {
            *endptr = nullptr;
        }
        return 0;
    }
    const uint8_t *s = reinterpret_cast<const uint8_t *>(nptr);
    uint8_t c;
    do {
        c = *s++;
    } while (osScanIsSpace(c));
    bool neg = false;
    if (c == '-') {
        neg = true;
        c = *s++;
    } else if (c == '+') {
        c = *s++;
    }
    // s already points behind the "0" here, so *s is the "x" and s[1] the character after it. Both
    // are skipped and the loop below starts at s[1].
    if ((base == 0 || base == 16) && c == '0' && (*s == 'x' || *s == 'X')) {
        c = s[1];
        s += 2;
        base = 16;
    }
    if (base == 0) {
        // The leading "0" is not skipped; it goes through the loop as an octal digit, so a plain
        // "0" still counts as a number.
        base = c == '0' ? 8 : 10;
    }
    uint32_t ubase = (uint32_t)base;
    // Splitting the limit lets the loop test for overflow before it multiplies. For 0x7fffffff in
    // base 10, cutoff is 214748364 and cutlim is 7, so a last digit of 7 still fits and 8 does
    // not.
    uint32_t cutoff = limit / ubase;
    uint32_t cutlim = limit % ubase;
    uint32_t acc = 0;
    bool any = false;
    for (;; c = *s++) {
        if (c & 0x80u) {
            break;
        }
        // The terminator is no digit and gives -1, so the loop cannot run past the end of the
        // text.
        int32_t d = osScanDigit(c);
        if (d < 0 || d >= base) {
            break;
        }
        any = true;
        if (acc > cutoff || (acc == cutoff && (uint32_t)d > cutlim)) {
            // Past the limit: the digit still counts, with wrap-around, and
            // the conversion ends at it.
            acc = acc * ubase + (uint32_t)d;
            break;
        }
        acc = acc * ubase + (uint32_t)d;
    }
    // Negation is done modulo 2^32. The text "-2147483648" passes the signed limit at its last
    // digit, reaches 0x80000000 and keeps that value when negated, which is the right signed
    // result. Unsigned "-1" gives 0xffffffff.
    if (neg) {
        acc = 0u - acc;
    }
    // s is one past the last character read, hence the s - 1. Without a digit the caller gets nptr
    // back, so skipped space and a lone sign do not count as used.
    if (endptr != nullptr) {
        *endptr = const_cast<char *>(any ? reinterpret_cast<const char *>(s - 1) : nptr);
    }
    return acc;
}

int32_t yad_strtoq(const char *nptr, char **endptr, int32_t base)
{
    return (int32_t)osScanStrToNum(nptr, endptr, base, 0x7fffffffu);
}

uint32_t yad_strtouq(const char *nptr, char **endptr, int32_t base)
{
    return osScanStrToNum(nptr, endptr, base, 0xffffffffu);
}

// Takes the integer text at in (at most width and inr characters) into
// text; returns its length, 0 when it holds no digit. *base may change ("%i").
static uint32_t osScanIntText(const char *in, uint32_t inr, uint32_t width, uint32_t *flags, int32_t *base,
                              char *text)
{
    // The flags record what may still come: a sign only as the first character, an "x" only right
    // after a first "0". Each accepted character withdraws what it rules out.
    uint32_t n = 0;
    *flags |= SF_SIGNOK | SF_NDIGITS | SF_NZDIGITS;
    // The caller limits width to SCAN_INT_TEXT_MAX, which leaves room in text for the terminator.
    while (width != 0 && n < inr) {
        uint8_t c = (uint8_t)in[n];
        bool ok = false;
        switch (c) {
        case '0':
            // With base 0 a leading zero means octal and allows "0x".
            if (*base == 0) {
                *base = 8;
                *flags |= SF_PFXOK;
            }
            // The first zero leaves a permitted "0x" open; a second zero takes the other branch
            // and closes it, so "00x1" stops after "00".
            if (*flags & SF_NZDIGITS) {
                *flags &= ~(SF_SIGNOK | SF_NZDIGITS | SF_NDIGITS);
            } else {
                *flags &= ~(SF_SIGNOK | SF_PFXOK | SF_NDIGITS);
            }
            ok = true;
            break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7':
            if (*base == 0) {
                *base = 10;
            }
            *flags &= ~(SF_SIGNOK | SF_PFXOK | SF_NDIGITS);
            ok = true;
            break;
        case '8': case '9':
            if (*base == 0) {
                *base = 10;
            }
            // An octal number ends before an 8 or 9: "%i" on "08" takes only the "0" and leaves
            // the "8" in the input.
            if (*base > 8) {
                *flags &= ~(SF_SIGNOK | SF_PFXOK | SF_NDIGITS);
                ok = true;
            }
            break;
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
        case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
            if (*base > 10) {
                *flags &= ~(SF_SIGNOK | SF_PFXOK | SF_NDIGITS);
                ok = true;
            }
            break;
        case '+':
        case '-':
            if (*flags & SF_SIGNOK) {
                *flags &= ~SF_SIGNOK;
                ok = true;
            }
            break;
        case 'x':
        case 'X':
            // Only as the second character, right after a leading "0".
            if ((*flags & SF_PFXOK) && n == 1 && text[0] == '0') {
                *base = 16;
                *flags &= ~SF_PFXOK;
                ok = true;
            }
            break;
        default:
            break;
        }
        if (!ok) {
            break;
        }
        text[n++] = (char)c;
        width--;
    }
    // Only a sign, or nothing usable, was found. The caller then stops without consuming it.
    if (*flags & SF_NDIGITS) {
        return 0;
    }
    // "0x" with nothing after it: the "x" goes back to the input.
    if (text[n - 1] == 'x' || text[n - 1] == 'X') {
        n--;
    }
    text[n] = '\0';
    return n;
}

// Walks the format once. White space in it matches a run of input white space, possibly empty,
// other characters must match exactly, and "%" starts a conversion. For "12 ab" with "%d%s", the
// first conversion takes "12", the second skips the blank and takes "ab", and 2 comes back.
// Addresses are drawn from ap only for conversions that store something.
int32_t yad_vsscanf(const char *inp, const char *fmt, va_list ap)
{
    // Neither text can be read through a null pointer.
    if (inp == nullptr || fmt == nullptr) {
        return -1;
    }
    const uint8_t *f = reinterpret_cast<const uint8_t *>(fmt);
    const char *in = inp;
    // in, inr and nread always move together, so inr stays the number of characters left at in and
    // nread the number consumed.
    uint32_t inr = (uint32_t)strlen(inp);
    int32_t nassigned = 0;
    uint32_t nconversions = 0;
    uint32_t nread = 0;
    uint8_t ccltab[256];
    char numText[SCAN_INT_TEXT_MAX + 1];

    for (;;) {
        uint8_t c = *f++;
        if (c == 0) {
            return nassigned;
        }
        if (osScanIsSpace(c)) {
            while (inr != 0 && osScanIsSpace((uint8_t)*in)) {
                in++;
                inr--;
                nread++;
            }
            continue;
        }
        if (c != '%') {
            if (inr == 0 || (uint8_t)*in != c) {
                return nassigned;
            }
            in++;
            inr--;
            nread++;
            continue;
        }

        uint32_t flags = 0;
        uint32_t width = 0;
        int32_t base = 10;
        ScanKind kind = SCAN_NONE;
        bool literal = false;
        // Modifiers and width digits keep this loop going; a conversion letter ends it and stays
        // in c for the test for 'n' further down.
        for (bool more = true; more;) {
            c = *f++;
            more = false;
            switch (c) {
            case '*':
                flags |= SF_SUPPRESS;
                more = true;
                break;
            case 'l':
            case 'q':
                more = true;
                break;
            case 'h':
                flags |= SF_SHORT;
                more = true;
                break;
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                // A width past 32 bits would wrap to a small one (and cut the
                // field short): it stays at the largest width instead.
                if (width > (0xffffffffu - (c - '0')) / 10u) {
                    width = 0xffffffffu;
                } else {
                    // The test above lets through just what fits: 429496729 followed by 5 gives
                    // exactly 0xffffffff, while followed by 6 it takes the other branch.
                    width = width * 10u + (c - '0');
                }
                more = true;
                break;
            case '%':
                literal = true;
                break;
            case 'd':
                kind = SCAN_INT;
                flags |= SF_SIGNED;
                base = 10;
                break;
            case 'i':
                kind = SCAN_INT;
                flags |= SF_SIGNED;
                base = 0;
                break;
            case 'o':
                kind = SCAN_INT;
                base = 8;
                break;
            case 'u':
                kind = SCAN_INT;
                base = 10;
                break;
            case 'x':
            case 'X':
                kind = SCAN_INT;
                flags |= SF_PFXOK;
                base = 16;
                break;
            case 'p':
                kind = SCAN_INT;
                flags |= SF_PFXOK | SF_POINTER;
                base = 16;
                break;
            case 's':
                kind = SCAN_STRING;
                break;
            case '[':
                // f has to move past the set here, or its characters would be matched as ordinary
                // format text.
                f = reinterpret_cast<const uint8_t *>(util_sccl(ccltab, reinterpret_cast<const char *>(f)));
                flags |= SF_NOSKIP;
                kind = SCAN_CCL;
                break;
            case 'c':
                flags |= SF_NOSKIP;
                kind = SCAN_CHAR;
                break;
            case 'n':
                // Counted as a conversion, so input that ends later gives the number assigned
                // instead of -1.
                nconversions++;
                if (!(flags & SF_SUPPRESS)) {
                    if (flags & SF_SHORT) {
                        *va_arg(ap, uint16_t *) = (uint16_t)nread;
                    } else {
                        *va_arg(ap, uint32_t *) = nread;
                    }
                }
                break;
            // The format ended inside a directive; going on would read past its terminator.
            case 0:
                return nassigned;
            default:
                kind = SCAN_NONE;
                break;
            }
        }
        // "%%" matches one "%" in the input, with no white space skipped before it.
        if (literal) {
            if (inr == 0 || *in != '%') {
                return nassigned;
            }
            in++;
            inr--;
            nread++;
            continue;
        }
        if (c == 'n') {
            continue;    // stored above; consumes no input
        }

        // The conversion needs input.
        if (inr == 0) {
            // -1 only while no conversion has completed. Suppressed ones count as completed too:
            // "%*d %d" on "5" returns 0.
            return nconversions != 0 ? nassigned : -1;
        }
        if (!(flags & SF_NOSKIP)) {
            while (inr != 0 && osScanIsSpace((uint8_t)*in)) {
                in++;
                inr--;
                nread++;
            }
            if (inr == 0) {
                return nconversions != 0 ? nassigned : -1;
            }
        }

        uint32_t n = 0;
        switch (kind) {
        case SCAN_NONE:
            // This continues the outer format loop. Nothing is taken from ap, and nconversions
            // stays as it was.
            continue;

        case SCAN_CHAR:
            if (width == 0) {
                width = 1;
            }
            if (flags & SF_SUPPRESS) {
                // With nothing to store, a short input is enough: the skip takes what is left.
                n = width < inr ? width : inr;
            } else {
                // Exactly width characters, none beyond the end of the input.
                if (width > inr) {
                    return nconversions != 0 ? nassigned : -1;
                }
                n = width;
                // No terminator is added, so the destination needs exactly width bytes.
                util_my_bcopy(in, va_arg(ap, char *), n);
                nassigned++;
            }
            break;

        case SCAN_CCL:
        case SCAN_STRING: {
            if (width == 0) {
                width = 0xffffffffu;
            }
            // The address is drawn before matching starts; a suppressed conversion must not draw
            // one, or the later ones would get the wrong address.
            char *dst = (flags & SF_SUPPRESS) ? nullptr : va_arg(ap, char *);
            while (n < width && n < inr) {
                uint8_t ch = (uint8_t)in[n];
                bool take = kind == SCAN_CCL ? ccltab[ch] != 0 : !osScanIsSpace(ch);
                if (!take) {
                    break;
                }
                if (dst != nullptr) {
                    dst[n] = (char)ch;
                }
                n++;
            }
            // Happens only for a set: a string conversion starts on a character that is not white
            // space. The destination is left untouched, without even a terminator.
            if (n == 0) {
                return nassigned;
            }
            if (dst != nullptr) {
                // The terminator comes on top of width, so "%5s" needs six bytes.
                dst[n] = '\0';
                nassigned++;
            }
            break;
        }

        case SCAN_INT: {
            // Digits beyond the 31st stay in the input for the next directive.
            if (width == 0 || width > SCAN_INT_TEXT_MAX) {
                width = SCAN_INT_TEXT_MAX;
            }
            n = osScanIntText(in, inr, width, &flags, &base, numText);
            if (n == 0) {
                return nassigned;
            }
            if (!(flags & SF_SUPPRESS)) {
                // base is settled by now, also for "%i": "010" arrives with base 8 and gives 8,
                // "0x1f" with base 16 and gives 31.
                uint32_t value = (flags & SF_SIGNED) ? (uint32_t)yad_strtoq(numText, nullptr, base)
                                                     : yad_strtouq(numText, nullptr, base);
                // Tested before "h", so "%hp" still stores 32 bits.
                if (flags & SF_POINTER) {
                    *va_arg(ap, uint32_t *) = value;
                } else if (flags & SF_SHORT) {
                    *va_arg(ap, uint16_t *) = (uint16_t)value;
                } else {
                    *va_arg(ap, uint32_t *) = value;
                }
                nassigned++;
            }
            break;
        }
        }
        in += n;
        inr -= n;
        nread += n;
        nconversions++;
    }
}
