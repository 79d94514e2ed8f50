/* Bounded string functions, narrow and wide. */
#include <cstring>

#include "rtos/bounded/bnd_internal.h"

namespace {

const char k_banner[] = "Bounded C library V1.8";

inline bool addr_below(const void *a, const void *b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

/* Index of the first zero among the first n elements of s, or n. */
inline size_t find_zero(const char *s, size_t n)
{
    const void *z = memchr(s, 0, n);
    return (z == nullptr) ? n : static_cast<size_t>(static_cast<const char *>(z) - s);
}

inline size_t find_zero(const wchar_t *s, size_t n)
{
    size_t i = 0;
    while (i < n && s[i] != 0) {
        ++i;
    }
    return i;
}

/* Elements from a up to b when a lies at or below b, else SIZE_MAX. */
template <typename T>
size_t distance_up(const T *a, const T *b)
{
    if (b == nullptr || addr_below(b, a)) {
        return SIZE_MAX;
    }
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a)) / sizeof(T);
}

/*
 * Copies at most count characters of src and a terminator to out, which has
 * room for room elements. The copy fails with an overlap when it is about to
 * read the element at readStop or write the element at writeStop (either may
 * be NULL). Returns the code without clearing anything.
 *
 * The first `run` steps can trigger none of the checks, so they are done as
 * one block move; the character loop then decides how the copy ends.
 */
template <typename T>
int copy_chars(T *out, size_t room, const T *src, size_t count, const T *readStop, const T *writeStop)
{
    size_t run = room;
    if (count < run) {
        run = count;
    }
    size_t d = distance_up(src, readStop);
    if (d < run) {
        run = d;
    }
    d = distance_up(out, writeStop);
    if (d < run) {
        run = d;
    }
    size_t len = find_zero(src, run);
    if (len < run) {
        memmove(out, src, (len + 1) * sizeof(T));
        return BND_EOK;
    }
    memmove(out, src, run * sizeof(T));
    for (size_t i = run;; ++i) {
        if (i >= room) {
            return BND_ERANGE_CLR;
        }
        T ch = 0;
        if (i < count) {
            if (src + i == readStop) {
                return BND_EOVLAP_CLR;
            }
            ch = src[i];
        }
        if (out + i == writeStop) {
            return BND_EOVLAP_CLR;
        }
        out[i] = ch;
        if (ch == 0) {
            return BND_EOK;
        }
    }
}

template <typename T>
int str_copy(T *dest, size_t destMax, const T *src, size_t count, bool counted, size_t limit)
{
    if (destMax == 0 || destMax > limit) {
        return BND_ERANGE;
    }
    if (dest == nullptr) {
        return BND_EINVAL;
    }
    if (src == nullptr) {
        dest[0] = 0;
        return BND_EINVAL_CLR;
    }
    if (counted && count > limit) {
        dest[0] = 0;
        return BND_ERANGE_CLR;
    }
    if (dest == src && !counted) {
        return BND_EOK;
    }
    const T *readStop = addr_below(src, dest) ? dest : nullptr;
    const T *writeStop = addr_below(dest, src) ? src : nullptr;
    int rc = copy_chars(dest, destMax, src, count, readStop, writeStop);
    if (rc != BND_EOK) {
        dest[0] = 0;
    }
    return rc;
}

template <typename T>
int str_cat(T *dest, size_t destMax, const T *src, size_t count, bool counted, size_t limit)
{
    if (destMax == 0 || destMax > limit) {
        return BND_ERANGE;
    }
    if (dest == nullptr) {
        return BND_EINVAL;
    }
    if (src == nullptr) {
        dest[0] = 0;
        return BND_EINVAL_CLR;
    }
    if (counted && count > limit) {
        dest[0] = 0;
        return BND_ERANGE_CLR;
    }
    /* Find the end of dest; a source that starts inside it overlaps. */
    bool destBelow = addr_below(dest, src);
    size_t search = destMax;
    if (destBelow && distance_up(dest, src) < search) {
        search = distance_up(dest, src);
    }
    size_t len = find_zero(dest, search);
    for (;;) {
        if (len >= destMax) {
            dest[0] = 0;
            return BND_EINVAL_CLR;
        }
        if (destBelow && dest + len == src) {
            dest[0] = 0;
            return BND_EOVLAP_CLR;
        }
        if (dest[len] == 0) {
            break;
        }
        ++len;
    }
    T *out = dest + len;
    const T *readStop = nullptr;
    const T *writeStop = nullptr;
    if (destBelow) {
        writeStop = src;
    } else if (src == dest) {
        /* Onto itself: the read reaches the old end only after the whole
         * string; an empty string's terminator is all the copy reads. */
        readStop = (len != 0) ? out : nullptr;
    } else {
        readStop = dest;
    }
    int rc = copy_chars(out, destMax - len, src, count, readStop, writeStop);
    if (rc != BND_EOK) {
        dest[0] = 0;
    }
    return rc;
}

template <typename T>
bool is_delim(T ch, const T *delimiters)
{
    for (const T *d = delimiters; *d != 0; ++d) {
        if (*d == ch) {
            return true;
        }
    }
    return false;
}

template <typename T>
T *str_tok(T *token, const T *delimiters, T **context)
{
    if (delimiters == nullptr || context == nullptr) {
        return nullptr;
    }
    T *s = token;
    if (s == nullptr) {
        s = *context;
        if (s == nullptr) {
            return nullptr;
        }
    }
    while (*s != 0 && is_delim(*s, delimiters)) {
        ++s;
    }
    if (*s == 0) {
        *context = s;
        return nullptr;
    }
    T *start = s;
    while (*s != 0 && !is_delim(*s, delimiters)) {
        ++s;
    }
    if (*s != 0) {
        *s = 0;
        *context = s + 1;
    } else {
        *context = s;
    }
    return start;
}

} // namespace

int strcpy_s(char *dest, size_t destMax, const char *src)
{
    return str_copy(dest, destMax, src, SIZE_MAX, false, BND_MAX_LEN);
}

int strncpy_s(char *dest, size_t destMax, const char *src, size_t count)
{
    return str_copy(dest, destMax, src, count, true, BND_MAX_LEN);
}

int strcat_s(char *dest, size_t destMax, const char *src)
{
    return str_cat(dest, destMax, src, SIZE_MAX, false, BND_MAX_LEN);
}

int strncat_s(char *dest, size_t destMax, const char *src, size_t count)
{
    return str_cat(dest, destMax, src, count, true, BND_MAX_LEN);
}

char *strtok_s(char *token, const char *delimiters, char **context)
{
    return str_tok(token, delimiters, context);
}

int wcscpy_s(wchar_t *dest, size_t destMax, const wchar_t *src)
{
    return str_copy(dest, destMax, src, SIZE_MAX, false, BND_MAX_WLEN);
}

int wcsncpy_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count)
{
    return str_copy(dest, destMax, src, count, true, BND_MAX_WLEN);
}

int wcscat_s(wchar_t *dest, size_t destMax, const wchar_t *src)
{
    return str_cat(dest, destMax, src, SIZE_MAX, false, BND_MAX_WLEN);
}

int wcsncat_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count)
{
    return str_cat(dest, destMax, src, count, true, BND_MAX_WLEN);
}

wchar_t *wcstok_s(wchar_t *token, const wchar_t *delimiters, wchar_t **context)
{
    return str_tok(token, delimiters, context);
}

void getVxBndChkVersion(char *text, size_t textSize, unsigned short *number)
{
    if (text != nullptr && textSize > 0) {
        (void)strcpy_s(text, textSize, k_banner);
    }
    if (number != nullptr) {
        *number = BND_VERSION;
    }
}
