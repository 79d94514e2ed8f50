// Factory AF tests on a streaming camera with the algorithm modules running:
// the station's commands reach the AF adapter as extended commands, the
// single-camera core runs its factory-test (MMI) paths on the board's focus
// world, and the lens the actuator holds and the per-frame AF metadata tell
// what the test did.
//
// The 7 cm test sweeps the lens in 20-code steps over a window above the
// module's macro code, keeps the code of the best contrast and reports a
// result record once in the metadata; the station's contrast AF (equipment
// MMI) runs a triggered search that must end near the subject's peak.
#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "algo/af/af_adapter.h"
#include "algo/af/af_md.h"
#include "algo/af/af_msg.h"
#include "algo/af/vcm_info.h"
#define KRX_PRINT_NO_LIBC_NAMES
#include "algo/pd/pdaf_glue_int.h"
#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_af.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/stream_fixture.h"
#include "sim/core/memory.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/imx298.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/sensor_source.h"
#include "sim/isp/frame_timing.h"
#include "sim/scene/focus.h"
#include "sim/scene/pd_model.h"
#include "sim/scene/scene.h"

namespace {

class FactoryAf : public StreamBoot {
protected:
    FactoryAf() { algorithms = true; }

    // The kit (on receiver B): board profile, its bus, the name the firmware
    // gives its module, and the actuator's address and direction.
    const char *kit_ = "imx179";
    uint32_t bus_ = SENSOR_BUS;
    const char *module_ = "IMX179_4L_PIM";
    bool pd_ = false;   // the module sends phase data with every frame
    // The kit module's phase calibration, when a test puts a fault into it.
    std::optional<sim_imx298_eeprom_fields::dcc_kind> dcc_fault_;
    bool otp_inverted_ = false;   // the kit module's AF codes swapped in its EEPROM

    // The stream fixture's session on the kit, with the factory tuning in the block.
    void SetUp() override
    {
        CmdBoot::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sim_sensor_profile_fit(kit_));
        if (dcc_fault_) {
            ASSERT_TRUE(sim_imx298_kit_set_dcc(*dcc_fault_));
        }
        if (otp_inverted_) {
            ASSERT_TRUE(sim_imx298_kit_swap_af_codes());
        }
        frames_ = static_cast<uint8_t *>(sim_mem_add(FRAMES, FRAMES_SIZE, "ap-frames"));
        ASSERT_NE(nullptr, frames_);
        ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
        ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
        std::vector<uint8_t> tuning = ap_tuning::make_block();
        ap_tuning::put_factory_af_tuning(tuning, pd_);
        memcpy(ap(CALIB), tuning.data(), tuning.size());
        const uint32_t modes = write_modes();
        memcpy(ap(MODES) + 36, &min_vblank_us, 4);
        // A module with an EEPROM of its own is acquired without a record:
        // the firmware reads the module's when the record is asked for.
        ap::IspMsg a = ask(ap::cmd::acquire_camera(0, 1, bus_, "", "", pd_ ? 0 : OTP, pd_ ? 0 : OTP_SIZE, CALIB,
                                                   MODES, modes));
        ASSERT_EQ(module_, a.str(0x14, 32));
        if (pd_) {
            ASSERT_EQ(0, s32(ask(ap::cmd::get_otp(0, module_, OTP, OTP_SIZE)), 0x3c));
        }
        ASSERT_EQ(0, s32(ext_set(0, 100, 0), 0x18));
        std::array<ap::cmd::Stream, 10> streams{};
        streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
        streams[CAP] = {0, 3264, 2448, 3264, 5};
        streams[ZSL] = {0, 3264, 2448, 3264, 0};
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "stream")), 0x14));
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
            if (f.sensor != nullptr && f.bus == bus_)
                sensor = f.sensor;
        ASSERT_NE(nullptr, sensor);
        ASSERT_TRUE(sensor->streaming());
        ASSERT_TRUE(bool(sensor->focus.lens_code));
        sim_sensor_source_attach(1, sensor, {3264, 2448, 0x2b, 0});
        if (pd_) {
            sim_i2c_sensor *chip = sensor;
            sim_frame_pd_stream(1, [chip](uint8_t *b, uint32_t n, uint32_t) {
                sim_pd_block(sim_pd_module{}, chip->focus, b, n);
            });
        }
        checker.expect_stream(PRE, {PRE_W, PRE_H, 0, PRE_W});
        sim_scene_current().luminance = 200.0;
    }

    ap::IspMsg ext(uint32_t cmd, const std::vector<uint32_t> &words) { return ask(ap::cmd::extend_set(0, cmd, words)); }

    struct Frame {
        int32_t lens;                          // the actuator's code after the answer
        std::optional<ap_algo_md::Block> md;   // the algorithm metadata of the answer
    };

    // Streams n preview requests one after the other.
    std::vector<Frame> stream(uint32_t n)
    {
        std::vector<Frame> out;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t f = next_frame_++;
            const uint32_t slot = f % SLOTS;
            ap::IspMsg r;
            EXPECT_TRUE(answered(send_preview(f, slot), &r)) << "frame " << f;
            Frame fr{sensor->focus.lens_code(), std::nullopt};
            ap_meta::Buffer meta(ap_frames(meta_buf(slot)), 614400);
            if (auto v = meta.get(ap_algo_md::kTag))
                fr.md = ap_algo_md::Block::from_bytes(v->bytes);
            // The station answers the PDAF test's request for its parameters.
            if (fr.md && !pdaf_params_.empty() && fr.md->u32(AF_MD_MSG_VALID) == 1 &&
                fr.md->u32(AF_MD_MSG_CMD) == 7 && fr.md->u32(AF_MD_MSG_ACK) == AF_MSG_ACK_REQUEST) {
                std::vector<uint32_t> words(67, 0);
                words[0] = fr.md->u32(AF_MD_MSG_ID);
                words[1] = 7;
                words[2] = AF_MSG_ACK_ANSWER;
                memcpy(&words[3], pdaf_params_.data(), std::min<size_t>(pdaf_params_.size(), 256));
                ext(102, words);
                pdaf_requests_++;
            }
            out.push_back(std::move(fr));
        }
        return out;
    }

    int32_t code_at(double mm) const { return sim_focus_code_for_distance(sensor->focus, mm); }

    uint32_t next_frame_ = 1;
    std::vector<uint8_t> pdaf_params_;   // the station's PDAF test parameters (208 bytes)
    uint32_t pdaf_requests_ = 0;
    int pdaf_result_frame_ = -1;  // frame of the last PDAF test's result
    // The 7 cm test on a chart at 70 mm, checked.
    void seven_cm_run();
    // The station's contrast AF on a subject at 300 mm, checked.
    void equipment_taf_run();
    // The PDAF factory test on a chart at 300 mm (contrast AF, two pushes),
    // checked up to its result; returns the result mask (-1: none).
    int32_t pdaf_test_run();
};

// The same station on the imx298 kit (bus 0, forward actuator at 0x72),
// whose EEPROM holds the codes of its optics (200 at 5 m, 600 at 10 cm).
class FactoryAf298 : public FactoryAf {
protected:
    FactoryAf298()
    {
        kit_ = "imx298-liteon";
        bus_ = 0;
        module_ = "IMX298_LITEON";
        pd_ = true;
    }
};

// The imx298 kit whose EEPROM holds the phase calibration with the slope's
// sign inverted.
class FactoryAf298InvertedDcc : public FactoryAf298 {
protected:
    FactoryAf298InvertedDcc() { dcc_fault_ = sim_imx298_eeprom_fields::dcc_kind::inverted; }
};

// The imx298 kit whose EEPROM holds its AF codes swapped.
class FactoryAf298InvertedOtp : public FactoryAf298 {
protected:
    FactoryAf298InvertedOtp() { otp_inverted_ = true; }
};

int32_t md_i32(const ap_algo_md::Block &b, uint32_t off)
{
    return int32_t(b.u32(off));
}

}  // namespace

// The 7 cm test on a chart at 70 mm: the lens sweeps upwards in 20-code
// steps, returns to the best code (within one step of the chart's) and the
// result record reaches the metadata once, with the top contrast.
void FactoryAf::seven_cm_run()
{
    sim_scene &s = sim_scene_current();
    s.subject_distance_mm = 70;
    s.contrast = 1.0;
    const int32_t chart = code_at(70.0);
    stream(10);   // AE settles a little, the AF core is up
    ext(16, {1});                  // AUTO
    ext(51, {1});                  // 7 cm test on
    ext(106, {1, 0, 0, 0, 0});     // one camera, pass marks 0
    stream(3);
    ext(18, {1, 7});               // start, trigger id 7
    std::vector<Frame> run = stream(150);

    std::vector<int32_t> lens;
    int record = -1;
    for (size_t i = 0; i < run.size(); i++) {
        if (lens.empty() || lens.back() != run[i].lens)
            lens.push_back(run[i].lens);
        if (run[i].md && md_i32(*run[i].md, AF_MD_7CM_VALID) == 1 && record < 0)
            record = int(i);
    }
    std::string trace;
    for (int32_t c : lens)
        trace += std::to_string(c) + " ";
    SCOPED_TRACE("chart code " + std::to_string(chart) + ", lens: " + trace);

    // A sweep of at least five codes 20 apart, rising.
    int steps = 0;
    for (size_t i = 1; i < lens.size(); i++)
        if (lens[i] - lens[i - 1] == 20)
            steps++;
    EXPECT_GE(steps, 5);
    // The lens ends within one sweep step of the chart.
    EXPECT_NEAR(run.back().lens, chart, 20);
    ASSERT_GE(record, 0) << "no 7 cm result record";
    const ap_algo_md::Block &b = *run[size_t(record)].md;
    EXPECT_EQ(1, md_i32(b, AF_MD_7CM_RESULT));        // one camera
    EXPECT_EQ(2, md_i32(b, AF_MD_7CM_RESULT + 4));    // near pass
    EXPECT_GT(md_i32(b, AF_MD_7CM_RESULT + 12), 0);   // top contrast
    EXPECT_EQ(1, md_i32(b, AF_MD_7CM_RESULT + 8));    // above the pass mark 0
    // Reported once.
    for (size_t i = size_t(record) + 1; i < run.size(); i++) {
        if (run[i].md) {
            EXPECT_EQ(0, md_i32(*run[i].md, AF_MD_7CM_VALID)) << "frame " << i;
        }
    }
    EXPECT_TRUE(checker.faults().empty());
}

TEST_F(FactoryAf, SevenCmSweepEndsAtTheChartAndReportsItsRecord)
{
    seven_cm_run();
}

// On the imx298 kit the sweep starts 80 codes below the EEPROM's macro code.
TEST_F(FactoryAf298, SevenCmSweepEndsAtTheChartAndReportsItsRecord)
{
    seven_cm_run();
}

// The station's contrast AF (equipment MMI): a triggered search on a subject
// at 300 mm ends with the lens within one 16-code step of the peak.
void FactoryAf::equipment_taf_run()
{
    sim_scene &s = sim_scene_current();
    s.subject_distance_mm = 300;
    s.contrast = 1.0;
    const int32_t peak = code_at(300.0);
    stream(10);
    ext(16, {1});     // AUTO
    ext(66, {1});     // equipment MMI on
    stream(3);
    ext(18, {1, 9});
    std::vector<Frame> run = stream(150);
    std::string trace;
    int32_t last = -1;
    for (const Frame &f : run)
        if (f.lens != last)
            trace += std::to_string(last = f.lens) + " ";
    SCOPED_TRACE("peak code " + std::to_string(peak) + ", lens: " + trace);
    EXPECT_NEAR(run.back().lens, peak, 16);
    // The search moved the lens.
    EXPECT_GT(trace.size(), 8u);
    // The last result the metadata reported: focused and locked (Android
    // state 4) for trigger 9; the metadata's lens code is the actuator's.
    int32_t state = -1, trigger = -1;
    for (const Frame &f : run)
        if (f.md && (f.md->u32(AF_MD_RESULT_VALID) & 0xff) == 1) {
            state = int32_t((f.md->u32(AF_MD_RESULT_VALID) >> 8) & 0xff);
            trigger = md_i32(*f.md, AF_MD_TRIGGER_ID);
        }
    EXPECT_EQ(4, state);
    EXPECT_EQ(9, trigger);
    ASSERT_TRUE(run.back().md.has_value());
    EXPECT_EQ(run.back().lens, md_i32(*run.back().md, AF_MD_LENS_CODE));
    EXPECT_TRUE(checker.faults().empty());
}

TEST_F(FactoryAf, EquipmentContrastAfEndsAtThePeak)
{
    equipment_taf_run();
}

// A module whose EEPROM holds its AF codes the wrong way round (macro at the
// infinity code's place): the codes are refused, and the search still ends
// at the peak.
TEST_F(FactoryAf298InvertedOtp, EquipmentContrastAfEndsAtThePeak)
{
    equipment_taf_run();
}

// The PDAF factory test on the imx298 kit: contrast AF on a chart at 300 mm,
// then the lens pushed 100 codes below and above the contrast result, where
// the core's phase detection must point back at it (32-code thresholds); the
// result mask reaches the metadata once the test ends.
int32_t FactoryAf::pdaf_test_run()
{
    sim_scene &s = sim_scene_current();
    s.subject_distance_mm = 300;
    s.contrast = 1.0;
    const int32_t peak = code_at(300.0);
    // Pushes of 100 codes, 32-code thresholds.
    pdaf_params_ = ap_tuning::pdaf_test_params(100, 32);
    stream(10);
    ext(16, {1});    // AUTO
    ext(64, {1});    // PDAF test on
    std::vector<Frame> run = stream(200);
    std::string trace;
    int32_t last = -1;
    int result = -1;
    int32_t mask = -1;
    for (size_t i = 0; i < run.size(); i++) {
        if (run[i].lens != last)
            trace += std::to_string(last = run[i].lens) + " ";
        if (result < 0 && run[i].md && md_i32(*run[i].md, AF_MD_PDAF_VALID) == 1) {
            result = int(i);
            mask = md_i32(*run[i].md, AF_MD_PDAF_RESULT);
        }
    }
    SCOPED_TRACE("peak " + std::to_string(peak) + ", lens: " + trace);
    EXPECT_EQ(1u, pdaf_requests_);
    // The contrast AF ends at the peak; the lens then goes to both pushes.
    std::vector<int32_t> codes;
    for (const Frame &f : run)
        if (codes.empty() || codes.back() != f.lens)
            codes.push_back(f.lens);
    bool pushed = false;
    for (size_t i = 0; i + 2 < codes.size(); i++)
        if (std::abs(codes[i] - peak) <= 16 && codes[i + 1] == codes[i] - 100 && codes[i + 2] == codes[i] + 100)
            pushed = true;
    EXPECT_TRUE(pushed);
    EXPECT_GE(result, 0) << "no PDAF result";
    EXPECT_TRUE(checker.faults().empty());
    pdaf_result_frame_ = result;
    return mask;
}

TEST_F(FactoryAf298, PdafTestPointsBackAtTheContrastResult)
{
    // The module's OTP codes were read (bit 0) and both phase checks pass
    // (bits 1 and 5): the PD glue reads the board's phase differences.
    EXPECT_EQ(0, pdaf_test_run());
}

// The station runs the test a second time in the same session: enable off,
// then on again; the new controller asks again, and its result is reported
// once its own run is over (the metadata kept the first result valid on every
// later frame, so the second run seemed to end at once).
TEST_F(FactoryAf298, PdafTestRunsAgainInTheSameSession)
{
    EXPECT_EQ(0, pdaf_test_run());
    const int first = pdaf_result_frame_;
    EXPECT_GT(first, 20) << "contrast AF and two pushes come first";
    ext(64, {0});
    stream(5);
    pdaf_requests_ = 0;
    EXPECT_EQ(0, pdaf_test_run());
    EXPECT_GT(pdaf_result_frame_, 20) << "a result of the second run, not the first one's";
}

// The same test on a module whose EEPROM holds its phase calibration with
// the slope's sign inverted: the phase detection misses the contrast result
// by far more than 32 codes after both pushes, and the mask says so.
TEST_F(FactoryAf298InvertedDcc, PdafTestSetsItsCheckBits)
{
    const int32_t mask = pdaf_test_run();
    EXPECT_EQ(0x22, mask & 0x23) << mask;
}

// The imx298 module's phase-detection calibration as the EEPROM carries it:
// 192 big-endian slopes at 0x3481; an 8 x 6 grid leaves the 16 x 12 part
// blank (0xFFFF from slope 48 on), an erased module has none.
TEST(FactoryKit, Imx298EepromCarriesThePhaseCalibrationGrid)
{
    using kind = sim_imx298_eeprom_fields::dcc_kind;
    auto slope = [](const std::vector<uint8_t> &img, unsigned i) { return img[0x3481 + 2 * i] << 8 | img[0x3482 + 2 * i]; };
    struct Case {
        kind k;
        int first, at47, at48, at191;
    };
    const Case cases[] = {{kind::grid16x12, 0x4000, 0x4000, 0x4000, 0x4000},
                          {kind::grid8x6, 0x4000, 0x4000, 0xFFFF, 0xFFFF},
                          {kind::erased, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                          {kind::inverted, 0xC000, 0xC000, 0xC000, 0xC000}};
    for (const Case &c : cases) {
        sim_imx298_eeprom_fields f;
        f.dcc = c.k;
        const std::vector<uint8_t> img = sim_imx298_eeprom_image(f);
        EXPECT_EQ(c.first, slope(img, 0));
        EXPECT_EQ(c.at47, slope(img, 47));
        EXPECT_EQ(c.at48, slope(img, 48));
        EXPECT_EQ(c.at191, slope(img, 191));
        // The checksum covers the calibration.
        uint32_t sum = 0;
        for (unsigned i = 0; i < 0x3923; i++)
            sum += img[i];
        EXPECT_EQ(uint8_t(sum % 255), img[0x3923]);
    }
    // The seeded image is the default and keeps its pattern.
    const std::vector<uint8_t> seeded = sim_imx298_eeprom_image(sim_imx298_eeprom_fields{});
    EXPECT_EQ(uint8_t(7 + 0x3481 * 3), seeded[0x3481]);
}

// The kit's DCC fault: the fitted module EEPROM is rewritten as the fault
// lays it out, its checksum still good, the rest of the image untouched; the
// fault can be taken back, and without an imx298 kit nothing is changed.
TEST(FactoryKit, Imx298KitDccFaultRewritesTheFittedEeprom)
{
    using kind = sim_imx298_eeprom_fields::dcc_kind;
    struct Case {
        const char *profile, *name;
        uint16_t eeprom;
        int first, last;
    };
    const Case cases[] = {{"imx298-liteon", "erased", SIM_IMX298_EEPROM_LITEON, 0xFFFF, 0xFFFF},
                          {"imx298-lg", "inverted", SIM_IMX298_EEPROM_LG, 0xC000, 0xC000},
                          {"imx298-liteon", "good", SIM_IMX298_EEPROM_LITEON, 0x4000, 0x4000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.name);
        ASSERT_TRUE(sim_sensor_profile_fit(c.profile));
        sim_i2c_memory *mem = nullptr;
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
            if (f.bus == 0 && f.addr == c.eeprom)
                mem = dynamic_cast<sim_i2c_memory *>(f.target);
        ASSERT_NE(nullptr, mem);
        const std::vector<uint8_t> before = mem->bytes();
        kind k{};
        ASSERT_TRUE(sim_imx298_dcc_from_name(c.name, &k));
        ASSERT_TRUE(sim_imx298_kit_set_dcc(k));
        EXPECT_EQ(c.first, mem->get16(0x3481));
        EXPECT_EQ(c.last, mem->get16(0x3481 + 2 * 191));
        uint32_t sum = 0;
        for (unsigned i = 0; i < 0x3923; i++)
            sum += mem->get8(i);
        EXPECT_EQ(uint8_t(sum % 255), mem->get8(0x3923));
        // Only the calibration and the checksum changed.
        for (unsigned i = 0; i < before.size(); i++)
            if (i < 0x3481 || (i >= 0x3481 + 384 && i != 0x3923)) {
                ASSERT_EQ(before[i], mem->bytes()[i]) << "byte " << i;
            }
        // Back to the good grid: the image the kit was fitted with.
        ASSERT_TRUE(sim_imx298_kit_set_dcc(kind::grid16x12));
        EXPECT_TRUE(before == mem->bytes());
    }
    kind k{};
    EXPECT_FALSE(sim_imx298_dcc_from_name("upside-down", &k));
    ASSERT_TRUE(sim_sensor_profile_fit("imx179"));
    EXPECT_FALSE(sim_imx298_kit_set_dcc(kind::erased));
}

// The module's phase-data block as the firmware's parser reads it: a valid
// header, and in every window the lens's defocus from the subject's code
// (1/16-pixel units, one per code at the kit's slope) with a confidence above
// the OK line, clamped at the 10-bit range; in the dark the confidence drops.
TEST(FactoryKit, PhaseDataBlockDecodesToTheLensDefocus)
{
    sim_focus_optics o;
    o.points = {{5000, 200}, {100, 600}};
    int32_t lens = 0;
    o.lens_code = [&lens] { return lens; };
    sim_scene &s = sim_scene_current();
    s.subject_distance_mm = 300;
    const int32_t target = sim_focus_code_for_distance(o, 300.0);
    struct Case {
        int32_t code;
        double luminance;
        int32_t phase;
        bool confident;
    };
    const Case cases[] = {{target, 200.0, 0, true},           {target - 100, 200.0, -100, true},
                          {target + 37, 200.0, 37, true},     {target - 3, 200.0, -3, true},
                          {1023, 200.0, 1023 - target, true}, {target, 5.0, 0, false}};
    auto st = std::make_unique<PdafState>();
    for (const Case &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        lens = c.code;
        s.luminance = c.luminance;
        std::vector<uint8_t> block(SIM_PD_BLOCK_BYTES);
        sim_pd_block(sim_pd_module{}, o, block.data(), uint32_t(block.size()));
        int32_t flag = 0, mode = 0;
        EXPECT_TRUE(pdaf_header_valid(block.data(), &flag, &mode));
        for (int32_t w = 0; w < 8; w++)
            PDAFGetAreaPDData(block.data() + 8 + 8 * w, w, 0, st.get());
        for (int32_t w = 0; w < 8; w++) {
            EXPECT_EQ(std::clamp(c.phase, -512, 511), st->PhaseDifferenceArray[0][w]);
            EXPECT_EQ(c.confident, st->ConfidenceLevelArray[0][w] >= 145) << st->ConfidenceLevelArray[0][w];
        }
    }
    s.luminance = 200.0;
    // Half the slope: twice the phase difference, clamped.
    lens = target - 300;
    std::vector<uint8_t> block(SIM_PD_BLOCK_BYTES);
    sim_pd_module half;
    half.slope = 0x2000;
    sim_pd_block(half, o, block.data(), uint32_t(block.size()));
    PDAFGetAreaPDData(block.data() + 8, 0, 0, st.get());
    EXPECT_EQ(-512, st->PhaseDifferenceArray[0][0]);
}

// The station's contrast AF in continuous mode (equipment MMI). Its trigger
// waits for a scene change: a still scene leaves the lens alone. The phone
// tilted and held (the g-sensor sample moves on two axes) starts a run once
// the samples settle, which ends passive-focused within one 16-code step of
// the peak. That run programmed the statistics windows, so the subject
// coming closer (once the detector holds the still scene as its reference)
// changes the focus value: a new run ends at the new peak.
TEST_F(FactoryAf, MmiContinuousAfFocusesAfterAMoveAndRefocusesOnASceneChange)
{
    constexpr uint32_t PASSIVE_SCAN = 1, PASSIVE_FOCUSED = 2;
    sim_scene &s = sim_scene_current();
    s.subject_distance_mm = 300;
    s.contrast = 1.0;
    s.subject_reflectance = 1.6;
    s.subject_share_at_1m = 0.04;
    ext(63, ap_tuning::still_motion_record());
    stream(10);
    ext(66, {1});   // equipment MMI on
    ext(16, {4});   // continuous picture
    const int32_t still = stream(3).back().lens;
    for (const Frame &f : stream(27))
        ASSERT_EQ(still, f.lens);

    // Streams until a scan has run and the state is passive-focused again.
    auto caf = [this](uint32_t n, std::string *trace) {
        bool scanned = false;
        int32_t last = sensor->focus.lens_code();
        for (uint32_t i = 0; i < n; i++) {
            const Frame f = stream(1)[0];
            if (f.lens != last)
                *trace += std::to_string(last = f.lens) + " ";
            const uint32_t state = f.md ? (f.md->u32(AF_MD_RESULT_VALID) >> 8) & 0xff : 0;
            scanned = scanned || state == PASSIVE_SCAN;
            if (scanned && state == PASSIVE_FOCUSED)
                return i + 1;
        }
        return 0u;
    };
    ext(63, ap_tuning::held_motion_record(0, 693, 693));
    std::string trace;
    const uint32_t first = caf(150, &trace);
    SCOPED_TRACE("lens after the move: " + trace);
    ASSERT_GT(first, 0u) << "no continuous run after the move";
    EXPECT_NEAR(sensor->focus.lens_code(), code_at(300.0), 16);

    // The detector takes its reference from the still scene first.
    stream(15);
    s.subject_distance_mm = 150;
    std::string again;
    const uint32_t second = caf(150, &again);
    SCOPED_TRACE("lens after the scene change: " + again);
    ASSERT_GT(second, 0u) << "no continuous run after the scene change";
    EXPECT_NEAR(sensor->focus.lens_code(), code_at(150.0), 16);
    EXPECT_TRUE(checker.faults().empty());
}
