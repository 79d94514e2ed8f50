// The AF device as the factory-test AF sees it, scripted per test: inputs it
// answers, a scene whose focus value peaks at a lens code, and a record of
// every action (lens moves, AE locks, windows, filter configurations, dumps).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/mmi/mmi_context.h"

namespace mmi_fake {

struct Move {
    int32_t flow, primary, secondary;
};
struct Area {
    int32_t flow;
    af_rect_t rect;
    int32_t index;
};

struct Device {
    // Inputs
    uint32_t preview_w = 640, preview_h = 480;
    int preview_ret = 0;
    uint32_t raw_w = 640, raw_h = 480;
    int raw_ret = 0;
    int32_t crop_w = 640, crop_h = 480;
    int crop_ret = 0;
    int32_t exposure = 10000;
    int exposure_ret = 0;
    int32_t gain = 256;
    int32_t ae_stable = 1;
    int32_t fps = 30;
    af_rect_t focus_rect{0, 0, 0, 0};
    int focus_rect_ret = 0;
    int32_t track_mode = 0;
    int track_ret = 0;
    int32_t video_mode = 0;
    int32_t ae_lum = 100;
    af_motion_samples_t gsensor{};
    af_motion_samples_t asensor{};
    af_otp_record_t otp{};
    int otp_ret = 0;
    int32_t camera_count = 2, camera_pri = 0, camera_sec = 1;
    int camera_ret = 0;
    int32_t mmi_mode = 5;
    int mmi_ret = 0;
    int32_t ae_lock_effect = 0;
    int stat_ret = 0;
    int stat_area_ret = 0, algo_ret = 0, hist_ret = 0;
    // Scene: the normalised window-1 FV at lens code p is base + amp * max(0, 1 - |p - peak| / width);
    // window 2 the same with peak2/amp2. A raw stat value overrides the model.
    int32_t peak[2] = {400, 400};
    int32_t amp = 4000, base = 200, width = 200;
    int32_t peak2[2] = {400, 400};
    int32_t amp2 = 4000;
    bool use_raw = false;
    uint64_t raw_fv1 = 0, raw_fv2 = 0;
    // Lens positions the device holds per flow (the last move).
    int32_t lens[2] = {0, 0};

    // Actions
    std::vector<Move> moves;
    std::vector<std::pair<int32_t, int32_t>> ae_locks;  // {flow, lock}
    std::vector<Area> areas;
    std::vector<int32_t> algo_configs;  // flows
    af_filter_config_t last_config{};
    std::vector<int32_t> hist_windows;
    int dumps = 0;
    af_debug_info_t last_dump{};
    std::pair<int32_t, int32_t> manual_range{-1, -1};
    uint64_t stat_block[2][MMI_STAT_WORDS]{};
};

Device &dev();
ZelAFDeviceImpl *table();
void reset();
int32_t model_fv(int flow, int32_t code, int window);

// A dual-camera core with its record created (not initialised).
struct Core {
    zel_afcore_t core{};
    afcore_context_mmi *c = nullptr;
};
// OruMMICreate on a core with the tuning given.
Core make_dual(const vcm_info_t &tuning);
// A single-camera core: its data handle (tuning copy, one af_ctrl, OTP codes)
// and the MMI state it keeps, set up over it.
struct Single {
    zel_afcore_t core{};
    std::unique_ptr<lumo::ST_AF_DATA_HANDLE> h;
    lumo::af_ctrl ctrl{};
    afcore_context_mmi *c = nullptr;
};
void make_single(Single &s, const vcm_info_t &tuning, int32_t flow = 0);

// A tuning with a usable search set-up: thresholds 8/16/1000/5000, steps 16.
vcm_info_t tuning();
// A bare record over two af_ctrl records with their own tuning copies (the
// device is the fake's; nothing allocated), its shared words at its own
// storage: for the steps tested directly. The record points into itself, so
// it stays where it was made.
struct TestCtx {
    afcore_context_mmi c{};
    af_ctrl ctrl[2]{};
    vcm_info_t vcm[2]{};
    explicit TestCtx(int32_t dual = 1);
    TestCtx(const TestCtx &) = delete;
    TestCtx &operator=(const TestCtx &) = delete;
};

// Log lines containing part.
int count_log(const std::string &part);

}  // namespace mmi_fake
