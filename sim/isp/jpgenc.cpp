// The JPEG encoder model. The real encoder works on two stripes; the output of
// a baseline encode does not depend on that, so the model encodes the whole
// image at once with the tables the firmware programmed.
#include "sim/isp/jpgenc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <jpeglib.h>
#include <vector>

#include "core/model.h"
#include "isp/cvdr_window.h"
#include "sim/core/clock.h"
#include "sim/core/memory.h"
#include "sim/core/report.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/ispss_ctrl.h"

namespace {

constexpr uint32_t REG_START_0 = 0x04;
constexpr uint32_t REG_START_1 = 0x08;
constexpr uint32_t REG_STRIPE_1 = 0x18;
constexpr uint32_t REG_HEIGHT = 0x1C;
constexpr uint32_t REG_INPUT_FMT = 0x20;
constexpr uint32_t REG_QT_Y = 0x28;
constexpr uint32_t REG_QT_CB = 0x2C;
constexpr uint32_t REG_QT_CR = 0x30;
constexpr uint32_t REG_TABLE_DATA = 0x3C;
constexpr uint32_t REG_TABLE_SEL = 0x40;
constexpr uint32_t REG_ADDR_Y = 0x94;
constexpr uint32_t REG_ADDR_UV = 0x98;
constexpr uint32_t REG_STRIDE = 0x9C;
constexpr uint32_t REG_STRIPE_2 = 0x104;
constexpr uint32_t REG_SIZE = 0x108;
constexpr uint32_t W8_1_CFG = 0x01c + 16 * 25;   // bits 31:15 the port's last 32 KB page
constexpr uint32_t W8_1_FS = 0x020 + 16 * 25;
constexpr uint32_t DEBUG1_SOF_BIT = 1u << 21;
constexpr uint32_t FRPROC0_EOF_BIT = 1u << 23;

// Zig-zag position k to natural (row-major) position, as a decoder maps a DQT.
const int ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const sim_isp_range ranges[] = {{0x04, 0x08}, {0x18, 0x30}, {0x3C, 0x50}, {0x94, 0x9C}, {0x100, 0x120}};
// Non-raster read port 1 and write port 25 (configuration, frame start, line, prefetch).
const sim_isp_range cvdr_ranges[] = {{0x018, 0x018}, {0x1AC, 0x1B8}};

struct State {
    std::vector<uint8_t> tables[8];
    sim_jpgenc_stats st;
    bool hang_next;
    uint64_t delay_next_ns;   // 0: the next start takes its usual time
    std::vector<uint8_t> out;
    uint64_t event;
} s;

uint32_t reg(uint32_t off)
{
    return sim_isp_reg_peek(SIM_JPGENC_BASE + off);
}

uint32_t image_width()
{
    uint32_t second = reg(REG_STRIPE_2) & 0x1FFF;
    return (reg(REG_STRIPE_1) & 0x1FFF) + 1 + (second != 0 ? second + 1 : 0);
}

void set_quant(jpeg_compress_struct *c, int slot_no, uint32_t sel)
{
    JQUANT_TBL *&t = c->quant_tbl_ptrs[slot_no];
    if (t == nullptr) {
        t = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(c));
    }
    const std::vector<uint8_t> &b = s.tables[sel & 7];
    for (int k = 0; k < 64; k++) {
        t->quantval[ZIGZAG[k]] = k < int(b.size()) ? b[k] : 1;
    }
    t->sent_table = FALSE;
}

void set_huff(JHUFF_TBL *t, uint32_t sel)
{
    const std::vector<uint8_t> &b = s.tables[sel];
    std::memset(t->bits, 0, sizeof(t->bits));
    std::memset(t->huffval, 0, sizeof(t->huffval));
    for (size_t i = 0; i < 16 && i < b.size(); i++) {
        t->bits[i + 1] = b[i];
    }
    for (size_t i = 16; i < b.size() && i - 16 < 256; i++) {
        t->huffval[i - 16] = b[i];
    }
    t->sent_table = FALSE;
}

// The interleaved chroma plane's pairs to a plane each: n pairs from src,
// the first byte of each to a, the second to b.
void split_pairs(const uint8_t *src, uint8_t *a, uint8_t *b, uint32_t n)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    uint32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(a + x),
                         _mm_packus_epi16(_mm_and_si128(p0, low), _mm_and_si128(p1, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(b + x),
                         _mm_packus_epi16(_mm_srli_epi16(p0, 8), _mm_srli_epi16(p1, 8)));
    }
    for (; x < n; x++) {
        a[x] = src[2 * x];
        b[x] = src[2 * x + 1];
    }
}

// Encodes the programmed image; false when the planes are not in memory.
bool encode(std::vector<uint8_t> &entropy)
{
    uint32_t width = image_width();
    uint32_t height = (reg(REG_HEIGHT) & 0x1FFF) + 1;
    bool yuv420 = (reg(REG_INPUT_FMT) & 7) == 1;
    uint32_t stride = reg(REG_STRIDE) & 0x7FF0;
    uint32_t y_addr = reg(REG_ADDR_Y) & ~0xFu;
    uint32_t uv_addr = reg(REG_ADDR_UV) & ~0xFu;
    // Each plane ends with its last line, which may be longer than the
    // stride: a luma line of 4:2:0 and a chroma line (Cb/Cr pairs) are a byte
    // a pixel, a packed 4:2:2 line two (read in pixel pairs).
    const uint32_t pairs = (width + 1) / 2;
    const uint32_t y_line = yuv420 ? width : 4 * pairs, uv_line = 2 * pairs;
    const uint8_t *y = static_cast<const uint8_t *>(sim_mem_ptr(y_addr, stride * (height - 1) + y_line));
    const uint8_t *uv =
        yuv420 ? static_cast<const uint8_t *>(sim_mem_ptr(uv_addr, stride * ((height + 1) / 2 - 1) + uv_line))
               : nullptr;
    if (y == nullptr || (yuv420 && uv == nullptr) || stride == 0) {
        sim_report("jpgenc: input planes outside memory (y 0x%08x uv 0x%08x)", y_addr, uv_addr);
        return false;
    }

    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long mem_len = 0;
    jpeg_mem_dest(&c, &mem, &mem_len);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    c.optimize_coding = FALSE;
    c.write_JFIF_header = FALSE;
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = yuv420 ? 2 : 1;
    set_quant(&c, 0, reg(REG_QT_Y) & 3);
    set_quant(&c, 1, reg(REG_QT_CB) & 3);
    set_quant(&c, 2, reg(REG_QT_CR) & 3);
    c.comp_info[0].quant_tbl_no = 0;
    c.comp_info[1].quant_tbl_no = 1;
    c.comp_info[2].quant_tbl_no = 2;
    set_huff(c.dc_huff_tbl_ptrs[0], 4);
    set_huff(c.ac_huff_tbl_ptrs[0], 5);
    set_huff(c.dc_huff_tbl_ptrs[1], 6);
    set_huff(c.ac_huff_tbl_ptrs[1], 7);
    c.raw_data_in = TRUE;
    jpeg_start_compress(&c, TRUE);
    // The planes go to the library as they are stored, one block row of every component at a time; the
    // library's own downsampling would average chroma repeated over the pixels it covers back to the stored
    // samples. Past the image the last column and line repeat, as the library pads its input.
    const uint32_t mcu_rows = uint32_t(c.max_v_samp_factor) * DCTSIZE;
    const uint32_t cols[3] = {c.comp_info[0].width_in_blocks * DCTSIZE, c.comp_info[1].width_in_blocks * DCTSIZE,
                              c.comp_info[2].width_in_blocks * DCTSIZE};
    const uint32_t chroma_w = (width + 1) / 2, chroma_h = yuv420 ? (height + 1) / 2 : height;
    std::vector<uint8_t> planes[3];
    std::vector<JSAMPROW> rows[3];
    for (int ci = 0; ci < 3; ci++) {
        const uint32_t n = uint32_t(c.comp_info[ci].v_samp_factor) * DCTSIZE;
        planes[ci].resize(size_t(cols[ci]) * n);
        rows[ci].resize(n);
        for (uint32_t r = 0; r < n; r++)
            rows[ci][r] = planes[ci].data() + size_t(r) * cols[ci];
    }
    for (uint32_t top = 0; top < height; top += mcu_rows) {
        for (uint32_t r = 0; r < rows[0].size(); r++) {
            const uint32_t line = top + r < height ? top + r : height - 1;
            const uint8_t *src = y + size_t(line) * stride;
            uint8_t *dst = planes[0].data() + size_t(r) * cols[0];
            if (yuv420 && width == cols[0]) {
                // The stored row as it is: the library only reads its input.
                rows[0][r] = const_cast<uint8_t *>(src);
                continue;
            }
            rows[0][r] = dst;
            if (yuv420) {
                std::memcpy(dst, src, width);
            } else {
                for (uint32_t x = 0; x < width; x++)
                    dst[x] = src[x * 2];
            }
            std::memset(dst + width, dst[width - 1], cols[0] - width);
        }
        const uint32_t ctop = yuv420 ? top / 2 : top;
        for (uint32_t r = 0; r < rows[1].size(); r++) {
            const uint32_t line = ctop + r < chroma_h ? ctop + r : chroma_h - 1;
            const uint8_t *src = yuv420 ? uv + size_t(line) * stride : y + size_t(line) * stride + 1;
            uint8_t *cb = rows[1][r], *cr = rows[2][r];
            if (yuv420) {
                split_pairs(src, cb, cr, chroma_w);
            } else {
                for (uint32_t x = 0; x < chroma_w; x++) {
                    cb[x] = src[x * 4];
                    cr[x] = src[x * 4 + 2];
                }
            }
            std::memset(cb + chroma_w, cb[chroma_w - 1], cols[1] - chroma_w);
            std::memset(cr + chroma_w, cr[chroma_w - 1], cols[2] - chroma_w);
        }
        JSAMPARRAY data[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        jpeg_write_raw_data(&c, data, mcu_rows);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);

    // Keep what follows the scan header, through EOI.
    entropy.clear();
    for (unsigned long i = 2; i + 3 < mem_len; i++) {
        if (mem[i] == 0xFF && mem[i + 1] == 0xDA) {
            unsigned long start = i + 2 + ((mem[i + 2] << 8) | mem[i + 3]);
            entropy.assign(mem + start, mem + mem_len);
            break;
        }
    }
    free(mem);
    return !entropy.empty();
}

void finish(void *)
{
    s.event = 0;
    s.st.running = false;
    uint32_t out_addr = sim_isp_reg_peek(SIM_CVDR_RT_BASE + W8_1_FS) & ~0xFu;
    // The write port stops at the end of its last page; the encoder still
    // counts every byte of the bitstream.
    const uint64_t port_end = (uint64_t(sim_isp_reg_peek(SIM_CVDR_RT_BASE + W8_1_CFG) >> 15) + 1) << 15;
    const uint64_t room = port_end > out_addr ? port_end - out_addr : 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(s.out.size(), room));
    uint8_t *dst = static_cast<uint8_t *>(sim_mem_ptr(out_addr, n));
    if (n != 0 && dst == nullptr) {
        sim_report("jpgenc: bitstream of %zu bytes does not fit at 0x%08x", s.out.size(), out_addr);
        return;
    }
    if (n != 0)
        std::memcpy(dst, s.out.data(), n);
    sim_isp_reg_poke(SIM_JPGENC_BASE + REG_SIZE, uint32_t(s.out.size()));
    s.st.done++;
    s.st.last_length = uint32_t(s.out.size());
    s.st.last_out_addr = out_addr;
    sim_isp_irq_raise(SIM_ISP_IRQ_FRPROC0, FRPROC0_EOF_BIT);
}

void start()
{
    s.st.starts++;
    sim_isp_irq_raise(SIM_ISP_IRQ_DEBUG1, DEBUG1_SOF_BIT);
    if (s.hang_next) {
        s.hang_next = false;
        s.st.running = true;
        return;
    }
    if (!encode(s.out)) {
        return;
    }
    s.st.running = true;
    uint64_t pixels = uint64_t((reg(REG_HEIGHT) & 0x1FFF) + 1) * image_width();
    uint64_t ns = SIM_JPGENC_NS_PER_MPIXEL * pixels / 1000000 + 1000;
    if (s.delay_next_ns != 0) {
        ns = s.delay_next_ns;
        s.delay_next_ns = 0;
    }
    s.event = sim_event_after(ns, finish, nullptr);
}

void on_write(void *, uint32_t offset, uint32_t value)
{
    switch (offset) {
    case REG_TABLE_DATA: {
        std::vector<uint8_t> &t = s.tables[reg(REG_TABLE_SEL) & 7];
        t.push_back(uint8_t(value >> 8));
        t.push_back(uint8_t(value));
        break;
    }
    case REG_TABLE_SEL:
        s.tables[value & 7].clear();
        break;
    case REG_START_1:
        if ((value & 1) && (reg(REG_START_0) & 1)) {
            sim_isp_reg_poke(SIM_JPGENC_BASE + REG_START_0, reg(REG_START_0) & ~1u);
            sim_isp_reg_poke(SIM_JPGENC_BASE + REG_START_1, value & ~1u);
            start();
        }
        break;
    default:
        break;
    }
}

void on_reset_word(void *, uint32_t offset, uint32_t value)
{
    if (offset == 0x60 && (value & (1u << 3))) {
        for (auto &t : s.tables) {
            t.clear();
        }
        if (s.event != 0) {
            sim_event_cancel(s.event);
            s.event = 0;
        }
        s.st.running = false;
        s.st.table_clears++;
    }
}

const sim_isp_block_hooks hooks = {on_write, nullptr};

void reset()
{
    for (auto &t : s.tables) {
        t.clear();
    }
    s.st = sim_jpgenc_stats{};
    s.hang_next = false;
    s.delay_next_ns = 0;
    s.out.clear();
    s.event = 0;
    sim_isp_block_add("ISP_JPGENC", SIM_JPGENC_BASE, 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]), &hooks,
                      nullptr);
    sim_cvdr_rt_add_ranges(cvdr_ranges, sizeof(cvdr_ranges) / sizeof(cvdr_ranges[0]));
    sim_ispss_ctrl_add_write_hook(on_reset_word, nullptr);
}

}  // namespace

SIM_MODEL(jpgenc, SIM_ORDER_ISP + 72, reset);

sim_jpgenc_stats sim_jpgenc_state()
{
    return s.st;
}

const uint8_t *sim_jpgenc_table(uint32_t sel, uint32_t *len)
{
    const std::vector<uint8_t> &t = s.tables[sel & 7];
    if (len != nullptr) {
        *len = uint32_t(t.size());
    }
    return t.data();
}

void sim_jpgenc_hang_next(bool on)
{
    s.hang_next = on;
}

void sim_jpgenc_delay_next(uint64_t ns)
{
    s.delay_next_ns = ns;
}
