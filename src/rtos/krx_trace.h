// Event trace, start-up trace and the start-up banner.
//
// The start-up trace keeps, in initialised data, where the RTOS start-up is
// (phase and module), which modules' init steps ended and the last error; the
// magic-word record points post-mortem tools at it. The event trace writes
// 16-byte records of kernel and application events into a ring in a memory
// area given at registration.
#pragma once
#include <cstddef>
#include <cstdint>

#define OS_TRACE_MODULE_NUM        64u
#define OS_TRACE_MODULE_NAME_LEN   20u
#define OS_INIT_TRACE_MAGIC        0x69965ab6u

// Start-up trace record (20 bytes).
struct SysInitTraceInfo {
    uint32_t uwMagic;          // 0x69965ab6
    uint32_t uwPosition;       // phase << 16 | module id
    uint32_t auwInitDone[2];   // bit m of word m / 32: the init step of module m ended
    uint32_t uwErrNo;          // last start-up error
};
static_assert(sizeof(SysInitTraceInfo) == 20, "start-up trace record size");

extern SysInitTraceInfo stSysInitTraceInfo;
extern const char acModuleName[OS_TRACE_MODULE_NUM][OS_TRACE_MODULE_NAME_LEN];

typedef void (*InitTracePrintFunc)(uint32_t value);
extern InitTracePrintFunc g_pfnInitTraceEntryHook;
extern InitTracePrintFunc g_pfnInitTraceExitHook;
extern InitTracePrintFunc g_pfnInitTraceErrHook;

void osSysInitTraceBegin(uint32_t phase, uint32_t module);
void osSysInitTraceEnd(uint32_t phase, uint32_t module);
void osSysInitTraceErrNo(uint32_t err);
void osInitTraceCBAddrReg(void);
void osInitTraceHookReg(void);
void osInitTraceEntryPrint(uint32_t module);
void osInitTraceExitPrint(uint32_t module);
void osInitTraceErrPrint(uint32_t err);
void osInitLogoPrintf(void);

// ---- event trace ---------------------------------------------------------------------
#define OS_TRACE_KIND_HWI_ENTRY    0x01u
#define OS_TRACE_KIND_HWI_EXIT     0x02u
#define OS_TRACE_KIND_SWI_ENTRY    0x03u
#define OS_TRACE_KIND_SWI_EXIT     0x04u
#define OS_TRACE_KIND_TSK_SWITCH   0x70008u
#define OS_TRACE_KIND_SEM_POST     0x09u
#define OS_TRACE_KIND_FATAL        0x0au
#define OS_TRACE_KIND_EXC          0x0bu
#define OS_TRACE_KIND_APP_MIN      0x100u

// Selection kinds of KRX_SysTraceEnable / KRX_SysTraceDisable.
#define OS_TRACE_SEL_HWI           0x01u
#define OS_TRACE_SEL_SWI           0x02u
#define OS_TRACE_SEL_TSK           0x04u
#define OS_TRACE_SEL_SEM           0x08u
#define OS_TRACE_SEL_FATAL         0x10u
#define OS_TRACE_SEL_EXC           0x20u
#define OS_TRACE_SEL_ALL           0xffffffffu
#define OS_TRACE_ID_ALL            0xffffffffu
#define OS_TRACE_SWI_BITS          128u

#define OS_ERRNO_TRACE_ADDR_INVALID     0x02002501u
#define OS_ERRNO_TRACE_SIZE_INVALID     0x02002502u
#define OS_ERRNO_TRACE_KIND_INVALID     0x02002505u
#define OS_ERRNO_TRACE_PTR_NULL         0x02002506u
#define OS_ERRNO_TRACE_APP_KIND_INVALID 0x02002507u
#define OS_ERRNO_TRACE_ID_INVALID       0x02002509u
#define OS_ERRNO_TRACE_NOT_INIT         0x0200250cu

struct TraceInitParam {
    uint32_t uwBufAddr;        // non-zero, 16-byte aligned
    uint32_t uwBufSize;        // 16 + a power of two of at least 16
};

struct TraceCtrlHead {
    uint32_t uwIndex;          // next record
    uint32_t uwMask;           // records - 1
    uint32_t uwSignature;      // 0x0a0000a5 | core << 8 | processor type << 16
    uint32_t uwReserved;
};
static_assert(sizeof(TraceCtrlHead) == 16, "trace header size");

struct TraceEventItem {
    uint32_t uwTime;           // low half of the system counter
    uint32_t uwKind;
    uint32_t uwData1;
    uint32_t uwData2;
};
static_assert(sizeof(TraceEventItem) == 16, "trace record size");

// Record handed to KRX_TraceReport.
struct TraceReportInfo {
    uint32_t uwReserved;
    uint32_t uwKind;           // 0x100 and above
    uint32_t uwData1;
    uint32_t uwData2;
};

extern bool m_bTraceInitFlg;
extern TraceInitParam m_stTraceModInfo;
extern TraceCtrlHead *m_pstTraceCtrlHead;
extern TraceEventItem *m_pstTraceItem;
extern uint32_t *g_puwHwiTraceBitmap;
extern uint32_t g_uwSwiTraceBitmap[OS_TRACE_SWI_BITS / 32u];

uint32_t osTraceRegister(const TraceInitParam *param);
uint32_t osTraceInit(void);
uint32_t KRX_TraceReport(const TraceReportInfo *info);
uint32_t KRX_SysTraceEnable(uint32_t kind, uint32_t para);
uint32_t KRX_SysTraceDisable(uint32_t kind, uint32_t para);
void osTraceEvent(uint32_t kind, uint32_t data1, uint32_t data2);
