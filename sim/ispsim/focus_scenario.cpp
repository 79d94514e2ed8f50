/*
 * Runs the single-camera autofocus scenario and holds the helpers it shares with the dual one:
 * decoding the AF words, tallying runs and parsing a list of moves. run_focus opens the camera and
 * the preview, then hands scenes, commands and streams to a FocusRun, which records what a stream
 * showed in one focus_figures. run_focus reads those figures for its next steps, its printed lines
 * and its verdict. Meanwhile focus_sleep_meter raises the firmware's log level for the measured
 * stretch, and focus_sleeps_in works out from the console text how long the firmware slept before
 * moving the lens.
 */
#include "focus_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "../ap/algo/algo_md.h"
#include "../ap/algo/tuning_af.h"
#include "focus_common.h"
#include "session_core.h"
#include "sim/board.h"
#include "sim/core/memory.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"
#include "sim/soc/pl011.h"

namespace {

using namespace ispsim;

// Frames streamed before a trigger: AE settles, the AF module starts and
// parks the lens at its start code.
constexpr uint32_t WARM_UP_FRAMES = 10;
// A run refocused when it ended focused within one coarse step of c* (a
// contrast search ends within one of the peak).
constexpr int32_t REFOCUS_CODES = 32;

// The names are those of the dual table but some distances differ: "mid" is 400 mm here and 500 mm
// there. Luminance and noise are left off, and FocusRun::set_scene does not read them, so values
// added in those columns would have no effect.
const Preset kPresets[] = {
    {"near", 150, 1.0, 0, 0.0},
    {"mid", 400, 1.0, 0, 0.0},
    {"far", 2000, 1.0, 0, 0.0},
    {"flat", 400, 0.0, 0, 0.0},
    // A subject at 400 mm before a weaker background at 2 m: two peaks.
    {"two", 400, 1.0, 2000, 0.5},
};

const Preset *preset_of(const std::string &name)
{
    return find_preset(kPresets, name);
}

// Searches the modules already fitted and fits none itself. Null means no sensor on the bus;
// whether the sensor found has a lens is left to the caller.
sim_i2c_sensor *fitted_sensor()
{
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr && f.bus == I2C)
            return f.sensor;
    return nullptr;
}

// Keeps references to the session, sensor and figures without owning them. state_ persists between
// streams, so a stream starts with the AF state the last one ended in.
class FocusRun {
public:
    // `moving` is fixed for the whole run, so the subject has the same size and detail before and
    // after a move and its distance is what changes.
    FocusRun(Session &s, sim_i2c_sensor *sensor, focus_figures *fig, bool moving)
        : s_(s), sensor_(sensor), fig_(fig), moving_(moving)
    {
    }

    // Sets c_star_ along with the scene. It is 0 until the first call, so the printed and stored
    // errors mean something only after that.
    void set_scene(const Preset &p)
    {
        sim_scene &sc = sim_scene_current();
        sc.subject_distance_mm = p.distance_mm;
        sc.contrast = p.contrast;
        sc.background_mm = p.background_mm;
        sc.background_contrast = p.background_contrast;
        // The subject is brighter than the wall behind it and fills more of
        // the picture as it comes close, as the focus tests' subject does.
        sc.subject_reflectance = SUBJECT_REFLECTANCE;
        // A subject that will move covers 0.1 of the window at 1 m instead of 0.04, and has detail
        // a fifth as wide.
        sc.subject_share_at_1m = moving_ ? MOVING_SUBJECT_SHARE_AT_1M : SUBJECT_SHARE_AT_1M;
        sc.detail_width = moving_ ? MOVING_SUBJECT_DETAIL_WIDTH : 1.0;
        c_star_ = sim_focus_code_for_distance(sensor_->focus, p.distance_mm);
        // The background sets the target only when its contrast is strictly higher. In "two" it is
        // 0.5 against 1.0, so c* stays at the code for 400 mm.
        if (p.background_mm != 0 && p.background_contrast > p.contrast)
            c_star_ = sim_focus_code_for_distance(sensor_->focus, p.background_mm);
    }

    bool command(uint32_t id, const std::vector<uint32_t> &words, const std::string &what)
    {
        return s_.step(ap::cmd::extend_set(CAM, id, words), what,
                       [](const ap::IspMsg &r) { return status_is(r, 0); });
    }

    // Streams up to n frames, one line each; stops `settle` frames after the
    // first focused state when `stop_when_focused`. Figures count from the
    // first frame of this stream.
    void stream(uint32_t n, bool stop_when_focused, bool print)
    {
        const uint64_t t0 = sim_now_ns();
        uint32_t count = 0, after_focus = 0;
        bool focused = false;
        // Read before the first frame, so that a move during that frame is counted.
        int32_t last_pos = lens();
        fig_->lens_moves = 0;
        fig_->focused = false;
        // The callback runs once per answered frame, and returning false from it ends the stream
        // early.
        stream_frames(s_, n, [&](uint32_t frame, const ap_meta::Buffer &md) {
            count++;
            take_frame(frame, md, &last_pos, print);
            const bool in_focus = state_ == FOCUSED_LOCKED || state_ == PASSIVE_FOCUSED;
            // Marks the start of a focused stretch; a later stretch overwrites the figures of an
            // earlier one.
            if (in_focus && !focused) {
                focused = true;
                fig_->frames_to_focus = count;
                fig_->ms_to_focus = double(sim_now_ns() - t0) / 1e6;
            }
            if (!in_focus)
                focused = false;
            // The first focused frame is already the first of the three: focus on frame 10 ends
            // the stream with frame 12.
            if (focused && stop_when_focused && ++after_focus >= 3)
                return false;
            return true;
        });
        // Tells whether the stream ended in focus. Focus that was found and lost again counts as
        // not focused.
        fig_->focused = focused;
        finish();
    }

    // After a change: streams until a new scan has ended focused.
    void stream_until_refocused(uint32_t n)
    {
        const uint64_t t0 = sim_now_ns();
        uint32_t count = 0;
        // The state left by the previous run may still be a focused one, so focus counts only
        // after a scan has been seen.
        bool scanned = false;
        fig_->focused = false;
        fig_->lens_moves = 0;
        int32_t last_pos = lens();
        stream_frames(s_, n, [&](uint32_t frame, const ap_meta::Buffer &md) {
            count++;
            take_frame(frame, md, &last_pos, true);
            // States 1 and 3 are the passive and the active scan in af_state_name's table. With
            // the states 4, 4, 3, 3, 4 the stream ends on the fifth frame, and the first two are
            // ignored.
            scanned = scanned || state_ == 1 || state_ == 3;
            if (scanned && (state_ == FOCUSED_LOCKED || state_ == PASSIVE_FOCUSED)) {
                // This is the one place that sets the flag here, so a stream that uses up its n
                // frames without a scan ending in focus leaves it false.
                fig_->focused = true;
                fig_->frames_to_focus = count;
                fig_->ms_to_focus = double(sim_now_ns() - t0) / 1e6;
                return false;
            }
            return true;
        });
        finish();
    }

    uint32_t state() const { return state_; }

private:
    // The -1 stands for a sensor without a lens; run_focus turns such a sensor away before it
    // builds a FocusRun.
    int32_t lens() const { return sensor_->focus.lens_code ? sensor_->focus.lens_code() : -1; }

    // One answered frame: the AF state it reports, a lens move counted, its line.
    void take_frame(uint32_t frame, const ap_meta::Buffer &md, int32_t *last_pos, bool print)
    {
        const std::optional<AfWords> w = af_words(md);
        // Without a valid result the last known state stays, so a frame with no report does not
        // count as a loss of focus.
        if (w && w->valid)
            state_ = w->state;
        const int32_t pos = lens();
        // Compares positions between frames, so several moves within one frame count as one.
        if (pos != *last_pos)
            fig_->lens_moves++;
        *last_pos = pos;
        if (print)
            fprintf(s_.out, "focus frame %4u: AF state %-18s lens %4d (metadata %4d)  c* %4d  |p - c*| %d\n", frame,
                    af_state_name(state_), pos, w ? w->code : -1, c_star_, std::abs(pos - c_star_));
    }

    void finish()
    {
        // Uses the position at the end of the stream, not the one at the moment focus was
        // reported, so a lens that drifted on afterwards shows in the error.
        fig_->af_state = state_;
        fig_->c_star = c_star_;
        fig_->final_code = lens();
        fig_->final_error = std::abs(fig_->final_code - c_star_);
    }

    Session &s_;
    sim_i2c_sensor *sensor_;
    focus_figures *fig_;
    bool moving_;
    int32_t c_star_ = 0;
    uint32_t state_ = 0;
};

}  // namespace

namespace ispsim {

const char *af_state_name(uint32_t state)
{
    // The state number is the index, so the order is fixed: 2 and 4 have to match PASSIVE_FOCUSED
    // and FOCUSED_LOCKED. A state of 7 or more gives "?".
    static const char *const names[] = {"INACTIVE",       "PASSIVE_SCAN",       "PASSIVE_FOCUSED",  "ACTIVE_SCAN",
                                        "FOCUSED_LOCKED", "NOT_FOCUSED_LOCKED", "PASSIVE_UNFOCUSED"};
    return state < sizeof names / sizeof names[0] ? names[state] : "?";
}

// An empty result means the metadata has no algorithm block or one that does not parse. A block
// without an AF result still returns words, with `valid` false and the lens code filled in.
std::optional<AfWords> af_words(const ap_meta::Buffer &md)
{
    const auto v = md.get(ap_algo_md::kTag);
    if (!v)
        return std::nullopt;
    const std::optional<ap_algo_md::Block> b = ap_algo_md::Block::from_bytes(v->bytes);
    if (!b)
        return std::nullopt;
    AfWords w;
    // Two neighbouring bytes are read at once: the first is the valid flag, the second the AF
    // state.
    const std::vector<uint8_t> flags = b->bytes(MD_RESULT_VALID, 2);
    w.valid = flags[0] != 0;
    w.state = flags[1];
    w.code = int32_t(b->u32(MD_LENS_CODE));
    return w;
}

void RunTally::run(FILE *out, bool refocused, uint32_t frames, int32_t error, int32_t secondary_error)
{
    // Counted before the outcome is looked at, so the printed numbers start at 1 and a failed run
    // leaves refocused_ behind runs_, which makes all() false.
    runs_++;
    if (!refocused) {
        fprintf(out, "focus: run %u: NOT refocused\n", runs_);
        return;
    }
    refocused_++;
    fprintf(out, "focus: run %u: refocused after %u frames, |p - c*| %d", runs_, frames, error);
    // The default of -1 leaves this part out for a single camera; an error of 0 is still printed.
    if (secondary_error >= 0)
        fprintf(out, ", secondary |p - c*| %d", secondary_error);
    fprintf(out, "\n");
}

void RunTally::summary(FILE *out) const
{
    fprintf(out, "focus: runs refocused %u/%u\n", refocused_, runs_);
}

bool parse_moves(const char *text, std::vector<uint32_t> *moves)
{
    // Collected in a local list, so *moves stays untouched when the text turns out malformed.
    std::vector<uint32_t> out;
    const char *p = text;
    while (p != nullptr && *p != '\0') {
        char *end = nullptr;
        // strtoul would skip leading blanks and take a sign, so the entry has to start with a
        // digit. This also refuses the empty entry in "500,,900".
        if (*p < '0' || *p > '9')
            return false;
        const unsigned long mm = strtoul(p, &end, 10);
        // A number too large for strtoul comes back as its maximum and fails the upper limit. The
        // size is tested before the push, so the ninth entry is refused.
        if (mm < 50 || mm > 100000 || (*end != ',' && *end != '\0') || out.size() == MAX_MOVES)
            return false;
        out.push_back(uint32_t(mm));
        p = *end == ',' ? end + 1 : end;
        // After "500," the loop would simply end and accept the list, so a trailing comma has to
        // be caught here.
        if (*end == ',' && *p == '\0')
            return false;
    }
    // Reached with an empty list when the text is null or has no characters.
    if (out.empty())
        return false;
    *moves = out;
    return true;
}

}  // namespace ispsim

namespace {

// The log-level word of the shared parameter block: debug lines (0x08), held
// by the application processor (bit 31) so the firmware leaves it alone.
constexpr uint32_t LOG_LEVEL_WORD = SIM_SHARED_PARA_BASE + 0x68;
constexpr uint32_t LOG_DEBUG = 0x08, LOG_AP_CONTROL = 0x80000000u;

// The time stamp a firmware log line starts with, in virtual microseconds.
bool line_time_us(const std::string &line, uint64_t *us)
{
    unsigned sec = 0, usec = 0;
    // The part after the point is read as a whole number of microseconds, so it needs all six
    // digits: "[12.000345]" gives 12000345. The product is formed in 64 bits, as 32 would overflow
    // after about 4294 seconds.
    if (sscanf(line.c_str(), "[%u.%u]", &sec, &usec) != 2)
        return false;
    *us = uint64_t(sec) * 1000000u + usec;
    return true;
}

}  // namespace

// Pairs the line announcing a delay with the next line that sets a lens code and adds up the time
// between them. Stamps of 1.000000 and 1.004500 give one sleep of 4.5 ms. A sleep still open when
// the text ends is not counted.
double focus_sleeps_in(const std::string &console, uint32_t *count)
{
    uint64_t slept_us = 0, since = 0;
    bool asleep = false;
    uint32_t n = 0;
    size_t at = 0;
    while (at < console.size()) {
        size_t end = console.find('\n', at);
        // The last line may lack its newline, in which case it runs to the end of the text.
        if (end == std::string::npos)
            end = console.size();
        const std::string line = console.substr(at, end - at);
        at = end + 1;
        uint64_t t = 0;
        // Lines without a time stamp are passed over and do not end a sleep in progress.
        if (!line_time_us(line, &t))
            continue;
        if (line.find("<LumoAFSetVcmCode,") != std::string::npos && line.find("delay") != std::string::npos) {
            // A second announcement before the lens moves keeps the first one's time, so the whole
            // wait is measured.
            if (!asleep)
                since = t;
            asleep = true;
        } else if (asleep && line.find("[I/VCM") != std::string::npos && line.find(" set code=") != std::string::npos) {
            // A stamp earlier than the start adds 0 instead of wrapping the unsigned difference,
            // though the sleep itself is still counted.
            slept_us += t >= since ? t - since : 0;
            n++;
            asleep = false;
        }
    }
    if (count != nullptr)
        *count = n;
    return double(slept_us) / 1000.0;
}

void focus_sleep_meter::start()
{
    auto *level = static_cast<uint32_t *>(sim_mem_ptr(LOG_LEVEL_WORD, 4));
    // Without access to the word the meter never starts running, and stop then does nothing.
    if (level == nullptr)
        return;
    saved_level_ = *level;
    *level = saved_level_ | LOG_DEBUG | LOG_AP_CONTROL;
    // Remembers where the console stands, so output from before the measurement is left out.
    console_at_ = sim_uart_output().size();
    running_ = true;
}

void focus_sleep_meter::stop(focus_figures *fig)
{
    // Makes a stop without a start, or a second stop, harmless; the saved level is written back
    // once.
    if (!running_)
        return;
    running_ = false;
    if (auto *level = static_cast<uint32_t *>(sim_mem_ptr(LOG_LEVEL_WORD, 4)))
        *level = saved_level_;
    const std::string &con = sim_uart_output();
    uint32_t n = 0;
    // substr throws when the start lies beyond the end, so the position is capped in case the
    // console has become shorter.
    const double ms = focus_sleeps_in(con.substr(std::min(console_at_, con.size())), &n);
    if (fig != nullptr) {
        // Added to the figures rather than assigned, so several measured stretches add up.
        fig->ms_slept += ms;
        fig->sleeps += n;
    }
}

// Returns the message for the first option that fails; an empty string means all of them passed.
std::string focus_check_options(const focus_options &o)
{
    if (o.af != "single" && o.af != "dual")
        return "--af needs single or dual";
    // The dual scenario checks its own presets.
    if (o.af == "single" && preset_of(o.scene) == nullptr)
        return "--scene needs one of near, mid, far, flat, two";
    if (o.start != "far" && o.start != "near")
        return "--start needs far or near";
    if (o.mode != "taf" && o.mode != "caf")
        return "--af-mode needs taf or caf";
    return "";
}

bool run_focus(FILE *out, const focus_options &o, focus_figures *figures)
{
    focus_figures local;
    focus_figures &fig = figures != nullptr ? *figures : local;
    const Preset *preset = preset_of(o.scene);
    sim_i2c_sensor *sensor = fitted_sensor();
    if (!focus_check_options(o).empty() || sensor == nullptr || !sensor->focus.lens_code) {
        fprintf(out, "focus: %s\n", sensor == nullptr ? "no module fitted on bus 1" : "the module has no lens");
        return false;
    }
    Session s;
    s.out = out;
    ap_tuning::set_af_min_move_interval_ms(int32_t(o.move_interval_ms));
    OpenedCamera cam;
    if (!open_camera(s, &cam))
        return false;
    // Whether the subject will move at all is settled here, before the first scene is set.
    FocusRun run(s, sensor, &fig, o.move_mm != 0 || !o.moves.empty());
    // The video option implies continuous AF whatever the mode option says.
    const bool caf = o.mode == "caf" || o.video;
    const uint32_t mode = caf ? (o.video ? MODE_CONTINUOUS_VIDEO : MODE_CONTINUOUS_PICTURE) : MODE_AUTO;
    bool streaming = start_preview(s);
    RunTally tally;
    if (streaming) {
        uint32_t trigger_id = 0;
        run.command(CMD_MOTION_SENSOR, ap_tuning::still_motion_record(), "motion sensors: held still");
        if (o.start == "near") {
            // A first run on a subject at 10 cm leaves the lens near the macro end.
            run.set_scene({"macro", 100, 1.0, 0, 0.0});
            run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
            run.stream(WARM_UP_FRAMES, false, false);
            trigger_id++;
            run.command(CMD_AF_TRIGGER, {TRIGGER_START, trigger_id},
                        "AF trigger start, id " + std::to_string(trigger_id) + " (subject at 100 mm)");
            run.stream(o.frames, true, false);
            s.line("  ", "start: lens at " + std::to_string(fig.final_code) + " after the run on 100 mm");
            // Two frames pass with AF off before the preset's scene replaces the 100 mm subject.
            run.command(CMD_AF_MODE, {0}, "AF mode OFF");
            run.stream(2, false, false);
        }
        run.set_scene(*preset);
        s.line("  ", std::string("scene ") + preset->name + ": subject at " + std::to_string(preset->distance_mm) +
                         " mm, contrast " + std::to_string(preset->contrast).substr(0, 4) +
                         (preset->background_mm != 0 ? ", background at " + std::to_string(preset->background_mm) + " mm"
                                                     : std::string()));
        // The sleeps are measured from where the figures count: the AF mode
        // of a continuous run, the trigger of a TAF run.
        focus_sleep_meter sleeps;
        if (caf)
            sleeps.start();
        run.command(CMD_AF_MODE, {mode},
                    std::string("AF mode ") + (caf ? (o.video ? "CONTINUOUS_VIDEO" : "CONTINUOUS_PICTURE") : "AUTO"));
        if (!caf) {
            run.stream(WARM_UP_FRAMES, false, true);
            // Started after the warm-up, so sleeps from the lens being parked at its start code
            // stay out of the measurement.
            sleeps.start();
            trigger_id++;
            run.command(CMD_AF_TRIGGER, {TRIGGER_START, trigger_id},
                        "AF trigger start, id " + std::to_string(trigger_id));
        }
        run.stream(o.frames, true, true);
        if (o.move_mm != 0 && fig.focused) {
            // The subject moves: CAF must see it and focus again, TAF needs a
            // new trigger.
            const focus_figures before = fig;
            move_subject(s, run, *preset, o.move_mm, 5, caf, &trigger_id);
            // Overwrites the figures, so from here they describe the refocus; the first run's were
            // copied beforehand for the line below.
            run.stream_until_refocused(o.frames);
            fprintf(out, "focus: first run: %u frames, %.1f virtual ms, |p - c*| %d\n", before.frames_to_focus,
                    before.ms_to_focus, before.final_error);
        }
        for (const uint32_t mm : o.moves) {
            // Run after run: the subject moves once the lens has settled on
            // the last distance.
            move_subject(s, run, *preset, mm, 5, caf, &trigger_id);
            run.stream_until_refocused(o.frames);
            // A run that reports focus at the wrong place does not pass: an error of 20 codes
            // counts as refocused, one of 40 does not.
            tally.run(out, fig.focused && fig.final_error <= REFOCUS_CODES, fig.frames_to_focus, fig.final_error);
        }
        // Covers the main run and the moves after it. The streams never write the sleep figures,
        // so adding them once at the end is enough.
        sleeps.stop(&fig);
    }
    // Reached even when the preview did not start, because the camera is open by then; the result
    // counts in the verdict.
    const bool unmap_ok = close_camera(s);
    // Polls once more after the camera is closed, so events that came in late are still printed.
    s.client.poll();
    s.print_events();
    fprintf(out, "focus: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    fprintf(out, "focus: scene %s, start %s, %s%s\n", preset->name, o.start.c_str(), caf ? "CAF" : "TAF",
            o.video ? " (video)" : "");
    if (fig.focused)
        fprintf(out, "focus: focused after %u frames, %.1f virtual ms\n", fig.frames_to_focus, fig.ms_to_focus);
    else
        fprintf(out, "focus: NOT focused (AF state %u)\n", fig.af_state);
    fprintf(out, "focus: final lens code %d, c* %d, |p - c*| %d, lens moves %u\n", fig.final_code, fig.c_star,
            fig.final_error, fig.lens_moves);
    fprintf(out, "focus: slept before lens moves: %.3f virtual ms in %u sleeps (shortest move interval %u ms)\n",
            fig.ms_slept, fig.sleeps, o.move_interval_ms);
    if (!o.moves.empty())
        tally.summary(out);
    // fig.focused belongs to the last stream, so a list of moves also needs the tally to cover the
    // earlier runs. With no moves the tally is 0 of 0 and passes.
    return streaming && fig.focused && tally.all() && s.unexpected == 0 && s.answered == s.sent && unmap_ok;
}
