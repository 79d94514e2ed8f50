// Average luminance, metering window and weights, scene curves, the weighted
// luminance and the ROI of touch and faces.
#include "algo/ae/ae_fixture.h"

namespace {
using ae_test::AeCore;

TEST_F(AeCore, AverageLuminanceIsLimited)
{
    struct {
        uint32_t lum;
        int ave;
    } cases[] = {{100, 100}, {0, 1}, {255, 255}, {0xffffffffu, 255}};
    for (const auto &c : cases) {
        set_lum(c.lum);
        EXPECT_EQ(c.ave, kemo_ae_calc_ave_lum(h)) << c.lum;
        EXPECT_EQ(c.ave, kemo_ae_calc_frame_ave_lum(&frame->lum16[0][0])) << c.lum;
    }
    for (int i = 0; i < 256; i++)
        frame->lum16[i / 16][i % 16] = (uint32_t)i;
    EXPECT_EQ(128, kemo_ae_calc_ave_lum(h));  // (32640 + 128) / 256
}

// Statistics area 1920 x 1080: cells of 120 x 67.
TEST_F(AeCore, MeteringWindow)
{
    cal->touch_enable = 1;
    struct Case {
        const char *what;
        int32_t left, top, w, hgt;
        int32_t fc, lc, fr, lr;
        uint32_t touch;
    } cases[] = {
        {"1x1 centre", 960, 540, 1, 1, 6, 10, 6, 10, 1},
        {"right edge", 1900, 540, 1, 1, 11, 15, 6, 10, 1},
        {"left top", 0, 0, 1, 1, 0, 4, 0, 4, 1},
        {"wide", 100, 540, 1800, 1, 1, 15, 6, 10, 1},
        // A width of 16 cells centred at column 8: the window runs 0 to 16.
        {"grid wide", 10, 0, 1920, 1080, 0, 16, 0, 16, 1},
        {"whole area", 0, 0, 1920, 1080, 0, 15, 0, 15, 0},
        {"cleared", 0, 0, 0, 0, 0, 15, 0, 15, 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, kemo_ae_set_metering_area(h, c.left, c.top, c.w, c.hgt));
        EXPECT_EQ(c.fc, h->win_first_col) << c.what;
        EXPECT_EQ(c.lc, h->win_last_col) << c.what;
        EXPECT_EQ(c.fr, h->win_first_row) << c.what;
        EXPECT_EQ(c.lr, h->win_last_row) << c.what;
        EXPECT_EQ(c.touch, h->touch_active) << c.what;
        if (c.touch) {
            EXPECT_EQ(c.left + c.w, h->meter_rect.right) << c.what;
        }
    }
}

TEST_F(AeCore, TinyStatisticsAreaKeepsCellsOfOne)
{
    kemo_ae_set_stat_area(h, 0, 0, 8, 8);
    core_fakes::lines().clear();
    ASSERT_EQ(0, kemo_ae_set_metering_area(h, 2, 2, 1, 1));
    EXPECT_TRUE(logged("unit_col_size is 0, set to 1"));
    EXPECT_TRUE(logged("unit_row_size is 0, set to 1"));
    EXPECT_LE(h->win_last_col, 15);
}

TEST_F(AeCore, WindowWeightsOfModeThree)
{
    kemo_ae_set_metering_area(h, 0, 0, 0, 0);
    kemo_ae_set_metering_mode(h, 3);
    set_lum(50);
    kemo_ae_calc_ave_lum(h);
    kemo_ae_calc_luma_metrics(h);
    // The whole grid selected: rows and columns 6 to 9 take half of 1024.
    EXPECT_EQ(6, h->win_first_col);
    EXPECT_EQ(9, h->win_last_row);
    EXPECT_EQ(32, h->weight[6][6]);
    EXPECT_EQ(32, h->weight[9][9]);
    EXPECT_EQ(2, h->weight[5][9]);
    EXPECT_EQ(2, h->weight[0][0]);
    kemo_ae_set_metering_mode(h, 1);
    kemo_ae_calc_luma_metrics(h);
    EXPECT_EQ(1, h->weight[0][0]);
    kemo_ae_set_metering_mode(h, 2);
    kemo_ae_calc_luma_metrics(h);
    EXPECT_EQ(2, h->weight[15][15]);
}

// A window reaching past the grid (columns 0 to 16) counts its 17 columns:
// 17 x 5 = 85 cells share 0.9 of 1024, the 171 others the rest.
TEST_F(AeCore, WindowPastTheGridCountsItsCells)
{
    cal->window_share = 0.9f;
    ASSERT_EQ(0, kemo_ae_set_metering_area(h, 0, 200, 1920, 335));
    EXPECT_EQ(0, h->win_first_col);
    EXPECT_EQ(16, h->win_last_col);
    EXPECT_EQ(3, h->win_first_row);
    EXPECT_EQ(7, h->win_last_row);
    kemo_ae_set_metering_mode(h, 3);
    set_lum(50);
    kemo_ae_calc_ave_lum(h);
    kemo_ae_calc_luma_metrics(h);
    EXPECT_EQ(10, h->weight[5][15]);  // (int)(0.9 x 1024 / 85)
    EXPECT_EQ(0, h->weight[0][0]);    // (int)(0.1 x 1024 / 171)
}

// Only a window of exactly 256 cells moves to the centre. A larger one (it
// reaches past the grid) keeps its place and shares its part over all its
// cells; the cells it leaves out weigh 0, never a negative weight.
TEST_F(AeCore, WindowOfMoreThanTheGridKeepsItsPlace)
{
    struct {
        int32_t left, top, width, height;
        float share;
        int32_t first_col, last_col, first_row, last_row;
        int16_t in, out;
    } cases[] = {
        // One pixel past the area each way: 17 x 17 = 289 cells, (int)(512 / 289).
        {0, 0, 1921, 1081, 0.5f, 0, 16, 0, 16, 1, 0},
        // As large as the area but off its origin: 17 x 17 cells from row -1.
        {0, 100, 1920, 1080, 0.5f, 0, 16, -1, 15, 1, 0},
        // 53 columns x 5 rows = 265 cells: (int)(0.9 x 1024 / 265) inside, 0 in the other rows.
        {0, 200, 6240, 335, 0.9f, 0, 52, 3, 7, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.top << ", " << c.width << ", " << c.height);
        cal->window_share = c.share;
        ASSERT_EQ(0, kemo_ae_set_metering_area(h, c.left, c.top, c.width, c.height));
        ASSERT_EQ(0, kemo_ae_set_metering_mode(h, 3));
        set_lum(100);
        kemo_ae_calc_ave_lum(h);
        kemo_ae_calc_luma_metrics(h);
        EXPECT_EQ(c.first_col, h->win_first_col);
        EXPECT_EQ(c.last_col, h->win_last_col);
        EXPECT_EQ(c.first_row, h->win_first_row);
        EXPECT_EQ(c.last_row, h->win_last_row);
        int wrong = 0;
        for (int32_t r = 0; r < 16; r++)
            for (int32_t col = 0; col < 16; col++) {
                bool inside = r >= c.first_row && r <= c.last_row && col >= c.first_col && col <= c.last_col;
                wrong += h->weight[r][col] != (inside ? c.in : c.out);
            }
        EXPECT_EQ(0, wrong) << "cell (0,0) weighs " << h->weight[0][0] << ", cell (7,7) " << h->weight[7][7];
    }
}

TEST_F(AeCore, SceneCurves)
{
    auto &lv = const_cast<ae_calib_t &>(*h->calib).scene_level[0];
    lv.b = 100;
    lv.a = 200;
    lv.c = 120;
    lv.d = 228;
    h->scene_level_idx = 1000;  // above level 0
    set_lum(50);
    kemo_ae_calc_ave_lum(h);
    kemo_ae_calc_luma_metrics(h);
    ASSERT_EQ(0, h->scene_level);
    // slope 100 x 100 / 108 = 92, step 2: flat to x = 120, then one per 100 / 184.
    EXPECT_EQ(100, h->curve_a[0]);
    EXPECT_EQ(100, h->curve_a[10]);
    EXPECT_EQ(101, h->curve_a[11]);
    EXPECT_EQ(197, h->curve_a[63]);
    EXPECT_EQ(100, h->curve_b[63]);  // curve B stays flat
}

TEST_F(AeCore, SceneLevelSelection)
{
    // Levels: [221, 250], [191, 220], ... [71, 100].
    struct {
        int32_t idx;
        int16_t from, to;
    } cases[] = {{300, 3, 0}, {10, 0, 5}, {200, 0, 1}, {225, 1, 1}, {214, 0, 1}, {216, 0, 0}, {150, 0, 3}};
    for (const auto &c : cases) {
        h->scene_level = c.from;
        h->scene_level_idx = c.idx;
        kemo_ae_calc_luma_metrics(h);
        EXPECT_EQ(c.to, h->scene_level) << c.idx << " from " << c.from;
    }
}

// Saturated cells weigh more with a positive compensation: K = 1 + count / 128, times 1 above 2 EV.
TEST_F(AeCore, SaturationFactor)
{
    struct {
        int32_t comp;
        int32_t plain;
    } cases[] = {{0, 255}, {2500, 765}, {1000, 382}};  // at 1 EV: K = 3 x 0.5
    for (const auto &c : cases) {
        h->ev_comp = c.comp;
        set_lum(255);
        kemo_ae_calc_ave_lum(h);
        kemo_ae_calc_luma_metrics(h);
        EXPECT_EQ(c.plain, h->plain_lum) << c.comp;
    }
}

TEST_F(AeCore, RoiLuminanceAndTouchWeight)
{
    auto put_bin = [&](uint32_t i, uint32_t v) {
        uint8_t *p = frame->ae_block3 + sizeof frame->ae_block3 - 128 + 4 * i;
        memcpy(p, &v, 4);
    };
    memset(frame->ae_block3, 0, sizeof frame->ae_block3);
    h->roi_active = 1;
    h->face_stable = 1;
    h->face_present_cnt = 10;
    cal->face_enable = 1;
    h->roi = {100, 100, 300, 300};
    set_lum(100);
    put_bin(0, 10);
    put_bin(31, 10);  // mid-point 247
    kemo_ae_calc_ave_lum(h);
    kemo_ae_calc_luma_metrics(h);
    EXPECT_EQ(124u, h->roi_lum);  // (2470 + 10) / 20

    memset(frame->ae_block3, 0, sizeof frame->ae_block3);
    core_fakes::lines().clear();
    kemo_ae_calc_luma_metrics(h);
    EXPECT_TRUE(logged("hist_sum is 0, set to 1"));
    EXPECT_EQ(0u, h->roi_lum);

    // Touch: the weight from the number of cells darker than the ROI.
    h->touch_active = 1;
    h->roi_effect = 1;
    put_bin(20, 100);  // ROI luminance 100, the bin's mid-point
    struct {
        uint32_t darker;
        uint32_t weight;
    } cases[] = {{0, 58}, {100, 62}, {200, 70}, {50, 58}, {51, 58}, {150, 66}};
    for (const auto &c : cases) {
        set_lum(150);
        for (uint32_t i = 0; i < c.darker; i++)
            frame->lum16[i / 16][i % 16] = 10;
        kemo_ae_calc_luma_metrics(h);
        EXPECT_EQ(c.weight, h->touch_weight) << c.darker;
        EXPECT_EQ(100u, h->touch_roi_lum);
    }
}

// A ROI as large as the statistics area leaves no background to divide by.
TEST_F(AeCore, FullAreaRoiKeepsAFiniteBackground)
{
    cal->face_enable = 1;
    h->roi_active = 1;
    h->face_stable = 1;
    h->face_present_cnt = 10;
    h->roi = {0, 0, 1920, 1080};
    set_lum(80);
    kemo_ae_calc_ave_lum(h);
    kemo_ae_calc_luma_metrics(h);
    EXPECT_EQ(80, h->bg_lum);
    EXPECT_GE(h->cur_lum, 1u);
    EXPECT_LE(h->cur_lum, 255u);
}

ae_face_pos_t faces(std::initializer_list<ae_face_rect_t> list)
{
    ae_face_pos_t f{};
    for (const auto &r : list)
        f.face[f.count++] = r;
    return f;
}

TEST_F(AeCore, FaceStabilityCounters)
{
    cal->face_enable = 1;  // enter 3, leave 5
    auto one = faces({{900, 500, 100, 100}});
    auto none = faces({});
    std::vector<uint32_t> stable, just;
    for (int i = 0; i < 4; i++) {
        kemo_ae_set_face_pos(h, &one);
        kemo_ae_calc_roi_info(h);
        stable.push_back(h->face_stable);
        just.push_back(h->face_just_stable);
    }
    for (int i = 0; i < 5; i++) {
        kemo_ae_set_face_pos(h, &none);
        kemo_ae_calc_roi_info(h);
        stable.push_back(h->face_stable);
        just.push_back(h->face_just_stable);
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 1, 1, 1, 1, 1, 0}), stable);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 0, 0, 0, 0, 0, 0}), just);
    // While stable without a face, the ROI stays on the last face.
    EXPECT_EQ(0u, h->roi_active);
}

TEST_F(AeCore, FaceRoiFollowsAndJumpsOneFrameLate)
{
    cal->face_enable = 1;
    auto at = [&](int32_t x) {
        auto f = faces({{x, 500, 100, 100}});
        kemo_ae_set_face_pos(h, &f);
        kemo_ae_calc_roi_info(h);
    };
    at(900);
    at(900);
    at(900);
    ASSERT_EQ(1u, h->roi_active);
    EXPECT_EQ(900, h->roi.left);
    EXPECT_EQ(1000, h->roi.right);
    at(1300);  // 400 away: this frame keeps the old ROI
    EXPECT_EQ(900, h->roi.left);
    at(1300);
    EXPECT_EQ(1300, h->roi.left);
    at(1340);  // close: smoothed size 100, centre moved by t = 0.4
    EXPECT_EQ(1366, (h->roi.left + h->roi.right) / 2);
}

// A new statistics area drops the previous face: the frame's face choice
// takes the first face, though the schedule has already seen the change.
TEST_F(AeCore, NewStatisticsAreaTakesTheFirstFace)
{
    cal->face_enable = 1;
    auto b = faces({{1500, 800, 100, 100}});
    kemo_ae_set_face_pos(h, &b);
    for (int i = 0; i < 5; i++)
        run_frame(50);
    ASSERT_EQ(1u, h->face_stable);
    ASSERT_EQ(1500, h->prev_src.left);
    auto ab = faces({{100, 100, 100, 100}, {1500, 800, 100, 100}});
    kemo_ae_set_face_pos(h, &ab);
    ASSERT_EQ(0, kemo_ae_set_stat_area(h, 0, 0, 1280, 720));
    run_frame(50);
    EXPECT_EQ(100, h->face.left);
    // The change counts once: the following frame follows the face taken.
    auto ba = faces({{1500, 800, 100, 100}, {100, 100, 100, 100}});
    kemo_ae_set_face_pos(h, &ba);
    run_frame(50);
    EXPECT_EQ(100, h->face.left);
}

TEST_F(AeCore, TouchSnapsToAFaceUnderIt)
{
    cal->touch_enable = 1;
    auto f = faces({{100, 100, 50, 50}, {900, 500, 80, 60}});
    kemo_ae_set_face_pos(h, &f);
    kemo_ae_set_metering_area(h, 920, 520, 10, 10);
    kemo_ae_calc_roi_info(h);
    EXPECT_EQ(1u, h->touch_snapped);
    EXPECT_EQ((ae_rect_t{900, 500, 980, 560}.left), h->roi.left);
    EXPECT_EQ(560, h->roi.bottom);
    // Without a face the ROI is the touched area, kept on the following frames.
    auto none = faces({});
    kemo_ae_set_face_pos(h, &none);
    kemo_ae_set_metering_area(h, 0, 0, 40, 40);
    kemo_ae_calc_roi_info(h);
    EXPECT_EQ(0u, h->touch_snapped);
    EXPECT_EQ((std::vector<int32_t>{1, 1, 40, 40}),
              (std::vector<int32_t>{h->roi.left, h->roi.top, h->roi.right, h->roi.bottom}));
    kemo_ae_calc_roi_info(h);
    EXPECT_EQ(40, h->roi.right);
}

// The record is copied whole, its count too; the face choice and the ROI
// read only the 17 rectangles it holds.
TEST_F(AeCore, FaceCountBeyondTheListIsKeptAndReadWithinIt)
{
    ae_face_pos_t f{};
    f.count = 20;
    for (auto &r : f.face)
        r = {100, 100, 40, 40};
    ASSERT_EQ(0, kemo_ae_set_face_pos(h, &f));
    EXPECT_EQ(20u, h->face_pos.count);
    core_fakes::lines().clear();
    EXPECT_EQ(0, kemo_ae_calc_roi_info(h));
    EXPECT_EQ(100, h->face.left);
    EXPECT_TRUE(logged("nFaces=20"));
}
}  // namespace

namespace {
// Cameras 0 and 1 each run a controller: one's scene curves and damping
// must not leak into the other's.
TEST_F(AeCore, SecondControllerBuildsItsOwnCurvesAndDamping)
{
    auto cal2 = std::make_unique<ae_calib_t>();
    ae_test::plain_calib(*cal2);
    cal2->scene_level[0].a = 300;
    cal2->scene_level[0].c = 100;
    auto frame2 = std::make_unique<ae_frame_t>();
    memset(frame2.get(), 0, sizeof *frame2);
    ae_run_param_t param2 = param;
    mtr_handle h2 = nullptr;
    ASSERT_EQ(0, kemo_auto_metering_init(&h2, cal2.get(), &dev, frame2.get(), &param2));
    h->scene_level_idx = h2->scene_level_idx = 1000;
    set_lum(50);
    kemo_ae_calc_ave_lum(h);
    kemo_ae_calc_luma_metrics(h);
    kemo_ae_calc_ave_lum(h2);
    kemo_ae_calc_luma_metrics(h2);
    EXPECT_EQ(100, h->curve_a[63]);
    EXPECT_EQ(296, h2->curve_a[63]);  // slope 200 x 100 / 128 = 156, step 2: 100 + 156 x 126 / 100
    h->damp_counter = 17;
    h2->prev_target_mode = 3;
    h2->damp_counter = 0;
    h2->cur_lum = 50;
    kemo_ae_determine_target(h2);
    EXPECT_EQ(0u, h2->damp_counter);
    EXPECT_EQ(17u, h->damp_counter);
    kemo_auto_metering_exit(&h2);
}
}  // namespace

namespace {
// The smoothed face luminance starts from calibration 4536: the first
// smoothed frame blends the ROI result with it, then with its own last value.
struct AeFaceSmoothing : ae_test::AeCore {
    void customise() override
    {
        cal->face_tgt_offset = 60;
        cal->face_enable = 1;  // enter 3: the face result counts from the fifth frame
    }
};

TEST_F(AeFaceSmoothing, FirstSmoothedFaceFrameBlendsWithTheCalibratedStart)
{
    ae_face_pos_t f{};
    f.count = 1;
    f.face[0] = {900, 500, 100, 100};
    std::vector<uint32_t> lum;
    for (int i = 0; i < 6; i++) {
        if (i == 4)
            ASSERT_EQ(0, kemo_ae_set_preflash_state(h, 1));  // face threshold 2 from here
        kemo_ae_set_face_pos(h, &f);
        kemo_ae_calc_roi_info(h);
        set_lum(100);
        kemo_ae_calc_ave_lum(h);
        kemo_ae_calc_luma_metrics(h);
        lum.push_back(h->cur_lum);
    }
    // ROI weight 0 (no weight parameters): R = F = 100; s = 0.5.
    EXPECT_EQ((std::vector<uint32_t>{100, 100, 100, 100, 80, 90}), lum);
}
}  // namespace
