// The JPEG encoder model on the board alone: an image whose planes it reads
// as stored (luma, then interleaved Cb/Cr pairs) encodes to the same
// entropy-coded data as the JPEG library gives for the same picture handed
// over as interleaved YCbCr pixels, at sizes whose rows and chroma pairs end
// anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <vector>

#include "sim/board.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/jpgenc.h"

namespace {

constexpr uint32_t MEM = 0x60000000u;
constexpr uint32_t MEM_SIZE = 0x100000u;
constexpr uint32_t Y_AT = MEM, UV_AT = MEM + 0x40000u, OUT_AT = MEM + 0x80000u;
constexpr uint32_t CVDR_RT = 0xE8422000u, W8_1_CFG = 0x01c + 16 * 25, W8_1_FS = 0x020 + 16 * 25;

const int ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

void jreg(uint32_t off, uint32_t v)
{
    sim_bus_write32(SIM_JPGENC_BASE + off, v);
}

// Table `sel` through the data port, two bytes a write.
void program_table(uint32_t sel, const std::vector<uint8_t> &bytes)
{
    jreg(0x40, sel);
    for (size_t i = 0; i < bytes.size(); i += 2)
        jreg(0x3C, uint32_t(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0));
}

std::vector<uint8_t> huff_bytes(const JHUFF_TBL *t)
{
    std::vector<uint8_t> b(t->bits + 1, t->bits + 17);
    size_t n = 0;
    for (int i = 1; i <= 16; i++)
        n += t->bits[i];
    b.insert(b.end(), t->huffval, t->huffval + n);
    return b;
}

// Quantisation tables (zig-zag order) of the two slots the test uses.
std::vector<uint8_t> quant(int slot)
{
    std::vector<uint8_t> q(64);
    for (int k = 0; k < 64; k++)
        q[k] = uint8_t(slot == 0 ? 2 + k / 4 : 3 + k / 3);
    return q;
}

// The entropy-coded data the library makes of the picture given as
// interleaved YCbCr pixels (each pixel with the chroma pair of its 2 x 2
// cell), subsampling it itself; the same tables.
std::vector<uint8_t> library_entropy(const uint8_t *y, const uint8_t *uv, uint32_t stride, uint32_t w, uint32_t h)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &mem, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    c.optimize_coding = FALSE;
    c.write_JFIF_header = FALSE;
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    for (int slot = 0; slot < 2; slot++) {
        c.quant_tbl_ptrs[slot] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&c));
        const std::vector<uint8_t> q = quant(slot);
        for (int k = 0; k < 64; k++)
            c.quant_tbl_ptrs[slot]->quantval[ZIGZAG[k]] = q[k];
    }
    c.comp_info[0].quant_tbl_no = 0;
    c.comp_info[1].quant_tbl_no = 1;
    c.comp_info[2].quant_tbl_no = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (uint32_t r = 0; r < h; r++) {
        for (uint32_t x = 0; x < w; x++) {
            row[3 * x] = y[size_t(r) * stride + x];
            row[3 * x + 1] = uv[size_t(r / 2) * stride + 2 * (x / 2)];
            row[3 * x + 2] = uv[size_t(r / 2) * stride + 2 * (x / 2) + 1];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> entropy;
    for (unsigned long i = 2; i + 3 < len; i++) {
        if (mem[i] == 0xFF && mem[i + 1] == 0xDA) {
            entropy.assign(mem + i + 2 + ((mem[i + 2] << 8) | mem[i + 3]), mem + len);
            break;
        }
    }
    free(mem);
    return entropy;
}

class JpgencModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_board_reset(sim_board_default_config());
        mem = static_cast<uint8_t *>(sim_mem_add(MEM, MEM_SIZE, "jpgenc test"));
        ASSERT_NE(nullptr, mem);
        // The library's standard Huffman tables, as the firmware programs them.
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        c.in_color_space = JCS_YCbCr;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        program_table(0, quant(0));
        program_table(1, quant(1));
        program_table(4, huff_bytes(c.dc_huff_tbl_ptrs[0]));
        program_table(5, huff_bytes(c.ac_huff_tbl_ptrs[0]));
        program_table(6, huff_bytes(c.dc_huff_tbl_ptrs[1]));
        program_table(7, huff_bytes(c.ac_huff_tbl_ptrs[1]));
        jpeg_destroy_compress(&c);
    }

    // One 4:2:0 encode of the planes at Y_AT and UV_AT (stripes of `first`
    // and `second` columns) into `out`, the write port ending with page
    // `last_page`; true when the encoder finished.
    bool encode(uint32_t first, uint32_t second, uint32_t h, uint32_t stride, uint32_t out, uint32_t last_page)
    {
        jreg(0x18, first - 1);
        jreg(0x104, second != 0 ? second - 1 : 0);
        jreg(0x1C, h - 1);
        jreg(0x20, 1);   // 4:2:0
        jreg(0x28, 0);
        jreg(0x2C, 1);
        jreg(0x30, 1);
        jreg(0x94, Y_AT);
        jreg(0x98, UV_AT);
        jreg(0x9C, stride);
        sim_isp_reg_poke(CVDR_RT + W8_1_FS, out);
        sim_isp_reg_poke(CVDR_RT + W8_1_CFG, last_page << 15);
        const uint32_t done = sim_jpgenc_state().done;
        jreg(0x04, 1);
        jreg(0x08, 1);
        sim_advance_by(uint64_t((first + second) * h / 4096 + 1) * SIM_JPGENC_NS_PER_MPIXEL);
        return sim_jpgenc_state().done == done + 1;
    }

    uint8_t *mem = nullptr;
};

}  // namespace

TEST_F(JpgencModel, Yuv420PlanesEncodeAsTheLibraryEncodesTheSamePixelsAtAnySize)
{
    // Widths whose chroma rows are shorter than, a multiple of and longer
    // than sixteen pairs with tails; odd heights.
    const struct {
        uint32_t w, h;
    } sizes[] = {{16, 16}, {50, 18}, {64, 31}, {97, 33}, {130, 66}};
    constexpr uint32_t STRIDE = 144;
    uint32_t seed = 12345;
    for (const auto &sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        uint8_t *y = mem + (Y_AT - MEM), *uv = mem + (UV_AT - MEM);
        for (uint32_t i = 0; i < STRIDE * sz.h; i++) {
            seed = seed * 1664525u + 1013904223u;
            y[i] = uint8_t(seed >> 24);
            uv[i / 2 + (i % 2) * (STRIDE * sz.h / 2)] = uint8_t(seed >> 16);
        }
        ASSERT_TRUE(encode(sz.w, 0, sz.h, STRIDE, OUT_AT, ((MEM + MEM_SIZE) >> 15) - 1));
        const uint32_t len = sim_jpgenc_state().last_length;
        const std::vector<uint8_t> expect = library_entropy(y, uv, STRIDE, sz.w, sz.h);
        ASSERT_FALSE(expect.empty());
        EXPECT_EQ(std::vector<uint8_t>(expect), std::vector<uint8_t>(mem + (OUT_AT - MEM), mem + (OUT_AT - MEM) + len));
    }
    EXPECT_EQ("", sim_reports());
}

// The write port stops at the end of its last 32 KB page: a bitstream
// longer than that leaves the bytes behind the page alone, and the size
// register still counts the whole bitstream.
TEST_F(JpgencModel, BitstreamStopsAtTheWritePortsLastPage)
{
    constexpr uint32_t W = 256, H = 256, STRIDE = 256;
    constexpr uint32_t OUT = MEM + 0xF8000u - 0x100u;   // 256 bytes before the last page's start
    uint8_t *y = mem + (Y_AT - MEM), *uv = mem + (UV_AT - MEM);
    uint32_t seed = 99;
    for (uint32_t i = 0; i < STRIDE * H; i++) {
        seed = seed * 1664525u + 1013904223u;
        y[i] = uint8_t(seed >> 24);
        if (i < STRIDE * H / 2)
            uv[i] = uint8_t(seed >> 16);
    }
    memset(mem + (OUT - MEM), 0xEE, MEM + MEM_SIZE - OUT);
    ASSERT_TRUE(encode(W / 2, W / 2, H, STRIDE, OUT, OUT >> 15));   // the port ends with the page OUT lies in
    EXPECT_GT(sim_jpgenc_state().last_length, 0x100u);
    EXPECT_EQ(sim_jpgenc_state().last_length, sim_isp_reg_peek(0xE8405000u + 0x108));
    EXPECT_NE(0xEEu, mem[OUT - MEM]);
    for (uint32_t a = MEM + 0xF8000u; a < MEM + 0xF8000u + 0x100u; a++)
        EXPECT_EQ(0xEEu, mem[a - MEM]) << std::hex << a;
    EXPECT_EQ("", sim_reports());
}
