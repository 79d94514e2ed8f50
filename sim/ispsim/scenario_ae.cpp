/*
 * Steps the simulated scene's brightness under a running preview and measures how many frames
 * exposure x gain needs to settle. run_ae_scenario hands its fixed steps to run_ae_steps, which
 * opens the camera, starts the preview, then for each step changes the shared scene and streams
 * until the product holds still. Exposure and gain are read from the sensor model itself, while
 * the mean level comes from each frame's metadata. Once the camera is open, the closing and the
 * summary run even if the preview or a step fails.
 */
#include "scenario_ae.h"

#include <optional>
#include <string>
#include <vector>

#include "../ap/algo/algo_md.h"
#include "session_core.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/i2c/sensor/sensor_model.h"
#include "sim/scene/flicker.h"
#include "sim/scene/scene.h"

namespace {

using namespace ispsim;

constexpr uint32_t DEFAULT_FRAMES = 40;
// Exposure x gain counts as settled once it stays within 2 % for this many frames.
constexpr double TOLERANCE = 0.02;
constexpr uint32_t STABLE_FRAMES = 8;

// The scene's mean raw level at 10 ms and 1x: a bright start, a quarter of
// it, then sixteen times that.
const std::vector<ae_step> kSteps = {{"start", 200.0}, {"darker", 50.0}, {"brighter", 800.0}};

// Takes the first fitted entry that has a sensor model and sits on the I2C bus; null when there is
// none, which the caller must check.
sim_i2c_sensor *fitted_sensor()
{
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr && f.bus == I2C)
            return f.sensor;
    return nullptr;
}

uint32_t exposure_us(const sim_i2c_sensor &s)
{
    if (s.pixel_clock_hz == 0)
        return 0;
    // Lines x clocks per line / pixel clock, rounded down to whole microseconds. 1000 lines of
    // 2000 clocks at 100 MHz give 20000 us; the intermediate 2,000,000,000,000 is why the sum is
    // done in 64 bits.
    return uint32_t(uint64_t(s.exposure_lines()) * s.line_length() * 1000000ull / s.pixel_clock_hz);
}

// The mean block level of the frame's statistics record (-1 without one).
double stat_mean(const ap_meta::Buffer &md)
{
    const auto v = md.get(ap_algo_md::kTag);
    if (!v)
        return -1;
    const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
    return b ? b->stat(0).plane_mean(5) : -1;
}

}  // namespace

bool run_ae_scenario(FILE *out, uint32_t frames)
{
    std::vector<ae_step_figures> figs;
    return run_ae_steps(out, frames, kSteps, &figs);
}

bool run_ae_steps(FILE *out, uint32_t frames, const std::vector<ae_step> &steps,
                  std::vector<ae_step_figures> *figures)
{
    if (frames == 0)
        frames = DEFAULT_FRAMES;
    sim_i2c_sensor *sensor = fitted_sensor();
    if (sensor == nullptr) {
        fprintf(out, "ae: no module fitted on bus 1\n");
        return false;
    }
    Session s;
    s.out = out;
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    // Cleared only once the camera is open, so the earlier failure returns leave the caller's
    // figures as they were.
    std::vector<ae_step_figures> &figs = *figures;
    figs.clear();
    const bool streaming = start_preview(s);
    if (streaming) {
        for (const ae_step &step : steps) {
            sim_scene_current().luminance = step.luminance;
            s.line("  ", std::string("scene ") + step.name + ": luminance " + std::to_string(int(step.luminance)));
            ae_step_figures fig;
            // Seeded from the sensor before the step's first frame, so a change already in force
            // at that frame is counted.
            double last_product = double(exposure_us(*sensor)) * sensor->gain_q8();
            // Exposure x gain in force is what settles.
            const SettleFigures settle = stream_until_settled(
                s, frames, TOLERANCE, STABLE_FRAMES,
                [&](uint32_t, const ap_meta::Buffer &md) {
                    fig.exposure_us = exposure_us(*sensor);
                    fig.gain = sensor->gain_q8();
                    fig.mean = stat_mean(md);
                    const double product = double(fig.exposure_us) * fig.gain;
                    // Counts changes of the product, not of its factors: going from 10000 us at
                    // gain 256 to 5000 us at 512 leaves 2,560,000 and adds nothing.
                    fig.changes += product != last_product;
                    last_product = product;
                    return std::vector<double>{product};
                },
                [&](uint32_t frame, bool settled) {
                    fprintf(out, "ae frame %4u: exposure %6u us  gain %4u (%.2fx)  mean level %7.1f%s\n", frame,
                            fig.exposure_us, fig.gain, fig.gain / 256.0, fig.mean, settled ? "  settled" : "");
                });
            fig.settled = settle.settled;
            fig.frames = settle.frames;
            fig.frames_to_settle = settle.frames_to_settle;
            figs.push_back(fig);
            // Leaving early makes figs shorter than steps unless this was the last one; figs[i]
            // still belongs to steps[i], as the summary below relies on.
            if (!fig.settled)
                break;
        }
    }
    const bool unmap_ok = close_camera(s);
    s.client.poll();
    s.print_events();
    fprintf(out, "ae: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    bool all_settled = figs.size() == steps.size();
    for (size_t i = 0; i < figs.size(); i++) {
        const ae_step_figures &f = figs[i];
        all_settled = all_settled && f.settled;
        if (f.settled)
            fprintf(out,
                    "ae: %-8s (luminance %4d): settled within 2 %% after %u frames (%u changes of exposure x gain): "
                    "exposure %u us, gain %u, mean level %.1f, 50 Hz band amplitude %.3f\n",
                    steps[i].name, int(steps[i].luminance), f.frames_to_settle, f.changes, f.exposure_us, f.gain,
                    f.mean, sim_flicker_band_amplitude(f.exposure_us, 50));
        else
            fprintf(out, "ae: %-8s (luminance %4d): NOT settled in %u frames\n", steps[i].name,
                    int(steps[i].luminance), f.frames);
    }
    return streaming && all_settled && s.unexpected == 0 && s.answered == s.sent && unmap_ok;
}
