/*
 * File forms of the bounds-checked formatted input (see bounded.h).
 * Seekable files are read in 1024-byte blocks and repositioned afterwards, so
 * characters read ahead but not used stay in the file; other files are read
 * character by character with one character pushed back. A UTF-8 byte order
 * mark at the start of a narrow file is skipped. Wide files are read as
 * UTF-16 text: little endian, or big endian after a 0xFE 0xFF mark at the
 * start of the file.
 */
#ifndef RTOS_BOUNDED_BOUNDED_FILE_H
#define RTOS_BOUNDED_BOUNDED_FILE_H

#include "rtos/bounded/bounded.h"

#ifdef __cplusplus
#include <cstdio>
extern "C" {
#else
#include <stdio.h>
#endif

BND_API int vfscanf_s(FILE *stream, const char *format, va_list args);
BND_API int fscanf_s(FILE *stream, const char *format, ...);
BND_API int vfwscanf_s(FILE *stream, const wchar_t *format, va_list args);
BND_API int fwscanf_s(FILE *stream, const wchar_t *format, ...);

#ifdef __cplusplus
}
#endif

#endif /* RTOS_BOUNDED_BOUNDED_FILE_H */
