// MMU module (module 0x12).
//
// The module can build its own two-level short-descriptor translation tables
// from a configured map (platform flag 0). On this board (platform flag 1) the
// translation tables and the MMU enable come from the board's start-up code,
// and the module only answers queries: every address counts as mapped, and
// address translation gives the address itself with 0x02001210 unless a map
// region built through KRX_MmuAssign covers it.
#pragma once
#include <cstdint>

// Attribute word ("state").
#define OS_MMU_STATE_READ          0x0001u
#define OS_MMU_STATE_WRITE         0x0002u
#define OS_MMU_STATE_EXE           0x0004u
#define OS_MMU_STATE_STRONGLY_ORDERED 0x0008u
#define OS_MMU_STATE_SHARED_DEVICE 0x0010u
#define OS_MMU_STATE_DEVICE        0x0020u
#define OS_MMU_STATE_NOCACHE       0x0040u
#define OS_MMU_STATE_WB_WA         0x0080u
#define OS_MMU_STATE_WB_NWA        0x0100u
#define OS_MMU_STATE_WT            0x0200u
#define OS_MMU_STATE_SHARE         0x0400u
#define OS_MMU_STATE_TYPE_MASK     0x03f8u

#define OS_ERRNO_MMU_ADDR_NOT_ALIGN     0x02001201u
#define OS_ERRNO_MMU_L1_NO_MEMORY       0x02001203u
#define OS_ERRNO_MMU_PAGE_MAPPED        0x02001204u
#define OS_ERRNO_MMU_MAP_NO_MEMORY      0x02001206u
#define OS_ERRNO_MMU_REGION_OVERLAP     0x02001207u
#define OS_ERRNO_MMU_ADDR_OVERFLOW      0x02001209u
#define OS_ERRNO_MMU_NOT_MAPPED         0x02001210u
#define OS_ERRNO_MMU_L2_NO_MEMORY       0x02001211u
#define OS_ERRNO_MMU_OPTIMIZE_NO_MB     0x02001212u
#define OS_ERRNO_MMU_PT0_NOT_FLAT       0x02001214u
#define OS_ERRNO_MMU_PT0_NOT_COVERED    0x02001215u
#define OS_ERRNO_MMU_PT0_ATTR_DIFFER    0x02001216u
#define OS_ERRNO_MMU_ATTR_TYPE_INVALID  0x02001217u
#define OS_ERRNO_MMU_ATTR_ACCESS_INVALID 0x02001218u
#define OS_ERRNO_MMU_PT0_NOT_WB         0x02001219u
#define OS_ERRNO_MMU_PTR_NULL           0x0200121bu

// A map region.
struct MmuMapInfo {
    uint32_t uwVirtAddr;
    uint32_t uwPhyAddr;
    uint32_t uwSize;
    uint32_t uwReserved;
    uint32_t uwAttr;
};
static_assert(sizeof(MmuMapInfo) == 20, "MmuMapInfo size");

// MMU module configuration: the map (accepted empty on platform 1).
struct KrxMmuModInfo {
    uint32_t uwMapTable;   // address of MmuMapInfo[uwMapNum]
    uint32_t uwMapNum;
};

uint32_t KRX_MmuAssign(uint32_t virtAddr, uint32_t phyAddr, uint32_t size, uint32_t attr);
uint32_t KRX_MmuStateSet(uint32_t virtAddr, uint32_t size, uint32_t ignored, uint32_t attr);
uint32_t KRX_MmuVA2PA(uint32_t virtAddr, uint32_t *phyAddr);
uint32_t KRX_MmuPA2VA(uint32_t phyAddr, uint32_t *virtAddr);
uint32_t KRX_MmuOptimize(uint32_t virtAddr, uint32_t size);
uint32_t KRX_MmuEnable(void);
uint32_t KRX_MmuDisable(void);

// ---- Kernel-internal interface ------------------------------------------------
// Register and init steps (nothing to do on platform flag 1).
uint32_t osMmuRegister(const KrxMmuModInfo *info);
uint32_t osMmuInit(void);
// Is-mapped query of the call-stack unwinder: 1 for every address here.
uint32_t osMmuAddrIsMapped(uint32_t addr, uint32_t size);
// Checks an attribute word: 0, 0x02001217 (not exactly one memory type) or
// 0x02001218 (write or execute without read).
uint32_t osMmuAttrCheck(uint32_t attr);
// Short-descriptor small-page attribute bits for an attribute word:
// AP[2] (bit 9), AP[1:0] (bits 5:4), TEX (bits 8:6), C (bit 3), B (bit 2),
// S (bit 10), XN (bit 0).
uint32_t osMmuAttrToPageDesc(uint32_t attr);
// Descriptors of the tables this module built (0 when it built none): the
// level-1 descriptor of va's megabyte, and the small-page descriptor of va
// (a section answers with the equivalent page descriptor; 0 when unmapped).
uint32_t osMmuL1DescGet(uint32_t va);
uint32_t osMmuPageDescGet(uint32_t va);
// 1 when the MMU enable bit (SCTLR bit 0) is set.
uint32_t osMmuIsEnabled(void);
// Domain access control: 3 puts domain 0 in manager mode (no permission
// checks), which the live patch uses to write code pages.
uint32_t osMmuDacrGet(void);
void osMmuDacrSet(uint32_t value);
