/*
 * Forms of the bounds-checked C library that read files or the C library's
 * standard input (see bounded.h). Built into the shared library only.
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

/* One line of standard input, at most size - 1 characters, without the
 * carriage returns and line feeds at its end; NULL at the end of the input. */
BND_API char *gets_s(char *buffer, size_t size);

BND_API int vscanf_s(const char *format, va_list args);
BND_API int scanf_s(const char *format, ...);
BND_API int vwscanf_s(const wchar_t *format, va_list args);
BND_API int wscanf_s(const wchar_t *format, ...);

BND_API int vfscanf_s(FILE *stream, const char *format, va_list args);
BND_API int fscanf_s(FILE *stream, const char *format, ...);
BND_API int vfwscanf_s(FILE *stream, const wchar_t *format, va_list args);
BND_API int fwscanf_s(FILE *stream, const wchar_t *format, ...);

#ifdef __cplusplus
}
#endif

#endif /* RTOS_BOUNDED_BOUNDED_FILE_H */
