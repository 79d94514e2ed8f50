// Region conversion: max raw to raw (points), raw to the crop region (only
// rectangles inside it), crop region to preview.
#include <cstring>

#include <gtest/gtest.h>

#include "algo/af/af_fakes.h"
#include "algo/af/af_region.h"

namespace {

// A point in the full array and the pixel it must land on in the output. For 1920 x 1080 out of
// 4000 x 3000 the scale is 0.48 and the output covers 2250 rows, so 375 are dropped above: (2000,
// 1500) becomes 2000 * 0.48 = 960 and (1500 - 375) * 0.48 = 540. Fractions are cut off, as 1001 /
// 2 gives 500.
struct PointCase {
    const char *name;
    int32_t raw_w, raw_h, max_w, max_h;
    int32_t x, y;
    int32_t want_x, want_y;
};

// 4000 x 3000 array; a 16:9 output crops 375 rows at the top and bottom.
const PointCase kPoints[] = {
    {"same size keeps points", 4000, 3000, 4000, 3000, 1234, 567, 1234, 567},
    {"same size clamps to the last pixel", 4000, 3000, 4000, 3000, 4000, 3000, 3999, 2999},
    {"16:9 centre", 1920, 1080, 4000, 3000, 2000, 1500, 960, 540},
    {"16:9 top band clamps to row 0", 1920, 1080, 4000, 3000, 0, 100, 0, 0},
    {"16:9 bottom band clamps to the last row", 1920, 1080, 4000, 3000, 3999, 2900, 1919, 1079},
    {"16:9 first visible row", 1920, 1080, 4000, 3000, 1000, 375, 480, 0},
    {"binned 4:3", 2000, 1500, 4000, 3000, 1001, 999, 500, 499},
    {"zero raw size: unchanged", 0, 1080, 4000, 3000, 17, 19, 17, 19},
    {"zero max size: unchanged", 1920, 1080, 4000, 0, 17, 19, 17, 19},
    // Points from the application processor far beyond the array: the scaled
    // value is held at what 32 bits hold before it is clamped to the output.
    {"far right and below clamp to the last pixel", 4000, 3000, 4000, 3000, INT32_MAX, INT32_MAX, 3999, 2999},
    {"far left and above clamp to 0", 1920, 1080, 4000, 3000, INT32_MIN, INT32_MIN, 0, 0},
};

TEST(AfRegion, MaxRawPointToRaw)
{
    for (const auto &c : kPoints) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, otherwise the error line of one refused case would
        // count for the next.
        af_fakes::reset();
        int32_t x = c.x, y = c.y;
        af_adapter_convert_coordinate_maxraw_to_raw(&x, &y, c.raw_w, c.raw_h, c.max_w, c.max_h);
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(y, c.want_y);
        // A size below 1 in any of the four dimensions must be reported and must leave the point
        // as it was. The equality also fails if a valid case logs the error.
        const bool refused = c.raw_w < 1 || c.raw_h < 1 || c.max_w < 1 || c.max_h < 1;
        EXPECT_EQ(af_fakes::logged("err: raw_width"), refused);
    }
}

// A rectangle before and after the conversion, which subtracts the region's origin: (200, 100)
// becomes (100, 50). Edges may touch: 600 + 500 = 1100 equals 100 + 1000 and is accepted, while
// 601 + 500 = 1101 is refused. For a refused rectangle the wanted value repeats the input, since
// it must not be half converted.
struct CropCase {
    const char *name;
    af_area_rect_t in;
    int want_ret;
    af_area_rect_t want;
};

// Crop region {100, 50, 1000, 800}.
const CropCase kCrops[] = {
    {"inside", {200, 100, 300, 200, 9}, 0, {100, 50, 300, 200, 9}},
    {"touches the right edge", {600, 100, 500, 100, 1}, 0, {500, 50, 500, 100, 1}},
    {"touches the bottom-left corner", {100, 650, 300, 200, 1}, 0, {0, 600, 300, 200, 1}},
    {"the whole region", {100, 50, 1000, 800, 1}, 0, {0, 0, 1000, 800, 1}},
    {"one pixel beyond the right edge is refused", {601, 100, 500, 100, 1}, -1, {601, 100, 500, 100, 1}},
    {"one pixel beyond the bottom edge is refused", {200, 651, 300, 200, 1}, -1, {200, 651, 300, 200, 1}},
    {"one pixel left of the region is refused", {99, 100, 300, 200, 1}, -1, {99, 100, 300, 200, 1}},
    {"over the top-left corner is refused", {50, 0, 100, 100, 1}, -1, {50, 0, 100, 100, 1}},
    {"larger than the region is refused", {0, 0, 4000, 3000, 1}, -1, {0, 0, 4000, 3000, 1}},
    {"far edge past 32 bits is refused", {200, 100, INT32_MAX, 100, 1}, -1, {200, 100, INT32_MAX, 100, 1}},
    {"wholly right of the region", {1100, 100, 50, 50, 1}, -1, {1100, 100, 50, 50, 1}},
    {"wholly below the region", {200, 850, 50, 50, 1}, -1, {200, 850, 50, 50, 1}},
    // An inverted area's rectangle lies in the region by the same edges.
    {"negative width", {300, 100, -50, 50, 1}, 0, {200, 50, -50, 50, 1}},
    {"zero width stays", {300, 100, 0, 50, 1}, 0, {300, 100, 0, 50, 1}},
};

TEST(AfRegion, RawToCropRegion)
{
    af_adapter_context_t *ctx = new af_adapter_context_t{};
    // The words are left, top, width and height, followed by a fifth that is 0 here.
    const int32_t crop[5] = {100, 50, 1000, 800, 0};
    std::memcpy(ctx->crop_region, crop, sizeof(crop));
    for (const auto &c : kCrops) {
        SCOPED_TRACE(c.name);
        af_fakes::reset();
        af_area_rect_t r = c.in;
        EXPECT_EQ(af_adapter_convert_rect_raw_to_crop_region(ctx, &r), c.want_ret);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
        // The weight is no coordinate and has to come through unchanged, whether the rectangle is
        // converted or refused.
        EXPECT_EQ(r.weight, c.want.weight);
        EXPECT_EQ(af_fakes::logged("rect is out of crop region!"), c.want_ret != 0);
    }
    af_area_rect_t r = {1, 2, 3, 4, 5};
    // Without a context there is no region to measure against, so the call must fail instead of
    // reading through the pointer.
    EXPECT_EQ(af_adapter_convert_rect_raw_to_crop_region(nullptr, &r), -1);
    delete ctx;
}

// The crop region and preview sizes, with a rectangle relative to the region and its expected
// place in the preview.
struct YuvCase {
    const char *name;
    int32_t crop_w, crop_h, prev_w, prev_h;
    af_area_rect_t in;
    af_area_rect_t want;
};

// The region is first trimmed to the preview's aspect, then scaled. A 2000 x 1080 region loses 40
// columns on each side for 1920 x 1080, so x 100 becomes 60 and x 10 is held at 0. Only after that
// is the far edge pulled in: 1800 + 300 passes 1920, so x becomes 1920 - 300 = 1620. That order is
// why the whole of a 4000 x 2000 region, 1500 wide after scaling by 0.375, starts at 1000 - 1500 =
// -500 and not at 0.
const YuvCase kYuv[] = {
    {"same size", 1920, 1080, 1920, 1080, {100, 200, 300, 400, 1}, {100, 200, 300, 400, 1}},
    {"preview aspect halves", 3840, 2160, 1920, 1080, {1000, 500, 400, 300, 1}, {500, 250, 200, 150, 1}},
    {"wider region trims left and right", 2000, 1080, 1920, 1080, {100, 100, 200, 100, 1}, {60, 100, 200, 100, 1}},
    {"left of the trimmed band clamps to 0", 2000, 1080, 1920, 1080, {10, 100, 200, 100, 1}, {0, 100, 200, 100, 1}},
    {"far edge kept inside", 1920, 1080, 1920, 1080, {1800, 1000, 300, 200, 1}, {1620, 880, 300, 200, 1}},
    // A size past the preview keeps its scaled size and starts before the preview.
    {"wider than the preview", 1920, 1080, 1920, 1080, {0, 0, 2500, 100, 1}, {-580, 0, 2500, 100, 1}},
    {"taller than the preview", 1920, 1080, 1920, 1080, {0, 10, 100, 1500, 1}, {0, -420, 100, 1500, 1}},
    {"the whole of a wider crop region", 4000, 2000, 1000, 750, {0, 0, 4000, 2000, 1}, {-500, 0, 1500, 750, 1}},
    {"no preview size: unchanged", 1920, 1080, 0, 1080, {5, 6, 7, 8, 1}, {5, 6, 7, 8, 1}},
    {"no crop size: unchanged", 1920, 0, 1920, 1080, {5, 6, 7, 8, 1}, {5, 6, 7, 8, 1}},
    // A rectangle far beyond a small region (a face block with bad values):
    // the scaled values are held at the limit, the far edge kept inside.
    {"far beyond a small region", 2, 2, 1920, 1080, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 1},
     {1920 - INT32_MAX, 1080 - INT32_MAX, INT32_MAX, INT32_MAX, 1}},
    {"negative size far beyond", 2, 2, 1920, 1080, {0, 0, INT32_MIN + 1, INT32_MIN + 1, 1},
     {0, 0, INT32_MIN, INT32_MIN, 1}},
};

TEST(AfRegion, CropRegionToPreview)
{
    af_adapter_context_t *ctx = new af_adapter_context_t{};
    for (const auto &c : kYuv) {
        SCOPED_TRACE(c.name);
        // Only the size words are set. The origin stays 0 because the rectangles are already
        // relative to the region.
        ctx->crop_region[2] = c.crop_w;
        ctx->crop_region[3] = c.crop_h;
        ctx->preview_width = c.prev_w;
        ctx->preview_height = c.prev_h;
        af_area_rect_t r = c.in;
        // The call returns 0 even where a size is missing and the rectangle is left alone, so a
        // caller cannot tell from the return value that nothing was converted.
        EXPECT_EQ(af_adapter_convert_rect_crop_region_to_yuv(ctx, &r), 0);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
    delete ctx;
}

}  // namespace
