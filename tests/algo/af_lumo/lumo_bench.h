// Bench of the single-camera AF core without booting: the platform fakes
// (memory, log, clock) of the block cores, the delays, and a scripted AF
// device whose lens moves over a synthetic scene and whose statistics give
// the focus value of the lens position. Every device call is traced.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algo/af/af_types.h"
#include "algo/af/lumo/lumo_core.h"
#include "algo/af/lumo/lumo_handle.h"

namespace lbench {

struct Device {
    std::vector<std::string> trace;  // "slot 19 (0, 300)" ...
    // Lens and scene: window sums peak at `peak` (none when negative).
    int32_t code = 0;
    std::vector<int32_t> moves;
    int32_t peak = 400;
    int set_vcm_ret = 0;
    int set_vcm_fail_count = 0;  // the next n moves fail
    std::vector<uint32_t> move_ms;  // clock at each move
    // Sizes and exposure.
    uint32_t preview_w = 1920, preview_h = 1080;
    int preview_ret = 0;
    uint32_t raw_w = 4000, raw_h = 3000;
    int raw_ret = 0;
    int32_t crop_w = 1920, crop_h = 1080;
    int crop_ret = 0;
    int32_t exposure = 10000;
    int exposure_ret = 0;
    bool exposure_written_on_fail = false;  // a failing read still fills the value
    int gain = 256;
    int fps = 30;
    int ae_stable = 1;
    int32_t zoom = 100;
    int zoom_ret = 0;
    int32_t track_mode = 0;  // the target-tracking mode set by command
    int track_ret = 0;
    int32_t mmi = 0;
    int mmi_ret = 0;
    af_rect_t focus{900, 480, 120, 120};
    int32_t landmark[6] = {0, 0, 0, 0, 0, 0};
    int32_t video_mode = 0;
    int8_t lens_temp = 30;  // the lens driver's temperature, degrees
    // The temperature registers could not be read: the AF device answers 0
    // and leaves both temperatures as the caller gave them.
    bool temp_unread = false;
    uint16_t pd_gain[2] = {1, 1};  // analogue, digital
    int gain_ret = 0;
    int32_t ae_target = 100, ae_cur = 100;
    int32_t expo_value = 1000;
    int32_t gsensor[3] = {0, 0, 980};
    // One sample a frame, as the board's sensor hub gives it: with none the
    // trigger detection gives up on every frame and no run starts after the
    // camera-open one.
    int32_t gsensor_count = 1;
    // OTP words 0 and 1.
    int32_t otp_start = 200, otp_end = 600;
    int otp_ret = 0;
    int stat_ret = 0;
    uint64_t stat_override[9] = {};  // non-zero: fixed window sums
    int stat_area_ret = 0;
    int32_t stat_area_refused_window = -1;  // this window alone is refused (-1 none)
    int algo_config_ret = 0;
    int hist_ret = 0;
    int yuv_contrast_ret = 0;
    int32_t yuv_contrast[8] = {};
    std::vector<std::vector<int32_t>> stat_areas;  // {window, left, top, width, height}
    std::vector<int32_t> ae_locks;
    std::vector<std::vector<uint8_t>> exif_sent;
    int dump_count = 0;
    af_debug_info_t last_dump{};
    int detailed_ret = 0;
    int32_t manual_range[2] = {-1, -1};
};
Device &dev();
ZelAFDeviceImpl *table();

// A tuning record that gives a sane range: OTP 200..600, steps of 32.
vcm_info_t tuning();

// Resets clock, log, memory fakes and the device script.
void reset();
bool logged(const std::string &fragment);

// A created core (not yet initialised) and its handle.
struct Core {
    zel_afcore_t *core = nullptr;
    lumo::ST_AF_DATA_HANDLE *h = nullptr;
    vcm_info_t vcm;
    explicit Core(const vcm_info_t &v = tuning());
    ~Core();
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;
};

}  // namespace lbench
