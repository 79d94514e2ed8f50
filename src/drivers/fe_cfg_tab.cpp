// The black-level and degamma blocks' setters of a frame's configuration
// table: they fill the table's front-end entries and touch no register (the
// drivers' do_config writes them later), so they live apart from the drivers'
// register code.
#include <cstring>

#include "drivers/blc.h"
#include "drivers/degamma.h"

int cfg_tab_set_blc_mode(uint32_t pipe_idx, cfg_tab_t *table, int32_t mode)
{
    if (pipe_idx > PIPE_2 || table == nullptr)
        return -1;
    int32_t &ctrl = table->fe_cfg[pipe_idx].blc_cfg.ctrl;
    ctrl = (int32_t)((uint32_t)ctrl | 1u | ((uint32_t)mode << 1));
    return 0;
}

int cfg_tab_set_blc_config(uint32_t pipe_idx, cfg_tab_t *table, const uint32_t *values)
{
    if (pipe_idx > PIPE_2 || table == nullptr || values == nullptr)
        return -1;
    blc_fixed_t &fixed = table->fe_cfg[pipe_idx].blc_cfg.fixed;
    fixed.to_use = 1;
    memcpy(fixed.blc_value, values, sizeof(fixed.blc_value));
    return 0;
}

int cfg_tab_set_dgamma_bypass(uint32_t pipe_idx, cfg_tab_t *table, int32_t mode)
{
    if (pipe_idx > PIPE_2 || table == nullptr)
        return -1;
    table->fe_cfg[pipe_idx].degamma_cfg.mode = mode;
    return 0;
}

int cfg_tab_set_dgamma_active_curve(uint32_t pipe_idx, cfg_tab_t *table, int32_t curve)
{
    if (pipe_idx > PIPE_2 || table == nullptr)
        return -1;
    table->fe_cfg[pipe_idx].degamma_cfg.active_curve = curve;
    return 0;
}

int cfg_tab_set_dgamma_lutscl(uint32_t pipe_idx, cfg_tab_t *table, int32_t lutscl)
{
    if (pipe_idx > PIPE_2 || table == nullptr)
        return -1;
    table->fe_cfg[pipe_idx].degamma_cfg.lutscl = lutscl;
    return 0;
}

int cfg_tab_set_dgamma_config(uint32_t pipe_idx, cfg_tab_t *table, uint32_t curve_id, const uint32_t *curve)
{
    if (pipe_idx > PIPE_2 || table == nullptr || curve == nullptr)
        return -1;
    degamma_lut_t &slot = table->fe_cfg[pipe_idx].degamma_cfg.lut[curve_id == 0 ? 0 : 1];
    slot.to_use = 1;
    memcpy(slot.curve, curve, sizeof(slot.curve));
    return 0;
}
