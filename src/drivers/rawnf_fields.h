// The raw noise filter's per-field driver: each operation replaces its own
// fields of the block's registers under the device's hardware lock. The block
// is driven by its register-image driver (drivers/rawnf.h); this one keeps
// devices of the back-end shape with the same ids and is registered by no
// init level, so it never owns the block unless a caller registers it in
// place of the other.
#pragma once
#include <cstdint>

#include "drivers/isp_block.h"

#define RAWNF_NLL_SEGMENTS 17

// Origin blend: switch (0x00 bit 11), one 6-bit value (0x74 bits 8-13) and
// two 14-bit values (0x84 bits 0-13 and 16-29).
struct rawnf_orgn_blend_t {
    uint32_t enable;
    uint32_t ratio;
    uint32_t value[2];
};

// Gaussian blend: switch (0x00 bit 10), three 8-bit values (0x70), an 8-bit
// and a 9-bit value (0x74 bits 0-7 and 16-24), two groups of three 6-bit
// values (0x78 and 0x7c, bits 0, 6, 12) and two 8-bit values (0x80).
struct rawnf_gauss_blend_t {
    uint32_t enable;
    uint32_t blend[3];
    uint32_t low;
    uint32_t high;
    uint32_t weight[2][3];
    uint32_t tail[2];
};

// LSC gain offsets: compensation switch (0x00 bit 7) and three 6-bit offsets
// (0x6c bits 0, 8, 16).
struct rawnf_lsc_gain_offset_t {
    uint32_t enable;
    uint32_t offset[3];
};

// NLL segments: switch (0x00 bit 5) and 17 10-bit segments (0x10 ... 0x50).
struct rawnf_nll_segment_t {
    uint32_t enable;
    uint16_t segment[RAWNF_NLL_SEGMENTS];
};

// Pixel filter: four switches (0x00 bits 1-4, switch 0 lowest) and three
// 8-bit strengths (0x04, 0x08, 0x0c).
struct rawnf_pixel_filter_t {
    uint32_t switches;
    uint32_t strength[3];
};

struct rawnf_ops {
    int (*set_enable)(isp_block_dev *dev, uint32_t enable);
    int (*set_filt_method)(isp_block_dev *dev, uint32_t method);
    int (*set_orgn_blend)(isp_block_dev *dev, const rawnf_orgn_blend_t *blend);
    int (*set_gauss_blend)(isp_block_dev *dev, const rawnf_gauss_blend_t *blend);
    int (*set_lsc_gain_offset)(isp_block_dev *dev, const rawnf_lsc_gain_offset_t *offset);
    int (*set_lsc_gain_comp)(isp_block_dev *dev, uint32_t enable);
    int (*set_nll_segment)(isp_block_dev *dev, const rawnf_nll_segment_t *nll);
    int (*set_pixel_filter)(isp_block_dev *dev, const rawnf_pixel_filter_t *filter);
    int (*set_gic_ctrl)(isp_block_dev *dev, uint32_t ctrl, uint32_t value);
};

extern isp_block_dev g_rawnfs[2];

// 0 for ISP_RAWNF_1, 1 for any other device, 255 (logged) for none.
uint8_t get_rawnf_idx(const isp_block_dev *dev);

// The device entry points every block driver has: query by id, take, drop,
// register, unregister, and the module pair over both devices.
isp_block_dev *rawnf_query(uint32_t id);
int rawnf_get(isp_block_dev *dev);
int rawnf_put(isp_block_dev *dev);
int rawnf_register(isp_block_dev *dev);
int rawnf_unregister(isp_block_dev *dev);
int rawnf_module_init(void);
void rawnf_module_exit(void);
