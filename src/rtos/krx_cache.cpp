// Cache maintenance: level-1 operations and the optional level-2 controller.
#include "rtos/krx_cache.h"

#include "rtos/arch/hw_io.h"
#include "rtos/arch/port_base.h"
#include "rtos/krx_mmu.h"

// Bit 0 of the selector chooses the instruction side and bits 1 to 3 hold the level counted from
// zero, so these two values both mean level 1.
#define OS_CSSELR_DATA   0u
#define OS_CSSELR_INSTR  1u
#define OS_CLIDR_LOC(v)  (((v) >> 24) & 0x7u)
// Each level has a 3-bit type field. Level 0 here is the first cache, in bits 0 to 2, and level 1
// is the second, in bits 3 to 5.
#define OS_CLIDR_CTYPE(v, level) (((v) >> (3u * (level))) & 0x7u)
#define OS_CTYPE_DATA    2u   // data only; 3 separate, 4 unified
#define OS_CACHE_ALL_SIZE 0xffffffffu

// ---- Level 1 ----------------------------------------------------------------------

static uint32_t osL1LineSize(uint32_t csselr)
{
    // The size register describes whichever cache is selected. Without the barrier the read could
    // still return the geometry of the cache selected before.
    osPortCsselrSet(csselr);
    osPortIsb();
    // The field holds the line length as a power of two above 16 bytes: 1 gives 32 bytes and 2
    // gives 64.
    return 16u << (osPortCcsidrGet() & 0x7u);
}

// The word is an address for range operations and a packed set, way and level value when
// osL1SetWayAll makes the call.
typedef void (*CacheLineFunc)(uint32_t mva);

// Applies a line operation to every line covering [addr, addr + size); a first
// or last line the range covers only in part gets edgeOp instead.
static void osL1RangeOp(uint32_t csselr, uint32_t addr, uint32_t size, CacheLineFunc op, CacheLineFunc edgeOp)
{
    uint32_t line = osL1LineSize(csselr);
    // The sum is kept in 64 bits so that a range reaching the top of the address space does not
    // wrap to a small end and get skipped.
    uint64_t end = static_cast<uint64_t>(addr) + size;
    if (end > 0x100000000ull) {
        end = 0x100000000ull;  // a range running past the top ends there
    }
    uint64_t first = addr & ~(line - 1u);
    if (first >= end) {
        return;
    }
    // Counts the touched lines, rounding up. With 32-byte lines, address 0x1010 and size 0x60 give
    // first 0x1000, end 0x1070 and a count of 4.
    uint32_t count = static_cast<uint32_t>((end - first + line - 1u) / line);
    // When the edges need no special treatment, the whole run goes out in one call.
    if (edgeOp == op) {
        osPortCacheLineRun(op, static_cast<uint32_t>(first), line, count);
        return;
    }
    // In the example this handles 0x1000 alone and leaves three lines starting at 0x1020.
    if ((addr & (line - 1u)) != 0) {
        edgeOp(static_cast<uint32_t>(first));
        first += line;
        count--;
    }
    // The count test covers a range that lies inside one line: address 0x1004 with size 8 is
    // already done as the first line, and another decrement would wrap the count to 0xffffffff.
    bool tailPartial = count != 0 && (end & (line - 1u)) != 0;
    if (tailPartial) {
        count--;
    }
    if (count != 0) {
        osPortCacheLineRun(op, static_cast<uint32_t>(first), line, count);
    }
    if (tailPartial) {
        // After the head and tail are taken off, the example runs over 0x1020 and 0x1040, and the
        // tail is 0x1020 + 2 * 32 = 0x1060.
        edgeOp(static_cast<uint32_t>(first + static_cast<uint64_t>(count) * line));
    }
}

static uint32_t osL1DCacheFlush(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    // Cleaning writes data back without discarding it, so partly covered lines can take the same
    // operation as full ones.
    osL1RangeOp(OS_CSSELR_DATA, addr, size, osPortDccmvac, osPortDccmvac);
    if (wait != 0) {
        osPortDsb();
    }
    return 0;
}

static uint32_t osL1DCacheInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    // A line the range covers only in part also holds its neighbour's bytes:
    // dropping it without a write-back would lose the neighbour's dirty data.
    osL1RangeOp(OS_CSSELR_DATA, addr, size, osPortDcimvac, osPortDccimvac);
    if (wait != 0) {
        osPortDsb();
    }
    return 0;
}

static uint32_t osL1DCacheFlushInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    osL1RangeOp(OS_CSSELR_DATA, addr, size, osPortDccimvac, osPortDccimvac);
    if (wait != 0) {
        osPortDsb();
    }
    return 0;
}

static void osIcacheLineInv(uint32_t mva)
{
    osPortIcimvau(mva);
}

static uint32_t osL1ICacheInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    osL1RangeOp(OS_CSSELR_INSTR, addr, size, osIcacheLineInv, osIcacheLineInv);
    // The branch predictor may still hold targets learned from the old code, so it is emptied
    // along with the instruction lines.
    osPortBpiall();
    if (wait != 0) {
        osPortIsb();
    }
    return 0;
}

static uint32_t osL1CacheUpdate(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    osL1RangeOp(OS_CSSELR_DATA, addr, size, osPortDccimvac, osPortDccimvac);
    // This barrier does not depend on wait: the new code must have left the data cache before the
    // instruction lines are dropped, or a refetch could bring the old bytes back.
    osPortDsb();
    // The line size is read again for the instruction side, as it may differ from that of the data
    // side.
    osL1RangeOp(OS_CSSELR_INSTR, addr, size, osIcacheLineInv, osIcacheLineInv);
    osPortBpiall();
    if (wait != 0) {
        osPortDsb();
        osPortIsb();
    }
    return 0;
}

// Applies a set/way operation to every set and way of every data or unified
// cache up to the level of coherency.
static void osL1SetWayAll(CacheLineFunc op)
{
    uint32_t clidr = osPortClidrGet();
    uint32_t loc = OS_CLIDR_LOC(clidr);
    for (uint32_t level = 0; level < loc; level++) {
        // Types 0 and 1 mean no cache or instructions only, so such a level has nothing for a data
        // operation.
        if (OS_CLIDR_CTYPE(clidr, level) < OS_CTYPE_DATA) {
            continue;
        }
        osPortCsselrSet(level << 1);
        osPortIsb();
        uint32_t ccsidr = osPortCcsidrGet();
        uint32_t lineShift = (ccsidr & 0x7u) + 4u;
        // The way and set fields store the count minus one, hence the additions.
        uint32_t ways = ((ccsidr >> 3) & 0x3ffu) + 1u;
        uint32_t sets = ((ccsidr >> 13) & 0x7fffu) + 1u;
        // The way number sits in the top bits of the operand. Four ways give clz(3) = 30, so way 3
        // becomes 0xc0000000. A single way is treated apart because clz of zero is undefined.
        uint32_t wayShift = (ways > 1u) ? static_cast<uint32_t>(__builtin_clz(ways - 1u)) : 0u;
        for (uint32_t way = 0; way < ways; way++) {
            for (uint32_t set = 0; set < sets; set++) {
                uint32_t wayBits = (ways > 1u) ? (way << wayShift) : 0u;
                // With four ways and 32-byte lines, way 2 and set 5 of the first level give
                // 0x80000000 | 0xa0 = 0x800000a0.
                op(wayBits | (set << lineShift) | (level << 1));
            }
        }
    }
    // Leaves the selector at the level-1 data cache rather than at the last level visited, then
    // waits for the operations to complete.
    osPortCsselrSet(OS_CSSELR_DATA);
    osPortDsb();
    osPortIsb();
}

void osL1DCacheCleanAll(void)
{
    osL1SetWayAll(osPortDccsw);
}

void osL1DCacheCleanInvAll(void)
{
    osL1SetWayAll(osPortDccisw);
}

// Discards dirty lines without writing them back, so it suits only a moment when nothing in the
// data cache is needed.
void osL1DCacheInvAll(void)
{
    osL1SetWayAll(osPortDcisw);
}

void osL1ICacheInvAll(void)
{
    osPortIcialluis();
    osPortDsb();
    osPortIsb();
}

// ---- Level 2 (L2C-310 kind) -------------------------------------------------------

struct L2CacheState {
    uint32_t uwBase;
    uint32_t uwInited;
    // While this is set, a second suspend is refused and a resume has work to do.
    uint32_t uwSuspended;
    uint32_t uwSavedAux;
    uint32_t uwSavedPrefetch;
    uint32_t uwSavedPower;
};
static L2CacheState s_stL2;
static CacheHookFunc s_pfnL2InitHook = nullptr;
static CacheHookFunc s_pfnL2SuspendHook = nullptr;
static CacheHookFunc s_pfnL2ResumeHook = nullptr;

static void osL2Sync(void)
{
    hw_reg_write32(s_stL2.uwBase + L2C_REG_CACHE_SYNC, 0);
    osPortDsb();
}

// Starts an operation on the ways in L2C_WAY_MASK and polls until the controller has cleared their
// bits. Interrupts stay locked so that no handler on this core touches the controller meanwhile.
// The earlier lock state is restored, so callers may already hold the lock.
static void osL2WayOp(uint32_t reg)
{
    uint32_t intSave = KRX_IntLock();
    hw_reg_write32(s_stL2.uwBase + reg, L2C_WAY_MASK);
    while ((hw_reg_read32(s_stL2.uwBase + reg) & L2C_WAY_MASK) != 0) {
    }
    osL2Sync();
    KRX_IntRestore(intSave);
}

// Writes each line address of the range to the by-address register paReg; a
// first or last line the range covers only in part goes to edgeReg instead.
static void osL2RangeOp(uint32_t addr, uint32_t size, uint32_t paReg, uint32_t edgeReg, uint32_t wayReg)
{
    // The all-ones size is a request for the whole cache and is served by way, without walking
    // addresses.
    if (size == OS_CACHE_ALL_SIZE) {
        osL2WayOp(wayReg);
        return;
    }
    uint32_t pa = addr;
    (void)KRX_MmuVA2PA(addr, &pa);  // the address itself when no map exists
    // Only the start address was translated and the loop walks on from there, so the range must be
    // contiguous in physical memory.
    uint64_t rangeEnd = static_cast<uint64_t>(pa) + size;
    uint64_t end = (rangeEnd + (L2C_LINE_SIZE - 1u)) & ~static_cast<uint64_t>(L2C_LINE_SIZE - 1u);
    if (end > 0x100000000ull) {
        end = 0x100000000ull;  // a range running past the top ends there
        rangeEnd = end;
    }
    // The 64-bit counter can reach 0x100000000 and end the loop; a 32-bit one would wrap to zero.
    for (uint64_t a = pa & ~(L2C_LINE_SIZE - 1u); a < end; a += L2C_LINE_SIZE) {
        // With 32-byte lines, start 0x1010 and size 0x30 touch two lines: 0x1000 begins before the
        // range and is partial, while 0x1020 ends exactly at 0x1040 and is whole.
        bool partial = a < pa || a + L2C_LINE_SIZE > rangeEnd;
        hw_reg_write32(s_stL2.uwBase + (partial ? edgeReg : paReg), static_cast<uint32_t>(a));
    }
    hw_reg_write32(s_stL2.uwBase + L2C_REG_INT_MASK, 0);
    osL2Sync();
}

// Works outwards: level 1 writes its dirty lines into level 2 and waits, then level 2 writes them
// to memory. In the other order the data from level 1 would stop in level 2.
static uint32_t osL1L2DCacheFlush(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    (void)osL1DCacheFlush(addr, size, 1);
    osL2RangeOp(addr, size, L2C_REG_CLEAN_PA, L2C_REG_CLEAN_PA, L2C_REG_CLEAN_WAY);
    if (wait != 0) {
        osPortDsb();
    }
    return 0;
}

static uint32_t osL1L2DCacheInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    // Level 2 is a unified write-back cache: a line the range covers only in
    // part is cleaned there as it is invalidated, so a neighbour's dirty data
    // in it is not lost (as in level 1).
    for (int pass = 0; pass < 2; pass++) {
        osL2RangeOp(addr, size, L2C_REG_INV_PA, L2C_REG_CLEAN_INV_PA, L2C_REG_INV_WAY);
        (void)osL1DCacheInv(addr, size, 1);
    }
    if (wait != 0) {
        osPortDsb();
    }
    return 0;
}

static uint32_t osL1L2DCacheFlushInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    (void)osL1DCacheFlush(addr, size, 1);
    // Level 2 is emptied before level 1 is invalidated, so a later level-1 miss cannot pick up an
    // old level-2 line.
    osL2RangeOp(addr, size, L2C_REG_CLEAN_INV_PA, L2C_REG_CLEAN_INV_PA, L2C_REG_CLEAN_INV_WAY);
    (void)osL1DCacheFlushInv(addr, size, 1);
    if (wait != 0) {
        osPortDsb();
    }
    return 0;
}

static uint32_t osL1L2ICacheInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    if (size == 0) {
        return OS_ERRNO_CACHE_SIZE_INVALID;
    }
    // The level-2 lines hold data too: partly covered ones are cleaned as
    // they are invalidated, as for a data invalidate.
    for (int pass = 0; pass < 2; pass++) {
        osL2RangeOp(addr, size, L2C_REG_INV_PA, L2C_REG_CLEAN_INV_PA, L2C_REG_INV_WAY);
        (void)osL1ICacheInv(addr, size, 1);
    }
    if (wait != 0) {
        osPortIsb();
    }
    return 0;
}

// The write-back has to come first, because the instruction step drops fully covered level-2 lines
// without saving them. A zero size is rejected by the first call and returned unchanged.
static uint32_t osL1L2CacheUpdate(uint32_t addr, uint32_t size, uint32_t wait)
{
    uint32_t ret = osL1L2DCacheFlushInv(addr, size, 1);
    if (ret == 0) {
        ret = osL1L2ICacheInv(addr, size, wait);
    }
    return ret;
}

static void osL1L2DCacheFlushAll(void)
{
    osL1DCacheCleanAll();
    osL2WayOp(L2C_REG_CLEAN_WAY);
}

static void osL1L2DCacheFlushInvAll(void)
{
    osL1DCacheCleanAll();
    osL2WayOp(L2C_REG_CLEAN_INV_WAY);
    osL1DCacheCleanInvAll();
}

// ---- Operation table and interface ---------------------------------------------------

KrxCacheOps g_stCacheOps = {
    osL1DCacheFlush, osL1DCacheInv, osL1DCacheFlushInv, osL1DCacheCleanAll,
    osL1ICacheInv, osL1CacheUpdate, osL1DCacheCleanInvAll,
};

// The entries are positional and must follow the member order of KrxCacheOps, as in the level-1
// table above. KRX_CacheInit copies this table over g_stCacheOps, so callers of the KRX functions
// need not know which levels are in use.
static const KrxCacheOps s_stL1L2CacheOps = {
    osL1L2DCacheFlush, osL1L2DCacheInv, osL1L2DCacheFlushInv, osL1L2DCacheFlushAll,
    osL1L2ICacheInv, osL1L2CacheUpdate, osL1L2DCacheFlushInvAll,
};

uint32_t KRX_DCacheFlush(uint32_t addr, uint32_t size, uint32_t wait)
{
    return g_stCacheOps.pfnDCacheFlush(addr, size, wait);
}

uint32_t KRX_DCacheInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    return g_stCacheOps.pfnDCacheInv(addr, size, wait);
}

uint32_t KRX_DCacheFlushInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    return g_stCacheOps.pfnDCacheFlushInv(addr, size, wait);
}

// The table entry returns nothing, so the result here is always 0.
uint32_t KRX_DCacheFlushAll(void)
{
    g_stCacheOps.pfnDCacheFlushAll();
    return 0;
}

uint32_t KRX_ICacheInv(uint32_t addr, uint32_t size, uint32_t wait)
{
    return g_stCacheOps.pfnICacheInv(addr, size, wait);
}

uint32_t KRX_CacheUpdate(uint32_t addr, uint32_t size, uint32_t wait)
{
    return g_stCacheOps.pfnCacheUpdate(addr, size, wait);
}

uint32_t KRX_CacheInit(uint32_t l2Base)
{
    if (l2Base == 0) {
        return OS_ERRNO_CACHE_L2_BASE_INVALID;
    }
    // Stored before anything else because osL2WayOp and osL2Sync take the register base from this
    // state and not from an argument.
    s_stL2.uwBase = l2Base;
    osPortSctlrSet(osPortSctlrGet() & ~OS_SCTLR_C);
    // The controller stays off while its arrays are invalidated and its settings are written.
    hw_reg_write32(l2Base + L2C_REG_CTRL, 0);
    // The data cache ran write-back until now: invalidating its lines without
    // writing them back would lose every dirty one.
    osL1DCacheCleanInvAll();
    osL2WayOp(L2C_REG_INV_WAY);
    hw_reg_write32(l2Base + L2C_REG_INT_CLEAR, 0x1ffu);
    hw_reg_write32(l2Base + L2C_REG_INT_MASK, 0);
    osPortSctlrSet(osPortSctlrGet() | OS_SCTLR_C);
    hw_reg_write32(l2Base + L2C_REG_AUX_CTRL, L2C_AUX_CTRL_VALUE);
    hw_reg_write32(l2Base + L2C_REG_PREFETCH_CTRL, L2C_PREFETCH_VALUE);
    hw_reg_write32(l2Base + L2C_REG_POWER_CTRL, L2C_POWER_VALUE);
    // The hook runs after the standard settings and before the controller is enabled, so it can
    // still adjust them.
    if (s_pfnL2InitHook != nullptr) {
        s_pfnL2InitHook(l2Base);
    }
    hw_reg_write32(l2Base + L2C_REG_CTRL, 1);
    // The switch comes after the controller is enabled; until then the level-1 operations stay in
    // force.
    g_stCacheOps = s_stL1L2CacheOps;
    s_stL2.uwInited = 1;
    return 0;
}

uint32_t KRX_CacheSuspend(void)
{
    if (s_stL2.uwInited == 0) {
        return OS_ERRNO_CACHE_L2_NOT_INIT;
    }
    uint32_t intSave = KRX_IntLock();
    if (s_stL2.uwSuspended != 0) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_CACHE_L2_SUSPENDED;
    }
    // The settings are saved before the hook runs, so changes the hook makes to these registers
    // are not carried into the resume.
    s_stL2.uwSavedAux = hw_reg_read32(s_stL2.uwBase + L2C_REG_AUX_CTRL);
    s_stL2.uwSavedPrefetch = hw_reg_read32(s_stL2.uwBase + L2C_REG_PREFETCH_CTRL);
    s_stL2.uwSavedPower = hw_reg_read32(s_stL2.uwBase + L2C_REG_POWER_CTRL);
    if (s_pfnL2SuspendHook != nullptr) {
        s_pfnL2SuspendHook(s_stL2.uwBase);
    }
    // Dirty lines must reach memory before the controller is turned off, since later accesses
    // bypass it.
    osL1L2DCacheFlushAll();
    hw_reg_write32(s_stL2.uwBase + L2C_REG_CTRL, 0);
    s_stL2.uwSuspended = 1;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t KRX_CacheResume(void)
{
    if (s_stL2.uwInited == 0) {
        return OS_ERRNO_CACHE_L2_NOT_INIT;
    }
    uint32_t intSave = KRX_IntLock();
    // Resuming when not suspended counts as success, unlike a repeated suspend, which returns an
    // error.
    if (s_stL2.uwSuspended == 0) {
        KRX_IntRestore(intSave);
        return 0;
    }
    hw_reg_write32(s_stL2.uwBase + L2C_REG_AUX_CTRL, s_stL2.uwSavedAux);
    hw_reg_write32(s_stL2.uwBase + L2C_REG_PREFETCH_CTRL, s_stL2.uwSavedPrefetch);
    hw_reg_write32(s_stL2.uwBase + L2C_REG_POWER_CTRL, s_stL2.uwSavedPower);
    // Memory may have changed while the controller was off, so old contents are dropped before it
    // is enabled.
    osL2WayOp(L2C_REG_INV_WAY);
    if (s_pfnL2ResumeHook != nullptr) {
        s_pfnL2ResumeHook(s_stL2.uwBase);
    }
    hw_reg_write32(s_stL2.uwBase + L2C_REG_CTRL, 1);
    s_stL2.uwSuspended = 0;
    KRX_IntRestore(intSave);
    return 0;
}

static uint32_t osCacheHookSet(CacheHookFunc *slot, CacheHookFunc hook)
{
    // Registering the same hook again is accepted, but a different one is refused until the slot
    // has been cleared by passing null.
    if (*slot != nullptr && hook != nullptr && *slot != hook) {
        return OS_ERRNO_CACHE_HOOK_EXISTED;
    }
    *slot = hook;
    return 0;
}

uint32_t KRX_CacheInitHookReg(CacheHookFunc hook)
{
    return osCacheHookSet(&s_pfnL2InitHook, hook);
}

uint32_t KRX_CacheSuspendHookReg(CacheHookFunc hook)
{
    return osCacheHookSet(&s_pfnL2SuspendHook, hook);
}

uint32_t KRX_CacheResumeHookReg(CacheHookFunc hook)
{
    return osCacheHookSet(&s_pfnL2ResumeHook, hook);
}

void KRX_L2CacheWait(void)
{
    // Before initialisation the base is zero, and a sync would write to a bare register offset.
    if (s_stL2.uwInited != 0) {
        osL2Sync();
    }
}

uint32_t osL2CacheIsInit(void)
{
    // Stays 1 during a suspend, because KRX_CacheSuspend sets its own flag and leaves this one
    // alone.
    return s_stL2.uwInited;
}
