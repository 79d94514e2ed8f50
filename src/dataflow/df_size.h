// The per-camera size record: how the sensor image travels through the
// pipeline (stripes, front-end scaling, raw buffers, back-end crops and the
// scalers' crops and ratios).
#pragma once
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
static_assert(sizeof(df_size_t) == 16 + 19 * 8 + 12 * 16 + 2 * 4 + 8 * 4, "size record");

// The camera's record in the dataflow's private state, computed with the
// stabilisation flag dis; 0 or -1.
int dataflow_calc_size_info(uint32_t cam_id, uint32_t dis);
void dump_size_info(const df_size_t *s);
