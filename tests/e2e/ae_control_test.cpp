// Auto exposure under the application processor's control on a streaming
// camera: how the exposure is split between shutter and gain, the EV offset,
// the lock, the AE record the application processor reads back, and an
// exposure bracket played frame by frame. One test per process.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/stream_fixture.h"
#include "sim/scene/flicker.h"
#include "sim/scene/scene.h"

namespace {

// Extended commands of the AE module.
constexpr uint32_t CMD_EXPO_COMP = 10, CMD_LOCK = 11, CMD_START_CAPTURE = 24, CMD_STOP_CAPTURE = 25;
// The tuning's lowest frame rate bounds the exposure.
constexpr uint32_t MIN_FPS = 15;
// Lighting on 50 Hz mains pulses every 10 ms.
constexpr uint32_t BAND_US = 10000;
// The tuning's exposure table starts at one pulse.
constexpr uint32_t FIRST_TABLE_US = 10000;
// The AE's target on its 0..255 luma, and that luma from the statistics'
// 12-bit block means (four blocks a cell, shifted by six).
constexpr double TARGET_LUMA = 50;
constexpr double LUMA_PER_MEAN = 4.0 / 64.0;
// Where the AE record keeps its words (index into the AE section).
constexpr int MD_BAND = 2, MD_LOCK = 3, MD_COMP = 4, MD_EXPO = 12, MD_GAIN = 14, MD_MAX_EXPO = 36;
// The newest entry of the AE history in the EXIF record: its schedule case.
constexpr uint32_t EXIF_CASE = 43;
constexpr uint32_t CASE_RESUME = 8;

class AeControl : public StreamBoot {
protected:
    AeControl() { algorithms = true; }

    struct Frame {
        uint32_t expo_us = 0;   // in force at the sensor after the answer
        uint32_t gain = 0;      // Q8
        size_t expo_writes = 0; // exposure register writes so far
        size_t writes = 0;      // sensor register bytes written so far
        std::optional<ap_algo_md::Block> md;
        double product() const { return double(expo_us) * gain; }
        uint32_t ae(int word) const { return md ? md->ae_word(word) : 0; }
        uint32_t sched_case() const
        {
            return md ? md->bytes(ap_algo_md::find_section("ae_exif")->offset + EXIF_CASE, 1)[0] : 0xff;
        }
        double mean() const { return md ? md->stat(0).plane_mean(5) : -1; }
    };

    double line_us() const
    {
        return sensor->pixel_clock_hz != 0 ? double(sensor->line_length()) * 1e6 / double(sensor->pixel_clock_hz)
                                           : 0;
    }

    uint32_t exposure_us() const { return uint32_t(std::lround(sensor->exposure_lines() * line_us())); }

    size_t expo_writes() const
    {
        size_t n = 0;
        for (uint16_t a : sensor->written)
            n += a == 0x0202 || a == 0x0204;
        return n;
    }

    Frame next()
    {
        const uint32_t f = frame_++;
        ap::IspMsg r;
        EXPECT_TRUE(answered(send_preview(f, f % SLOTS), &r)) << "frame " << f;
        Frame out;
        out.expo_us = exposure_us();
        out.gain = sensor->gain_q8();
        out.expo_writes = expo_writes();
        out.writes = sensor->written.size();
        ap_meta::Buffer meta(ap_frames(meta_buf(f % SLOTS)), 614400);
        if (std::optional<ap_meta::Buffer::Value> v = meta.get(ap_algo_md::kTag))
            out.md = ap_algo_md::Block::from_bytes(v->bytes);
        EXPECT_TRUE(out.md.has_value()) << "frame " << f;
        return out;
    }

    std::vector<Frame> stream(uint32_t n)
    {
        std::vector<Frame> v;
        for (uint32_t i = 0; i < n; i++)
            v.push_back(next());
        return v;
    }

    // Streams until exposure x gain stayed the same for five frames (at most
    // `n`); every frame streamed goes to `seen`.
    bool settle(uint32_t n, std::vector<Frame> *seen = nullptr)
    {
        uint32_t same = 0;
        double last = -1;
        for (uint32_t i = 0; i < n; i++) {
            const Frame f = next();
            same = f.product() == last ? same + 1 : 0;
            last = f.product();
            if (seen != nullptr)
                seen->push_back(f);
            if (same >= 4)
                return true;
        }
        return false;
    }

    ap::IspMsg ext(uint32_t cmd, const std::vector<uint32_t> &words)
    {
        return ask(ap::cmd::extend_set(0, cmd, words));
    }

    uint32_t frame_ = 1;
};

std::string show(const std::vector<double> &v)
{
    std::string s;
    for (double x : v)
        s += (s.empty() ? "" : ", ") + std::to_string(x);
    return s;
}

}  // namespace

// From a bright scene to a very dark one the exposure grows before the gain
// does, never beyond one frame at the lowest frame rate. Under the 50 Hz
// lighting the AE starts with, the exposure it settles at beyond the
// calibration table's first one is a whole number of pulses, so no bands
// (the table's first pulse). In the darkest scene the exposure is at its
// longest before the gain rises. The application processor's AE record
// agrees with the sensor.
TEST_F(AeControl, ExposureComesBeforeGainWithinTheFrameAndTheMainsPulse)
{
    const double max_us = 1e6 / MIN_FPS + line_us();
    for (double lum : {800.0, 200.0, 50.0, 12.0, 3.0}) {
        SCOPED_TRACE("luminance " + std::to_string(lum));
        sim_scene_current().luminance = lum;
        std::vector<Frame> frames;
        ASSERT_TRUE(settle(60, &frames)) << frames.back().expo_us << " us, gain " << frames.back().gain;
        const Frame &last = frames.back();
        const double longest = last.ae(MD_MAX_EXPO);
        EXPECT_LE(longest, max_us);
        for (const Frame &f : frames)
            EXPECT_LE(f.expo_us, max_us);
        // Where it settles, gain above 1x only once no further pulse fits
        // in the exposure range, or to bridge to the next pulse.
        if (last.gain > 256 && last.expo_us + BAND_US <= longest + line_us()) {
            EXPECT_LE(last.product(), double(last.expo_us + BAND_US) * 256)
                << last.expo_us << " us, gain " << last.gain;
        }
        if (last.expo_us > FIRST_TABLE_US + line_us()) {
            const double k = std::round(last.expo_us / double(BAND_US));
            EXPECT_NEAR(k * BAND_US, last.expo_us, line_us() + 1) << "gain " << last.gain;
            // At most a line off the pulse: bands of no more than 0.2 %.
            EXPECT_LT(sim_flicker_band_amplitude(last.expo_us, 50), 0.002) << last.expo_us << " us";
        }
        if (lum == 3.0) {
            EXPECT_GT(last.expo_us + BAND_US, longest + line_us()) << "no further pulse fits";
            EXPECT_GT(last.gain, 512u);
        }
        EXPECT_EQ(0u, last.ae(MD_BAND));
        EXPECT_NEAR(double(last.expo_us), double(last.ae(MD_EXPO)), line_us() + 1);
        EXPECT_EQ(last.gain, last.ae(MD_GAIN));
    }
    EXPECT_TRUE(checker.faults().empty());
}

// An EV offset reaches a locked AE at once: EV +1 (1000 thousandths)
// doubles what the sensor collects, and the statistics' level with it.
TEST_F(AeControl, EvPlusOneDoublesTheLevelOfALockedAe)
{
    sim_scene_current().luminance = 200.0;
    ASSERT_TRUE(settle(60));
    ASSERT_EQ(0, s32(ext(CMD_LOCK, {1}), 0x18));
    // Half the light under the lock, so that twice the level stays below
    // the sensor's clip.
    sim_scene_current().luminance = 100.0;
    stream(3);
    const Frame base = next();
    ASSERT_EQ(0, s32(ext(CMD_EXPO_COMP, {1000}), 0x18));
    ASSERT_TRUE(settle(30));
    const Frame up = next();
    EXPECT_EQ(1000u, up.ae(MD_COMP));
    EXPECT_NEAR(2.0, up.product() / base.product(), 0.1);
    EXPECT_NEAR(2.0, up.mean() / base.mean(), 0.1) << base.mean() << " -> " << up.mean();
}

// While the AE is locked nothing is written to the sensor, however the scene
// changes; the unlock runs one resume frame and the AE follows the scene.
TEST_F(AeControl, LockHoldsTheSensorAndUnlockResumesOnce)
{
    sim_scene_current().luminance = 100.0;
    ASSERT_TRUE(settle(60));
    ASSERT_EQ(0, s32(ext(CMD_LOCK, {1}), 0x18));
    const Frame locked = next();
    sim_scene_current().luminance = 300.0;
    const std::vector<Frame> held = stream(10);
    for (const Frame &f : held) {
        EXPECT_EQ(locked.writes, f.writes);
        EXPECT_EQ(locked.product(), f.product());
        EXPECT_EQ(4u, f.ae(MD_LOCK));
    }
    ASSERT_EQ(0, s32(ext(CMD_LOCK, {0}), 0x18));
    const std::vector<Frame> after = stream(30);
    uint32_t resumes = 0;
    for (const Frame &f : after)
        resumes += f.sched_case() == CASE_RESUME;
    EXPECT_EQ(1u, resumes);
    EXPECT_EQ(0u, after.back().ae(MD_LOCK));
    // Three times the light: settled at much less exposure.
    EXPECT_EQ(after[after.size() - 5].product(), after.back().product());
    EXPECT_LT(after.back().product(), locked.product() / 1.5);
}

// An exposure bracket {-2, 0, +2} EV: command 24 acknowledges with the
// capture exposure, and the three frames that follow carry a quarter, one
// and four times the preview's exposure x gain (64, 256, 1024 in Q8); the
// stop brings the preview's back. A fourth EV value is refused with an
// empty acknowledgement.
TEST_F(AeControl, ABracketPlaysItsEvStepsFrameByFrame)
{
    sim_scene_current().luminance = 200.0;
    ASSERT_TRUE(settle(60));
    const Frame base = next();
    const size_t writes = base.expo_writes;

    std::vector<uint32_t> rec(8, 0);
    rec[1] = 2;   // bracket
    rec[2] = 4;
    rec[4] = uint32_t(-2000);
    rec[5] = 0;
    rec[6] = 2000;
    rec[7] = 3000;
    ap::IspMsg refused = ext(CMD_START_CAPTURE, rec);
    EXPECT_EQ(0, s32(refused, 0x18));
    for (uint32_t off = 0x1c; off < 0x1c + 20; off += 4)
        EXPECT_EQ(0u, refused.u32(off)) << "ack byte " << off - 0x1c;
    EXPECT_EQ(writes, next().expo_writes);

    rec[2] = 3;
    rec[7] = 0;
    ap::IspMsg ack = ext(CMD_START_CAPTURE, rec);
    ASSERT_EQ(0, s32(ack, 0x18));
    EXPECT_NE(0u, ack.u32(0x1c + 4)) << "capture exposure";
    EXPECT_NE(0u, ack.u32(0x1c + 12)) << "capture gain";
    std::vector<double> ratios;
    for (const Frame &f : stream(6))
        ratios.push_back(256.0 * f.product() / base.product());
    size_t k = 0;
    while (k < ratios.size() && std::fabs(ratios[k] - 64) > 8)
        k++;
    ASSERT_LE(k + 3, ratios.size()) << show(ratios);
    EXPECT_NEAR(64, ratios[k], 8) << show(ratios);
    EXPECT_NEAR(256, ratios[k + 1], 26) << show(ratios);
    EXPECT_NEAR(1024, ratios[k + 2], 103) << show(ratios);
    ASSERT_EQ(0, s32(ext(CMD_STOP_CAPTURE, {}), 0x18));
    ASSERT_TRUE(settle(30));
    EXPECT_NEAR(base.product(), next().product(), 0.02 * base.product());
}

// The AE settles the scene at a mid grey of its luma; a scene four times as
// bright (luma far above 139 and 2.5 times the target) is answered by one
// write of a quarter of the exposure x gain, which then holds.
TEST_F(AeControl, AFourTimesBrighterSceneIsMetInOneWrite)
{
    sim_scene_current().luminance = 100.0;
    ASSERT_TRUE(settle(60));
    const Frame base = next();
    EXPECT_NEAR(TARGET_LUMA, base.mean() * LUMA_PER_MEAN, 0.1 * TARGET_LUMA) << base.mean();

    sim_scene_current().luminance = 400.0;
    std::vector<double> ratios;
    for (const Frame &f : stream(12))
        ratios.push_back(f.product() / base.product());
    size_t k = 0;
    while (k < ratios.size() && ratios[k] == 1.0)
        k++;
    ASSERT_LT(k, ratios.size()) << show(ratios);
    EXPECT_NEAR(0.25, ratios[k], 0.02) << show(ratios);
    for (size_t i = k; i < ratios.size(); i++)
        EXPECT_NEAR(ratios[k], ratios[i], 0.03 * ratios[k]) << show(ratios);
    const Frame after = next();
    EXPECT_NEAR(TARGET_LUMA, after.mean() * LUMA_PER_MEAN, 0.1 * TARGET_LUMA) << after.mean();
}

// An EV offset on a running AE: it settles at the luma it settled at
// before times 2^EV (a mid-grey scene, far from the clip and from the
// highlight limits), and so does the exposure x gain.
TEST_F(AeControl, EvOffsetScalesTheSettledLumaOnce)
{
    struct Case {
        uint32_t comp;   // thousandths of an EV, as command 10 carries them
        double factor;
    };
    for (const Case c : {Case{1000, 2.0}, Case{uint32_t(-1000), 0.5}}) {
        SCOPED_TRACE("EV " + std::to_string(int32_t(c.comp)));
        sim_scene_current().luminance = 100.0;
        ASSERT_EQ(0, s32(ext(CMD_EXPO_COMP, {0}), 0x18));
        ASSERT_TRUE(settle(60));
        const Frame base = next();
        ASSERT_EQ(0, s32(ext(CMD_EXPO_COMP, {c.comp}), 0x18));
        ASSERT_TRUE(settle(60));
        const Frame after = next();
        EXPECT_EQ(c.comp, after.ae(MD_COMP));
        EXPECT_NEAR(c.factor, after.mean() / base.mean(), 0.1 * c.factor) << base.mean() << " -> " << after.mean();
        EXPECT_NEAR(c.factor, after.product() / base.product(), 0.1 * c.factor);
    }
}

// The module's OTP record carries the ISO it was measured at: the AE takes
// it at init without complaint.
TEST_F(AeControl, TheModulesMeasuredIsoReachesTheAe)
{
    next();
    EXPECT_EQ(0u, log_count("set_otp_iso")) << "the AE refused the module's OTP ISO";
}
