// The few dataflow records the message manager's camera and extended
// commands set, reached through the hooks it declares (msg/msg_dataflow.h).
#include "dataflow/dataflow.h"

static_assert(sizeof(dataflow_name) / sizeof(dataflow_name[0]) == 12, "type names, none last");

uint32_t dataflow_type_choice(uint32_t index)
{
    return index < DF_TYPE_TAB_NUM ? (uint32_t)df_type_tab[index] : (uint32_t)DF_MAX;
}

void dataflow_set_pdaf_flag(uint32_t cam_id, uint32_t on)
{
    df_priv_t *priv = df_priv();
    if (priv != nullptr && cam_id < DF_CAM_NUM) {
        priv->pdaf_enable[cam_id] = on;
    }
}

int dataflow_set_algo_uc_mode(uint32_t cam_id, uint32_t mode)
{
    dataflow_algo_t *algo = df_algo();
    if (algo == nullptr || cam_id >= DF_CAM_NUM) {
        return -1;
    }
    return algo_mgr_set_uc_mode(algo->algo_mgr_hd[cam_id], mode, cam_id);
}

void dataflow_set_first_schedule(uint32_t cam_id)
{
    dataflow_algo_t *algo = df_algo();
    if (algo != nullptr && cam_id < DF_CAM_NUM) {
        algo->first_schedule[cam_id] = 1;
    }
}
