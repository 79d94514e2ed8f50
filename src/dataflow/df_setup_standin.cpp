// Stand-in for the default block tables that push to the drivers until they
// land (their modules replace this file): each step answers 0.
#include "dataflow/df_default.h"

int default_config_fe_all(uint32_t cam_id, df_priv_t *df)
{
    (void)cam_id;
    (void)df;
    return 0;
}

int default_config_fbcd_raw_all(void)
{
    return 0;
}

int default_config_fbcd_yuv_all(void)
{
    return 0;
}

int default_config_be_all(const usecase_cfg_t *use_cfg, df_priv_t *df)
{
    (void)use_cfg;
    (void)df;
    return 0;
}

int default_config_scaler_all(const usecase_cfg_t *use_cfg, df_priv_t *df)
{
    (void)use_cfg;
    (void)df;
    return 0;
}
