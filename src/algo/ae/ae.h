// The AE module (ae, id 4, group ALGO_3A): connects the AE metering
// controller and the auxiliary (second-camera) controller to the frame
// cycle, the sensors and the request metadata of one camera pair. Its
// operation record is algo_ops_ae; the manager's direct calls (frame step,
// front-end end of frame, stream start and stop, shared-table publication,
// lock) are declared in algo/algo_services.h, the exposure-state query of the
// AF framework in algo/af/af_peer_services.h. Every entry point takes the
// module's lock around its calls into the controllers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/ae/core/kemo_ae_types.h"
#include "algo/algo_types.h"

// ---- sensor callbacks (the controllers reach the sensor through these) ----------------------
int ae_drv_intf_set_expo_iso(cis_dev_t *sensor, uint32_t expo, uint32_t gain, uint32_t group_hold);
int ae_drv_intf_set_expo(cis_dev_t *sensor, uint32_t expo);
int ae_drv_intf_set_iso(cis_dev_t *sensor, uint32_t gain);
int ae_drv_intf_get_frame_vblank_us(cis_dev_t *sensor, uint32_t *vblank);
int ae_drv_intf_get_one_line_expo_us(cis_dev_t *sensor, uint32_t *expo);
int ae_drv_intf_set_frame_interval(cis_dev_t *sensor, uint32_t fi);
int ae_drv_intf_get_min_vblank_us(cis_dev_t *sensor, uint32_t *min_vblank_in_us);

// ---- services of the flash adapter and the AF framework --------------------------------------
int ae_set_flash_cap_params(algo_handle_t *h, int32_t ratio_factor, uint32_t preview_expo, uint32_t preview_gain,
                            uint32_t preflash_expo, uint32_t preflash_gain);
int ae_set_step(algo_handle_t *h, uint32_t step);
int ae_resume_expo_gain(algo_handle_t *h, uint32_t expo, uint32_t gain);
int ae_on_preflash_state(algo_handle_t *h, uint8_t preflash_on);
// The scene level index of the last frame.
int ae_get_ae_params(algo_handle_t *h, int32_t *LV);

// ---- extended commands the module handles (process_cmd) --------------------------------------
enum ae_cmd_e : uint32_t {
    AE_CMD_BANDING = 9,
    AE_CMD_EXPO_COMP = 10,
    AE_CMD_LOCK = 11,
    AE_CMD_MODE = 12,
    AE_CMD_METER_REGION = 13,
    AE_CMD_FPS_RANGE = 14,
    AE_CMD_CROP_REGION = 23,
    AE_CMD_START_CAPTURE = 24,
    AE_CMD_STOP_CAPTURE = 25,
    AE_CMD_SET_EXPO = 31,
    AE_CMD_SET_ISO = 32,
    AE_CMD_RESUME_3A = 38,
    AE_CMD_PANORAMA_MODE = 44,
    AE_CMD_PANORAMA_LOCK = 45,
    AE_CMD_CAPTURE_AE = 58,
    AE_CMD_TARGET_LUM = 59,
    AE_CMD_CAPTURE_QUERY = 60,
    AE_CMD_CAMERA_MODE = 61,
    AE_CMD_PROFESSIONAL = 69,
    AE_CMD_METERING_MODE = 70,
    AE_CMD_SET_GAIN = 73,
    AE_CMD_SMART_COMP = 93,
    AE_CMD_OIS_MODE = 94,
    AE_CMD_YUV_INFO = 107,
    AE_CMD_ANDROID_ISO = 109,
    AE_CMD_ANDROID_EXPO = 110,
};

// Lock bits: the controller is locked while any is set.
constexpr int32_t AE_LOCK_SERVICE = 1;
constexpr int32_t AE_LOCK_CAPTURE = 2;
constexpr int32_t AE_LOCK_USER = 4;
constexpr int32_t AE_LOCK_PANORAMA = 8;

// Capture modes of command 24.
constexpr int32_t AE_CAPTURE_NORMAL = 0;
constexpr int32_t AE_CAPTURE_MANUAL_MODE = 1;
constexpr int32_t AE_CAPTURE_BRACKET = 2;
constexpr int32_t AE_CAPTURE_DENOISE = 4;
constexpr int32_t AE_CAPTURE_FIXED = 6;
constexpr int32_t AE_CAPTURE_FLASH_BRACKET = 8;

// The capture record of command 24 (424 bytes). Its words from 16 on are read
// as the mode asks: the EV list (modes 2 and 8, both cameras' lists for a
// two-camera bracket), the exposures of mode 1 at byte 20 and their ISO
// values at byte 100, the denoise limits at bytes 20 and 28.
constexpr uint32_t AE_CAPTURE_RECORD_BYTES = 424;
constexpr uint32_t AE_CAPTURE_RECORD_WORDS = AE_CAPTURE_RECORD_BYTES / 4;
constexpr uint32_t AE_CAPTURE_EV_MAX = 3;         // one-camera brackets
struct ae_capture_record_t {
    int32_t params_flow;  // 0 main camera, 1 second camera, 2 both
    int32_t mode;
    int32_t arg0;         // byte 8
    int32_t arg1;         // byte 12
    int32_t words[AE_CAPTURE_RECORD_WORDS - 4];
};
static_assert(sizeof(ae_capture_record_t) == AE_CAPTURE_RECORD_BYTES, "capture record");

// The capture-AE record of command 58.
constexpr uint32_t AE_CAPTURE_AE_EXPOS = 60;
struct ae_capture_ae_record_t {
    int32_t reserved0;
    int32_t count;
    int32_t reserved1;
    uint32_t expo[AE_CAPTURE_AE_EXPOS];  // byte 12
    uint16_t iso[AE_CAPTURE_AE_EXPOS];   // byte 252
    int32_t stream_on_capture;           // byte 372
};
static_assert(offsetof(ae_capture_ae_record_t, expo) == 12 && offsetof(ae_capture_ae_record_t, iso) == 252 &&
                  offsetof(ae_capture_ae_record_t, stream_on_capture) == 372,
              "capture-AE record");

// The acknowledge of commands 24, 58 and 60.
struct ae_capture_ack_t {
    int32_t params_flow;
    uint32_t main_expo;
    uint32_t second_expo;
    uint32_t main_gain;
    uint32_t second_gain;
};
static_assert(sizeof(ae_capture_ack_t) == 20, "capture acknowledge");

// Commands 31, 32, 73, 109, 110.
struct ae_expo_setting_cmd_t {
    int32_t target;  // 0 main camera, 1 second camera, 2 both
    uint32_t main_value;
    uint32_t second_value;
};
