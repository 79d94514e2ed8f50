// The ISP register space: stored values, declared ranges, hooks, blocks
// outside the 2 MB space, and the access trace drivers' golden tests compare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/isp/isp_regs.h"

namespace {

// Drives the simulated register space through the bus and checks it from three sides: the value
// read back, the running count of missed accesses, and the text of the trace. Each test starts
// from a board reset, adds the blocks it needs with sim_isp_block_add, then reads and writes by
// absolute address. Peek and poke reach the same stored words from behind the bus, so tests use
// them to set up or inspect state without adding to the trace. Since the trace records order,
// moving a bus access changes the expected lines.
constexpr uint32_t BLK = 0xE8570000u;   // no block model lives here

class IspRegs : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
};

TEST_F(IspRegs, DeclaredRangesStoreAndTraceEverythingElseIsAMiss)
{
    const sim_isp_range ranges[] = {{0x00, 0x0c}, {0x40, 0x40}};
    ASSERT_TRUE(sim_isp_block_add("TEST_BLOCK", BLK, 0x1000, ranges, 2));
    size_t misses = sim_bus_miss_total();

    EXPECT_EQ(0u, sim_bus_read32(BLK + 0x04));   // reset value
    sim_bus_write32(BLK + 0x04, 0x1234);
    sim_bus_write32(BLK + 0x40, 7);
    EXPECT_EQ(0x1234u, sim_bus_read32(BLK + 0x04));
    EXPECT_EQ(misses, sim_bus_miss_total());

    // Three misses follow: the write and the read at +0x10, and the write to 0xE8500000. The read
    // gives 0, so the missed write of 1 was not kept, and neither access at +0x10 appears in the
    // trace below.
    sim_bus_write32(BLK + 0x10, 1);           // inside the block, outside its ranges
    EXPECT_EQ(0u, sim_bus_read32(BLK + 0x10));
    sim_bus_write32(0xE8500000u, 1);          // inside the space, in no block
    EXPECT_EQ(misses + 3, sim_bus_miss_total());

    const std::vector<std::string> expect = {
        "R TEST_BLOCK+0x004 -> 0x00000000",
        "W TEST_BLOCK+0x004 = 0x00001234",
        "W TEST_BLOCK+0x040 = 0x00000007",
        "R TEST_BLOCK+0x004 -> 0x00001234",
    };
    EXPECT_EQ(expect, sim_isp_trace_lines(BLK, 0x1000));
}

struct w1c_block {
    // Starts at a value that is no register offset, so a hook that never ran cannot pass the check
    // for 0x0c.
    uint32_t last_write_offset = ~0u;
};

// Relies on running after the bus write is stored: the final poke then replaces the stored command
// word with 0. The addresses are absolute, so this hook only fits a block added at 0xE8572000.
void w1c_write(void *ctx, uint32_t off, uint32_t v)
{
    static_cast<w1c_block *>(ctx)->last_write_offset = off;
    if (off == 0x0c) {   // write-1-to-clear the status word at +0x08
        sim_isp_reg_poke(0xE8572008u, sim_isp_reg_peek(0xE8572008u) & ~v);
        sim_isp_reg_poke(0xE857200Cu, 0);
    }
}

// The returned value is what the bus read delivers. Offset 0x10 is never written in the test, so
// 0xdead can only come from here; other offsets pass their stored word through.
uint32_t w1c_read(void *, uint32_t off, uint32_t stored)
{
    return off == 0x10 ? 0xdead : stored;
}

TEST_F(IspRegs, HooksSeeWritesAfterTheyAreStoredAndShapeReads)
{
    w1c_block blk;
    const sim_isp_block_hooks hooks = {w1c_write, w1c_read};
    ASSERT_TRUE(sim_isp_block_add("TEST_W1C", 0xE8572000u, 0x100, nullptr, 0, &hooks, &blk));
    sim_isp_reg_poke(0xE8572008u, 0x0f);
    // Clearing 0x05 from 0x0f leaves 0x0a. This write and the two bus reads below make up the
    // three trace entries.
    sim_bus_write32(0xE857200Cu, 0x05);
    EXPECT_EQ(0x0cu, blk.last_write_offset);
    EXPECT_EQ(0x0au, sim_bus_read32(0xE8572008u));
    EXPECT_EQ(0xdeadu, sim_bus_read32(0xE8572010u));
    // Pokes and peeks leave no trace.
    EXPECT_EQ(3u, sim_isp_trace_count());
}

TEST_F(IspRegs, BlocksOutsideTheSpaceGetTheirOwnWindowAndShareTheTrace)
{
    ASSERT_TRUE(sim_isp_block_add("TEST_OUTSIDE", 0xFFF3E000u, 0x1000, nullptr, 0));
    sim_bus_write32(0xFFF3E010u, 3);
    EXPECT_EQ(3u, sim_bus_read32(0xFFF3E010u));
    EXPECT_EQ((std::vector<std::string>{"W TEST_OUTSIDE+0x010 = 0x00000003", "R TEST_OUTSIDE+0x010 -> 0x00000003"}),
              sim_isp_trace_lines());
}

TEST_F(IspRegs, OverlapsStraddlesAndMisalignedBlocksAreRefused)
{
    // A covers BLK to BLK + 0xFFF, so B starts inside it. C and D lie clear of A, which means the
    // report naming A must come from B, and D is left with only its base, not a multiple of four,
    // to be refused for.
    ASSERT_TRUE(sim_isp_block_add("A", BLK, 0x1000, nullptr, 0));
    EXPECT_FALSE(sim_isp_block_add("B", BLK + 0x800, 0x1000, nullptr, 0));
    EXPECT_FALSE(sim_isp_block_add("C", 0xE857F000u, 0x2000, nullptr, 0));
    EXPECT_FALSE(sim_isp_block_add("D", BLK + 0x1002, 0x10, nullptr, 0));
    EXPECT_NE(std::string::npos, sim_reports().find("overlaps A"));
}

TEST_F(IspRegs, TheSmmuIsABlockOfTheSpace)
{
    // No block is added here: the board reset already provides this one. The single trace line
    // also shows that sim_smmu_reg reads the value without being traced.
    sim_bus_write32(SIM_SMMU_BASE + 0x20, 0x55);
    uint32_t v = 0;
    ASSERT_TRUE(sim_smmu_reg(0x20, &v));
    EXPECT_EQ(0x55u, v);
    EXPECT_EQ((std::vector<std::string>{"W ISP_SMMU+0x020 = 0x00000055"}), sim_isp_trace_lines());
}

TEST_F(IspRegs, TraceCanBeSwitchedOffAndCleared)
{
    ASSERT_TRUE(sim_isp_block_add("A", BLK, 0x1000, nullptr, 0));
    sim_isp_trace_enable(false);
    sim_bus_write32(BLK, 1);
    EXPECT_EQ(0u, sim_isp_trace_count());
    sim_isp_trace_enable(true);
    sim_bus_write32(BLK, 2);
    ASSERT_EQ(1u, sim_isp_trace_count());
    // Holds because nothing advances simulated time between the write and this check.
    EXPECT_EQ(sim_now_ns(), sim_isp_trace_get(0)->time_ns);
    sim_isp_trace_clear();
    EXPECT_EQ(0u, sim_isp_trace_count());
}

TEST_F(IspRegs, BlocksDecodeByAddressWhereverTheyLieInTheirPages)
{
    // Two small blocks sharing a page, one across a page edge, one over
    // several whole pages; "LATE" is added after look-ups already ran.
    const uint32_t none = ~0u;
    // Looked up before LATE exists, so a remembered "no block" answer for this page would make the
    // last row of the table fail.
    EXPECT_EQ(nullptr, sim_isp_block_name(BLK + 0x8010));
    ASSERT_TRUE(sim_isp_block_add("S1", BLK, 0x100, nullptr, 0));
    ASSERT_TRUE(sim_isp_block_add("S2", BLK + 0x400, 0x100, nullptr, 0));
    ASSERT_TRUE(sim_isp_block_add("EDGE", BLK + 0x1F00, 0x200, nullptr, 0));
    ASSERT_TRUE(sim_isp_block_add("BIG", BLK + 0x4000, 0x3000, nullptr, 0));
    ASSERT_TRUE(sim_isp_block_add("LATE", BLK + 0x8000, 0x1000, nullptr, 0));
    // Rows probe the first and last words of blocks and the gaps beside them. Offsets count from
    // the block's base, not the page: EDGE starts at 0x1F00, so 0x2000 is offset 0x100 and its
    // last word, 0x20FC, is 0x1FC.
    const struct {
        uint32_t addr;
        const char *name;
        uint32_t offset;
    } cases[] = {
        {BLK + 0x0000, "S1", 0x000},    {BLK + 0x00FC, "S1", 0x0FC},   {BLK + 0x0100, nullptr, none},
        {BLK + 0x03FC, nullptr, none},  {BLK + 0x0400, "S2", 0x000},   {BLK + 0x04FC, "S2", 0x0FC},
        {BLK + 0x0FFC, nullptr, none},  {BLK + 0x1EFC, nullptr, none}, {BLK + 0x1F00, "EDGE", 0x000},
        {BLK + 0x1FFC, "EDGE", 0x0FC},  {BLK + 0x2000, "EDGE", 0x100}, {BLK + 0x20FC, "EDGE", 0x1FC},
        {BLK + 0x2100, nullptr, none},  {BLK + 0x3000, nullptr, none}, {BLK + 0x4000, "BIG", 0x0000},
        {BLK + 0x5800, "BIG", 0x1800},  {BLK + 0x6FFC, "BIG", 0x2FFC}, {BLK + 0x7000, nullptr, none},
        {BLK + 0x8010, "LATE", 0x010},
    };
    for (const auto &c : cases) {
        uint32_t off = none;
        const char *name = sim_isp_block_name(c.addr, &off);
        // A std::string cannot be built from a null pointer, so "-" stands for no block on both
        // sides.
        EXPECT_EQ(std::string(c.name ? c.name : "-"), std::string(name ? name : "-")) << std::hex << c.addr;
        EXPECT_EQ(c.offset, c.name ? off : none) << std::hex << c.addr;
        const size_t misses = sim_bus_miss_total();
        // The value depends on the address, so two addresses sharing storage would show. Outside a
        // block, the write and the read each add a miss.
        sim_bus_write32(c.addr, c.addr ^ 0x5a5a);
        EXPECT_EQ(c.name ? c.addr ^ 0x5a5a : 0u, sim_bus_read32(c.addr)) << std::hex << c.addr;
        EXPECT_EQ(misses + (c.name ? 0 : 2), sim_bus_miss_total()) << std::hex << c.addr;
    }
}

TEST_F(IspRegs, PeekAndPokeKeepEveryAddressApartAndResetClearsThem)
{
    const uint32_t addrs[] = {BLK + 0x4000, BLK + 0x4001, BLK + 0x4002, BLK + 0x4004, BLK + 0x4FFC,
                              SIM_ISP_SPACE_BASE, SIM_ISP_SPACE_BASE + SIM_ISP_SPACE_SIZE - 4,
                              SIM_ISP_SPACE_BASE + SIM_ISP_SPACE_SIZE, SIM_ISP_SPACE_BASE - 4, 0xFFF3E010u};
    // All pokes come before the first peek, so an address that overwrote another's value is
    // caught. The odd addresses must not be rounded down to their word: BLK + 0x4000 and BLK +
    // 0x4001 expect values 3 apart.
    for (uint32_t a : addrs)
        sim_isp_reg_poke(a, a * 3 + 1);
    for (uint32_t a : addrs)
        EXPECT_EQ(a * 3 + 1, sim_isp_reg_peek(a)) << std::hex << a;
    EXPECT_EQ(0u, sim_isp_reg_peek(BLK + 0x4008));
    sim_board_reset(sim_board_default_config());
    for (uint32_t a : addrs)
        EXPECT_EQ(0u, sim_isp_reg_peek(a)) << std::hex << a;
}

}  // namespace
