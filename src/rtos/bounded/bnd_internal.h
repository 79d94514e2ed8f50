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

/* Adds a decimal digit to a width or precision written in a format. Past
 * 0x7fffffff the number would wrap in the int that holds it; it stays at
 * 0x7fffffff instead, which is as far past every cap, room and field length
 * as the number written. */
template <typename V>
inline void bnd_add_format_digit(V *value, int digit)
{
    *value = (*value > (0x7fffffff - digit) / 10) ? 0x7fffffff : *value * 10 + digit;
}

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

/* Source flags of an input stream. */
enum : unsigned {
    BND_SRC_STRING = 0x1,
    BND_SRC_FILE = 0x2,
    BND_SRC_STDIN = 0x4,
    BND_SRC_BLOCK = 0x8,    /* the block buffer holds data */
    BND_SRC_STREAMED = 0x10 /* file that cannot seek: read character by character */
};

/* End of the input, as the character sources report it. */
#define BND_IN_EOF (-1)

struct bnd_in_stream;

/* Character access of a source that is not a string: files and standard
 * input, which only the file forms (bnd_file_input.cpp) provide; the
 * firmware's core reads strings only. wide: the wide engine is reading. */
struct bnd_in_source_ops {
    int32_t (*get)(bnd_in_stream *in, bool wide);
    void (*unget)(bnd_in_stream *in, int32_t c, bool wide);
    /* Gives back what was read ahead and releases the source's buffers. */
    void (*finish)(bnd_in_stream *in, bool wide);
};

/* Input stream of one call. */
struct bnd_in_stream {
    int remaining;      /* characters left in a string, bytes left in the file block */
    const char *pos;    /* current position */
    char *block;        /* file block (allocated on first read) */
    unsigned flags;
    void *file;         /* the C library's FILE of a file or standard-input source */
    long consumed;      /* bytes of the file consumed */
    long startPos;      /* file position at the start, -1 while unknown */
    int32_t pushed;     /* pushed-back character (character-wise sources) */
    bool pushPending;
    bool bigEndian;     /* wide file with a big-endian byte order mark */
    const bnd_in_source_ops *ops; /* NULL for a string */
};

void bnd_stream_init(bnd_in_stream *in, unsigned flags);

/* Scanning engines over an input stream: fields assigned, -1 at the end of
 * the input before any field, -2 for an argument error or a failed match of
 * a % literal. The public functions turn every negative result into -1. */
int bndchk_input_s(void *stream, const char *format, va_list args);
int bndchk_winput_s(void *stream, const wchar_t *format, va_list args);

/* Decimal number as scanned: significant digits (values 0 to 9, no leading
 * zeros) with the decimal point dp digits after the first one, i.e. the
 * value 0.d[0]d[1]... x 10^dp. Digits beyond the buffer only leave trunc
 * set when one of them is not zero: enough for exact rounding to double. */
#define BND_DECIMAL_DIGITS 800
struct bnd_decimal {
    uint8_t d[BND_DECIMAL_DIGITS];
    int nd;
    int dp;
    bool trunc;
    bool neg;
};

/* The nearest double (ties to even), infinity above the range, zero or a
 * subnormal below it. Uses dec as work space. */
double bnd_decimal_to_double(bnd_decimal *dec);

/* Multibyte conversions and decimal point of the library's locale, as the
 * C library's mbtowc, wctomb and localeconv()->decimal_point[0]. The firmware
 * has only the C locale (bnd_locale_c.cpp); the shared library follows the
 * process's locale through the C library (bnd_locale_libc.cpp). */
int bnd_mbtowc(wchar_t *wc, const char *s, size_t n);
int bnd_wctomb(char *s, wchar_t wc);
char bnd_decimal_point();

#endif /* RTOS_BOUNDED_BND_INTERNAL_H */
