// Disparity-map analyses: D2 distance and confidence, multi-depth degree,
// infinity test of a window.
#include <gtest/gtest.h>

#include <vector>

#include "af_bench.h"
#include "algo/af/oru/oru_disparity.h"

namespace {

// A map of W x H samples, all b.
std::vector<uint8_t> map_of(int W, int H, uint8_t b)
{
    return std::vector<uint8_t>(static_cast<size_t>(W) * H, b);
}

uint8_t disp(int whole, int quarter = 0)
{
    return static_cast<uint8_t>((whole << 2) | quarter);
}

TEST(Disparity, SingleValueWindowGivesThatDisparityAtFullConfidence)
{
    auto m = map_of(40, 30, disp(20));
    D2DisparityResult r = {};
    D2DataAnalysisAFDisparity_New(m.data(), 40, 40, 30, &r, 20, 10);
    EXPECT_FLOAT_EQ(20.0f, r.disparity);
    EXPECT_FLOAT_EQ(255.0f, r.confidence);
    EXPECT_FLOAT_EQ(20.0f, r.smoothPeak);
    EXPECT_FLOAT_EQ(20.0f, r.maxDisparity);
}

TEST(Disparity, EqualAdjacentBinsTakeTheLowerAndSmallDisparitiesWeighTheLowerHalf)
{
    std::vector<uint8_t> m(20);
    for (int i = 0; i < 20; i++)
        m[i] = disp(i < 10 ? 30 : 31);
    D2DisparityResult r = {};
    D2DataAnalysisAFDisparity_New(m.data(), 20, 20, 1, &r, 20, 1);
    // Peak 30: (29 x 0 + 30 x 10 + 31 x 10) / 20.
    EXPECT_FLOAT_EQ(30.5f, r.disparity);
    // Peak 2 (<= 3): the bin below counts half.
    for (int i = 0; i < 20; i++)
        m[i] = disp(i < 4 ? 1 : (i < 14 ? 2 : 3));
    D2DataAnalysisAFDisparity_New(m.data(), 20, 20, 1, &r, 20, 1);
    EXPECT_NEAR((0.5 * 1 * 4 + 2 * 10 + 3 * 6) / (0.5 * 4 + 10 + 6), r.disparity, 1e-5);
}

TEST(Disparity, WindowWithoutValidSamplesReportsNoDisparity)
{
    auto m = map_of(200, 10, disp(63));  // no measurement; window width above 159
    D2DisparityResult r = {1, 1, 1, 1};
    D2DataAnalysisAFDisparity_New(m.data(), 200, 200, 10, &r, 200, 10);
    EXPECT_FLOAT_EQ(0.0f, r.confidence);
    EXPECT_FLOAT_EQ(0.0f, r.disparity);
    float depth = 1, conf = 1;
    int16_t a = 1, b = 1;
    D2DataConvertDisparity2Depth_New(m.data(), 30.0f, 0, 0, 1000, 1000, 200, 10, 200, 4000, &depth, &conf, &a, &b);
    EXPECT_FLOAT_EQ(0.0f, conf);
}

TEST(Disparity, GrowthStopsAtATrustworthyCentre)
{
    // Centre 18 (trusted at the first size), surround 40.
    const int W = 100, H = 100;
    auto m = map_of(W, H, disp(40));
    for (int y = 40; y < 60; y++)
        for (int x = 40; x < 60; x++)
            m[y * W + x] = disp(18);
    D2DisparityResult r = {};
    D2DataAnalysisAFDisparityDML_New(m.data(), W, W, H, &r);
    EXPECT_FLOAT_EQ(18.0f, r.disparity);
    // Disparity 17 is not trusted: the window grows until the surround wins.
    for (int y = 40; y < 60; y++)
        for (int x = 40; x < 60; x++)
            m[y * W + x] = disp(17);
    D2DataAnalysisAFDisparityDML_New(m.data(), W, W, H, &r);
    EXPECT_FLOAT_EQ(40.0f, r.disparity);
}

TEST(Disparity, DepthFromDisparityAndTheClampedDivisor)
{
    auto m = map_of(480, 36, disp(24));
    float depth = 0, conf = 0;
    int16_t a = 9, b = 0;
    // Baseline 10 (6, 8, 0), the smaller focal length 1000, a map of 480 over a raw width of 4800.
    D2DataConvertDisparity2Depth_New(m.data(), 6.0f, 8.0f, 0.0f, 1200.0f, 1000.0f, 48, 36, 480, 4800, &depth, &conf,
                                     &a, &b);
    EXPECT_NEAR(10.0f * 1000.0f * 0.1f / 24.0f, depth, 1e-3);
    EXPECT_FLOAT_EQ(255.0f, conf);
    EXPECT_EQ(0, a);
    EXPECT_EQ(static_cast<int16_t>(0.1f * 24 * 4 + 0.5f), b);
    // A map far wider than the raw image: the scaled disparity is held at the
    // word's limit, not cut to its low bits (480 / 2 x 24 x 4 = 23040 fits,
    // 480 / 1 x 24 x 4 = 46080 does not).
    D2DataConvertDisparity2Depth_New(m.data(), 6.0f, 8.0f, 0.0f, 1200.0f, 1000.0f, 48, 36, 480, 2, &depth, &conf, &a,
                                     &b);
    EXPECT_EQ(23040, b);
    D2DataConvertDisparity2Depth_New(m.data(), 6.0f, 8.0f, 0.0f, 1200.0f, 1000.0f, 48, 36, 480, 1, &depth, &conf, &a,
                                     &b);
    EXPECT_EQ(INT16_MAX, b);
    // A raw width of 0 gives no distance rather than a division.
    D2DataConvertDisparity2Depth_New(m.data(), 6.0f, 8.0f, 0.0f, 1200.0f, 1000.0f, 48, 36, 480, 0, &depth, &conf, &a,
                                     &b);
    EXPECT_FLOAT_EQ(0.0f, depth);
    EXPECT_FLOAT_EQ(0.0f, conf);
    // A negative raw width divides as it stands: a negative scale and depth.
    D2DataConvertDisparity2Depth_New(m.data(), 6.0f, 8.0f, 0.0f, 1200.0f, 1000.0f, 48, 36, 480, -4800, &depth, &conf,
                                     &a, &b);
    EXPECT_NEAR(-10.0f * 1000.0f * 0.1f / 24.0f, depth, 1e-3);
    EXPECT_FLOAT_EQ(255.0f, conf);
    EXPECT_EQ(static_cast<int16_t>(-0.1f * 24 * 4 + 0.5f), b);
}

TEST(Disparity, MultiDepthDegrees)
{
    const int W = 20, H = 10;
    auto one = map_of(W, H, disp(30));
    EXPECT_EQ(0, D2AnalysisAFMultiDepth(one.data(), W, W, H));
    // Two equal groups far apart: half the samples around the peak.
    auto two = map_of(W, H, disp(10));
    for (int i = 0; i < W * H / 2; i++)
        two[i] = disp(40);
    EXPECT_EQ(128, D2AnalysisAFMultiDepth(two.data(), W, W, H));
    // Spread evenly over 40 disparities: no depth dominates.
    std::vector<uint8_t> spread(400);
    for (int i = 0; i < 400; i++)
        spread[i] = disp(5 + i % 40);
    EXPECT_EQ(0, D2AnalysisAFMultiDepth(spread.data(), 400, 400, 1));
}

TEST(Disparity, InfinityTest)
{
    uint32_t hist[256] = {};
    EXPECT_EQ(0, D2DisparityAnalysisInf(hist));
    hist[0] = 500;  // no measurement only: mean 0, counts as far
    EXPECT_EQ(1, D2DisparityAnalysisInf(hist));
    hist[0] = 0;
    hist[80] = 500;
    EXPECT_EQ(0, D2DisparityAnalysisInf(hist));
}

TEST(Disparity, RoiInfinityTestOnTheFrameMap)
{
    bench::Core core;
    ST_AF_DATA_HANDLE *h = core.h.get();
    auto m = map_of(480, 360, 4);  // quarter-pixel value 4: far
    h->dmapData = m.data();
    h->DType = 1;
    h->preview_height = 720;
    const af_rect_t r = {100, 100, 200, 200};
    EXPECT_EQ(1, D2ROIDisparityInfAnalysis(h, &r));
    // A window larger than the map is cut to it; a preview height of 0 gives no scale.
    const af_rect_t big = {-50, -50, 5000, 5000};
    EXPECT_EQ(1, D2ROIDisparityInfAnalysis(h, &big));
    h->preview_height = 0;
    EXPECT_EQ(0, D2ROIDisparityInfAnalysis(h, &r));
    h->preview_height = 720;
    h->DType = 0;
    EXPECT_EQ(0, D2ROIDisparityInfAnalysis(h, &r));
    h->DType = 1;
    h->dmapData = nullptr;
    EXPECT_EQ(0, D2ROIDisparityInfAnalysis(h, &r));
}

}  // namespace
