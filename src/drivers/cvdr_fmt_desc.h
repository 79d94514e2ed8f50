// Format descriptors of the real-time DMA router's ports, computed from a
// frame's geometry and the ISP clock (pure: no register is touched).
#pragma once
#include <cstdint>

#include "drivers/standin_blocks.h"

// Pixel-format codes of the router.
#define DF_1PF8 0u
#define DF_2PF8 4u
#define DF_D32 12u
#define DF_D48 13u
#define DF_D64 14u
#define EXP_PIX 1u

// 0, or 1 when the peak rate exceeds the ISP clock (nothing written then).
int cvdr_fmt_desc_vp_wr(uint32_t pix_fmt, uint32_t pix_expan, uint32_t width, uint32_t height, uint32_t fs,
                        uint32_t peak_mpixels_per_sec, uint32_t stride, vp_wr_fmt *fmt);
// Access limiter and data units of the JPEG encoder's read port for a speed
// of 1 to 100; 1 otherwise (outputs unchanged).
int cvdr_fmt_desc_jpeg(uint32_t speed, uint8_t *access_limiter, uint8_t *allocated_du);
