// Kernel error codes and the central error report.
//
// A KrxErrorCode is 0 for success, otherwise
//   bits 24-25 severity (0 normal, 1 warning, 2 error, 3 fatal),
//   bits 8-15  module id, bits 0-7 error number within the module.
// Every kernel module reports through KRX_ErrHandle; kernel reports carry the
// file name "os_unspecific_file" and the line marker 0xa1b2c3f8, and only those
// are recorded in the error ring of the kernel record. A fatal kernel report
// stops the system through the supervisor-call exception path.
#pragma once
#include <cstdint>

typedef uint32_t KrxErrorCode;

#define KRX_ERR_SEV_NORMAL   0u
#define KRX_ERR_SEV_WARNING  1u
#define KRX_ERR_SEV_ERROR    2u
#define KRX_ERR_SEV_FATAL    3u

#define KRX_ERRNO_MAKE(sev, mid, num) \
    ((uint32_t)(((uint32_t)(sev) << 24) | (((uint32_t)(mid) & 0xffu) << 8) | ((uint32_t)(num) & 0xffu)))
#define KRX_ERRNO_ERROR(mid, num) KRX_ERRNO_MAKE(KRX_ERR_SEV_ERROR, mid, num)
#define KRX_ERRNO_FATAL(mid, num) KRX_ERRNO_MAKE(KRX_ERR_SEV_FATAL, mid, num)
#define KRX_ERR_SEVERITY(code)    (((uint32_t)(code) >> 24) & 0x3u)
#define KRX_ERR_MODULE(code)      (((uint32_t)(code) >> 8) & 0xffu)
#define KRX_ERR_NUMBER(code)      ((uint32_t)(code) & 0xffu)

// Module ids (middle byte of a code; module number of the start-up trace).
enum KrxModuleId {
    OS_MID_SYS       = 0x00,
    OS_MID_MEM       = 0x01,
    OS_MID_FSCMEM    = 0x02,
    OS_MID_POOLMEM   = 0x05,
    OS_MID_TSK       = 0x08,
    OS_MID_SWI       = 0x09,
    OS_MID_TICK      = 0x0b,
    OS_MID_CPUP      = 0x0c,
    OS_MID_MSG       = 0x0d,
    OS_MID_SEM       = 0x0f,
    OS_MID_CACHE     = 0x11,
    OS_MID_MMU       = 0x12,
    OS_MID_HWI       = 0x14,
    OS_MID_HOOK      = 0x16,
    OS_MID_BSS       = 0x18,
    OS_MID_EXC       = 0x1c,
    OS_MID_LP        = 0x1e,
    OS_MID_HUNT      = 0x1f,
    OS_MID_HW        = 0x20,
    OS_MID_OSAL      = 0x28,
    OS_MID_SYMBOL    = 0x29,
    OS_MID_STKMON    = 0x2a,
    OS_MID_LPSYN     = 0x2c,
    OS_MID_SHELL     = 0x2d,
    OS_MID_TIMER     = 0x2e,
    OS_MID_SHELLSVR  = 0x32,
    OS_MID_SHELLAGT  = 0x33,
    OS_MID_CPUPWARN  = 0x39,
    OS_MID_HARDDRV   = 0x3d,
    OS_MID_APP       = 0x3f,
};

// File name and line marker of a kernel-internal report.
#define OS_ERR_KERNEL_FILE  "os_unspecific_file"
#define OS_ERR_KERNEL_LINE  0xa1b2c3f8u
// The stack monitor's fatal code; it enters the exception path with cause 7.
#define OS_ERRNO_STKMON_OVERFLOW 0x03002a04u

// Report a kernel error: file "os_unspecific_file", line marker, no parameter.
#define OS_REPORT_ERROR(code) \
    ((void)KRX_ErrHandle(OS_ERR_KERNEL_FILE, OS_ERR_KERNEL_LINE, (uint32_t)(code), 0, nullptr))

// Error hook (single hook kind 14): file, line, code, parameter length, parameter.
typedef void (*KrxErrHookFunc)(const char *file, uint32_t line, uint32_t code, uint32_t paraLen, void *para);
// Trace module's error-record hook, called with (10, code, 0) for a fatal report.
typedef void (*KrxTraceErrRecordFunc)(uint32_t type, uint32_t code, uint32_t arg);

// Records the report (see above); returns 0. A fatal kernel report does not
// return while the exception path stops the system.
uint32_t KRX_ErrHandle(const char *file, uint32_t line, uint32_t code, uint32_t paraLen, void *para);
// Last kernel error of the caller's context (task, software interrupt, other).
uint32_t KRX_GetLastError(void);
// Installs (or with null removes) the error hook; registry codes.
uint32_t KRX_ErrRegHook(KrxErrHookFunc hook);
// Error log report: does nothing.
uint32_t osErrorLogReport(...);
// Error module init (the ring is laid out empty by the memory module). Always 0.
uint32_t os_ErrInit(void);

// Set by the trace module when its event trace records errors; null otherwise.
extern KrxTraceErrRecordFunc g_pfnTraceErrRecord;
// The fatal code pending while the supervisor call enters the exception path;
// the exception module reads it (cause 6, or 7 for the stack monitor's code)
// and clears it.
extern volatile uint32_t g_uwExcPendingFatalErr;

// ---- Provided by other kernel modules, used by the error module -------------
// Thread type of the caller: 0 hardware interrupt, 1 software interrupt,
// 2 task, 3 other (exception, tick dispatcher or switch hook outside an
// interrupt, early start-up).
uint32_t KRX_CurThreadType(void);
// 64-bit tick count.
uint64_t KRX_TickCountGet(void);
// Address of the running task's last-error word: before the first switch the
// spare block's, which stands for start-up code once the state word is
// non-zero; null before the task module's init.
uint32_t *osTaskLastErrAddr(void);
// Address of the running software interrupt's last-error word (null outside
// software interrupts).
uint32_t *osSwiLastErrAddr(void);
