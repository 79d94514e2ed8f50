// Live patch: a small allocator over fixed memory areas. Each area keeps a
// list of free blocks, sorted by address; the control blocks describing
// them come in chunks of sixteen from the patch partition.
#include "rtos/maint/krx_lp_secmem.h"

#include <cstring>

#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/maint/krx_lp.h"

// Hands out aligned pieces from the high end of numbered memory areas and merges them with free
// neighbours when they come back. A caller receives a control block and returns that same block to
// osLPSecMemFree, where uwArea leads back to the right list. osLPSecMemInit must run first, on
// areas whose uwStart and uwSize are already filled in. Spare control blocks for all areas sit in
// m_stSecMemCtrlFreeList.
#define OS_LP_CTRL_PER_CHUNK  16u
#define OS_LP_SPLIT_MIN       32u

// Bit i of uwBitmap is set while astCtrl[i] is in use; zero means the whole chunk can go back to
// the heap.
struct LPSecMemChunk {
    uint32_t uwBitmap;
    LPSecMemCtrl astCtrl[OS_LP_CTRL_PER_CHUNK];
};
static_assert(sizeof(LPSecMemChunk) == 452, "control block chunk size");

KrxListNode m_stSecMemCtrlFreeList = {&m_stSecMemCtrlFreeList, &m_stSecMemCtrlFreeList};

static LPSecMemCtrl *osCtrlOf(KrxListNode *n)
{
    return (LPSecMemCtrl *)((uint8_t *)n - offsetof(LPSecMemCtrl, stLink));
}

static LPSecMemChunk *osChunkOf(LPSecMemCtrl *c)
{
    // Stepping back ucIndex entries lands on astCtrl[0], so ucIndex must keep the value set when
    // the chunk was made.
    return (LPSecMemChunk *)((uint8_t *)(c - c->ucIndex) - offsetof(LPSecMemChunk, astCtrl));
}

LPSecMemCtrl *osLPCtrlAlloc(void)
{
    if (m_stSecMemCtrlFreeList.pstNext == &m_stSecMemCtrlFreeList) {
        LPSecMemChunk *chunk = (LPSecMemChunk *)KRX_MemAlloc(OS_MID_LP, osLPPtNo(), sizeof(LPSecMemChunk));
        if (chunk == nullptr) {
            return nullptr;
        }
        memset(chunk, 0, sizeof(*chunk));
        // Counting down while adding at the head makes index 0 the first one taken.
        for (uint32_t i = OS_LP_CTRL_PER_CHUNK; i-- > 0;) {
            chunk->astCtrl[i].ucIndex = (uint8_t)i;
            osListAddHead(&m_stSecMemCtrlFreeList, &chunk->astCtrl[i].stLink);
        }
    }
    LPSecMemCtrl *c = osCtrlOf(m_stSecMemCtrlFreeList.pstNext);
    osListDelete(&c->stLink);
    osChunkOf(c)->uwBitmap |= 1u << c->ucIndex;
    return c;
}

void osLPFreeCtrl(LPSecMemCtrl *c)
{
    LPSecMemChunk *chunk = osChunkOf(c);
    c->ucListFlag = 0;
    // Linked before the bitmap test because the loop below unlinks all sixteen entries, this one
    // included.
    osListAddTail(&m_stSecMemCtrlFreeList, &c->stLink);
    chunk->uwBitmap &= ~(1u << c->ucIndex);
    if (chunk->uwBitmap == 0) {
        for (uint32_t i = 0; i < OS_LP_CTRL_PER_CHUNK; i++) {
            osListDelete(&chunk->astCtrl[i].stLink);
        }
        (void)KRX_MemFree(OS_MID_LP, chunk);
    }
}

void osLPSecMemUnInit(LPSecMemArea *areas, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (areas[i].stFree.pstNext != &areas[i].stFree) {
            LPSecMemCtrl *c = osCtrlOf(areas[i].stFree.pstNext);
            osListDelete(&c->stLink);
            osLPFreeCtrl(c);
        }
        osListInit(&areas[i].stFree);
    }
}

int32_t osLPSecMemInit(LPSecMemArea *areas, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        osListInit(&areas[i].stFree);
    }
    for (uint32_t i = 0; i < count; i++) {
        LPSecMemCtrl *c = osLPCtrlAlloc();
        if (c == nullptr) {
            // Only the areas before i hold a block at this point, one each.
            osLPSecMemUnInit(areas, i);
            return -1;
        }
        c->ucListFlag = 1;
        c->uwStart = areas[i].uwStart;
        c->uwSize = areas[i].uwSize;
        c->usGap = 0;
        c->usExcess = 0;
        c->uwArea = i;
        osListAddHead(&areas[i].stFree, &c->stLink);
        areas[i].uwFree = areas[i].uwSize;
    }
    return 0;
}

// Cuts [at, end) off a free block into a new control block given out.
LPSecMemCtrl *osLPSecMemSplit(LPSecMemCtrl *blk, uint32_t at)
{
    LPSecMemCtrl *c = osLPCtrlAlloc();
    if (c == nullptr) {
        return nullptr;
    }
    c->ucListFlag = 1;
    c->uwStart = at;
    // Needs the old blk->uwSize, so it comes before blk is shortened. The caller fills in usExcess
    // and uwArea.
    c->uwSize = blk->uwStart + blk->uwSize - at;
    c->usGap = 0;
    blk->uwSize = at - blk->uwStart;
    return c;
}

int32_t osLPSecMemAlloc(LPSecMemArea *areas, uint32_t idx, uint32_t size, uint32_t align, LPSecMemCtrl **out)
{
    // Size 0 is served as any other: an empty block at a free block's aligned end.
    // No out-pointer would be written through null; an alignment that is not a
    // power of two has no mask to round with (the block would be misaligned).
    if (out == nullptr || align == 0 || (align & (align - 1u)) != 0) {
        return -1;
    }
    LPSecMemArea *a = &areas[idx];
    // 64-bit arithmetic keeps a size near 4 GiB from wrapping to a small number.
    uint64_t rounded = ((uint64_t)size + align - 1u) & ~(uint64_t)(align - 1u);
    for (KrxListNode *n = a->stFree.pstPrev; n != &a->stFree; n = n->pstPrev) {
        LPSecMemCtrl *blk = osCtrlOf(n);
        uint64_t end = ((uint64_t)blk->uwStart + blk->uwSize) & ~(uint64_t)(align - 1u);
        if (rounded > end || end - rounded < blk->uwStart) {
            continue;
        }
        uint32_t cand = (uint32_t)(end - rounded);
        LPSecMemCtrl *given;
        // With size 20 and align 16, rounded is 32. A block at 0x1000 of 0x106 bytes gives end
        // 0x1100 and cand 0x10E0; the 224 bytes in front stay free and 38 are given, excess 18. A
        // 48-byte block there would leave only 16 in front, so it goes out whole with usGap 16.
        if (cand - blk->uwStart > OS_LP_SPLIT_MIN) {
            given = osLPSecMemSplit(blk, cand);
            if (given == nullptr) {
                return -1;
            }
            given->usExcess = (uint16_t)(given->uwSize - size);
        } else {
            osListDelete(&blk->stLink);
            given = blk;
            given->usGap = (uint16_t)(cand - blk->uwStart);
            given->usExcess = (uint16_t)(blk->uwSize - size);
        }
        given->uwArea = idx;
        a->uwFree -= given->uwSize;
        *out = given;
        return 0;
    }
    return -1;
}

// `keep` (in the list) absorbs `other`, whose control block becomes spare.
void osLPSecMemCombine(LPSecMemCtrl *keep, LPSecMemCtrl *other)
{
    if (other->uwStart < keep->uwStart) {
        keep->uwStart = other->uwStart;
    }
    keep->uwSize += other->uwSize;
    osLPFreeCtrl(other);
}

int32_t osLPSecMemFree(LPSecMemArea *areas, LPSecMemCtrl *blk)
{
    LPSecMemArea *a = &areas[blk->uwArea];
    // Counted before merging, while uwSize is still just the returned piece.
    a->uwFree += blk->uwSize;
    blk->usGap = 0;
    blk->usExcess = 0;
    KrxListNode *n = a->stFree.pstPrev;
    while (n != &a->stFree) {
        LPSecMemCtrl *f = osCtrlOf(n);
        KrxListNode *prev = n->pstPrev;
        if (f->uwStart + f->uwSize == blk->uwStart || blk->uwStart + blk->uwSize == f->uwStart) {
            // Unlinked because f becomes blk: it is either re-inserted below or absorbed by a
            // lower neighbour, which puts its control block on the spare list.
            osListDelete(&f->stLink);
            osLPSecMemCombine(f, blk);
            blk = f;
        }
        n = prev;
    }
    KrxListNode *pos = &a->stFree;
    // Ends on the last block starting at or below blk, or on the list head if there is none;
    // inserting after it keeps address order.
    for (KrxListNode *p = a->stFree.pstNext; p != &a->stFree; p = p->pstNext) {
        if (osCtrlOf(p)->uwStart <= blk->uwStart) {
            pos = p;
        }
    }
    blk->ucListFlag = 1;
    osListAddHead(pos, &blk->stLink);
    return 0;
}

uint32_t osLPSecMemInfo(uint32_t, int32_t index, uint32_t align, uint32_t flag, uint32_t mode, uint8_t *kind)
{
    uint32_t a = align < 4u ? 4u : align;
    if (index < 0) {
        if (kind != nullptr) {
            *kind = 0;
        }
        return a;
    }
    // Flag 1 raises 64 to 2048 but leaves 4096 alone; a negative index has returned before this.
    if (flag == 1 && a < 2048u) {
        a = 2048u;
    }
    if (kind != nullptr) {
        *kind = mode == 1 ? 1 : 2;
    }
    return a;
}
