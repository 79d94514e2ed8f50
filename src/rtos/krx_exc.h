// Exceptions: the exception information record, the snapshot of the
// kernel's tables in the exception buffer that survives a reset ("trace:cda"),
// the exception hook that decides between resuming and stopping, and the
// report print.
//
// The CPU port's exception entries (vectors) build the 21-word register frame,
// count the exception nesting and call osExcHandleEntry with IRQ masked; a
// fatal kernel error enters the same way through a supervisor call.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_config.h"

// Causes.
#define OS_EXCEPT_UNDEF_INSTR       1u
#define OS_EXCEPT_SWI               2u
#define OS_EXCEPT_PREFETCH_ABORT    3u
#define OS_EXCEPT_DATA_ABORT        4u
#define OS_EXCEPT_FIQ               5u
#define OS_EXCEPT_FATALERROR        6u
#define OS_EXCEPT_STACKOVERFLOW     7u

// Thread types of the record.
#define OS_EXC_THREAD_HWI           0u
#define OS_EXC_THREAD_TICK          1u
#define OS_EXC_THREAD_SWI           2u
#define OS_EXC_THREAD_TASK          3u
#define OS_EXC_THREAD_INIT          4u
#define OS_EXC_THREAD_SWITCH_HOOK   5u

// Hook results.
#define OS_EXC_HOOK_RESUME          0u
#define OS_EXC_HOOK_STEP_OVER       2u

#define OS_EXC_BYTE_ORDER           0x1234u
#define OS_EXC_STACK_COPY_MAX       1024u
#define OS_EXC_CPSR_THUMB           0x20u

// Exception buffer layout.
#define OS_EXC_BUF_ENTRY_NUM        23u
#define OS_EXC_BUF_HEAD_OFFSET      4u
#define OS_EXC_BUF_DATA_OFFSET      0xbcu
#define OS_EXC_BUF_HEAD0_ADDR       0xf1f232f1u
#define OS_EXC_BUF_NESTED_STATUS    0x2468c100u

#define OS_ERRNO_EXC_PTR_NULL       0x02001c02u
#define OS_ERRNO_EXC_BUF_NOT_ALIGN  0x02001c04u
#define OS_ERRNO_EXC_HOOK_NULL      0x02001c09u

// Register frame built by the entry code on the supervisor stack (low to high).
struct ExcRegInfo {
    uint32_t uwCPSR;        // status word of the interrupted code
    uint32_t uwSCTLR;
    uint32_t uwDFAR;
    uint32_t uwDFSR;
    uint32_t uwIFSR;
    uint32_t auwR[13];      // r0 .. r12
    uint32_t uwSP;
    uint32_t uwLR;
    uint32_t uwPC;
};
static_assert(sizeof(ExcRegInfo) == 84, "exception register frame size");
static_assert(offsetof(ExcRegInfo, auwR) == 20, "exception register frame layout");
static_assert(offsetof(ExcRegInfo, uwSP) == 72, "exception register frame layout");
static_assert(offsetof(ExcRegInfo, uwPC) == 80, "exception register frame layout");

struct ExcInfo {
    char acOsVer[48];
    char acAppVer[64];
    uint32_t uwExcCause;
    uint32_t uwThreadType;
    uint32_t uwThreadID;
    uint16_t usByteOrder;   // 0x1234
    uint16_t usCpuType;
    uint32_t uwCpuID;
    uint32_t uwCycleHigh;
    uint32_t uwCycleLow;
    uint32_t uwNestCnt;
    uint32_t uwSP;
    uint32_t uwStackHigh;
    ExcRegInfo stRegInfo;
};
static_assert(sizeof(ExcInfo) == 236, "exception information record size");
static_assert(offsetof(ExcInfo, uwExcCause) == 112, "exception information record layout");
static_assert(offsetof(ExcInfo, usByteOrder) == 124, "exception information record layout");
static_assert(offsetof(ExcInfo, usCpuType) == 126, "exception information record layout");
static_assert(offsetof(ExcInfo, uwCpuID) == 128, "exception information record layout");
static_assert(offsetof(ExcInfo, uwCycleHigh) == 132, "exception information record layout");
static_assert(offsetof(ExcInfo, uwNestCnt) == 140, "exception information record layout");
static_assert(offsetof(ExcInfo, uwSP) == 144, "exception information record layout");
static_assert(offsetof(ExcInfo, uwStackHigh) == 148, "exception information record layout");
static_assert(offsetof(ExcInfo, stRegInfo) == 152, "exception information record layout");

// Header entry of the exception buffer.
struct ExcBufEntry {
    uint32_t uwOffset;      // offset of the region in the buffer
    uint32_t uwAddr;        // address the data came from (0: not copied)
};
static_assert(sizeof(ExcBufEntry) * OS_EXC_BUF_ENTRY_NUM + OS_EXC_BUF_HEAD_OFFSET == OS_EXC_BUF_DATA_OFFSET,
              "exception buffer header size");

typedef uint32_t (*ExcProcFunc)(ExcInfo *info);
// Trace module's exception record hook: (11, cycle count high, low).
typedef void (*ExcTraceFunc)(uint32_t kind, uint32_t cycleHi, uint32_t cycleLo);

extern ExcTraceFunc g_pfnTraceExc;
// Set once the record of the current exception is saved; cleared on resume.
extern volatile uint32_t g_uwExcSavedFlag;
// r0-r15 of the latest exception entry (read by the call-stack unwinder).
extern uint32_t g_auwExcCoreRegs[16];

// Start-up steps.
uint32_t osExcRegister(const ExcModConfig *cfg);
uint32_t osExcInit(void);

uint32_t KRX_ExcRegHook(ExcProcFunc hook);
void KRX_ExcInfoPrintf(const ExcInfo *info);
uint32_t KRX_ExcGetBufInfo(uint32_t *addr, uint32_t *size);
uint32_t KRX_ExcEntryGet(void);
uint32_t KRX_ExcGetVectorTable(void);

// The handling entry: called by the port's entry code with IRQ masked, after
// it built the frame and added 1 to g_uwCurNestCount. Returns only when the
// interrupted code is to be resumed (with the frame's possibly changed
// registers); otherwise the system stops.
void osExcHandleEntry(uint32_t cause, ExcRegInfo *frame);

// ---- provided by the CPU port ---------------------------------------------------------
// Where the port wants every line of the exception print besides printf (a
// simulator keeps the report of a stopped run); may stay null.
typedef void (*ExcReportLineFunc)(const char *line);
extern ExcReportLineFunc g_pfnExcReportLine;
