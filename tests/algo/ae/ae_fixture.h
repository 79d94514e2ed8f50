// A metering controller with a plain calibration (flat scene curves, uniform
// weights, targets without offsets), a recording sensor and a frame whose
// luminance the test sets.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algo/ae/ae_fakes.h"
#include "algo/ae/core/kemo_ae_ctx.h"
#include "algo/core/core_fakes.h"

namespace ae_test {

inline void plain_calib(ae_calib_t &c)
{
    // Fields not set below stay 0, among them touch_enable and face_enable, so a test that needs
    // touch or faces turns them on itself.
    memset(&c, 0, sizeof c);
    c.base_target = 50;
    c.ois_target = 77;
    for (int i = 0; i < 256; i++) {
        // The two tables differ in value so that a test can tell from a weight which one was used:
        // metering mode 1 gives 1, mode 2 gives 2.
        c.weight_a[i] = 1;
        c.weight_b[i] = 2;
    }
    for (uint32_t i = 0; i < AE_TARGET_POINTS; i++)
        c.tgt_sv[i] = 1000u * (i + 1);
    c.window_share = 0.5f;
    c.stable_enter = 4;
    c.stable_leave = 8;
    c.sensor_type = 1;
    c.fnumber = 200;
    c.iso_base = 100;
    c.expo_unit = 1;
    c.default_expo = 10000;
    c.default_gain = 256;
    c.sync_gain = 1;
    c.cap_gain_lo = 256;
    c.cap_gain_hi = 8192;
    c.iso_comp_frac = 0.98f;
    c.iso_comp_bin = 200;
    // The products of exposure and gain rise from pair to pair (2560000, 5120000, 10240000,
    // 30720000, 491520000), and the zeroed pair after the fifth ends the table.
    for (auto &t : c.expo_tab) {
        t[0] = {10000, 256};
        t[1] = {10000, 512};
        t[2] = {20000, 512};
        t[3] = {30000, 1024};
        t[4] = {60000, 8192};
    }
    c.golden_unit_ev = 1 << 20;
    c.golden_otp_iso = 500;
    c.lv_coef = 1;
    c.otp_scale = 1000;
    for (uint32_t k = 0; k < AE_SCENE_LEVELS; k++) {
        // Neighbouring levels meet without a gap: level 0 covers 221 to 250 and level 1 covers 191
        // to 220.
        c.scene_level[k] = {250 - 30 * k, 221 - 30 * k, 100, 100, 100, 228, 100, 100, 100, 228};
    }
    c.target_params = {0.02f, 0.5f, 100, 0.02f, 100, 100, 100, 10};
    c.face_enter = 3;
    c.face_leave = 5;
    c.face_enter_m34 = 3;
    c.face_leave_m34 = 5;
    c.face_roi_factor = 1.0f;
    c.face_max = 200;
    c.face_min = 10;
    c.face_max_m4 = 200;
    c.face_min_m4 = 10;
    c.face_smooth = 0.5f;
    c.touch_smooth = 0.5f;
}

// Normalised exposures of both controllers: target x ISO x (exposure / 1000)
// / luminance, past 32 bits of product for long exposures at a high ISO (ISO
// = gain x 100 / 256 with the plain calibration).
struct NormExpoCase {
    const char *what;
    uint32_t expo, gain, target, lum, want;
};
// In the second row gain 32768 is ISO 12800, so 128 x 12800 x 4000 reaches 6553600000, past 32
// bits, before the division by 128 gives 51200000. The last row divides by 1 and must saturate.
inline const NormExpoCase kNormExpoCases[] = {
    {"plain", 10000, 256, 50, 50, 1000},
    {"quarter second at ISO 12800", 4000000, 32768, 128, 128, 51200000},
    {"two seconds at ISO 12800", 2000000, 32768, 255, 255, 25600000},
    {"luminance 0 taken as 1, past the word", 4000000, 32768, 128, 0, UINT32_MAX},
};

// Init receives pointers to these members, and tests change the calibration and the frame through
// them afterwards. They must therefore outlive the controller, which TearDown releases before they
// are destroyed.
class AeCore : public ::testing::Test {
protected:
    std::unique_ptr<ae_calib_t> cal = std::make_unique<ae_calib_t>();
    std::unique_ptr<ae_frame_t> frame = std::make_unique<ae_frame_t>();
    ae_run_param_t param{};
    ae_dev_impl_t dev{};
    mtr_handle h = nullptr;

    void SetUp() override
    {
        core_fakes::reset();
        ae_fakes::reset();
        plain_calib(*cal);
        memset(frame.get(), 0, sizeof *frame);
        param.line_expo_us[0] = 10;
        param.default_max_expo = 60000;
        param.default_min_gain = 256;
        param.default_max_gain = 8192;
        dev = ae_fakes::sensor_record();
        // Runs after the defaults and before init, so an override can replace any of them and init
        // already sees the result.
        customise();
        ASSERT_EQ(0, kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param));
        ae_expo_setting_t on{33333, 10000, 256, 0, 0};
        ASSERT_EQ(0, kemo_ae_set_sensor_setting_attribute(h, 30, 33333, 10, &on));
        ASSERT_EQ(0, kemo_ae_set_banding_type(h, 0));
        ASSERT_EQ(0, kemo_ae_set_fps_range(h, 15, 30));
        ASSERT_EQ(0, kemo_ae_set_unit_expo_value(h, 1));
        // Init and the setters may write to the sensor or log; clearing both lists last leaves a
        // test with only its own entries.
        ae_fakes::calls().clear();
        core_fakes::lines().clear();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, when the handle may
        // still be null.
        if (h != nullptr)
            kemo_auto_metering_exit(&h);
    }
    // Changes to the calibration or the run parameters before init.
    virtual void customise() {}

    // Every cell and pixel at one luminance.
    void set_lum(uint32_t lum)
    {
        for (auto &row : frame->lum16)
            for (auto &v : row)
                v = lum;
        memset(frame->hist256, 0, sizeof frame->hist256);
        // Luminances above 255 count in the last bin, which keeps the index inside the 256 bins:
        // 0xffffffff lands in bin 255.
        frame->hist256[lum > 255 ? 255 : lum] = 1000;
    }
    // One frame as the AE module runs it.
    void run_frame(uint32_t lum)
    {
        set_lum(lum);
        kemo_ae_calc_ave_lum(h);
        kemo_ae_calc_luma_metrics(h);
        kemo_ae_determine_expo_gain_state(h);
        kemo_ae_post_end_of_frame(h, ae_fakes::now());
        // The clock moves on by one 30 fps frame only after the end-of-frame call, which thus gets
        // the time at which this frame ran.
        ae_fakes::set_now(ae_fakes::now() + 33333);
    }
    uint32_t sched() const { return param.sched_case; }
    bool logged(const std::string &text) const
    {
        for (const auto &l : core_fakes::lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    int count_logged(const std::string &text) const
    {
        int n = 0;
        // Counts matching lines, not occurrences: a line holding the text twice adds one.
        for (const auto &l : core_fakes::lines())
            if (l.find(text) != std::string::npos)
                n++;
        return n;
    }
};

}  // namespace ae_test
