// Raw-domain noise filter core: interpolates the filter registers between the
// calibration points around the exposure parameter and picks the second
// table's point by midpoints.
#pragma once
#include <cstdint>

constexpr uint32_t RAWNF_MAX_POINTS = 16;
constexpr uint32_t RAWNF_REGS1 = 17;
constexpr uint32_t RAWNF_REGS2 = 19;

struct rawnf_point1_t {
    uint32_t expo_param;
    uint32_t reg[RAWNF_REGS1];
};
struct rawnf_point2_t {
    uint32_t expo_param;
    uint32_t reg[RAWNF_REGS2];
};

// The second table's M points follow the record.
struct rawnf_calib_t {
    int32_t n;
    rawnf_point1_t point1[RAWNF_MAX_POINTS];
    int32_t m;
};
static_assert(sizeof(rawnf_calib_t) == 4 + 16 * 72 + 4, "calibration layout");
// A flow's raw-noise block of the tuning data (2,440 bytes) holds 16 points of
// the second table after the record.
constexpr uint32_t RAWNF_MAX_POINTS2 = (2440u - sizeof(rawnf_calib_t)) / sizeof(rawnf_point2_t);
static_assert(RAWNF_MAX_POINTS2 == 16, "second-table points of a flow block");

struct rawnf_ae_in_t {
    uint32_t expo_param;
};

struct rawnf_reg_out_t {
    uint32_t reg1[RAWNF_REGS1];
    uint32_t reg2[RAWNF_REGS2];
};

struct rawnf_rdn_out_t {
    uint8_t index1;
    uint8_t index2;
};

struct rawnf_core_ctx_t {
    const rawnf_calib_t *calib;
    const int32_t *manual_gauss_sigm;  // kept for capture; not read by exec
    int32_t manual_flag;
};

int rawnf_core_init(rawnf_core_ctx_t **ctx, const rawnf_calib_t *calib);
int rawnf_core_set_calib_param(rawnf_core_ctx_t *ctx, const rawnf_calib_t *calib);
int rawnf_core_exec(rawnf_core_ctx_t *ctx, const rawnf_ae_in_t *ae, rawnf_reg_out_t *reg_out,
                    rawnf_rdn_out_t *rdn_out);
int rawnf_core_set_manual_gauss_sigm(rawnf_core_ctx_t *ctx, const int32_t *values, int32_t flag);
int rawnf_core_deinit(rawnf_core_ctx_t **ctx);
