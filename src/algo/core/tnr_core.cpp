/*
 * Picks one entry of a gain-keyed calibration table and copies its configuration whole, without
 * interpolating between entries.
 */
#include "algo/core/tnr_core.h"

#include <cstring>

#include "algo/core/core_select.h"
#include "algo/layout/algo_tuning.h"

static_assert(sizeof(tnr_table_t) == ALGO_TUNING_TNR_BYTES, "temporal noise section size");

int tnr_core_exec(const tnr_table_t *tbl, uint32_t gain, cfg_tnr_dynamic_out_t *out)
{
    if (tbl == nullptr || out == nullptr) {
        return -1;
    }
    // A count above the table's room would read past it.
    const uint32_t n = tbl->count < TNR_TABLE_ENTRIES ? tbl->count : TNR_TABLE_ENTRIES;
    // An empty table falls back to entry 0 instead of failing, so out is filled whenever 0 is
    // returned.
    const uint32_t k = n == 0 ? 0 : core_select_by_midpoints(&tbl->entry[0].key, sizeof(tnr_entry_t), n, gain);
    memcpy(out, &tbl->entry[k].cfg, sizeof(*out));
    return 0;
}
