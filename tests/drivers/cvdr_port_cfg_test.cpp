// Video DMA router port configuration: port entries and format records from
// a frame's geometry, at the ISP clock of the default platform.
#include <cstring>
#include <memory>
#include <string>

#include "drivers/cvdr.h"
#include "drivers/cvdr_port_cfg.h"
#include "drivers/drivers_fixture.h"
#include "platform/plat_support.h"

namespace {

class CvdrPortCfg : public DriversBoot {
protected:
    void SetUp() override
    {
        DriversBoot::SetUp();
        g_isp_clk = 480;
        g_rd_latency_rt = 350;
        g_rd_latency_srt = 1260;
        cfg.reset(new cvdr_cfg_t);
        std::memset(cfg.get(), 0xa5, sizeof(cvdr_cfg_t));
    }
    std::unique_ptr<cvdr_cfg_t> cfg;
};

const cvdr_port_req_t FULL_HD = {.id = 4, .width = 1920, .height = 1080, .config_width = 1920, .addr = 0x20000000,
                                 .pix_expan = 0};

}  // namespace

TEST_F(CvdrPortCfg, SinglePlaneWritePortAtTheIspClock)
{
    ASSERT_EQ(0, dataflow_cvdr_wr_cfg_vp(cfg.get(), &FULL_HD, 0, 480, 4));
    const cvdr_vp_wr_cfg_t &p = cfg->vp_wr_cfg[4];
    EXPECT_EQ(0u, p.to_use);
    EXPECT_EQ(4u, p.id);
    EXPECT_EQ(uint32_t(DF_2PF8), p.fmt.pix_fmt);
    EXPECT_EQ(0x20000000u, p.fs);
    EXPECT_EQ(239u, p.fmt.line_stride);
    EXPECT_EQ(4u, p.fmt.access_limiter);
    EXPECT_EQ(0x3fffu, p.fmt.line_wrap);
    EXPECT_EQ((0x20000000u + 0x3f8000u) >> 15, p.fmt.last_page);
    EXPECT_EQ(0xa5u, cfg->vp_wr_cfg[5].id);   // one plane: port 5 untouched
}

TEST_F(CvdrPortCfg, TwoPlaneFormatFillsTwoPortsTheSecondForHalfTheLinesPlusOne)
{
    ASSERT_EQ(0, dataflow_cvdr_wr_cfg_vp(cfg.get(), &FULL_HD, 0, 240, 5));
    const uint32_t stride = 1920;
    EXPECT_EQ(uint32_t(DF_1PF8), cfg->vp_wr_cfg[4].fmt.pix_fmt);
    EXPECT_EQ(119u, cfg->vp_wr_cfg[4].fmt.line_stride);
    EXPECT_EQ(1u, cfg->vp_wr_cfg[4].fmt.access_limiter);   // ceil(32 x 240 x 8 / (128 x 480))
    EXPECT_EQ(0x20000000u + 1080 * stride, cfg->vp_wr_cfg[5].fs);
    const uint32_t plane1 = ((1080 / 2 + 1) * stride + 0x7fff) & ~0x7fffu;
    EXPECT_EQ((0x20000000u + 1080 * stride + plane1) >> 15, cfg->vp_wr_cfg[5].fmt.last_page);
    EXPECT_EQ(5u, cfg->vp_wr_cfg[5].id);
}

TEST_F(CvdrPortCfg, ReadPortTakesTheLatencyOfItsKind)
{
    cvdr_port_req_t r = FULL_HD;
    r.id = 2;
    r.config_width = 1921;
    ASSERT_EQ(0, dataflow_cvdr_rd_cfg_vp(cfg.get(), &r, 0, 0, 480, 0));
    const cvdr_vp_rd_cfg_t &p = cfg->vp_rd_cfg[2];
    EXPECT_EQ(uint32_t(DF_1PF10), p.fmt.pix_fmt);
    EXPECT_EQ(15u, p.fmt.access_limiter);
    EXPECT_EQ(14u, p.fmt.allocated_du);   // ceil(1260 / 128 x 10 / 8 + 1)
    EXPECT_EQ(1920u, p.fmt.line_size);
    EXPECT_EQ(1079u, p.fmt.frame_size);
    EXPECT_EQ(2400u / 16u - 1u, p.fmt.line_stride);
    ASSERT_EQ(0, dataflow_cvdr_rd_cfg_vp(cfg.get(), &r, 1, 0, 480, 0));
    EXPECT_EQ(5u, cfg->vp_rd_cfg[2].fmt.allocated_du);   // ceil(350 / 128 x 10 / 8 + 1)
}

TEST_F(CvdrPortCfg, RawCompressionPortsUseTheSixtyFourBitFormat)
{
    cvdr_port_req_t r = FULL_HD;
    r.id = 16;
    ASSERT_EQ(0, dataflow_cvdr_wr_cfg_vp_fbcraw(cfg.get(), &r, 0, 480, 0));
    const cvdr_vp_wr_cfg_t &w = cfg->vp_wr_cfg[16];
    EXPECT_EQ(uint32_t(DF_D64), w.fmt.pix_fmt);
    EXPECT_EQ(1280u / 16u - 1u, w.fmt.line_stride);   // 1920 x 10 / 16 = 1200, up to 128
    EXPECT_EQ(2u, w.fmt.access_limiter);
    EXPECT_EQ((0x20000000u + ((2u * 1080u * 1280u + 0x7fffu) & ~0x7fffu)) >> 15, w.fmt.last_page);
    r.id = 2;
    ASSERT_EQ(0, dataflow_cvdr_rd_cfg_vp_fbdraw(cfg.get(), &r, 0, 0, 480, 0));
    EXPECT_EQ(uint32_t(DF_D64), cfg->vp_rd_cfg[2].fmt.pix_fmt);
    EXPECT_EQ((5u * 1920u + 63u) / 64u - 1u, cfg->vp_rd_cfg[2].fmt.line_size);
    EXPECT_EQ(-1, dataflow_cvdr_wr_cfg_vp_fbcraw(cfg.get(), &r, 0, 480, 10));
}

// Refused requests write nothing into the entry.
TEST_F(CvdrPortCfg, BadRequestsAreRefusedWithNothingWritten)
{
    struct Case {
        const char *what;
        cvdr_port_req_t req;
        uint32_t stride;
        uint32_t fmt;
        bool read;
        const char *log;
    };
    cvdr_port_req_t wide = FULL_HD, last_port = FULL_HD, rd_port = FULL_HD, zero = FULL_HD, high = FULL_HD;
    high.addr = 0xFFC10000;   // 1080 lines of 3840 bytes reach past 4 GB
    wide.width = 8193;
    last_port.id = 25;   // a two-plane format would need port 26
    rd_port.id = 10;
    zero.height = 0;
    const Case cases[] = {
        {"format 3", FULL_HD, 0, 3, false, "pix_fmt unsupported!"},
        {"format 10 read", FULL_HD, 0, 10, true, "pix_fmt unsupported!"},
        {"stride below the line", FULL_HD, 3824, 4, false, "stride 3824 invalid"},
        {"stride above 16 KB", FULL_HD, 16400, 4, false, "stride 16400 invalid"},
        {"line beyond the stride field", wide, 0, 4, false, "stride 16400 invalid"},
        {"plane past the address space", high, 0, 4, false, "runs past the address space"},
        {"height 0", zero, 0, 4, true, "out of range"},
        {"second plane past the ports", last_port, 0, 5, false, "port 26 out of range"},
        {"read port 10", rd_port, 0, 4, true, "port 10 out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim_uart_clear_output();
        std::unique_ptr<cvdr_cfg_t> before(new cvdr_cfg_t);
        std::memcpy(before.get(), cfg.get(), sizeof(cvdr_cfg_t));
        int ret = c.read ? dataflow_cvdr_rd_cfg_vp(cfg.get(), &c.req, 0, c.stride, 480, c.fmt)
                         : dataflow_cvdr_wr_cfg_vp(cfg.get(), &c.req, c.stride, 480, c.fmt);
        EXPECT_EQ(-1, ret);
        EXPECT_EQ(0, std::memcmp(before.get(), cfg.get(), sizeof(cvdr_cfg_t)));
        EXPECT_NE(std::string::npos, log_text().find(c.log));
    }
    EXPECT_EQ(-1, dataflow_cvdr_wr_cfg_vp(nullptr, &FULL_HD, 0, 480, 4));
    EXPECT_EQ(-1, dataflow_cvdr_rd_cfg_vp(cfg.get(), nullptr, 0, 0, 480, 4));
    // The shared checks log under the port function they serve.
    const std::string log = log_text();
    for (const char *f : {"dataflow_cvdr_wr_cfg_vp", "dataflow_cvdr_rd_cfg_vp"})
        EXPECT_NE(std::string::npos, log.find(std::string("[E/fw] <") + f + ",")) << f;
    for (const char *h : {"<wr_cfg_vp,", "<rd_cfg_vp,", "<check_request,"})
        EXPECT_EQ(std::string::npos, log.find(h)) << h;
    // Every stride whose stride / 16 - 1 the field holds is taken, up to
    // 16399, by write and read ports alike.
    for (uint32_t stride : {16384u, 16390u, 16399u}) {
        SCOPED_TRACE(stride);
        EXPECT_EQ(0, dataflow_cvdr_wr_cfg_vp(cfg.get(), &FULL_HD, stride, 480, 4));
        EXPECT_EQ(1023u, cfg->vp_wr_cfg[4].fmt.line_stride);
        EXPECT_EQ((0x20000000u + ((1080u * stride + 0x7fffu) & ~0x7fffu)) >> 15, cfg->vp_wr_cfg[4].fmt.last_page);
        cvdr_port_req_t rd = FULL_HD;
        rd.id = 2;
        EXPECT_EQ(0, dataflow_cvdr_rd_cfg_vp(cfg.get(), &rd, 0, stride, 480, 4));
        EXPECT_EQ(1023u, cfg->vp_rd_cfg[2].fmt.line_stride);
    }
}

// A frame start off the 16-byte grain and a stride off it are the router's
// to refuse or take: the port functions fill the entry as given (the stride
// field takes stride / 16 - 1), and arming the port refuses the frame start
// with its low bits.
TEST_F(CvdrPortCfg, FrameStartAndStrideAreTakenAsGiven)
{
    cvdr_port_req_t odd = FULL_HD;
    odd.addr += 8;
    ASSERT_EQ(0, dataflow_cvdr_wr_cfg_vp(cfg.get(), &odd, 0, 480, 4));
    EXPECT_EQ(0x20000008u, cfg->vp_wr_cfg[4].fs);
    EXPECT_EQ((0x20000008u + 0x3f8000u) >> 15, cfg->vp_wr_cfg[4].fmt.last_page);
    odd.id = 2;
    ASSERT_EQ(0, dataflow_cvdr_rd_cfg_vp(cfg.get(), &odd, 0, 0, 480, 4));
    EXPECT_EQ(0x20000008u, cfg->vp_rd_cfg[2].fs);

    ASSERT_EQ(0, dataflow_cvdr_wr_cfg_vp(cfg.get(), &FULL_HD, 3848, 480, 4));
    EXPECT_EQ(3848u / 16u - 1u, cfg->vp_wr_cfg[4].fmt.line_stride);
    EXPECT_EQ((0x20000000u + ((1080u * 3848u + 0x7fffu) & ~0x7fffu)) >> 15, cfg->vp_wr_cfg[4].fmt.last_page);

    static cvdr_cfg_t *c;
    c = cfg.get();
    c->global.to_use = 0;
    for (auto &e : c->vp_wr_cfg)
        e.to_use = 0;
    for (auto &e : c->vp_rd_cfg)
        e.to_use = 0;
    for (auto &e : c->nr_rd_cfg)
        e.to_use = 0;
    c->vp_rd_cfg[2].to_use = 1;
    ASSERT_TRUE(in_task([] { EXPECT_EQ(8, g_cvdrs[0].ops->do_config(&g_cvdrs[0], c)); }));
    EXPECT_EQ(1u, c->vp_rd_cfg[2].to_use);
    EXPECT_NE(std::string::npos, log_text().find("'addr & 0xF' failed"));
}

// A write port has no size field: any width and height whose stride fits the
// 10-bit stride field (below 16400 bytes) is taken, plain and through the raw compressor.
// The 13-bit size fields are the read port's.
TEST_F(CvdrPortCfg, WritePortsTakeSizesBeyondTheReadPortsFields)
{
    struct Case {
        const char *what;
        uint32_t width, height, fmt;
        bool compressed;
        uint32_t line_stride;
    };
    const Case cases[] = {
        {"8193 wide, one byte a pixel", 8193, 1080, 5, false, 8208u / 16u - 1u},
        {"16384 wide, one byte a pixel", 16384, 64, 5, false, 1023},
        {"8193 lines", 1920, 8193, 4, false, 239},
        {"12000 lines", 1024, 12000, 0, false, 1280u / 16u - 1u},
        {"no lines", 1920, 0, 4, false, 239},
        {"raw through the compressor, 9000 wide", 9000, 9000, 0, true, 5632u / 16u - 1u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cvdr_port_req_t r = FULL_HD;
        r.width = c.width;
        r.height = c.height;
        r.addr = 0x10000000;
        ASSERT_EQ(0, c.compressed ? dataflow_cvdr_wr_cfg_vp_fbcraw(cfg.get(), &r, 0, 480, c.fmt)
                                  : dataflow_cvdr_wr_cfg_vp(cfg.get(), &r, 0, 480, c.fmt))
            << log_text();
        EXPECT_EQ(c.line_stride, cfg->vp_wr_cfg[4].fmt.line_stride);
        const uint32_t stride = (c.line_stride + 1u) * 16u;
        const uint32_t plane = ((c.compressed ? 2u : 1u) * c.height * stride + 0x7fffu) & ~0x7fffu;
        EXPECT_EQ((0x10000000u + plane) >> 15, cfg->vp_wr_cfg[4].fmt.last_page);
    }
    // A line of 16386 bytes needs a stride the field cannot hold; the read
    // port's size fields end at 8192.
    cvdr_port_req_t wide = FULL_HD, tall = FULL_HD;
    wide.width = 8193;
    tall.height = 8193;
    EXPECT_EQ(-1, dataflow_cvdr_wr_cfg_vp(cfg.get(), &wide, 0, 480, 4));
    EXPECT_EQ(-1, dataflow_cvdr_rd_cfg_vp(cfg.get(), &tall, 0, 0, 480, 4));
}

TEST_F(CvdrPortCfg, FormatBuilders)
{
    vp_wr_fmt w = {};
    // The JPEG encoder's port: D64 expanded at the full clock asks for 16,
    // which the 4-bit field cannot hold.
    ASSERT_EQ(0, cvdr_fmt_desc_vp_wr(DF_D64, 1, 1920, 1080, 0x100000, 480, 3840, &w));
    EXPECT_EQ(15u, w.access_limiter);
    EXPECT_EQ(239u, w.line_stride);
    EXPECT_EQ(1080u, w.line_wrap);
    EXPECT_EQ((0x100000u + 120u * 128u * 1080u) >> 15, w.last_page);
    // Stride 0: the line size rounded up to 128 bytes.
    ASSERT_EQ(0, cvdr_fmt_desc_vp_wr(DF_1PF10, 0, 100, 10, 0, 240, 0, &w));
    EXPECT_EQ(128u / 16u - 1u, w.line_stride);
    EXPECT_EQ(2u, w.access_limiter);
    vp_wr_fmt untouched = w;
    EXPECT_EQ(1, cvdr_fmt_desc_vp_wr(DF_D64, 1, 1920, 1080, 0, 481, 3840, &w));
    EXPECT_EQ(-1, cvdr_fmt_desc_vp_wr(15, 0, 1920, 1080, 0, 480, 3840, &w));
    EXPECT_NE(std::string::npos, log_text().find("[E/CVDR_CONFIG_HELPER] <cvdr_fmt_desc_vp_wr,"));
    EXPECT_EQ(std::string::npos, log_text().find("<check_builder,"));
    EXPECT_EQ(0, std::memcmp(&untouched, &w, sizeof w));

    ASSERT_EQ(0, cvdr_fmt_desc_fbcyuv(DF_2PF8, 1920, 1080, 0x200000, 480, &w));
    EXPECT_EQ(uint32_t(DF_D64), w.pix_fmt);
    EXPECT_EQ(8u, w.access_limiter);
    EXPECT_EQ(0x1fffu, w.line_wrap);
    EXPECT_EQ((0x200000u + 8u * 259201u) >> 15, w.last_page);
    EXPECT_EQ(1, cvdr_fmt_desc_fbcyuv(DF_1PF8, 1920, 1080, 0, 480, &w));

    vp_rd_fmt r = {};
    ASSERT_EQ(0, cvdr_fmt_desc_fbdyuv(200000, 0x300000, 480, 0, &r));
    EXPECT_EQ(31u, r.line_size);
    EXPECT_EQ(15u, r.line_stride);
    EXPECT_EQ(6249u, r.frame_size);
    EXPECT_EQ(6u, r.allocated_du);
    ASSERT_EQ(0, cvdr_fmt_desc_fbdyuv(2000000, 0x300000, 480, 0, &r));
    EXPECT_EQ(255u, r.line_size);
    EXPECT_EQ(127u, r.line_stride);
    EXPECT_EQ(7812u, r.frame_size);
    // A compressor that reported no stream: one line, no wrapped frame size.
    ASSERT_EQ(0, cvdr_fmt_desc_fbdyuv(0, 0x300000, 480, 0, &r));
    EXPECT_EQ(31u, r.line_size);
    EXPECT_EQ(15u, r.line_stride);
    EXPECT_EQ(0u, r.frame_size);
    EXPECT_EQ(0x300000u >> 15, r.last_page);

    ASSERT_EQ(0, cvdr_fmt_desc_vp_rd(DF_2PF8, 0, 640, 480, 0, 480, 1, 0, &r));
    EXPECT_EQ(7u, r.allocated_du);   // ceil(350 / 128 x 2 + 1)
    EXPECT_EQ(639u, r.line_size);
    EXPECT_EQ(480u, r.line_wrap);

    // Raw through the compressor: lines of at most half their 10-bit size in
    // 128-byte units (2,500 bytes: 20 units), the buffer the whole raw frame.
    ASSERT_EQ(0, cvdr_fmt_desc_fbcraw(DF_1PF10, 4000, 3000, 0x10000000, 480, 0, &w));
    EXPECT_EQ(uint32_t(DF_D64), w.pix_fmt);
    EXPECT_EQ(2560u / 16u - 1u, w.line_stride);
    EXPECT_EQ((0x10000000u + 2u * 2560u * 3000u) >> 15, w.last_page);
    EXPECT_EQ(2u, w.access_limiter);   // ceil(32 x 10 / 256)
    EXPECT_EQ(3000u, w.line_wrap);
    ASSERT_EQ(0, cvdr_fmt_desc_fbdraw(DF_1PF10, 4000, 3000, 0x10000000, 480, 1, 0, &r));
    EXPECT_EQ(uint32_t(DF_D64), r.pix_fmt);
    EXPECT_EQ(312u, r.line_size);      // (5 x 4000 + 63) / 64 - 1
    EXPECT_EQ(2999u, r.frame_size);
    EXPECT_EQ(15u, r.access_limiter);
    EXPECT_EQ(159u, r.line_stride);
    vp_rd_fmt keep = r;
    untouched = w;
    EXPECT_EQ(-1, cvdr_fmt_desc_fbcraw(DF_2PF8, 4000, 3000, 0, 480, 0, &w));
    EXPECT_NE(std::string::npos, log_text().find("[E/CVDR_CONFIG_HELPER] <cvdr_fmt_desc_fbcraw,"));
    EXPECT_EQ(std::string::npos, log_text().find("<check_raw_compressed,"));
    EXPECT_EQ(-1, cvdr_fmt_desc_fbdraw(DF_D64, 4000, 3000, 0, 480, 1, 0, &r));
    EXPECT_EQ(1, cvdr_fmt_desc_fbcraw(DF_1PF10, 4000, 3000, 0, 481, 0, &w));
    EXPECT_EQ(0, std::memcmp(&untouched, &w, sizeof w));
    EXPECT_EQ(0, std::memcmp(&keep, &r, sizeof r));

    uint8_t lim = 0xee, du = 0xee;
    ASSERT_EQ(0, cvdr_fmt_desc_jpeg(25, &lim, &du));
    EXPECT_EQ(7u, lim);
    EXPECT_EQ(6u, du);
    lim = du = 0xee;
    EXPECT_EQ(1, cvdr_fmt_desc_jpeg(0, &lim, &du));
    EXPECT_EQ(1, cvdr_fmt_desc_jpeg(101, &lim, &du));
    EXPECT_EQ(0xeeu, lim);
    EXPECT_EQ(0xeeu, du);
    ASSERT_EQ(0, cvdr_fmt_desc_fd(50, &lim, &du));
    EXPECT_EQ(3u, lim);
    EXPECT_EQ(2u, du);
    EXPECT_NE(std::string::npos, log_text().find("'(speed > 100) || (speed < 1)' failed"));
}

// A frame high in the address space may end past 4 GB (the JPEG encoder
// builds its port on the application processor's output buffer): the last
// page is the one just past the frame, never a page below its own start.
TEST_F(CvdrPortCfg, BuildersCountTheLastPagePastTheFrameWithoutWrapping)
{
    struct Case {
        const char *what;
        uint32_t fs;
        uint64_t bytes;
        uint32_t (*build)(uint32_t fs);
    };
    const Case cases[] = {
        {"vp_wr", 0xFC000000u, 250ull * 128u * 3000u,
         [](uint32_t fs) {
             vp_wr_fmt w = {};
             EXPECT_EQ(0, cvdr_fmt_desc_vp_wr(DF_D64, 1, 4000, 3000, fs, 480, 8000, &w));
             return w.last_page;
         }},
        {"vp_rd", 0xFC000000u, 250ull * 128u * 3000u,
         [](uint32_t fs) {
             vp_rd_fmt r = {};
             EXPECT_EQ(0, cvdr_fmt_desc_vp_rd(DF_D64, 1, 4000, 3000, fs, 480, 0, 8000, &r));
             return r.last_page;
         }},
        {"fbcyuv", 0xFFF00000u, 8ull * 259201u,
         [](uint32_t fs) {
             vp_wr_fmt w = {};
             EXPECT_EQ(0, cvdr_fmt_desc_fbcyuv(DF_2PF8, 1920, 1080, fs, 480, &w));
             return w.last_page;
         }},
        {"fbdyuv", 0xFFF00000u, 8ull * 200000u,
         [](uint32_t fs) {
             vp_rd_fmt r = {};
             EXPECT_EQ(0, cvdr_fmt_desc_fbdyuv(200000, fs, 480, 0, &r));
             return r.last_page;
         }},
        {"fbcraw", 0xFF800000u, 2ull * 2560u * 3000u,
         [](uint32_t fs) {
             vp_wr_fmt w = {};
             EXPECT_EQ(0, cvdr_fmt_desc_fbcraw(DF_1PF10, 4000, 3000, fs, 480, 0, &w));
             return w.last_page;
         }},
        {"fbdraw", 0xFF800000u, 2ull * 2560u * 3000u,
         [](uint32_t fs) {
             vp_rd_fmt r = {};
             EXPECT_EQ(0, cvdr_fmt_desc_fbdraw(DF_1PF10, 4000, 3000, fs, 480, 1, 0, &r));
             return r.last_page;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t end = (uint64_t)c.fs + c.bytes;
        ASSERT_GT(end, 0xFFFFFFFFull);   // the frame ends past 4 GB
        EXPECT_EQ((uint32_t)(end >> 15), c.build(c.fs));
    }
}

// A peak above the ISP clock is the builders' first answer (1, and its
// line), before the checks of what their own steps would fault on: a
// missing record, a format past the table, a clock of 0.
TEST_F(CvdrPortCfg, BuildersAnswerAnOverloadedClockFirst)
{
    vp_rd_fmt r = {};
    EXPECT_EQ(1, cvdr_fmt_desc_vp_wr(DF_D64, 1, 1920, 1080, 0, 481, 3840, nullptr));
    EXPECT_EQ(1, cvdr_fmt_desc_vp_rd(15, 0, 640, 480, 0, 481, 1, 0, &r));
    EXPECT_EQ(1, cvdr_fmt_desc_fbcyuv(DF_2PF8, 1920, 1080, 0, 481, nullptr));
    g_isp_clk = 0;
    EXPECT_EQ(1, cvdr_fmt_desc_vp_wr(DF_2PF8, 0, 640, 480, 0, 1, 1280, nullptr));
    EXPECT_EQ(-1, cvdr_fmt_desc_vp_wr(DF_2PF8, 0, 640, 480, 0, 0, 1280, nullptr));
    EXPECT_EQ(-1, cvdr_fmt_desc_vp_rd(DF_2PF8, 0, 640, 480, 0, 0, 1, 0, &r));
    const std::string log = log_text();
    EXPECT_EQ(4u, count_of(log, "'peak_mpixels_per_sec > g_isp_clk' failed"));
    EXPECT_EQ(2u, count_of(log, "invalid parameters"));
}
