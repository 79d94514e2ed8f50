// The single-camera core's side of the PDAF glue: PD opened on a record of its
// own (the handle is never the glue's context), reads into the handle's PD
// records, the window phases and the PD-invalid flag, and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../pd/pd_bench.h"
#include "algo/af/lumo/lumo_pd_glue.h"
#include "lumob_fixture.h"

using namespace lumo;

namespace {

// The handle's bytes but the glue-record pointer.
std::vector<uint8_t> handle_bytes(const ST_AF_DATA_HANDLE *h)
{
    std::vector<uint8_t> b(reinterpret_cast<const uint8_t *>(h), reinterpret_cast<const uint8_t *>(h) + sizeof(*h));
    const size_t at = offsetof(ST_AF_DATA_HANDLE, pd) + offsetof(lumo_pd_state_t, pdafGlue);
    std::memset(b.data() + at, 0, sizeof(void *));
    return b;
}

TEST(LumoPdGlue, WhilePdIsClosedEveryCallFailsWithoutTouchingTheHandle)
{
    lumob::Core f;
    const std::vector<uint8_t> before = handle_bytes(f.h.get());
    int32_t sel = 5;
    EXPECT_EQ(lumo_pdaf_core(f.c()), nullptr);
    EXPECT_NE(lumo_pdaf_get_pd(f.c(), &sel), 0);
    EXPECT_NE(lumo_pdaf_configure(f.c()), 0);
    EXPECT_EQ(LumoPDAFWindowPhase(f.c(), 2), 0);
    const af_rect_t r = {10, 10, 100, 100};
    int32_t code = -7;
    EXPECT_NE(lumo_core_mmi_pd_set_focus_rect(f.c(), &r, 1), 0);
    EXPECT_NE(lumo_core_mmi_pd_get_vcm_code(f.c(), &r, 1, 300, &code), 0);
    lumo_pdaf_close(f.c());  // nothing open: no effect
    EXPECT_TRUE(handle_bytes(f.h.get()) == before);
}

// The factory test's PD windows on a core whose PD is closed: the preview size
// is read as for an open one, and the configuration fails on the missing
// slope table (-2), not on the preview size.
TEST(LumoPdGlue, FactoryWindowsOnAClosedPdFailInTheConfiguration)
{
    lumob::Core f;
    f.dev.af_get_preview_size = [](ZelAFDeviceImpl *, uint32_t *w, uint32_t *h) {
        *w = 1280;
        *h = 720;
        return 0;
    };
    const af_rect_t r = {10, 10, 100, 100};
    core_fakes::lines().clear();
    EXPECT_EQ(lumo_core_mmi_pd_set_focus_rect(f.c(), &r, 1), -2);
    EXPECT_EQ(core_fakes::count_lines("af_get_preview_size error"), 0);
    EXPECT_EQ(core_fakes::count_lines("PDAFMMIPrintDCC() p_cpy_SlopeData is NULL"), 1);
    EXPECT_EQ(core_fakes::count_lines("mmi_configure_PD() error"), 1);
    EXPECT_EQ(f.h->preview_width, 1280);
    EXPECT_EQ(f.h->preview_height, 720);
    EXPECT_EQ(lumo_core_mmi_pd_set_focus_rect(f.c(), nullptr, 1), -1) << "bad arguments stay -1";
}

TEST(LumoPdGlue, ReadsLandInTheHandleAndTheGlueStateStaysOutsideIt)
{
    PdBench b;
    lumob::Core f;
    ST_AF_DATA_HANDLE *h = f.h.get();
    h->afdevice = &b.dev;
    h->pdaf_enable = 1;
    const int blocks = core_fakes::live_blocks();
    const std::vector<uint8_t> before = handle_bytes(h);
    ASSERT_EQ(lumo_pdaf_open(f.c()), 0);
    EXPECT_NE(lumo_pdaf_core(f.c()), nullptr);
    EXPECT_TRUE(handle_bytes(h) == before) << "initialisation writes nothing into the handle";

    PdafAfInput &in = h->pd.stPDConfig;
    in.rectStartX = 100;
    in.rectStartY = 100;
    in.rectWidth = 200;
    in.rectHeight = 100;
    in.previewImageWidth = 1920;
    in.previewImageHeight = 1080;
    ASSERT_EQ(lumo_pdaf_configure(f.c()), 0);
    for (uint32_t w = 0; w < PDAF_WINDOWS; w++)
        b.pd_record(w, 100, 0);
    b.pd_record(2, 400, -40);
    in.currentVcmCode = 500;
    h->pd.bPDConfigInvalid = 1;
    int32_t sel = -1;
    ASSERT_EQ(lumo_pdaf_get_pd(f.c(), &sel), 0);
    EXPECT_EQ(sel, 2);
    EXPECT_EQ(h->pd.stPDOutput.vcmCode, 510);
    EXPECT_EQ(h->pd.stPDOutput.confValue, 2824u);
    EXPECT_EQ(h->pd.stPDOutput.confFlag, 1);
    EXPECT_EQ(h->pd.stPDWin[2].vcm_pos, 500);
    EXPECT_EQ(h->pd.stPDWin[2].pd_code, 510);
    EXPECT_FLOAT_EQ(h->pd.stPDWin[2].pd_info, -2.5f);
    EXPECT_EQ(LumoPDAFWindowPhase(f.c(), 2), -40);
    EXPECT_EQ(LumoPDAFWindowPhase(f.c(), 8), 0);
    EXPECT_EQ(h->pd.bPDConfigInvalid, 0) << "the read's header check reaches the handle";

    b.pd_header(0);  // a header that is not valid
    (void)lumo_pdaf_get_pd(f.c(), &sel);
    EXPECT_EQ(h->pd.bPDConfigInvalid, 1);

    ASSERT_EQ(lumo_pdaf_open(f.c()), 0) << "opened again";
    lumo_pdaf_close(f.c());
    EXPECT_EQ(lumo_pdaf_core(f.c()), nullptr);
    EXPECT_EQ(core_fakes::live_blocks(), blocks);
    EXPECT_EQ(core_fakes::foreign_frees(), 0);
}

TEST(LumoPdGlue, AFailedInitialisationIsClosedWithoutLeaks)
{
    PdBench b;
    b.calib_rc = -1;
    lumob::Core f;
    f.h->afdevice = &b.dev;
    const int blocks = core_fakes::live_blocks();
    EXPECT_NE(lumo_pdaf_open(f.c()), 0);
    lumo_pdaf_close(f.c());
    EXPECT_EQ(core_fakes::live_blocks(), blocks);
    core_fakes::fail_allocs(1);
    EXPECT_NE(lumo_pdaf_open(f.c()), 0) << "no memory for the glue record";
    EXPECT_EQ(lumo_pdaf_core(f.c()), nullptr);
}

}  // namespace
