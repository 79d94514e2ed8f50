// The per-frame configuration table (what the pipeline control and the
// algorithm adapters want written to the ISP blocks for one frame) and its
// companion read-back table, as far as the front end is concerned.
//
// Every entry follows one protocol: a to-use flag is 1 when the fields it
// guards carry a value for the hardware; a value-or-unset word holds -1 (or
// the entry's own unset value) when nothing is pending. A block's do_config
// writes what is pending and puts the flag or the unset value back.
//
// The records are plain data in pool blocks shared between threads and with
// the algorithm manager's own copies: every size and offset below is fixed
// and checked, the same on the 32-bit host build and on the ARM core.
#pragma once
#include <cstddef>
#include <cstdint>

enum { PIPE_1 = 0, PIPE_2 = 1, PIPE_NUM = 2 };

// Front-end pipes and back-end pipes of a frame's hardware mask.
#define HW_MASK_FE_1 0x01u
#define HW_MASK_FE_2 0x02u
#define HW_MASK_BE_1 0x04u
#define HW_MASK_BE_2 0x08u
#define HW_MASK_SCALER 0x10u

// ---- black-level correction -------------------------------------------------
#define BLC_FIX_MODE 0

struct blc_window_t {
    uint32_t to_use;
    uint32_t word[4];
};

struct blc_fixed_t {
    uint32_t to_use;
    uint32_t blc_value[4];
};

struct blc_cfg_t {
    int32_t ctrl;       // -1 unset
    int32_t samples;    // -1 unset
    blc_window_t window[2];
    blc_fixed_t fixed;
};
static_assert(sizeof(blc_cfg_t) == 68, "blc entry size");
static_assert(offsetof(blc_cfg_t, window) == 8 && offsetof(blc_cfg_t, fixed) == 48, "blc entry layout");

// ---- degamma ----------------------------------------------------------------
#define DEGAMMA_MODE_DISABLE 0
#define DEGAMMA_MODE_ENABLE 1
#define DEGAMMA_UNSET 2          // unset value of the mode and active-curve words
#define DEGAMMA_LUT_WORDS 288    // three tables of 96
#define DEGAMMA_TABLE_WORDS 96

enum degamma_curve_id_e { DEGAMMA_USE_CURVE_0 = 0, DEGAMMA_USE_CURVE_1 = 1, DEGAMMA_CURVE_NONE = 2 };

struct degamma_lut_t {
    uint8_t to_use;
    uint8_t spare[3];
    uint32_t curve[DEGAMMA_LUT_WORDS];
};

struct degamma_cfg_t {
    int32_t mode;            // DEGAMMA_UNSET unset
    int32_t active_curve;    // DEGAMMA_UNSET unset
    int32_t lutscl;          // -1 unset
    degamma_lut_t lut[2];
};
static_assert(sizeof(degamma_lut_t) == 1156, "degamma slot size");
static_assert(sizeof(degamma_cfg_t) == 2324 && offsetof(degamma_cfg_t, lut) == 12, "degamma entry layout");

// ---- lens shading -----------------------------------------------------------
#define LSC_MODE_UNSET 2
#define LSC_GRID_W 23
#define LSC_GRID_H 17
#define LSC_PLANE_SAMPLES (LSC_GRID_W * LSC_GRID_H)   // 391
#define LSC_GRAD_1_NUM 11
#define LSC_GRAD_2_NUM 8

// One plane of 17 rows x 23 samples per Bayer channel; a gain is the low 16
// bits of its word.
struct lsc_lut_cfg_t {
    uint32_t sample[4][LSC_PLANE_SAMPLES];
};
static_assert(sizeof(lsc_lut_cfg_t) == 4 * 391 * 4, "lsc sample table size");

struct lsc_grad_values_t {
    uint32_t grad_1[LSC_GRAD_1_NUM];
    uint32_t grad_2[LSC_GRAD_2_NUM];
    uint32_t sector_1[LSC_GRAD_1_NUM];
    uint32_t sector_2[LSC_GRAD_2_NUM];
};
static_assert(sizeof(lsc_grad_values_t) == 38 * 4, "lsc gradient values");

// The lens-shading core's gradient record: a leading word, then the values.
struct grad_cfg {
    uint32_t head;
    lsc_grad_values_t v;
};

struct lsc_grad_t {
    uint8_t to_use;
    uint8_t spare[3];
    lsc_grad_values_t v;
};

struct lsc_cfg_t {
    int32_t mode;      // LSC_MODE_UNSET unset
    int32_t second;    // no reader; reset to LSC_MODE_UNSET
    const lsc_lut_cfg_t *sample_table;   // nullptr: no upload
    lsc_grad_t grad;
};
static_assert(sizeof(void *) == 4, "the table holds 32-bit pointers");
static_assert(sizeof(lsc_cfg_t) == 168 && offsetof(lsc_cfg_t, grad) == 12, "lsc entry layout");

// ---- defect-pixel correction ------------------------------------------------
#define DPCC_TUNING_WORDS 24
#define DPCC_MODE_UNSET 2
#define DPCC_CHECK_BYTES 24

struct dpcc_method_set_t {
    uint8_t to_use;
    uint8_t check[DPCC_CHECK_BYTES];
};

struct dpcc_cfg_t {
    uint32_t tuning_to_use;
    uint32_t reg_in[DPCC_TUNING_WORDS];
    int32_t mode;               // DPCC_MODE_UNSET unset
    int32_t dpcc_output_mode;   // negative unset
    int32_t set_use;            // negative unset
    dpcc_method_set_t method_set[3];
    uint8_t spare;
    int32_t bpt_ctrl;           // negative unset
    int32_t bp_num;             // negative unset
    const uint16_t *bpt;        // nullptr: no upload
};
static_assert(sizeof(dpcc_method_set_t) == 25, "dpcc method-set record");
static_assert(offsetof(dpcc_cfg_t, mode) == 100 && offsetof(dpcc_cfg_t, method_set) == 112 &&
                  offsetof(dpcc_cfg_t, bpt_ctrl) == 188 && sizeof(dpcc_cfg_t) == 200,
              "dpcc entry layout");

// ---- raw noise filter -------------------------------------------------------
#define RAWNF_IMAGE_WORDS 34
#define RAWNF_NLL_NUM 17

struct rawnf_spatial_t {
    uint32_t to_use;
    uint32_t strength[3];
    int16_t gic_value;   // written only when 0 or more
    uint8_t spare[2];
};

struct rawnf_noise_filter_t {
    uint32_t to_use;
    uint32_t s_weight[4];   // no writer uses them
    uint16_t nll[RAWNF_NLL_NUM];
    uint16_t value[4];
    uint8_t gic_ctrl;
    uint8_t spare;
};

struct rawnf_cfg_t {
    int32_t mode;   // negative unset
    rawnf_spatial_t spatial;
    rawnf_noise_filter_t noise;
    uint8_t image_to_use;
    uint8_t spare[3];
    uint32_t reg_out[RAWNF_IMAGE_WORDS];
};
static_assert(sizeof(rawnf_spatial_t) == 20 && sizeof(rawnf_noise_filter_t) == 64, "rawnf records");
static_assert(offsetof(rawnf_cfg_t, image_to_use) == 88 && sizeof(rawnf_cfg_t) == 228, "rawnf entry layout");

// ---- binning scaler ---------------------------------------------------------
#define BAS_COEF_SETS 6
#define BAS_COEF_WORDS 34

struct bas_size_t {
    uint8_t to_use;
    uint8_t spare[3];
    uint32_t h_start, h_end, v_start, v_end;
};

struct bas_inc_t {
    uint8_t to_use;
    uint8_t spare[3];
    uint32_t h_inc, v_inc;
};

struct bas_coef_t {
    uint8_t to_use;
    uint8_t spare[3];
    uint32_t coef[BAS_COEF_WORDS];   // sets 2 and 3 use the first 17
};

struct bas_cfg_t {
    int32_t mode;          // -1 unset
    int32_t vfilter_sel;   // -1 unset; the reset leaves it
    bas_size_t size;
    bas_inc_t inc;
    int32_t active_coef;   // applied with the step
    bas_coef_t coef[BAS_COEF_SETS];
};
static_assert(offsetof(bas_cfg_t, inc) == 28 && offsetof(bas_cfg_t, active_coef) == 40 &&
                  offsetof(bas_cfg_t, coef) == 44 && sizeof(bas_cfg_t) == 884,
              "bas entry layout");

// ---- 3A statistics ----------------------------------------------------------
#define STAT3A_AF_WIN_NUM 9
#define STAT3A_ROI_NUM 5
#define STAT3A_FV_COEF_NUM 20

struct stat3a_crop_t {
    uint8_t to_use;
    uint32_t x_start, x_end, y_start, y_end;   // inclusive
};

struct stat3a_af_param_t {
    uint8_t to_use;
    uint32_t thld;   // 24 bits used
    uint8_t thld_en, fdog_dog, square_en, grad_direction, hist_shift;
};

struct stat3a_fv_coef_t {
    uint8_t to_use;
    uint16_t coef[STAT3A_FV_COEF_NUM];   // x_v, x_h, y_v, y_h, five each
};

struct stat3a_hist_win_t {
    uint8_t to_use;
    uint16_t x, width, y, height;
};

struct stat3a_focus_win_t {
    uint8_t to_use;
    uint32_t x[STAT3A_AF_WIN_NUM], width[STAT3A_AF_WIN_NUM], y[STAT3A_AF_WIN_NUM], height[STAT3A_AF_WIN_NUM];
};

struct stat3a_af_t {
    uint8_t to_use;
    stat3a_af_param_t param;
    stat3a_fv_coef_t fv_coef;
    stat3a_hist_win_t hist;
    stat3a_focus_win_t fw;
};

struct stat3a_block_size_t {
    uint32_t to_use;
    uint32_t block_width, block_height;
};

struct stat3a_roi_t {
    uint32_t to_use;
    uint32_t x[STAT3A_ROI_NUM], y[STAT3A_ROI_NUM];
    uint32_t size[STAT3A_ROI_NUM][2];   // width, height
};

struct stat3a_ae_t {
    uint32_t to_use;
    stat3a_block_size_t block;
    uint32_t col_num, row_num;   // count - 1, 5 bits used
    uint32_t thd_low, thd_high;
    stat3a_roi_t roi;
    uint32_t win_start, win_end;
};

struct stat3a_gray_zone_t {
    uint8_t to_use;
    uint16_t kb[4][2];   // K, B of TOP, BOTTOM, LEFT, RIGHT
};

struct stat3a_green_zone_t {
    uint8_t to_use;
    uint16_t value[6];
};

struct stat3a_luma_coef_t {
    uint8_t to_use;
    uint16_t coef[3];
};

struct stat3a_awb_t {
    uint8_t to_use;
    int16_t color_max, color_min;   // x 16
    stat3a_gray_zone_t gray;
    int32_t green_luma_max, green_luma_min;
    stat3a_green_zone_t green;
    int16_t rgb_hist_min, rgb_hist_shift;
    int16_t pregain_rg, pregain_bg;
    stat3a_luma_coef_t luma;
};

struct stat3a_cfg_t {
    int32_t control;   // -1 unset
    stat3a_crop_t crop;
    stat3a_af_t af;
    stat3a_ae_t ae;
    stat3a_awb_t awb;
};
static_assert(sizeof(stat3a_crop_t) == 20 && sizeof(stat3a_af_param_t) == 16 && sizeof(stat3a_fv_coef_t) == 42 &&
                  sizeof(stat3a_hist_win_t) == 10 && sizeof(stat3a_focus_win_t) == 148,
              "stat3a sub-records");
static_assert(offsetof(stat3a_af_t, fv_coef) == 20 && offsetof(stat3a_af_t, hist) == 62 &&
                  offsetof(stat3a_af_t, fw) == 72 && sizeof(stat3a_af_t) == 220,
              "stat3a AF record");
static_assert(offsetof(stat3a_ae_t, roi) == 32 && sizeof(stat3a_ae_t) == 124, "stat3a AE record");
static_assert(offsetof(stat3a_awb_t, gray) == 6 && offsetof(stat3a_awb_t, green_luma_max) == 24 &&
                  offsetof(stat3a_awb_t, green) == 32 && offsetof(stat3a_awb_t, rgb_hist_min) == 46 &&
                  offsetof(stat3a_awb_t, luma) == 54 && sizeof(stat3a_awb_t) == 64,
              "stat3a AWB record");
static_assert(offsetof(stat3a_cfg_t, af) == 24 && offsetof(stat3a_cfg_t, ae) == 244 &&
                  offsetof(stat3a_cfg_t, awb) == 368 && sizeof(stat3a_cfg_t) == 432,
              "stat3a entry layout");

// ---- DIS statistics ---------------------------------------------------------
#define STAT_DIS_DELTA_NUM 8

struct stat_dis_window_t {
    uint8_t to_use;
    uint16_t h_offset, v_offset, h_size, v_size;
};

struct stat_dis_cfg_t {
    uint32_t to_use;
    int32_t config;   // -1 none
    int32_t unused;   // no reader; reset to -1
    stat_dis_window_t window;
    int32_t h_segment, v_segment;   // -1 none
};
static_assert(offsetof(stat_dis_cfg_t, h_segment) == 24 && sizeof(stat_dis_cfg_t) == 32, "DIS entry layout");

struct stat_dis_update_t {
    int16_t delta[STAT_DIS_DELTA_NUM];
};
static_assert(sizeof(stat_dis_update_t) == 16, "DIS read-back record");

// ---- front-end top ----------------------------------------------------------
#define FE_TOP_BAYER_UNSET 4u

struct fe_top_crop_t {
    uint32_t to_use;
    uint16_t h_start, h_end, v_start, v_end;
};

struct fe_top_window_t {
    uint32_t to_use;
    uint16_t h_start, v_start, h_end, v_end;
};

struct fe_top_cfg_t {
    int32_t control;   // -1 unset
    fe_top_crop_t crop;
    fe_top_window_t acq_window;
    fe_top_window_t out_window;
    uint32_t bayer;    // FE_TOP_BAYER_UNSET unset
};
static_assert(sizeof(fe_top_cfg_t) == 44 && offsetof(fe_top_cfg_t, bayer) == 40, "front-end top entry layout");

// ---- one front-end pipe, in the order the front end applies it ---------------
struct cfg_tab_fe_t {
    blc_cfg_t blc_cfg;
    degamma_cfg_t degamma_cfg;
    lsc_cfg_t lsc_cfg;
    dpcc_cfg_t dpcc_cfg;
    rawnf_cfg_t rawnf_cfg;
    bas_cfg_t bas_cfg;
    stat3a_cfg_t stat3a_cfg;
    stat_dis_cfg_t stat_dis_cfg;
    fe_top_cfg_t fe_top_cfg;
};
static_assert(offsetof(cfg_tab_fe_t, degamma_cfg) == 68 && offsetof(cfg_tab_fe_t, lsc_cfg) == 2392 &&
                  offsetof(cfg_tab_fe_t, dpcc_cfg) == 2560 && offsetof(cfg_tab_fe_t, rawnf_cfg) == 2760 &&
                  offsetof(cfg_tab_fe_t, bas_cfg) == 2988 && offsetof(cfg_tab_fe_t, stat3a_cfg) == 3872 &&
                  offsetof(cfg_tab_fe_t, stat_dis_cfg) == 4304 && offsetof(cfg_tab_fe_t, fe_top_cfg) == 4336,
              "front-end part layout");
static_assert(sizeof(cfg_tab_fe_t) == 4380, "front-end part size");

// The front end's part of the read-back table.
struct fe_update_t {
    stat_dis_update_t stat_dis_update;
};
static_assert(sizeof(fe_update_t) == 16, "front-end read-back record");

// Puts a front-end part into the reset state (fields the reset does not
// touch keep their values: the sub-records of the 3A statistics entry, the
// binning scaler's filter selection and the data behind every flag).
void cfg_tab_fe_reset(cfg_tab_fe_t *fe);

// ---- YUV scalers -------------------------------------------------------------
enum { SCALER_1_1 = 0, SCALER_1_2 = 1, SCALER_2_1 = 2, SCALER_2_2 = 3, SCALER_3 = 4, SCALER_NUM = 5 };

// Sizes and positions in input pixels, factors as output/input ratios; the
// driver turns them into the block's unsigned 16.16 registers.
struct scaler_cfg_t {
    uint32_t to_use;
    uint32_t hbypass;      // low byte used
    uint32_t vbypass;      // low byte used
    uint32_t yuv422_420;   // low byte used: 0, 1 or 3
    float crop_x;
    float crop_y;
    float out_width;
    float out_height;
    float hfactor;
    float vfactor;
};
static_assert(sizeof(scaler_cfg_t) == 40 && offsetof(scaler_cfg_t, crop_x) == 16 &&
                  offsetof(scaler_cfg_t, vfactor) == 36,
              "scaler entry layout");

// ---- video DMA router ---------------------------------------------------------
#define CVDR_VP_WR_NUM 26
#define CVDR_VP_RD_NUM 10
#define CVDR_NR_RD_NUM 2

struct vp_wr_fmt {
    uint32_t pix_fmt;          // 4 bits
    uint8_t pix_expan;         // 1 bit
    uint8_t access_limiter;    // 4 bits
    uint8_t spare[2];
    uint32_t last_page;        // 17 bits: 32 KB page just past the frame
    uint16_t line_stride;      // 10 bits: stride / 16 - 1
    uint16_t line_wrap;        // 14 bits
};
static_assert(sizeof(vp_wr_fmt) == 16 && offsetof(vp_wr_fmt, last_page) == 8 && offsetof(vp_wr_fmt, line_wrap) == 14,
              "write-port format layout");

struct vp_rd_fmt {
    uint32_t pix_fmt;          // 4 bits
    uint32_t pix_expan;        // 1 bit
    uint32_t allocated_du;     // 5 bits
    uint32_t access_limiter;   // 4 bits
    uint32_t last_page;        // 17 bits
    uint32_t line_size;        // 13 bits: pixels - 1
    uint32_t hblank;           // 8 bits
    uint32_t frame_size;       // 13 bits: lines - 1
    uint32_t vblank;           // 8 bits
    uint32_t line_stride;      // 10 bits
    uint32_t line_wrap;        // 13 bits
};
static_assert(sizeof(vp_rd_fmt) == 44, "read-port format layout");

struct cvdr_vp_wr_cfg_t {
    uint8_t to_use;
    uint8_t id;
    uint8_t spare[2];
    vp_wr_fmt fmt;
    uint32_t fs;
};

struct cvdr_vp_rd_cfg_t {
    uint8_t to_use;
    uint8_t id;
    uint8_t spare[2];
    vp_rd_fmt fmt;
    uint32_t fs;
};

struct cvdr_nr_rd_cfg_t {
    uint8_t to_use;
    uint8_t du;
    uint8_t limitter;
    uint8_t en;
};

struct cvdr_global_cfg_t {
    uint8_t to_use;
    uint8_t du_wr_thr;
    uint8_t stall_du_thr;
    uint8_t max_axi_rd_id;
    uint8_t max_axi_wr_tx;
    uint8_t wr_pressure_mask;
};

struct cvdr_cfg_t {
    cvdr_global_cfg_t global;
    uint8_t spare[2];
    cvdr_vp_wr_cfg_t vp_wr_cfg[CVDR_VP_WR_NUM];
    cvdr_vp_rd_cfg_t vp_rd_cfg[CVDR_VP_RD_NUM];
    cvdr_nr_rd_cfg_t nr_rd_cfg[CVDR_NR_RD_NUM];
};
static_assert(sizeof(cvdr_vp_wr_cfg_t) == 24 && sizeof(cvdr_vp_rd_cfg_t) == 52 && sizeof(cvdr_nr_rd_cfg_t) == 4,
              "DMA router port entries");
static_assert(offsetof(cvdr_cfg_t, vp_wr_cfg) == 8 && offsetof(cvdr_cfg_t, vp_rd_cfg) == 632 &&
                  offsetof(cvdr_cfg_t, nr_rd_cfg) == 1152 && sizeof(cvdr_cfg_t) == 1160,
              "DMA router entry layout");

// The whole table. The scaler, video DMA router, back-end and compression
// entries join it with their blocks; until then only the front-end parts and
// the reserved areas around them exist, so offsets and the total size
// (19,728 bytes in the pool) are not final yet and are not asserted.
#define CFG_TAB_FD_WORDS 15
struct cfg_tab_t {
    uint32_t reserved_0[2];
    scaler_cfg_t scaler_cfg[SCALER_NUM];
    uint32_t reserved_1[7];
    cvdr_cfg_t cvdr_cfg;
    cfg_tab_fe_t fe_cfg[PIPE_NUM];
    uint32_t reserved_2[90];
    uint32_t fd_record[CFG_TAB_FD_WORDS];
};
static_assert(offsetof(cfg_tab_t, scaler_cfg) == 8 && offsetof(cfg_tab_t, cvdr_cfg) == 236 &&
                  offsetof(cfg_tab_t, fe_cfg) == 1396,
              "scaler and DMA router entries in the table");


// The read-back table; the back-end records join it with their blocks.
struct update_tab_t {
    fe_update_t fe_update[PIPE_NUM];
};
