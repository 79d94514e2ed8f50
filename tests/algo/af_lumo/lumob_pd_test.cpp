// Result operations, PD reference windows, fast PD focus and the PD window
// choice of the single-camera AF.
#include <string>

#include <gtest/gtest.h>

#include "algo/af/lumo/lumo_pd.h"
#include "algo/af/lumo/lumo_result.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

TEST(LumoResult, ResultsOutsideTheReportedCodesGiveRunning)
{
    lumob::Core f;
    const int cases[][2] = {{0, 0}, {1, 1}, {7, 7}, {8, 8}, {3, 2}, {2, 2}, {-1, 2}, {9, 2}};
    for (auto &k : cases) {
        f.h->mResult = k[0];
        EXPECT_EQ(lumo_af_return_af_result(f.c()), k[1]) << k[0];
        EXPECT_EQ(f.h->fResult, k[1]);
    }
    lumo_af_set_stopped_state(f.c());
    EXPECT_EQ(f.h->bStopped, 1);
}

class Pd : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = f.h.get();
        h->vcm_info.offsetInit = 96;
        h->vcm_info.coarseStep = 32;
        h->otp.start = 144;
        h->pd.iExtendMinCode = 0;
        h->pd.iExtendMaxCode = 1023;
        h->pos = 300;
    }
    void win(int i, int flag, int code, int value, int vcm = 300)
    {
        h->pd.stPDWin[i] = {vcm, code, static_cast<uint32_t>(value), 0.0f, flag};
    }
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_F(Pd, ReferenceWindowsOfTouchAndContinuousAf)
{
    get_taf_pd_info(0, f.c());
    EXPECT_EQ(h->pd.iConfidence, 0);
    EXPECT_EQ(core_fakes::count_lines("Confidence Reference"), 0);
    win(4, 1, 400, 100);
    win(6, 1, 200, 100);
    get_caf_pd_info(0, f.c());
    EXPECT_EQ(h->pd.iConfidence, 900);
    EXPECT_EQ(h->pd.direction, 1) << "window 4 (code 400) leads, not window 6";
    EXPECT_EQ(h->pd.uPDCode, 352);
    win(4, 0, 400, 100);
    win(5, 1, 200, 100);
    get_taf_pd_info(0, f.c());
    EXPECT_EQ(h->pd.direction, -1);
}

TEST_F(Pd, FastFocusMovesOnceAndEndsFocusedTheNextFrame)
{
    h->pd.uPDCode = 410;
    h->bAFFocusFail = 1;
    h->pd.bPDAFActive = 1;
    h->pd.Window = 3;
    PDAFHighConfidenceProcess(0, f.c());
    EXPECT_EQ(lumob::moves(), std::vector<int32_t>{410});
    EXPECT_EQ(h->pd.pdaf_fastaf_finish_flag, 0);
    PDAFHighConfidenceProcess(0, f.c());
    EXPECT_EQ(lumob::moves().size(), 1u) << "no second move";
    EXPECT_EQ(h->pd.pdaf_fastaf_finish_flag, 1);
    EXPECT_EQ(h->bAFFocusFail, 0);
    EXPECT_EQ(f.ctrl.curr.code, 410u);
    EXPECT_EQ(h->pd.Window, -1);
}

TEST_F(Pd, HighConfidenceNeedsTheLensWithinEightCodes)
{
    struct Case {
        int vcm, value, conf;
    } cases[] = {{392, 1801, 1500}, {391, 1801, 900}, {400, 1800, 900}};
    for (auto &k : cases) {
        SetUp();
        win(0, 1, 400, k.value, k.vcm);
        PDAFHowToSecletBestWindow(0, 2, f.c());
        EXPECT_EQ(h->pd.iConfidence, k.conf) << k.vcm << " " << k.value;
    }
}

TEST_F(Pd, SmoothStartOnTheSixteenCodeGrid)
{
    h->bSmoothAFAllow = 1;
    win(0, 1, 400, 1900, 300);
    win(1, 1, 390, 1000, 300);
    PDAFHowToSecletBestWindow(0, 1, f.c());
    EXPECT_EQ(h->pd.iConfidence, 900);
    EXPECT_EQ(h->bSmoothAF, 1);
    EXPECT_EQ(h->ucSmoothStep, 1);
    EXPECT_EQ(h->pd.uPDCode, 352);  // 288 + 64, already on the coarse grid from 96
    EXPECT_EQ(h->pd.direction, 1);

    // the lens already at the PD code: code and direction stay
    SetUp();
    h->bSmoothAFAllow = 1;
    h->pd.uPDCode = 352;
    h->pd.direction = -1;
    win(0, 1, 300, 1900, 250);
    PDAFHowToSecletBestWindow(0, 1, f.c());
    EXPECT_EQ(h->pd.uPDCode, 352);
    EXPECT_EQ(h->pd.direction, -1);
}

TEST_F(Pd, StartCodeBacksOffFromThePdCodeAndKeepsOffInfinity)
{
    struct Case {
        int pos, pd, code, dir;
    } cases[] = {
        {300, 400, 352, 1},   // 48 short, on the grid
        {300, 320, 288, 1},   // 32 short
        {300, 200, 224, -1},  // 48 beyond, rounded down to the grid
        {300, 100, 176, -1},  // below otp.start + step: held there, direction towards the PD code
        {300, 150, 192, -1},
    };
    for (auto &k : cases) {
        SetUp();
        h->pos = k.pos;
        win(2, 1, k.pd, 500);
        AFPDStartCode(0, 2, f.c());
        EXPECT_EQ(h->pd.uPDCode, k.code) << k.pd;
        EXPECT_EQ(h->pd.direction, k.dir) << k.pd;
    }
    // The coarse grid runs from offsetInit both ways: a start below it goes
    // down onto the grid as well (298 -> 400 - 4 x 32 = 272).
    SetUp();
    h->vcm_info.offsetInit = 400;
    win(2, 1, 250, 500);
    AFPDStartCode(0, 2, f.c());
    EXPECT_EQ(h->pd.uPDCode, 272);
    EXPECT_EQ(h->pd.direction, -1);
}

TEST_F(Pd, FailedPreviewReadDisablesPd)
{
    h->pdaf_enable = 1;
    h->pd.iPDStateEnable = 1;
    h->pd.bPDConfigRequest = 1;
    h->mFocusRect = {1, 2, 3, 4};
    LumoPDAFConfigPara(f.c());
    EXPECT_EQ(h->pdaf_enable, 0);
    EXPECT_EQ(h->pd.iPDStateEnable, 0);
    h->pd.bPDConfigRequest = 0;
    h->pd.stLastConfRect = h->mFocusRect;
    h->MStage = 3;
    LumoPDAFConfigPara(f.c());
    EXPECT_EQ(h->MStage, 3) << "same rectangle: nothing to configure";
}

// Each configuration of the PD area logs the preview size and hands it to the
// PD block: the one read afresh on a configuration request, else the preview
// size the handle keeps (a focus rectangle that moved).
TEST_F(Pd, EveryReconfigurationLogsAndHandsOverThePreviewSize)
{
    struct Case {
        int32_t request;
        uint32_t w, hh;
    } cases[] = {{0, 1920, 1080}, {1, 1280, 720}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.request);
        SetUp();
        core_fakes::reset();
        core_fakes::set_log_mask(0xf);
        f.dev.af_get_preview_size = [](ZelAFDeviceImpl *, uint32_t *w, uint32_t *hh) {
            *w = 1280;
            *hh = 720;
            return 0;
        };
        h->preview_width = 1920;
        h->preview_height = 1080;
        h->pd.bPDConfigRequest = k.request;
        h->pd.stLastConfRect = {10, 10, 100, 100};
        h->mFocusRect = {20, 20, 100, 100};
        LumoPDAFConfigPara(f.c());
        EXPECT_EQ(h->pd.stLastConfRect.left, 20) << "configured";
        EXPECT_EQ(h->pd.bPDConfigRequest, 0);
        const std::string line = "[smartAf]PDAFConfigPara: preview_width = " + std::to_string(k.w) +
                                 ", preview_height= " + std::to_string(k.hh) + "\n";
        EXPECT_EQ(core_fakes::count_lines(line), 1);
        EXPECT_EQ(h->pd.stPDConfig.previewImageWidth, k.w);
        EXPECT_EQ(h->pd.stPDConfig.previewImageHeight, k.hh);
    }
}

}  // namespace
