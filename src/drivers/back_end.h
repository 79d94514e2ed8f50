// The back-end aggregate of each pipe (ISP_BACK_END_1, ISP_BACK_END_2): takes
// the pipe's back-end blocks (and, on the first pipe only, temporal noise
// reduction), applies a pipe's back-end part of the per-frame table in one
// fixed order with the clock gating held open, reads the colour, dynamic-range
// and colour-enhancement statistics back and sets the back end's clocks.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct back_end_ops {
    int (*do_config)(isp_aggregate_dev *dev, cfg_tab_be_t *table);
    int (*set_clk)(isp_aggregate_dev *dev, uint32_t throughput);
    int (*do_update)(isp_aggregate_dev *dev, be_update_t *table);
};

struct back_end_priv {
    isp_block_dev *awbgain;
    isp_block_dev *gcd;
    isp_block_dev *cc;
    isp_block_dev *drc;
    isp_block_dev *gamma;
    isp_block_dev *ce;
    isp_block_dev *tnr;   // first pipe only
    isp_block_dev *yuvnf;
    isp_block_dev *sharpen;
    isp_block_dev *ie;
    isp_block_dev *be_top;
};

extern isp_aggregate_dev g_back_ends[2];
extern back_end_priv g_back_end_privs[2];
ISP_BLOCK_ENTRY_DECLS(back_end, isp_aggregate_dev)

int back_end_do_config(isp_aggregate_dev *dev, cfg_tab_be_t *table);
int back_end_set_clk(isp_aggregate_dev *dev, uint32_t throughput);
int back_end_do_update(isp_aggregate_dev *dev, be_update_t *table);
