// Image-sensor models as streaming sources of the frame timing model.
#include "sim/isp/sensor_source.h"

#include <deque>

#include "core/model.h"
#include "sim/core/clock.h"
#include "sim/i2c/sensor/sensor_model.h"
#include "sim/isp/frame_timing.h"

namespace {

// Connects image-sensor models to the frame timing model, one slot per receiver. Attaching fills a
// slot, registers the callbacks with that slot as their context and starts a poll that rearms
// itself and reports when streaming starts or stops. The callbacks read the sensor's current
// settings each time, so exposure, gain and lens changes show up without a new attach.
constexpr uint32_t RECEIVERS = 3;
constexpr uint64_t POLL_NS = 1000000;
// Exposure lines to microseconds needs the line time; the gain goes on as the
// sensor model converts its code (gain_q8).

struct Feed {
    sim_i2c_sensor *sensor = nullptr;
    // Lens codes sampled at the last frame starts, newest last.
    std::deque<int32_t> lens_codes;
    // UINT64_MAX stands for no sample yet, so a first frame at time 0 still takes one.
    uint64_t lens_sampled_ns = UINT64_MAX;
    sim_sensor_source_mode mode{};
    bool was_streaming = false;
    uint64_t poll = 0;
    sim_sensor_source_stats stats{};
};

Feed g_feed[RECEIVERS];

bool feed_streaming(void *ctx)
{
    const Feed *f = static_cast<const Feed *>(ctx);
    return f->sensor != nullptr && f->sensor->streaming();
}

// The lens code a frame starting now exposes with: sampled once per frame
// start, `lag_frames` starts late.
int32_t lens_code_of(Feed *f)
{
    sim_focus_optics &o = f->sensor->focus;
    // Queries repeated at the same simulated time share one sample; otherwise each would push a
    // code and shorten the lag.
    if (f->lens_sampled_ns != sim_now_ns()) {
        f->lens_sampled_ns = sim_now_ns();
        f->lens_codes.push_back(o.lens_code());
        // With a lag of 2 the queue keeps three codes and the front is two starts old; until it
        // fills, the front is the first code sampled.
        while (f->lens_codes.size() > o.lag_frames + 1)
            f->lens_codes.pop_front();
    }
    return f->lens_codes.front();
}

void feed_info(void *ctx, sim_frame_source_info *out)
{
    Feed *f = static_cast<Feed *>(ctx);
    *out = sim_frame_source_info{};
    if (f->sensor == nullptr)
        return;
    out->width = f->mode.width;
    out->height = f->mode.height;
    out->data_type = f->mode.data_type;
    out->vc = f->mode.vc;
    out->period_ns = f->sensor->frame_period_ns();
    // Whole nanoseconds, or 0 without a pixel clock to avoid dividing by zero. A line of 4000
    // clocks at 400 MHz takes 10000 ns, so 100 lines give 1000 us.
    const uint64_t line_ns = f->sensor->pixel_clock_hz != 0
                                 ? uint64_t(f->sensor->line_length()) * 1000000000ull / f->sensor->pixel_clock_hz
                                 : 0;
    out->exposure_us = uint32_t(uint64_t(f->sensor->exposure_lines()) * line_ns / 1000u);
    out->gain = f->sensor->gain_q8();
    if (f->sensor->focus.lens_code) {
        out->lens_code = lens_code_of(f);
        out->sharpness = sim_focus_sharpness(f->sensor->focus, out->lens_code);
    }
}

const sim_frame_source_ops feed_ops = {feed_streaming, feed_info};

void poll(void *arg)
{
    const uint32_t csi = uint32_t(reinterpret_cast<uintptr_t>(arg));
    Feed &f = g_feed[csi];
    // This event has fired, so its handle is dropped before detach could try to cancel it.
    f.poll = 0;
    if (f.sensor == nullptr)
        return;
    const bool now = f.sensor->streaming();
    if (now != f.was_streaming) {
        f.was_streaming = now;
        (now ? f.stats.starts : f.stats.stops)++;
        sim_frame_source_changed(csi);
    }
    f.poll = sim_event_after(POLL_NS, poll, arg);
}

void reset()
{
    for (Feed &f : g_feed)
        f = Feed{};
}

}  // namespace

SIM_MODEL(sensor_source, SIM_ORDER_ISP + 64, reset);

void sim_sensor_source_attach(uint32_t csi_idx, sim_i2c_sensor *sensor, const sim_sensor_source_mode &mode)
{
    if (csi_idx >= RECEIVERS || sensor == nullptr)
        return;
    // Ends the previous poll chain, so a slot never runs two, and clears its statistics.
    sim_sensor_source_detach(csi_idx);
    Feed &f = g_feed[csi_idx];
    f.sensor = sensor;
    f.mode = mode;
    // A sensor already streaming at attach is therefore not counted as a start.
    f.was_streaming = sensor->streaming();
    sim_frame_source_attach(csi_idx, &feed_ops, &f);
    f.poll = sim_event_after(POLL_NS, poll, reinterpret_cast<void *>(uintptr_t(csi_idx)));
}

void sim_sensor_source_detach(uint32_t csi_idx)
{
    if (csi_idx >= RECEIVERS)
        return;
    Feed &f = g_feed[csi_idx];
    if (f.poll != 0)
        sim_event_cancel(f.poll);
    if (f.sensor != nullptr)
        sim_frame_source_detach(csi_idx);
    f = Feed{};
}

sim_sensor_source_stats sim_sensor_source_stats_of(uint32_t csi_idx)
{
    return csi_idx < RECEIVERS ? g_feed[csi_idx].stats : sim_sensor_source_stats{};
}
