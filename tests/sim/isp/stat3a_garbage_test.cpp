// The statistics engine's injected garbage: kind, count, and the sound
// buffers that follow.
#include <gtest/gtest.h>

#include <cstring>

#include "board_fixture.h"
#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/stat3a_garbage.h"

namespace {


// Checks that injected garbage replaces the statistics for exactly the number of buffers asked,
// and that sound output then returns. The fixture maps a buffer and programs a grid; fill() paints
// the buffer with 0xEE before running the engine, so bytes it left alone stay recognisable, and
// word() reads the result. A sound fill comes first and serves as the reference for the later
// ones.
class Stat3aGarbage : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_board_reset(sim_board_default_config());
        mem = static_cast<uint8_t *>(sim_mem_add(TEST_BUF, 0x10000, "stat3a_garbage"));
        ASSERT_NE(nullptr, mem);
        uint32_t b = SIM_ISP_STAT3A_BASE[0];
        sim_bus_write32(b + 0x08, 3999u << 16);
        sim_bus_write32(b + 0x0C, 2999u << 16);
        sim_bus_write32(b + 0x8C, 31u | (15u << 16));  // 16 columns: one half of a split frame
        // Sixteen columns of 248 cover 3968 of the 4000 pixels; the last column takes the other 32
        // and is 280 wide.
        sim_bus_write32(b + 0x90, 92u | (248u << 16));
        sim_bus_write32(b + 0x94, 4000u << 16);
    }
    uint32_t fill()
    {
        std::memset(mem, 0xEE, 0x10000);
        return sim_stat3a_fill(0, TEST_BUF, {10000, 256});
    }
    uint32_t word(uint32_t i) const
    {
        uint32_t v;
        std::memcpy(&v, mem + 4 * i, 4);
        return v;
    }
    uint8_t *mem = nullptr;
};

}  // namespace

TEST_F(Stat3aGarbage, EachKindForTheBuffersAskedThenSoundAgain)
{
    ASSERT_EQ(SIM_STAT3A_USED_16, fill());
    const uint32_t sound_w5 = word(5);
    // The zero block size case below expects 0 in this word, which proves something only if a
    // sound fill gives another value.
    ASSERT_NE(0u, sound_w5);

    sim_stat3a_inject_garbage(sim_stat3a_garbage::all_ff, 2);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(SIM_STAT3A_USED_16, fill());
        EXPECT_EQ(0xFFFFFFFFu, word(0));
        EXPECT_EQ(0xFF, mem[SIM_STAT3A_USED_16 - 1]);
        EXPECT_EQ(0xEE, mem[SIM_STAT3A_USED_16]);  // nothing past the grid's size
    }
    ASSERT_EQ(SIM_STAT3A_USED_16, fill());
    EXPECT_EQ(sound_w5, word(5));

    sim_stat3a_inject_garbage(sim_stat3a_garbage::random, 1, 7);
    ASSERT_EQ(SIM_STAT3A_USED_16, fill());
    // Compares 64 neighbouring pairs, leaving room for up to three chance matches.
    uint32_t differing = 0;
    for (uint32_t i = 0; i < 64; i++) {
        differing += word(i) != word(i + 1);
    }
    EXPECT_GT(differing, 60u);
    EXPECT_EQ(0xEE, mem[SIM_STAT3A_USED_16]);

    // Zero block size: every block has no pixels, so every sum is 0.
    sim_stat3a_inject_garbage(sim_stat3a_garbage::zero_block_size, 1);
    ASSERT_EQ(SIM_STAT3A_USED_16, fill());
    EXPECT_EQ(0u, word(3));
    EXPECT_EQ(0u, word(5));

    // The second call replaces the three all_ff buffers still pending, so the very next fill is
    // sound.
    sim_stat3a_inject_garbage(sim_stat3a_garbage::all_ff, 3);
    sim_stat3a_inject_garbage(sim_stat3a_garbage::none, 3);
    ASSERT_EQ(SIM_STAT3A_USED_16, fill());
    EXPECT_EQ(sound_w5, word(5));
}
