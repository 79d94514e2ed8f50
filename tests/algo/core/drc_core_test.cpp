/*
 * Runs the core on a hand-made calibration and checks the block grid from prepare and the
 * statistics, curves, block map and alpha tables from exec. An exec with flag 1 is a reset that
 * seeds the curves; the first frame after it repeats the seeds, and only the second blends in new
 * results, which is why many tests run a reset and two frames. The fixture keeps one calibration,
 * context and pair of outputs per test. Some checks read or change the context's own fields, so
 * they depend on its layout as well as on the interface.
 */
#include "algo/core/drc_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algo/core/core_calibs.h"
#include "algo/core/core_fakes.h"

namespace {

// Writes a 16-bit field by its byte offset in the calibration block; memcpy works at an unaligned
// offset too. Tests that change the block after init pass it to drc_core_set_calib_param before
// the next frame.
void put16(drc_calib_t &c, uint32_t off, uint16_t v) { memcpy(c.bytes + off, &v, 2); }

// Distinct calibrated curves, open clipping profiles (every segment 0..1e9),
// alpha tables, damping 128 for curves and 64 for the block map.
std::unique_ptr<drc_calib_t> calib_drc()
{
    return core_calibs::drc();
}

// Input of one exec. in points at this object's own arrays, and a plain copy still points at those
// of the source, so the source has to outlive the copy.
struct DrcFrame {
    // The tests below use entry 3 as the exposure, entry 4 as the gain in units of 1/256 and entry
    // 5 as the exposure factor.
    uint32_t ae[6] = {0, 0, 0, 100, 256, 1000};
    uint32_t hist[256] = {};
    drc_hw_state_t hw{};
    drc_dynamic_in_t in{};
    DrcFrame()
    {
        in.tbl_ae = ae;
        in.hist = hist;
        in.pipe = 0;
    }
};

class DrcCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        // Built anew for each test, so a field changed with put16 does not carry over to the next.
        cal = calib_drc();
        ASSERT_EQ(drc_core_init(&ctx, cal.get()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(drc_core_deinit(&ctx), 0);
        EXPECT_EQ(ctx, nullptr);
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    // The second argument tells a reset (1) from a normal frame (0). st and out belong to the
    // fixture and keep their contents between calls. A failed ASSERT leaves only this helper, and
    // the test goes on.
    void reset(DrcFrame &f) { ASSERT_EQ(drc_core_exec(ctx, 1, &f.in, &f.hw, &st, &out), 0); }
    void frame(DrcFrame &f) { ASSERT_EQ(drc_core_exec(ctx, 0, &f.in, &f.hw, &st, &out), 0); }
    // The reset's seeds (every fourth point of curve_c0 and curve_c2) and an empty block map.
    void expect_seeds()
    {
        for (uint32_t k = 0; k < DRC_OUT_POINTS; k++) {
            ASSERT_EQ(out.curve_a[k], std::min(16 * k, 1023u)) << k;
            ASSERT_EQ(out.curve_b[k], std::min(12 * k + 100, 1023u)) << k;
        }
        for (auto v : out.avermat)
            ASSERT_EQ(v, 0);
    }
    std::unique_ptr<drc_calib_t> cal;
    drc_core_ctx_t *ctx = nullptr;
    drc_fw_out_stat st{};
    drc_dynamic_out out{};
};

TEST(DrcCoreApi, NullArgumentsRefusedWithoutTouchingOutputs)
{
    core_fakes::reset();
    auto cal = calib_drc();
    drc_core_ctx_t *ctx = nullptr;
    // Refused quietly, with every log bit on: the caller logs the failure.
    EXPECT_EQ(drc_core_init(nullptr, cal.get()), -1);
    EXPECT_EQ(drc_core_init(&ctx, nullptr), -1);
    EXPECT_EQ(ctx, nullptr);
    // The count of live blocks at the end of the test covers this failed init as well.
    core_fakes::fail_allocs(1);
    EXPECT_EQ(drc_core_init(&ctx, cal.get()), -1);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(core_fakes::lines(), std::vector<std::string>{});
    ASSERT_EQ(drc_core_init(&ctx, cal.get()), 0);
    EXPECT_EQ(drc_core_set_calib_param(nullptr, cal.get()), -1);
    EXPECT_EQ(drc_core_set_calib_param(ctx, nullptr), -1);

    DrcFrame f;
    drc_fw_out_stat st;
    drc_dynamic_out out;
    // Every byte gets the pattern, so the loops below notice any write by a refused call, padding
    // included.
    memset(&st, 0xA5, sizeof st);
    memset(&out, 0xA5, sizeof out);
    drc_dynamic_in_t no_ae = f.in, no_hist = f.in;
    no_ae.tbl_ae = nullptr;
    no_hist.hist = nullptr;
    struct Case {
        drc_core_ctx_t *c;
        const drc_dynamic_in_t *in;
        const drc_hw_state_t *hw;
        drc_fw_out_stat *st;
        drc_dynamic_out *out;
    } cases[] = {
        {nullptr, &f.in, &f.hw, &st, &out}, {ctx, nullptr, &f.hw, &st, &out}, {ctx, &f.in, nullptr, &st, &out},
        {ctx, &f.in, &f.hw, nullptr, &out}, {ctx, &f.in, &f.hw, &st, nullptr},
    };
    // The pointers are required for a frame and for a reset alike.
    for (uint32_t flag : {0u, 1u})
        for (const Case &c : cases)
            EXPECT_EQ(drc_core_exec(c.c, flag, c.in, c.hw, c.st, c.out), -1);
    // A frame reads the AE table and the histogram (a reset reads neither).
    EXPECT_EQ(drc_core_exec(ctx, 0, &no_ae, &f.hw, &st, &out), -1);
    EXPECT_EQ(drc_core_exec(ctx, 0, &no_hist, &f.hw, &st, &out), -1);
    for (size_t i = 0; i < sizeof st; i++)
        ASSERT_EQ(reinterpret_cast<uint8_t *>(&st)[i], 0xA5) << i;
    for (size_t i = 0; i < sizeof out; i++)
        ASSERT_EQ(reinterpret_cast<uint8_t *>(&out)[i], 0xA5) << i;

    drc_basic_cfg_t basic{};
    basic.width = 640;
    basic.height = 480;
    basic.stripes = 1;
    drc_core_basic_out_t geo[2];
    EXPECT_EQ(drc_core_prepare(nullptr, &basic, geo), -1);
    EXPECT_EQ(drc_core_prepare(ctx, nullptr, geo), -1);
    EXPECT_EQ(drc_core_prepare(ctx, &basic, nullptr), -1);
    EXPECT_EQ(drc_core_deinit(&ctx), 0);
    EXPECT_EQ(ctx, nullptr);
    // ctx is null by now. Deinit accepts a null context and a null address as nothing to do and
    // returns 0, so it can be called twice.
    EXPECT_EQ(drc_core_deinit(&ctx), 0);
    EXPECT_EQ(drc_core_deinit(nullptr), 0);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

TEST_F(DrcCore, GeometryOfOneStripe)
{
    drc_basic_cfg_t basic{};
    basic.width = 1920;
    basic.height = 1080;
    basic.stripes = 1;
    drc_core_basic_out_t geo[2];
    // Lets the last check tell an untouched second record from one that was written.
    memset(geo, 0xA5, sizeof geo);
    ASSERT_EQ(drc_core_prepare(ctx, &basic, geo), 0);
    const drc_core_basic_out_t &g = geo[0];
    // 1080 / 16 = 67 has bit 0 cleared to 66; the last row takes the rest.
    EXPECT_EQ(g.blocks_x, 16);
    EXPECT_EQ(g.blocks_y, 16);
    EXPECT_EQ(g.block_w, 120);
    EXPECT_EQ(g.block_h, 66);
    EXPECT_EQ(g.last_w, 120);
    // The first 15 rows take 15 x 66 = 990 lines, which leaves 1080 - 990 = 90.
    EXPECT_EQ(g.last_h, 90);
    EXPECT_EQ(g.stripe_last_w, 120);
    EXPECT_EQ(g.inv_block_w, 65536 / 120);
    EXPECT_EQ(g.inv_mid_w, 65536 / 120);
    EXPECT_EQ(g.inv_last_w, 65536 / 120);
    EXPECT_EQ(g.inv_block_h, 65536 / 66);
    // The divisor is the distance between the centres of the last two rows: half of 90 plus half
    // of 66.
    EXPECT_EQ(g.inv_mid_h, 65536 / (45 + 33));
    EXPECT_EQ(g.inv_last_h, 65536 / 90);
    // Entries 0 to 2 are the first, middle and last column of an ordinary row, and 3 to 5 the same
    // columns of the taller last row. An ordinary block gives 67108864 / 7920 = 8473.
    const int32_t area[6] = {(1 << 26) / (120 * 66), (1 << 26) / (120 * 66), (1 << 26) / (120 * 66),
                             (1 << 26) / (120 * 90), (1 << 26) / (120 * 90), (1 << 26) / (120 * 90)};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(g.inv_area[i], area[i]) << i;
    EXPECT_EQ(g.start_col, 0);
    EXPECT_EQ(g.num_cols, 16);
    EXPECT_EQ(g.first_w, 0);
    EXPECT_EQ(g.one, 1);
    EXPECT_EQ(g.start_x, 0);
    EXPECT_EQ(g.end_x, 1919);
    EXPECT_EQ(g.end2_x, 1919);
    EXPECT_EQ(g.ext_a, 0);
    EXPECT_EQ(g.ext_b, 0);
    EXPECT_EQ(g.width_m1, 1919);
    EXPECT_EQ(g.height_m1, 1079);
    const uint8_t consts[5] = {1, 55, 183, 18, 1};
    EXPECT_EQ(memcmp(g.consts, consts, 5), 0);
    // The second pipe's record is not written for one stripe.
    EXPECT_EQ(geo[1].block_w, 0xA5A5);
}

TEST_F(DrcCore, GeometryOfTwoStripes)
{
    // A stripe that ends inside a column splits it: 1000 mod 120 leaves 40 for the last column of
    // stripe 0 and 120 - 40 = 80 for the first of stripe 1. 960 divides evenly, so the last column
    // is a full 120 and first_w is 0. In both cases the second stripe's start column and count add
    // up to 16.
    struct Case {
        uint16_t w0;  // width of stripe 0; block_w is 120
        uint16_t last0, col2, cols2, first2;
        int32_t first_area2;
    } cases[] = {
        {1000, 40, 7, 9, 40, (1 << 26) / (80 * 66)},    // 1000 mod 120 = 40
        {960, 120, 8, 8, 0, (1 << 26) / (120 * 66)},    // whole columns
    };
    for (const Case &c : cases) {
        drc_basic_cfg_t basic{};
        basic.width = 1920;
        basic.height = 1080;
        basic.stripes = 2;
        basic.start_x[0] = 0;
        basic.start_x[1] = 900;
        basic.stripe_w[0] = c.w0;
        basic.stripe_w[1] = 1020;
        basic.end_x[0] = 1000;
        basic.end_x[1] = 1920;
        basic.ext_a[0] = 3;
        basic.ext_b[0] = 4;
        basic.ext_a[1] = 5;
        basic.ext_b[1] = 6;
        drc_core_basic_out_t geo[2];
        ASSERT_EQ(drc_core_prepare(ctx, &basic, geo), 0);
        const drc_core_basic_out_t &a = geo[0], &b = geo[1];
        EXPECT_EQ(a.stripe_last_w, c.last0) << c.w0;
        EXPECT_EQ(a.inv_area[2], (1 << 26) / (c.last0 * 66)) << c.w0;
        EXPECT_EQ(a.inv_area[5], (1 << 26) / (c.last0 * 90)) << c.w0;
        EXPECT_EQ(a.start_col, 0);
        EXPECT_EQ(a.num_cols, 8);
        EXPECT_EQ(a.first_w, 0);
        EXPECT_EQ(b.start_col, c.col2) << c.w0;
        EXPECT_EQ(b.num_cols, c.cols2) << c.w0;
        EXPECT_EQ(b.first_w, c.first2) << c.w0;
        EXPECT_EQ(b.inv_area[0], c.first_area2) << c.w0;
        EXPECT_EQ(b.stripe_last_w, 120);
        EXPECT_EQ(b.inv_area[2], (1 << 26) / (120 * 66));
        EXPECT_EQ(b.block_w, 120);
        EXPECT_EQ(a.start_x, 0);
        // end_x comes from the stripe's width and end2_x from its configured end, each less one:
        // stripe 1 gives 1020 - 1 = 1019 and 1920 - 1 = 1919.
        EXPECT_EQ(a.end_x, c.w0 - 1);
        EXPECT_EQ(a.end2_x, 999);
        EXPECT_EQ(a.ext_a, 3);
        EXPECT_EQ(a.ext_b, 4);
        EXPECT_EQ(b.start_x, 900);
        EXPECT_EQ(b.end_x, 1019);
        EXPECT_EQ(b.end2_x, 1919);
        EXPECT_EQ(b.ext_a, 5);
        EXPECT_EQ(b.ext_b, 6);
    }
}

TEST_F(DrcCore, ImagesOutsideTheGridAndStripesPastTheRecordsRefused)
{
    // There are 16 blocks each way and their sizes are even, so 32 is the smallest side: 31 / 16 =
    // 1 would clear to 0. A width of 65536 still ends at 65535. A height of 1048575 gives blocks
    // of 65534 and a last row of 1048575 - 15 x 65534 = 65565, past 16 bits.
    struct Case {
        int32_t w, h, stripes, rc;
    } cases[] = {
        {32, 32, 1, 0},   {31, 480, 1, -1}, {640, 31, 1, -1}, {0, 0, 1, -1},    {-640, 480, 1, -1},
        // No stripe count above one needs more than the first record.
        {640, 480, 0, 0}, {640, 480, -1, 0}, {640, 480, 3, -1}, {640, 480, 2, 0},
        // Sizes whose 16-bit positions and block sizes still fit, and the first that do not.
        {65536, 480, 1, 0}, {65537, 480, 1, -1}, {640, 70000, 1, 0}, {640, 1048575, 1, -1}, {70000, 480, 1, -1},
    };
    // With this bit on, a refusal has to print at least one line, which is checked below.
    core_fakes::set_log_mask(0x01);
    for (const Case &c : cases) {
        drc_basic_cfg_t basic{};
        basic.width = c.w;
        basic.height = c.h;
        basic.stripes = c.stripes;
        basic.stripe_w[0] = 320;
        basic.stripe_w[1] = 320;
        basic.end_x[0] = 320;
        basic.end_x[1] = 640;
        drc_core_basic_out_t geo[2];
        memset(geo, 0xA5, sizeof geo);
        // Emptied for each case, so that a line found afterwards comes from this prepare and not
        // from an earlier refusal.
        core_fakes::lines().clear();
        EXPECT_EQ(drc_core_prepare(ctx, &basic, geo), c.rc) << c.w << "x" << c.h << "/" << c.stripes;
        if (c.rc == 0) {
            EXPECT_GE(geo[0].block_w, 2);
            continue;
        }
        EXPECT_EQ(geo[0].block_w, 0xA5A5);
        EXPECT_FALSE(core_fakes::lines().empty()) << c.w << "x" << c.h;
    }
}

TEST_F(DrcCore, EmptyHistogram)
{
    DrcFrame f;
    reset(f);
    frame(f);
    // An empty histogram counts as a sum of 1, which keeps the division defined. The norm is then
    // 51904512 itself, or 792 x 65536, so its low 16 bits are 0.
    EXPECT_EQ(st.hist_sum, 1u);
    EXPECT_EQ(st.hist_norm, static_cast<uint16_t>(51904512u & 0xFFFF));
    EXPECT_EQ(st.hist_norm, 0);
    EXPECT_EQ(st.hist_high, 0);
    EXPECT_EQ(st.hist_low, 0);
    EXPECT_EQ(st.dark_ratio, 0u);
    EXPECT_EQ(st.low_ratio, 0u);
    EXPECT_EQ(st.hist_level, 0u);
    // The equalisation of nothing is the ramp 4i - 1, smoothed.
    EXPECT_EQ(ctx->eq1[0], 0);
    EXPECT_EQ(ctx->eq1[3], 11);
    EXPECT_EQ(ctx->eq1[100], 399);
    EXPECT_EQ(ctx->eq3[256], 1023);
    EXPECT_EQ(ctx->ramp[16], 16 * 1023 / 32);
    EXPECT_EQ(ctx->ramp[32], 1023);
}

TEST_F(DrcCore, ResetOutputsCalibrationThenDampingStarts)
{
    DrcFrame f;
    // The block map reads the value above the two low bits, so this gives 100 in every block.
    for (auto &s : f.hw.blk_stat)
        s = 100 << 2;
    for (int i = 0; i < 256; i++)
        f.hist[i] = 1000;
    // Shows that the zeros checked after the reset were written by it and not left over.
    memset(&out, 0x5A, sizeof out);
    reset(f);
    expect_seeds();
    EXPECT_EQ(out.alpha_base[0], 0);
    EXPECT_EQ(out.status[0], 0);

    frame(f);  // first after the reset repeats the seeds
    expect_seeds();
    // The alpha table was zero after the reset; this frame already fills it, while the curves
    // still hold their seeds.
    EXPECT_EQ(out.alpha_base[3], 203);

    // Copied because the next frame overwrites out, and the blend is checked against the old
    // values.
    const std::vector<uint16_t> prev_a(out.curve_a, out.curve_a + DRC_OUT_POINTS);
    frame(f);  // damping 128: halfway between the seed and the mixed curve
    for (uint32_t k = 0; k < DRC_OUT_POINTS; k++)
        ASSERT_EQ(out.curve_a[k], (128 * ctx->mix_a[4 * k] + 128 * prev_a[k]) >> 8) << k;
    // Damping 64 leaves 256 - 64 = 192 parts for the new value, on top of an all-zero earlier map:
    // 19200 >> 8 = 75.
    for (auto v : out.avermat)
        ASSERT_EQ(v, (192 * 100) >> 8);
    // A blend of two rising curves has to rise as well, or at least never fall.
    for (uint32_t k = 1; k < DRC_OUT_POINTS; k++)
        ASSERT_GE(out.curve_a[k], out.curve_a[k - 1]) << k;
}

// A reset reads neither the AE table nor the histogram: it seeds the curves
// without them, and the next frame that has them repeats the seeds.
TEST_F(DrcCore, ResetWithoutAeTableOrHistogram)
{
    // 0 leaves out the AE table, 1 the histogram and 2 both.
    for (int missing = 0; missing < 3; missing++) {
        SCOPED_TRACE(missing);
        DrcFrame f;
        drc_dynamic_in_t in = f.in;
        if (missing != 1)
            in.tbl_ae = nullptr;
        if (missing != 0)
            in.hist = nullptr;
        // Runs a frame beforehand so that the reset has some state to clear.
        frame(f);
        memset(&out, 0x5A, sizeof out);
        ASSERT_EQ(drc_core_exec(ctx, 1, &in, &f.hw, &st, &out), 0);
        EXPECT_EQ(ctx->frame_count, 0u);
        expect_seeds();
        EXPECT_EQ(out.alpha_scaled[0], 0);
        frame(f);
        expect_seeds();
    }
}

// The block map takes bits 2..17 of each word; the mean and the variances
// take the whole word, in 32-bit arithmetic.
TEST_F(DrcCore, BlockStatisticsTakeTheWholeWordTheMapBits2To17)
{
    DrcFrame a, b;
    for (int i = 0; i < 256; i++) {
        // Bits 2..17 of word i hold 4 x i, so block 8 reads 32, and from block 64 on the value
        // passes 255 and is clipped.
        a.hw.blk_stat[i] = static_cast<uint32_t>(i) << 4;
        // Adds only bits 18..31. The map must come out the same as for a, while the mean changes.
        b.hw.blk_stat[i] = a.hw.blk_stat[i] | 0xFFFC0000u;
        a.hist[i] = b.hist[i] = 10;
    }
    a.hw.blk_stat[7] = 0x3FFFF;  // bits 2..17 read as signed: -1, clipped to 0
    b.hw.blk_stat[7] = 0xFFFFFFFF;
    reset(a);
    frame(a);
    // The second frame is needed because the first after a reset repeats the seeds and an empty
    // map.
    frame(a);
    const drc_fw_out_stat sa = st;
    const drc_dynamic_out oa = out;
    reset(b);
    frame(b);
    frame(b);
    // Has to stay 32 bits wide: 256 words this large wrap the sum, and the core's mean is taken
    // from the wrapped value.
    uint32_t sum = 0;
    for (uint32_t s : b.hw.blk_stat)
        sum += s;
    const uint32_t mean = sum >> 8;
    uint32_t var = 0, var72 = 0;
    for (uint32_t s : b.hw.blk_stat) {
        // A difference below zero wraps, but its square is still right in 32 bits: 3 - 5 squared
        // gives 4.
        const uint32_t d = (s >> 2) - (mean >> 2), d72 = (s >> 2) - 72;
        var += d * d;
        var72 += d72 * d72;
    }
    EXPECT_NE(mean, sa.block_mean);
    EXPECT_EQ(st.block_mean, mean);
    EXPECT_EQ(st.block_var, var >> 8);
    EXPECT_EQ(st.block_var72, var72 >> 8);
    EXPECT_EQ(memcmp(out.avermat, oa.avermat, sizeof out.avermat), 0);
    EXPECT_EQ(out.avermat[7], 0);
    EXPECT_EQ(out.avermat[8], ((256 - 64) * 32) >> 8);
    EXPECT_EQ(out.avermat[100], ((256 - 64) * 255) >> 8);
}

TEST_F(DrcCore, StatisticsEdgeCases)
{
    // The expected value is a quarter of the block statistic times 20, divided by e: 400 gives 100
    // x 20 / 1 = 2000, and 120 gives 600. A factor of 0, or of 999, which truncates, makes e 0,
    // and 5000 takes the place of the division.
    struct Case {
        const char *name;
        uint16_t spread_mode;
        uint32_t block;    // every block statistic
        uint32_t expo_factor;
        uint32_t expect_lum;
        bool spread_zero;
    } cases[] = {
        {"e 0", 0, 400, 0, 5000, false},
        {"e 1", 0, 400, 1000, (100 * 20) / 1, false},
        {"e 0 by truncation", 0, 400, 999, 5000, false},
        {"mean 120 scaled", 1, 120, 1000, (30 * 20) / 1, true},
        {"mean 120 unscaled", 0, 120, 1000, (30 * 20) / 1, false},
    };
    for (const Case &c : cases) {
        put16(*cal, 2770, c.spread_mode);
        ASSERT_EQ(drc_core_set_calib_param(ctx, cal.get()), 0);
        DrcFrame f;
        f.ae[3] = 100;
        f.ae[5] = c.expo_factor;
        for (auto &s : f.hw.blk_stat)
            s = c.block;
        for (int i = 0; i < 256; i++)
            f.hist[i] = (i % 16 == 0) ? 50000 : 10;  // a rough histogram: spread is nonzero
        reset(f);
        frame(f);
        EXPECT_EQ(st.block_mean, c.block) << c.name;
        EXPECT_EQ(st.lum_per_expo, c.expect_lum) << c.name;
        // Each case uses the same histogram, so the zero comes from spread mode 1 at a block mean
        // of 120; mode 0 at the same mean leaves the spread alone.
        if (c.spread_zero)
            EXPECT_EQ(st.hist_spread, 0u) << c.name;
        else
            EXPECT_GT(st.hist_spread, 0u) << c.name;
    }
}

TEST_F(DrcCore, HistogramStatisticsAndPeaks)
{
    DrcFrame f;
    f.hist[10] = 100;
    f.hist[40] = 300;
    f.hist[41] = 300;  // equal neighbours: the later bin ranks first
    f.hist[200] = 200;
    f.hist[230] = 50;
    f.hist[255] = 80;
    reset(f);
    frame(f);
    // 51904512 / 1030 = 50392, so bin 10 scales to (100 x 50392) >> 4 = 314950.
    const uint32_t sum = 1030, norm = 51904512u / sum;
    EXPECT_EQ(st.hist_sum, sum);
    EXPECT_EQ(st.hist_norm, norm);
    EXPECT_EQ(ctx->hist_scaled[10], (100 * norm) >> 4);
    EXPECT_EQ(st.hist_low, 10);
    EXPECT_EQ(st.hist_high, 255);
    EXPECT_EQ(st.hist_range, 245u);
    EXPECT_EQ(st.peak_bin[0], 41);
    EXPECT_EQ(st.peak_bin[1], 40);
    EXPECT_EQ(st.peak_bin[2], 200);
    EXPECT_EQ(st.top_peak, 1);
    uint32_t total = 0;
    for (auto v : ctx->hist_scaled)
        total += v;
    // Of the filled bins only 230 and 255 count as bright: 400 x 409435 / 3243985 = 50, in units
    // of 1/400 of the total.
    EXPECT_EQ(st.bright_ratio, 400 * (ctx->hist_scaled[230] + ctx->hist_scaled[255]) / total);
    EXPECT_EQ(st.hist_level, total >> 8);
    EXPECT_EQ(out.status[0], 255);
    EXPECT_EQ(out.status[1], 10);
    // The debug copy starts at point 1 of the curve and drops two bits, which fits values up to
    // 1023 into 8 bits.
    EXPECT_EQ(out.curve_a_dbg[0], out.curve_a[1] >> 2);

    // g.in still points at f's histogram and AE table, so only the pipe number differs.
    DrcFrame g = f;
    g.in.pipe = 1;  // only pipe 0 writes the debug copies and status
    memset(out.status, 0x11, sizeof out.status);
    frame(g);
    EXPECT_EQ(out.status[0], 0x11);
}

TEST_F(DrcCore, AlphaAttenuationWithExposureGain)
{
    // Both limits belong to their outer side: (1000 x 256) >> 8 = 1000 still gives the full alpha,
    // and 2000 gives none. No case lies between them.
    struct Case {
        uint32_t expo, gain;  // (expo x gain) >> 8 against atten_lo 1000, atten_hi 2000
        bool full;
    } cases[] = {{1000, 256, true}, {500, 256, true}, {2000, 256, false}, {9000, 256, false}};
    for (const Case &c : cases) {
        DrcFrame f;
        f.ae[3] = c.expo;
        f.ae[4] = c.gain;
        reset(f);
        // The next frame holds this history. From zero, the full cases have to climb to their
        // value and the others have to stay at 0.
        memset(ctx->prev_alpha, 0, sizeof ctx->prev_alpha);
        frame(f);  // d1 256: holds the previous table
        EXPECT_EQ(out.alpha_scaled[0], 0);
        // The table is damped, so it takes a run of frames to reach its end value.
        for (int n = 0; n < 40; n++)
            frame(f);
        if (c.full)
            EXPECT_EQ(out.alpha_scaled[16], 115) << c.expo;  // converges to alpha_gain from below
        else
            EXPECT_EQ(out.alpha_scaled[16], 0) << c.expo;
    }
}

TEST_F(DrcCore, CalibrationReplacedHistoriesKept)
{
    DrcFrame f;
    // A reset and two frames give the context a frame count and a curve history that a wrongly
    // repeated reset would lose.
    reset(f);
    frame(f);
    frame(f);
    const uint32_t frames = ctx->frame_count;
    const std::vector<uint16_t> prev(ctx->prev_curve_a, ctx->prev_curve_a + DRC_OUT_POINTS);
    put16(*cal, 2090, 999);
    ASSERT_EQ(drc_core_set_calib_param(ctx, cal.get()), 0);
    EXPECT_EQ(ctx->frame_count, frames);
    EXPECT_EQ(std::vector<uint16_t>(ctx->prev_curve_a, ctx->prev_curve_a + DRC_OUT_POINTS), prev);
    frame(f);
    // Offset 2090 is entry 0 of this table. It is not damped, so the new value shows in full on
    // the next frame.
    EXPECT_EQ(out.alpha_base[0], 999);
}

TEST_F(DrcCore, DebugLineOnlyUnderCoreBit)
{
    DrcFrame f;
    reset(f);
    // Turns on bits 0 to 5 only; the debug line belongs to bit 6, which is set below.
    core_fakes::set_log_mask(0x3f);
    core_fakes::lines().clear();
    frame(f);
    EXPECT_TRUE(core_fakes::lines().empty());
    core_fakes::set_log_mask(0x40);
    frame(f);
    // Each printf call is stored as an entry of its own, so the pieces are joined before the
    // comparison.
    std::string all;
    for (auto &l : core_fakes::lines())
        all += l;
    // Empty histogram: q1 64 gives W0 64, W1 32; no block variance.
    EXPECT_EQ(all, "drcPa=0,0;dyna=0-32;drcw=64,32,0,0,sum=1;dam=128,64\n");
}

}  // namespace
