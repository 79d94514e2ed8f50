/* The shared library's locale: the process's, through the C library. */
#include <clocale>
#include <cstdlib>

#include "rtos/bounded/bnd_internal.h"

int bnd_mbtowc(wchar_t *wc, const char *s, size_t n)
{
    return mbtowc(wc, s, n);
}

int bnd_wctomb(char *s, wchar_t wc)
{
    return wctomb(s, wc);
}

char bnd_decimal_point()
{
    const char *point = localeconv()->decimal_point;
    return (point != nullptr && point[0] != '\0') ? point[0] : '.';
}
