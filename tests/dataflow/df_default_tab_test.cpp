// Default block tables without booting: the fixed-point conversions, the
// DF_T2 splits, and the default front-end tables, whose every changed word is
// compared with a golden list (a table filled with a pattern first shows the
// words the defaults leave alone).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataflow/df_default_tab.h"
#include "support/golden.h"

namespace {

TEST(DfDefaultTab, FixedPointConversions)
{
    struct Case {
        float v;
        uint32_t reg;
    } regs[] = {
        {1.5f, 0x60000}, {0.0f, 0}, {-0.5f, 0}, {0.1f, 26214}, {2111.25f, 0x20fd0000}, {4095.0f, 4095u << 18},
    };
    for (const Case &c : regs) {
        EXPECT_EQ(c.reg, calc_reg(c.v)) << c.v;
    }
    struct BasCase {
        float size;
        uint32_t ratio, reg;
    } bas[] = {
        {4000.0f, 2000, 0x80000},
        {2112.0f, 2112, 0x40000},
        {3.0f, 2, 0x60000},
        // The quotient in double precision: single precision would give 0x5355550.
        {1000.0f, 3, 0x5355558},
        {4000.0f, 0, 0},
    };
    for (const BasCase &c : bas) {
        EXPECT_EQ(c.reg, calc_bas_reg(c.size, c.ratio)) << c.size << "/" << c.ratio;
    }
}

TEST(DfDefaultTab, T2SplitsMeetAtOneColumn)
{
    struct Case {
        uint32_t w, fe0, fe1, be0, be1, crop_x;
    } cases[] = {
        // 4208: the second scaler crops 80 columns, so both outputs meet at
        // sensor column 2064.
        {4208, 2112, 2224, 2064, 2144, 80},
        {4000, 2048, 2080, 2000, 2000, 80},
        {4096, 2112, 2112, 2064, 2032, 80},
    };
    for (const Case &c : cases) {
        uint32_t fe[2], be[2];
        df_t2_fe_in_w(c.w, fe);
        df_t2_be_out_w(c.w, fe, be);
        EXPECT_EQ(c.fe0, fe[0]) << c.w;
        EXPECT_EQ(c.fe1, fe[1]) << c.w;
        EXPECT_EQ(c.w + 128, fe[0] + fe[1]) << c.w;
        EXPECT_EQ(c.be0, be[0]) << c.w;
        EXPECT_EQ(c.be1, be[1]) << c.w;
        EXPECT_EQ(0u, be[0] % 16) << c.w;
        EXPECT_EQ(c.crop_x, fe[1] - be[1]) << c.w;
    }
}

struct Entry {
    const char *name;
    size_t off;
};

// Every 32-bit word of a table that differs from the pattern, as
// "<entry>+<word>: <value>".
std::vector<std::string> changed_words(const void *table, size_t size, const std::vector<Entry> &entries)
{
    std::vector<std::string> out;
    const uint8_t *p = static_cast<const uint8_t *>(table);
    for (size_t off = 0; off < size; off += 4) {
        uint32_t w;
        std::memcpy(&w, p + off, 4);
        if (w == 0xa5a5a5a5u) {
            continue;
        }
        const Entry *e = &entries[0];
        for (const Entry &c : entries) {
            if (c.off <= off) {
                e = &c;
            }
        }
        char b[96];
        snprintf(b, sizeof(b), "%s+%zu: 0x%08x", e->name, (off - e->off) / 4, w);
        out.push_back(b);
    }
    return out;
}

std::vector<std::string> changed_words(const cfg_tab_fe_t &t)
{
    return changed_words(&t, sizeof(t),
                         {
                             {"blc_cfg", offsetof(cfg_tab_fe_t, blc_cfg)},
                             {"degamma_cfg", offsetof(cfg_tab_fe_t, degamma_cfg)},
                             {"lsc_cfg", offsetof(cfg_tab_fe_t, lsc_cfg)},
                             {"dpcc_cfg", offsetof(cfg_tab_fe_t, dpcc_cfg)},
                             {"rawnf_cfg", offsetof(cfg_tab_fe_t, rawnf_cfg)},
                             {"bas_cfg", offsetof(cfg_tab_fe_t, bas_cfg)},
                             {"stat3a_cfg", offsetof(cfg_tab_fe_t, stat3a_cfg)},
                             {"stat_dis_cfg", offsetof(cfg_tab_fe_t, stat_dis_cfg)},
                             {"fe_top_cfg", offsetof(cfg_tab_fe_t, fe_top_cfg)},
                         });
}

std::vector<std::string> changed_words(const cfg_tab_be_t &t)
{
    return changed_words(&t, sizeof(t),
                         {
                             {"awbgain_cfg", offsetof(cfg_tab_be_t, awbgain_cfg)},
                             {"gcd_cfg", offsetof(cfg_tab_be_t, gcd_cfg)},
                             {"cc_cfg", offsetof(cfg_tab_be_t, cc_cfg)},
                             {"drc_cfg", offsetof(cfg_tab_be_t, drc_cfg)},
                             {"gamma_cfg", offsetof(cfg_tab_be_t, gamma_cfg)},
                             {"ce_cfg", offsetof(cfg_tab_be_t, ce_cfg)},
                             {"tnr_cfg", offsetof(cfg_tab_be_t, tnr_cfg)},
                             {"yuvnf_cfg", offsetof(cfg_tab_be_t, yuvnf_cfg)},
                             {"sharpen_cfg", offsetof(cfg_tab_be_t, sharpen_cfg)},
                             {"ie_cfg", offsetof(cfg_tab_be_t, ie_cfg)},
                             {"be_top_cfg", offsetof(cfg_tab_be_t, be_top_cfg)},
                         });
}

// The sizes of an S1 use case on a 4000 x 3000 sensor, preview 1920 x 1080
// (BAS 0.5 over the whole frame).
void s1_4000x3000(df_size_t *s, df_size_input_t *in)
{
    std::memset(s, 0, sizeof(*s));
    std::memset(in, 0, sizeof(*in));
    in->sensor_width = 4000;
    in->sensor_height = 3000;
    in->stripe = 1;
    s->crop_region = {0, 0, 4000, 3000};
    s->preview_yuv = {1920, 1080};
    s->capture_yuv = {4000, 3000};
    ASSERT_EQ(0, df_size_compute(s, in));
}

TEST(DfDefaultTab, FrontEndDefaultsMatchTheirGoldens)
{
    df_size_t s;
    df_size_input_t in;
    s1_4000x3000(&s, &in);
    cfg_tab_fe_t t;
    std::memset(&t, 0xa5, sizeof(t));
    df_default_fe_table(&t, &s, 0, 1);
    EXPECT_TRUE(matches_golden_file("dataflow/golden/fe_default_s1_4000x3000.txt", changed_words(t)));

    // M1, 4608 wide: the second pipe's stripe starts 64 pixels into its input.
    std::memset(&s, 0, sizeof(s));
    in.sensor_width = 4608;
    in.sensor_height = 3456;
    in.stripe = 2;
    s.crop_region = {0, 0, 4608, 3456};
    s.preview_yuv = {1920, 1080};
    ASSERT_EQ(0, df_size_compute(&s, &in));
    std::memset(&t, 0xa5, sizeof(t));
    df_default_fe_table(&t, &s, 1, 2);
    EXPECT_TRUE(matches_golden_file("dataflow/golden/fe_default_m1_pipe1.txt", changed_words(t)));

    // T2, 4208 wide: the second stripe, BAS bypassed, steps of 1.0.
    uint32_t fe[2];
    df_t2_fe_in_w(4208, fe);
    std::memset(&t, 0xa5, sizeof(t));
    df_default_t2_fe_table(&t, fe[1], 3120, fe[1], 3120, 0);
    EXPECT_TRUE(matches_golden_file("dataflow/golden/fe_default_t2_pipe1.txt", changed_words(t)));
}

// The lens-shading entry as the table's clear leaves it: nothing to write.
void lsc_cleared(lsc_cfg_t *lsc)
{
    lsc->mode = LSC_MODE_UNSET;
    lsc->second = LSC_MODE_UNSET;
    lsc->sample_table = nullptr;
}

// On a cleared table (as the use-case set-up builds it) the default front end
// switches lens shading off: mode 0, which the block writes to its register.
// Both kinds of front-end default do it.
TEST(DfDefaultTab, FrontEndDefaultsSwitchLensShadingOff)
{
    df_size_t s;
    df_size_input_t in;
    s1_4000x3000(&s, &in);

    cfg_tab_fe_t t;
    std::memset(&t, 0, sizeof(t));
    lsc_cleared(&t.lsc_cfg);
    df_default_fe_table(&t, &s, 0, 1);
    EXPECT_EQ(0, t.lsc_cfg.mode);
    EXPECT_EQ(nullptr, t.lsc_cfg.sample_table);

    lsc_cleared(&t.lsc_cfg);
    df_default_t2_fe_table(&t, 2112, 3120, 2112, 3120, 0);
    EXPECT_EQ(0, t.lsc_cfg.mode);
    EXPECT_EQ(nullptr, t.lsc_cfg.sample_table);
}

TEST(DfDefaultTab, BackEndDefaultMatchesItsGolden)
{
    // Work size 1936 x 1092 with a crop2 of 1920 x 1080 at (8, 6); Bayer 2.
    cfg_tab_be_t t;
    std::memset(&t, 0xa5, sizeof(t));
    df_default_be_table(&t, {1936, 1092}, {8, 6, 1920, 1080}, 2);
    EXPECT_TRUE(matches_golden_file("dataflow/golden/be_default_1936x1092.txt", changed_words(t)));
    // The matrix's rows: Y sums to 128 (unity luma), Cb and Cr to 0.
    for (uint32_t row = 0; row < 3; row++) {
        int sum = 0;
        for (uint32_t i = 0; i < 3; i++) {
            uint16_t v = rgb2yuv_coef_value[3 * row + i];
            sum += (v & 0x100) != 0 ? int(v) - 0x200 : int(v);
        }
        EXPECT_EQ(row == 0 ? 128 : 0, sum) << row;
    }
}

TEST(DfDefaultTab, ScalerEntries)
{
    scaler_cfg_t e;
    std::memset(&e, 0xa5, sizeof(e));
    df_default_scaler_entry(&e);
    EXPECT_EQ(1u, e.to_use);
    EXPECT_EQ(1u, e.hbypass);
    EXPECT_EQ(1u, e.vbypass);
    EXPECT_EQ(0u, e.yuv422_420);
    EXPECT_EQ(0.0f, e.out_width);
    struct Case {
        uint32_t format, code;
    } formats[] = {{4, 0}, {5, 1}, {6, 3}, {7, 0}, {10, 0}};
    for (const Case &c : formats) {
        std::memset(&e, 0xa5, sizeof(e));
        df_t2_scaler_entry(&e, 80, 2144, 3120, c.format);
        EXPECT_EQ(c.code, e.yuv422_420) << c.format;
        EXPECT_EQ(1u, e.to_use);
        EXPECT_EQ(0u, e.hbypass);
        EXPECT_EQ(80.0f, e.crop_x);
        EXPECT_EQ(0.0f, e.crop_y);
        EXPECT_EQ(2144.0f, e.out_width);
        EXPECT_EQ(3120.0f, e.out_height);
        EXPECT_EQ(1.0f, e.hfactor);
        EXPECT_EQ(1.0f, e.vfactor);
    }
}

} // namespace
