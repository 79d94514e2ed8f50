// The AE module's private record and the helpers its two sources share
// (ae_adapter.cpp: operations, frame cycle, sensor callbacks; ae_cmd.cpp:
// extended commands, capture control, services). Not for other modules.
#pragma once
#include <cstdint>

#include "algo/ae/ae.h"
#include "algo/ae/ae_frame.h"
#include "algo/ae/core/kemo_ae.h"
#include "algo/ae/core/kemo_ae_aux.h"
#include "algo/algo_log_at.h"
#include "platform/isp_log.h"
#include "platform/os.h"

#define AE_TAG "algo_ae"
#define AE_LOGE(fmt, ...) ISP_LOGE(AE_TAG, fmt, ##__VA_ARGS__)
#define AE_LOGW(fmt, ...) ISP_LOGW(AE_TAG, fmt, ##__VA_ARGS__)
#define AE_LOGI(fmt, ...) ISP_LOGI(AE_TAG, fmt, ##__VA_ARGS__)
#define AE_LOGD(fmt, ...) ISP_LOGD(AE_TAG, fmt, ##__VA_ARGS__)
#define AE_LOG_FAILED(text) ISP_LOG_FAILED(AE_TAG, text)
#define AE_LOGE_AT(func, fmt, ...) ISP_LOGE_AT(AE_TAG, func, fmt, ##__VA_ARGS__)
#define AE_LOGW_AT(func, fmt, ...) ISP_LOGW_AT(AE_TAG, func, fmt, ##__VA_ARGS__)
#define AE_LOGI_AT(func, fmt, ...) ISP_LOGI_AT(AE_TAG, func, fmt, ##__VA_ARGS__)
#define AE_LOG_FAILED_AT(func, text) ISP_LOG_FAILED_AT(AE_TAG, func, text)
#define AE_BAD_PTR(p) AE_LOGE("invalid parameters ptr =%p @ %s()\n", (const void *)(p), __func__)

#define MINI_EXPO_LINES 3u
#define MACROSECONDS_PER_SECOND 1000000u
#define DEFAUL_AREA_WIDTH 1920u
#define DEFAUL_AREA_HEIGHT 1080u

// User exposure settings; 0 = not set.
struct ae_manual_t {
    uint32_t expo;
    uint32_t iso;
    uint32_t gain;
    uint32_t android_expo;
    uint32_t android_iso;
    uint32_t second_expo;
    uint32_t second_iso;
    uint32_t second_gain;
};

struct ae_expo_pair_t {
    uint32_t expo;  // µs
    uint32_t gain;  // 256 = 1.0
};

struct ae_private_t {
    algo_inst_ctx_t *inst_map[ALGO_INST_NUM];
    ae_dev_impl_t dev_impl[ALGO_INST_NUM];
    ae_calib_t calib[ALGO_INST_NUM];
    mtr_handle handle;
    ae_aux_ctx_t *aux_handle;
    cfg_tab_t *cfg_tbl[ALGO_INST_NUM];
    ae_run_param_t run_param;
    ae_expo_pair_t preview_expo[ALGO_INST_NUM];
    uint32_t preflash_expo, preflash_gain;
    uint32_t flash_preview_expo, flash_preview_gain;
    int32_t ratio_factor;
    ae_capture_expo_data_t out_expo_data[ALGO_INST_NUM];
    int32_t capture_idx[ALGO_INST_NUM];
    int32_t flash_capture;
    ae_frame_t *frame[ALGO_INST_NUM];
    ae_face_pos_t face_pos;
    int32_t meter_region[5];
    int32_t meter_region_dirty;
    int32_t crop_rect[4];  // left, top, width, height
    int32_t roi_region[4];
    int32_t roi_state;
    int32_t roi_notified[4];
    ae_manual_t manual;
    int32_t fps_range[2];
    int32_t expo_comp;
    int32_t fps_dirty;
    uint32_t active_pixel_width, active_pixel_height;
    uint32_t raw_width, raw_height;
    int32_t camera_mode, prev_camera_mode;
    int32_t panorama_mode;
    int32_t lock_mask;
    int32_t ae_mode;
    int32_t first_frame;
    int32_t professional_mode;
    uint32_t sum_mode;
    int32_t stream_on_capture;
    int32_t ratio_frames;
    int32_t plain_capture;
    int32_t yuv_info[6];
    uint8_t exif[AE_EXIF_BYTES];
    // Sensor figures of the last stream start, published in the metadata.
    uint32_t basic_vts;
    uint32_t scale_ratio;
    uint32_t capture_applied;
    // Faces handed over by schedule (the face list's own thread) to the frame step.
    ae_face_pos_t face_pending;
    os_mutex_t mutex;
};

// The private record of a handle, or null.
static inline ae_private_t *ae_priv_of(algo_handle_t *h)
{
    return h != nullptr ? static_cast<ae_private_t *>(h->private_data) : nullptr;
}

// The module's lock: every entry point holds it around its controller calls.
void ae_lock(ae_private_t *p);
void ae_unlock(ae_private_t *p);

// Instances with a sensor and active, counted from instance 0's record.
uint32_t ae_inst_count(const ae_private_t *p);
// ISO into gain: ceil(ISO x 256 / base ISO) of the camera's calibration; the
// camera's upper gain limit when the calibration has no base ISO or the gain
// would not fit 32 bits.
uint32_t ae_iso_to_gain(const ae_calib_t *calib, uint32_t iso);
// The sensor of instance k, or null.
cis_dev_t *ae_sensor(const ae_private_t *p, uint32_t k);

// process_cmd (ae_cmd.cpp).
int ae_process_cmd(algo_handle_t *h, uint32_t cmd, const void *params, void *ack);

// A face rectangle lies inside the statistics area {0, 0, area_w, area_h}.
bool ae_check_rect_valid_in_stat_area(const ae_face_rect_t *rect, uint32_t area_w, uint32_t area_h);

