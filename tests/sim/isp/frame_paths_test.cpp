// What the frame timing model does beyond the router's raw outputs: a frame
// into a front-end pipe writes the pipe's binned raw port and fills its 3A
// statistics port; arming a read port runs a memory pass through the back
// end into the armed YUV ports, sized by their scaler; an injected overflow;
// a frame that ends exactly at the end of its last page; and an image sensor
// model as the streaming source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/board.h"
#include "sim/i2c/sensor/sensor_model.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/scaler.h"
#include "sim/isp/sensor_source.h"
#include "sim/isp/sr.h"
#include "sim/scene/scene.h"

#include "isp/frame_setup.h"

namespace {

constexpr uint32_t MEM = 0x68000000u;
constexpr uint32_t MEM_SIZE = 0x100000u;

bool raised(sim_isp_irq_group g, uint32_t bit)
{
    return (sim_isp_irq_raw(g) & (1u << bit)) != 0;
}

class FramePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_board_reset(sim_board_default_config());
        mem = static_cast<uint8_t *>(sim_mem_add(MEM, MEM_SIZE, "frames"));
        ASSERT_NE(nullptr, mem);
    }

    // Receiver 0 on input 1, 10-bit raw through filter slot 0 and IDR output
    // 0 into front-end pipe 0 (router output 0).
    static void route_to_pipe0()
    {
        sr(0x098, 0x21);
        sr(0x004, 0x2b);
        sr(0x018, 0x14);
        sr(0x07c, 0x10);
    }

    static void arm(uint32_t port, uint32_t fs, uint32_t last_page = 0x1ffff)
    {
        cvdr(0x01c + 16 * port, 1u | last_page << 15);
        cvdr(0x024 + 16 * port, STRIDE / 16 - 1);
        cvdr(0x020 + 16 * port, fs);
    }

    static void stub(uint32_t w, uint32_t h, uint32_t exposure_us = 10000, uint32_t gain = 256)
    {
        sim_frame_source_info info{};
        info.width = w;
        info.height = h;
        info.data_type = 0x2b;
        info.period_ns = PERIOD_NS;
        info.exposure_us = exposure_us;
        info.gain = gain;
        sim_frame_stub_start(0, info);
        sim_advance_by(PERIOD_NS / 4);
    }

    uint32_t word(uint32_t addr, uint32_t i) const
    {
        uint32_t v;
        std::memcpy(&v, mem + (addr - MEM) + 4 * i, 4);
        return v;
    }

    uint8_t *mem = nullptr;
};

}  // namespace

TEST_F(FramePaths, FrontEndFrameWritesTheBinnedRawAndFillsTheStatistics)
{
    route_to_pipe0();
    // Binning scaler of pipe 0 halves both ways (2^18 is 1x).
    sim_bus_write32(SIM_ISP_BAS_BASE[0] + 0x14, 2 * 262144);
    sim_bus_write32(SIM_ISP_BAS_BASE[0] + 0x18, 2 * 262144);
    // A 32 x 32 statistics grid over a 256 x 128 crop.
    const uint32_t st = SIM_ISP_STAT3A_BASE[0];
    sim_bus_write32(st + 0x08, 255u << 16);
    sim_bus_write32(st + 0x0C, 127u << 16);
    sim_bus_write32(st + 0x8C, 31u | 31u << 16);
    sim_bus_write32(st + 0x90, 4u | 8u << 16);
    sim_bus_write32(st + 0x94, 256u << 16);
    sim_scene_current().luminance = 100;
    stub(256, 128, 5000, 512);
    arm(18, MEM);
    arm(20, MEM + 0x10000);
    arm(16, MEM + 0x40000);   // the full-size raw port beside it
    sr(0x00c, 0x70);
    sim_advance_by(PERIOD_NS + PERIOD_NS / 2);
    // The binned raw: 128 x 64; the full raw: 256 x 128.
    EXPECT_EQ(SIM_FRAME_MAGIC, word(MEM, 0));
    EXPECT_EQ(1u, word(MEM, 1));
    EXPECT_EQ(128u, word(MEM, 3));
    EXPECT_EQ(64u, word(MEM, 4));
    EXPECT_EQ(256u, word(MEM + 0x40000, 3));
    EXPECT_EQ(128u, word(MEM + 0x40000, 4));
    // Statistics at the exposure and gain of the frame: level 100 x 0.5 x 2
    // times the pixels of block 0 (8 x 4).
    EXPECT_EQ(1u, sim_frame_port_written(20));
    EXPECT_EQ(uint32_t(100 * 8 * 4), word(MEM + 0x10000, 5));
    // Binning scaler start and end, 3A end (frproc0 18), raw ends (frproc0 15, 14).
    EXPECT_TRUE(raised(SIM_ISP_IRQ_DEBUG2, 23));
    EXPECT_TRUE(raised(SIM_ISP_IRQ_DEBUG2, 24));
    EXPECT_TRUE(raised(SIM_ISP_IRQ_FRPROC0, 18));
    EXPECT_TRUE(raised(SIM_ISP_IRQ_FRPROC0, 15));
    EXPECT_TRUE(raised(SIM_ISP_IRQ_FRPROC0, 14));
    EXPECT_EQ("", sim_reports());
}

TEST_F(FramePaths, UnprogrammedStatisticsAreReportedOnceAndStillEndTheirFrame)
{
    route_to_pipe0();
    stub(64, 8);
    for (int k = 0; k < 3; k++) {
        arm(20, MEM);
        sr(0x00c, 0x70);
        sim_advance_by(PERIOD_NS);
    }
    EXPECT_EQ(0u, sim_frame_port_written(20));
    EXPECT_TRUE(raised(SIM_ISP_IRQ_FRPROC0, 18));
    const std::string r = sim_reports();
    EXPECT_NE(std::string::npos, r.find("statistics port 20 frame 1: no buffer filled"));
    EXPECT_EQ(std::string::npos, r.find("frame 2"));
}

TEST_F(FramePaths, ArmingAReadPortRunsAMemoryPassIntoTheArmedScalerPorts)
{
    // The input: frame 7 of 64 x 8 at MEM, as a front end wrote it.
    const uint32_t in[6] = {SIM_FRAME_MAGIC, 7, 18, 64, 8, 1};
    std::memcpy(mem, in, sizeof in);
    // Scaler 2_1 halves 64 x 8 into 32 x 4 (16.16 steps of 2.0), 4:2:0 output.
    const uint32_t sc = SIM_ISP_SCALER_BASES[2];
    sim_bus_write32(sc + 0x18, 0x20000);
    sim_bus_write32(sc + 0x1c, 0x20000);
    sim_bus_write32(sc + 0x04, 0x20000 * 31);
    sim_bus_write32(sc + 0x10, 0x20000 * 3);
    sim_bus_write32(sc + 0x28, 1);
    arm(4, MEM + 0x1000);
    arm(5, MEM + 0x2000);
    cvdr(0x1c8 + 32 * 0, MEM);   // read port 0 (compressed YUV in) starts no pass
    EXPECT_EQ(0u, sim_frame_memory_passes());
    cvdr(0x1c8 + 32 * 2, MEM);   // read port 2: no GO needed
    EXPECT_FALSE(raised(SIM_ISP_IRQ_DEBUG1, 26));
    sim_advance_by(100000);                         // its first lines fetched
    EXPECT_TRUE(raised(SIM_ISP_IRQ_DEBUG1, 26));   // read port 2 start
    EXPECT_TRUE(raised(SIM_ISP_IRQ_DEBUG0, 9));    // port 4 start
    EXPECT_EQ(0u, word(MEM + 0x1000, 0));           // nothing written before the pass ends
    sim_advance_by(10000000);
    EXPECT_EQ(1u, sim_frame_memory_passes());
    EXPECT_EQ(7u, word(MEM + 0x1000, 1));
    EXPECT_EQ(32u, word(MEM + 0x1000, 3));
    EXPECT_EQ(4u, word(MEM + 0x1000, 4));
    EXPECT_EQ(7u, word(MEM + 0x2000, 1));
    EXPECT_EQ(2u, word(MEM + 0x2000, 4));           // the chroma plane: half the lines
    EXPECT_TRUE(raised(SIM_ISP_IRQ_FRPROC0, 4));
    EXPECT_TRUE(raised(SIM_ISP_IRQ_FRPROC0, 5));
    EXPECT_TRUE(raised(SIM_ISP_IRQ_DEBUG1, 27));   // read port 2 end
    // The ports were used up: another pass writes nothing.
    cvdr(0x1c8 + 32 * 2, MEM);
    sim_advance_by(10000000);
    EXPECT_EQ(2u, sim_frame_memory_passes());
    EXPECT_EQ(1u, sim_frame_port_written(4));
    EXPECT_EQ("", sim_reports());
}

// A back end's input read port (R1_1 = 2, R1_2 = 3) ends its frame once it
// has fetched the last lines, before the back end writes its last output
// lines: the read port's end bit is up while no output port has ended or
// been written, and the outputs end after it.
TEST_F(FramePaths, AReadPortEndsItsFrameBeforeTheBackEndsOutputsEnd)
{
    const uint32_t in[6] = {SIM_FRAME_MAGIC, 3, 18, 64, 8, 1};
    std::memcpy(mem, in, sizeof in);
    for (uint32_t port : {2u, 3u}) {
        SCOPED_TRACE("read port " + std::to_string(port));
        const uint32_t end_bit = 23 + 2 * port;
        for (uint32_t g : {SIM_ISP_IRQ_DEBUG1, SIM_ISP_IRQ_FRPROC0})
            sim_bus_write32(SIM_ISP_IRQ_BASE + SIM_ISP_IRQ_GROUP_STRIDE * g + 0xc, ~0u);
        const uint32_t written = sim_frame_port_written(4);
        arm(4, MEM + 0x1000);
        cvdr(0x1c8 + 32 * port, MEM);
        sim_advance_by(100000);   // the pass starts
        EXPECT_FALSE(raised(SIM_ISP_IRQ_DEBUG1, end_bit));
        sim_advance_by(8000000 - 1000);   // just before the outputs' last lines
        EXPECT_TRUE(raised(SIM_ISP_IRQ_DEBUG1, end_bit));
        EXPECT_FALSE(raised(SIM_ISP_IRQ_FRPROC0, 4));
        EXPECT_EQ(written, sim_frame_port_written(4));
        sim_advance_by(1000);
        EXPECT_TRUE(raised(SIM_ISP_IRQ_FRPROC0, 4));
        EXPECT_EQ(written + 1, sim_frame_port_written(4));
    }
    EXPECT_EQ("", sim_reports());
}

TEST_F(FramePaths, InjectedOverflowRaisesTheInputsErrorBitAtItsNextFrameOnly)
{
    route_to_pipe0();
    stub(64, 8);
    sim_frame_overflow_next(1, 1);
    sim_advance_by(PERIOD_NS);
    EXPECT_TRUE(raised(SIM_ISP_IRQ_ERROR0, 16));
    sim_bus_write32(SIM_ISP_IRQ_BASE + SIM_ISP_IRQ_GROUP_STRIDE * SIM_ISP_IRQ_ERROR0 + 0xC, ~0u);
    sim_advance_by(PERIOD_NS);
    EXPECT_FALSE(raised(SIM_ISP_IRQ_ERROR0, 16));
}

TEST_F(FramePaths, AFrameEndingAtTheEndOfItsLastPageIsWritten)
{
    // Router output 2 (raw port 16), 64 x 8 1PF10: 7 x 128 + 80 bytes end
    // exactly at the end of page (MEM >> 15) + 1.
    sr(0x098, 0x21);
    sr(0x004, 0x2b);
    sr(0x018, 0x14);
    sr(0x07c, 0x10u << 16);
    stub(64, 8);
    const uint32_t fs = MEM + 0x10000 - (7 * STRIDE + 80);
    arm(16, fs, (MEM + 0x10000 - 1) >> 15);
    sr(0x00c, 0x70);
    sim_advance_by(PERIOD_NS + PERIOD_NS / 2);
    EXPECT_EQ(1u, sim_frame_port_written(16));
    EXPECT_EQ("", sim_reports());
}

TEST_F(FramePaths, SensorModelStreamsWhileItsStreamingRegisterIsSet)
{
    // A sensor at 1,000 lines of 1,000 pixels and 30 MHz: 33.3 ms a frame.
    sim_i2c_sensor sensor;
    sensor.pixel_clock_hz = 30000000;
    sensor.set_reg(0x0340, 0x03);
    sensor.set_reg(0x0341, 0xe8);
    sensor.set_reg(0x0342, 0x03);
    sensor.set_reg(0x0343, 0xe8);
    sensor.set_reg(0x0202, 0x01);   // 300 lines of 33.3 us: 10 ms
    sensor.set_reg(0x0203, 0x2c);
    sim_sensor_source_attach(1, &sensor, {64, 8, 0x2b, 0});   // receiver 1 feeds input 1 after reset
    sim_advance_by(100000000);
    EXPECT_EQ(0u, sim_frame_input(1).frames);   // not streaming yet
    sensor.set_reg(0x0100, 1);
    sim_advance_by(1000000 + 10 * 33333333ull + 1000);
    EXPECT_EQ(10u, sim_frame_input(1).frames);
    sensor.set_reg(0x0100, 0);
    sim_advance_by(200000000);
    EXPECT_EQ(10u, sim_frame_input(1).frames);   // none after the stop
    const sim_sensor_source_stats st = sim_sensor_source_stats_of(1);
    EXPECT_EQ(1u, st.starts);
    EXPECT_EQ(1u, st.stops);
    sim_sensor_source_detach(1);
}
