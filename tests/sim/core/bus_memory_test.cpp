#include <cstring>
#include <string>
#include <vector>

#include "ap/ap_model.h"
#include "board_fixture.h"

namespace {

struct fake_dev {
    std::vector<uint32_t> reads;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    uint32_t id;
};

uint32_t fake_read(void *ctx, uint32_t off)
{
    auto *d = static_cast<fake_dev *>(ctx);
    d->reads.push_back(off);
    return d->id << 16 | off;
}

void fake_write(void *ctx, uint32_t off, uint32_t v)
{
    static_cast<fake_dev *>(ctx)->writes.push_back({off, v});
}

const sim_reg_ops fake_ops = {fake_read, fake_write};

using BusTest = BoardTest;

TEST_F(BusTest, DecodesEachAddressToItsWindowWithTheOffset)
{
    fake_dev a{{}, {}, 1}, b{{}, {}, 2};
    sim_bus_map(0x40001000, 0x100, "a", &fake_ops, &a);
    sim_bus_map(0x40001100, 0x100, "b", &fake_ops, &b);   // adjacent
    EXPECT_EQ(rd(0x40001000), 0x10000u);
    EXPECT_EQ(rd(0x400010FC), 0x100FCu);
    EXPECT_EQ(rd(0x40001100), 0x20000u);
    wr(0x400011F0, 7);
    EXPECT_EQ(b.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0xF0, 7}}));
    EXPECT_TRUE(a.writes.empty());
    EXPECT_EQ(sim_bus_miss_count(), 0u);
    rd(0x40001200);   // just past b
    EXPECT_EQ(sim_bus_miss_count(), 1u);
}

TEST_F(BusTest, UnmodelledAccessesAreRecordedAndReportedOnce)
{
    sim_advance_by(777);
    EXPECT_EQ(rd(0x50000000), 0u);
    wr(0x50000004, 0xABCD);
    rd(0x50000000);
    ASSERT_EQ(sim_bus_miss_count(), 3u);
    const sim_bus_miss *m0 = sim_bus_miss_get(0);
    const sim_bus_miss *m1 = sim_bus_miss_get(1);
    EXPECT_EQ(m0->addr, 0x50000000u);
    EXPECT_FALSE(m0->write);
    EXPECT_EQ(m0->time_ns, 777u);
    EXPECT_EQ(m1->addr, 0x50000004u);
    EXPECT_TRUE(m1->write);
    EXPECT_EQ(m1->value, 0xABCDu);
    EXPECT_EQ(sim_bus_miss_get(3), nullptr);
    const std::string &r = sim_reports();
    EXPECT_NE(r.find("read 0x50000000"), std::string::npos);
    EXPECT_NE(r.find("write 0x50000004 = 0x0000abcd"), std::string::npos);
    EXPECT_EQ(r.find("read 0x50000000"), r.rfind("read 0x50000000"));   // once per address
    EXPECT_EQ(sim_bus_miss_total(), 3u);
}

TEST_F(BusTest, UnimplementedRegisterInsideAModelledWindowIsAMiss)
{
    EXPECT_EQ(rd(SIM_SYSCTRL_BASE + 0x100), 0u);
    wr(SIM_UART_BASE + 0x80, 1);
    ASSERT_EQ(sim_bus_miss_count(), 2u);
    EXPECT_EQ(sim_bus_miss_get(0)->addr, SIM_SYSCTRL_BASE + 0x100);
    EXPECT_NE(sim_reports().find("(sysctrl +0x100)"), std::string::npos);
    EXPECT_NE(sim_reports().find("(uart +0x80)"), std::string::npos);
}

TEST_F(BusTest, MisalignedAccessIsAMiss)
{
    wr(SIM_GIC_BASE + 0x1401, 0x80);   // a byte address through the word accessor
    ASSERT_EQ(sim_bus_miss_count(), 1u);
    EXPECT_NE(sim_reports().find("misaligned write 0xe82b1401"), std::string::npos);
    EXPECT_EQ(sim_gic_state(1).priority, 0u);
}

// An access right after one to the same window decodes as the first one
// did: misaligned, last word, past the end, a window at an unaligned base.
TEST_F(BusTest, AccessRightAfterOneToTheSameWindowDecodesTheSame)
{
    fake_dev a{{}, {}, 1}, b{{}, {}, 2}, c{{}, {}, 3};
    sim_bus_map(0x40001000, 0x100, "a", &fake_ops, &a);
    sim_bus_map(0x40001100, 0x100, "b", &fake_ops, &b);
    sim_bus_map(0x40002002, 0x12, "c", &fake_ops, &c);   // unaligned base
    struct {
        uint32_t warm, addr, value;   // value read at addr; ~0u: a miss
    } cases[] = {
        {0x40001000, 0x400010FC, 0x100FC},      // the window's last word
        {0x40001000, 0x40001100, 0x20000},      // just past it: the next window
        {0x40001000, 0x40001002, ~0u},          // misaligned inside it
        {0x40001000, 0x400010FF, ~0u},          // misaligned at its end
        {0x40001100, 0x40001200, ~0u},          // past the last window
        {0x40002004, 0x40002004, 0x30002},      // offsets from an unaligned base
        {0x40002004, 0x40002010, 0x3000E},      // its word that runs past its end
        {0x40002004, 0x40002006, ~0u},          // an aligned offset of it, a misaligned address
        {0x40002004, 0x40002014, ~0u},
    };
    for (const auto &k : cases) {
        const size_t misses = sim_bus_miss_total();
        rd(k.warm);
        const uint32_t v = rd(k.addr);
        if (k.value == ~0u) {
            EXPECT_EQ(v, 0u) << std::hex << k.addr;
            EXPECT_EQ(sim_bus_miss_total(), misses + 1) << std::hex << k.addr;
        } else {
            EXPECT_EQ(v, k.value) << std::hex << k.addr;
            EXPECT_EQ(sim_bus_miss_total(), misses) << std::hex << k.addr;
        }
        // A write decodes the same way.
        rd(k.warm);
        wr(k.addr, 5);
        EXPECT_EQ(sim_bus_miss_total(), misses + (k.value == ~0u ? 2 : 0)) << std::hex << k.addr;
    }
    EXPECT_NE(sim_reports().find("misaligned read 0x40001002 (a +0x2)"), std::string::npos) << sim_reports();
    EXPECT_NE(sim_reports().find("misaligned write 0x400010ff = 0x00000005 (a +0xff)"), std::string::npos) << sim_reports();
    EXPECT_EQ(b.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}}));
    EXPECT_EQ(c.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 5}, {0xE, 5}}));
}

TEST_F(BusTest, OverlappingWindowIsRefusedAndTheFirstStays)
{
    fake_dev a{{}, {}, 1}, b{{}, {}, 2};
    sim_bus_map(0x40000000, 0x1000, "a", &fake_ops, &a);
    sim_bus_map(0x40000800, 0x1000, "b", &fake_ops, &b);
    EXPECT_NE(sim_reports().find("overlaps a"), std::string::npos);
    EXPECT_EQ(rd(0x40000800) >> 16, 1u);
    EXPECT_EQ(rd(0x40001000), 0u);   // b was never mapped
    EXPECT_EQ(sim_bus_miss_count(), 1u);
}

TEST_F(BusTest, RegisterAccessToMemoryReachesTheRegion)
{
    wr(SIM_SHARED_PARA_BASE + 0x64, 0xF);
    uint32_t v;
    memcpy(&v, sim_mem_ptr(SIM_SHARED_PARA_BASE + 0x64, 4), 4);
    EXPECT_EQ(v, 0xFu);
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + 0x64), 0xFu);
    EXPECT_EQ(sim_bus_miss_count(), 0u);
}

using MemoryTest = BoardTest;

TEST_F(MemoryTest, LookupStaysInsideTheRegion)
{
    uint8_t *host = static_cast<uint8_t *>(sim_mem_add(0x60000000, 0x2000, "test"));
    ASSERT_NE(host, nullptr);
    struct {
        uint32_t addr, len;
        bool inside;
    } cases[] = {
        {0x60000000, 4, true},      {0x60000000, 0x2000, true}, {0x60001FFC, 4, true},
        {0x60001FFD, 4, false},     {0x60002000, 1, false},     {0x5FFFFFFC, 4, false},
        {0x5FFFFFFF, 2, false},     {0x60000000, 0x2001, false}, {0x60001FFF, 0, true},
    };
    for (auto &c : cases) {
        void *p = sim_mem_ptr(c.addr, c.len);
        EXPECT_EQ(p != nullptr, c.inside) << std::hex << c.addr << "+" << c.len;
        if (p) {
            EXPECT_EQ(p, host + (c.addr - 0x60000000));
        }
    }
}

TEST_F(MemoryTest, HostPointerMapsBackToTheDeviceAddress)
{
    uint8_t *host = static_cast<uint8_t *>(sim_mem_add(0x60000000, 0x1800, "test"));
    uint32_t addr = 0;
    EXPECT_TRUE(sim_mem_addr(host + 0x1234, &addr));
    EXPECT_EQ(addr, 0x60001234u);
    EXPECT_FALSE(sim_mem_addr(host + 0x1800, &addr));   // past the end, inside the host page
    int local = 0;
    EXPECT_FALSE(sim_mem_addr(&local, &addr));
}

// A buffer the firmware aligns by its host pointer must be aligned on the
// device: the host address keeps the base's low bits up to 1 MiB, so an
// address aligned in one space is aligned in the other, wherever the host's
// mapping lands.
TEST_F(MemoryTest, HostAddressKeepsTheDeviceAlignmentOfTheBase)
{
    struct Case {
        uint32_t base;
        uint32_t size;
        uintptr_t align;
    };
    const Case cases[] = {
        {0x60000000, 0x1800, 0x100000},    // capped at 1 MiB
        {0x61008000, 0x20000, 0x8000},     // the base's own 32 KiB
        {0x62010000, 0x3000, 0x10000},     // 64 KiB
        {0x63001000, 0x1000, 0x1000},      // a page
    };
    for (const Case &c : cases) {
        uint8_t *host = static_cast<uint8_t *>(sim_mem_add(c.base, c.size, "aligned"));
        ASSERT_NE(nullptr, host) << std::hex << c.base;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(host) & (c.align - 1)) << std::hex << c.base;
        // The whole region is there and nothing outside it was kept.
        host[0] = 1;
        host[c.size - 1] = 2;
        EXPECT_EQ(host + (c.size - 1), sim_mem_ptr(c.base + c.size - 1, 1));
    }
}

TEST_F(MemoryTest, NestedRegionSharesMemoryAndPartialOverlapIsRefused)
{
    uint8_t *outer = static_cast<uint8_t *>(sim_mem_add(0x60000000, 0x10000, "outer"));
    uint8_t *inner = static_cast<uint8_t *>(sim_mem_add(0x60004000, 0x1000, "inner"));
    EXPECT_EQ(inner, outer + 0x4000);
    EXPECT_EQ(sim_mem_add(0x6000F000, 0x2000, "straddles"), nullptr);
    EXPECT_EQ(sim_mem_add(0x5FFFF000, 0x2000, "straddles too"), nullptr);
    EXPECT_EQ(sim_mem_add(0x70000000, 0, "empty"), nullptr);
    EXPECT_EQ(sim_mem_add(0xFFFFF000, 0x2000, "wraps"), nullptr);
    uint32_t base = 0, size = 0;
    EXPECT_EQ(sim_mem_find("inner", &base, &size), inner);
    EXPECT_EQ(base, 0x60004000u);
    EXPECT_EQ(size, 0x1000u);
    EXPECT_EQ(sim_mem_find("nothing"), nullptr);
}

TEST_F(MemoryTest, LargeWindowAroundExistingRegionsKeepsTheirMemory)
{
    // The application processor's window holds the translation-table area the board made at reset.
    uint8_t *tables = static_cast<uint8_t *>(sim_mem_ptr(0x34A78000, 4));
    tables[0] = 0x11;
    uint8_t *p = static_cast<uint8_t *>(sim_mem_add(0x10000000, 0x30000000, "ap-ddr"));
    ASSERT_NE(p, nullptr) << sim_reports();
    EXPECT_EQ(p[0x2FFFFFFF], 0);
    p[0x2FFFFFFF] = 5;
    EXPECT_EQ(*static_cast<uint8_t *>(sim_mem_ptr(0x3FFFFFFF, 1)), 5);
    EXPECT_EQ(sim_mem_ptr(0x34A78000, 4), tables);         // the innermost region wins
    EXPECT_EQ(*static_cast<uint8_t *>(sim_mem_ptr(0x34A78000, 1)), 0x11);
    EXPECT_EQ(sim_mem_ptr(0x34A77FFC, 4), p + 0x24A77FFC);
    EXPECT_EQ(sim_mem_ptr(0x34A77FFC, 8), nullptr);        // runs into the inner region
    uint32_t addr = 0;
    EXPECT_TRUE(sim_mem_addr(tables + 8, &addr));
    EXPECT_EQ(addr, 0x34A78008u);
    EXPECT_TRUE(sim_mem_addr(p + 8, &addr));
    EXPECT_EQ(addr, 0x10000008u);
}

TEST_F(MemoryTest, BoardCreatesTheFirmwareRegionsAndTheLoaderFillsTheSharedBlock)
{
    struct {
        uint32_t base, size;
        const char *name;
    } expect[] = {
        {0xC16F8000, 0x8000, "trace:cda"},   {0xC2060000, 0x3000, "vring0"},
        {0xC2064000, 0x3000, "vring1"},      {0xC2070000, 0x40000, "ISP_MEM_RDR"},
        {0xC20C0000, 0x1000, "ISP_SHARED_MEM"}, {0xFFFF0000, 0xF000, "ISP_MEM_BOOTWARE"},
        {0x34A78000, 0x400000, "iommu-tables"},
    };
    for (auto &e : expect) {
        uint32_t base = 0, size = 0;
        EXPECT_NE(sim_mem_find(e.name, &base, &size), nullptr) << e.name;
        EXPECT_EQ(base, e.base) << e.name;
        EXPECT_EQ(size, e.size) << e.name;
        EXPECT_NE(sim_mem_ptr(e.base + e.size - 4, 4), nullptr) << e.name;
    }
    EXPECT_EQ(sim_mem_ptr(0xC2063000, 4), nullptr);   // between the vrings

    sim_board_config cfg = sim_board_default_config();
    cfg.platform_id = 1;
    cfg.log_level = 0x4000002F;
    cfg.irq_record[54] = 1;
    sim_board_reset(cfg);
    ap::direct_start();
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + 0x00), 1u);
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + 0x0C), 1u);
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + 0x10), 0x1Fu);
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + 0x14 + 52), 0x00010000u);   // byte 54
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + SIM_SHARED_BOOT_STAGE), 0u);
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + 0x68), 0x4000002Fu);
    EXPECT_EQ(sim_board_current_config().platform_id, 1u);
}

TEST_F(MemoryTest, ResetGivesFreshZeroedMemory)
{
    wr(SIM_SHARED_PARA_BASE + 0x64, 0xF);
    wr(0xC2070000, 5);
    sim_board_reset(sim_board_default_config());
    EXPECT_EQ(rd(SIM_SHARED_PARA_BASE + 0x64), 0u);
    EXPECT_EQ(rd(0xC2070000), 0u);
}

TEST_F(MemoryTest, LookupsTakenInTurnsAcrossManyPagesEachFindTheirOwnRegion)
{
    // More pages than the look-up keeps at hand, some of them in turns, in
    // two regions and a gap between them; then a reset and new regions over
    // the same addresses.
    uint8_t *a = static_cast<uint8_t *>(sim_mem_add(0x60000000, 0x40000, "a"));
    uint8_t *b = static_cast<uint8_t *>(sim_mem_add(0x60080000, 0x1000, "b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto expect = [&](uint32_t addr) -> uint8_t * {
        if (addr - 0x60000000u < 0x40000u)
            return a + (addr - 0x60000000u);
        if (addr - 0x60080000u < 0x1000u)
            return b + (addr - 0x60080000u);
        return nullptr;
    };
    for (int round = 0; round < 3; round++) {
        for (uint32_t k = 0; k < 64; k++) {
            const uint32_t addrs[] = {0x60000000u + k * 0x1000u + 4 * k, 0x60080000u + 8 * k, 0x60040000u + k * 0x1000u,
                                      0x60000FFCu + (k % 2) * 0x1000u};
            for (uint32_t addr : addrs)
                EXPECT_EQ(expect(addr), sim_mem_ptr(addr, 4)) << std::hex << addr << " round " << round;
        }
        // A range from a known page into the next stays within its region.
        EXPECT_EQ(a + 0x3FFC, sim_mem_ptr(0x60003FFC, 8));
        EXPECT_EQ(nullptr, sim_mem_ptr(0x6003FFFC, 8));
        EXPECT_EQ(nullptr, sim_mem_ptr(0x60080FFC, 8));
    }
    sim_board_reset(sim_board_default_config());
    EXPECT_EQ(nullptr, sim_mem_ptr(0x60000000, 4));
    EXPECT_EQ(nullptr, sim_mem_ptr(0x60080000, 4));
    uint8_t *c = static_cast<uint8_t *>(sim_mem_add(0x60080000, 0x2000, "c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c + 8, sim_mem_ptr(0x60080008, 4));
    EXPECT_EQ(c + 0x1000, sim_mem_ptr(0x60081000, 4));
    EXPECT_EQ(nullptr, sim_mem_ptr(0x60000000, 4));
}

}  // namespace
