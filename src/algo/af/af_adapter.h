// The AF adapter: its one context per AF module, the objects it builds (device
// table, notify table, AF core, focus state machine), the per-frame
// configuration on the manager's looper, and the lens code range.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "msg/metadata.h"

struct cis_dev_t;

// ---- what the adapter reads of the manager's instance records ------------------------------------

// The sensor object of instance 0 (main) or 1 (aux); NULL when there is none.
cis_dev_t *af_adapter_sensor(const af_adapter_context_t *context, uint32_t instance);
static inline cis_dev_t *af_adapter_main_sensor(const af_adapter_context_t *context)
{
    return af_adapter_sensor(context, 0);
}
// A lens-actuator temperature reading in the signed byte the algorithms and
// the factory-test records carry: a reading beyond the byte is held at its end
// rather than cut to its low bits, which would report 200 degrees as -56.
static inline int8_t af_temperature_byte(int32_t t)
{
    return static_cast<int8_t>(t > INT8_MAX ? INT8_MAX : t < INT8_MIN ? INT8_MIN : t);
}
// The camera id of an instance record; -1 without one.
int32_t af_adapter_cam_id(const af_adapter_context_t *context, uint32_t instance);
// Raw (front-end output) size of the main instance's preview environment; -1 without one.
int af_adapter_main_raw_size(const af_adapter_context_t *context, int32_t *width, int32_t *height);
// Size of the picture the main instance's front end receives in its preview
// environment (the sensor's output, before the front end scales it); 0 x 0
// when the environment gives none, -1 without one.
int af_adapter_main_fe_input_size(const af_adapter_context_t *context, int32_t *width, int32_t *height);
// GET_MAIN_ID of the AF handle's first instance record (-1 when it is not active).
int32_t af_adapter_main_id(const af_adapter_context_t *context);
// GET_INST_COUNT of the main instance record.
int32_t af_adapter_inst_count(const af_adapter_context_t *context);

// ---- lifecycle --------------------------------------------------------------------------------------

struct algo_pt_t;


// Byte of the sensor's calibration block where the AF vcm_info lies.
#define AF_VCM_INFO_CALIB_OFFSET 429664u
#define AF_VCM_CODE_MAX 1023

int af_adapter_init(af_adapter_context_t **context, uint32_t instance, algo_inst_ctx_t *inst_ctx);
int af_adapter_deinit(af_adapter_context_t *context);
int af_adapter_prepare(af_adapter_context_t *context, cfg_tab_t *cfg_tbl, uint32_t instance, algo_handle_t *handle);
int af_adapter_config_env(af_adapter_context_t *context, isp_metadata_t *md);
int af_adapter_config_dev(algo_handle_t *handle, af_adapter_context_t *context, algo_pt_t *pt,
                          algo_inst_ctx_t *inst_record);
int af_adapter_config_stat3a(algo_handle_t *handle, af_adapter_context_t *context);
// The parameter table of an instance, and the words the adapter copies from it.
algo_pt_t *af_adapter_pt_of(algo_pt_t *pt_all, uint32_t instance);
void af_adapter_take_pt(af_adapter_context_t *context, const algo_pt_t *pt);
int af_adapter_config_ae_para(void *unused, af_adapter_context_t *context, algo_pt_t *pt);
int af_adapter_get_sensor_info(af_adapter_context_t *context, void *info);

int initSensorParam(af_adapter_context_t *context, uint32_t instance, algo_inst_ctx_t *inst_ctx);
int initAfInterface(af_adapter_context_t *context, algo_inst_ctx_t *inst_ctx);
int deinitAfInterface(af_adapter_context_t *context);
int initZelaf(af_adapter_context_t *context);
int uninitZelaf(af_adapter_context_t *context);
int initVcmRange(af_adapter_context_t *context, cis_dev_t *sensor);
int32_t af_get_hyperfocus_code_for_snapshot(af_adapter_context_t *context);

// Factory-test controller hooks (the controller types come with the factory tests).
int zel_af_create_mmi_controller(af_adapter_context_t *context, int32_t type);
int zel_af_destroy_mmi_controller(af_adapter_context_t *context);
// Test hook: a switch point inside the controller's destroy. When set,
// zel_af_destroy_mmi_controller calls it once the controller has freed its
// requests and itself: the point at which a task switch lets the manager's
// thread report an AF result (the early trigger report) into the controller.
// Off (NULL) by default.
typedef void (*af_destroy_switch_point_t)(void);
void af_adapter_set_destroy_switch_point(af_destroy_switch_point_t fn);
// Records the manager's threads write at once (commands 23 and 63, the crop
// region of a request's metadata) and the AF thread reads: each side copies
// them with interrupts masked, so the AF thread never works with part of one
// record and part of the next.
void af_adapter_copy_shared(void *dst, const void *src, uint32_t bytes);
// Test hook: a switch point half-way through af_adapter_copy_shared (at a word
// boundary), where a task switch would let the other thread rewrite the
// record under the copy. Off (NULL) by default.
typedef void (*af_copy_switch_point_t)(void);
void af_adapter_set_copy_switch_point(af_copy_switch_point_t fn);
int create_controller(mmi_controller_t **controller, af_adapter_context_t *context, int32_t type);

// ---- the AF frame and the metadata (af_frame.cpp) ---------------------------------------------------

int af_adapter_onframe(af_adapter_context_t *context);
void af_exec_msg(af_adapter_context_t *context);
int af_adapter_update_metadata(af_adapter_context_t *context, isp_metadata_t *md_obj, uint32_t *raw_md);
int af_adapter_config_debug_info(af_adapter_context_t *context, isp_metadata_t *md_obj, uint32_t *raw_md);
int af_adapter_update_displayMeta(af_adapter_context_t *context, uint32_t *raw_md);
// Test hook: a switch point inside the debug record hand-over. When set,
// af_adapter_config_debug_info calls it after it has copied a valid record
// into the block and before it clears the record's valid word: the point at
// which a task switch lets the AF thread store the next record. Off (NULL) by
// default.
typedef void (*af_debug_switch_point_t)(void);
void af_adapter_set_debug_switch_point(af_debug_switch_point_t fn);
struct af_msg_t;
// Request 3 of the application processor: payload {islock, distance in cm}.
int af_on_lock_af_by_distance_msg(af_adapter_context_t *context, const af_msg_t *msg);

// The lens code of a distance (cm, 7..500) from the module's AF OTP points;
// -1 without writing for a distance outside that range. Comes with the lens model.
int zel_dual_camera_get_vcm_code(int flow, const char *sensor_name, const af_otp_record_t *otp, int distance_cm,
                                 int sensor_temp, int driver_temp, int32_t *code);

// ---- the command queue (af_cmd.cpp) ------------------------------------------------------------------

int af_adapter_insert_cmd(af_adapter_context_t *context, uint32_t cmd, const void *params, void *ack);
void af_adapter_exec_cmd(af_adapter_context_t *context);
void af_adapter_clear_cmd_list(af_adapter_context_t *context);
int af_adapter_on_stop(af_adapter_context_t *context);
int af_adapter_switch_uc(af_adapter_context_t *context);
int isBaseCmd(uint32_t cmd);
// 0 whatever the handler did; -1 for a NULL context or parameters.
int af_adapter_process_cmd(af_adapter_context_t *context, uint32_t cmd, const void *params);

// Manual focus: the lens code of a 0..1023 setting in the camera's manual range.
int32_t af_adapter_manual_value_to_code(const af_adapter_context_t *context, int32_t camera, int32_t value);

// Face landmarks: 15 points, three groups of five (points i, i + 5, i + 10 belong to face i).
#define AF_LANDMARK_FACES 5u
#define AF_LANDMARK_POINTS 15u
#define AF_LANDMARK_BOX 20
// A max-raw point to preview coordinates through a 20 x 20 box; (0, 0) stays (0, 0).
void af_adapter_convert_landmark(af_adapter_context_t *context, const int32_t src[2], int32_t dst[2]);
// Midpoint of the three points' bounding box.
void get_central_point(const int32_t p1[2], const int32_t p2[2], const int32_t p3[2], int32_t centre[2]);
// 0 strictly inside {x, y, width, height}, else -1.
int is_point_in_rect(const int32_t point[2], const int32_t rect[4]);
// The first face whose three points are set and whose centre lies in af_rect
// becomes face_landmark; -1 for a NULL context, else 0.
int save_face_landmark_point(af_adapter_context_t *context, const int32_t points[][2]);
