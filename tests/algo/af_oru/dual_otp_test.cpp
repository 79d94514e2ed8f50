// Pair calibration (depth OTP, perspective matrices) and window correction of
// the dual-camera core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "af_bench.h"
#include "algo/af/oru/oru_dual_otp.h"

// Rectangles compared and printed by the expectations (found by lookup of the record's namespace).
bool operator==(const af_rect_t &a, const af_rect_t &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}
std::ostream &operator<<(std::ostream &os, const af_rect_t &r)
{
    return os << "[" << r.left << "," << r.top << "," << r.width << "," << r.height << "]";
}

namespace {

// The depth OTP as the module stores it, written from its layout.
struct Otp {
    std::vector<uint8_t> b = std::vector<uint8_t>(604, 0);
    static constexpr int kDist[3] = {4, 200, 396};

    void f32(int at, float v) { std::memcpy(&b[at], &v, 4); }
    // One set: left {fx, fy, cx, cy}, right {fx, fy, cx, cy}, ExtR, ExtT.
    void set(int k, int dist, const float l[4], const float r[4], const float rot[3], const float t[3])
    {
        const int d = kDist[k];
        b[d] = static_cast<uint8_t>(dist);
        for (int i = 0; i < 4; i++) {
            f32(d + 1 + 4 * i, l[i]);
            f32(d + 86 + 4 * i, r[i]);
        }
        for (int i = 0; i < 17; i++) {  // covered by the checksums, unused
            f32(d + 17 + 4 * i, 0.5f * i);
            f32(d + 102 + 4 * i, 0.25f * i);
        }
        for (int i = 0; i < 3; i++) {
            f32(d + 171 + 4 * i, rot[i]);
            f32(d + 183 + 4 * i, t[i]);
        }
    }
    static uint8_t sum(const std::vector<uint8_t> &b, int from, int to, int plus = 1)
    {
        uint32_t s = 0;
        for (int i = from; i <= to; i++)
            s += b[i];
        return static_cast<uint8_t>(s % 255 + plus);
    }
    // Checksums of the first n sets and the total.
    void seal(int version, int n)
    {
        b[0] = static_cast<uint8_t>(version);
        b[1] = static_cast<uint8_t>(n);
        for (int k = 0; k < n; k++) {
            const int d = kDist[k];
            b[d + 85] = sum(b, k == 0 ? 0 : d, d + 84);
            b[d + 170] = sum(b, d + 86, d + 169);
            b[d + 195] = sum(b, d + 171, d + 194);
        }
        b[599] = sum(b, 0, 598);
        const int32_t len = 600;
        std::memcpy(&b[600], &len, 4);
    }
};

const float kL[4] = {3820.0f, 3820.0f, 1984.0f, 1488.0f};
const float kR[4] = {3820.0f, 3820.0f, 1984.5f, 1488.5f};
const float kZero[3] = {0.0f, 0.0f, 0.0f};

Otp good_otp(int n)
{
    Otp o;
    const float t[3] = {0.0f, 0.01f, 0.002f};
    for (int k = 0; k < n; k++)
        o.set(k, 30 + 40 * k, kL, kR, kZero, k == 1 ? t : kZero);
    o.seal(2, n);
    return o;
}

class DualOtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset();
        h()->ftDefaultBaseline = 8.68f;
        set_default_camera_parameter(h());
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    bench::Core core;
};

TEST_F(DualOtp, DefaultsAndAGoodOtp)
{
    const oru_camera_params_t &p = h()->cameraParams;
    EXPECT_EQ(0, p.distNum);
    EXPECT_EQ(3820.0f, p.right[2].fx);
    EXPECT_EQ(1488.0f, p.left[1].cy);
    EXPECT_EQ(8.68f, p.ext[2].ExtT[1]);

    bench::dev().depth_otp = good_otp(2).b;
    oru_dual_calibration_init(h());
    EXPECT_EQ(2, p.version);
    EXPECT_EQ(2, p.distNum);
    EXPECT_EQ(30, p.dist[0]);
    EXPECT_EQ(70, p.dist[1]);
    EXPECT_EQ(1984.5f, p.right[1].cx);
    EXPECT_EQ(0.01f, p.ext[1].ExtT[1]);
    EXPECT_EQ(300000.0f, p.distTable[0]);
    EXPECT_EQ(700000.0f, p.distTable[1]);
    EXPECT_EQ(0.0f, p.distTable[2]);
    EXPECT_TRUE(bench::logged("Camera Parameter Common version 2, distNum 2, dist0: 30, dist1: 70, dist2: 0"));

    // No rotation: K x M with the first row ending in 0.8 fx and the
    // translation terms -1000 t1 and -1000 t2 weighted by the intrinsics.
    const float P0[3][4] = {{3056.0f, 0, 1984.5f, 3056.0f}, {0, 3056.0f, 1488.5f, 0}, {0, 0, 1.0f, 0}};
    const float P1[3][4] = {{3056.0f, 0, 1984.5f, 3056.0f - 2.0f * 1984.5f},
                            {0, 3056.0f, 1488.5f, -30560.0f - 2.0f * 1488.5f},
                            {0, 0, 1.0f, -2.0f}};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(P0[r][c], p.persp[0][r][c], 1e-3) << r << "," << c;
            EXPECT_NEAR(P1[r][c], p.persp[1][r][c], 1e-2) << r << "," << c;
        }
    }
}

TEST_F(DualOtp, RotationUsesRoundedDoubleTrigonometry)
{
    Otp o;
    const float rot[3] = {0.0f, 0.0f, 0.5f};
    o.set(0, 30, kL, kR, rot, kZero);
    o.seal(1, 1);
    bench::dev().depth_otp = o.b;
    oru_dual_calibration_init(h());
    // Row 0 of A x R: 0.8 fx (cos c, sin c, 0) + cx (0, 0, 1).
    const float c = static_cast<float>(std::cos(0.5)), s = static_cast<float>(std::sin(0.5));
    EXPECT_EQ(3056.0f * c, h()->cameraParams.persp[0][0][0]);
    EXPECT_EQ(3056.0f * s, h()->cameraParams.persp[0][0][1]);
    EXPECT_EQ(-3056.0f * s, h()->cameraParams.persp[0][1][0]);
}

TEST_F(DualOtp, DistanceCountZeroChecksOnlyTheTotal)
{
    Otp o;
    o.b[89] = 0x55;  // a set-0 checksum that would not match
    o.seal(1, 0);
    oru_camera_params_t p = h()->cameraParams;
    EXPECT_EQ(0, PCP_parseOtp(o.b.data(), 600, &p));
    EXPECT_EQ(0, p.distNum);
    EXPECT_EQ(1, p.version);
}

TEST_F(DualOtp, BadOtpKeepsTheDefaults)
{
    struct Case {
        const char *what;
        int at;          // byte to change after sealing (-1: none)
        int value;
        const char *line;
    } cases[] = {
        {"set 0 left", 20, 1, "SelfLearn OTP Error:Left check sum 0 error!"},
        {"set 1 right", 300, 1, "SelfLearn OTP Error:Right check sum 1 error!"},
        {"set 1 extrinsic", 380, 1, "SelfLearn OTP Error:Check sum 1 error!"},
        {"total", 595, 1, "SelfLearn OTP Error:Total check sum error!"},
        {"distance count 4", 1, 4, "SelfLearn otp check sum error!"},
    };
    const oru_camera_params_t before = h()->cameraParams;
    for (const Case &k : cases) {
        bench::lines().clear();
        Otp o = good_otp(2);
        o.b[k.at] = static_cast<uint8_t>(o.b[k.at] + k.value);
        oru_camera_params_t p = before;
        EXPECT_EQ(-1, PCP_parseOtp(o.b.data(), 600, &p)) << k.what;
        EXPECT_EQ(0, std::memcmp(&before, &p, sizeof p)) << k.what;
        EXPECT_TRUE(bench::logged(k.line)) << k.what;
        ASSERT_FALSE(bench::lines().empty());
        const std::string &first = bench::lines().front();
        EXPECT_EQ(0u, first.rfind("FILE: src/algo/af/oru/SmartAF, LINE: ", 0)) << first;
        EXPECT_EQ("\n\n", first.substr(first.size() - 2));
    }

    // A checksum byte of the plain sum (without the + 1) is refused.
    Otp o = good_otp(1);
    o.b[599] = Otp::sum(o.b, 0, 598, 0);
    oru_camera_params_t p = before;
    EXPECT_EQ(-1, PCP_parseOtp(o.b.data(), 600, &p));


    // Through init: a refused read or parse leaves the defaults and no matrices.
    bench::dev().depth_otp_ret = -1;
    oru_dual_calibration_init(h());
    EXPECT_TRUE(bench::logged_by("NormalAFSmartAFInit", "[smartAf]af_get_depth_otp: Depth OTP interface is not right"));
    bench::dev().depth_otp_ret = 0;
    bench::dev().depth_otp = o.b;
    oru_dual_calibration_init(h());
    EXPECT_TRUE(bench::logged_by("NormalAFSmartAFInit", "[smartAf]PCP_parseOtp: Parse OTP Error"));
    EXPECT_EQ(0, h()->cameraParams.distNum);
    EXPECT_EQ(0.0f, h()->cameraParams.distTable[0]);
}

class WindowCorrection : public DualOtp {
protected:
    void SetUp() override
    {
        DualOtp::SetUp();
        bench::dev().depth_otp = good_otp(1).b;
        oru_dual_calibration_init(h());
        h()->preview_width = 1000;
        h()->preview_height = 750;
        h()->raw_width = 1000;
        h()->raw_height = 750;
        bench::dev().trace.clear();
    }
    af_rect_t run(af_rect_t in, float depth, int set = 0, int expect = 0)
    {
        af_rect_t out = {-1, -1, -1, -1};
        EXPECT_EQ(expect, oru_window_correction(h(), &in, &out, depth, set));
        return out;
    }
};


TEST_F(WindowCorrection, PerspectiveMapsThePrimaryWindowForADepth)
{
    const af_rect_t in = {300, 200, 100, 80};
    // u = x + 0.5 + 0.8 fx / depth, v = y + 0.5 in the y-up raw system; the
    // flip makes the secondary window two rows shorter.
    struct Case {
        float depth;
        af_rect_t out;
    } cases[] = {
        {1000.0f, {303, 200, 100, 78}},
        {30560.0f, {300, 200, 100, 78}},
        {10.0f, {606, 200, 100, 78}},
        {9.99f, {300, 200, 100, 80}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.out, run(in, k.depth)) << k.depth;
    // A depth that is not a number is not below 10: the window is converted
    // to raw, and only its projection, which has no integer, fails.
    EXPECT_EQ(in, run(in, NAN, 0, -1));
    bench::dev().yuv2raw_ret = -1;
    EXPECT_EQ(in, run(in, NAN, 0, -1));
    EXPECT_TRUE(bench::logged("oru_window_correction, Error to convert yuv to raw"));
    bench::dev().yuv2raw_ret = 0;
    EXPECT_EQ(run(in, 500000.0f), run(in, 900000.0f));
    // Set index 3 (no calibration): the input window.
    EXPECT_EQ(in, run(in, 1000.0f, 3));
    EXPECT_EQ((std::vector<std::string>{"slot 46 [303,200,100,78]"}), std::vector<std::string>(
                                                                         bench::dev().trace.begin(),
                                                                         bench::dev().trace.begin() + 1));
}

// A sealed calibration is taken whatever its floats hold (only a checksum
// error refuses it); the window correction refuses a window its numbers
// cannot place (a zero focal length, no number, an infinite translation).
TEST_F(WindowCorrection, OddCalibrationIsParsedAndTheCorrectionRefusesItsWindows)
{
    const float zero_fx[4] = {0.0f, 3820.0f, 1984.0f, 1488.0f};
    const float nan_cx[4] = {3820.0f, 3820.0f, NAN, 1488.0f};
    const float inf_t[3] = {0.0f, INFINITY, 0.0f};
    const af_rect_t in = {300, 200, 100, 80};
    for (int variant = 0; variant < 3; variant++) {
        Otp bad;
        bad.set(0, 30, variant == 0 ? zero_fx : kL, variant == 1 ? nan_cx : kR, kZero, variant == 2 ? inf_t : kZero);
        bad.seal(1, 1);
        oru_camera_params_t p = h()->cameraParams;
        ASSERT_EQ(0, PCP_parseOtp(bad.b.data(), 600, &p)) << variant;
        EXPECT_EQ(1, p.distNum) << variant;
        h()->cameraParams = p;
        ASSERT_EQ(0, oru_calc_persp_trans(h(), 0)) << variant;
        run(in, 1000.0f, 0, -1);
    }
}

TEST_F(WindowCorrection, RawSizeOutsideTheSensorCountsAsFullSize)
{
    const af_rect_t in = {950, 200, 50, 80};
    EXPECT_EQ((af_rect_t{950, 200, 50, 78}), run(in, 1000.0f));
    h()->raw_width = 0;
    EXPECT_EQ((af_rect_t{953, 200, 50, 78}), run(in, 1000.0f));
    EXPECT_TRUE(bench::logged("Raw Size 3968x750"));
}

TEST_F(WindowCorrection, ConfidentDepthMapShiftReplacesThePerspectiveResult)
{
    const af_rect_t in = {300, 200, 100, 80};
    h()->dcamera.APPreview[0] = 500;
    h()->dcamera.APPreview[1] = 375;  // height ratio 2
    struct Case {
        int conf, dtype, mv0, mv1;
        af_rect_t out;
    } cases[] = {
        {127, 1, 40, -10, {220, 180, 100, 80}},  // dx 80: applied
        {127, 1, -40, 10, {380, 220, 100, 80}},
        {127, 1, 41, -10, {303, 200, 100, 78}},  // dx 82: the perspective result stays
        {127, 0, 40, -10, {280, 195, 100, 80}},  // quarter pixels
        {127, 0, 160, 0, {220, 200, 100, 80}},   // dx 80
        {127, 0, 162, 0, {303, 200, 100, 78}},   // dx 81
        {126, 1, 40, -10, {303, 200, 100, 78}},  // not confident
        {127, 1, 200, 400, {303, 200, 100, 78}},
        {127, 1, 40, 400, {220, 670, 100, 80}},  // kept inside the preview
    };
    for (const Case &k : cases) {
        h()->dcamera.confidence = static_cast<int16_t>(k.conf);
        h()->DType = k.dtype;
        h()->dcamera.MV[0] = static_cast<int16_t>(k.mv0);
        h()->dcamera.MV[1] = static_cast<int16_t>(k.mv1);
        EXPECT_EQ(k.out, run(in, 1000.0f)) << k.conf << "/" << k.dtype << " MV " << k.mv0 << "," << k.mv1;
    }
    h()->dcamera.APPreview[1] = 0;
    h()->dcamera.MV[0] = 40;
    EXPECT_EQ((af_rect_t{303, 200, 100, 78}), run(in, 1000.0f));
    // A vertical offset past the int range (a tall preview against a one-row
    // depth preview) still moves the window, to the preview's bottom; the
    // horizontal one of 0 lets the shift apply.
    h()->preview_height = 100000;
    h()->dcamera.APPreview[1] = 1;
    h()->dcamera.MV[0] = 0;
    h()->dcamera.MV[1] = 30000;
    EXPECT_EQ((af_rect_t{300, 99920, 100, 80}), run(in, 1000.0f));
}

TEST_F(WindowCorrection, BadWindowsAndFailedConversionsAreRefused)
{
    const af_rect_t bad[] = {{300, 200, 0, 80}, {300, 200, 100, -1}, {-1, 200, 100, 80},
                             {300, -5, 100, 80}, {901, 200, 100, 80}, {300, 700, 100, 80},
                             {2147483600, 0, 100, 80}};
    for (const af_rect_t &r : bad) {
        run(r, 1000.0f, 0, -1);
        EXPECT_TRUE(bench::logged("oru_window_correction, Input focus window error"));
    }
    const af_rect_t in = {300, 200, 100, 80};
    bench::dev().yuv2raw_ret = -1;
    EXPECT_EQ(in, run(in, 1000.0f, 0, -1));
    EXPECT_TRUE(bench::logged("Error to convert yuv to raw"));
    bench::dev().yuv2raw_ret = 0;
    bench::dev().raw2yuv_ret = -1;
    run(in, 1000.0f, 0, -1);
    EXPECT_TRUE(bench::logged("Error to convert raw to yuv"));
    bench::dev().raw2yuv_ret = 0;
    // Set 1 is not calibrated: its matrix projects with w = 0.
    EXPECT_EQ(in, run(in, 1000.0f, 1, -1));
}

}  // namespace
