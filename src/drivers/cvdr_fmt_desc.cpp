// Format descriptors of the DMA router's ports.
#include "drivers/cvdr_fmt_desc.h"

#include "platform/isp_log.h"
#include "platform/plat_support.h"

// Computes the register fields of a router write port from a frame's geometry, and two fields of
// the JPEG port from a speed. A pixel-format code picks the bits per pixel from the table, and
// these give the line size, the last page and the limiter. Arguments are checked before the first
// write, so a refused call leaves the outputs as they were.
#define CVDR_HELPER_TAG "CVDR_CONFIG_HELPER"

struct cvdr_pix_fmt_info {
    const char *name;
    uint32_t bpp;
    uint32_t bpp_expanded;
    uint32_t fragments;
    uint32_t bits_per_fragment;
};

static const cvdr_pix_fmt_info s_pix_fmt[15] = {
    {"1PF8", 8, 8, 1, 8},    {"1PF10", 10, 16, 1, 10}, {"1PF12", 12, 16, 1, 12}, {"1PF14", 14, 16, 1, 14},
    {"2PF8", 16, 16, 2, 8},  {"2PF10", 20, 32, 2, 10}, {"2PF12", 24, 32, 2, 12}, {"2PF14", 28, 32, 2, 14},
    {"3PF8", 24, 32, 3, 8},  {"3PF10", 30, 32, 3, 10}, {"3PF12", 36, 64, 3, 12}, {"3PF14", 42, 64, 3, 14},
    {"D32", 32, 32, 1, 32},  {"D48", 48, 64, 1, 48},   {"D64", 64, 64, 1, 64},
};

// Quotients are taken in single precision and rounded up (all operands are
// non-negative).
static uint32_t ceil_div_f(float num, float den)
{
    // For 2400 / 128 the quotient is 18.75: the cast cuts it to 18, and 18 < 18.75 adds one. An
    // exact 19 stays 19.
    float q = num / den;
    uint32_t i = (uint32_t)q;
    return (float)i < q ? i + 1u : i;
}

int cvdr_fmt_desc_vp_wr(uint32_t pix_fmt, uint32_t pix_expan, uint32_t width, uint32_t height, uint32_t fs,
                        uint32_t peak_mpixels_per_sec, uint32_t stride, vp_wr_fmt *fmt)
{
    if (g_isp_clk < peak_mpixels_per_sec) {
        ISP_LOG_FAILED(CVDR_HELPER_TAG, "peak_mpixels_per_sec > g_isp_clk");
        return 1;
    }
    if (fmt == nullptr || pix_fmt > DF_D64) {
        ISP_LOGE(CVDR_HELPER_TAG, "invalid parameters\n");
        return -1;
    }
    const cvdr_pix_fmt_info &info = s_pix_fmt[pix_fmt];
    uint32_t bpp = pix_expan != 0u ? info.bpp_expanded : info.bpp;
    uint32_t line_units = ceil_div_f((float)width * (float)bpp / 8.0f, 128.0f);
    // 1920 pixels of 10 bits are 2400 bytes, so 19 units or 2432 bytes a line; the shift then
    // counts in 32 KB pages.
    fmt->last_page = (fs + line_units * 128u * height) >> 15;
    fmt->access_limiter =
        (uint8_t)ceil_div_f(32.0f * (float)peak_mpixels_per_sec * (float)bpp, 128.0f * (float)g_isp_clk);
    fmt->pix_fmt = pix_fmt;
    fmt->pix_expan = (uint8_t)pix_expan;
    fmt->line_wrap = (uint16_t)height;
    fmt->line_stride = (uint16_t)(stride / 16u - 1u);
    return 0;
}

int cvdr_fmt_desc_jpeg(uint32_t speed, uint8_t *access_limiter, uint8_t *allocated_du)
{
    // The lower bound matters to the subtraction below: speed 1 gives 0.32, rounded up to 1, and
    // stores 0.
    if (speed > 100u || speed < 1u) {
        ISP_LOG_FAILED(CVDR_HELPER_TAG, "(speed > 100) || (speed < 1)");
        return 1;
    }
    if (access_limiter == nullptr || allocated_du == nullptr) {
        ISP_LOGE(CVDR_HELPER_TAG, "invalid parameters\n");
        return -1;
    }
    *access_limiter = (uint8_t)(ceil_div_f((float)speed * 32.0f, 100.0f) - 1u);
    *allocated_du = 6;
    return 0;
}
