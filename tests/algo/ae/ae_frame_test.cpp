// The AE statistics frame built from a parsed statistics record: the copies,
// the crop resampling of the 32x32 luma plane and the 16x16 sums.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "algo/ae/ae_frame.h"
#include "algo/layout/stat3a_record.h"

namespace {

struct FrameFixture : ::testing::Test {
    std::unique_ptr<stat3a_parsed_t> rec = std::make_unique<stat3a_parsed_t>();
    std::unique_ptr<ae_frame_t> frame = std::make_unique<ae_frame_t>();
    uint32_t (*plane)[32] = nullptr;

    void SetUp() override
    {
        memset(rec.get(), 0, sizeof(*rec));
        memset(frame.get(), 0, sizeof(*frame));
        plane = reinterpret_cast<uint32_t(*)[32]>(rec->awb_plane[STAT3A_MEAN_PLANE]);
    }
};

TEST_F(FrameFixture, CopiesTheStatisticsPartsFromTheirOffsets)
{
    uint8_t *b = reinterpret_cast<uint8_t *>(rec.get());
    for (uint32_t i = 0; i < sizeof(*rec); i++) {
        b[i] = (uint8_t)(i * 7u + (i >> 8));
    }
    ASSERT_EQ(update_ae_stat3a(frame.get(), &rec->ae_hist, rec.get()), 0);
    EXPECT_EQ(memcmp(frame->hist256, b + 25356, 1024), 0);
    EXPECT_EQ(memcmp(frame->ae_block2, b + 25356 + 1024, 2048), 0);
    EXPECT_EQ(memcmp(frame->awb_block_a, b + 24588, 256), 0);
    EXPECT_EQ(memcmp(frame->awb_block_b, b + 25100, 256), 0);
    EXPECT_EQ(memcmp(frame->ae_block3, b + 25356 + 3072, 1152), 0);
    // The ROI histogram is the last 128 bytes of the further AE values.
    uint32_t bin31;
    memcpy(&bin31, b + 25356 + 4224 - 4, 4);
    EXPECT_EQ(ae_frame_roi_bin(frame.get(), 31), bin31);

    EXPECT_EQ(update_ae_stat3a(nullptr, &rec->ae_hist, rec.get()), -1);
    EXPECT_EQ(update_ae_stat3a(frame.get(), nullptr, rec.get()), -1);
    EXPECT_EQ(update_ae_stat3a(frame.get(), &rec->ae_hist, nullptr), -1);
}

TEST_F(FrameFixture, CropOfTheWholeAreaCopiesThePlane)
{
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++)
            plane[r][c] = r * 1000 + c * 3 + 1;
    ae_crop_info_t crop = {1920, 1080, 0, 0, 1920, 1080};
    calc_lum_matrix_crop_region(frame.get(), rec.get(), &crop);
    EXPECT_EQ(memcmp(frame->lum32, plane, sizeof(frame->lum32)), 0);
}

TEST_F(FrameFixture, HalfWidthCropSamplesTheCentralHalfBilinearly)
{
    // Columns ramp by 1,000 a cell; rows are all alike.
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++)
            plane[r][c] = 1000 * c;
    ae_crop_info_t crop = {1920, 1080, 480, 0, 960, 1080};
    calc_lum_matrix_crop_region(frame.get(), rec.get(), &crop);
    // Output column j sits at 82,500 + 5,000 j ten-thousandths of a cell:
    // 7.75 cells from the first centre for j = 0, then half a cell a step.
    struct {
        uint32_t col;
        uint32_t lum;
    } cases[] = {{0, 7750}, {1, 8250}, {16, 15750}, {31, 23250}};
    for (const auto &c : cases) {
        for (uint32_t r : {0u, 15u, 31u}) {
            EXPECT_EQ(frame->lum32[r][c.col], c.lum) << "row " << r << " col " << c.col;
        }
    }
}

TEST_F(FrameFixture, CropLargerThanTheAreaStaysInsideThePlane)
{
    // The plane before the luma plane holds a value that must never show.
    for (uint32_t i = 0; i < STAT3A_BLOCKS; i++) {
        rec->awb_plane[STAT3A_MEAN_PLANE - 1][i] = 999999;
        rec->awb_plane[STAT3A_MEAN_PLANE][i] = 100;
    }
    rec->green_sum[0] = 999999;
    ae_crop_info_t crop = {1920, 1080, 0, 0, 3840, 2160};
    calc_lum_matrix_crop_region(frame.get(), rec.get(), &crop);
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++)
            ASSERT_EQ(frame->lum32[r][c], 100u) << r << "," << c;
}

TEST_F(FrameFixture, ZeroAreaGivesTheCentreInterpolationEverywhere)
{
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++)
            plane[r][c] = 0;
    plane[15][15] = 400;
    plane[15][16] = 800;
    plane[16][15] = 1200;
    plane[16][16] = 1600;
    ae_crop_info_t crop = {0, 1080, 0, 0, 960, 540};
    calc_lum_matrix_crop_region(frame.get(), rec.get(), &crop);
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++)
            ASSERT_EQ(frame->lum32[r][c], 1000u);
}

TEST_F(FrameFixture, SixteenBinsAreTheQuadSumsOverSixtyFour)
{
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++)
            frame->lum32[r][c] = 64u * (r + c) + 5u;
    calc_16bin_lum_matrix(frame.get());
    // (64 (4 (2i + 2j) + 4) + 20) >> 6
    EXPECT_EQ(frame->lum16[0][0], 4u);
    EXPECT_EQ(frame->lum16[3][5], (64u * (8u * 8u + 4u) + 20u) >> 6);
    EXPECT_EQ(frame->lum16[15][15], (64u * (8u * 30u + 4u) + 20u) >> 6);
}

}  // namespace
