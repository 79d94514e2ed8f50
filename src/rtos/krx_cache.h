// Cache maintenance (module 0x11).
//
// Range and whole-cache maintenance of the core's level-1 caches through a
// table of seven replaceable operations. KRX_CacheInit configures a level-2
// controller of the L2C-310 kind and replaces the table with operations that
// act on both levels; this firmware configures none, so every operation acts
// on level 1 only. Range operations treat lines that are only partly inside
// the range whole; an invalidate therefore discards neighbouring data in the
// first and last lines. A non-zero wait ends a range operation with a data
// synchronisation barrier (an instruction barrier for the instruction cache).
#pragma once
#include <cstdint>

#define OS_ERRNO_CACHE_SIZE_INVALID       0x02001101u
#define OS_ERRNO_CACHE_L2_BASE_INVALID    0x02001113u
#define OS_ERRNO_CACHE_L2_NOT_INIT        0x02001114u
#define OS_ERRNO_CACHE_HOOK_EXISTED       0x02001115u
#define OS_ERRNO_CACHE_L2_SUSPENDED       0x02001116u

// Level-2 controller registers (offsets from its base).
#define L2C_REG_CTRL          0x100u
#define L2C_REG_AUX_CTRL      0x104u
#define L2C_REG_INT_MASK      0x214u
#define L2C_REG_INT_CLEAR     0x220u
#define L2C_REG_CACHE_SYNC    0x730u
#define L2C_REG_INV_PA        0x770u
#define L2C_REG_INV_WAY       0x77cu
#define L2C_REG_CLEAN_PA      0x7b0u
#define L2C_REG_CLEAN_WAY     0x7bcu
#define L2C_REG_CLEAN_INV_PA  0x7f0u
#define L2C_REG_CLEAN_INV_WAY 0x7fcu
#define L2C_REG_PREFETCH_CTRL 0xf60u
#define L2C_REG_POWER_CTRL    0xf80u
#define L2C_LINE_SIZE         32u
#define L2C_WAY_MASK          0xffu
// Values programmed into the auxiliary, prefetch and power registers at init.
#define L2C_AUX_CTRL_VALUE    0x72460000u
#define L2C_PREFETCH_VALUE    0x31000007u
#define L2C_POWER_VALUE       0x3u

typedef uint32_t (*CacheRangeFunc)(uint32_t addr, uint32_t size, uint32_t wait);
typedef void (*CacheAllFunc)(void);
typedef void (*CacheHookFunc)(uint32_t l2Base);

// The replaceable operations.
struct KrxCacheOps {
    CacheRangeFunc pfnDCacheFlush;     // clean range
    CacheRangeFunc pfnDCacheInv;       // invalidate range
    CacheRangeFunc pfnDCacheFlushInv;  // clean and invalidate range
    CacheAllFunc   pfnDCacheFlushAll;  // clean all
    CacheRangeFunc pfnICacheInv;       // invalidate instruction range
    CacheRangeFunc pfnCacheUpdate;     // clean+invalidate data, then invalidate instructions
    CacheAllFunc   pfnDCacheFlushInvAll; // clean and invalidate all
};
extern KrxCacheOps g_stCacheOps;

// Size 0 gives 0x02001101 for every range operation.
uint32_t KRX_DCacheFlush(uint32_t addr, uint32_t size, uint32_t wait);
uint32_t KRX_DCacheInv(uint32_t addr, uint32_t size, uint32_t wait);
uint32_t KRX_DCacheFlushInv(uint32_t addr, uint32_t size, uint32_t wait);
// Writes back the whole data cache; returns 0.
uint32_t KRX_DCacheFlushAll(void);
uint32_t KRX_ICacheInv(uint32_t addr, uint32_t size, uint32_t wait);
uint32_t KRX_CacheUpdate(uint32_t addr, uint32_t size, uint32_t wait);
// Level-2 controller.
uint32_t KRX_CacheInit(uint32_t l2Base);
uint32_t KRX_CacheSuspend(void);
uint32_t KRX_CacheResume(void);
uint32_t KRX_CacheInitHookReg(CacheHookFunc hook);
uint32_t KRX_CacheSuspendHookReg(CacheHookFunc hook);
uint32_t KRX_CacheResumeHookReg(CacheHookFunc hook);
void KRX_L2CacheWait(void);
// 1 once KRX_CacheInit configured a level-2 controller.
uint32_t osL2CacheIsInit(void);

// Level-1 whole-cache operations by set/way up to the level of coherency.
void osL1DCacheCleanAll(void);
void osL1DCacheCleanInvAll(void);
void osL1DCacheInvAll(void);
void osL1ICacheInvAll(void);
