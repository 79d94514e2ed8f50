// JPEG encoder: tables, validation, the job queue, the worker thread and the
// header the firmware writes in front of the encoder's bitstream.
#include "drivers/jpgenc.h"
#include "platform/isp_log.h"

#include <cstddef>
#include <cstring>

#include "drivers/cvdr_port_cfg.h"
#include "drivers/drivers_memmap.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/isr_manager.h"
#include "platform/ispmmu.h"
#include "platform/plat_support.h"
#include "rtos/arch/hw_io.h"

#define EXP_PIX 1u   // the write port expands pixels

#define JPG_TAG "JPGENC_DRV"

#define JPG_START_0 0x04u
#define JPG_START_1 0x08u
#define JPG_STRIPE_1 0x18u
#define JPG_HEIGHT 0x1Cu
#define JPG_INPUT_FMT 0x20u
#define JPG_TABLE_CTRL 0x24u
#define JPG_QT_Y 0x28u
#define JPG_QT_CB 0x2Cu
#define JPG_QT_CR 0x30u
#define JPG_TABLE_DATA 0x3Cu
#define JPG_TABLE_SEL 0x40u
#define JPG_AC_LUMA_LEN 0x44u
#define JPG_DC_LUMA_LEN 0x48u
#define JPG_AC_CHROMA_LEN 0x4Cu
#define JPG_DC_CHROMA_LEN 0x50u
#define JPG_ADDR_Y 0x94u
#define JPG_ADDR_UV 0x98u
#define JPG_STRIDE 0x9Cu
#define JPG_FIXED_100 0x100u
#define JPG_STRIPE_2 0x104u
#define JPG_SIZE 0x108u
#define JPG_FIXED_10C 0x10Cu
#define JPG_UV_MODE 0x120u
#define JPG_BUSY 0x130u

#define JPG_SEL_QT_LUMA 0u
#define JPG_SEL_QT_CHROMA 1u
#define JPG_SEL_QT_SCALED_LUMA 2u
#define JPG_SEL_QT_SCALED_CHROMA 3u
#define JPG_SEL_DC_LUMA 4u
#define JPG_SEL_AC_LUMA 5u
#define JPG_SEL_DC_CHROMA 6u
#define JPG_SEL_AC_CHROMA 7u

#define JPG_RESET_REG (ISP_ISPSS_CTRL_BASE + 0x60u)
#define JPG_RESET_BIT (1u << 3)

#define W8_1 25u
#define JPG_NR_RD_PORT 1u
#define JPG_CVDR_SPEED 25u

#define JPG_THREAD_PRIO 3u
#define JPG_THREAD_STACK 0x10000u
#define JPG_LIST_SEM_MAX 24u
#define JPG_DEFAULT_QUALITY 95u
#define JPG_MAX_DIM 8192u
#define JPG_PAGE_SHIFT 15u   // the write port's last page counts 32 KB pages

jpgenc_module_t *jpgenc_module;

// ---- tables -----------------------------------------------------------------------------

// DC and AC Huffman tables: 16 code counts then the values.
static const uint8_t s_dc_luma[28] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static const uint8_t s_dc_chroma[28] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                                        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static const uint8_t s_ac_luma[178] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};
static const uint8_t s_ac_chroma[178] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};

// Base quantisation tables, in the order they go to the encoder and the header.
static const uint8_t s_base_luma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
static const uint8_t s_base_chroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};
// The built-in tables of quality 0.
static const uint8_t s_builtin_luma[64] = {
    6,  4,  4,  4,  5,  4,  6,  5,  5,  6,  9,  6,  5,  6,  9,  11, 8,  6,  6,  8,  11, 12,
    10, 10, 11, 10, 10, 12, 16, 12, 12, 12, 12, 12, 12, 16, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};
static const uint8_t s_builtin_chroma[64] = {
    7,  7,  7,  13, 12, 13, 24, 16, 16, 24, 20, 14, 14, 14, 20, 20, 14, 14, 14, 14, 20, 17,
    12, 12, 12, 12, 12, 17, 17, 12, 12, 12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};

static uint32_t jpgenc_scale(uint32_t quality)
{
    return quality < 50u ? 5000u / quality : 200u - 2u * quality;
}

static void jpgenc_scaled_table(uint8_t *out, const uint8_t *base, uint32_t quality)
{
    uint32_t scale = jpgenc_scale(quality);
    for (uint32_t i = 0; i < 64u; i++) {
        uint32_t v = ((uint32_t)base[i] * scale + 50u) / 100u;
        out[i] = (uint8_t)(v < 1u ? 1u : (v > 255u ? 255u : v));
    }
}

// ---- registers --------------------------------------------------------------------------

static void jpg_write(uint32_t off, uint32_t v)
{
    hw_reg_write32(ISP_JPGENC_BASE + off, v);
}

static void jpg_rmw(uint32_t off, uint32_t mask, uint32_t v)
{
    (void)hw_reg_rmw32(ISP_JPGENC_BASE + off, mask, v & mask);
}

// Two table bytes per write, the first in bits 15:8.
static void jpgenc_write_bytes(const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; i + 1u < n; i += 2u) {
        jpg_write(JPG_TABLE_DATA, ((uint32_t)b[i] << 8) | b[i + 1u]);
    }
}

static void jpgenc_program_tables(uint32_t quality)
{
    struct huff_row {
        uint32_t sel;
        uint32_t len_reg;
        const uint8_t *table;
        uint32_t len;
    };
    static const huff_row rows[4] = {
        {JPG_SEL_DC_LUMA, JPG_DC_LUMA_LEN, s_dc_luma, sizeof(s_dc_luma)},
        {JPG_SEL_AC_LUMA, JPG_AC_LUMA_LEN, s_ac_luma, sizeof(s_ac_luma)},
        {JPG_SEL_DC_CHROMA, JPG_DC_CHROMA_LEN, s_dc_chroma, sizeof(s_dc_chroma)},
        {JPG_SEL_AC_CHROMA, JPG_AC_CHROMA_LEN, s_ac_chroma, sizeof(s_ac_chroma)},
    };
    for (const huff_row &r : rows) {
        jpg_write(r.len_reg, r.len);
        jpg_write(JPG_TABLE_SEL, r.sel);
        jpgenc_write_bytes(r.table, r.len);
    }
    jpg_write(JPG_TABLE_SEL, JPG_SEL_QT_LUMA);
    jpgenc_write_bytes(s_builtin_luma, 64);
    jpg_write(JPG_TABLE_SEL, JPG_SEL_QT_CHROMA);
    jpgenc_write_bytes(s_builtin_chroma, 64);

    uint8_t scaled[64];
    jpgenc_scaled_table(scaled, s_base_luma, quality);
    jpg_rmw(JPG_TABLE_SEL, 0xFu, JPG_SEL_QT_SCALED_LUMA);
    jpgenc_write_bytes(scaled, 64);
    jpgenc_scaled_table(scaled, s_base_chroma, quality);
    jpg_rmw(JPG_TABLE_SEL, 0xFu, JPG_SEL_QT_SCALED_CHROMA);
    jpgenc_write_bytes(scaled, 64);

    jpg_write(JPG_FIXED_10C, 0x975u);
    jpg_write(JPG_FIXED_10C + 0x4u, 0x18171615u);
    jpg_write(JPG_FIXED_10C + 0x8u, 0x1C1B1A19u);
    jpg_write(JPG_FIXED_10C + 0xCu, 0x21201F1Eu);
    jpg_write(JPG_FIXED_10C + 0x10u, 0x1D22u);
    jpg_write(JPG_TABLE_CTRL, 0);
    jpg_write(JPG_FIXED_100, 5u);
}

static void jpgenc_reset(void)
{
    (void)hw_reg_rmw32(JPG_RESET_REG, 0, JPG_RESET_BIT);
    os_cpu_udelay(1);
    (void)hw_reg_rmw32(JPG_RESET_REG, JPG_RESET_BIT, 0);
}

// ---- header -----------------------------------------------------------------------------

static uint8_t *put_bytes(uint8_t *p, const uint8_t *b, uint32_t n)
{
    memcpy(p, b, n);
    return p + n;
}

void jpgenc_build_header(uint8_t *out, const jpgenc_config_t *config)
{
    static const uint8_t soi_app0[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                         0x00, 0x01, 0x01, 0x01, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00};
    static const uint8_t dqt0[5] = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    static const uint8_t dqt1[5] = {0xFF, 0xDB, 0x00, 0x43, 0x01};
    static const uint8_t dht_dc0[5] = {0xFF, 0xC4, 0x00, 0x1F, 0x00};
    static const uint8_t dht_ac0[5] = {0xFF, 0xC4, 0x00, 0xB5, 0x10};
    static const uint8_t dht_dc1[5] = {0xFF, 0xC4, 0x00, 0x1F, 0x01};
    static const uint8_t dht_ac1[5] = {0xFF, 0xC4, 0x00, 0xB5, 0x11};
    static const uint8_t sos[14] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};

    uint8_t luma[64];
    uint8_t chroma[64];
    if (config->quality == 0u) {
        memcpy(luma, s_builtin_luma, 64);
        memcpy(chroma, s_builtin_chroma, 64);
    } else {
        jpgenc_scaled_table(luma, s_base_luma, config->quality);
        jpgenc_scaled_table(chroma, s_base_chroma, config->quality);
    }
    uint32_t order = config->format & 0xFu;
    bool yuv420 = (config->format >> 4) == 1u;
    const uint8_t sof[19] = {
        0xFF, 0xC0, 0x00, 0x11, 0x08,
        (uint8_t)(config->height >> 8), (uint8_t)config->height,
        (uint8_t)(config->width >> 8), (uint8_t)config->width,
        0x03,
        0x01, (uint8_t)(yuv420 ? 0x22 : 0x21), 0x00,
        (uint8_t)(2u + order), 0x11, 0x01,
        (uint8_t)(3u - order), 0x11, 0x01,
    };

    uint8_t *p = out;
    p = put_bytes(p, soi_app0, sizeof(soi_app0));
    p = put_bytes(p, dqt0, sizeof(dqt0));
    p = put_bytes(p, luma, 64);
    p = put_bytes(p, dqt1, sizeof(dqt1));
    p = put_bytes(p, chroma, 64);
    p = put_bytes(p, sof, sizeof(sof));
    p = put_bytes(p, dht_dc0, sizeof(dht_dc0));
    p = put_bytes(p, s_dc_luma, sizeof(s_dc_luma));
    p = put_bytes(p, dht_ac0, sizeof(dht_ac0));
    p = put_bytes(p, s_ac_luma, sizeof(s_ac_luma));
    p = put_bytes(p, dht_dc1, sizeof(dht_dc1));
    p = put_bytes(p, s_dc_chroma, sizeof(s_dc_chroma));
    p = put_bytes(p, dht_ac1, sizeof(dht_ac1));
    p = put_bytes(p, s_ac_chroma, sizeof(s_ac_chroma));
    (void)put_bytes(p, sos, sizeof(sos));
}

static void jpgenc_add_header(const jpgenc_config_t *config)
{
    uint8_t *buf = static_cast<uint8_t *>(hw_phys_to_virt(config->output_buffer));
    if (os_cache_inv(buf, JPGENC_HEAD_SIZE, 1) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_cache_inv((void*)jpgenc_addr, JPGENC_HEAD_SIZE, 1)");
    }
    const uint32_t offset = JPGENC_HEADER_OFFSET;
    memcpy(buf, &offset, sizeof(offset));
    jpgenc_build_header(buf + JPGENC_HEADER_OFFSET, config);
    if (os_cache_flush(buf, JPGENC_HEAD_SIZE, 1) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_cache_flush((void*)config->output_buffer,JPGENC_HEAD_SIZE, 1)");
    }
}

// ---- validation -------------------------------------------------------------------------

// End (one past the last byte) of the memory the application processor
// lent that holds `addr`: the longest run from `addr` it lends, found by
// halving; `addr` itself when it lends none there.
static uint64_t jpgenc_lent_end(uint32_t addr)
{
    uint64_t lo = 0;
    uint64_t hi = 0x100000000ull - addr;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo + 1u) / 2u;
        if (ispmmu_ap_buf_map(addr, (uint32_t)mid) != nullptr) {
            lo = mid;
        } else {
            hi = mid - 1u;
        }
    }
    return (uint64_t)addr + lo;
}

// The output buffer's size is not part of a job: its writes are bounded by
// the end of the lent memory that holds it. The processor writes the head
// area, which must be lent; the write port may fill its last page to the
// page's end, so the last page it is given is the last one that lies wholly
// in that memory, and it must reach behind the head area. False when
// neither holds.
static bool jpgenc_page_bound(const jpgenc_config_t *config, uint32_t *page)
{
    const uint64_t fs = (uint64_t)config->output_buffer + JPGENC_HEAD_SIZE;
    const uint64_t end = jpgenc_lent_end(config->output_buffer);
    const uint64_t pages = end >> JPG_PAGE_SHIFT;
    if (end < fs || pages == 0u || pages - 1u < (fs >> JPG_PAGE_SHIFT)) {
        return false;
    }
    *page = (uint32_t)(pages - 1u);
    return true;
}

static int check_config(jpgenc_config_t *config)
{
    if (config == nullptr) {
        ISP_LOGE(JPG_TAG, " config is null! \n");
        return -1;
    }
    bool yuv420 = (config->format >> 4) == 1u;
    if ((config->width & 1u) != 0u || config->width > JPG_MAX_DIM) {
        ISP_LOGE(JPG_TAG, " width[%d] is invalid! \n", (int)config->width);
        return -1;
    }
    if (config->height == 0u || config->height > JPG_MAX_DIM) {
        ISP_LOGE(JPG_TAG, " height[%d] is invalid! \n", (int)config->height);
        return -1;
    }
    uint32_t stride_max = yuv420 ? 512u : 1024u;
    if (config->stride == 0u || (config->stride & 0xFu) != 0u || config->stride / 16u > stride_max) {
        ISP_LOGE(JPG_TAG, " stride[%d] is invalid! \n", (int)config->stride);
        return -1;
    }
    // No line at all: the stripe field (width - 1) would wrap to 8192
    // pixels, read far past the planes the checks below cover.
    if (config->width == 0u) {
        ISP_LOGE(JPG_TAG, " width[%d] is invalid! \n", (int)config->width);
        return -1;
    }
    if (config->buffer_y == 0u || (config->buffer_y & 0xFu) != 0u) {
        ISP_LOGE(JPG_TAG, " input buffer y[0x%x] is invalid! \n", config->buffer_y);
        return -1;
    }
    if (yuv420) {
        if (config->buffer_uv == 0u || (config->buffer_uv & 0xFu) != 0u) {
            ISP_LOGE(JPG_TAG, " input buffer uv[0x%x] is invalid! \n", config->buffer_uv);
            return -1;
        }
        if (config->buffer_uv - config->buffer_y < config->stride * 128u) {
            ISP_LOGE(JPG_TAG, " buffer format is invalid! \n");
            return -1;
        }
    }
    if ((config->stride & 0x7Fu) != 0u) {
        ISP_LOGD(JPG_TAG, " stride[%d] need same as odd 128\n", (int)config->stride);
    }
    if (config->quality > 100u) {
        ISP_LOGE(JPG_TAG, " quality[%d] is invalid, adjust to 100\n", (int)config->quality);
        config->quality = 100u;
    }
    // Every address of the job is memory the application processor lent:
    // the planes the encoder reads, the output buffer whose head area the
    // processor writes and whose rest the write port fills. The output
    // buffer must also start on 16 bytes: the router refuses to arm its
    // write port otherwise, and the encoder would write its bitstream into
    // the frame the port still holds from the previous job.
    uint32_t page = 0;
    if ((config->output_buffer & 0xFu) != 0u || !jpgenc_page_bound(config, &page)) {
        ISP_LOGE(JPG_TAG, " output buffer[0x%x] is invalid! \n", config->output_buffer);
        return -1;
    }
    // What the encoder reads: up to the end of each plane's last line.
    const uint64_t line = jpgenc_line_bytes(config->format, config->width);
    const uint32_t plane = (uint32_t)jpgenc_plane_bytes(config->stride, config->height, line);
    const uint32_t chroma =
        (uint32_t)jpgenc_plane_bytes(config->stride, jpgenc_chroma_lines(config->height), config->width);
    if (ispmmu_ap_buf_map(config->buffer_y, plane) == nullptr ||
        (yuv420 && ispmmu_ap_buf_map(config->buffer_uv, chroma) == nullptr)) {
        ISP_LOGE(JPG_TAG, " input buffer is outside memory! \n");
        return -1;
    }
    return 0;
}

// ---- jobs -------------------------------------------------------------------------------

static void jpgenc_append(jpgenc_module_t *m, jpgenc_job_t *job)
{
    job->next = nullptr;
    if (m->tail == nullptr) {
        m->head = job;
    } else {
        m->tail->next = job;
    }
    m->tail = job;
}

static jpgenc_job_t *jpgenc_take(jpgenc_module_t *m)
{
    jpgenc_job_t *job = m->head;
    if (job != nullptr) {
        m->head = job->next;
        if (m->head == nullptr) {
            m->tail = nullptr;
        }
    }
    return job;
}

// A job that is on the list but whose post was refused still has to wake
// the thread once; it is counted and taken without a post.
// Its line is the queuing's or the termination's (`func`).
static void jpgenc_post_job(const char *func, jpgenc_module_t *m)
{
    if (os_sem_post(m->list_sem) != 0) {
        ISP_LOGE_AT(JPG_TAG, func, " sem post failed! \n");
        (void)os_mutex_lock(m->mutex);
        m->unposted++;
        (void)os_mutex_unlock(m->mutex);
    }
}

int jpgenc_encode(jpg_dev_t *dev, const jpgenc_config_t *config)
{
    (void)dev;
    jpgenc_module_t *m = jpgenc_module;
    if (m == nullptr || m->terminated != 0u) {
        ISP_LOGE(JPG_TAG, " jpgenc module is terminated! \n");
        return -1;
    }
    jpgenc_config_t copy;
    if (config != nullptr) {
        copy = *config;
    }
    if (check_config(config != nullptr ? &copy : nullptr) != 0) {
        ISP_LOGE(JPG_TAG, " config is invalid,jpgenc encode failed! \n");
        return -1;
    }
    jpgenc_job_t *job = static_cast<jpgenc_job_t *>(os_malloc(sizeof(jpgenc_job_t)));
    if (job == nullptr) {
        ISP_LOGE(JPG_TAG, " create handle failed! \n");
        return -1;
    }
    job->kind = JPGENC_JOB_ENCODE;
    job->config = copy;
    if (os_mutex_lock(m->mutex) != 0) {
        ISP_LOGE(JPG_TAG, " lock mutex failed! \n");
        (void)os_free(job);
        return -1;
    }
    jpgenc_append(m, job);
    if (os_mutex_unlock(m->mutex) != 0) {
        ISP_LOGE(JPG_TAG, "os_mutex_unlock mutex fail!\n");
    }
    jpgenc_post_job(__func__, m);
    return 0;
}

// Bytes the bitstream may take: from behind the head area to the end of the
// port's last page (which lies in lent memory); none when that page ends
// before the bitstream's start.
static uint64_t jpgenc_room(const jpgenc_config_t *config, uint32_t last_page)
{
    const uint64_t fs = (uint64_t)config->output_buffer + JPGENC_HEAD_SIZE;
    const uint64_t end = ((uint64_t)last_page + 1u) << JPG_PAGE_SHIFT;
    return end > fs ? end - fs : 0u;
}

// Arms the ports; a failed call is logged and the set-up goes on. False when
// the write port was not armed for this job's buffer; *room is what the
// bitstream may take.
static bool jpgenc_do_cvdr_config(jpgenc_module_t *m, const jpgenc_config_t *config, uint64_t *room)
{
    cvdr_dev_t *cvdr_dev = m->cvdr_dev;
    uint32_t buf_addr = config->output_buffer + JPGENC_HEAD_SIZE;
    uint32_t width = config->width;
    uint32_t height = config->height;
    vp_wr_fmt cvdr_wr_fmt = {};
    uint8_t access_limiter = 0;
    uint8_t allocated_du = 0;
    *room = 0u;
    // Without a format the port gets no page to fill: the room check below
    // then fails the job instead of reporting the buffer's old bytes.
    if (cvdr_fmt_desc_vp_wr(DF_D64, EXP_PIX, width, height, buf_addr, g_isp_clk, width * 2u, &cvdr_wr_fmt) != 0) {
        ISP_LOG_FAILED(JPG_TAG,
                       "cvdr_fmt_desc_vp_wr(DF_D64, EXP_PIX, width, height, buf_addr, g_isp_clk, width * 2, &cvdr_wr_fmt)");
    }
    // The port's frame is the worst case of eight bytes a pixel; where the
    // lent memory ends before it, the port stops there instead. A buffer no
    // longer lent leaves the port no page of its own.
    uint32_t page = 0;
    bool armed = jpgenc_page_bound(config, &page);
    if (cvdr_wr_fmt.last_page > page) {
        cvdr_wr_fmt.last_page = page;
    }
    if (cvdr_dev->ops->set_vp_wr_ready(cvdr_dev, W8_1, &cvdr_wr_fmt, buf_addr) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "cvdr_dev->ops->set_vp_wr_ready(cvdr_dev, W8_1, &cvdr_wr_fmt, buf_addr)");
        armed = false;
    }
    if (armed) {
        *room = jpgenc_room(config, cvdr_wr_fmt.last_page);
    }
    if (cvdr_fmt_desc_jpeg(JPG_CVDR_SPEED, &access_limiter, &allocated_du) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "cvdr_fmt_desc_jpeg(25, &access_limiter, &allocated_du)");
    }
    if (cvdr_dev->ops->set_nr_rd_config(cvdr_dev, JPG_NR_RD_PORT, allocated_du, access_limiter, 1) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "cvdr_dev->ops->set_nr_rd_config(cvdr_dev, 1, allocated_du, access_limiter, 1)");
    }
    return armed;
}

static void jpgenc_start(const jpgenc_config_t *config)
{
    bool yuv420 = (config->format >> 4) == 1u;
    uint32_t width = config->width;
    uint32_t first = width;
    uint32_t second = 0;
    if (width > 63u) {
        first = (width / 2u) & ~0xFu;
        second = width - first;
    }
    jpg_rmw(JPG_INPUT_FMT, 0x7u, yuv420 ? 1u : 0u);
    jpg_rmw(JPG_STRIPE_1, 0x1FFFu, first - 1u);
    jpg_rmw(JPG_HEIGHT, 0x1FFFu, config->height - 1u);
    jpg_rmw(JPG_STRIPE_2, 0x1FFFu, second != 0u ? second - 1u : 0u);
    uint32_t slot_y = config->quality == 0u ? 0u : 2u;
    uint32_t slot_c = config->quality == 0u ? 1u : 3u;
    jpg_rmw(JPG_QT_Y, 0x3u, slot_y);
    jpg_rmw(JPG_QT_CB, 0x3u, slot_c);
    jpg_rmw(JPG_QT_CR, 0x3u, slot_c);
    jpg_rmw(JPG_ADDR_Y, 0xFFFFFFF0u, config->buffer_y);
    if (yuv420) {
        jpg_rmw(JPG_ADDR_UV, 0xFFFFFFF0u, config->buffer_uv);
        jpg_rmw(JPG_UV_MODE, 0xFu, 4u);
    } else {
        jpg_rmw(JPG_UV_MODE, 0xFu, 0u);
    }
    jpg_rmw(JPG_STRIDE, 0x7FF0u, config->stride & 0x7FF0u);
    jpg_rmw(JPG_START_0, 1u, 1u);
    jpg_rmw(JPG_START_1, 1u, 1u);
}

// One encode job of the worker thread; its lines carry the thread's name
// `func`.
static void jpgenc_run_job(const char *func, jpgenc_module_t *m, const jpgenc_config_t *config)
{
    if (config->quality != 0u && config->quality != m->cur_quality) {
        m->cur_quality = config->quality;
        jpgenc_reset();
        jpgenc_program_tables(config->quality);
    }
    jpg_write(JPG_BUSY, 1u);
    uint64_t room = 0;
    bool armed = jpgenc_do_cvdr_config(m, config, &room);
    uint32_t status = JPGENC_STATUS_OK;
    uint32_t size = 0;
    if (!armed) {
        // Started on a port that was not armed for this job, the encoder
        // would write the bitstream into the previous job's buffer.
        status = JPGENC_STATUS_DMA_FAILED;
    } else {
        jpgenc_start(config);
        // However long the encoder takes, its picture is waited for.
        uint32_t ret = os_sem_wait(m->frame_finish);
        if (ret != 0u) {
            ISP_LOG_FAILED_AT(JPG_TAG, func, "os_sem_wait(jpgenc_module->frame_finish)");
            // A wait the kernel refused saw no completion: the size register
            // holds no picture of this job, so it is not reported as encoded.
            // The reset also drops the tables: program them again for the next job.
            jpgenc_reset();
            jpgenc_program_tables(m->cur_quality);
            // A completion that comes after the reset belongs to no job.
            (void)os_sem_try_wait(m->frame_finish);
            status = JPGENC_STATUS_WAIT_FAILED;
        } else {
            size = hw_reg_read32(ISP_JPGENC_BASE + JPG_SIZE);
            if (size > room) {
                // The port stopped at the end of the lent memory: what is
                // there is no picture.
                ISP_LOGE_AT(JPG_TAG, func,
                            " jpeg size[%u] exceeds the %u bytes lent behind the output buffer[0x%x]! \n", size,
                            (uint32_t)room, config->output_buffer);
                status = JPGENC_STATUS_OVERFLOW;
                size = 0;
            }
        }
    }
    jpg_write(JPG_BUSY, 0u);
    if (status == JPGENC_STATUS_OK) {
        jpgenc_add_header(config);
    }
    if (config->callback != nullptr) {
        config->callback(status == JPGENC_STATUS_OK ? size + JPGENC_HEADER_LEN : 0u, status, config->cb_arg);
    }
}

static int jpgenc_thread_func(void *arg)
{
    (void)arg;
    jpgenc_module_t *m = jpgenc_module;
    bool posted_for = false;
    (void)os_mutex_lock(m->mutex);
    if (m->unposted > 0u) {
        m->unposted--;
        posted_for = true;
    }
    (void)os_mutex_unlock(m->mutex);
    if (!posted_for && os_sem_wait(m->list_sem) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_sem_wait(jpgenc_module->list_sem)");
        return 0;
    }
    (void)os_mutex_lock(m->mutex);
    jpgenc_job_t *job = jpgenc_take(m);
    if (job == nullptr) {
        ISP_LOGE(JPG_TAG, " list_sem has been post,but list is empty\n");
        (void)os_mutex_unlock(m->mutex);
        return 0;
    }
    (void)os_mutex_unlock(m->mutex);
    if (job->kind == JPGENC_JOB_TERMINATE) {
        (void)os_free(job);
        return 1;
    }
    jpgenc_run_job(__func__, m, &job->config);
    if (os_free(job) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_free(handle)");
    }
    return 0;
}

// ---- completion -------------------------------------------------------------------------

// Slot 1 stays registered after termination; a late interrupt finds no module.
static int frame_fininsh_func(void *arg)
{
    (void)arg;
    jpgenc_module_t *m = jpgenc_module;
    if (m == nullptr || m->frame_finish == nullptr) {
        return -1;
    }
    if (os_sem_post(m->frame_finish) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_sem_post(jpgenc_module->frame_finish)");
    }
    return 0;
}

// ---- init and terminate -----------------------------------------------------------------

static void jpgenc_free_module(jpgenc_module_t *m)
{
    if (m->cvdr_dev != nullptr) {
        cvdr_dev_put(m->cvdr_dev);
    }
    if (m->list_sem != nullptr) {
        (void)os_sem_destroy(m->list_sem);
    }
    if (m->mutex != nullptr) {
        (void)os_mutex_destroy(m->mutex);
    }
    if (m->frame_finish != nullptr) {
        (void)os_sem_destroy(m->frame_finish);
    }
    (void)os_free(m);
}

int jpgenc_init(jpg_dev_t *dev)
{
    (void)dev;
    if (jpgenc_module != nullptr) {
        ISP_LOGD(JPG_TAG, "jpgenc has been inited!\n");
        return 0;
    }
    jpgenc_module_t *m = static_cast<jpgenc_module_t *>(os_malloc(sizeof(jpgenc_module_t)));
    if (m == nullptr) {
        ISP_LOGE(JPG_TAG, "no mem , init failed ! \n");
        return -1;
    }
    memset(m, 0, sizeof(*m));
    const os_sem_attr_t finish_attr = {.init_count = 0, .max_count = 1};
    uint32_t ret = os_sem_create(&m->frame_finish, &finish_attr);
    if (ret != 0u) {
        ISP_LOGE(JPG_TAG, "create thread_finish failed!\n");
        m->frame_finish = nullptr;
        jpgenc_free_module(m);
        return (int)ret;
    }
    ret = os_mutex_init(&m->mutex);
    if (ret != 0u) {
        ISP_LOGE(JPG_TAG, "init mutex failed!\n");
        m->mutex = nullptr;
        jpgenc_free_module(m);
        return (int)ret;
    }
    const os_sem_attr_t list_attr = {.init_count = 0, .max_count = JPG_LIST_SEM_MAX};
    ret = os_sem_create(&m->list_sem, &list_attr);
    if (ret != 0u) {
        ISP_LOGE(JPG_TAG, "create list_sem failed!\n");
        m->list_sem = nullptr;
        jpgenc_free_module(m);
        return (int)ret;
    }
    m->reg_base = ISP_JPGENC_BASE;
    m->terminated = 0;
    m->cur_quality = JPG_DEFAULT_QUALITY;
    m->head = nullptr;
    m->tail = nullptr;

    cvdr_dev_t *cvdr = cvdr_dev_query(ISP_CVDR_RT);
    if (cvdr == nullptr || cvdr_dev_get(cvdr) != 0) {
        ISP_LOGE(JPG_TAG, "cvdr dev get failed!\n");
        jpgenc_free_module(m);
        return -1;
    }
    m->cvdr_dev = cvdr;
    jpgenc_program_tables(m->cur_quality);

    const isr_extint_cfg irq = {.id = ISR_EXTINT_JPGENC_EOF, .handler = frame_fininsh_func, .arg = nullptr};
    if (isr_manager_extInt_register(&irq) != 0) {
        ISP_LOGE(JPG_TAG, "irq init failed!\n");
        jpgenc_free_module(m);
        return -1;
    }
    jpgenc_module = m;
    const os_thread_attr_t attr = {
        .name = "jpgenc_thread",
        .priority = JPG_THREAD_PRIO,
        .suspend = 0,
        .loop = jpgenc_thread_func,
        .arg = nullptr,
        .stack_size = JPG_THREAD_STACK,
    };
    ret = os_thread_create(&m->thread, &attr);
    if (ret != 0u) {
        ISP_LOGE(JPG_TAG, "create thread failed!\n");
        jpgenc_module = nullptr;
        jpgenc_free_module(m);
        return (int)ret;
    }
    return 0;
}

int jpgenc_terminate(void)
{
    jpgenc_module_t *m = jpgenc_module;
    if (m == nullptr) {
        ISP_LOGE(JPG_TAG, "jpgenc is not inited!\n");
        return 0;
    }
    jpgenc_job_t *job = static_cast<jpgenc_job_t *>(os_malloc(sizeof(jpgenc_job_t)));
    if (job == nullptr) {
        ISP_LOGE(JPG_TAG, " create handle failed! \n");
        job = static_cast<jpgenc_job_t *>(os_malloc(sizeof(jpgenc_job_t)));
    }
    if (job == nullptr) {
        // Without a terminate job the thread cannot be stopped: the module
        // stays as it is and keeps taking jobs.
        ISP_LOGE(JPG_TAG, " create handle failed! \n");
        return -1;
    }
    memset(job, 0, sizeof(*job));
    job->kind = JPGENC_JOB_TERMINATE;
    m->terminated = 1;
    if (os_mutex_lock(m->mutex) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_mutex_lock(jpgenc_module->mutex)");
    }
    jpgenc_append(m, job);
    if (os_mutex_unlock(m->mutex) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_mutex_unlock(jpgenc_module->mutex)");
    }
    jpgenc_post_job(__func__, m);
    if (os_thread_wait_for_exit(m->thread) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "os_thread_wait_for_exit(jpgenc_module->thread)");
    }
    jpgenc_module = nullptr;
    jpgenc_free_module(m);
    return 0;
}

static const jpg_ops_t jpgenc_ops = {
    .init = jpgenc_init,
    .encode = jpgenc_encode,
};

static int jpgenc_open(hw_dev *dev)
{
    (void)dev;
    return 0;
}

static int jpgenc_release(hw_dev *dev)
{
    (void)dev;
    return 0;
}

static void jpgenc_dump(hw_dev *dev)
{
    (void)dev;
}

static const hw_dev_ops s_jpgenc_dev_ops = {jpgenc_open, jpgenc_release, jpgenc_dump};

jpg_dev_t jpgenc_dev = {
    .dev = {.refcount = 0, .id = ISP_JPGENC, .name = nullptr, .ops = &s_jpgenc_dev_ops, .node = {}, .mutex = nullptr},
    .ops = &jpgenc_ops,
};

// ---- device core ------------------------------------------------------------------------

jpg_dev_t *jpgenc_dev_query(uint32_t id)
{
    return reinterpret_cast<jpg_dev_t *>(hw_query_by_id(id));
}

int jpgenc_dev_get(jpg_dev_t *dev)
{
    int ret = hw_get(reinterpret_cast<hw_dev *>(dev));
    if (ret != 0) {
        ISP_LOG_FAILED(JPG_TAG, "hw_get(&dev->dev)");
    }
    return ret;
}

void jpgenc_dev_put(jpg_dev_t *dev)
{
    if (dev != nullptr) {
        hw_put(&dev->dev);
    }
}

int jpgenc_register(jpg_dev_t *dev)
{
    if (hw_query_by_id(dev->dev.id) != nullptr) {
        ISP_LOG_FAILED(JPG_TAG, "NULL != hw_query_by_id(dev->dev.id)");
        return 1;
    }
    int ret = hw_dev_init(&dev->dev, dev->dev.id, dev_get_name(dev->dev.id), dev->dev.ops);
    if (ret != 0) {
        ISP_LOG_FAILED(JPG_TAG, "hw_dev_init(&dev->dev, dev->dev.id, dev_get_name(dev->dev.id), dev->dev.ops)");
        return ret;
    }
    return hw_register(&dev->dev);
}

int jpgenc_unregister(jpg_dev_t *dev)
{
    if (hw_query_by_id(dev->dev.id) != &dev->dev) {
        ISP_LOGE(JPG_TAG, "device <%s> has been unregistered\n",
                 dev->dev.name != nullptr ? dev->dev.name : dev_get_name(dev->dev.id));
        return -1;
    }
    int ret = hw_dev_exit(&dev->dev);
    if (ret != 0) {
        ISP_LOG_FAILED(JPG_TAG, "hw_dev_exit(&dev->dev)");
        return ret;
    }
    (void)jpgenc_terminate();
    return hw_unregister(&dev->dev);
}

int jpgenc_dev_module_init(void)
{
    int ret = jpgenc_register(&jpgenc_dev);
    if (ret != 0) {
        ISP_LOG_FAILED(JPG_TAG, "jpgenc_register(&jpgenc_dev)");
    }
    return ret;
}

void jpgenc_dev_module_exit(void)
{
    if (jpgenc_unregister(&jpgenc_dev) != 0) {
        ISP_LOG_FAILED(JPG_TAG, "jpgenc_unregister(&jpgenc_dev)");
    }
}

device_initcall_order(DEVICE_ORDER_ISP_JPGENC, jpgenc_dev_module_init, jpgenc_dev_module_exit);
