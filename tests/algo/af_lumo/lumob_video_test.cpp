// Video AF of the single-camera core: a whole run over a scripted contrast
// hill, the rewind stage, and the small services.
#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_video.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

std::vector<int> &locks()
{
    static std::vector<int> l;
    return l;
}

class Video : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        vcm_info_t &v = h->vcm_info;
        v.videoStrideRatio = 16;
        v.normalStrideRatio = 16;
        v.strideOffset = 0;
        v.lowThFvLow = 2000;
        v.lowThFvHigh = 6000;
        v.iThDivLow = 10;
        v.iThDivHigh = 20;
        h->iFps = 30;
        h->pos = 300;
        h->stage = 8;
        h->fvThValid = 1;
        locks().clear();
        f.dev.af_set_ae_lock = [](ZelAFDeviceImpl *, int32_t, int32_t lock) { locks().push_back(lock); };
    }
    // Contrast of a frame at the lens code: a hill at `peak`.
    int32_t fv(int32_t code) const
    {
        const int32_t d = code - peak;
        const int32_t c = 100000 - d * d * 2;
        return c < 1000 ? 1000 : c;
    }
    int run(int frames)
    {
        for (int i = 0; i < frames; i++) {
            h->iFvFocus = fv(h->curr_pos.code);
            LumoVAFFocusProcess(0, 1, f.c());
            if (h->stage == 0)
                return i + 1;
        }
        return -1;
    }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
    int32_t peak = 420;
};

TEST_F(Video, RunSweepsRewindsAndEndsOnTheTopWithAeReleased)
{
    const int frames = run(60);
    ASSERT_GT(frames, 0) << "the run ends";
    EXPECT_EQ(h->bFocusRunDone, 1);
    EXPECT_LE(std::abs(h->pos - peak), 40) << "within one video step of the peak";
    EXPECT_EQ(h->pos, h->trip.top.code);
    EXPECT_EQ(h->bAElockFlag, 1) << "the flag stays until the run reset";
    ASSERT_EQ(locks().size(), 2u);
    EXPECT_EQ(locks()[0], 1);
    EXPECT_EQ(locks()[1], 0);
    EXPECT_EQ(h->bAFFocusFail, 0) << "reported focused";
    // The curve recognition's steps log their next-code result, under its
    // name; the other stages step without that line.
    int found = 0;
    for (const std::string &l : core_fakes::lines()) {
        if (l.find("[smartAf]AFSearchFaceTopCode: code_found") == std::string::npos)
            continue;
        found++;
        EXPECT_NE(l.find("<RecogniseVideoCurve,"), std::string::npos) << l;
    }
    EXPECT_GE(found, 1);
}

TEST_F(Video, SearchAndFirstStepsMoveWithoutTheCurveStepLine)
{
    h->stage = 10;  // first step
    h->curr_pos.code = 300;
    h->iFvFocus = fv(300);
    LumoVAFFocusProcess(0, 1, f.c());
    ASSERT_EQ(h->stage, 11);
    h->stage = 13;  // search, still rising
    h->iFvFocus = fv(340);
    h->trip.top.contrast = fv(300);
    LumoVAFFocusProcess(0, 1, f.c());
    ASSERT_EQ(h->stage, 13);
    EXPECT_EQ(lumob::moves().size(), 2u);
    EXPECT_EQ(core_fakes::count_lines("code_found"), 0);
}

TEST_F(Video, TooManyStepsAbortsWithoutReleasingAe)
{
    h->stage = 11;
    h->trip.step_cnt = 59;
    LumoVAFFocusProcess(0, 1, f.c());
    EXPECT_EQ(h->stage, 0);
    EXPECT_EQ(h->bFocusRunDone, 1);
    EXPECT_EQ(h->bAFFocusFail, 1);
    EXPECT_TRUE(locks().empty());
}

// A long sweep that went back and forth over the same five codes: 58 points
// recorded, the search stage records the 59th and finds the top. The analysis
// merges the repeated codes in the run's own trip record, so its point count
// drops and the run ends on the top through the to-top stage, not through the
// step-limit abort.
TEST_F(Video, SearchEndAnalysisShrinksTheTripCountAndTheRunEndsOnTheTop)
{
    af_point_t *curve = fv_curve(f.c(), CURVE_NORMAL);
    const int32_t codes[] = {300, 340, 380, 420, 460};
    for (int i = 0; i < 58; i++) {
        const int32_t k = codes[i % 5];
        curve[i] = {fv(k), k, 0};
    }
    h->trip.step_cnt = 58;
    h->trip.step = 40;
    h->trip.start_pos = 460;
    h->trip.end_pos = 100;
    h->trip.dir = -1;
    h->trip.top = {fv(420), 420};
    h->trip.histtop = {fv(420), 420};
    h->curr_pos = {0, 380};
    h->pos = 380;
    h->bAElockFlag = 1;
    h->stage = 13;
    h->iFvFocus = 0;  // falling: the search has found its top
    LumoVAFFocusProcess(0, 1, f.c());
    ASSERT_EQ(h->stage, 14);
    EXPECT_LT(h->trip.step_cnt, 59) << "the analysis shrinks the run's point count (5 distinct codes)";

    ASSERT_GT(run(5), 0) << "the run ends";
    EXPECT_EQ(h->pos, h->trip.top.code) << "on the top";
    EXPECT_EQ(h->bAFFocusFail, 0);
    EXPECT_EQ(locks(), std::vector<int>{0}) << "the to-top stage ended the run (AE released), not the abort";
}

TEST_F(Video, RewindStageLeavesWhenTheLensIsOnTheRewindCode)
{
    h->stage = 12;
    h->curr_pos.code = 340;
    h->iVideoRewindCode = 340;
    LumoVAFFocusProcess(0, 1, f.c());
    EXPECT_EQ(h->stage, 13);
}

// Video mode 4 derives coarseStep from normalStep by shifts, so a small tuning step gives 0.
TEST_F(Video, AZeroCoarseStepStillEndsTheRunOnTheTop)
{
    // Whole run, range mode 1: below otp.start the sweep steps by fineStep, above it by the zero
    // coarse step, so the lens stops one step past the peak and the top lies behind it.
    h->vcm_info.coarseStep = 0;
    h->vcm_info.iRangeMode = 1;
    h->otp.start = 330;
    int frames = -1;
    for (int i = 0; i < 200 && frames < 0; i++) {
        const int32_t k = h->curr_pos.code;
        h->iFvFocus = k == 316 ? 100000 : k < 316 ? 60000 : 20000;
        LumoVAFFocusProcess(0, 1, f.c());
        if (h->stage == 0)
            frames = i + 1;
    }
    ASSERT_GT(frames, 0) << "the run ends";
    EXPECT_EQ(h->bFocusRunDone, 1);
    EXPECT_EQ(h->pos, h->trip.top.code) << "on the top";
    EXPECT_LE(std::abs(h->pos - 316), 16);

    // Range mode 0: the to-top stage with no stride at all takes the top code at once.
    h->vcm_info.iRangeMode = 0;
    h->stage = 14;
    h->bFocusRunDone = 0;
    h->curr_pos.code = 340;
    h->trip.top = {90000, 300};
    h->trip.start_pos = 340;
    h->trip.end_pos = 300;
    h->trip.dir = -1;
    LumoVAFFocusProcess(0, 1, f.c());
    EXPECT_EQ(h->stage, 0);
    EXPECT_EQ(h->pos, 300);
    EXPECT_EQ(h->bFocusRunDone, 1);
}

TEST_F(Video, Services)
{
    EXPECT_EQ(AFGetVideoLargeStep(40, 24), 60u);
    af_trip_t t{};
    t.step = 40;
    EXPECT_EQ(AFGetTryStepNum(&t, f.c()), (600 / 40 + 1) / 2 + 2);
    t.step = 0;
    EXPECT_EQ(AFGetTryStepNum(&t, f.c()), 6);
    // grid from offsetInit below the separator and from the separator above it
    h->vcm_info.strideOffset = 200;
    h->vcm_info.normalStrideRatio = 32;
    EXPECT_EQ(AFAdjustCurrCode(&h->vcm_info, 175, f.c()), 140u);
    EXPECT_EQ(AFAdjustCurrCode(&h->vcm_info, 395, f.c()), 380u);
    h->vcm_info.coarseStep = 0;
    EXPECT_EQ(AFAdjustCurrCode(&h->vcm_info, 175, f.c()), 175u) << "no grid without a step";
    // video mode 4 leaves the walk to the frame guard
    h->videoMode = 4;
    AFSmoothSetVcmCode(300, 360, f.c());
    EXPECT_EQ(h->iVideoWalkCode, 300);
    EXPECT_EQ(h->iVideoTargetCode, 360);
    EXPECT_TRUE(lumob::moves().empty());
    h->videoMode = 0;
    AFSmoothSetVcmCode(300, 360, f.c());
    EXPECT_EQ(lumob::moves(), std::vector<int32_t>{360});
}

}  // namespace
