// Software timers: one timer group driven by the tick, a 64-slot timing wheel
// of delta lists. The generic timer interface (krx_tick.h) forwards timers of
// the software kind to this group once it exists.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_list.h"
#include "rtos/krx_tick.h"

#define OS_SWTMR_WHEEL_SLOTS      64u
#define OS_SWTMR_WHEEL_MASK       63u
#define OS_SWTMR_TURNS_MASK       0x03ffffffu   // bits 0-25 of the sort value
#define OS_SWTMR_SLOT_SHIFT       26u           // bits 26-31 of the sort value
#define OS_SWTMR_CLK_TICK         3u            // the only clock source

// State: low nibble the state, high nibble a request made while the handler runs.
#define OS_SWTMR_STATE_FREE       0x01u
#define OS_SWTMR_STATE_CREATED    0x02u
#define OS_SWTMR_STATE_RUNNING    0x04u
#define OS_SWTMR_STATE_EXPIRING   0x08u
#define OS_SWTMR_STATE_MASK       0x0fu
#define OS_SWTMR_REQ_DELETE       0x40u
#define OS_SWTMR_REQ_STOP         0x80u
#define OS_SWTMR_REQ_RESTART      0xc0u
#define OS_SWTMR_REQ_MASK         0xf0u

#define OS_SWTMR_MODE_PERIOD      0u
#define OS_SWTMR_MODE_ONCE        1u

#define OS_ERRNO_SWTMR_ID_INVALID          0x02002e03u
#define OS_ERRNO_SWTMR_CLK_INVALID         0x02002e40u
#define OS_ERRNO_SWTMR_MAXNUM_ZERO         0x02002e41u
#define OS_ERRNO_SWTMR_GROUP_NONE          0x02002e43u
#define OS_ERRNO_SWTMR_INTERVAL_NOT_TICKS  0x02002e44u
#define OS_ERRNO_SWTMR_PTR_NULL            0x02002e47u
#define OS_ERRNO_SWTMR_NO_FREE             0x02002e48u
#define OS_ERRNO_SWTMR_NOT_CREATED         0x02002e4au
#define OS_ERRNO_SWTMR_NOT_STARTED         0x02002e4du
#define OS_ERRNO_SWTMR_NO_MEMORY           0x02002e50u
#define OS_ERRNO_SWTMR_TICK_NOT_CFG        0x02002e53u
#define OS_ERRNO_SWTMR_GROUP_PARA_NULL     0x02002e54u
#define OS_ERRNO_SWTMR_INTERVAL_TOO_LONG   0x02002e55u
#define OS_ERRNO_SWTMR_GROUP_EXISTS        0x02002e56u
#define OS_ERRNO_SWTMR_RESERVED_NOT_ZERO   0x02002e57u
#define OS_ERRNO_SWTMR_MAXNUM_TOO_LARGE    0x02002e58u

// Handler: the timer's index, then its four arguments (the generic timer record's handler).
typedef TimerProcFunc SwTmrProcFunc;

struct SwTmrGroupParam {
    uint32_t uwClockSrc;     // must be 3 (the tick)
    uint32_t uwReserved;     // not read
    uint32_t uwMaxTimerNum;  // 1 .. 65535
};

struct SwTmrCB {
    KrxListNode stLink;      // wheel slot list; the free list uses the next link only
    uint8_t ucState;
    uint8_t ucMode;
    uint16_t usIndex;
    uint32_t uwSortVal;      // running: slot << 26 | turns; stopped: remaining ticks (0 = full)
    uint32_t uwInterval;     // ticks
    uint32_t auwArgs[4];
    SwTmrProcFunc pfnHandler;
};
static_assert(sizeof(SwTmrCB) == 40, "software timer control block size");
static_assert(offsetof(SwTmrCB, ucState) == 8, "software timer control block layout");
static_assert(offsetof(SwTmrCB, uwSortVal) == 12, "software timer control block layout");
static_assert(offsetof(SwTmrCB, pfnHandler) == 36, "software timer control block layout");

struct SwTmrSortLink {
    KrxListNode *pstSortLink;   // 64 slot heads
    uint16_t usCursor;
};

struct SwTmrStatInfo {
    uint32_t uwUsedNum;      // created, running or expiring
    uint32_t uwFreeNum;
    uint32_t uwRunningNum;   // running or expiring
};

struct SwTmrInfo {
    uint8_t ucState;         // low nibble of the state
    uint32_t uwMode;
    uint32_t uwInterval;     // ms, truncated
    uint32_t uwRemain;       // ms, rounded up
    SwTmrProcFunc pfnHandler;
};

extern uint32_t m_uwMaxTimerNum;
extern SwTmrCB *g_pstSwtmrCBArray;
extern SwTmrCB *m_pstSwTmrFreeList;
extern SwTmrSortLink g_stSwTmrSortLink;
extern TickHookFunc g_pfnSwtmrScanHook;

uint32_t KRX_SwTimerGroupCreate(const SwTmrGroupParam *param, uint32_t *groupId);
uint32_t osSwTmrCreateTimer(const TimerCreatePara *param, uint32_t *index);
uint32_t osSwTmrStartTimer(uint32_t index);
uint32_t osSwTmrStopTimer(uint32_t index);
uint32_t osSwTmrRestartTimer(uint32_t index);
uint32_t osSwTmrDeleteTimer(uint32_t index);
uint32_t osSwTmrQuery(uint32_t index, uint32_t *ms);
uint32_t KRX_SwTmrStatInfoGet(SwTmrStatInfo *info);
uint32_t KRX_SwTmrInfoGet(uint32_t index, SwTmrInfo *info);

// Kernel-internal.
uint32_t osSwTmrResInit(void);
void osSwTmrScan(void);
void osSwTmrStart(SwTmrCB *tmr, uint32_t ticks);
void osSwTmrStop(SwTmrCB *tmr);
uint32_t osSwTmrGetRemainTick(const SwTmrCB *tmr);
