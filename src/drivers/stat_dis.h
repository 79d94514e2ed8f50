// DIS statistics block of each front-end pipe (ISP_STATDIS_1, ISP_STATDIS_2):
// the only front-end block read back at end of frame.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct stat_dis_ops {
    isp_fe_nop_fn nop;
    isp_fe_do_config_fn do_config;   // stat_dis_cfg_t
    int (*do_update)(isp_block_drv *dev, stat_dis_update_t *update);
    int (*config)(isp_block_drv *dev, int32_t value);
    int (*reset_done)(isp_block_drv *dev);
    int (*set_window)(isp_block_drv *dev, const stat_dis_window_t *window);
    int (*set_segment)(isp_block_drv *dev, int32_t h_segment, int32_t v_segment);
    void *empty;
    int (*get_delta_val)(isp_block_drv *dev, int16_t *delta);
};

extern isp_block_drv stat_dis_devs[2];
ISP_BLOCK_ENTRY_DECLS(stat_dis, isp_block_drv)
// Logs the configuration registers at error level (a debugging aid).
int stat_dis_drv_config_dump(isp_block_drv *dev);
