// OV8856 driver against its model: probe, first and later inits with the
// OTP lens-shading step, formats, exposure and gain under group hold, frame
// length, OTP groups and the image.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_drv.h"
#include "sensor/ov/ov_fixture.h"
#include "sensor/ov8856/ov8856.h"
#include "sim/i2c/sensor/ov8856.h"
#include "support/golden.h"

namespace {

// Builds a burned group whose checksum is good. The last module byte, 0x12, carries supplier 1 in
// its high four bits: the bad-group test turns it into 0x22 and the driver then reports supplier
// 2. The year and the seed are parameters so that a test with two groups can tell which one was
// taken.
sim_ov8856_group good_group(uint8_t year, uint8_t lsc_seed = 1)
{
    sim_ov8856_group g;
    g.burned = true;
    g.module = {year, 6, 15, 200, 0x12};
    // R/G 551, B/G 632, Gb/Gr 1024
    g.awb = {0x02, 0x27, 0x02, 0x78, 0x04, 0x00};
    g.lsc_seed = lsc_seed;
    return g;
}

class Ov8856Test : public OvBoot {
protected:
    // The model is fitted before the test body runs, so both the probe and acquire() find a chip
    // on the bus. Index 1 here is the bus the probe test names ISP_I2C_2.
    void SetUp() override
    {
        SensorBoot::SetUp();
        fit(1, SIM_OV8856_ADDR, &chip, &ov8856_cis_dev_a);
    }
    // Reads the record through the driver and hands the call's answer back through ret. The buffer
    // starts as 0xEE, so a failed read that copies nothing is told apart from one that hands out
    // zeros.
    std::vector<uint8_t> get_otp(int *ret)
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        *ret = call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
        return rec;
    }
    sim_ov8856 chip;
};

TEST_F(Ov8856Test, ProbeFindsTheModuleAndStopsAtABusError)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(ISP_I2C_2); });
    ASSERT_EQ(&ov8856_cis_dev_a, found);
    EXPECT_STREQ("OV8856_SUNNY", found->name);

    // Changed only after the probe, which needs the right id. The driver still stores the id it
    // read, 0x00885B, although it answers 1.
    chip.set_reg(0x300C, 0x5B);
    acquire();
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(0x00885Bu, id);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("ov8856_get_chip_id try 5 times ,but failed"));
    EXPECT_NE(std::string::npos, log.find("'OV8856_CHIP_ID != *chip_id' failed"));

    clear_log();
    chip.transcript.clear();
    // A mismatch is tried five times, but a bus error must end the call at the first read. Both
    // answer 1, so the failure line and the single NACK in the transcript are what tell the two
    // apart.
    chip.faults.nack_address = true;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_TRUE(logged("'(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, OV8856_CHIP_ID_HIGH, &val_0)' failed"));
    EXPECT_EQ(1u, std::count_if(chip.transcript.begin(), chip.transcript.end(),
                                [](const std::string &l) { return l.find("NACK") != std::string::npos; }));
}

TEST_F(Ov8856Test, FirstInitWritesInitListAndOtpShadingThenOnlyTheModeList)
{
    chip.burn_groups(good_group(17), {});
    acquire();
    // The OTP is read before the init so that the shading is there to be loaded. That read writes
    // registers of its own, so the log and the written list are cleared afterwards and count the
    // init alone.
    int ret = -1;
    (void)get_otp(&ret);
    ASSERT_EQ(0, ret);
    chip.log.clear();
    chip.written.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // 187 init entries, the shading step (read-modify-write of 0x5000 and
    // 240 table bytes), then the 54 entries of row 0.
    EXPECT_EQ(187u + 1u + 240u + 54u, chip.written.size());
    EXPECT_EQ(0x77u | 0x20u, chip.reg(0x5000));
    EXPECT_EQ(1u, chip.reg(0x5900));   // lens-shading byte 0 = the group's seed
    EXPECT_EQ("I/CIS_OV8856", where_logged("set OTP LSC to sensor OK.\n"));
    // The last of the 240 table bytes: 0x5900 + 239 is 0x59EF, and with seed 1 the bytes run up to
    // 1 + 239 = 240. Together with byte 0 this shows that the whole table arrived in order.
    EXPECT_EQ(240u, chip.reg(0x59EF));
    EXPECT_EQ(1282u, chip.frame_length_ov());
    EXPECT_TRUE(logged("ov8856_init_i2c_regs checksum 1"));
    EXPECT_TRUE(logged("ov8856_init_i2c_regs idx 0"));

    // The init list and the shading go out once. A second init writes just the 54 entries of the
    // selected row, and streaming is then started by a call of its own.
    chip.written.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(54u, chip.written.size());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1); }));
    EXPECT_TRUE(chip.streaming());
}

TEST_F(Ov8856Test, FormatRulesModeFourAndTheVideoRequest)
{
    acquire();
    uint32_t bits = 0, w = 0, h = 0, mode = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 8, 100, 100, 4); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(4u, mode);
    EXPECT_EQ(8u, bits);
    // The window runs from 1920x1080 up to 2240x1680. Row 0 is too narrow at 1632 and the 3264
    // rows are too wide, which leaves row 4, 1920x1440.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 2240, 1680, 1920, 1080, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(1920u, w);
    EXPECT_EQ(1440u, h);
    // A 4:3 request never takes the 16:9 row; nothing at 4000 wide.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 1840, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(1840u, h);
    // 2000x1500 is 4:3. Rows 0 and 4 are too small and row 1 is 16:9, so row 2 with its 2448 lines
    // is taken.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 2000, 1500, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(2448u, h);
    // Two different refusals: 1 when no row fits the size, -22 when the bit depth itself is not
    // accepted.
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_fmt, 10, 4000, 3000, 0); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_fmt, 12, 640, 480, 0); }));
    EXPECT_TRUE(logged("'i == array_count(ov8856_info)' failed"));
}

// Rows: 0 1632x1224 4:3, 1 3264x1840 16:9, 2 3264x2448 4:3, 3 the same for
// use case 4, 4 1920x1440 4:3.
TEST_F(Ov8856Test, FormatChoicesTheirLogLinesAndLevels)
{
    acquire();
    const char *D = "D/CIS_OV8856", *I = "I/CIS_OV8856", *E = "E/CIS_OV8856";
    // The cases run in order on one open sensor, and a failed one must leave the choice alone: "no
    // row" still expects row 3 and 10 bits from the mode 4 case before it. 1920x1080 gets row 1,
    // although row 4 further down is closer in size.
    run_fmt_cases({
        {"a hit: the size line, then the index", false, 8, 1280, 720, 0, 0, 0, 0, 0, 8,
         "fmt idx = 0, sw=1632, sh=1224\n", I, nullptr, "fmt idx = 0\n", D},
        {"set_fmt logs its request", false, 10, 1920, 1080, 0, 0, 0, 0, 1, 10, "fmt w=1920, h=1080, mode=0, ratio=0\n", I},
        {"mode 4 whatever the size", false, 10, 1, 1, 0, 0, 4, 0, 3, 10, "fmt idx = 3, sw=3264, sh=2448\n", I, nullptr,
         "fmt idx = 3\n", D},
        {"no row", false, 10, 4000, 3000, 0, 0, 0, 1, 3, 10, "'i == array_count(ov8856_info)' failed", E},
        {"select_fmt: the video request, its bits stored", true, 8, 2240, 1680, 1920, 1080, 0, 0, 4, 8,
         "fmt idx = 4, sw=1920, sh=1440\n", I, nullptr, "fmt idx = 4\n", D},
    });
}

TEST_F(Ov8856Test, ExposureAndGainUnderGroupHold)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    chip.log.clear();
    // Row 0: 3000 lines (78,004 us) raise the frame length to 3006 first.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 78004, 4096, 1); }));
    // 78,004 * 1282 / 33,333 gives 3000 lines. The frame needs 6 more, 3006 = 0x0BBE, and the
    // exposure register counts sixteenths of a line: 3000 * 16 = 0xBB80. The gain follows in two
    // register pairs. All of it sits between opening the group (00) and launching it (a0), so the
    // sensor takes the values together.
    EXPECT_TRUE(lines_match({"W 0x3208 00", "W 0x380e 0b be", "W 0x3500 00 bb 80", "W 0x3508 07", "W 0x3509 c0",
                             "W 0x350a 04", "W 0x350b 21", "W 0x3208 10", "W 0x320b 00", "W 0x3208 a0"},
                            chip.log));
    EXPECT_EQ(3000u, chip.exposure_lines_ov());
    EXPECT_EQ(3006u, chip.frame_length_ov());
    // A shorter exposure leaves the frame length.
    chip.log.clear();
    // 10,000 us are 384 lines, and 384 * 16 = 0x1800. A frame of 390 lines would do, but the 3006
    // in place is longer, so 0x380E is not written. set_expo does not touch the gain registers.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 10000); }));
    EXPECT_TRUE(lines_match({"W 0x3208 00", "W 0x3500 00 18 00", "W 0x3208 10", "W 0x320b 00", "W 0x3208 a0"},
                            chip.log));
    // Past 1,048,569 lines the exposure programmed is 1,048,569, expo_lines
    // keeps the count; its frame of 1,048,575 lines goes to the 16-bit
    // register as its top, and the same again leaves the frame length as it is.
    for (int round = 0; round < 2; round++) {
        chip.log.clear();
        // 30 s come to 1,153,811 lines, above the limit of 1,048,569 = 0xFFFF9, which shifted by
        // four bits is the FF FF 90 expected below.
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 30000000, 256, 0); }));
        EXPECT_EQ("W 0x3500 ff ff 90", lines_in(chip.log, 0x3500, 0x3502).at(0)) << round;
        EXPECT_EQ(round == 0 ? 1u : 0u, lines_in(chip.log, 0x380E, 0x380F).size()) << round;
        EXPECT_EQ(0xFFFFu, chip.frame_length_ov());
    }
    uint32_t lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    // The product needs 64 bits: 30,000,000 * 1282 is about 38 billion, far past what 32 bits
    // hold.
    EXPECT_EQ(uint32_t(30000000ull * 1282 / 33333), lines);
}

// Exposures run to 20 bits, the frame length to 16: a frame that would pass
// the register is written as its top, never cut to its low bits, by the
// exposure's extension and by the frame interval alike (the exposure itself
// is not cut for it), while `vts` keeps the count. An interval of 0 is the
// count 0 - 1: 0xFFFFFFFF in `vts`, the register's top in the sensor.
TEST_F(Ov8856Test, FrameLengthStaysWithinItsSixteenBits)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // One call and the state expected after it. `interval` picks set_frame_interval over set_expo,
    // `frame_length` is what the sensor's register holds and `vts` the driver's own uncut count.
    struct step {
        const char *what;
        bool interval;
        uint32_t usecs;
        int ret;
        uint32_t frame_length;
        uint32_t expo;          // 0: not checked
        uint32_t vts;
    };
    // Row 0: 1282 lines per 33,333 us. 1,703,900 us are 65,532 lines, whose
    // frame of 65,538 lines is written as 65,535; 2,000,000 us are 76,920.
    const step steps[] = {
        {"expo of 65,532 lines", false, 1703900, 0, 0xFFFF, 65532, 65538},
        {"interval at the minimum", true, 33333, 0, 1281, 0, 1281},
        {"interval past the register", true, 2000000, 0, 0xFFFF, 0, 76919},
        {"interval 0", true, 0, 0, 0xFFFF, 0, 0xFFFFFFFFu},
        {"interval at the minimum again", true, 33333, 0, 1281, 0, 1281},
        {"expo past the register", false, 30000000, 0, 0xFFFF, 0xFFFF9, 0xFFFF9 + 6},
        {"a short expo keeps the long frame", false, 10000, 0, 0xFFFF, 384, 0xFFFF9 + 6},
    };
    // The order matters, as each step starts from the frame length the last one left. An interval
    // sets it in either direction, 65,538 down to 1281, while an exposure can only raise it; that
    // is why the final 10,000 us step still finds the long frame.
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        int ret = s.interval ? call([&] { return cis_dev_call(cis, set_frame_interval, s.usecs, 0); })
                             : call([&] { return cis_dev_call(cis, set_expo, s.usecs); });
        EXPECT_EQ(s.ret, ret);
        EXPECT_EQ(s.frame_length, chip.frame_length_ov());
        if (s.expo != 0) {
            EXPECT_EQ(s.expo, chip.exposure_lines_ov());
        }
        EXPECT_EQ(s.vts, cis_priv(cis)->vts);
    }
}

TEST_F(Ov8856Test, OutOfRangeGainIsRefusedBeforeAnyWrite)
{
    acquire();
    chip.log.clear();
    // Both ends of the range are tried. The calls answer 0 although they refuse, so the log line
    // is the only sign, and set_expo_iso drops the exposure along with the gain.
    for (uint32_t gain : {0u, 15873u}) {
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, gain, 1); }));
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, gain); }));
    }
    EXPECT_TRUE(chip.log.empty());
    EXPECT_TRUE(logged("ISP set gain error"));
}

TEST_F(Ov8856Test, AFailedWriteInsideTheGroupClosesItUnlaunched)
{
    acquire();
    // 0x3509 is written after the group has been opened and the exposure and 0x3508 have gone in,
    // so the failure falls in the middle of the sequence. The group has to be closed without a
    // launch, or the sensor would take a new exposure with half a gain.
    chip.nack_regs = {0x3509};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 1); }));
    EXPECT_FALSE(chip.group_recording());
    EXPECT_EQ(0u, chip.group_launches);
    EXPECT_TRUE(logged("'i2c_write_reg(&cis->i2c_c, OV8856_AGAIN_L, again_global & 0xFF)' failed"));
    EXPECT_EQ("ov8856_set_expo_gain",
              logged_in("'i2c_write_reg(&cis->i2c_c, OV8856_AGAIN_L, again_global & 0xFF)' failed"));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
    chip.nack_regs.clear();
    // A group left open would record this write instead of applying it, so a sensor that starts
    // streaming shows that the group was really closed.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1); }));
    EXPECT_TRUE(chip.streaming());
}

// A frame length raised for the exposure is kept once the sensor took it: a
// refused one is written again by the same exposure.
TEST_F(Ov8856Test, ARefusedFrameLengthIsWrittenAgain)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    const uint32_t listed = cis_priv(cis)->vts;
    // The low byte of the frame length is refused. Had the driver stored 3006 in `vts` anyway, the
    // repeated exposure would find the frame long enough and never write it, leaving the sensor on
    // the short one.
    chip.nack_regs = {0x380F};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, 78004, 4096, 1); }));
    chip.nack_regs.clear();
    EXPECT_EQ(listed, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 78004, 4096, 1); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x380e 0b be"}), lines_in(chip.log, 0x380E, 0x380F));
    EXPECT_EQ(3006u, chip.frame_length_ov());
    EXPECT_EQ(3006u, cis_priv(cis)->vts);
}

TEST_F(Ov8856Test, FrameIntervalProgramsOneLineBelowTheRow)
{
    acquire();
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33333, 0); }));
    EXPECT_TRUE(lines_match({"W 0x3208 00", "W 0x380e 05 01", "W 0x3208 10", "W 0x320b 00", "W 0x3208 a0"},
                            chip.log));
    uint32_t vts = 0, vblank = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &vts); }));
    // get_vts answers the row's 1282, not the 1281 just programmed.
    EXPECT_EQ(1282u, vts);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_frame_vblank, &vblank); }));
    // Row 0 has 1282 - 1224 = 58 blank lines, and at 26 us a line they last 1508 us.
    EXPECT_EQ(1508u, vblank);
    uint32_t inf = 0, mac = 0;
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, set_ois_mode, 1); }));
}

TEST_F(Ov8856Test, OtpTakesTheNewestGroupAndConvertsTheRatios)
{
    // The groups differ in year and seed, so rec[0] and rec[13] show which one was read.
    chip.burn_groups(good_group(16, 3), good_group(18, 7));
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(18, rec[0]);
    EXPECT_EQ(200, rec[3]);
    // 0x100000 / 551 = 1903, / 632 = 1659
    EXPECT_EQ((std::vector<uint8_t>{0x07, 0x6F, 0x04, 0x00, 0x06, 0x7B}), std::vector<uint8_t>(&rec[7], &rec[13]));
    EXPECT_EQ(7, rec[13]);
    // This byte is the checksum flag: 1 when the group's checksum matched, 0 when it did not. Init
    // loads the shading only with a good one.
    EXPECT_EQ(1, rec[5633]);
    // The sixteen fuse bytes, 0xA0 to 0xAF, fill 14664 to 14679. The byte after them is 0 and not
    // 0xEE, so the copy goes on past the last item.
    EXPECT_EQ(0xA0, rec[14664]);
    EXPECT_EQ(0xAF, rec[14679]);
    EXPECT_EQ(0, rec[14680]);
    // Each fuse byte is logged under the name of the read.
    EXPECT_EQ("D/CIS_OV8856", where_logged("ov8856_read_otp fuid[0]=0xa0\n"));
    // The read's steps log under the read, the copy's line under get_otp.
    EXPECT_EQ("ov8856_read_otp", logged_in("ov8856_read_otp fuid[0]=0xa0\n"));
    EXPECT_EQ("ov8856_read_otp", logged_in("read group 2 checksum reg "));
    EXPECT_EQ("ov8856_read_otp", logged_in("read reg_dpc "));
    EXPECT_EQ("ov8856_read_otp", logged_in("> year = 18, month = "));
    EXPECT_EQ("ov8856_get_otp", logged_in("otp year = 18"));
    EXPECT_EQ("D/CIS_OV8856", where_logged("ov8856_read_otp fuid[15]=0xaf\n"));
    EXPECT_EQ(0, rec[5]);
    // The read leaves the sensor in standby with defect correction back on.
    EXPECT_FALSE(chip.streaming());
    EXPECT_EQ(0x08, chip.reg(0x5001) & 0x08);
    EXPECT_EQ(0x00, chip.reg(0x7010));

    // Later reads copy the image.
    chip.log.clear();
    std::vector<uint8_t> again = get_otp(&ret);
    EXPECT_EQ(0, ret);
    EXPECT_EQ(rec, again);
    EXPECT_TRUE(chip.log.empty());
    // The white balance item is six bytes long. The two 0x55 behind it must survive, or the driver
    // wrote past the item.
    uint8_t awb[8] = {0, 0, 0, 0, 0, 0, 0x55, 0x55};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, awb); }));
    EXPECT_EQ(0x07, awb[0]);
    EXPECT_EQ(0x55, awb[6]);
    uint8_t lsc = 0x55;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_LSC, &lsc); }));
    // Asking for the shading succeeds but fills nothing in: it is loaded into the sensor by the
    // init, not handed to the caller.
    EXPECT_EQ(0x55, lsc);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AF, &lsc); }));
    EXPECT_EQ("E/CIS_OV8856", where_logged("invalid arguments, type = 1\n"));
    EXPECT_EQ("I/CIS_OV8856", where_logged("enter ov8856_get_awb_otp!\n"));
    EXPECT_EQ("I/CIS_OV8856", where_logged("otp year = "));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, nullptr); }));
}

// A ratio of 16 or less asks for a gain past the record's 16 bits: the
// field's top is stored, not the quotient's low bits (16 gives 0xFF 0xFF,
// not 0x00 0x00; 17 gives 0xF0 0xF0).
TEST_F(Ov8856Test, SmallRatiosHoldTheGainAtTheFieldsTop)
{
    sim_ov8856_group g = good_group(17);
    // R/G is 16 and B/G is 17. 0x100000 / 16 is 65,536, one more than 16 bits hold, while 0x100000
    // / 17 is 61,680 = 0xF0F0 and still fits.
    g.awb[0] = 0x00, g.awb[1] = 0x10;
    g.awb[2] = 0x00, g.awb[3] = 0x11;
    chip.burn_groups(g, {});
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0x04, 0x00, 0xF0, 0xF0}), std::vector<uint8_t>(&rec[7], &rec[13]));
}

// `g1` is burned as the first group with the second left empty, and `text` is a piece of the line
// the read must log.
struct BadOtp {
    const char *name;
    sim_ov8856_group g1;
    const char *text;
};

TEST_F(Ov8856Test, BadGroupsFailTheReadLeaveTheImageAndAreReadAgain)
{
    sim_ov8856_group wrong_supplier = good_group(17), zero_ratio = good_group(17), zero_gbgr = good_group(17);
    wrong_supplier.module[4] = 0x22;
    zero_ratio.awb[0] = 0x00, zero_ratio.awb[1] = 0x00;
    zero_gbgr.awb[4] = 0, zero_gbgr.awb[5] = 0;
    const BadOtp cases[] = {
        {"nothing burned", {}, "this ov8856 module burn otp bad."},
        {"supplier 2", wrong_supplier, "quorel module or supply id mismatch module id 200 supplu id 2"},
        {"R/G ratio 0", zero_ratio, "invalid otp awb data: 0x0,0x0,0x2,0x78,0x4,0x0"},
        {"Gb/Gr zero", zero_gbgr, "invalid otp awb data"},
    };
    acquire();
    for (const BadOtp &c : cases) {
        SCOPED_TRACE(c.name);
        chip.burn_groups(c.g1, {});
        clear_log();
        unsigned loads = chip.otp_loads;
        int ret = 0;
        std::vector<uint8_t> rec = get_otp(&ret);
        EXPECT_EQ(-22, ret);
        EXPECT_EQ(0xEE, rec[0]);
        // One more load in every round shows that a failed read is not cached. A case that
        // succeeded would fill the image, and the cases after it would no longer reach the sensor.
        EXPECT_EQ(loads + 1, chip.otp_loads);
        std::string log = log_text();
        EXPECT_NE(std::string::npos, log.find(c.text)) << log;
        EXPECT_NE(std::string::npos, log.find("ov8856_read_otp failed"));
        EXPECT_EQ("ov8856_read_otp", logged_in(c.text));
        EXPECT_EQ("ov8856_get_otp", logged_in("ov8856_read_otp failed"));
        // The failed read ends where it failed: streaming, defect
        // correction off.
        EXPECT_TRUE(chip.streaming());
        EXPECT_EQ(0x00, chip.reg(0x5001) & 0x08);
    }
    // After nothing but failed reads the white balance request still answers 0, and zeros replace
    // the ones put in here.
    uint8_t awb[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, awb); }));
    EXPECT_EQ((std::vector<uint8_t>(6, 0)), std::vector<uint8_t>(awb, awb + 6));
}

TEST_F(Ov8856Test, AChecksumMismatchStillReadsButKeepsTheShadingOut)
{
    sim_ov8856_group g = good_group(17);
    g.bad_checksum = true;
    chip.burn_groups(g, {});
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(0, rec[5633]);
    chip.written.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // The init list and the row alone: the 241 shading writes, 0x5000 and the 240 table bytes, are
    // left out.
    EXPECT_EQ(187u + 54u, chip.written.size());
}

TEST_F(Ov8856Test, SetOtpServesTheReceivedRecordWithoutTheBus)
{
    acquire();
    std::vector<uint8_t> mine(CIS_OTP_SIZE);
    // 13 is odd, so the pattern passes through all 256 byte values before it repeats, and a
    // shifted or shortened copy would not compare equal.
    for (size_t i = 0; i < mine.size(); i++)
        mine[i] = uint8_t(i * 13);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, mine.data()); }));
    chip.log.clear();
    int ret = -1;
    // Nothing was burned in this test, so the record can only be the one given to set_otp, and the
    // empty log confirms that the sensor was not asked.
    EXPECT_EQ(mine, get_otp(&ret));
    EXPECT_EQ(0, ret);
    EXPECT_TRUE(chip.log.empty());
}

}  // namespace
