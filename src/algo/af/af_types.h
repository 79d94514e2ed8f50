// Records the AF framework shares with the AF algorithm variants and the
// phase-detection glue: the AF core's operation table `zel_afcore_t`, the
// 102-slot device callback table `ZelAFDeviceImpl` through which an algorithm
// reaches everything outside itself, the notify table `AFNotifyImpl`, and the
// AF adapter's one context `af_adapter_context_t` that both tables point back to.
//
// Every device callback takes the table as its first argument (slot 87 takes
// it second) and reaches the context through the table's last word.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/af/vcm_info.h"
#include "platform/os.h"

struct algo_handle_t;     // the algorithm manager's module handle
struct algo_inst_ctx_t;   // the manager's instance record (sensor object first)
struct cfg_tab_t;         // per-frame configuration table of an instance
struct ZelAF;             // the focus state machine
struct af_result_node_t;  // a node of the AF result queue

// A zellock: the address of a heap cell holding one OS-layer mutex handle.
typedef os_mutex_t *zellock_t;

#define ZEL_AF_VERSION "ZEL_AF_ALGO_v0.0.1"

// ---- AF modes, AF core step types and results ---------------------------------------------------

enum {
    ZEL_CONTROL_AF_MODE_OFF = 0,
    ZEL_CONTROL_AF_MODE_AUTO = 1,
    ZEL_CONTROL_AF_MODE_MACRO = 2,
    ZEL_CONTROL_AF_MODE_CONTINUOUS_VIDEO = 3,
    ZEL_CONTROL_AF_MODE_CONTINUOUS_PICTURE = 4,
    ZEL_CONTROL_AF_MODE_EDOF = 5,
};

// Focus types of af_doAF.
enum { CAF = 1, TAF = 2, FCAF = 3, LOCK = 4 };

// What af_return_af_result answers.
enum {
    AF_FOCUS_FAIL = 0,
    AF_FOCUS_SUCCEED = 1,
    AF_FOCUS_PROCESSING = 2,
    AF_FOCUS_INACTIVE = 3,
    AF_FOCUS_SUCCEED_FAST = 4,
    AF_FOCUS_FAIL_FAST = 5,
    AF_FOCUS_PROCESSING_FAST = 6,
    AF_FOCUS_MOVING = 7,
    AF_FOCUS_CAF_FOCUSED = 8,
};

// Flows of the algorithms: the primary camera, the secondary one, both (lens moves only).
enum { AF_FLOW_PRIMARY = 0, AF_FLOW_SECONDARY = 1, AF_FLOW_BOTH = 2 };

// ---- records of the device callbacks ------------------------------------------------------------

// A rectangle in preview (YUV) or raw pixels.
struct af_rect_t {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(af_rect_t) == 16, "AF rectangle");

// Slot 15: the focus rectangle in preview pixels and two mode words, both 0
// for the default centre window (word 0: a region set by the application
// processor, word 1: a factory-test rectangle).
struct af_focus_rect_t {
    af_rect_t rect;
    int32_t mode[2];
};
static_assert(sizeof(af_focus_rect_t) == 24, "AF focus rectangle record");

#define AF_MOTION_SAMPLES 7u

// Slots 0 and 2: samples first, their count after the seventh.
struct af_motion_samples_t {
    int32_t xyz[AF_MOTION_SAMPLES][3];
    int32_t count;
};
static_assert(sizeof(af_motion_samples_t) == 88, "motion-sample record");

// Slot 1: the gyro record, float samples.
struct af_gyro_samples_t {
    float xyz[AF_MOTION_SAMPLES][3];
    int32_t count;
};
static_assert(sizeof(af_gyro_samples_t) == 88, "gyro-sample record");

// Zoom correction of the motion thresholds at a zoom ratio (100 = no zoom):
// above 100 the thresholds are (100 - correction) % of their values.
inline int32_t af_zoom_coef(int32_t zoom) { return (100 * zoom - 10000) / 800; }

// One buffered block of the context as the application processor sent it: count first.
struct af_motion_block_t {
    int32_t count;
    int32_t xyz[AF_MOTION_SAMPLES][3];
};
static_assert(sizeof(af_motion_block_t) == 88, "motion block");

struct af_motion_sensor_t {
    af_motion_block_t gsensor;
    af_motion_block_t asensor;
    af_motion_block_t gyro;
};
static_assert(sizeof(af_motion_sensor_t) == 264, "motion-sensor record");

struct af_laser_calib_rect_t {
    int32_t word[5];
};
static_assert(sizeof(af_laser_calib_rect_t) == 20, "laser calibration rectangle");

#define AF_YUV_CONTRAST_SIZE 108u

// Slots 77 and 78: the plain result and the one that came with gyro data (delivered once).
struct af_yuv_contrast_t {
    uint8_t result[AF_YUV_CONTRAST_SIZE];
    uint8_t gyro_result[AF_YUV_CONTRAST_SIZE];
    int32_t gyro_ready;
};
static_assert(sizeof(af_yuv_contrast_t) == 220, "YUV contrast record");

#define AF_DEBUG_VALUES 54u
#define AF_DEBUG_TEXT 800u

// Slot 69: one flow's debug record; value[0] is the valid word in the context's copy.
struct af_debug_info_t {
    int32_t value[AF_DEBUG_VALUES];
    char text[AF_DEBUG_TEXT];
};
static_assert(sizeof(af_debug_info_t) == 1016, "AF debug record");

#define AF_EXIF_SIZE 1000u
// 16-bit words of the EXIF block that carry the real lens codes of the main and aux actuator.
#define AF_EXIF_REAL_CODE_WORD 26u

#define AF_DETAILED_VALUES 7u

struct laser_nv_info_t {
    int32_t offset;
    int32_t xtalk;
    float x, y, width, height, angle;
};
static_assert(sizeof(laser_nv_info_t) == 28, "laser calibration record");

#define AF_MODULE_ID_SIZE 40u
struct af_module_id_t {
    uint8_t data[AF_MODULE_ID_SIZE];
    int32_t size;
};
static_assert(sizeof(af_module_id_t) == 44, "module id record");

// The AFC calibration block as the application processor sends it.
struct af_afc_data_t {
    int8_t value8[8];
    int16_t value16[4];
    af_module_id_t moduleId;
    uint8_t unused[36];
};
static_assert(sizeof(af_afc_data_t) == 96 && offsetof(af_afc_data_t, moduleId) == 16, "AFC block");

#define AF_DIRECT_TRANS_BASE_SIZE 30u
#define AF_OTP_CALIB_DATA_SIZE 60u
#define AF_DEPTH_INFO_SIZE 28u
#define AF_MIXDEPTH_INFO_SIZE 16u
#define AF_FD_INFO_SIZE 284u
#define AF_FACE_LANDMARK_RAW_SIZE 120u
// The AF OTP record (the sensor's AF item) handed to slot 3 and the distance conversion.
#define AF_OTP_RECORD_SIZE 592u
#define AF_OTP_POINTS 8u
// Points of each module: infinity, 35 cm, 15 cm and macro of a first set, then of a second set.
enum {
    AF_OTP_INFINITE0 = 0,   // leftInfinite0 / rightInfinite0
    AF_OTP_35CM0 = 1,
    AF_OTP_15CM0 = 2,
    AF_OTP_MACRO0 = 3,
};
struct af_otp_point_t {
    uint16_t code;
    uint16_t sensor_temp;
    uint16_t driver_temp;
};
struct af_otp_record_t {
    int32_t start;                          // infinity code
    int32_t end;                            // macro code
    af_otp_point_t left[AF_OTP_POINTS];     // the primary module
    af_otp_point_t right[AF_OTP_POINTS];    // the secondary module
    uint8_t points[AF_OTP_RECORD_SIZE - 104];   // distance and code points of the distance conversion
};
static_assert(sizeof(af_otp_record_t) == AF_OTP_RECORD_SIZE && offsetof(af_otp_record_t, left) == 8 &&
                  offsetof(af_otp_record_t, right) == 56,
              "AF OTP record");

// ---- the AF tuning and lens calibration record ----------------------------------------------------

// The record itself (vcm_info_t) is in algo/af/vcm_info.h.

// ---- the AF core --------------------------------------------------------------------------------

struct zel_afcore_t;

struct zel_afcore_t {
    int (*af_smartAF_init)(zel_afcore_t *core);
    int (*af_smartAF_uninit)(zel_afcore_t *core);
    int (*af_doAF)(zel_afcore_t *core, int32_t type);
    int (*af_return_af_result)(zel_afcore_t *core);
    int (*af_stop_focus_process)(zel_afcore_t *core);
    int (*af_handle_switch_uc)(zel_afcore_t *core);
    int (*af_set_forced_result)(zel_afcore_t *core, int32_t result);
    int (*af_get_top_contrast)(zel_afcore_t *core, int32_t flow, int32_t *code);
    int (*af_set_stopped_state)(zel_afcore_t *core);
    int (*mmi_pd_set_focus_rect)(zel_afcore_t *core, const af_rect_t *rects, int32_t n);
    int (*mmi_pd_get_vcm_code)(zel_afcore_t *core, const af_rect_t *rects, int32_t n, int32_t curCode,
                               int32_t *codes);
    uint8_t dual;          // 1 the dual-camera variant, 0 the single-camera one
    uint8_t pad[3];
    void *handle;          // the variant's ST_AF_DATA_HANDLE
    void *mmi_context;     // the dual-camera variant's factory-test context, or NULL
};
static_assert(sizeof(void *) != 4 || sizeof(zel_afcore_t) == 56, "AF core table");

struct ZelAFDeviceImpl;

// Creates the variant the main sensor's name selects ("DUAL" anywhere: the dual-camera one).
int zel_afcore_create(zel_afcore_t **core, ZelAFDeviceImpl *afdevice, vcm_info_t *info, const char *name);
int zel_afcore_prepare(zel_afcore_t *core);
int zel_afcore_destroy(zel_afcore_t *core);
// The two variants behind the table: dual camera and single camera.
int oru_create(zel_afcore_t **core, ZelAFDeviceImpl *afdevice, vcm_info_t *info);
int oru_prepare(zel_afcore_t *core);
int oru_destroy(zel_afcore_t *core);
int lumo_create(zel_afcore_t **core, ZelAFDeviceImpl *afdevice, vcm_info_t *info);
int lumo_prepare(zel_afcore_t *core);
int lumo_destroy(zel_afcore_t *core);

// ---- the device callback table ------------------------------------------------------------------

#define ZEL_AF_DEVICE_SLOTS 102u

typedef ZelAFDeviceImpl afdev_t;

// Slots are named after their callbacks without the "zel_" prefix.
struct ZelAFDeviceImpl {
    int (*af_get_gsensor_data)(afdev_t *d, af_motion_samples_t *samples);                        // 0
    int (*af_get_gyro_sensor_data)(afdev_t *d, af_gyro_samples_t *samples);                      // 1
    int (*af_get_asensor_data)(afdev_t *d, af_motion_samples_t *samples);                        // 2
    int (*af_get_otp_data)(afdev_t *d, void *otp);                                               // 3
    int (*af_get_depth_otp)(afdev_t *d, void *otp);                                              // 4
    int (*af_get_yuv_data)(afdev_t *d);                                                          // 5
    int (*af_get_current_vcm_code)(afdev_t *d, int32_t index);                                   // 6
    int (*af_get_real_vcm_code)(afdev_t *d, int32_t index, uint16_t *code);                      // 7
    int (*af_get_thermal_meter)(afdev_t *d, int32_t index, int8_t *sensor_temp, int8_t *lens_temp);  // 8
    int (*af_get_ae_stable)(afdev_t *d, int32_t index);                                          // 9
    int (*af_get_frame_rate)(afdev_t *d);                                                        // 10
    int (*af_get_ae_gain)(afdev_t *d);                                                           // 11
    int (*af_get_laser_info)(afdev_t *d, float *distance, int32_t *info0, int32_t *info1, int32_t *info2);  // 12
    int (*af_get_laser_calibration_rect)(afdev_t *d, af_laser_calib_rect_t *rect);               // 13
    int (*af_get_awb_ratio)(afdev_t *d);                                                         // 14
    int (*af_get_focus_rect)(afdev_t *d, af_focus_rect_t *rec);                                  // 15
    int (*af_get_face_landmark)(afdev_t *d, int32_t *points);                                    // 16: 6 values
    int (*af_get_preview_size)(afdev_t *d, uint32_t *width, uint32_t *height);                   // 17
    void (*af_set_ae_lock)(afdev_t *d, int32_t flow, int32_t lock);                              // 18
    int (*af_set_vcm_code)(afdev_t *d, int32_t flow, int32_t primary, int32_t secondary);        // 19
    int (*af_get_dcamera_sheltered_result)(afdev_t *d);                                          // 20
    int (*af_get_focus_depth_from_dcamera)(afdev_t *d);                                          // 21
    int (*af_set_flash_state)(afdev_t *d);                                                       // 22
    int (*af_get_search_step)(afdev_t *d);                                                       // 23
    void (*af_set_awb_lock)(afdev_t *d, int32_t flow, int32_t lock);                             // 24
    int (*af_get_zoom_ratio)(afdev_t *d, int32_t *ratio);                                        // 25
    int (*af_get_calibrate_state)(afdev_t *d);                                                   // 26
    int (*af_get_actual_exposure)(afdev_t *d, int32_t index, int32_t *exposure);                 // 27
    int (*af_get_actual_exposure_line)(afdev_t *d, int32_t index, uint32_t *lines);              // 28
    int (*af_get_one_line_expo_time)(afdev_t *d, int32_t index, uint32_t *usecs);                // 29
    int (*af_get_flash_mode)(afdev_t *d, int32_t *mode);                                         // 30
    int (*af_get_target_track_mode)(afdev_t *d, int32_t *mode);                                  // 31
    int (*af_get_mmi_mode)(afdev_t *d, int32_t *mode);                                           // 32
    int (*af_get_iso)(afdev_t *d);                                                               // 33
    int (*pdaf_get_module_calib)(afdev_t *d, void *calib);                                       // 34
    int (*pdaf_get_gain)(afdev_t *d, uint16_t *analogue, uint16_t *digital);                     // 35
    int (*pdaf_get_analogue_gain)(afdev_t *d, uint32_t *gain);                                   // 36
    int (*pdaf_get_sensor_mode)(afdev_t *d, int32_t *mode);                                      // 37
    int (*pdaf_get_pdaf_output)(afdev_t *d);                                                     // 38
    int (*pdaf_get_pd_data)(afdev_t *d, void **pd_data);                                         // 39
    int (*pdaf_set_area_para)(afdev_t *d, void *area);                                           // 40
    int (*pdaf_get_orientation)(afdev_t *d);                                                     // 41
    int (*pdaf_get_hdr_mode)(afdev_t *d);                                                        // 42
    int (*depth_get_dmap_data)(afdev_t *d, uint8_t **data, int32_t *width, int32_t *height);     // 43
    int (*af_get_long_exposure_mode)(afdev_t *d);                                                // 44
    int (*af_yuvrect_to_rawrect)(afdev_t *d, const af_rect_t *yuv, af_rect_t *raw);              // 45
    int (*af_rawrect_to_yuvrect)(afdev_t *d, const af_rect_t *raw, af_rect_t *yuv);              // 46
    int (*af_get_raw_size)(afdev_t *d, uint32_t *width, uint32_t *height);                       // 47
    int (*af_get_vsync_time)(afdev_t *d, uint32_t *time);                                        // 48
    int (*af_get_frame_setting)(afdev_t *d);                                                     // 49
    int (*af_set_frame_done_time)(afdev_t *d);                                                   // 50
    int (*af_get_frame_done_time)(afdev_t *d);                                                   // 51
    int (*af_get_video_mode)(afdev_t *d, int32_t *mode);                                         // 52
    int (*af_set_ae_para)(afdev_t *d);                                                           // 53
    int (*pdaf_get_cur_sensor_mode)(afdev_t *d, void *sensor_info);                              // 54
    int (*af_get_stat_data)(afdev_t *d, int32_t flow, void **stat, uint32_t size);               // 55
    int (*af_get_stat3a_time)(afdev_t *d, uint32_t *time);                                       // 56
    int (*af_set_stat_area)(afdev_t *d, int32_t flow, const af_rect_t *rect, int32_t index);     // 57
    int (*af_get_yuv_msg)(afdev_t *d);                                                           // 58
    int (*af_get_ae_lum)(afdev_t *d, int32_t flow, int32_t *lum);                                // 59
    int (*af_get_ae_cur_lum)(afdev_t *d, int32_t *lum);                                          // 60
    int (*af_get_ae_target_lum)(afdev_t *d, int32_t *lum);                                       // 61
    int (*af_get_smart_ae_info)(afdev_t *d, int32_t *info);                                      // 62
    int (*af_set_algo_config)(afdev_t *d, int32_t flow, const void *config);                     // 63
    int (*af_set_hist_window)(afdev_t *d, int32_t flow, const af_rect_t *rect);                  // 64
    int (*af_get_flash_trigger_param)(afdev_t *d, int32_t *p0, int32_t *p1, int32_t *p2);        // 65
    void (*af_do_assistant_flash)(afdev_t *d, int32_t on, int32_t code);                         // 66
    int (*af_get_crop_raw_size)(afdev_t *d, int32_t *width, int32_t *height);                    // 67
    void (*af_exif_info)(afdev_t *d, int32_t flow, uint32_t size, const void *block);            // 68
    void (*af_dump_info)(afdev_t *d, int32_t flow, af_debug_info_t *record);                     // 69
    int (*af_get_profession_camera)(afdev_t *d, int32_t *mode);                                  // 70
    int (*af_get_ae_expo_value)(afdev_t *d, int32_t *value);                                     // 71
    void (*af_set_manual_mode_range)(afdev_t *d, int32_t start, int32_t end);                    // 72
    int (*af_get_sensor_name)(afdev_t *d, char *buffer, uint32_t size);                          // 73
    int (*af_get_assistant_flash_mode)(afdev_t *d, int32_t *mode);                               // 74
    int (*af_get_ae_lock_effect)(afdev_t *d, int32_t *effect);                                   // 75
    int (*af_get_fd_area)(afdev_t *d, af_rect_t *rect);                                          // 76
    int (*af_get_yuv_contrast_result)(afdev_t *d, void *result);                                 // 77: 108 bytes
    int (*af_get_yuv_contrast_with_gyro)(afdev_t *d, void *result);                              // 78: 108 bytes
    int (*af_set_detailed_info)(afdev_t *d, const int32_t *info);                                // 79: 7 values
    void *reserved80;                                                                            // 80: never filled
    int (*af_get_property)(afdev_t *d, int32_t *value);                                          // 81
    int (*af_get_camera_id)(afdev_t *d, int32_t *count, int32_t *primary, int32_t *secondary);   // 82
    int (*af_get_dual_cam_sheltered)(afdev_t *d, uint8_t *sheltered);                            // 83
    int (*af_set_depth_rect)(afdev_t *d, af_rect_t rect);                                        // 84
    int (*af_get_depth_info)(afdev_t *d, void *info);                                            // 85: 28 bytes
    int (*af_set_D2_info)(afdev_t *d, const void *info);                                         // 86: 28 bytes
    int (*af_set_choose_point_curve_flag)(int32_t flow, afdev_t *d, int32_t flag);               // 87: table second
    void (*af_set_mixdepth_info)(afdev_t *d, const void *info);                                  // 88: 16 bytes
    void (*af_set_trigger_info)(afdev_t *d, int32_t a, int32_t b, int32_t c, int32_t dd, int32_t e);  // 89
    void (*af_set_flow_num)(afdev_t *d, int32_t num);                                            // 90
    void (*af_set_laser_param)(afdev_t *d, float overlap, int32_t confidence);                   // 91
    int (*af_get_aperture_mode)(afdev_t *d, uint8_t *mode);                                      // 92
    int (*af_get_laser_nv_info)(afdev_t *d, laser_nv_info_t *info);                              // 93
    int (*af_get_nv_afc_data)(afdev_t *d, void *data);                                           // 94: 16 bytes
    int (*af_get_direct_trans_base)(afdev_t *d, void *base);                                     // 95: 30 bytes
    int (*af_set_direct_trans_base)(afdev_t *d, const void *base);                               // 96
    int (*af_get_otp_calib_data)(afdev_t *d, void *data);                                        // 97: 60 bytes
    int (*af_set_otp_calib_data)(afdev_t *d, const void *data);                                  // 98
    int (*af_get_laser_dirty)(afdev_t *d, int32_t *dirty);                                       // 99
    int (*af_get_lcd_state)(afdev_t *d, int32_t *state);                                         // 100
    int (*af_set_lcd_state)(afdev_t *d, const int32_t *state);                                   // 101
    struct af_adapter_context_t *context;
};
static_assert(offsetof(ZelAFDeviceImpl, reserved80) == 80 * sizeof(void *), "slot 80");
static_assert(offsetof(ZelAFDeviceImpl, af_set_choose_point_curve_flag) == 87 * sizeof(void *), "slot 87");
static_assert(offsetof(ZelAFDeviceImpl, context) == ZEL_AF_DEVICE_SLOTS * sizeof(void *), "102 slots");
static_assert(sizeof(ZelAFDeviceImpl) == (ZEL_AF_DEVICE_SLOTS + 1) * sizeof(void *), "device table");

// ---- the notify table ---------------------------------------------------------------------------

struct AFNotifyImpl {
    void (*AF_result)(AFNotifyImpl *n, int32_t af_mode, int32_t trigger_id, int32_t af_result);     // 0
    void (*vcm_stable_time)(AFNotifyImpl *n, int32_t stable_time);                                 // 1
    void (*dc_mmi_test_result)(AFNotifyImpl *n, int32_t result, int32_t value);                    // 2
    void (*pdaf_mmi_test_result)(AFNotifyImpl *n, int32_t result);                                 // 3
    void *reserved4;                                                                               // 4
    void (*contrast_7cm_result)(AFNotifyImpl *n, const int32_t *result);                           // 5: 6 words
    void (*AF_stable)(AFNotifyImpl *n, int32_t result);                                            // 6
    void (*pdaf_mmi_save_yuv)(AFNotifyImpl *n, int32_t value);                                     // 7
    void (*depth_rect)(AFNotifyImpl *n, int32_t left, int32_t top, int32_t width, int32_t height);  // 8
    void (*mmi_test_result)(AFNotifyImpl *n, int32_t result, int32_t value);                       // 9
    struct af_adapter_context_t *context;                                                          // 10
};
static_assert(offsetof(AFNotifyImpl, context) == 10 * sizeof(void *), "notify table");

// ---- a factory-test controller ------------------------------------------------------------------

// The adapter holds at most one; while `mmi_controller_on` is 1 it runs the AF frames.
struct mmi_controller_t {
    void (*onFrame)(mmi_controller_t *c);
    void (*notifyAFResult)(mmi_controller_t *c, int32_t *af_result, int32_t trigger_id);
    int32_t (*config)(mmi_controller_t *c, const void *params);
    int32_t (*destroy)(mmi_controller_t *c);
    void *context;
};

// ---- the AF adapter context -----------------------------------------------------------------------

struct af_calib_t {
    vcm_info_t vcm_info;
};

struct af_direct_trans_base_t {
    uint8_t data[AF_DIRECT_TRANS_BASE_SIZE];
    uint8_t pad[2];
    int32_t valid;
};

struct af_otp_calib_data_t {
    uint8_t data[AF_OTP_CALIB_DATA_SIZE];
    int32_t valid;
};

struct af_mixdepth_info_t {
    float value;
    int32_t word[3];
};
static_assert(sizeof(af_mixdepth_info_t) == AF_MIXDEPTH_INFO_SIZE, "mixed-depth record");

// Stored by the algorithm: laser overlap and confidence.
struct af_laser_param_t {
    float overlap;
    int32_t confidence;
};

// One per AF module, shared by both camera instances ("main" is instance 0, "aux" instance 1).
struct af_adapter_context_t {
    algo_inst_ctx_t *inst_ctx[2];      // a non-NULL [1]: dual-camera operation
    cfg_tab_t *cfg_tbl[2];
    algo_handle_t *af_handle;
    af_calib_t af_calib[2];            // [0] camera ids 0 and 1, [1] camera id 2
    int32_t af_mode;
    int32_t af_trigger;
    int32_t trigger_id;
    int32_t af_rect[4];                // {x, y, width, height}, preview coordinates
    uint8_t face_landmark_raw[AF_FACE_LANDMARK_RAW_SIZE];
    int32_t face_landmark[6];
    int32_t preview_width, preview_height;
    int32_t zoom_ratio;                // percent
    int32_t crop_region[5];            // {left, top, width, height, 0}, raw coordinates
    int32_t pdaf_mmi_enable, mmi7cm_enable, mmi7cm_param, depth_mmi_enable, mmi_ois_enable, pdmmi_param,
        mmi_equip_enable, afc_mmi_enable;
    int32_t mmi_controller_on;
    int32_t video_mode;
    int32_t target_track_mode;
    int32_t otp_calib_mode;
    int32_t manual_focus_mode;
    int32_t focus_rect[4];
    int32_t locked_by_distance;
    int32_t manual_code;
    int32_t last_set_code;
    int32_t fast_snapshot_mode;
    int32_t hyperfocus_code;
    int32_t otp_calib_code;
    int32_t ois_mode;
    int32_t focus_distance_pending;
    int32_t focus_distance_code[2];
    int32_t last_distance_code[2];
    int32_t profession_camera;
    int32_t assistant_flash_mode;
    // last_set_code and last_distance_code hold a code the adapter wrote
    // (0: none yet since the context was created, every code is written).
    int32_t last_set_known;
    int32_t last_distance_known;
    uint8_t property;
    uint8_t pad0[3];
    int32_t af_regions[5];             // {xmin, ymin, xmax, ymax, weight} as received
    uint8_t aperture_mode;
    uint8_t pad1[3];
    int32_t afc_data_valid;
    af_afc_data_t afc_data;
    int32_t cur_fps;
    int32_t ae_gain;
    int32_t expo_time[2];
    int32_t ae_stable[2];
    int32_t iso;
    int32_t ae_lum;
    int32_t ae_target_lum;
    int32_t ae_cur_lum;
    int32_t ae_expo_value;
    int32_t smart_ae_info;
    float laser_distance;
    int32_t laser_info[3];             // range status, signal response, 16-bit count
    af_laser_calib_rect_t laser_calib_rect;
    af_laser_param_t laser_param;
    int32_t laser_dirty[2];            // {valid word, value}
    int32_t flash_mode;
    int32_t flash_trigger_param[3];
    int32_t lcd_state;
    uint32_t stat3a_time;
    void *af_stat[2];
    void *pd_data;
    void *dmap_data;
    int32_t dmap_info[2];
    zellock_t result_lock_handle;
    af_result_node_t *result_head, *result_tail;
    int32_t current_code[2];
    int32_t vcm_settle[2];
    int32_t vcm_stable[2];
    int32_t af_stable_valid, af_stable_result;
    int32_t mmi7cm_result_valid;
    int32_t mmi7cm_result[6];
    int32_t mmi7cm_para[5];
    int32_t pdaf_mmi_result_valid, pdaf_mmi_result;
    int32_t otp_calib_done;
    int32_t dc_mmi_result_valid, dc_mmi_result, dc_mmi_value;
    int32_t mmi_result_valid, mmi_result, mmi_result_words[3];
    uint8_t fd_info[AF_FD_INFO_SIZE];
    af_motion_sensor_t motion_sensor;
    int32_t detailed_info[1 + AF_DETAILED_VALUES];
    af_yuv_contrast_t yuv_contrast;
    uint8_t dual_cam_sheltered;
    uint8_t pad2[3];
    int32_t flow_num;
    af_mixdepth_info_t mixdepth_info;
    int32_t trigger_info[5];
    uint8_t depth_info[AF_DEPTH_INFO_SIZE];
    uint8_t d2_info[AF_DEPTH_INFO_SIZE];
    af_direct_trans_base_t direct_trans_base;
    af_otp_calib_data_t otp_calib_data;
    int32_t choose_point_curve_flag[2];
    uint8_t exif_info[AF_EXIF_SIZE];
    af_debug_info_t debug_info[2];
    ZelAF *zelaf;
    mmi_controller_t *mmi_controller;
    zel_afcore_t *afIntefaceCore;
    ZelAFDeviceImpl *afDeviceImpl;
    AFNotifyImpl *afNotifyImpl;
    int32_t otp_vcm[2];                // {start (infinity end), end (macro end)}
    int32_t manual_mode_range[2][2];
    void *cmd_list;
    int32_t stream_on;
    int32_t vcm_range_valid;
};
static_assert(offsetof(af_adapter_context_t, af_calib) == 20 || sizeof(void *) != 4, "context layout");
static_assert(offsetof(af_adapter_context_t, exif_info) % 4 == 0 && offsetof(af_adapter_context_t, debug_info) % 4 == 0,
              "context layout");
static_assert(sizeof(af_adapter_context_t::fd_info) == AF_FD_INFO_SIZE, "face-detection block");

// Appends `length` characters of `text` (fewer where the text ends first) to
// the text of a debug area (both AF variants: AF_DEBUG_TEXT bytes, at most
// AF_DEBUG_TEXT_MAX characters kept). False, with nothing appended, when the
// current length plus the length handed over is longer.
constexpr uint32_t AF_DEBUG_TEXT_MAX = 798;
inline bool af_debug_text_append(char *area, const char *text, uint32_t length)
{
    uint32_t cur = 0;
    while (cur < AF_DEBUG_TEXT_MAX && area[cur] != '\0')
        cur++;
    // Compared as a difference: the sum would wrap for a length near 2^32.
    if (length > AF_DEBUG_TEXT_MAX - cur)
        return false;
    uint32_t len = 0;
    while (len < length && text[len] != '\0')
        len++;
    for (uint32_t i = 0; i < len; i++)
        area[cur + i] = text[i];
    area[cur + len] = '\0';
    return true;
}

// A lens code held at the actuator's 10-bit range (both AF variants).
inline int32_t af_hold_code(int64_t c)
{
    return c < 0 ? 0 : (c > 1023 ? 1023 : static_cast<int32_t>(c));
}
