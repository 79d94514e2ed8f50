// The module table and the constant flow tables.
#include "algo/algo_table.h"


// Rows in table order; the manager files them by id, which fixes the order
// of calls in every fan-out.
static const struct {
    const char *name;
    uint32_t id;
    uint32_t group;
    uint32_t lpd_bit;
    const algo_ops_t *ops;
} s_rows[ALGO_MODULE_ROWS] = {
    {"fd", ALGO_ID_FD, ALGO_FD, ALGO_LPD_NONE, &algo_ops_fd},
    {"ois", ALGO_ID_OIS, ALGO_FE, ALGO_LPD_NONE, &algo_ops_ois},
    {"stat3a", ALGO_ID_STAT3A, ALGO_FE, ALGO_LPD_NONE, &algo_ops_stat3a},
    {"dis", ALGO_ID_DIS, ALGO_FE, ALGO_LPD_NONE, &algo_ops_dis},
    {"ae", ALGO_ID_AE, ALGO_3A, 4, &algo_ops_ae},
    {"af", ALGO_ID_AF, ALGO_3A, ALGO_LPD_NONE, &algo_ops_af},
    {"flash", ALGO_ID_FLASH, ALGO_3A, ALGO_LPD_NONE, &algo_ops_flash},
    {"blc", ALGO_ID_BLC, ALGO_FE, 0, &algo_ops_blc},
    {"dgamma", ALGO_ID_DGAMMA, ALGO_FE, 1, &algo_ops_dgamma},
    {"awb", ALGO_ID_AWB, ALGO_FE, 7, &algo_ops_awb},
    {"lsc", ALGO_ID_LSC, ALGO_FE, 2, &algo_ops_lsc},
    {"dpcc", ALGO_ID_DPCC, ALGO_FE, 3, &algo_ops_dpcc},
    {"rawnf", ALGO_ID_RAWNF, ALGO_FE, 5, &algo_ops_rawnf},
    {"laser", ALGO_ID_LASER, ALGO_FE, ALGO_LPD_NONE, &algo_ops_laser},
    {"awb_gain", ALGO_ID_AWB_GAIN, ALGO_BE, ALGO_LPD_NONE, &algo_ops_awb_gain},
    {"gcd", ALGO_ID_GCD, ALGO_BE, 8, &algo_ops_gcd},
    {"drc", ALGO_ID_DRC, ALGO_BE, 9, &algo_ops_drc},
    {"cc", ALGO_ID_CC, ALGO_BE, 12, &algo_ops_cc},
    {"ce", ALGO_ID_CE, ALGO_BE, 14, &algo_ops_ce},
    {"gamma", ALGO_ID_GAMMA, ALGO_BE, ALGO_LPD_NONE, &algo_ops_gamma},
    {"rgb2yuv", ALGO_ID_RGB2YUV, ALGO_BE, ALGO_LPD_NONE, &algo_ops_rgb2yuv},
    {"yuvnf", ALGO_ID_YUVNF, ALGO_BE, 13, &algo_ops_yuvnf},
    {"sharpen", ALGO_ID_SHARPEN, ALGO_BE, 11, &algo_ops_sharpen},
    {"tnr", ALGO_ID_TNR, ALGO_BE, ALGO_LPD_NONE, &algo_ops_tnr},
    {"monitor", ALGO_ID_MONITOR, ALGO_BE, ALGO_LPD_NONE, &algo_ops_monitor},
};

void algo_table_row(uint32_t i, algo_module_t *out)
{
    out->name = s_rows[i].name;
    out->id = s_rows[i].id;
    out->group = s_rows[i].group;
    out->lpd_bit = s_rows[i].lpd_bit;
    out->handle = nullptr;
    out->ops = *s_rows[i].ops;
}

const uint32_t state_to_algo_table[ALGO_STATE_NUM] = {0, 1};

const uint32_t core_flow_transfer_table[ALGO_STATE_NUM][ALGO_FLOW_MODE_NUM] = {{0, 2, 3}, {1, 1, 3}};

// [module id][dual-state flag][flow]. tnr and laser keep one calibration set
// whatever the flow; with both states prepared dgamma, dpcc and rawnf take
// their capture set for preview too.
#define FLOW_PLAIN {{0, 1}, {0, 1}}
#define FLOW_ONE {{0, 0}, {0, 0}}
#define FLOW_CAPT {{0, 1}, {1, 1}}
const uint32_t algo_flow_transfer_table[ALGO_ID_SLOTS][2][ALGO_FLOW_NUM] = {
    FLOW_ONE,   FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN,
    FLOW_CAPT,  FLOW_PLAIN, FLOW_CAPT,  FLOW_CAPT,  FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN,
    FLOW_PLAIN, FLOW_ONE,   FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_PLAIN, FLOW_ONE,   FLOW_PLAIN,
};
