// The AWB core's steps, shared between its files.
#pragma once
#include <cstdint>

#include "algo/algo_sat.h"
#include "algo/awb/core/awb_core.h"

// Firmware-wide WDR flag; nothing sets it.
extern uint32_t b_WDR_mode;
// Firmware-wide debug frame counter.
extern uint32_t g_awb_debug_frame;

// One frame's working values of awb_core_exec.
struct awb_frame_t {
    uint16_t wp[2];
    int32_t light;
    uint32_t found;
    uint32_t n_grey;
    uint32_t mass_ratio;
    uint32_t mass_found;
    uint32_t mass_cen[2];
    uint32_t mass_n;
    uint32_t frame_w;
    uint16_t md_wp[2];   // after the motion filter
    awb_green_rec_t green;
};

// Debug record writers (little-endian, offsets from the record's start).
void awb_md_u16(awb_core_state_t *p, uint32_t off, uint32_t v);
void awb_md_u32(awb_core_state_t *p, uint32_t off, uint32_t v);

// Differences beyond 31 bits (block means of garbage statistics) square as
// the largest 31-bit one: the sum of two squares stays within 63 bits.
inline int64_t awb_sq(int64_t v)
{
    const int64_t m = 0x7fffffff;
    v = v < -m ? -m : (v > m ? m : v);
    return v * v;
}
inline int64_t awb_d2(int64_t r0, int64_t b0, int64_t r1, int64_t b1) { return awb_sq(r0 - r1) + awb_sq(b0 - b1); }
// The square of the neighbourhood radius R (32 bits): exact in 64 unsigned bits.
inline uint64_t awb_radius2(const awb_core_state_t *p) { return static_cast<uint64_t>(p->ref_radius) * p->ref_radius; }
// Q10 blend toward b with weight w out of 1024 etc. are written out where used.
uint32_t awb_map_col(const awb_core_state_t *p, int64_t rg);
uint32_t awb_map_row(const awb_core_state_t *p, int64_t bg);
bool awb_in_map(const awb_core_state_t *p, int64_t rg, int64_t bg, uint32_t *cell);

// Integer part of an exposure in microseconds; 0 below 1 us or when not a number.
uint32_t awb_whole_us(float us);
// A non-negative value toward zero, saturated at the top of the u32 range; 0
// for a negative value or one that is not a number (cast factors of a
// corrupted calibration).
uint32_t awb_u32_of(double v);
// Square roots without the C library.
double awb_sqrt_d(double v);
uint64_t awb_isqrt64(uint64_t v);
// a * b / c (c not 0), truncated, without losing the product's bits past 64;
// a quotient past 64 bits holds at the top.
uint64_t awb_mul_div(uint64_t a, uint64_t b, uint64_t c);

// Clears the debug record and writes its head and the OTP correction.
void awb_debug_head(awb_core_state_t *p);

// Statistics intake.
void awb_calc_BV(awb_input_t *in, awb_core_state_t *p);
void update_aec_history(int32_t bv, uint16_t luma, awb_core_state_t *p);
uint32_t awb_find_ae_status(const awb_core_state_t *p, uint32_t n);
void awb_set_face_region(const awb_input_t *in, uint32_t nface, const uint8_t *rec, awb_blk_stat_t *blk);
void compute_awb_stat(const awb_blk_stat_t *blk, awb_core_state_t *p);
void awb_fill_awb_stat_md(awb_core_state_t *p);
void awb_prepare_geometry(awb_core_state_t *p, const awb_input_t *in);

// White point.
void awb_build_ref_line(awb_core_state_t *p);
void awb_calc_min_EI_probmap(awb_core_state_t *p);
uint32_t rg2CCT_by_coef(const awb_core_state_t *p, uint32_t rg);
uint32_t CCT2rg_by_coef(const awb_core_state_t *p, uint32_t cct);
uint32_t awb_calc_CT_by_ref_light(awb_core_state_t *p, uint32_t rg, uint32_t bg, int32_t *side, uint16_t *proj);
void shiftRgBgCCT(awb_core_state_t *p, uint32_t rg, uint32_t bg, int32_t dcct, uint16_t *out);
uint32_t awb_find_nearest_ref_light(const awb_core_state_t *p, uint16_t *wp, int32_t *light);
uint32_t awb_mean_shift(awb_core_state_t *p, uint32_t rg0, uint32_t bg0, uint32_t *cen, uint32_t *mass_n,
                        uint32_t *good, int32_t *slope);
bool is_outdoor_light(int32_t t);
bool is_indoor_light(int32_t t);
bool is_F_light(int32_t t);
bool is_A_light(int32_t t);
bool awb_is_custom_light(int32_t t);

// Scene detectors.
void awb_init_scene_geometry(awb_core_state_t *p);
uint32_t uni_color_identify(awb_core_state_t *p);
void est_wb_from_green_point(awb_green_rec_t *g, awb_core_state_t *p);
int32_t awb_determine_blue_sky_prob(awb_core_state_t *p, const awb_green_rec_t *g);
uint32_t awb_decision_by_skin(awb_core_state_t *p, uint16_t *skin, uint16_t *grey, int32_t *glight);
void awb_convert_skin_to_gray(awb_core_state_t *p, uint32_t rg, uint32_t bg, uint16_t *grey, int32_t *light);
// The white point of a frame without grey cells; returns found.
uint32_t awb_calc_wp_without_gray_blks(awb_core_state_t *p, awb_frame_t *f);
void awb_skin_step(awb_core_state_t *p, awb_frame_t *f, uint32_t *rg_light, uint32_t *bg_light);
void awb_modify_wp_by_green_stat(awb_core_state_t *p, awb_frame_t *f);
void awb_identify_single_color_or_colorchecker(awb_core_state_t *p, awb_frame_t *f);

// Temporal control and gains.
int32_t awb_motion_det(awb_core_state_t *p);
void awb_wp_filter_by_motion_det(awb_core_state_t *p, awb_frame_t *f);
void awb_frame_weight_and_cc(awb_input_t *in, awb_core_state_t *p, awb_frame_t *f);
void awb_lsc_wp_filter(awb_input_t *in, awb_core_state_t *p, awb_frame_t *f);
void awb_color_cast_for_gain(awb_core_state_t *p, awb_result_t *r);
void awb_shift_for_off_CT_locus(awb_core_state_t *p, awb_result_t *r, const awb_frame_t *f);
void update_awb_history(uint16_t rg, uint16_t bg, int32_t light, awb_core_state_t *p);
void adjust_rg_bg_by_history(uint16_t *wp, int32_t *light, awb_core_state_t *p);
uint32_t awb_hunting_remove(uint16_t *wp, int32_t *light, uint32_t n_grey, awb_core_state_t *p);
void rgb_gain_value_proc(awb_core_state_t *p, const uint16_t *wp, const uint16_t *blc, uint32_t w, uint16_t *gain);
void awb_clamp_output_gain(uint16_t *gain);
