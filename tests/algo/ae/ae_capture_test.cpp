// Capture plans, the capture exposure table, the run parameters and the EXIF
// record with its history.
#include "algo/ae/ae_fixture.h"

namespace {
using ae_test::AeCore;

class AeCapture : public AeCore {
protected:
    ae_fps_attr_t fps{0, 0, 8333, 10000, 256};
    ae_capture_expo_data_t out{};
    uint32_t base[2] = {20000, 256};

    int plan(std::vector<uint32_t> ratios, uint32_t self_resume = 0)
    {
        memset(&out, 0xee, sizeof out);
        return kemo_ae_calc_capture_expo_gain(h, ratios.data(), (uint32_t)ratios.size(), base, &fps, &out,
                                              self_resume);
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

// A bracket frame's exposure near the top of the word: rounded to the band
// step in 64 bits (in 32 the rounding wrapped to 0 and the gain divided by
// it), the last whole step below the top.
TEST_F(AeCapture, BracketExposureNearTheTopOfTheWord)
{
    base[0] = 4294967000u;
    ASSERT_EQ(0, plan({256, 256}));
    EXPECT_EQ(4u, h->cap_type);
    EXPECT_EQ(4294960000u, out.expo[0]);
    EXPECT_EQ(256u, out.gain[0]);
}

// Products of the plan past 64 bits hold at the top (wrapped, they came out
// anywhere): the frame is the longest and brightest the ranges allow.
TEST_F(AeCapture, PlanProductsPast64BitsHold)
{
    cal->iso_base = 100;
    struct {
        const char *what;
        uint32_t e, g;
        uint16_t iso;
        uint32_t expo;
        std::vector<uint32_t> ratios;
        uint32_t plan_expo, plan_gain;
    } cases[] = {
        // 2^17 x 2^17 x 2^30 is 2^64, wrapped to 0.
        {"bracket", 1u << 17, 1u << 17, 0, 0, {1u << 30, 256}, 4294960000u, 8192},
        {"ratio from the table", 1u << 17, 1u << 17, 0, 0, {1u << 30}, 60000, 256},  // no table: the range
        // Gain 3 from ISO 1: exposure x gain / 3 x the ratio is 2^64.
        {"manual ISO", 1u << 17, 3u << 17, 1, 0, {1u << 30}, 60000, 3},
        // A manual exposure of 1 is raised to 30: exposure x gain / 30 x the ratio is 2^64.
        {"manual exposure", 30u << 17, 1u << 17, 0, 1, {1u << 30}, 30, 8192},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        base[0] = c.e;
        base[1] = c.g;
        kemo_ae_set_capture_iso(h, &c.iso, 1);
        kemo_ae_set_capture_expo(h, &c.expo, 1);
        ASSERT_EQ(0, plan(c.ratios));
        EXPECT_EQ(c.plan_expo, out.expo[0]);
        EXPECT_EQ(c.plan_gain, out.gain[0]);
    }
}

TEST_F(AeCapture, PlainCaptureIsTheBaseSetting)
{
    ASSERT_EQ(0, plan({256}));
    EXPECT_EQ(0u, h->cap_type);
    EXPECT_EQ((Frames{{20000, 256}}), frames());
    EXPECT_EQ(20000u, out.capture_expo);
    EXPECT_EQ(256u, out.capture_gain);
    EXPECT_EQ(33333u, out.vts[0]);
    // Without synchronous gain one frame more: its gain is the one in flight.
    cal->sync_gain = 0;
    base[1] = 300;
    ASSERT_EQ(0, plan({256}));
    EXPECT_EQ((Frames{{20000, 300}, {20000, 300}}), frames());
    EXPECT_EQ(300u, out.capture_gain);
}

TEST_F(AeCapture, SelfResumeRepeatsTheBase)
{
    h->man_expo[0] = 0;
    ASSERT_EQ(0, plan({512}, 1));
    EXPECT_EQ(5u, h->cap_type);
    ASSERT_EQ(2, out.seq_size);
    EXPECT_EQ(20000u, out.expo[1]);
    EXPECT_EQ(256u, out.gain[1]);
}

// No ratios: the plan is the closing frame at the base alone (and the
// delayed-gain frame before it without synchronous gain). Only a plan of
// nothing with a delayed gain has no frame to repeat.
TEST_F(AeCapture, EmptyBracketClosesAtTheBase)
{
    const uint32_t none[1] = {0};
    struct {
        uint32_t sync, self_resume;
        int ret;
        Frames plan;
    } cases[] = {
        {1, 1, 0, {{20000, 256}}},
        {0, 1, 0, {{20000, 256}, {20000, 256}}},
        {1, 0, 0, {}},
        {0, 0, -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sync << c.self_resume);
        cal->sync_gain = c.sync;
        memset(&out, 0, sizeof out);
        ASSERT_EQ(c.ret, kemo_ae_calc_capture_expo_gain(h, none, 0, base, &fps, &out, c.self_resume));
        EXPECT_EQ(c.plan, frames());
    }
}

TEST_F(AeCapture, ManualIsoPlansItsGain)
{
    cal->iso_base = 50;
    struct {
        uint16_t iso;
        uint32_t gain, expo;
    } cases[] = {{100, 512, 10000}, {101, 518, 9884}, {50, 256, 20000}};
    for (const auto &c : cases) {
        kemo_ae_set_capture_iso(h, &c.iso, 1);
        ASSERT_EQ(0, plan({256}));
        EXPECT_EQ(1u, h->cap_type);
        EXPECT_EQ(c.gain, out.gain[0]) << c.iso;
        EXPECT_EQ(c.expo, out.expo[0]) << c.iso;  // 20,000 x 256 / gain; below one band it stays
        EXPECT_EQ(0u, h->man_iso[0]);            // manual values serve one capture
    }
}

TEST_F(AeCapture, ManualExposureAndBoth)
{
    uint32_t e = 40000;
    uint16_t iso = 200;
    kemo_ae_set_capture_expo(h, &e, 1);
    ASSERT_EQ(0, plan({256}));
    EXPECT_EQ(2u, h->cap_type);
    EXPECT_EQ(40000u, out.expo[0]);
    h->cur_lum = 50;  // at the target: the gain keeps the exposure value
    kemo_ae_set_capture_expo(h, &e, 1);
    ASSERT_EQ(0, plan({256}));
    EXPECT_EQ(256u, out.gain[0]);
    EXPECT_EQ(40000u + 100u, out.vts[0]);
    kemo_ae_set_capture_expo(h, &e, 1);
    kemo_ae_set_capture_iso(h, &iso, 1);
    ASSERT_EQ(0, plan({256}));
    EXPECT_EQ(3u, h->cap_type);
    EXPECT_EQ((Frames{{40000, 512}}), frames());
}

TEST_F(AeCapture, ManualSequenceOfType6)
{
    uint32_t e[3] = {1000, 2000, 3000};
    uint16_t iso[3] = {100, 200, 400};
    kemo_ae_set_capture_expo(h, e, 3);
    kemo_ae_set_capture_iso(h, iso, 3);
    ASSERT_EQ(0, plan({256, 256, 256}));
    EXPECT_EQ(6u, h->cap_type);
    EXPECT_EQ((Frames{{1000, 256}, {2000, 512}, {3000, 1024}}), frames());
}

// HDR ratios 1/4, 1 and 4 around 10,000 us at gain 1.0, 50 Hz band.
TEST_F(AeCapture, HdrBracket)
{
    base[0] = 10000;
    ASSERT_EQ(0, plan({64, 256, 1024}));
    EXPECT_EQ(4u, h->cap_type);
    EXPECT_EQ((Frames{{2500, 256}, {10000, 256}, {40000, 256}}), frames());
    // Each interval is the exposure's (at least basic_fi) plus 10 lines, topped
    // up by what the exposure's own blanking lacks of 11 ms (minimum blanking
    // 1 ms here): 33,433 + 10,000 for the short frames, 40,100 + 3,333 for the
    // long one (blanking 1,000 + 6,667).
    EXPECT_EQ(43433u, out.vts[0]);
    EXPECT_EQ(43433u, out.vts[1]);
    EXPECT_EQ(43433u, out.vts[2]);
    base[0] = 0;
    core_fakes::lines().clear();
    plan({64, 256});
    EXPECT_TRUE(logged("params error!"));
}

// An HDR frame with a fixed gain takes ev / gain as its exposure; past the
// word it holds at the top (as the two-camera bracket's frame does) instead of
// keeping the low 32 bits.
TEST_F(AeCapture, HdrExposureOfAFixedGainHoldsAtTheTopOfTheWord)
{
    ASSERT_EQ(0, kemo_ae_set_gain_range(h, 0, 256, 256));
    base[0] = 20000;
    // 2^22 x 20,000 us at gain 1.0: 8.4e10 us, past 32 bits.
    ASSERT_EQ(0, plan({1u << 30, 256}));
    EXPECT_EQ(4u, h->cap_type);
    EXPECT_EQ((Frames{{UINT32_MAX, 256}, {20000, 256}}), frames());
    EXPECT_EQ(UINT32_MAX, out.vts[0]);  // its frame holds there too
}

TEST_F(AeCapture, TableLookupForARatio)
{
    run_frame(50);  // builds the runtime table
    ASSERT_EQ(0, kemo_ae_calc_capture_expo_table(h, 33333, 95000, 8192));
    const ae_expo_table_t *t = nullptr;
    ASSERT_EQ(0, kemo_ae_get_cap_expo_table(h, &t));
    ASSERT_EQ(h->tab_count + 1, t->count);
    EXPECT_EQ(90000u, t->entry[t->count - 1].expo);  // on the band
    EXPECT_EQ(8192u, t->entry[t->count - 1].gain);
    EXPECT_EQ(90000u + 40u, t->entry[t->count - 1].vts);
    base[0] = 60000;
    base[1] = 8192;
    ASSERT_EQ(0, plan({384}));
    EXPECT_EQ(5u, h->cap_type);
    EXPECT_EQ((Frames{{90000, 8192}}), frames());
}

// The appended entry's frame interval is its exposure plus four lines, held
// at the top of the word as the runtime table's are, never wrapped short.
TEST_F(AeCapture, TableEntryFrameIntervalHoldsAtTheTopOfTheWord)
{
    run_frame(50);
    h->line_expo_us = 2000;
    struct Case {
        uint32_t max_expo, gain, expo, vts;
    } const cases[] = {
        {95000, 8192, 90000, 98000},
        {4294960000u, 8192, 4294960000u, UINT32_MAX},  // 8,000 us more would pass the word
        {10000, 1u << 20, 10000, 33333},               // below basic_fi: basic_fi
    };
    for (const Case &c : cases) {
        ASSERT_EQ(0, kemo_ae_calc_capture_expo_table(h, 33333, c.max_expo, c.gain));
        const ae_expo_table_t *t = nullptr;
        ASSERT_EQ(0, kemo_ae_get_cap_expo_table(h, &t));
        ASSERT_EQ(h->tab_count + 1, t->count) << c.max_expo;
        EXPECT_EQ(c.expo, t->entry[t->count - 1].expo) << c.max_expo;
        EXPECT_EQ(c.vts, t->entry[t->count - 1].vts) << c.max_expo;
    }
}

TEST_F(AeCapture, RefusedArguments)
{
    std::vector<uint32_t> many(41, 256);
    EXPECT_EQ(-1, plan(many));
    EXPECT_TRUE(logged("params error, ratio_size:41"));
    std::vector<uint32_t> forty(40, 256);
    EXPECT_EQ(0, plan(forty, 1));
    EXPECT_EQ(41, out.seq_size);
    cal->sync_gain = 0;
    EXPECT_EQ(-1, plan(forty, 1));
    EXPECT_EQ(-1, plan({}));
    EXPECT_EQ(-1, kemo_ae_calc_capture_expo_gain(h, nullptr, 1, base, &fps, &out, 0));
    EXPECT_TRUE(logged("params error, ratio:"));
    EXPECT_EQ(-1, kemo_ae_calc_capture_expo_gain(h, many.data(), 1, nullptr, &fps, &out, 0));
    EXPECT_TRUE(logged("params error, base_expo_gain:"));
    EXPECT_EQ(-1, kemo_ae_calc_capture_expo_gain(h, many.data(), 1, base, nullptr, &out, 0));
    EXPECT_TRUE(logged("params error, fps_attr:"));
    EXPECT_EQ(-1, kemo_ae_calc_capture_expo_gain(h, many.data(), 1, base, &fps, nullptr, 0));
    EXPECT_TRUE(logged("params error, out_expo_data:"));
    std::vector<uint16_t> isos(41, 100);
    EXPECT_EQ(-1, kemo_ae_set_capture_iso(h, isos.data(), 41));
}

TEST_F(AeCore, HistoryNewestFirst)
{
    run_frame(50);
    run_frame(60);
    EXPECT_EQ(0, h->history[0][68]);
    EXPECT_EQ(1, h->history[1][68]);
    EXPECT_EQ(7, h->history[1][43]);  // the first frame's case
    EXPECT_EQ(60, h->history[0][12]);  // average luminance of the frame just processed
    EXPECT_EQ(50, h->history[1][12]);
    uint32_t expo;
    memcpy(&expo, &h->history[0][48], 4);
    EXPECT_EQ(h->cur.expo, expo);
}

TEST_F(AeCore, ExifRecordLeavesFaceAndTouchFieldsOutsideTheirModes)
{
    run_frame(70);
    std::vector<uint8_t> exif(AE_EXIF_BYTES, 0xee);
    ASSERT_EQ(0, kemo_ae_collect_exif(h, exif.data()));
    EXPECT_EQ(0, memcmp(exif.data(), h->history, 480));
    EXPECT_EQ(70, exif[480]);
    EXPECT_EQ(70, exif[735]);
    for (uint32_t off = 736; off < 778; off++)
        EXPECT_EQ(0xee, exif[off]) << off;
    EXPECT_EQ(h->target_lum, exif[778] | (exif[779] << 8));
    EXPECT_EQ(1920, exif[780] | (exif[781] << 8));
    EXPECT_EQ(1080, exif[782] | (exif[783] << 8));
    EXPECT_EQ(0, exif[784]);
    EXPECT_EQ(0, exif[785]);
    EXPECT_EQ(0xee, exif[799]);
    h->target_mode = 2;
    h->touch_weight = 62;
    h->meter_rect = {10, 20, 50, 80};
    ASSERT_EQ(0, kemo_ae_collect_exif(h, exif.data()));
    EXPECT_EQ(62, exif[756]);
    EXPECT_EQ(40, exif[764]);
    EXPECT_EQ(60, exif[766]);
    EXPECT_EQ(1, exif[785]);
    EXPECT_EQ(0xee, exif[736]);
}

TEST_F(AeCore, RunParameters)
{
    run_frame(50);
    ae_run_param_t p{};
    ASSERT_EQ(0, kemo_ae_get_run_param(h, &p));
    EXPECT_EQ(h->cur.expo, p.cur_expo);
    EXPECT_EQ(h->cur.gain * 100 / 256, p.cur_iso);
    EXPECT_EQ(160u, p.cum2bin_thd_low);
    EXPECT_EQ(3520u, p.cum2bin_thd_high);
    EXPECT_EQ(10000u, p.band_step);
    EXPECT_EQ(50u, p.cur_lum);
    EXPECT_EQ(h->target_lum, p.target_lum);
    EXPECT_EQ(15u, p.min_fps);
    EXPECT_EQ(30u, p.max_fps);
    EXPECT_EQ(7u, param.sched_case);
}
}  // namespace
