// OV7251 driver: probe and module name, the exposure word with its strobe
// fields, the fixed frame length and the calibration operations that return
// nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/ov/ov_fixture.h"
#include "sensor/ov7251/ov7251.h"
#include "sim/i2c/sensor/ov7251.h"
#include "support/golden.h"

namespace {

class Ov7251Test : public OvBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        fit(1, SIM_OV7251_ADDR, &chip, &ov7251_cis_dev);
    }
    static uint32_t word(uint32_t expo, uint32_t strobe, uint32_t shift) { return expo << 16 | strobe << 8 | shift; }
    sim_ov7251 chip;
};

TEST_F(Ov7251Test, TheProbeRenamesEitherObject)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(ISP_I2C_2); });
    ASSERT_EQ(&ov7251_cis_dev, found);
    EXPECT_STREQ("OV7251_SAMSUNG", found->name);
    EXPECT_TRUE(logged("module_name=OV7251_SAMSUNG"));
}

// One row: 640x480, 4:3, use case 0.
TEST_F(Ov7251Test, FormatChoicesTheirLogLinesAndLevels)
{
    acquire();
    const char *D = "D/CIS_OV7251", *I = "I/CIS_OV7251", *E = "E/CIS_OV7251";
    const char *miss = "'i == array_count(ov7251_info)' failed";
    run_fmt_cases({
        {"the row, its bits stored", false, 8, 640, 480, 0, 0, 0, 0, 0, 8, "fmt idx = 0\n", D, "fmt w="},
        {"wider than the row", false, 10, 641, 480, 0, 0, 0, 1, 0, 8, miss, E, "default"},
        {"mode 4 has no row", false, 10, 640, 480, 0, 0, 4, 1, 0, 8, miss, E},
        {"a smaller 4:3 size", false, 10, 320, 240, 0, 0, 0, 0, 0, 10, "fmt idx = 0\n", D},
        {"12 bits", false, 12, 640, 480, 0, 0, 0, CIS_EINVAL, 0, 10, "invalid arguments", E},
        {"select_fmt: a hit keeps the row's bits", true, 8, 640, 480, 640, 480, 0, 0, 0, 10,
         "fmt idx = 0, sw=640, sh=480\n", I, "fmt idx = 0\n"},
        {"select_fmt logs its request", true, 8, 1920, 1080, 1280, 720, 0, 1, 0, 10,
         "fmt maxW=1920, maxH=1080, minW=1280, minH=720, mode=0, ratio=0\n", I},
        {"select_fmt: no row, no fallback", true, 8, 1920, 1080, 1280, 720, 0, 1, 0, 10, miss, E, "default"},
        {"select_fmt: mode 4 has no row", true, 8, 640, 480, 640, 480, 4, 1, 0, 10, miss, E},
    });
}

// Five wrong ids end in one failure line, not followed by an empty one.
TEST_F(Ov7251Test, AWrongIdFailsAfterFiveTriesWithOneLine)
{
    acquire();
    chip.set_reg(0x300B, 0x00);
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_TRUE(logged("ov7251_get_chip_id try 5 times ,but failed\n"));
    EXPECT_FALSE(logged("but failed\n\n"));
    EXPECT_TRUE(logged("'0x7750 != *chip_id' failed\n"));
}

TEST_F(Ov7251Test, ExposureWordProgramsStrobeShiftExposureAndGain)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(1293u, chip.frame_length_ov());
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, word(100, 30, 10), 256, 1); }));
    EXPECT_TRUE(lines_match({"W 0x3b8e 04", "W 0x3b8f 72", "W 0x3b8a 00", "W 0x3b8b 67", "W 0x3208 00",
                             "W 0x3500 00", "W 0x3501 20", "W 0x3502 50", "W 0x350a 00", "W 0x350b 10",
                             "W 0x3208 10", "W 0x320b 00", "W 0x3208 a0"},
                            chip.log));
    EXPECT_EQ(517u, chip.exposure_lines_ov());
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, word(100, 0, 0), 16383, 0); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x350a 03", "W 0x350b ff"}), lines_in(chip.log, 0x350A, 0x350B));
    // The gain register has ten bits: past them the gain is held at the top,
    // not cut to its low bits (16,384 would write 0, no gain at all).
    for (uint32_t gain : {16384u, 70000u}) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, word(100, 0, 0), gain, 0); }));
        EXPECT_EQ((std::vector<std::string>{"W 0x350a 03", "W 0x350b ff"}), lines_in(chip.log, 0x350A, 0x350B))
            << gain;
    }
}

// A word without an exposure field writes nothing. A strobe longer than the
// frame or a shift beyond the strobe would take the line counts below 0:
// they are held at 0, never wrapped, and the exposure still goes out.
TEST_F(Ov7251Test, WordsWithoutExposureWriteNothingAndStrobeLinesNeverWrap)
{
    acquire();
    chip.log.clear();
    // A plain microsecond value has no exposure field.
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 30000, 256, 1); }));
    EXPECT_TRUE(chip.log.empty());
    struct Case {
        const char *what;
        uint32_t strobe, shift;
        uint32_t strobe_lines, shift_lines;
    };
    const Case cases[] = {
        // 25,500 us against a 24,998 us frame
        {"strobe past the frame", 255, 0, 0, 25500 * 1293 / 24998},
        {"shift past the strobe", 10, 20, 1293 - 51, 0},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, word(100, c.strobe, c.shift), 256, 1); }))
            << c.what;
        EXPECT_EQ(c.strobe_lines, chip.reg16(0x3B8E)) << c.what;
        EXPECT_EQ(c.shift_lines, chip.reg16(0x3B8A)) << c.what;
        EXPECT_EQ(517u, chip.exposure_lines_ov()) << c.what;
    }
}

// The exposure is recorded (and logged) only once the strobe and shift
// lines are in the sensor: a refused one leaves the record as it was.
TEST_F(Ov7251Test, ARefusedStrobeWriteRecordsNoExposure)
{
    acquire();
    for (uint16_t reg : {0x3B8E, 0x3B8B}) {
        chip.nack_regs = {reg};
        clear_log();
        EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, word(100, 30, 10), 256, 1); })) << reg;
        uint32_t lines = 1;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
        EXPECT_EQ(0u, lines) << reg;
        EXPECT_FALSE(logged("expo_usecs =")) << reg;
        EXPECT_EQ("ov7251_set_expo_gain", logged_in("' failed\n")) << reg;
    }
    chip.nack_regs.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, word(100, 30, 10), 256, 1); }));
    uint32_t lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    EXPECT_EQ(517u, lines);
    EXPECT_TRUE(logged("expo_usecs =10000, lines = 517"));
}

TEST_F(Ov7251Test, FixedFrameRateAndEmptyCalibration)
{
    acquire();
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 100000, 0); }));
    EXPECT_TRUE(chip.log.empty());
    uint32_t vts = 0, line = 0, w = 0, h = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &vts); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &line); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_active_pixel_size, &w, &h); }));
    EXPECT_EQ(1293u, vts);
    EXPECT_EQ(19u, line);
    EXPECT_EQ(640u, w);
    uint8_t item[4] = {7, 7, 7, 7};
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_LSC, item); }));
    EXPECT_EQ(7, item[0]);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_HDC, item); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, item); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, select_fmt, 10, 1920, 1080, 1280, 720, 0); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_fmt, 10, 640, 480, 4); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 640, 480, 0); }));
}

}  // namespace
