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

// ---- white-balance gains ----------------------------------------------------
// Gains are 12-bit fixed point (1024 = 1x).
struct awbgain_cfg_t {
    uint32_t to_use;
    uint32_t gb, gr, b, r;
};
static_assert(sizeof(awbgain_cfg_t) == 20, "white-balance gain entry");

// ---- green channel and demosaic ---------------------------------------------
#define GCD_CONFIG_WORDS 19     // register images of 0x014 ... 0x05C
#define GCD_DYNAMIC_WORDS 6     // 0x014, 0x018, 0x028, 0x02C, 0x030, 0x044
#define GCD_LSC_LUT_NUM 256

struct gcd_bypass_cfg_t {
    uint32_t to_use;
    uint8_t bypass;
    uint8_t spare[3];
};

struct gcd_size_cfg_t {
    uint32_t to_use;
    uint16_t left, top, width, height;
};

struct gcd_config_cfg_t {
    uint32_t to_use;
    uint32_t reg[GCD_CONFIG_WORDS];
};

struct gcd_dynamic_cfg_t {
    uint32_t to_use;
    uint32_t reg[GCD_DYNAMIC_WORDS];
};

struct gcd_lsc_cfg_t {
    uint32_t to_use;
    uint32_t lut[GCD_LSC_LUT_NUM];
};

struct gcd_cfg_t {
    uint32_t to_use;
    gcd_bypass_cfg_t bypass;
    gcd_size_cfg_t size;
    gcd_config_cfg_t config;
    gcd_dynamic_cfg_t dynamic;
    gcd_lsc_cfg_t lsc;
};
static_assert(offsetof(gcd_cfg_t, size) == 12 && offsetof(gcd_cfg_t, config) == 24 &&
                  offsetof(gcd_cfg_t, dynamic) == 104 && offsetof(gcd_cfg_t, lsc) == 132 && sizeof(gcd_cfg_t) == 1160,
              "green-channel entry layout");

// ---- colour correction ------------------------------------------------------
#define CC_HIST_BINS 64
#define CC_DESAT_NUM 6
#define CC_MATRIX_NUM 12

struct cc_bypass_cfg_t {
    uint32_t to_use;
    uint32_t cc_en;   // only bit 0 reaches the hardware
};

struct cc_basic_cfg_t {
    uint8_t to_use;
    uint8_t hist_factorx;
    uint8_t hist_factory;
    uint16_t hist_left;
    uint16_t hist_right;
    uint16_t rgb2Ycoef[3];
};

struct cc_dynamic_cfg_t {
    uint8_t to_use;
    uint8_t hist_shift;
    uint16_t hist_minval;
    uint16_t bright_coef_ab, bright_coef_bc;
    uint16_t dark_coef_ab, dark_coef_bc;
    uint16_t pixy_is_const;
    uint32_t pixy_value;
    uint16_t desat_thr[CC_DESAT_NUM];   // first triple, then second triple
    uint16_t matrix[CC_MATRIX_NUM];
};

struct cc_cfg_t {
    uint32_t to_use;
    cc_bypass_cfg_t bypass_cfg;
    cc_basic_cfg_t basic_cfg;
    cc_dynamic_cfg_t dynamic_cfg;
};
static_assert(sizeof(cc_basic_cfg_t) == 14 && offsetof(cc_basic_cfg_t, hist_left) == 4 &&
                  offsetof(cc_basic_cfg_t, rgb2Ycoef) == 8,
              "cc basic group");
static_assert(offsetof(cc_dynamic_cfg_t, pixy_value) == 16 && offsetof(cc_dynamic_cfg_t, desat_thr) == 20 &&
                  offsetof(cc_dynamic_cfg_t, matrix) == 32 && sizeof(cc_dynamic_cfg_t) == 56,
              "cc dynamic group");
static_assert(offsetof(cc_cfg_t, basic_cfg) == 12 && offsetof(cc_cfg_t, dynamic_cfg) == 28 && sizeof(cc_cfg_t) == 84,
              "cc entry layout");

struct cc_update_t {
    uint32_t stat_hist[CC_HIST_BINS];   // 20-bit bins
};
static_assert(sizeof(cc_update_t) == 256, "cc read-back record");

// ---- dynamic-range compression ----------------------------------------------
#define DRC_ALPHA_EVEN 9
#define DRC_ALPHA_ODD 8
#define DRC_RATHL_EVEN 33
#define DRC_RATHL_ODD 32
#define DRC_AVERMAT_NUM 256
#define DRC_AVERMAT_REGS 128

struct drc_bypass_cfg_t {
    uint32_t to_use;
    uint32_t bypass;   // only bit 0 reaches the hardware
};

struct drc_blk_info_t {
    uint8_t blk_byte[3];
    uint16_t blk_half[7];
};

struct drc_stripe_info_t {
    uint16_t stripe_half[2];
    uint8_t stripe_byte[2];
    uint16_t stripe_half_2;
};

struct drc_buf_info_t {
    uint16_t buf_half[6];
    uint32_t buf_word[6];
};

struct drc_static_cfg_t {
    uint32_t to_use;
    uint16_t frm_width;
    uint16_t frm_height;
    uint8_t stat_en;
    drc_blk_info_t blk_info;
    drc_stripe_info_t stripe_info;
    drc_buf_info_t buf_info;
};

struct drc_dynamic_cfg_t {
    uint32_t to_use;
    uint8_t alpha_even[DRC_ALPHA_EVEN];
    uint8_t alpha_odd[DRC_ALPHA_ODD];
    uint8_t ra_even[DRC_ALPHA_EVEN];
    uint8_t ra_odd[DRC_ALPHA_ODD];
    uint32_t rathl_even[DRC_RATHL_EVEN];
    uint32_t rathl_odd[DRC_RATHL_ODD];
    uint16_t avermat_even[DRC_AVERMAT_REGS];
    uint16_t avermat_odd[DRC_AVERMAT_REGS];
};

struct drc_cfg_t {
    uint32_t to_use;
    drc_bypass_cfg_t bypass_cfg;
    drc_static_cfg_t static_cfg;
    drc_dynamic_cfg_t dynamic_cfg;
};
static_assert(sizeof(drc_blk_info_t) == 18 && sizeof(drc_stripe_info_t) == 8 && sizeof(drc_buf_info_t) == 36,
              "drc geometry records");
static_assert(offsetof(drc_static_cfg_t, blk_info) == 10 && offsetof(drc_static_cfg_t, stripe_info) == 28 &&
                  offsetof(drc_static_cfg_t, buf_info) == 36 && sizeof(drc_static_cfg_t) == 72,
              "drc static group");
static_assert(offsetof(drc_dynamic_cfg_t, rathl_even) == 40 && offsetof(drc_dynamic_cfg_t, avermat_even) == 300 &&
                  sizeof(drc_dynamic_cfg_t) == 812,
              "drc dynamic group");
static_assert(offsetof(drc_cfg_t, static_cfg) == 12 && offsetof(drc_cfg_t, dynamic_cfg) == 84 &&
                  sizeof(drc_cfg_t) == 896,
              "drc entry layout");

struct drc_update_t {
    uint32_t avermat[DRC_AVERMAT_NUM];
};
static_assert(sizeof(drc_update_t) == 1024, "drc read-back record");

// ---- gamma ------------------------------------------------------------------
#define GAMMA_POINTS 33
#define GAMMA_LUT_NUM (3 * GAMMA_POINTS)

struct gamma_bypass_cfg_t {
    uint32_t to_use;
    uint32_t bypass;   // only bit 0 reaches the hardware
};

struct gamma_lut_cfg_t {
    uint32_t to_use;
    uint32_t lut[GAMMA_LUT_NUM];   // curve 0, 1, 2 of 33 points each
};

struct gamma_cfg_t {
    uint32_t to_use;
    gamma_bypass_cfg_t bypass;
    gamma_lut_cfg_t lut;
};
static_assert(offsetof(gamma_cfg_t, lut) == 12 && sizeof(gamma_cfg_t) == 412, "gamma entry layout");

// ---- colour enhancement -----------------------------------------------------
#define CE_HUE_NUM 256
#define CE_GRID_NUM 128
#define CE_GRID_BYTES 5
#define CE_GRID_FLAG_NUM 256
#define CE_GRAY_STAGES 9
#define CE_SS_BINS 256
#define CE_SHH_BINS 64

struct ce_enable_cfg_t {
    uint32_t to_use;
    uint8_t enable_reg[3];   // enable bits 0, 1, 2
};

struct ce_basic_cfg_t {
    uint32_t to_use;
    uint8_t hue_stat_ds_factor;
};

struct ce_dynamic_reg_t {
    uint8_t is_face_valid;
    uint16_t face_pos[4];
    uint8_t gain_along_hue[CE_HUE_NUM];
    uint8_t mce_strength;
    uint8_t grid_info[CE_GRID_NUM][CE_GRID_BYTES];
    uint8_t grid_flag[CE_GRID_FLAG_NUM];
    uint8_t gray_mid[CE_GRAY_STAGES];
    uint8_t gray_low[CE_GRAY_STAGES];
    uint16_t gray_high[CE_GRAY_STAGES];
};

struct ce_dynamic_cfg_t {
    uint32_t to_use;
    ce_dynamic_reg_t dynamic_reg;
};

struct ce_cfg_t {
    uint32_t to_use;
    ce_enable_cfg_t enable_cfg;
    ce_basic_cfg_t basic_cfg;
    ce_dynamic_cfg_t dynamic_cfg;
};
static_assert(offsetof(ce_dynamic_reg_t, gain_along_hue) == 10 && offsetof(ce_dynamic_reg_t, grid_info) == 267 &&
                  offsetof(ce_dynamic_reg_t, grid_flag) == 907 && offsetof(ce_dynamic_reg_t, gray_low) == 1172 &&
                  offsetof(ce_dynamic_reg_t, gray_high) == 1182 && sizeof(ce_dynamic_reg_t) == 1200,
              "ce dynamic record");
static_assert(offsetof(ce_cfg_t, basic_cfg) == 12 && offsetof(ce_cfg_t, dynamic_cfg) == 20 && sizeof(ce_cfg_t) == 1224,
              "ce entry layout");

struct ce_update_t {
    uint8_t ss[CE_SS_BINS];      // 8-bit saturation bins
    uint16_t shh[CE_SHH_BINS];   // 12-bit hue bins
};
static_assert(sizeof(ce_update_t) == 384, "ce read-back record");

// ---- temporal noise reduction (first back-end pipe only) ---------------------
#define TNR_LUM_NUM 17
#define TNR_MOTION_NUM 30

struct tnr_bypass_cfg_t {
    uint32_t to_use;
    uint32_t bypass;
};

struct tnr_crop_cfg_t {
    uint32_t to_use;
    uint32_t bottom;   // the height
    uint32_t right;    // the width
};

struct tnr_dynamic_cfg_t {
    uint32_t to_use;
    uint32_t alpha_thd, motion_thd, global_thd;
    uint32_t weight_slope, motion_slope, local_offset_max;
    uint32_t lum_tbl[TNR_LUM_NUM];
    uint32_t yuv_tbl[TNR_MOTION_NUM][2];   // {first, second} of each pair
};

struct tnr_cfg_t {
    uint32_t to_use;
    tnr_bypass_cfg_t bypass;
    tnr_crop_cfg_t crop_cfg;
    tnr_dynamic_cfg_t dynamic_cfg;
};
static_assert(offsetof(tnr_cfg_t, crop_cfg) == 12 && offsetof(tnr_cfg_t, dynamic_cfg) == 24 &&
                  offsetof(tnr_dynamic_cfg_t, lum_tbl) == 28 && offsetof(tnr_dynamic_cfg_t, yuv_tbl) == 96 &&
                  sizeof(tnr_cfg_t) == 360,
              "temporal noise-reduction entry layout");

// ---- YUV noise filter ---------------------------------------------------------
#define YUVNF_GAIN_NUM 53

struct yuvnf_bypass_cfg_t {
    uint32_t to_use;
    uint32_t full_bypass;
    uint32_t y_bypass;
};

struct yuvnf_lsc_cfg_t {
    uint8_t to_use;
    uint8_t act_idx;
    uint16_t pgainlsc[YUVNF_GAIN_NUM];
};

struct yuvnf_basic_cfg_t {
    uint8_t to_use;
    uint16_t width, height, xcenter;
    uint8_t shiftn;
};

struct yuvnf_dyn_bypass_t {
    uint8_t bypass_symfilter, mult_gauss_en;
};
struct yuvnf_sad_t {
    uint8_t off, shift;
    uint16_t inv;
};
struct yuvnf_strength_t {
    uint8_t edgeth, edgemaxoff, gainmaxoff;
};
struct yuvnf_uv_thrd_t {
    uint8_t uv_impulsive_th, h_v_desat_th, h_u_desat_th;
};
struct yuvnf_recover_strength_t {
    uint8_t noeblendlow, edgeblendlow, noisescale;
    uint16_t blendlow;
};
struct yuvnf_gassian_lut_t {
    uint8_t lut[3];
};
struct yuvnf_weight_t {
    uint8_t low[2], high[2];
};
struct yuvnf_blend_t {
    uint8_t blend_x[2], blend_y[2];
};
struct yuvnf_pgausslut_t {
    uint8_t pG3[2], pG7[4], pG9[5];
};

struct yuvnf_dynamic_cfg_t {
    uint8_t to_use;
    uint8_t shift_texture;
    yuvnf_dyn_bypass_t bypass;
    yuvnf_sad_t sad;
    yuvnf_strength_t strength;
    yuvnf_uv_thrd_t uv_thrd;
    yuvnf_recover_strength_t recover_strength;
    yuvnf_gassian_lut_t gassian_lut;
    yuvnf_weight_t weight;
    yuvnf_blend_t blend;
    yuvnf_pgausslut_t pgausslut;
};

struct yuvnf_cfg_t {
    uint32_t to_use;
    yuvnf_bypass_cfg_t bypass_cfg;
    yuvnf_lsc_cfg_t lsc_cfg;
    yuvnf_basic_cfg_t basic_cfg;
    yuvnf_dynamic_cfg_t dynamic_cfg;
};
static_assert(sizeof(yuvnf_lsc_cfg_t) == 108 && sizeof(yuvnf_basic_cfg_t) == 10 &&
                  offsetof(yuvnf_dynamic_cfg_t, sad) == 4 && offsetof(yuvnf_dynamic_cfg_t, recover_strength) == 14 &&
                  offsetof(yuvnf_dynamic_cfg_t, gassian_lut) == 20 && offsetof(yuvnf_dynamic_cfg_t, pgausslut) == 31 &&
                  sizeof(yuvnf_dynamic_cfg_t) == 42,
              "YUV noise-filter groups");
static_assert(offsetof(yuvnf_cfg_t, lsc_cfg) == 16 && offsetof(yuvnf_cfg_t, basic_cfg) == 124 &&
                  offsetof(yuvnf_cfg_t, dynamic_cfg) == 134 && sizeof(yuvnf_cfg_t) == 176,
              "YUV noise-filter entry layout");

// ---- sharpen -----------------------------------------------------------------
#define SHARPEN_REG_NUM 8

struct sharpen_reg_cfg_t {
    uint32_t to_use;
    uint32_t reg[SHARPEN_REG_NUM];   // images of 0x00 ... 0x1C
};

struct sharpen_size_cfg_t {
    uint32_t to_use;
    uint32_t width, height;
};

struct sharpen_cfg_t {
    uint32_t to_use;
    sharpen_reg_cfg_t reg_cfg;
    sharpen_size_cfg_t size;
};
static_assert(offsetof(sharpen_cfg_t, size) == 40 && sizeof(sharpen_cfg_t) == 52, "sharpen entry layout");

// ---- image effect --------------------------------------------------------------
struct ie_mode_cfg_t {
    uint32_t to_use;
    uint32_t bypass;
};

struct ie_cfg_t {
    uint32_t to_use;
    ie_mode_cfg_t mode_cfg;
};
static_assert(sizeof(ie_cfg_t) == 12, "image-effect entry layout");

// ---- back-end top -----------------------------------------------------------
#define BE_TOP_BAYER_UNSET 4u
#define BE_TOP_MATRIX_NUM 9

struct be_top_uvup_cfg_t {
    uint32_t to_use;
    uint32_t en;
    uint8_t ccir_seq;
    uint8_t cosited;
    uint8_t spare[2];
};

struct be_top_crop_t {
    uint32_t to_use;
    uint16_t left, top, width, height;
};

struct be_top_rgb2yuv_t {
    uint32_t to_use;
    uint16_t rgb2yuv_coef[BE_TOP_MATRIX_NUM];   // nine-bit two's complement
    uint8_t spare[2];
};

struct be_top_cfg_t {
    uint32_t bayer;          // BE_TOP_BAYER_UNSET unset
    int32_t tmp_ccir_seq;    // -1 unset
    int32_t tmp_conv_422;    // -1 unset
    int32_t awb_enable;      // -1 unset
    be_top_uvup_cfg_t uvup_cfg;
    int32_t input_source;    // -1 unset
    be_top_crop_t crop;
    be_top_rgb2yuv_t rgb2yuv;
};
static_assert(sizeof(be_top_uvup_cfg_t) == 12 && sizeof(be_top_crop_t) == 12 && sizeof(be_top_rgb2yuv_t) == 24,
              "back-end top groups");
static_assert(offsetof(be_top_cfg_t, uvup_cfg) == 16 && offsetof(be_top_cfg_t, input_source) == 28 &&
                  offsetof(be_top_cfg_t, crop) == 32 && offsetof(be_top_cfg_t, rgb2yuv) == 44 &&
                  sizeof(be_top_cfg_t) == 68,
              "back-end top entry layout");

// ---- one back-end pipe (the back end applies it in another order) ------------
struct cfg_tab_be_t {
    awbgain_cfg_t awbgain_cfg;
    gcd_cfg_t gcd_cfg;
    cc_cfg_t cc_cfg;
    drc_cfg_t drc_cfg;
    gamma_cfg_t gamma_cfg;
    ce_cfg_t ce_cfg;
    tnr_cfg_t tnr_cfg;
    yuvnf_cfg_t yuvnf_cfg;
    sharpen_cfg_t sharpen_cfg;
    ie_cfg_t ie_cfg;
    be_top_cfg_t be_top_cfg;
};

// The back end's part of the read-back table.
struct be_update_t {
    cc_update_t cc_update;
    drc_update_t drc_update;
    ce_update_t ce_update;
};
static_assert(offsetof(be_update_t, drc_update) == 256 && offsetof(be_update_t, ce_update) == 1280 &&
                  sizeof(be_update_t) == 1664,
              "back-end read-back record");

// Puts a back-end part into the reset state: every flag of the entries 0,
// the back-end top's value-or-unset words -1 and its Bayer order 4; the data
// behind the flags keeps its values.
void cfg_tab_be_reset(cfg_tab_be_t *be);

// ---- frame-buffer compression and decompression ------------------------------
#define FBCRAW_CFG_WORDS 6
#define FBDRAW_CFG_WORDS 3
#define FBCYUV_CFG_WORDS 4
#define FBDYUV_CFG_WORDS 2

struct fbcd_bypass_cfg_t {
    uint32_t to_use;
    uint32_t bypass;
};

struct fbcraw_config_t {
    uint32_t to_use;
    uint32_t cfg[FBCRAW_CFG_WORDS];
};
struct fbcraw_cfg_t {
    uint32_t to_use;
    fbcd_bypass_cfg_t bypass;
    fbcraw_config_t config;
};

struct fbdraw_config_t {
    uint32_t to_use;
    uint32_t cfg[FBDRAW_CFG_WORDS];
};
struct fbdraw_cfg_t {
    uint32_t to_use;
    fbcd_bypass_cfg_t bypass;
    fbdraw_config_t config;
};

struct fbcyuv_config_t {
    uint32_t to_use;
    uint32_t cfg[FBCYUV_CFG_WORDS];
};
struct fbcyuv_cfg_t {
    uint32_t to_use;
    fbcd_bypass_cfg_t bypass;
    fbcyuv_config_t config;
};

struct fbdyuv_config_t {
    uint32_t to_use;
    uint32_t cfg[FBDYUV_CFG_WORDS];
};
struct fbdyuv_cfg_t {
    uint32_t to_use;
    fbcd_bypass_cfg_t bypass;
    fbdyuv_config_t config;
};
static_assert(sizeof(fbcraw_cfg_t) == 40 && sizeof(fbdraw_cfg_t) == 28 && sizeof(fbcyuv_cfg_t) == 32 &&
                  sizeof(fbdyuv_cfg_t) == 24 && offsetof(fbcraw_cfg_t, config) == 12,
              "compression entry layouts");

// The whole table (19,728 bytes in the pool).
#define CFG_TAB_FD_WORDS 15
struct cfg_tab_t {
    uint32_t reserved_0[2];
    scaler_cfg_t scaler_cfg[SCALER_NUM];
    uint32_t reserved_1[7];
    cvdr_cfg_t cvdr_cfg;
    cfg_tab_fe_t fe_cfg[PIPE_NUM];
    cfg_tab_be_t be_cfg[PIPE_NUM];
    fbcraw_cfg_t fbcraw_cfg[PIPE_NUM];
    fbdraw_cfg_t fbdraw_cfg[PIPE_NUM];
    fbcyuv_cfg_t fbcyuv_cfg;
    fbdyuv_cfg_t fbdyuv_cfg;
    uint32_t reserved_2[90];
    uint32_t fd_record[CFG_TAB_FD_WORDS];
};
static_assert(offsetof(cfg_tab_t, scaler_cfg) == 8 && offsetof(cfg_tab_t, cvdr_cfg) == 236 &&
                  offsetof(cfg_tab_t, fe_cfg) == 1396,
              "scaler and DMA router entries in the table");
static_assert(sizeof(cfg_tab_be_t) == 4464 && offsetof(cfg_tab_be_t, tnr_cfg) == 3796 &&
                  offsetof(cfg_tab_be_t, yuvnf_cfg) == 4156 && offsetof(cfg_tab_be_t, be_top_cfg) == 4396,
              "back-end part layout");
static_assert(offsetof(cfg_tab_t, be_cfg) == 10156 && offsetof(cfg_tab_t, fbcraw_cfg) == 19084 &&
                  offsetof(cfg_tab_t, reserved_2) == 19276 && offsetof(cfg_tab_t, fd_record) == 19636,
              "back-end, compression and trailing words in the table");
// Every entry keeps the layout its block reads, so the whole table comes to
// 19,696 bytes. A pool block holding one is 19,728 bytes (CFG_TAB_BLOCK_SIZE):
// its last 32 bytes belong to no entry; nothing reads or clears them.
#define CFG_TAB_SIZE 19696u
#define CFG_TAB_BLOCK_SIZE 19728u
static_assert(sizeof(cfg_tab_t) == CFG_TAB_SIZE, "per-frame table size");
static_assert(sizeof(cfg_tab_t) <= CFG_TAB_BLOCK_SIZE, "a table fits its pool block");

// The read-back table.
struct update_tab_t {
    fe_update_t fe_update[PIPE_NUM];
    be_update_t be_update[PIPE_NUM];
};
#define UPDATE_TAB_SIZE 3360u
static_assert(sizeof(update_tab_t) == UPDATE_TAB_SIZE, "read-back table size");
