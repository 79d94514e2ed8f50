// White balance on a streaming camera, seen from the application processor:
// the white point and colour temperature the AWB finds under each light, the
// path of the gains from daylight to tungsten, the gains a frame publishes
// against those the back end applies, and the AWB switched off, set by hand
// and locked. One test per process.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ap/algo/algo_md.h"
#include "ap/algo/tuning_block.h"
#include "ap/metadata/ap_metadata.h"
#include "e2e/stream_fixture.h"
#include "sim/isp/be_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

// Extended commands of the AWB module.
constexpr uint32_t CMD_LOCK = 20, CMD_MODE = 21, CMD_MANUAL_GAIN = 34;
// The AWB record in the metadata block (byte offsets).
constexpr uint32_t MD_RESTRICTED_WP = 104416, MD_CCT = 104428, MD_MODE = 104472;
// The generated tuning's reference radius about its lights' locus.
constexpr double REF_RADIUS = 60;

// Gains as the back end holds them (12 bits each, 1024 = 1.0).
struct Gains {
    uint32_t r = 0, gr = 0, b = 0, gb = 0;
    bool operator==(const Gains &o) const { return r == o.r && gr == o.gr && b == o.b && gb == o.gb; }
    double rg() const { return gr != 0 ? double(r) / gr : 0; }
    double bg() const { return gr != 0 ? double(b) / gr : 0; }
};

std::string show(const Gains &g)
{
    return "R " + std::to_string(g.r) + " Gr " + std::to_string(g.gr) + " B " + std::to_string(g.b) + " Gb " +
           std::to_string(g.gb);
}

class AwbControl : public StreamBoot {
protected:
    AwbControl() { algorithms = true; }

    struct Frame {
        Gains reg;       // pipe 1's gain block after the answer
        Gains md;        // the frame's published gains
        uint32_t wp_rg = 0, wp_bg = 0, cct = 0, mode = 0;
    };

    static Gains register_gains()
    {
        const uint32_t g = sim_isp_reg_peek(SIM_ISP_AWBGAIN_BASE[0] + 0x00);
        const uint32_t br = sim_isp_reg_peek(SIM_ISP_AWBGAIN_BASE[0] + 0x04);
        return {(br >> 16) & 0xfff, (g >> 16) & 0xfff, br & 0xfff, g & 0xfff};
    }

    Frame next()
    {
        const uint32_t f = frame_++;
        EXPECT_TRUE(answered(send_preview(f, f % SLOTS))) << "frame " << f;
        Frame out;
        out.reg = register_gains();
        ap_meta::Buffer meta(ap_frames(meta_buf(f % SLOTS)), 614400);
        std::optional<ap_algo_md::Block> md;
        if (std::optional<ap_meta::Buffer::Value> v = meta.get(ap_algo_md::kTag))
            md = ap_algo_md::Block::from_bytes(v->bytes);
        EXPECT_TRUE(md.has_value()) << "frame " << f;
        if (md) {
            const std::array<uint16_t, 4> g = md->wb_gains();   // R, Gr, B, Gb
            out.md = {g[0], g[1], g[2], g[3]};
            const uint32_t wp = md->u32(MD_RESTRICTED_WP);
            out.wp_rg = wp & 0xffff;
            out.wp_bg = wp >> 16;
            out.cct = md->u16(MD_CCT);
            out.mode = md->u32(MD_MODE);
        }
        return out;
    }

    std::vector<Frame> stream(uint32_t n)
    {
        std::vector<Frame> v;
        for (uint32_t i = 0; i < n; i++)
            v.push_back(next());
        return v;
    }

    // Streams under `kelvin` until the applied gains stayed the same for five
    // frames (at most `n`); the frames streamed.
    std::vector<Frame> settle(double kelvin, uint32_t n)
    {
        sim_scene_current().colour_temp_k = kelvin;
        std::vector<Frame> v;
        uint32_t same = 0;
        while (v.size() < n && same < 4) {
            v.push_back(next());
            same = v.size() > 1 && v.back().reg == v[v.size() - 2].reg ? same + 1 : 0;
        }
        EXPECT_EQ(4u, same) << kelvin << " K: " << show(v.back().reg);
        return v;
    }

    ap::IspMsg ext(uint32_t cmd, const std::vector<uint32_t> &words)
    {
        return ask(ap::cmd::extend_set(0, cmd, words));
    }

    uint32_t frame_ = 1;
};

}  // namespace

// Under each light from daylight (D65) to tungsten (A) the white point lies
// within a quarter of the reference radius of the light's own, the colour
// temperature within 300 K; the temperature falls light by light, and on
// each change the gains travel one way, R down and B up, without overshoot.
TEST_F(AwbControl, WhitePointAndTemperatureFollowDaylightToTungsten)
{
    uint32_t last_cct = 100000;
    for (double kelvin : {6500.0, 5000.0, 4000.0, 2856.0}) {
        SCOPED_TRACE(std::to_string(int(kelvin)) + " K");
        const std::vector<Frame> frames = settle(kelvin, 60);
        const Frame &f = frames.back();
        uint16_t rg = 0, bg = 0;
        ap_tuning::awb_white_point(kelvin, &rg, &bg);
        EXPECT_LE(std::hypot(double(f.wp_rg) - rg, double(f.wp_bg) - bg), REF_RADIUS / 4)
            << "white point " << f.wp_rg << ", " << f.wp_bg << " against " << rg << ", " << bg;
        EXPECT_NEAR(kelvin, f.cct, 300.0);
        EXPECT_LT(f.cct, last_cct);
        last_cct = f.cct;
        if (kelvin == 6500.0)
            continue;
        for (size_t i = 1; i < frames.size(); i++) {
            EXPECT_LE(frames[i].reg.rg(), frames[i - 1].reg.rg() + 1e-3) << "frame " << i << ": "
                                                                          << show(frames[i].reg);
            EXPECT_GE(frames[i].reg.bg(), frames[i - 1].reg.bg() - 1e-3) << "frame " << i << ": "
                                                                          << show(frames[i].reg);
        }
    }
    EXPECT_TRUE(checker.faults().empty());
}

// The gains a frame publishes are exactly those in the back end's gain
// block when its answer comes (its configuration reaches the block at the
// next frame's start, before the answer), and never earlier: at each change
// of light the block still held the previous frame's gains one answer
// before.
TEST_F(AwbControl, TheBackEndHoldsExactlyTheGainsEachFramePublishes)
{
    settle(5000.0, 40);
    std::vector<Frame> frames;
    for (double kelvin : {3000.0, 7500.0, 4000.0, 6500.0}) {
        sim_scene_current().colour_temp_k = kelvin;
        for (const Frame &f : stream(4))
            frames.push_back(f);
    }
    uint32_t changes = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(show(frames[i].md), show(frames[i].reg)) << "frame " << i;
        if (i > 0 && !(frames[i].md == frames[i - 1].md)) {
            changes++;
            EXPECT_FALSE(frames[i - 1].reg == frames[i].md) << "frame " << i << ": " << show(frames[i].md);
        }
    }
    EXPECT_GE(changes, 4u);
}

// AWB off: unity gains, whatever the light; the mode is published.
TEST_F(AwbControl, OffAppliesUnityGains)
{
    settle(3000.0, 40);
    ASSERT_EQ(0, s32(ext(CMD_MODE, {0}), 0x18));
    sim_scene_current().colour_temp_k = 6500.0;
    const std::vector<Frame> frames = stream(6);
    const Gains unity{1024, 1024, 1024, 1024};
    EXPECT_EQ(show(unity), show(frames.back().reg));
    EXPECT_EQ(show(unity), show(frames.back().md));
    EXPECT_EQ(0u, frames.back().mode);
}

// Manual gains take over from the AWB: R, G, B as given (G on both greens),
// a gain beyond the block's 12 bits at its largest instead of wrapping.
TEST_F(AwbControl, ManualGainsReachTheBackEnd)
{
    settle(5000.0, 40);
    struct Case {
        uint32_t r, g, b;
        Gains want;
    } cases[] = {
        {1500, 1100, 900, {1500, 1100, 900, 1100}},
        {5000, 1024, 2000, {4095, 1024, 2000, 1024}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b));
        ASSERT_EQ(0, s32(ext(CMD_MANUAL_GAIN, {c.r, c.g, c.b, 1}), 0x18));
        sim_scene_current().colour_temp_k = 3000.0;
        const std::vector<Frame> frames = stream(6);
        EXPECT_EQ(show(c.want), show(frames.back().reg));
    }
}

// Locked, the gains hold when the light changes; unlocked, they follow it.
TEST_F(AwbControl, LockHoldsTheGainsUntilUnlocked)
{
    const Gains daylight = settle(5000.0, 40).back().reg;
    ASSERT_EQ(0, s32(ext(CMD_LOCK, {1}), 0x18));
    sim_scene_current().colour_temp_k = 3000.0;
    for (const Frame &f : stream(10))
        EXPECT_EQ(show(daylight), show(f.reg));
    ASSERT_EQ(0, s32(ext(CMD_LOCK, {0}), 0x18));
    const Gains warm = settle(3000.0, 40).back().reg;
    double r = 1, b = 1;
    sim_scene_rgb_ratio(&r, &b);
    EXPECT_NEAR(1.0 / r, warm.rg(), 0.03 / r) << show(warm);
    EXPECT_NEAR(1.0 / b, warm.bg(), 0.03 / b) << show(warm);
}
