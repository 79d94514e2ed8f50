// White balance on a streaming camera with the algorithm modules running and
// the application processor's generated tuning block: each frame's block
// statistics reach the AWB core, which finds the grey of the scene's light
// and sets the back end's white-balance gains until grey comes out grey.
// The application processor reads the gains and the statistics back from
// each request's output metadata.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/stream_fixture.h"
#include "sim/board.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

// Gains of one frame relative to green (Gr).
struct Gains {
    double r = 0, b = 0;
};

// The colour temperature's place in the AWB debug record.
constexpr uint32_t kDebugCct = 434;

class AwbLoop : public StreamBoot {
protected:
    AwbLoop() { algorithms = true; }

    // The algorithm metadata block of the answer in slot k.
    std::optional<ap_algo_md::Block> algo_md(uint32_t slot)
    {
        ap_meta::Buffer meta(ap_frames(meta_buf(slot)), 614400);
        std::optional<ap_meta::Buffer::Value> v = meta.get(ap_algo_md::kTag);
        if (!v)
            return std::nullopt;
        return ap_algo_md::Block::from_bytes(v->bytes);
    }

    // The gains the back end of pipe 1 applies now (R and B over Gr).
    static Gains register_gains()
    {
        const uint32_t g = sim_isp_reg_peek(SIM_ISP_AWBGAIN_BASE[0] + 0x00);
        const uint32_t br = sim_isp_reg_peek(SIM_ISP_AWBGAIN_BASE[0] + 0x04);
        const double gr = double((g >> 16) & 0xfff);
        if (gr == 0)
            return {};
        return {double((br >> 16) & 0xfff) / gr, double(br & 0xfff) / gr};
    }

    struct Frame {
        Gains reg;          // in the gain block after the answer
        Gains md;           // published in the answer's metadata
        uint32_t cct = 0;   // colour temperature in the AWB debug record
    };

    // Streams n preview requests one after the other under a light of
    // `kelvin`; the gains after each answer.
    std::vector<Frame> stream(double kelvin, uint32_t first_frame, uint32_t n)
    {
        sim_scene_current().colour_temp_k = kelvin;
        std::vector<Frame> out;
        for (uint32_t f = first_frame; f < first_frame + n; f++) {
            ap::IspMsg r;
            EXPECT_TRUE(answered(send_preview(f, f % SLOTS), &r)) << "frame " << f;
            Frame fr;
            fr.reg = register_gains();
            std::optional<ap_algo_md::Block> md = algo_md(f % SLOTS);
            EXPECT_TRUE(md.has_value()) << "frame " << f;
            if (md) {
                const std::array<uint16_t, 4> g = md->wb_gains();   // R, Gr, B, Gb
                if (g[1] != 0)
                    fr.md = {double(g[0]) / g[1], double(g[2]) / g[1]};
                fr.cct = md->u16(ap_algo_md::find_section("awb_debug")->offset + kDebugCct);
            }
            out.push_back(fr);
        }
        return out;
    }

    // The last five frames' register gains agree within 1 %.
    static bool settled(const std::vector<Frame> &frames)
    {
        const Gains &last = frames.back().reg;
        for (size_t i = frames.size() - 5; i < frames.size(); i++)
            if (std::fabs(frames[i].reg.r - last.r) > 0.01 * last.r ||
                std::fabs(frames[i].reg.b - last.b) > 0.01 * last.b)
                return false;
        return true;
    }

    // Grey under the scene's light through the gains: R/G and B/G out.
    static Gains grey_out(const Gains &g)
    {
        double r = 1, b = 1;
        sim_scene_rgb_ratio(&r, &b);
        return {r * g.r, b * g.b};
    }
};

std::string show(const Gains &g)
{
    return "R/G " + std::to_string(g.r) + ", B/G " + std::to_string(g.b);
}

}  // namespace

// The AWB section's model of the module is the board's scene: its lights
// sit where the scene puts grey, 5000 K balanced.
TEST(AwbTuning, TheTuningBlockLocusIsTheBoardsScene)
{
    sim_scene saved = sim_scene_current();
    for (double k : {2300.0, 3000.0, 5000.0, 6500.0, 7500.0}) {
        sim_scene_current().colour_temp_k = k;
        double r = 0, b = 0;
        sim_scene_rgb_ratio(&r, &b);
        uint16_t rg = 0, bg = 0;
        ap_tuning::awb_white_point(k, &rg, &bg);
        EXPECT_NEAR(1024.0 * r, rg, 1.0) << k;
        EXPECT_NEAR(1024.0 * b, bg, 1.0) << k;
    }
    sim_scene_set(saved);
}

// The statistics engine's pre-gains (bits 0-11 on R/G, 16-27 on B/G, 1024 =
// 1.0) scale the block ratios it reports: the AWB core programs its OTP
// correction there and divides it back out of the white point it finds, so
// an engine that ignored them would bias every gain by the correction.
TEST(AwbStatistics, BlockRatiosCarryTheProgrammedPreGains)
{
    constexpr uint32_t kBuf = 0x7F000000u, kWidth = 4000, kHeight = 3000;
    sim_board_reset(sim_board_default_config());
    const uint32_t *words = static_cast<const uint32_t *>(sim_mem_add(kBuf, 0x10000, "awb_stat_test"));
    ASSERT_NE(nullptr, words);
    sim_scene_current().colour_temp_k = 3000;
    double r = 1, b = 1;
    sim_scene_rgb_ratio(&r, &b);
    const uint32_t base = SIM_ISP_STAT3A_BASE[0];
    sim_bus_write32(base + 0x08, (kWidth - 1) << 16);
    sim_bus_write32(base + 0x0C, (kHeight - 1) << 16);
    sim_bus_write32(base + 0x8C, 31u | (31u << 16));
    sim_bus_write32(base + 0x90, ((kHeight / 32) & ~3u) | (((kWidth / 32) & ~3u) << 16));
    sim_bus_write32(base + 0x94, kWidth << 16);
    struct {
        uint32_t rg, bg;
    } cases[] = {{1024, 1024}, {978, 1069}, {1126, 900}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rg) + ", " + std::to_string(c.bg));
        sim_bus_write32(base + 0xEC, c.rg | (c.bg << 16));
        ASSERT_EQ(SIM_STAT3A_USED_32, sim_stat3a_fill(0, kBuf, sim_stat3a_exposure{10000, 256}));
        for (uint32_t blk : {0u, 527u, 1023u}) {   // first, middle and last block
            const uint32_t *w = words + 6 * blk;
            ASSERT_NE(0u, w[4]);
            EXPECT_NEAR(1024.0 * r * c.rg / 1024.0, double(w[1]) / w[4], 1.0) << "block " << blk;
            EXPECT_NEAR(1024.0 * b * c.bg / 1024.0, double(w[2]) / w[4], 1.0) << "block " << blk;
        }
    }
}

TEST_F(AwbLoop, GainsBalanceEachLightAndSettle)
{
    struct Case {
        double kelvin;
        int r_dir, b_dir;   // direction of the R and B gains against neutral
    } cases[] = {{5000, 0, 0}, {3000, -1, +1}, {7500, +1, -1}};
    uint32_t frame = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kelvin)) + " K");
        const std::vector<Frame> frames = stream(c.kelvin, frame, 40);
        frame += 40;
        const Gains g = frames.back().reg;
        ASSERT_TRUE(settled(frames)) << show(g);
        // The metadata publishes what the gain block applies.
        EXPECT_NEAR(g.r, frames.back().md.r, 0.02 * g.r);
        EXPECT_NEAR(g.b, frames.back().md.b, 0.02 * g.b);
        if (c.r_dir == 0) {
            EXPECT_NEAR(1.0, g.r, 0.03) << show(g);
            EXPECT_NEAR(1.0, g.b, 0.03) << show(g);
        } else {
            // Towards balance: the channel the light favours is held back.
            EXPECT_GT(c.r_dir * (g.r - 1.0), 0.1) << show(g);
            EXPECT_GT(c.b_dir * (g.b - 1.0), 0.1) << show(g);
        }
        // The gains are those of the light's grey (G/R and G/B) within 3 %,
        // and grey comes out grey within 2 %.
        double rg = 1, bg = 1;
        sim_scene_rgb_ratio(&rg, &bg);
        EXPECT_NEAR(1.0 / rg, g.r, 0.03 / rg) << show(g);
        EXPECT_NEAR(1.0 / bg, g.b, 0.03 / bg) << show(g);
        const Gains out = grey_out(g);
        EXPECT_NEAR(1.0, out.r, 0.02) << show(out);
        EXPECT_NEAR(1.0, out.b, 0.02) << show(out);
        EXPECT_NEAR(c.kelvin, frames.back().cct, 300.0);
    }
    EXPECT_TRUE(checker.faults().empty());
    EXPECT_EQ(0u, checker.lost());
}

// Every answer carries the algorithm metadata block; once AE has settled,
// the statistics record in it holds the block means of the scene's level at
// the exposure and gain in force, on the 12-bit scale (four times the
// sensor's 10-bit level).
TEST_F(AwbLoop, TheApReadsTheSceneLevelFromTheStatisticsRecord)
{
    sim_scene_current().luminance = 200.0;
    // Settled: exposure and gain both unchanged for five frames.
    uint64_t last_setting = 0;
    uint32_t same = 0;
    uint32_t f = 1;
    for (; f <= 60 && same < 5; f++) {
        ASSERT_TRUE(answered(send_preview(f, f % SLOTS))) << "frame " << f;
        ASSERT_TRUE(algo_md(f % SLOTS).has_value()) << "frame " << f;
        const uint64_t setting = uint64_t(sensor->exposure_lines()) << 32 | sensor->gain_q8();
        same = setting == last_setting ? same + 1 : 0;
        last_setting = setting;
    }
    ASSERT_EQ(5u, same) << "AE did not settle";
    ASSERT_TRUE(answered(send_preview(f, f % SLOTS)));
    std::optional<ap_algo_md::Block> md = algo_md(f % SLOTS);
    ASSERT_TRUE(md.has_value());
    const uint64_t line_ns = sensor->pixel_clock_hz != 0
                                 ? uint64_t(sensor->line_length()) * 1000000000ull / sensor->pixel_clock_hz
                                 : 0;
    const sim_stat3a_exposure exp{uint32_t(uint64_t(sensor->exposure_lines()) * line_ns / 1000u),
                                  sensor->gain_q8()};
    const double level = sim_stat3a_scene_level(exp);
    ASSERT_GT(level, 0.0);
    EXPECT_NEAR(4.0 * level, md->stat(0).plane_mean(5), 0.04 * level);
}
