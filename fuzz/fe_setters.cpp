// Stand-ins for the front-end table setters the black-level and degamma
// adapters call, for the tuning fuzzer: the drivers that define them bring
// the whole block device model with them. Each stores what it is given into
// the table entry, as the drivers do, so a short record or a table that is
// not there is caught where the driver would read or write it.
#include <cstring>

#include "drivers/blc.h"
#include "drivers/degamma.h"

namespace {

// The front-end part of a pipe, or null for a pipe past the second or no table.
cfg_tab_fe_t *fe_part(uint32_t pipe_idx, cfg_tab_t *table)
{
    return pipe_idx > PIPE_2 || table == nullptr ? nullptr : &table->fe_cfg[pipe_idx];
}

}  // namespace

int cfg_tab_set_blc_mode(uint32_t pipe_idx, cfg_tab_t *table, int32_t mode)
{
    cfg_tab_fe_t *fe = fe_part(pipe_idx, table);
    if (fe == nullptr)
        return -1;
    fe->blc_cfg.ctrl = (int32_t)((uint32_t)fe->blc_cfg.ctrl | 1u | ((uint32_t)mode << 1));
    return 0;
}

int cfg_tab_set_blc_config(uint32_t pipe_idx, cfg_tab_t *table, const uint32_t *values)
{
    cfg_tab_fe_t *fe = fe_part(pipe_idx, table);
    if (fe == nullptr || values == nullptr)
        return -1;
    fe->blc_cfg.fixed.to_use = 1;
    memcpy(fe->blc_cfg.fixed.blc_value, values, sizeof(fe->blc_cfg.fixed.blc_value));
    return 0;
}

int cfg_tab_set_dgamma_bypass(uint32_t pipe_idx, cfg_tab_t *table, int32_t mode)
{
    cfg_tab_fe_t *fe = fe_part(pipe_idx, table);
    if (fe == nullptr)
        return -1;
    fe->degamma_cfg.mode = mode;
    return 0;
}

int cfg_tab_set_dgamma_active_curve(uint32_t pipe_idx, cfg_tab_t *table, int32_t curve)
{
    cfg_tab_fe_t *fe = fe_part(pipe_idx, table);
    if (fe == nullptr)
        return -1;
    fe->degamma_cfg.active_curve = curve;
    return 0;
}

int cfg_tab_set_dgamma_lutscl(uint32_t pipe_idx, cfg_tab_t *table, int32_t lutscl)
{
    cfg_tab_fe_t *fe = fe_part(pipe_idx, table);
    if (fe == nullptr)
        return -1;
    fe->degamma_cfg.lutscl = lutscl;
    return 0;
}

int cfg_tab_set_dgamma_config(uint32_t pipe_idx, cfg_tab_t *table, uint32_t curve_id, const uint32_t *curve)
{
    cfg_tab_fe_t *fe = fe_part(pipe_idx, table);
    if (fe == nullptr || curve == nullptr)
        return -1;
    degamma_lut_t &slot = fe->degamma_cfg.lut[curve_id == 0 ? 0 : 1];
    slot.to_use = 1;
    memcpy(slot.curve, curve, sizeof(slot.curve));
    return 0;
}
