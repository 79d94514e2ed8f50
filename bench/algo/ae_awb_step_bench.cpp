// Host time of the AE controller's frame step and of the AWB core's run,
// without a board: the controllers on the algorithm tests' platform doubles
// and calibrations. The AE step is what the AE module runs per statistics
// frame (the statistics' averages, the luma metrics, the exposure state and
// the end-of-frame schedule), timed while the scene keeps changing and while
// it holds still; the AWB run is awb_core_exec over grey scenes whose light
// changes every few frames (the statistics intake before it is not timed).
// Prints figures; not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "algo/ae/ae_fakes.h"
#include "algo/ae/ae_fixture.h"
#include "algo/ae/core/kemo_ae_ctx.h"
#include "algo/core/core_fakes.h"
#include "awb/awb_world.h"

namespace {

using clock_type = std::chrono::steady_clock;

double us_since(clock_type::time_point t0)
{
    return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
}

struct AeBench {
    std::unique_ptr<ae_calib_t> cal = std::make_unique<ae_calib_t>();
    std::unique_ptr<ae_frame_t> frame = std::make_unique<ae_frame_t>();
    ae_run_param_t param{};
    ae_dev_impl_t dev{};
    mtr_handle h = nullptr;

    bool init()
    {
        core_fakes::reset();
        ae_fakes::reset();
        ae_test::plain_calib(*cal);
        param.line_expo_us[0] = 10;
        param.default_max_expo = 60000;
        param.default_min_gain = 256;
        param.default_max_gain = 8192;
        dev = ae_fakes::sensor_record();
        if (kemo_auto_metering_init(&h, cal.get(), &dev, frame.get(), &param) != 0)
            return false;
        ae_expo_setting_t on{33333, 10000, 256, 0, 0};
        return kemo_ae_set_sensor_setting_attribute(h, 30, 33333, 10, &on) == 0 &&
               kemo_ae_set_banding_type(h, 0) == 0 && kemo_ae_set_fps_range(h, 15, 30) == 0 &&
               kemo_ae_set_unit_expo_value(h, 1) == 0;
    }
    ~AeBench()
    {
        if (h != nullptr)
            kemo_auto_metering_exit(&h);
    }

    // The frame's luminance as the module hands it over: every cell and pixel alike.
    void set_lum(uint32_t lum)
    {
        for (auto &row : frame->lum16)
            for (auto &v : row)
                v = lum;
        for (auto &b : frame->hist256)
            b = 0;
        frame->hist256[lum > 255 ? 255 : lum] = 1000;
    }

    // Microseconds per step over n frames; the luminance of frame i from `lum`.
    template <typename Lum>
    double run(uint32_t n, Lum lum)
    {
        double total = 0;
        for (uint32_t i = 0; i < n; i++) {
            set_lum(lum(i));
            const auto t0 = clock_type::now();
            kemo_ae_calc_ave_lum(h);
            kemo_ae_calc_luma_metrics(h);
            kemo_ae_determine_expo_gain_state(h);
            kemo_ae_post_end_of_frame(h, ae_fakes::now());
            total += us_since(t0);
            ae_fakes::set_now(ae_fakes::now() + 33333);
            // The doubles keep every callback and log line: dropped as they come.
            ae_fakes::calls().clear();
            core_fakes::lines().clear();
        }
        return total / n;
    }
};

double awb_exec_us(uint32_t n)
{
    core_fakes::reset();
    awb_fakes::reset();
    awb_world::Camera cam;
    cam.init();
    cam.prepare();
    static const double kLights[] = {5000, 3000, 7500, 2856, 6500};
    double total = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint16_t rg = 0, bg = 0;
        awb_world::sensor_wp(kLights[(i / 8) % 5], &rg, &bg);
        awb_world::Scene s = awb_world::grey_scene(rg, bg);
        const awb_stats_in_t v = s.view();
        awb_core_set_stats_info(&cam.p(), &cam.in(), &v, 0, cam.face);
        const auto t0 = clock_type::now();
        awb_core_exec(&cam.in(), &cam.p());
        total += us_since(t0);
        cam.in().frame_count++;
        core_fakes::lines().clear();
    }
    return total / n;
}

}  // namespace

int main(int argc, char **argv)
{
    const uint32_t n = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 3000;
    if (n == 0)
        return 1;
    printf("host microseconds per call, mean over %u frames\n", n);
    {
        AeBench b;
        if (!b.init()) {
            printf("AE controller: init failed\n");
            return 1;
        }
        // The luminance steps every 8 frames among a dark, a right and a
        // bright scene, so most frames converge.
        static const uint32_t kLum[] = {20, 50, 160, 50};
        printf("AE step, scene changing every 8 frames:  %8.2f us\n",
               b.run(n, [](uint32_t i) { return kLum[(i / 8) % 4]; }));
        printf("AE step, scene still:                    %8.2f us\n", b.run(n, [](uint32_t) { return 50u; }));
    }
    printf("awb_core_exec, light changing every 8 frames: %8.2f us\n", awb_exec_us(n));
    return 0;
}
