// Memory partitions.
//
// Memory is divided into numbered partitions 0..M-1 (M = configured user
// partitions + 2 = 12 here), each managed by an allocation algorithm. Partition
// 0 is the system heap over the partition-0 area (.fscmem less the interrupt
// tables); numbers 0 and 1 cannot be created or deleted through the interface.
// The algorithm is FSC (free size classes): 32 segregated free lists indexed by
// floor(log2(block size)), a bitmap of non-empty lists, boundary tags and
// immediate coalescing. Allocation, free, creation and deletion mask
// interrupts and may be called from interrupt handlers.
#pragma once
#include <cstddef>
#include <cstdint>

#define OS_MEM_SYS_PT           0u      // the system heap
#define OS_MEM_RESERVED_PT_NUM  2u      // partitions 0 and 1
#define OS_MEM_USER_PT_MAX      253u
#define OS_MEM_INT_TABLES_SIZE  0x1800u // interrupt tables at the end of the area
#define OS_MEM_PT0_MIN_SIZE     0x2800u // the area's first 10 KB must exist

// Allocation algorithms.
enum MemArith {
    MEM_ARITH_FSC       = 0,
    MEM_ARITH_POOL      = 1,
    MEM_ARITH_MCDYNFSC  = 2,
    MEM_ARITH_MCPOOL    = 3,
    MEM_ARITH_MCSTAFSC  = 4,
};

// Creation parameters (zeroed by the caller).
struct MemPtCreateParam {
    uint32_t enArith;          // algorithm
    uint32_t uwPtAddr;         // start address
    uint32_t uwPtSize;         // size
    uint32_t uwReserved;
    uint16_t ausSliceSize[8];  // pool only, unused ones 0
};
static_assert(sizeof(MemPtCreateParam) == 32, "MemPtCreateParam size");

// Partition state.
struct MemPtState {
    uint32_t uwFreeSize;       // free bytes
    uint32_t uwMaxFreeBlk;     // size of the largest free block (largest of the highest class)
    uint32_t uwPeakUsed;       // peak of size - free
    uint32_t uwPtSize;         // total size
};
static_assert(sizeof(MemPtState) == 16, "MemPtState size");

typedef uint32_t (*MemAllocFunc)(uint32_t ptNo, uint32_t size, uint32_t align, void **out);
typedef uint32_t (*MemFreeFunc)(uint32_t ptNo, void *hdr);

// Partition record (M of them, right after the kernel record).
struct MemPtInfo {
    uint32_t enArith;          // 0 FSC, 1 pool
    uint32_t uwStart;          // aligned start of the managed area
    uint32_t uwCtrl;           // FSC: control block; pool: slice-list block
    uint32_t uwSize;           // managed size
    uint32_t auwPoolVal[2];    // pool only
    uint32_t uwInitFree;       // free bytes right after creation
    uint32_t uwFree;           // free bytes now
    uint8_t  ucCreated;        // 1 when the partition exists
    uint8_t  aucShared[2];     // 0 for KRX_MemPtCreate partitions
    uint8_t  ucPad;
    uint32_t uwBitmap;         // FSC: bit (31 - c) set when class c may be non-empty
    MemAllocFunc pfnAlloc;
    MemFreeFunc pfnFree;
    uint32_t uwReserved;
};
static_assert(sizeof(MemPtInfo) == 52, "MemPtInfo size");
static_assert(offsetof(MemPtInfo, ucCreated) == 32, "MemPtInfo layout");
static_assert(offsetof(MemPtInfo, uwBitmap) == 36, "MemPtInfo layout");

// FSC block header (20 bytes).
#define OS_FSC_USED_MAGIC   0xbabababau
#define OS_FSC_HDR_SIZE     20u
#define OS_FSC_MIN_BLOCK    24u
#define OS_FSC_CLASS_NUM    32u
#define OS_FSC_FLAG_UNCACHE 0xffu
struct FscMemHdr {
    uint32_t uwLink;           // free: next block of the class list; in use: 0xbabababa
    uint32_t uwSize;           // whole block including the header
    uint8_t  ucPtNo;           // partition number
    uint8_t  ucFlag;           // partition 0 only: 0 normal, 0xff uncached
    uint16_t usReserved;
    uint32_t uwPrevFreeSize;   // size of the physically preceding block when free, else 0
    uint32_t uwPrevLink;       // free: previous block of the class list
};
static_assert(sizeof(FscMemHdr) == OS_FSC_HDR_SIZE, "FscMemHdr size");

// FSC control block: peak usage and 32 list heads.
struct FscMemCtrl {
    uint32_t uwPeakUsed;
    FscMemHdr astHead[OS_FSC_CLASS_NUM];
};
static_assert(sizeof(FscMemCtrl) == 644, "FscMemCtrl size");

// Shared partitions (algorithms 2 and 3) lie over memory that several images
// attach to. Their control block comes from partition 0 like any other; its
// first 24 bytes are this header, the FSC control block follows.
#define OS_MEM_SH_MAGIC 0xad5678dau
struct MemShPtHead {
    uint32_t uwMagic;          // 0xad5678da
    uint32_t uwPtNo;           // partition number
    uint32_t enArith;          // algorithm
    uint32_t uwAddr;           // start address as the creation parameter gave it
    uint32_t uwSize;           // size as the creation parameter gave it
    uint32_t uwReserved;
};
static_assert(sizeof(MemShPtHead) == 24, "MemShPtHead size");

// Memory module configuration: number of user partitions.
struct KrxMemModInfo {
    uint32_t uwPtNum;
};

// Memory-state hook that the MMU module installs when it builds its own
// tables: switch [addr, addr + size) to the attribute word.
typedef uint32_t (*MemStateSetFunc)(uint32_t addr, uint32_t size, uint32_t attr);
// Memory damage hook (single hook kind 16), called with the bad pointer.
typedef void (*MemDamageHookFunc)(void *addr);

// Error codes (module 1, FSC module 2).
#define OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL       0x02000101u
#define OS_ERRNO_MEM_PT0_AREA_TOOSMALL            0x02000102u
#define OS_ERRNO_MEM_FREE_ADDR_INVALID            0x02000103u
#define OS_ERRNO_MEM_FREE_PTNO_INVALID            0x02000104u
#define OS_ERRNO_MEM_PT_NUM_TOO_LARGE             0x02000105u
#define OS_ERRNO_MEM_ALLOC_NO_MEMORY              0x02000106u
#define OS_ERRNO_MEM_POOL_NO_SLICE                0x02000107u
#define OS_ERRNO_MEM_POOL_SLICE_ORDER             0x02000108u
#define OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID   0x02000109u
#define OS_ERRNO_MEM_PT_ALREADY_CREATED           0x0200010au
#define OS_ERRNO_MEM_PT_OVERLAP                   0x0200010bu
#define OS_ERRNO_MEM_ALGORITHM_UNINSTALLED        0x0200010cu
#define OS_ERRNO_MEM_NO_USE                       0x0200010du
#define OS_ERRNO_MEM_INPUT_INVAILD                0x0200010eu
#define OS_ERRNO_MEM_PTNO_INVALID                 0x02000110u
#define OS_ERRNO_MEM_ALLOC_SIZE_ZERO              0x02000111u
#define OS_ERRNO_MEM_PT_NOT_CREATED               0x02000112u
#define OS_ERRNO_MEM_ALLOC_ALIGN_INVALID          0x02000113u
#define OS_ERRNO_MEM_ALGORITHM_INVALID            0x02000114u
#define OS_ERRNO_MEM_FREE_SH_DAMAGED              0x0200011au
#define OS_ERRNO_MEM_ARITH_INVALID                0x0200011bu
#define OS_ERRNO_MEM_SHARE_PARA_MISMATCH          0x0200011cu
#define OS_ERRNO_MEM_ATTR_INVALID                 0x02000121u
#define OS_ERRNO_MEM_UNCACHE_NOT_PT0              0x02000122u
#define OS_ERRNO_MEM_UNCACHE_NOT_SUPPORT          0x02000123u
#define OS_ERRNO_MEM_DELETE_DEFAULT_PT            0x02000124u
#define OS_ERRNO_MEM_DELETE_SHARE_PT              0x02000125u
#define OS_ERRNO_MEM_PTCREATE_ADDR_TOOLARGE       0x02000126u
#define OS_ERRNO_MEM_PTCREATE_SHARE_ARITH         0x02000127u
#define OS_ERRNO_FSCMEM_ALLOC_NO_MEMORY           0x02000210u
#define OS_ERRNO_POOLMEM_DAMAGED                  0x02000512u
#define OS_ERRNO_MEM_FREE_POOL_MEM_ALREADY_FREE   0x02000514u
#define OS_ERRNO_POOLMEM_NO_MEMORY                0x02000515u

// ---- Public interface --------------------------------------------------------
// The module id is accepted and not stored. Failures return null and are
// reported through KRX_ErrHandle (they become the caller's last error).
void *KRX_MemAlloc(uint32_t mid, uint32_t ptNo, uint32_t size);
// Alignment 2^alignPow: powers 4..14 always, 2 and 3 for FSC; else null and
// 0x02000113.
void *KRX_MemAllocAlign(uint32_t mid, uint32_t ptNo, uint32_t size, uint32_t alignPow);
uint32_t KRX_MemFree(uint32_t mid, void *addr);
// Uncached blocks need the MMU's memory-state hook; without it 0x02000123.
void *KRX_MemUncacheAlloc(uint32_t size, uint32_t alignPow);
uint32_t KRX_MemUncacheFree(void *addr);
uint32_t KRX_MemPtCreate(const MemPtCreateParam *param, uint32_t ptNo);
// Creates a shared partition (algorithm 2 or 3) over memory that other images
// may use too. The shared headers of the partitions made so far are checked
// first (another partition number over the same memory: 0x0200010b; the same
// number with another start, size or algorithm: 0x0200011c); then the
// partition is made as by KRX_MemPtCreate, with its checks and codes, and its
// header written. KRX_MemPtDelete deletes it like any other.
uint32_t osMemShPtCreate(const MemPtCreateParam *param, uint32_t ptNo);
uint32_t KRX_MemPtDelete(uint32_t ptNo);
uint32_t KRX_MemPtStateGet(uint32_t ptNo, MemPtState *state);
// (total - free) x 10000 / total, 0 when the state cannot be read.
uint32_t KRX_MemUsageGet(uint32_t ptNo);
uint32_t KRX_MemDamageHookReg(MemDamageHookFunc hook);

// ---- Test hook: failing allocations ---------------------------------------------
// Every allocation is counted: the partition allocations above and the buffer
// pools' takes (osMemFailCheck). With the hook armed at n, the nth allocation
// counted from the arming fails as if its memory were exhausted, once; the
// count goes on. Off (0) by default.
void KRX_MemFailNth(uint32_t n);
// Allocations counted since the start or the last KRX_MemFailNth.
uint32_t KRX_MemAllocCount(void);
// Counts one allocation; true when the hook makes it fail.
bool osMemFailCheck(void);

// ---- Test hook: failing partition deletes ---------------------------------------
// Every KRX_MemPtDelete that reaches its allocator's delete is counted. With the
// hook armed at n, the nth such delete counted from the arming fails with
// OS_ERRNO_MEM_FREE_SH_DAMAGED, as if the partition's control block could not
// be given back, once; the partition stays as it was (still created, its
// blocks and its area untouched). Off (0) by default.
void KRX_MemPtDeleteFailNth(uint32_t n);

// ---- Kernel-internal interface ------------------------------------------------
// The partition-0 area {start, size}.
struct KrxPt0Info {
    uint32_t uwStart;
    uint32_t uwSize;
};
extern KrxPt0Info g_stPT0Info;
// Records the partition-0 area (start of .fscmem and its size; the interrupt
// tables take its last 6 KB). Below 10 KB: 0x02000102.
uint32_t osGetPT0Addr(uint32_t start, uint32_t size);
// Register step: M = info->uwPtNum + 2 (above 253 user partitions 0x02000105).
uint32_t osFscMemRegister(const KrxMemModInfo *info);
// Init step: lays out the kernel record and the partition records at the start
// of the partition-0 area and creates partition 0 over the rest.
uint32_t osMemInit(void);
// Slice sizes of each pool partition, one per slice type (read by the shell's
// partition listing). No pool partition is created in this firmware.
#define OS_MEM_PT_NUM_MAX       (OS_MEM_USER_PT_MAX + OS_MEM_RESERVED_PT_NUM)
#define OS_MEM_SLICE_TYPE_NUM   8u
extern uint16_t m_ausSliceTypeToSize[OS_MEM_PT_NUM_MAX][OS_MEM_SLICE_TYPE_NUM];
// Head of a pool slice.
struct PoolSliceHead {
    uint32_t uwMagic;          // 0xbabababa
    uint32_t uwWord;
    uint8_t  ucPtNo;           // partition number
    uint8_t  ucType;           // slice type 0 to 7
    uint16_t usInUse;          // 0 when free
};
static_assert(sizeof(PoolSliceHead) == 12, "PoolSliceHead size");
// A pool partition's slices begin this far behind its start rounded up to 16.
#define OS_MEM_POOL_SLICE_OFFSET 48u
// Number of partitions M (0 before the register step).
extern uint32_t g_uwMemPtNum;
// Partition records (null before osMemInit).
extern MemPtInfo *g_pstMemPtInfo;
// Installed by the MMU module when it builds its own tables (null here).
extern MemStateSetFunc g_pfnMemStateSet;
// Attributes the uncached allocator switches between (set by the MMU module).
extern uint32_t g_uwMemCachedAttr;
extern uint32_t g_uwMemUncachedAttr;
