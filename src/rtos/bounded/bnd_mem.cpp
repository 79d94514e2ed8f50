/* Bounded memory functions. */
#include <cstring>

#include "rtos/bounded/bnd_internal.h"

// Copies, moves and fills memory, with the destination's capacity checked before anything is
// written. The checked byte functions test the capacity, then the pointers, then the count; a
// rejected capacity or null destination leaves memory untouched, because later failures overwrite
// all destMax units. The wide forms check in characters, then pass byte sizes to the byte forms.
void memcpy_8b(void *dest, const void *src, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    while (n-- > 0) {
        *d++ = *s++;
    }
}

void util_memmove(void *dest, const void *src, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    // With s at 0, d at 2 and n = 4, a forward copy would overwrite source bytes 2 and 3 before
    // reading them.
    if (d > s && d < s + n) {
        d += n;
        s += n;
        while (n-- > 0) {
            *--d = *--s;
        }
    } else {
        while (n-- > 0) {
            *d++ = *s++;
        }
    }
}

static bool ranges_overlap(const void *a, const void *b, size_t n)
{
    uintptr_t pa = reinterpret_cast<uintptr_t>(a);
    uintptr_t pb = reinterpret_cast<uintptr_t>(b);
    // Adjacent ranges do not overlap: starts 4 bytes apart pass with n = 4 and collide with n = 5.
    return (pa < pb) ? (pb - pa < n) : (pa - pb < n);
}

int memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    if (!bnd_size_ok(destMax)) {
        return BND_ERANGE;
    }
    if (dest == nullptr) {
        return BND_EINVAL;
    }
    // A null source clears the destination even when count is 0.
    if (src == nullptr) {
        memset(dest, 0, destMax);
        return BND_EINVAL_CLR;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return BND_ERANGE_CLR;
    }
    // Must precede the overlap test, which would see distance 0 and clear the buffer.
    if (dest == src) {
        return BND_EOK;
    }
    if (ranges_overlap(dest, src, count)) {
        memset(dest, 0, destMax);
        return BND_EOVLAP_CLR;
    }
    memcpy(dest, src, count);
    return BND_EOK;
}

int memmove_s(void *dest, size_t destMax, const void *src, size_t count)
{
    if (!bnd_size_ok(destMax)) {
        return BND_ERANGE;
    }
    if (dest == nullptr) {
        return BND_EINVAL;
    }
    if (src == nullptr) {
        memset(dest, 0, destMax);
        return BND_EINVAL_CLR;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return BND_ERANGE_CLR;
    }
    if (dest == src || count == 0) {
        return BND_EOK;
    }
    memmove(dest, src, count);
    return BND_EOK;
}

int memset_s(void *dest, size_t destMax, int c, size_t count)
{
    if (!bnd_size_ok(destMax)) {
        return BND_ERANGE;
    }
    if (dest == nullptr) {
        return BND_EINVAL;
    }
    if (count > destMax) {
        // Fills the whole capacity with c, not zero, and still reports the range error.
        memset(dest, c, destMax);
        return BND_ERANGE_CLR;
    }
    memset(dest, c, count);
    return BND_EOK;
}

int wmemcpy_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count)
{
    if (!bnd_wsize_ok(destMax)) {
        return BND_ERANGE;
    }
    // Compared before multiplying: with a 32-bit size_t, 0x40000001 characters would wrap to 4
    // bytes and pass the byte check.
    if (count > destMax) {
        if (dest == nullptr) {
            return BND_ERANGE;
        }
        memset(dest, 0, destMax * sizeof(wchar_t));
        return BND_ERANGE_CLR;
    }
    return memcpy_s(dest, destMax * sizeof(wchar_t), src, count * sizeof(wchar_t));
}

int wmemmove_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count)
{
    if (!bnd_wsize_ok(destMax)) {
        return BND_ERANGE;
    }
    if (count > destMax) {
        if (dest == nullptr) {
            return BND_ERANGE;
        }
        memset(dest, 0, destMax * sizeof(wchar_t));
        return BND_ERANGE_CLR;
    }
    return memmove_s(dest, destMax * sizeof(wchar_t), src, count * sizeof(wchar_t));
}
