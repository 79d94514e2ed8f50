// Green-channel, raw-noise and YUV-noise cores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "algo/core/core_fakes.h"
#include "algo/core/core_select.h"
#include "algo/core/gcd_core.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/yuvnf_core.h"

namespace {

// A value on a midpoint belongs to the lower point. The tests below lean on the same edge: gain
// 640 against 641 in the green core, 500 against 501 in the YUV core, 200 against 225 in the
// second raw-noise table. Moving the tie here means moving those expectations too.
TEST(CoreSelect, NearestPointByMidpoints)
{
    const uint32_t p[] = {100, 200, 400};
    struct Case {
        uint32_t v, k;
    };
    // Midpoints 150 and 300; a point owns (previous midpoint, its midpoint].
    const Case cases[] = {{0, 0}, {100, 0}, {150, 0}, {151, 1}, {300, 1}, {301, 2}, {400, 2}, {100000, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(core_select_by_midpoints(p, 4, 3, c.v), c.k) << c.v;
    // With a count of 1 there is no midpoint to pass, so 5000 takes point 0 although p holds 200
    // and 400 behind it: the count sets the limit, not the array.
    EXPECT_EQ(core_select_by_midpoints(p, 4, 1, 5000), 0u);
    // Repeated points: v owns the first interval it ends, (150, 200] of point
    // 1; point 2's (200, 200] is empty, and only v above the last point is 2.
    const uint32_t r[] = {100, 200, 200};
    EXPECT_EQ(core_select_by_midpoints(r, 4, 3, 200), 1u);
    EXPECT_EQ(core_select_by_midpoints(r, 4, 3, 201), 2u);
}

// ---- green channel -------------------------------------------------------------------------
struct GcdCalib {
    // Init is handed the address of the header alone, so the points must lie directly behind it;
    // the flow-block test near the end builds the same layout with cal + 1.
    gcd_calib_t head;
    gcd_calib_point_t pt[3];
};

// Word i of point k is 100 x (k + 1) + i, so a copied word tells which point it came from. Word 7,
// which the core uses as the low threshold, is 107, 207 or 307. The gains put the midpoints at 640
// and 2560.
GcdCalib gcd_calib()
{
    GcdCalib c{};
    c.head.count = 3;
    const uint32_t gains[3] = {256, 1024, 4096};
    for (uint32_t k = 0; k < 3; k++) {
        c.pt[k].gain = gains[k];
        for (uint32_t i = 0; i < GCD_CFG_WORDS; i++)
            c.pt[k].cfg[i] = 100 * (k + 1) + i;
    }
    return c;
}

// The threshold cases below write the values of entries 0 and 255 out as 0 and 160, so a change to
// either end of the curve has to be carried there as well.
TEST(GeqLut, CurveValues)
{
    EXPECT_EQ(GEQ_LUT[0], 0u);
    EXPECT_EQ(GEQ_LUT[128], 46u);
    EXPECT_EQ(GEQ_LUT[192], 96u);
    EXPECT_EQ(GEQ_LUT[255], 160u);
    for (int i = 1; i < 256; i++)
        EXPECT_GE(GEQ_LUT[i], GEQ_LUT[i - 1]);
}

TEST(GcdCore, ThresholdsByGainTable)
{
    // The captured log lines and the count of live blocks belong to the fakes and are shared
    // between tests, so a test that runs a core starts from a reset; otherwise an earlier test's
    // lines would show up in later checks.
    core_fakes::reset();
    GcdCalib cal = gcd_calib();
    gcd_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(gcd_core_init(&ctx, &cal.head), 0);
    std::vector<uint16_t> dem(256, 1024);
    // The curve comes out at half its input: 1024 becomes 512 and 1536 becomes 768. The last
    // entry's rise over 512 is the 256 that scales thresholds 5 and 6; with 1024 in that entry, as
    // in the saturation test, the factor is 0.
    dem[255] = 1536;  // corner gain x1.5 -> 768 in the output, LSCMGAIN 256

    struct Case {
        uint32_t gain;
        uint32_t point;   // chosen calibration point
        uint32_t geq;     // GEQ_LUT entry used
    };
    // The curve index is (gain - 256) x 255 / 6288, held at 0 up to gain 256 and at 255 from 6544
    // on. Gains 640 and 641 both give index 15, but 640 is the midpoint of 256 and 1024 and stays
    // with point 0, while 641 takes point 1.
    const Case cases[] = {
        {0, 0, 0}, {255, 0, 0}, {256, 0, 0}, {640, 0, GEQ_LUT[(640 - 256) * 255 / 6288]},
        {641, 1, GEQ_LUT[(641 - 256) * 255 / 6288]}, {6544, 2, 160}, {100000, 2, 160},
    };
    for (const Case &c : cases) {
        uint32_t ae[11] = {};
        // The core reads the gain from word 4 of the eleven; the others stay zero here.
        ae[4] = c.gain;
        gcd_algo_out_t out;
        // The two green gains differ but average 256, the factor in t below. A core that used just
        // one of them would miss: 107 x 300 >> 7 is 250, not 214.
        ASSERT_EQ(gcd_core_exec(ctx, ae, &out, dem.data(), 300, 212), 0);
        SCOPED_TRACE(c.gain);
        EXPECT_EQ(memcmp(out.cfg, cal.pt[c.point].cfg, sizeof out.cfg), 0);
        const uint32_t low_thr = cal.pt[c.point].cfg[7];
        // At gain 6544 point 2 gives 307 and the curve 160, so t = 467 x 256 = 119552: thresholds
        // 1 and 2 are 934, thresholds 5 and 6 are 467. These are the largest values in this table,
        // so the caps of 1023 and 2047 are left to the next test.
        const uint32_t t = (c.geq + low_thr) * 256;
        EXPECT_EQ(out.geq_thr1, std::min(t >> 7, 1023u));
        EXPECT_EQ(out.geq_thr2, out.geq_thr1);
        EXPECT_EQ(out.geq_thr5, std::min((256 * t) >> 16, 2047u));
        EXPECT_EQ(out.geq_thr6, out.geq_thr5);
        EXPECT_EQ(out.lsc_curve[0], 512u);
        EXPECT_EQ(out.lsc_curve[255], 768u);
    }
    EXPECT_EQ(gcd_core_deinit(&ctx), 0);
}

// The low threshold is a tuning word and the green gains reach 16 bits: the
// threshold product past 32 bits holds both thresholds at their caps instead
// of wrapping to a small value.
TEST(GcdCore, ThresholdProductPast32BitsHoldsAtTheCaps)
{
    core_fakes::reset();
    std::vector<uint16_t> dem(256, 1024);
    dem[255] = 1536;  // LSCMGAIN 256
    struct Case {
        uint32_t low_thr;
        uint32_t gr, gb;
        uint32_t thr12, thr56;
    } cases[] = {
        {0x01000000u, 256, 256, 1023, 2047},      // (0 + 2^24) x 256 = 2^32
        {0xFFFFFFF0u, 65535, 65535, 1023, 2047},  // the sum itself past 32 bits
        {100000u, 65535, 65535, 1023, 2047},
        {107u, 256, 256, 214, 107},               // far below: as before
    };
    for (const Case &c : cases) {
        // The case's threshold goes into the last word of each point, so the result does not
        // depend on which point the gain picks.
        GcdCalib cal = gcd_calib();
        for (auto &pt : cal.pt)
            pt.cfg[GCD_CFG_WORDS - 1] = c.low_thr;
        gcd_core_ctx_t *ctx = nullptr;
        ASSERT_EQ(gcd_core_init(&ctx, &cal.head), 0);
        uint32_t ae[11] = {};
        ae[4] = 256;  // GEQ_LUT[0] = 0
        gcd_algo_out_t out;
        ASSERT_EQ(gcd_core_exec(ctx, ae, &out, dem.data(), c.gr, c.gb), 0);
        // For the uncapped case t = 107 x 256 = 27392, which gives 27392 >> 7 = 214 and (256 x
        // 27392) >> 16 = 107. In the first case a 32-bit product would wrap to exactly 0 and both
        // thresholds would vanish.
        EXPECT_EQ(out.geq_thr1, c.thr12) << c.low_thr;
        EXPECT_EQ(out.geq_thr2, c.thr12) << c.low_thr;
        EXPECT_EQ(out.geq_thr5, c.thr56) << c.low_thr;
        EXPECT_EQ(out.geq_thr6, c.thr56) << c.low_thr;
        EXPECT_EQ(gcd_core_deinit(&ctx), 0);
    }
}

TEST(GcdCore, CurveSaturatesZeroGreenGainAndDebugLine)
{
    core_fakes::reset();
    GcdCalib cal = gcd_calib();
    gcd_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(gcd_core_init(&ctx, &cal.head), 0);
    std::vector<uint16_t> dem(256, 1024);
    // Halving brings 0xFFE and 0xFFF to 0x7FF with no cap needed; 0xFFFF would halve to 0x7FFF, so
    // entry 12 is the one that proves the cap.
    dem[10] = 0xFFE;
    dem[11] = 0xFFF;
    dem[12] = 0xFFFF;
    uint32_t ae[11] = {};
    ae[4] = 256;
    gcd_algo_out_t out;
    // Bit 0x40 of the mask lets the threshold line through. The second run below uses 0x3f, with
    // that bit off, and must log nothing.
    core_fakes::set_log_mask(0x40);
    core_fakes::lines().clear();
    ASSERT_EQ(gcd_core_exec(ctx, ae, &out, dem.data(), 0, 0), 0);
    EXPECT_EQ(out.lsc_curve[10], 0x7FFu);
    EXPECT_EQ(out.lsc_curve[11], 0x7FFu);
    EXPECT_EQ(out.lsc_curve[12], 0x7FFu);
    // Green gain 0 counts as 1.
    EXPECT_EQ(out.geq_thr1, (107u * 1) >> 7);
    // 107 >> 7 is 0, so the threshold above would read the same for a gain of 0; the AWBGGAIN(1)
    // in this text is what shows that the zero gain was raised to 1.
    ASSERT_EQ(core_fakes::lines().size(), 1u);
    EXPECT_EQ(core_fakes::lines()[0], "low_thr(107), GEQ_LUT[gain_x](0), AWBGGAIN(1), geq_thr1(0), geq_thr2(0), "
                                      "geq_thr5(0), geq_thr6(0), LSCMGAIN(0)\n");
    core_fakes::set_log_mask(0x3f);
    core_fakes::lines().clear();
    ASSERT_EQ(gcd_core_exec(ctx, ae, &out, dem.data(), 0, 0), 0);
    EXPECT_TRUE(core_fakes::lines().empty());
    EXPECT_EQ(gcd_core_deinit(&ctx), 0);
}

// A flow block whose point count lies outside 1..16 is taken as it comes; the
// frame step holds the count to the points the block has room for (at least
// one).
TEST(GcdCore, PointCountsOutsideTheBlockAreHeldToItAtTheFrame)
{
    core_fakes::reset();
    struct Block {
        gcd_calib_t head;
        gcd_calib_point_t pt[GCD_MAX_POINTS];
    } blk{};
    // The first config word is 100 plus the point's index, so cfg[0] in the output names the point
    // taken: 115 is the last of the sixteen.
    for (uint32_t k = 0; k < GCD_MAX_POINTS; k++) {
        blk.pt[k].gain = 256 * (k + 1);
        blk.pt[k].cfg[0] = 100 + k;
    }
    const struct {
        int32_t count;
        uint32_t gain;
        uint32_t cfg0;  // the point taken
    } cases[] = {{0, 100000, 100}, {-5, 100000, 100}, {17, 100000, 115}, {1000, 100000, 115}, {3, 100000, 102}};
    std::vector<uint16_t> dem(256, 1024);
    gcd_core_ctx_t *ctx = nullptr;
    GcdCalib good = gcd_calib();
    ASSERT_EQ(gcd_core_init(&ctx, &good.head), 0);
    for (const auto &c : cases) {
        // Each count enters both ways, through the init of a new context and through
        // set_calib_param on one that lives across the cases. The second must therefore replace
        // whatever the previous case left behind.
        blk.head.count = c.count;
        gcd_core_ctx_t *other = nullptr;
        ASSERT_EQ(gcd_core_init(&other, &blk.head), 0) << c.count;
        ASSERT_EQ(gcd_core_set_calib_param(ctx, &blk.head), 0) << c.count;
        uint32_t ae[11] = {};
        ae[4] = c.gain;
        gcd_algo_out_t out;
        for (gcd_core_ctx_t *x : {other, ctx}) {
            ASSERT_EQ(gcd_core_exec(x, ae, &out, dem.data(), 256, 256), 0) << c.count;
            EXPECT_EQ(out.cfg[0], c.cfg0) << c.count;
        }
        EXPECT_EQ(gcd_core_deinit(&other), 0);
    }
    // A null calibration is refused here, while init accepts one and leaves the context without
    // calibration.
    EXPECT_EQ(gcd_core_set_calib_param(ctx, nullptr), -1);
    EXPECT_EQ(gcd_core_deinit(&ctx), 0);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// ---- raw noise -----------------------------------------------------------------------------
struct RawnfCalib {
    // The first table sits inside the header as point1 and the second follows the header directly,
    // so pt2 has to come right after head.
    rawnf_calib_t head;
    rawnf_point2_t pt2[3];
};

// Both tables carry values that identify their point. The loop writes into point1 with no bound of
// its own, so n must not exceed the room there; the callers pass 4 and 16. The second table is
// fixed at three points, with midpoints 200 and 500.
RawnfCalib rawnf_calib(int32_t n)
{
    RawnfCalib c{};
    c.head.n = n;
    for (int32_t k = 0; k < n; k++) {
        c.head.point1[k].expo_param = 100u * (k + 1);  // 100, 200, 300, ...
        for (uint32_t i = 0; i < RAWNF_REGS1; i++)
            c.head.point1[k].reg[i] = 1000u * (k + 1) + i;
    }
    c.head.m = 3;
    const uint32_t p2[3] = {100, 300, 700};
    for (int k = 0; k < 3; k++) {
        c.pt2[k].expo_param = p2[k];
        for (uint32_t i = 0; i < RAWNF_REGS2; i++)
            c.pt2[k].reg[i] = 50000u * (k + 1) + i;
    }
    return c;
}

TEST(RawnfCore, InterpolationCopiesAndSecondTable)
{
    core_fakes::reset();
    RawnfCalib cal = rawnf_calib(4);  // points at 100, 200, 300, 400
    rawnf_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(rawnf_core_init(&ctx, &cal.head), 0);
    struct Case {
        uint32_t p;
        uint32_t reg0;  // first register of the first table
        uint8_t k1, k2;
    };
    // Within a segment index1 is its upper point and the registers are interpolated: 225 gives
    // 2000 + 1000 x 25 / 100 = 2250 with index1 = 2. The second table is not interpolated; 225 is
    // past its first midpoint of 200, so point 1 is copied whole.
    const Case cases[] = {
        {50, 1000, 0, 0},    // below the first point: point 0
        {100, 1000, 0, 0},   // on point 0
        {150, 1500, 1, 0},   // halfway into segment 0..1
        {200, 2000, 1, 0},   // exactly on point 1: its own values
        {225, 2250, 2, 1},
        {300, 3000, 2, 1},
        {301, 4000, 3, 1},   // last segment: the last point is copied
        {399, 4000, 3, 1},   // second table: midpoints 200 and 500
        {400, 4000, 3, 1},
        {9999, 4000, 3, 2},  // above the last point
    };
    for (const Case &c : cases) {
        rawnf_ae_in_t ae = {c.p};
        rawnf_reg_out_t out;
        rawnf_rdn_out_t rdn;
        ASSERT_EQ(rawnf_core_exec(ctx, &ae, &out, &rdn), 0);
        SCOPED_TRACE(c.p);
        EXPECT_EQ(out.reg1[0], c.reg0);
        // In each point register 16 is 16 above register 0, so it must stay 16 above at any
        // weight. This catches a core that interpolates the first register alone.
        EXPECT_EQ(out.reg1[16], c.reg0 + 16);
        EXPECT_EQ(rdn.index1, c.k1);
        EXPECT_EQ(rdn.index2, c.k2);
        EXPECT_EQ(out.reg2[0], 50000u * (c.k2 + 1));
        EXPECT_EQ(out.reg2[18], 50000u * (c.k2 + 1) + 18);
    }
    EXPECT_EQ(rawnf_core_deinit(&ctx), 0);
}

// Point counts outside the block's tables are taken as they come; the frame
// step holds each to the points its table has room for (at least one).
TEST(RawnfCore, CountsOutsideTheTableAreHeldToItAtTheFrame)
{
    core_fakes::reset();
    // This calibration serves to create the context; each case below then replaces it with blk.
    RawnfCalib good = rawnf_calib(16);
    rawnf_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(rawnf_core_init(&ctx, &good.head), 0);
    struct Block {
        rawnf_calib_t head;
        rawnf_point2_t pt2[RAWNF_MAX_POINTS2];
    } blk{};
    // The first registers are 1000 + k here and 5000 + k in the second table, so the value read
    // back names the point in each.
    for (uint32_t k = 0; k < RAWNF_MAX_POINTS; k++) {
        blk.head.point1[k].expo_param = 100 * (k + 1);
        blk.head.point1[k].reg[0] = 1000 + k;
    }
    for (uint32_t k = 0; k < RAWNF_MAX_POINTS2; k++) {
        blk.pt2[k].expo_param = 100 * (k + 1);
        blk.pt2[k].reg[0] = 5000 + k;
    }
    struct Case {
        int32_t n, m;
        uint32_t reg1, reg2;  // first register of each table at a parameter above every point
    };
    // The frame's parameter of 1000000 lies above all points, so each table yields the last point
    // in use: n = 17 gives 1015 and m = 100 gives 5015, while counts of 0 or below give 1000 or
    // 5000. One count is varied at a time while the other stays valid.
    const Case cases[] = {{0, 3, 1000, 5002}, {17, 3, 1015, 5002}, {-1, 3, 1000, 5002}, {4, 0, 1003, 5000},
                          {4, 100, 1003, 5015}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "," + std::to_string(c.m));
        blk.head.n = c.n;
        blk.head.m = c.m;
        rawnf_core_ctx_t *other = nullptr;
        ASSERT_EQ(rawnf_core_init(&other, &blk.head), 0);
        ASSERT_EQ(rawnf_core_set_calib_param(ctx, &blk.head), 0);
        rawnf_ae_in_t ae = {1000000};
        rawnf_reg_out_t out;
        rawnf_rdn_out_t rdn;
        for (rawnf_core_ctx_t *x : {other, ctx}) {
            ASSERT_EQ(rawnf_core_exec(x, &ae, &out, &rdn), 0);
            EXPECT_EQ(out.reg1[0], c.reg1);
            EXPECT_EQ(out.reg2[0], c.reg2);
        }
        EXPECT_EQ(rawnf_core_deinit(&other), 0);
    }
    EXPECT_EQ(rawnf_core_set_calib_param(ctx, nullptr), -1);
    EXPECT_NE(core_fakes::lines().back().find("Failed : algo_context."), std::string::npos);

    // Stored for capture, not used by the frame step.
    const int32_t manual[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // The lines so far include the refusal just checked; clearing them lets the count below cover
    // this call alone, which logs a header line and a data line.
    core_fakes::lines().clear();
    EXPECT_EQ(rawnf_core_set_manual_gauss_sigm(ctx, manual, 1), 0);
    ASSERT_EQ(core_fakes::lines().size(), 2u);
    EXPECT_NE(core_fakes::lines()[0].find("[I/fw] <rawnf_core_set_manual_gauss_sigm,"), std::string::npos);
    EXPECT_NE(core_fakes::lines()[1].find("> data: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n"), std::string::npos);
    EXPECT_EQ(rawnf_core_deinit(&ctx), 0);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// ---- YUV noise -----------------------------------------------------------------------------
struct YuvnfCalib {
    yuvnf_calib_t head;
    yuvnf_calib_point_t pt[2];
};

// The config and the record are byte arrays, so words go in and out through memcpy, which needs no
// alignment. Both helpers use the host's byte order, so a round trip gives the same value.
void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The two points sit at 200 and 800, which puts the midpoint at 500. Each sigma goes to its own
// point, so a test can give one point an odd value and keep the other usable.
YuvnfCalib yuvnf_calib(double s0, double s1)
{
    YuvnfCalib c{};
    c.head.count = 2;
    const double sig[2] = {s0, s1};
    for (int k = 0; k < 2; k++) {
        c.pt[k].select_param = k ? 800 : 200;
        // The pattern goes in first because sigma, bytes 56 to 66 and words 88 and 92 are then
        // written over it; in the opposite order it would wipe them out. Each word holds its own
        // offset plus 0x1000 or 0x2000 for the point.
        for (uint32_t off = 0; off < YUVNF_CFG_BYTES; off += 4)
            put32(c.pt[k].cfg + off, 0x1000u * (k + 1) + off);
        memcpy(c.pt[k].cfg + YUVNF_SIGMA_OFFSET, &sig[k], 8);
        for (uint32_t b = 0; b < 11; b++)
            c.pt[k].cfg[56 + b] = static_cast<uint8_t>(0xA0 + b);
        // These two words are indices into both strength tables: 5 and 0 for the first point, 352
        // and 14 for the second, all entries whose values the table test pins.
        put32(c.pt[k].cfg + 88, k ? 352 : 5);
        put32(c.pt[k].cfg + 92, k ? 14 : 0);
    }
    return c;
}

TEST(YuvnfCore, GaussianWeights)
{
    struct Case {
        double sigma;
        uint8_t outer, middle, centre;
    };
    // The weights are those of a five-tap Gaussian scaled to 64. For sigma 1 the ratios 1, 0.607
    // and 0.135 add up to 2.484 over the five taps, which gives 25.8, 15.6 and 3.5 against the
    // expected 26, 16 and 3.
    const Case cases[] = {{1.0, 3, 16, 26}, {2.0, 10, 14, 16}};
    for (const Case &c : cases) {
        uint8_t w[3];
        yuvnf_gauss_weights(c.sigma, w);
        EXPECT_EQ(w[0], c.outer) << c.sigma;
        EXPECT_EQ(w[1], c.middle) << c.sigma;
        EXPECT_EQ(w[2], c.centre) << c.sigma;
    }
    // Outer and middle count twice, once on each side of the centre. The sweep checks that
    // rounding never moves the total away from 64, whichever sigma is used along the way.
    for (double s = 0.2; s < 20; s *= 1.3) {
        uint8_t w[3];
        yuvnf_gauss_weights(s, w);
        EXPECT_EQ(2 * (w[0] + w[1]) + w[2], 64) << s;
    }
}

TEST(YuvnfCore, StrengthTablesByTheirProperties)
{
    for (uint32_t i = 0; i <= 4; i++)
        EXPECT_EQ(YUVNF_T8[i], 0);
    EXPECT_EQ(YUVNF_T8[5], 1);
    EXPECT_EQ(YUVNF_T8[13], 1);
    EXPECT_EQ(YUVNF_T8[14], 2);
    EXPECT_EQ(YUVNF_T8[352], 40);
    const uint16_t head[] = {1, 1, 1, 2, 2, 3, 3, 4};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(YUVNF_T16[i], head[i]) << i;
    EXPECT_EQ(YUVNF_T16[352], 189);
    // With the order held, the few fixed entries settle whole runs: T8 is 1 at both 5 and 13, so
    // it is 1 in between as well.
    for (uint32_t i = 1; i < YUVNF_STRENGTH_LEN; i++) {
        EXPECT_GE(YUVNF_T8[i], YUVNF_T8[i - 1]);
        EXPECT_GE(YUVNF_T16[i], YUVNF_T16[i - 1]);
    }
}

TEST(YuvnfCore, DynamicRecordFromChosenPoint)
{
    core_fakes::reset();
    YuvnfCalib cal = yuvnf_calib(1.0, 2.0);
    yuvnf_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(yuvnf_core_init(&ctx, &cal.head), 0);
    struct Case {
        uint32_t v;
        uint8_t k;
        uint8_t gauss[3];
        uint32_t t8a, t8b, t16a, t16b;
    };
    const Case cases[] = {
        {0, 0, {3, 16, 26}, 1, 0, 3, 1},
        {500, 0, {3, 16, 26}, 1, 0, 3, 1},
        {501, 1, {10, 14, 16}, 40, 2, 189, 8},
    };
    for (const Case &c : cases) {
        yuvnf_dynamic_cfgtbl_t dyn;
        // The record starts out filled with 0x77, so a byte the core leaves unwritten cannot pass
        // for a zero in the tail check.
        memset(&dyn, 0x77, sizeof dyn);
        yuvnf_dynamic_in_t in = {c.v};
        ASSERT_EQ(yuvnf_core_exec(ctx, &in, &dyn, 0), 0);
        SCOPED_TRACE(c.v);
        const uint32_t base = 0x1000u * (c.k + 1);
        const uint8_t *d = dyn.bytes;
        // The config words are reordered on their way into the record: 16 to 32 move to the front
        // at 4 to 20, and 4 to 12 follow at 24 to 32. Sigma, bytes 56 to 66 and words 88 and 92
        // are absent because they no longer hold the pattern and are checked separately.
        const uint32_t map[][2] = {{0, 0},   {16, 4},  {20, 8},  {24, 12},  {28, 16}, {32, 20}, {4, 24},
                                   {8, 28},  {12, 32}, {36, 36}, {48, 40},  {52, 44}, {68, 64}, {72, 68},
                                   {76, 72}, {80, 76}, {84, 80}, {96, 84}, {100, 88}, {104, 92}};
        for (const auto &m : map)
            EXPECT_EQ(get32(d + m[1]), base + m[0]) << "config " << m[0] << " -> record " << m[1];
        EXPECT_EQ(d[48], c.gauss[0]);
        EXPECT_EQ(d[49], c.gauss[1]);
        EXPECT_EQ(d[50], c.gauss[2]);
        for (int b = 0; b < 11; b++)
            EXPECT_EQ(d[51 + b], 0xA0 + b);
        // Config word 88 indexes both tables, for record words 96 and 104, and word 92 does the
        // same for 100 and 108. For the first point that is T8[5] = 1, T8[0] = 0, T16[5] = 3 and
        // T16[0] = 1.
        EXPECT_EQ(get32(d + 96), c.t8a);
        EXPECT_EQ(get32(d + 100), c.t8b);
        EXPECT_EQ(get32(d + 104), c.t16a);
        EXPECT_EQ(get32(d + 108), c.t16b);
        EXPECT_EQ(d[112], c.k);
        for (int b = 113; b < 144; b++)
            ASSERT_EQ(d[b], 0) << b;
    }
    EXPECT_EQ(yuvnf_core_deinit(&ctx), 0);
}

TEST(YuvnfCore, OddSigmasCountsAndStrengthIndexHeldAtTheFrame)
{
    core_fakes::reset();
    YuvnfCalib good = yuvnf_calib(1.0, 2.0);
    yuvnf_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(yuvnf_core_init(&ctx, &good.head), 0);
    // Only a sigma no weight can be computed from is refused: 0 gives the
    // centre alone, a negative sigma the weights of its magnitude.
    const struct {
        double s;
        uint8_t w[3];
    } usable[] = {{0.0, {0, 0, 64}}, {-1.0, {3, 16, 26}}};
    for (const auto &u : usable) {
        YuvnfCalib odd = yuvnf_calib(u.s, u.s);
        yuvnf_core_ctx_t *other = nullptr;
        ASSERT_EQ(yuvnf_core_init(&other, &odd.head), 0) << u.s;
        yuvnf_dynamic_cfgtbl_t dyn;
        yuvnf_dynamic_in_t in = {0};
        ASSERT_EQ(yuvnf_core_exec(other, &in, &dyn, 0), 0);
        EXPECT_EQ(memcmp(dyn.bytes + YUVNF_DYN_GAUSS, u.w, 3), 0) << u.s;
        EXPECT_EQ(yuvnf_core_deinit(&other), 0);
    }
    // A NaN sigma leaves no weight to compute: the point's frame takes the
    // centre alone, as a sigma of 0 does; the calibration is taken all the same.
    {
        // The NaN goes to the first point, the one an input of 0 selects; the second point keeps a
        // usable sigma.
        YuvnfCalib bad = yuvnf_calib(std::nan(""), 1.0);
        yuvnf_core_ctx_t *other = nullptr;
        ASSERT_EQ(yuvnf_core_init(&other, &bad.head), 0);
        yuvnf_dynamic_cfgtbl_t dyn;
        yuvnf_dynamic_in_t in = {0};
        ASSERT_EQ(yuvnf_core_exec(other, &in, &dyn, 0), 0);
        const uint8_t centre[3] = {0, 0, 64};
        EXPECT_EQ(memcmp(dyn.bytes + YUVNF_DYN_GAUSS, centre, 3), 0);
        EXPECT_EQ(yuvnf_core_deinit(&other), 0);
    }
    // A point count of 0 (or below) takes the first point at the frame.
    YuvnfCalib zero = yuvnf_calib(1.0, 2.0);
    zero.head.count = 0;
    ASSERT_EQ(yuvnf_core_set_calib_param(ctx, &zero.head), 0);
    {
        yuvnf_dynamic_cfgtbl_t dyn;
        // 100000 is far above the midpoint of 500, so with the usual count of 2 it would take
        // point 1; index 0 therefore comes from the count and not from the value.
        yuvnf_dynamic_in_t in = {100000};
        ASSERT_EQ(yuvnf_core_exec(ctx, &in, &dyn, 0), 0);
        EXPECT_EQ(dyn.bytes[YUVNF_DYN_INDEX], 0u);
    }
    ASSERT_EQ(yuvnf_core_set_calib_param(ctx, &good.head), 0);

    // A strength word past the tables reads their last entries.
    put32(good.pt[0].cfg + 88, 100000);
    yuvnf_dynamic_cfgtbl_t dyn;
    yuvnf_dynamic_in_t in = {0};
    // The strength word was changed after set_calib_param with no second call, yet this frame must
    // see it. The context reads the caller's block at the frame, so that block has to stay alive
    // and in place while the context uses it.
    ASSERT_EQ(yuvnf_core_exec(ctx, &in, &dyn, 0), 0);
    EXPECT_EQ(get32(dyn.bytes + 96), 40u);
    EXPECT_EQ(get32(dyn.bytes + 104), 189u);
    EXPECT_EQ(yuvnf_core_exec(ctx, nullptr, &dyn, 0), -1);
    EXPECT_EQ(yuvnf_core_exec(ctx, &in, nullptr, 0), -1);
    EXPECT_EQ(yuvnf_core_deinit(&ctx), 0);
}

TEST(YuvnfCore, PrepareStepExponentAndStripes)
{
    core_fakes::reset();
    YuvnfCalib cal = yuvnf_calib(1.0, 2.0);
    yuvnf_core_ctx_t *ctx = nullptr;
    ASSERT_EQ(yuvnf_core_init(&ctx, &cal.head), 0);
    struct Case {
        uint32_t w, h, stripes;
        int rc;
        uint32_t e, qw;
    };
    // The exponent is log2 of ((w / 4)^2 + (h / 4)^2) / 51 rounded to the nearest whole number, so
    // 12.54 gives 13 and 27.33 gives 27. The quarters and the quotient are cut to integers first:
    // 31 / 4 counts as 7, and 32 / 51 becomes 0.
    const Case cases[] = {
        // (480^2 + 270^2) / 51 = 5947 -> log2 12.54 -> 13
        {1920, 1080, 1, 0, 13, 480},
        {4000, 3000, 1, 0, 15, 1000},  // 1562500 / 51 = 30637 -> 14.90
        {32, 32, 1, 0, 1, 8},          // (64 + 64) / 51 = 2
        // Squares past 32 bits: (2 x 65536^2) / 51 = 168430090 -> 27.33
        {262144, 262144, 1, 0, 27, 65536},
        {262144, 32, 1, 0, 26, 65536},   // (65536^2 + 64) / 51 -> 26.33
        // One short side still leaves a quotient: (7^2 + 270^2) / 51 = 1430 -> 10.48
        {31, 1080, 1, 0, 10, 7},
        {1920, 31, 1, 0, 12, 480},  // (480^2 + 7^2) / 51 = 4518 -> 12.14
        // A quotient of 0 has no log2: the exponent holds at 0.
        {16, 16, 1, 0, 0, 4},
        {0, 0, 2, 0, 0, 0},
    };
    for (const Case &c : cases) {
        yuvnf_basic_in_t in{c.w, c.h, c.stripes, 0, 0, 0, 0};
        yuvnf_basic_out_t out{};
        EXPECT_EQ(yuvnf_core_prepare(&ctx, &in, &out), c.rc) << c.w << "x" << c.h;
        if (c.rc == 0) {
            EXPECT_EQ(out.step_exp, c.e) << c.w;
            EXPECT_EQ(out.quarter_width, c.qw);
        }
    }
    // With two stripes the extra fields are filled too: 952 is 1000 - 40 - 8, and the half field
    // is taken from its distance to 960, half of the width: (960 - 952) >> 1 = 4.
    yuvnf_basic_in_t two{1920, 1080, 2, 1000, 40, 8, 0};
    yuvnf_basic_out_t out{};
    ASSERT_EQ(yuvnf_core_prepare(&ctx, &two, &out), 0);
    EXPECT_EQ(out.step_exp, 13u);
    EXPECT_EQ(out.stripe_step_exp, 4u);  // log2(13) = 3.70
    EXPECT_EQ(out.stripe_field, 952u);
    EXPECT_EQ(out.stripe_half, (960u - 952u) >> 1);
    EXPECT_EQ(yuvnf_core_deinit(&ctx), 0);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// The geometry comes from the basic input alone: a context not made yet
// gives the same record; only missing arguments are refused.
TEST(YuvnfCore, PrepareReadsNoContext)
{
    core_fakes::reset();
    // The address of a null context pointer is a valid argument, unlike the null address tried
    // below. The input matches the two-stripe case of the previous test, so the results must match
    // as well.
    yuvnf_core_ctx_t *none = nullptr;
    const yuvnf_basic_in_t in{1920, 1080, 2, 1000, 40, 8, 0};
    yuvnf_basic_out_t out{};
    ASSERT_EQ(yuvnf_core_prepare(&none, &in, &out), 0);
    EXPECT_EQ(out.step_exp, 13u);
    EXPECT_EQ(out.quarter_width, 480u);
    EXPECT_EQ(out.stripe_field, 952u);
    // Prepare must not create a context on the side, or the caller would own one it never asked
    // for.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(yuvnf_core_prepare(nullptr, &in, &out), -1);
    EXPECT_EQ(yuvnf_core_prepare(&none, nullptr, &out), -1);
    EXPECT_EQ(yuvnf_core_prepare(&none, &in, nullptr), -1);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

}  // namespace

// ---- point counts against the flow blocks of the tuning data ---------------------------------
// Each core's calibration is a flow block of the tuning data: a count of
// points past what the block holds is taken as it comes, and the frame step
// holds it to the block (here: a buffer with one point more than the block
// holds, every point valid; a value above every point takes the block's last).
TEST(NoiseCores, PointCountsPastTheFlowBlockHeldToItAtTheFrame)
{
    core_fakes::reset();
    struct Case {
        const char *core;
        int32_t count;
        uint32_t last;  // the point a value above every point takes
    };
    const Case cases[] = {{"gcd", 16, 15}, {"gcd", 17, 15}, {"rawnf", 16, 15}, {"rawnf", 17, 15},
                          {"yuvnf", 16, 15}, {"yuvnf", 17, 15}};
    for (const Case &c : cases) {
        // Seventeen points are filled in whatever the count says, so a core that went one too far
        // would read a valid point 16 and report 16 instead of 15, rather than fail on stray
        // memory.
        std::vector<uint32_t> words(4096, 0);
        uint8_t *b = reinterpret_cast<uint8_t *>(words.data());
        // No point carries 99, so a result that was never set cannot match.
        uint32_t got = 99;
        if (std::string(c.core) == "gcd") {
            auto *cal = reinterpret_cast<gcd_calib_t *>(b);
            auto *pts = reinterpret_cast<gcd_calib_point_t *>(cal + 1);
            cal->count = c.count;
            for (int32_t k = 0; k < 17; k++) {
                pts[k].gain = 256u * uint32_t(k + 1);
                pts[k].cfg[0] = uint32_t(k);
            }
            gcd_core_ctx_t *ctx = nullptr;
            ASSERT_EQ(gcd_core_init(&ctx, cal), 0);
            std::vector<uint16_t> dem(256, 1024);
            uint32_t ae[11] = {};
            // The largest 32-bit value lies above all gains, so the choice falls on the last point
            // the core is willing to use.
            ae[4] = 0xFFFFFFFFu;
            gcd_algo_out_t out;
            ASSERT_EQ(gcd_core_exec(ctx, ae, &out, dem.data(), 256, 256), 0);
            got = out.cfg[0];
            gcd_core_deinit(&ctx);
        } else if (std::string(c.core) == "rawnf") {
            // Only the second table is under test here. The header with its first table of four
            // points is copied in so that the frame can run.
            RawnfCalib base = rawnf_calib(4);
            memcpy(b, &base.head, sizeof base.head);
            auto *cal = reinterpret_cast<rawnf_calib_t *>(b);
            auto *pts = reinterpret_cast<rawnf_point2_t *>(cal + 1);
            // This has to follow the memcpy, which brings the helper's own m of 3 with it.
            cal->m = c.count;
            for (int32_t k = 0; k < 17; k++)
                pts[k].expo_param = 100u * uint32_t(k + 1);
            rawnf_core_ctx_t *ctx = nullptr;
            ASSERT_EQ(rawnf_core_init(&ctx, cal), 0);
            rawnf_ae_in_t ae = {0xFFFFFFFFu};
            rawnf_reg_out_t out;
            rawnf_rdn_out_t rdn;
            ASSERT_EQ(rawnf_core_exec(ctx, &ae, &out, &rdn), 0);
            got = rdn.index2;
            rawnf_core_deinit(&ctx);
        } else {
            auto *cal = reinterpret_cast<yuvnf_calib_t *>(b);
            auto *pts = reinterpret_cast<yuvnf_calib_point_t *>(cal + 1);
            cal->count = c.count;
            const double sigma = 1.0;
            for (int32_t k = 0; k < 17; k++) {
                pts[k].select_param = 100u * uint32_t(k + 1);
                // Each point gets a usable sigma, as the frame computes weights from whichever
                // point it picks.
                memcpy(pts[k].cfg + YUVNF_SIGMA_OFFSET, &sigma, 8);
            }
            yuvnf_core_ctx_t *ctx = nullptr;
            ASSERT_EQ(yuvnf_core_init(&ctx, cal), 0);
            yuvnf_dynamic_cfgtbl_t dyn;
            yuvnf_dynamic_in_t in = {0xFFFFFFFFu};
            ASSERT_EQ(yuvnf_core_exec(ctx, &in, &dyn, 0), 0);
            got = dyn.bytes[YUVNF_DYN_INDEX];
            yuvnf_core_deinit(&ctx);
        }
        EXPECT_EQ(got, c.last) << c.core << " with " << c.count << " points";
    }
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// ---- init --------------------------------------------------------------------------------------
// Init creates the context whatever calibration it is given; a context
// without one runs no frame until set_calib_param gives it one.
TEST(NoiseCores, InitWithoutCalibrationCreatesTheContext)
{
    core_fakes::reset();
    {
        gcd_core_ctx_t *c = nullptr;
        ASSERT_EQ(gcd_core_init(&c, nullptr), 0);
        ASSERT_NE(c, nullptr);
        std::vector<uint16_t> dem(256, 1024);
        uint32_t ae[11] = {};
        gcd_algo_out_t out;
        // Init succeeded, so the missing calibration first shows here, as a -1 from the frame
        // step.
        EXPECT_EQ(gcd_core_exec(c, ae, &out, dem.data(), 256, 256), -1);
        EXPECT_EQ(gcd_core_deinit(&c), 0);
    }
    {
        rawnf_core_ctx_t *c = nullptr;
        ASSERT_EQ(rawnf_core_init(&c, nullptr), 0);
        ASSERT_NE(c, nullptr);
        rawnf_ae_in_t ae = {100};
        rawnf_reg_out_t out;
        rawnf_rdn_out_t rdn;
        EXPECT_EQ(rawnf_core_exec(c, &ae, &out, &rdn), -1);
        // The same context that just refused a frame must run one as soon as it gets a
        // calibration, with no new init in between.
        RawnfCalib cal = rawnf_calib(4);
        ASSERT_EQ(rawnf_core_set_calib_param(c, &cal.head), 0);
        EXPECT_EQ(rawnf_core_exec(c, &ae, &out, &rdn), 0);
        EXPECT_EQ(rawnf_core_deinit(&c), 0);
    }
    {
        yuvnf_core_ctx_t *c = nullptr;
        ASSERT_EQ(yuvnf_core_init(&c, nullptr), 0);
        ASSERT_NE(c, nullptr);
        yuvnf_dynamic_cfgtbl_t dyn;
        yuvnf_dynamic_in_t in = {100};
        EXPECT_EQ(yuvnf_core_exec(c, &in, &dyn, 0), -1);
        EXPECT_EQ(yuvnf_core_deinit(&c), 0);
    }
    // Init needs somewhere to store the context; a null address is refused, whereas a null
    // calibration alone is not.
    EXPECT_EQ(gcd_core_init(nullptr, nullptr), -1);
    EXPECT_EQ(core_fakes::live_blocks(), 0);
}

// The YUV-noise init has no line of its own when the context cannot be had.
TEST(YuvnfCore, InitLogsNothingWhenTheAllocationFails)
{
    core_fakes::reset();
    static const yuvnf_calib_t cal = {1, 0};
    yuvnf_core_ctx_t *c = nullptr;
    // The next allocation is made to fail, which is the one init needs for the context. The
    // pointer must still be null afterwards.
    core_fakes::fail_allocs(1);
    EXPECT_EQ(yuvnf_core_init(&c, &cal), -1);
    EXPECT_EQ(c, nullptr);
    // The streamed front() is evaluated only when the check fails, that is when there is a line to
    // show, so it never runs on an empty list.
    EXPECT_TRUE(core_fakes::lines().empty()) << core_fakes::lines().front();
}
