// Memory partitions and the FSC (free size classes) allocator.
#include "rtos/krx_mem.h"

#include "rtos/arch/port_base.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_record.h"

#include <cstring>

// Carves memory partitions into variable-sized blocks on free lists, one list per power-of-two
// size class. Start-up stores partition 0's area and the partition count, then osMemInit lays the
// kernel record, partition table, control block and heap into that area. Further partitions manage
// memory given by the caller but take their control block from partition 0, so it has to exist
// first. Allocation and free look up the partition's record and go through its function pointers,
// and a word just below the user pointer leads a free back to the block header. Records and lists
// are changed with interrupts masked.
static_assert(sizeof(void *) == 4, "the firmware's records hold 32-bit addresses");

// Holds the area exactly as osGetPT0Addr received it, before rounding; osMemPtArea uses it to keep
// other partitions off all of it.
KrxPt0Info g_stPT0Info = {0, 0};
// Counts the reserved partitions as well as the user ones; 0 means osFscMemRegister has not run,
// and osMemInit then refuses to start.
uint32_t g_uwMemPtNum = 0;
// Stays null until osMemInit has finished building the table inside partition 0, and the lookups
// treat null as "no partition created".
MemPtInfo *g_pstMemPtInfo = nullptr;
// While this is null, both the uncached allocation and the uncached free refuse to work.
MemStateSetFunc g_pfnMemStateSet = nullptr;
uint32_t g_uwMemCachedAttr = 0;
uint32_t g_uwMemUncachedAttr = 0;
uint16_t m_ausSliceTypeToSize[OS_MEM_PT_NUM_MAX][OS_MEM_SLICE_TYPE_NUM];

// Class c uses bit 31 - c, so this is the lowest bit. It keeps the word given to __builtin_clz in
// osFscFind from being 0, for which the result is undefined.
#define OS_FSC_END_MARKER    0x1u          // bitmap bit of class 31, always set
#define OS_FSC_PT_MIN_SIZE   44u           // a user partition needs more than 43 bytes
#define OS_FSC_PT0_MIN_FREE  0x2b0u        // control block plus the smallest FSC area, after the records
#define OS_MEM_ALIGN_POW_MIN 2u
#define OS_MEM_ALIGN_POW_MAX 14u
#define OS_MEM_UNCACHE_PAGE  0x1000u

// ---- Algorithms -----------------------------------------------------------------

struct MemArithOps {
    // Receives a record that is not yet in the table, so it must work through the pointer and not
    // look the partition up by number.
    uint32_t (*pfnCreate)(uint32_t ptNo, MemPtInfo *pt);
    uint32_t (*pfnDelete)(uint32_t ptNo, MemPtInfo *pt);
    MemAllocFunc pfnAlloc;
    MemFreeFunc pfnFree;
};

static uint32_t osFscPtCreate(uint32_t ptNo, MemPtInfo *pt);
static uint32_t osFscPtDelete(uint32_t ptNo, MemPtInfo *pt);
static uint32_t osFscAlloc(uint32_t ptNo, uint32_t size, uint32_t align, void **out);
static uint32_t osFscFree(uint32_t ptNo, void *hdr);

static const MemArithOps s_stFscOps = {osFscPtCreate, osFscPtDelete, osFscAlloc, osFscFree};
// Registered algorithms, indexed by algorithm number modulo 2 (the shared
// variants 2 and 3 use the operations of 0 and 1). The slice pool is not
// registered in this firmware.
static const MemArithOps *const s_apstArith[2] = {&s_stFscOps, nullptr};

static inline uint32_t osAddr(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

template <typename T>
static inline T *osPtr(uint32_t addr)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(addr));
}

// Gives the position of the highest set bit, so class c holds sizes from 2^c up to 2^(c+1) - 1: 44
// has 26 leading zeros and lands in class 5 (32 to 63). The size must not be 0.
static inline uint32_t osFscClass(uint32_t size)
{
    return 31u - static_cast<uint32_t>(__builtin_clz(size));
}

static inline MemPtInfo *osMemPt(uint32_t ptNo)
{
    return &g_pstMemPtInfo[ptNo];
}

// Accepts any number, including one beyond the table, and works before osMemInit; callers rely on
// that to test a partition number before indexing with it.
static inline bool osMemPtCreated(uint32_t ptNo)
{
    return g_pstMemPtInfo != nullptr && ptNo < g_uwMemPtNum && g_pstMemPtInfo[ptNo].ucCreated == 1;
}

// ---- FSC lists --------------------------------------------------------------------

static inline FscMemCtrl *osFscCtrl(const MemPtInfo *pt)
{
    // A shared partition's control block begins with its shared header.
    uint32_t head = pt->aucShared[0] != 0 ? static_cast<uint32_t>(sizeof(MemShPtHead)) : 0u;
    return osPtr<FscMemCtrl>(pt->uwCtrl + head);
}

// Empty lists are heads that point at themselves by absolute address, so a control block cannot be
// moved or copied once it is set up.
static void osFscListInit(FscMemCtrl *ctrl)
{
    for (uint32_t c = 0; c < OS_FSC_CLASS_NUM; c++) {
        FscMemHdr *head = &ctrl->astHead[c];
        head->uwLink = osAddr(head);
        head->uwPrevLink = osAddr(head);
        head->uwSize = 0;
        head->ucPtNo = 0;
        head->ucFlag = 0;
        head->usReserved = 0;
        head->uwPrevFreeSize = 0;
    }
}

// Unlinks by the neighbours alone, so it works even after the block's size has changed. The class
// bit in the bitmap is left set although the list may now be empty; osFscFind clears such stale
// bits when it meets them.
static void osFscListRemove(FscMemHdr *blk)
{
    FscMemHdr *next = osPtr<FscMemHdr>(blk->uwLink);
    FscMemHdr *prev = osPtr<FscMemHdr>(blk->uwPrevLink);
    prev->uwLink = osAddr(next);
    next->uwPrevLink = osAddr(prev);
}

// The class comes from uwSize, so the size must be final before the call. The block goes to the
// front of its list, which makes the most recently inserted block of a class the first one found.
static void osFscListInsert(MemPtInfo *pt, FscMemHdr *blk)
{
    uint32_t c = osFscClass(blk->uwSize);
    FscMemHdr *head = &osFscCtrl(pt)->astHead[c];
    FscMemHdr *first = osPtr<FscMemHdr>(head->uwLink);
    blk->uwLink = osAddr(first);
    blk->uwPrevLink = osAddr(head);
    first->uwPrevLink = osAddr(blk);
    head->uwLink = osAddr(blk);
    pt->uwBitmap |= 1u << (31u - c);
}

// The link word doubles as the state: a free block holds a list address there, a used one the
// magic value. The end block carries the magic too, which stops osFscFree from merging past the
// end of the area.
static inline bool osFscIsUsed(const FscMemHdr *blk)
{
    return blk->uwLink == OS_FSC_USED_MAGIC;
}

// Lays out [start, start + size) as one free block followed by the end block.
static void osFscAreaInit(uint32_t ptNo, MemPtInfo *pt)
{
    // Finding the control block depends on aucShared and uwCtrl, so both must be set in the record
    // before this runs.
    FscMemCtrl *ctrl = osFscCtrl(pt);
    ctrl->uwPeakUsed = 0;
    osFscListInit(ctrl);
    pt->uwBitmap = OS_FSC_END_MARKER;

    // The end block takes the last OS_FSC_HDR_SIZE bytes of the area, and those bytes are never
    // part of the free count. Even an empty partition therefore counts as partly used.
    uint32_t freeSize = pt->uwSize - OS_FSC_HDR_SIZE;
    FscMemHdr *blk = osPtr<FscMemHdr>(pt->uwStart);
    blk->uwSize = freeSize;
    blk->ucPtNo = static_cast<uint8_t>(ptNo);
    blk->ucFlag = 0;
    blk->usReserved = 0;
    blk->uwPrevFreeSize = 0;
    osFscListInsert(pt, blk);

    FscMemHdr *end = osPtr<FscMemHdr>(pt->uwStart + freeSize);
    end->uwLink = OS_FSC_USED_MAGIC;
    end->uwSize = OS_FSC_HDR_SIZE;
    end->ucPtNo = static_cast<uint8_t>(ptNo);
    end->ucFlag = 0;
    end->usReserved = 0;
    // Tells a later free of the last block how far back its free neighbour starts; every block
    // boundary keeps this figure, with 0 meaning that the block before is in use.
    end->uwPrevFreeSize = freeSize;
    end->uwPrevLink = 0;  // nothing is handed out behind the end block

    pt->uwInitFree = freeSize;
    pt->uwFree = freeSize;
    pt->pfnAlloc = osFscAlloc;
    pt->pfnFree = osFscFree;
}

// ---- FSC operations ---------------------------------------------------------------

static uint32_t osFscPtCreate(uint32_t ptNo, MemPtInfo *pt)
{
    // The size has already been rounded down to a multiple of 4 here, so a request of 46 bytes at
    // an aligned address arrives as 44 and passes, while 43 arrives as 40 and fails.
    if (pt->uwSize < OS_FSC_PT_MIN_SIZE) {
        return OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL;
    }
    // An area running past 4 GB cannot be laid out: its end block would be
    // written at a wrapped address near 0.
    if ((uint64_t)pt->uwStart + pt->uwSize > 0x100000000ull) {
        return OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID;
    }
    // A shared partition's control block begins with its shared header.
    const uint32_t head = pt->aucShared[0] != 0 ? static_cast<uint32_t>(sizeof(MemShPtHead)) : 0u;
    // This is an ordinary allocation from partition 0, so it can fail for lack of room there
    // however large the new partition is, and it counts towards KRX_MemFailNth.
    void *ctrl = KRX_MemAllocAlign(OS_MID_FSCMEM, OS_MEM_SYS_PT, head + sizeof(FscMemCtrl), 2);
    if (ctrl == nullptr) {
        return OS_ERRNO_FSCMEM_ALLOC_NO_MEMORY;
    }
    pt->uwCtrl = osAddr(ctrl);
    osFscAreaInit(ptNo, pt);
    return 0;
}

// Only the control block goes back, to partition 0; the managed area belongs to whoever created
// the partition and is cleared by KRX_MemPtDelete.
static uint32_t osFscPtDelete(uint32_t ptNo, MemPtInfo *pt)
{
    (void)ptNo;
    return KRX_MemFree(OS_MID_FSCMEM, osPtr<void>(pt->uwCtrl));
}

// Finds a free block of at least `need` bytes; it stays on its class list.
static FscMemHdr *osFscFind(MemPtInfo *pt, uint32_t need)
{
    FscMemCtrl *ctrl = osFscCtrl(pt);
    // For a need of 100 bytes the own class is 6 (64 to 127), where a block may still be too
    // small, so the search starts at class 7, where the smallest block has 128 bytes.
    uint32_t baseClass = osFscClass(need);
    uint32_t first = baseClass + 1;  // every block of this class and above is large enough
    while (first < OS_FSC_CLASS_NUM) {
        // Masks off the classes below first; since lower classes sit in higher bits, the leading
        // zero count then gives the smallest class that may have a block.
        uint32_t mask = pt->uwBitmap & (0xffffffffu >> first);
        uint32_t c = static_cast<uint32_t>(__builtin_clz(mask));  // bit 0 is always set
        if (c == OS_FSC_CLASS_NUM - 1) {
            break;  // reached the end marker
        }
        FscMemHdr *head = &ctrl->astHead[c];
        if (head->uwLink != osAddr(head)) {
            return osPtr<FscMemHdr>(head->uwLink);
        }
        // The bit was stale, its list being empty. Clearing it is also what moves the loop
        // forward, as the next pass takes the next marked class.
        pt->uwBitmap &= ~(1u << (31u - c));
    }
    // Fallback: the first block of the need's own class that is large enough.
    FscMemHdr *head = &ctrl->astHead[baseClass];
    for (uint32_t a = head->uwLink; a != osAddr(head); a = osPtr<FscMemHdr>(a)->uwLink) {
        FscMemHdr *blk = osPtr<FscMemHdr>(a);
        if (blk->uwSize >= need) {
            return blk;
        }
    }
    return nullptr;
}

// Cuts the user area from the high end of the block, so the free remainder keeps its address and
// often its place in its list. The align argument is in bytes and must be a power of two of at
// least 4; the caller holds the interrupt mask.
static uint32_t osFscAlloc(uint32_t ptNo, uint32_t size, uint32_t align, void **out)
{
    MemPtInfo *pt = osMemPt(ptNo);
    // Above this value, adding 3 for the rounding would wrap to a tiny size.
    if (size > 0xfffffffcu) {
        return OS_ERRNO_MEM_ALLOC_NO_MEMORY;
    }
    uint32_t n = (size + 3u) & ~3u;
    // Reserves for the worst case of header and alignment loss, so that the header cannot land
    // before the block's start whatever its address: 10 bytes at alignment 4 become 12 and need
    // 32, at alignment 4096 they need 4124.
    uint64_t need64 = static_cast<uint64_t>(n) + align + 16u;
    if (need64 > 0xffffffffull) {
        return OS_ERRNO_MEM_ALLOC_NO_MEMORY;
    }
    uint32_t need = static_cast<uint32_t>(need64);
    FscMemHdr *blk = osFscFind(pt, need);
    if (blk == nullptr) {
        return OS_ERRNO_MEM_ALLOC_NO_MEMORY;
    }

    uint32_t blkStart = osAddr(blk);
    uint32_t blkEnd = blkStart + blk->uwSize;
    uint32_t prevFree = blk->uwPrevFreeSize;
    // With a block ending at 0x1040, 12 bytes and alignment 16, 0x1034 is rounded down to 0x1030;
    // the user area then ends at 0x103c and leaves a tail of 4 bytes.
    uint32_t user = (blkEnd - n) & ~(align - 1u);
    uint32_t hdrAddr = user - OS_FSC_HDR_SIZE;
    uint32_t allocEnd = user + n;

    // Remainder after the user area (left by the rounding).
    uint32_t tail = blkEnd - allocEnd;
    // A tail large enough becomes a free block of its own. Its uwPrevFreeSize is 0 because the
    // block before it is the one being allocated, and the block behind it must learn the tail's
    // size.
    if (tail >= OS_FSC_MIN_BLOCK) {
        FscMemHdr *t = osPtr<FscMemHdr>(allocEnd);
        t->uwSize = tail;
        t->ucPtNo = static_cast<uint8_t>(ptNo);
        t->ucFlag = 0;
        t->usReserved = 0;
        t->uwPrevFreeSize = 0;
        osFscListInsert(pt, t);
        osPtr<FscMemHdr>(blkEnd)->uwPrevFreeSize = tail;
    } else {
        // A tail too small to hold a block is given to the allocation, otherwise the bytes would
        // belong to no block and walking by size would go wrong.
        allocEnd = blkEnd;
        osPtr<FscMemHdr>(blkEnd)->uwPrevFreeSize = 0;
    }

    // Remainder before the header stays a free block when it is large enough;
    // it keeps its place in its class list unless its class changed.
    uint32_t head = hdrAddr - blkStart;
    if (head >= OS_FSC_MIN_BLOCK) {
        // The old class must be taken before uwSize is overwritten, as it tells which list the
        // block is still on.
        uint32_t oldClass = osFscClass(blk->uwSize);
        blk->uwSize = head;
        blk->uwPrevFreeSize = prevFree;
        if (osFscClass(head) != oldClass) {
            osFscListRemove(blk);
            osFscListInsert(pt, blk);
        }
        prevFree = head;
    } else {
        // Too little is left in front for a free block, so the header moves down to the block's
        // start and takes in the gap. The user pointer may then lie further from the header than
        // OS_FSC_HDR_SIZE, which is why the header is found through the word at user - 4.
        osFscListRemove(blk);
        hdrAddr = blkStart;
    }

    // The header is filled before the word at user - 4 is written: without a gap that word is the
    // last one of the header's own space.
    FscMemHdr *hdr = osPtr<FscMemHdr>(hdrAddr);
    hdr->uwLink = OS_FSC_USED_MAGIC;
    hdr->uwSize = allocEnd - hdrAddr;
    hdr->ucPtNo = static_cast<uint8_t>(ptNo);
    hdr->ucFlag = 0;
    hdr->usReserved = 0;
    hdr->uwPrevFreeSize = (head >= OS_FSC_MIN_BLOCK) ? prevFree : 0;
    *osPtr<uint32_t>(user - 4u) = hdrAddr;

    // The block's full size is charged, header and slack included, and osFscFree gives back the
    // same uwSize.
    pt->uwFree -= hdr->uwSize;
    FscMemCtrl *ctrl = osFscCtrl(pt);
    uint32_t used = pt->uwSize - pt->uwFree;
    if (used > ctrl->uwPeakUsed) {
        ctrl->uwPeakUsed = used;
    }
    *out = osPtr<void>(user);
    return 0;
}

// Merges with both neighbours at once, so two free blocks never stay side by side. Freeing 48
// bytes at 0x1040 between free blocks of 64 bytes at 0x1000 and 0x1070 gives one block of 176 at
// 0x1000, which moves from class 6 to 7, and the block at 0x10b0 records 176.
static uint32_t osFscFree(uint32_t ptNo, void *hdrPtr)
{
    MemPtInfo *pt = osMemPt(ptNo);
    FscMemHdr *blk = static_cast<FscMemHdr *>(hdrPtr);
    pt->uwFree += blk->uwSize;
    blk->uwLink = 0;  // no longer in use, even when absorbed below

    FscMemHdr *next = osPtr<FscMemHdr>(osAddr(blk) + blk->uwSize);
    if (!osFscIsUsed(next)) {
        osFscListRemove(next);
        blk->uwSize += next->uwSize;
    }
    // The free block before grows where it stands and is relinked only if its class changes; this
    // block then needs no list entry of its own.
    if (blk->uwPrevFreeSize != 0) {
        FscMemHdr *prev = osPtr<FscMemHdr>(osAddr(blk) - blk->uwPrevFreeSize);
        uint32_t oldClass = osFscClass(prev->uwSize);
        prev->uwSize += blk->uwSize;
        if (osFscClass(prev->uwSize) != oldClass) {
            osFscListRemove(prev);
            osFscListInsert(pt, prev);
        }
        blk = prev;
    } else {
        osFscListInsert(pt, blk);
    }
    // By now blk is the merged block, whichever path was taken, so this updates the block behind
    // the whole free stretch. A wrong value would make that block's own free step back to a false
    // header.
    osPtr<FscMemHdr>(osAddr(blk) + blk->uwSize)->uwPrevFreeSize = blk->uwSize;
    pt->uwBitmap |= 1u << (31u - osFscClass(blk->uwSize));
    return 0;
}

// 1 when [addr, addr + size) lies inside the managed area of a created partition.
static bool osMemInSomePt(uint32_t addr, uint32_t size)
{
    if (g_pstMemPtInfo == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < g_uwMemPtNum; i++) {
        const MemPtInfo *pt = &g_pstMemPtInfo[i];
        // Compares offsets rather than end addresses, so nothing wraps near 4 GB. In a partition
        // of 0x100 bytes at 0x1000, 4 bytes at 0x10fe have only 2 left and are refused.
        if (pt->ucCreated != 0 && addr >= pt->uwStart && addr - pt->uwStart <= pt->uwSize &&
            size <= pt->uwSize - (addr - pt->uwStart)) {
            return true;
        }
    }
    return false;
}

// The header of an allocated block, or null when the word before the pointer
// does not address a header marked in use. The pointer and the header must lie
// in a partition, so that a stray pointer is refused instead of followed.
static FscMemHdr *osMemHdrOf(void *addr)
{
    uint32_t user = osAddr(addr);
    // The word has to be checked before it is read; for a pointer below 4 the subtraction wraps to
    // the top of the address space, and the range test still decides.
    if (!osMemInSomePt(user - 4u, 4u)) {
        return nullptr;
    }
    uint32_t hdrAddr = *osPtr<uint32_t>(user - 4u);
    // A header lies at least its own size below the user area and is 4-byte aligned; a word that
    // breaks this cannot have been written by osFscAlloc.
    if (hdrAddr == 0 || hdrAddr > user - OS_FSC_HDR_SIZE || (hdrAddr & 3u) != 0 ||
        !osMemInSomePt(hdrAddr, OS_FSC_HDR_SIZE)) {
        return nullptr;
    }
    FscMemHdr *hdr = osPtr<FscMemHdr>(hdrAddr);
    return osFscIsUsed(hdr) ? hdr : nullptr;
}

// Checks a pointer handed back for freeing; returns 0 and its header.
static uint32_t osMemFreeCheck(void *addr, FscMemHdr **out)
{
    if (addr == nullptr) {
        return OS_ERRNO_MEM_FREE_ADDR_INVALID;
    }
    FscMemHdr *hdr = osMemHdrOf(addr);
    if (hdr == nullptr) {
        // Both callers hold the interrupt mask, so the hook runs masked. It gets the pointer as
        // passed in, and its return does not turn the refusal into a free.
        MemDamageHookFunc hook = reinterpret_cast<MemDamageHookFunc>(osShookGet(OS_HOOK_MEM_DAMAGE));
        if (hook != nullptr) {
            hook(addr);
        }
        return OS_ERRNO_MEM_FREE_SH_DAMAGED;
    }
    if (hdr->ucPtNo >= g_uwMemPtNum) {
        return OS_ERRNO_MEM_FREE_PTNO_INVALID;
    }
    if (!osMemPtCreated(hdr->ucPtNo)) {
        return OS_ERRNO_MEM_PT_NOT_CREATED;
    }
    *out = hdr;
    return 0;
}

// ---- Partition 0 and registration ---------------------------------------------------

uint32_t osGetPT0Addr(uint32_t start, uint32_t size)
{
    // Only records the area; nothing is written to it until osMemInit, which must follow.
    if (size < OS_MEM_PT0_MIN_SIZE) {
        return OS_ERRNO_MEM_PT0_AREA_TOOSMALL;
    }
    g_stPT0Info.uwStart = start;
    g_stPT0Info.uwSize = size;
    return 0;
}

// Sets how many records osMemInit reserves, so it has to run before it; the table is not resized
// afterwards.
uint32_t osFscMemRegister(const KrxMemModInfo *info)
{
    if (info == nullptr) {
        return OS_ERRNO_MEM_INPUT_INVAILD;
    }
    if (info->uwPtNum > OS_MEM_USER_PT_MAX) {
        return OS_ERRNO_MEM_PT_NUM_TOO_LARGE;
    }
    g_uwMemPtNum = info->uwPtNum + OS_MEM_RESERVED_PT_NUM;
    return 0;
}

// Builds partition 0 by hand, because osFscPtCreate would take the control block from the very
// partition being made. From the aligned start the order is kernel record, partition table,
// control block, managed area.
uint32_t osMemInit(void)
{
    uint32_t ptNum = g_uwMemPtNum;
    uint32_t areaStart = g_stPT0Info.uwStart;
    uint32_t areaSize = g_stPT0Info.uwSize;
    if (ptNum == 0) {
        return OS_ERRNO_MEM_PTNO_INVALID;
    }
    if (areaSize <= OS_MEM_INT_TABLES_SIZE) {
        return OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL;
    }
    // The start is not moved, so the bytes set aside here are those at the end of the area.
    areaSize -= OS_MEM_INT_TABLES_SIZE;
    if (areaStart > 0xfffffffcu) {
        return OS_ERRNO_MEM_PTCREATE_ADDR_TOOLARGE;
    }
    uint32_t start = (areaStart + 3u) & ~3u;
    // The check above rules out a wrap in the rounding, so this is reached only for an area
    // address of 0.
    if (start == 0) {
        return OS_ERRNO_MEM_PTCREATE_ADDR_TOOLARGE;
    }
    // The alignment loss comes off the size too: an area at 0x20000002 starts at 0x20000004 and
    // loses 2 bytes.
    uint32_t adj = start - areaStart;
    if (adj >= areaSize) {
        return OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL;
    }
    uint32_t size = (areaSize - adj) & ~3u;

    uint32_t recSize = OS_CDA_SIZE(ptNum) + ptNum * static_cast<uint32_t>(sizeof(MemPtInfo));
    uint32_t ctrlSize = static_cast<uint32_t>(sizeof(FscMemCtrl));
    if (size < recSize || size - recSize < OS_FSC_PT0_MIN_FREE) {
        return OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL;
    }

    uint32_t intSave = KRX_IntLock();
    // Clears only the records. The zeros matter to osFscAreaInit below: aucShared[0] being 0 tells
    // it that the control block has no shared header in front.
    memset(osPtr<void>(start), 0, recSize);
    KrxCdaInfo *cda = osPtr<KrxCdaInfo>(start);
    cda->uwMagic = OS_CDA_MAGIC;
    cda->ucConst10 = 10;
    cda->ucExcCause = OS_CDA_EXC_CAUSE_NONE;
    cda->usConst2 = 2;
    cda->usPtNum = static_cast<uint16_t>(ptNum);
    cda->uwMagic2 = OS_CDA_MAGIC2;

    MemPtInfo *recs = osPtr<MemPtInfo>(start + OS_CDA_SIZE(ptNum));
    MemPtInfo *pt = &recs[OS_MEM_SYS_PT];
    pt->enArith = MEM_ARITH_FSC;
    pt->uwCtrl = start + recSize;
    pt->uwStart = pt->uwCtrl + ctrlSize;
    pt->uwSize = size - recSize - ctrlSize;
    osFscAreaInit(OS_MEM_SYS_PT, pt);
    pt->ucCreated = 1;
    osCdaPtArea(cda, OS_MEM_SYS_PT)->uwStart = pt->uwStart;
    osCdaPtArea(cda, OS_MEM_SYS_PT)->uwSize = pt->uwSize;

    // Published last, when partition 0 is complete, since a non-null table makes the partition
    // usable.
    g_pstMemPtInfo = recs;
    g_pstCdaInfoAddr = cda;
    g_stMagicWordInfo.uwCdaAddr = start;
    KRX_IntRestore(intSave);
    return 0;
}

// ---- Interface ----------------------------------------------------------------------

// A failure hook of the tests: counts its events and fails the uwAt-th one
// counted since it was armed (0: none).
struct MemFailHook {
    uint32_t uwCount;
    uint32_t uwAt;
};
static MemFailHook s_stAllocFail = {0, 0};
static MemFailHook s_stPtDeleteFail = {0, 0};

// Resetting the count makes n relative to this call: with 3, the third event from now fails and
// the fourth succeeds again. Arming with 0 still restarts the count.
static void osMemFailArm(MemFailHook *hook, uint32_t n)
{
    uint32_t intSave = KRX_IntLock();
    hook->uwCount = 0;
    hook->uwAt = n;
    KRX_IntRestore(intSave);
}

static bool osMemFailCount(MemFailHook *hook)
{
    uint32_t intSave = KRX_IntLock();
    hook->uwCount++;
    bool fail = hook->uwAt != 0 && hook->uwCount == hook->uwAt;
    KRX_IntRestore(intSave);
    return fail;
}

void KRX_MemFailNth(uint32_t n)
{
    osMemFailArm(&s_stAllocFail, n);
}

uint32_t KRX_MemAllocCount(void)
{
    // Counts the calls of osMemFailCheck since the last arming, so attempts that then failed are
    // included, while requests refused for bad arguments are not.
    return s_stAllocFail.uwCount;
}

bool osMemFailCheck(void)
{
    return osMemFailCount(&s_stAllocFail);
}

void KRX_MemPtDeleteFailNth(uint32_t n)
{
    osMemFailArm(&s_stPtDeleteFail, n);
}

// The alignment is a power: 2 means 4 bytes, 14 means 16384. Algorithms with an odd number need at
// least 4, which is 16 bytes. Every refusal ends in the one error report at the bottom, after the
// mask has been released.
static void *osMemAllocCommon(uint32_t ptNo, uint32_t size, uint32_t alignPow)
{
    uint32_t ret;
    void *p = nullptr;
    if (ptNo >= g_uwMemPtNum) {
        ret = OS_ERRNO_MEM_PTNO_INVALID;
    } else if (!osMemPtCreated(ptNo)) {
        ret = OS_ERRNO_MEM_PT_NOT_CREATED;
    } else if (size == 0) {
        ret = OS_ERRNO_MEM_ALLOC_SIZE_ZERO;
    } else if (alignPow < OS_MEM_ALIGN_POW_MIN || alignPow > OS_MEM_ALIGN_POW_MAX ||
               (alignPow < 4u && (osMemPt(ptNo)->enArith & 1u) != 0)) {
        ret = OS_ERRNO_MEM_ALLOC_ALIGN_INVALID;
    } else if (osMemFailCheck()) {
        ret = OS_ERRNO_MEM_ALLOC_NO_MEMORY;
    } else {
        uint32_t intSave = KRX_IntLock();
        MemPtInfo *pt = osMemPt(ptNo);
        // The checks above ran before the mask, and the allocation counter
        // unmasks: a handler taken there may have deleted the partition (its
        // record cleared) or made another in its place. They are made again.
        if (!osMemPtCreated(ptNo)) {
            ret = OS_ERRNO_MEM_PT_NOT_CREATED;
        } else if (alignPow < 4u && (pt->enArith & 1u) != 0) {
            ret = OS_ERRNO_MEM_ALLOC_ALIGN_INVALID;
        } else {
            ret = pt->pfnAlloc(ptNo, size, 1u << alignPow, &p);
        }
        KRX_IntRestore(intSave);
        if (ret == 0) {
            return p;
        }
    }
    OS_REPORT_ERROR(ret);
    return nullptr;
}

void *KRX_MemAlloc(uint32_t mid, uint32_t ptNo, uint32_t size)
{
    (void)mid;
    // Picks the smallest alignment the algorithm accepts. An invalid partition gets 2 as well and
    // is refused with the proper error in osMemAllocCommon.
    uint32_t alignPow = (ptNo < g_uwMemPtNum && osMemPtCreated(ptNo) && (osMemPt(ptNo)->enArith & 1u) != 0) ? 4u : 2u;
    return osMemAllocCommon(ptNo, size, alignPow);
}

void *KRX_MemAllocAlign(uint32_t mid, uint32_t ptNo, uint32_t size, uint32_t alignPow)
{
    (void)mid;
    return osMemAllocCommon(ptNo, size, alignPow);
}

uint32_t KRX_MemFree(uint32_t mid, void *addr)
{
    (void)mid;
    uint32_t intSave = KRX_IntLock();
    FscMemHdr *hdr = nullptr;
    uint32_t ret = osMemFreeCheck(addr, &hdr);
    if (ret == 0) {
        // A block whose pages were made uncached must go through KRX_MemUncacheFree; freed here,
        // it would return to the heap with the uncached attribute still on its pages.
        if (hdr->ucPtNo == OS_MEM_SYS_PT && hdr->ucFlag == OS_FSC_FLAG_UNCACHE) {
            ret = OS_ERRNO_MEM_ATTR_INVALID;
        } else {
            ret = osMemPt(hdr->ucPtNo)->pfnFree(hdr->ucPtNo, hdr);
        }
    }
    KRX_IntRestore(intSave);
    return ret;
}

void *KRX_MemUncacheAlloc(uint32_t size, uint32_t alignPow)
{
    if (g_pfnMemStateSet == nullptr) {
        OS_REPORT_ERROR(OS_ERRNO_MEM_UNCACHE_NOT_SUPPORT);
        return nullptr;
    }
    // Attributes are set for whole pages of 0x1000 bytes, so the block has to start on a page,
    // which takes an alignment power of at least 12.
    if (alignPow < 12u || alignPow > OS_MEM_ALIGN_POW_MAX) {
        OS_REPORT_ERROR(OS_ERRNO_MEM_ALLOC_ALIGN_INVALID);
        return nullptr;
    }
    // The upper bound keeps the rounding to pages from wrapping.
    if (size == 0 || size > 0xffffffffu - (OS_MEM_UNCACHE_PAGE - 1u)) {
        OS_REPORT_ERROR(size == 0 ? OS_ERRNO_MEM_ALLOC_SIZE_ZERO : OS_ERRNO_MEM_ALLOC_NO_MEMORY);
        return nullptr;
    }
    // Whole pages are taken so that no other block shares a page whose attribute changes: 5000
    // bytes become 8192.
    uint32_t pages = (size + OS_MEM_UNCACHE_PAGE - 1u) & ~(OS_MEM_UNCACHE_PAGE - 1u);
    void *p = KRX_MemAllocAlign(OS_MID_MEM, OS_MEM_SYS_PT, pages, alignPow);
    if (p == nullptr) {
        return nullptr;
    }
    // The flag is set only after this succeeds, so the plain KRX_MemFree on the failure path still
    // accepts the block.
    uint32_t ret = g_pfnMemStateSet(osAddr(p), pages, g_uwMemUncachedAttr);
    if (ret != 0) {
        (void)KRX_MemFree(OS_MID_MEM, p);
        OS_REPORT_ERROR(ret);
        return nullptr;
    }
    uint32_t intSave = KRX_IntLock();
    osMemHdrOf(p)->ucFlag = OS_FSC_FLAG_UNCACHE;
    KRX_IntRestore(intSave);
    return p;
}

uint32_t KRX_MemUncacheFree(void *addr)
{
    uint32_t ret;
    if (g_pfnMemStateSet == nullptr) {
        ret = OS_ERRNO_MEM_UNCACHE_NOT_SUPPORT;
        OS_REPORT_ERROR(ret);
        return ret;
    }
    uint32_t intSave = KRX_IntLock();
    FscMemHdr *hdr = nullptr;
    ret = osMemFreeCheck(addr, &hdr);
    if (ret == 0 && hdr->ucPtNo != OS_MEM_SYS_PT) {
        ret = OS_ERRNO_MEM_UNCACHE_NOT_PT0;
    } else if (ret == 0 && hdr->ucFlag != OS_FSC_FLAG_UNCACHE) {
        ret = OS_ERRNO_MEM_ATTR_INVALID;
    }
    if (ret == 0) {
        uint32_t user = osAddr(addr);
        // Recovers the page count from the block, measured from the user pointer to the block's
        // end; slack kept behind the area is rounded off. A user pointer 0x2008 bytes before the
        // end gives 0x2000.
        uint32_t pages = (osAddr(hdr) + hdr->uwSize - user) & ~(OS_MEM_UNCACHE_PAGE - 1u);
        // The attribute goes back before the block does. If this fails, the block stays allocated
        // and flagged, so the call can be repeated. Unlike in KRX_MemUncacheAlloc, the function is
        // called with interrupts masked.
        ret = g_pfnMemStateSet(user, pages, g_uwMemCachedAttr);
        if (ret == 0) {
            hdr->ucFlag = 0;
            ret = osMemPt(OS_MEM_SYS_PT)->pfnFree(OS_MEM_SYS_PT, hdr);
        }
    }
    KRX_IntRestore(intSave);
    if (ret != 0) {
        OS_REPORT_ERROR(ret);
    }
    return ret;
}

// The memory a created partition owns: partition 0 its whole area (the kernel
// record included), any other its managed area.
static void osMemPtArea(uint32_t ptNo, const MemPtInfo *pt, uint64_t *start, uint64_t *end)
{
    if (ptNo == OS_MEM_SYS_PT) {
        *start = g_stPT0Info.uwStart;
        *end = *start + g_stPT0Info.uwSize;
        return;
    }
    *start = pt->uwStart;
    *end = static_cast<uint64_t>(pt->uwStart) + pt->uwSize;
}

// The shared headers of the partitions made so far, checked before a shared
// partition is made: one of the same number must describe the same memory and
// algorithm, one of another number must not overlap it.
static uint32_t osMemShHeadCheck(const MemPtCreateParam *param, uint32_t ptNo)
{
    const uint64_t newStart = param->uwPtAddr;
    const uint64_t newEnd = newStart + param->uwPtSize;
    for (uint32_t i = 0; i < g_uwMemPtNum; i++) {
        const MemPtInfo *other = osMemPt(i);
        if (other->ucCreated == 0 || other->aucShared[0] == 0) {
            continue;
        }
        const MemShPtHead *head = osPtr<const MemShPtHead>(other->uwCtrl);
        if (head->uwMagic != OS_MEM_SH_MAGIC) {
            continue;
        }
        // A match is no success: osMemPtCreateCommon then finds the partition created and returns
        // that error, so this only separates a repeated request from a conflicting one.
        if (head->uwPtNo == ptNo) {
            if (head->uwAddr != param->uwPtAddr || head->uwSize != param->uwPtSize ||
                head->enArith != param->enArith) {
                return OS_ERRNO_MEM_SHARE_PARA_MISMATCH;
            }
        } else if (newStart < static_cast<uint64_t>(head->uwAddr) + head->uwSize && head->uwAddr < newEnd) {
            return OS_ERRNO_MEM_PT_OVERLAP;
        }
    }
    return 0;
}

// Writes the shared header of a partition just made. It is written in every
// case: the control block may be one a deleted shared partition returned to
// partition 0, whose stale header would describe other memory.
static void osMemShHeadWrite(const MemPtCreateParam *param, uint32_t ptNo, const MemPtInfo *rec)
{
    MemShPtHead *head = osPtr<MemShPtHead>(rec->uwCtrl);
    head->uwMagic = OS_MEM_SH_MAGIC;
    head->uwPtNo = ptNo;
    head->enArith = param->enArith;
    // Address and size are stored as the caller gave them, before rounding, because
    // osMemShHeadCheck compares them with the raw values of a later request.
    head->uwAddr = param->uwPtAddr;
    head->uwSize = param->uwPtSize;
    head->uwReserved = 0;
}

// Checks run before anything is changed, and the first one that fails decides the error.
// Partitions that only touch do not overlap, but partition 0 counts with its whole area, so no
// other can be placed inside it.
static uint32_t osMemPtCreateCommon(const MemPtCreateParam *param, uint32_t ptNo, bool shared)
{
    if (ptNo >= g_uwMemPtNum || ptNo < OS_MEM_RESERVED_PT_NUM) {
        return OS_ERRNO_MEM_PTNO_INVALID;
    }
    if (param == nullptr || param->uwPtAddr == 0 || param->uwPtSize == 0) {
        return OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID;
    }
    if (param->enArith > MEM_ARITH_MCPOOL || (shared && param->enArith < MEM_ARITH_MCDYNFSC)) {
        return OS_ERRNO_MEM_ALGORITHM_INVALID;
    }
    const MemArithOps *ops = s_apstArith[param->enArith & 1u];
    if (ops == nullptr) {
        return OS_ERRNO_MEM_ALGORITHM_UNINSTALLED;
    }
    if (g_pstMemPtInfo == nullptr) {
        return OS_ERRNO_MEM_PT_NOT_CREATED;
    }

    uint32_t intSave = KRX_IntLock();
    uint32_t ret = shared ? osMemShHeadCheck(param, ptNo) : 0u;
    MemPtInfo *pt = osMemPt(ptNo);
    uint64_t newStart = param->uwPtAddr;
    uint64_t newEnd = newStart + param->uwPtSize;
    if (ret == 0 && pt->ucCreated != 0) {
        ret = OS_ERRNO_MEM_PT_ALREADY_CREATED;
    }
    for (uint32_t i = 0; ret == 0 && i < g_uwMemPtNum; i++) {
        const MemPtInfo *other = osMemPt(i);
        if (other->ucCreated == 0) {
            continue;
        }
        uint64_t s = 0;
        uint64_t e = 0;
        osMemPtArea(i, other, &s, &e);
        if (newStart < e && s < newEnd) {
            ret = OS_ERRNO_MEM_PT_OVERLAP;
        }
    }
    if (ret == 0 && !shared && param->enArith > MEM_ARITH_POOL) {
        ret = OS_ERRNO_MEM_PTCREATE_SHARE_ARITH;
    }
    uint32_t start = 0;
    uint32_t size = 0;
    if (ret == 0) {
        start = (param->uwPtAddr + 3u) & ~3u;
        uint32_t adj = start - param->uwPtAddr;
        // An address above 0xfffffffc wraps to 0 in the rounding, which also spoils adj; this test
        // therefore comes before adj is used.
        if (start == 0) {
            ret = OS_ERRNO_MEM_PTCREATE_ADDR_TOOLARGE;
        } else if (adj > param->uwPtSize) {
            ret = OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL;
        } else {
            // An address of 0x1001 with 0x100 bytes gives a start of 0x1004 and a size of 0xfc.
            size = (param->uwPtSize - adj) & ~3u;
        }
    }
    if (ret == 0) {
        // The record is built on the stack and copied into the table only on success, so a failed
        // creation leaves the table entry unused.
        MemPtInfo rec;
        memset(&rec, 0, sizeof(rec));
        rec.enArith = param->enArith;
        rec.uwStart = start;
        rec.uwSize = size;
        rec.aucShared[0] = shared ? 1u : 0u;
        rec.aucShared[1] = shared ? 1u : 0u;
        ret = ops->pfnCreate(ptNo, &rec);
        if (ret == 0 && shared) {
            osMemShHeadWrite(param, ptNo, &rec);
        }
        if (ret == 0) {
            rec.ucCreated = 1;
            *pt = rec;
            if (g_pstCdaInfoAddr != nullptr) {
                osCdaPtArea(g_pstCdaInfoAddr, ptNo)->uwStart = rec.uwStart;
                osCdaPtArea(g_pstCdaInfoAddr, ptNo)->uwSize = rec.uwSize;
            }
        }
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_MemPtCreate(const MemPtCreateParam *param, uint32_t ptNo)
{
    return osMemPtCreateCommon(param, ptNo, false);
}

uint32_t osMemShPtCreate(const MemPtCreateParam *param, uint32_t ptNo)
{
    return osMemPtCreateCommon(param, ptNo, true);
}

// Does not look for blocks still in use: the whole area is cleared, so callers must have stopped
// using its memory.
uint32_t KRX_MemPtDelete(uint32_t ptNo)
{
    if (ptNo >= g_uwMemPtNum) {
        return OS_ERRNO_MEM_PTNO_INVALID;
    }
    if (ptNo < OS_MEM_RESERVED_PT_NUM) {
        return OS_ERRNO_MEM_DELETE_DEFAULT_PT;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t ret = 0;
    if (!osMemPtCreated(ptNo)) {
        ret = OS_ERRNO_MEM_PT_NOT_CREATED;
    } else if (osMemPt(ptNo)->enArith > MEM_ARITH_MCPOOL) {
        ret = OS_ERRNO_MEM_ALGORITHM_INVALID;
    } else {
        MemPtInfo *pt = osMemPt(ptNo);
        const MemArithOps *ops = s_apstArith[pt->enArith & 1u];
        if (ops == nullptr || ops->pfnDelete == nullptr) {
            ret = OS_ERRNO_MEM_ALGORITHM_UNINSTALLED;
        } else if (osMemFailCount(&s_stPtDeleteFail)) {
            ret = OS_ERRNO_MEM_FREE_SH_DAMAGED;
        } else {
            // Runs before the clearing, so when the control block cannot be returned the partition
            // stays created and its contents stay intact.
            ret = ops->pfnDelete(ptNo, pt);
        }
        if (ret == 0) {
            // Uses the start and size from the record, so it must come before the record itself is
            // cleared. It also runs under the mask, for a time that grows with the partition.
            memset(osPtr<void>(pt->uwStart), 0, pt->uwSize);
            memset(pt, 0, sizeof(*pt));
            if (g_pstCdaInfoAddr != nullptr) {
                osCdaPtArea(g_pstCdaInfoAddr, ptNo)->uwStart = 0;
                osCdaPtArea(g_pstCdaInfoAddr, ptNo)->uwSize = 0;
            }
        }
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_MemPtStateGet(uint32_t ptNo, MemPtState *state)
{
    if (state == nullptr) {
        return OS_ERRNO_MEM_INPUT_INVAILD;
    }
    // Checked under the mask it is read under: a deletion from an interrupt
    // handler in between would leave a cleared record to read.
    uint32_t intSave = KRX_IntLock();
    if (!osMemPtCreated(ptNo)) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_MEM_NO_USE;
    }
    MemPtInfo *pt = osMemPt(ptNo);
    uint32_t ret = 0;
    if (pt->enArith > MEM_ARITH_MCSTAFSC) {
        ret = OS_ERRNO_MEM_ARITH_INVALID;
    } else if ((pt->enArith & 1u) != 0) {
        ret = OS_ERRNO_MEM_ALGORITHM_UNINSTALLED;  // no slice pool in this firmware
    } else {
        FscMemCtrl *ctrl = osFscCtrl(pt);
        uint32_t largest = 0;
        // Classes do not overlap in size, so the first non-empty one from the top holds the
        // largest block; its list is unsorted and has to be walked to the end.
        for (int c = OS_FSC_CLASS_NUM - 1; c >= 0 && largest == 0; c--) {
            FscMemHdr *head = &ctrl->astHead[c];
            for (uint32_t a = head->uwLink; a != osAddr(head); a = osPtr<FscMemHdr>(a)->uwLink) {
                uint32_t sz = osPtr<FscMemHdr>(a)->uwSize;
                if (sz > largest) {
                    largest = sz;
                }
            }
        }
        // Sizes include the block headers, so a request for uwMaxFreeBlk bytes fails: from a block
        // of 1024, at most 1004 bytes can be had at alignment 4. The state is written only on
        // success.
        state->uwFreeSize = pt->uwFree;
        state->uwMaxFreeBlk = largest;
        state->uwPeakUsed = ctrl->uwPeakUsed;
        state->uwPtSize = pt->uwSize;
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint32_t KRX_MemUsageGet(uint32_t ptNo)
{
    MemPtState st;
    // The result is tested first because st is not filled on an error; a partition that cannot be
    // read therefore reports 0, like no usage.
    if (KRX_MemPtStateGet(ptNo, &st) != 0 || st.uwPtSize == 0) {
        return 0;
    }
    // In hundredths of a percent: 1024 of 4096 bytes used gives 2500. The product is 64-bit
    // because 32 bits would overflow from 429497 used bytes on.
    return static_cast<uint32_t>(static_cast<uint64_t>(st.uwPtSize - st.uwFreeSize) * 10000u / st.uwPtSize);
}

uint32_t KRX_MemDamageHookReg(MemDamageHookFunc hook)
{
    return osShookReg(OS_HOOK_MEM_DAMAGE, reinterpret_cast<uintptr_t>(hook));
}
