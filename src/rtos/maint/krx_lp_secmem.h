// Live patch: allocator over fixed memory areas (reachable by name only).
#pragma once
#include <cstddef>
#include <cstdint>

#include "rtos/krx_list.h"

struct LPSecMemArea {
    uint32_t auwUnused[2];
    uint32_t uwStart;
    uint32_t uwSize;
    uint32_t uwFree;
    KrxListNode stFree;
};

struct LPSecMemCtrl {
    uint8_t ucIndex;      // within its chunk
    uint8_t ucListFlag;   // 1 while it describes area memory
    uint16_t usPad;
    uint32_t uwStart;
    uint32_t uwSize;
    uint16_t usGap;       // from the start to the address given out
    uint16_t usExcess;    // bytes beyond the size asked for
    uint32_t uwArea;
    KrxListNode stLink;
};
static_assert(sizeof(LPSecMemCtrl) == 28, "control block size");

extern KrxListNode m_stSecMemCtrlFreeList;

int32_t osLPSecMemInit(LPSecMemArea *areas, uint32_t count);
void osLPSecMemUnInit(LPSecMemArea *areas, uint32_t count);
int32_t osLPSecMemAlloc(LPSecMemArea *areas, uint32_t idx, uint32_t size, uint32_t align, LPSecMemCtrl **out);
int32_t osLPSecMemFree(LPSecMemArea *areas, LPSecMemCtrl *blk);
LPSecMemCtrl *osLPSecMemSplit(LPSecMemCtrl *blk, uint32_t at);
void osLPSecMemCombine(LPSecMemCtrl *keep, LPSecMemCtrl *other);
LPSecMemCtrl *osLPCtrlAlloc(void);
void osLPFreeCtrl(LPSecMemCtrl *c);
uint32_t osLPSecMemInfo(uint32_t unused, int32_t index, uint32_t align, uint32_t flag, uint32_t mode, uint8_t *kind);
