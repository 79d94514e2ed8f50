/*
 * Bounds-checked C library: memory, string and formatted output/input
 * functions that take the size of their destination and never write past it.
 *
 * Result codes of the memory and string functions (int):
 *   BND_EOK          0    success
 *   BND_EINVAL       22   destination pointer NULL (destination untouched)
 *   BND_ERANGE       34   destination size 0 or above the limit (untouched)
 *   BND_EINVAL_CLR   150  source NULL, or no terminator in the destination of
 *                         a concatenation (destination cleared)
 *   BND_ERANGE_CLR   162  result does not fit, or a count above the limit
 *                         (destination cleared)
 *   BND_EOVLAP_CLR   182  source and destination overlap (destination cleared)
 * "Cleared": the memory functions zero the whole destination (memset_s fills
 * it with the requested value), the string functions store a terminator into
 * the first element.
 *
 * Sizes and counts lie between 1 and BND_MAX_LEN bytes/characters, or
 * BND_MAX_WLEN wide characters (a wide character is 4 bytes).
 *
 * The forms that read files or standard input (gets_s and the fscanf_s and
 * scanf_s families) are declared in bounded_file.h; they exist in the shared
 * library only, not in the firmware.
 *
 * Formatted output: in the narrow functions %c and %s take narrow arguments
 * unless l or w is given (%C and %S wide unless h); in the wide functions
 * they take wide arguments unless h is given (%C and %S narrow unless l or w).
 *
 * Formatted input: every %c, %s and %[ conversion takes its destination
 * pointer followed by the destination size in elements, passed as an
 * unsigned int (e.g. (unsigned)sizeof buf). In the narrow and the wide
 * functions alike, %c, %s and %[ store narrow characters unless l or w is
 * given, %C and %S wide characters unless h is given.
 */
#ifndef RTOS_BOUNDED_BOUNDED_H
#define RTOS_BOUNDED_BOUNDED_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdarg>
#else
#include <stddef.h>
#include <stdarg.h>
#endif

#if defined(__GNUC__)
#define BND_API __attribute__((visibility("default")))
#else
#define BND_API
#endif

#define BND_EOK 0
#define BND_EINVAL 22
#define BND_ERANGE 34
#define BND_EINVAL_CLR 150
#define BND_ERANGE_CLR 162
#define BND_EOVLAP_CLR 182

#define BND_MAX_LEN 0x7fffffffUL
#define BND_MAX_WLEN (BND_MAX_LEN / 4UL)
#define BND_VERSION 0x0108

#ifdef __cplusplus
extern "C" {
#endif

/* Memory (sizes in bytes). */
BND_API int memcpy_s(void *dest, size_t destMax, const void *src, size_t count);
BND_API int memmove_s(void *dest, size_t destMax, const void *src, size_t count);
BND_API int memset_s(void *dest, size_t destMax, int c, size_t count);
/* Wide memory (sizes in wide characters). */
BND_API int wmemcpy_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count);
BND_API int wmemmove_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count);

/* Strings (sizes in characters including the terminator). */
BND_API int strcpy_s(char *dest, size_t destMax, const char *src);
BND_API int strncpy_s(char *dest, size_t destMax, const char *src, size_t count);
BND_API int strcat_s(char *dest, size_t destMax, const char *src);
BND_API int strncat_s(char *dest, size_t destMax, const char *src, size_t count);
BND_API char *strtok_s(char *token, const char *delimiters, char **context);

BND_API int wcscpy_s(wchar_t *dest, size_t destMax, const wchar_t *src);
BND_API int wcsncpy_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count);
BND_API int wcscat_s(wchar_t *dest, size_t destMax, const wchar_t *src);
BND_API int wcsncat_s(wchar_t *dest, size_t destMax, const wchar_t *src, size_t count);
BND_API wchar_t *wcstok_s(wchar_t *token, const wchar_t *delimiters, wchar_t **context);

/* Copies the library's banner into text (when text is set and textSize > 0)
 * and stores BND_VERSION into *number (when number is set). */
BND_API void getVxBndChkVersion(char *text, size_t textSize, unsigned short *number);

/* Formatted output: number of characters written (without the terminator),
 * or -1. */
BND_API int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list args);
BND_API int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...);
BND_API int vsprintf_s(char *dest, size_t destMax, const char *format, va_list args);
BND_API int sprintf_s(char *dest, size_t destMax, const char *format, ...);
BND_API int vswprintf_s(wchar_t *dest, size_t destMax, const wchar_t *format, va_list args);
BND_API int swprintf_s(wchar_t *dest, size_t destMax, const wchar_t *format, ...);

/* Formatted input: number of fields assigned, or -1. */
BND_API int vsscanf_s(const char *buffer, const char *format, va_list args);
BND_API int sscanf_s(const char *buffer, const char *format, ...);
BND_API int vswscanf_s(const wchar_t *buffer, const wchar_t *format, va_list args);
BND_API int swscanf_s(const wchar_t *buffer, const wchar_t *format, ...);

#ifdef __cplusplus
}
#endif

#endif /* RTOS_BOUNDED_BOUNDED_H */
