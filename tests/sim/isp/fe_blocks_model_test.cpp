// Front-end block models without firmware: the statistics buffer's bounds,
// the scene it follows, and the subsystem control block's write hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board_fixture.h"
#include "sim/board.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {


class FeBlockModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_board_reset(sim_board_default_config());
        mem = static_cast<uint8_t *>(sim_mem_add(TEST_BUF, 0x10000, "stat3a_test"));
        ASSERT_NE(nullptr, mem);
        std::memset(mem, 0xEE, 0x10000);
    }
    // The registers the driver leaves for a grid of `cols` columns.
    static void program(int pipe, uint32_t cols, uint32_t width, uint32_t height)
    {
        uint32_t b = SIM_ISP_STAT3A_BASE[pipe];
        sim_bus_write32(b + 0x08, (width - 1) << 16);
        sim_bus_write32(b + 0x0C, (height - 1) << 16);
        sim_bus_write32(b + 0x8C, 31u | ((cols - 1) << 16));
        sim_bus_write32(b + 0x90, ((height / 32) & ~3u) | (((width / cols) & ~3u) << 16));
        sim_bus_write32(b + 0x94, width << 16);
    }
    uint8_t *mem = nullptr;
};

}  // namespace

TEST_F(FeBlockModels, BufferFillStopsAtTheUsedSizeOfItsGrid)
{
    const sim_stat3a_exposure exp{10000, 256};
    struct {
        uint32_t cols, used;
    } cases[] = {{32, SIM_STAT3A_USED_32}, {16, SIM_STAT3A_USED_16}};
    for (auto &c : cases) {
        std::memset(mem, 0xEE, 0x10000);
        program(0, c.cols, 4000, 3000);
        EXPECT_EQ(c.used, sim_stat3a_fill(0, TEST_BUF, exp));
        EXPECT_EQ(0xEE, mem[c.used]);
        EXPECT_NE(0xEEEEEEEEu, *reinterpret_cast<uint32_t *>(mem + c.used - 4 - 128));
    }
    program(1, 20, 4000, 3000);   // a grid the engine does not have
    EXPECT_EQ(0u, sim_stat3a_fill(1, TEST_BUF, exp));
    program(1, 32, 4000, 3000);
    EXPECT_EQ(0u, sim_stat3a_fill(1, TEST_BUF + 0x10000 - 100, exp));   // runs past the memory
}

TEST_F(FeBlockModels, LevelFollowsSceneExposureAndGain)
{
    sim_scene_current().luminance = 100;
    EXPECT_DOUBLE_EQ(100.0, sim_stat3a_scene_level({10000, 256}));
    EXPECT_DOUBLE_EQ(400.0, sim_stat3a_scene_level({20000, 512}));
    EXPECT_DOUBLE_EQ(1023.0, sim_stat3a_scene_level({100000, 512}));   // clipped
    program(0, 32, 4096, 3072);
    ASSERT_EQ(SIM_STAT3A_USED_32, sim_stat3a_fill(0, TEST_BUF, {5000, 256}));
    const uint32_t *w = reinterpret_cast<const uint32_t *>(mem);
    EXPECT_EQ(uint32_t(50 * 128 * 96), w[5]);   // block 0: level times its pixels
}

TEST_F(FeBlockModels, ControlBlockIsPlainStorageWithWriteHooks)
{
    static std::vector<std::pair<uint32_t, uint32_t>> seen;
    seen.clear();
    sim_ispss_ctrl_add_write_hook([](void *, uint32_t off, uint32_t v) { seen.emplace_back(off, v); }, nullptr);
    size_t misses = sim_bus_miss_total();
    sim_bus_write32(SIM_ISPSS_CTRL_BASE + 0x60, 0x5);
    EXPECT_EQ(0x5u, sim_bus_read32(SIM_ISPSS_CTRL_BASE + 0x60));
    EXPECT_EQ(misses, sim_bus_miss_total());
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(0x60u, seen[0].first);
}

// The AF luma histogram goes to array B (array A stays 0), binned at the
// shift the AF code programs; a subject with its own brightness takes its
// share of the window, the more the closer it is.
TEST_F(FeBlockModels, AfHistogramFillsArrayBWithTheSubjectsShare)
{
    constexpr uint32_t ARRAY_A = 0x73f8, ARRAY_B = 0x7478, PX = 200 * 100;
    const uint32_t b = SIM_ISP_STAT3A_BASE[0];
    program(0, 32, 4096, 3072);
    sim_bus_write32(b + 0x58, 200u << 16);
    sim_bus_write32(b + 0x5C, 100u << 16);
    sim_bus_write32(b + 0xF4, 7);
    sim_scene_current().luminance = 100;   // level 100: 12-bit 400, bin 3
    sim_scene_current().subject_reflectance = 2.0;   // level 200: bin 6
    struct {
        double share_at_1m;
        uint32_t distance_mm, bin3, bin6;
    } cases[] = {{0.0, 400, PX, 0}, {0.25, 1000, PX * 3 / 4, PX / 4}, {0.25, 500, 0, PX}};
    for (const auto &c : cases) {
        sim_scene_current().subject_share_at_1m = c.share_at_1m;
        sim_scene_current().subject_distance_mm = c.distance_mm;
        ASSERT_EQ(SIM_STAT3A_USED_32, sim_stat3a_fill(0, TEST_BUF, {10000, 256}));
        const uint32_t *a = reinterpret_cast<const uint32_t *>(mem + ARRAY_A);
        const uint32_t *h = reinterpret_cast<const uint32_t *>(mem + ARRAY_B);
        for (uint32_t i = 0; i < 32; i++) {
            EXPECT_EQ(0u, a[i]) << i;
            EXPECT_EQ(i == 3 ? c.bin3 : i == 6 ? c.bin6 : 0u, h[i]) << "bin " << i << ", share " << c.share_at_1m
                                                                    << " at " << c.distance_mm;
        }
    }
}
