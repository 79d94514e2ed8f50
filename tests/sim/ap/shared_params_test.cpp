// The shared parameter block has one writer, the application processor's
// loader: a board reset only provides the memory, and a core started without
// the loader finds the block as the loader would have left it.
#include <cstring>

#include "ap/ap_model.h"
#include "board_fixture.h"

namespace {

constexpr uint32_t BLOCK = SIM_SHARED_PARA_BASE, BLOCK_SIZE = 0x1000;

class SharedParams : public BoardTest {
protected:
    static sim_board_config sample()
    {
        sim_board_config cfg = sim_board_default_config();
        cfg.platform_id = 1;
        cfg.local_timer = 0x1234;
        cfg.perf_switch = -2;
        cfg.blackbox_available = false;
        cfg.blackbox_enable_mask = 0x0B;
        cfg.irq_record[0] = 7;
        cfg.irq_record[54] = 1;
        cfg.irq_record[63] = 0xFF;
        cfg.log_level = 0x4000002F;
        return cfg;
    }
    static bool all_zero(uint32_t from, uint32_t to)
    {
        const auto *p = static_cast<const uint8_t *>(sim_mem_ptr(BLOCK, BLOCK_SIZE));
        for (uint32_t i = from; i < to; i++)
            if (p[i] != 0)
                return false;
        return true;
    }
};

TEST_F(SharedParams, BoardResetProvidesZeroedMemoryOnly)
{
    sim_board_reset(sample());
    uint32_t base = 0, size = 0;
    ASSERT_NE(nullptr, sim_mem_find("ISP_SHARED_MEM", &base, &size));
    EXPECT_EQ(BLOCK, base);
    EXPECT_EQ(BLOCK_SIZE, size);
    EXPECT_TRUE(all_zero(0, BLOCK_SIZE));
}

TEST_F(SharedParams, LoaderWritesEveryWordAtItsOffsetAndZeroesTheRest)
{
    memset(sim_mem_ptr(BLOCK, BLOCK_SIZE), 0xA5, BLOCK_SIZE);
    ASSERT_TRUE(ap::write_shared_params(sample(), BLOCK, BLOCK_SIZE));
    const struct {
        uint32_t off, value;
    } words[] = {
        {0x00, 1},          {0x04, 0x1234},         {0x08, 0xFFFFFFFE},   // platform, local timer, perf switch
        {0x0C, 0},          {0x10, 0x0B},                                 // black box available, enable mask
        {0x14, 7},          {0x14 + 52, 0x00010000}, {0x14 + 60, 0xFF000000},   // interrupt bytes 0, 54, 63
        {0x54, 0},          {SIM_SHARED_BOOT_STAGE, 0}, {0x68, 0x4000002F},     // flush word, boot stages, log level
    };
    for (const auto &w : words)
        EXPECT_EQ(w.value, rd(BLOCK + w.off)) << std::hex << "+0x" << w.off;
    EXPECT_TRUE(all_zero(0x6C, BLOCK_SIZE));
}

TEST_F(SharedParams, LoaderRefusesMemoryThatIsMissingOrTooShort)
{
    EXPECT_FALSE(ap::write_shared_params(sample(), BLOCK, ap::SHARED_PARAMS_MIN - 4));
    EXPECT_FALSE(ap::write_shared_params(sample(), 0x50000000, BLOCK_SIZE));   // no memory there
    EXPECT_FALSE(ap::write_shared_params(sample(), BLOCK + BLOCK_SIZE - 0x40, 0x80));   // runs off the block
    EXPECT_TRUE(all_zero(0, BLOCK_SIZE));
    EXPECT_TRUE(ap::write_shared_params(sample(), BLOCK, ap::SHARED_PARAMS_MIN));
    EXPECT_EQ(0x4000002Fu, rd(BLOCK + 0x68));
}

// Without the loader the block is written once per board reset, so what the
// firmware or a test writes into it later stays.
TEST_F(SharedParams, DirectStartWritesOncePerBoardReset)
{
    sim_board_reset(sample());
    ap::direct_start();
    EXPECT_EQ(1u, rd(BLOCK + 0x00));
    EXPECT_EQ(0x4000002Fu, rd(BLOCK + 0x68));
    wr(BLOCK + SIM_SHARED_BOOT_STAGE, 0xF);
    wr(BLOCK + 0x68, 0x27);
    ap::direct_start();
    EXPECT_EQ(0xFu, rd(BLOCK + SIM_SHARED_BOOT_STAGE));
    EXPECT_EQ(0x27u, rd(BLOCK + 0x68));

    sim_board_config other = sim_board_default_config();
    other.platform_id = 3;
    sim_board_reset(other);
    ap::direct_start();
    EXPECT_EQ(3u, rd(BLOCK + 0x00));
    EXPECT_EQ(0u, rd(BLOCK + SIM_SHARED_BOOT_STAGE));
    EXPECT_EQ(0x27u, rd(BLOCK + 0x68));   // the default level
}

TEST_F(SharedParams, DirectStartLeavesWhatTheLoaderWrote)
{
    sim_board_config loaded = sample();
    loaded.log_level = 0x21;
    ASSERT_TRUE(ap::write_shared_params(loaded, BLOCK, BLOCK_SIZE));
    ap::direct_start();   // the reset's configuration is the default one
    EXPECT_EQ(1u, rd(BLOCK + 0x00));
    EXPECT_EQ(0x21u, rd(BLOCK + 0x68));
}

}  // namespace
