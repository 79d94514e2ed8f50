#include "scenario_flash.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../ap/algo/algo_md.h"
#include "../ap/algo/tuning_block.h"
#include "algo/core/flash_core.h"
#include "session_core.h"
#include "sim/isp/fe_blocks.h"
#include "sim/soc/pl011.h"
#include "sim/scene/scene.h"

namespace {

using namespace ispsim;

constexpr uint32_t DEFAULT_FRAMES = 40;
// Frames streamed after a change of scene before the trigger: AE settles.
constexpr uint32_t SETTLE_FRAMES = 24;

// Extended commands of the flash module.
constexpr uint32_t CMD_AE_ENABLE = 12, CMD_AE_TRIGGER = 15, CMD_FLASH_MODE = 19, CMD_START_CAPTURE = 24, CMD_STOP_CAPTURE = 25,
                   CMD_FLASH_RATIO = 27, CMD_CAPFLASH_ON = 116;
// Android AE modes and torch modes as the flash-mode command carries them.
constexpr uint32_t AE_MODE_ON = 1, AE_MODE_ON_AUTO_FLASH = 2, TORCH_OFF = 0, TORCH_ON = 2;
constexpr uint32_t TRIGGER_START = 1;
// Android AE states.
constexpr uint8_t AE_CONVERGED = 2, AE_PRECAPTURE = 5;
// The flash section's sequence status while the preflash light is on.
constexpr uint32_t STATUS_PREFLASH = 2;
// The flash event's type and the flash section of the algorithm metadata.
constexpr uint32_t EVENT_FLASH = 3;
constexpr uint32_t MD_FLASH = 106536;
constexpr uint32_t MD_FLASH_BYTES = 21;
// The AE module's exposure value (exposure x gain) the flash module decides on.
constexpr uint32_t MD_AE_EXPO_VALUE = 99752;
// The AE module's exposure (us) and gain in force.
constexpr uint32_t MD_AE_EXPO = 99728, MD_AE_GAIN = 99736;
// The flash module's record of its last preflash: luminance, gain and
// exposure of the preview and of the preflash, the capture ratio factor and
// the white-balance gains (R, B) of preview, preflash and capture.
constexpr uint32_t MD_FLASH_INFO = 147468;

// The flash LED as the application processor drives it: the preflash lights
// the subject at 1 m with this raw level (10 ms, 1x); the capture flash fires
// at CAPFLASH_PCT % of it. Its light is white for this module (the flash
// calibration's preset gains are 1.0); the dark scene's ambient light is warm.
constexpr double PREFLASH_LEVEL = 40.0;
constexpr uint32_t CAPFLASH_PCT = 400;
constexpr double FLASH_KELVIN = 5000.0, DARK_AMBIENT_KELVIN = 3000.0;
// The capture's expected and measured luminance count as near its target
// within this share.
constexpr double CAPTURE_TOLERANCE = 0.5;
// Buffer usages of the capture request: the preview beside the ZSL raw.
constexpr uint32_t USAGE_ZSL = 6;
// The flash module's luminance of a grid cell: four statistics block means
// (on the 12-bit scale, four times the raw level) summed, over 64.
constexpr double LUM_PER_LEVEL = 4.0 * 4.0 / 64.0;

const char *ae_state_name(uint32_t s)
{
    static const char *const names[] = {"INACTIVE", "SEARCHING", "CONVERGED", "LOCKED", "FLASH_REQUIRED", "PRECAPTURE"};
    return s < sizeof names / sizeof names[0] ? names[s] : "?";
}

// The flash section of a request's algorithm metadata.
struct FlashWords {
    uint8_t flash_state = 0, ae_state = 0, capture_ready = 0, resume = 0, drop = 0, ae_mode = 0;
    uint32_t trigger_id = 0, status = 0, expo_value = 0, expo = 0, gain = 0;
    double stat_mean = -1;   // the frame's statistics block mean (12-bit scale)
    struct Info {
        uint32_t preview_lum = 0, preview_gain = 0, preview_expo = 0, preflash_lum = 0, preflash_gain = 0,
                 preflash_expo = 0, capture_lum = 0, capture_target = 0;
        int32_t ratio_factor = 0;
        uint16_t preview_awb[2] = {}, preflash_awb[2] = {}, cap_awb[2] = {};
    } info;
};

std::optional<FlashWords> flash_words(const ap_meta::Buffer &md)
{
    const auto v = md.get(ap_algo_md::kTag);
    if (!v)
        return std::nullopt;
    const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
    if (!b)
        return std::nullopt;
    const std::vector<uint8_t> f = b->bytes(MD_FLASH, MD_FLASH_BYTES);
    if (f.size() < MD_FLASH_BYTES)
        return std::nullopt;
    FlashWords w;
    w.flash_state = f[0];
    w.ae_state = f[1];
    memcpy(&w.trigger_id, &f[4], 4);
    memcpy(&w.status, &f[12], 4);
    w.capture_ready = f[16];
    w.resume = f[17];
    w.drop = f[18];
    w.ae_mode = f[19];
    w.expo_value = b->u32(MD_AE_EXPO_VALUE);
    w.expo = b->u32(MD_AE_EXPO);
    w.gain = b->u32(MD_AE_GAIN);
    w.stat_mean = b->stat(0).plane_mean(5);
    FlashWords::Info &i = w.info;
    i.preview_lum = b->u32(MD_FLASH_INFO + 0);
    i.preview_gain = b->u32(MD_FLASH_INFO + 4);
    i.preview_expo = b->u32(MD_FLASH_INFO + 8);
    i.preflash_lum = b->u32(MD_FLASH_INFO + 12);
    i.preflash_gain = b->u32(MD_FLASH_INFO + 16);
    i.preflash_expo = b->u32(MD_FLASH_INFO + 20);
    i.capture_lum = b->u32(MD_FLASH_INFO + 24);
    i.capture_target = b->u32(MD_FLASH_INFO + 28);
    i.ratio_factor = int32_t(b->u32(MD_FLASH_INFO + 32));
    for (uint32_t k = 0; k < 2; k++) {
        i.preview_awb[k] = b->u16(MD_FLASH_INFO + 36 + 2 * k);
        i.preflash_awb[k] = b->u16(MD_FLASH_INFO + 40 + 2 * k);
        i.cap_awb[k] = b->u16(MD_FLASH_INFO + 44 + 2 * k);
    }
    return w;
}

// The fields of a flash event's body (the 64-byte flash information that
// forms the event's payload; the two argument words carry nothing).
struct FlashEvent {
    uint32_t flash_on = 0, flash_mode = 0, flash_state = 0, expo = 0, gain = 0;
    int32_t bv = 0;
};

uint32_t word_at(const std::vector<uint8_t> &p, size_t off)
{
    uint32_t w = 0;
    for (size_t i = 0; i < 4 && off + i < p.size(); i++)
        w |= uint32_t(p[off + i]) << (8 * i);
    return w;
}

FlashEvent flash_event(const ap::cmd::Event &e)
{
    FlashEvent f;
    f.flash_on = word_at(e.payload, 0);
    f.flash_mode = word_at(e.payload, 4);
    f.flash_state = word_at(e.payload, 12);
    f.expo = word_at(e.payload, 40);
    f.gain = word_at(e.payload, 48);
    f.bv = int32_t(word_at(e.payload, 52));
    return f;
}

class FlashRun {
public:
    explicit FlashRun(Session &s) : s_(s) {}

    bool command(uint32_t id, const std::vector<uint32_t> &words, const std::string &what)
    {
        const bool ok = s_.step(ap::cmd::extend_set(CAM, id, words), what,
                                [](const ap::IspMsg &r) { return status_is(r, 0); });
        take_events(0);
        return ok;
    }

    // Streams up to n frames, one line each; `stop` sees each frame's flash
    // words and ends the stream when it returns true.
    void stream(uint32_t n, const std::function<bool(uint32_t, const FlashWords &)> &stop)
    {
        stream_frames(s_, n, [&](uint32_t frame, const ap_meta::Buffer &md) {
            const std::optional<FlashWords> w = flash_words(md);
            take_events(frame);
            if (!w) {
                fprintf(s_.out, "flash frame %4u: no flash section\n", frame);
                return true;
            }
            fprintf(s_.out,
                    "flash frame %4u: AE state %-14s expo value %8u  flash state %u  trigger id %u  status %u  "
                    "capture ready %u  resume %u  drop %u  mean %.1f\n",
                    frame, ae_state_name(w->ae_state), w->expo_value, w->flash_state, w->trigger_id, w->status, w->capture_ready,
                    w->resume, w->drop, w->stat_mean);
            last_ = *w;
            return !(stop && stop(frame, *w));
        });
        take_events(0);
    }

    // Flash events that came since the last look, decoded and counted.
    void take_events(uint32_t frame)
    {
        s_.client.poll();
        s_.print_events();
        const auto &ev = s_.client.events();
        for (; seen_ < ev.size(); seen_++) {
            if (ev[seen_].type != EVENT_FLASH)
                continue;
            const FlashEvent f = flash_event(ev[seen_]);
            // The application processor lights or darkens the LED as told.
            sim_scene_current().flash_level = f.flash_on != 0 ? PREFLASH_LEVEL : 0.0;
            events_.push_back(f);
            event_frames_.push_back(frame);
            fprintf(s_.out, "flash event: on %u mode %u state %u  expo %u gain 0x%x bv %d%s\n", f.flash_on,
                    f.flash_mode, f.flash_state, f.expo, f.gain, f.bv,
                    frame != 0 ? (" (with frame " + std::to_string(frame) + ")").c_str() : "");
        }
    }

    size_t event_count() const { return events_.size(); }
    const FlashEvent &event(size_t i) const { return events_[i]; }
    uint32_t event_frame(size_t i) const { return event_frames_[i]; }
    const FlashWords &last() const { return last_; }

private:
    Session &s_;
    size_t seen_ = 0;
    std::vector<FlashEvent> events_;
    std::vector<uint32_t> event_frames_;
    FlashWords last_;
};

// The capture frame: one request for the preview and the ZSL raw, run until
// answered. The statistics the board filled for it give its mean raw level;
// false when the buffers do not fit or no answer came.
bool capture_request(Session &s, sim_stat3a_last_fill *fill)
{
    const uint32_t zsl = s.frames_arena.take(SENSOR_W * SENSOR_H * 2);
    const uint32_t pre = s.frames_arena.take(PRE_W * PRE_H * 3 / 2);
    const uint32_t meta = s.frames_arena.take(METADATA_SIZE);
    if (zsl == 0 || pre == 0 || meta == 0) {
        s.line("  ", "UNEXPECTED: the capture buffers do not fit");
        s.unexpected++;
        return false;
    }
    std::array<uint32_t, 10> bufs{};
    bufs[USAGE_PRE] = pre;
    bufs[USAGE_ZSL] = zsl;
    ap_meta::Buffer(s.frames_arena.at(meta), METADATA_SIZE).format();
    const uint32_t before = sim_stat3a_last(0).count;
    const uint32_t id = s.send_request(
        ap::cmd::request(CAM, 2, (1u << USAGE_PRE) | (1u << USAGE_ZSL), s.next_frame++, bufs, 0, meta), 0,
        "capture: preview and ZSL raw");
    if (id == 0 || !s.await_request(id, "capture"))
        return false;
    *fill = sim_stat3a_last(0);
    return fill->count != before;
}

uint32_t mode_word(uint32_t torch, uint32_t ae_mode)
{
    return torch | (ae_mode << 8);
}

}  // namespace

bool run_flash_scenario(FILE *out, uint32_t frames)
{
    if (frames == 0)
        frames = DEFAULT_FRAMES;
    Session s;
    s.out = out;
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    FlashRun run(s);
    bool dark_ok = false, capture_ok = false, drop_ok = false, bright_ok = false, torch_ok = false;
    bool ratio_ok = false, awb_ok = false;
    double capture_error = 0, measured_lum = 0, measured_error = 0;
    bool measured_ok = false;
    uint64_t capture_value = 0;
    FlashWords::Info info;
    uint32_t preflash_frames = 0, capture_ready_after = 0, bright_converged = 0;
    std::string drops;
    const bool streaming = start_preview(s);
    if (streaming) {
        // Dark scene, flash AUTO: the trigger runs the preflash.
        sim_scene_current().luminance = 4.0;
        sim_scene_current().colour_temp_k = DARK_AMBIENT_KELVIN;
        sim_scene_current().flash_colour_temp_k = FLASH_KELVIN;
        s.line("  ", "scene dark: luminance 4, warm light; the flash adds " + std::to_string(int(PREFLASH_LEVEL)) +
                         " at 1 m, subject at " + std::to_string(sim_scene_current().subject_distance_mm) + " mm");
        run.command(CMD_AE_ENABLE, {1}, "AE on");
        run.command(CMD_FLASH_MODE, {mode_word(TORCH_OFF, AE_MODE_ON_AUTO_FLASH)}, "flash mode AUTO");
        run.stream(SETTLE_FRAMES, nullptr);
        const size_t before = run.event_count();
        const size_t console_before = sim_uart_output().size();
        run.command(CMD_AE_TRIGGER, {TRIGGER_START, 1}, "AE precapture trigger start, id 1");
        bool precapture = false;
        uint32_t first_on = 0, finished = 0, after_end = 0;
        run.stream(frames, [&](uint32_t frame, const FlashWords &w) {
            precapture = precapture || w.ae_state == AE_PRECAPTURE;
            if (w.status == STATUS_PREFLASH)
                preflash_frames++;
            for (size_t i = before; i < run.event_count(); i++) {
                // The preflash light goes on: flash on, mode AUTO, state preflash.
                if (first_on == 0 && run.event(i).flash_on == 1 && run.event(i).flash_mode == 1 &&
                    run.event(i).flash_state == 2)
                    first_on = run.event_frame(i) != 0 ? run.event_frame(i) : frame;
                if (finished == 0 && run.event(i).flash_on == 0 && run.event(i).flash_state == 3)
                    finished = run.event_frame(i) != 0 ? run.event_frame(i) : frame;
            }
            return finished != 0 && ++after_end >= 3;
        });
        // The flash core's own line at the end of the preflash (on a console
        // that carries the firmware's log lines).
        const std::string console = sim_uart_output().substr(std::min(console_before, sim_uart_output().size()));
        const bool logging = console.find("[I/") != std::string::npos;
        const bool end_line = console.find("preflash end") != std::string::npos;
        dark_ok = precapture && first_on != 0 && finished != 0 && preflash_frames != 0 && (end_line || !logging);
        fprintf(out, "flash: dark: light-on event {1, 1, 2} to \"preflash end\": %s\n",
                !logging ? "no log lines to look in" : end_line ? "seen" : "NOT seen");
        fprintf(out,
                "flash: dark: AE state PRECAPTURE %s, light-on event %s, finished event %s (%u frames apart), %u "
                "preflash frames\n",
                precapture ? "seen" : "NOT seen", first_on ? "seen" : "NOT seen", finished ? "seen" : "NOT seen",
                first_on != 0 && finished != 0 ? finished - first_on : 0, preflash_frames);

        // The capture flash's strength in percent of the preflash: the module
        // works out the light ratio and gives the AE the capture parameters.
        run.command(CMD_FLASH_RATIO, {CAPFLASH_PCT}, "flash ratio " + std::to_string(CAPFLASH_PCT) + " %");
        run.stream(2, nullptr);
        info = run.last().info;
        ratio_ok = info.ratio_factor > 0 && info.preflash_lum > info.preview_lum;
        fprintf(out,
                "flash: light ratio: preview luminance %u (exposure %u, gain 0x%x), preflash luminance %u (exposure "
                "%u, gain 0x%x), capture ratio factor %d\n",
                info.preview_lum, info.preview_expo, info.preview_gain, info.preflash_lum, info.preflash_expo,
                info.preflash_gain, info.ratio_factor);
        // The capture exposure is the preflash one scaled by the ratio factor
        // (Q8): the luminance the capture is expected to reach against its target.
        const double expected = info.capture_lum * double(info.ratio_factor) / 256.0;
        capture_error = info.capture_target != 0 ? 100.0 * (expected - info.capture_target) / info.capture_target : 0;
        ratio_ok = ratio_ok && info.capture_target != 0 && std::fabs(capture_error) <= 100.0 * CAPTURE_TOLERANCE;
        fprintf(out,
                "flash: capture luminance with the capture flash %u at the preflash exposure, %.1f at the capture "
                "exposure, target %u (error %+.1f %%)\n",
                info.capture_lum, expected, info.capture_target, capture_error);
        fprintf(out, "flash: white balance R, B: preview %u, %u; preflash %u, %u; capture %u, %u\n",
                info.preview_awb[0], info.preview_awb[1], info.preflash_awb[0], info.preflash_awb[1], info.cap_awb[0],
                info.cap_awb[1]);
        // The capture's colour balance mixes the preview's and the flash's:
        // its B/R lies between theirs (the ratio holds for raw and
        // normalised gains alike).
        // The flash's own balance: the preset gains of the flash calibration the
        // camera was given.
        flash_calib_t fc{};
        const std::vector<uint8_t> block = ap_tuning::make_block();
        if (const ap_tuning::Section *fs = ap_tuning::find_section("flash"))
            memcpy(&fc, &block[fs->offset], sizeof fc);
        const double pv = info.preview_awb[0] ? double(info.preview_awb[1]) / info.preview_awb[0] : 0;
        const double cap = info.cap_awb[0] ? double(info.cap_awb[1]) / info.cap_awb[0] : 0;
        const double fl = fc.preset_awb[0] ? double(fc.preset_awb[3]) / fc.preset_awb[0] : 0;
        // Strictly between, and moved off the preview's by more than rounding.
        awb_ok = pv > 0 && cap > 0 && fl > 0 && cap > std::min(pv, fl) && cap < std::max(pv, fl) &&
                 std::fabs(cap - pv) > 0.02 * pv;
        fprintf(out, "flash: white balance B/R: preview %.3f, flash %.3f, capture %.3f (%s)\n", pv, fl, cap,
                awb_ok ? "between" : "NOT between");

        // The capture with the main flash: capture ready once the capture flash is on.
        // Start capture: main camera, normal mode, with the flash (the AE takes
        // the preflash exposure scaled by the ratio factor).
        run.command(CMD_START_CAPTURE, {0, 0, 1}, "start capture with the flash");
        run.command(CMD_CAPFLASH_ON, {1}, "capture flash on");
        sim_scene_current().flash_level = PREFLASH_LEVEL * CAPFLASH_PCT / 100.0;
        s.line("  ", "capture flash lit at " + std::to_string(CAPFLASH_PCT) + " % of the preflash");
        uint32_t n = 0;
        const uint64_t preview_value = uint64_t(run.last().expo) * run.last().gain;
        run.stream(12, [&](uint32_t, const FlashWords &w) {
            n++;
            capture_value = uint64_t(w.expo) * w.gain;
            if (w.capture_ready != 0 && capture_ready_after == 0)
                capture_ready_after = n;
            return capture_ready_after != 0;
        });
        // The AE exposes the capture with the parameters the flash module gave it.
        capture_ok = capture_ready_after != 0 && capture_value != preview_value;
        fprintf(out, "flash: AE exposure x gain: preview %llu, capture %llu\n", (unsigned long long)preview_value,
                (unsigned long long)capture_value);
        // The capture frame itself, under the capture flash at the capture
        // exposure: its measured luminance against the capture target.
        sim_stat3a_last_fill fill;
        if (capture_ok && capture_request(s, &fill)) {
            measured_lum = fill.level * LUM_PER_LEVEL;
            measured_error =
                info.capture_target != 0 ? 100.0 * (measured_lum - info.capture_target) / info.capture_target : 0;
            measured_ok = info.capture_target != 0 && std::fabs(measured_error) <= 100.0 * CAPTURE_TOLERANCE;
            fprintf(out,
                    "flash: capture frame: exposure %u us, gain 0x%x, mean level %.1f, luminance %.1f, target %u "
                    "(error %+.1f %%)\n",
                    fill.exposure_us, fill.gain, fill.level, measured_lum, info.capture_target, measured_error);
        } else {
            fprintf(out, "flash: capture frame: NOT measured\n");
        }
        run.command(CMD_STOP_CAPTURE, {0}, "stop capture");
        sim_scene_current().flash_level = 0.0;
        run.stream(6, [&](uint32_t, const FlashWords &w) {
            drops += (drops.empty() ? "" : ", ") + std::to_string(w.drop);
            return false;
        });
        drop_ok = drops.find('1') != std::string::npos && run.last().drop == 0;

        // Bright scene: the same trigger needs no preflash.
        sim_scene_current().luminance = 800.0;
        s.line("  ", "scene bright: luminance 800");
        run.stream(SETTLE_FRAMES, nullptr);
        const size_t bright_before = run.event_count();
        run.command(CMD_AE_TRIGGER, {TRIGGER_START, 2}, "AE precapture trigger start, id 2");
        // The frame the trigger reaches reports PRECAPTURE; from the next one
        // the module has found the exposure converged.
        uint32_t bright_precapture = 0, bright_preflash = 0;
        run.stream(10, [&](uint32_t, const FlashWords &w) {
            bright_precapture += w.ae_state == AE_PRECAPTURE;
            bright_preflash += w.status != 0;
            if (w.ae_state == AE_CONVERGED)
                bright_converged++;
            return false;
        });
        size_t bright_lights = 0;
        for (size_t i = bright_before; i < run.event_count(); i++)
            bright_lights += run.event(i).flash_on != 0;
        bright_ok = bright_converged != 0 && bright_precapture <= 1 && bright_preflash == 0 && bright_lights == 0;
        fprintf(out, "flash: bright: %u frames CONVERGED, %u PRECAPTURE, %u preflash frames, %zu light-on events\n",
                bright_converged, bright_precapture, bright_preflash, bright_lights);

        // The torch on, then off.
        const size_t torch_before = run.event_count();
        run.command(CMD_FLASH_MODE, {mode_word(TORCH_ON, AE_MODE_ON)}, "flash mode TORCH");
        uint8_t torch_state = 0;
        run.stream(5, [&](uint32_t, const FlashWords &w) {
            torch_state = w.flash_state;
            return false;
        });
        run.command(CMD_FLASH_MODE, {mode_word(TORCH_OFF, AE_MODE_ON)}, "flash mode OFF");
        run.stream(3, nullptr);
        bool lit = false, unlit = false;
        for (size_t i = torch_before; i < run.event_count(); i++) {
            lit = lit || (run.event(i).flash_on != 0 && !unlit);
            unlit = unlit || (lit && run.event(i).flash_on == 0);
        }
        torch_ok = lit && unlit && torch_state == 3 && run.last().flash_state != 3;
        fprintf(out, "flash: torch: %zu flash events, flash state %u while on, %u after off\n",
                run.event_count() - torch_before, torch_state, run.last().flash_state);
    }
    const bool unmap_ok = close_camera(s);
    s.client.poll();
    s.print_events();
    fprintf(out, "flash: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    fprintf(out, "flash: capture ready %s%s\n", capture_ok ? "after " : "NOT seen",
            capture_ok ? (std::to_string(capture_ready_after) + " frames").c_str() : "");
    fprintf(out, "flash: drop flags after stop capture: %s\n", drops.c_str());
    fprintf(out, "flash: %u preflash frames; capture luminance error %+.1f %% expected, %+.1f %% measured\n",
            preflash_frames, capture_error, measured_error);
    const bool ok = streaming && dark_ok && ratio_ok && awb_ok && capture_ok && measured_ok && drop_ok && bright_ok &&
                    torch_ok &&
                    s.unexpected == 0 &&
                    s.answered == s.sent && unmap_ok;
    fprintf(out, "flash: %s\n", ok ? "as expected" : "NOT as expected");
    return ok;
}
