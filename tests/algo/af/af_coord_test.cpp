// Coordinates of the AF device (preview, crop region, raw), the statistics
// windows and filters it programs, and the laser and module calibration slots.
#include <string>
#include <vector>

#include "algo/af/af_adapter_fixture.h"
#include "algo/af/af_coord.h"
#include "algo/af/af_device.h"
#include "algo/core/core_fakes.h"

namespace {

struct PointCase {
    int32_t yuv_w, yuv_h, raw_w, raw_h;
    float zoom;
    int32_t x, y;           // preview point
    int32_t raw_x, raw_y;   // expected raw point
};

TEST(AfCoordinates, PreviewToRawAndBack)
{
    const PointCase cases[] = {
        {1440, 1080, 4608, 3456, 1.0f, 720, 540, 2304, 1728},   // same aspect: ratio 3.2, no offsets
        {1920, 1080, 4608, 3456, 1.0f, 0, 0, 0, 432},           // 16:9 on 4:3: centred vertically
        {1440, 1080, 4608, 3456, 1.0f, 1440, 1080, 4607, 3455}, // the far edge stays inside the raw image
        {1440, 1080, 4608, 3456, 2.0f, 0, 0, 1152, 864},        // 2x zoom: the centre quarter
    };
    for (const PointCase &c : cases) {
        SCOPED_TRACE(c.x * 10000 + c.y);
        int32_t x = c.x, y = c.y;
        ConvertCoordinateYUV2RAW(&x, &y, c.yuv_w, c.yuv_h, c.raw_w, c.raw_h, c.zoom);
        EXPECT_EQ(x, c.raw_x);
        EXPECT_EQ(y, c.raw_y);
    }
    int32_t x = 2304, y = 1728;
    ConvertCoordinateRAW2YUV(&x, &y, 1440, 1080, 4608, 3456, 1.0f);
    EXPECT_EQ(x, 720);
    EXPECT_EQ(y, 540);
    // Raw points outside the preview's part of the image land on its edges.
    x = 0;
    y = 0;
    ConvertCoordinateRAW2YUV(&x, &y, 1920, 1080, 4608, 3456, 1.0f);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    x = 4607;
    y = 3455;
    ConvertCoordinateRAW2YUV(&x, &y, 1920, 1080, 4608, 3456, 1.0f);
    EXPECT_EQ(x, 1919);
    EXPECT_EQ(y, 1079);
}

TEST(AfCoordinates, UnusableSizesLeaveThePointAsItWas)
{
    const int32_t bad[][4] = {{0, 1080, 4608, 3456}, {1440, 0, 4608, 3456}, {1440, 1080, -1, 3456}};
    for (const auto &b : bad) {
        int32_t x = 11, y = 22;
        ConvertCoordinateYUV2RAW(&x, &y, b[0], b[1], b[2], b[3], 1.0f);
        EXPECT_EQ(x, 11);
        EXPECT_EQ(y, 22);
        ConvertCoordinateRAW2YUV(&x, &y, b[0], b[1], b[2], b[3], 1.0f);
        EXPECT_EQ(x, 11);
        EXPECT_EQ(y, 22);
    }
    int32_t x = 11, y = 22;
    ConvertCoordinateYUV2RAW(&x, &y, 1440, 1080, 4608, 3456, 0.0f);
    EXPECT_EQ(x, 11);
    EXPECT_TRUE(af_fakes::logged_line("<ConvertCoordinateYUV2RAW,", "exit ConvertCoordinateYUV2RAW() unreasonable paras"));
    ConvertCoordinateRAW2YUV(&x, &y, 1440, 1080, 4608, 3456, 0.0f);
    EXPECT_TRUE(af_fakes::logged_line("<ConvertCoordinateRAW2YUV,", "exit ConvertCoordinateRAW2YUV() unreasonable paras"));
}

using AfDeviceCoords = AfAdapterTest;

TEST_F(AfDeviceCoords, RectangleSlotsKeepTheInputUntilThePreviewSizeIsKnown)
{
    create();
    const af_rect_t in = {100, 50, 200, 150};
    af_rect_t out = {};
    ctx->preview_width = ctx->preview_height = 0;
    EXPECT_EQ(dev()->af_yuvrect_to_rawrect(dev(), &in, &out), 0);
    EXPECT_EQ(out.left, 100);
    EXPECT_EQ(out.top, 50);
    EXPECT_EQ(out.width, 200);
    EXPECT_EQ(out.height, 150);
    EXPECT_EQ(dev()->af_rawrect_to_yuvrect(dev(), &in, &out), 0);
    EXPECT_EQ(out.width, 200);
    // Raw 4000 x 3000 (the preview environment's work size), preview 1000 x 750: factor 4.
    ctx->preview_width = 1000;
    ctx->preview_height = 750;
    EXPECT_EQ(dev()->af_yuvrect_to_rawrect(dev(), &in, &out), 0);
    EXPECT_EQ(out.left, 400);
    EXPECT_EQ(out.top, 200);
    EXPECT_EQ(out.width, 800);
    EXPECT_EQ(out.height, 600);
    af_rect_t back = {};
    EXPECT_EQ(dev()->af_rawrect_to_yuvrect(dev(), &out, &back), 0);
    EXPECT_EQ(back.left, 100);
    EXPECT_EQ(back.height, 150);
    EXPECT_EQ(dev()->af_rawrect_to_yuvrect(dev(), nullptr, &back), -1);
    EXPECT_TRUE(af_fakes::logged("ptr null! afdevice="));
    // A failing size getter is logged for the conversion that asked.
    ZelAFDeviceImpl table = *dev();
    table.af_get_raw_size = [](afdev_t *, uint32_t *, uint32_t *) { return -1; };
    EXPECT_EQ(table.af_rawrect_to_yuvrect(&table, &out, &back), 0);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_rawrect_to_yuvrect,",
                                      "'zel_af_get_raw_size(afdevice, &rawWidth, &rawHeight)' failed"));
    EXPECT_EQ(table.af_yuvrect_to_rawrect(&table, &in, &out), 0);
    EXPECT_TRUE(af_fakes::logged_line("<yuvrectToRawrect,",
                                      "'zel_af_get_raw_size(afdevice, &rawWidth, &rawHeight)' failed"));
}

TEST_F(AfDeviceCoords, CropRegionSteps)
{
    create();
    ctx->preview_width = 1000;
    ctx->preview_height = 750;
    const int32_t crop[5] = {100, 200, 2000, 1500, 0};
    std::memcpy(ctx->crop_region, crop, sizeof(crop));
    af_rect_t r = {10, 10, 100, 100};
    zel_af_convert_rect_yuv_to_crop_region(ctx, &r);   // factor 2
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.width, 200);
    zel_af_convert_rect_crop_region_to_raw(ctx, &r);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 220);
    // Past the right edge: pulled back inside with its scaled size.
    r = {950, 0, 100, 100};
    zel_af_convert_rect_yuv_to_crop_region(ctx, &r);
    EXPECT_EQ(r.left, 1800);
    EXPECT_EQ(r.width, 200);
    // One pixel past the crop region: refused by the raw step, left in crop coordinates.
    r = {1801, 0, 200, 100};
    zel_af_convert_rect_crop_region_to_raw(ctx, &r);
    EXPECT_EQ(r.left, 1801);
    EXPECT_TRUE(af_fakes::logged("rect is out of crop region!"));
    // Values that would overflow a 32-bit sum are refused too.
    r = {1, 0, INT32_MAX, 100};
    zel_af_convert_rect_crop_region_to_raw(ctx, &r);
    EXPECT_EQ(r.left, 1);
    // A crop region from the application processor as large as 32 bits hold:
    // the scaled width is held at the limit, never converted out of range.
    const int32_t huge[5] = {0, 0, INT32_MAX, INT32_MAX, 0};
    std::memcpy(ctx->crop_region, huge, sizeof(huge));
    ctx->preview_width = 1440;
    ctx->preview_height = 1080;
    r = {0, 0, 1440, 1080};
    zel_af_convert_rect_yuv_to_crop_region(ctx, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.width, INT32_MAX);
    EXPECT_GT(r.height, 0);
}

// The face record is in crop-region coordinates: it is scaled by preview
// width / crop width (the vertical values too), whatever the work area of the
// main instance, and pulled back inside the preview.
TEST_F(AfDeviceCoords, FaceAreaInPreviewCoordinates)
{
    w.inst[0].env[CAMERA_STATE_PREVIEW].work_width = 4000;
    w.inst[0].env[CAMERA_STATE_PREVIEW].work_height = 3000;
    create();
    struct Case {
        int32_t crop_w, crop_h, preview_w, preview_h;
        uint32_t face[4];
        int32_t want[4];
    } cases[] = {
        {2000, 1500, 1000, 750, {400, 300, 200, 100}, {200, 150, 100, 50}},
        // 16:9 preview of a 4:3 crop: the horizontal factor serves both axes.
        {3968, 2976, 1920, 1080, {837, 589, 310, 310}, {405, 285, 150, 150}},
        // A face at the crop's lower right corner is pulled inside the preview.
        {3968, 2976, 1920, 1080, {3950, 2900, 60, 70}, {1891, 1047, 29, 33}},
        // No crop size: the face record as it stands.
        {0, 0, 1000, 750, {400, 300, 200, 100}, {400, 300, 200, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.face[0]);
        ctx->preview_width = c.preview_w;
        ctx->preview_height = c.preview_h;
        const int32_t crop[5] = {0, 0, c.crop_w, c.crop_h, 0};
        std::memcpy(ctx->crop_region, crop, sizeof(crop));
        std::memcpy(ctx->fd_info + 4, c.face, sizeof(c.face));
        af_rect_t r = {};
        EXPECT_EQ(dev()->af_get_fd_area(dev(), &r), 0);
        EXPECT_EQ(r.left, c.want[0]);
        EXPECT_EQ(r.top, c.want[1]);
        EXPECT_EQ(r.width, c.want[2]);
        EXPECT_EQ(r.height, c.want[3]);
    }
    af_rect_t r = {};
    ctx->zoom_ratio = 150;   // zoomed: no face area
    EXPECT_EQ(dev()->af_get_fd_area(dev(), &r), 0);
    EXPECT_EQ(r.width, 0);
    ctx->zoom_ratio = 100;
    const uint32_t at_left[4] = {0, 300, 200, 100};   // a value of 0 means no face
    std::memcpy(ctx->fd_info + 4, at_left, sizeof(at_left));
    EXPECT_EQ(dev()->af_get_fd_area(dev(), &r), 0);
    EXPECT_EQ(r.height, 0);
}

TEST_F(AfDeviceCoords, FocusAndHistogramWindowsReachTheFlowsTable)
{
    create();
    ctx->preview_width = 1000;
    ctx->preview_height = 750;
    const int32_t crop[5] = {100, 200, 2000, 1500, 0};
    std::memcpy(ctx->crop_region, crop, sizeof(crop));
    w.inst[0].env[0].pipe_selection = 0x5;
    alignas(8) static uint8_t table[64];
    cfg_tab_t *tbl = reinterpret_cast<cfg_tab_t *>(table);

    const af_rect_t rect = {10, 10, 100, 100};
    // Arguments are checked first, with or without a table.
    EXPECT_EQ(dev()->af_set_stat_area(dev(), 0, &rect, 9), -1);
    EXPECT_EQ(dev()->af_set_stat_area(dev(), 2, &rect, 0), -1);
    EXPECT_EQ(dev()->af_set_stat_area(dev(), 0, nullptr, 0), -1);
    EXPECT_EQ(dev()->af_set_stat_area(dev(), 0, &rect, 0), -1);   // no table prepared
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_set_stat_area,", "exit zel_af_set_stat_area() null cfg_tbl paras"));
    ctx->cfg_tbl[0] = tbl;
    ctx->cfg_tbl[1] = tbl;
    EXPECT_EQ(dev()->af_set_stat_area(dev(), 1, &rect, 0), -1);   // a table but no second camera
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_set_stat_area,", "exit zel_af_set_stat_area() null env paras"));
    EXPECT_TRUE(w.stat_calls.empty());

    EXPECT_EQ(dev()->af_set_stat_area(dev(), 0, &rect, 3), 0);
    ASSERT_EQ(w.stat_calls.size(), 1u);
    const af_world::StatCall &c = w.stat_calls[0];
    EXPECT_EQ(c.what, "focus");
    EXPECT_EQ(c.tbl, tbl);
    EXPECT_EQ(c.pipes, 0x5u);
    EXPECT_EQ(c.index, 3u);
    EXPECT_EQ(c.rect.top_x, 120);
    EXPECT_EQ(c.rect.top_y, 220);
    EXPECT_EQ(c.rect.bottom_x, 320);
    EXPECT_EQ(c.rect.bottom_y, 420);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_set_stat_area,", "rectInRaw=[120 220 200 200]"));
    // A failing setter is logged; the slot still succeeds.
    w.stat_fail = 1;
    EXPECT_EQ(dev()->af_set_hist_window(dev(), 0, &rect), 0);
    EXPECT_TRUE(af_fakes::logged("stat3a_af_set_hist_window(env, cfg_tbl, &statistics_rect)"));
    EXPECT_EQ(w.stat_calls.back().what, "hist");
    EXPECT_EQ(dev()->af_set_hist_window(dev(), 1, nullptr), -1);
    // A crop region from the application processor at the top of 32 bits:
    // the window's corners are held at the limit, never wrapped.
    const int32_t far[5] = {INT32_MAX - 10, 0, INT32_MAX, INT32_MAX, 0};
    std::memcpy(ctx->crop_region, far, sizeof(far));
    ctx->preview_width = 1440;
    ctx->preview_height = 1080;
    const af_rect_t whole = {0, 0, 1440, 1080};
    EXPECT_EQ(dev()->af_set_stat_area(dev(), 0, &whole, 0), 0);
    EXPECT_EQ(w.stat_calls.back().rect.top_x, INT32_MAX - 10);
    EXPECT_EQ(w.stat_calls.back().rect.bottom_x, INT32_MAX);
    EXPECT_GT(w.stat_calls.back().rect.bottom_y, 0);
}

TEST_F(AfDeviceCoords, FiltersInTheirOrderThenTheParameters)
{
    create();
    alignas(8) static uint8_t table[64];
    w.inst[0].env[0].pipe_selection = 0x1;
    af_algo_config_t cfg = {{{{1, 2, 3, 4, 5}}, {{6, 7, 8, 9, 10}}, {{11, 12, 13, 14, 15}}, {{16, 17, 18, 19, 20}}},
                            {0, 1, 2, 1, 1, 7}};
    EXPECT_EQ(dev()->af_set_algo_config(dev(), 2, &cfg), -1);
    EXPECT_TRUE(w.stat_calls.empty());
    // Before the flow's table is prepared the setters get none (each refuses
    // it) and the slot still answers 0; a flow without a camera has no pipe
    // selection to read.
    EXPECT_EQ(dev()->af_set_algo_config(dev(), 0, &cfg), 0);
    ASSERT_EQ(w.stat_calls.size(), 5u);
    EXPECT_EQ(w.stat_calls[0].tbl, nullptr);
    EXPECT_EQ(w.stat_calls[4].tbl, nullptr);
    EXPECT_FALSE(af_fakes::logged("null cfg_tbl paras"));
    EXPECT_EQ(dev()->af_set_algo_config(dev(), 1, &cfg), -1);
    EXPECT_TRUE(af_fakes::logged_line("<zel_af_set_algo_config,", "exit zel_af_set_algo_config() null env paras"));
    w.stat_calls.clear();
    ctx->cfg_tbl[0] = reinterpret_cast<cfg_tab_t *>(table);
    w.stat_fail = 1;   // every call still runs
    EXPECT_EQ(dev()->af_set_algo_config(dev(), 0, &cfg), 0);
    ASSERT_EQ(w.stat_calls.size(), 5u);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(w.stat_calls[i].what, "coef");
        EXPECT_EQ(w.stat_calls[i].index, i);
        EXPECT_EQ(w.stat_calls[i].coef.value[0], static_cast<int32_t>(1 + 5 * i));
    }
    EXPECT_EQ(w.stat_calls[4].what, "param");
    EXPECT_EQ(w.stat_calls[4].param.hist_shift, 7);
    EXPECT_TRUE(af_fakes::logged("fdog_dog(1) square_en(1) thld_en(1) thld(2) grad_direction(0) hist_shift(7)"));
}

TEST_F(AfDeviceCoords, LaserCalibration)
{
    create();
    laser_nv_info_t info = {};
    EXPECT_EQ(dev()->af_get_laser_nv_info(dev(), &info), 0);
    EXPECT_EQ(info.offset, 12);
    EXPECT_EQ(info.xtalk, 77);
    EXPECT_FLOAT_EQ(info.angle, 27.0f);
    EXPECT_TRUE(af_fakes::logged("laser_nv_info: offset=12, xtalk=77, x=1.50, y=2.50,width=20.00"));
    // Each failing call is logged and the next still runs.
    w.laser_fail = 1;
    EXPECT_EQ(dev()->af_get_laser_nv_info(dev(), &info), 0);
    EXPECT_TRUE(af_fakes::logged("laser_dev_call(laser_dev, get_fov_info, &fov)"));
    EXPECT_TRUE(af_fakes::logged("laser_dev_call(laser_dev, get_xtalk, &xtalk)"));
    w.laser = false;
    EXPECT_EQ(dev()->af_get_laser_nv_info(dev(), &info), -1);
    EXPECT_TRUE(af_fakes::logged("laser_dev=NULL"));
    w.hw_table = false;
    EXPECT_EQ(dev()->af_get_laser_nv_info(dev(), &info), -1);
    EXPECT_TRUE(af_fakes::logged("dev=NULL"));
}

TEST_F(AfDeviceCoords, AfcValuesOnlyForTheModuleTheyBelongTo)
{
    create();
    uint8_t out[16] = {};
    EXPECT_EQ(dev()->af_get_nv_afc_data(dev(), out), -1);
    EXPECT_TRUE(af_fakes::logged("fw did not get afc_data from ap"));

    for (int i = 0; i < 8; i++)
        ctx->afc_data.value8[i] = static_cast<int8_t>(-i);
    ctx->afc_data.value16[3] = 1234;
    const uint8_t id[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(ctx->afc_data.moduleId.data, id, sizeof(id));
    ctx->afc_data.moduleId.size = 6;
    ctx->afc_data_valid = 1;
    std::memcpy(w.main.modid.data, id, sizeof(id));
    w.main.modid.size = 6;
    EXPECT_EQ(dev()->af_get_nv_afc_data(dev(), out), 0);
    EXPECT_EQ(std::memcmp(out, &ctx->afc_data, 16), 0);
    EXPECT_TRUE(af_fakes::logged("moduleId: size=6, data= 1 2 3 4 5 6"));

    w.main.modid.data[5] = 7;   // another module
    EXPECT_EQ(dev()->af_get_nv_afc_data(dev(), out), -1);
    EXPECT_TRUE(af_fakes::logged("afc_data.moduleId.data != modid.data"));
    w.main.modid_fail = 1;      // unread id: size 0, matches only a stored id of size 0
    EXPECT_EQ(dev()->af_get_nv_afc_data(dev(), out), -1);
    EXPECT_TRUE(af_fakes::logged("afc_data.moduleId.size(6) != modid.size(0)"));
    ctx->afc_data.moduleId.size = 0;
    EXPECT_EQ(dev()->af_get_nv_afc_data(dev(), out), 0);
    // A size word beyond the record compares (and prints) only the record's 40 bytes.
    ctx->afc_data.moduleId.size = 1000;
    w.main.modid_fail = 0;
    w.main.modid.size = 1000;
    std::memcpy(w.main.modid.data, ctx->afc_data.moduleId.data, sizeof(w.main.modid.data));
    EXPECT_EQ(dev()->af_get_nv_afc_data(dev(), out), 0);
}

TEST(AfModuleId, FortyBytesFitTheText)
{
    core_fakes::reset();
    af_module_id_t id = {};
    for (int i = 0; i < 40; i++)
        id.data[i] = static_cast<uint8_t>(200 + i % 50);
    id.size = 40;
    print_module_id(&id);
    ASSERT_FALSE(core_fakes::lines().empty());
    const std::string &line = core_fakes::lines().back();
    EXPECT_EQ(line.find("str size not enough"), std::string::npos);
    size_t numbers = 0;
    for (size_t p = line.find("data="); p != std::string::npos; p = line.find(' ', p + 1))
        numbers++;
    EXPECT_EQ(numbers, 41u);   // "data=" and the forty numbers after it
}

}  // namespace
