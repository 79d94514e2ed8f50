// The firmware's headers below name the printing routines of its own C library.
#define KRX_PRINT_NO_LIBC_NAMES
#include "scenario_pdaf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "../ap/algo/tuning_af.h"
#include "../ap/algo/tuning_block.h"
#include "algo/af/af_adapter.h"
#include "algo/af/af_types.h"
#include "algo/af/af_zelaf.h"
#include "algo/af/lumo/lumo_handle.h"
#include "algo/af/lumo/lumo_pd_glue.h"
#include "algo/af/vcm_info.h"
#include "algo/algo_mgr.h"
#include "focus_common.h"
#include "session_core.h"
#include "sim/i2c/sensor/imx298.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/pd_model.h"
#include "sim/scene/scene.h"
#include "sim/soc/pl011.h"

namespace {

using namespace ispsim;

// The kit: camera 0 on bus 0, its frames on receiver B.
constexpr uint32_t BUS = 0;
constexpr uint32_t WARM_UP_FRAMES = 10;
// Focused means within one fine step of the code in focus.
constexpr int32_t FOCUS_STEP = 16;
constexpr const char *INIT_ERROR = "PDAFInit() cannot set knot points under unknown mode";

// What the single-camera AF core holds of its last PD read, read from the
// firmware between frames.
struct PdView {
    bool open = false;      // the PD glue is open
    int32_t window = -1;    // the inner window of the highest confidence with an OK verdict
    int32_t proposal = -1;  // the code it proposes
    uint32_t confidence = 0;
    int32_t klass = 0;      // the run's confidence class (1500 high, 900 middle, 0 low)
};

lumo::ST_AF_DATA_HANDLE *single_core_handle()
{
    for (uint32_t i = 0; i < ALGO_MGR_MAX; i++) {
        algo_mgr_t *mgr = algo_legal_mgr(i);
        algo_module_t *m = mgr == nullptr ? nullptr : algo_mgr_module(mgr, ALGO_ID_AF);
        if (m == nullptr || m->handle == nullptr)
            continue;
        auto *ctx = static_cast<af_adapter_context_t *>(m->handle->algo_context[0][0]);
        zel_afcore_t *core = ctx != nullptr && ctx->zelaf != nullptr ? ctx->zelaf->mAfcore : nullptr;
        if (core != nullptr && core->mmi_pd_set_focus_rect == lumo::lumo_core_mmi_pd_set_focus_rect)
            return lumo::handle_of(core);
    }
    return nullptr;
}

PdView pd_view()
{
    PdView v;
    const lumo::ST_AF_DATA_HANDLE *h = single_core_handle();
    if (h == nullptr)
        return v;
    v.open = h->pd.pdafGlue != nullptr;
    v.klass = h->pd.iConfidence;
    for (int32_t i = 0; i < 4; i++) {
        const lumo::lumo_pd_win_t &w = h->pd.stPDWin[i];
        if (w.pd_flag == 1 && (v.window < 0 || w.pd_value > v.confidence)) {
            v.window = i;
            v.proposal = w.pd_code;
            v.confidence = w.pd_value;
        }
    }
    return v;
}

sim_i2c_sensor *kit_sensor()
{
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr && f.bus == BUS)
            return f.sensor;
    return nullptr;
}

sim_pd_module pd_module(const std::string &pd)
{
    sim_pd_module m;
    if (pd == "cut")
        m.fault = sim_pd_fault::cut;
    else if (pd == "header")
        m.fault = sim_pd_fault::garbage_header;
    else if (pd == "records")
        m.fault = sim_pd_fault::garbage_records;
    return m;
}

// The module's tuning with PD AF on or off.
std::vector<uint8_t> kit_tuning(bool pd)
{
    std::vector<uint8_t> block = ap_tuning::make_block();
    vcm_info_t v;
    std::memcpy(&v, block.data() + AF_VCM_INFO_CALIB_OFFSET, sizeof v);
    v.iPDAFEnable = pd ? 1 : 0;
    std::memcpy(block.data() + AF_VCM_INFO_CALIB_OFFSET, &v, sizeof v);
    return block;
}

// Lends the memory, acquires the kit's camera with the tuning (its OTP read
// from the module's EEPROM), starts the algorithm modules and configures the
// preview use case; then the frame buffers, the sensor and its PD stream.
bool open_kit(Session &s, sim_i2c_sensor *sensor, const pdaf_options &o)
{
    if (!s.arena.open(ARENA_DA, ARENA_SIZE) || !s.region.open(REGION_DA, REGION_SIZE)) {
        fprintf(s.out, "pdaf: the board refused the command buffers or the region\n");
        return false;
    }
    const uint32_t calib = s.arena.take(CALIB_SIZE);
    const uint32_t otp = s.arena.take(OTP_SIZE);
    const uint32_t modes = ap::cmd::write_modes(s.arena, {full_mode()});
    const std::vector<uint8_t> tuning = kit_tuning(o.pd_enabled);
    std::memcpy(s.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
    auto ok = [](const IspMsg &r) { return status_is(r, 0); };
    s.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools", ok);
    std::string name;
    s.step(ap::cmd::acquire_camera(CAM, CSI, BUS, "", "", 0, 0, calib, modes, 1),
           "camera 0 on bus 0, its EEPROM read by the firmware", [&](const IspMsg &r) {
               const std::string w = named(r, 0x14, &name);
               s.line("  ", "sensor \"" + name + "\"");
               return w;
           });
    s.step(ap::cmd::get_otp(CAM, name, otp, OTP_SIZE), "the module's record", [](const IspMsg &r) {
        return int32_t(r.u32(0x3c)) == 0 ? std::string() : "status " + std::to_string(int32_t(r.u32(0x3c)));
    });
    s.step(ap::cmd::extend_set(CAM, CMD_USECASE_INITIAL, {0}), "use case: single stream", ok);
    std::array<ap::cmd::Stream, 10> streams{};
    streams[2] = {0, PRE_W, PRE_H, PRE_W, 5};
    streams[4] = {0, SENSOR_W, SENSOR_H, SENSOR_W, 5};
    streams[6] = {0, SENSOR_W, SENSOR_H, SENSOR_W, 0};
    s.step(ap::cmd::usecase_config(CAM, 0, 0, streams, "stream"), "preview 1920x1080, capture, ZSL raw",
           [](const IspMsg &r) {
               return int32_t(r.u32(0x14)) >= 0 ? std::string() : "status " + std::to_string(int32_t(r.u32(0x14)));
           });
    if (!s.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
        s.line("  ", "the board refused the frame buffers");
        s.unexpected++;
        return false;
    }
    sim_sensor_source_attach(CSI, sensor, {SENSOR_W, SENSOR_H, RAW10, 0});
    const sim_pd_module m = pd_module(o.pd);
    sim_frame_pd_stream(CSI, [sensor, m](uint8_t *b, uint32_t n, uint32_t) { sim_pd_block(m, sensor->focus, b, n); });
    s.checker.expect_stream(USAGE_PRE, {PRE_W, PRE_H, 0, PRE_W});
    for (uint32_t k = 0; k < IN_FLIGHT; k++) {
        s.pre_bufs.push_back(s.frames_arena.take(PRE_W * PRE_H * 3 / 2));
        s.meta_bufs.push_back(s.frames_arena.take(METADATA_SIZE));
    }
    return true;
}

class PdafRun {
public:
    PdafRun(Session &s, sim_i2c_sensor *sensor, pdaf_figures *fig, bool moving)
        : s_(s), sensor_(sensor), fig_(fig), moving_(moving)
    {
    }

    void subject(uint32_t mm)
    {
        sim_scene_current().subject_distance_mm = mm;
        sim_scene_current().contrast = 1.0;
        // The subject is brighter than the wall behind it and fills more of
        // the picture as it comes close, so continuous AF sees it move.
        sim_scene_current().subject_reflectance = SUBJECT_REFLECTANCE;
        sim_scene_current().subject_share_at_1m = moving_ ? MOVING_SUBJECT_SHARE_AT_1M : SUBJECT_SHARE_AT_1M;
        sim_scene_current().detail_width = moving_ ? MOVING_SUBJECT_DETAIL_WIDTH : 1.0;
        c_star_ = sim_focus_code_for_distance(sensor_->focus, mm);
    }

    // A preset's subject: its distance alone, the rest is this scenario's
    // own (the shared move step places the subject through it).
    void set_scene(const Preset &p) { subject(p.distance_mm); }

    bool command(uint32_t id, const std::vector<uint32_t> &words, const std::string &what)
    {
        return s_.step(ap::cmd::extend_set(CAM, id, words), what,
                       [](const IspMsg &r) { return status_is(r, 0); });
    }

    // Streams up to n frames, one line each when `print`; with
    // `stop_when_focused`, ends three frames after the AF first reported
    // focus on c*. The figures count from this stream's first frame.
    void stream(uint32_t n, bool stop_when_focused, bool print)
    {
        const uint64_t t0 = sim_now_ns();
        uint32_t count = 0, after = 0;
        int32_t last = lens();
        fig_->focused = false;
        fig_->lens_moves = 0;
        stream_frames(s_, n, [&](uint32_t frame, const ap_meta::Buffer &md) {
            count++;
            const int32_t pos = observe(frame, md, &last, print);
            const bool in_focus =
                (state_ == FOCUSED_LOCKED || state_ == PASSIVE_FOCUSED) && std::abs(pos - c_star_) <= FOCUS_STEP;
            if (in_focus && !fig_->focused) {
                fig_->focused = true;
                fig_->frames_to_focus = count;
                fig_->ms_to_focus = double(sim_now_ns() - t0) / 1e6;
            }
            return !(stop_when_focused && fig_->focused && ++after >= 3);
        });
        finish();
    }

    // After the subject moved: streams until a new scan has ended focused
    // on the new c* (CAF sees the change by itself; TAF has had a trigger).
    void stream_until_refocused(uint32_t n)
    {
        const uint64_t t0 = sim_now_ns();
        uint32_t count = 0;
        bool scanned = false;
        int32_t last = lens();
        fig_->focused = false;
        fig_->lens_moves = 0;
        stream_frames(s_, n, [&](uint32_t frame, const ap_meta::Buffer &md) {
            count++;
            const int32_t pos = observe(frame, md, &last, true);
            // A new scan shows as any state but a focused one.
            scanned = scanned || (state_ != FOCUSED_LOCKED && state_ != PASSIVE_FOCUSED);
            if (scanned && (state_ == FOCUSED_LOCKED || state_ == PASSIVE_FOCUSED) &&
                std::abs(pos - c_star_) <= FOCUS_STEP) {
                fig_->focused = true;
                fig_->frames_to_focus = count;
                fig_->ms_to_focus = double(sim_now_ns() - t0) / 1e6;
                return false;
            }
            return true;
        });
        finish();
    }

    // One streamed frame: the AF state its metadata reports, the lens (its
    // moves and range counted), and the frame's line when printing. Returns
    // the lens code.
    int32_t observe(uint32_t frame, const ap_meta::Buffer &md, int32_t *last, bool print)
    {
        const std::optional<AfWords> w = af_words(md);
        if (w && w->valid)
            state_ = w->state;
        const int32_t pos = lens();
        if (pos != *last)
            fig_->lens_moves++;
        *last = pos;
        fig_->min_code = std::min(fig_->min_code, pos);
        fig_->max_code = std::max(fig_->max_code, pos);
        if (print) {
            const PdView v = pd_view();
            fprintf(s_.out,
                    "pdaf frame %4u: AF state %-18s lens %4d  PD %s window %2d proposal %5d confidence %5u "
                    "class %4d  c* %4d  |p - c*| %d\n",
                    frame, af_state_name(state_), pos, v.open ? "open  " : "closed", v.window, v.proposal,
                    v.confidence, v.klass, c_star_, std::abs(pos - c_star_));
        }
        return pos;
    }

    // The figures a stream ends with.
    void finish()
    {
        fig_->c_star = c_star_;
        fig_->final_code = lens();
        fig_->final_error = std::abs(fig_->final_code - c_star_);
        fig_->pd_open = pd_view().open;
    }

    int32_t lens() const { return sensor_->focus.lens_code(); }

private:
    Session &s_;
    sim_i2c_sensor *sensor_;
    pdaf_figures *fig_;
    bool moving_;
    int32_t c_star_ = 0;
    uint32_t state_ = 0;
};

const char *const kOptions[] = {"--distance", "--light", "--pd", "--pd-af"};

}  // namespace

bool pdaf_is_option(const char *name)
{
    for (const char *k : kOptions)
        if (!std::strcmp(name, k))
            return true;
    return false;
}

std::string pdaf_set_option(pdaf_options &o, const char *name, const char *value)
{
    const std::string v = value;
    char *end = nullptr;
    if (!std::strcmp(name, "--distance")) {
        const unsigned long mm = std::strtoul(value, &end, 10);
        if (*value == '\0' || *end != '\0' || mm < 70 || mm > 10000)
            return "--distance needs millimetres, 70..10000";
        o.distance_mm = uint32_t(mm);
    } else if (!std::strcmp(name, "--light")) {
        const double l = std::strtod(value, &end);
        if (*value == '\0' || *end != '\0' || !(l >= 0.0 && l <= 10000.0))
            return "--light needs a luminance, 0..10000";
        o.light = l;
    } else if (!std::strcmp(name, "--pd")) {
        if (v != "ok" && v != "cut" && v != "header" && v != "records")
            return "--pd needs ok, cut, header or records";
        o.pd = v;
    } else if (!std::strcmp(name, "--pd-af")) {
        if (v != "on" && v != "off")
            return "--pd-af needs on or off";
        o.pd_enabled = v == "on";
    } else {
        return std::string("unknown option ") + name;
    }
    return "";
}

bool run_pdaf(FILE *out, const pdaf_options &o, pdaf_figures *figures)
{
    pdaf_figures local;
    pdaf_figures &fig = figures != nullptr ? *figures : local;
    fig = pdaf_figures{};
    sim_i2c_sensor *sensor = kit_sensor();
    sim_imx298_eeprom_fields::dcc_kind dcc{};
    if (sensor == nullptr || !sensor->focus.lens_code || !sim_imx298_dcc_from_name(o.dcc.c_str(), &dcc) ||
        !sim_imx298_kit_set_dcc(dcc)) {
        fprintf(out, "pdaf: the imx298 kit is not fitted on bus 0 (--sensors imx298-liteon)\n");
        return false;
    }
    fig.min_code = fig.max_code = sensor->focus.lens_code();
    const size_t console_at = sim_uart_output().size();
    Session s;
    s.out = out;
    bool ok = open_kit(s, sensor, o);
    sim_scene_current().luminance = o.light;
    // The one-move runs (300 -> 150 mm) keep the still subject: the moving
    // one would fill the histogram window at both distances.
    PdafRun run(s, sensor, &fig, !o.moves.empty());
    const bool caf = o.mode == "caf";
    pdaf_figures first;
    RunTally tally;
    // A move changes only the subject's distance: move_subject sets it.
    const Preset subject = {"subject", o.distance_mm, 1.0, 0, 0.0};
    if (ok) {
        run.command(CMD_MOTION_SENSOR, ap_tuning::still_motion_record(), "motion sensors: held still");
        uint32_t trigger_id = 0;
        if (o.start == "near") {
            run.subject(100);
            run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
            run.stream(WARM_UP_FRAMES, false, false);
            trigger_id++;
            run.command(CMD_AF_TRIGGER, {TRIGGER_START, trigger_id}, "AF trigger start (subject at 100 mm)");
            run.stream(o.frames, true, false);
            s.line("  ", "start: lens at " + std::to_string(run.lens()) + " after the run on 100 mm");
            run.command(CMD_AF_MODE, {0}, "AF mode OFF");
            run.stream(2, false, false);
        }
        run.subject(o.distance_mm);
        s.line("  ", "subject at " + std::to_string(o.distance_mm) + " mm, luminance " +
                         std::to_string(int(o.light)) + ", DCC " + o.dcc + ", PD block " + o.pd + ", PD AF " +
                         (o.pd_enabled ? "on" : "off"));
        run.command(CMD_AF_MODE, {caf ? MODE_CONTINUOUS_PICTURE : MODE_AUTO},
                    caf ? "AF mode CONTINUOUS_PICTURE" : "AF mode AUTO");
        if (!caf) {
            run.stream(WARM_UP_FRAMES, false, true);
            trigger_id++;
            run.command(CMD_AF_TRIGGER, {TRIGGER_START, trigger_id},
                        "AF trigger start, id " + std::to_string(trigger_id));
        }
        run.stream(o.frames, true, true);
        if (o.move_mm != 0 && fig.focused) {
            // A later run: the subject moves once the first run has focused.
            first = fig;
            move_subject(s, run, subject, o.move_mm, 5, caf, &trigger_id);
            run.stream_until_refocused(o.frames);
        }
        for (const uint32_t mm : o.moves) {
            // Run after run: the subject moves once the lens has settled on
            // the last distance.
            move_subject(s, run, subject, mm, 5, caf, &trigger_id);
            run.stream_until_refocused(o.frames);
            tally.run(out, fig.focused, fig.frames_to_focus, fig.final_error);
        }
    }
    const bool closed = close_camera(s);
    s.client.poll();
    s.print_events();
    fig.init_error = sim_uart_output().find(INIT_ERROR, console_at) != std::string::npos;
    const bool in_range = fig.min_code >= 0 && fig.max_code <= 1023;
    // A sound module, or one whose DCC grid is erased (PD refused, contrast
    // AF takes over), must end focused; other faults only keep the lens in
    // range.
    const bool must_focus = o.pd == "ok" && o.dcc != "inverted";
    fprintf(out, "pdaf: %u commands sent, %u answered, %u unexpected\n", s.sent, s.answered, s.unexpected);
    fprintf(out, "pdaf: %s, subject %u mm, luminance %.0f, start %s, DCC %s, PD block %s, PD AF %s\n",
            caf ? "CAF" : "TAF", o.distance_mm, o.light, o.start.c_str(), o.dcc.c_str(), o.pd.c_str(),
            o.pd_enabled ? "on" : "off");
    if (fig.init_error)
        fprintf(out, "pdaf: the PD init refused the module: \"%s\"\n", INIT_ERROR);
    fprintf(out, "pdaf: PD glue %s at the end\n", fig.pd_open ? "open" : "closed");
    if (o.move_mm != 0)
        fprintf(out, "pdaf: first run: %s after %u frames, %.1f virtual ms; the later run on %u mm:\n",
                first.focused ? "focused" : "NOT focused", first.frames_to_focus, first.ms_to_focus, o.move_mm);
    if (fig.focused)
        fprintf(out, "pdaf: focused after %u frames, %.1f virtual ms\n", fig.frames_to_focus, fig.ms_to_focus);
    else
        fprintf(out, "pdaf: NOT focused within %d codes of c*\n", FOCUS_STEP);
    fprintf(out, "pdaf: final lens code %d, c* %d, |p - c*| %d, lens moves %u, codes %d..%d%s\n", fig.final_code,
            fig.c_star, fig.final_error, fig.lens_moves, fig.min_code, fig.max_code,
            in_range ? "" : " OUT OF RANGE");
    if (!o.moves.empty())
        tally.summary(out);
    return ok && closed && s.unexpected == 0 && s.answered == s.sent && in_range && (fig.focused || !must_focus) &&
           (tally.all() || !must_focus);
}
