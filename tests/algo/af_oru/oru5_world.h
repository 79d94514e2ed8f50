// A scripted AF device for the dual-camera core's windows, focus values,
// device information, calibration, fusion, search and decision routines:
// every slot those routines call answers from one record, and the calls
// that move something (lens, AE/AWB lock, windows, assist light) are kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "af_bench.h"
#include "algo/af/af_types.h"
#include "algo/af/oru/oru_handle.h"

namespace oru5 {

struct World {
    // Calibration.
    uint16_t otp_code[2][8] = {{200, 350, 480, 600, 200, 350, 480, 600}, {190, 340, 470, 590, 190, 340, 470, 590}};
    uint16_t otp_temp = 25;
    int otp_ret = 0;
    int8_t sensor_temp[2] = {25, 25};
    int thermal_ret = 0;
    // The temperature registers could not be read: the AF device answers 0
    // and leaves both temperatures as the caller gave them.
    bool temp_unread = false;
    std::string sensor_name = "IMX286DUAL";
    int nv_ret = -1;  // no factory AF calibration
    uint8_t nv[16] = {};
    // Frame information.
    uint32_t preview_w = 1920, preview_h = 1080;
    int preview_ret = 0;
    uint32_t raw_w = 3840, raw_h = 2160;
    int32_t crop_w = 3840, crop_h = 2160;
    int scale = 2;  // raw = preview x scale
    int yuv2raw_ret = 0;
    int32_t exposure = 10000, gain = 256, ae_stable = 1, fps = 30, zoom = 100;
    int32_t video_mode = 0, profession = 0;
    af_rect_t focus_rect = {0, 0, 0, 0};
    af_rect_t fd_rect = {0, 0, 0, 0};
    int32_t laser_dirty = 0;
    float laser_dist = 500.0f;
    int32_t laser_status = 0, laser_rtn = 80000, laser_spad = 5000;
    int laser_ret = 0;
    laser_nv_info_t laser_nv = {24, 7, 1.5f, 2.5f, 30.0f, 40.0f, 0.25f};
    int laser_nv_ret = 0;
    // Statistics: sums of windows 0..8 per flow.
    uint64_t fv[2][46] = {};
    int stat_ret = 0;
    // Learned infinity record.
    std::vector<uint8_t> calib;  // empty: none held
    std::vector<uint8_t> saved_calib;
    // Kept calls.
    std::vector<std::string> calls;
    int32_t manual_range[2] = {-1, -1};
};
World &world();

// A zeroed handle (bench core) on the scripted device, with a core table
// whose handle is it. Tuning words the calibration divides by are set.
struct Rig {
    bench::Core core;
    zel_afcore_t table{};
    ST_AF_DATA_HANDLE *h;
    Rig();
};

void reset();
bool called(const std::string &prefix);
int count_calls(const std::string &prefix);

}  // namespace oru5
