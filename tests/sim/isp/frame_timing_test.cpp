// Frame timing on the board alone: a stub source on receiver 0, the stream
// router and DMA router programmed over the bus as their drivers would, GO
// as the frame trigger, frames written into the armed buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/board.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/sr.h"

#include "isp/frame_setup.h"

namespace {

constexpr uint32_t FRAMES = 0x68000000u;
constexpr uint32_t FRAMES_SIZE = 0x100000u;

class FrameTiming : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_board_reset(sim_board_default_config());
        mem = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "frames"));
        ASSERT_NE(nullptr, mem);
    }

    // Receiver 0 on input 1; 10-bit raw (0x2b) through filter slot 0 and IDR
    // output 0 straight to raw DMA output 2 (write port 16); phase-detection
    // data (0x36) through slot 1 and IDR output 7 to DMA channel 1 (port 24).
    static void route()
    {
        sr(0x098, 0x21);
        sr(0x004, 0x362b);
        sr(0x018, 0x14);
        sr(0x01c, 0x15000000);
        sr(0x07c, 0x10u << 16);
    }

    // 1PF10 with a last page far beyond the buffer unless given.
    static void arm(uint32_t port, uint32_t fs, uint32_t last_page = 0x1ffff)
    {
        cvdr(0x01c + 16 * port, 1u | last_page << 15);
        cvdr(0x024 + 16 * port, STRIDE / 16 - 1);
        cvdr(0x020 + 16 * port, fs);
    }

    static void start(uint32_t dt = 0x2b)
    {
        sim_frame_source_info info{};
        info.width = 64;
        info.height = 8;
        info.data_type = dt;
        info.vc = 0;
        info.period_ns = PERIOD_NS;
        sim_frame_stub_start(0, info);
        // Frames start at whole periods; the tests act a quarter period off them.
        sim_advance_by(PERIOD_NS / 4);
    }

    uint32_t word(uint32_t addr, uint32_t i) const
    {
        uint32_t v;
        std::memcpy(&v, mem + (addr - FRAMES) + 4 * i, 4);
        return v;
    }

    uint8_t *mem = nullptr;
};

}  // namespace

TEST_F(FrameTiming, EveryFrameWithGoFillsTheArmedBufferNumberedInOrder)
{
    route();
    start();
    for (uint32_t k = 0; k < 10; k++) {
        arm(16, FRAMES + k * 0x2000);
        sr(0x00c, 0x70);
        sim_advance_by(PERIOD_NS);
    }
    sim_advance_by(PERIOD_NS / 2);   // the last frame's end, before another frame starts
    EXPECT_EQ(10u, sim_frame_port_written(16));
    for (uint32_t k = 0; k < 10; k++) {
        const uint32_t at = FRAMES + k * 0x2000;
        EXPECT_EQ(SIM_FRAME_MAGIC, word(at, 0)) << k;
        EXPECT_EQ(k + 1, word(at, 1)) << k;
        EXPECT_EQ(16u, word(at, 2));
        EXPECT_EQ(64u, word(at, 3));
        EXPECT_EQ(8u, word(at, 4));
        EXPECT_EQ(1u, word(at, 5));
        // The last line's last byte of the pattern, and nothing past it.
        EXPECT_EQ(uint8_t((k + 1) * 31 + 16 * 7 + 7 * 3 + 79), mem[at - FRAMES + 7 * STRIDE + 79]);
        EXPECT_EQ(0u, mem[at - FRAMES + 7 * STRIDE + 80]);
    }
    sim_frame_input_stats s = sim_frame_input(1);
    EXPECT_EQ(10u, s.frames);
    EXPECT_EQ(10u, s.passed);
    EXPECT_EQ(0u, s.dropped);
    // Start of frame of port 16 (debug1 bit 3) and its end (frproc0 bit 14).
    EXPECT_NE(0u, sim_isp_irq_raw(SIM_ISP_IRQ_DEBUG1) & (1u << 3));
    EXPECT_NE(0u, sim_isp_irq_raw(SIM_ISP_IRQ_FRPROC0) & (1u << 14));
    EXPECT_EQ("", sim_reports());
}

TEST_F(FrameTiming, EveryByteOfEveryLineCarriesThePatternAndTheGapsBetweenLinesStayUntouched)
{
    // 10-bit raw: a line of w pixels is (10 w + 7) / 8 bytes; the widths give
    // lines shorter and longer than the 16- and 64-byte steps, with tails, and
    // lines that run past 255 so the pattern wraps inside a line.
    const uint32_t widths[] = {20, 64, 77, 205, 1000};
    constexpr uint32_t H = 5;
    route();
    uint32_t at = FRAMES, frames = 0;
    for (uint32_t w : widths) {
        const uint32_t line = (w * 10 + 7) / 8, stride = (line + 15) / 16 * 16 + 16;
        sim_frame_source_info info{};
        info.width = w;
        info.height = H;
        info.data_type = 0x2b;
        info.period_ns = PERIOD_NS;
        sim_frame_stub_start(0, info);
        cvdr(0x01c + 16 * 16, 1u | 0x1ffffu << 15);
        cvdr(0x024 + 16 * 16, stride / 16 - 1);
        cvdr(0x020 + 16 * 16, at);
        sr(0x00c, 0x70);
        sim_advance_by(PERIOD_NS + PERIOD_NS / 2);
        sim_frame_stub_stop(0);
        ASSERT_EQ(++frames, sim_frame_port_written(16)) << w;
        ASSERT_EQ(SIM_FRAME_MAGIC, word(at, 0)) << w;
        const uint32_t number = word(at, 1);
        const uint8_t *p = mem + (at - FRAMES);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = y == 0 ? SIM_FRAME_HEADER_BYTES : 0; x < stride; x++) {
                const uint8_t expect = x < line ? uint8_t(number * 31 + 16 * 7 + y * 3 + x) : 0;
                ASSERT_EQ(expect, p[y * stride + x]) << "width " << w << " line " << y << " byte " << x;
            }
        }
        EXPECT_EQ(w, word(at, 3));
        at += H * stride + 0x100;
    }
    EXPECT_EQ("", sim_reports());
}

TEST_F(FrameTiming, FrameWithoutGoIsDroppedWithThePortsDropBitAndNoWrite)
{
    route();
    start();
    arm(16, FRAMES);
    sim_advance_by(PERIOD_NS + PERIOD_NS / 2);   // no GO
    EXPECT_EQ(0u, sim_frame_port_written(16));
    EXPECT_EQ(1u, sim_frame_input(1).dropped);
    EXPECT_NE(0u, sim_isp_irq_raw(SIM_ISP_IRQ_DEBUG1) & (1u << 2));
    EXPECT_EQ(0u, word(FRAMES, 0));
    sr(0x00c, 0x70);   // the port stays armed: the next frame with GO takes it, numbered 1
    sim_advance_by(PERIOD_NS);
    EXPECT_EQ(1u, sim_frame_port_written(16));
    EXPECT_EQ(1u, word(FRAMES, 1));
    // GO of another input does not release input 1.
    arm(16, FRAMES + 0x2000);
    sr(0x00c, 0x7);
    sim_advance_by(PERIOD_NS);
    EXPECT_EQ(2u, sim_frame_input(1).dropped);
}

TEST_F(FrameTiming, PortNotReArmedGetsNoDataAndItsDropBit)
{
    route();
    start();
    arm(16, FRAMES);
    sr(0x00c, 0x70);
    sim_advance_by(PERIOD_NS);
    sr(0x00c, 0x70);   // GO again, but the port keeps its last buffer
    sim_advance_by(PERIOD_NS);
    sim_advance_by(PERIOD_NS);
    EXPECT_EQ(1u, sim_frame_port_written(16));
    EXPECT_EQ(1u, sim_frame_port_dropped(16));
    EXPECT_EQ(2u, sim_frame_input(1).passed);
    EXPECT_EQ(1u, word(FRAMES, 1));
}

TEST_F(FrameTiming, NonImageStreamGoesToItsDmaChannelPort)
{
    route();
    start(0x36);
    arm(24, FRAMES + 0x4000);
    sr(0x00c, 0x70);
    sim_advance_by(PERIOD_NS + PERIOD_NS / 2);
    EXPECT_EQ(1u, sim_frame_port_written(24));
    EXPECT_EQ(0u, sim_frame_port_written(16));
    EXPECT_EQ(24u, word(FRAMES + 0x4000, 2));
    EXPECT_NE(0u, sim_isp_irq_raw(SIM_ISP_IRQ_FRPROC0) & (1u << 22));
}

TEST_F(FrameTiming, FramesGoNowhereOutsideTheirBufferAndAreReported)
{
    route();
    start();
    arm(16, FRAMES + 0x7f00, (FRAMES + 0x7f00) >> 15);   // the frame would pass its last page
    sr(0x00c, 0x70);
    sim_advance_by(PERIOD_NS + PERIOD_NS / 2);
    arm(16, FRAMES + FRAMES_SIZE - 0x100);   // runs off the end of the memory region
    sr(0x00c, 0x70);
    sim_advance_by(PERIOD_NS);
    EXPECT_EQ(0u, sim_frame_port_written(16));
    EXPECT_EQ(0u, word(FRAMES + 0x7f00, 0));
    const std::string r = sim_reports();
    EXPECT_NE(std::string::npos, r.find("frame timing: port 16 frame 1 (976 bytes at 0x68007f00) passes its last page"));
    EXPECT_NE(std::string::npos, r.find("frame timing: port 16 frame 2 (976 bytes at 0x680fff00) is not inside one memory region"));
}

TEST_F(FrameTiming, AFrameIsFilteredOutUnlessItsDataIdentifierMatches)
{
    route();
    start(0x2c);   // 12-bit raw: no filter slot of input 1 holds it
    arm(16, FRAMES);
    sr(0x00c, 0x70);
    sim_advance_by(2 * PERIOD_NS);
    EXPECT_EQ(0u, sim_frame_port_written(16));
    EXPECT_EQ(2u, sim_frame_input(1).frames);
    EXPECT_EQ(0u, sim_frame_input(1).passed + sim_frame_input(1).dropped);
}
