// The JPEG encoder against its board model: tables programmed at start-up,
// the header byte for byte, encodes that a decoder reads back close to the
// source, the queue and its termination, refused requests, an encoder that
// takes seconds and the failure paths (DMA set-up that fails, a full queue
// semaphore).
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <string>
#include <vector>

#include "drivers/cvdr.h"
#include "drivers/drivers_fixture.h"
#include "drivers/jpgenc.h"
#include "msg/hw_modules.h"
#include "platform/plat_support.h"
#include "sim/core/memory.h"
#include "sim/core/report.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/jpgenc.h"
#include "support/golden.h"

namespace {

// Memory the application processor lends (inside its window of the ISP
// address map).
constexpr uint32_t MEM_BASE = 0x20000000u;
constexpr uint32_t MEM_SIZE = 0x04000000u;   // 64 MB: planes and output
constexpr uint32_t OUT_OFF = 0x03000000u;
// Memory the firmware reaches that is no window of the application processor's.
constexpr uint32_t NOT_LENT = 0x60000000u;
// The firmware's translation tables, inside the window.
constexpr uint32_t TABLES = 0x34a78000u;
// The write port of the bitstream: W8_1, port 25 of the real-time router.
constexpr uint32_t W8_1_CFG = 0xe8422000u + 0x01c + 16 * 25;

struct Done {
    uint32_t length;
    uint32_t status;
    uint32_t arg;
};
std::vector<Done> g_done;

void on_done(uint32_t length, uint32_t status, uint32_t arg)
{
    g_done.push_back({length, status, arg});
}

uint8_t *g_mem;

// Host address of board memory (the lent block or any other region).
uint8_t *at(uint32_t addr)
{
    return static_cast<uint8_t *>(sim_mem_ptr(addr, 1));
}

// A smooth test picture: luma a sum of a column and a row gradient, one
// chroma plane varying along the rows, the other along the columns (tables
// per row and column keep a 13-megapixel fill cheap).
void fill_planes(const jpgenc_config_t &c)
{
    bool yuv420 = (c.format >> 4) == 1;
    std::vector<uint8_t> col_y(c.width), col_c(c.width), row_y(c.height), row_c(c.height);
    for (uint32_t x = 0; x < c.width; x++) {
        col_y[x] = uint8_t(40 + 120.0 * x / c.width);
        col_c[x] = uint8_t(128 + 50.0 * std::sin(3.0 * x / c.width));
    }
    for (uint32_t y = 0; y < c.height; y++) {
        row_y[y] = uint8_t(60.0 * y / c.height);
        row_c[y] = uint8_t(128 + 50.0 * std::cos(2.0 * y / c.height));
    }
    for (uint32_t y = 0; y < c.height; y++) {
        uint8_t *row = at(c.buffer_y) + size_t(y) * c.stride;
        uint8_t cr = row_c[y];
        if (yuv420) {
            for (uint32_t x = 0; x < c.width; x++) {
                row[x] = uint8_t(col_y[x] + row_y[y]);
            }
            if ((y & 1) == 0) {
                uint8_t *pairs = at(c.buffer_uv) + size_t(y / 2) * c.stride;
                for (uint32_t x = 0; x < c.width; x += 2) {
                    pairs[x] = (c.format & 1) ? cr : col_c[x];
                    pairs[x + 1] = (c.format & 1) ? col_c[x] : cr;
                }
            }
        } else {
            for (uint32_t x = 0; x < c.width; x += 2) {
                row[x * 2] = uint8_t(col_y[x] + row_y[y]);
                row[x * 2 + 1] = col_c[x];
                row[x * 2 + 2] = uint8_t(col_y[x + 1] + row_y[y]);
                row[x * 2 + 3] = cr;
            }
        }
    }
}

jpgenc_config_t config(uint32_t format, uint32_t width, uint32_t height, uint32_t quality, uint32_t arg = 0)
{
    bool yuv420 = (format >> 4) == 1;
    uint32_t stride = yuv420 ? ((width + 15) & ~15u) : ((width * 2 + 15) & ~15u);
    jpgenc_config_t c = {};
    c.format = format;
    c.width = width;
    c.height = height;
    c.stride = stride;
    c.buffer_y = MEM_BASE;
    c.buffer_uv = yuv420 ? MEM_BASE + ((stride * height + 0xFFFF) & ~0xFFFFu) : 0;
    c.output_buffer = MEM_BASE + OUT_OFF;
    c.quality = quality;
    c.cb_arg = arg;
    c.callback = on_done;
    return c;
}

struct Decoded {
    uint32_t width = 0, height = 0;
    int comp_id[3] = {};
    std::vector<uint8_t> ycc;   // 3 bytes per pixel, decoder's component order
    bool ok = false;
};

struct ErrJump {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void on_jpeg_error(j_common_ptr c)
{
    char msg[JMSG_LENGTH_MAX];
    c->err->format_message(c, msg);
    fprintf(stderr, "jpeg decode: %s\n", msg);
    longjmp(reinterpret_cast<ErrJump *>(c->err)->jump, 1);
}

Decoded decode(const uint8_t *data, size_t len)
{
    Decoded d;
    jpeg_decompress_struct c;
    ErrJump err;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_jpeg_error;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        d.ok = false;
        return d;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(len));
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_YCbCr;   // no colour conversion: compare planes
    jpeg_start_decompress(&c);
    d.width = c.output_width;
    d.height = c.output_height;
    for (int i = 0; i < 3; i++) {
        d.comp_id[i] = c.comp_info[i].component_id;
    }
    d.ycc.resize(size_t(d.width) * d.height * 3);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = d.ycc.data() + size_t(c.output_scanline) * d.width * 3;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    d.ok = true;
    return d;
}

// PSNR of each plane of the decoded image against the source (Y, Cb, Cr).
void psnr(const jpgenc_config_t &c, const Decoded &d, double out[3])
{
    bool yuv420 = (c.format >> 4) == 1;
    double se[3] = {0, 0, 0};
    for (uint32_t y = 0; y < c.height; y++) {
        for (uint32_t x = 0; x < c.width; x++) {
            uint8_t src[3];
            if (yuv420) {
                src[0] = at(c.buffer_y)[size_t(y) * c.stride + x];
                const uint8_t *pair = at(c.buffer_uv) + size_t(y / 2) * c.stride + (x & ~1u);
                src[1] = (c.format & 1) ? pair[1] : pair[0];
                src[2] = (c.format & 1) ? pair[0] : pair[1];
            } else {
                const uint8_t *quad = at(c.buffer_y) + size_t(y) * c.stride + (x & ~1u) * 2;
                src[0] = quad[(x & 1) * 2];
                src[1] = quad[1];
                src[2] = quad[3];
            }
            const uint8_t *dec = &d.ycc[(size_t(y) * d.width + x) * 3];
            for (int k = 0; k < 3; k++) {
                double e = double(src[k]) - dec[k];
                se[k] += e * e;
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        double mse = se[k] / (double(c.width) * c.height);
        out[k] = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
}

const jpg_ops_t *jops()
{
    return jpgenc_dev.ops;
}

class Jpgenc : public DriversBoot {
protected:
    void SetUp() override
    {
        DriversBoot::SetUp();
        g_done.clear();
        g_mem = static_cast<uint8_t *>(sim_mem_add(MEM_BASE, MEM_SIZE, "jpeg-test"));
        ASSERT_NE(nullptr, g_mem);
    }

    // Queues one job from a firmware task and runs until its callback.
    void encode_one(const jpgenc_config_t &c)
    {
        static jpgenc_config_t cur;
        cur = c;
        size_t before = g_done.size();
        ASSERT_TRUE(in_task([] { ASSERT_EQ(0, jops()->encode(&jpgenc_dev, &cur)); }));
        ASSERT_TRUE(run_until([before] { return g_done.size() > before; }, 30000));
    }

    // The JPEG file of a job: from byte 17 of its output buffer.
    std::vector<uint8_t> file_of(const jpgenc_config_t &c, uint32_t length)
    {
        const uint8_t *out = static_cast<const uint8_t *>(sim_mem_ptr(c.output_buffer, 17 + length));
        if (out == nullptr) {
            ADD_FAILURE() << "no memory for the file at 0x" << std::hex << c.output_buffer;
            return {};
        }
        uint32_t offset;
        std::memcpy(&offset, out, 4);
        EXPECT_EQ(17u, offset);
        return std::vector<uint8_t>(out + offset, out + offset + length);
    }
};

uint32_t jreg(uint32_t off)
{
    return sim_isp_reg_peek(SIM_JPGENC_BASE + off);
}

}  // namespace

// The message manager's start-up initialised the module: tables for quality
// 95 in the encoder, the fixed words, the thread waiting for jobs.
TEST_F(Jpgenc, StartUpProgramsTheTablesForQuality95)
{
    ASSERT_NE(nullptr, jpgenc_module);
    EXPECT_EQ(95u, jpgenc_module->cur_quality);
    EXPECT_EQ(0u, jpgenc_module->terminated);
    ASSERT_NE(nullptr, jpgenc_module->thread);
    EXPECT_STREQ("jpgenc_thread", jpgenc_module->thread->name);
    EXPECT_EQ(&jpgenc_dev, get_hardware_modules()->jpg_dev);
    // Eight tables of their lengths; the Huffman lengths in their registers.
    const uint32_t lengths[8] = {64, 64, 64, 64, 28, 178, 28, 178};
    for (uint32_t sel = 0; sel < 8; sel++) {
        uint32_t len = 0;
        sim_jpgenc_table(sel, &len);
        EXPECT_EQ(lengths[sel], len) << sel;
    }
    EXPECT_EQ(178u, jreg(0x44));
    EXPECT_EQ(28u, jreg(0x48));
    EXPECT_EQ(178u, jreg(0x4C));
    EXPECT_EQ(28u, jreg(0x50));
    // Quality 95 scales by 10: 16 -> 2, 11 -> 1, 99 -> 10; the built-in luma starts 6, 4.
    uint32_t len = 0;
    const uint8_t *luma = sim_jpgenc_table(2, &len);
    EXPECT_EQ(2, luma[0]);
    EXPECT_EQ(1, luma[1]);
    EXPECT_EQ(10, sim_jpgenc_table(3, &len)[63]);
    EXPECT_EQ(6, sim_jpgenc_table(0, &len)[0]);
    EXPECT_EQ(4, sim_jpgenc_table(0, &len)[1]);
    EXPECT_EQ(0x975u, jreg(0x10C));
    EXPECT_EQ(0x18171615u, jreg(0x110));
    EXPECT_EQ(0x1C1B1A19u, jreg(0x114));
    EXPECT_EQ(0x21201F1Eu, jreg(0x118));
    EXPECT_EQ(0x1D22u, jreg(0x11C));
    EXPECT_EQ(5u, jreg(0x100));
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, jpgenc_init(&jpgenc_dev)); }));   // once only
}

// Derived from the layout table, not from the driver (see the golden file).
TEST_F(Jpgenc, HeaderMatchesTheLayoutByteForByte)
{
    jpgenc_config_t c = config(JPGENC_FMT_420_CR_FIRST, 640, 480, 95);
    std::vector<uint8_t> h(JPGENC_HEADER_LEN);
    jpgenc_build_header(h.data(), &c);
    std::vector<std::string> lines;
    for (size_t i = 0; i < h.size(); i += 16) {
        std::string l;
        for (size_t k = i; k < i + 16 && k < h.size(); k++) {
            char b[4];
            snprintf(b, sizeof b, "%s%02x", k == i ? "" : " ", h[k]);
            l += b;
        }
        lines.push_back(l);
    }
    EXPECT_TRUE(matches_golden_file("drivers/golden/jpgenc_header_640x480_420cr_q95.txt", lines));
}

// Quality scales: 50 leaves the base tables, 100 gives all 1, 1 gives all
// 255, 0 takes the built-in tables; 4:2:2 samples luma 2 x 1 and Cb-first
// chroma keeps the ids 2, 3.
TEST_F(Jpgenc, HeaderTablesFollowTheQuality)
{
    struct Case {
        uint32_t quality;
        uint8_t luma0, luma63, chroma0, chroma63;
    };
    const Case cases[] = {{50, 16, 99, 17, 99}, {100, 1, 1, 1, 1}, {1, 255, 255, 255, 255}, {0, 6, 12, 7, 12},
                          {75, 8, 50, 9, 50}, {25, 32, 198, 34, 198}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.quality);
        jpgenc_config_t c = config(JPGENC_FMT_422, 4208, 3120, k.quality);
        uint8_t h[JPGENC_HEADER_LEN];
        jpgenc_build_header(h, &c);
        EXPECT_EQ(k.luma0, h[25]);
        EXPECT_EQ(k.luma63, h[88]);
        EXPECT_EQ(k.chroma0, h[94]);
        EXPECT_EQ(k.chroma63, h[157]);
        const uint8_t sof[19] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x0C, 0x30, 0x10, 0x70, 0x03,
                                 0x01, 0x21, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
        EXPECT_EQ(0, std::memcmp(sof, h + 158, sizeof sof));
    }
}

// 640 x 480 4:2:0 at quality 95: the decoder reads the file from byte 17 and
// the planes come back close. (With Cr first the header lists the scan's
// components out of frame order, as the encoder's data order requires; this
// decoder refuses such files, so that format is checked by its header only.)
TEST_F(Jpgenc, Encodes640x480Yuv420AtQuality95)
{
    jpgenc_config_t c = config(JPGENC_FMT_420, 640, 480, 95, 0x55);
    fill_planes(c);
    encode_one(c);
    ASSERT_EQ(1u, g_done.size());
    EXPECT_EQ(0u, g_done[0].status);
    EXPECT_EQ(0x55u, g_done[0].arg);
    EXPECT_EQ(jreg(0x108) + 623u, g_done[0].length);
    EXPECT_EQ(0u, jreg(0x130));
    EXPECT_EQ(c.output_buffer + 640u, sim_jpgenc_state().last_out_addr);
    // Stripes of 320 and 320, 4:2:0 mode, slots 2/3/3.
    EXPECT_EQ(319u, jreg(0x18) & 0x1FFF);
    EXPECT_EQ(319u, jreg(0x104) & 0x1FFF);
    EXPECT_EQ(4u, jreg(0x120));
    EXPECT_EQ(2u, jreg(0x28));
    EXPECT_EQ(3u, jreg(0x30));
    std::vector<uint8_t> file = file_of(c, g_done[0].length);
    Decoded d = decode(file.data(), file.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(640u, d.width);
    EXPECT_EQ(480u, d.height);
    EXPECT_EQ(1, d.comp_id[0]);
    EXPECT_EQ(2, d.comp_id[1]);
    EXPECT_EQ(3, d.comp_id[2]);
    double p[3];
    psnr(c, d, p);
    EXPECT_GT(p[0], 40.0);
    EXPECT_GT(p[1], 38.0);
    EXPECT_GT(p[2], 38.0);
}

// The widest case: 4208 x 3120 packed 4:2:2 with the built-in tables;
// stripes of 2096 and 2112.
TEST_F(Jpgenc, Encodes4208x3120Yuv422WithTheBuiltInTables)
{
    jpgenc_config_t c = config(JPGENC_FMT_422, 4208, 3120, 0, 7);
    fill_planes(c);
    encode_one(c);
    ASSERT_EQ(1u, g_done.size());
    EXPECT_EQ(0u, g_done[0].status);
    EXPECT_EQ(jreg(0x108) + 623u, g_done[0].length);
    EXPECT_EQ(2095u, jreg(0x18) & 0x1FFF);
    EXPECT_EQ(2111u, jreg(0x104) & 0x1FFF);
    EXPECT_EQ(0u, jreg(0x28));
    EXPECT_EQ(1u, jreg(0x2C));
    EXPECT_EQ(0u, jreg(0x120));
    EXPECT_EQ(95u, jpgenc_module->cur_quality);   // quality 0 keeps the programmed tables
    std::vector<uint8_t> file = file_of(c, g_done[0].length);
    Decoded d = decode(file.data(), file.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(4208u, d.width);
    EXPECT_EQ(3120u, d.height);
    double p[3];
    psnr(c, d, p);
    EXPECT_GT(p[0], 40.0);
    EXPECT_GT(p[1], 40.0);
    EXPECT_GT(p[2], 40.0);
}

// A quality change resets the encoder and programs the tables again; the
// same quality next time does not.
TEST_F(Jpgenc, QualityChangeResetsAndReprogramsOnce)
{
    jpgenc_config_t c = config(JPGENC_FMT_420, 64, 32, 150, 1);   // encoded as 100
    fill_planes(c);
    encode_one(c);
    EXPECT_EQ(100u, jpgenc_module->cur_quality);
    EXPECT_EQ(1u, sim_jpgenc_state().table_clears);
    uint32_t len = 0;
    const uint8_t *luma = sim_jpgenc_table(2, &len);
    ASSERT_EQ(64u, len);
    for (uint32_t i = 0; i < 64; i++) {
        EXPECT_EQ(1, luma[i]);
    }
    std::vector<uint8_t> file = file_of(c, g_done[0].length);
    EXPECT_EQ(1, file[25]);   // header's first luma value
    c.cb_arg = 2;
    encode_one(c);
    EXPECT_EQ(1u, sim_jpgenc_state().table_clears);
    ASSERT_EQ(2u, g_done.size());
    EXPECT_EQ(0u, g_done[1].status);
    // Width 64: stripes of 32 and 32; width 62: one stripe.
    EXPECT_EQ(31u, jreg(0x18) & 0x1FFF);
    EXPECT_EQ(31u, jreg(0x104) & 0x1FFF);
    jpgenc_config_t narrow = config(JPGENC_FMT_420, 62, 16, 100, 3);
    fill_planes(narrow);
    encode_one(narrow);
    EXPECT_EQ(61u, jreg(0x18) & 0x1FFF);
    EXPECT_EQ(0u, jreg(0x104) & 0x1FFF);
    Decoded d = decode(file_of(narrow, g_done[2].length).data(), g_done[2].length);
    EXPECT_TRUE(d.ok);
}

// Two jobs and a terminate: both callbacks in order, then the thread ends,
// the module goes, and later requests are refused; a late completion
// interrupt finds nothing to post.
TEST_F(Jpgenc, TwoJobsThenTerminate)
{
    static jpgenc_config_t a, b;
    a = config(JPGENC_FMT_420, 128, 64, 95, 11);
    b = config(JPGENC_FMT_420, 128, 64, 95, 12);
    fill_planes(a);
    uint32_t refs = hw_query_by_id(ISP_CVDR_RT)->refcount;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, jops()->encode(&jpgenc_dev, &a));
        EXPECT_EQ(0, jops()->encode(&jpgenc_dev, &b));
        EXPECT_EQ(0, jpgenc_terminate());
        EXPECT_EQ(nullptr, jpgenc_module);
        EXPECT_EQ(-1, jops()->encode(&jpgenc_dev, &a));
        EXPECT_EQ(0, jpgenc_terminate());
    }, 20, 30000));
    ASSERT_EQ(2u, g_done.size());
    EXPECT_EQ(11u, g_done[0].arg);
    EXPECT_EQ(12u, g_done[1].arg);
    EXPECT_EQ(refs - 1, hw_query_by_id(ISP_CVDR_RT)->refcount);
    sim_isp_irq_raise(SIM_ISP_IRQ_FRPROC0, 1u << 23);
    run_ms(5);
    EXPECT_EQ(2u, g_done.size());
    std::string log = log_text();
    EXPECT_EQ(1u, count_of(log, " jpgenc module is terminated! "));
    EXPECT_EQ(1u, count_of(log, "jpgenc is not inited!"));
}

// Requests that fail validation: -1, nothing queued, no callback, the
// encoder never started.
TEST_F(Jpgenc, InvalidRequestsAreRefused)
{
    struct Case {
        const char *what;
        void (*change)(jpgenc_config_t &);
        const char *text;
    };
    static const Case cases[] = {
        {"odd width", [](jpgenc_config_t &c) { c.width = 641; }, " width[641] is invalid! "},
        {"wide", [](jpgenc_config_t &c) { c.width = 8194; }, " width[8194] is invalid! "},
        {"no width", [](jpgenc_config_t &c) { c.width = 0; }, " width[0] is invalid! "},
        {"no height", [](jpgenc_config_t &c) { c.height = 0; }, " height[0] is invalid! "},
        {"tall", [](jpgenc_config_t &c) { c.height = 8193; }, " height[8193] is invalid! "},
        {"stride 0", [](jpgenc_config_t &c) { c.stride = 0; }, " stride[0] is invalid! "},
        {"stride unaligned", [](jpgenc_config_t &c) { c.stride = 648; }, " stride[648] is invalid! "},
        {"stride too big", [](jpgenc_config_t &c) { c.stride = 8208; }, " stride[8208] is invalid! "},
        {"y unaligned", [](jpgenc_config_t &c) { c.buffer_y += 8; }, " input buffer y[0x20000008] is invalid! "},
        {"uv unaligned", [](jpgenc_config_t &c) { c.buffer_uv += 4; }, " input buffer uv[0x"},
        {"uv too close", [](jpgenc_config_t &c) { c.buffer_uv = c.buffer_y + c.stride * 127; },
         " buffer format is invalid! "},
        {"output unaligned", [](jpgenc_config_t &c) { c.output_buffer += 8; }, " output buffer[0x23000008] is invalid! "},
        {"output outside", [](jpgenc_config_t &c) { c.output_buffer = 0x70000000; },
         " output buffer[0x70000000] is invalid! "},
        {"output in memory not lent", [](jpgenc_config_t &c) { c.output_buffer = NOT_LENT; },
         " output buffer[0x60000000] is invalid! "},
        {"output whose head area runs into the translation tables",
         [](jpgenc_config_t &c) { c.output_buffer = TABLES - 0x200; }, " output buffer[0x34a77e00] is invalid! "},
        {"output with the head area only lent",
         [](jpgenc_config_t &c) { c.output_buffer = TABLES - JPGENC_HEAD_SIZE; },
         " output buffer[0x34a77d80] is invalid! "},
        {"planes outside", [](jpgenc_config_t &c) { c.buffer_y = MEM_BASE + MEM_SIZE - 0x1000; c.buffer_uv = 0x7F000000; },
         " input buffer is outside memory! "},
        {"odd height: the chroma plane's last line running into the translation tables",
         [](jpgenc_config_t &c) {
             c.height = 479;
             c.buffer_uv = TABLES - 640 * 239 - 320;
             c.buffer_y = c.buffer_uv - 0x80000;
         },
         " input buffer is outside memory! "},
        {"planes in memory not lent", [](jpgenc_config_t &c) { c.buffer_y = NOT_LENT; c.buffer_uv = NOT_LENT + 0x80000; },
         " input buffer is outside memory! "},
    };
    ASSERT_NE(nullptr, sim_mem_add(NOT_LENT, 0x100000, "not-lent"));
    ASSERT_NE(nullptr, sim_mem_add(TABLES - 0x100000, 0x100000, "below-tables"));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        static jpgenc_config_t cur;
        cur = config(JPGENC_FMT_420, 640, 480, 95);
        k.change(cur);
        sim_uart_clear_output();
        ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, jops()->encode(&jpgenc_dev, &cur)); }));
        std::string log = log_text();
        EXPECT_NE(std::string::npos, log.find(k.text)) << log;
        EXPECT_NE(std::string::npos, log.find(" config is invalid,jpgenc encode failed! "));
    }
    ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, jops()->encode(&jpgenc_dev, nullptr)); }));
    run_ms(50);
    EXPECT_TRUE(g_done.empty());
    EXPECT_EQ(0u, sim_jpgenc_state().starts);
    EXPECT_EQ(nullptr, jpgenc_module->head);
}

// Lines longer than their stride are encoded as the encoder reads them:
// each from its start at line x stride, running into the next. The planes
// end at the last line's end: (height - 1) x stride + the line's bytes,
// which must be lent memory (the chroma plane of 4:2:0 below the
// translation tables here), whatever the stride's padding.
TEST_F(Jpgenc, LinesLongerThanTheirStrideAreEncodedAndThePlanesEndAtTheLastLine)
{
    ASSERT_NE(nullptr, sim_mem_add(TABLES - 0x100000, 0x100000, "below-tables"));
    // The chroma plane of 64 lines (32 chroma lines) ending `past` bytes
    // after the start of the translation tables.
    auto near_tables = [](uint32_t width, uint32_t stride, int32_t past) {
        return [=](jpgenc_config_t &c) {
            c.width = width;
            c.stride = stride;
            c.height = 64;
            c.buffer_uv = TABLES - (31 * stride + width) + past;
            c.buffer_y = c.buffer_uv - 0x80000;
        };
    };
    struct Case {
        const char *what;
        std::function<void(jpgenc_config_t &)> change;
        bool encoded;
    };
    const Case cases[] = {
        {"4:2:0, 656 pixels on a stride of 640", [](jpgenc_config_t &c) { c.width = 656; }, true},
        {"4:2:2, 648 pixels on a stride of 1280",
         [](jpgenc_config_t &c) {
             c.format = JPGENC_FMT_422;
             c.width = 648;
             c.stride = 1280;
         },
         true},
        {"the last line ending at the tables", near_tables(656, 640, 0), true},
        {"the last line running 16 bytes into the tables", near_tables(656, 640, 16), false},
        {"the last line's padding in the tables", near_tables(640, 768, 0), true},
    };
    uint32_t n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        static jpgenc_config_t cur;
        cur = config(JPGENC_FMT_420, 640, 480, 95, n + 1);
        k.change(cur);
        sim_uart_clear_output();
        if (!k.encoded) {
            ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, jops()->encode(&jpgenc_dev, &cur)); }));
            EXPECT_NE(std::string::npos, log_text().find(" input buffer is outside memory! "));
            continue;
        }
        fill_planes(cur);
        encode_one(cur);
        ASSERT_EQ(++n, g_done.size());
        EXPECT_EQ(0u, g_done.back().status);
        Decoded d = decode(file_of(cur, g_done.back().length).data(), g_done.back().length);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(cur.width, d.width);
        EXPECT_EQ(cur.height, d.height);
        double p[3];
        psnr(cur, d, p);
        EXPECT_GT(p[0], 35.0);
        EXPECT_GT(p[1], 35.0);
        EXPECT_GT(p[2], 35.0);
    }
    // The encoder found every byte it reads.
    EXPECT_EQ("", sim_reports());
}

// The write port's last page: the frame of eight bytes a pixel behind the
// head area, (start + 8 x width x height) >> 15, when the memory lent
// around the output buffer holds that page whole; else the last 32 KB page
// that lies wholly in that memory (the port may fill its last page to the
// end). The output buffer has no size of its own: a small picture near the
// end of the lent memory is encoded either way.
TEST_F(Jpgenc, WritePortStopsAtTheEndOfTheLentMemory)
{
    const uint32_t mem_end = MEM_BASE + MEM_SIZE;
    struct Case {
        const char *what;
        uint32_t out;
        uint32_t last_page;
    };
    const Case cases[] = {
        {"the whole frame lent", MEM_BASE + OUT_OFF, (MEM_BASE + OUT_OFF + 640 + 8 * 640 * 480) >> 15},
        {"the lent memory ending inside the frame", mem_end - 0x20000, (mem_end >> 15) - 1},
        {"one page lent", TABLES - 0x8000, (TABLES - 0x8000) >> 15},
    };
    ASSERT_NE(nullptr, sim_mem_add(TABLES - 0x100000, 0x100000, "below-tables"));
    uint32_t n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        jpgenc_config_t c = config(JPGENC_FMT_420, 640, 480, 95, ++n);
        c.output_buffer = k.out;
        memset(at(c.buffer_y), 0x80, 640 * 480);
        memset(at(c.buffer_uv), 0x80, 640 * 240);
        encode_one(c);
        ASSERT_EQ(n, g_done.size());
        EXPECT_EQ(0u, g_done.back().status);
        EXPECT_EQ(k.last_page, sim_isp_reg_peek(W8_1_CFG) >> 15);
        EXPECT_TRUE(decode(file_of(c, g_done.back().length).data(), g_done.back().length).ok);
    }
}

// Jobs that pass the checks are encoded with status 0 whatever their
// picture's stride x height: a 32 x 16 grey picture (less than the head
// area) and a 64 x 64 noisy one at quality 100 (about 9.6 KB from 4 KB).
TEST_F(Jpgenc, SmallPicturesAndLargeBitstreamsAreEncoded)
{
    struct Case {
        uint32_t width, height, quality;
        bool noise;
    } cases[] = {{32, 16, 96, false}, {64, 64, 100, true}};
    uint32_t n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        jpgenc_config_t c = config(JPGENC_FMT_420, k.width, k.height, k.quality, ++n);
        uint32_t seed = 3;
        for (uint32_t i = 0; i < c.stride * k.height; i++) {
            seed = seed * 1103515245u + 12345u;
            at(c.buffer_y)[i] = k.noise ? uint8_t(seed >> 16) : 0x80;
            if (i < c.stride * k.height / 2)
                at(c.buffer_uv)[i] = k.noise ? uint8_t(seed >> 8) : 0x80;
        }
        encode_one(c);
        ASSERT_EQ(n, g_done.size());
        EXPECT_EQ(0u, g_done.back().status);
        if (k.noise)
            EXPECT_GT(g_done.back().length, c.stride * k.height);
        Decoded d = decode(file_of(c, g_done.back().length).data(), g_done.back().length);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(k.width, d.width);
        EXPECT_EQ(k.height, d.height);
    }
}

// A bitstream running past the memory lent behind the output buffer is no
// picture: the port stops at the end of that memory, the job fails, no
// header is written, nothing is reported.
TEST_F(Jpgenc, BitstreamRunningPastTheLentMemoryFailsTheJob)
{
    jpgenc_config_t c = config(JPGENC_FMT_420, 640, 480, 100, 41);
    c.output_buffer = MEM_BASE + MEM_SIZE - 0x10000;
    // Noise: every coefficient costs bits at quality 100.
    uint32_t seed = 1;
    auto noise = [&seed](uint8_t *p, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            p[i] = uint8_t(seed >> 16);
        }
    };
    noise(at(c.buffer_y), c.stride * 480);
    noise(at(c.buffer_uv), c.stride * 240);
    memset(at(c.output_buffer), 0, 640);
    encode_one(c);
    ASSERT_EQ(1u, g_done.size());
    EXPECT_EQ(JPGENC_STATUS_OVERFLOW, g_done[0].status);
    EXPECT_EQ(0u, g_done[0].length);
    EXPECT_GT(jreg(0x108), 0x10000u - 640);
    EXPECT_EQ((MEM_BASE + MEM_SIZE) / 0x8000 - 1, sim_isp_reg_peek(W8_1_CFG) >> 15);
    uint32_t first = 0xffffffffu;
    memcpy(&first, at(c.output_buffer), 4);
    EXPECT_EQ(0u, first);
    EXPECT_EQ(1u, count_of(log_text(), " jpeg size["));
}

// An encoder that takes seconds: the thread keeps waiting for it (no bound
// drops the picture), the job then reports its picture with status 0, and
// the next job is encoded normally.
TEST_F(Jpgenc, LateEncoderIsWaitedForAndItsPictureReported)
{
    static jpgenc_config_t c;
    c = config(JPGENC_FMT_420, 128, 64, 95, 21);
    fill_planes(c);
    sim_jpgenc_delay_next(5000000000ull);   // 5 s
    ASSERT_TRUE(in_task([] { ASSERT_EQ(0, jops()->encode(&jpgenc_dev, &c)); }));
    run_ms(4000);
    EXPECT_TRUE(g_done.empty()) << "the thread still waits for the encoder";
    EXPECT_EQ(1u, jreg(0x130));
    EXPECT_TRUE(sim_jpgenc_state().running);
    ASSERT_TRUE(run_until([] { return !g_done.empty(); }, 2000));
    ASSERT_EQ(1u, g_done.size());
    EXPECT_EQ(JPGENC_STATUS_OK, g_done[0].status);
    EXPECT_EQ(21u, g_done[0].arg);
    EXPECT_EQ(sim_jpgenc_state().last_length + 623u, g_done[0].length);
    EXPECT_EQ(0u, jreg(0x130));
    EXPECT_EQ(0u, sim_jpgenc_state().table_clears);
    Decoded d = decode(file_of(c, g_done[0].length).data(), g_done[0].length);
    EXPECT_TRUE(d.ok);
    c.cb_arg = 22;
    encode_one(c);
    ASSERT_EQ(2u, g_done.size());
    EXPECT_EQ(JPGENC_STATUS_OK, g_done[1].status);
    EXPECT_EQ(22u, g_done[1].arg);
    EXPECT_EQ(0u, count_of(log_text(), "os_sem_wait(jpgenc_module->frame_finish)"));
}

// A failed DMA set-up call is logged and the encode still starts, except
// when the router refuses to arm the write port: the encoder is then not
// started on a port left at the previous job's buffer, and the job fails.
// A write format that could not be built leaves the port at this job's
// buffer without a page to fill: the encode runs, nothing lands, and the
// job fails as a bitstream with no room does. Each case follows a normal
// job, so the ports were set up before.
TEST_F(Jpgenc, FailedDmaSetUpIsLoggedAndTheEncodeStillStarts)
{
    struct Case {
        const char *what;
        void (*fail)(cvdr_ops_t *ops);
        const char *logged;
        bool started;
        uint32_t status;
    };
    const Case cases[] = {
        {"write port refused",
         [](cvdr_ops_t *o) { o->set_vp_wr_ready = [](cvdr_dev_t *, uint32_t, const vp_wr_fmt *, uint32_t) { return 3; }; },
         "'cvdr_dev->ops->set_vp_wr_ready(cvdr_dev, W8_1, &cvdr_wr_fmt, buf_addr)' failed", false,
         JPGENC_STATUS_DMA_FAILED},
        {"read port refused",
         [](cvdr_ops_t *o) {
             o->set_nr_rd_config = [](cvdr_dev_t *, uint32_t, uint32_t, uint32_t, uint32_t) { return 3; };
         },
         "'cvdr_dev->ops->set_nr_rd_config(cvdr_dev, 1, allocated_du, access_limiter, 1)' failed", true,
         JPGENC_STATUS_OK},
        {"write format not built (no ISP clock)", [](cvdr_ops_t *) { g_isp_clk = 0; },
         "'cvdr_fmt_desc_vp_wr(DF_D64, EXP_PIX, width, height, buf_addr, g_isp_clk, width * 2, &cvdr_wr_fmt)' failed",
         true, JPGENC_STATUS_OVERFLOW},
    };
    static jpgenc_config_t c;
    c = config(JPGENC_FMT_420, 128, 64, 95);
    fill_planes(c);
    const uint32_t clk = g_isp_clk;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        g_done.clear();
        c.cb_arg = 1;
        encode_one(c);
        ASSERT_EQ(1u, g_done.size());
        ASSERT_EQ(JPGENC_STATUS_OK, g_done[0].status);
        const uint32_t starts = sim_jpgenc_state().starts;
        memset(at(c.output_buffer), 0, 640);
        static cvdr_ops_t failing;
        failing = *g_cvdrs[0].ops;
        k.fail(&failing);
        const cvdr_ops_t *saved = g_cvdrs[0].ops;
        g_cvdrs[0].ops = &failing;
        const size_t lines = count_of(log_text(), k.logged);
        c.cb_arg = 2;
        encode_one(c);
        g_cvdrs[0].ops = saved;
        g_isp_clk = clk;
        ASSERT_EQ(2u, g_done.size());
        EXPECT_EQ(lines + 1u, count_of(log_text(), k.logged));
        EXPECT_EQ(starts + (k.started ? 1u : 0u), sim_jpgenc_state().starts) << "encoder started";
        EXPECT_EQ(k.status, g_done[1].status);
        EXPECT_EQ(2u, g_done[1].arg);
        uint32_t first = 0xffffffffu;
        memcpy(&first, at(c.output_buffer), 4);
        if (k.status == JPGENC_STATUS_OK) {
            EXPECT_EQ(sim_jpgenc_state().last_length + 623u, g_done[1].length);
            EXPECT_TRUE(decode(file_of(c, g_done[1].length).data(), g_done[1].length).ok);
        } else {
            EXPECT_EQ(0u, g_done[1].length);
            EXPECT_EQ(0u, first) << "no header for a failed job";
        }
    }
}

// More jobs than the queue semaphore counts: the one whose post was refused
// is still encoded, and every callback comes in order.
TEST_F(Jpgenc, JobsBeyondTheSemaphoreMaximumAreStillEncoded)
{
    static jpgenc_config_t c;
    c = config(JPGENC_FMT_420, 64, 16, 95);
    fill_planes(c);
    ASSERT_TRUE(in_task([] {
        for (uint32_t i = 0; i < 27; i++) {
            c.cb_arg = i;
            EXPECT_EQ(0, jops()->encode(&jpgenc_dev, &c));
        }
    }));
    ASSERT_TRUE(run_until([] { return g_done.size() == 27; }, 30000));
    for (uint32_t i = 0; i < 27; i++) {
        EXPECT_EQ(i, g_done[i].arg);
        EXPECT_EQ(0u, g_done[i].status);
    }
    EXPECT_EQ(2u, count_of(log_text(), " sem post failed! "));
    EXPECT_EQ(2u, count_of(log_text(), "<jpgenc_encode,"));   // the queuing's post
    EXPECT_EQ(0u, count_of(log_text(), "list is empty"));
}
