/*
 * Drives a scripted autofocus run on two simulated sensors and judges it by comparing the lens
 * codes with the codes the scene model gives for the subject's distance. run_focus_dual takes a
 * DualRun through fit, open, set_scene, command, stream and close; fit must come first, since the
 * later steps use the sensors it finds. A stream sends frames through the Session, reads the AF
 * state from the primary camera's metadata and the lens codes straight from the sensor models, and
 * writes the outcome to a shared focus_figures. The scenario reads those figures between streams
 * to decide whether the subject moves and how a run is tallied.
 */
#include "focus_dual.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "../ap/algo/algo_md.h"
#include "../ap/algo/tuning_af.h"
#include "../ap/algo/tuning_block.h"
#include "../ap/modes_imx286dual.h"
#include "focus_common.h"
#include "session_core.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/scene.h"

namespace {

using namespace ispsim;

// Camera ids as the commands carry them. Elsewhere the index k stands for the bus and the sensor
// source, so k = 1 means camera 2 on bus 1.
constexpr uint32_t CAMS[2] = {0, 2};
constexpr uint32_t WARM_UP_FRAMES = 5;
// Frames the subject holds still after a CAF run before it moves.
constexpr uint32_t STILL_FRAMES = 20;
// A run refocused when it ended focused with the primary within 24 codes of
// its c* and the secondary (its code transferred from the primary's) within 48.
constexpr int32_t REFOCUS_PRIMARY = 24, REFOCUS_SECONDARY = 48;
// The raw picture size the sensor sources are attached with; the preview stream that is requested
// has its own size, PRE_W by PRE_H.
constexpr uint32_t DUAL_W = 3968, DUAL_H = 2976;
// The AF tuning word that turns the module's laser on.
constexpr uint32_t AF_WORD_LASER = 144;

const Preset kPresets[] = {
    {"near", 150, 1.0, 0, 0.0}, {"mid", 500, 1.0, 0, 0.0},       {"far", 3000, 1.0, 0, 0.0},
    {"flat", 500, 0.0, 0, 0.0}, {"two", 500, 1.0, 2000, 0.5},
    // Within the laser's close range: its start shortens a run from open.
    {"macro", 100, 1.0, 0, 0.0},
    // A near subject of little detail: contrast alone gives its peak up; the
    // laser's range keeps it.
    {"faint", 300, 0.015, 0, 0.0},
    // A flat wall too dim for the AE to lift, the statistics with 2 % noise:
    // the enlarged windows show no peak; only the laser gives a code.
    {"flatdim", 800, 0.0, 0, 0.0, 2.0, 0.02},
};

const Preset *preset_of(const std::string &name)
{
    return find_preset(kPresets, name);
}

// Keeps references to the session and the figures without owning them, so both must outlive it.
// The frame counter and the last AF state carry over from one stream to the next; the move counts
// start again with each stream.
class DualRun {
public:
    DualRun(Session &s, focus_figures *fig) : s_(s), fig_(fig) {}

    // Succeeds when both buses have a sensor with a lens_code function. lens() calls that function
    // without a check of its own, so nothing else here may run after a false result.
    bool fit()
    {
        if (!sim_sensor_profile_fit("imx286dual"))
            return false;
        // The bus number indexes sensor_ directly, so entries on a bus above 1 have to be passed
        // over.
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
            if (f.sensor != nullptr && f.bus < 2)
                sensor_[f.bus] = f.sensor;
        return sensor_[0] != nullptr && sensor_[1] != nullptr && sensor_[0]->focus.lens_code &&
               sensor_[1]->focus.lens_code;
    }

    // Lends the memory, acquires both cameras (the primary reads the module's
    // EEPROM out for the secondary's record), the laser when asked for, and
    // configures the dual flow; then the frame buffers.
    bool open(bool laser)
    {
        // The three areas are opened before anything is taken from them: the buffers whose
        // addresses go into the commands below all come from here.
        if (!s_.arena.open(ARENA_DA, ARENA_SIZE) || !s_.region.open(REGION_DA, REGION_SIZE) ||
            !s_.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
            fprintf(s_.out, "focus: the board refused the lent memory\n");
            return false;
        }
        const uint32_t calib = s_.arena.take(CALIB_SIZE);
        const uint32_t otp = s_.arena.take(OTP_SIZE);
        const uint32_t modes = ap::cmd::write_modes(s_.arena, ap::modes::imx286dual());
        const std::vector<uint8_t> tuning = ap_tuning::make_block();
        // The length is capped at CALIB_SIZE, the room taken for it, should the tuning block ever
        // be longer.
        std::memcpy(s_.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
        if (laser) {
            // The switch is patched into the lent copy after the tuning block has been written
            // there; the other way round the copy would overwrite it. The index counts 32-bit
            // words, so word 144 lies 576 bytes into the AF record.
            const uint32_t on = 1;
            std::memcpy(s_.arena.at(calib) + ap_tuning::kAfRecordOffset + 4 * AF_WORD_LASER, &on, 4);
        }
        s_.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools",
                [](const IspMsg &r) { return status_is(r, 0); });
        if (laser) {
            // The five floats of 4 bytes each fill the 20 bytes of the field exactly.
            std::array<uint8_t, 20> fov{};
            const float angles[5] = {25.0f, 0, 0, 0, 25.0f};
            std::memcpy(fov.data(), angles, sizeof angles);
            std::array<uint8_t, 8> spad{};
            spad[0] = 12;
            spad[4] = 1;
            s_.step(ap::cmd::acquire_laser(0, "VL53L0_ST", 0, 0, fov, spad), "the module's laser on bus 0",
                    [](const IspMsg &r) { return status_is(r, 0); });
        }
        // The order inside this loop matters. Camera 0 is acquired without an EEPROM buffer, its
        // answer supplies the name that get_otp needs, and get_otp fills the buffer that is then
        // handed over with camera 2.
        for (unsigned k = 0; k < 2; k++) {
            std::string name;
            const bool first = k == 0;
            s_.step(ap::cmd::acquire_camera(CAMS[k], k, k, "", "", first ? 0 : otp, first ? 0 : OTP_SIZE, calib,
                                            modes, 1),
                    "camera " + std::to_string(CAMS[k]) + " on bus " + std::to_string(k),
                    [&](const IspMsg &r) { return named(r, 0x14, &name); });
            if (first)
                s_.step(ap::cmd::get_otp(CAMS[0], name, otp, OTP_SIZE), "the module's EEPROM",
                        [](const IspMsg &r) { return status_is(r, 0); });
        }
        s_.step(ap::cmd::extend_set(CAMS[0], CMD_USECASE_INITIAL, {1}), "dual stream",
                [](const IspMsg &r) { return status_is(r, 0); });
        for (unsigned k = 0; k < 2; k++) {
            std::array<ap::cmd::Stream, 10> streams{};
            // The other nine stream entries stay zero, so the preview is the one stream described.
            streams[USAGE_PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
            // A status passes unless it is negative when read as a signed number: 1 is accepted,
            // while 0xFFFFFFFF reads as -1 and is reported.
            s_.step(ap::cmd::usecase_config(CAMS[k], 0, 0, streams, "dual"),
                    "camera " + std::to_string(CAMS[k]) + " preview 1920x1080",
                    [](const IspMsg &r) { return int32_t(r.u32(0x14)) >= 0 ? "" : "status below 0"; });
        }
        // The sources are attached after both cameras are configured, in a loop of its own rather
        // than camera by camera.
        for (unsigned k = 0; k < 2; k++) {
            sim_sensor_source_attach(k, sensor_[k], {DUAL_W, DUAL_H, RAW10, 0});
            checker_[k].expect_stream(USAGE_PRE, {PRE_W, PRE_H, 0, PRE_W});
            for (uint32_t slot = 0; slot < 2; slot++) {
                // One and a half bytes per pixel, a full plane and a half-size one: 1920x1080
                // takes 3110400 bytes.
                pre_[k][slot] = s_.frames_arena.take(PRE_W * PRE_H * 3 / 2);
                meta_[k][slot] = s_.frames_arena.take(METADATA_SIZE);
            }
        }
        // The steps above are not checked one by one; the session's count of unexpected answers
        // decides for all of them.
        return s_.unexpected == 0;
    }

    // Undoes open in reverse: the secondary camera, the primary, and then the pools' region, which
    // was mapped before either was acquired.
    void close()
    {
        // The test reads k before the decrement, so the body sees 1 and then 0 and the unsigned
        // index never wraps inside it. The empty string accepts whatever the release answers.
        for (unsigned k = 2; k-- > 0;)
            s_.step(ap::cmd::release_camera(CAMS[k]), "camera " + std::to_string(CAMS[k]),
                    [](const IspMsg &) { return std::string(); });
        s_.step(ap::cmd::unmap_buffer(REGION_DA), "the pools' region",
                [](const IspMsg &r) { return status_is(r, 0); });
    }

    // Writes into the simulator's current scene and works out the lens code expected for each
    // camera. It has to run before a stream whose error figures matter, since they are measured
    // against c_star_.
    void set_scene(const Preset &p)
    {
        sim_scene &sc = sim_scene_current();
        sc.subject_distance_mm = p.distance_mm;
        sc.contrast = p.contrast;
        sc.background_mm = p.background_mm;
        sc.background_contrast = p.background_contrast;
        // A luminance or noise of 0 writes nothing, so whatever the scene and the optics hold at
        // that moment stays in force.
        if (p.luminance > 0.0)
            sc.luminance = p.luminance;
        if (p.noise > 0.0)
            for (unsigned k = 0; k < 2; k++)
                sensor_[k]->focus.noise = p.noise;
        // The stronger of the two distances is the one to focus on. A background wins only with
        // strictly more contrast; on a tie the subject's distance is taken.
        const uint32_t mm = p.background_mm != 0 && p.background_contrast > p.contrast ? p.background_mm
                                                                                       : p.distance_mm;
        // The same distance is converted separately for each lens, because the two sensors have
        // their own focus models.
        for (unsigned k = 0; k < 2; k++)
            c_star_[k] = sim_focus_code_for_distance(sensor_[k]->focus, mm);
    }

    // Sent to the primary camera alone; no AF command goes to the secondary.
    bool command(uint32_t id, const std::vector<uint32_t> &words, const std::string &what)
    {
        return s_.step(ap::cmd::extend_set(CAMS[0], id, words), what,
                       [](const IspMsg &r) { return status_is(r, 0); });
    }

    // One preview request per camera and frame, both answered before the
    // next; stops three frames after the first focused state when asked.
    // With `leave_first` a focused state counts only after the AF state left
    // focus (a refocus, not the state the last run left).
    void stream(uint32_t n, bool stop_when_focused, bool print, bool leave_first = false)
    {
        const uint64_t t0 = sim_now_ns();
        uint32_t count = 0, after_focus = 0;
        // With leave_first, `left` starts false and turns true at the first frame out of focus.
        // After a move the AF may still report FOCUSED_LOCKED from the previous run; without this
        // the first frame would pass as a refocus.
        bool focused = false, left = !leave_first;
        // Taken before the first request, so a lens that moves during the first frame is counted.
        int32_t last[2] = {lens(0), lens(1)};
        moves_[0] = moves_[1] = 0;
        for (uint32_t i = 0; i < n; i++) {
            // Frame numbers go on rising across streams, and the buffers alternate with them:
            // frame 1 uses slot 1, frame 2 slot 0, and frame 3 slot 1 again, overwriting frame 1.
            const uint32_t frame = next_frame_++, slot = frame % 2;
            const uint32_t pre[2] = {pre_[0][slot], pre_[1][slot]};
            const uint32_t meta[2] = {meta_[0][slot], meta_[1][slot]};
            if (!s_.dual_preview_frame(CAMS, frame, pre, meta, checker_))
                return;
            count++;
            int32_t md_code = -1;
            // The state comes from the primary's metadata alone. md_code keeps its -1 when the
            // frame carries no readable algorithm block.
            read_af(meta_[0][slot], &md_code);
            for (unsigned k = 0; k < 2; k++) {
                // Positions are compared once per frame, so two moves within one frame count as
                // one.
                if (lens(k) != last[k])
                    moves_[k]++;
                last[k] = lens(k);
            }
            const bool in_focus = state_ == FOCUSED_LOCKED || state_ == PASSIVE_FOCUSED;
            left = left || !in_focus;
            // Records the start of a focused stretch. If focus is lost and found again, the later
            // stretch overwrites the figures, so they describe the last one.
            if (in_focus && !focused && left) {
                focused = true;
                fig_->frames_to_focus = count;
                fig_->ms_to_focus = double(sim_now_ns() - t0) / 1e6;
            }
            if (!in_focus || !left)
                focused = false;
            if (print)
                fprintf(s_.out,
                        "focus frame %4u: AF state %u  primary %4d (metadata %4d) c* %4d  secondary %4d c* %4d\n",
                        frame, state_, lens(0), md_code, c_star_[0], lens(1), c_star_[1]);
            // The first focused frame counts as one of the three: focus on frame 10 of the stream
            // ends it with frame 12. The counter is not reset when focus is lost.
            if (focused && stop_when_focused && ++after_focus >= 3)
                break;
        }
        // This is whether the stream ended in focus, not whether it was ever in focus. The code
        // and the error are likewise those at the end.
        fig_->focused = focused;
        fig_->af_state = state_;
        fig_->c_star = c_star_[0];
        fig_->final_code = lens(0);
        fig_->final_error = std::abs(lens(0) - c_star_[0]);
        fig_->lens_moves = moves_[0];
    }

    // The secondary camera's part of the figures.
    void secondary(focus_figures *f) const
    {
        *f = *fig_;
        // Frames, time and AF state stay as copied from the primary, whose metadata they were read
        // from; the four values that belong to a lens are replaced.
        f->c_star = c_star_[1];
        f->final_code = lens(1);
        f->final_error = std::abs(lens(1) - c_star_[1]);
        f->lens_moves = moves_[1];
    }

    // Reads the position from the sensor model itself, independently of the code the metadata
    // reports.
    int32_t lens(unsigned k) const { return sensor_[k]->focus.lens_code(); }
    int32_t c_star(unsigned k) const { return c_star_[k]; }
    uint32_t moves(unsigned k) const { return moves_[k]; }

private:
    void read_af(uint32_t md_da, int32_t *code)
    {
        const std::optional<AfWords> w = af_words(ap_meta::Buffer(s_.frames_arena.at(md_da), METADATA_SIZE));
        if (!w)
            return;
        // A frame without a valid result leaves the last known state in place, so a gap in the
        // reports does not look like lost focus. The lens code is taken either way.
        if (w->valid)
            state_ = w->state;
        *code = w->code;
    }

    Session &s_;
    focus_figures *fig_;
    sim_i2c_sensor *sensor_[2] = {};
    ap::frames::Checker checker_[2];
    uint32_t pre_[2][2] = {}, meta_[2][2] = {};
    int32_t c_star_[2] = {};
    uint32_t moves_[2] = {};
    // state_ starts at 0, which is neither of the two focused states, so nothing counts as focused
    // before the AF has reported.
    uint32_t next_frame_ = 1, state_ = 0;
};

}  // namespace

bool focus_dual_preset_known(const std::string &name)
{
    return preset_of(name) != nullptr;
}

bool run_focus_dual(FILE *out, const focus_options &o, focus_figures *figures, focus_figures *secondary)
{
    // Callers may pass no figures; the local ones stand in, because the scenario itself reads them
    // to choose its next steps.
    focus_figures local;
    focus_figures &fig = figures != nullptr ? *figures : local;
    const Preset *preset = preset_of(o.scene);
    Session s;
    s.out = out;
    DualRun run(s, &fig);
    // The preset is tested first, so an unknown scene name fits no module.
    if (preset == nullptr || !run.fit()) {
        fprintf(out, "focus: the dual module could not be fitted\n");
        return false;
    }
    // The video option implies continuous AF whatever o.mode says, and picks the video variant of
    // it.
    const bool caf = o.mode == "caf" || o.video;
    const uint32_t mode = caf ? (o.video ? MODE_CONTINUOUS_VIDEO : MODE_CONTINUOUS_PICTURE) : MODE_AUTO;
    // The result is kept rather than returned on, so that close still runs after an open that
    // failed partway.
    const bool opened = run.open(o.laser);
    RunTally tally;
    if (opened) {
        uint32_t trigger_id = 0;
        if (o.start == "near") {
            run.set_scene({"macro", 100, 1.0, 0, 0.0});
            run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
            run.stream(WARM_UP_FRAMES, false, false);
            // A trigger carries a fresh id: with a near start this one is 1 and the main TAF
            // trigger becomes 2.
            run.command(CMD_AF_TRIGGER, {1, ++trigger_id}, "AF trigger start (subject at 100 mm)");
            run.stream(o.frames, true, false);
            s.line("  ", "start: primary at " + std::to_string(run.lens(0)) + " after the run on 100 mm");
            // AF is switched off for two frames, so no AF mode is active when the scene changes to
            // the preset.
            run.command(CMD_AF_MODE, {0}, "AF mode OFF");
            run.stream(2, false, false);
        }
        if (o.move_mm != 0 || !o.moves.empty()) {
            // A subject that will move stands out from the wall behind it.
            sim_scene_current().subject_reflectance = SUBJECT_REFLECTANCE;
            sim_scene_current().subject_share_at_1m = MOVING_SUBJECT_SHARE_AT_1M;
            sim_scene_current().detail_width = MOVING_SUBJECT_DETAIL_WIDTH;
        }
        run.set_scene(*preset);
        s.line("  ", std::string("scene ") + preset->name + ": subject at " + std::to_string(preset->distance_mm) +
                         " mm");
        run.command(CMD_AF_MODE, {mode}, caf ? "AF mode continuous" : "AF mode AUTO");
        if (!caf) {
            run.stream(WARM_UP_FRAMES, false, true);
            trigger_id++;
            run.command(CMD_AF_TRIGGER, {1, trigger_id}, "AF trigger start, id " + std::to_string(trigger_id));
        }
        // The figures reported for a scenario without moves come from this stream. In CAF no
        // trigger comes before it: setting the mode is enough.
        run.stream(o.frames, true, true);
        // When the first run did not focus, the move is skipped and fig.focused stays false, which
        // fails the scenario.
        if (o.move_mm != 0 && fig.focused) {
            // The subject moves: CAF must see it and focus again; TAF is
            // started again by the application processor.
            // Under CAF it moves once the scene detector's reference, taken
            // anew after each run, has settled (16 frames).
            if (caf)
                run.stream(STILL_FRAMES, false, true);
            Preset moved = *preset;
            moved.distance_mm = o.move_mm;
            run.set_scene(moved);
            s.line("  ", "the subject moves to " + std::to_string(o.move_mm) + " mm");
            if (!caf) {
                run.command(CMD_AF_MODE, {0}, "AF mode OFF");
                run.stream(2, false, true);
                run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
                run.stream(WARM_UP_FRAMES, false, true);
                trigger_id++;
                run.command(CMD_AF_TRIGGER, {1, trigger_id}, "AF trigger start, id " + std::to_string(trigger_id));
            }
            // Here leave_first is set, since the state left by the first run may still read as
            // focused when the stream starts.
            run.stream(o.frames, true, true, true);
        }
        for (const uint32_t mm : o.moves) {
            // Run after run: the subject moves once the lens has settled on
            // the last distance (and the scene detector's reference with it).
            move_subject(s, run, *preset, mm, STILL_FRAMES, caf, &trigger_id);
            run.stream(o.frames, true, true, true);
            // Being in a focused state is not enough, as both lenses must also be near their
            // targets: errors of 20 and 40 codes pass, while 30 and 10 do not, because 30 exceeds
            // the primary's 24.
            const int32_t e0 = std::abs(run.lens(0) - run.c_star(0)), e1 = std::abs(run.lens(1) - run.c_star(1));
            tally.run(out, fig.focused && e0 <= REFOCUS_PRIMARY && e1 <= REFOCUS_SECONDARY, fig.frames_to_focus, e0,
                      e1);
        }
    }
    run.close();
    if (secondary != nullptr)
        run.secondary(secondary);
    fprintf(out, "focus: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    fprintf(out, "focus: dual, scene %s, start %s, %s, laser %s\n", preset->name, o.start.c_str(), caf ? "CAF" : "TAF",
            o.laser ? "on" : "off");
    const char *what = o.move_mm != 0 || !o.moves.empty() ? "refocused" : "focused";
    if (fig.focused)
        fprintf(out, "focus: %s after %u frames, %.1f virtual ms\n", what, fig.frames_to_focus, fig.ms_to_focus);
    else
        fprintf(out, "focus: NOT %s (AF state %u)\n", what, fig.af_state);
    for (unsigned k = 0; k < 2; k++)
        fprintf(out, "focus: %s lens code %d, c* %d, |p - c*| %d, lens moves %u\n", k == 0 ? "primary" : "secondary",
                run.lens(k), run.c_star(k), std::abs(run.lens(k) - run.c_star(k)), run.moves(k));
    if (!o.moves.empty())
        tally.summary(out);
    // tally.all() holds when there were no runs, 0 of 0, so it matters only with a list of moves.
    // Comparing answered with sent catches a command that got no answer at all.
    return opened && fig.focused && tally.all() && s.unexpected == 0 && s.answered == s.sent;
}
