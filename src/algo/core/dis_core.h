// Stabilisation core: turns the frame's motion vectors into a crop window that
// follows the smooth part of the camera path (constant-velocity Kalman filter
// in Q8) and cancels the jitter. No calibration.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int DIS_MAX_PIPES = 2;
constexpr int DIS_VECTORS = 4;
// Bytes of the stream geometry the core keeps and hands to the hardware record.
constexpr uint32_t DIS_FW_INF_COPY = 46;

// Stream geometry (input of prepare).
struct dis_fw_inf_t {
    uint8_t pipe_num;  // 1 or 2
    uint8_t pad0[3];
    uint32_t pipe_offset[DIS_MAX_PIPES];  // horizontal offset of each pipe
    int16_t pipe0_width;
    uint16_t out_width;
    uint16_t out_height;
    uint16_t pad1;
    uint32_t cfg;  // passed through to the hardware record
    uint8_t reserved[22];
};
static_assert(offsetof(dis_fw_inf_t, cfg) == 20 && offsetof(dis_fw_inf_t, reserved) + 22 == DIS_FW_INF_COPY,
              "stream geometry layout");

// Statistics configuration, one entry per pipe.
struct dis_reg_in_t {
    uint16_t half_width;
    uint16_t half_height;
    uint8_t search_x;
    uint8_t search_y;
    uint16_t pad0;
    uint32_t cfg;
    uint16_t margin_div;
    uint16_t pad1;
    uint32_t pipe_num;
    uint8_t fw_inf[DIS_FW_INF_COPY];
    uint16_t win_x;
    uint16_t win_y;
    uint16_t win_w;
    uint16_t win_h;
    uint16_t seg_x;
    uint16_t seg_y;
    uint8_t enable;
    uint8_t pad2;
};
static_assert(offsetof(dis_reg_in_t, fw_inf) == 20 && offsetof(dis_reg_in_t, win_x) == 66 &&
                  offsetof(dis_reg_in_t, enable) == 78 && sizeof(dis_reg_in_t) == 80,
              "statistics configuration layout");

// The frame's motion vectors: per pipe four (x, y) pairs, frame to frame.
struct dis_hw_out_t {
    int16_t mv[DIS_MAX_PIPES][DIS_VECTORS][2];
};

// Crop window: per pipe {x start, x end, y start, y end}.
struct dis_fw_out_t {
    int16_t crop[DIS_MAX_PIPES][4];
};

// Filter state, Q8.
struct dis_kalman_t {
    int32_t accu[2];
    int32_t x[4];     // position x, position y, velocity x, velocity y
    int32_t P[4][4];  // covariance
};

struct dis_core_ctx_t {
    dis_reg_in_t *reg_in;
    dis_hw_out_t *hw_out;
    dis_fw_inf_t fw_inf;
    uint32_t frame_count;
    // The filter state (and the accumulated motion) lives with the context,
    // set up once at init and never reset: one state shared by all contexts
    // would be updated by two cameras' algorithm threads at once, each
    // filtering the other's motion.
    dis_kalman_t kf;
};

int dis_core_init(dis_core_ctx_t **ctx);
int dis_core_prepare(dis_core_ctx_t *ctx, dis_reg_in_t *reg_in, const dis_fw_inf_t *fw_inf);
int dis_core_exec(dis_core_ctx_t *ctx, dis_hw_out_t *hw_out, dis_fw_out_t *fw_out);
int dis_core_deinit(dis_core_ctx_t **ctx);

// Building blocks, Q8 (exposed for their tests).
int32_t MedianOFour_FW(const int16_t v[4]);
void matMul_FP_FW(const int32_t *A, const int32_t *B, int32_t *C, int rows, int cols, int inner);
void KalmanFilter_FW(dis_kalman_t *kf, const int32_t z[2], int32_t out[2]);
