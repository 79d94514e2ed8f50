// The crop-region extension (extended command 23: crops for the following
// frames, queued), the super-zoom switch and the pass-through of the other
// extended commands to the algorithm manager.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"

#define EXTCMD_CROP_REGION 23u
#define EXTCMD_SUPERZOOM_ON 24u
#define EXTCMD_SUPERZOOM_OFF 25u
#define SUPERZOOM_MODE 90u
#define SUPERZOOM_PARAM 3u

struct df_extcmd_ops_t {
    int (*init)(df_extcmd_t *st);
    int (*deinit)(df_extcmd_t *st);
    int (*get_data)(df_extcmd_t *st, crop_region_t *out);
    int (*set_data)(df_extcmd_t *st, const crop_region_t *crop);
};
extern const df_extcmd_ops_t g_extcmd_ops[DF_EXTCMD_NUM];

// The super-zoom record: the mode, then the command's parameters 2 to 8:
// the crop {x, y, w, h} (parameters 2 to 5) and the capture line stride in
// bytes (parameter 6; 0 derives it from the width).
struct sz_mgr_t {
    uint32_t mode;
    uint32_t paras[7];
};
extern sz_mgr_t g_sz_mgr;
#define SZ_CROP_WORD 0u
#define SZ_STRIDE_WORD 4u
static_assert(sizeof(crop_region_t) == 4 * sizeof(uint32_t), "crop as four words");

// The super-zoom crop the command set (meaningful while the mode is on).
inline const crop_region_t *superzoom_crop(void)
{
    return (const crop_region_t *)&g_sz_mgr.paras[SZ_CROP_WORD];
}

int extcmd_crop_region_init(df_extcmd_t *st);
int extcmd_crop_region_deinit(df_extcmd_t *st);
int extcmd_crop_region_get_data(df_extcmd_t *st, crop_region_t *out);
int extcmd_crop_region_set_data(df_extcmd_t *st, const crop_region_t *crop);
// Test hook: entries waiting in the queue.
uint32_t extcmd_crop_region_pending(const df_extcmd_t *st);

int dataflow_set_dfext(uint32_t cmd_id, const isp_msg_t *msg);
int dataflow_process_algo_extcmd(const ext_req_t *ext_req, void *ack_info);
int dataflow_stop_cmd(const ext_req_t *req);
bool is_superzoom_mode(void);
