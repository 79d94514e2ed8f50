/*
 * Runs a simulated camera module through a series of autofocus tests and judges them by two
 * things: the lens codes seen after each answered frame and the result fields in that frame's
 * algorithm metadata. run_factory_scenario picks the kit from the fitted sensors, FactoryRun opens
 * the session, and the tests then follow one another on the same stream. A test calls begin,
 * streams with a callback that watches for its result, then calls end and report. Lens position,
 * scene and target codes carry over between tests, so their order matters. open must precede
 * streaming, scene must precede any use of a target, and begin must precede end.
 */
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
#include "../ap/modes_imx286dual.h"
#include "algo/af/af_md.h"
#include "algo/af/af_msg.h"
#include "focus_common.h"
#include "session_core.h"
#include "sim/i2c/sensor/imx286.h"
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
struct StationKit {
    // Goes only into the printed text. The kit itself is chosen by sensor type, address and bus.
    const char *profile;
    // Read only in the single-camera flow; open_dual uses its loop index as the bus.
    uint32_t bus;
    bool eeprom;   // the module's EEPROM holds its calibration (no OTP record from the AP)
    bool pd;       // the module sends phase data with every frame
    bool dual;     // cameras 0 and 2 on buses 0 and 1 in the dual flow
};

// run_factory_scenario picks entries by position: 0 and 1 for the imx298 by its address, 2 for a
// module on bus 1, 3 for the dual kit. Reordering or inserting rows means changing those indices
// too.
const StationKit kKits[] = {
    {"imx298-liteon", 0, true, true, false},
    {"imx298-lg", 0, true, true, false},
    {"imx179", 1, false, false, false},
    {"imx286dual", 0, true, false, true},
};
// The index, not the camera number, serves as bus, frame source, checker and buffer row. Camera 2
// is therefore index 1 everywhere in the dual flow.
constexpr uint32_t DUAL_CAMS[2] = {0, 2};
constexpr uint32_t DUAL_W = 3968, DUAL_H = 2976;

std::optional<ap_algo_md::Block> block_of(const ap_meta::Buffer &md)
{
    // A frame without the tag yields an empty optional. FactoryRun::stream still counts such a
    // frame and records its lens code, but no test gets to judge it.
    const auto v = md.get(ap_algo_md::kTag);
    if (!v)
        return std::nullopt;
    return ap_algo_md::Block::from_bytes(v->bytes);
}

int32_t i32(const ap_algo_md::Block &b, uint32_t off)
{
    return int32_t(b.u32(off));
}

// Holds the session and kit by reference and the sensors as bare pointers, so all of them must
// outlive it and none is freed here. A null second_ means there is one lens, and lens2 and target2
// then fall back to the primary's values.
class FactoryRun {
public:
    FactoryRun(Session &s, const StationKit &kit, sim_i2c_sensor *primary, sim_i2c_sensor *secondary)
        : s_(s), kit_(kit), sensor_(primary), second_(secondary)
    {
    }

    bool command(uint32_t id, const std::vector<uint32_t> &words, const std::string &what)
    {
        // The command goes to CAM in the dual kit as well. Camera 2 gets no AF command from these
        // tests; its lens is only checked against its own target afterwards.
        return s_.step(ap::cmd::extend_set(CAM, id, words), what,
                       [](const ap::IspMsg &r) { return status_is(r, 0); });
    }

    // Lends the memory, acquires the kit's camera with the station's tuning
    // (and the AP's OTP record where the module has no EEPROM), starts the
    // algorithm modules and the preview use case, then the frame buffers.
    bool open(bool otp_inverted)
    {
        if (kit_.dual)
            return open_dual();
        if (!s_.arena.open(ARENA_DA, ARENA_SIZE) || !s_.region.open(REGION_DA, REGION_SIZE) ||
            !s_.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
            fprintf(s_.out, "factory: the board refused the lent memory\n");
            return false;
        }
        // take returns the address that the commands carry, while at gives the host's view of the
        // same memory. The contents are written through at before the acquire command hands the
        // addresses over.
        const uint32_t calib = s_.arena.take(CALIB_SIZE);
        const uint32_t otp = s_.arena.take(OTP_SIZE);
        const uint32_t modes = ap::cmd::write_modes(s_.arena, {full_mode()});
        std::vector<uint8_t> tuning = ap_tuning::make_block();
        ap_tuning::put_factory_af_tuning(tuning, kit_.pd);
        // The length is capped at CALIB_SIZE so that the copy cannot run past the block taken for
        // it.
        std::memcpy(s_.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
        if (!kit_.eeprom) {
            // The ramp, in which byte 300 holds 300 - 256 = 44, has to be written first, because
            // it would otherwise overwrite the AF codes that put_af_otp_codes stores in the same
            // record.
            for (uint32_t i = 0; i < OTP_SIZE; i++)
                s_.arena.at(otp)[i] = uint8_t(i);
            // The inverted case swaps the two codes in the AP's record. An EEPROM kit gets the
            // same fault through sim_imx298_kit_swap_af_codes, before the session starts.
            const int32_t inf = otp_inverted ? ap_tuning::kAfMacroCode : ap_tuning::kAfInfinityCode;
            const int32_t mac = otp_inverted ? ap_tuning::kAfInfinityCode : ap_tuning::kAfMacroCode;
            ap_tuning::put_af_otp_codes(s_.arena.at(otp), OTP_SIZE, inf, mac);
        }
        s_.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools",
                [](const IspMsg &r) { return status_is(r, 0); });
        // Taken from the acquire answer and passed on to get_otp, so the EEPROM read cannot move
        // ahead of the acquire.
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
            // The callback captures the chip pointer rather than this, so it does not depend on
            // the FactoryRun staying alive. It reads the focus state on each call, which makes the
            // phase data follow the lens as it moves.
            sim_i2c_sensor *chip = sensor_;
            sim_frame_pd_stream(CSI, [chip](uint8_t *b, uint32_t n, uint32_t) {
                sim_pd_block(sim_pd_module{}, chip->focus, b, n);
            });
        }
        s_.checker.expect_stream(USAGE_PRE, {PRE_W, PRE_H, 0, PRE_W});
        for (uint32_t k = 0; k < IN_FLIGHT; k++) {
            // 12 bits a pixel: 1920 x 1080 x 3 / 2 = 3110400 bytes for each preview buffer.
            s_.pre_bufs.push_back(s_.frames_arena.take(PRE_W * PRE_H * 3 / 2));
            s_.meta_bufs.push_back(s_.frames_arena.take(METADATA_SIZE));
        }
        // The steps above are not checked one by one. The session's count of unexpected results
        // decides here whether the tests may start.
        return s_.unexpected == 0;
    }

    // The dual module: the primary is acquired without an OTP record and
    // reads the module's EEPROM out for the secondary's record; stream mode
    // 1 makes the two use cases the dual flow. Two preview slots a camera.
    bool open_dual()
    {
        if (!s_.arena.open(ARENA_DA, ARENA_SIZE) || !s_.region.open(REGION_DA, REGION_SIZE) ||
            !s_.frames_arena.open(FRAMES_DA, FRAMES_SIZE)) {
            fprintf(s_.out, "factory: the board refused the lent memory\n");
            return false;
        }
        const uint32_t calib = s_.arena.take(CALIB_SIZE);
        const uint32_t otp = s_.arena.take(OTP_SIZE);
        const uint32_t modes = ap::cmd::write_modes(s_.arena, ap::modes::imx286dual());
        std::vector<uint8_t> tuning = ap_tuning::make_block();
        ap_tuning::put_factory_af_tuning(tuning, false);
        std::memcpy(s_.arena.at(calib), tuning.data(), std::min<size_t>(tuning.size(), CALIB_SIZE));
        s_.step(ap::cmd::map_buffer(0xc0c0, REGION_DA, REGION_SIZE), "100 MB for the firmware's pools",
                [](const IspMsg &r) { return status_is(r, 0); });
        for (unsigned k = 0; k < 2; k++) {
            std::string name;
            s_.step(ap::cmd::acquire_camera(DUAL_CAMS[k], k, k, "", "", k == 0 ? 0 : otp, k == 0 ? 0 : OTP_SIZE,
                                            calib, modes, 1),
                    "camera " + std::to_string(DUAL_CAMS[k]) + " (imx286dual) on bus " + std::to_string(k),
                    [&](const IspMsg &r) { return named(r, 0x14, &name); });
            // Has to run between the two acquires: it fills the otp block that camera 2's acquire
            // passes as its record in the next round. Camera 0 itself is acquired with address and
            // size 0.
            if (k == 0)
                s_.step(ap::cmd::get_otp(DUAL_CAMS[0], name, otp, OTP_SIZE), "the module's EEPROM",
                        [](const IspMsg &r) { return status_is(r, 0); });
        }
        command(CMD_USECASE_INITIAL, {1}, "dual stream");
        for (unsigned k = 0; k < 2; k++) {
            std::array<ap::cmd::Stream, 10> streams{};
            streams[USAGE_PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
            s_.step(ap::cmd::usecase_config(DUAL_CAMS[k], 0, 0, streams, "dual"),
                    "camera " + std::to_string(DUAL_CAMS[k]) + " preview 1920x1080",
                    [](const IspMsg &r) { return int32_t(r.u32(0x14)) >= 0 ? "" : "status below 0"; });
            // second_ cannot be null here, since run_factory_scenario refuses a dual kit that
            // lacks its second sensor.
            sim_sensor_source_attach(k, k == 0 ? sensor_ : second_, {DUAL_W, DUAL_H, RAW10, 0});
            checkers_[k].expect_stream(USAGE_PRE, {PRE_W, PRE_H, 0, PRE_W});
            for (uint32_t slot = 0; slot < 2; slot++) {
                dual_pre_[k][slot] = s_.frames_arena.take(PRE_W * PRE_H * 3 / 2);
                dual_meta_[k][slot] = s_.frames_arena.take(METADATA_SIZE);
            }
        }
        return s_.unexpected == 0;
    }

    // One preview request per camera and frame, both answered before the
    // next; `on_frame` gets the primary's metadata (the dual flow's block).
    uint32_t stream_dual(uint32_t n, const std::function<bool(const ap_meta::Buffer &)> &on_frame)
    {
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; i++) {
            // The frame number runs on across calls, so a new test continues the sequence. Slots
            // alternate with it: frame 1 uses slot 1, frame 2 slot 0, frame 3 slot 1 again. Two
            // slots are enough because both cameras answer before the next request goes out.
            const uint32_t frame = dual_frame_++, slot = frame % 2;
            const uint32_t pre[2] = {dual_pre_[0][slot], dual_pre_[1][slot]};
            const uint32_t meta[2] = {dual_meta_[0][slot], dual_meta_[1][slot]};
            if (!s_.dual_preview_frame(DUAL_CAMS, frame, pre, meta, checkers_))
                return count;
            // Counted before the callback runs, so the frame that ends the stream is included,
            // while one that got no proper answer is not.
            count++;
            if (!on_frame(ap_meta::Buffer(s_.frames_arena.at(dual_meta_[0][slot]), METADATA_SIZE)))
                break;
        }
        return count;
    }

    void scene(uint32_t mm)
    {
        // Changes the simulator's current scene and works out the codes in focus again. Tests
        // change the distance through this method, because setting it directly would leave target_
        // and target2_ at the old subject.
        sim_scene &sc = sim_scene_current();
        sc.subject_distance_mm = mm;
        sc.contrast = 1.0;
        sc.subject_reflectance = 1.6;
        sc.subject_share_at_1m = 0.04;
        target_ = sim_focus_code_for_distance(sensor_->focus, double(mm));
        if (second_ != nullptr)
            target2_ = sim_focus_code_for_distance(second_->focus, double(mm));
    }

    // Streams up to n frames; `done` sees each frame's block (when it has one)
    // and ends the stream by returning true. Lens codes go to the trace.
    template <typename Done>
    uint32_t stream(uint32_t n, Done done)
    {
        uint32_t count = 0;
        auto frame = [&](const ap_meta::Buffer &md) {
            count++;
            const int32_t code = lens();
            // Only changes are stored: lens codes 300, 300, 320, 320 become 300, 320. The step
            // count in seven_cm and the push search in pdaf_test rely on neighbouring entries
            // being real moves. The lens is sampled once per answered frame, so two moves between
            // answers appear as one.
            if (codes_.empty() || codes_.back() != code)
                codes_.push_back(code);
            const std::optional<ap_algo_md::Block> b = block_of(md);
            // The station's reply goes out before the test looks at the block, so a pending
            // request is answered even on the frame that ends the stream.
            if (b)
                answer_station(*b);
            // The sense flips here: a test's callback returns true to stop, while the streaming
            // functions go on for as long as they get true.
            return !(b && done(*b));
        };
        if (kit_.dual)
            stream_dual(n, frame);
        else
            stream_frames(s_, n, [&](uint32_t, const ap_meta::Buffer &md) { return frame(md); });
        return count;
    }
    void idle(uint32_t n)
    {
        stream(n, [](const ap_algo_md::Block &) { return false; });
    }
    // Streams until the lens has stood still for `still` frames (at most n).
    void idle_until_still(uint32_t still, uint32_t n)
    {
        // Counts consecutive frames without a move, and any change of code starts again at 0. With
        // still = 30, a move on the 29th frame means 30 more quiet ones are needed. If the lens
        // never rests, the stream ends after n frames and the caller is not told.
        uint32_t since = 0;
        int32_t last = lens();
        stream(n, [&](const ap_algo_md::Block &) {
            since = lens() == last ? since + 1 : 0;
            last = lens();
            return since >= still;
        });
    }

    // The test begins: its figures count from here.
    void begin(factory_figures *fig)
    {
        // The pointer is kept until end writes through it, so the caller's figures must live that
        // long. The trace restarts with the present lens code as its first entry, which is a
        // starting point and not a move.
        fig_ = fig;
        *fig_ = factory_figures{};
        fig_->target = target_;
        fig_->start_code = lens();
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
    // Calls lens_code without a check. run_factory_scenario has already refused any kit whose
    // sensors do not provide it.
    int32_t lens() const { return sensor_->focus.lens_code(); }
    int32_t target() const { return target_; }
    // The secondary camera's lens and its code in focus (dual kit; else the primary's).
    int32_t lens2() const { return second_ != nullptr ? second_->focus.lens_code() : lens(); }
    int32_t target2() const { return second_ != nullptr ? target2_ : target_; }
    bool dual() const { return kit_.dual; }
    const std::vector<int32_t> &codes() const { return codes_; }
    // While this is empty the station stays silent. pdaf_test fills it before switching its test
    // on, because the request arrives during the stream.
    std::vector<uint8_t> station_params;

private:
    // The station answers the PDAF test's request for its parameters.
    void answer_station(const ap_algo_md::Block &b)
    {
        if (station_params.empty() || b.u32(AF_MD_MSG_VALID) != 1 || b.u32(AF_MD_MSG_CMD) != MSG_PDAF_PARAMS ||
            b.u32(AF_MD_MSG_ACK) != AF_MSG_ACK_REQUEST)
            return;
        // Three header words and 64 words of parameters make 67, and 64 x 4 = 256 is the limit on
        // the copy below. Shorter parameters leave zeros behind them. The header repeats the
        // request's id so that the answer can be matched to it.
        std::vector<uint32_t> words(67, 0);
        words[0] = b.u32(AF_MD_MSG_ID);
        words[1] = MSG_PDAF_PARAMS;
        words[2] = AF_MSG_ACK_ANSWER;
        std::memcpy(&words[3], station_params.data(), std::min<size_t>(station_params.size(), 256));
        command(CMD_STATION_ANSWER, words, "the station's PDAF test parameters");
    }

    Session &s_;
    const StationKit &kit_;
    sim_i2c_sensor *sensor_;
    sim_i2c_sensor *second_;
    int32_t target_ = 0, target2_ = 0;
    ap::frames::Checker checkers_[2];
    uint32_t dual_pre_[2][2] = {}, dual_meta_[2][2] = {};
    uint32_t dual_frame_ = 1;
    std::vector<int32_t> codes_;
    factory_figures *fig_ = nullptr;
    uint64_t t0_ = 0;
};

void report(FILE *out, const char *test, const factory_figures &f, const std::string &result, const std::string &codes,
            const FactoryRun *second = nullptr)
{
    fprintf(out, "factory %-10s %s: %s; lens %d, target %d, |p - c*| %d; %u frames, %.1f virtual ms\n", test,
            f.ok ? "OK" : "UNEXPECTED", result.c_str(), f.final_code, f.target, std::abs(f.final_code - f.target),
            f.frames, f.ms);
    if (second != nullptr && second->dual())
        fprintf(out, "factory %-10s secondary: lens %d, target %d, |p - c*| %d\n", test, second->lens2(),
                second->target2(), std::abs(second->lens2() - second->target2()));
    fprintf(out, "factory %-10s codes: %s\n", test, codes.c_str());
}

// Both cameras of a dual kit within `tolerance` of their own codes in focus.
bool secondary_near(const FactoryRun &run, int32_t tolerance)
{
    // On a single-camera kit both values are the primary's, so this merely repeats the primary's
    // own check and cannot fail a test that passed it.
    return std::abs(run.lens2() - run.target2()) <= tolerance;
}

// The 7 cm test on a chart at 70 mm: the lens sweeps 20-code steps around the
// macro end (at least three of them), returns to the best code and the
// result record comes once.
void seven_cm(FactoryRun &run, FILE *out, factory_figures *fig)
{
    run.scene(70);
    run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
    run.command(CMD_7CM_ENABLE, {1}, "7 cm test on");
    const uint32_t cameras = run.dual() ? 2 : 1;
    run.command(CMD_7CM_PARAMS, {cameras, 0, 0, 0, 0},
                "7 cm test: " + std::to_string(cameras) + " camera(s), pass marks 0");
    run.idle(3);
    run.begin(fig);
    run.command(CMD_AF_TRIGGER, {TRIGGER_START, 7}, "start, trigger id 7 (chart at 70 mm)");
    std::optional<std::vector<int32_t>> record;
    const uint32_t frames = run.stream(150, [&](const ap_algo_md::Block &b) {
        // Only the first valid record is kept. Word 2 is the result the verdict uses and word 3
        // the top contrast in the printout.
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
    // Counts upward moves of exactly 20 codes: 500, 520, 540, 560 gives three. The jump back to
    // the best code, or any move of another size, does not count.
    for (size_t i = 1; i < c.size(); i++)
        if (c[i] - c[i - 1] == 20)
            steps++;
    // Testing record first keeps the later dereference valid when the stream ran out without a
    // result. The lens may end up to one sweep step, 20 codes, from the target.
    const bool ok = record && steps >= 3 && std::abs(run.lens() - run.target()) <= 20 && (*record)[2] == 1 &&
                    secondary_near(run, 20);
    run.end(frames, ok, record ? (*record)[2] : -1);
    std::string result = "no result record";
    if (record)
        result = "record {cameras " + std::to_string((*record)[0]) + ", pass " + std::to_string((*record)[1]) +
                 ", result " + std::to_string((*record)[2]) + ", top contrast " + std::to_string((*record)[3]) +
                 "}, " + std::to_string(steps) + " sweep steps";
    report(out, "7cm", *fig, result, run.trace(), &run);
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
        // The low byte marks the result as valid and the next byte is the AF state: 0x0501 is a
        // valid result with state 5, NOT_FOCUSED_LOCKED.
        const uint32_t v = b.u32(AF_MD_RESULT_VALID);
        // Matching the trigger id keeps a locked state left by an earlier trigger from ending this
        // test on its first frame.
        if ((v & 0xff) == 1 && i32(b, AF_MD_TRIGGER_ID) == 9)
            state = (v >> 8) & 0xff;
        return state == FOCUSED_LOCKED || state == NOT_FOCUSED_LOCKED;
    });
    const bool ok = state == FOCUSED_LOCKED && std::abs(run.lens() - run.target()) <= 16 && secondary_near(run, 16);
    run.end(frames, ok, int32_t(state));
    report(out, "mmi-taf", *fig, std::string("AF state ") + af_state_name(state), run.trace(), &run);
}

// Continuous equipment contrast AF: still, the lens stays; a scan starts
// once the scene changes (`change` does it) and ends passive-focused.
void equip_caf(FactoryRun &run, FILE *out, factory_figures *fig, const char *test, const std::string &what,
               const std::function<void()> &change)
{
    // begin comes before the change so that the virtual time includes it. When the change moves
    // the subject, end picks up the new target.
    run.begin(fig);
    change();
    bool scanned = false;
    uint32_t state = 0;
    const uint32_t frames = run.stream(150, [&](const ap_algo_md::Block &b) {
        const uint32_t v = b.u32(AF_MD_RESULT_VALID);
        if ((v & 0xff) == 1)
            state = (v >> 8) & 0xff;
        // The lens may already be passive-focused from an earlier run, so that state counts only
        // once a scan has been seen. Since one frame carries one state, success takes at least two
        // frames.
        scanned = scanned || state == PASSIVE_SCAN;
        return scanned && state == PASSIVE_FOCUSED;
    });
    const bool ok =
        scanned && state == PASSIVE_FOCUSED && std::abs(run.lens() - run.target()) <= 16 && secondary_near(run, 16);
    run.end(frames, ok, int32_t(state));
    report(out, test, *fig, what + ", AF state " + af_state_name(state), run.trace(), &run);
}

// The PDAF test on a chart at 300 mm: contrast AF, pushes of 100 codes down
// and up, the phase checks against the contrast code with 32-code thresholds.
// With the AF OTP codes inverted (infinity above macro) every push code lies
// below the infinity code and is raised to it: both pushes land on that code,
// one move up from the contrast code, where the lens stays.
void pdaf_test(FactoryRun &run, FILE *out, factory_figures *fig, const std::string &dcc, bool otp_inverted)
{
    run.scene(300);
    run.station_params = ap_tuning::pdaf_test_params(100, 32);
    run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
    run.begin(fig);
    run.command(CMD_PDAF_TEST, {1}, "PDAF test on");
    // -1 stands for no result yet. It cannot be 0, because a mask of 0 is a real result and the
    // one a good calibration must give.
    int32_t mask = -1;
    const uint32_t frames = run.stream(200, [&](const ap_algo_md::Block &b) {
        if (i32(b, AF_MD_PDAF_VALID) == 1)
            mask = i32(b, AF_MD_PDAF_RESULT);
        return mask >= 0;
    });
    bool pushed = false;
    const std::vector<int32_t> &c = run.codes();
    // Looks for a code near the target followed by both pushes, each measured from that code: 400,
    // 300, 500 fits, being 400 - 100 and then 400 + 100. The second move therefore spans 200
    // codes.
    for (size_t i = 0; i + 1 < c.size(); i++) {
        if (std::abs(c[i] - run.target()) > 16)
            continue;
        // Here the jump must be the last move in the trace and longer than 100 codes: ending on
        // 300, 450 counts, ending on 300, 390 does not.
        if (otp_inverted)
            pushed = pushed || (i + 2 == c.size() && c[i + 1] > c[i] + 100);
        else
            pushed = pushed || (i + 2 < c.size() && c[i + 1] == c[i] - 100 && c[i + 2] == c[i] + 100);
    }
    bool ok = mask >= 0 && pushed;
    // A good calibration needs a mask of exactly 0. An inverted one needs both bits of 0x22,
    // whatever else is set, so 0x23 passes and 0x20 fails. With an erased one the mask is not
    // judged, only that a result came and the pushes were seen.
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
    // Parsed just to learn whether the name is known; run_factory_scenario converts it again for
    // the value.
    sim_imx298_eeprom_fields::dcc_kind k;
    if (!sim_imx298_dcc_from_name(o.dcc.c_str(), &k))
        return "--dcc needs good, erased or inverted";
    if (o.start != "near" && o.start != "far")
        return "the start needs near or far";
    return "";
}

bool run_factory_scenario(FILE *out, const factory_options &o, factory_run_figures *figures)
{
    // Lets the tests write their figures unconditionally when the caller passes no structure.
    factory_run_figures local;
    factory_run_figures &fig = figures != nullptr ? *figures : local;
    // The kit: an imx298 on bus 0, else a module on bus 1 (the imx179).
    const StationKit *kit = nullptr;
    sim_i2c_sensor *sensor = nullptr, *second = nullptr;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        if (f.sensor != nullptr && dynamic_cast<sim_imx286 *>(f.sensor) != nullptr) {
            kit = &kKits[3];
            (f.bus == 0 ? sensor : second) = f.sensor;
        } else if (f.sensor != nullptr && f.bus == 0 && dynamic_cast<sim_imx298 *>(f.sensor) != nullptr) {
            kit = &kKits[f.addr == SIM_IMX298_LG_ADDR ? 1 : 0];
            sensor = f.sensor;
        } else if (f.sensor != nullptr && f.bus == 1 && kit == nullptr) {
            // Taken only while no kit has been chosen, so a module on bus 1 does not displace an
            // imx298 found earlier. An imx298 found later does replace this choice.
            kit = &kKits[2];
            sensor = f.sensor;
        }
    }
    // The order of these checks matters: kit is dereferenced only after sensor is known to be set,
    // and the loop above sets sensor only together with kit.
    if (!factory_check_options(o).empty() || sensor == nullptr || !sensor->focus.lens_code ||
        (kit->dual && (second == nullptr || !second->focus.lens_code))) {
        fprintf(out, "factory: needs the imx298, imx179 or imx286dual kit with its lenses\n");
        return false;
    }
    sim_imx298_eeprom_fields::dcc_kind dcc{};
    (void)sim_imx298_dcc_from_name(o.dcc.c_str(), &dcc);
    // The module's faults go in before the firmware reads its EEPROM.
    if (kit->pd && (!sim_imx298_kit_set_dcc(dcc) || (o.otp_inverted && !sim_imx298_kit_swap_af_codes()))) {
        fprintf(out, "factory: the kit's EEPROM cannot take the fault\n");
        return false;
    }
    Session s;
    s.out = out;
    if (kit->dual && o.otp_inverted) {
        fprintf(out, "factory: the dual kit takes no AF OTP fault\n");
        return false;
    }
    FactoryRun run(s, *kit, sensor, second);
    bool ok = run.open(o.otp_inverted);
    if (ok) {
        fprintf(out, "factory: kit %s, DCC %s, AF OTP %s\n", kit->profile, kit->pd ? o.dcc.c_str() : "none",
                o.otp_inverted ? "inverted" : "good");
        run.command(CMD_MOTION_SENSOR, ap_tuning::still_motion_record(), "motion sensors: held still");
        run.scene(300);
        run.idle(WARM_UP_FRAMES);
        // The 7 cm test leaves the lens near the macro end. Running it first makes the equipment
        // AF start from there, and running it last leaves the lens at the far side for them.
        if (o.start == "near")
            seven_cm(run, out, &fig.seven_cm);
        const auto h0 = std::chrono::steady_clock::now();
        uint32_t frames = 0;
        auto taf = [&] {
            equip_taf(run, out, &fig.taf);
            // The 3 matches the idle frames equip_taf streams before begin, which its own figures
            // leave out. The two must change together.
            frames += 3 + fig.taf.frames;
        };
        auto caf = [&] {
            // Sent again even though equip_taf does so too, because with caf_first this run comes
            // before it.
            run.command(CMD_EQUIP_MMI, {1}, "equipment contrast AF on");
            run.command(CMD_AF_MODE, {MODE_CONTINUOUS_PICTURE}, "AF mode CONTINUOUS_PICTURE");
            run.scene(300);
            // Entering continuous mode may start a run of its own (the dual
            // detector's first samples); the phone moves once all is still.
            run.idle_until_still(30, 150);
            equip_caf(run, out, &fig.caf, "mmi-caf", "phone tilted and held", [&run] {
                run.command(CMD_MOTION_SENSOR, ap_tuning::held_motion_record(0, 693, 693),
                            "motion sensors: tilted 45 degrees");
            });
            run.idle(15);   // the detector takes the still scene as its reference
            equip_caf(run, out, &fig.rescan, "mmi-rescan", "subject from 300 to 150 mm", [&run] { run.scene(150); });
            // Puts the phone back at rest for whichever test follows, since the tilt set above
            // would otherwise stay in force.
            run.command(CMD_MOTION_SENSOR, ap_tuning::still_motion_record(), "motion sensors: held still");
            frames += fig.caf.frames + 15 + fig.rescan.frames;
        };
        if (o.caf_first) {
            caf();
            taf();
        } else {
            taf();
            caf();
        }
        const auto h1 = std::chrono::steady_clock::now();
        fig.host_us_per_frame = std::chrono::duration<double, std::micro>(h1 - h0).count() / double(frames);
        run.command(CMD_AF_MODE, {MODE_AUTO}, "AF mode AUTO");
        run.command(CMD_EQUIP_MMI, {0}, "equipment contrast AF off");
        if (o.start != "near")
            seven_cm(run, out, &fig.seven_cm);
        ok = fig.seven_cm.ok && fig.taf.ok && fig.caf.ok && fig.rescan.ok;
        if (kit->pd) {
            pdaf_test(run, out, &fig.pdaf, o.dcc, o.otp_inverted);
            ok = ok && fig.pdaf.ok;
        }
    }
    if (kit->dual)
        s.step(ap::cmd::release_camera(DUAL_CAMS[1]), "camera 2", [](const IspMsg &) { return std::string(); });
    s.step(ap::cmd::release_camera(CAM), "camera 0", [](const IspMsg &) { return std::string(); });
    // Unmapped after the cameras are released, as the pools live in this region. The outcome is
    // kept because it counts towards the verdict.
    const bool unmap_ok = s.step(ap::cmd::unmap_buffer(REGION_DA), "the pools' region, no block out",
                                 [](const IspMsg &r) { return status_is(r, 0); });
    s.client.poll();
    s.print_events();
    fprintf(out, "factory: %u commands sent, %u answered, %u unexpected; host %.0f us per equipment-AF frame\n",
            s.sent, s.answered, s.unexpected, fig.host_us_per_frame);
    // Comparing answered with sent also fails the run when a command got no answer at all.
    return ok && s.unexpected == 0 && s.answered == s.sent && unmap_ok;
}
