// Semaphores: counting, binary and mutex (binary with an owner and priority
// inheritance) in one table of control blocks, plus the per-task fast
// semaphore counter.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rtos/krx_list.h"
#include "rtos/krx_config.h"

// Declares the semaphore module: limits and error codes first, then the control block, the shared
// table and the calls on it. Ordinary semaphores are addressed by an id that the create calls hand
// back through a pointer, while the fast calls take a task id or a plain number and need no
// create. Start-up runs osSemRegister with the configuration first and osSemInit later, and both
// must succeed before the application's own init step is reached.
#define OS_SEM_KIND_COUNT   0u
#define OS_SEM_KIND_BIN     1u
#define OS_SEM_KIND_MUTEX   2u
#define OS_SEM_MODE_FIFO    0u
#define OS_SEM_MODE_PRIOR   1u
#define OS_SEM_OWNER_NONE   0xfffffffeu
#define OS_SEM_COUNT_MAX    0xfffffffeu
#define OS_SEM_WAIT_FOREVER 0xffffffffu
#define OS_SEM_NO_WAIT      0u

// The upper bits tell the two families apart: 0x02000f.. for semaphores with an id, 0x020010.. for
// fast ones. The low bytes have gaps (0x1b is missing, for example), so they can't serve as a
// dense table index.
#define OS_ERRNO_SEM_NO_MEMORY            0x02000f00u
#define OS_ERRNO_SEM_INVALID              0x02000f01u
#define OS_ERRNO_SEM_PTR_NULL             0x02000f02u
#define OS_ERRNO_SEM_ALL_BUSY             0x02000f03u
#define OS_ERRNO_SEM_UNAVAILABLE          0x02000f04u
#define OS_ERRNO_SEM_PEND_INTERR          0x02000f05u
#define OS_ERRNO_SEM_PEND_IN_LOCK         0x02000f06u
#define OS_ERRNO_SEM_TIMEOUT              0x02000f07u
#define OS_ERRNO_SEM_OVERFLOW             0x02000f08u
#define OS_ERRNO_SEM_PENDED               0x02000f09u
#define OS_ERRNO_SEM_MUTEX_POST_INTERR    0x02000f0au
#define OS_ERRNO_SEM_MUTEX_NOT_OWNER_POST 0x02000f0bu
#define OS_ERRNO_SEM_REG_ERROR            0x02000f10u
#define OS_ERRNO_SEM_INPUT_BUF_NOT_ENOUGH 0x02000f11u
#define OS_ERRNO_SEM_INPUT_ERROR          0x02000f12u
#define OS_ERRNO_SEM_MODE_INVALID         0x02000f13u
#define OS_ERRNO_SEM_BIN_VALUE_ERR        0x02000f14u
#define OS_ERRNO_SEM_MAXCOUNT_INVALID     0x02000f15u
#define OS_ERRNO_SEM_MAXCOUNT_GREATER_THAN_CURRENT 0x02000f16u
#define OS_ERRNO_SEM_COUNT_GET_PTR_NULL_KIND 0x02000f17u
#define OS_ERRNO_SEM_OVER_MAXCOUNT        0x02000f18u
#define OS_ERRNO_SEM_INFO_NULL            0x02000f19u
#define OS_ERRNO_SEM_RESET_NOT_COUNT      0x02000f1au
#define OS_ERRNO_SEM_BIN_NO_FIFO          0x02000f1cu
#define OS_ERRNO_SEM_COUNT_GET_PTR_NULL   0x02000f1du

#define OS_ERRNO_FSEM_TASKID_INVALID      0x02001000u
#define OS_ERRNO_FSEM_SET_NEGATIVE        0x02001001u
#define OS_ERRNO_FSEM_PEND_VAL_INVALID    0x02001002u
#define OS_ERRNO_FSEM_PEND_INTERR         0x02001003u
#define OS_ERRNO_FSEM_PEND_IN_LOCK        0x02001004u
#define OS_ERRNO_FSEM_OVERFLOW            0x02001005u
#define OS_ERRNO_FSEM_SET_WAITING         0x02001006u
#define OS_ERRNO_FSEM_MC_HOOK_NULL        0x02001008u
// Both values have the top bit set, so as int32_t they are negative and can't equal a counter of
// zero or more.
#define OS_FSEM_BAD_TASK                  0x80000000u
#define OS_FSEM_UNUSED_TASK               0x80000001u

struct SemCB {
    uint16_t usInUse;
    uint16_t usSemID;
    uint32_t uwNesting;
    uint32_t uwCount;
    KrxListNode stWaitList;
    // The two members share eight bytes, so a write to uwMaxCount overwrites the first word of
    // stOwnLink. Look at uwKind before touching either; a mutex uses the link.
    union {
        struct {
            uint32_t uwMaxCount;
            uint32_t uwUnused;
        } stCnt;
        KrxListNode stOwnLink;     // a mutex on its owner's list of held mutexes
    } u;
    uint32_t uwOwner;
    uint32_t uwWaitOrder;
    uint32_t uwKind;
};
// The asserts pin a layout with 8-byte list nodes: the wait list at 12, the union at 20, uwOwner
// at 28, and two more words up to 40. A new or wider field breaks the build here.
static_assert(sizeof(SemCB) == 40, "semaphore control block size");
static_assert(offsetof(SemCB, stWaitList) == 12, "semaphore control block layout");
static_assert(offsetof(SemCB, uwOwner) == 28, "semaphore control block layout");

struct SemInfo {
    uint32_t uwCount;
    uint32_t uwOwner;
    uint32_t uwMode;
    uint32_t uwBinary;
};
static_assert(sizeof(SemInfo) == 16, "semaphore information size");

// Ids are passed as uint32_t but usSemID holds 16 bits. Compare the full value with the limit
// before narrowing, since 0x10001 would turn into 1.
extern SemCB *g_pstAllSem;
extern uint16_t g_usMaxSem;
// Semaphore trace hook (trace module): called with (9, id, count) on a post.
typedef void (*SemTraceFunc)(uint32_t kind, uint32_t id, uint32_t count);
extern SemTraceFunc g_pfnTraceSemRecord;
// Post of a fast semaphore of another core (never installed here).
typedef uint32_t (*FsemMcPostFunc)(uint32_t taskId);
extern FsemMcPostFunc g_pfnFsemMcPost;

uint32_t osSemRegister(const SemModConfig *cfg);
uint32_t osSemInit(void);

uint32_t KRX_SemCreate(uint32_t count, uint32_t *id);
uint32_t KRX_SemCCreate(uint32_t count, uint32_t *id, uint32_t mode);
uint32_t KRX_SemBCreate(uint32_t count, uint32_t *id, uint32_t mode);
uint32_t KRX_SemDelete(uint32_t id);
uint32_t KRX_SemPend(uint32_t id, uint32_t timeout);
uint32_t KRX_SemPost(uint32_t id);
uint32_t KRX_SemCMaxCountSet(uint32_t id, uint32_t maxCount);
uint32_t KRX_SemReset(uint32_t id, uint32_t count);
uint32_t KRX_SemCountGet(uint32_t id, uint32_t *count);
// The buffer length is in bytes, not entries: room for four ids is 16.
uint32_t KRX_SemPendListGet(uint32_t id, uint32_t *count, uint32_t *ids, uint32_t bufBytes);
uint32_t KRX_SemInfoGet(uint32_t id, SemInfo *info);

uint32_t KRX_FsemPend(int32_t n);
uint32_t KRX_FsemPost(uint32_t taskId);
uint32_t KRX_FsemSet(uint32_t taskId, int32_t value);
uint32_t KRX_FsemGet(uint32_t taskId);
