/*
 * Exercises the lens shading core through its C interface and checks the results against values
 * worked out by hand. A synthetic calibration is written into raw bytes, a context is created from
 * it, a prepare builds the grid and the resampled profiles, and each frame then mixes illuminants,
 * applies a brightness-dependent decay and writes hardware and output tables. The order is init,
 * prepare, frames, deinit, and the tests share one input record that they change between those
 * calls. Brightness damping and the frame count live in the context, so frames run in sequence
 * depend on the ones before them.
 */
#include "algo/core/lsc_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>

#include "algo/core/core_fakes.h"

namespace {

constexpr int32_t kCalW = 4400, kCalH = 3200;  // 22 x 16 cells of 200 pixels
// The four decay levels L0 to L3 in units of 1/1024. L3 leaves a gain as it is; L0 turns 2500 into
// 2500 x 800 / 1024 = 1953.
constexpr int32_t kLevel[4] = {800, 900, 1000, 1024};

// Fields are written by byte offset with memcpy, so the tests need no struct layout. The value
// goes in as the host's own 32-bit integer, and off + 4 must stay within the byte array.
void put32(lsc_calib_t &c, uint32_t off, int32_t v) { memcpy(c.bytes + off, &v, 4); }

using Profile = std::function<int32_t(uint32_t il, uint32_t ch, uint32_t col, uint32_t row)>;

// Builds a calibration on the heap whose gain at each node comes from p. The default profile is
// flat over the grid, 1500, 2000 and 2500 for illuminants 0, 1 and 2, so an expected gain depends
// only on the mix and the decay.
std::unique_ptr<lsc_calib_t> calib_lsc(const Profile &p = [](uint32_t il, uint32_t, uint32_t, uint32_t) {
    return static_cast<int32_t>(1500 + 500 * il);
})
{
    auto c = std::make_unique<lsc_calib_t>();
    // Bytes that no put32 below reaches stay 0, so a test that alters one field starts from a
    // known state.
    memset(c->bytes, 0, sizeof c->bytes);
    put32(*c, 0, kCalW);
    put32(*c, 4, kCalH);
    // Cell sizes are stored as half cells: 100 here becomes a cell of 200 pixels on a grid of
    // calibration size, and 22 x 200 gives the width of 4400.
    for (uint32_t i = 0; i < 42; i++)
        put32(*c, 12 + 4 * i, 100);
    // Three column tables of 22 entries, 88 bytes apart. The one at 356 sizes an undivided image
    // and the one at 180 the first of two stripes, which the test of odd calibration values relies
    // on.
    for (uint32_t off : {180u, 268u, 356u})
        for (uint32_t i = 0; i < 22; i++)
            put32(*c, off + 4 * i, 100);
    for (uint32_t i = 0; i < 16; i++)
        put32(*c, 444 + 4 * i, 100);
    // Brightness thresholds t0, t1 and t2. Up to 100 the decay is L3, at 200 it is L2, above 400
    // it is L1, with linear mixing in between.
    put32(*c, 520, 100);
    put32(*c, 524, 200);
    put32(*c, 528, 400);
    put32(*c, 532, 1000);
    // Percentages d0 to d3 that go with the levels L3 down to L0. They come back as noise_dec: 80
    // reads 0.8, and halfway between 100 and 80 reads 0.9.
    const int32_t pct[4] = {100, 80, 50, 20};
    for (uint32_t i = 0; i < 4; i++)
        put32(*c, 536 + 4 * i, pct[i]);
    // Node order is illuminant, channel, row, column, with the column running fastest, hence the
    // modulo and the division by LSC_COLS.
    for (uint32_t il = 0; il < 3; il++)
        for (uint32_t ch = 0; ch < 4; ch++)
            for (uint32_t n = 0; n < LSC_NODES; n++)
                put32(*c, 75624 + 4 * ((il * 4 + ch) * LSC_NODES + n), p(il, ch, n % LSC_COLS, n / LSC_COLS));
    // The level tables start where the 3 x 4 profiles end: 75624 + 12 x 391 x 4 = 94392, with 391
    // nodes from 23 columns and 17 rows. A change in the node count moves this offset.
    for (uint32_t l = 0; l < 4; l++)
        for (uint32_t n = 0; n < LSC_NODES; n++)
            put32(*c, 94392 + 4 * (l * LSC_NODES + n), kLevel[l]);
    return c;
}

// The three records a caller owns, with input defaults for a plain frame: illuminant 1 alone, one
// stripe, no OTP gains, no damping. There are two hardware records because an image may be split
// into two stripes.
struct Records {
    std::unique_ptr<lsc_ref_in_t> in = std::make_unique<lsc_ref_in_t>();
    std::unique_ptr<lsc_hw_reg_t[]> hw = std::make_unique<lsc_hw_reg_t[]>(2);
    std::unique_ptr<lsc_fw_out> out = std::make_unique<lsc_fw_out>();
    Records()
    {
        memset(in.get(), 0, sizeof *in);
        // The full weight is 256, so w1 takes the whole mix and the default calibration gives
        // 1500.
        in->w1 = 256;
        in->num_stripe = 1;
        in->otp_mode = 0xff;
        in->damp_mode = 1;
        in->image_W = kCalW;
        in->image_H = kCalH;
        // BV_Value comes out as expo_index[0] x expo_index[1] / 1000. With 1000 here it equals
        // expo_index[1], and the default of 50 lies below t0, where the decay is 1024.
        in->expo_index[0] = 1000;
        in->expo_index[1] = 50;
        // Differs from the exposure indices the tests use, so a frame is not taken for a flash
        // frame unless a test sets it to match.
        in->flash_expo_index = -1;
        // Centres of 32 equal blocks along each axis: for a width of 4400 the first is 4400 x 1 /
        // 64 = 68 and the last 4400 x 63 / 64 = 4331. They are computed once, so a test that
        // changes image_W or image_H later keeps these positions.
        for (uint32_t i = 0; i < 32; i++) {
            in->AWB_blk_xPos[i] = static_cast<uint16_t>(in->image_W * (2 * i + 1) / 64);
            in->AWB_blk_yPos[i] = static_cast<uint16_t>(in->image_H * (2 * i + 1) / 64);
        }
    }
};

// Holds one context and one set of records per test; googletest builds a new fixture object for
// each test, so damping state and switches do not carry over from one to the next.
class LscCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        // Leaves out bit 0x40, under which a frame prints its debug lines. Tests that need those
        // lines set the mask themselves.
        core_fakes::set_log_mask(0xffffffffu & ~0x40u);
    }
    void TearDown() override
    {
        // Also runs for tests that never called start, where ctx is still null. The block count
        // then covers contexts that a test created on its own, so each of those must be released
        // before the test ends.
        lsc_core_deinit(&ctx);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    // An ASSERT in here returns from this helper, not from the test that called it. Input fields
    // that the prepare reads, such as the image size, the stripes and the OTP gains, must be set
    // before the call.
    void start(const lsc_calib_t *cal)
    {
        ASSERT_EQ(lsc_core_init(&ctx, cal, 0), 0);
        ASSERT_EQ(lsc_core_prepare(ctx, r.in.get(), r.hw.get(), r.out.get()), 0);
    }
    // Passes the same records each time, so a change to r.in between two calls acts on the next
    // frame.
    int frame(uint32_t flag = 0) { return lsc_core_exec(ctx, r.in.get(), r.out.get(), r.hw.get(), flag); }
    bool logged(const std::string &what)
    {
        for (const auto &l : core_fakes::lines())
            if (l.find(what) != std::string::npos)
                return true;
        return false;
    }
    lsc_core_ctx_t *ctx = nullptr;
    Records r;
};

// Widths are checked for symmetry, for not shrinking towards the middle, and for their total over
// one half of the grid.
TEST(LscGridSize, SmallestAtTheBorderGrowingTowardsTheCentreMirroredAndExact)
{
    struct Case {
        uint32_t size, nodes;
    } cases[] = {{1000, 23}, {4000, 23}, {1002, 23}, {800, 17}, {999, 17}, {600, 19}};
    for (const auto &c : cases) {
        uint16_t w[22] = {};
        get_grid_size(c.size, c.nodes, w);
        const uint32_t cells = c.nodes - 1;
        uint32_t half = 0;
        for (uint32_t k = 0; k < cells / 2; k++) {
            // Summed as half widths over half of the cells, which makes a quarter of the size:
            // 1000 gives 250 and 999 gives 249. Sizes that are not a multiple of four are
            // therefore compared after truncation.
            half += w[k] / 2u;
            EXPECT_EQ(w[k], w[cells - 1 - k]) << c.size << " cell " << k;
            if (k > 0) {
                EXPECT_GE(w[k], w[k - 1]) << c.size << " cell " << k;
            }
        }
        EXPECT_EQ(half, c.size / 4) << c.size;
    }
    // The halved sum above would hide an odd width, so the full total is checked once for a size
    // that divides by four.
    uint16_t w[22];
    get_grid_size(1000, 23, w);
    EXPECT_EQ(std::accumulate(w, w + 22, 0), 1000);
    EXPECT_LT(w[0], w[10]);
}

TEST_F(LscCore, GridKeptHalvedOrRegeneratedWithItsProfilesResampled)
{
    // A tilted plane makes resampling easy to check: linear interpolation on a plane gives the
    // plane again, apart from truncation. For illuminant index 1 it runs from 1124 at the first
    // node to 1124 + 220 + 112 = 1456 at the last.
    auto cal = calib_lsc([](uint32_t il, uint32_t, uint32_t col, uint32_t row) {
        return static_cast<int32_t>(1024 + 10 * col + 7 * row + 100 * il);
    });
    struct Case {
        uint16_t w, h;
        uint8_t regen;
        uint32_t cell0;
        int32_t corner;
    } cases[] = {{kCalW, kCalH, 0, 200, 1124},
                 {kCalW / 2, kCalH / 2, 0, 100, 1124},
                 // On a node of a calibration half cell of 100 the weight is
                 // 100 x 328 = 32800: each axis truncates 1123.99 to 1123,
                 // the rows of 1124 and 1131 give 1123 and 1130, and
                 // these 1122.99, so 1122.
                 {1000, 800, 1, 0, 1122}};
    for (const auto &c : cases) {
        Records rec;
        rec.in->image_W = c.w;
        rec.in->image_H = c.h;
        lsc_core_ctx_t *k = nullptr;
        ASSERT_EQ(lsc_core_init(&k, cal.get(), 0), 0);
        ASSERT_EQ(lsc_core_prepare(k, rec.in.get(), rec.hw.get(), rec.out.get()), 0);
        EXPECT_EQ(k->grid_regen, c.regen) << c.w;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 22; i++)
            sum += rec.hw[0].x_size[i];
        EXPECT_EQ(sum, c.w);
        // A cell0 of 0 marks the regenerated grid, whose widths are compared with get_grid_size
        // instead of a fixed number.
        if (c.cell0 != 0) {
            EXPECT_EQ(rec.hw[0].x_size[0], c.cell0);
            // The reciprocal is 32768 / cell rounded to nearest: 164 for a cell of 200 and 328 for
            // a cell of 100. Plain truncation would give 163 and 327.
            EXPECT_EQ(rec.hw[0].x_rcp[0], (32768u + c.cell0 / 2) / c.cell0);
        } else {
            uint16_t g[22];
            get_grid_size(c.w, 23, g);
            EXPECT_EQ(rec.hw[0].x_size[0], g[0]);
            EXPECT_LT(rec.hw[0].x_size[0], rec.hw[0].x_size[10]);
        }
        // Corners stay at the calibration's corners; a plane stays a plane in between.
        const int32_t *p = k->gain_profile_single[1][0];
        EXPECT_EQ(p[0], c.corner) << c.w;
        EXPECT_NEAR(p[LSC_NODES - 1], 1124 + 220 + 112, 1);
        for (uint32_t x = 1; x < LSC_COLS; x++)
            EXPECT_GE(p[x], p[x - 1]) << c.w << " col " << x;
        lsc_core_deinit(&k);
    }
}

TEST_F(LscCore, IlluminantMixAndDecayTable)
{
    // Flat profiles, so one node stands for the whole table. The cases share a context, which
    // works because damp_mode 1 uses each frame's brightness without history.
    auto cal = calib_lsc();
    start(cal.get());
    struct Case {
        uint16_t w1, w2;
        uint8_t sa, sc;
        int32_t ae;
        uint32_t expect;
        float noise_dec;
    } cases[] = {
        {256, 0, 0, 0, 50, 1500, 1.0f},             // bright: L3 (x1.0)
        {0, 256, 0, 0, 50, 2000, 1.0f},
        {0, 0, 0, 0, 50, 2500, 1.0f},               // the third takes what is left
        {200, 100, 0, 0, 50, 1666, 1.0f},           // w1 + w2 > 256: divisor 300, third ignored
        {100, 100, 0, 0, 50, (1500 * 100 + 2000 * 100 + 2500 * 56) / 256, 1.0f},
        {0, 0, 1, 1, 2, 2500 * 800 / 1024, 0.2f},   // dark, A and C: L0 and d3
        {0, 0, 1, 1, 31, 2500, 1.0f},               // bright by luminance: L3, d0
    };
    for (const auto &c : cases) {
        r.in->w1 = c.w1;
        r.in->w2 = c.w2;
        r.in->ae_stat = c.ae;
        r.in->sw[LSC_SW_A] = c.sa;
        r.in->sw[LSC_SW_C] = c.sc;
        ASSERT_EQ(frame(), 0);
        EXPECT_EQ(r.hw[0].gain[0][100], c.expect) << c.w1 << "," << c.w2 << " ae " << c.ae;
        EXPECT_FLOAT_EQ(ctx->noise_dec, c.noise_dec);
    }
}

TEST_F(LscCore, GainExposureDecayMixesLevelsBetweenThresholds)
{
    // Both weights are 0, so the third illuminant supplies 2500. At a brightness of 150, halfway
    // from t0 to t1, the level is (1024 + 1000) / 2 = 1012 and the gain 2500 x 1012 / 1024 = 2470.
    auto cal = calib_lsc();
    start(cal.get());
    struct Case {
        int32_t bv;  // expo_index[0] = 1000, so BV_Value = x
        int32_t level;
        float noise_dec;
    } cases[] = {
        {100, 1024, 1.0f}, {150, (1024 * 512 + 1000 * 512) >> 10, 0.9f}, {200, 1000, 0.8f},
        {300, (1000 * 512 + 900 * 512) >> 10, 0.65f}, {401, 900, 0.5f},
    };
    for (const auto &c : cases) {
        r.in->w1 = 0;
        r.in->w2 = 0;
        r.in->expo_index[1] = c.bv;
        ASSERT_EQ(frame(), 0);
        EXPECT_EQ(r.hw[0].gain[0][0], static_cast<uint32_t>(2500 * c.level / 1024)) << c.bv;
        EXPECT_NEAR(ctx->noise_dec, c.noise_dec, 1e-5) << c.bv;
    }
}

// Equal thresholds leave a segment of the decay empty: the calibration is
// taken at init and at an update, and the decay steps from one level to the next.
TEST_F(LscCore, EqualBrightnessThresholdsAreAnEmptySegment)
{
    auto flat = calib_lsc();
    put32(*flat, 524, 100);  // t0 = t1
    lsc_core_ctx_t *k = nullptr;
    EXPECT_EQ(lsc_core_init(&k, flat.get(), 0), 0);
    // The context keeps the caller's pointer and not a copy, so a calibration must stay alive
    // while frames or prepares use it.
    EXPECT_EQ(k->calib, flat.get());
    lsc_core_deinit(&k);

    auto cal = calib_lsc();
    start(cal.get());
    auto both = calib_lsc();
    put32(*both, 524, 100);
    put32(*both, 528, 100);  // t0 = t1 = t2
    for (lsc_calib_t *c : {flat.get(), both.get()}) {
        ASSERT_EQ(lsc_core_set_calib_param(ctx, c), 0);
        EXPECT_EQ(ctx->calib, c);
    }
    ASSERT_EQ(lsc_core_set_calib_param(ctx, flat.get()), 0);
    // With t0 = t1 = 100 the level drops from 1024 at 100 to about 1000 at 101. That point is
    // already 1/300 of the way towards 900, which lowers the gain by about 1; the tolerance of 4
    // covers it.
    struct Case {
        int32_t bv, level;
    } cases[] = {{100, 1024}, {101, 1000}, {401, 900}};
    for (const auto &c : cases) {
        r.in->w1 = 0;
        r.in->w2 = 0;
        r.in->expo_index[1] = c.bv;
        ASSERT_EQ(frame(), 0);
        EXPECT_NEAR(r.hw[0].gain[0][0], static_cast<uint32_t>(2500 * c.level / 1024), 4) << c.bv;
    }
}

TEST_F(LscCore, EveryOutputGainLiesBetween1024And5120)
{
    // The profiles leave the permitted range on both sides. Illuminant 0 starts at 200 and stays
    // under 1024 up to column 16, while the other two pass 5120 from column 3 on, so both limits
    // are reached.
    auto cal = calib_lsc([](uint32_t il, uint32_t ch, uint32_t col, uint32_t) {
        return static_cast<int32_t>(il == 0 ? 200 + 50 * col : 4000 + 400 * col + 100 * ch);
    });
    start(cal.get());
    // w2 stays 0, so the third illuminant takes the rest: the high profile alone, an even mix,
    // then the low profile alone.
    for (uint16_t w1 : {0, 128, 256}) {
        r.in->w1 = w1;
        ASSERT_EQ(frame(), 0);
        for (uint32_t ch = 0; ch < 4; ch++)
            for (uint32_t n = 0; n < LSC_NODES; n++) {
                ASSERT_GE(r.hw[0].gain[ch][n], 1024u);
                ASSERT_LE(r.hw[0].gain[ch][n], 5120u);
            }
    }
    // Walks the nested array as one run of 3 illuminants x 3 colours x 32 x 32 blocks.
    const uint16_t *m = &r.out->AWB_CS_calib3_matrix[0][0][0][0];
    for (size_t i = 0; i < 3 * 3 * 32 * 32; i++) {
        ASSERT_GE(m[i], 1024) << i;
        ASSERT_LE(m[i], 5120) << i;
    }
}

// Follows the damping weight frame by frame. Each frame moves BV_Value_use towards BV_Value by
// damp_w / 1024, and the weight depends on the frame number, the AE statistics and whether the
// scene is steady, so the order of the calls is part of the test.
TEST_F(LscCore, BrightnessDampingOverTheFirstFrames)
{
    auto cal = calib_lsc();
    r.in->damp_mode = 0;
    start(cal.get());
    r.in->expo_index[1] = 300;  // BV 300
    r.in->ae_stat = 5;
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(ctx->BV_Value, 300);
    // 300 x 224 / 1024 truncates to 65, the start value for the next step.
    EXPECT_EQ(ctx->BV_Value_use, 300 * 224 / 1024) << "a new context damps from 0";
    const int32_t use0 = ctx->BV_Value_use;
    ASSERT_EQ(frame(), 0);  // frame 1: w = 76 x 5 - 140
    EXPECT_EQ(ctx->damp_w, 240);
    // (65 x 784 + 300 x 240) >> 10 = 120.
    EXPECT_EQ(ctx->BV_Value_use, (use0 * (1024 - 240) + 300 * 240) >> 10);
    // The statistics 5 and 10 add up to 15, which gives a weight of 705.
    r.in->ae_stat = 10;  // frame 2: b = 15
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(ctx->damp_w, 3 * 15 + 660);
    // Frames 3 and 4 steady within 10 %: stable, ratio below 2 gives 600.
    ASSERT_EQ(frame(), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(ctx->stable, 1);
    EXPECT_EQ(ctx->damp_w, 600);
    // A jump clears the stable state and keeps the weight.
    r.in->expo_index[1] = 900;
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(ctx->stable, 0);
    EXPECT_EQ(ctx->stable_count, 0u);
    EXPECT_EQ(ctx->damp_w, 600);
}

TEST_F(LscCore, DampingSeedAndModes)
{
    // Each case needs a new context because the seed shows only in the first frame. Mode 1 takes
    // the brightness of 300 directly, mode 0 damps from 0 to 65, and both flag 1 and mode 2 give
    // 400, which is t2 of the calibration.
    auto cal = calib_lsc();
    struct Case {
        uint8_t mode;
        uint32_t flag;
        int32_t use;
    } cases[] = {{1, 0, 300}, {0, 0, 300 * 224 / 1024}, {0, 1, 400 * 1000 / 1000}, {2, 0, 400}};
    for (const auto &c : cases) {
        Records rec;
        rec.in->damp_mode = c.mode;
        rec.in->expo_index[1] = 300;
        lsc_core_ctx_t *k = nullptr;
        ASSERT_EQ(lsc_core_init(&k, cal.get(), 0), 0);
        ASSERT_EQ(lsc_core_prepare(k, rec.in.get(), rec.hw.get(), rec.out.get()), 0);
        ASSERT_EQ(lsc_core_exec(k, rec.in.get(), rec.out.get(), rec.hw.get(), c.flag), 0);
        EXPECT_EQ(k->BV_Value_use, c.use) << "mode " << int(c.mode) << " flag " << c.flag;
        EXPECT_EQ(k->lsc_frame, 1u);
        lsc_core_deinit(&k);
    }
}

TEST_F(LscCore, ZeroPreviousBrightnessCountsAsUnstable)
{
    auto cal = calib_lsc();
    r.in->damp_mode = 0;
    r.in->expo_index[1] = 0;
    start(cal.get());
    // Twenty identical frames are far more than the two steady ones that reach the stable state in
    // the damping test, so only the zero brightness can hold it back.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(frame(), 0);
    EXPECT_EQ(ctx->stable, 0) << "no change measure against a zero brightness";
    // Now the brightness is steady and nonzero from the second of these frames on, which leaves
    // the zero AE statistic as the reason for staying unstable.
    r.in->expo_index[1] = 300;
    r.in->ae_stat = 0;
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(frame(), 0);
    EXPECT_EQ(ctx->stable, 0) << "no AE change measure against a zero statistic";
}

TEST_F(LscCore, FlashFrameAtTheFlashExposureGoesOutUncorrected)
{
    auto cal = calib_lsc();
    start(cal.get());
    // With switch D the mix comes from flash_w and not from w1 and w2. The default w1 of 256 would
    // give 1500, so the 2000 further down shows which weights were used.
    r.in->sw[LSC_SW_D] = 1;
    r.in->flash_w[0] = 0;
    r.in->flash_w[1] = 256;
    r.in->flash_expo_index = 77;
    r.in->expo_index[1] = 77;
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(r.hw[0].gain[2][200], 1024u);
    r.in->expo_index[1] = 50;
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(r.hw[0].gain[2][200], 2000u) << "the flash weights";
}

// The switches and the panorama mode are the frame's: set in the input after
// the prepare, they act on that frame.
TEST_F(LscCore, FrameTakesItsSwitchesAndPanoramaModeFromItsInput)
{
    auto cal = calib_lsc();
    start(cal.get());
    struct Case {
        const char *what;
        uint8_t a, c, d, pano;
        int32_t ae_stat, bv;
        int32_t flash_expo_index;
        uint32_t expect;  // hw_reg gain R, node 100
    } cases[] = {
        // switch D: the flash weights {0, 256} pick illuminant 2 (2000)
        {"flash weights", 0, 0, 1, 0, 50, 50, -1, 2000},
        // switch D and the exposure at its flash value: no correction
        {"flash frame uncorrected", 0, 0, 1, 0, 50, 50, 50, 1024},
        // switches A and C, dark frame (a = 2): luminance rule, L0 (800) on 1500
        {"dark by luminance", 1, 1, 0, 0, 2, 50, -1, 1500 * 800 / 1024},
        // panorama mode: every decay entry 1024 (else BV 500 > t2: L1, 900)
        {"panorama", 0, 0, 0, 1, 50, 500, -1, 1500},
        {"no panorama", 0, 0, 0, 0, 50, 500, -1, 1500 * 900 / 1024},
    };
    // Each row sets every field the rules look at, so no case inherits a switch from the one
    // before. The flash weights are set in all rows and matter only with switch D.
    for (const auto &k : cases) {
        r.in->sw[LSC_SW_A] = k.a;
        r.in->sw[LSC_SW_C] = k.c;
        r.in->sw[LSC_SW_D] = k.d;
        r.in->flash_w[0] = 0;
        r.in->flash_w[1] = 256;
        r.in->panorama_mode = k.pano;
        r.in->ae_stat = k.ae_stat;
        r.in->expo_index[1] = k.bv;
        r.in->flash_expo_index = k.flash_expo_index;
        ASSERT_EQ(frame(), 0);
        EXPECT_EQ(r.hw[0].gain[0][100], k.expect) << k.what;
    }
}

// The frame refuses more than two stripes as the prepare does.
TEST_F(LscCore, ExecRefusesMoreThanTwoStripes)
{
    auto cal = calib_lsc();
    start(cal.get());
    // An unchanged count afterwards shows that a refused frame leaves the sequence where it was.
    const uint32_t frames = ctx->lsc_frame;
    r.in->num_stripe = 3;
    core_fakes::lines().clear();
    EXPECT_EQ(frame(), -1);
    EXPECT_EQ(core_fakes::count_lines("NumStripe > 2"), 1);
    EXPECT_EQ(ctx->lsc_frame, frames);
}

// A missing hardware or output record skips only the steps that fill it,
// each with its line; the rest of the prepare and the frame runs.
TEST_F(LscCore, AMissingRecordSkipsOnlyTheStepsThatUseIt)
{
    auto cal = calib_lsc();
    start(cal.get());
    core_fakes::set_log_mask(0xffffffffu);
    const uint32_t frames = ctx->lsc_frame;
    core_fakes::lines().clear();
    EXPECT_EQ(lsc_core_exec(ctx, r.in.get(), nullptr, r.hw.get(), 0), 0);
    EXPECT_EQ(r.hw[0].gain[0][100], 1500u) << "the frame's hardware tables";
    EXPECT_EQ(ctx->lsc_frame, frames + 1) << "the frame is counted";
    for (const char *line : {"gain_256_for_Dem ==NULL\n", "LUT_L2 ==NULL\n", "lsc_ref_out ==NULL\n"})
        EXPECT_EQ(core_fakes::count_lines(line), 1) << line;

    // Weights that pick illuminant 2, so the 2000 in the published tables must come from this
    // frame's own input and not from the earlier frames at 1500.
    Records other;
    other.in->w1 = 0;
    other.in->w2 = 256;
    core_fakes::lines().clear();
    EXPECT_EQ(lsc_core_exec(ctx, other.in.get(), other.out.get(), nullptr, 0), 0);
    EXPECT_EQ(core_fakes::count_lines("lsc_reg_in ==NULL\n"), 1);
    EXPECT_EQ(ctx->lsc_frame, frames + 2);
    EXPECT_EQ(other.out->gain_online_lsc[0][16][16], 2000) << "the frame's published tables";

    core_fakes::lines().clear();
    EXPECT_EQ(lsc_core_prepare(ctx, other.in.get(), nullptr, other.out.get()), 0);
    EXPECT_EQ(core_fakes::count_lines("lsc_reg_in ==NULL\n"), 1);
    EXPECT_EQ(other.out->gain_online_lsc[0][16][16], 1024) << "the output record is reset";
    EXPECT_EQ(other.out->AWB_CS_calib3_matrix[1][0][16][16], 2000);

    Records third;
    core_fakes::lines().clear();
    EXPECT_EQ(lsc_core_prepare(ctx, third.in.get(), third.hw.get(), nullptr), 0);
    EXPECT_EQ(core_fakes::count_lines("lsc_ref_out ==NULL\n"), 1);
    EXPECT_EQ(third.hw[0].x_size[0], 200u) << "the grid goes into the hardware record";
}

// A context that has its calibration but no prepare yet runs a frame on
// its zeroed grid: every table of the hardware record is 1024 and the frame
// is counted.
TEST_F(LscCore, FrameWithoutPrepareRunsOnTheZeroedGrid)
{
    auto cal = calib_lsc();
    ASSERT_EQ(lsc_core_init(&ctx, cal.get(), 0), 0);
    // Starts from 0, so each 1024 found below must have been written by the frame.
    memset(r.hw.get(), 0, 2 * sizeof(lsc_hw_reg_t));
    EXPECT_EQ(frame(), 0);
    for (uint32_t ch = 0; ch < LSC_CHANNELS; ch++)
        for (uint32_t n = 0; n < LSC_NODES; n++)
            ASSERT_EQ(r.hw[0].gain[ch][n], 1024u) << ch << "," << n;
    EXPECT_EQ(ctx->lsc_frame, 1u);
}

TEST_F(LscCore, TwoStripesShareThreeNodeColumns)
{
    auto cal = calib_lsc([](uint32_t il, uint32_t, uint32_t col, uint32_t row) {
        return static_cast<int32_t>(1024 + 40 * col + 3 * row + il);
    });
    // Two stripes of 1000 + 32 + 32 = 1064 pixels cover an image of 2000. The profile rises by 40
    // per column, so a shifted column would show in the comparison of the stripes.
    r.in->image_W = 2000;
    r.in->image_H = 1000;
    r.in->num_stripe = 2;
    r.in->overlap[0] = 32;
    r.in->overlap[1] = 32;
    r.in->stripe_w[0] = 1064;
    r.in->stripe_w[1] = 1064;
    start(cal.get());
    // s is the sum of both overlaps, 64 pixels, and is split into two cells of 32 at the seam. Two
    // cells have three nodes, which is why three columns are shared.
    const uint32_t s = 64, q = s >> 2;
    EXPECT_EQ(r.hw[0].x_size[0], 2 * q);
    EXPECT_EQ(r.hw[0].x_size[1], s - 2 * q);
    EXPECT_EQ(r.hw[1].x_size[0], s - 2 * q);
    EXPECT_EQ(r.hw[1].x_size[21], s - 2 * q);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 22; i++)
        sum += r.hw[0].x_size[i];
    EXPECT_EQ(sum, 1064u);
    ASSERT_EQ(frame(), 0);
    // Columns 20 to 22 of the left stripe and 0 to 2 of the right one lie at the same image
    // positions. Unequal gains there would show as a seam.
    for (uint32_t row = 0; row < LSC_ROWS; row++)
        for (uint32_t k = 0; k < 3; k++)
            EXPECT_EQ(r.hw[0].gain[0][row * LSC_COLS + 20 + k], r.hw[1].gain[0][row * LSC_COLS + k])
                << row << "," << k;
    EXPECT_LT(r.hw[0].gain[0][0], r.hw[1].gain[0][22]);
}

TEST_F(LscCore, DerivedCurvesStartAtTheCentreAndMatricesAtTheBlocks)
{
    // Gains grow with the distance from the centre column.
    auto cal = calib_lsc([](uint32_t il, uint32_t ch, uint32_t col, uint32_t) {
        const int32_t d = static_cast<int32_t>(col) - 11;
        return static_cast<int32_t>(1100 + 30 * (d < 0 ? -d : d) + 200 * il + (ch == 3 ? 20 : 0));
    });
    start(cal.get());
    EXPECT_EQ(r.out->lsc_gain_256_for_dem[0], 1024) << "published tables read 1024 until the first frame";
    EXPECT_EQ(r.out->gain_online_lsc[0][0][0], 1024);
    ASSERT_EQ(frame(), 0);
    const uint16_t *dem = r.out->lsc_gain_256_for_dem, *rad = r.out->lsc_gain_53_radius;
    EXPECT_NEAR(dem[0], 1100, 30) << "entry 0 sits beside the vertical centre line";
    EXPECT_NEAR(rad[0], 1100, 30);
    for (uint32_t i = 1; i < 256; i++)
        EXPECT_GE(dem[i], dem[i - 1]) << i;
    for (uint32_t i = 1; i < 52; i++)
        EXPECT_GE(rad[i], rad[i - 1]) << i;
    // The last entry is the mean of the left and right edges, 11 columns from the centre: 1100 +
    // 11 x 30 = 1430 on both sides. The rising check above stops before it.
    EXPECT_EQ(rad[52], (1100 + 330 + 1100 + 330) / 2);
    // Online gains: G is the mean of Gr and Gb; the first and last block lie near the edges.
    EXPECT_GT(r.out->gain_online_lsc[0][0][0], r.out->gain_online_lsc[0][0][15]);
    // Only channel 3 carries the extra 20, so the mean for green lies 10 above red.
    EXPECT_EQ(r.out->gain_online_lsc[1][5][0] - r.out->gain_online_lsc[0][5][0], 10);
    // Illuminants 0 and 2 differ by 2 x 200 at each node, and interpolation keeps that difference.
    EXPECT_EQ(r.out->AWB_CS_calib3_matrix[2][0][0][16] - r.out->AWB_CS_calib3_matrix[0][0][0][16], 400);
}

// Feeds extreme values into one living context: first odd calibrations, then odd streams, then
// null arguments and a failed allocation. Accepted input must still give gains from 1024 to 5120,
// refused input must return -1.
TEST_F(LscCore, OddCalibrationAndStreamValuesRunWithCellsHeldAtTheGridLimits)
{
    auto good = calib_lsc();
    start(good.get());
    // Tuning cells and sizes anywhere in 32 bits run; a cell goes into the
    // grid's 16-bit pixel count held at its ends, never cut to its low bits.
    struct CalCase {
        const char *what;
        uint32_t off;
        int32_t v;
        bool stripes;
        uint32_t row;  // 0: x_size of stripe 0, 1: y_size
        uint32_t cell;
        uint32_t px;
    } cal_cases[] = {
        {"zero width cell", 356 + 4 * 5, 0, false, 0, 5, 0},
        {"wide stripe cell", 180 + 4 * 3, 0x40000000, true, 0, 3, 65535},
        {"tall cell", 444, 32768, false, 1, 0, 65535},
        {"negative cell", 444 + 4 * 2, -5, false, 1, 2, 0},
        {"calibration width 0", 0, 0, false, 0, 0, 0},
        {"calibration height past 31 bits", 4, -1, false, 1, 0, 0},
    };
    for (const CalCase &c : cal_cases) {
        auto cal = calib_lsc();
        put32(*cal, c.off, c.v);
        core_fakes::lines().clear();
        ASSERT_EQ(lsc_core_set_calib_param(ctx, cal.get()), 0) << c.what;
        EXPECT_FALSE(logged("invalid calibration")) << c.what;
        Records rec;
        if (c.stripes) {
            rec.in->num_stripe = 2;
            // The image keeps the calibration size, so the cells still come from the calibration's
            // stripe table and the altered entry can be read back.
            rec.in->overlap[0] = rec.in->overlap[1] = 64;
            rec.in->stripe_w[0] = rec.in->stripe_w[1] = kCalW / 2 + 128;
        }
        ASSERT_EQ(lsc_core_prepare(ctx, rec.in.get(), rec.hw.get(), rec.out.get()), 0) << c.what;
        ASSERT_EQ(lsc_core_exec(ctx, rec.in.get(), rec.out.get(), rec.hw.get(), 0), 0) << c.what;
        if (c.off >= 12) {  // a cell, not the calibration size
            EXPECT_EQ(c.row == 0 ? rec.hw[0].x_size[c.cell] : rec.hw[0].y_size[c.cell], c.px) << c.what;
        }
        for (uint32_t ch = 0; ch < 4; ch++)
            for (uint32_t n = 0; n < LSC_NODES; n++) {
                ASSERT_GE(rec.hw[0].gain[ch][n], 1024u) << c.what;
                ASSERT_LE(rec.hw[0].gain[ch][n], 5120u) << c.what;
            }
    }
    // The calibrations of the loop are gone by now and the context keeps only a pointer, so a live
    // one has to be set before the stream cases.
    ASSERT_EQ(lsc_core_set_calib_param(ctx, good.get()), 0);
    EXPECT_EQ(lsc_core_set_calib_param(ctx, nullptr), -1);

    // Streams the grid steps can size: a small image, stripes narrower than
    // twice their overlap (their inner cells hold at 0).
    struct StreamCase {
        const char *what;
        std::function<void(lsc_ref_in_t &)> set;
        int rc;
        const char *log;
    } cases[] = {
        {"three stripes", [](lsc_ref_in_t &i) { i.num_stripe = 3; }, -1, "NumStripe > 2"},
        {"zero width", [](lsc_ref_in_t &i) { i.image_W = 0; }, -1, "has no grid"},
        {"small image", [](lsc_ref_in_t &i) { i.image_W = 31; i.image_H = 7; }, 0, nullptr},
        {"4 x 4 image", [](lsc_ref_in_t &i) { i.image_W = i.image_H = 4; }, 0, nullptr},
        {"2 x 1 image", [](lsc_ref_in_t &i) { i.image_W = 2; i.image_H = 1; }, 0, nullptr},
        {"stripe under twice its overlap",
         [](lsc_ref_in_t &i) {
             i.num_stripe = 2;
             i.image_W = 2000;
             i.overlap[0] = i.overlap[1] = 100;
             i.stripe_w[0] = 390;
             i.stripe_w[1] = 1700;
         },
         0, nullptr},
    };
    for (const auto &c : cases) {
        Records rec;
        // Changes the size after the constructor has placed the AWB blocks for 4400 x 3200, so on
        // the small images most of those positions lie outside the image.
        c.set(*rec.in);
        core_fakes::lines().clear();
        EXPECT_EQ(lsc_core_prepare(ctx, rec.in.get(), rec.hw.get(), rec.out.get()), c.rc) << c.what;
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.what;
            continue;
        }
        ASSERT_EQ(lsc_core_exec(ctx, rec.in.get(), rec.out.get(), rec.hw.get(), 0), 0) << c.what;
        for (uint32_t n = 0; n < LSC_NODES; n++) {
            ASSERT_GE(rec.hw[0].gain[0][n], 1024u) << c.what;
            ASSERT_LE(rec.hw[0].gain[0][n], 5120u) << c.what;
        }
        // The overlaps add up to 200, and both ends together need 400 of the 390 pixels. Nothing
        // is left for the cells between the first two and the last two, so they are 0.
        if (rec.in->num_stripe == 2) {
            for (uint32_t i = 2; i < 20; i++)
                EXPECT_EQ(rec.hw[0].x_size[i], 0u) << c.what << " cell " << i;
        }
    }
    core_fakes::set_log_mask(0xffffffffu);
    core_fakes::lines().clear();
    EXPECT_EQ(lsc_core_exec(ctx, nullptr, r.out.get(), r.hw.get(), 0), -1);
    EXPECT_TRUE(logged("lsc_ref_in ==NULL\n"));
    EXPECT_EQ(lsc_core_exec(nullptr, r.in.get(), r.out.get(), r.hw.get(), 0), -1);

    lsc_core_ctx_t *k = nullptr;
    EXPECT_EQ(lsc_core_init(&k, nullptr, 0), -1);
    EXPECT_TRUE(logged("NULL == lsc_configure"));
    // A failed init may still hand back a context, so the caller has to release it even after -1.
    EXPECT_NE(k, nullptr) << "stored for deinit";
    EXPECT_EQ(lsc_core_prepare(k, r.in.get(), r.hw.get(), r.out.get()), -1);
    lsc_core_deinit(&k);
    // No deinit follows this failed init; the block count in TearDown shows that it left nothing
    // allocated.
    core_fakes::fail_allocs(1);
    EXPECT_EQ(lsc_core_init(&k, good.get(), 0), -1);
    EXPECT_TRUE(logged("LSC_Runing_Param_struct alloc error!"));
}

// Tuning and frame values at the ends of 32 bits: the arithmetic is the
// same as for small ones, no wrapped sums or differences.
TEST_F(LscCore, ValuesAtTheEndsOfTheRange)
{
    {
        SCOPED_TRACE("green of the colour-shading matrices: the mean of Gr and Gb near the top");
        // Gr and Gb of 2000000000 add up to 4000000000, beyond a signed 32-bit integer. A wrapped
        // sum would be negative and end at the lower limit instead of the upper one.
        auto cal = calib_lsc([](uint32_t, uint32_t ch, uint32_t, uint32_t) {
            return ch == 1 || ch == 3 ? 2000000000 : 2000;
        });
        start(cal.get());
        for (uint32_t il = 0; il < 3; il++)
            EXPECT_EQ(r.out->AWB_CS_calib3_matrix[il][1][16][16], LSC_GAIN_MAX) << il;
        lsc_core_deinit(&ctx);
    }
    {
        // d0 at the top and d1 at the bottom: the 30 % point lies just under
        // halfway from t0 = 100 to t1 = 200, at 149 (s = 1000): L3 and L2
        // mixed with u = 522.
        SCOPED_TRACE("rule F with percentages at the ends");
        auto cal = calib_lsc();
        put32(*cal, 536, INT32_MAX);
        put32(*cal, 540, INT32_MIN);
        r.in->sw[LSC_SW_F] = 1;
        start(cal.get());
        ASSERT_EQ(frame(), 0);
        // u = (200 - 149) x 1024 / 100 = 522, and the mix gives 1012. The brightness of 50 alone
        // would give 1024, so the value shows that the rule was applied.
        EXPECT_EQ(ctx->decay[0], (1024 * 522 + 1000 * 502) >> 10);
        lsc_core_deinit(&ctx);
    }
    {
        SCOPED_TRACE("damping: AE statistics summed past 32 bits, brightness jumping across the whole range");
        auto cal = calib_lsc();
        // The records are shared by the three blocks, so the switch from the block before is
        // cleared here.
        r.in->sw[LSC_SW_F] = 0;
        r.in->damp_mode = 0;
        r.in->ae_stat = INT32_MAX;
        r.in->expo_index[1] = 2147483000;  // BV_Value = expo_index[1]
        start(cal.get());
        ASSERT_EQ(frame(), 0);
        ASSERT_EQ(frame(), 0);
        ASSERT_EQ(frame(), 0);
        EXPECT_EQ(ctx->damp_w, 750) << "frame 2: b far above 29";
        ASSERT_EQ(frame(), 0);
        EXPECT_EQ(ctx->stable, 1);
        r.in->expo_index[1] = -2147483000;
        ASSERT_EQ(frame(), 0);
        // The difference is 4294966000, too large for 32 bits; relative to the previous 2147483000
        // it makes 200 %.
        EXPECT_EQ(ctx->change_pct, 200);
        EXPECT_EQ(ctx->stable, 0) << "a swing of 200 % is no steady frame";
        r.in->expo_index[0] = 1;
        r.in->expo_index[1] = 1000;  // BV 1, then 2 x 10^9: a change past 32 bits counts as the largest
        ASSERT_EQ(frame(), 0);
        r.in->expo_index[0] = 1000;
        r.in->expo_index[1] = 2000000000;
        ASSERT_EQ(frame(), 0);
        // From 1 to 2000000000 is about 2 x 10^11 %, which is held at the largest 32-bit value.
        EXPECT_EQ(ctx->change_pct, INT32_MAX);
    }
}

TEST_F(LscCore, OtpGainsScaleTheProfiles)
{
    auto cal = calib_lsc();
    // Set before start because the prepare multiplies the OTP gains into the profiles: 1500 x 1536
    // / 1024 = 2250 for channel 0, while 1024 leaves the others at 1500.
    r.in->otp_mode = 0;
    for (uint32_t ch = 0; ch < 4; ch++)
        for (uint32_t n = 0; n < LSC_NODES; n++)
            r.in->otp_gain[ch][n] = ch == 0 ? 1536 : 1024;
    start(cal.get());
    EXPECT_EQ(ctx->gain_profile_single[0][0][7], 2250);
    EXPECT_EQ(ctx->gain_profile_single[0][1][7], 1500);
}

TEST_F(LscCore, DebugLinesOnlyUnderTheCoreBitAndNamedByCamera)
{
    auto cal = calib_lsc();
    start(cal.get());
    ASSERT_EQ(frame(), 0);
    EXPECT_FALSE(logged("lsc_frame_c"));
    core_fakes::set_log_mask(0x40);
    r.in->camera = 0;
    ASSERT_EQ(frame(), 0);
    // The printed number is the count before this frame is added, so the second frame shows 1.
    EXPECT_TRUE(logged("\nlsc_frame_c: 1, new_w_c: 256, 0, 0, "));
    EXPECT_TRUE(logged("noise_dec_c = 1.000000\n"));
    // Changed in the context while the input still says camera 0, so the suffix m shows that the
    // name comes from the context's configuration.
    ctx->cfg.camera = 1;
    ASSERT_EQ(frame(), 0);
    EXPECT_TRUE(logged("\nlsc_frame_m: 2, "));
    Fprintf_lsc_core_exec(ctx, r.out.get());
    EXPECT_TRUE(logged("lsc_gain_53_radius:\n"));
}

}  // namespace
