// Back-end top block of each pipe (ISP_ISP_BE_1, ISP_ISP_BE_2): the back end's
// clock enables, control word, input crop, colour-conversion matrices and the
// clock-gating word the back-end aggregate holds open while it programs.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct be_top_ops {
    int (*set_bayer)(isp_block_dev *dev, uint8_t bayer);
    int (*set_uvdec)(isp_block_dev *dev, uint8_t ccir_seq, uint8_t conv_422);
    int (*set_awb_enable)(isp_block_dev *dev, uint8_t enable);
    int (*set_uvup)(isp_block_dev *dev, uint32_t en, uint8_t ccir_seq, uint8_t cosited);
    int (*set_input_source)(isp_block_dev *dev, uint8_t source);
    int (*set_input_crop)(isp_block_dev *dev, uint16_t left, uint16_t top, uint16_t width, uint16_t height);
    int (*set_rgb2yuv)(isp_block_dev *dev, const uint16_t *coef);   // nine coefficients
    int (*set_yuv2rgb)(isp_block_dev *dev, const uint16_t *coef);
    int (*set_autogating)(isp_block_dev *dev, uint32_t value);
    int (*set_clk)(isp_block_dev *dev, uint32_t throughput);   // the throughput is not used
    int (*prepare_config)(isp_block_dev *dev, const void *param_table, be_top_cfg_t *config_table);
    int (*do_config)(isp_block_dev *dev, be_top_cfg_t *config_table);
};

extern isp_block_dev g_bes[2];
ISP_BLOCK_ENTRY_DECLS(be_top, isp_block_dev)

uint8_t get_be_idx(const isp_block_dev *dev);
