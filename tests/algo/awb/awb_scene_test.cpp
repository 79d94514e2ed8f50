// The scene detectors on hand-made block statistics: colour clouds, blue sky
// below its brightness, and the skin modes.
#include <gtest/gtest.h>

#include <cstring>

#include "algo/core/core_fakes.h"
#include "awb_world.h"

using namespace awb_world;

namespace {
struct Scenes : ::testing::Test {
    Camera cam;
    void SetUp() override
    {
        core_fakes::reset();
        awb_fakes::reset();
        cam.init();
        cam.prepare();
    }
    // Blocks [from, to) of the scene at (rg, bg).
    static void paint(Scene &s, uint32_t from, uint32_t to, uint32_t rg, uint32_t bg, uint32_t count = 100)
    {
        for (uint32_t i = from; i < to; i++) {
            s.plane[0][i] = 800 * count;
            s.plane[1][i] = rg * count;
            s.plane[2][i] = bg * count;
            s.plane[3][i] = 80 * count;
            s.plane[4][i] = count;
        }
    }
    void load(Scene &s)
    {
        const awb_stats_in_t v = s.view();
        awb_core_set_stats_info(&cam.p(), &cam.in(), &v, 0, cam.face);
        compute_awb_stat(cam.p().stat_cur, &cam.p());
    }
};

// Clouds far from the locus, outside the grey map; the bins are those of the
// 16-step grid from (200, 200), a mean past its last column in that column.
TEST_F(Scenes, OneCloudGivesItsPeakAndBlockCount)
{
    struct {
        uint32_t rg, bg;
        uint16_t peak_rg, peak_bg;
    } cases[] = {
        {1200, 1100, 200 + (1200 - 200) / 16 * 16, 200 + (1100 - 200) / 16 * 16},
        // 40,000 past the origin (not a 16-bit signed difference below it).
        {40200, 1100, 200 + 74 * 16, 200 + (1100 - 200) / 16 * 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rg);
        Scene s;
        paint(s, 0, AWB_BLOCKS, c.rg, c.bg);
        load(s);
        EXPECT_EQ(uni_color_identify(&cam.p()), 1024u);
        EXPECT_EQ(cam.p().uni_cnt, 1024);
        EXPECT_EQ(cam.p().uni_prob, 0);
        EXPECT_EQ(cam.p().uni_rg, c.peak_rg);
        EXPECT_EQ(cam.p().uni_bg, c.peak_bg);
    }
}

// A grey bin of more than 65,535 pixels counts whole in its cloud's mass.
TEST_F(Scenes, GreyMassOfAHeavyBinCountsWhole)
{
    awb_core_state_t &p = cam.p();
    // Grey map: columns 20..40, rows 20..40; column 19 lies outside it.
    std::memset(p.run_map, 0, sizeof p.run_map);
    for (uint32_t r = 20; r <= 40; r++)
        for (uint32_t c = 20; c <= 40; c++)
            p.run_map[r * AWB_MAP_COLS + c] = 100;
    // Every block grey at bin (column 20, row 30), 300 grey pixels each.
    Scene s = grey_scene(528, 688, 800, 300);
    load(s);
    ASSERT_EQ(p.blk_list->n, 256);
    ASSERT_EQ(p.blk_list->w[0], 100u);  // 300 * 256 / 768
    (void)uni_color_identify(&p);
    // H = 1024 * 300 = 307,200 in the one bin; smoothed (kernel sum 256): centre
    // 116/256 H = 139,200, sides 28/256 H = 33,600, corners 7/256 H = 8,400.
    // The component is seeded at (19, 29), outside the grey map: outside mass
    // 8,400 + 33,600 + 8,400 = 50,400; inside mass 3 * 33,600 + 2 * 8,400 +
    // 139,200 = 256,800; ratio 256,800 * 256 / 307,200 = 214; cell weight
    // 100 * 214 >> 8 = 83 (71 with the centre's low 16 bits alone).
    EXPECT_EQ(p.blk_list->w[0], 83u);
}

TEST_F(Scenes, ASecondCloudMoreThanTwoBinsAwayBlendsTheCount)
{
    Scene s;
    paint(s, 0, 600, 1200, 1100);
    paint(s, 600, AWB_BLOCKS, 300, 300);
    load(s);
    EXPECT_EQ(uni_color_identify(&cam.p()), 600u);
    // t = (424 - 300) * 256 / (600 - 300) = 105; 600 + (-176 * 52 >> 8).
    EXPECT_EQ(cam.p().uni_cnt, 564);
}

TEST_F(Scenes, GreyCellsInsideTheGreyMapKeepTheirWeights)
{
    uint16_t rg, bg;
    sensor_wp(4000, &rg, &bg);
    Scene s = grey_scene(rg, bg);
    load(s);
    uint32_t w[AWB_CELLS];
    std::memcpy(w, cam.p().blk_list->w, sizeof w);
    (void)uni_color_identify(&cam.p());
    EXPECT_EQ(std::memcmp(w, cam.p().blk_list->w, sizeof w), 0);
    EXPECT_EQ(count_lines("processed for out gray map"), 0);
}

TEST_F(Scenes, NoBlueSkyAtOrBelowItsBrightness)
{
    Scene s;
    // Bright bluish blocks, every one a sky candidate.
    paint(s, 0, AWB_BLOCKS, cam.calib->light[0][0] - 30, cam.calib->light[0][1] + 50);
    for (uint32_t i = 0; i < AWB_BLOCKS; i++)
        s.plane[0][i] = 3000 * 100;
    load(s);
    awb_green_rec_t g{};
    // Bv 3917 lies below bv_midhigh (5000).
    EXPECT_EQ(awb_determine_blue_sky_prob(&cam.p(), &g), 0);
    EXPECT_EQ(cam.p().sky_prob16, 0);
    EXPECT_EQ(count_lines("blue sky prob"), 0);
    // Candidates keep a likelihood of their own.
    EXPECT_NE(cam.p().blk_list->sky_p[0], 0);
}
}  // namespace

namespace {
// Without grey cells, face blocks on the skin locus give the white point:
// the debug record tells that skin was used and which grey point it gave.
TEST_F(Scenes, SkinWithoutGreyCellsRecordsItsGreyPoint)
{
    awb_core_state_t &p = cam.p();
    ASSERT_NE(p.skin_pts_n, 0u);
    // A skin point inside the probability grid that maps to itself as grey.
    uint16_t rg0, bg0;
    sensor_wp(4000, &rg0, &bg0);
    p.skin_pts[0][0] = rg0;
    p.skin_pts[0][1] = bg0;
    const int32_t identity[4] = {1024, 0, 1024, 0};
    std::memcpy(p.skin_to_gray, identity, sizeof identity);
    awb_blk_list_t *l = p.blk_list;
    l->n = 2;
    l->max_w = 1000;
    for (uint32_t k = 0; k < 2; k++) {
        l->rg[k] = p.skin_pts[0][0];
        l->bg[k] = p.skin_pts[0][1];
        l->face_w[k] = 200;
        l->w[k] = 100;
        l->luma[k] = 800;
    }
    std::memset(p.run_map, 64, sizeof p.run_map);
    if (p.skin_dist == 0)
        p.skin_dist = 40;
    if (p.blk_norm == 0)
        p.blk_norm = 256;
    std::memset(p.result.md, 0, sizeof p.result.md);
    awb_frame_t f{};
    (void)awb_calc_wp_without_gray_blks(&p, &f);
    uint16_t used, g_rg, g_bg;
    std::memcpy(&used, p.result.md + 418, 2);
    std::memcpy(&g_rg, p.result.md + 376, 2);
    std::memcpy(&g_bg, p.result.md + 378, 2);
    ASSERT_EQ(used, 1u);
    uint16_t grey[2];
    int32_t light = 1;
    awb_convert_skin_to_gray(&p, p.skin_pts[0][0], p.skin_pts[0][1], grey, &light);
    EXPECT_EQ(g_rg, grey[0]);
    EXPECT_EQ(g_bg, grey[1]);
    EXPECT_NE(g_rg, 0u);
}
}  // namespace

namespace {
struct Skin : Scenes {
    // Two face cells on a skin point that maps to itself as grey.
    void face_cells()
    {
        awb_core_state_t &p = cam.p();
        uint16_t rg0, bg0;
        sensor_wp(4000, &rg0, &bg0);
        p.skin_pts[0][0] = rg0;
        p.skin_pts[0][1] = bg0;
        const int32_t identity[4] = {1024, 0, 1024, 0};
        std::memcpy(p.skin_to_gray, identity, sizeof identity);
        awb_blk_list_t *l = p.blk_list;
        l->n = 2;
        l->max_w = 100;
        for (uint32_t k = 0; k < 2; k++) {
            l->rg[k] = rg0;
            l->bg[k] = bg0;
            l->face_w[k] = 200;
            l->w[k] = 100;
            l->luma[k] = 800;
        }
        std::memset(p.run_map, 64, sizeof p.run_map);
        p.blk_norm = 256;
        std::memset(p.result.md, 0, sizeof p.result.md);
    }
};

// A skin distance of a corrupted block beyond the white-point range: face
// cells on the locus are still skin.
TEST_F(Skin, DistanceBeyondTheWhitePointRange)
{
    cam.calib->skin_dist = 0xffffffff;
    cam.init();
    cam.prepare();
    face_cells();
    awb_frame_t f{};
    (void)awb_calc_wp_without_gray_blks(&cam.p(), &f);
    uint16_t used;
    std::memcpy(&used, cam.p().result.md + 418, 2);
    EXPECT_EQ(used, 1u);
}

// The skin pull's brightness ramp between bounds of a corrupted block more
// than 2^31 apart: Bv 0 halfway up it gives half the pull.
TEST_F(Skin, BrightnessRampBetweenBoundsFarApart)
{
    cam.calib->face_mode_cfg = 1;
    cam.calib->skin_uni_cfg = 256;
    cam.calib->skin_bv_lo = -2100000000;
    cam.calib->skin_bv_hi = 2100000000;
    cam.init();
    cam.prepare();
    face_cells();
    cam.p().uni_cnt = 0;
    cam.p().Bv = 0;
    awb_frame_t f{};
    uint32_t rg = 100, bg = 100;
    awb_skin_step(&cam.p(), &f, &rg, &bg);
    uint16_t strength;
    std::memcpy(&strength, cam.p().result.md + 368, 2);
    EXPECT_EQ(strength, 512u);
}

// The skin ratio filter with a weight of the previous frame above 1024
// extrapolates past the previous ratio, and holds at 0 below it.
TEST_F(Skin, RatioFilterOfAFrameWeightAboveOne)
{
    cam.calib->face_mode_cfg = 1;
    cam.calib->skin_uni_cfg = 256;
    cam.init();
    cam.prepare();
    awb_core_state_t &p = cam.p();
    // A grey point far from the skin's: ratio 1024 before the filter.
    p.uni_cnt = 1024;
    p.uni_prob = 0;
    p.Bv = p.bv_mid;
    p.resume_gain[0] = 1024;
    p.stat_split = 1;
    p.ae_hist_n = 10;
    std::memset(p.ae_hist_bv, 0, sizeof p.ae_hist_bv);
    struct {
        uint32_t w, prev, after;
    } cases[] = {
        {1536, 2048, 2560},  // 1024 + (1536 * 1024 >> 10)
        {2048, 0, 0},        // 1024 - 2048 lies below 0
        {1024, 2048, 2048},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.w << ", previous " << c.prev);
        cam.calib->frame_weight = c.w;
        face_cells();
        p.skin_ratio_prev = c.prev;
        awb_frame_t f{};
        uint32_t rg = 100, bg = 100;
        awb_skin_step(&p, &f, &rg, &bg);
        uint16_t before, after;
        std::memcpy(&before, p.result.md + 366, 2);
        std::memcpy(&after, p.result.md + 364, 2);
        ASSERT_EQ(before, 1024u);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(p.skin_ratio_prev, c.after);
    }
}
}  // namespace

namespace {
// A green centre far out (green sums of garbage) with line coefficients of a
// corrupted block at the ends of their range: the estimate stays at light 2
// instead of wrapping to a point behind it.
TEST_F(Scenes, GreenEstimateOfAFarCentre)
{
    awb_core_state_t &p = cam.p();
    const int32_t line[6] = {1, 0, INT32_MAX, 0, 1024, 0};
    std::memcpy(p.green_line, line, sizeof line);
    awb_green_rec_t g{};
    g.ratio = 50;
    g.cen_rg = 0xffffffff;
    g.cen_bg = 0xffffffff;
    est_wb_from_green_point(&g, &p);
    EXPECT_EQ(g.to_gray_rg, p.light[2][0]);
    EXPECT_EQ(g.to_gray_bg, p.light[2][1]);
}
}  // namespace

namespace {
// A line offset whose product with 1024 passes 32 bits: the estimate on the
// line lies far beyond light 2, which stays the estimate (a wrapped product
// put it at 1, just below, and took it).
TEST_F(Scenes, GreenEstimateOfALargeLineOffset)
{
    awb_core_state_t &p = cam.p();
    const int32_t line[6] = {1024, 0, 0, 4194305, 1024, 0};
    std::memcpy(p.green_line, line, sizeof line);
    p.light[2][0] = 500;
    p.light[2][1] = 50;
    awb_green_rec_t g{};
    g.ratio = 50;
    g.cen_rg = 100;
    g.cen_bg = 100;
    est_wb_from_green_point(&g, &p);
    EXPECT_EQ(500u, g.to_gray_rg);
    EXPECT_EQ(50u, g.to_gray_bg);
}
}  // namespace

namespace {
// Bright bluish candidates, every other one with a B/G of garbage (a block
// mean of 32 bits): the blue-line fit saturates instead of wrapping (the
// sanitizer build sees the overflow), and no cell's sky likelihood leaves
// 0..256.
TEST_F(Scenes, BlueLineFitOverGarbageCandidates)
{
    Scene s;
    const uint32_t r0 = cam.calib->light[0][0] - 30, b0 = cam.calib->light[0][1] + 50;
    for (uint32_t i = 0; i < AWB_BLOCKS; i++) {
        const uint32_t cell = (i / 64) * 16 + (i % 32) / 2;
        const bool far = cell % 2 == 0;
        paint(s, i, i + 1, r0 - cell % 8, b0, 100);
        s.plane[0][i] = 3000 * 100;
        if (far) {
            s.plane[2][i] = 0xffffffff;
            s.plane[4][i] = 1;
            s.plane[0][i] = 3000;
            s.plane[1][i] = r0 - cell % 8;
            s.plane[3][i] = 300;
        }
    }
    load(s);
    cam.p().Bv = 11000;
    awb_green_rec_t g{};
    (void)awb_determine_blue_sky_prob(&cam.p(), &g);
    const awb_blk_list_t *l = cam.p().blk_list;
    for (uint32_t k = 0; k < l->n; k++)
        EXPECT_LE(l->sky_p[k], 256) << k;
}
}  // namespace

namespace {
// A light of a corrupted block at 54,614 makes the line step wrap (1.2 x
// 54,614 is 65,536, 0 as a u16) to tens of millions: the skin locus then
// steps by the white-point range at most, two points from skin light 0, and
// its quadratic term stays within 64 bits. The second point, past the range,
// holds at its top rather than wrap to just below skin light 0.
TEST_F(Scenes, SkinLocusWithAWrappedLineStep)
{
    awb_world::Camera c;
    c.calib->light[16][0] = 54614;
    c.calib->skin_locus[0] = INT32_MAX;
    c.init();
    EXPECT_GT(c.p().line_step, 0xffffu);
    const uint16_t l0 = c.calib->skin_light[0][0];
    ASSERT_EQ(c.p().skin_pts_n, 2u);
    EXPECT_EQ(c.p().skin_pts[0][0], l0);
    EXPECT_EQ(c.p().skin_pts[1][0], 0xffffu);
}

// Sky geometry and skin locus points that fall outside the white-point range
// hold at its ends instead of wrapping to the far side of it.
TEST_F(Scenes, ConstructedPointsOutsideTheRangeHoldAtItsEnds)
{
    {
        SCOPED_TRACE("sky point far left of light 2");
        awb_world::Camera c;
        c.calib->sky_point[0] = 10;  // F.rg = 10 - (light 2.rg - 10) / 2 < 0
        c.init();
        const awb_core_state_t &p = c.p();
        ASSERT_GT(c.calib->light[2][0], 40);
        EXPECT_EQ(p.sky_far[0], 0u);
        EXPECT_EQ(p.sky_e1[0], 0u);  // F.rg - h, further below 0
        const int64_t fb = c.calib->sky_point[1] + (c.calib->sky_point[1] - c.calib->light[2][1]) / 2;
        EXPECT_EQ(p.sky_far[1], fb);
    }
    struct {
        int32_t offset;
        uint16_t bg;
    } skin[] = {{-100000, 0}, {100000, 0xffff}};
    for (const auto &k : skin) {
        SCOPED_TRACE(k.offset);
        awb_world::Camera c;
        c.calib->skin_locus[0] = 0;
        c.calib->skin_locus[1] = 0;
        c.calib->skin_locus[2] = k.offset;  // bg = the offset alone
        c.init();
        const awb_core_state_t &p = c.p();
        ASSERT_GT(p.skin_pts_n, 0u);
        for (uint32_t i = 0; i < p.skin_pts_n; i++)
            EXPECT_EQ(p.skin_pts[i][1], k.bg) << "point " << i;
    }
}
}  // namespace

namespace {
uint16_t md16(const awb_core_state_t &p, uint32_t off)
{
    return static_cast<uint16_t>(p.result.md[off] | p.result.md[off + 1] << 8);
}

// The colour-checker pull divides by 101 - cc_pull: a pull of 101 is
// guarded there and pulls as hard as 100; a pull of 0 barely moves the point.
TEST_F(Scenes, ColourCheckerPullOf101PullsAsHardAs100)
{
    awb_core_state_t &p = cam.p();
    p.cc_th1 = 60;
    struct Out {
        uint16_t wp[2];
        uint16_t w;
    };
    auto pull = [&](uint32_t cc_pull) {
        cam.calib->cc_pull = cc_pull;
        awb_frame_t f{};
        f.mass_found = 1;
        f.mass_ratio = 80;  // q = 256
        f.mass_cen[0] = p.light[2][0];
        f.mass_cen[1] = p.light[2][1];
        f.wp[0] = static_cast<uint16_t>(p.light[2][0] + 100);
        f.wp[1] = static_cast<uint16_t>(p.light[2][1] - 100);
        f.green.ratio = 0;  // below the full green ratio
        awb_identify_single_color_or_colorchecker(&p, &f);
        return Out{{f.wp[0], f.wp[1]}, md16(p, 410)};
    };
    const Out hard = pull(100), over = pull(101), soft = pull(0);
    EXPECT_EQ(over.w, hard.w);
    EXPECT_EQ(over.wp[0], hard.wp[0]);
    EXPECT_EQ(over.wp[1], hard.wp[1]);
    EXPECT_GT(hard.w, 200);
    EXPECT_LT(soft.w, 3);
    EXPECT_EQ(count_lines("Possible color checker test"), 3);
}

// Foliage condition 2 with an empty contrast range: a contrast above it
// weighs fully, one at it not at all; condition 1 with a full green ratio of
// 0 weighs any green fully.
TEST_F(Scenes, FoliageWeightsOfAnEmptyContrastRangeAndAZeroFullRatio)
{
    awb_core_state_t &p = cam.p();
    cam.calib->green_ctrst_low = cam.calib->green_ctrst_high = 100;
    awb_frame_t f{};
    f.green.ratio = 50;
    f.green.cen_rg = p.light[4][0];
    f.green.cen_bg = p.light[4][1];
    f.wp[0] = p.light[2][0];
    f.wp[1] = p.light[2][1];
    f.light = 2;
    const struct {
        uint32_t detail;  // contrast = detail x 2048 / luma (luma 2048): the detail itself
        uint16_t ctrst_w;
    } cases[] = {{500, 256}, {100, 0}, {101, 256}};
    for (const auto &c : cases) {
        for (uint32_t i = 0; i < AWB_BLOCKS; i++) {
            awb_blk_stat_t &b = p.stat_prev[i];
            b.count = 1;
            b.sum_rg = f.green.cen_rg;
            b.sum_bg = f.green.cen_bg;
            b.sum_luma = 2048;
            b.sum_detail = c.detail;
        }
        p.Bv = 7000;  // between the foliage Bv bounds 5000 and 9000: condition 2
        awb_frame_t g = f;
        awb_modify_wp_by_green_stat(&p, &g);
        EXPECT_EQ(md16(p, 384), 2u) << c.detail;
        EXPECT_EQ(md16(p, 386), c.ctrst_w) << c.detail;
    }
    p.green_ratio_full = 0;
    p.Bv = 9500;  // above the upper bound: condition 1
    awb_frame_t g = f;
    awb_modify_wp_by_green_stat(&p, &g);
    EXPECT_EQ(md16(p, 384), 1u);
    EXPECT_EQ(md16(p, 392), 256u);  // foliage area weight
}

// The green thresholds are taken at init: a tuning update rewriting the
// calibration's (10, 20) leaves the foliage detector on the same (30, 60)
// as the frame's other green steps.
TEST_F(Scenes, FoliageDetectorJudgesGreenByTheThresholdsTakenAtInit)
{
    awb_core_state_t &p = cam.p();
    ASSERT_EQ(30u, p.green_ratio_min);
    ASSERT_EQ(60u, p.green_ratio_full);
    cam.calib->green_ratio_min = 10;
    cam.calib->green_ratio_full = 20;
    awb_frame_t f{};
    f.green.ratio = 25;
    f.green.cen_rg = p.light[4][0];
    f.green.cen_bg = p.light[4][1];
    f.green.to_gray_rg = p.light[2][0];
    f.green.to_gray_bg = p.light[2][1];
    f.wp[0] = p.light[2][0];
    f.wp[1] = p.light[2][1];
    f.light = 2;
    p.isGoodDistHist = 0;
    // Condition 1: 25 below the full 60, x = 25 x 256 / 60 = 106, area weight 106^3 >> 16.
    p.Bv = 10000;
    awb_frame_t g = f;
    awb_modify_wp_by_green_stat(&p, &g);
    EXPECT_EQ(md16(p, 384), 1u);
    EXPECT_EQ(md16(p, 392), 18u);  // foliage area weight
    // Between the Bv bounds 25 is not above the minimum 30: no condition.
    p.Bv = 7000;
    g = f;
    awb_modify_wp_by_green_stat(&p, &g);
    EXPECT_EQ(md16(p, 384), 0xffffu);
}
}  // namespace
