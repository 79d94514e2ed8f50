// The adapters' own computations, without a module: register packing, entry
// selection, OTP unpacking and tone-map resampling, with the worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "algo/blocks/gamma_adapter.h"
#include "algo/blocks/gcd_adapter.h"
#include "algo/blocks/lsc_adapter.h"
#include "algo/blocks/rawnf_adapter.h"
#include "algo/blocks/sharpen_adapter.h"
#include "algo/blocks/tnr_adapter.h"
#include "algo/layout/algo_tuning.h"

namespace {

// ---- green channel ---------------------------------------------------------------------------

TEST(GcdWords, CentreWordsOfAStripe)
{
    struct Case {
        int32_t cx, cy;
        uint32_t w9, w10, w11;
    };
    const Case cases[] = {
        {2000, 1500, 0x0001D51D, 0x05DC07D0, 0x00000DAC},  // 4000 x 3000: slope 469
        {1632, 1224, 0x00023E1D, 0x04C80660, 0x00000B28},  // the table's own centre
    };
    for (const Case &c : cases) {
        uint32_t t[GCD_INIT_WORDS];
        memcpy(t, gcd_init_value_default, sizeof(t));
        gcd_set_centre(t, c.cx, c.cy, c.cx + c.cy);
        EXPECT_EQ(t[9], c.w9) << c.cx;
        EXPECT_EQ(t[10], c.w10) << c.cx;
        EXPECT_EQ(t[11], c.w11) << c.cx;
    }
    // A frame without a size keeps the words instead of dividing by zero.
    uint32_t t[GCD_INIT_WORDS];
    memcpy(t, gcd_init_value_default, sizeof(t));
    gcd_set_centre(t, 0, 0, 0);
    EXPECT_EQ(0, memcmp(t, gcd_init_value_default, sizeof(t)));
}

TEST(GcdWords, DynamicWordsFromTheResults)
{
    gcd_algo_out_t out{};
    for (uint32_t k = 0; k < GCD_CFG_WORDS; k++) {
        out.cfg[k] = k + 1;  // r0..r7 = 1..8
    }
    out.geq_thr1 = 9;
    out.geq_thr2 = 10;
    out.geq_thr5 = 11;
    out.geq_thr6 = 12;
    uint32_t t[GCD_INIT_WORDS];
    memcpy(t, gcd_init_value_default, sizeof(t));
    t[0] = 0xFFFFFFFFu;
    uint32_t w[GCD_REG_OUT_WORDS];
    gcd_build_reg_out(&out, t, w);
    EXPECT_EQ(w[0], (0xFFFFFFFFu & ~(0x7Fu << 9 | 0xFu << 28)) | 2u << 9);
    EXPECT_EQ(w[1], (0x00201C37u & 7u) | 5u << 3 | 3u << 8 | 4u << 16);
    EXPECT_EQ(w[2], 9u | 10u << 16);
    EXPECT_EQ(w[3], (0x002800FAu & 0x0FFF0000u) | 1u);
    EXPECT_EQ(w[4], 11u | 12u << 16);
    EXPECT_EQ(w[5], 6u | 7u << 8);
}

// ---- nearest-key tables ------------------------------------------------------------------------

sharpen_table_t sharpen_keys(std::initializer_list<uint32_t> keys)
{
    sharpen_table_t t{};
    for (uint32_t k : keys) {
        t.entry[t.count++].key = k;
    }
    return t;
}

TEST(SharpenEntry, NearestKeyMidpointSelectsLower)
{
    const sharpen_table_t t = sharpen_keys({100, 200, 400});
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},   {150, 0}, {151, 1}, {300, 1},
                                                   {301, 2}, {400, 2}, {1000, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(sharpen_select_entry(&t, c.first), c.second) << "gain " << c.first;
    }
    sharpen_table_t empty{};
    EXPECT_EQ(sharpen_select_entry(&empty, 500), 0u);
    // Repeated keys: a gain at or above the last key takes the last entry,
    // even where an earlier entry's threshold equals it; at or below the
    // first threshold stays entry 0.
    const struct {
        sharpen_table_t t;
        uint32_t gain, entry;
    } repeated[] = {
        {sharpen_keys({100, 200, 200}), 200, 2},      {sharpen_keys({100, 400, 400, 400}), 400, 3},
        {sharpen_keys({100, 400, 400, 400}), 399, 1}, {sharpen_keys({100, 100}), 100, 0},
        {sharpen_keys({100, 100}), 101, 1},
    };
    for (const auto &r : repeated) {
        EXPECT_EQ(sharpen_select_entry(&r.t, r.gain), r.entry) << "gain " << r.gain << " of " << r.t.count;
    }
    // A count beyond the table's room reads only the 16 entries there are.
    sharpen_table_t over = sharpen_keys({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160});
    over.count = 0xFFFFFFFFu;
    EXPECT_EQ(sharpen_select_entry(&over, 100000), 15u);
}

TEST(SharpenEntry, ConversionFieldsAndInterpolation)
{
    sharpen_param_t p{};
    p.gain_point[0] = 100;
    p.gain_point[1] = 200;
    p.first[0] = 10;
    p.first[1] = 20;
    p.second[0] = 1000;
    p.second[1] = 0;
    for (uint32_t k = 0; k < 9; k++) {
        p.reg_bytes[k] = static_cast<uint8_t>(0x11 * (k + 1));
    }
    p.w7_bit0 = 1;
    p.w7_bit1 = 0xFE;  // only bit 0 counts
    p.w4_high = 0xAB;
    p.w4_mid = 0x1234;  // low 12 bits
    p.w5_high = 0xCD;
    p.w5_mid = 0x0567;
    p.w6_high = 0x12;
    p.w6_low = 0x34;
    p.w3_bit31 = 1;
    p.w3_low = 0xFF;
    p.w3_mid = 0x13;
    sharpen_reg_hw r{};
    for (uint32_t &w : r.reg) {
        w = 0xFFFFFFFFu;  // bits outside the fields keep their value
    }
    ASSERT_EQ(sharpen_convert_param_to_reg(&p, 150, &r), 0);
    EXPECT_EQ(r.reg[0], 0xFF332211u);
    EXPECT_EQ(r.reg[1], 0xFF665544u);
    EXPECT_EQ(r.reg[2], 0xFF998877u);
    EXPECT_EQ(r.reg[3], (0xFFFFFFFFu & ~(0x1Fu | 0x1Fu << 8 | 0xFFFu << 16 | 1u << 31)) | 0x1Fu | 0x13u << 8 |
                            500u << 16 | 1u << 31);
    EXPECT_EQ(r.reg[4], 15u | 0x234u << 12 | 0xABu << 24);
    EXPECT_EQ(r.reg[5], 500u | 0x567u << 12 | 0xCDu << 24);
    EXPECT_EQ(r.reg[6], 0xFFFF1234u);
    EXPECT_EQ(r.reg[7], 0xFFFFFFFDu);

    struct Case {
        uint32_t gain;
        uint32_t a0, a1, g0, g1;
        uint32_t expect;
    };
    const Case cases[] = {
        {50, 7, 99, 100, 200, 7},                          // at or below point 0: the value there
        {300, 10, 20, 100, 200, 30},                       // beyond point 1: extrapolated
        {150, 0, static_cast<uint32_t>(-2), 100, 200, 0},  // -1 becomes 0
        {200, 5000, 5000, 100, 200, 5000 & 0xFFF},         // 5000 becomes 904
        {300, 40, 80, 100, 100, 40},                       // equal points: the low point's value
        // Whole 32-bit words, whose differences take 33 bits: the line is
        // followed exactly and the register takes the low bits of its value.
        {0, 0, 4000, 0x80000000u, 0x7FFFFFFFu, 2000},      // points at both ends, the gain halfway
        {1, 0x80000000u, 0x7FFFFFFFu, 0, 3, 0x555},        // a third of the way: -715827883
        {1000, 0x800003E8u, 0x7FFFFFFFu, 0, 3000, 2031},
        {0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x80000000u, 0x80000003u, 0},  // both at their largest
    };
    for (const Case &c : cases) {
        sharpen_param_t q{};
        q.gain_point[0] = c.g0;
        q.gain_point[1] = c.g1;
        q.first[0] = q.second[0] = c.a0;
        q.first[1] = q.second[1] = c.a1;
        sharpen_reg_hw out{};
        ASSERT_EQ(sharpen_convert_param_to_reg(&q, c.gain, &out), 0);
        EXPECT_EQ(out.reg[4] & 0xFFFu, c.expect) << "gain " << c.gain << ", point 0 value " << c.a0;
        EXPECT_EQ(out.reg[5] & 0xFFFu, c.expect) << "gain " << c.gain << ", point 0 value " << c.a0;
    }
}

TEST(TnrEntry, NearestKeyCopiesTheEntry)
{
    std::unique_ptr<tnr_table_t> t(new tnr_table_t{});
    const uint32_t keys[] = {512, 1024, 4096};
    for (uint32_t k = 0; k < 3; k++) {
        t->entry[k].key = keys[k];
        t->entry[k].cfg.alpha_thd = 100 + k;
    }
    t->count = 3;
    const std::pair<uint32_t, uint32_t> cases[] = {{768, 100}, {769, 101}, {2560, 101}, {2561, 102}, {0x3000, 102}};
    for (const auto &c : cases) {
        cfg_tnr_dynamic_out_t out{};
        ASSERT_EQ(tnr_core_exec(t.get(), c.first, &out), 0);
        EXPECT_EQ(out.alpha_thd, c.second) << "gain " << c.first;
    }
    // Repeated last keys: only a gain beyond the last key takes the last entry.
    t->entry[2].key = 1024;
    for (const auto &c : {std::pair<uint32_t, uint32_t>{1024, 101}, {1025, 102}}) {
        cfg_tnr_dynamic_out_t out{};
        ASSERT_EQ(tnr_core_exec(t.get(), c.first, &out), 0);
        EXPECT_EQ(out.alpha_thd, c.second) << "gain " << c.first << " of repeated keys";
    }
    t->count = 1000;  // beyond the table: its 16 entries only
    cfg_tnr_dynamic_out_t out{};
    ASSERT_EQ(tnr_core_exec(t.get(), 0xFFFFFFFFu, &out), 0);
    EXPECT_EQ(out.alpha_thd, 0u);  // entry 15, never filled
}

// ---- raw noise -------------------------------------------------------------------------------

TEST(RawnfImage, PackingOfTheValues)
{
    uint32_t x[RAWNF_VALUES];
    for (uint32_t k = 0; k < RAWNF_VALUES; k++) {
        x[k] = k + 1;
    }
    uint32_t r[RAWNF_REG_OUT_WORDS];
    rawnf_convert_reg(x, RAWNF_MANUAL_OFF, r);
    EXPECT_EQ(r[0], 33u << 11 | 34u << 8 | 0x6A0u | 1u);
    EXPECT_EQ(r[1], 18u);
    EXPECT_EQ(r[3], 20u);
    EXPECT_EQ(r[4], 1u);
    EXPECT_EQ(r[20], 17u);
    for (uint32_t k = 21; k <= 24; k++) {
        EXPECT_EQ(r[k], 0x100u);
    }
    EXPECT_EQ(r[25], 0u);
    EXPECT_EQ(r[26], 0u);
    EXPECT_EQ(r[27], 35u | 36u << 8);
    EXPECT_EQ(r[28], 0xFFu);
    EXPECT_EQ(r[29], 28u | 27u << 8 | 1u << 24);
    EXPECT_EQ(r[30], 21u | 22u << 6 | 23u << 12);
    EXPECT_EQ(r[31], 24u | 25u << 6 | 26u << 12);
    EXPECT_EQ(r[32], 30u | 29u << 8);
    EXPECT_EQ(r[33], 32u | 31u << 16);
    uint32_t off[RAWNF_REG_OUT_WORDS];
    rawnf_convert_reg(x, RAWNF_FILTER_OFF, off);
    EXPECT_EQ(off[0], r[0] & ~1u);  // the filter-off mode clears only the enable bit
    EXPECT_EQ(0, memcmp(&off[1], &r[1], sizeof(r) - 4));
}

// ---- lens-shading OTP ----------------------------------------------------------------------

// Packs values (14 bits) seven bytes per four, least significant bits first.
std::vector<uint8_t> pack14(const std::vector<uint32_t> &v, size_t bytes)
{
    std::vector<uint8_t> out(bytes, 0);
    for (size_t i = 0; i < v.size(); i++) {
        const size_t bit = 14 * i;
        for (size_t b = 0; b < 14; b++) {
            if ((v[i] >> b & 1u) != 0 && (bit + b) / 8 < bytes) {
                out[(bit + b) / 8] |= static_cast<uint8_t>(1u << ((bit + b) % 8));
            }
        }
    }
    return out;
}

TEST(LscOtp, BayerPlacementOfEachCode)
{
    std::vector<uint32_t> v(4 * LSC_NODES);
    for (size_t i = 0; i < v.size(); i++) {
        v[i] = 1000 + static_cast<uint32_t>(i % 5000);
    }
    v[0] = 0x2ABC;                 // plane 0, row 0, column 0
    v[LSC_NODES + 1] = 0x1234;     // plane 1, row 0, column 1
    const std::vector<uint8_t> table = pack14(v, LSC_OTP_COLOUR_BYTES);
    struct Case {
        uint32_t bayer;
        uint32_t row, col;
    };
    const Case cases[] = {{LSC_BAYER_RGGB, 0, 0}, {LSC_BAYER_GRBG, 0, 22}, {LSC_BAYER_GBRG, 16, 0},
                          {LSC_BAYER_BGGR, 16, 22}};
    for (const Case &c : cases) {
        std::unique_ptr<lsc_ref_in_t> in(new lsc_ref_in_t{});
        EXPECT_EQ(lsc_decode_otp(in.get(), nullptr, table.data(), LSC_OTP_COLOUR_BYTES, c.bayer), 0u);
        EXPECT_EQ(in->otp_gain[0][c.row * 23 + c.col], 0x2ABC) << "code " << c.bayer;
        const uint32_t col1 = c.col == 0 ? 1 : 21;
        EXPECT_EQ(in->otp_gain[1][c.row * 23 + col1], 0x1234) << "code " << c.bayer;
    }
    std::unique_ptr<lsc_ref_in_t> in(new lsc_ref_in_t{});
    in->otp_gain[2][7] = 99;
    EXPECT_EQ(lsc_decode_otp(in.get(), nullptr, table.data(), LSC_OTP_COLOUR_BYTES, 4), 0u)
        << "a table is present, its placement unknown";
    EXPECT_EQ(in->otp_mode, 0u);
    for (uint32_t ch = 0; ch < 4; ch++) {
        for (uint32_t n = 0; n < LSC_NODES; n++) {
            ASSERT_EQ(in->otp_gain[ch][n], 0) << "unknown code leaves zero planes";
        }
    }
}

TEST(LscOtp, MarkersLengthsAndMono)
{
    std::vector<uint8_t> chromatix(ALGO_TUNING_BYTES, 0);
    for (uint32_t i = 0; i < 4 * LSC_NODES; i++) {
        const int32_t g = 1024 + static_cast<int32_t>(i);
        memcpy(&chromatix[ALGO_TUNING_LSC_OTP_DEFAULT + 4 * i], &g, 4);
    }
    std::unique_ptr<lsc_ref_in_t> in(new lsc_ref_in_t{});
    std::vector<uint8_t> ff(LSC_OTP_COLOUR_BYTES, 0x37);
    ff[0] = ff[1] = 0xFF;
    EXPECT_EQ(lsc_decode_otp(in.get(), chromatix.data(), ff.data(), LSC_OTP_COLOUR_BYTES, 0), 0u);
    EXPECT_EQ(in->otp_gain[0][0], 1024);
    EXPECT_EQ(in->otp_gain[3][390], 1024 + 4 * 391 - 1);

    std::vector<uint8_t> none(LSC_OTP_COLOUR_BYTES, 0x37);
    none[0] = none[1] = 0x00;
    EXPECT_EQ(lsc_decode_otp(in.get(), chromatix.data(), none.data(), LSC_OTP_COLOUR_BYTES, 0), LSC_OTP_NONE);
    EXPECT_EQ(in->otp_gain[0][0], 0);

    // A record the driver left unfilled carries the "none" marker: no OTP. A
    // table of a length no table has is present but not unpacked: OTP state
    // 0 with zero planes.
    const struct {
        uint8_t first;
        uint32_t length;
        uint32_t state;
    } odd[] = {{0x00, 0, LSC_OTP_NONE}, {0x37, 0, 0},    {0x37, 100, 0},
               {0x37, 2736, 0},         {0x37, 2738, 0}, {0x37, 5000, 0}};
    for (const auto &a : odd) {
        std::vector<uint8_t> rec(LSC_OTP_COLOUR_BYTES + 2, 0x37);
        rec[0] = rec[1] = a.first;
        EXPECT_EQ(lsc_decode_otp(in.get(), chromatix.data(), rec.data(), a.length, 0), a.state)
            << int(a.first) << " " << a.length;
        EXPECT_EQ(in->otp_mode, a.state) << int(a.first) << " " << a.length;
        EXPECT_EQ(in->otp_gain[0][0], 0);
    }

    // A mono table is 98 groups one byte short: its last value reads no byte past the table.
    std::vector<uint32_t> v(LSC_NODES);
    for (uint32_t i = 0; i < LSC_NODES; i++) {
        v[i] = 500 + i;
    }
    std::vector<uint8_t> mono = pack14(v, LSC_OTP_MONO_BYTES);
    EXPECT_EQ(lsc_decode_otp(in.get(), nullptr, mono.data(), LSC_OTP_MONO_BYTES, 3), 0u);
    for (uint32_t ch = 0; ch < 4; ch++) {
        EXPECT_EQ(in->otp_gain[ch][0], 500);
        EXPECT_EQ(in->otp_gain[ch][390], 890) << "mono values go unchanged into every plane";
    }
}

// ---- gamma curves ------------------------------------------------------------------------------

TEST(GammaCurves, KnotsOfACurve)
{
    std::vector<uint32_t> curve(GAMMA_CURVE_POINTS);
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
        curve[i] = i;  // entry = index
    }
    uint32_t reg[GAMMA_REG_WORDS];
    ASSERT_EQ(gamma_convert(reg, curve.data()), 0);
    for (uint32_t c = 0; c < 3; c++) {
        EXPECT_EQ(reg[c * GAMMA_KNOTS + 3], 4u);    // knot 16
        EXPECT_EQ(reg[c * GAMMA_KNOTS + 32], 256u);  // the last knot reads entry 256
    }
    EXPECT_EQ(gamma_convert(reg, nullptr), -1);
}

TEST(GammaCurves, ResamplingOfATonemap)
{
    std::unique_ptr<tone_map_t> tm(new tone_map_t{});
    tm->count = 2;
    tm->cuver_red[0] = {0.0f, 0.0f};
    tm->cuver_red[1] = {0.5f, 1.0f};  // ends left of 1020 / 1023
    tm->cuver_green[0] = {0.0f, 1.0f};
    tm->cuver_green[1] = {1.0f, 0.0f};
    tm->cuver_blue[0] = {0.0f, 0.0f};
    tm->cuver_blue[1] = {1.0f, 1.0f};
    std::vector<gamma_pair_t> grid(GAMMA_CURVE_POINTS, gamma_pair_t{0.0f, 0.25f});
    std::vector<uint32_t> curves(3 * GAMMA_CURVE_POINTS);
    ASSERT_EQ(gamma_tonemap_cmd_to_core_convert(curves.data(), grid.data(), tm.get()), 0);
    // Red: points at or beyond its last pair keep the previous output (0.25 -> 255), the last is 1.0.
    EXPECT_NEAR(curves[64], 512u, 1u);
    EXPECT_EQ(curves[200], 255u);
    EXPECT_EQ(curves[256], 1023u);
    // Green falls, blue is the identity.
    EXPECT_EQ(curves[GAMMA_CURVE_POINTS + 0], 1023u);
    EXPECT_NEAR(curves[2 * GAMMA_CURVE_POINTS + 128], 512u, 1u);

    tm->count = 0;  // the grid's outputs stay, the last becomes 1.0
    for (gamma_pair_t &g : grid) {
        g.out = 0.5f;
    }
    ASSERT_EQ(gamma_tonemap_cmd_to_core_convert(curves.data(), grid.data(), tm.get()), 0);
    EXPECT_EQ(curves[10], 511u);
    EXPECT_EQ(curves[256], 1023u);

    // Outputs the pairs cannot give stay inside the curve's range.
    tm->count = 2;
    tm->cuver_red[0] = {0.0f, NAN};
    tm->cuver_red[1] = {1.0f, 5.0f};
    ASSERT_EQ(gamma_tonemap_cmd_to_core_convert(curves.data(), grid.data(), tm.get()), 0);
    for (uint32_t i = 0; i < GAMMA_CURVE_POINTS; i++) {
        ASSERT_LE(curves[i], 1023u);
    }
}

TEST(GammaCurves, CurveAsTonemap)
{
    std::vector<uint32_t> curve(GAMMA_CURVE_POINTS, 1023);
    curve[0] = 0;
    std::unique_ptr<tone_map_t> tm(new tone_map_t{});
    gamma_curve_to_tonemap(curve.data(), tm.get());
    EXPECT_EQ(tm->count, 257u);
    EXPECT_FLOAT_EQ(tm->cuver_blue[1].in, 4.0f / 1023.0f);
    EXPECT_FLOAT_EQ(tm->cuver_green[1].out, 1.0f);
    EXPECT_FLOAT_EQ(tm->cuver_red[256].in, 1.0f);
    EXPECT_EQ(tm->cuver_red[0].out, 0.0f);
}

}  // namespace
