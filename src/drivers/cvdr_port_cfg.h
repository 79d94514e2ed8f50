// Video DMA router port configuration: a frame's geometry (size, format,
// address, stride, clock budget) turned into port entries of a cvdr_cfg_t
// (the dataflow_cvdr_ functions) and into single format records
// (cvdr_fmt_desc_). Pure computations on the arguments and the platform's
// clock settings (g_isp_clk, g_rd_latency_rt, g_rd_latency_srt).
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

// CVDR pixel-format codes.
enum cvdr_pix_fmt_e {
    DF_1PF8 = 0,
    DF_1PF10 = 1,
    DF_1PF12 = 2,
    DF_1PF14 = 3,
    DF_2PF8 = 4,
    DF_2PF10 = 5,
    DF_2PF12 = 6,
    DF_2PF14 = 7,
    DF_3PF8 = 8,
    DF_3PF10 = 9,
    DF_3PF12 = 10,
    DF_3PF14 = 11,
    DF_D32 = 12,
    DF_D48 = 13,
    DF_D64 = 14,
    DF_FMT_NUM = 15,
};

struct cvdr_pix_fmt_info_t {
    const char *name;
    uint32_t bpp;
    uint32_t expanded_bpp;
    uint32_t fragments;
    uint32_t fragment_bits;
};
extern const cvdr_pix_fmt_info_t g_cvdr_pix_fmts[DF_FMT_NUM];

// What the pipeline control asks of a port (or of two ports for a two-plane
// format: id and id + 1).
struct cvdr_port_req_t {
    uint32_t id;
    uint32_t width;
    uint32_t height;
    uint32_t config_width;   // pixels per line as the read port sees them
    uint32_t addr;           // frame start
    uint32_t pix_expan;
};
static_assert(sizeof(cvdr_port_req_t) == 24, "port request layout");

// What a port given this geometry reaches in memory, the plane arithmetic of
// the port functions: one or two planes, plane k from fs[k] for bytes[k]
// (before last_page's rounding up to 32 KB), last[k] its last byte,
// computed without wrapping (above 32 bits for a frame that would run past
// the end of the address space). The stride is the given one or, for 0, the
// format's default. Planes of a two-plane format follow each other; through
// the raw compressor both start at the frame start. -1 for a NULL argument
// or a stream format the port function of that mode refuses.
#define CVDR_PORT_READ 1u         // a read port: the first plane only
#define CVDR_PORT_COMPRESSED 2u   // through the raw compressor or decompressor
struct cvdr_extent_t {
    uint32_t planes;
    uint32_t code;         // CVDR pixel-format code of the stream format
    uint32_t line_bytes;   // bytes of one line as the port moves it
    uint32_t stride;
    uint32_t fs[2];
    uint64_t bytes[2];
    uint64_t last[2];
};
int cvdr_port_extent(const cvdr_port_req_t *req, uint32_t stride, uint32_t stream_fmt, uint32_t mode,
                     cvdr_extent_t *ext);

// The port functions: 0, or -1 with nothing written for a missing record, a
// stream format they do not take ("pix_fmt unsupported!"), and (beyond the
// 10-bit stride field, the 17-bit page field and the port tables) a given
// stride below the line, a stride (given or default) outside 16 B..16 KB, a
// plane that runs past the end of the address space or a port that does not
// exist; a read port also refuses a line or frame size outside 1..8192 (its
// 13-bit fields). Stride 0 takes the format's default. A frame start off the
// 16-byte grain is stored; the router refuses it when the port is armed. The
// to-use flags stay 0.
int dataflow_cvdr_wr_cfg_vp(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t stride, uint32_t clock,
                            uint32_t stream_fmt);
int dataflow_cvdr_rd_cfg_vp(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t rt, uint32_t stride,
                            uint32_t clock, uint32_t stream_fmt);
int dataflow_cvdr_wr_cfg_vp_fbcraw(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t stride, uint32_t clock,
                                   uint32_t stream_fmt);
int dataflow_cvdr_rd_cfg_vp_fbdraw(cvdr_cfg_t *cfg, const cvdr_port_req_t *req, uint32_t rt, uint32_t stride,
                                   uint32_t clock, uint32_t stream_fmt);

// The builders: 0; 1 when the peak rate exceeds g_isp_clk or a check fails;
// -1 for invalid parameters (NULL output, format code above 14, an ISP clock
// of 0, a stream size of 0). Nothing is written unless 0 is returned.
// Stride 0 takes the line size rounded up to 128 bytes. The access limiter
// is clamped to its 4-bit field.
int cvdr_fmt_desc_vp_wr(uint32_t pix_fmt, uint32_t pix_expan, uint32_t width, uint32_t height, uint32_t fs,
                        uint32_t peak_mpixels_per_sec, uint32_t stride, vp_wr_fmt *fmt);
int cvdr_fmt_desc_vp_rd(uint32_t pix_fmt, uint32_t pix_expan, uint32_t width, uint32_t height, uint32_t fs,
                        uint32_t peak_mpixels_per_sec, uint32_t rt, uint32_t stride, vp_rd_fmt *fmt);
int cvdr_fmt_desc_fbcyuv(uint32_t pixel_format, uint32_t width, uint32_t height, uint32_t fs,
                         uint32_t peak_mpixels_per_sec, vp_wr_fmt *fmt);
int cvdr_fmt_desc_fbdyuv(uint32_t stream_size, uint32_t fs, uint32_t clock, uint32_t extra, vp_rd_fmt *fmt);
int cvdr_fmt_desc_jpeg(uint32_t speed, uint8_t *access_limiter, uint8_t *allocated_du);
int cvdr_fmt_desc_fd(uint32_t speed, uint8_t *access_limiter, uint8_t *allocated_du);
// Raw streams through the raw compressor and decompressor: formats DF_1PF8 to
// DF_1PF14 only (-1 otherwise); the port moves 64-bit words of lines at most
// half their raw size.
int cvdr_fmt_desc_fbcraw(uint32_t pix_fmt, uint32_t width, uint32_t height, uint32_t fs,
                         uint32_t peak_mpixels_per_sec, uint32_t stride, vp_wr_fmt *fmt);
int cvdr_fmt_desc_fbdraw(uint32_t pix_fmt, uint32_t width, uint32_t height, uint32_t fs,
                         uint32_t peak_mpixels_per_sec, uint32_t rt, uint32_t stride, vp_rd_fmt *fmt);
