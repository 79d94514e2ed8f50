/* Internal interfaces of the bounds-checked C library (not exported). */
#ifndef RTOS_BOUNDED_BND_INTERNAL_H
#define RTOS_BOUNDED_BND_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdarg>

#include "rtos/bounded/bounded.h"

static_assert(sizeof(wchar_t) == 4, "the library's wide character is 4 bytes");

/* Added to a result code when the destination was cleared. */
#define BND_CLEARED_MARK 128

static inline bool bnd_size_ok(size_t n) { return n != 0 && n <= BND_MAX_LEN; }
static inline bool bnd_wsize_ok(size_t n) { return n != 0 && n <= BND_MAX_WLEN; }

/* Byte-by-byte copy of n bytes, no checks. */
void memcpy_8b(void *dest, const void *src, size_t n);
/* Byte-by-byte move; copies backwards when dest lies inside the source range. */
void util_memmove(void *dest, const void *src, size_t n);

/* Output stream of the formatting engines: remaining room (bytes) and write
 * position. Every character written takes its size from the room first; once
 * the room is negative nothing more is written. */
struct bnd_out_stream {
    int remaining;
    char *pos;
};

int bndchk_output_s(bnd_out_stream *stream, const char *format, va_list args);
int bndchk_woutput_s(bnd_out_stream *stream, const wchar_t *format, va_list args);
/* Writes one 4-byte zero character at the stream's position. */
void putWcharStrEndingZero(bnd_out_stream *stream);

/* Runs the engine into dest of size characters: the count written, -2 when
 * the output did not fit (dest[size - 1] terminated), -1 on a format error. */
int vsnprintf_helper(char *dest, size_t size, const char *format, va_list args);
int vswprintf_helper(wchar_t *dest, size_t size, const wchar_t *format, va_list args);

/* Scanning engines over an input stream (private to bnd_input.cpp): fields
 * assigned, -1 at the end of the input before any field, -2 for an argument
 * error or a failed match of a % literal. */
int bndchk_input_s(void *stream, const char *format, va_list args);
int bndchk_winput_s(void *stream, const wchar_t *format, va_list args);

#endif /* RTOS_BOUNDED_BND_INTERNAL_H */
