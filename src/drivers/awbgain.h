// White-balance gain block of each back-end pipe (ISP_AWBGAIN_1, ISP_AWBGAIN_2):
// the model of the back-end block shape.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// The AWB algorithm's gain record.
struct awbgain_param_t {
    uint16_t r, gr, b, gb;
};

struct awbgain_ops {
    int (*set_awb_gain)(isp_block_dev *dev, uint32_t gb, uint32_t gr, uint32_t b, uint32_t r);
    int (*prepare_config)(isp_block_dev *dev, const awbgain_param_t *param_table, awbgain_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, awbgain_cfg_t *config_table);
};

extern isp_block_dev g_awbgains[2];
ISP_BLOCK_ENTRY_DECLS(awbgain, isp_block_dev)

uint8_t get_awbgain_idx(const isp_block_dev *dev);
int awbgain_set_awb_gain(isp_block_dev *dev, uint32_t gb, uint32_t gr, uint32_t b, uint32_t r);
