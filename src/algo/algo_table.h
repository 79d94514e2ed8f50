// The module table and the flow tables (constant data of the manager).
#pragma once
#include <cstdint>

#include "algo/algo_types.h"

// Row i (0..24, table order) as the manager copies it: handle null.
void algo_table_row(uint32_t i, algo_module_t *out);

extern const uint32_t state_to_algo_table[ALGO_STATE_NUM];
extern const uint32_t core_flow_transfer_table[ALGO_STATE_NUM][ALGO_FLOW_MODE_NUM];
// [module id][dual-state flag][flow of the call]
extern const uint32_t algo_flow_transfer_table[ALGO_ID_SLOTS][2][ALGO_FLOW_NUM];
