// The size computation on its own: the worked examples as golden vectors,
// whole records of typical use cases against golden files, and properties
// over a seeded sweep of sensors, streams and crops. The suite also runs with
// the float-cast and float-division checks, which stop it at the first
// undefined conversion.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataflow/df_size.h"
#include "support/golden.h"

namespace {

// The levels are single bits, so g_levels can hold any mix of them as a mask. The sweep and the
// dump test leave out LVL_I to mute that level alone.
constexpr uint32_t LVL_E = 0x01, LVL_I = 0x04, LVL_D = 0x08;

// Shared between the capture callbacks and the tests. SetUp empties it, and a test that checks
// several calls in a row clears it by hand, so that a line from an earlier call can't satisfy a
// later check.
std::vector<std::string> g_lines;
uint32_t g_levels = LVL_E | LVL_I | LVL_D;

bool cap_on(uint32_t level)
{
    return (g_levels & level) != 0;
}

// Stores what it is given without looking at the level, so a muted level stays out of g_lines only
// if the code under test asks cap_on first. DumpNamesEveryFieldOnlyAtLevelI rests on that.
void cap_log(uint32_t, const char *, int, const char *fmt, va_list args)
{
    // vsnprintf cuts a longer message at 511 characters and still terminates it, so an expected
    // prefix has to fit in that length.
    char buf[512];
    vsnprintf(buf, sizeof(buf), fmt, args);
    std::string s(buf);
    // Expected texts are written without the line end. The empty check comes first because back()
    // on an empty string is undefined.
    if (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    g_lines.push_back(s);
}

const df_size_log_ops_t cap_ops = {cap_on, cap_log};

// Matches only from the start of a line, so a test can leave out trailing numbers it doesn't care
// about, as "ratio " does. An empty prefix would match whatever line is present.
bool logged(const std::string &prefix)
{
    for (const std::string &l : g_lines) {
        if (l.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// Filled by position in the case tables, so the order preview, video, capture, smm matters. A size
// of {0, 0} stands for a stream that isn't there.
struct Streams {
    df_dim_t preview, video, capture, smm;
};

// The record s is both input and output: streams and crop are set in it before df_size_compute,
// which writes its results into the same record. Table tests call SetUp again for each case, so
// that neither results nor flags of one case reach the next.
class DfSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        g_levels = LVL_E | LVL_I | LVL_D;
        df_size_set_log_ops(&cap_ops);
        std::memset(&s, 0, sizeof(s));
        std::memset(&in, 0, sizeof(in));
    }
    void TearDown() override { df_size_set_log_ops(nullptr); }

    // Also resets the crop to the full sensor. A test that wants a smaller crop must set
    // s.crop_region after this call, or it is overwritten.
    void sensor(uint32_t w, uint32_t h, uint32_t stripes)
    {
        in.sensor_width = w;
        in.sensor_height = h;
        in.stripe = stripes;
        s.crop_region = {0, 0, w, h};
    }
    void streams(const Streams &st)
    {
        s.preview_yuv = st.preview;
        s.video_yuv = st.video;
        s.capture_yuv = st.capture;
        s.smm_yuv = st.smm;
    }
    // Turns the step word back into a ratio: 262144 stands for 1.0, 524288 for 0.5 and 1048576 for
    // 0.25. Use it only after a successful computation, since the zero left by SetUp would be a
    // division by zero.
    float bas() const { return 262144.0f / (float)s.bas_inc[0]; }

    df_size_t s;
    df_size_input_t in;
};

// ---- helpers and their worked examples --------------------------------------------------------

TEST_F(DfSize, OverlapSplitsIntoStripesThatShare128Pixels)
{
    // With two stripes the widths add up to the full width plus the shared 128, as in 2048 + 2080
    // = 4000 + 128. The left values fit half the width plus 64, rounded down to a multiple of 64:
    // 4208 / 2 + 64 = 2168 gives 2112, and the right stripe takes the remaining 2224.
    struct Case {
        uint32_t width, stripes, left, right;
    } cases[] = {
        {4000, 2, 2048, 2080},
        {4096, 2, 2112, 2112},
        {4208, 2, 2112, 2224},
        {4000, 1, 4000, 0},
    };
    for (const Case &c : cases) {
        // Starting from 7 shows that both entries are written, also the 0 for the right stripe
        // when there is only one.
        uint32_t out[2] = {7, 7};
        EXPECT_EQ(0, calc_overlap(c.width, 128, c.stripes, out));
        EXPECT_EQ(c.left, out[0]) << c.width << "/" << c.stripes;
        EXPECT_EQ(c.right, out[1]) << c.width << "/" << c.stripes;
    }
    // Three stripes are not supported, and the two outputs must then keep what the caller had in
    // them. The different start values would also reveal a swap.
    uint32_t out[2] = {7, 9};
    calc_overlap(4000, 128, 3, out);
    EXPECT_EQ(7u, out[0]);
    EXPECT_EQ(9u, out[1]);
}

TEST_F(DfSize, RawLineHelpersFollowTheDepthCode)
{
    // The strides are the packed bytes rounded up to a multiple of 16. At 10 bits 4000 pixels take
    // 5000 bytes, hence 5008; at 12 bits 6000 is already a multiple; at 14 bits 7000 becomes 7008.
    EXPECT_EQ(5008u, caculate_stride_for_std_raw(0, 4000));
    EXPECT_EQ(6000u, caculate_stride_for_std_raw(1, 4000));
    EXPECT_EQ(7008u, caculate_stride_for_std_raw(2, 4000));
    // The pixel groups fill whole 16-byte units: 64 pixels of 10 bits are 80 bytes, 32 of 12 bits
    // are 48, and 64 of 14 bits are 112.
    EXPECT_EQ(64u, get_align_pix_num(0));
    EXPECT_EQ(32u, get_align_pix_num(1));
    EXPECT_EQ(64u, get_align_pix_num(2));
    EXPECT_TRUE(g_lines.empty());

    // An unknown depth code gives stride 0 and group size 8, and each of the two calls logs one
    // line. That is why the empty-log check stands before them and the count of 2 after.
    EXPECT_EQ(0u, caculate_stride_for_std_raw(3, 4000));
    EXPECT_EQ(8u, get_align_pix_num(3));
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_EQ("fail not supported raw format", g_lines[0]);
    EXPECT_EQ(2u, pix_to_byte(4, 100));
    EXPECT_EQ(16u, align_lcm(16, 4));
    EXPECT_EQ(8u, align_lcm(2, 8));
}

TEST_F(DfSize, RatioAndNegativeChecks)
{
    // The accepted range runs from 1/6 to 4, both ends included. Smaller values such as 0.0009
    // pass silently, like the zero of an absent stream, while 0.001 is already reported as too
    // small. The function returns 0 either way, so only the log tells the cases apart.
    struct Case {
        float ratio;
        bool warned;
    } ratios[] = {{0.0f, false}, {0.0009f, false}, {1.0f, false}, {4.0f, false}, {4.01f, true},
                  {1.0f / 6.0f, false}, {0.16f, true}, {0.001f, true}};
    for (const Case &c : ratios) {
        g_lines.clear();
        EXPECT_EQ(0, check_yuv_ratio(c.ratio));
        EXPECT_EQ(c.warned, logged("ratio ")) << c.ratio;
    }
    g_lines.clear();
    // Infinity must be limited before it is printed as an integer, because converting it directly
    // is undefined and the float-cast check would stop the suite. The expected number is the
    // largest 32-bit int.
    EXPECT_EQ(0, check_yuv_ratio(INFINITY));
    EXPECT_TRUE(logged("ratio 2147483647."));

    // A tiny negative left by rounding is set to zero and accepted. The limit itself, -0.001,
    // already fails, and the value is then left as it was so that the log and the caller still see
    // it.
    float v = -0.0005f;
    EXPECT_EQ(0, rectify_negative(&v));
    EXPECT_EQ(0.0f, v);
    v = 3.5f;
    EXPECT_EQ(0, rectify_negative(&v));
    EXPECT_EQ(3.5f, v);
    v = -0.001f;
    g_lines.clear();
    EXPECT_EQ(-1, rectify_negative(&v));
    EXPECT_EQ(-0.001f, v);
    EXPECT_TRUE(logged("negtive *x = "));
}

TEST_F(DfSize, RegionCopiesAndStabilisedCrop)
{
    // The conversion to integers cuts the fraction off and doesn't round: 1.9 becomes 1 and 100.99
    // becomes 100. Going back to float therefore returns 100.0, not the value it started from.
    crop_region_f_t f = {1.9f, 2.5f, 100.99f, 50.0f};
    crop_region_t d;
    crop_reg_f2d(&f, &d);
    EXPECT_EQ(1u, d.x);
    EXPECT_EQ(2u, d.y);
    EXPECT_EQ(100u, d.w);
    EXPECT_EQ(50u, d.h);
    crop_region_f_t back;
    crop_reg_d2f(&d, &back);
    EXPECT_EQ(100.0f, back.w);
    crop_region_t copy;
    crop_reg_d2d(&d, &copy);
    EXPECT_EQ(0, std::memcmp(&d, &copy, sizeof(d)));
    clear_region_u(&copy);
    EXPECT_EQ(0u, copy.x + copy.y + copy.w + copy.h);

    // 4000 x 3000 keeps {400, 300, 3200, 2400}; odd sizes round down.
    crop_region_t r;
    // The x offset is taken as the caller passes it, even when odd, as the 7 below shows. The
    // other three values come from the size: y is a tenth of the height, and width and height are
    // eight tenths.
    single_vstab({4000, 3000}, &r, 400);
    EXPECT_EQ(400u, r.x);
    EXPECT_EQ(300u, r.y);
    EXPECT_EQ(3200u, r.w);
    EXPECT_EQ(2400u, r.h);
    single_vstab({1003, 751}, &r, 7);
    EXPECT_EQ(7u, r.x);
    EXPECT_EQ(74u, r.y);   // 75.1 -> 75 -> even
    EXPECT_EQ(800u, r.w);  // 802.4 -> 802 -> multiple of 4
    EXPECT_EQ(600u, r.h);  // 600.8 -> 600
}

// ---- stripes and crops --------------------------------------------------------------------------

TEST_F(DfSize, OneStripeLeavesTheSecondPipeEmpty)
{
    sensor(4000, 3000, 1);
    streams({{1920, 1080}, {0, 0}, {4000, 3000}, {0, 0}});
    ASSERT_EQ(0, df_size_compute(&s, &in));
    // A single stripe gets the plain sensor width, without the 128 shared pixels.
    EXPECT_EQ(4000u, s.fe_work_size[0].width);
    EXPECT_EQ(3000u, s.fe_work_size[0].height);
    EXPECT_EQ(0u, s.fe_work_size[1].width);
    EXPECT_EQ(0u, s.fe_work_size[1].height);
    EXPECT_EQ(0u, s.fe_crop1_region[1].w);
    EXPECT_EQ(0.0f, s.fe_bas_crop_region[1].w);
}

TEST_F(DfSize, CropAcrossTheCutOfA4096SensorSplitsAtTheHalf)
{
    // The crop ends at column 3000, so the cut at 2048 leaves 2048 - 1000 = 1048 columns on the
    // left and 952 on the right. The second pipe's input starts at sensor column 2112 - 128 =
    // 1984, which puts the cut at its own column 64.
    sensor(4096, 3072, 2);
    streams({{1920, 1080}, {0, 0}, {1920, 1080}, {0, 0}});
    s.crop_region = {1000, 100, 2000, 1500};
    ASSERT_EQ(0, df_size_compute(&s, &in));
    EXPECT_EQ(2112u, s.fe_work_size[0].width);
    EXPECT_EQ(2112u, s.fe_work_size[1].width);
    // L covers 1000..2048, R starts at 128 - 2112 + 2048 = 64.
    const crop_region_t &cl = s.fe_crop1_region[0];
    const crop_region_t &cr = s.fe_crop1_region[1];
    EXPECT_EQ(1000u, cl.x);
    EXPECT_EQ(100u, cl.y);
    EXPECT_EQ(1048u, cl.w);
    EXPECT_EQ(1500u, cl.h);
    EXPECT_EQ(64u, cr.x);
    EXPECT_EQ(100u, cr.y);
    EXPECT_EQ(952u, cr.w);
    EXPECT_EQ(1500u, cr.h);
    // The raw size counts the crop's columns once: 1048 + 952 = 2000, without the overlap.
    EXPECT_EQ(2000u, s.cap_raw_size.width);
    EXPECT_EQ(1000.0f, s.fe_bas_crop_region[0].x);
}

TEST_F(DfSize, CropStartingAtTheHalfLiesInTheRightStripe)
{
    sensor(4096, 3072, 2);
    streams({{640, 480}, {0, 0}, {1024, 768}, {0, 0}});
    // The crop begins exactly on the cut, the edge case where the left part must be empty rather
    // than one alignment step wide.
    s.crop_region = {2048, 0, 1024, 768};
    ASSERT_EQ(0, df_size_compute(&s, &in)) << ::testing::PrintToString(g_lines);
    EXPECT_EQ(0u, s.fe_crop1_region[0].w);
    EXPECT_EQ(64u, s.fe_crop1_region[1].x);
    EXPECT_EQ(1024u, s.fe_crop1_region[1].w);
    EXPECT_EQ(0.0f, s.fe_bas_crop_region[0].w);
    EXPECT_EQ(64.0f, s.fe_bas_crop_region[1].x);
    // The preview raw takes its height from the right part (the left is empty).
    EXPECT_EQ(1024u, s.prev_raw_size.width);
    EXPECT_EQ(768u, s.prev_raw_size.height);
    EXPECT_EQ(0u, s.prev_fe_out_size[0].width);
    EXPECT_EQ(1024u, s.prev_fe_out_size[1].width);
}

TEST_F(DfSize, CropRoundsToItsAlignments)
{
    sensor(4000, 3000, 1);
    streams({{640, 480}, {0, 0}, {0, 0}, {0, 0}});
    // Each value rounds down on its own: x 1003 to 1000, y 501 to 500, width 1031 to 1024 as a
    // multiple of 16, and height 777 to 776. Rounding down keeps the crop within the sensor.
    s.crop_region = {1003, 501, 1031, 777};
    ASSERT_EQ(0, df_size_compute(&s, &in));
    const crop_region_t &cl = s.fe_crop1_region[0];
    EXPECT_EQ(1000u, cl.x);
    EXPECT_EQ(500u, cl.y);
    EXPECT_EQ(1024u, cl.w);
    EXPECT_EQ(776u, cl.h);
}

TEST_F(DfSize, StandardRawAlignsTheCaptureCutToWholeGroups)
{
    sensor(4000, 3000, 2);  // half 2000, W0 2048
    streams({{1920, 1080}, {0, 0}, {2000, 1500}, {0, 0}});
    s.crop_region = {1000, 0, 2000, 1500};
    in.std_raw = 1;
    in.pix_bits = 1;  // RAW12: 32-pixel groups
    ASSERT_EQ(0, df_size_compute(&s, &in));
    EXPECT_EQ(992u, s.fe_crop1_region[0].w);             // 1000 down to 32s
    // The unsigned terms wrap below zero on the way, but the sum comes back to 72. That is sensor
    // column 1992, where the shortened left part ends, so the 8 columns it gave up move to the
    // right part: 992 + 1008 = 2000.
    EXPECT_EQ(128u - 2048u + 1000u + 992u, s.fe_crop1_region[1].x);
    EXPECT_EQ(1008u, s.fe_crop1_region[1].w);
    EXPECT_EQ(1000.0f, s.fe_bas_crop_region[0].x);      // preview keeps 8-pixel alignment
}

TEST_F(DfSize, WideCompressedCaptureMovesOntoOnePipe)
{
    // The crop width 17000 rounds down to 16992. The left part would be 8500 columns, aligned down
    // to 8496, which is over the 8192 that triggers the move.
    sensor(17000, 3000, 2);  // half 8500, W0 8512
    streams({{1920, 1080}, {0, 0}, {16992, 3000}, {0, 0}});
    in.fbcd_raw = 1;
    ASSERT_EQ(0, df_size_compute(&s, &in));
    // Left 8496 > 8192: pipe 0 takes its whole input, pipe 1 the rest.
    EXPECT_EQ(0u, s.fe_crop1_region[0].x);
    EXPECT_EQ(8512u, s.fe_crop1_region[0].w);
    EXPECT_EQ(0u, s.fe_crop1_region[1].x);
    // The 128 shared columns are now counted on both pipes: 8512 + 8608 = 16992 + 128. The raw
    // width checked next still counts them once.
    EXPECT_EQ(16992u + 128u - 8512u, s.fe_crop1_region[1].w);
    EXPECT_EQ(16992u, s.cap_raw_size.width);
    // Without stabilisation the back-end halves are the moved crops.
    EXPECT_EQ(8512u, s.cap_left_crop2_region.w);
    EXPECT_EQ(8608u, s.cap_right_crop2_region.w);

    // Without compression the same crop stays split at the half.
    in.fbcd_raw = 0;
    ASSERT_EQ(0, df_size_compute(&s, &in));
    EXPECT_EQ(8496u, s.fe_crop1_region[0].w);
    EXPECT_EQ(8496u, s.fe_crop1_region[1].w);
}

TEST_F(DfSize, SuperZoomTakesTheCaptureFromTheSecondCrop)
{
    sensor(4000, 3000, 1);
    streams({{1920, 1080}, {0, 0}, {4000, 3000}, {0, 0}});
    in.superzoom = 1;
    // The second crop follows the same rounding as the first: 1002 to 1000, 751 to 750, 2003 to
    // 2000 and 1501 to 1500.
    in.sz_crop = {1002, 751, 2003, 1501};
    ASSERT_EQ(0, df_size_compute(&s, &in));
    EXPECT_EQ(1000u, s.fe_crop1_region[0].x);
    EXPECT_EQ(750u, s.fe_crop1_region[0].y);
    EXPECT_EQ(2000u, s.fe_crop1_region[0].w);
    EXPECT_EQ(2000u, s.cap_raw_size.width);
    EXPECT_EQ(1500u, s.cap_raw_size.height);
    // In this mode the computation overwrites the requested capture size, 4000 x 3000, with the
    // raw size. The caller must read capture_yuv back after the call.
    EXPECT_EQ(2000u, s.capture_yuv.width);
    EXPECT_EQ(1500u, s.capture_yuv.height);
    EXPECT_TRUE(logged("i 1:cap_raw_size <2000,1500> capture_yuv <2000 1500>"));
    // The preview still comes from the first crop, the full sensor.
    EXPECT_EQ(0.0f, s.fe_bas_crop_region[0].x);
    // Equal to the capture width only by the choice of numbers: this is the full 4000 columns at a
    // ratio of 0.5.
    EXPECT_EQ(2000u, s.prev_raw_size.width);
}

TEST_F(DfSize, SecondPipeOwnerCopiesThePipe0Geometry)
{
    sensor(3264, 2448, 1);
    streams({{1280, 960}, {0, 0}, {3264, 2448}, {0, 0}});
    // The counterpart of OneStripeLeavesTheSecondPipeEmpty: with the same single stripe, this flag
    // makes the second pipe repeat the first one's geometry instead of staying zero.
    in.owns_pipe1 = 1;
    ASSERT_EQ(0, df_size_compute(&s, &in));
    EXPECT_EQ(0, std::memcmp(&s.fe_work_size[0], &s.fe_work_size[1], sizeof(df_dim_t)));
    EXPECT_EQ(0, std::memcmp(&s.fe_crop1_region[0], &s.fe_crop1_region[1], sizeof(crop_region_t)));
    EXPECT_EQ(0, std::memcmp(&s.fe_bas_crop_region[0], &s.fe_bas_crop_region[1], sizeof(crop_region_f_t)));
}

// ---- BAS ratio ------------------------------------------------------------------------------------

TEST_F(DfSize, BasRatioCases)
{
    // A ratio b must keep 2 x (b x width) x (b x height) within 11943936 bytes and output / (b x
    // crop) between 1/6 and 4. For the reversal case, 1.0 needs 12288000 bytes, which is too many.
    // At 0.5 the 5200-wide video needs 5200 / 1280 = 4.06, which is too large. The midpoint 0.75
    // meets both limits.
    struct Case {
        const char *what;
        uint32_t crop_w, crop_h;
        Streams st;
        // In the five-midpoint case no ratio can fit: 12800 / 4000 = 3.2 needs at least 0.8, while
        // the byte limit allows at most about 0.705. The search tries 0.75, 0.875, 0.8125, 0.78125
        // and 0.796875, the value in the expected log line, then falls back to 0.25.
        float bas;
        const char *log;  // a line the choice must log, or nullptr
    } cases[] = {
        {"640 preview of a 4000 crop starts at 0.5", 4000, 3000, {{640, 480}, {0, 0}, {0, 0}, {0, 0}}, 0.5f, nullptr},
        {"1920 preview of a 2000 crop starts at 1.0", 2000, 1500, {{1920, 1080}, {0, 0}, {0, 0}, {0, 0}}, 1.0f,
         nullptr},
        {"too many bytes at 1.0 steps down", 3200, 2400, {{1920, 1440}, {0, 0}, {0, 0}, {0, 0}}, 0.5f, nullptr},
        {"reversal bisects", 2560, 2400, {{1920, 1080}, {5200, 1080}, {0, 0}, {0, 0}}, 0.75f, nullptr},
        {"five midpoints fail", 4000, 3000, {{1920, 1080}, {12800, 1080}, {0, 0}, {0, 0}}, 0.25f,
         "bas_adjust_step failed:tmp_bas_inc = 0.796875"},
        {"stepping past 1.0 ends at 0.25", 480, 360, {{400, 300}, {2000, 1500}, {0, 0}, {0, 0}}, 0.25f, nullptr},
        {"small preview below 1/9", 4000, 3000, {{160, 120}, {0, 0}, {0, 0}, {0, 0}}, 0.25f, nullptr},
        {"small preview keeps video out of the start", 1920, 1440, {{320, 240}, {1920, 1440}, {0, 0}, {0, 0}}, 0.5f,
         nullptr},
        {"no preview output at all", 4000, 3000, {{0, 0}, {0, 0}, {4000, 3000}, {0, 0}}, 0.25f,
         "three zero error,failed!"},
    };
    for (const Case &c : cases) {
        // The framework runs SetUp once per test, not per table row, so the loop has to do it for
        // each case.
        SetUp();
        sensor(c.crop_w, c.crop_h, 1);
        streams(c.st);
        ASSERT_EQ(0, df_size_compute(&s, &in)) << c.what;
        // The step word is an integer, so the ratio read back is slightly high: 262144 / 0.75 =
        // 349525.33 is cut to 349525, which gives about 0.7500007.
        EXPECT_NEAR(c.bas, bas(), 1e-5) << c.what;
        EXPECT_EQ((uint32_t)(262144.0f / c.bas), s.bas_inc[0]) << c.what;
        EXPECT_EQ(s.bas_inc[0], s.bas_inc[1]) << c.what;
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.what;
        }
    }
}

// ---- stabilisation ----------------------------------------------------------------------------------

TEST_F(DfSize, StabilisationKeepsEightTenthsOfPreviewAndCapture)
{
    sensor(4000, 3000, 1);
    streams({{1920, 1080}, {1920, 1080}, {4000, 3000}, {0, 0}});
    in.dis = 1;
    ASSERT_EQ(0, df_size_compute(&s, &in));
    // The preview raw is the 4000 x 3000 crop at ratio 0.5. Stabilisation then leaves a tenth as
    // margin on each side: 200 and 150 for the origin, 1600 x 1200 for the size.
    EXPECT_EQ(2000u, s.prev_raw_size.width);
    const crop_region_t &p2 = s.prev_crop2_region;
    EXPECT_EQ(200u, p2.x);
    EXPECT_EQ(150u, p2.y);
    EXPECT_EQ(1600u, p2.w);
    EXPECT_EQ(1200u, p2.h);
    EXPECT_EQ(1600u, s.prev_be_work_size.width);
    // One stripe: the right part is too narrow, the left is stabilised alone.
    const crop_region_t &c2 = s.cap_left_crop2_region;
    EXPECT_EQ(400u, c2.x);
    EXPECT_EQ(300u, c2.y);
    EXPECT_EQ(3200u, c2.w);
    EXPECT_EQ(2400u, c2.h);
    EXPECT_EQ(0u, s.cap_right_crop2_region.w);
    // The 3200 stabilised columns must fill the 4000 columns of the capture, and 4000 / 3200 =
    // 1.25.
    EXPECT_EQ(1.25f, s.yuvsc4c_left_hinc);
    EXPECT_EQ(4000u, s.be_out_left_size.width);
    EXPECT_EQ(3000u, s.be_out_left_size.height);
}

// A stabilised two-half capture whose crop lies mostly right of the cut: a
// tall output centred in the halves starts right of the left half's part,
// whose share of the width is negative. The left half takes no columns and
// the right half the whole output; the computation goes on.
TEST_F(DfSize, StabilisedCaptureMostlyRightOfTheCutGoesWhollyRight)
{
    sensor(4000, 3000, 2);  // half 2000, W0 2048
    // The crop spans columns 1600 to 3600, so 400 columns lie left of the cut and 1600 right of
    // it. The margins then take 200 from the left part and 196 from the right.
    s.crop_region = {1600, 0, 2000, 3000};
    streams({{640, 480}, {0, 0}, {1000, 3000}, {0, 0}});
    in.dis = 1;
    ASSERT_EQ(0, df_size_compute(&s, &in)) << ::testing::PrintToString(g_lines);
    EXPECT_FALSE(logged("capture left width"));
    // Crop2 halves 200 and 1404 wide (the right margin 2000 x (0.2 - 0.1)
    // is 196 in double precision), 2400 high: ratio 1.25, output 800 x 2400
    // in crop2 pixels, centred at 338 of the 1476 columns.
    EXPECT_EQ(200u, s.cap_left_crop2_region.w);
    EXPECT_EQ(1404u, s.cap_right_crop2_region.w);
    EXPECT_EQ(1.25f, s.yuvsc4c_left_hinc);
    EXPECT_EQ(338.0f, s.cap_yuvsc_left_crop_region.x);
    EXPECT_EQ(0.0f, s.cap_yuvsc_left_crop_region.w);
    EXPECT_EQ(800.0f, s.cap_yuvsc_right_crop_region.w);
    // The output starts 338 - 200 = 138 columns beyond the end of the left half. With the 128
    // shared columns this gives 266 in the right half's own coordinates.
    EXPECT_EQ(128.0f - (200.0f - 338.0f), s.cap_yuvsc_right_crop_region.x);
    EXPECT_EQ(0u, s.be_out_left_size.width);
    EXPECT_EQ(1000u, s.be_out_right_size.width);
    EXPECT_EQ(3000u, s.be_out_right_size.height);
}

// ---- failures -------------------------------------------------------------------------------------

TEST_F(DfSize, DegenerateInputFailsBeforeAnyConversion)
{
    // In each case a size comes out as zero after rounding, or there is no stripe to work with. A
    // height of 1 becomes 0; 2 lines at the fallback ratio 0.25 are half a line; eight tenths of 2
    // lines are 1.6, which leaves no even line. The expected log line shows which stage refused
    // the input.
    struct Case {
        const char *what;
        uint32_t stripe;
        crop_region_t crop;
        Streams st;
        const char *log;
    } cases[] = {
        {"crop lower than 2", 1, {0, 0, 4000, 1}, {{1920, 1080}, {0, 0}, {0, 0}, {0, 0}}, "crop 0: width 4000, height 0"},
        {"no stripes", 0, {0, 0, 4000, 3000}, {{640, 480}, {0, 0}, {0, 0}, {0, 0}}, "stripe number 0 invalid"},
        {"preview raw rounds to nothing", 1, {0, 0, 16, 2}, {{640, 480}, {0, 0}, {0, 0}, {0, 0}}, "crop2 "},
        {"stabilised capture of a 2-line crop", 1, {0, 0, 4000, 2}, {{0, 0}, {0, 0}, {4000, 3000}, {0, 0}},
         "capture crop2 "},
    };
    for (const Case &c : cases) {
        SetUp();
        sensor(4000, 3000, c.stripe);
        in.dis = 1;
        s.crop_region = c.crop;
        streams(c.st);
        EXPECT_EQ(-1, df_size_compute(&s, &in)) << c.what;
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.what;
        }
    }
    EXPECT_EQ(-1, df_size_compute(nullptr, &in));
    EXPECT_EQ(-1, df_size_compute(&s, nullptr));
}

// A crop narrower than 16 pixels rounds to width 0: it has no part in
// either front end and fails as such, whatever its height, before anything
// is divided by its size.
TEST_F(DfSize, CropNarrowerThan16FailsAsAnEmptyCrop)
{
    // Widths 15, 12 and 8 round down to 0 as multiples of 16. In the 15 x 1 case the height rounds
    // to 0 as well, yet the empty-crop message has to win. In the super-zoom case the first crop
    // is the full sensor, so the empty second crop alone must be enough to fail.
    struct Case {
        const char *what;
        uint32_t stripe;
        crop_region_t crop;
        uint32_t superzoom;
        crop_region_t sz;
    } cases[] = {
        {"one stripe, 15 wide", 1, {0, 0, 15, 3000}, 0, {}},
        {"one stripe, 15 wide and 1 high", 1, {0, 0, 15, 1}, 0, {}},
        {"two stripes, 8 wide left of the half", 2, {100, 0, 8, 3000}, 0, {}},
        {"two stripes, 8 wide right of the half", 2, {2400, 0, 8, 3000}, 0, {}},
        {"super-zoom crop 12 wide", 1, {0, 0, 4000, 3000}, 1, {100, 100, 12, 1000}},
    };
    for (const Case &c : cases) {
        SetUp();
        sensor(4000, 3000, c.stripe);
        s.crop_region = c.crop;
        in.superzoom = c.superzoom;
        in.sz_crop = c.sz;
        streams({{1920, 1080}, {0, 0}, {1920, 1080}, {0, 0}});
        EXPECT_EQ(-1, df_size_compute(&s, &in)) << c.what;
        EXPECT_TRUE(logged("fe1_crop1_region and fe2_crop1_region are all 0"))
            << c.what << "; logged: " << ::testing::PrintToString(g_lines);
        // These lines belong to the later size check, so their absence shows that the empty crop
        // was caught before it.
        EXPECT_FALSE(logged("crop 0: ") || logged("crop 1: ")) << c.what;
    }
}

TEST_F(DfSize, CropEightPixelsLeftOfTheCutKeepsEightPixelsOnPipe0)
{
    sensor(4000, 3000, 2);  // half 2000, W0 2048
    // 16 is the narrowest width that survives the rounding. The crop runs from 1992 to 2008, so
    // the cut at 2000 leaves 8 columns on each side, the least that 8-pixel alignment can keep.
    s.crop_region = {1992, 0, 16, 64};
    streams({{640, 480}, {0, 0}, {0, 0}, {0, 0}});
    ASSERT_EQ(0, df_size_compute(&s, &in));
    EXPECT_EQ(1992u, s.fe_crop1_region[0].x);
    EXPECT_EQ(8u, s.fe_crop1_region[0].w);
    // Comes to 80, after the unsigned terms wrap: the second pipe's input begins at sensor column
    // 2048 - 128 = 1920, and the cut lies at 2000.
    EXPECT_EQ(128u - 2048u + 2000u, s.fe_crop1_region[1].x);
    EXPECT_EQ(8u, s.fe_crop1_region[1].w);
}

// ---- dumps ------------------------------------------------------------------------------------------

TEST_F(DfSize, DumpNamesEveryFieldOnlyAtLevelI)
{
    sensor(4000, 3000, 1);
    streams({{1920, 1080}, {1920, 1080}, {4000, 3000}, {0, 0}});
    ASSERT_EQ(0, df_size_compute(&s, &in));
    // Drops what the computation itself logged, so that the checks below see only lines of the
    // dump.
    g_lines.clear();
    g_levels = LVL_E | LVL_D;
    dump_size_info(&s);
    EXPECT_TRUE(g_lines.empty());
    g_levels = LVL_I;
    dump_size_info(&s);
    // 41 lines in total. A field added to the dump or taken from it has to change this sum.
    EXPECT_EQ(1u + 19u + 12u + 1u + 8u, g_lines.size());
    EXPECT_EQ("crop_region x = 0, y = 0, w = 4000, h = 3000", g_lines.front());
    EXPECT_TRUE(logged("prev_raw_size: width = 2000, height = 1500"));
    EXPECT_TRUE(logged("fe_crop1_region[0]: x = 0, y = 0, width = 4000, height = 3000"));
    // The preview raw is 2000 x 1500. Matching the 1920 x 1080 shape at full width needs 1125
    // lines, centred at (1500 - 1125) / 2 = 187.5. The ratio checked next is 1920 / 2000 = 0.96.
    EXPECT_TRUE(logged("prev_yuvsc_crop_region: x = 0.0, y = 187.500, width = 2000.0, height = 1125.0"));
    EXPECT_TRUE(logged("yuvsc4p_hinc  = 0.960"));
}

// ---- whole records against golden files ----------------------------------------------------------------

std::string fmt_f(float v)
{
    char b[64];
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    snprintf(b, sizeof(b), "%.6f(%08x)", (double)v, bits);
    return b;
}

// Names, order and format of these lines are the format of the golden files, so a change to any of
// them makes the files mismatch even if the computation stays the same. Of the stream sizes only
// capture_yuv is listed, because super-zoom rewrites it.
std::vector<std::string> record_lines(const df_size_t &s)
{
    std::vector<std::string> out;
    char b[256];
    // The lambdas share the buffer b. That works because push_back turns its content into a string
    // of its own before the next call overwrites it.
    auto dim = [&](const char *n, df_dim_t d) {
        snprintf(b, sizeof(b), "%s %u %u", n, d.width, d.height);
        out.push_back(b);
    };
    auto reg = [&](const char *n, crop_region_t r) {
        snprintf(b, sizeof(b), "%s %u %u %u %u", n, r.x, r.y, r.w, r.h);
        out.push_back(b);
    };
    auto regf = [&](const char *n, crop_region_f_t r) {
        out.push_back(std::string(n) + " " + fmt_f(r.x) + " " + fmt_f(r.y) + " " + fmt_f(r.w) + " " + fmt_f(r.h));
    };
    auto ratio = [&](const char *n, float v) { out.push_back(std::string(n) + " " + fmt_f(v)); };
    reg("crop_region", s.crop_region);
    dim("capture_yuv", s.capture_yuv);
    dim("fe_work_size[0]", s.fe_work_size[0]);
    dim("fe_work_size[1]", s.fe_work_size[1]);
    dim("prev_fe_out_size[0]", s.prev_fe_out_size[0]);
    dim("prev_fe_out_size[1]", s.prev_fe_out_size[1]);
    dim("cap_fe_out_size[0]", s.cap_fe_out_size[0]);
    dim("cap_fe_out_size[1]", s.cap_fe_out_size[1]);
    dim("prev_raw_size", s.prev_raw_size);
    dim("cap_raw_size", s.cap_raw_size);
    dim("prev_be_work_size", s.prev_be_work_size);
    dim("be_work_left_size", s.be_work_left_size);
    dim("be_work_right_size", s.be_work_right_size);
    dim("be_out_left_size", s.be_out_left_size);
    dim("be_out_right_size", s.be_out_right_size);
    reg("fe_crop1_region[0]", s.fe_crop1_region[0]);
    reg("fe_crop1_region[1]", s.fe_crop1_region[1]);
    regf("fe_bas_crop_region[0]", s.fe_bas_crop_region[0]);
    regf("fe_bas_crop_region[1]", s.fe_bas_crop_region[1]);
    reg("prev_crop2_region", s.prev_crop2_region);
    regf("prev_yuvsc_crop_region", s.prev_yuvsc_crop_region);
    regf("video_yuvsc_crop_region", s.video_yuvsc_crop_region);
    regf("smm_yuvsc_crop_region", s.smm_yuvsc_crop_region);
    reg("cap_left_crop2_region", s.cap_left_crop2_region);
    reg("cap_right_crop2_region", s.cap_right_crop2_region);
    regf("cap_yuvsc_left_crop_region", s.cap_yuvsc_left_crop_region);
    regf("cap_yuvsc_right_crop_region", s.cap_yuvsc_right_crop_region);
    snprintf(b, sizeof(b), "bas_inc 0x%x 0x%x", s.bas_inc[0], s.bas_inc[1]);
    out.push_back(b);
    ratio("yuvsc4p_hinc", s.yuvsc4p_hinc);
    ratio("yuvsc4p_vinc", s.yuvsc4p_vinc);
    ratio("yuvsc4v_hinc", s.yuvsc4v_hinc);
    ratio("yuvsc4v_vinc", s.yuvsc4v_vinc);
    ratio("yuvsc4c_left_hinc", s.yuvsc4c_left_hinc);
    ratio("yuvsc4c_left_vinc", s.yuvsc4c_left_vinc);
    ratio("yuvsc4c_right_hinc", s.yuvsc4c_right_hinc);
    ratio("yuvsc4c_right_vinc", s.yuvsc4c_right_vinc);
    return out;
}

TEST_F(DfSize, UseCaseRecordsMatchTheirGoldens)
{
    struct Case {
        const char *golden;
        uint32_t sw, sh, stripes, dis;
        crop_region_t crop;
        Streams st;
    } cases[] = {
        {"s1_4000x3000", 4000, 3000, 1, 0, {0, 0, 4000, 3000}, {{1920, 1080}, {1920, 1080}, {4000, 3000}, {0, 0}}},
        {"s1_4000x3000_dis", 4000, 3000, 1, 1, {0, 0, 4000, 3000},
         {{1920, 1080}, {1920, 1080}, {4000, 3000}, {0, 0}}},
        {"s1_4000x3000_zoom", 4000, 3000, 1, 0, {1000, 750, 2000, 1500},
         {{1920, 1080}, {1280, 720}, {4000, 3000}, {0, 0}}},
        {"m1_4608x3456", 4608, 3456, 2, 0, {0, 0, 4608, 3456}, {{1920, 1080}, {0, 0}, {4608, 3456}, {0, 0}}},
        {"m1_4608x3456_dis_zoom", 4608, 3456, 2, 1, {1152, 864, 2304, 1728},
         {{1440, 1080}, {1920, 1080}, {4608, 3456}, {320, 240}}},
        {"d1_640x480_depth", 640, 480, 1, 0, {0, 0, 640, 480}, {{640, 480}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        SetUp();
        sensor(c.sw, c.sh, c.stripes);
        s.crop_region = c.crop;
        in.dis = c.dis;
        streams(c.st);
        // A failed computation ends the whole test here, so the cases after it are not compared.
        ASSERT_EQ(0, df_size_compute(&s, &in)) << c.golden;
        std::vector<std::string> lines = record_lines(s);
        const std::string rel = std::string("dataflow/golden/size_") + c.golden + ".txt";
        EXPECT_TRUE(matches_golden_file(rel, lines)) << c.golden;
    }
}

// ---- properties over a seeded sweep ----------------------------------------------------------------------

bool inside(const crop_region_t &r, uint32_t w, uint32_t h)
{
    return (uint64_t)r.x + r.w <= w && (uint64_t)r.y + r.h <= h;
}

// Only the far edges get a tolerance for float rounding; an origin even slightly below zero fails.
// A NaN in any field fails too, because its comparisons are false.
bool inside_f(const crop_region_f_t &r, uint32_t w, uint32_t h)
{
    const float eps = 0.01f;
    return r.x >= 0.0f && r.y >= 0.0f && r.x + r.w <= (float)w + eps && r.y + r.h <= (float)h + eps;
}

TEST_F(DfSize, SweepOfSensorsStreamsAndCropsKeepsTheInvariants)
{
    // The fixed seed repeats the same run with the same standard library. The standard leaves the
    // algorithm of uniform_int_distribution open, so another library may draw other cases. Adding,
    // removing or moving a pick also changes the draws after it.
    std::mt19937 rng(20261214u);
    // Both bounds are included, so pick(0, 9) below covers the ten sensors; a longer table needs a
    // new upper bound.
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    const df_dim_t sensors[] = {{4000, 3000}, {4608, 3456}, {4208, 3120}, {3264, 2448}, {640, 480},
                                {5344, 4016}, {8192, 6144}, {9216, 6912}, {1920, 1080}, {17000, 3000}};
    uint32_t ok = 0, refused = 0, two_halves = 0, bisected = 0;
    for (int iter = 0; iter < 4000; iter++) {
        SetUp();
        // Has to follow SetUp, which switches the levels back on.
        g_levels = LVL_E | LVL_D;
        const df_dim_t sd = sensors[pick(0, 9)];
        // Sensors wider than 4224 are given two stripes in every case, the narrower ones in about
        // one case of four.
        const uint32_t n = (sd.width > 4224 || pick(0, 3) == 0) ? 2 : 1;
        sensor(sd.width, sd.height, n);
        in.dis = pick(0, 1);
        in.std_raw = pick(0, 1);
        in.fbcd_raw = pick(0, 1);
        in.pix_bits = pick(0, 2);
        // Drawn only for one stripe, since with two the second pipe carries its own part of the
        // image.
        in.owns_pipe1 = (n == 1) ? pick(0, 1) : 0;

        // A crop anywhere inside the sensor; a third of them the full sensor.
        if (pick(0, 2) != 0) {
            // Starting at 16 columns and 2 lines keeps the crop from rounding to zero, which would
            // be refused. The origin is drawn from what remains, so the crop cannot leave the
            // sensor.
            const uint32_t cw = pick(16, sd.width);
            const uint32_t ch = pick(2, sd.height);
            s.crop_region = {pick(0, sd.width - cw), pick(0, sd.height - ch), cw, ch};
        }
        // Returns no stream about one time in four. Otherwise the width is a multiple of 8 from 16
        // up and the height is even, neither above the given maximum.
        auto stream = [&](uint32_t maxw, uint32_t maxh) -> df_dim_t {
            if (pick(0, 3) == 0) {
                return {0, 0};
            }
            return {pick(2, maxw / 8) * 8, pick(1, maxh / 2) * 2};
        };
        streams({stream(1920, 1080), stream(1920, 1080), stream(sd.width, sd.height), {0, 0}});
        if (s.preview_yuv.width == 0) {
            s.preview_yuv = {640, 480};  // the set-up refuses use cases without a preview path
        }
        if (pick(0, 5) == 0) {
            s.smm_yuv = stream(1280, 720);
        }
        if (pick(0, 7) == 0) {
            in.superzoom = 1;
            const uint32_t zw = pick(16, sd.width);
            const uint32_t zh = pick(2, sd.height);
            in.sz_crop = {pick(0, sd.width - zw), pick(0, sd.height - zh), zw, zh};
        }
        // Keeps the crop as it was requested, because the ratio check below does its own rounding
        // and must not depend on what the call leaves in s.
        const df_size_t before = s;
        const int rc = df_size_compute(&s, &in);
        // A refusal is allowed and only counted. The lower bound on ok at the end keeps the sweep
        // from passing by refusing nearly everything.
        if (rc != 0) {
            refused++;
            continue;
        }
        ok++;
        const std::string ctx = "iteration " + std::to_string(iter);

        // Stripes.
        if (n == 2) {
            EXPECT_EQ(sd.width + 128, s.fe_work_size[0].width + s.fe_work_size[1].width) << ctx;
        }
        // Each region inside its parent.
        for (uint32_t p = 0; p < 2; p++) {
            EXPECT_TRUE(inside(s.fe_crop1_region[p], s.fe_work_size[p].width + (in.fbcd_raw ? 128 : 0),
                               s.fe_work_size[p].height))
                << ctx << " pipe " << p;
        }
        EXPECT_TRUE(inside(s.prev_crop2_region, s.prev_raw_size.width, s.prev_raw_size.height)) << ctx;
        EXPECT_TRUE(inside_f(s.prev_yuvsc_crop_region, s.prev_crop2_region.w, s.prev_crop2_region.h)) << ctx;
        EXPECT_TRUE(inside_f(s.video_yuvsc_crop_region, s.prev_crop2_region.w, s.prev_crop2_region.h)) << ctx;
        EXPECT_TRUE(inside_f(s.smm_yuvsc_crop_region, s.prev_crop2_region.w, s.prev_crop2_region.h)) << ctx;
        // With a right half present the output region is shared between the halves, so it is held
        // against the left half only when that is the whole image.
        if (s.cap_right_crop2_region.w == 0) {
            EXPECT_TRUE(inside_f(s.cap_yuvsc_left_crop_region, s.cap_left_crop2_region.w,
                                 s.cap_left_crop2_region.h))
                << ctx;
        }
        // Alignments.
        EXPECT_EQ(0u, s.fe_crop1_region[0].x % 4) << ctx;
        EXPECT_EQ(0u, s.prev_raw_size.width % 2) << ctx;
        EXPECT_EQ(0u, s.prev_raw_size.height % 2) << ctx;
        EXPECT_EQ(0u, s.prev_crop2_region.w % 4) << ctx;
        EXPECT_EQ(0u, s.prev_crop2_region.h % 2) << ctx;
        EXPECT_EQ(0u, s.prev_crop2_region.x % 2) << ctx;
        EXPECT_EQ(0u, s.prev_crop2_region.y % 2) << ctx;
        EXPECT_EQ(0u, s.cap_left_crop2_region.h % 2) << ctx;
        // The two front-end outputs add up to the raw width exactly, with no overlap counted
        // twice.
        EXPECT_EQ(s.prev_raw_size.width, s.prev_fe_out_size[0].width + s.prev_fe_out_size[1].width) << ctx;
        EXPECT_EQ(s.bas_inc[0], s.bas_inc[1]) << ctx;

        // The BAS ratio: within the byte and x4 / 1/6 limits, or the fallback 0.25.
        const float b = 262144.0f / (float)s.bas_inc[0];
        // Repeats the rounding that CropRoundsToItsAlignments checks. The smallest drawn crop
        // keeps 16 columns and 2 lines, so the divisions below never meet a zero.
        const crop_region_t c0 = {before.crop_region.x & ~3u, before.crop_region.y & ~1u,
                                  before.crop_region.w & ~15u, before.crop_region.h & ~1u};
        const float cw = (float)c0.w, chh = (float)c0.h;
        float rmax = 0.0f, rmin = 1e30f;
        bool any_zero_min = false;
        uint32_t mnw = 0, mnh = 0;
        // The capture stream has no say in this ratio. An absent stream can't raise the maximum
        // but would pull the minimum to zero, so zeros are skipped there. The smallest width and
        // the smallest height may come from different streams.
        for (const df_dim_t &o : {s.preview_yuv, s.video_yuv, s.smm_yuv}) {
            rmax = std::max(rmax, std::max((float)o.width / cw, (float)o.height / chh));
            if (o.width != 0 && (mnw == 0 || o.width < mnw)) mnw = o.width;
            if (o.height != 0 && (mnh == 0 || o.height < mnh)) mnh = o.height;
        }
        any_zero_min = mnw == 0 || mnh == 0;
        rmin = std::min((float)mnw / cw, (float)mnh / chh);
        // b comes back from the truncated step word, a few millionths above
        // the ratio that was tested.
        const float slack = 1.0f + 1e-5f;
        // The slack enters twice in the byte test because b is a factor twice. Without it, a ratio
        // accepted right at a limit could fail here on the truncation alone.
        const bool within = 2.0f * (b * cw) * (b * chh) <= 11943936.0f * slack * slack &&
                            rmax / b <= 4.0f * slack && rmin / b >= 1.0f / 6.0f / slack;
        EXPECT_TRUE(within || b == 0.25f) << ctx << " bas " << b;
        // The three fixed ratios come back exactly from their step words, so comparing floats for
        // equality is sound here. A different ratio can only come from the bisection, which has no
        // excuse of the fallback and must meet the limits.
        if (b != 1.0f && b != 0.5f && b != 0.25f) {
            bisected++;
            EXPECT_TRUE(within) << ctx;
        }
        (void)any_zero_min;

        // The capture halves give the capture size back.
        if (s.capture_yuv.width != 0) {
            // Signed 64-bit values keep a sum one below the target from wrapping to a huge
            // difference. One pixel of rounding between the halves is accepted. The target is read
            // from s, not from the saved copy, since super-zoom replaces the capture size.
            const int64_t wsum = (int64_t)s.be_out_left_size.width + s.be_out_right_size.width;
            EXPECT_LE(std::llabs(wsum - (int64_t)s.capture_yuv.width), 1) << ctx;
            if (s.be_out_right_size.width != 0 && s.be_out_left_size.width != 0) {
                two_halves++;
            }
        }
    }
    // The sweep reaches the paths it is meant to check.
    EXPECT_GT(ok, 3000u);
    // Without these counts the two-half and bisection checks above could pass without having run
    // once.
    EXPECT_GT(two_halves, 100u);
    EXPECT_GT(bisected, 0u);
    // Puts both counts into the XML or JSON test report, where a shift between accepted and
    // refused cases can be seen even while the test passes.
    RecordProperty("accepted", (int)ok);
    RecordProperty("refused", (int)refused);
}

} // namespace
