// Scan engine: reads integers, characters, strings and character sets out of
// a NUL-terminated string by a format, in the manner of sscanf (no floating
// point, no streams). The string's length, taken once, bounds every read.
#pragma once
#include <cstdarg>
#include <cstdint>

// Scans inp by fmt into the addresses in ap. Returns the number of values
// assigned; -1 when the input ends before the first conversion (and for a
// null input or format).
//   %c %[set] %s      characters (width default 1), a set, a word
//   %d %i %o %u %x %X %p   integers, 32 bits ("h": 16 bits, except %p)
//   %n                number of input characters consumed so far
//   "*" suppresses the assignment; "l" and "q" are accepted and ignored.
int32_t yad_vsscanf(const char *inp, const char *fmt, va_list ap);

// Fills the 256-entry character-set table from the format text after "["
// (leading "^" inverts; "]" first is a member; "a-z" ranges) and returns the
// position after the closing "]" (or the end of the format).
const char *util_sccl(uint8_t *tab, const char *fmt);

// Copies len bytes from src to dst.
void util_my_bcopy(const void *src, void *dst, uint32_t len);

// Text to 32-bit integer: leading space, tab, CR and LF skipped, optional
// sign, base 0 (prefix "0x" for 16, "0" for 8, else 10), 8, 10 or 16 ("0x"
// allowed). At the first digit that would carry the value past 0x7fffffff
// (signed) or 0xffffffff (unsigned) the digit is still added with 32-bit
// wrap-around and conversion stops there. *endptr (when given) is the first
// unused character, or the start of the text when no digit was taken.
int32_t yad_strtoq(const char *nptr, char **endptr, int32_t base);
uint32_t yad_strtouq(const char *nptr, char **endptr, int32_t base);
