// Records shared by the AE metering controller and the AE module: the
// exposure setting, the calibration block, the run parameters, the sensor
// callback record, the face list and the capture plan.
#pragma once
#include <cstddef>
#include <cstdint>
#include "algo/algo_sat.h"

struct ae_frame_t;

// Exposure in microseconds (or sixteenths of one, see ae_calib_t::expo_unit),
// gain with 256 = 1.0x, frame interval (vts) in microseconds.
struct ae_expo_setting_t {
    uint32_t vts;
    uint32_t expo;
    uint32_t gain;
    uint32_t pad;  // keeps expo_value 8-aligned on every target
    uint64_t expo_value;
};
static_assert(sizeof(ae_expo_setting_t) == 24, "exposure setting");
static_assert(offsetof(ae_expo_setting_t, expo_value) == 16, "exposure setting");

constexpr uint32_t AE_CALIB_BYTES = 6008;
constexpr uint32_t AE_CALIB_TABLES = 4;
constexpr uint32_t AE_CALIB_TABLE_PAIRS = 20;
constexpr uint32_t AE_SCENE_LEVELS = 6;
constexpr uint32_t AE_TARGET_POINTS = 10;
constexpr uint32_t AE_FACE_POINTS = 6;

// The target-shaping parameters P0..P7.
struct ae_target_params_t {
    float min_hi_frac;     // P0
    float min_hi_ratio;    // P1
    int32_t hi_level;      // P2
    float shadow_frac;     // P3
    int32_t dark_target;   // P4
    int32_t shadow_level;  // P5
    int32_t upper_margin;  // P6
    int32_t lower_limit;   // P7
};
static_assert(sizeof(ae_target_params_t) == 32, "target parameters");

// {upper level, lower level, b, a, c, d, e, f, g, h}: curve A from (b, a, c, d),
// curve B from (e, f, g, h).
struct ae_scene_level_t {
    uint32_t upper;
    uint32_t lower;
    int32_t b, a, c, d;
    int32_t e, f, g, h;
};
static_assert(sizeof(ae_scene_level_t) == 40, "scene level");

struct ae_calib_pair_t {
    uint32_t max_expo;  // 0 ends the table
    uint32_t max_gain;
};

// The AE section of the sensor's tuning block. Only the words the controller
// reads are named; the reserved runs hold words the AE module reads.
struct ae_calib_t {
    uint32_t base_target;                   // 0
    uint32_t ois_target;                    // 4
    uint32_t weight_a[256];                 // 8
    uint32_t weight_b[256];                 // 1032
    uint8_t reserved0[4104 - 2056];
    uint32_t tgt_sv[AE_TARGET_POINTS];      // 4104, ascending
    int32_t tgt_offset[AE_TARGET_POINTS];   // 4144
    uint8_t reserved1[4448 - 4184];
    float window_share;                     // 4448
    uint32_t touch_enable;                  // 4452
    uint8_t reserved2[4512 - 4456];
    uint32_t touch_step;                    // 4512
    uint32_t face_enable;                   // 4516
    float area_w_hi, area_w_lo;             // 4520: ROI weight at the upper / lower area bound
    float area_hi, area_lo;                 // 4528: the area bounds (fractions)
    int32_t face_tgt_offset;                // 4536
    int32_t face_sv[AE_FACE_POINTS];        // 4540
    int32_t face_tgt[AE_FACE_POINTS];       // 4564
    uint32_t face_step;                     // 4588
    uint32_t face_step_m4;                  // 4592
    float face_roi_factor;                  // 4596
    uint32_t face_enter, face_leave;        // 4600
    uint32_t face_enter_m34, face_leave_m34;  // 4608
    uint32_t face_pos_check;                // 4616
    float touch_smooth;                     // 4620
    float face_smooth;                      // 4624
    float face_smooth_m4;                   // 4628
    uint32_t face_max_m4, face_min_m4;      // 4632
    uint32_t face_max, face_min;            // 4640
    int32_t diff_hi, diff_lo;               // 4648
    float diff_w_hi, diff_w_lo;             // 4656
    int32_t diff_hi_m4, diff_lo_m4;         // 4664
    float diff_w_hi_m4, diff_w_lo_m4;       // 4672
    float area_w_hi_m4, area_w_lo_m4;       // 4680
    float area_hi_m4, area_lo_m4;           // 4688
    uint32_t stable_enter;                  // 4696
    uint32_t stable_leave;                  // 4700
    uint8_t reserved3[4764 - 4704];
    uint8_t sensor_type;                    // 4764
    uint8_t reserved4[3];
    uint32_t fnumber;                       // 4768, F-number x 100
    uint32_t iso_base;                      // 4772, ISO at gain 256
    uint8_t expo_unit;                      // 4776, 1: microseconds
    uint8_t reserved5[3];
    uint32_t default_expo;                  // 4780
    uint32_t default_gain;                  // 4784
    uint32_t reserved6;
    uint32_t sync_gain;                     // 4792
    uint32_t vblank_remain_min;             // 4796
    uint32_t vblank_new_min;                // 4800
    uint32_t min_fps;                       // 4804, lowest preview frame rate
    uint32_t cap_gain_lo, cap_gain_hi;      // 4808: lower and upper gain limit
    uint32_t max_gain_fps60;                // 4816, gain ceiling above 60 fps
    uint32_t max_gain_fps30;                // 4820, gain ceiling from 30 to 60 fps
    uint32_t pro_min_gain, pro_max_gain;    // 4824: professional camera mode
    uint32_t max_cap_expo;                  // 4832, capture exposure ceiling
    float iso_comp_frac;                    // 4836
    uint32_t iso_comp_bin;                  // 4840
    ae_calib_pair_t expo_tab[AE_CALIB_TABLES][AE_CALIB_TABLE_PAIRS];  // 4844
    uint32_t reserved9;
    int64_t golden_unit_ev;                 // 5488
    uint32_t golden_otp_iso;                // 5496
    uint32_t lv_coef;                       // 5500
    uint32_t otp_scale;                     // 5504
    uint32_t reserved10;
    ae_scene_level_t scene_level[AE_SCENE_LEVELS];  // 5512
    ae_target_params_t target_params;       // 5752
    uint32_t pano_max_expo;                 // 5784, panorama mode
    uint32_t pano_max_gain;                 // 5788
    uint32_t reserved11;
    uint32_t aux_sync;                      // 5796, second camera: start-of-frame synchronisation on
    uint8_t reserved12[AE_CALIB_BYTES - 5800];
};
static_assert(sizeof(ae_calib_t) == AE_CALIB_BYTES, "AE calibration");
static_assert(offsetof(ae_calib_t, weight_b) == 1032, "AE calibration");
static_assert(offsetof(ae_calib_t, tgt_sv) == 4104, "AE calibration");
static_assert(offsetof(ae_calib_t, tgt_offset) == 4144, "AE calibration");
static_assert(offsetof(ae_calib_t, window_share) == 4448, "AE calibration");
static_assert(offsetof(ae_calib_t, touch_step) == 4512, "AE calibration");
static_assert(offsetof(ae_calib_t, area_w_hi) == 4520, "AE calibration");
static_assert(offsetof(ae_calib_t, face_tgt_offset) == 4536, "AE calibration");
static_assert(offsetof(ae_calib_t, face_tgt) == 4564, "AE calibration");
static_assert(offsetof(ae_calib_t, face_roi_factor) == 4596, "AE calibration");
static_assert(offsetof(ae_calib_t, face_pos_check) == 4616, "AE calibration");
static_assert(offsetof(ae_calib_t, face_max) == 4640, "AE calibration");
static_assert(offsetof(ae_calib_t, diff_hi_m4) == 4664, "AE calibration");
static_assert(offsetof(ae_calib_t, area_lo_m4) == 4692, "AE calibration");
static_assert(offsetof(ae_calib_t, stable_enter) == 4696, "AE calibration");
static_assert(offsetof(ae_calib_t, sensor_type) == 4764, "AE calibration");
static_assert(offsetof(ae_calib_t, expo_unit) == 4776, "AE calibration");
static_assert(offsetof(ae_calib_t, sync_gain) == 4792, "AE calibration");
static_assert(offsetof(ae_calib_t, vblank_new_min) == 4800, "AE calibration");
static_assert(offsetof(ae_calib_t, cap_gain_lo) == 4808, "AE calibration");
static_assert(offsetof(ae_calib_t, min_fps) == 4804, "AE calibration");
static_assert(offsetof(ae_calib_t, max_gain_fps60) == 4816, "AE calibration");
static_assert(offsetof(ae_calib_t, max_cap_expo) == 4832, "AE calibration");
static_assert(offsetof(ae_calib_t, iso_comp_frac) == 4836, "AE calibration");
static_assert(offsetof(ae_calib_t, expo_tab) == 4844, "AE calibration");
static_assert(offsetof(ae_calib_t, golden_unit_ev) == 5488, "AE calibration");
static_assert(offsetof(ae_calib_t, otp_scale) == 5504, "AE calibration");
static_assert(offsetof(ae_calib_t, scene_level) == 5512, "AE calibration");
static_assert(offsetof(ae_calib_t, target_params) == 5752, "AE calibration");
static_assert(offsetof(ae_calib_t, pano_max_expo) == 5784, "AE calibration");
static_assert(offsetof(ae_calib_t, aux_sync) == 5796, "AE calibration");

// The gamma module's view of the ROI: {valid, ROI luminance, ROI weight, background}.
struct ae_gamma_info_t {
    uint32_t valid;
    uint32_t roi_lum;
    float roi_weight;
    uint32_t bg_lum;
};

// The run parameters (ae_param): the AE module owns the storage and fills
// the defaults; the controller writes its results after each frame.
struct ae_run_param_t {
    uint32_t lock_state;
    uint32_t stable;
    uint32_t roi_active;
    uint32_t band_type;
    uint32_t band_step;
    ae_gamma_info_t gamma;
    uint32_t cum2bin_thd_low;
    uint32_t cum2bin_thd_high;
    int32_t roi_rect[4];  // left, top, right, bottom
    int32_t report_ev_diff;
    int32_t report_smart_comp;  // -1: none
    uint32_t pad0;
    ae_expo_setting_t last_written;
    uint32_t cur_expo;
    uint32_t aux_expo;
    uint32_t cur_gain;
    uint32_t aux_gain;
    uint32_t cur_iso;
    uint32_t norm_expo;
    uint32_t cur_fps;
    uint32_t cur_fi;
    uint32_t line_expo_us[2];
    uint32_t cur_lum;
    uint32_t ave_lum;
    uint32_t ave_lum_second;
    uint32_t target_lum;
    int32_t lv1024;
    int32_t scene_level_idx;
    uint32_t basic_fi;
    uint32_t min_fps;
    uint32_t max_fps;
    // Each range word is followed by the second camera's (auxiliary controller).
    uint32_t max_expo, aux_max_expo;
    uint32_t min_expo, aux_min_expo;
    uint32_t max_gain, aux_max_gain;
    uint32_t min_gain, aux_min_gain;
    uint32_t default_max_expo;
    uint32_t default_max_gain;
    uint32_t default_min_gain;
    uint32_t iso_comp_ratio;
    uint32_t queue_newest;
    float aux_ratio;  // second camera's sensitivity ratio, 0.5 from the AE module
    uint32_t sched_case;
    // The second camera's state (auxiliary controller).
    uint32_t aux_iso;
    uint32_t aux_fps;
    uint32_t aux_fi;
    int32_t aux_lv1024;
    uint32_t aux_norm_expo;
    uint32_t aux_stable;  // second camera's stable flag (AE module)
};
static_assert(offsetof(ae_run_param_t, last_written) % 8 == 0, "run parameters");
static_assert(sizeof(ae_run_param_t) == 256, "run parameters");

// The sensor callbacks: ten words, the sensor first. The controller ignores
// the callbacks' results.
struct cis_dev_t;
struct ae_dev_impl_t {
    cis_dev_t *sensor;
    uint32_t camera_id;
    uint32_t active;
    int (*set_frame_interval)(cis_dev_t *sensor, uint32_t fi);
    int (*set_expo)(cis_dev_t *sensor, uint32_t expo);
    int (*set_iso)(cis_dev_t *sensor, uint32_t gain);
    int (*set_expo_iso)(cis_dev_t *sensor, uint32_t expo, uint32_t gain, uint32_t group_hold);
    int (*get_frame_vblank_us)(cis_dev_t *sensor, uint32_t *vblank);
    int (*get_min_vblank_us)(cis_dev_t *sensor, uint32_t *vblank);
    int (*get_one_line_expo_us)(cis_dev_t *sensor, uint32_t *us);
};

constexpr uint32_t AE_MAX_FACES = 17;

struct ae_face_rect_t {
    int32_t x, y, width, height;
};

struct ae_face_pos_t {
    uint8_t count;
    uint8_t pad[3];
    ae_face_rect_t face[AE_MAX_FACES];
    uint8_t reserved[8];
};
static_assert(sizeof(ae_face_pos_t) == 284, "face list");
static_assert(offsetof(ae_face_pos_t, face) == 4, "face list");

constexpr uint32_t AE_CAPTURE_FRAMES = 41;
constexpr uint32_t AE_CAPTURE_MANUAL = 40;

struct ae_capture_expo_data_t {
    uint32_t expo[AE_CAPTURE_FRAMES];
    uint32_t gain[AE_CAPTURE_FRAMES];
    uint32_t vts[AE_CAPTURE_FRAMES];
    uint32_t capture_expo;
    uint32_t capture_gain;
    int32_t seq_size;
    uint32_t reserved;  // the record is 508 bytes; nothing uses its last word
};
static_assert(sizeof(ae_capture_expo_data_t) == 508, "capture plan");

// The caller's frame-rate attribute: words 2 and 3 are the band steps in
// exposure units for 60 Hz and 50 Hz lighting.
struct ae_fps_attr_t {
    uint32_t vts;  // the sensor's minimum frame interval (µs)
    uint32_t word1;
    uint32_t band_step_60hz;
    uint32_t band_step_50hz;
    uint32_t gain_unit;  // 256: gain of 1.0
};

// The capture exposure table as kemo_ae_get_cap_expo_table hands it out.
constexpr uint32_t AE_EXPO_TABLE_MAX = 100;
struct ae_expo_table_t {
    uint32_t count;
    uint32_t pad;
    ae_expo_setting_t entry[AE_EXPO_TABLE_MAX];
};

// An exposure or gain word of a wider result: held at 0 and at the word's top.
static inline uint32_t ae_hold_u32(int64_t v)
{
    return algo_sat_u32(v);
}

// The gain of an ISO: ceil(ISO x 256 / base ISO) in 64 bits, held at the
// word's top. A base ISO of 0 is left to each caller (its answers differ).
static inline uint32_t ae_gain_of_iso(uint32_t iso, uint32_t iso_base)
{
    const uint64_t g = ((uint64_t)iso * 256u + iso_base - 1u) / iso_base;
    return g < UINT32_MAX ? (uint32_t)g : UINT32_MAX;
}

// The ISO of a gain: gain x base ISO >> 8 in 64 bits, held at the word's
// top (the ISO-to-gain conversions hold theirs the same way).
static inline uint32_t ae_iso_of_gain(uint32_t gain, uint32_t iso_base)
{
    return ae_hold_u32((int64_t)((uint64_t)gain * iso_base >> 8));
}

// The normalised exposure's quotient: target luminance x ISO x (exposure /
// 1000) / luminance (0 taken as 1). The product is formed in 64 bits (a long
// exposure at a high ISO passes 32) and the quotient held at the word's top.
static inline uint32_t ae_norm_expo_of(uint32_t target, uint32_t iso, uint32_t expo, uint32_t lum)
{
    const uint64_t a = (uint64_t)target * iso;
    const uint64_t b = expo / 1000u;
    const uint64_t l = lum != 0 ? lum : 1u;
    const uint64_t q = b != 0 && a > UINT64_MAX / b ? UINT64_MAX / l : a * b / l;
    return q < UINT32_MAX ? (uint32_t)q : UINT32_MAX;
}

// A float product as an exposure or gain word: at or past 2^32 the top of
// the word (a float word rounds up to 2^32), a NaN or a negative value 0.
static inline uint32_t ae_sat_u32(double v)
{
    if (!(v > 0.0))
        return 0;
    return v < 4294967295.0 ? (uint32_t)v : UINT32_MAX;
}
