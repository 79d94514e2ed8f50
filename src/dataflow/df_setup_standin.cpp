// Stand-in for the size computation and the default block tables until they
// land (their modules replace this file): each step answers 0 and leaves the
// size record as the use-case set-up seeded it.
#include "dataflow/df_default.h"
#include "dataflow/df_size.h"

int dataflow_calc_size_info(uint32_t cam_id, uint32_t dis)
{
    (void)cam_id;
    (void)dis;
    return 0;
}

void dump_size_info(const df_size_t *s)
{
    (void)s;
}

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
