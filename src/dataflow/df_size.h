// Size computation of the dataflow: one size record per camera that says how
// the sensor image travels through the pipeline (front-end stripes, BAS
// scaling of the preview path, raw buffers, back-end crops with the
// stabilisation margin, YUV scaler crops and ratios), with its small
// geometry helpers and diagnostic dumps.
//
// The computation itself (df_size_compute) takes its inputs as one record
// and touches no other state, so it runs without the rest of the dataflow;
// dataflow_calc_size_info gathers those inputs from the dataflow's private
// state.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct df_dim_t {
    uint32_t width;
    uint32_t height;
};

struct crop_region_t {
    uint32_t x;
    uint32_t y;
    uint32_t w;
    uint32_t h;
};

struct crop_region_f_t {
    float x;
    float y;
    float w;
    float h;
};

struct df_size_t {
    crop_region_t crop_region;
    df_dim_t zsl_raw_size;
    df_dim_t prev_out_size;
    df_dim_t capture_yuv;
    df_dim_t preview_yuv;
    df_dim_t video_yuv;
    df_dim_t smm_yuv;
    df_dim_t fe_work_size[2];
    df_dim_t prev_fe_out_size[2];
    df_dim_t cap_fe_out_size[2];
    df_dim_t prev_raw_size;
    df_dim_t cap_raw_size;
    df_dim_t prev_be_work_size;
    df_dim_t be_work_left_size;
    df_dim_t be_work_right_size;
    df_dim_t be_out_left_size;
    df_dim_t be_out_right_size;
    crop_region_t fe_crop1_region[2];
    crop_region_f_t fe_bas_crop_region[2];
    crop_region_t prev_crop2_region;
    crop_region_f_t prev_yuvsc_crop_region;
    crop_region_f_t video_yuvsc_crop_region;
    crop_region_f_t smm_yuvsc_crop_region;
    crop_region_t cap_left_crop2_region;
    crop_region_t cap_right_crop2_region;
    crop_region_f_t cap_yuvsc_left_crop_region;
    crop_region_f_t cap_yuvsc_right_crop_region;
    uint32_t bas_inc[2];
    float yuvsc4p_hinc;
    float yuvsc4p_vinc;
    float yuvsc4v_hinc;
    float yuvsc4v_vinc;
    float yuvsc4c_left_hinc;
    float yuvsc4c_left_vinc;
    float yuvsc4c_right_hinc;
    float yuvsc4c_right_vinc;
};
static_assert(sizeof(df_dim_t) == 8, "size pair layout");
static_assert(sizeof(crop_region_t) == 16 && sizeof(crop_region_f_t) == 16, "region layout");
static_assert(offsetof(df_size_t, fe_work_size) == 0x40, "df_size_t layout");
static_assert(offsetof(df_size_t, fe_crop1_region) == 0xa8, "df_size_t layout");
static_assert(offsetof(df_size_t, bas_inc) == 0x168, "df_size_t layout");
static_assert(sizeof(df_size_t) == 0x190, "df_size_t layout");

// Everything the computation reads besides the record itself.
struct df_size_input_t {
    uint32_t sensor_width;
    uint32_t sensor_height;
    uint32_t stripe;        // stripes of the dataflow type (1 or 2)
    uint32_t pix_bits;      // raw depth code: 0 RAW10, 1 RAW12, 2 RAW14
    uint32_t std_raw;       // standard raw line alignment (DF_FLAG_STD_RAW)
    uint32_t fbcd_raw;      // raw frame-buffer compression (DF_FLAG_FBCDRAW)
    uint32_t superzoom;     // 1: a second crop, sz_crop, gives the capture results
    crop_region_t sz_crop;
    uint32_t owns_pipe1;    // 1: the camera is the one carried by pipe 1
    uint32_t dis;           // video stabilisation
};

// Fills the camera's record from the use-case streams and crop already in it
// (crop_region, capture_yuv, preview_yuv, video_yuv, smm_yuv) and the inputs;
// 0 or -1. A failing call may leave the record partly updated.
int df_size_compute(df_size_t *s, const df_size_input_t *in);

// The camera's record in the dataflow's private state, computed with the
// stabilisation flag dis; 0 or -1.
int dataflow_calc_size_info(uint32_t cam_id, uint32_t dis);

// The stripe count of the current dataflow type (0 without one).
uint32_t dataflow_common_get_stripe(void);

// ---- geometry helpers -------------------------------------------------------------------
int calc_overlap(uint32_t width, uint32_t overlap, uint32_t stripe_num, uint32_t out[2]);
uint32_t pix_to_byte(uint32_t format, uint32_t count);
uint32_t align_lcm(uint32_t a, uint32_t b);
uint32_t get_align_pix_num(uint32_t raw_code);
uint32_t caculate_stride_for_std_raw(uint32_t raw_code, uint32_t width);
int check_yuv_ratio(float ratio);
int rectify_negative(float *x);
void crop_reg_f2d(const crop_region_f_t *src, crop_region_t *dst);
void crop_reg_d2f(const crop_region_t *src, crop_region_f_t *dst);
void crop_reg_d2d(const crop_region_t *src, crop_region_t *dst);
void clear_region_u(crop_region_t *r);
void single_vstab(df_dim_t size, crop_region_t *out, uint32_t x);

// ---- dumps --------------------------------------------------------------------------------
void dump_size_info(const df_size_t *s);
void dump_dataflow_size(const char *name, df_dim_t size);
void dump_crop_region(const char *name, crop_region_t r);
void dump_f_crop_region(const char *name, crop_region_f_t r);

// ---- log sink -------------------------------------------------------------------------------
// The module logs through one sink so that it runs without the platform; the
// firmware installs the platform's log statement at start-up. Levels are the
// bits of the level word (LOG_LEVEL_E, LOG_LEVEL_I, LOG_LEVEL_D).
struct df_size_log_ops_t {
    bool (*on)(uint32_t level);
    void (*log)(uint32_t level, const char *func, int line, const char *fmt, va_list args);
};
// Installs the sink (NULL drops every line); returns the previous one.
const df_size_log_ops_t *df_size_set_log_ops(const df_size_log_ops_t *ops);
