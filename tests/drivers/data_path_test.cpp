// The sensor data path end to end on the booted firmware: the stream
// router's use-case sequence for camera 0 on a stub source at 30 frames/s,
// the sensor's raw stream dumped through write port 22 with entries built by
// the port configuration and armed every frame through the DMA router's
// do_config, GO every frame.
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/cvdr.h"
#include "drivers/cvdr_port_cfg.h"
#include "drivers/drivers_fixture.h"
#include "drivers/sr.h"
#include "platform/plat_support.h"
#include "sim/isp/frame_timing.h"

namespace {

constexpr uint32_t BUFS = 0x68000000u;
constexpr uint32_t BUF_SIZE = 0x18000u;   // 240 lines of 400 bytes, rounded up to 32 KB
constexpr uint32_t FRAMES = 100;
constexpr uint32_t WITHHELD = 50;         // the iteration whose GO is withheld
constexpr uint32_t RAW_PORT = 22;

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
    s.width = 320;
    s.height = 240;
    s.dpcm = 2;
    s.interleave = 2;
    s.side_mode = 4;
    s.rightout = SR_OUT_NONE;
    s.post_en = 1;
    s.post_param0 = 6;
    s.post_param1 = 6;
    s.sensor_raw = 1;
    s.sensor_raw_out = SR_OUT_RAW_DMA_2;   // write port 22
    return s;
}

sr_stream_desc_t camera0_pd()
{
    sr_stream_desc_t s = camera0_image();
    s.stream_type = SR_STREAM_NON_IMAGE;
    s.channel = 1;
    s.data_type = 0x36;
    s.width = 772;
    s.height = 1;
    s.post_en = 0;
    s.sensor_raw = 0;
    return s;
}

using DataPath = DriversBoot;

}  // namespace

TEST_F(DataPath, HundredFramesWithGoFillHundredBuffersAndAWithheldGoDropsOne)
{
    uint8_t *mem = static_cast<uint8_t *>(sim_mem_add(BUFS, (FRAMES + 1) * BUF_SIZE, "camera buffers"));
    ASSERT_NE(nullptr, mem);
    static std::vector<int> failures;
    failures.clear();
    ASSERT_TRUE(in_task([] {
        sr_stream_desc_t pd = camera0_pd(), img = camera0_image();
        sr_stream_desc_t *p = &pd;
        if (sr_dev.ops->reset() != 0 || sr_dev.ops->deinit() != 0 || sr_dev.ops->do_init(1, &p) != 0) {
            failures.push_back(-1);
            return;
        }
        p = &img;
        if (sr_dev.ops->do_init(1, &p) != 0 || img.mainout != SR_OUT_PIPE_1) {
            failures.push_back(-2);
            return;
        }
        sim_frame_source_info info{};
        info.width = 320;
        info.height = 240;
        info.data_type = 0x2b;
        info.period_ns = 33333333;
        sim_frame_stub_start(0, info);
        std::unique_ptr<cvdr_cfg_t> cfg(new cvdr_cfg_t);
        std::memset(cfg.get(), 0, sizeof(cvdr_cfg_t));
        cvdr_dev_t *cvdr = cvdr_dev_query(ISP_CVDR_RT);
        for (uint32_t k = 0; k <= FRAMES; k++) {
            cvdr_port_req_t req = {.id = RAW_PORT, .width = 320, .height = 240, .config_width = 320,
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
            // The next frame's start consumes GO and the armed buffer; its end writes it.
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
    EXPECT_EQ(FRAMES, sim_frame_port_written(RAW_PORT));
    EXPECT_EQ(0u, sim_frame_port_dropped(RAW_PORT));
    EXPECT_EQ(FRAMES, sim_frame_input(1).passed);
    EXPECT_EQ(1u, sim_frame_input(1).dropped);
    // Buffers numbered 1 to 100 in order, none twice; the withheld frame's buffer untouched.
    uint32_t expect_number = 1;
    for (uint32_t k = 0; k <= FRAMES; k++) {
        uint32_t hdr[6];
        std::memcpy(hdr, mem + k * BUF_SIZE, sizeof hdr);
        if (k == WITHHELD) {
            EXPECT_EQ(0u, hdr[0]);
            continue;
        }
        EXPECT_EQ(SIM_FRAME_MAGIC, hdr[0]) << k;
        EXPECT_EQ(expect_number++, hdr[1]) << k;
        EXPECT_EQ(RAW_PORT, hdr[2]);
        EXPECT_EQ(320u, hdr[3]);
        EXPECT_EQ(240u, hdr[4]);
        EXPECT_EQ(uint32_t(DF_1PF10), hdr[5]);
    }
}
