// The AF commands over the test world: which run at once, the queue's order,
// the handlers' settings and their hand-over to the focus state machine.
#include <functional>
#include <string>
#include <vector>

#include "algo/af/af_adapter_fixture.h"
#include "algo/af/af_device.h"
#include "algo/af/af_region.h"
#include "algo/af/af_zelaf.h"

namespace {

class Commands : public AfAdapterTest {
protected:
    // A 4000 x 3000 preview of a 2x zoom on the centre of the array.
    void zoomed_view()
    {
        create();
        ctx->preview_width = 4000;
        ctx->preview_height = 3000;
        const int32_t crop[4] = {1000, 750, 2000, 1500};
        std::memcpy(ctx->crop_region, crop, sizeof(crop));
    }
    // A 3968 x 2976 sensor whose front end halves the preview raw (work area
    // 1984 x 1488) under a 1920 x 1080 preview; the crop region, like the
    // areas, in sensor pixels.
    void scaling_front_end()
    {
        w.main.active_w = 3968;
        w.main.active_h = 2976;
        algo_env_t &env = w.inst[0].env[CAMERA_STATE_PREVIEW];
        env.work_width = 1984;
        env.work_height = 1488;
        env.fe_stripe.full_width = 3968;
        env.fe_stripe.full_height = 2976;
        create();
        ctx->preview_width = 1920;
        ctx->preview_height = 1080;
    }
};

struct Params {
    uint8_t bytes[400] = {};
    Params &i32(uint32_t off, int32_t v)
    {
        std::memcpy(bytes + off, &v, 4);
        return *this;
    }
    Params &byte(uint32_t off, uint8_t v)
    {
        bytes[off] = v;
        return *this;
    }
};

TEST(AfCommandTable, CommandsThatRunAtOnce)
{
    std::vector<uint32_t> base;
    for (uint32_t id = 0; id < 256; id++)
        if (isBaseCmd(id))
            base.push_back(id);
    EXPECT_EQ(base, (std::vector<uint32_t>{23, 28, 29, 61, 63, 66, 69, 94}));
}

TEST_F(Commands, ImmediateSettingsAndUnknownIds)
{
    create();
    ctx->manual_mode_range[0][0] = 100;
    ctx->manual_mode_range[0][1] = 400;
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 29, Params().i32(0, 512).bytes, nullptr), 0);
    EXPECT_EQ(ctx->manual_code, 250);   // 100 + 512 x 300 / 1023
    ctx->ois_mode = 1;
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 29, Params().i32(0, 512).bytes, nullptr), 0);
    EXPECT_EQ(ctx->manual_code, 512);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 61, Params().byte(0, 1).bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 69, Params().byte(0, 3).bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 66, Params().i32(0, 2).bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 94, Params().i32(0, 1).bytes, nullptr), 0);
    EXPECT_EQ(ctx->video_mode, 1);
    EXPECT_EQ(ctx->profession_camera, 3);
    EXPECT_EQ(ctx->mmi_equip_enable, 2);
    EXPECT_EQ(ctx->mmi_ois_enable, 1);
    EXPECT_TRUE(af_fakes::logged("equip_mmi_mode changed to (2)"));
    EXPECT_EQ(af_adapter_process_cmd(ctx, 200, Params().bytes), 0);
    EXPECT_EQ(af_adapter_process_cmd(ctx, 200, nullptr), -1);
}

TEST_F(Commands, QueuedSettingsTakeEffectAtTheFrame)
{
    create();
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 55, Params().byte(0, 4).bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 54, Params().byte(0, 2).bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 96, Params().byte(0, 4).bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 129, Params().i32(0, 2).bytes, nullptr), 0);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 114, Params().byte(0, 1).bytes, nullptr), 0);
    Params yuv;
    yuv.i32(0, 77).i32(19 * 4, 1);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 97, yuv.bytes, nullptr), 0);
    EXPECT_EQ(ctx->ois_mode, 0);
    ASSERT_EQ(af_adapter_onframe(ctx), 0);
    EXPECT_EQ(ctx->ois_mode, 1);
    EXPECT_EQ(ctx->target_track_mode, 2);
    EXPECT_EQ(ctx->assistant_flash_mode, 0);   // 4 is refused
    EXPECT_TRUE(af_fakes::logged("assistant_flash_mode error!"));
    EXPECT_EQ(ctx->laser_dirty[0], 1);
    EXPECT_EQ(ctx->laser_dirty[1], 2);
    EXPECT_EQ(ctx->aperture_mode, 1);
    EXPECT_EQ(ctx->yuv_contrast.gyro_ready, 1);
    EXPECT_EQ(ctx->yuv_contrast.gyro_result[0], 77);
}

// Manual codes from a setting far beyond 0..1023 are held at what 32 bits
// hold, never cut to their low bits.
TEST_F(Commands, ManualCodeOfAnOutOfRangeSettingIsHeldAtTheLimit)
{
    create();
    struct Case {
        int32_t start, end, value, code;
    };
    const Case cases[] = {
        {100, 400, 512, 250},
        {0, 2046, INT32_MAX, INT32_MAX},
        {0, 2046, INT32_MIN, INT32_MIN},
        {-2000000000, 2000000000, 1023, 2000000000},
        {2000000000, -2000000000, 1023, -2000000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " at " + std::to_string(c.value));
        ctx->manual_mode_range[0][0] = c.start;
        ctx->manual_mode_range[0][1] = c.end;
        EXPECT_EQ(af_adapter_manual_value_to_code(ctx, 0, c.value), c.code);
    }
}

// Every AF mode byte is taken and echoed; a mode the state machine does not
// know leaves the machine's mode as it was.
TEST_F(Commands, AnyAfModeByteIsStoredAndAnUnknownOneLeavesTheMachine)
{
    create();
    ASSERT_EQ(af_adapter_process_cmd(ctx, 16, Params().byte(0, ZEL_CONTROL_AF_MODE_AUTO).bytes), 0);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 16, Params().byte(0, 6).bytes), 0);
    EXPECT_EQ(ctx->af_mode, 6);
    EXPECT_EQ(ctx->zelaf->mFocusMode, ZEL_CONTROL_AF_MODE_AUTO);
    EXPECT_TRUE(af_fakes::logged("change focus_mode  = 6"));
    ASSERT_EQ(af_adapter_process_cmd(ctx, 16, Params().byte(0, ZEL_CONTROL_AF_MODE_AUTO).bytes), 0);
    EXPECT_EQ(ctx->af_mode, ZEL_CONTROL_AF_MODE_AUTO);
}

TEST_F(Commands, FocusDistanceOnlyInManualMode)
{
    create();
    ctx->manual_mode_range[0][0] = 100;
    ctx->manual_mode_range[0][1] = 400;
    ctx->af_mode = ZEL_CONTROL_AF_MODE_AUTO;
    ASSERT_EQ(af_adapter_process_cmd(ctx, 111, Params().i32(0, 1023).bytes), 0);
    EXPECT_EQ(ctx->focus_distance_pending, 0);
    ctx->af_mode = 0;
    ASSERT_EQ(af_adapter_process_cmd(ctx, 111, Params().i32(0, 1023).bytes), 0);
    EXPECT_EQ(ctx->focus_distance_pending, 1);
    EXPECT_EQ(ctx->focus_distance_code[0], 400);
}

// The zoom follows the crop region the application processor sends: values
// beyond the range are limited, also for tops far larger than any sensor.
TEST_F(Commands, CropRegionZoomStaysWithinItsRange)
{
    create();
    struct Case {
        int32_t top, height, zoom;
    } cases[] = {
        {120, 2760, 109},          // (2760 + 240) / 2760 x 100 + 0.5
        {1000, 500, 400},          // 500 from the ratio, limited
        {0, 3000, 100},            // no zoom
        {20000000, 1, 400},        // ratio far beyond an int: still the largest zoom
        {1073741825, 1000, 400},   // 2 x top beyond 32 bits
        {-20000000, 1, 100},       // a negative ratio: no zoom
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top);
        ctx->zoom_ratio = 0;
        ASSERT_EQ(af_adapter_insert_cmd(ctx, 23, Params().i32(4, c.top).i32(8, 4000).i32(12, c.height).bytes, nullptr),
                  0);
        EXPECT_EQ(ctx->zoom_ratio, c.zoom);
    }
    // A height of 0 is stored but keeps the zoom.
    ctx->zoom_ratio = 150;
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 23, Params().i32(4, 10).i32(12, 0).bytes, nullptr), 0);
    EXPECT_EQ(ctx->zoom_ratio, 150);
    EXPECT_EQ(ctx->crop_region[1], 10);
}

TEST_F(Commands, AllFocusCaptureAndResume)
{
    create();
    ctx->current_code[0] = 120;
    ASSERT_EQ(af_adapter_process_cmd(ctx, 24, Params().i32(4, 5).i32(8, 300).bytes), 0);
    EXPECT_EQ(ctx->stream_on, 1);
    EXPECT_EQ(ctx->zelaf->mFocusState, ZEL_FOCUS_ALL_FOCUS);
    EXPECT_EQ(ctx->zelaf->mSavedVcmCode, 120);
    EXPECT_EQ(ctx->zelaf->mAllFocusCode, 300);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 95, Params().bytes), 0);
    EXPECT_EQ(ctx->zelaf->mCodeState, 2);
    // Fast snapshot on: the machine's mode; off: the manual code takes the infinity code.
    ctx->hyperfocus_code = 222;
    ASSERT_EQ(af_adapter_process_cmd(ctx, 46, Params().byte(0, 1).bytes), 0);
    EXPECT_EQ(ctx->zelaf->mFastSnapMode, 1);
    EXPECT_EQ(ctx->zelaf->mFastSnapCode, 222);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 46, Params().byte(0, 0).bytes), 0);
    EXPECT_EQ(ctx->zelaf->mFastSnapMode, 1);
    EXPECT_EQ(ctx->manual_code, ctx->af_calib[0].vcm_info.offsetInit);
}

// The main instance's init failed and the aux one made the context: the 7 cm
// check finds no flow count and answers with the flow error.
TEST_F(Commands, SevenCmCheckWithoutTheMainRecordAnswersTheFlowError)
{
    w.dual();
    ASSERT_EQ(af_adapter_init(&ctx, 1, &w.inst[1]), 0);
    ASSERT_EQ(af_adapter_prepare(ctx, nullptr, 0, &w.af_handle), 0);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 51, Params().i32(0, 1).bytes), 0);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 106, Params().i32(0, 1).bytes), 0);
    EXPECT_TRUE(af_fakes::logged("flow number (0) error!"));
}

TEST_F(Commands, SevenCmParametersWaitForTheEnable)
{
    create();
    ASSERT_EQ(af_adapter_process_cmd(ctx, 106, Params().i32(0, 1).i32(4, 300).i32(8, 400).bytes), 0);
    EXPECT_EQ(ctx->mmi7cm_param, 1);
    EXPECT_EQ(ctx->zelaf->mContrastValidatePending, 0);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 51, Params().i32(0, 1).bytes), 0);
    EXPECT_EQ(ctx->mmi7cm_enable, 1);
    EXPECT_EQ(ctx->mmi7cm_param, 0);
    EXPECT_EQ(ctx->zelaf->mNearMMIMode, 1);
    EXPECT_EQ(ctx->zelaf->mContrastValidatePending, 1);
    EXPECT_EQ(ctx->zelaf->mFarNearFlag, 1);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 51, Params().i32(0, 0).bytes), 0);
    EXPECT_EQ(ctx->zelaf->mNearMMIMode, 0);
}

TEST_F(Commands, LearnedBlocksFromTheApplicationProcessor)
{
    create();
    Params base;
    base.byte(0, 1).byte(1, 5).byte(2, static_cast<uint8_t>(-3)).i32(6, 0x00c80064);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 122, base.bytes), 0);
    EXPECT_EQ(ctx->direct_trans_base.valid, 1);
    EXPECT_TRUE(af_fakes::logged("finishCalibFlag=1, codeCnt=5, minTemp=[-3 0], maxTemp=[0 0], minCode=[100 200]"));
    uint8_t out[30] = {};
    EXPECT_EQ(ctx->afDeviceImpl->af_get_direct_trans_base(ctx->afDeviceImpl, out), 0);
    EXPECT_EQ(std::memcmp(out, base.bytes, 30), 0);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 117, Params().i32(56, 4).bytes), 0);
    EXPECT_EQ(ctx->afc_data_valid, 1);
    EXPECT_EQ(ctx->afc_data.moduleId.size, 4);
    EXPECT_EQ(af_adapter_process_cmd(ctx, 133, Params().i32(0, 3).bytes), 0);
    EXPECT_EQ(ctx->lcd_state, 3);
}

TEST_F(Commands, LandmarksFollowTheFocusRectangle)
{
    create();
    ctx->preview_width = 4000;
    ctx->preview_height = 3000;
    ctx->crop_region[2] = 4000;
    ctx->crop_region[3] = 3000;
    // Max raw 4000 x 3000 = raw = crop = preview: points convert to themselves.
    int32_t pts[15][2] = {};
    pts[1][0] = 1000, pts[1][1] = 1000;     // face 1: three points
    pts[6][0] = 1100, pts[6][1] = 1050;
    pts[11][0] = 1050, pts[11][1] = 1200;
    pts[0][0] = 10, pts[0][1] = 10;         // face 0: incomplete
    Params p;
    std::memcpy(p.bytes, pts, sizeof(pts));
    // Without a focus rectangle only the converted points are kept.
    ASSERT_EQ(af_adapter_process_cmd(ctx, 130, p.bytes), 0);
    EXPECT_TRUE(af_fakes::logged("landmark changed"));
    EXPECT_EQ(ctx->face_landmark[0], 0);
    int32_t raw[15][2];
    std::memcpy(raw, ctx->face_landmark_raw, sizeof(raw));
    EXPECT_EQ(raw[6][0], 1100);
    EXPECT_EQ(raw[11][1], 1200);
    // With a rectangle holding face 1's centre (1050, 1100) it becomes the landmark.
    const int32_t rect[4] = {900, 900, 400, 400};
    std::memcpy(ctx->af_rect, rect, sizeof(rect));
    std::memset(ctx->face_landmark_raw, 0, sizeof(ctx->face_landmark_raw));
    ASSERT_EQ(af_adapter_process_cmd(ctx, 130, p.bytes), 0);
    EXPECT_EQ(ctx->face_landmark[0], 1000);
    EXPECT_EQ(ctx->face_landmark[2], 1100);
    EXPECT_EQ(ctx->face_landmark[5], 1200);
    // A point at (0, 0) stays (0, 0) without a conversion.
    int32_t zero[2] = {0, 0}, out[2] = {5, 5};
    af_adapter_convert_landmark(ctx, zero, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    // A point past the array's right edge, however far, converts as one just
    // past it: its box is cut at the last column, never wrapped.
    int32_t near_edge[2] = {4100, 1000}, far[2] = {INT32_MAX - 5, 1000}, want[2], got[2];
    af_adapter_convert_landmark(ctx, near_edge, want);
    af_adapter_convert_landmark(ctx, far, got);
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
}

// With a 2x zoom on the centre, a point whose box is not wholly inside the
// view stays in raw coordinates (the crop step logs it) and the preview step
// scales it as it stands; a face of such points inside the focus rectangle
// is the landmark face like any other. A point inside the view is scaled to
// the preview from the crop region.
TEST_F(Commands, LandmarksOutsideTheZoomedViewAreScaledAsTheyStand)
{
    zoomed_view();
    const int32_t rect[4] = {100, 100, 300, 300};
    std::memcpy(ctx->af_rect, rect, sizeof(rect));
    int32_t pts[15][2] = {};
    pts[0][0] = 100, pts[0][1] = 100;   // face 0, wholly left of the view
    pts[5][0] = 150, pts[5][1] = 120;
    pts[10][0] = 120, pts[10][1] = 160;
    Params p;
    std::memcpy(p.bytes, pts, sizeof(pts));
    ASSERT_EQ(af_adapter_process_cmd(ctx, 130, p.bytes), 0);
    EXPECT_TRUE(af_fakes::logged("rect is out of crop region!"));
    // x 2 with no offset: (200, 200), (300, 240), (240, 320), centre (250, 260).
    const int32_t want[6] = {200, 200, 300, 240, 240, 320};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(ctx->face_landmark[k], want[k]) << k;
    int32_t out[2] = {5, 5};
    const int32_t inside[2] = {1500, 1000};
    af_adapter_convert_landmark(ctx, inside, out);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 500);
    // A point whose box reaches over the view's left edge likewise.
    const int32_t straddling[2] = {990, 1000};
    af_adapter_convert_landmark(ctx, straddling, out);
    EXPECT_EQ(out[0], 1980);
    EXPECT_EQ(out[1], 2000);
}

// An AF region outside the zoomed view: the crop step logs it and leaves it in
// raw coordinates, the preview step scales it as it stands, and that is the
// new focus rectangle.
TEST_F(Commands, AfRegionOutsideTheZoomedViewIsScaledAsItStands)
{
    zoomed_view();
    Params p;
    p.i32(0, 100).i32(4, 100).i32(8, 300).i32(12, 300).i32(16, 1);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 17, p.bytes), 0);
    EXPECT_TRUE(af_fakes::logged("rect is out of crop region!"));
    const int32_t want[4] = {200, 200, 400, 400};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(ctx->af_rect[k], want[k]) << k;
}

// AF regions arrive in the sensor's active-array pixels and the dataflow's
// crop region is in sensor pixels too, while the front end may halve the
// preview raw (work area 1984 x 1488 of a 3968 x 2976 sensor). An area on a
// face at preview (810, 390, 300) of a 1920 x 1080 preview, with no zoom and
// with a 2x zoom on the centre, lands where the preview shows it.
TEST_F(Commands, AfRegionLandsOnItsPreviewPlaceWhenTheFrontEndScalesThePreviewRaw)
{
    scaling_front_end();
    struct Case {
        int32_t crop[4];
        int32_t area[4];   // xmin, ymin, xmax, ymax in sensor pixels
        int32_t want[4];   // preview rectangle
    };
    const Case cases[] = {
        // The preview is the centred 16:9 band of the sensor, 372 lines down.
        {{0, 0, 3968, 2976}, {1674, 1178, 2294, 1798}, {810, 390, 300, 300}},
        // 2x zoom: a 200-pixel square on the sensor's centre is the preview's centre.
        {{992, 744, 1984, 1488}, {1884, 1388, 2084, 1588}, {863, 443, 193, 193}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.crop[2]);
        std::memcpy(ctx->crop_region, c.crop, sizeof(c.crop));
        Params p;
        p.i32(0, c.area[0]).i32(4, c.area[1]).i32(8, c.area[2]).i32(12, c.area[3]).i32(16, 1);
        ASSERT_EQ(af_adapter_process_cmd(ctx, 17, p.bytes), 0);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(ctx->af_rect[k], c.want[k], 1) << k;
    }
}

// The landmarks of the face under that area, in sensor pixels too, reach the
// algorithm at their preview places on the face, not half way to the corner.
TEST_F(Commands, LandmarksLandOnTheirPreviewPlacesWhenTheFrontEndScalesThePreviewRaw)
{
    scaling_front_end();
    const int32_t crop[4] = {0, 0, 3968, 2976};
    std::memcpy(ctx->crop_region, crop, sizeof(crop));
    Params area;
    area.i32(0, 1674).i32(4, 1178).i32(8, 2294).i32(12, 1798).i32(16, 1);
    ASSERT_EQ(af_adapter_process_cmd(ctx, 17, area.bytes), 0);
    int32_t pts[15][2] = {};
    pts[0][0] = 1850, pts[0][1] = 1400;    // eyes and mouth of face 0
    pts[5][0] = 2100, pts[5][1] = 1400;
    pts[10][0] = 1975, pts[10][1] = 1650;
    Params p;
    std::memcpy(p.bytes, pts, sizeof(pts));
    ASSERT_EQ(af_adapter_process_cmd(ctx, 130, p.bytes), 0);
    // x 1920 / 3968 across, less the 372 lines above the preview's band.
    const int32_t want[6] = {895, 497, 1016, 497, 955, 618};
    for (int k = 0; k < 6; k++)
        EXPECT_NEAR(ctx->face_landmark[k], want[k], 1) << k;
}

// Every landmark point's box asks the main sensor for its size, also a point
// at (0, 0) (an absent face), which converts to (0, 0) all the same.
TEST_F(Commands, EveryLandmarkPointAsksTheSensorForItsSize)
{
    create();
    w.main.ops.get_active_pixel_size = nullptr;   // the size query fails
    Params none;                                  // fifteen (0, 0) points
    ASSERT_EQ(af_adapter_process_cmd(ctx, 130, none.bytes), 0);
    EXPECT_TRUE(af_fakes::logged("cis_dev_call(main_sensor, get_active_pixel_size, &maxRawWidth, &maxRawHeight)"));
    int32_t raw[15][2];
    std::memcpy(raw, ctx->face_landmark_raw, sizeof(raw));
    for (int i = 0; i < 15; i++)
        EXPECT_TRUE(raw[i][0] == 0 && raw[i][1] == 0) << i;
}

TEST(AfLandmarkGeometry, CentreAndStrictInside)
{
    const int32_t a[2] = {0, 0}, b[2] = {10, 3}, c[2] = {5, 9};
    int32_t centre[2];
    get_central_point(a, b, c, centre);
    EXPECT_EQ(centre[0], 5);
    EXPECT_EQ(centre[1], 4);
    const int32_t rect[4] = {5, 0, 10, 10};
    EXPECT_EQ(is_point_in_rect(centre, rect), -1);   // on the left edge
    const int32_t inside[2] = {6, 4};
    EXPECT_EQ(is_point_in_rect(inside, rect), 0);
}

// The crop region and the motion record are written at once on the manager's
// thread (commands 23 and 63) and read by the AF thread, which the manager's
// thread preempts anywhere. A command taken half-way through the AF thread's
// read of the record waits until that read is done: the AF thread works with
// one whole record.
class SharedAfRecords : public Commands {
protected:
    void TearDown() override
    {
        af_adapter_set_copy_switch_point(nullptr);
        Commands::TearDown();
    }
    // The next read or write of a shared record lets `fn` in half-way.
    static void preempt_next_copy(std::function<void()> fn)
    {
        s_step = std::move(fn);
        af_adapter_set_copy_switch_point([] {
            af_adapter_set_copy_switch_point(nullptr);
            af_fakes::preempt(s_step);
        });
    }
    static std::function<void()> s_step;
};
std::function<void()> SharedAfRecords::s_step;

TEST_F(SharedAfRecords, ACropCommandDuringARegionConversionWaitsForIt)
{
    zoomed_view();   // crop {1000, 750, 2000, 1500}
    // Right of the crop: refused by this crop, inside the whole array.
    af_area_rect_t rect{3100, 800, 100, 100, 1};
    preempt_next_copy([&] {
        ASSERT_EQ(af_adapter_insert_cmd(ctx, 23, Params().i32(8, 4000).i32(12, 3000).bytes, nullptr), 0);
    });
    EXPECT_EQ(af_adapter_convert_rect_raw_to_crop_region(ctx, &rect), -1);
    EXPECT_EQ(rect.x, 3100) << "the conversion used one crop region, the one it began with";
    EXPECT_EQ(ctx->crop_region[2], 4000) << "the command ran";
    EXPECT_EQ(af_adapter_convert_rect_raw_to_crop_region(ctx, &rect), 0);
    EXPECT_EQ(rect.x, 3100);
}

TEST_F(SharedAfRecords, AMotionCommandDuringASampleReadWaitsForIt)
{
    create();
    Params motion;
    motion.i32(0, 7);
    for (uint32_t i = 0; i < 21; i++)
        motion.i32(4 + 4 * i, 1);
    ASSERT_EQ(af_adapter_insert_cmd(ctx, 63, motion.bytes, nullptr), 0);
    for (uint32_t i = 0; i < 21; i++)
        motion.i32(4 + 4 * i, 2);
    preempt_next_copy([&] { ASSERT_EQ(af_adapter_insert_cmd(ctx, 63, motion.bytes, nullptr), 0); });
    af_motion_samples_t s{};
    ASSERT_EQ(dev()->af_get_gsensor_data(dev(), &s), 0);
    EXPECT_EQ(s.count, 7);
    for (uint32_t k = 0; k < 7; k++)
        for (uint32_t c = 0; c < 3; c++)
            EXPECT_EQ(s.xyz[k][c], 1) << "sample " << k << " of the record the read began with";
    ASSERT_EQ(dev()->af_get_gsensor_data(dev(), &s), 0);
    EXPECT_EQ(s.xyz[6][2], 2);
}

}  // namespace

