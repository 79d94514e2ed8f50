// Raw noise filter: register-level writers (register base first).
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

// The setters that check their arguments do so before the first write, so a result of -1 means no
// register changed.
int rawnf_set_mode(uint32_t reg_base, int32_t mode);
int rawnf_set_spatial_strength(uint32_t reg_base, const rawnf_spatial_t *spatial);
int rawnf_set_s_weight(uint32_t reg_base, const rawnf_noise_filter_t *nf);
int rawnf_set_noise_filter(uint32_t reg_base, const rawnf_noise_filter_t *nf);
int rawnf_set_gic(uint32_t reg_base, const rawnf_noise_filter_t *nf);
// Returns 0 whatever it is given and writes nothing.
int rawnf_set_lsc_gain_denoise(uint32_t reg_base, const rawnf_noise_filter_t *nf);
