// The application processor's generated tuning block (written from the
// layout alone, in sim/ap) against the cores that refuse a calibration they
// would divide by or index with: every flow of every such section is taken.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algo/core/cc_core.h"
#include "algo/core/core_fakes.h"
#include "algo/core/drc_core.h"
#include "algo/core/flash_core.h"
#include "algo/core/gamma_core.h"
#include "algo/core/gcd_core.h"
#include "algo/core/lsc_core.h"
#include "algo/core/rawnf_core.h"
#include "algo/core/yuvnf_core.h"
#include "ap/algo/tuning_block.h"

namespace {

// A flow's bytes, copied so each core reads an aligned record as the adapters
// give it.
std::vector<uint8_t> flow(const std::vector<uint8_t> &block, const char *module, uint32_t f, size_t bytes)
{
    const ap_tuning::Section *s = ap_tuning::find_section(module);
    EXPECT_NE(nullptr, s) << module;
    std::vector<uint8_t> out(bytes, 0);
    if (s != nullptr)
        memcpy(out.data(), &block[s->offset + f * s->flow_bytes], std::min<size_t>(bytes, s->flow_bytes));
    return out;
}

}  // namespace

TEST(ApTuningBlock, EveryCheckingCoreAcceptsEachFlow)
{
    const std::vector<uint8_t> block = ap_tuning::make_block();
    for (uint32_t f = 0; f < ap_tuning::kFlows; f++) {
        SCOPED_TRACE("flow " + std::to_string(f));
        std::vector<uint8_t> lsc = flow(block, "lsc", f, sizeof(lsc_calib_t));
        lsc_core_ctx_t *l = nullptr;
        EXPECT_EQ(0, lsc_core_init(&l, reinterpret_cast<const lsc_calib_t *>(lsc.data()), 0));
        lsc_core_deinit(&l);

        std::vector<uint8_t> gcd = flow(block, "gcd", f, 580);
        gcd_core_ctx_t *g = nullptr;
        EXPECT_EQ(0, gcd_core_init(&g, reinterpret_cast<const gcd_calib_t *>(gcd.data())));
        gcd_core_deinit(&g);

        std::vector<uint8_t> rawnf = flow(block, "rawnf", f, 2440);
        rawnf_core_ctx_t *r = nullptr;
        EXPECT_EQ(0, rawnf_core_init(&r, reinterpret_cast<const rawnf_calib_t *>(rawnf.data())));
        rawnf_core_deinit(&r);

        std::vector<uint8_t> yuvnf = flow(block, "yuvnf", f, 1928);
        yuvnf_core_ctx_t *y = nullptr;
        EXPECT_EQ(0, yuvnf_core_init(&y, reinterpret_cast<const yuvnf_calib_t *>(yuvnf.data())));
        yuvnf_core_deinit(&y);
    }
    const ap_tuning::Section *fl = ap_tuning::find_section("flash");
    ASSERT_NE(nullptr, fl);
    flash_calib_t fc;
    memcpy(&fc, &block[fl->offset], sizeof fc);
    // A capture target to aim the dark-preview captures at, and a lock frame
    // the 8-bit preflash frame counter reaches.
    EXPECT_NE(0u, fc.capture_target_lum);
    EXPECT_LE(fc.max_preflash_frames, 255u);
}

namespace {

// The AWB section's values, read back as the core reads them.
struct AwbSection {
    const std::vector<uint8_t> &b;
    uint32_t o;
    uint16_t u16(uint32_t off) const { return uint16_t(b[o + off] | (b[o + off + 1] << 8)); }
    int32_t s32(uint32_t off) const { return int32_t(ap_tuning::get32(b, o + off)); }
    float f32(uint32_t off) const
    {
        const uint32_t v = ap_tuning::get32(b, o + off);
        float f;
        memcpy(&f, &v, sizeof f);
        return f;
    }
    double f64(uint32_t off) const
    {
        const uint64_t v = ap_tuning::get32(b, o + off) | uint64_t(ap_tuning::get32(b, o + off + 4)) << 32;
        double d;
        memcpy(&d, &v, sizeof d);
        return d;
    }
    // The chromaticity model: c0 + c1 r + c2 b + c3 r^2 + c4 r b + c5 b^2.
    double poly(uint32_t off, double r, double bb) const
    {
        const double t[6] = {1, r, bb, r * r, r * bb, bb * bb};
        double v = 0;
        for (uint32_t i = 0; i < 6; i++)
            v += f32(off + 4 * i) * t[i];
        return v;
    }
};

}  // namespace

// Grey under each of the section's lights is found: the light's cell of every
// probability map is likely and allowed, the chromaticity model gives back
// its colour temperature (checked with an independent approximation of the
// black-body locus), and the brightness anchors, CT limits and colour-cast
// tables leave the core nothing to repair or divide by zero.
TEST(ApTuningBlock, AwbSectionFindsGreyUnderEachLight)
{
    const std::vector<uint8_t> block = ap_tuning::make_block();
    const ap_tuning::Section *s = ap_tuning::find_section("awb");
    ASSERT_NE(nullptr, s);
    const AwbSection a{block, s->offset};
    const uint32_t rg0 = uint32_t(a.s32(2572)), bg0 = uint32_t(a.s32(2576)), step = uint32_t(a.s32(2580));
    ASSERT_NE(0u, step);
    EXPECT_LT(a.f32(572), 99.0f);  // the chromaticity model is on
    for (uint32_t i = 0; i < 17; i++) {
        SCOPED_TRACE("light " + std::to_string(i));
        const double kelvin = ap_tuning::awb_light_kelvin(i);
        uint16_t rg, bg;
        ap_tuning::awb_white_point(kelvin, &rg, &bg);
        EXPECT_EQ(rg, a.u16(4 * i));
        EXPECT_EQ(bg, a.u16(4 * i + 2));
        ASSERT_GE(rg, rg0);
        ASSERT_GE(bg, bg0);
        const uint32_t col = (rg - rg0) / step, row = (bg - bg0) / step;
        ASSERT_LT(col, 75u);
        ASSERT_LT(row, 60u);
        for (uint32_t m = 0; m < 3; m++) {
            const uint8_t cell = block[s->offset + 15152 + 4500 * m + 75 * row + col];
            EXPECT_NE(0, cell & 0x80) << "map " << m;
            EXPECT_GE(cell & 0x7f, 50) << "map " << m;
        }
        const double x = a.poly(572, rg / 1024.0, bg / 1024.0), y = a.poly(596, rg / 1024.0, bg / 1024.0);
        const double n = (x - 0.3320) / (0.1858 - y);
        const double cct = ((449.0 * n + 3525.0) * n + 6823.3) * n + 5520.33;
        EXPECT_NEAR(kelvin, cct, 0.03 * kelvin);
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_LE(a.u16(288 + 4 * k), kelvin);
            EXPECT_GE(a.u16(290 + 4 * k), kelvin);
        }
    }
    // Far from the locus nothing is grey.
    EXPECT_EQ(0, block[s->offset + 15152]);
    EXPECT_EQ(0, block[s->offset + 15152 + 75 * 60 - 1]);
    EXPECT_LT(a.s32(264), a.s32(256));  // dark < middle < bright < highest
    EXPECT_LT(a.s32(256), a.s32(260));
    EXPECT_LT(a.s32(260), a.s32(268));
    for (uint32_t table : {800u, 1392u, 1984u})
        for (uint32_t k = 0; k < 24; k++) {
            EXPECT_EQ(1.0, a.f64(table + 24 * k + 8));
            EXPECT_EQ(1.0, a.f64(table + 24 * k + 16));
        }
}

// The golden module is the fitted one: the section's golden OTP (R, G, B, G)
// holds the white balance of the OTP record the AP hands the firmware (its
// filler byte i = i, big-endian R, G, B at bytes 43-48), so the firmware's
// OTP correction is 1.0 and the lights stay where the board puts grey.
TEST(ApTuningBlock, AwbGoldenOtpIsTheModulesOtpRecord)
{
    const std::vector<uint8_t> block = ap_tuning::make_block();
    const ap_tuning::Section *s = ap_tuning::find_section("awb");
    ASSERT_NE(nullptr, s);
    const AwbSection a{block, s->offset};
    uint8_t record[64];
    for (uint32_t i = 0; i < sizeof record; i++)
        record[i] = uint8_t(i);
    const auto be16 = [&](uint32_t off) { return uint16_t(record[off] << 8 | record[off + 1]); };
    EXPECT_EQ(be16(43), a.u16(68));
    EXPECT_EQ(be16(45), a.u16(70));
    EXPECT_EQ(be16(47), a.u16(72));
    EXPECT_EQ(be16(45), a.u16(74));
}

// The statistics colour limits of both statistics indices are what the
// block's register holds: each limit times 16 in 12 bits, the minimum below
// the maximum.
TEST(ApTuningBlock, AwbColourLimitsFitTheStatisticsRegister)
{
    const std::vector<uint8_t> block = ap_tuning::make_block();
    const ap_tuning::Section *s = ap_tuning::find_section("awb");
    ASSERT_NE(nullptr, s);
    const AwbSection a{block, s->offset};
    for (uint32_t reg : {620u, 640u}) {
        const uint32_t min = a.u16(reg + 16), max = a.u16(reg + 18);
        EXPECT_LE(max * 16, 0xFFFu) << reg;
        EXPECT_LT(min, max) << reg;
    }
}

namespace {

template <typename T>
bool rises(const T *v, uint32_t n)
{
    for (uint32_t i = 1; i < n; i++)
        if (v[i] < v[i - 1])
            return false;
    return n > 1 && v[n - 1] > v[0];
}

}  // namespace

// Each flow's colour correction, read through the core's own record: master
// and matrix switches on, the lights coldest first along the module's locus
// (the core pairs neighbours by that order), thresholds rising, and every
// matrix a correction (not the identity) whose rows keep grey (sum 1024).
TEST(ApTuningBlock, ColourCorrectionMatricesKeepGreyPerLight)
{
    const std::vector<uint8_t> block = ap_tuning::make_block();
    for (uint32_t f = 0; f < ap_tuning::kFlows; f++) {
        SCOPED_TRACE("flow " + std::to_string(f));
        const std::vector<uint8_t> bytes = flow(block, "cc", f, sizeof(cc_calib));
        const cc_calib *c = reinterpret_cast<const cc_calib *>(bytes.data());
        EXPECT_EQ(1, c->sw[CC_SW_MASTER]);
        EXPECT_EQ(1, c->sw[CC_SW_CALIB_MATRIX]);
        EXPECT_EQ(256, c->damping);
        EXPECT_NE(0, c->block_w);
        for (uint32_t s = 0; s < CC_LIGHT_SOURCES; s++) {
            SCOPED_TRACE("light " + std::to_string(s));
            const cc_light_source_t &ls = c->ls[s];
            EXPECT_LT(ls.bv[0], ls.bv[1]);
            EXPECT_LT(ls.bv[1], ls.bv[2]);
            if (s > 0) {
                EXPECT_GT(ls.point[0][0], c->ls[s - 1].point[0][0]);
                EXPECT_LT(ls.point[0][1], c->ls[s - 1].point[0][1]);
            }
            for (uint32_t k = 0; k < 4; k++) {
                EXPECT_EQ(128, ls.sat[k]);
                bool identity = true;
                for (uint32_t r = 0; r < 3; r++) {
                    const int16_t *row = &ls.mat[k][3 * r];
                    EXPECT_EQ(1024, row[0] + row[1] + row[2]) << "matrix " << k << " row " << r;
                    EXPECT_GT(row[r], 1024) << "matrix " << k << " row " << r;
                    for (uint32_t i = 0; i < 3; i++)
                        identity = identity && row[i] == (i == r ? 1024 : 0);
                }
                EXPECT_FALSE(identity) << "matrix " << k;
            }
        }
    }
}

// Gamma and DRC, each flow: the base curves rise from 0 to full scale, the
// gamma core takes the calibration, and a frame of mid-grey puts out a rising
// curve; DRC's curves rise and its clipping profiles are open.
TEST(ApTuningBlock, ToneCurvesRise)
{
    const std::vector<uint8_t> block = ap_tuning::make_block();
    for (uint32_t f = 0; f < ap_tuning::kFlows; f++) {
        SCOPED_TRACE("flow " + std::to_string(f));
        std::vector<uint8_t> g = flow(block, "gamma", f, sizeof(gamma_calib_t));
        const gamma_calib_t *gc = reinterpret_cast<const gamma_calib_t *>(g.data());
        for (uint32_t c = 0; c < 3; c++) {
            uint32_t curve[GAMMA_CORE_POINTS];
            memcpy(curve, gc->bytes + 1028 * c, sizeof curve);
            EXPECT_TRUE(rises(curve, GAMMA_CORE_POINTS)) << "gamma curve " << c;
            EXPECT_EQ(1023u, curve[GAMMA_CORE_POINTS - 1]) << "gamma curve " << c;
        }
        gamma_core_ctx_t *ctx = nullptr;
        ASSERT_EQ(0, gamma_core_init(&ctx, gc));
        uint32_t expo[8] = {0, 0, 0, 20000, 256};
        std::vector<uint32_t> stat(1056, 0);
        stat[128] = 1000;  // every pixel mid-grey
        uint32_t face[4] = {};
        uint8_t gain[168] = {};
        const uint16_t scale = 16;
        memcpy(gain, &scale, 2);
        gamma_dynamic_in_t in{};
        in.expo = expo;
        in.lum_stat = stat.data();
        in.face = face;
        in.gain = gain;
        Gamma_dynamic_out out{};
        for (int frame = 0; frame < 3; frame++)
            ASSERT_EQ(0, gamma_core_exec(ctx, 0, &in, &out));
        EXPECT_TRUE(rises(out.curve, GAMMA_CORE_POINTS));
        EXPECT_EQ(0, gamma_core_deinit(&ctx));

        std::vector<uint8_t> d = flow(block, "drc", f, sizeof(drc_calib_t));
        const drc_calib_data_t *dc = &reinterpret_cast<const drc_calib_t *>(d.data())->calib_data;
        for (const uint16_t *curve : {dc->curve_c0, dc->curve_c1, dc->curve_c2, dc->curve_c3}) {
            EXPECT_TRUE(rises(curve, DRC_POINTS));
            EXPECT_EQ(1023, curve[DRC_POINTS - 1]);
        }
        EXPECT_LT(dc->atten_lo, dc->atten_hi);
        for (uint32_t p = 0; p < DRC_CLIP_PROFILES; p++)
            for (uint32_t s = 0; s < DRC_CLIP_SEGMENTS; s++)
                EXPECT_GT(dc->clip_limits[p][s][0], dc->clip_limits[p][s][1]);
    }
}
