// Phase detection in the single-camera core's runs on the bench: the module's
// PD block follows the bench lens (every window sees the phase of the bench's
// peak) and reaches the real PD glue through the device's PD slots.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "../pd/pd_bench.h"
#include "algo/core/core_fakes.h"
#include "lumo_bench.h"

using namespace lumo;
using lbench::dev;

namespace {

// A PD module on the bench's device: slopes of 4096 (4 phase units, 1/16
// pixel each, per lens code).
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
        b.pd_header();
    }
    ~PdModule() { *lbench::table() = saved_; }
    PdModule(const PdModule &) = delete;
    PdModule &operator=(const PdModule &) = delete;

    // The block of the lens in force.
    void frame()
    {
        const int32_t phase = std::clamp(-(dev().peak - dev().code) * 4, -512, 511);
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
