// The front-end aggregate of each pipe (ISP_FRONT_END_1, ISP_FRONT_END_2): takes
// the nine front-end blocks of its pipe and applies a pipe's part of the
// per-frame table to them in one fixed order with the clock gating held open.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct front_end_ops {
    int (*do_config)(isp_aggregate_dev *dev, cfg_tab_fe_t *table);
    int (*init_config)(isp_aggregate_dev *dev);
    void *empty;
    int (*do_update)(isp_aggregate_dev *dev, fe_update_t *table);
};

struct front_end_priv {
    isp_block_drv *blc;
    isp_block_drv *degamma;
    isp_block_drv *lsc;
    isp_block_drv *dpcc;
    isp_block_drv *rawnf;
    isp_block_drv *bas;
    isp_block_drv *stat3a;
    isp_block_drv *stat_dis;
    isp_block_drv *fe_top;
};

extern isp_aggregate_dev g_front_ends[2];
extern front_end_priv g_front_end_privs[2];
ISP_BLOCK_ENTRY_DECLS(front_end, isp_aggregate_dev)

int front_end_do_config(isp_aggregate_dev *dev, cfg_tab_fe_t *table);
int front_end_init_config(isp_aggregate_dev *dev);
int front_end_do_update(isp_aggregate_dev *dev, fe_update_t *table);
