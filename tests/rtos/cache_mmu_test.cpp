// Cache maintenance (level 1 through the host port's stand-ins, level 2
// against a register fake) and the MMU module.
#include <cstring>
#include <vector>

#include "rtos/arch/host/port_base_host.h"
#include "rtos/arch/port_base.h"
#include "rtos/fake_kernel_base.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_config.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_mmu.h"

namespace {

// Tests on this fixture start with the level 1 counters at zero. st is a reference to the port's
// own counters, so it shows their state at the moment of reading and not a copy from SetUp.
class KrxCacheTest : public ::testing::Test {
protected:
    void SetUp() override { osPortCacheStatsReset(); }
    const OsPortCacheStats &st = g_stPortCacheStats;
};

TEST_F(KrxCacheTest, ZeroSizeIsRefusedAndTouchesNothing)
{
    EXPECT_EQ(KRX_DCacheFlush(0x1000, 0, 1), OS_ERRNO_CACHE_SIZE_INVALID);
    EXPECT_EQ(KRX_DCacheInv(0x1000, 0, 1), OS_ERRNO_CACHE_SIZE_INVALID);
    EXPECT_EQ(KRX_DCacheFlushInv(0x1000, 0, 1), OS_ERRNO_CACHE_SIZE_INVALID);
    EXPECT_EQ(KRX_ICacheInv(0x1000, 0, 1), OS_ERRNO_CACHE_SIZE_INVALID);
    EXPECT_EQ(KRX_CacheUpdate(0x1000, 0, 1), OS_ERRNO_CACHE_SIZE_INVALID);
    // Comparing the whole structure with a zeroed one catches a change in any counter, the
    // barriers included, after all five calls.
    OsPortCacheStats zero = OsPortCacheStats();
    EXPECT_EQ(std::memcmp(&st, &zero, sizeof(zero)), 0);
}

TEST_F(KrxCacheTest, RangesCoverWholeLines)
{
    struct Case { uint32_t addr, size, first, last, lines; };
    const Case cases[] = {
        {0x1005, 1, 0x1000, 0x1000, 1},            // one byte: its whole line
        {0x1000, 32, 0x1000, 0x1000, 1},
        {0x101f, 2, 0x1000, 0x1020, 2},            // straddles a line boundary
        {0x1000, 33, 0x1000, 0x1020, 2},
        {0xc2070000, 0x40000, 0xc2070000, 0xc20affe0, 0x2000},
        {0xffffffe0, 0x40, 0xffffffe0, 0xffffffe0, 1},  // clipped at the top of the address space
    };
    for (const Case &c : cases) {
        osPortCacheStatsReset();
        EXPECT_EQ(KRX_DCacheFlush(c.addr, c.size, 0), 0u);
        EXPECT_EQ(st.uwDccmvac, c.lines) << std::hex << c.addr;
        EXPECT_EQ(st.uwFirstMva, c.first) << std::hex << c.addr;
        EXPECT_EQ(st.uwLastMva, c.last) << std::hex << c.addr;
        osPortCacheStatsReset();
        EXPECT_EQ(KRX_DCacheInv(c.addr, c.size, 0), 0u);
        // An invalidate counts partly covered and wholly covered lines apart, so the sum of both
        // counters is the number of lines.
        EXPECT_EQ(st.uwDcimvac + st.uwDccimvac, c.lines) << std::hex << c.addr << ": an invalidate covers the same lines";
        EXPECT_EQ(st.uwLastMva, c.last) << std::hex << c.addr;
        EXPECT_EQ(st.uwDsb, 0u) << "no barrier without wait";
        EXPECT_EQ(st.uwBadArgs, 0u);
    }
}

// A first or last line the range only partly covers also holds a neighbour's
// bytes (a block header, the end of the block before): an invalidate writes
// such a line back as it drops it. Lines wholly inside are only dropped.
TEST_F(KrxCacheTest, InvalidateWritesBackTheLinesItSharesWithANeighbour)
{
    struct Case {
        const char *what;
        uint32_t addr, size;
        uint32_t whole;  // wholly inside: invalidated only
        uint32_t edges;  // partly inside: cleaned and invalidated
    };
    const Case cases[] = {
        {"one byte inside a line", 0x1005, 1, 0, 1},
        {"4 bytes in, 0x40 long", 0x1004, 0x40, 1, 2},
        {"aligned start, partial end", 0x2000, 0x30, 1, 1},
        {"partial start, aligned end", 0x2010, 0x30, 1, 1},
        {"both ends inside one line", 0x2044, 0x18, 0, 1},
        {"aligned whole lines", 0x3000, 0x40, 2, 0},
        {"partial start, clipped at the top", 0xffffffe4u, 0x40, 0, 1},
    };
    for (const Case &c : cases) {
        osPortCacheStatsReset();
        EXPECT_EQ(KRX_DCacheInv(c.addr, c.size, 1), 0u) << c.what;
        EXPECT_EQ(st.uwDccimvac, c.edges) << c.what << ": partly covered lines written back as they are invalidated";
        EXPECT_EQ(st.uwDcimvac, c.whole) << c.what << ": lines wholly inside only invalidated";
        EXPECT_EQ(st.uwDccmvac, 0u) << c.what;
        EXPECT_EQ(st.uwDsb, 1u) << c.what;
        EXPECT_EQ(st.uwBadArgs, 0u) << c.what;
    }
}

TEST_F(KrxCacheTest, EachRangeOperationUsesItsInstruction)
{
    EXPECT_EQ(KRX_DCacheFlush(0x2000, 64, 1), 0u);
    EXPECT_EQ(st.uwDccmvac, 2u);
    EXPECT_EQ(st.uwDsb, 1u);
    EXPECT_EQ(KRX_DCacheFlushInv(0x2000, 64, 1), 0u);
    EXPECT_EQ(st.uwDccimvac, 2u);
    EXPECT_EQ(KRX_ICacheInv(0x2000, 64, 1), 0u);
    EXPECT_EQ(st.uwIcimvau, 2u);
    EXPECT_EQ(st.uwBpiall, 1u) << "branch predictor after the instruction lines";
    // Saved before the reset below clears the counter; it is checked at the end.
    uint32_t isb = st.uwIsb;
    osPortCacheStatsReset();
    // 16 bytes from 0x3010 end at 0x3020, so one line is involved. Its data is written back and
    // its instruction copy dropped, which is what lets the core fetch newly written code.
    EXPECT_EQ(KRX_CacheUpdate(0x3010, 16, 1), 0u);
    EXPECT_EQ(st.uwDccimvac, 1u);
    EXPECT_EQ(st.uwIcimvau, 1u);
    EXPECT_EQ(st.uwDcimvac + st.uwDccmvac, 0u);
    EXPECT_GT(isb, 0u);
    EXPECT_EQ(st.uwBadArgs, 0u);
}

TEST_F(KrxCacheTest, WholeCacheWalksEverySetAndWay)
{
    EXPECT_EQ(KRX_DCacheFlushAll(), 0u);
    EXPECT_EQ(st.uwDccsw, OS_PORT_L1_SETS * OS_PORT_L1_WAYS);
    EXPECT_EQ(st.uwBadArgs, 0u) << "set/way words the core accepts";
    EXPECT_GE(st.uwDsb, 1u);
    osL1DCacheInvAll();
    osL1DCacheCleanInvAll();
    EXPECT_EQ(st.uwDcisw, OS_PORT_L1_SETS * OS_PORT_L1_WAYS);
    EXPECT_EQ(st.uwDccisw, OS_PORT_L1_SETS * OS_PORT_L1_WAYS);
    EXPECT_EQ(st.uwBadArgs, 0u);
}

TEST_F(KrxCacheTest, WithoutLevel2)
{
    EXPECT_EQ(KRX_CacheSuspend(), OS_ERRNO_CACHE_L2_NOT_INIT);
    EXPECT_EQ(KRX_CacheResume(), OS_ERRNO_CACHE_L2_NOT_INIT);
    EXPECT_EQ(KRX_CacheInit(0), OS_ERRNO_CACHE_L2_BASE_INVALID);
    KRX_L2CacheWait();
    EXPECT_TRUE(g_fake.regWrites.empty());
    EXPECT_EQ(osL2CacheIsInit(), 0u);
}

// The level-1 data cache runs write-back before the controller is set up:
// its lines are written back as they are invalidated, none is only dropped.
TEST_F(KrxCacheTest, Level2SetUpWritesLevel1BackBeforeItIsInvalidated)
{
    // With the data cache on, level 1 may hold lines newer than memory, and dropping them during
    // set-up would lose that data. Setting the C bit puts the test in that situation.
    osPortSctlrSet(osPortSctlrGet() | OS_SCTLR_C);
    ASSERT_EQ(KRX_CacheInit(0xe8000000u), 0u);
    EXPECT_EQ(st.uwDccisw, OS_PORT_L1_SETS * OS_PORT_L1_WAYS) << "every line cleaned and invalidated";
    EXPECT_EQ(st.uwDcisw, 0u) << "no line invalidated without a clean";
    EXPECT_EQ(st.uwBadArgs, 0u);
}

// Two empty hooks, so that registering the same function again can be told from registering
// another.
void L2Hook(uint32_t) {}
void L2Hook2(uint32_t) {}

TEST_F(KrxCacheTest, Level2ControllerJoinsTheOperations)
{
    const uint32_t base = 0xe8000000u;
    // Static, so the lambda can write it without a capture and still convert to a plain function
    // pointer.
    static uint32_t initHookBase = 0;
    EXPECT_EQ(KRX_CacheInitHookReg([](uint32_t b) { initHookBase = b; }), 0u);
    EXPECT_EQ(KRX_CacheInitHookReg(L2Hook), OS_ERRNO_CACHE_HOOK_EXISTED);
    EXPECT_EQ(KRX_CacheSuspendHookReg(L2Hook), 0u);
    EXPECT_EQ(KRX_CacheSuspendHookReg(L2Hook), 0u) << "the same hook again";
    EXPECT_EQ(KRX_CacheSuspendHookReg(L2Hook2), OS_ERRNO_CACHE_HOOK_EXISTED);

    osPortSctlrSet(osPortSctlrGet() | OS_SCTLR_C);
    ASSERT_EQ(KRX_CacheInit(base), 0u);
    EXPECT_EQ(initHookBase, base);
    EXPECT_EQ(osL2CacheIsInit(), 1u);
    EXPECT_NE(osPortSctlrGet() & OS_SCTLR_C, 0u) << "level-1 data cache enabled again";
    EXPECT_EQ(g_fake.regs[base + L2C_REG_CTRL], 1u);
    EXPECT_EQ(g_fake.regs[base + L2C_REG_INT_CLEAR], 0x1ffu);

    g_fake.regWrites.clear();
    osPortCacheStatsReset();
    EXPECT_EQ(KRX_DCacheFlush(0x10000010, 0x40, 1), 0u);
    EXPECT_EQ(st.uwDccmvac, 3u) << "level 1 first";
    // 0x10000010 with size 0x40 ends at 0x10000050 and so touches three lines. The list fixes the
    // order as well: line addresses upwards, then the two register writes that end the pass.
    std::vector<std::pair<uint32_t, uint32_t>> expect = {
        {base + L2C_REG_CLEAN_PA, 0x10000000}, {base + L2C_REG_CLEAN_PA, 0x10000020},
        {base + L2C_REG_CLEAN_PA, 0x10000040}, {base + L2C_REG_INT_MASK, 0}, {base + L2C_REG_CACHE_SYNC, 0}};
    EXPECT_EQ(g_fake.regWrites, expect);

    // A range running past the top of the address space ends there, as in level 1.
    g_fake.regWrites.clear();
    EXPECT_EQ(KRX_DCacheFlush(0xffffffd0u, 0x40, 0), 0u);
    // From 0xffffffd0 the range has 0x30 bytes left below the top, in two lines. The closing sync
    // writes come even though the call asked for no wait.
    expect = {{base + L2C_REG_CLEAN_PA, 0xffffffc0u}, {base + L2C_REG_CLEAN_PA, 0xffffffe0u},
              {base + L2C_REG_INT_MASK, 0}, {base + L2C_REG_CACHE_SYNC, 0}};
    EXPECT_EQ(g_fake.regWrites, expect);

    g_fake.regWrites.clear();
    // From 0xfffff000 there are 0x1000 bytes, or 128 lines, to the top. Level 2 still goes by the
    // size argument and invalidates whole ways instead of single lines.
    EXPECT_EQ(KRX_DCacheInv(0xfffff000u, 0xffffffffu, 0), 0u);  // level 1 stops at the top
    ASSERT_FALSE(g_fake.regWrites.empty());
    EXPECT_EQ(g_fake.regWrites[0], std::make_pair(base + L2C_REG_INV_WAY, 0xffu)) << "the whole size works by way";

    EXPECT_EQ(KRX_CacheSuspend(), 0u);
    EXPECT_EQ(g_fake.regs[base + L2C_REG_CTRL], 0u);
    EXPECT_EQ(KRX_CacheSuspend(), OS_ERRNO_CACHE_L2_SUSPENDED);
    EXPECT_EQ(KRX_CacheResume(), 0u);
    EXPECT_EQ(g_fake.regs[base + L2C_REG_CTRL], 1u);
    // Zero depth means that the locks taken through the fake were released again, on the refused
    // calls too.
    EXPECT_EQ(g_fake.lockDepth, 0);
}

// The level-2 controller is a unified write-back cache: its lines that a
// range only partly covers are cleaned and invalidated there too, by data and
// by instruction invalidates alike.
TEST_F(KrxCacheTest, Level2InvalidateWritesBackTheLinesItSharesWithANeighbour)
{
    const uint32_t base = 0xe8000000u;
    osPortSctlrSet(osPortSctlrGet() | OS_SCTLR_C);
    ASSERT_EQ(KRX_CacheInit(base), 0u);
    // One level 2 pass for 0x10000004 with size 0x40, which ends at 0x10000044: the outer two
    // lines are shared and get clean-and-invalidate, the middle one is just invalidated.
    const std::vector<std::pair<uint32_t, uint32_t>> pass = {
        {base + L2C_REG_CLEAN_INV_PA, 0x10000000}, {base + L2C_REG_INV_PA, 0x10000020},
        {base + L2C_REG_CLEAN_INV_PA, 0x10000040}, {base + L2C_REG_INT_MASK, 0}, {base + L2C_REG_CACHE_SYNC, 0}};
    // An invalidate makes its pass twice, so the same writes are expected two times in a row, and
    // the level 1 counts below are doubled: two edges give 4, one whole line gives 2.
    std::vector<std::pair<uint32_t, uint32_t>> twice = pass;
    twice.insert(twice.end(), pass.begin(), pass.end());

    g_fake.regWrites.clear();
    osPortCacheStatsReset();
    ASSERT_EQ(KRX_DCacheInv(0x10000004u, 0x40, 1), 0u);
    EXPECT_EQ(g_fake.regWrites, twice);
    EXPECT_EQ(st.uwDccimvac, 4u) << "level 1: both edge lines, in each pass";
    EXPECT_EQ(st.uwDcimvac, 2u);

    g_fake.regWrites.clear();
    ASSERT_EQ(KRX_ICacheInv(0x10000004u, 0x40, 1), 0u);
    EXPECT_EQ(g_fake.regWrites, twice);

    g_fake.regWrites.clear();
    ASSERT_EQ(KRX_DCacheInv(0x10000020u, 0x20, 1), 0u);
    const std::vector<std::pair<uint32_t, uint32_t>> whole = {
        {base + L2C_REG_INV_PA, 0x10000020}, {base + L2C_REG_INT_MASK, 0}, {base + L2C_REG_CACHE_SYNC, 0},
        {base + L2C_REG_INV_PA, 0x10000020}, {base + L2C_REG_INT_MASK, 0}, {base + L2C_REG_CACHE_SYNC, 0}};
    EXPECT_EQ(g_fake.regWrites, whole) << "a wholly covered line is only invalidated";
    EXPECT_EQ(g_fake.lockDepth, 0);
}

// ---- MMU ----------------------------------------------------------------------------------

TEST(KrxMmuQueryTest, NoTablesOfItsOwn)
{
    // No map address and no regions. Registering and initialising succeed here, whereas the same
    // empty map fails with OS_ERRNO_MMU_PT0_NOT_COVERED in the test that sets the platform flag to
    // 0.
    KrxMmuModInfo cfg = {0, 0};
    ASSERT_EQ(osMmuRegister(&cfg), 0u);
    ASSERT_EQ(osMmuInit(), 0u);
    uint32_t out = 0;
    // A failed translation still writes the output: it gets the address that was passed in. A
    // caller must look at the result code to tell a one-to-one mapping from no mapping.
    EXPECT_EQ(KRX_MmuVA2PA(0xc0301234u, &out), OS_ERRNO_MMU_NOT_MAPPED);
    EXPECT_EQ(out, 0xc0301234u);
    EXPECT_EQ(KRX_MmuPA2VA(0x34dff000u, &out), OS_ERRNO_MMU_NOT_MAPPED);
    EXPECT_EQ(out, 0x34dff000u);
    EXPECT_EQ(KRX_MmuVA2PA(0, nullptr), OS_ERRNO_MMU_PTR_NULL);
    EXPECT_EQ(KRX_MmuPA2VA(0, nullptr), OS_ERRNO_MMU_PTR_NULL);
    EXPECT_EQ(osMmuAddrIsMapped(0xdeadbeef, 16), 1u);
    EXPECT_EQ(g_pfnMemStateSet, nullptr) << "no uncached allocations on this board";
    EXPECT_EQ(osMmuL1DescGet(0xc0000000u), 0u);
}

TEST(KrxMmuQueryTest, EnableBit)
{
    osPortSctlrSet(OS_PORT_SCTLR_RESET);
    EXPECT_EQ(osMmuIsEnabled(), 0u);
    EXPECT_EQ(KRX_MmuEnable(), 0u);
    EXPECT_EQ(osMmuIsEnabled(), 1u);
    EXPECT_EQ(KRX_MmuDisable(), 0u);
    EXPECT_EQ(osMmuIsEnabled(), 0u);
}

TEST(KrxMmuAttrTest, Checks)
{
    struct Case { uint32_t attr; uint32_t code; };
    // Access bits need a memory type, so 0x3 alone fails, and two types together fail, as in 0x80
    // | 0x100. Bits 0x2 and 0x4 are refused without 0x1. A type with no access bits, 0x40, passes.
    const Case cases[] = {
        {0x1 | 0x80, 0}, {0x7 | 0x400 | 0x80, 0}, {0x3 | 0x8, 0}, {0x1 | 0x200, 0}, {0x40, 0},
        {0x3, OS_ERRNO_MMU_ATTR_TYPE_INVALID},
        {0x3 | 0x80 | 0x100, OS_ERRNO_MMU_ATTR_TYPE_INVALID},
        {0x2 | 0x80, OS_ERRNO_MMU_ATTR_ACCESS_INVALID},
        {0x4 | 0x80, OS_ERRNO_MMU_ATTR_ACCESS_INVALID},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(osMmuAttrCheck(c.attr), c.code) << std::hex << c.attr;
    }
}

TEST(KrxMmuAttrTest, ShortDescriptorBits)
{
    // Small-page bits: XN 0, B 2, C 3, AP[1:0] 5:4, TEX 8:6, AP[2] 9, S 10.
    auto page = [](uint32_t tex, uint32_t c, uint32_t b, uint32_t ap, bool xn, bool s) {
        // The three access bits do not sit together: the low two go to bits 4 and 5, the third to
        // bit 9. For example page(2, 0, 0, 7, false, false) is 0x80 | 0x30 | 0x200 = 0x2b0.
        return (tex << 6) | (c << 3) | (b << 2) | ((ap & 3) << 4) | ((ap >> 2) << 9) | (xn ? 1u : 0u) | (s ? 0x400u : 0u);
    };
    struct Case { uint32_t attr; uint32_t desc; };
    // An attribute without 0x4 sets XN, and one with 0x1 but not 0x2 gets access value 7 in place
    // of 3. The results carry no descriptor type; tests that compare whole page descriptors add 2
    // for it.
    const Case cases[] = {
        {0x3 | 0x8, page(0, 0, 0, 3, true, false)},
        {0x1 | 0x10, page(0, 0, 1, 7, true, false)},
        {0x5 | 0x20, page(2, 0, 0, 7, false, false)},
        {0x3 | 0x40 | 0x400, page(4, 0, 0, 3, true, true)},
        {0x7 | 0x80, page(5, 0, 1, 3, false, false)},
        {0x3 | 0x100, page(7, 1, 1, 3, true, false)},
        {0x1 | 0x200, page(6, 1, 0, 7, true, false)},
        {0x80, page(5, 0, 1, 0, true, false)},  // no access
    };
    for (const Case &c : cases) {
        EXPECT_EQ(osMmuAttrToPageDesc(c.attr), c.desc) << std::hex << c.attr;
    }
}

class KrxMmuTableTest : public Pt0Fixture {};

// A map that covers partition 0 one to one with write-back memory, and a device region.
struct Pt0Map {
    uint32_t lo, hi, wb;
    MmuMapInfo m[2];
    Pt0Map()
    {
        const MemPtInfo *pt0 = &g_pstMemPtInfo[0];
        wb = OS_MMU_STATE_READ | OS_MMU_STATE_WRITE | OS_MMU_STATE_EXE | OS_MMU_STATE_WB_WA;
        // The start is rounded down and the end up to 4 KB pages, so partial pages at both ends
        // are covered: start 0x1234 and size 0x2000 would give 0x1000 to 0x4000.
        lo = pt0->uwStart & ~0xfffu;
        hi = (pt0->uwStart + pt0->uwSize + 0xfffu) & ~0xfffu;
        m[0] = {lo, lo, hi - lo, 0, wb};
        m[1] = {0xe8000000u, 0xe8000000u, 0x100000, 0, OS_MMU_STATE_READ | OS_MMU_STATE_WRITE | OS_MMU_STATE_DEVICE};
    }
    // The configuration holds the address of m and not a copy, so this object has to outlive the
    // use of it.
    KrxMmuModInfo cfg() const { return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m)), 2}; }
};

// Platform flag 1: the board's start-up code owns the MMU; register and init
// do nothing, whatever map is configured.
TEST_F(KrxMmuTableTest, PlatformFlagOneLeavesTheMmuToTheBoard)
{
    g_enPlatFormFlag = 1;
    osPortSctlrSet(OS_PORT_SCTLR_RESET);
    Pt0Map map;
    KrxMmuModInfo cfg = map.cfg();
    EXPECT_EQ(osMmuRegister(nullptr), 0u);
    ASSERT_EQ(osMmuRegister(&cfg), 0u);
    ASSERT_EQ(osMmuInit(), 0u);
    EXPECT_EQ(osMmuL1DescGet(map.lo), 0u) << "no tables built";
    EXPECT_EQ(osMmuIsEnabled(), 0u);
    EXPECT_EQ(g_pfnMemStateSet, nullptr);
    uint32_t out = 0;
    EXPECT_EQ(KRX_MmuVA2PA(map.lo, &out), OS_ERRNO_MMU_NOT_MAPPED);
}

// Platform flag 1: tables an assignment builds are never installed, so every
// address stays mapped for the is-mapped query.
TEST_F(KrxMmuTableTest, PlatformFlagOneAnswersMappedAfterAnAssign)
{
    g_enPlatFormFlag = 1;
    const uint32_t rw = OS_MMU_STATE_READ | OS_MMU_STATE_WRITE | OS_MMU_STATE_WB_WA;
    ASSERT_EQ(KRX_MmuAssign(0x40000000, 0x80000000, 0x2000, rw), 0u);
    // The rows have an address inside the assignment, a range running past its end at 0x40002000,
    // addresses outside it and a zero size. With flag 0 a range past the end is answered 0, as
    // AssignTranslateChangeAndOptimize checks.
    const struct { uint32_t addr, size; } cases[] = {
        {0x40000000, 0x10}, {0x40001ff0, 0x20}, {0xc0001234, 4}, {0xdeadbeef, 16}, {0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(osMmuAddrIsMapped(c.addr, c.size), 1u) << std::hex << c.addr;
    }
}

// Platform flag 0: the configured regions are checked, an empty map included
// (it covers nothing of partition 0), and every attribute before the rules
// of partition 0.
TEST_F(KrxMmuTableTest, PlatformFlagZeroChecksTheConfiguredMap)
{
    g_enPlatFormFlag = 0;
    Pt0Map map;
    KrxMmuModInfo none = {0, 0};
    ASSERT_EQ(osMmuRegister(&none), 0u);
    EXPECT_EQ(osMmuInit(), OS_ERRNO_MMU_PT0_NOT_COVERED);
    EXPECT_EQ(g_pfnMemStateSet, nullptr);

    // Two faults at once: region 0 is shifted by a page, and region 1 loses its memory type on the
    // next line. The attribute error has to win.
    MmuMapInfo m[2] = {{map.lo, map.lo + 0x1000, map.hi - map.lo, 0, map.wb}, map.m[1]};
    m[1].uwAttr = OS_MMU_STATE_READ | OS_MMU_STATE_WRITE;   // no memory type
    KrxMmuModInfo cfg = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m)), 2};
    ASSERT_EQ(osMmuRegister(&cfg), 0u);
    EXPECT_EQ(osMmuInit(), OS_ERRNO_MMU_ATTR_TYPE_INVALID) << "the later region's attribute first";
    // The map is edited in place and not registered again; the next osMmuInit sees the change
    // through the stored address and gets as far as the partition 0 rules.
    m[1] = map.m[1];
    EXPECT_EQ(osMmuInit(), OS_ERRNO_MMU_PT0_NOT_FLAT);
    EXPECT_EQ(osMmuL1DescGet(map.lo), 0u) << "nothing assigned after a failed check";
}

TEST_F(KrxMmuTableTest, AssignTranslateChangeAndOptimize)
{
    g_enPlatFormFlag = 0;   // the kernel's own tables are the ones in force
    const uint32_t rw = OS_MMU_STATE_READ | OS_MMU_STATE_WRITE | OS_MMU_STATE_WB_WA;
    struct Bad { uint32_t va, pa, size, attr, code; };
    // Both addresses and the size must be multiples of a page, and neither range may wrap, as
    // 0xfffff000 plus 0x2000 does. A zero size is no error. Several rows use 0x40000000, so the
    // assignment after the loop also shows that the refused ones left no page mapped there.
    const Bad bad[] = {
        {0x40000100, 0x80000000, 0x1000, rw, OS_ERRNO_MMU_ADDR_NOT_ALIGN},
        {0x40000000, 0x80000800, 0x1000, rw, OS_ERRNO_MMU_ADDR_NOT_ALIGN},
        {0x40000000, 0x80000000, 0x1800, rw, OS_ERRNO_MMU_ADDR_NOT_ALIGN},
        {0x40000000, 0x80000000, 0, 0, 0},
        {0xfffff000, 0x80000000, 0x2000, rw, OS_ERRNO_MMU_ADDR_OVERFLOW},
        {0x40000000, 0xfffff000, 0x2000, rw, OS_ERRNO_MMU_ADDR_OVERFLOW},
        {0x40000000, 0x80000000, 0x1000, 0x3, OS_ERRNO_MMU_ATTR_TYPE_INVALID},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(KRX_MmuAssign(b.va, b.pa, b.size, b.attr), b.code) << std::hex << b.va;
    }

    // 1 MB + 8 KB from a megabyte boundary, mapped with pages.
    ASSERT_EQ(KRX_MmuAssign(0x40000000, 0x80000000, 0x102000, rw), 0u);
    // The mapping ends at 0x40102000, so this request overlaps its last page and has one free page
    // after it. It is refused as a whole: 0x40102000 is still unmapped below.
    EXPECT_EQ(KRX_MmuAssign(0x40101000, 0x90000000, 0x2000, rw), OS_ERRNO_MMU_PAGE_MAPPED);
    uint32_t out = 0;
    EXPECT_EQ(KRX_MmuVA2PA(0x40101234, &out), 0u);
    EXPECT_EQ(out, 0x80101234u);
    EXPECT_EQ(KRX_MmuPA2VA(0x80000010, &out), 0u);
    EXPECT_EQ(out, 0x40000010u);
    EXPECT_EQ(KRX_MmuVA2PA(0x40102000, &out), OS_ERRNO_MMU_NOT_MAPPED);
    // The low two bits give the kind of entry: 1 points to a level 2 table, 2 is a 1 MB section.
    EXPECT_EQ(osMmuL1DescGet(0x40000000) & 3u, 1u) << "level-2 table";
    EXPECT_EQ(osMmuPageDescGet(0x40005000), 0x80005000u | osMmuAttrToPageDesc(rw) | 2u);
    EXPECT_EQ(osMmuAddrIsMapped(0x40101ff0, 0x10), 1u);
    EXPECT_EQ(osMmuAddrIsMapped(0x40101ff0, 0x20), 0u);

    // The first megabyte becomes a section; the partial one stays in pages.
    EXPECT_EQ(KRX_MmuOptimize(0x40080000, 0x80000), OS_ERRNO_MMU_OPTIMIZE_NO_MB);
    uint32_t pt0Free = g_pstMemPtInfo[0].uwFree;
    // The range has two megabytes. The second holds just two mapped pages, 0x40100000 and
    // 0x40101000, so it cannot become a section; that is no error.
    ASSERT_EQ(KRX_MmuOptimize(0x40000000, 0x200000), 0u);
    EXPECT_EQ(osMmuL1DescGet(0x40000000) & 0xfff00003u, 0x80000002u) << "section";
    EXPECT_EQ(osMmuL1DescGet(0x40100000) & 3u, 1u);
    EXPECT_GT(g_pstMemPtInfo[0].uwFree, pt0Free) << "the level-2 table went back";
    // Even for a section the query answers in small-page form, so the value can be compared before
    // and after the merge.
    EXPECT_EQ(osMmuPageDescGet(0x40005000), 0x80005000u | osMmuAttrToPageDesc(rw) | 2u) << "same translation";

    // Changing one page of the section splits it again.
    const uint32_t ro = OS_MMU_STATE_READ | OS_MMU_STATE_NOCACHE;
    EXPECT_EQ(KRX_MmuStateSet(0x40102000, 0x1000, 0, ro), OS_ERRNO_MMU_NOT_MAPPED);
    EXPECT_EQ(KRX_MmuStateSet(0x40003000, 0x1000, 0, 0x2 | 0x40), OS_ERRNO_MMU_ATTR_ACCESS_INVALID);
    EXPECT_EQ(KRX_MmuStateSet(0x40003001, 0x1000, 0, ro), OS_ERRNO_MMU_ADDR_NOT_ALIGN);
    ASSERT_EQ(KRX_MmuStateSet(0x40003000, 0x1000, 0, ro), 0u);
    // A section has one attribute for its whole megabyte, so it is replaced by a level 2 table;
    // the page after the changed one keeps its old attribute.
    EXPECT_EQ(osMmuL1DescGet(0x40000000) & 3u, 1u);
    EXPECT_EQ(osMmuPageDescGet(0x40003000), 0x80003000u | osMmuAttrToPageDesc(ro) | 2u);
    EXPECT_EQ(osMmuPageDescGet(0x40004000), 0x80004000u | osMmuAttrToPageDesc(rw) | 2u);
    // Pages differ now, so the megabyte stays split.
    ASSERT_EQ(KRX_MmuOptimize(0x40000000, 0x100000), 0u);
    EXPECT_EQ(osMmuL1DescGet(0x40000000) & 3u, 1u);
    ASSERT_EQ(KRX_MmuStateSet(0x40003000, 0x1000, 0, rw), 0u);
    ASSERT_EQ(KRX_MmuOptimize(0x40000000, 0x100000), 0u);
    EXPECT_EQ(osMmuL1DescGet(0x40000000) & 3u, 2u);
    // A whole section changes in place.
    ASSERT_EQ(KRX_MmuStateSet(0x40000000, 0x100000, 0, ro), 0u);
    // The range is the whole section, so no table is needed. The last page, at 0x400ff000, shows
    // that the change reached the end.
    EXPECT_EQ(osMmuL1DescGet(0x40000000) & 3u, 2u);
    EXPECT_EQ(osMmuPageDescGet(0x400ff000), 0x800ff000u | osMmuAttrToPageDesc(ro) | 2u);
    EXPECT_EQ(g_fake.lockDepth, 0);
}

TEST_F(KrxMmuTableTest, ConfiguredMapBuildsTablesAndEnablesUncachedBlocks)
{
    g_enPlatFormFlag = 0;   // the kernel builds the tables itself
    const MemPtInfo *pt0 = &g_pstMemPtInfo[0];
    const uint32_t wb = OS_MMU_STATE_READ | OS_MMU_STATE_WRITE | OS_MMU_STATE_EXE | OS_MMU_STATE_WB_WA;
    uint32_t lo = pt0->uwStart & ~0xfffu;
    uint32_t hi = (pt0->uwStart + pt0->uwSize + 0xfffu) & ~0xfffu;
    static MmuMapInfo map[2];
    map[0] = {lo, lo, hi - lo, 0, wb};
    map[1] = {0xe8000000u, 0xe8000000u, 0x100000, 0, OS_MMU_STATE_READ | OS_MMU_STATE_WRITE | OS_MMU_STATE_DEVICE};

    // Failures of the map checks, one at a time.
    struct Bad { MmuMapInfo m0; uint32_t code; };
    // Each row replaces region 0 and keeps the device region. The first stops a page short of the
    // end of partition 0, the third is not write-back. The last two do not cover partition 0
    // either, yet they report overlap and wrap-around, so those checks come before the coverage
    // check.
    const Bad bad[] = {
        {{lo, lo, hi - lo - 0x1000, 0, wb}, OS_ERRNO_MMU_PT0_NOT_COVERED},
        {{lo, lo + 0x1000, hi - lo, 0, wb}, OS_ERRNO_MMU_PT0_NOT_FLAT},
        {{lo, lo, hi - lo, 0, OS_MMU_STATE_READ | OS_MMU_STATE_WT}, OS_ERRNO_MMU_PT0_NOT_WB},
        {{0xe8080000u, 0xe8080000u, 0x1000, 0, wb}, OS_ERRNO_MMU_REGION_OVERLAP},
        {{0xfffff000u, 0, 0x2000, 0, wb}, OS_ERRNO_MMU_ADDR_OVERFLOW},
    };
    for (const Bad &b : bad) {
        MmuMapInfo m[2] = {b.m0, map[1]};
        KrxMmuModInfo cfg = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m)), 2};
        ASSERT_EQ(osMmuRegister(&cfg), 0u);
        EXPECT_EQ(osMmuInit(), b.code);
    }
    // Two adjoining regions cover partition 0 one to one with write-back memory, but the second
    // has the share bit as well. Partition 0 must have one attribute throughout.
    MmuMapInfo split[3] = {{lo, lo, 0x2000, 0, wb}, {lo + 0x2000, lo + 0x2000, hi - lo - 0x2000, 0, wb | OS_MMU_STATE_SHARE}, map[1]};
    KrxMmuModInfo cfgSplit = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(split)), 3};
    ASSERT_EQ(osMmuRegister(&cfgSplit), 0u);
    EXPECT_EQ(osMmuInit(), OS_ERRNO_MMU_PT0_ATTR_DIFFER);

    // TRE and AFE change how the core reads the type and access bits of a descriptor. They are set
    // first so that the test can show init clearing them.
    osPortSctlrSet(OS_PORT_SCTLR_RESET | OS_SCTLR_TRE | OS_SCTLR_AFE);
    KrxMmuModInfo cfg = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(map)), 2};
    ASSERT_EQ(osMmuRegister(&cfg), 0u);
    ASSERT_EQ(osMmuInit(), 0u);
    EXPECT_EQ(osMmuIsEnabled(), 1u);
    EXPECT_EQ(osPortSctlrGet() & (OS_SCTLR_TRE | OS_SCTLR_AFE), 0u);
    EXPECT_EQ(osPortDacrGet() & 3u, 1u) << "domain 0 client";
    EXPECT_EQ(g_uwMemCachedAttr, wb);
    // Just the memory type is exchanged; the read, write and execute bits carry over.
    EXPECT_EQ(g_uwMemUncachedAttr, (wb & ~OS_MMU_STATE_TYPE_MASK) | OS_MMU_STATE_NOCACHE);
    ASSERT_NE(g_pfnMemStateSet, nullptr);
    // The translation tables' own pages are read-only and not cacheable.
    const uint32_t tableAttr = OS_MMU_STATE_READ | OS_MMU_STATE_NOCACHE;
    // The mask gives the page that holds the level 2 table. Partition 0 is mapped one to one, so
    // the value serves both as the address to query and as the physical address expected in the
    // descriptor.
    uint32_t l2 = osMmuL1DescGet(lo) & ~0xfffu;
    ASSERT_NE(l2, 0u);
    EXPECT_EQ(osMmuPageDescGet(l2), l2 | osMmuAttrToPageDesc(tableAttr) | 2u);
    uint32_t l2Dev = osMmuL1DescGet(0xe8000000u) & ~0xfffu;
    EXPECT_EQ(osMmuPageDescGet(l2Dev), l2Dev | osMmuAttrToPageDesc(tableAttr) | 2u);

    void *u = KRX_MemUncacheAlloc(100, 12);
    ASSERT_NE(u, nullptr);
    uint32_t ua = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(u));
    // The allocation changes the attribute of the page it lies in and leaves the address mapping
    // as it was; freeing puts the cached attribute back.
    EXPECT_EQ(osMmuPageDescGet(ua), ua | osMmuAttrToPageDesc(g_uwMemUncachedAttr) | 2u);
    EXPECT_EQ(KRX_MemUncacheFree(u), 0u);
    EXPECT_EQ(osMmuPageDescGet(ua), ua | osMmuAttrToPageDesc(wb) | 2u);
}

}  // namespace
