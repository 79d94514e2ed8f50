// The video DMA router (CVDR_DRV): two instances, ISP_CVDR_RT (every user
// takes this one) and ISP_CVDR_SRAM (registered, unused). The instance is
// chosen by the device id on every access.
#pragma once
#include <cstdint>

#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct cvdr_dev_t;
// Every slot but do_config holds the device's hardware lock around its
// registers and returns 0 or the lock's error. Ports outside 0..25 (write),
// 0..9 (read) and 0..1 (NR read) give -1 before the lock.
struct cvdr_ops_t {
    int (*set_config)(cvdr_dev_t *dev, uint32_t du_wr_thr, uint32_t stall_du_thr, uint32_t max_axi_rd_id,
                      uint32_t max_axi_wr_tx);
    int (*set_wr_pressure_mask)(cvdr_dev_t *dev, uint32_t mask);
    int (*set_debug_enable)(cvdr_dev_t *dev, uint32_t wr_peak_en, uint32_t rd_peak_en);
    int (*get_debug_info)(cvdr_dev_t *dev, uint8_t *wr_peak, uint8_t *rd_peak);
    void *empty_slot;
    int (*set_nr_wr_config)(cvdr_dev_t *dev, uint32_t value, uint32_t en);
    int (*set_nr_rd_config)(cvdr_dev_t *dev, uint32_t port, uint32_t du, uint32_t limitter, uint32_t en);
    // A frame start not 16-byte aligned gives its low four bits, nothing written.
    int (*set_vp_wr_ready)(cvdr_dev_t *dev, uint32_t port, const vp_wr_fmt *fmt, uint32_t fs);
    int (*set_vp_wr_prefetch)(cvdr_dev_t *dev, uint32_t port, uint32_t en);
    int (*set_vp_rd_ready)(cvdr_dev_t *dev, uint32_t port, const vp_rd_fmt *fmt, uint32_t fs);
    int (*set_vp_rd_prefetch)(cvdr_dev_t *dev, uint32_t port, uint32_t en);
    int (*set_axi_config_nr_wr)(cvdr_dev_t *dev, uint32_t value);
    int (*set_axi_config_nr_rd)(cvdr_dev_t *dev, uint32_t port, uint32_t value);
    int (*set_axi_config_vp_wr)(cvdr_dev_t *dev, uint32_t port, uint32_t value);
    int (*set_axi_config_vp_rd)(cvdr_dev_t *dev, uint32_t port, uint32_t value);
    int (*set_spare)(cvdr_dev_t *dev, const uint32_t *words);
    int (*set_reset_trigger)(cvdr_dev_t *dev);
    int (*get_reset_result)(cvdr_dev_t *dev, uint32_t *result);
    int (*init_port_id)(cvdr_dev_t *dev, uint32_t flag);
    // Write ports ascending, read ports descending, then the NR read ports;
    // stops at the first failure, leaving the later ports flagged.
    int (*do_config)(cvdr_dev_t *dev, cvdr_cfg_t *cfg);
};
static_assert(sizeof(cvdr_ops_t) == 20 * sizeof(void *), "twenty slots");

struct cvdr_dev_t {
    hw_dev dev;
    const cvdr_ops_t *ops;
};
static_assert(sizeof(cvdr_dev_t) == sizeof(isp_block_dev), "back-end block shape");

extern cvdr_dev_t g_cvdrs[2];

ISP_BLOCK_ENTRY_DECLS(cvdr, cvdr_dev_t)
