// The OmniVision family's gain split and mode scans, without a bus.
#include <gtest/gtest.h>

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
    EXPECT_EQ(0u, ov_fmt_scan(rows, n, 1280, 720, 0, 0, 0, 0));
    EXPECT_EQ(2u, ov_fmt_scan(rows, n, 1920, 1080, 0, 0, 0, 0));
    EXPECT_EQ(3u, ov_fmt_scan(rows, n, 2000, 1500, 0, 0, 0, 0));
    EXPECT_EQ(n, ov_fmt_scan(rows, n, 4000, 3000, 0, 0, 0, 0));
    // Mode 4 ignores the size only with the rule.
    EXPECT_EQ(4u, ov_fmt_scan(rows, n, 9999, 9999, 0, 0, 4, OV_FMT_MODE4));
    EXPECT_EQ(n, ov_fmt_scan(rows, n, 9999, 9999, 0, 0, 4, 0));
    // The reserved row is reached only by the reserved scan.
    EXPECT_EQ(n, ov_fmt_scan(rows, n, 1920, 1080, 1920, 1080, 0, OV_FMT_RANGE));
    EXPECT_EQ(1u, ov_fmt_scan(rows, n, 1920, 1080, 1920, 1080, 0, OV_FMT_RANGE | OV_FMT_RESERVED));
    EXPECT_EQ(n, ov_fmt_scan(rows, n, 1920, 1080, 1440, 1080, 0, OV_FMT_RANGE | OV_FMT_RESERVED));
    EXPECT_EQ(1u, ov_fmt_scan(rows, n, 1920, 1080, 1440, 1080, 7,
                              OV_FMT_RANGE | OV_FMT_RESERVED | OV_FMT_NO_ASPECT));
}

}  // namespace
