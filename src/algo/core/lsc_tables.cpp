#include "algo/core/lsc_tables.h"

namespace {

template <typename T, size_t N>
void fill_unit(T (&a)[N])
{
    for (auto &v : a)
        v = LSC_GAIN_UNIT;
}

}  // namespace

void ref_out_init(lsc_fw_out *out)
{
    if (out == nullptr)
        return;
    fill_unit(out->lsc_gain_256_for_dem);
    fill_unit(out->lsc_gain_53_radius);
    uint16_t *cs = &out->AWB_CS_calib3_matrix[0][0][0][0];
    for (size_t i = 0; i < sizeof(out->AWB_CS_calib3_matrix) / sizeof(uint16_t); i++)
        cs[i] = LSC_GAIN_UNIT;
    uint16_t *on = &out->gain_online_lsc[0][0][0];
    for (size_t i = 0; i < sizeof(out->gain_online_lsc) / sizeof(uint16_t); i++)
        on[i] = LSC_GAIN_UNIT;
}
