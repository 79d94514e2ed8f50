/* The firmware's locale: only the C locale exists, where a multibyte
 * character is one byte of the 7-bit range, as in the C library's C locale
 * (the shared library's tests run the same cases in both builds). */
#include "rtos/bounded/bnd_internal.h"

int bnd_mbtowc(wchar_t *wc, const char *s, size_t n)
{
    if (s == nullptr) {
        return 0; /* no shift states */
    }
    if (n == 0) {
        return -1;
    }
    unsigned char b = static_cast<unsigned char>(*s);
    if (b >= 0x80) {
        return -1;
    }
    if (wc != nullptr) {
        *wc = static_cast<wchar_t>(b);
    }
    return (b != 0) ? 1 : 0;
}

int bnd_wctomb(char *s, wchar_t wc)
{
    if (s == nullptr) {
        return 0; /* no shift states */
    }
    if (static_cast<uint32_t>(wc) >= 0x80) {
        return -1;
    }
    *s = static_cast<char>(wc);
    return 1;
}

char bnd_decimal_point()
{
    return '.';
}
