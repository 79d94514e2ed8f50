// The OmniVision family's gain split and the sensor template's mode scan it
// selects with, without a bus.
#include <gtest/gtest.h>

#include "sensor/cis_tmpl.h"
#include "sensor/ov_common.h"

namespace {

TEST(OvGain, SplitsAnalogueFirstThenDigitalAndRefusesOutOfRange)
{
    struct Case {
        uint32_t gain;
        bool ok;
        uint32_t again, dgain;
    } cases[] = {
        {256, true, 0x080, 0x400},  {3968, true, 0x7C0, 0x400}, {3969, true, 0x7C0, 1024},
        {4096, true, 0x7C0, 1057},  {7936, true, 0x7C0, 2048},  {15871, true, 0x7C0, 4095},
        // 15872 x 8 / 31 = 4096 does not fit the 12-bit field.
        {15872, true, 0x7C0, 4095}, {1, true, 0, 0x400},        {0, false, 0, 0},
        {15873, false, 0, 0},
    };
    for (const Case &c : cases) {
        ov_gain_t g = {0xdead, 0xdead};
        EXPECT_EQ(c.ok, ov_gain_split(c.gain, &g)) << c.gain;
        if (c.ok) {
            EXPECT_EQ(c.again, g.again) << c.gain;
            EXPECT_EQ(c.dgain, g.dgain) << c.gain;
        }
    }
}

cis_info_t row(uint32_t w, uint32_t h, uint32_t aspect, uint32_t mode)
{
    cis_info_t r{};
    r.width = w, r.height = h, r.aspect = aspect, r.mode = mode;
    return r;
}

TEST(OvFmtScan, SizeAspectModeFourAndReservedRows)
{
    const cis_info_t rows[] = {row(1600, 1200, 1, 0), row(1920, 1080, 0, 255), row(3264, 1840, 0, 0),
                               row(3264, 2448, 1, 0), row(3264, 2448, 1, 4)};
    const uint32_t n = 5;
    // A 16:9 request may take a 4:3 row, a 4:3 request never a 16:9 row.
    EXPECT_EQ(0u, cis_tmpl_fmt_scan(rows, n, 0, 1280, 720, 0, 0, 0, 0));
    EXPECT_EQ(2u, cis_tmpl_fmt_scan(rows, n, 0, 1920, 1080, 0, 0, 0, 0));
    EXPECT_EQ(3u, cis_tmpl_fmt_scan(rows, n, 0, 2000, 1500, 0, 0, 0, 0));
    EXPECT_EQ(n, cis_tmpl_fmt_scan(rows, n, 0, 4000, 3000, 0, 0, 0, 0));
    // Mode 4 ignores the size only with the rule.
    EXPECT_EQ(4u, cis_tmpl_fmt_scan(rows, n, 0, 9999, 9999, 0, 0, 4, CIS_FMT_MODE4));
    EXPECT_EQ(n, cis_tmpl_fmt_scan(rows, n, 0, 9999, 9999, 0, 0, 4, 0));
    // The reserved row is reached only by the reserved scan.
    EXPECT_EQ(n, cis_tmpl_fmt_scan(rows, n, 0, 1920, 1080, 1920, 1080, 0, CIS_FMT_RANGE));
    EXPECT_EQ(1u, cis_tmpl_fmt_scan(rows, n, 0, 1920, 1080, 1920, 1080, 0, CIS_FMT_RANGE | CIS_FMT_RESERVED));
    EXPECT_EQ(n, cis_tmpl_fmt_scan(rows, n, 0, 1920, 1080, 1440, 1080, 0, CIS_FMT_RANGE | CIS_FMT_RESERVED));
    EXPECT_EQ(1u, cis_tmpl_fmt_scan(rows, n, 0, 1920, 1080, 1440, 1080, 7,
                                    CIS_FMT_RANGE | CIS_FMT_RESERVED | CIS_FMT_NO_ASPECT));
    // A mode-255 request meets the reserved row unless the driver keeps it
    // out of the normal scan.
    EXPECT_EQ(1u, cis_tmpl_fmt_scan(rows, n, 0, 1920, 1080, 1920, 1080, 255, CIS_FMT_RANGE));
    EXPECT_EQ(n, cis_tmpl_fmt_scan(rows, n, 0, 1920, 1080, 1920, 1080, 255, CIS_FMT_RANGE | CIS_FMT_NO_RESERVED));
    // With the bits rule only a row of the requested bits answers.
    cis_info_t bits_rows[] = {row(1600, 1200, 1, 0), row(3264, 2448, 1, 0)};
    bits_rows[0].bits = 8;
    bits_rows[1].bits = 10;
    EXPECT_EQ(0u, cis_tmpl_fmt_scan(bits_rows, 2, 10, 1280, 960, 0, 0, 0, 0));
    EXPECT_EQ(1u, cis_tmpl_fmt_scan(bits_rows, 2, 10, 1280, 960, 0, 0, 0, CIS_FMT_BITS));
    EXPECT_EQ(2u, cis_tmpl_fmt_scan(bits_rows, 2, 12, 1280, 960, 0, 0, 0, CIS_FMT_BITS));
    EXPECT_EQ(0u, cis_tmpl_fmt_scan(nullptr, 0, 8, 1, 1, 0, 0, 0, 0));
}

}  // namespace
