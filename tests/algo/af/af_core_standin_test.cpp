// The stand-in dual-camera AF core's hill climb over a synthetic focus curve.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "algo/af/af_fakes.h"
#include "algo/af/af_types.h"

namespace {

// The tests run the focus core in a closed loop without hardware. Each lens move the core makes
// lands in set_vcm, which stores the position here, and get_stat then derives the next focus value
// from that position. The callbacks are plain functions and cannot capture the fixture, so SetUp
// must point g_lens at the fixture's own Lens before a core is stepped.
struct Lens {
    int32_t code = 0;
    std::vector<int32_t> moves;
    int32_t peak = 400;
    // get_stat hands out a pointer to this buffer and overwrites it on the next call, so a reading
    // holds only until then.
    uint8_t stat[368] = {};
};
Lens *g_lens;

int set_vcm(ZelAFDeviceImpl *, int32_t flow, int32_t primary, int32_t)
{
    EXPECT_EQ(flow, AF_FLOW_PRIMARY);
    g_lens->code = primary;
    g_lens->moves.push_back(primary);
    return 0;
}

// Window 1's focus value for the lens position of the last move.
int get_stat(ZelAFDeviceImpl *, int32_t flow, void **stat, uint32_t)
{
    if (flow != 0)
        return -1;
    const int64_t dist = g_lens->code > g_lens->peak ? g_lens->code - g_lens->peak : g_lens->peak - g_lens->code;
    // A squared falloff around the peak: with peak 400, code 100 gives 700 * 700 = 490000 and code
    // 400 gives 1000000. A negative peak makes the curve 0 everywhere.
    const uint64_t fv = g_lens->peak < 0 ? 0 : static_cast<uint64_t>(dist > 1000 ? 0 : (1000 - dist) * (1000 - dist));
    std::memcpy(g_lens->stat + 8, &fv, sizeof(fv));
    *stat = g_lens->stat;
    return 0;
}

class StandinCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        af_fakes::reset();
        g_lens = &lens;
        dev.af_set_vcm_code = set_vcm;
        dev.af_get_stat_data = get_stat;
        std::memset(&calib, 0, sizeof(calib));
        calib.offsetInit = 100;
        calib.fullRange = 900;
    }
    void TearDown() override
    {
        // Destroy has to run before the live block count below. The pointer is still null if a
        // test never got a core.
        if (core != nullptr) {
            EXPECT_EQ(zel_afcore_destroy(core), 0);
        }
        EXPECT_EQ(core_fakes::live_blocks(), 0);
    }
    // Runs TAF steps until the core stops reporting a search; returns the steps taken.
    int run()
    {
        int steps = 0;
        // The body must run once before the check, because a core that has not been stepped does
        // not report AF_FOCUS_PROCESSING. The cap of 100 steps keeps a search that never ends from
        // hanging the test.
        do {
            EXPECT_EQ(core->af_doAF(core, TAF), 0);
            steps++;
        } while (core->af_return_af_result(core) == AF_FOCUS_PROCESSING && steps < 100);
        return steps;
    }
    Lens lens;
    ZelAFDeviceImpl dev{};
    vcm_info_t calib;
    zel_afcore_t *core = nullptr;
    vcm_info_t *info() { return &calib; }
};

TEST_F(StandinCore, ClimbsToThePeakAndReportsFocused)
{
    ASSERT_EQ(zel_afcore_create(&core, &dev, info(), "IMX298DUAL"), 0);
    EXPECT_EQ(core->dual, 1);
    EXPECT_EQ(core->af_handle_switch_uc, nullptr);
    EXPECT_EQ(core->af_smartAF_init(core), 0);
    EXPECT_EQ(core->af_return_af_result(core), AF_FOCUS_INACTIVE);
    run();
    EXPECT_EQ(core->af_return_af_result(core), AF_FOCUS_SUCCEED);
    EXPECT_EQ(lens.moves.front(), 100);
    EXPECT_EQ(lens.code, 400);
    int32_t top = 0;
    EXPECT_EQ(core->af_get_top_contrast(core, 0, &top), 0);
    // The result is the lens position of the best contrast, not the focus value there, which would
    // be 1000000.
    EXPECT_EQ(top, 400);
    int32_t codes[2] = {0, 0};
    EXPECT_EQ(core->mmi_pd_get_vcm_code(core, nullptr, 2, 0, codes), 0);
    EXPECT_EQ(codes[0], 400);
    EXPECT_EQ(codes[1], 400);
}

TEST_F(StandinCore, FlatSceneReportsNotFocusedAtTheRangeEnd)
{
    lens.peak = -1;   // no contrast anywhere
    ASSERT_EQ(zel_afcore_create(&core, &dev, info(), "IMX286DUAL"), 0);
    EXPECT_EQ(core->dual, 1);
    run();
    EXPECT_EQ(core->af_return_af_result(core), AF_FOCUS_FAIL);
    // The range end is the next-to-last move because the core moves the lens once more after
    // reaching it.
    EXPECT_EQ(lens.moves[lens.moves.size() - 2], 900);
}

TEST_F(StandinCore, ContinuousStepsDoNothingAndStopEndsARun)
{
    ASSERT_EQ(zel_afcore_create(&core, &dev, info(), "IMX298DUAL"), 0);
    EXPECT_EQ(core->af_doAF(core, CAF), 0);
    EXPECT_TRUE(lens.moves.empty());
    EXPECT_EQ(core->af_doAF(core, TAF), 0);
    EXPECT_EQ(core->af_return_af_result(core), AF_FOCUS_PROCESSING);
    EXPECT_EQ(core->af_stop_focus_process(core), 0);
    EXPECT_EQ(core->af_return_af_result(core), AF_FOCUS_FAIL);
}

TEST_F(StandinCore, CreateRefusesMissingArgumentsAndBadRangesFallBack)
{
    EXPECT_EQ(zel_afcore_create(&core, nullptr, info(), "X"), -1);
    EXPECT_EQ(zel_afcore_create(&core, &dev, nullptr, "X"), -1);
    EXPECT_EQ(zel_afcore_create(&core, &dev, info(), nullptr), -1);
    EXPECT_EQ(core, nullptr);
    EXPECT_EQ(zel_afcore_prepare(nullptr), -1);
    EXPECT_EQ(zel_afcore_destroy(nullptr), -1);
    calib.offsetInit = 900;
    calib.fullRange = 100;   // inverted: the whole lens range
    ASSERT_EQ(zel_afcore_create(&core, &dev, info(), "XDUAL"), 0);
    EXPECT_EQ(core->af_doAF(core, TAF), 0);
    // The search starts at 0, not at the inverted offsetInit of 900.
    EXPECT_EQ(lens.code, 0);
}

}  // namespace
