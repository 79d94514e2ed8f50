// The dataflow's side of the size computation: gathers a camera's inputs
// from the private state and computes its size record.
#include "dataflow/dataflow.h"
#include "dataflow/df_extcmd.h"
#include "dataflow/df_size.h"
#include "dataflow/df_size_log.h"


// Gathers one camera's sensor size, flags, superzoom crop and pipe ownership into a
// df_size_input_t, with the stripe count looked up by dataflow type, and has df_size_compute fill
// that camera's size_info record.
uint32_t dataflow_common_get_stripe(void)
{
    const df_priv_t *p = df_priv();
    if (p == nullptr || p->type >= DF_MAX) {
        return 0;
    }
    return df_stripe[p->type];
}

int dataflow_calc_size_info(uint32_t cam_id, uint32_t dis)
{
    df_priv_t *p = df_priv();
    // Both sensor_info and size_info are indexed by cam_id below, so an id of DF_CAM_NUM or more
    // must stop here.
    if (p == nullptr || cam_id >= DF_CAM_NUM) {
        DFS_LOGE("[%s] NULL parameters!\n", __func__);
        return -1;
    }
    const df_sensor_info_t &si = p->sensor_info[cam_id];
    df_size_input_t in;
    in.sensor_width = si.width;
    in.sensor_height = si.height;
    in.stripe = dataflow_common_get_stripe();
    in.pix_bits = si.pix_bits;
    in.std_raw = g_flag[DF_FLAG_STD_RAW];
    in.fbcd_raw = g_flag[DF_FLAG_FBCDRAW];
    in.superzoom = is_superzoom_mode() ? 1 : 0;
    in.sz_crop = *superzoom_crop();
    in.owns_pipe1 = (p->pipe_owner[PIPE_2] == cam_id) ? 1 : 0;
    in.dis = dis;
    return df_size_compute(&p->size_info[cam_id], &in);
}
