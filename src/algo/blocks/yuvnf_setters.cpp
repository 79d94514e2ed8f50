/*
 * Passes a pipe's bypass flags, basic record, dynamic record and gain table on to the driver's
 * configuration-table setters and returns their results unchanged.
 */
#include "algo/blocks/yuvnf_setters.h"

#include <cstring>

#include "drivers/yuvnf.h"

int yuvnf_tab_set_bypass(uint32_t pipe, cfg_tab_t *cfg_tab, uint32_t full_bypass, uint32_t y_bypass)
{
    return cfg_tbl_yuvnf_set_bypass(pipe, cfg_tab, full_bypass, y_bypass);
}

int yuvnf_tab_set_basic(uint32_t pipe, cfg_tab_t *cfg_tab, const yuvnf_basic_table_t *basic)
{
    if (basic == nullptr) {
        return cfg_tbl_yuvnf_set_basic(pipe, cfg_tab, nullptr);
    }
    yuvnf_basic_cfgtbl_t b;
    b.shiftn = basic->word0;
    b.xcenter = basic->word3;
    b.width = basic->width;
    b.height = basic->height;
    return cfg_tbl_yuvnf_set_basic(pipe, cfg_tab, &b);
}

int yuvnf_tab_set_dynamic(uint32_t pipe, cfg_tab_t *cfg_tab, const uint8_t *dynamic_bytes)
{
    if (dynamic_bytes == nullptr) {
        return cfg_tbl_yuvnf_set_dynamic(pipe, cfg_tab, nullptr);
    }
    // Copied into a local record instead of cast, since the incoming bytes need not be aligned for
    // it; the caller must supply at least sizeof(d) bytes.
    yuvnf_dynamic_cfgtbl_t d;
    memcpy(&d, dynamic_bytes, sizeof(d));
    return cfg_tbl_yuvnf_set_dynamic(pipe, cfg_tab, &d);
}

int yuvnf_tab_set_lsc(uint32_t pipe, cfg_tab_t *cfg_tab, const uint16_t *gain53)
{
    return cfg_tbl_yuvnf_set_lsc(pipe, cfg_tab, 0, gain53);
}
