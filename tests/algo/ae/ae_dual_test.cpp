// Bracket, multi-frame-denoise and second-camera capture sequences.
#include "algo/ae/core/kemo_ae_dual.h"

#include "algo/ae/ae_fixture.h"

namespace {

class AeDual : public ::testing::Test {
protected:
    std::unique_ptr<ae_calib_t> cal = std::make_unique<ae_calib_t>();
    ae_expo_table_t table{};
    ae_capture_attr_t attr{};
    ae_capture_expo_data_t out{};

    void SetUp() override
    {
        core_fakes::reset();
        ae_test::plain_calib(*cal);
        cal->cap_gain_lo = 256;
        cal->cap_gain_hi = 4096;
        attr = {cal.get(), &table, 1000, 33333, 10, 10000, 60000, 30, 8192, 256};
        table.count = 3;
        table.entry[0] = {33333, 10000, 256, 0, 2560000};
        table.entry[1] = {33333, 30000, 1024, 0, 30720000};
        table.entry[2] = {60040, 60000, 8192, 0, 491520000};
    }
    std::vector<std::pair<uint32_t, uint32_t>> frames() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (int32_t i = 0; i < out.seq_size; i++)
            v.emplace_back(out.expo[i], out.gain[i]);
        return v;
    }
};
using Frames = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(AeDual, BracketAroundTheBase)
{
    ae_expo_gain_t base{10000, 512};
    int32_t ev[3] = {-1000, 0, 1000};
    ASSERT_EQ(0, kemo_ae_on_bracket_capture(&base, ev, 3, &attr, &out));
    EXPECT_EQ((Frames{{5000, 512}, {10000, 512}, {20000, 512}, {10000, 512}}), frames());
    EXPECT_EQ(5000u, out.capture_expo);
    EXPECT_EQ(512u, out.capture_gain);
    // 33,333 + 10 lines + 11 ms, and the blanking topped up to 11 ms.
    EXPECT_EQ(33333u + 100u + 11000u + 10000u, out.vts[0]);
    ASSERT_EQ(0, kemo_ae_on_bracket_capture(&base, ev, 0, &attr, &out));
    EXPECT_EQ((Frames{{10000, 512}}), frames());
    std::vector<int32_t> many(41, 0);
    EXPECT_EQ(-1, kemo_ae_on_bracket_capture(&base, many.data(), 41, &attr, &out));
}

TEST_F(AeDual, BracketStep)
{
    struct Case {
        const char *what;
        uint32_t e0, g0;
        int32_t ratio;
        uint32_t max_e, min_e, max_g, min_g;
        uint32_t expo, gain;
    } cases[] = {
        {"nearest band", 10000, 512, 640, 60000, 30, 8192, 256, 30000, 426},     // 25,000 rounds up
        {"gain floor", 20000, 256, 384, 60000, 30, 8192, 256, 30000, 256},       // T/lower = 30,000
        {"nearest band down", 12000, 256, 300, 60000, 30, 8192, 256, 10000, 360},  // 14,062 to 10,000
        {"fixed both", 10000, 512, 512, 20000, 20000, 300, 300, 20000, 300},
        {"fixed expo", 10000, 512, 512, 20000, 20000, 8192, 256, 20000, 512},
        {"fixed expo clamp", 10000, 4096, 512, 20000, 20000, 8192, 256, 20000, 4096},
        {"fixed gain", 10000, 512, 512, 60000, 30, 300, 300, 34133, 300},
        {"short", 100, 512, 64, 60000, 30, 8192, 256, 30, 512},
        // e0 x ratio past a signed word: the exposure of the ratio, 16 s, and T / 16 s.
        {"past a signed word", 1000000, 256, 4096, 60000, 30, 8192, 256, 16000000, 256},
        {"past a signed word at gain 2.0", 500000, 512, 8192, 60000, 30, 8192, 256, 16000000, 512},
        // e1 = 8e9 holds at the word's top; its band multiple is the one below.
        {"past the word", 4000000000u, 256, 512, 60000, 30, 8192, 256, 4294960000u, 476},
    };
    for (const auto &c : cases) {
        attr.max_expo = c.max_e;
        attr.min_expo = c.min_e;
        attr.max_gain = c.max_g;
        attr.min_gain = c.min_g;
        ae_expo_gain_t base{c.e0, c.g0}, eg{};
        ASSERT_EQ(0, ae_calc_expo_gain_for_bracket(&base, c.ratio, &attr, &eg)) << c.what;
        EXPECT_EQ(c.expo, eg.expo) << c.what;
        EXPECT_EQ(c.gain, eg.gain) << c.what;
    }
    ae_expo_gain_t zero{0, 256}, eg{7, 7};
    EXPECT_EQ(-1, ae_calc_expo_gain_for_bracket(&zero, 256, &attr, &eg));
    EXPECT_EQ(7u, eg.expo);
}

// EV values far above the base: the products do not fit 32 bits (and the
// ratio of the largest ones not a Q8 word), yet every frame keeps an exposure
// within the range and a gain within the limits.
TEST_F(AeDual, BracketFarAboveTheBaseStaysInRange)
{
    struct Case {
        uint32_t e0, g0;
        int32_t ev;
    } cases[] = {
        {33333, 256, 8975},         // e0 x ratio just past 2^32
        {20000, 256, 9712},
        {33333, 256, 8000},         // past 2^31: negative as a signed word
        {33333, 4096, 40000},       // the ratio past a signed Q8 word
        {4000000000u, 4000000000u, 2000000000},  // every product past 64 bits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ev);
        ae_expo_gain_t base{c.e0, c.g0};
        const int32_t ev[1] = {c.ev};
        ASSERT_EQ(0, kemo_ae_on_bracket_capture(&base, ev, 1, &attr, &out));
        ASSERT_EQ(2, out.seq_size);
        EXPECT_GE(out.expo[0], 10000u);
        EXPECT_LE(out.expo[0], UINT32_MAX / attr.banding_step * attr.banding_step);
        EXPECT_GE(out.gain[0], cal->cap_gain_lo);
        EXPECT_LE(out.gain[0], cal->cap_gain_hi);
        EXPECT_GT(out.vts[0], out.expo[0]);
    }
    // Far above the base the exposure still grows with the EV.
    ae_expo_gain_t base{33333, 256};
    ae_expo_gain_t lo{}, hi{};
    ASSERT_EQ(0, ae_calc_expo_gain_for_bracket(&base, 60000, &attr, &lo));
    ASSERT_EQ(0, ae_calc_expo_gain_for_bracket(&base, 128818, &attr, &hi));
    EXPECT_EQ(7810000u, lo.expo);
    EXPECT_LT(lo.expo, hi.expo);
    EXPECT_EQ(30000u, ae_snap_to_multiple(25000, 10000));
    EXPECT_EQ(4294960000u, ae_snap_to_multiple(0xffffffffu, 10000));
}

TEST_F(AeDual, SupportingComputations)
{
    EXPECT_EQ(30000u, ae_snap_to_multiple(25000, 10000));
    EXPECT_EQ(20000u, ae_snap_to_multiple(24999, 10000));
    EXPECT_EQ(9000u, ae_snap_to_multiple(9000, 10000));
    EXPECT_EQ(40040u, ae_calc_capture_fi(40000, 33333, 10));
    EXPECT_EQ(33333u, ae_calc_capture_fi(20000, 33333, 10));
    attr.min_vblank = 5000;
    EXPECT_EQ(33333u + 100u + 11000u + 6000u, ae_calc_bracket_fi(&attr, 20000));
    // An exposure held at the top of the word keeps its frame there (the sums
    // wrapped into a frame of a few microseconds).
    EXPECT_EQ(UINT32_MAX, ae_calc_capture_fi(UINT32_MAX, 33333, 10));
    EXPECT_EQ(UINT32_MAX, ae_calc_bracket_fi(&attr, UINT32_MAX));
    attr.min_vblank = 40000;
    EXPECT_EQ(UINT32_MAX, ae_calc_capture_vblank(&attr, UINT32_MAX));
}

TEST_F(AeDual, DenoiseFromTheCaptureTable)
{
    struct Case {
        uint32_t expo, gain;
        int32_t ratio;
        uint32_t out_expo, out_gain;
    } cases[] = {
        {10000, 256, 256, 10000, 256},    // at the first entry
        {5000, 256, 256, 5000, 256},      // below it
        {30000, 1024, 256, 30000, 1024},  // exactly an entry's product
        {60000, 8192, 512, 60000, 8192},  // above the last: the last
        {20000, 512, 256, 30000, 341},
    };
    for (const auto &c : cases) {
        ae_expo_gain_t base{c.expo, c.gain};
        ASSERT_EQ(0, kemo_ae_on_dual_multi_denoise(&base, c.ratio, &attr, &out));
        EXPECT_EQ((Frames{{c.out_expo, c.out_gain}}), frames()) << c.expo;
    }
    // One entry, the product above it: that entry is the last one (the
    // entries past the count are not read).
    table.count = 1;
    ae_expo_gain_t above{20000, 256};
    ASSERT_EQ(0, kemo_ae_on_dual_multi_denoise(&above, 256, &attr, &out));
    EXPECT_EQ((Frames{{10000, 256}}), frames());
    table.count = 0;
    ae_expo_gain_t base{50000, 256};
    kemo_ae_on_dual_multi_denoise(&base, 256, &attr, &out);
    EXPECT_EQ((Frames{{50000, 256}}), frames());
    // Products past 64 bits: the exposure holds at the top of its word.
    ae_expo_gain_t huge{4000000000u, 4000000000u};
    kemo_ae_on_dual_multi_denoise(&huge, INT32_MAX, &attr, &out);
    EXPECT_EQ((Frames{{UINT32_MAX, 256}}), frames());
    attr.max_gain = attr.min_gain = 300;
    kemo_ae_on_dual_multi_denoise(&huge, INT32_MAX, &attr, &out);
    EXPECT_EQ((Frames{{UINT32_MAX, 300}}), frames());
}

TEST_F(AeDual, SecondCameraFrameKeepsTheLowerGain)
{
    struct Case {
        int64_t t;
        uint32_t e;
        uint32_t expo, gain;
    } cases[] = {
        {20000LL * 512, 20000, 20000, 512},
        {20000LL * 100, 20000, 7812, 256},          // below the lower limit: shorter, within a band
        {40000LL * 200, 40000, 30000, 266},         // 31,250 to the band, gain from it
        {20000LL * 9000, 20000, 20000, 9000},       // no upper limit
        {INT64_MAX, 20000, 20000, UINT32_MAX},      // a gain past the word holds at its top
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, kemo_ae_calc_aux_capture_expo_data(c.t, c.e, &attr, &out));
        EXPECT_EQ((Frames{{c.expo, c.gain}}), frames()) << c.t;
        EXPECT_GE(out.gain[0], 256u);
    }
    EXPECT_EQ(-1, kemo_ae_calc_aux_capture_expo_data(1000, 0, &attr, &out));
}
}  // namespace
