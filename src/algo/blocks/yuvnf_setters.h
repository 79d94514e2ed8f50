// The YUV noise module's path into the configuration table. The core's
// dynamic record and the block driver's share a name, so the adapter reaches
// the driver's setters only through these calls, which take the core's
// record by its bytes (its first bytes are laid out as the driver's record).
#pragma once
#include <cstdint>

#include "hal/cfg_tab.h"

struct yuvnf_basic_table_t {
    uint32_t word0;
    uint32_t word3;
    uint16_t width;
    uint16_t height;
};

int yuvnf_tab_set_bypass(uint32_t pipe, cfg_tab_t *cfg_tab, uint32_t full_bypass, uint32_t y_bypass);
int yuvnf_tab_set_basic(uint32_t pipe, cfg_tab_t *cfg_tab, const yuvnf_basic_table_t *basic);
int yuvnf_tab_set_dynamic(uint32_t pipe, cfg_tab_t *cfg_tab, const uint8_t *dynamic_bytes);
int yuvnf_tab_set_lsc(uint32_t pipe, cfg_tab_t *cfg_tab, const uint16_t *gain53);
