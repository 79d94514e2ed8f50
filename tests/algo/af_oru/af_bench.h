// Bench of the dual-camera AF core without booting: a clock behind the
// platform's time services, the log lines, and a scripted device behind the
// core's device calls that records every call in a readable trace.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algo/af/oru/oru_handle.h"

namespace bench {

// Time: os_get_us/os_get_ms/os_get_timestamp read it, os_udelay and
// os_mdelay advance it. It may start anywhere, near the 32-bit wrap too.
void set_us(uint64_t us);
uint64_t now_us();
constexpr uint32_t kFrameUs = 33333;

std::vector<std::string> &lines();
bool logged(const std::string &fragment);
// A line printed under the routine's name ("<routine,line>") that holds the fragment.
bool logged_by(const std::string &routine, const std::string &fragment);
void set_log_mask(uint32_t mask);

struct Device {
    std::vector<std::string> trace;  // "slot 19 (2, 300, 310) at 1000033"
    uint32_t vsync_us = 0;
    int vsync_ret = 0;
    uint32_t stat3a_us = 0;
    int stat3a_ret = 0;
    int fps = 30;
    int32_t ae_lock_effect = 0;
    // Preview <-> raw: raw = preview x scale (both axes).
    int scale = 1;
    int yuv2raw_ret = 0, raw2yuv_ret = 0;
    std::vector<uint8_t> depth_otp;  // 600 bytes and the length word
    int depth_otp_ret = 0;
    std::vector<uint8_t> base;  // what slot 95 answers (30 bytes), empty: none stored
    std::vector<uint8_t> sent_base;
    int set_base_ret = 0;
    int stat_area_ret = 0, hist_ret = 0;
    int camera_id_ret = 0;
    int32_t camera_count = 2, camera_pri = 0, camera_sec = 1;
    int sheltered_ret = 0;
    uint8_t sheltered = 0;
};
Device &dev();

// A zeroed handle with both flows' af_ctrl records and tuning copies.
struct Core {
    std::unique_ptr<ST_AF_DATA_HANDLE> h;
    af_ctrl ctrl[ORU_FLOWS];
    vcm_info_t vcm[ORU_FLOWS];
    Core();
};

// Resets clock, log, device script and trace.
void reset();

}  // namespace bench

// ---- the core shell's slots (orucore) ----------------------------------------------------------

namespace bench {

// Script and record of the slots the core shell, its reports, windows and
// pushes call. reset_core() resets it with the bench and installs its slots.
struct CoreDevice {
    int32_t mmi_mode = 0;
    int mmi_ret = 0;
    int32_t zoom = 100;
    int zoom_ret = 0;
    std::vector<std::vector<uint8_t>> exif;      // every record sent on slot 68
    std::vector<int> dumps;                      // flow of every slot-69 record
    std::vector<std::vector<int32_t>> detailed;  // slot 79
    int detailed_ret = 0;
    af_rect_t fd = {0, 0, 0, 0};
    int fd_ret = -1;
    std::vector<oru_ap_trip_t> ap;  // slot 77 answers, one per call; then a zero record
    int ap_ret = 0;                 // result once the answers are used up
    uint16_t real_code = 0;
    int algo_config_ret = 0;
    std::vector<std::vector<int32_t>> configs;  // slot 63, the 26 words as sent
    std::vector<std::vector<int16_t>> d2;       // slot 86, first five words
    std::vector<std::string> locks;             // "ae 0 0", "awb 1 0"
};
CoreDevice &core_dev();
void reset_core();
// Ends a core created on the bench's table: the run state first when the
// core's init ran, then the core itself (a null core is left alone).
void end_core(zel_afcore_t *core);
// The bench's device table, for a core created on it.
ZelAFDeviceImpl &dev_table();
}  // namespace bench

// Slots of the focus process, run start and orchestration (AE and AWB locks,
// exposure, luminance, property, focus rectangle, mixed depth, flow number).
namespace bench {
struct FlowDevice {
    uint32_t expo_lines = 1000, line_us = 10;
    int32_t expo_us = 10000;
    int expo_lines_ret = 0, line_ret = 0, expo_ret = 0;
    int32_t property = 0;
    int property_ret = 0;
    int focus_rect_ret = 0;
    af_rect_t focus_rect = {0, 0, 0, 0};
    int32_t focus_mode[2] = {0, 0};
};
FlowDevice &flow_dev();
}  // namespace bench

// fixflow: the statistics slot (slot 55) of the focus process. Each flow's
// area holds 46 sums; windows 1..8 are the FV sums the fetch normalises.
namespace bench {
struct StatDevice {
    oru_u64_t fv[ORU_FLOWS][46] = {};
    int ret = 0;
};
StatDevice &stat_dev();
}  // namespace bench
