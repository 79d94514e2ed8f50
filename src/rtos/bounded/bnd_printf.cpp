/* Bounded formatted output: sprintf_s, snprintf_s, swprintf_s and their
 * va_list forms. */
#include <cstring>

#include "rtos/bounded/bnd_internal.h"

namespace {

// Largest count vsnprintf_s accepts: count + 1 is then at most 0x7fffffff, which still fits the
// int holding the remaining room.
const size_t k_max_count = 0x7ffffffe;

} // namespace

// The caller must first check that sizeof(wchar_t) bytes remain. Neither pos nor remaining is
// advanced.
void putWcharStrEndingZero(bnd_out_stream *stream)
{
    memset(stream->pos, 0, sizeof(wchar_t));
}

// Needs size >= 1 with a non-null dest, because the failure path writes dest[size - 1]. Returns
// the length, -2 when room ran out, or -1 for other failures, so that vsnprintf_s can keep
// truncated text but discard the rest.
int vsnprintf_helper(char *dest, size_t size, const char *format, va_list args)
{
    bnd_out_stream stream = {static_cast<int>(size), dest};
    int ret = bndchk_output_s(&stream, format, args);
    // The terminator needs a byte of its own: "abcd" with size 4 leaves none and ends as -2.
    if (ret >= 0 && stream.remaining >= 1) {
        *stream.pos = '\0';
        return ret;
    }
    if (dest != nullptr) {
        dest[size - 1] = '\0';
    }
    return (ret >= 0 || stream.remaining < 0) ? -2 : -1;
}

int vswprintf_helper(wchar_t *dest, size_t size, const wchar_t *format, va_list args)
{
    // The stream counts bytes, not wide characters, so the size is scaled here and the room check
    // below compares against sizeof(wchar_t).
    bnd_out_stream stream = {static_cast<int>(size * sizeof(wchar_t)), reinterpret_cast<char *>(dest)};
    int ret = bndchk_woutput_s(&stream, format, args);
    if (ret >= 0 && stream.remaining >= static_cast<int>(sizeof(wchar_t))) {
        putWcharStrEndingZero(&stream);
        return ret;
    }
    if (dest != nullptr) {
        dest[size - 1] = L'\0';
    }
    return (ret >= 0 || stream.remaining < 0) ? -2 : -1;
}

int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list args)
{
    if (dest == nullptr || format == nullptr || !bnd_size_ok(destMax) || count > k_max_count) {
        // An oversized destMax still empties dest; only a null dest or a zero destMax leaves
        // nothing to write.
        if (dest != nullptr && destMax != 0) {
            dest[0] = '\0';
        }
        return -1;
    }
    int ret;
    // Here count is the tighter limit, so truncation keeps the text: destMax 10, count 3 and
    // "hello" leave "hel" and return -1.
    if (count < destMax) {
        ret = vsnprintf_helper(dest, count + 1, format, args);
        if (ret == -2) {
            return -1; /* truncated to count characters, terminated */
        }
        if (ret < 0) {
            dest[0] = '\0';
            return -1;
        }
        return ret;
    }
    // Here the buffer is the limit, and running out of room empties it: destMax 4, count 10 and
    // "hello" leave "" and return -1.
    ret = vsnprintf_helper(dest, destMax, format, args);
    dest[destMax - 1] = '\0';
    if (ret < 0) {
        dest[0] = '\0';
        return -1;
    }
    return ret;
}

int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vsnprintf_s(dest, destMax, count, format, args);
    va_end(args);
    return ret;
}

int vsprintf_s(char *dest, size_t destMax, const char *format, va_list args)
{
    if (dest == nullptr || format == nullptr || !bnd_size_ok(destMax)) {
        if (dest != nullptr && destMax != 0) {
            dest[0] = '\0';
        }
        return -1;
    }
    int ret = vsnprintf_helper(dest, destMax, format, args);
    // Both -1 and -2 end here, so truncated text is never kept.
    if (ret < 0) {
        dest[0] = '\0';
        return -1;
    }
    return ret;
}

int sprintf_s(char *dest, size_t destMax, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vsprintf_s(dest, destMax, format, args);
    va_end(args);
    return ret;
}

int vswprintf_s(wchar_t *dest, size_t destMax, const wchar_t *format, va_list args)
{
    if (dest == nullptr || format == nullptr || !bnd_wsize_ok(destMax)) {
        if (dest != nullptr && destMax != 0) {
            dest[0] = L'\0';
        }
        return -1;
    }
    int ret = vswprintf_helper(dest, destMax, format, args);
    // As in vsprintf_s, the helper's two failure codes become -1 with an empty string.
    if (ret < 0) {
        dest[0] = L'\0';
        return -1;
    }
    return ret;
}

int swprintf_s(wchar_t *dest, size_t destMax, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vswprintf_s(dest, destMax, format, args);
    va_end(args);
    return ret;
}
