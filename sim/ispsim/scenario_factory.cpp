#include "scenario_factory.h"

#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "../ap/algo/algo_md.h"
#include "../ap/algo/tuning_af.h"
#include "../ap/algo/tuning_block.h"
#include "algo/af/af_md.h"
#include "algo/af/af_msg.h"
#include "focus_common.h"
#include "session_core.h"
#include "sim/i2c/sensor/imx298.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/sensor_source.h"
#include "sim/scene/focus.h"
#include "sim/scene/pd_model.h"
#include "sim/scene/scene.h"

namespace {

using namespace ispsim;

// The station's extended commands.
constexpr uint32_t CMD_7CM_ENABLE = 51, CMD_7CM_PARAMS = 106, CMD_PDAF_TEST = 64, CMD_EQUIP_MMI = 66,
                   CMD_STATION_ANSWER = 102;
// The PDAF test's request for the station's parameters.
constexpr uint32_t MSG_PDAF_PARAMS = 7;
constexpr uint32_t PASSIVE_SCAN = 1, NOT_FOCUSED_LOCKED = 5;
// The phase checks' bits in the PDAF test's result mask.
constexpr int32_t PDAF_CHECK_BITS = 0x22;
constexpr uint32_t WARM_UP_FRAMES = 10;

// A kit the scenario knows: where it sits and where its calibration comes from.
struct Kit {
    const char *profile;
    uint32_t bus;
    bool eeprom;   // the module's EEPROM holds its calibration (no OTP record from the AP)
    bool pd;       // the module sends phase data with every frame
};

const Kit kKits[] = {
    {"imx298-liteon", 0, true, true},
    {"imx298-lg", 0, true, true},
    {"imx179", 1, false, false},
};

std::optional<ap_algo_md::Block> block_of(const ap_meta::Buffer &md)
{
    const auto v = md.get(ap_algo_md::kTag);
    if (!v)
        return std::nullopt;
    return ap_algo_md::Block::from_bytes(v->bytes);
}

int32_t i32(const ap_algo_md::Block &b, uint32_t off)
{
    return int32_t(b.u32(off));
}

class FactoryRun {
public:
    FactoryRun(Session &s, const Kit &kit, sim_i2c_sensor *sensor) : s_(s), kit_(kit), sensor_(sensor) {}

    bool command(uint32_t id, const std::vector<uint32_t> &words, const std::string &what)
    {
        return s_.step(ap::cmd::extend_set(CAM, id, words), what,
                       [](const ap::IspMsg &r) { return status_is(r, 0); });
    }

    // Lends the memory, acquires the kit's camera with the station's tuning
    // (and the AP's OTP record where the module has no EEPROM), starts the
    // algorithm modules and the preview use case, then the frame buffers.
    bool open(bool otp_inverted)
    {
        if (!s_.arena.open(ARENA_DA, ARENA_SIZE) || !s_.region.open(REGION_DA, REGION_SIZE) ||
            !s_.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
            fprintf(s_.out, "factory: the board refused the lent memory\n");
            return false;
        }
        const uint32_t calib = s_.arena.take(CALIB_SIZE);
        const uint32_t otp = s_.arena.take(OTP_SIZE);
        const uint32_t modes = ap::cmd::write_modes(s_.arena, {full_mode()});
        std::vector<uint8_t> tuning = ap_tuning::make_block();
        ap_tuning::put_factory_af_tuning(tuning, kit_.pd);
        std::memcpy(s_.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
        if (!kit_.eeprom) {
            for (uint32_t i = 0; i < OTP_SIZE; i++)
                s_.arena.at(otp)[i] = uint8_t(i);
            const int32_t inf = otp_inverted ? ap_tuning::kAfMacroCode : ap_tuning::kAfInfinityCode;
            const int32_t mac = otp_inverted ? ap_tuning::kAfInfinityCode : ap_tuning::kAfMacroCode;
            ap_tuning::put_af_otp_codes(s_.arena.at(otp), OTP_SIZE, inf, mac);
        }
        s_.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools",
                [](const IspMsg &r) { return status_is(r, 0); });
        std::string name;
        s_.step(ap::cmd::acquire_camera(CAM, CSI, kit_.bus, "", "", kit_.eeprom ? 0 : otp, kit_.eeprom ? 0 : OTP_SIZE,
                                        calib, modes, 1),
                std::string("camera 0 (") + kit_.profile + ") on bus " + std::to_string(kit_.bus) +
                    ", the station's AF tuning",
                [&](const IspMsg &r) { return named(r, 0x14, &name); });
        if (kit_.eeprom)
            s_.step(ap::cmd::get_otp(CAM, name, otp, OTP_SIZE), "the module's EEPROM",
                    [](const IspMsg &r) { return status_is(r, 0); });
        command(CMD_USECASE_INITIAL, {0}, "use case: single stream");
        std::array<ap::cmd::Stream, 10> streams{};
        streams[USAGE_PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
        streams[4] = {0, SENSOR_W, SENSOR_H, SENSOR_W, 5};
        streams[6] = {0, SENSOR_W, SENSOR_H, SENSOR_W, 0};
        s_.step(ap::cmd::usecase_config(CAM, 0, 0, streams, "stream"), "preview 1920x1080",
                [](const IspMsg &r) { return int32_t(r.u32(0x14)) >= 0 ? "" : "status below 0"; });
        sim_sensor_source_attach(CSI, sensor_, {SENSOR_W, SENSOR_H, RAW10, 0});
        if (kit_.pd) {
            sim_i2c_sensor *chip = sensor_;
            sim_frame_pd_stream(CSI, [chip](uint8_t *b, uint32_t n, uint32_t) {
                sim_pd_block(sim_pd_module{}, chip->focus, b, n);
            });
        }
        s_.checker.expect_stream(USAGE_PRE, {PRE_W, PRE_H, 0, PRE_W});
        for (uint32_t k = 0; k < IN_FLIGHT; k++) {
            s_.pre_bufs.push_back(s_.frames_arena.take(PRE_W * PRE_H * 3 / 2));
            s_.meta_bufs.push_back(s_.frames_arena.take(METADATA_SIZE));
        }
        return s_.unexpected == 0;
    }

    void scene(uint32_t mm)
    {
        sim_scene &sc = sim_scene_current();
        sc.subject_distance_mm = mm;
        sc.contrast = 1.0;
        sc.subject_reflectance = 1.6;
        sc.subject_share_at_1m = 0.04;
        target_ = sim_focus_code_for_distance(sensor_->focus, double(mm));
    }

    // Streams up to n frames; `done` sees each frame's block (when it has one)
    // and ends the stream by returning true. Lens codes go to the trace.
    template <typename Done>
    uint32_t stream(uint32_t n, Done done)
    {
        uint32_t count = 0;
        stream_frames(s_, n, [&](uint32_t, const ap_meta::Buffer &md) {
            count++;
            const int32_t code = lens();
            if (codes_.empty() || codes_.back() != code)
                codes_.push_back(code);
            const std::optional<ap_algo_md::Block> b = block_of(md);
            if (b)
                answer_station(*b);
            return !(b && done(*b));
        });
        return count;
    }
    void idle(uint32_t n)
    {
        stream(n, [](const ap_algo_md::Block &) { return false; });
    }

    // The test begins: its figures count from here.
    void begin(factory_figures *fig)
    {
        fig_ = fig;
        *fig_ = factory_figures{};
        fig_->target = target_;
        codes_.assign(1, lens());
        t0_ = sim_now_ns();
    }
    void end(uint32_t frames, bool ok, int32_t result)
    {
        fig_->frames = frames;
        fig_->ms = double(sim_now_ns() - t0_) / 1e6;
        fig_->final_code = lens();
        fig_->target = target_;   // a scene change during the test moved it
        fig_->ok = ok;
        fig_->result = result;
    }
    std::string trace() const
    {
        std::string t;
        for (int32_t c : codes_)
            t += (t.empty() ? "" : " ") + std::to_string(c);
        return t;
    }
    int32_t lens() const { return sensor_->focus.lens_code(); }
    int32_t target() const { return target_; }
    const std::vector<int32_t> &codes() const { return codes_; }
    std::vector<uint8_t> station_params;

private:
    // The station answers the PDAF test's request for its parameters.
    void answer_station(const ap_algo_md::Block &b)
    {
        if (station_params.empty() || b.u32(AF_MD_MSG_VALID) != 1 || b.u32(AF_MD_MSG_CMD) != MSG_PDAF_PARAMS ||
            b.u32(AF_MD_MSG_ACK) != AF_MSG_ACK_REQUEST)
            return;
        std::vector<uint32_t> words(67, 0);
        words[0] = b.u32(AF_MD_MSG_ID);
        words[1] = MSG_PDAF_PARAMS;
        words[2] = AF_MSG_ACK_ANSWER;
        std::memcpy(&words[3], station_params.data(), std::min<size_t>(station_params.size(), 256));
        command(CMD_STATION_ANSWER, words, "the station's PDAF test parameters");
    }

    Session &s_;
    const Kit &kit_;
    sim_i2c_sensor *sensor_;
    int32_t target_ = 0;
    std::vector<int32_t> codes_;
    factory_figures *fig_ = nullptr;
    uint64_t t0_ = 0;
};

void report(FILE *out, const char *test, const factory_figures &f, const std::string &result, const std::string &codes)
{
    fprintf(out, "factory %-10s %s: %s; lens %d, target %d, |p - c*| %d; %u frames, %.1f virtual ms\n", test,
            f.ok ? "OK" : "UNEXPECTED", result.c_str(), f.final_code, f.target, std::abs(f.final_code - f.target),
            f.frames, f.ms);
    fprintf(out, "factory %-10s codes: %s\n", test, codes.c_str());
}

// The 7 cm test on a chart at 70 mm: the lens sweeps 20-code steps above the
// macro end, returns to the best code and the result record comes once.
void seven_cm(FactoryRun &run, FILE *out, factory_figures *fig)
{
    run.scene(70);
    run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
    run.command(CMD_7CM_ENABLE, {1}, "7 cm test on");
    run.command(CMD_7CM_PARAMS, {1, 0, 0, 0, 0}, "7 cm test: one camera, pass marks 0");
    run.idle(3);
    run.begin(fig);
    run.command(CMD_AF_TRIGGER, {TRIGGER_START, 7}, "start, trigger id 7 (chart at 70 mm)");
    std::optional<std::vector<int32_t>> record;
    const uint32_t frames = run.stream(150, [&](const ap_algo_md::Block &b) {
        if (!record && i32(b, AF_MD_7CM_VALID) == 1) {
            record.emplace();
            for (uint32_t k = 0; k < 6; k++)
                record->push_back(i32(b, AF_MD_7CM_RESULT + 4 * k));
        }
        return record.has_value();
    });
    run.idle(3);   // the lens settles on the best code
    int steps = 0;
    const std::vector<int32_t> &c = run.codes();
    for (size_t i = 1; i < c.size(); i++)
        if (c[i] - c[i - 1] == 20)
            steps++;
    const bool ok = record && steps >= 5 && std::abs(run.lens() - run.target()) <= 20 && (*record)[2] == 1;
    run.end(frames, ok, record ? (*record)[2] : -1);
    std::string result = "no result record";
    if (record)
        result = "record {cameras " + std::to_string((*record)[0]) + ", pass " + std::to_string((*record)[1]) +
                 ", result " + std::to_string((*record)[2]) + ", top contrast " + std::to_string((*record)[3]) +
                 "}, " + std::to_string(steps) + " sweep steps";
    report(out, "7cm", *fig, result, run.trace());
    run.command(CMD_7CM_ENABLE, {0}, "7 cm test off");
}

// A triggered equipment contrast AF on a subject at 300 mm.
void equip_taf(FactoryRun &run, FILE *out, factory_figures *fig)
{
    run.scene(300);
    run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
    run.command(CMD_EQUIP_MMI, {1}, "equipment contrast AF on");
    run.idle(3);
    run.begin(fig);
    run.command(CMD_AF_TRIGGER, {TRIGGER_START, 9}, "start, trigger id 9 (subject at 300 mm)");
    uint32_t state = 0;
    const uint32_t frames = run.stream(150, [&](const ap_algo_md::Block &b) {
        const uint32_t v = b.u32(AF_MD_RESULT_VALID);
        if ((v & 0xff) == 1 && i32(b, AF_MD_TRIGGER_ID) == 9)
            state = (v >> 8) & 0xff;
        return state == FOCUSED_LOCKED || state == NOT_FOCUSED_LOCKED;
    });
    const bool ok = state == FOCUSED_LOCKED && std::abs(run.lens() - run.target()) <= 16;
    run.end(frames, ok, int32_t(state));
    report(out, "mmi-taf", *fig, std::string("AF state ") + af_state_name(state), run.trace());
}

// Continuous equipment contrast AF: still, the lens stays; a scan starts
// once the scene changes (`change` does it) and ends passive-focused.
void equip_caf(FactoryRun &run, FILE *out, factory_figures *fig, const char *test, const std::string &what,
               const std::function<void()> &change)
{
    run.begin(fig);
    change();
    bool scanned = false;
    uint32_t state = 0;
    const uint32_t frames = run.stream(150, [&](const ap_algo_md::Block &b) {
        const uint32_t v = b.u32(AF_MD_RESULT_VALID);
        if ((v & 0xff) == 1)
            state = (v >> 8) & 0xff;
        scanned = scanned || state == PASSIVE_SCAN;
        return scanned && state == PASSIVE_FOCUSED;
    });
    const bool ok = scanned && state == PASSIVE_FOCUSED && std::abs(run.lens() - run.target()) <= 16;
    run.end(frames, ok, int32_t(state));
    report(out, test, *fig, what + ", AF state " + af_state_name(state), run.trace());
}

// The PDAF test on a chart at 300 mm: contrast AF, pushes of 100 codes down
// and up, the phase checks against the contrast code with 32-code thresholds.
void pdaf_test(FactoryRun &run, FILE *out, factory_figures *fig, const std::string &dcc)
{
    run.scene(300);
    run.station_params = ap_tuning::pdaf_test_params(100, 32);
    run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
    run.begin(fig);
    run.command(CMD_PDAF_TEST, {1}, "PDAF test on");
    int32_t mask = -1;
    const uint32_t frames = run.stream(200, [&](const ap_algo_md::Block &b) {
        if (i32(b, AF_MD_PDAF_VALID) == 1)
            mask = i32(b, AF_MD_PDAF_RESULT);
        return mask >= 0;
    });
    bool pushed = false;
    const std::vector<int32_t> &c = run.codes();
    for (size_t i = 0; i + 2 < c.size(); i++)
        if (std::abs(c[i] - run.target()) <= 16 && c[i + 1] == c[i] - 100 && c[i + 2] == c[i] + 100)
            pushed = true;
    bool ok = mask >= 0 && pushed;
    if (dcc == "good")
        ok = ok && mask == 0;
    else if (dcc == "inverted")
        ok = ok && (mask & PDAF_CHECK_BITS) == PDAF_CHECK_BITS;
    run.end(frames, ok, mask);
    char text[96];
    snprintf(text, sizeof text, "DCC %s, result mask 0x%x, pushes %s", dcc.c_str(), unsigned(mask),
             pushed ? "seen" : "NOT seen");
    report(out, "pdaf", *fig, text, run.trace());
    run.command(CMD_PDAF_TEST, {0}, "PDAF test off");
}

}  // namespace

std::string factory_check_options(const factory_options &o)
{
    sim_imx298_eeprom_fields::dcc_kind k;
    if (!sim_imx298_dcc_from_name(o.dcc.c_str(), &k))
        return "--dcc needs good, erased or inverted";
    return "";
}

bool run_factory_scenario(FILE *out, const factory_options &o, factory_run_figures *figures)
{
    factory_run_figures local;
    factory_run_figures &fig = figures != nullptr ? *figures : local;
    // The kit: an imx298 on bus 0, else a module on bus 1 (the imx179).
    const Kit *kit = nullptr;
    sim_i2c_sensor *sensor = nullptr;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        if (f.sensor != nullptr && f.bus == 0 && dynamic_cast<sim_imx298 *>(f.sensor) != nullptr) {
            kit = &kKits[f.addr == SIM_IMX298_LG_ADDR ? 1 : 0];
            sensor = f.sensor;
        } else if (f.sensor != nullptr && f.bus == 1 && kit == nullptr) {
            kit = &kKits[2];
            sensor = f.sensor;
        }
    }
    if (!factory_check_options(o).empty() || sensor == nullptr || !sensor->focus.lens_code) {
        fprintf(out, "factory: needs the imx298 or imx179 kit with its lens (--sensors imx298-liteon, imx179)\n");
        return false;
    }
    sim_imx298_eeprom_fields::dcc_kind dcc{};
    (void)sim_imx298_dcc_from_name(o.dcc.c_str(), &dcc);
    // The module's faults go in before the firmware reads its EEPROM.
    if (kit->eeprom && (!sim_imx298_kit_set_dcc(dcc) || (o.otp_inverted && !sim_imx298_kit_swap_af_codes()))) {
        fprintf(out, "factory: the kit's EEPROM cannot take the fault\n");
        return false;
    }
    Session s;
    s.out = out;
    FactoryRun run(s, *kit, sensor);
    bool ok = run.open(o.otp_inverted);
    if (ok) {
        fprintf(out, "factory: kit %s, DCC %s, AF OTP %s\n", kit->profile, kit->pd ? o.dcc.c_str() : "none",
                o.otp_inverted ? "inverted" : "good");
        run.command(CMD_MOTION_SENSOR, ap_tuning::still_motion_record(), "motion sensors: held still");
        run.scene(300);
        run.idle(WARM_UP_FRAMES);
        seven_cm(run, out, &fig.seven_cm);
        const auto h0 = std::chrono::steady_clock::now();
        equip_taf(run, out, &fig.taf);
        run.command(CMD_AF_MODE, {MODE_CONTINUOUS_PICTURE}, "AF mode CONTINUOUS_PICTURE");
        run.idle(30);
        equip_caf(run, out, &fig.caf, "mmi-caf", "phone tilted and held", [&run] {
            run.command(CMD_MOTION_SENSOR, ap_tuning::held_motion_record(0, 693, 693), "motion sensors: tilted 45 degrees");
        });
        run.idle(15);   // the detector takes the still scene as its reference
        equip_caf(run, out, &fig.rescan, "mmi-rescan", "subject from 300 to 150 mm", [&run] { run.scene(150); });
        const auto h1 = std::chrono::steady_clock::now();
        const uint32_t frames = 3 + fig.taf.frames + 30 + fig.caf.frames + 15 + fig.rescan.frames;
        fig.host_us_per_frame = std::chrono::duration<double, std::micro>(h1 - h0).count() / double(frames);
        run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
        run.command(CMD_EQUIP_MMI, {0}, "equipment contrast AF off");
        ok = fig.seven_cm.ok && fig.taf.ok && fig.caf.ok && fig.rescan.ok;
        if (kit->pd) {
            pdaf_test(run, out, &fig.pdaf, o.dcc);
            ok = ok && fig.pdaf.ok;
        }
    }
    s.step(ap::cmd::release_camera(CAM), "camera 0", [](const IspMsg &) { return std::string(); });
    const bool unmap_ok = s.step(ap::cmd::unmap_buffer(REGION_DA), "the pools' region, no block out",
                                 [](const IspMsg &r) { return status_is(r, 0); });
    s.client.poll();
    s.print_events();
    fprintf(out, "factory: %u commands sent, %u answered, %u unexpected; host %.0f us per equipment-AF frame\n",
            s.sent, s.answered, s.unexpected, fig.host_us_per_frame);
    return ok && s.unexpected == 0 && s.answered == s.sent && unmap_ok;
}
