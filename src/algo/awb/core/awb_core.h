// AWB core: once per frame, the white point of the scene from the 32 x 32
// block white-balance statistics, turned into the back end's four gains, a
// colour temperature, white points for lens shading and colour correction,
// and an 800-byte debug record. Pure computation: the only services it uses
// are the log, the OS mutex and time stamp, and the colour-shading estimate.
//
// White points are (rg, bg) = (R/G, B/G) in Q10; gains are R, Gr, B, Gb in Q10.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/core/acs_core.h"
#include "platform/os.h"

constexpr uint32_t AWB_LIGHTS = 17;
constexpr uint32_t AWB_BLOCKS = 1024;
constexpr uint32_t AWB_GRID = 32;
constexpr uint32_t AWB_CELLS = 256;
constexpr uint32_t AWB_MAP_COLS = 75;
constexpr uint32_t AWB_MAP_ROWS = 60;
constexpr uint32_t AWB_MAP_SIZE = AWB_MAP_COLS * AWB_MAP_ROWS;
constexpr uint32_t AWB_LINE_MAX = 128;
constexpr uint32_t AWB_FACE_BLK_MAX = 255;
constexpr uint32_t AWB_HIST_MAX = 15;
constexpr uint32_t AWB_AE_HIST_MAX = 25;
constexpr uint32_t AWB_POOL_SIZE = 307180;
constexpr uint32_t AWB_CALIB_SIZE = 28656;
constexpr uint32_t AWB_DEBUG_SIZE = 800;
constexpr uint32_t AWB_MANUAL_AUTO = 21;
constexpr uint32_t AWB_FACE_REC_SIZE = 284;
constexpr uint32_t AWB_FACE_MAX = 20;
// Blocks per (ring, sector) list; a 32 x 32 grid puts far fewer in any one.
constexpr uint32_t AWB_RING_LIST = 128;

// Calibration block as the core reads it (little-endian, copied by the adapter).
struct awb_cast_pt_t {
    double bv;
    double rg;
    double bg;
};

struct awb_calib_t {
    uint16_t light[AWB_LIGHTS][2];
    uint16_t golden_otp[4];              // R, G, B, G
    uint32_t ref_radius;
    uint16_t light_weight[AWB_LIGHTS][5];
    uint16_t rsv_250;
    int32_t bv_offset;
    int32_t bv_mid;
    int32_t bv_bright;
    int32_t bv_dark;
    int32_t bv_max;
    int32_t ct_limit_bv[4];              // descending
    uint16_t ct_limit[4][2];             // lo, hi
    int32_t green_bv_low;
    int32_t green_bv_high;
    uint32_t rsv_312;
    uint32_t green_ctrst_low;
    uint32_t green_ctrst_high;
    uint32_t green_ratio_min;
    uint32_t green_ratio_full;
    uint32_t foliage_cct[6];
    int32_t foliage_cct_delta[6];
    uint16_t sky_point[2];
    uint32_t sky_luma_min;
    uint32_t sky_ctrst_max;
    uint32_t sky_d_max;
    uint32_t sky_area_full;
    int32_t sky_area_min;
    uint16_t skin_light[AWB_LIGHTS][2];
    int32_t skin_locus[3];               // a, b, c
    int32_t skin_to_gray[4];             // k1, d1, k2, d2
    uint32_t skin_dist;
    uint32_t skin_uni_cfg;
    uint32_t face_penalty;
    uint32_t face_mode_cfg;
    int32_t green_line[6];
    uint32_t unused_tables[8];
    float x_poly[6];
    float y_poly[6];
    uint16_t reg_config1[10];            // index 1 (and any other index)
    uint16_t reg_config0[10];
    uint16_t green_cen_rg_ofs;
    uint16_t green_cen_bg_ofs;
    uint16_t green_zone[6];
    uint32_t hist_luma_range;
    uint32_t hist_luma_delta;            // high half: motion threshold of luma
    uint32_t hist_wp_delta;              // high half: motion threshold of rg and bg
    uint32_t ae_steady_dbv;
    uint32_t hist_exp_range;
    uint32_t luma_cap;
    uint32_t luma_curve;
    uint32_t line_base;
    uint32_t cc_pull;
    uint32_t frame_weight;
    uint32_t rsv_716;
    union {
        awb_acs_calib_t acs;
        uint8_t acs_raw[64];
    };
    uint32_t rsv_784;
    uint16_t cast_cct[6];
    awb_cast_pt_t cast[6][4];
    uint16_t offlocus_cct1[6];
    uint32_t rsv_1388;
    awb_cast_pt_t offlocus1[6][4];
    uint16_t offlocus_cct0[6];
    uint32_t rsv_1980;
    awb_cast_pt_t offlocus0[6][4];
    uint32_t sc_rg_origin;
    uint32_t sc_bg_origin;
    uint32_t sc_step;
    uint32_t prob_map_rg_origin;
    uint32_t prob_map_bg_origin;
    uint32_t prob_map_step;
    int32_t line_pull;
    uint32_t min_ei_radius;
    uint32_t luma_curve_dark;
    int32_t sky_bv_min;
    uint32_t motion_blks_lo;
    uint32_t motion_blks_hi;
    int32_t skin_bv_lo;
    int32_t skin_bv_hi;
    uint8_t rsv_2616[10588 - 2616];
    uint8_t sc_map[AWB_MAP_SIZE];
    uint8_t sc_rec[4][16];
    uint8_t prob_map[3][AWB_MAP_SIZE];   // bright, middle, dark
    uint32_t rsv_28652;
};
static_assert(sizeof(awb_calib_t) == AWB_CALIB_SIZE, "AWB calibration size");
static_assert(offsetof(awb_calib_t, ref_radius) == 76 && offsetof(awb_calib_t, light_weight) == 80 &&
                  offsetof(awb_calib_t, bv_offset) == 252 && offsetof(awb_calib_t, ct_limit) == 288 &&
                  offsetof(awb_calib_t, green_ctrst_low) == 316 && offsetof(awb_calib_t, sky_point) == 380 &&
                  offsetof(awb_calib_t, skin_light) == 404 && offsetof(awb_calib_t, face_mode_cfg) == 512 &&
                  offsetof(awb_calib_t, x_poly) == 572 && offsetof(awb_calib_t, reg_config1) == 620 &&
                  offsetof(awb_calib_t, reg_config0) == 640 && offsetof(awb_calib_t, hist_luma_range) == 676 &&
                  offsetof(awb_calib_t, frame_weight) == 712 && offsetof(awb_calib_t, acs) == 720 &&
                  offsetof(awb_calib_t, cast_cct) == 788 && offsetof(awb_calib_t, cast) == 800 &&
                  offsetof(awb_calib_t, offlocus_cct1) == 1376 && offsetof(awb_calib_t, offlocus1) == 1392 &&
                  offsetof(awb_calib_t, offlocus_cct0) == 1968 && offsetof(awb_calib_t, offlocus0) == 1984 &&
                  offsetof(awb_calib_t, sc_rg_origin) == 2560 && offsetof(awb_calib_t, line_pull) == 2584 &&
                  offsetof(awb_calib_t, skin_bv_hi) == 2612 && offsetof(awb_calib_t, sc_map) == 10588 &&
                  offsetof(awb_calib_t, sc_rec) == 15088 && offsetof(awb_calib_t, prob_map) == 15152,
              "AWB calibration offsets");

// Written by the adapter every frame.
struct awb_input_t {
    uint16_t ae_luma;
    float ae_shutter_us;
    uint32_t ae_iso_base;
    uint32_t ae_gain;
    uint16_t blc[4];                     // R, Gr, B, Gb
    const char *debug_name;
    uint32_t force_default_wp;
    uint32_t frame_width;
    uint32_t frame_height;
    uint32_t blk_rows;
    uint32_t blk_cols;
    uint32_t blk_height[AWB_GRID];
    uint32_t blk_width[AWB_GRID];
    uint16_t otp[4];                     // R, G, B, G
    const void *cs_enable;  // the lens shading's applied gains, uint16_t [3][32][32]
    // The lens shading's colour-shading matrices, uint16_t [3][3][32][32].
    const void *AWB_CS_calib3_shading_param;
    uint32_t manual_light;
    uint32_t frame_count;
    uint32_t min_fps;
};

struct awb_reg_config_t {
    uint16_t MaxColorValue;
    uint16_t MinColorValue;
    uint16_t GrayZoneTopK;
    uint16_t GrayZoneTopB;
    uint16_t GrayZoneBottomK;
    uint16_t GrayZoneBottomB;
    uint16_t GrayZoneLeftK;
    uint16_t GrayZoneLeftB;
    uint16_t GrayZoneRightK;
    uint16_t GrayZoneRightB;
};

struct wb_gain_param {
    uint16_t r;
    uint16_t gr;
    uint16_t b;
    uint16_t gb;
};

struct wp_for_cc {
    uint16_t rg;
    uint16_t bg;
};

struct awb_result_t {
    uint8_t wp_valid;
    int32_t light;
    uint8_t flag2;
    uint16_t final_wp[2];
    uint16_t restricted_wp[2];
    uint16_t wp_for_LSC[2];
    uint16_t cc_wp[2];
    uint16_t gain[4];
    uint16_t old_wp[2];
    uint16_t CCT;
    uint16_t cast[2];
    int32_t Bv;
    uint8_t md[AWB_DEBUG_SIZE];
};

// One statistics block; the colour-shading estimate reads the same records.
struct awb_blk_stat_t {
    uint32_t sum_rg;
    uint32_t sum_bg;
    uint16_t count;
    uint16_t pad;
    uint32_t sum_luma;
    uint32_t sum_detail;
    uint8_t face_w;
    uint8_t pad2[3];
};
static_assert(sizeof(awb_blk_stat_t) == sizeof(awb_block_stat_t) &&
                  offsetof(awb_blk_stat_t, count) == offsetof(awb_block_stat_t, count),
              "AWB block record shared with the colour-shading estimate");

struct awb_blk_list_t {
    uint16_t n;
    uint16_t unused;
    uint16_t c256;
    uint16_t c0;
    uint16_t max_w;
    uint32_t rg[AWB_CELLS];
    uint32_t bg[AWB_CELLS];
    uint32_t luma[AWB_CELLS];
    uint32_t w[AWB_CELLS];
    uint8_t on_line[AWB_CELLS];
    uint32_t ctrst[AWB_CELLS];
    uint8_t face_w[AWB_CELLS];
    uint32_t pos[AWB_CELLS];
    uint16_t sky_p[AWB_CELLS];
    uint16_t face_wp[2];
    uint8_t face_valid;
};

struct awb_face_blk_t {
    uint32_t rg;
    uint32_t bg;
    uint16_t w;
    uint32_t luma;
    uint32_t ctrst;
    uint8_t face_w;
};

// The parsed statistics the intake reads: five AWB planes of 1024 words
// (luma, R/G, B/G, detail, count) and the green-zone sums.
struct awb_stats_in_t {
    const uint32_t *plane[5];
    uint32_t sum_rg_g;
    uint32_t sum_bg_g;
    uint32_t count_g;
};

struct awb_mem_blk_t {
    uint32_t size;
    uint8_t *data;
    awb_mem_blk_t *lower;
    awb_mem_blk_t *higher;
    uint32_t used;
};

struct awb_ellipse_t {
    int32_t A, B, C, extent, s256, s4;
};

struct awb_green_rec_t {
    uint32_t ratio;
    uint32_t cen_rg;
    uint32_t cen_bg;
    uint32_t to_gray_rg;
    uint32_t to_gray_bg;
    uint32_t cct;
};
static_assert(sizeof(awb_green_rec_t) == 24, "green record");

struct awb_sc_t {
    uint8_t id;
    int16_t drg;
    int16_t dbg;
    uint16_t gain;
};

struct awb_core_state_t {
    awb_calib_t *calib;  // init repairs the brightness anchors in it
    awb_face_blk_t face_blk[AWB_FACE_BLK_MAX + 1];
    uint32_t face_blk_n;
    uint32_t face_near_dist;
    uint16_t uni_pct;
    uint16_t uni_cnt, uni_rg, uni_bg, uni_prob;
    awb_blk_stat_t *stat_cur;
    awb_blk_stat_t *stat_prev;
    awb_blk_list_t *blk_list;
    uint16_t motion_cache[AWB_BLOCKS][4];
    uint32_t blk_norm;
    uint8_t mix_alpha;
    uint16_t light[AWB_LIGHTS][2];
    // reference line
    uint16_t line[AWB_LINE_MAX][2];
    int32_t line_t1[AWB_LINE_MAX];
    int32_t line_t2[AWB_LINE_MAX];
    uint16_t line_w[AWB_LINE_MAX];
    uint16_t line_cct[AWB_LINE_MAX];
    uint16_t line_rg[AWB_LINE_MAX];
    uint16_t line_cct2[AWB_LINE_MAX];
    uint8_t line_n;
    uint8_t line_base_n;
    uint32_t line_step;
    awb_ellipse_t light_ellipse[AWB_LIGHTS];
    uint32_t acc_w[AWB_LINE_MAX];
    uint32_t acc_rg[AWB_LINE_MAX];
    uint32_t acc_bg[AWB_LINE_MAX];
    int32_t Bv;
    uint32_t stat_split;
    uint16_t light_weight[AWB_LIGHTS][5];
    uint32_t ref_radius;
    int32_t bv_mid, bv_bright, bv_dark;
    uint16_t ct_low, ct_high;
    int32_t bv_bright_plus, bv_midhigh, bv_low;
    uint16_t awb_hist[AWB_HIST_MAX][2];
    int32_t awb_hist_light[AWB_HIST_MAX];
    int32_t ae_hist_bv[AWB_AE_HIST_MAX];
    uint16_t ae_hist_luma[AWB_AE_HIST_MAX];
    uint32_t ae_hist_n, awb_hist_n, acs_hist_n;
    awb_sc_t sc[2];
    // lock and debounce
    uint16_t lock_wp[2];
    int32_t lock_light;
    uint8_t is_locked;
    uint8_t lock_hunt;
    uint8_t lock_frames;
    int32_t cur_light;
    int32_t pend_light;
    uint8_t pending;
    uint8_t pend_cnt;
    uint32_t green_ratio_min, green_ratio_full, isGoodDistHist;
    // skin
    uint16_t skin_light[AWB_LIGHTS][2];
    int32_t skin_to_gray[4];
    uint16_t skin_pts[AWB_LINE_MAX + AWB_LIGHTS][2];
    uint8_t skin_near[AWB_LINE_MAX + AWB_LIGHTS];
    uint32_t skin_pts_n;    // locus points, without the appended lights
    uint32_t skin_dist;
    uint32_t skin_uni_cfg;
    uint32_t skin_ratio_prev;
    uint8_t face_rec[AWB_FACE_REC_SIZE];
    uint32_t no_face_frames;
    // sky and green line geometry
    int32_t green_line[6];
    uint16_t sky_far[2], sky_e1[2], sky_e2[2];
    int32_t sky_along_bin, sky_across_bin, sky_k, sky_m;
    awb_ellipse_t ell2;
    uint32_t sky_along[32], sky_across[32];
    int32_t sky_prob16;
    int32_t must_be_sky;
    struct {
        uint16_t rg_val;
        uint16_t bg_val;
    } awb_otp_gain;
    uint16_t sc_cnt;
    int32_t sc_sum_drg, sc_sum_dbg;
    uint32_t cc_th1, cc_th2;
    int32_t up_or_down_locus;
    uint16_t near_ct[2];
    uint32_t near_ct_d2;
    uint8_t run_map[AWB_MAP_SIZE];
    uint8_t min_ei_map[AWB_MAP_SIZE];
    uint8_t allow_map[AWB_MAP_SIZE];
    // colour-shading geometry
    uint16_t ring_blk[9][8][AWB_RING_LIST][2];  // column, row
    uint16_t ring_blk_n[9][8];
    uint8_t ring_map[AWB_BLOCKS];
    uint16_t blk_area[AWB_BLOCKS];
    uint32_t blk_area_sum;
    uint16_t ring_n[9];
    int16_t ring_nb[AWB_BLOCKS][2];
    uint32_t frame_width, frame_height;
    awb_green_rec_t green;
    awb_result_t result;
    uint32_t resume_gain[4];
    uint16_t published[6];
    uint16_t blk_cen_col[AWB_GRID];
    uint16_t blk_cen_row[AWB_GRID];
    uint32_t acs_state;
    uint32_t nFrame;
    int32_t motion_weight;
    int32_t slave_shift[2];
    // cached calibration values from the block at offset 2584
    int32_t c_line_pull;
    uint32_t c_min_ei_radius;
    uint32_t c_luma_curve_dark;
    int32_t c_sky_bv_min;
    uint32_t c_motion_lo;
    uint32_t c_motion_hi;
    int32_t c_skin_bv_lo;
    int32_t c_skin_bv_hi;
    // motion filter, frame filter
    uint16_t md_prev[2];
    uint32_t n_grey;
    uint32_t frame_w;
    int32_t cct_delta_uv;
    awb_acs_ctx_t acs;
    awb_mem_ops_t acs_mem;
    os_mutex_t mutex;
    awb_mem_blk_t pool_head;
    uint8_t pool[AWB_POOL_SIZE];
};

struct awb_core_context_t {
    awb_input_t awb_input;
    awb_core_state_t awb_p;
    awb_reg_config_t p_awb_reg_config;  // the statistics block's set-up for the following frame
};

int awb_core_init(awb_input_t *in, awb_core_state_t *p, awb_calib_t *calib);
int awb_core_prepare(awb_core_state_t *p, awb_input_t *in);
int awb_core_set_stats_info(awb_core_state_t *p, awb_input_t *in, const awb_stats_in_t *stats, uint32_t index,
                            const uint8_t *face_rec);
int awb_core_exec(awb_input_t *in, awb_core_state_t *p);
int awb_core_get_reg_config(awb_core_state_t *p, awb_reg_config_t *out, uint32_t index);
int awb_core_get_gain_for_flash(awb_core_state_t *p, awb_input_t *in, wb_gain_param *gain, wp_for_cc *wp);
int awb_core_get_rgbg_cal_for_flash(awb_core_state_t *p, float *rg, float *bg);
// Scales the colour sums of the first 256 block records by the module's OTP
// correction; nothing calls it.
void awb_blk_info_shift_by_OTP(const awb_core_state_t *p, awb_blk_stat_t *blk);
int awb_core_set_resume_gain(awb_core_state_t *p, const wb_gain_param *gain);

// Functions nothing in the firmware calls.
// A dual-camera slave following the other camera: init derives the shifts
// between the two calibrations' reference lights (lights 1, 7 and 4); exec
// takes the other camera's whole result, moves its white points by the
// shifts and computes the slave's own gains. -1 for a missing argument.
int awb_core_init_slave_extra(awb_core_state_t *p, const awb_calib_t *other);
int awb_core_exec_slave(awb_input_t *in, awb_core_state_t *p, const awb_result_t *other);
// A region of the frame in pixels.
struct awb_region_t {
    uint32_t left;
    uint32_t top;
    uint32_t width;
    uint32_t height;
};
// The white point of the blocks that reach into the region (one vote per
// block) and its gains, clamped; with no such block the current white point
// for colour correction and the current gains.
void awb_core_custom_region_awb(awb_input_t *in, awb_core_state_t *p, const awb_region_t *region,
                                wb_gain_param *gain, wp_for_cc *wp);
// Gains R, G, B written in a file name after "_AWB_" (each 1 to 4095, each
// ended by one character): the gain record becomes (R, G, B, G); otherwise it
// is left.
void calc_awb_gain_from_filename(const char *name, wb_gain_param *gain);
int awb_core_set_user_CCT(awb_input_t *in, awb_core_state_t *p, uint32_t cct, uint32_t flag);
int awb_core_deinit(awb_core_state_t *p);
// Rebuilds what init derives from the calibration (OTP correction, anchors,
// reference line, skin locus, sky geometry, minimum-EI map) after the adapter
// copied a tuning update into it; pool, histories, lock and gains are kept.
int awb_core_update_calib(awb_input_t *in, awb_core_state_t *p);

// Pool and numeric helpers.
void awb_mem_proc_init(awb_core_state_t *p);
void *awb_mem_proc_malloc(awb_core_state_t *p, uint32_t size);
void awb_mem_proc_free(awb_core_state_t *p, void *block);
void awb_mem_proc_listBlocks(awb_core_state_t *p);
uint32_t sqrt16(uint32_t x, uint32_t n);
int32_t abs_int(int32_t x);
int32_t awb_sgn_func(int32_t x);
uint32_t awb_calc_arctan(int32_t x, int32_t y);
uint32_t awb_weight_transform(int32_t x, uint32_t k);
uint16_t awb_xy2uv2cct(uint32_t x, uint32_t y, int32_t *delta_uv);
void awb_init_ACS_calc_circle_map(awb_core_state_t *p, const awb_input_t *in);
void awb_find_value_in_U16_table_min_to_max(const uint16_t *table, uint32_t n, uint32_t value, uint32_t *lo,
                                            uint32_t *hi);
void awb_find_value_in_DOUBLE_table_max_to_min(const double *table, uint32_t stride, uint32_t n, double value,
                                               uint32_t *lo, uint32_t *hi);
// Helpers nothing calls: a float square root by halving (a negative input is
// returned unchanged), a (u, v) point (x16384, as in the locus table) moved
// along the Planckian locus to cct + offset kelvin, base-2 logarithm in fixed
// point of 1 to 31 fraction bits, e^x and 2^x in Q16, and two debug hooks
// that do nothing.
float SqrtByBisection(float x);
void awb_shift_CCT_on_uv(int32_t *u, int32_t *v, uint32_t cct, int32_t offset);
int32_t awb_log2fix(uint32_t x, uint32_t precision);
int32_t awb_fix16_exp(int32_t x);
int32_t awb_fix16_exp2(int32_t x);
void print_null(const char *fmt, ...);
void awb_debug_fprintf(const char *fmt, ...);
