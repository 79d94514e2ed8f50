// Video DMA router port configuration. Quotients are single precision and
// rounded up, as the ARM core computes them.
#include "drivers/cvdr_port_cfg.h"

#include "platform/isp_log.h"
#include "platform/isp_log.h"
#include "platform/plat_support.h"

// Turns frame geometry into router port settings in two ways. The dataflow functions go through
// wr_cfg_vp or rd_cfg_vp: cvdr_port_extent works out the planes in 64 bits, check_request holds
// them against the tables and field widths, and only then is a port entry of cvdr_cfg_t filled.
// The cvdr_fmt_desc functions fill a single format record from a router format code after lighter
// checks. Both ways share the format table and the rounding helpers, and read the ISP clock, which
// must be set beforehand because it divides the bandwidth figures.
#define PORT_TAG "fw"
#define HELPER_TAG "CVDR_CONFIG_HELPER"

// A page is 32 KB, so shifting a byte address right by 15 gives the page number that the last_page
// fields hold.
#define CVDR_PAGE_SHIFT 15u
#define CVDR_PAGE_MASK 0x7FFFu
#define CVDR_LINE_WRAP 0x3FFFu
#define CVDR_COMPRESSED_LINE_WRAP 0x1FFFu
#define CVDR_LIMITER_MAX 15u
#define CVDR_STRIDE_GRAIN 16u
#define CVDR_STRIDE_UNITS_MAX 1024u   // stride / 16 - 1 in the 10-bit field
#define CVDR_SIZE_MAX 8192u      // 13-bit line and frame sizes of a read port
#define CVDR_PAGE_LAST 0x1FFFFu  // 17-bit page field
#define CVDR_LINE_UNIT 128u

// Indexed directly by the DF_ codes, so the rows must stay in the order of the enum. The second
// number is the packed size of a pixel and the third its expanded size: 10 bits grow to 16, 36
// bits to 64.
const cvdr_pix_fmt_info_t g_cvdr_pix_fmts[DF_FMT_NUM] = {
    {"1PF8", 8, 8, 1, 8},      {"1PF10", 10, 16, 1, 10}, {"1PF12", 12, 16, 1, 12}, {"1PF14", 14, 16, 1, 14},
    {"2PF8", 16, 16, 2, 8},    {"2PF10", 20, 32, 2, 10}, {"2PF12", 24, 32, 2, 12}, {"2PF14", 28, 32, 2, 14},
    {"3PF8", 24, 32, 3, 8},    {"3PF10", 30, 32, 3, 10}, {"3PF12", 36, 64, 3, 12}, {"3PF14", 42, 64, 3, 14},
    {"D32", 32, 32, 1, 32},    {"D48", 48, 64, 1, 48},   {"D64", 64, 64, 1, 64},
};

// Adds a page less one byte and clears the low 15 bits: 2592000 bytes become 2621440 (80 pages),
// and an exact multiple stays as it is. The sum is 32 bits wide, so callers run check_request
// first, which bounds the rounded size.
static uint32_t round_up_page(uint32_t bytes)
{
    return (bytes + CVDR_PAGE_MASK) & ~CVDR_PAGE_MASK;
}

// Only the value 1 selects the expanded size; other values give the packed one. The code is not
// checked here, so it has to be below DF_FMT_NUM already.
static uint32_t fmt_bpp(uint32_t code, uint32_t pix_expan)
{
    return pix_expan == 1u ? g_cvdr_pix_fmts[code].expanded_bpp : g_cvdr_pix_fmts[code].bpp;
}

// Every quotient here is non-negative and below 2^32; rounding up by hand
// keeps the C library's ceilf out of the image.
static uint32_t ceil_u32(float v)
{
    // Written as a negated comparison so that a NaN also ends here and gives 0, since converting
    // one to an integer is undefined.
    if (!(v > 0.0f)) {
        return 0;
    }
    uint32_t t = (uint32_t)v;
    // 18.75 is cut to 18, which compares below it and becomes 19; a whole quotient compares equal
    // and is kept.
    return (float)t < v ? t + 1u : t;
}

// Has to run before the result is narrowed to the limiter field: 16 would not fit the field, and
// becomes 15.
static uint32_t clamp_limiter(uint32_t v)
{
    return v > CVDR_LIMITER_MAX ? CVDR_LIMITER_MAX : v;
}

// Stream format codes of the pipeline control to a CVDR code and a plane count.
struct stream_fmt_map {
    uint32_t code;
    uint32_t planes;
    bool read;         // the read functions take it (first plane only)
    bool compressed;   // the raw-compression functions take it
};

// Returns false without touching *m for a code outside the list, so the caller may read the map
// only after true.
static bool map_stream_fmt(uint32_t stream_fmt, stream_fmt_map *m)
{
    switch (stream_fmt) {
    case 0:
        *m = {DF_1PF10, 1, true, true};
        return true;
    case 1:
        *m = {DF_1PF12, 1, true, true};
        return true;
    case 2:
        *m = {DF_1PF14, 1, true, true};
        return true;
    case 4:
        *m = {DF_2PF8, 1, true, true};
        return true;
    // Both codes give the same layout: two planes of 8-bit samples, which take two consecutive
    // write ports.
    case 5:
    case 6:
        *m = {DF_1PF8, 2, true, true};
        return true;
    // With both flags false, this format passes only through the plain write function.
    case 10:
        *m = {DF_1PF8, 1, false, false};
        return true;
    default:
        return false;
    }
}

// The checks the port tables and the register fields need; logged under the
// port functions' tag. A write port has no size field: its width and height
// only have to give a stride the 10-bit stride field holds and planes whose
// end page the 17-bit page field holds. A read port adds its 13-bit line and
// frame sizes.
static int check_request(const char *func, const cvdr_port_req_t *req, uint32_t stride, const cvdr_extent_t *x,
                         uint32_t port_limit, bool read, bool compressed)
{
    // A two-plane request also occupies id + 1, so the last port is the one compared: with the
    // final port of the table as id, one plane fits and two are refused.
    const uint32_t last_port = req->id + x->planes - 1u;
    if (last_port >= port_limit) {
        ISP_LOGE_AT(PORT_TAG, func, "[%s]: port %u out of range\n", func, (unsigned)last_port);
        return -1;
    }
    // The callers divide by this clock for the limiter or the data units, so zero has to stop
    // here.
    if (g_isp_clk == 0u) {
        ISP_LOGE_AT(PORT_TAG, func, "[%s]: isp clock unknown\n", func);
        return -1;
    }
    // A given stride shorter than the line would run the last line past the
    // planes the end page and the buffer checks cover; the field holds 1 to
    // 1024 units of 16 bytes, and a stride with fewer or more would wrap it.
    // A stride off the 16-byte grain goes in as stride / 16 - 1, and a frame
    // start off it is the router's to refuse when the port is armed.
    if ((stride != 0u && stride < x->line_bytes) || x->stride < CVDR_STRIDE_GRAIN ||
        x->stride / CVDR_STRIDE_GRAIN > CVDR_STRIDE_UNITS_MAX) {
        ISP_LOGE_AT(PORT_TAG, func, "[%s]: stride %u invalid for a line of %u bytes\n", func, (unsigned)x->stride,
                 (unsigned)x->line_bytes);
        return -1;
    }
    for (uint32_t k = 0; k < x->planes; k++) {
        // The plane's start without wrapping, plus its size rounded up to a page.
        const uint64_t rounded = (x->bytes[k] + CVDR_PAGE_MASK) & ~(uint64_t)CVDR_PAGE_MASK;
        // last + 1 - bytes recovers the start in 64 bits, where fs has already been cut to 32. A
        // plane of 2592000 bytes at 0x80000000 ends at page 0x10000 + 80 = 0x10050.
        const uint64_t end = x->last[k] + 1u - x->bytes[k] + rounded;
        // A plane whose rounded end is exactly 4 GB gives page 0x20000, one more than the field
        // holds, and is refused too.
        if ((end >> CVDR_PAGE_SHIFT) > CVDR_PAGE_LAST) {
            ISP_LOGE_AT(PORT_TAG, func, "[%s]: plane %u of %llu bytes at 0x%x runs past the address space\n", func,
                     (unsigned)k, (unsigned long long)x->bytes[k], x->fs[k]);
            return -1;
        }
    }
    if (read) {
        // The same line length that rd_cfg_vp stores, taken in 64 bits: a width of 1920 gives 9663
        // / 64 = 150. Passing the 8192 limit here also keeps the 32-bit form used there from
        // wrapping.
        const uint64_t line = compressed ? (5u * (uint64_t)req->width + 63u) / 64u : req->config_width;
        // The fields store size minus one, so 0 would wrap and 8192 goes in as 8191, the largest
        // 13-bit value.
        if (req->height == 0u || req->height > CVDR_SIZE_MAX || line == 0u || line > CVDR_SIZE_MAX) {
            ISP_LOGE_AT(PORT_TAG, func, "[%s]: size %ux%u out of range\n", func, (unsigned)line, (unsigned)req->height);
            return -1;
        }
    }
    return 0;
}

int cvdr_port_extent(const cvdr_port_req_t *req, uint32_t stride, uint32_t stream_fmt, uint32_t mode,
                     cvdr_extent_t *ext)
{
    if (req == nullptr || ext == nullptr) {
        return -1;
    }
    const bool read = (mode & CVDR_PORT_READ) != 0u;
    const bool compressed = (mode & CVDR_PORT_COMPRESSED) != 0u;
    stream_fmt_map m;
    // Refused before the table is read, so m.code is valid from here on. The extent is left
    // untouched in this case.
    if (!map_stream_fmt(stream_fmt, &m) || (read && !m.read) || (!read && compressed && !m.compressed)) {
        return -1;
    }
    const uint64_t bpp = fmt_bpp(m.code, req->pix_expan);
    // Dividing the bits by 16 instead of 8 gives half the raw bytes. For 1920 pixels of 10 bits a
    // plain line is 2400 bytes and a compressed one 1200. The 64-bit bpp widens the product, so it
    // cannot wrap.
    const uint64_t line = compressed ? req->width * bpp / 16u : req->width * bpp / 8u;
    uint64_t s = stride;
    if (s == 0u) {
        // Default strides round up to 128 bytes for compressed lines and 16 for plain ones: 1200
        // becomes 1280, while 2400 is already a multiple of 16 and stays.
        s = compressed ? (line + 127u) & ~(uint64_t)127u : (line + 15u) & ~(uint64_t)15u;
    }
    const uint64_t h = req->height;
    // Callers loop up to this count. The second entries of fs, bytes and last are filled in any
    // case and mean something only when it is 2.
    ext->planes = read ? 1u : m.planes;
    ext->code = m.code;
    ext->line_bytes = (uint32_t)line;
    ext->stride = (uint32_t)s;
    // The factor 2 makes up for the halved line: 1080 lines at a stride of 1280 reserve 2764800
    // bytes.
    ext->bytes[0] = (compressed ? 2u : 1u) * h * s;
    // The second plane has half the lines plus one, so 1080 lines give 541 and an odd height loses
    // none.
    ext->bytes[1] = (h / 2u + 1u) * s;
    for (uint32_t k = 0; k < 2u; k++) {
        const uint64_t off = compressed ? 0u : k * h * s;
        // fs is cut to 32 bits, while last keeps the full sum; check_request relies on last to
        // notice a frame that runs past the address space.
        ext->fs[k] = (uint32_t)(req->addr + off);
        ext->last[k] = req->addr + off + ext->bytes[k] - 1u;
    }
    return 0;
}

// Fills one write entry per plane. The public function passes its own name as func, so that
// messages name the entry point and not this helper. All planes are checked before the loop, so a
// failure never leaves one port of a pair configured.
static int wr_cfg_vp(const char *func, cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t stride, uint32_t clock,
                     uint32_t stream_fmt, bool compressed)
{
    if (cfg == nullptr || req == nullptr) {
        ISP_LOGE_AT(PORT_TAG, func, "input param is NULL!\n");
        return -1;
    }
    cvdr_extent_t x;
    if (cvdr_port_extent(req, stride, stream_fmt, compressed ? CVDR_PORT_COMPRESSED : 0u, &x) != 0) {
        ISP_LOGE_AT(PORT_TAG, func, "pix_fmt unsupported!\n");
        return -1;
    }
    ISP_LOGD(PORT_TAG, "stream_cfg stride = %d\n", (int)stride);
    uint32_t bpp = fmt_bpp(x.code, req->pix_expan);
    if (check_request(func, req, stride, &x, CVDR_VP_WR_NUM, false, compressed) != 0) {
        return -1;
    }
    // A compressed stream gets half the scale. With clock equal to g_isp_clk and 10 bits per
    // pixel, the plain limiter is 320 / 128 = 2.5, rounded to 3, and the compressed one 160 / 128
    // = 1.25, rounded to 2.
    uint32_t limiter_scale = compressed ? 16u : 32u;
    uint32_t limiter = clamp_limiter(
        ceil_u32((float)(limiter_scale * clock * bpp) / (float)(CVDR_LINE_UNIT * g_isp_clk)));
    for (uint32_t k = 0; k < x.planes; k++) {
        uint32_t p = req->id + k;
        uint32_t plane_size = round_up_page((uint32_t)x.bytes[k]);
        cvdr_vp_wr_cfg_t *e = &cfg->vp_wr_cfg[p];
        // Filling an entry does not mark it for use; the flag is cleared here, so a caller that
        // wants the port active has to set it afterwards.
        e->to_use = 0;
        e->id = (uint8_t)p;
        // Compressed data is moved as 64-bit words whatever the pixel format was; the original
        // bits per pixel still set the limiter above.
        e->fmt.pix_fmt = compressed ? (uint32_t)DF_D64 : x.code;
        e->fs = x.fs[k];
        e->fmt.pix_expan = (uint8_t)req->pix_expan;
        e->fmt.access_limiter = (uint8_t)limiter;
        e->fmt.line_wrap = CVDR_LINE_WRAP;
        // The field counts 16-byte units less one, so 2400 is stored as 149. check_request has
        // ruled out strides below 16, which would wrap.
        e->fmt.line_stride = (uint16_t)(x.stride / 16u - 1u);
        // This sum stays within 32 bits because check_request computed the same end in 64 bits and
        // bounded its page.
        e->fmt.last_page = (e->fs + plane_size) >> CVDR_PAGE_SHIFT;
        ISP_LOGD(PORT_TAG,
                 "fs = 0x%x, id = %d, line_stride = %d, line_wrap = %d, config_width  = %d,last_page = 0x%x, "
                 "access_limiter = %d, total_byte = %d\n",
                 e->fs, (int)p, (int)e->fmt.line_stride, (int)e->fmt.line_wrap, (int)req->config_width,
                 e->fmt.last_page, (int)limiter, (int)plane_size);
    }
    return 0;
}

// Read counterpart of wr_cfg_vp, with the same order of extent, checks and writes. It handles one
// plane and one port, even for the two-plane stream formats.
static int rd_cfg_vp(const char *func, cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t rt, uint32_t stride,
                     uint32_t clock, uint32_t stream_fmt, bool compressed)
{
    if (cfg == nullptr || req == nullptr) {
        ISP_LOGE_AT(PORT_TAG, func, "input param is NULL!\n");
        return -1;
    }
    cvdr_extent_t x;
    if (cvdr_port_extent(req, stride, stream_fmt, CVDR_PORT_READ | (compressed ? CVDR_PORT_COMPRESSED : 0u), &x) !=
        0) {
        ISP_LOGE_AT(PORT_TAG, func, "pix_fmt unsupported!\n");
        return -1;
    }
    ISP_LOGD(PORT_TAG, "g_isp_clk = %d, g_rd_latency_rt = %d, g_rd_latency_srt = %d\n", (int)g_isp_clk,
             (int)g_rd_latency_rt, (int)g_rd_latency_srt);
    // A non-zero rt selects the real-time latency, which feeds only the data units below.
    uint32_t latency = rt != 0u ? g_rd_latency_rt : g_rd_latency_srt;
    uint32_t bpp = fmt_bpp(x.code, req->pix_expan);
    if (check_request(func, req, stride, &x, CVDR_VP_RD_NUM, true, compressed) != 0) {
        return -1;
    }
    uint32_t size = round_up_page((uint32_t)x.bytes[0]);
    cvdr_vp_rd_cfg_t *e = &cfg->vp_rd_cfg[req->id];
    e->to_use = 0;
    e->id = (uint8_t)req->id;
    e->fmt.pix_fmt = compressed ? (uint32_t)DF_D64 : x.code;
    e->fs = req->addr;
    // Reads take the highest limiter whatever the clock; the requested rate shows up in
    // allocated_du instead.
    e->fmt.access_limiter = CVDR_LIMITER_MAX;
    e->fmt.pix_expan = req->pix_expan;
    // Data units grow with the latency and with the share of the ISP clock used. A latency of 256,
    // 10 bits and half the clock give 2 * 1.25 * 0.5 + 1 = 2.25, rounded up to 3. The added 1
    // keeps the result from being 0.
    e->fmt.allocated_du =
        ceil_u32((float)latency / 128.0f * (float)bpp / 8.0f * (float)clock / (float)g_isp_clk + 1.0f);
    e->fmt.last_page = (size + req->addr) >> CVDR_PAGE_SHIFT;
    e->fmt.hblank = 0;
    // The compressed length depends on width alone, so 1920 stores 149; a plain port uses
    // config_width, which may differ from width.
    e->fmt.line_size = compressed ? (5u * req->width + 63u) / 64u - 1u : req->config_width - 1u;
    e->fmt.frame_size = req->height - 1u;
    e->fmt.line_stride = x.stride / 16u - 1u;
    e->fmt.vblank = 0;
    e->fmt.line_wrap = CVDR_LINE_WRAP;
    ISP_LOGD(PORT_TAG,
             "id = %d, addr = 0x%x, width = %d, height = %d, config_width = %d,line_stride = %d, line_size = %d\n",
             (int)req->id, req->addr, (int)req->width, (int)req->height, (int)req->config_width,
             (int)e->fmt.line_stride, (int)e->fmt.line_size);
    return 0;
}

// The four public functions differ only in direction and in the compressed flag they hand on.
int dataflow_cvdr_wr_cfg_vp(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t stride, uint32_t clock,
                            uint32_t stream_fmt)
{
    return wr_cfg_vp(__func__, cfg, req, stride, clock, stream_fmt, false);
}

int dataflow_cvdr_wr_cfg_vp_fbcraw(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t stride, uint32_t clock,
                                   uint32_t stream_fmt)
{
    return wr_cfg_vp(__func__, cfg, req, stride, clock, stream_fmt, true);
}

int dataflow_cvdr_rd_cfg_vp(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t rt, uint32_t stride,
                            uint32_t clock, uint32_t stream_fmt)
{
    return rd_cfg_vp(__func__, cfg, req, rt, stride, clock, stream_fmt, false);
}

int dataflow_cvdr_rd_cfg_vp_fbdraw(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t rt, uint32_t stride,
                                   uint32_t clock, uint32_t stream_fmt)
{
    return rd_cfg_vp(__func__, cfg, req, rt, stride, clock, stream_fmt, true);
}

// Shared by the builders: the peak check, then the checks of what their
// steps would fault on, logged under the builder `func`.
static int check_builder(const char *func, const void *out, uint32_t pix_fmt, uint32_t peak)
{
    // Tested first, so a rate above the clock returns 1 even when the output is NULL. A clock of 0
    // gets past this test only with a peak of 0.
    if (g_isp_clk < peak) {
        ISP_LOG_FAILED_AT(HELPER_TAG, func, "peak_mpixels_per_sec > g_isp_clk");
        return 1;
    }
    // A missing record would be written through NULL, a format past the
    // table would read outside it and a clock of 0 divides by zero.
    if (out == nullptr || pix_fmt >= DF_FMT_NUM || g_isp_clk == 0u) {
        ISP_LOGE_AT(HELPER_TAG, func, "invalid parameters\n");
        return -1;
    }
    return 0;
}

// The page just past `bytes` from `fs`, summed without wrapping: a frame
// that ends past 4 GB would otherwise get a page below its own start.
static uint32_t page_past(uint32_t fs, uint64_t bytes)
{
    // The shift drops the remainder, unlike the port functions, which round the size up first:
    // 2626560 bytes from 0x80000000 give page 0x10050 here and 0x10051 there.
    return (uint32_t)(((uint64_t)fs + bytes) >> CVDR_PAGE_SHIFT);
}

// 128-byte units of one line.
static uint32_t line_units(uint32_t width, uint32_t bpp)
{
    // 1920 pixels of 10 bits are 2400 bytes, or 18.75 units, so the line takes 19 units (2432
    // bytes).
    return ceil_u32((float)(width * bpp) / 8.0f / (float)CVDR_LINE_UNIT);
}

int cvdr_fmt_desc_vp_wr(uint32_t pix_fmt, uint32_t pix_expan, uint32_t width, uint32_t height, uint32_t fs,
                        uint32_t peak_mpixels_per_sec, uint32_t stride, vp_wr_fmt *fmt)
{
    int ret = check_builder(__func__, fmt, pix_fmt, peak_mpixels_per_sec);
    if (ret != 0) {
        return ret;
    }
    uint32_t bpp = fmt_bpp(pix_fmt, pix_expan);
    uint32_t units = line_units(width, bpp);
    if (stride == 0u) {
        stride = units * CVDR_LINE_UNIT;
    }
    // Computed from the rounded line and not from stride, so a stride given by the caller changes
    // line_stride only.
    fmt->last_page = page_past(fs, (uint64_t)units * CVDR_LINE_UNIT * height);
    // At the full ISP clock a 64-bit port asks for 16, one more than the
    // field holds.
    fmt->access_limiter = (uint8_t)clamp_limiter(
        ceil_u32((float)(32u * peak_mpixels_per_sec * bpp) / (float)(CVDR_LINE_UNIT * g_isp_clk)));
    fmt->pix_fmt = pix_fmt;
    fmt->pix_expan = (uint8_t)pix_expan;
    // The wrap is the frame height here, where the port functions store the fixed CVDR_LINE_WRAP.
    fmt->line_wrap = (uint16_t)height;
    fmt->line_stride = (uint16_t)(stride / 16u - 1u);
    return 0;
}

int cvdr_fmt_desc_vp_rd(uint32_t pix_fmt, uint32_t pix_expan, uint32_t width, uint32_t height, uint32_t fs,
                        uint32_t peak_mpixels_per_sec, uint32_t rt, uint32_t stride, vp_rd_fmt *fmt)
{
    int ret = check_builder(__func__, fmt, pix_fmt, peak_mpixels_per_sec);
    if (ret != 0) {
        return ret;
    }
    uint32_t bpp = fmt_bpp(pix_fmt, pix_expan);
    uint32_t units = line_units(width, bpp);
    if (stride == 0u) {
        stride = units * CVDR_LINE_UNIT;
    }
    uint32_t latency = rt != 0u ? g_rd_latency_rt : g_rd_latency_srt;
    fmt->pix_fmt = pix_fmt;
    fmt->pix_expan = pix_expan;
    // The same formula as in rd_cfg_vp, with the peak rate in place of the clock argument.
    fmt->allocated_du = ceil_u32((float)latency / 128.0f * (float)bpp / 8.0f * (float)peak_mpixels_per_sec /
                                     (float)g_isp_clk +
                                 1.0f);
    fmt->last_page = page_past(fs, (uint64_t)units * CVDR_LINE_UNIT * height);
    fmt->access_limiter = CVDR_LIMITER_MAX;
    fmt->line_size = width - 1u;
    fmt->frame_size = height - 1u;
    fmt->hblank = 0;
    fmt->vblank = 0;
    fmt->line_wrap = height;
    fmt->line_stride = stride / 16u - 1u;
    return 0;
}

int cvdr_fmt_desc_fbcyuv(uint32_t pixel_format, uint32_t width, uint32_t height, uint32_t fs,
                         uint32_t peak_mpixels_per_sec, vp_wr_fmt *fmt)
{
    // Comes before the shared checks, so another format returns 1 whatever the remaining arguments
    // are.
    if (pixel_format != DF_2PF8) {
        ISP_LOG_FAILED(HELPER_TAG, "DF_2PF8 != pixel_format");
        return 1;
    }
    int ret = check_builder(__func__, fmt, pixel_format, peak_mpixels_per_sec);
    if (ret != 0) {
        return ret;
    }
    // The frame is treated as one run of 64-bit words at 8 bits a pixel; width and height enter
    // only through this total. 16 x 2 pixels give (256 + 63) / 64 = 4.98, so 5 words.
    uint32_t words = ceil_u32((float)(8u * width * height + 63u) / 64.0f);
    fmt->pix_expan = 0;
    fmt->last_page = page_past(fs, 8ull * words);
    // Half of a 64-bit word per clock is budgeted: at the full ISP clock this is 32 * 32 / 128 =
    // 8.
    fmt->access_limiter = (uint8_t)clamp_limiter(
        ceil_u32((float)(64u * peak_mpixels_per_sec / 2u) * 32.0f / (float)(CVDR_LINE_UNIT * g_isp_clk)));
    fmt->pix_fmt = DF_D64;
    fmt->line_stride = 0;
    fmt->line_wrap = CVDR_COMPRESSED_LINE_WRAP;
    return 0;
}

// Lays a linear stream out as a rectangle the read port can walk. stream_size counts 8-byte words,
// as the last_page sum shows, so 16 of them make a 128-byte unit. Unlike the other port builders,
// it does not compare the clock with g_isp_clk.
int cvdr_fmt_desc_fbdyuv(uint32_t stream_size, uint32_t fs, uint32_t clock, uint32_t extra, vp_rd_fmt *fmt)
{
    if (fmt == nullptr || g_isp_clk == 0u) {
        ISP_LOGE(HELPER_TAG, "invalid parameters\n");
        return -1;
    }
    uint32_t units = ceil_u32((float)stream_size / 16.0f);
    // Units per line, chosen so that the stream needs no more than 8192 lines. 1000000 words are
    // 62500 units, which gives w = 8, a line_size of 127, a line_stride of 63 and 7813 lines.
    uint32_t w = ceil_u32((float)units / 8192.0f);
    if (w <= 1u) {
        // A line is at least two units wide; 15 and 31 are what the formulas of the other branch
        // give for w = 2.
        w = 2;
        fmt->line_stride = 15;
        fmt->line_size = 31;
    } else {
        fmt->line_size = 16u * w - 1u;
        fmt->line_stride = 8u * w - 1u;
    }
    uint32_t lines = ceil_u32((float)units / (float)w);
    // A compressor that reported no stream (size 0) gives no line: the port
    // reads one rather than a wrapped frame size.
    fmt->frame_size = lines != 0u ? lines - 1u : 0u;
    fmt->last_page = page_past(fs, 8ull * stream_size);
    fmt->access_limiter = CVDR_LIMITER_MAX;
    // With extra 1 and clock equal to g_isp_clk this is 21 - 1 = 20. The mask keeps the low 8 bits
    // before the subtraction.
    fmt->allocated_du = (ceil_u32((float)(14u * extra + 7u) * (float)clock / (float)g_isp_clk) & 0xFFu) - 1u;
    fmt->pix_fmt = DF_D64;
    fmt->pix_expan = 0;
    fmt->hblank = 0;
    fmt->vblank = 0;
    fmt->line_wrap = CVDR_COMPRESSED_LINE_WRAP;
    return 0;
}

int cvdr_fmt_desc_jpeg(uint32_t speed, uint8_t *access_limiter, uint8_t *allocated_du)
{
    // Speed is a percentage of 32 accesses: 100 stores 31 and 50 stores 15. Since 0 is refused,
    // the rounded value is at least 1 and the subtraction cannot wrap.
    if (speed > 100u || speed < 1u) {
        ISP_LOG_FAILED(HELPER_TAG, "(speed > 100) || (speed < 1)");
        return 1;
    }
    if (access_limiter == nullptr || allocated_du == nullptr) {
        ISP_LOGE(HELPER_TAG, "invalid parameters\n");
        return -1;
    }
    *access_limiter = (uint8_t)(ceil_u32((float)(speed * 32u) / 100.0f) - 1u);
    *allocated_du = 6;
    return 0;
}

int cvdr_fmt_desc_fd(uint32_t speed, uint8_t *access_limiter, uint8_t *allocated_du)
{
    // Works like the JPEG case on a scale of 8: 100 stores 7, 50 stores 3, and anything up to 12
    // stores 0.
    if (speed > 100u || speed < 1u) {
        ISP_LOG_FAILED(HELPER_TAG, "(speed > 100) || (speed < 1)");
        return 1;
    }
    if (access_limiter == nullptr || allocated_du == nullptr) {
        ISP_LOGE(HELPER_TAG, "invalid parameters\n");
        return -1;
    }
    *access_limiter = (uint8_t)(ceil_u32((float)(speed * 8u) / 100.0f) - 1u);
    *allocated_du = 2;
    return 0;
}

// The raw compressor's stream: a line takes at most half its raw bytes, in
// 128-byte units; the buffer still spans the whole raw frame.
static int check_raw_compressed(const char *func, const void *out, uint32_t pix_fmt, uint32_t peak)
{
    // Only the four single-fragment codes 0 to 3 pass. This runs before the peak check, so a wrong
    // format returns -1 even when the rate is also too high.
    if (pix_fmt > DF_1PF14) {
        ISP_LOGE_AT(HELPER_TAG, func, "invalid parameters\n");
        return -1;
    }
    return check_builder(func, out, pix_fmt, peak);
}

static uint32_t raw_compressed_stride(uint32_t width, uint32_t bpp)
{
    // For 1920 pixels of 10 bits, half a line is 1200 bytes or 9.375 units; 10 units give a stride
    // of 1280.
    return ceil_u32((float)(width * bpp) / 16.0f / (float)CVDR_LINE_UNIT) * CVDR_LINE_UNIT;
}

int cvdr_fmt_desc_fbcraw(uint32_t pix_fmt, uint32_t width, uint32_t height, uint32_t fs,
                         uint32_t peak_mpixels_per_sec, uint32_t stride, vp_wr_fmt *fmt)
{
    int ret = check_raw_compressed(__func__, fmt, pix_fmt, peak_mpixels_per_sec);
    if (ret != 0) {
        return ret;
    }
    uint32_t bpp = fmt_bpp(pix_fmt, 0);
    // Kept apart from stride because last_page is computed from it even when the caller gives a
    // stride.
    uint32_t half_line = raw_compressed_stride(width, bpp);
    if (stride == 0u) {
        stride = half_line;
    }
    fmt->last_page = page_past(fs, 2ull * half_line * height);
    // The doubled divisor halves the limiter of the plain writer, matching the scale of 16 in
    // wr_cfg_vp.
    fmt->access_limiter = (uint8_t)clamp_limiter(
        ceil_u32((float)(32u * peak_mpixels_per_sec * bpp) / (float)(2u * CVDR_LINE_UNIT * g_isp_clk)));
    fmt->pix_fmt = DF_D64;
    fmt->pix_expan = 0;
    fmt->line_wrap = (uint16_t)height;
    fmt->line_stride = (uint16_t)(stride / 16u - 1u);
    return 0;
}

int cvdr_fmt_desc_fbdraw(uint32_t pix_fmt, uint32_t width, uint32_t height, uint32_t fs,
                         uint32_t peak_mpixels_per_sec, uint32_t rt, uint32_t stride, vp_rd_fmt *fmt)
{
    int ret = check_raw_compressed(__func__, fmt, pix_fmt, peak_mpixels_per_sec);
    if (ret != 0) {
        return ret;
    }
    uint32_t bpp = fmt_bpp(pix_fmt, 0);
    uint32_t half_line = raw_compressed_stride(width, bpp);
    if (stride == 0u) {
        stride = half_line;
    }
    uint32_t latency = rt != 0u ? g_rd_latency_rt : g_rd_latency_srt;
    fmt->pix_fmt = DF_D64;
    fmt->pix_expan = 0;
    // Uses the bits of the raw format, not the 64 of the words the port moves.
    fmt->allocated_du = ceil_u32((float)latency / 128.0f * (float)bpp / 8.0f * (float)peak_mpixels_per_sec /
                                     (float)g_isp_clk +
                                 1.0f);
    fmt->last_page = page_past(fs, 2ull * half_line * height);
    fmt->access_limiter = CVDR_LIMITER_MAX;
    fmt->line_size = (5u * width + 63u) / 64u - 1u;
    fmt->frame_size = height - 1u;
    fmt->hblank = 0;
    fmt->vblank = 0;
    fmt->line_wrap = height;
    fmt->line_stride = stride / 16u - 1u;
    return 0;
}
