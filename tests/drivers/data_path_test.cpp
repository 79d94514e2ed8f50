// Camera 0's sensor data path on a booted firmware: the stream router's
// use-case sequence (phase-detection stream, then image) on a stub source at
// 30 frames/s leaves the routing registers as below and GO 0x70; the raw
// port's entry is built by the port configuration and armed every frame
// through the DMA router; a hundred frames with GO fill a hundred buffers
// numbered 1 to 100, and the frame whose GO is withheld is dropped at the
// router (its port's drop bit, nothing written).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/cvdr.h"
#include "drivers/cvdr_port_cfg.h"
#include "drivers/drivers_fixture.h"
#include "drivers/sr.h"
#include "platform/plat_support.h"
#include "sim/core/clock.h"
#include "sim/core/report.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/ispss_ctrl.h"
#include "sim/isp/sr.h"

namespace {

constexpr uint32_t IMG_W = 640, IMG_H = 480, LINE = IMG_W * 10 / 8;
constexpr uint32_t BUFS = 0x68000000u;
constexpr uint32_t BUF_SIZE = 0x60000u;   // 480 lines of 800 bytes, in 32 KB pages
constexpr uint32_t FRAMES = 100;
constexpr uint32_t WITHHELD = 37;          // the iteration whose GO is withheld
constexpr uint32_t RAW_PORT = 22;          // raw DMA output 2
constexpr uint32_t RAW_PORT_DROP_BIT = 14, RAW_PORT_SOF_BIT = 15;   // debug1 (status at +0x28)
constexpr uint32_t RAW_PORT_EOF_BIT = 20;                          // frproc0 (status at +0xc8)
constexpr uint64_t PERIOD_NS = 33333333;

sr_stream_desc_t camera0_image()
{
    sr_stream_desc_t s = {};
    s.stream_type = SR_STREAM_IMAGE;
    s.csi_idx = 0;
    s.fifo_index = 1;
    s.data_type = 0x2b;
    s.out_stage = 5;
    s.mainout = SR_OUT_NONE;
    s.scheme = 2;
    s.rf_ctrl = 31;
    s.width = IMG_W;
    s.height = IMG_H;
    s.dpcm = 2;
    s.interleave = 2;
    s.side_mode = 4;
    s.rightout = SR_OUT_NONE;
    s.post_en = 1;
    s.post_param0 = 6;
    s.post_param1 = 6;
    s.sensor_raw = 1;
    s.sensor_raw_out = SR_OUT_RAW_DMA_2;
    return s;
}

sr_stream_desc_t camera0_pd()
{
    sr_stream_desc_t s = camera0_image();
    s.stream_type = SR_STREAM_NON_IMAGE;
    s.channel = 1;
    s.data_type = 0x36;
    s.out_stage = 0;
    s.width = 772;
    s.height = 1;
    s.post_en = 0;
    s.sensor_raw = 0;
    return s;
}

size_t count_lines(const std::vector<std::string> &lines, const std::string &prefix)
{
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

using SensorDataPath = DriversBoot;

}  // namespace

TEST_F(SensorDataPath, CameraZeroStreamsAHundredNumberedFramesAndDropsTheOneWithoutGo)
{
    uint8_t *mem = static_cast<uint8_t *>(sim_mem_add(BUFS, (FRAMES + 1) * BUF_SIZE, "camera buffers"));
    ASSERT_NE(nullptr, mem);
    static sr_stream_desc_t pd, img;
    static std::vector<int> failures;
    failures.clear();
    pd = camera0_pd();
    img = camera0_image();
    sim_isp_reg_poke(SIM_ISP_SR_BASE + 0x98, 0x12);   // a crossbar the reset puts back
    ASSERT_TRUE(in_task([] {
        sr_stream_desc_t *p = &pd;
        if (sr_dev.ops->reset() != 0 || sr_dev.ops->deinit() != 0 || sr_dev.ops->do_init(1, &p) != 0) {
            failures.push_back(-1);
            return;
        }
        p = &img;
        if (sr_dev.ops->do_init(1, &p) != 0) {
            failures.push_back(-2);
            return;
        }
    }));
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(SR_OUT_DMA_CH_1, pd.mainout);
    EXPECT_EQ(SR_OUT_PIPE_1, img.mainout);
    EXPECT_EQ(SR_OUT_NONE, img.rightout);

    // The routing the sequence leaves: receiver 0 swapped onto input 1,
    // pressure level 4 / threshold 2 enabled, filter slots 0x2b and 0x36 of
    // input 1, IDR output 0 (image) and 7 (phase detection), the two
    // reformatters, post unit A feeding front-end pipe 1.
    struct Reg {
        uint32_t off, value;
    };
    const Reg golden[] = {
        {0x098, 0x00000021}, {0x09c, 0x00008008}, {0x010, 0x80000400}, {0x014, 0x00000200},
        {0x004, 0x0000362b}, {0x01c, 0x15000000}, {0x058, 0x83034000}, {0x05c, 0x0000001f},
        {0x020, 0x827f41df}, {0x024, 0x0000001f}, {0x060, 0x00000000}, {0x088, 0x00000010},
        {0x074, 0x00000006}, {0x100, 0xff80003f},
    };
    for (const Reg &g : golden)
        EXPECT_EQ(g.value, sr_reg(g.off)) << std::hex << "router +0x" << g.off;
    EXPECT_EQ(0xc0u, sim_isp_reg_peek(SIM_ISPSS_CTRL_BASE + 0x90));
    // IDR output 0 from source 4; front-end pipe 1 from post unit A and the
    // sensor's raw side output on raw DMA output 2.
    EXPECT_EQ(0x14u, sr_reg(0x018) & 0xffu);
    EXPECT_EQ(0x19u, sr_reg(0x07c) & 0xffu);

    clear_trace();
    const uint64_t t0 = sim_now_ns();
    ASSERT_TRUE(in_task([] {
        sim_frame_source_info info{};
        info.width = IMG_W;
        info.height = IMG_H;
        info.data_type = 0x2b;
        info.period_ns = PERIOD_NS;
        sim_frame_stub_start(0, info);
        std::unique_ptr<cvdr_cfg_t> cfg(new cvdr_cfg_t);
        cvdr_dev_t *cvdr = cvdr_dev_query(ISP_CVDR_RT);
        for (uint32_t k = 0; k <= FRAMES; k++) {
            std::memset(cfg.get(), 0, sizeof(cvdr_cfg_t));
            cvdr_port_req_t req = {.id = RAW_PORT, .width = IMG_W, .height = IMG_H, .config_width = IMG_W,
                                   .addr = BUFS + k * BUF_SIZE, .pix_expan = 0};
            if (dataflow_cvdr_wr_cfg_vp(cfg.get(), &req, 0, g_isp_clk, 0) != 0) {
                failures.push_back(-3);
                return;
            }
            cfg->vp_wr_cfg[RAW_PORT].to_use = 1;
            if (cvdr->ops->do_config(cvdr, cfg.get()) != 0) {
                failures.push_back(-4);
                return;
            }
            if (k != WITHHELD && sr_dev.ops->go(0x70) != 0) {
                failures.push_back(-5);
                return;
            }
            // The next frame's start takes GO and the armed buffer; its end writes it.
            const uint32_t seen = sim_frame_input(1).frames;
            while (sim_frame_input(1).frames == seen)
                (void)os_mdelay(1);
            const uint32_t written = sim_frame_port_written(RAW_PORT);
            for (int wait = 0; k != WITHHELD && sim_frame_port_written(RAW_PORT) == written && wait < 40; wait++)
                (void)os_mdelay(1);
        }
        sim_frame_stub_stop(0);
    }, 20, 10000));
    EXPECT_TRUE(failures.empty()) << failures.front();

    // At the source's rate: 101 frames take about 101 periods.
    const uint64_t took = sim_now_ns() - t0;
    EXPECT_GE(took, 100 * PERIOD_NS);
    EXPECT_LE(took, 103 * PERIOD_NS);
    // GO written for every frame but the withheld one; the raw port's
    // entry armed through the DMA router for all 101, each with its buffer.
    const std::vector<std::string> lines = trace();
    EXPECT_EQ(FRAMES, count_lines(lines, "W ISP_STREAM_ROUTER+0x00c = 0x00000070"));
    for (uint32_t k = 0; k <= FRAMES; k++) {
        char want[64];
        snprintf(want, sizeof want, "W ISP_CVDR_RT+0x%03x = 0x%08x", 0x020 + 16 * RAW_PORT, BUFS + k * BUF_SIZE);
        EXPECT_EQ(1u, count_lines(lines, want)) << want;
    }

    const uint32_t stride = ((sim_isp_reg_peek(SIM_ISP_CVDR_RT_BASE + 0x024 + 16 * RAW_PORT) & 0x3ff) + 1) * 16;
    EXPECT_EQ(LINE, stride);
    // The raw port's interrupt bits as the firmware's handler read them,
    // frame by frame: start of frame for every frame with GO, the drop bit
    // (and no start) for the withheld one; end of frame for the hundred.
    std::vector<uint32_t> debug1;
    uint32_t eofs = 0;
    for (const std::string &l : lines) {
        unsigned v = 0;
        if (sscanf(l.c_str(), "R ISP_IRQ+0x028 -> 0x%x", &v) == 1)
            debug1.push_back(v);
        else if (sscanf(l.c_str(), "R ISP_IRQ+0x0c8 -> 0x%x", &v) == 1)
            eofs += (v >> RAW_PORT_EOF_BIT) & 1u;
    }
    ASSERT_EQ(FRAMES + 1, debug1.size());
    for (uint32_t k = 0; k <= FRAMES; k++) {
        EXPECT_EQ(k != WITHHELD, (debug1[k] >> RAW_PORT_SOF_BIT) & 1u) << k;
        EXPECT_EQ(k == WITHHELD, (debug1[k] >> RAW_PORT_DROP_BIT) & 1u) << k;
    }
    EXPECT_EQ(FRAMES, eofs);
    EXPECT_EQ(FRAMES, sim_frame_port_written(RAW_PORT));
    EXPECT_EQ(0u, sim_frame_port_dropped(RAW_PORT));
    EXPECT_EQ(FRAMES, sim_frame_input(1).passed);
    EXPECT_EQ(1u, sim_frame_input(1).dropped);
    // Buffers numbered 1 to 100 in order, none twice, each a whole frame;
    // the withheld frame's buffer untouched.
    uint32_t expect_number = 1;
    for (uint32_t k = 0; k <= FRAMES; k++) {
        const uint8_t *b = mem + k * BUF_SIZE;
        uint32_t hdr[6];
        std::memcpy(hdr, b, sizeof hdr);
        if (k == WITHHELD) {
            EXPECT_TRUE(std::all_of(b, b + BUF_SIZE, [](uint8_t v) { return v == 0; }));
            continue;
        }
        EXPECT_EQ(SIM_FRAME_MAGIC, hdr[0]) << k;
        EXPECT_EQ(expect_number++, hdr[1]) << k;
        EXPECT_EQ(RAW_PORT, hdr[2]);
        EXPECT_EQ(IMG_W, hdr[3]);
        EXPECT_EQ(IMG_H, hdr[4]);
        EXPECT_EQ(uint32_t(DF_1PF10), hdr[5]);
        // The last line is written, nothing past it.
        EXPECT_NE(0u, b[IMG_H * LINE - 1] | b[IMG_H * LINE - 2]) << k;
        EXPECT_EQ(0u, b[IMG_H * LINE]) << k;
    }
    EXPECT_EQ("", sim_reports());
}
