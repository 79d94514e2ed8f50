// Print engine and character output channel.
//
// osVsnprintf is the one formatting engine of the firmware: 32-bit integers,
// characters, strings and doubles converted by its own routine (no locale,
// no streams, no wide characters). printf, snprintf, vsnprintf and vsprintf
// are thin layers over it. Text leaves the RTOS through a single per-character
// hook that the board registers (KRX_SendChrToChlHookReg); every string sent
// through it has each CR and LF turned into CR LF and is closed by one NUL.
//
// In the host build the C-style entry points keep their names in the sources
// but are linked as krx_printf, krx_snprintf, krx_vsnprintf and krx_vsprintf,
// so the simulator and the tests keep the host C library. Host-side code
// defines KRX_PRINT_NO_LIBC_NAMES before including this header and calls the
// link names declared at the end.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Error codes: module 0x37 is the formatter, 0x34 the character channel.
#define OS_ERRNO_PRINT_PARA_INVALID    0x02003701u   // null buffer or format, or size 0
#define OS_ERRNO_PRINT_TRUNCATED       0x02003702u   // the output did not fit
#define OS_ERRNO_CHL_HOOK_NULL         0x02003431u   // KRX_SendChrToChlHookReg(null)
#define OS_ERRNO_CHL_NO_HOOK           0x02003432u   // no channel hook registered
#define OS_ERRNO_CHL_STR_NULL          0x02003433u   // osUartSendString(null)

// printf's line: the longest prefix ("[TASK:" + 15-character name + "]")
// followed by at most 320 characters of text and the terminator.
#define OS_PRINT_PREFIX_MAX            22u
#define OS_PRINT_TEXT_SIZE             321u
#define OS_PRINT_LINE_SIZE             (OS_PRINT_PREFIX_MAX + OS_PRINT_TEXT_SIZE)
// What a prefix hook may contribute to osMakePrefix's prefix.
#define OS_PRINT_HOOK_PREFIX_MAX       64u
// Room osMakePrefix needs in the buffer when the prefix hook is used.
#define OS_PRINT_PREFIX_BUF_MIN        (OS_PRINT_HOOK_PREFIX_MAX + OS_PRINT_PREFIX_MAX + 1u)

// Character output hook: takes one character as a 32-bit value; its result is
// ignored. A 0 marks the end of a string.
typedef uint32_t (*KrxSendChrHookFunc)(uint32_t ch);
extern KrxSendChrHookFunc g_pfnSendChr2ChlHook;
// The exception nesting count as the prefix builder reads it: the exception
// module points it at its count when it initialises; null before.
extern volatile uint32_t *g_puwExcNestFlag;

// ---- formatting engine (no kernel dependencies) -----------------------------
// Formats into buf. Bounded (flag 1): at most size - 1 characters are kept; a
// longer output is cut to size - 1 characters plus the terminator and gives
// -1 (so does size 0, with nothing written). Unbounded (flag 0): size is not
// looked at and the terminator is always appended. Returns the number of
// characters written without the terminator; -1 for a null buffer or format.
int32_t osVsnprintf(char *buf, uint32_t size, const char *fmt, va_list ap, uint8_t bounded);

// ---- C-style entry points (errors reported through KRX_ErrHandle) ----------
#ifndef KRX_PRINT_NO_LIBC_NAMES
#if defined(_STDIO_H)
// The host's <stdio.h> came first: the renames below would be ignored without
// a word and this file's printf would be the host's.
#error "host-side code: define KRX_PRINT_NO_LIBC_NAMES before including rtos/krx_print.h"
#endif
// Formats one line (at most 320 characters; a longer one is cut and still sent)
// and sends it through the channel. Returns the number of text characters, -1
// on a null format, a missing hook, a failed prefix or a cut line.
int printf(const char *fmt, ...) __asm__("krx_printf") __attribute__((format(printf, 1, 2)));
// Bounded forms: -1 for a null buffer or format, size 0, or an output that did
// not fit (cut to size - 1 characters).
int snprintf(char *buf, size_t size, const char *fmt, ...) __asm__("krx_snprintf")
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap) __asm__("krx_vsnprintf")
    __attribute__((format(printf, 3, 0)));
// Unbounded: -1 for a null buffer or format.
int vsprintf(char *buf, const char *fmt, va_list ap) __asm__("krx_vsprintf")
    __attribute__((format(printf, 2, 0)));
#endif

// ---- line prefix ---------------------------------------------------------------
// Writes the context prefix of a log line at the start of buf and its length
// into *len: an optional prefix-hook part (use-hook flag set and a hook
// installed; at most 64 characters), then "[EXC]" inside an exception,
// nothing before multitasking, "[HWI]" in an interrupt handler, "[SYS]" in the
// tick dispatcher or a switch hook, nothing in a software interrupt, and
// "[TASK:name]" in a task other than "ShellAgent". Runs with interrupts
// masked. Returns 0 or the error of the task lookup.
uint32_t osMakePrefix(char *buf, uint8_t *len, uint32_t useHook);

// ---- character channel ---------------------------------------------------------
// Sends one character (CR or LF as the pair CR LF); 0x02003432 without a hook.
uint32_t osSetChrToDisplay(char ch);
// Sends every character of a non-empty string, then one 0. An empty string
// sends nothing. 0x02003433 for null, 0x02003432 without a hook.
uint32_t osUartSendString(const char *str);
// Installs the channel hook (a later call replaces it); 0x02003431 for null.
uint32_t KRX_SendChrToChlHookReg(KrxSendChrHookFunc hook);

// ---- link names for host-side callers -----------------------------------------------
extern "C" int krx_printf(const char *fmt, ...);
extern "C" int krx_snprintf(char *buf, size_t size, const char *fmt, ...);
extern "C" int krx_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);
extern "C" int krx_vsprintf(char *buf, const char *fmt, va_list ap);
