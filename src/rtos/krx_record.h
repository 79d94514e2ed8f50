// The kernel record (CDA): addresses and sizes of the kernel's tables, laid
// out at the very start of the partition-0 area by the memory module so that
// the exception path can copy it out for the application processor. Each
// module writes its own entries at its init; entries of modules that are not
// initialised stay 0. The record is followed by one {start, size} pair per
// memory partition (236 + 8 x partitions bytes in all).
#pragma once
#include <cstddef>
#include <cstdint>

#define OS_CDA_MAGIC          0xa53ce169u
#define OS_CDA_MAGIC2         0xc1d0a8dcu
#define OS_CDA_ERR_RING_NUM   9u
#define OS_CDA_EXC_CAUSE_NONE 0xffu

struct KrxCdaErrSlot {
    uint32_t uwTick;
    uint32_t uwCode;
};

struct KrxCdaPtArea {
    uint32_t uwStart;
    uint32_t uwSize;
};

struct KrxCdaInfo {
    uint32_t uwMagic;            // 0x00 0xa53ce169
    uint32_t uwOsVersion;        // 0x04 OS version text
    uint32_t uwAppVersion;       // 0x08 application version text
    uint8_t  ucCoreId;           // 0x0c
    uint8_t  ucConst10;          // 0x0d 10
    uint8_t  ucCpuType;          // 0x0e
    uint8_t  ucExcCause;         // 0x0f cause of the last exception, 0xff none
    uint32_t uwUniFlagAddr;      // 0x10 system state word
    uint16_t usConst2;           // 0x14 2
    uint16_t usPtNum;            // 0x16 number of memory partitions
    uint32_t uwExcInfo;          // 0x18 exception information record
    uint32_t uwExcRegFrame;      // 0x1c register frame of the current exception
    uint32_t uwExcNestCnt;       // 0x20 exception nesting count
    uint32_t uwHwiHandleTbl;     // 0x24 interrupt handler table
    uint32_t uwHwiModeTbl;       // 0x28 interrupt mode table
    uint32_t uwHwiDefHandler;    // 0x2c default interrupt handler
    uint32_t uwHwiNestCnt;       // 0x30 interrupt nesting count
    uint32_t uwReserved34;       // 0x34 0
    uint32_t uwTskCB;            // 0x38 task control blocks
    uint32_t uwSwiCB;            // 0x3c software-interrupt control blocks
    uint32_t uwMsgArea;          // 0x40 message module area
    uint32_t uwSemCB;            // 0x44 semaphore control blocks
    uint32_t uwSwTmrCB;          // 0x48 software-timer control blocks
    uint32_t uwMsgArea2;         // 0x4c message module area
    uint16_t usTskNum;           // 0x50 task slots
    uint16_t usSwiNum;           // 0x52 software interrupts
    uint16_t usSwTmrNum;         // 0x54 software timers
    uint16_t usReserved56;       // 0x56
    uint32_t uwErrIndex;         // 0x58 error ring index
    KrxCdaErrSlot astErr[OS_CDA_ERR_RING_NUM]; // 0x5c error ring slots 0..8
    uint32_t uwLastError;        // 0xa4 last error outside tasks and SWIs
    uint32_t uwTskModInfo;       // 0xa8 task module configuration
    uint32_t uwTraceArea;        // 0xac trace area descriptor {address, size}
    uint32_t uwThreadNames;      // 0xb0 thread name records
    uint32_t uwReservedB4;       // 0xb4 0
    uint32_t uwReservedB8;       // 0xb8 0
    uint32_t uwTickPerSecond;    // 0xbc
    uint32_t uwReservedC0;       // 0xc0
    uint8_t  ucReservedC4;       // 0xc4 0
    uint8_t  ucReservedC5;       // 0xc5
    uint16_t usQueueNum;         // 0xc6 number of queues
    uint32_t uwQueueCB;          // 0xc8 queue control blocks
    uint32_t uwSymbolArea;       // 0xcc symbol module area
    uint32_t uwTskLockCnt;       // 0xd0 task lock counter
    uint16_t usSemNum;           // 0xd4 number of semaphores
    uint16_t usReservedD6;       // 0xd6
    uint32_t uwPatchArea;        // 0xd8 patch module group records
    uint32_t uwPatchImageNum;    // 0xdc images of the patch module
    uint32_t uwMagic2;           // 0xe0 0xc1d0a8dc
    uint32_t uwHwiNum;           // 0xe4 number of interrupt numbers
    uint32_t uwReservedE8;       // 0xe8
    // 0xec: usPtNum x KrxCdaPtArea follow (see osCdaPtArea).
};

#define OS_CDA_FIXED_SIZE 0xecu
#define OS_CDA_SIZE(ptNum) (OS_CDA_FIXED_SIZE + 8u * (uint32_t)(ptNum))

static_assert(sizeof(KrxCdaInfo) == OS_CDA_FIXED_SIZE, "kernel record size");
static_assert(offsetof(KrxCdaInfo, ucExcCause) == 0x0f, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwUniFlagAddr) == 0x10, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, usPtNum) == 0x16, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwHwiNestCnt) == 0x30, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwTskCB) == 0x38, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwMsgArea2) == 0x4c, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, usSwTmrNum) == 0x54, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwErrIndex) == 0x58, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, astErr) == 0x5c, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwLastError) == 0xa4, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwTickPerSecond) == 0xbc, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, ucReservedC4) == 0xc4, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, usQueueNum) == 0xc6, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwQueueCB) == 0xc8, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwTskLockCnt) == 0xd0, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, usSemNum) == 0xd4, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwPatchArea) == 0xd8, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwMagic2) == 0xe0, "kernel record layout");
static_assert(offsetof(KrxCdaInfo, uwHwiNum) == 0xe4, "kernel record layout");

// The kernel record; null until the memory module's init has laid it out.
extern KrxCdaInfo *g_pstCdaInfoAddr;

// The {start, size} pair of partition ptNo (no check against usPtNum).
static inline KrxCdaPtArea *osCdaPtArea(KrxCdaInfo *cda, uint32_t ptNo)
{
    return reinterpret_cast<KrxCdaPtArea *>(reinterpret_cast<uint8_t *>(cda) + OS_CDA_FIXED_SIZE) + ptNo;
}

// When both out and the kernel record exist: out[0], out[1] = the task-stack
// area's address and size from the task configuration (0, 0 without one);
// out[2 + 2i], out[3 + 2i] = start and size of partition i. Returns 0, or
// 0x02000001 when either is missing.
uint32_t KRX_CdaInfoGet(uint32_t *out);
// Layout of what KRX_CdaInfoGet reads through uwTskModInfo: the task module
// configuration {max tasks, default stack, idle stack, stack area address,
// stack area size, fill word}.
#define OS_CDA_TSKCFG_AREA_ADDR_WORD 3u
#define OS_CDA_TSKCFG_AREA_SIZE_WORD 4u
