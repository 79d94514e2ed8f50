// Phase detection in the single-camera core's runs on the bench: the module's
// PD block follows the bench lens (every window sees the phase of the bench's
// peak) and reaches the real PD glue through the device's PD slots.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../pd/pd_bench.h"
#include "algo/core/core_fakes.h"
#include "algo/af/lumo/lumo_pd.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

// A PD module on the bench's device: slopes of 8192 (2 phase units, 1/16
// pixel each, per lens code), so the phase (-512..511) reaches 255 codes
// either side of the peak.
class PdModule {
public:
    PdModule()
    {
        lbench::reset();
        ZelAFDeviceImpl *t = lbench::table();
        saved_ = *t;
        t->pdaf_get_module_calib = b.dev.pdaf_get_module_calib;
        t->pdaf_get_analogue_gain = b.dev.pdaf_get_analogue_gain;
        t->pdaf_get_sensor_mode = b.dev.pdaf_get_sensor_mode;
        t->pdaf_get_cur_sensor_mode = b.dev.pdaf_get_cur_sensor_mode;
        t->pdaf_get_pd_data = b.dev.pdaf_get_pd_data;
        t->pdaf_set_area_para = b.dev.pdaf_set_area_para;
        b.set_slopes(8192);
        b.pd_header();
    }
    ~PdModule() { *lbench::table() = saved_; }
    PdModule(const PdModule &) = delete;
    PdModule &operator=(const PdModule &) = delete;

    // The block of the lens in force.
    void frame()
    {
        const int32_t phase = std::clamp(-(dev().peak - dev().code) * 2, -512, 511);
        for (uint32_t w = 0; w < PDAF_WINDOWS; w++)
            b.pd_record(w, level, phase);
    }

    PdBench b;
    int16_t level = 400;

private:
    ZelAFDeviceImpl saved_;
};

vcm_info_t pd_tuning()
{
    vcm_info_t v = lbench::tuning();
    v.iPDAFEnable = 1;
    // Daylight: the bench's exposure value stays below every low-light line.
    v.uiLowLightExpoTh = v.uiMidLowLightExpoTh = v.uiVeryLowLightExpoTh = v.uiDarkExpoTh = 1000000;
    return v;
}

// The PD area needs the preview size: it is configured on the camera's first
// frame and again after each prepare (a new stream may bring a new size).
// Without it every configuration and every PD read failed.
TEST(LumoPdRun, TheFirstFrameAndEachPrepareConfigureThePdArea)
{
    PdModule m;
    lbench::Core c(pd_tuning());
    ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
    ASSERT_EQ(c.h->pd.iPDAFActive, 1) << "the bench module's calibration is accepted";
    m.frame();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageWidth, 1920u);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageHeight, 1080u);
    EXPECT_GE(m.b.area_calls, 1);
    EXPECT_FALSE(lbench::logged("af_configure_PD() error"));

    dev().preview_w = 1280;
    dev().preview_h = 720;
    const int calls = m.b.area_calls;
    ASSERT_EQ(lumo_prepare(c.core), 0);
    m.frame();
    ASSERT_EQ(c.core->af_doAF(c.core, CAF), 0);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageWidth, 1280u);
    EXPECT_EQ(c.h->pd.stPDConfig.previewImageHeight, 720u);
    EXPECT_GT(m.b.area_calls, calls);
    EXPECT_FALSE(lbench::logged("af_configure_PD() error"));
}

// The camera-open trigger is spent by the run reset after the run it started,
// with PD on as without: the camera-open run reads no PD, so waiting for the
// PD run end kept PD out of every later run.
TEST(LumoPdRun, TheRunResetSpendsTheCameraOpenTrigger)
{
    for (const bool pd : {false, true}) {
        SCOPED_TRACE(pd ? "PD on" : "PD off");
        PdModule m;
        lbench::Core c(pd ? pd_tuning() : lbench::tuning());
        ASSERT_EQ(c.core->af_smartAF_init(c.core), 0);
        ASSERT_EQ(c.h->pdaf_enable, pd ? 1 : 0);
        c.h->pd.iFisrtOpenCameraTriggerFlag = 1;
        ASSERT_EQ(LumoAFRunCommonInit(c.core), 0);
        EXPECT_EQ(c.h->pd.iFisrtOpenCameraTriggerFlag, 0);
        EXPECT_EQ(c.h->pd.iPDAFActive, pd ? 1 : 0);
    }
}

}  // namespace

namespace {

// A continuous-AF bench with the PD module: the camera-open run (which reads
// no PD) settles on the peak at 400, then the lens is put at `lens` and a
// trigger is held, as the trigger manager leaves it when a change has lasted
// (the bench's scene gives no histogram to detect one by itself).
class LumoPdCaf : public ::testing::Test {
protected:
    void start(int16_t level, int32_t lens)
    {
        c.reset();
        m.reset();
        m = std::make_unique<PdModule>();
        m->level = level;
        vcm_info_t v = pd_tuning();
        // Infinity at 192: the coarse grid (32) runs through 352.
        v.offsetInit = dev().otp_start = 192;
        c = std::make_unique<lbench::Core>(v);
        ASSERT_EQ(c->core->af_smartAF_init(c->core), 0);
        ASSERT_EQ(lumo_prepare(c->core), 0);
        dev().peak = 400;
        dev().code = c->h->pos = c->h->curr_pos.code = 396;
        for (int f = 0; f < 20; f++)
            frame();
        ASSERT_EQ(c->h->stage, 0) << "the camera-open run is over";
        ASSERT_EQ(c->h->pd.iConfidenceEnableFlag, 0) << "the camera-open run reads no PD";
        dev().code = c->h->pos = c->h->curr_pos.code = lens;
        c->h->af_ctrl->curr.code = static_cast<uint32_t>(lens);
        c->h->bMoveFrmFlag = 1;
        c->h->bTriggerMoveToHold = 1;
        dev().moves.clear();
        core_fakes::lines().clear();
    }
    void frame()
    {
        m->frame();
        ASSERT_EQ(c->core->af_doAF(c->core, CAF), 0);
    }
    // Frames until the run started by the held trigger is over (stage back
    // to 0 after it left 0).
    int run()
    {
        bool started = false;
        for (int f = 1; f <= 60; f++) {
            frame();
            started = started || c->h->stage != 0 || c->h->pd.iConfidence > 0;
            if (started && c->h->stage == 0 && c->h->pd.iConfidence <= 0)
                return f;
        }
        return -1;
    }
    void TearDown() override
    {
        c.reset();
        m.reset();
    }
    std::unique_ptr<PdModule> m;
    std::unique_ptr<lbench::Core> c;
};

// Level 283 reads as a confidence of about 2000: with the lens 4 codes off
// the PD code the run is one move to it, and the next frame ends the run
// focused.
TEST_F(LumoPdCaf, HighConfidenceMovesOnceAndEndsFocusedTheNextFrame)
{
    start(283, 396);
    int f = 0;
    while (f < 10 && dev().moves.empty()) {
        frame();
        f++;
    }
    ASSERT_EQ(dev().moves, std::vector<int32_t>{400});
    EXPECT_EQ(c->h->pd.iConfidence, PD_CONF_HIGH);
    EXPECT_GT(c->h->pd.stPDWin[0].pd_value, 1800u);
    EXPECT_EQ(c->h->pd.iConfidenceEnableFlag, 1);
    EXPECT_FALSE(lbench::logged("af_trigger_fastAF"));
    frame();
    EXPECT_TRUE(lbench::logged("af_trigger_fastAF"));
    EXPECT_EQ(c->h->af_ctrl->curr.code, 400u);
    EXPECT_EQ(c->h->bAFFocusFail, 0) << "focus result 1";
    EXPECT_EQ(c->h->stage, 0);
    for (int k = 0; k < 5; k++)
        frame();
    EXPECT_EQ(dev().moves, std::vector<int32_t>{400}) << "no further move";
}

// Level 212 reads as about 1500 (middle): from 250 the search starts 48
// short of the PD code, on the coarse grid, going up, and takes fewer steps
// than the same search by contrast alone (level 0: no confidence).
TEST_F(LumoPdCaf, MiddleConfidenceStartsShortOfThePdCodeAndSearchesLess)
{
    start(0, 250);
    const int contrastFrames = run();
    ASSERT_GT(contrastFrames, 0);
    const size_t contrastMoves = dev().moves.size();

    start(212, 250);
    for (int f = 0; f < 10 && dev().moves.empty(); f++)
        frame();
    ASSERT_FALSE(dev().moves.empty());
    EXPECT_EQ(dev().moves.front(), 352);
    EXPECT_EQ(c->h->pd.iConfidence, PD_CONF_MIDDLE);
    EXPECT_EQ(c->h->pd.direction, 1);
    EXPECT_EQ(c->h->pd.stPDWin[0].pd_code, 400);
    EXPECT_GT(run(), 0);
    EXPECT_LT(dev().moves.size(), contrastMoves);
    std::printf("moves: PD %zu, contrast %zu\n", dev().moves.size(), contrastMoves);
}

}  // namespace
