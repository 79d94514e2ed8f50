// Models of the back-end blocks after colour enhancement and of the
// compression blocks, without firmware: their windows and read-backs.
#include <gtest/gtest.h>

#include "sim/board.h"
#include "sim/isp/fbcd.h"
#include "sim/isp/gcd.h"
#include "sim/isp/ie.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/sharpen.h"
#include "sim/isp/tnr.h"
#include "sim/isp/yuvnf.h"

namespace {

class BeTailModels : public ::testing::Test {
protected:
    void SetUp() override { sim_board_reset(sim_board_default_config()); }
};

}  // namespace

// Every register a driver or its dump reaches is modelled; the word after
// the last one is not.
TEST_F(BeTailModels, WindowsCoverTheDumpRangesAndNoMore)
{
    struct Window {
        uint32_t base, last;
    };
    const Window windows[] = {
        {SIM_ISP_GCD_BASE[0], 0x900},     {SIM_ISP_GCD_BASE[1], 0x900},     {SIM_ISP_YUVNF_BASE[0], 0x3DC},
        {SIM_ISP_YUVNF_BASE[1], 0x3DC},   {SIM_ISP_SHARPEN_BASE[0], 0x24},  {SIM_ISP_SHARPEN_BASE[1], 0x24},
        {SIM_ISP_IE_BASE[0], 0x24},       {SIM_ISP_IE_BASE[1], 0x24},       {SIM_ISP_TNR_BASE, 0x60},
        {SIM_ISP_FBCYUV_BASE, 0x08},      {SIM_ISP_FBDYUV_BASE, 0x08},      {SIM_ISP_FBCRAW_BASE[0], 0x04},
        {SIM_ISP_FBCRAW_BASE[1], 0x04},   {SIM_ISP_FBDRAW_BASE[0], 0x04},   {SIM_ISP_FBDRAW_BASE[1], 0x04},
    };
    for (const Window &w : windows) {
        SCOPED_TRACE(testing::Message() << std::hex << w.base);
        size_t misses = sim_bus_miss_total();
        for (uint32_t off = 0; off <= w.last; off += 4)
            (void)sim_bus_read32(w.base + off);
        EXPECT_EQ(misses, sim_bus_miss_total());
        (void)sim_bus_read32(w.base + w.last + 4);
        EXPECT_EQ(misses + 1, sim_bus_miss_total());
    }
}

// 0x20 reports the effect mode in force; its other bits are the hardware's.
TEST_F(BeTailModels, ImageEffectReportsTheModeInForce)
{
    for (int p = 0; p < 2; p++) {
        sim_isp_reg_poke(SIM_ISP_IE_BASE[p] + 0x20, 0x80000001u);
        sim_bus_write32(SIM_ISP_IE_BASE[p] + 0x00, 0x0000000Bu);   // mode 5, bypass
        EXPECT_EQ(0x8000000Bu, sim_bus_read32(SIM_ISP_IE_BASE[p] + 0x20));
        sim_bus_write32(SIM_ISP_IE_BASE[p] + 0x00, 0x1u);
        EXPECT_EQ(0x80000001u, sim_bus_read32(SIM_ISP_IE_BASE[p] + 0x20));
    }
}

// The stream size is the hardware's: a write does not change what is read;
// the decompressors' error flags are raised alone and a write clears them.
TEST_F(BeTailModels, CompressionReadBacks)
{
    EXPECT_EQ(0u, sim_bus_read32(SIM_ISP_FBCYUV_BASE + 0x08));
    sim_fbcyuv_set_stream_size(0xFFC12345u);
    sim_bus_write32(SIM_ISP_FBCYUV_BASE + 0x08, 0);
    EXPECT_EQ(0xFFC12345u, sim_bus_read32(SIM_ISP_FBCYUV_BASE + 0x08));

    sim_bus_write32(SIM_ISP_FBDRAW_BASE[1] + 0x04, 0x10);
    sim_fbdraw_raise_stream_error(1);
    sim_fbdyuv_raise_stream_error();
    EXPECT_EQ(0x11u, sim_bus_read32(SIM_ISP_FBDRAW_BASE[1] + 0x04));
    EXPECT_EQ(0u, sim_bus_read32(SIM_ISP_FBDRAW_BASE[0] + 0x04));
    EXPECT_EQ(1u, sim_bus_read32(SIM_ISP_FBDYUV_BASE + 0x04));
    sim_bus_write32(SIM_ISP_FBDYUV_BASE + 0x04, 0);
    EXPECT_EQ(0u, sim_bus_read32(SIM_ISP_FBDYUV_BASE + 0x04));

    // A board reset forgets what the hardware reported.
    sim_board_reset(sim_board_default_config());
    EXPECT_EQ(0u, sim_bus_read32(SIM_ISP_FBCYUV_BASE + 0x08));
}
