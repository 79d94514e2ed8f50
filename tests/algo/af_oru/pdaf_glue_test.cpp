// The PDAF glue on a dual-camera core: it works on the PD fields of the
// core's data handle (the embedded PDAF state, the module name, the preview
// size) and leaves every other byte of the handle as it was.
// The PD headers reach the firmware print header, which host code includes
// without its C-library names.
#define KRX_PRINT_NO_LIBC_NAMES
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "af_bench.h"
#include "algo/af/oru/oru_core.h"
#include "algo/core/core_fakes.h"
#include "algo/pd/pdaf_glue.h"

namespace {

std::vector<uint8_t> g_pd(PDAF_PD_BUFFER_SIZE);

// PD slots of the device: a flat calibration, a plain read-out, a 1920 x 1080
// preview on a raw image twice its size, and a PD buffer with a valid header
// whose windows all see a small phase difference.
void install_pd_slots(ZelAFDeviceImpl &t)
{
    t.pdaf_get_module_calib = [](afdev_t *, void *req) {
        auto *in = static_cast<pdaf_calib_input *>(req);
        for (uint32_t i = 0; i < PDAF_DCC_BYTES; i += 2) {
            static_cast<uint8_t *>(in->dccData)[i] = 0x10;  // 4096, big-endian
            static_cast<uint8_t *>(in->dccData)[i + 1] = 0;
        }
        return 0;
    };
    t.pdaf_get_analogue_gain = [](afdev_t *, uint32_t *gain) {
        *gain = 4;
        return 0;
    };
    t.pdaf_get_sensor_mode = [](afdev_t *, int32_t *mode) {
        *mode = 3;
        return 0;
    };
    t.pdaf_get_cur_sensor_mode = [](afdev_t *, void *setting) {
        PdafCoordSetting c;
        std::memset(&c, 0, sizeof c);
        c.x_evn_inc = c.x_odd_inc = c.y_evn_inc = c.y_odd_inc = 1;
        c.binning_type_h = c.binning_type_v = 1;
        std::memcpy(setting, &c, sizeof c);
        return 0;
    };
    t.pdaf_get_pd_data = [](afdev_t *, void **pd) {
        *pd = g_pd.data();
        return 0;
    };
    t.pdaf_set_area_para = [](afdev_t *, void *) { return 0; };
    t.af_yuvrect_to_rawrect = [](afdev_t *, const af_rect_t *yuv, af_rect_t *raw) {
        *raw = af_rect_t{2 * yuv->left, 2 * yuv->top, 2 * yuv->width, 2 * yuv->height};
        return 0;
    };
    t.af_get_preview_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
        *w = 1920;
        *h = 1080;
        return 0;
    };
    t.af_get_raw_size = [](afdev_t *, uint32_t *w, uint32_t *h) {
        *w = 4656;
        *h = 3496;
        return 0;
    };
    t.af_get_sensor_name = [](afdev_t *, char *buf, uint32_t size) {
        std::strncpy(buf, "KLQ_IMX298_SUNNY", size);
        return 0;
    };
    // Header: area flag word 1020 (>> 2 = 255), mode 2; every record
    // confidence 100, phase difference 8/16 pixel.
    std::memset(g_pd.data(), 0, g_pd.size());
    g_pd[0] = 1020 & 0xFF;
    g_pd[1] = 1020 >> 8;
    g_pd[3] = 2;
    for (uint32_t i = 0; i < PDAF_PD_RECORDS; i++) {
        uint8_t *r = &g_pd[PDAF_PD_HEADER_SIZE + i * PDAF_PD_RECORD_SIZE];
        r[0] = 400 & 0xFF;
        r[1] = 400 >> 8;
        r[2] = 8;
    }
}

class OruPdGlue : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset_core();
        install_pd_slots(bench::dev_table());
        std::memset(&info, 0, sizeof info);
        info.offsetInit = 100;
        info.fullRange = 900;
        info.iThDivLow = 4;
        info.iThDivHigh = 8;
        info.iSingleFrameAF = 1;
        ASSERT_EQ(0, oru_create(&core, &bench::dev_table(), &info));
        h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    }
    void TearDown() override
    {
        if (core != nullptr) {
            if (h->af_ctrl[0] != nullptr)
                core->af_smartAF_uninit(core);
            (void)OruPDAFClose(core);
            oru_destroy(core);
        }
    }
    const PdafState &state() const { return *reinterpret_cast<const PdafState *>(h->pdafState); }
    vcm_info_t info;
    zel_afcore_t *core = nullptr;
    ST_AF_DATA_HANDLE *h = nullptr;
};

TEST_F(OruPdGlue, EveryOperationLeavesTheHandleOutsideItsPdFieldsIntact)
{
    std::strncpy(h->szSensorName, "KLQ_IMX298_SUNNY", sizeof h->szSensorName);
    // The handle as created: every byte the glue writes outside its fields shows.
    uint8_t *bytes = reinterpret_cast<uint8_t *>(h);
    const size_t pdAt = offsetof(ST_AF_DATA_HANDLE, pdafState), pdEnd = pdAt + sizeof h->pdafState;
    std::vector<uint8_t> before(bytes, bytes + sizeof(ST_AF_DATA_HANDLE));

    ASSERT_EQ(0, OruPDAFInit(core));
    EXPECT_NE(state().pdafCalibInput.dccData, nullptr);  // the state is the handle's own
    EXPECT_EQ(state().pdLibInput.InvalidPhaseDifferenceUnit, -32);
    PdafAfInput in;
    std::memset(&in, 0, sizeof in);
    in.rectStartX = 800;
    in.rectStartY = 400;
    in.rectWidth = 320;
    in.rectHeight = 280;
    in.previewImageWidth = 1920;
    in.previewImageHeight = 1080;
    in.currentVcmCode = 400;
    ASSERT_EQ(0, OruPDAFConfigurePD(&in, nullptr, core));
    PdafAfOutput out{};
    PdafWindowResult res[PDAF_WINDOWS];
    int32_t sel = -1;
    ASSERT_EQ(0, OruPDAFGetPD(&in, &out, res, 0, PDAF_WINDOWS, &sel, core));
    EXPECT_EQ(state().bPDConfigInvalid, 0);
    const af_rect_t rects[2] = {{800, 400, 200, 200}, {100, 100, 300, 200}};
    ASSERT_EQ(0, core->mmi_pd_set_focus_rect(core, rects, 2));
    int32_t codes[2] = {-1, -1};
    ASSERT_EQ(0, core->mmi_pd_get_vcm_code(core, rects, 2, 400, codes));
    EXPECT_EQ(h->preview_width, 1920);  // kept by the factory test's focus rectangles
    EXPECT_EQ(h->preview_height, 1080);

    const size_t pw = offsetof(ST_AF_DATA_HANDLE, preview_width), ph = offsetof(ST_AF_DATA_HANDLE, preview_height);
    size_t changed = 0, first = 0;
    for (size_t i = 0; i < before.size(); i++) {
        const bool pdField = (i >= pdAt && i < pdEnd) || (i >= pw && i < pw + 4) || (i >= ph && i < ph + 4);
        if (!pdField && bytes[i] != before[i] && changed++ == 0)
            first = i;
    }
    EXPECT_EQ(changed, 0u) << "first changed byte at offset " << first;

    const int blocks = core_fakes::live_blocks();
    EXPECT_EQ(0, OruPDAFClose(core));
    EXPECT_LT(core_fakes::live_blocks(), blocks);
    EXPECT_EQ(state().pdafCalibInput.dccData, nullptr);
}

TEST_F(OruPdGlue, SmartAfInitKeepsPdafOnWhenTheModuleIsKnown)
{
    info.iPDAFEnable = 1;
    oru_destroy(core);
    ASSERT_EQ(0, oru_create(&core, &bench::dev_table(), &info));
    h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
    ASSERT_EQ(0, core->af_smartAF_init(core));
    EXPECT_EQ(h->pdaf_enable, 1);
    EXPECT_EQ(core_fakes::count_lines("[smartAf]af_smartAF_init: PDAFInit initialization error!"), 0);
    EXPECT_NE(state().pdafCalibInput.dccData, nullptr);
    EXPECT_EQ(h->afdevice, &bench::dev_table());
    EXPECT_STREQ(h->szSensorName, "KLQ_IMX298_SUNNY");
}

// The uninit leaves the PD buffers an init opened (the next init gives them
// back before it takes new ones); the destroy gives them back, with or
// without an uninit before it (which leaves no more behind with PD on than
// with PD off).
TEST_F(OruPdGlue, TheDestroyGivesThePdBuffersBack)
{
    // Blocks left by create, init and destroy (with or without the uninit).
    auto left = [&](int32_t pdaf, bool uninit) {
        oru_destroy(core);
        core = nullptr;
        info.iPDAFEnable = pdaf;
        const int before = core_fakes::live_blocks();
        EXPECT_EQ(0, oru_create(&core, &bench::dev_table(), &info));
        h = static_cast<ST_AF_DATA_HANDLE *>(core->handle);
        EXPECT_EQ(0, core->af_smartAF_init(core));
        EXPECT_EQ(pdaf == 1, state().pdafCalibInput.dccData != nullptr);
        if (uninit) {
            core->af_smartAF_uninit(core);
            EXPECT_EQ(pdaf == 1, state().pdafCalibInput.dccData != nullptr) << "the uninit keeps them";
            const int kept = core_fakes::live_blocks();
            EXPECT_EQ(0, core->af_smartAF_init(core));
            core->af_smartAF_uninit(core);
            EXPECT_EQ(kept, core_fakes::live_blocks()) << "a second init and uninit take no more";
        }
        oru_destroy(core);
        core = nullptr;
        return core_fakes::live_blocks() - before;
    };
    EXPECT_EQ(0, left(1, true));
    EXPECT_EQ(left(0, false), left(1, false));
    EXPECT_EQ(0, core_fakes::foreign_frees());
}

}  // namespace
