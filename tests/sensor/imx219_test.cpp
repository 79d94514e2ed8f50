// imx219 driver against the imx219 model: probe at both positions, init list
// once with the OTP lens-shading load, exposure with the raised frame
// length, the gain codes and the refused gains, format rules, test pattern,
// and the OTP group read, its checks and the calibration record.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/imx219_kov.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx219/imx219.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/imx219.h"
#include "sim/i2c/sensor/profiles.h"
#include "support/golden.h"

namespace {

// The two groups differ in each value, so a test can tell from the record which one was read. The
// ratios turn into gains as 0x100000 / ratio: 1024 in group 1 gives 0x0400, which is 1x, while 512
// and 0x0300 in group 2 give 0x0800 and 0x0555. Callers alter the returned copy before burning it
// to build the refused cases.
sim_imx219_otp good_otp()
{
    sim_imx219_otp o;
    o.group1 = true;
    o.g1.module = {15, 3, 9, 0xC8, 0x10};
    o.g1.rg = 1024;
    o.g1.bg = 1024;
    o.g1.lsc_seed = 0x40;
    o.group2 = true;
    o.g2.module = {16, 7, 21, 0xD6, 0x35};
    o.g2.rg = 512;
    o.g2.bg = 0x0300;
    o.g2.lsc_seed = 0x10;
    return o;
}

// Each test starts with a sensor on bus 1 but with the device closed. A test calls acquire() once
// it has set up the model as it needs it, and driver operations then go through call(), which
// hands back their return value.
class Imx219Test : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX219_ADDR, &chip));
    }
    // The put has to run while the base fixture is still up, so it comes before
    // SensorBoot::TearDown(). It depends on acquired because the tests that never open position A
    // have nothing to give back.
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(cis); });
        SensorBoot::TearDown();
    }
    // A failing ASSERT leaves only this helper, not the test that called it. The flag is set after
    // the check, so a failed open is not followed by a put in TearDown().
    void acquire()
    {
        int got = -1;
        task([&] { got = cis_dev_get(cis); });
        ASSERT_EQ(0, got);
        acquired = true;
    }
    // The driver's return value comes back through ret and not through an assertion, because
    // several tests expect the read to fail and still go on.
    std::vector<uint8_t> get_otp(int *ret)
    {
        // The 0xEE fill makes bytes that the driver leaves unwritten stand out from real zeros,
        // such as the zero expected just behind the lens-shading bytes.
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        *ret = call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
        return rec;
    }

    // The bus is given the address of this object, so it has to live as long as the fixture. As a
    // member it is destroyed only after TearDown() has finished.
    sim_imx219 chip;
    cis_dev_t *cis = &imx219_cis_dev_a;
    bool acquired = false;
};

TEST_F(Imx219Test, ProbeFindsTheModuleAtBothPositions)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(1); }, 120000);
    ASSERT_EQ(&imx219_cis_dev_a, found);
    EXPECT_STREQ("IMX219_LITEON", found->name);

    // Position C reaches its sensor on bus 0 through the override and binds
    // receiver C.
    sim_i2c_detach(1, SIM_IMX219_ADDR);
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX219_ADDR, &chip));
    // The tablet's imx219 objects stand before this driver's on bus 0 and
    // answer the same chip id: a board that fits this module has none.
    task([&] {
        imx219_kov_module_exit();
        found = cis_dev_try(0);
    }, 120000);
    ASSERT_EQ(&imx219_cis_dev_c, found);
    int got = -1;
    task([&] { got = cis_dev_get(&imx219_cis_dev_c); });
    ASSERT_EQ(0, got);
    // The receiver is compared between get and put, while position C is open, because this is the
    // binding that the open has to make.
    EXPECT_EQ(csi2if_query(ISP_CSI2IF_C), imx219_cis_dev_c.csi2if);
    task([&] { cis_dev_put(&imx219_cis_dev_c); });
}

// Two failures are told apart. A sensor that answers with a foreign id is read five times and its
// id is still handed to the caller; a sensor that does not answer ends the attempt with the logged
// read error. Both return 1.
TEST_F(Imx219Test, ChipIdRetriesFiveTimesAndStopsAtANack)
{
    sim_imx219 other(0x0218);
    sim_i2c_detach(1, SIM_IMX219_ADDR);
    ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX219_ADDR, &other));
    // The open succeeds although the sensor reports 0x0218, so opening does not depend on the chip
    // id. That is what lets get_chip_id be called here at all.
    acquire();
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(0x0218u, id);
    size_t reads = 0;
    // rfind with position 0 is a prefix test: it counts the log lines that begin with a read of
    // register 0x0000, one for each try.
    for (const auto &l : other.log)
        reads += l.rfind("R 0x0000", 0) == 0;
    EXPECT_EQ(5u, reads);
    EXPECT_NE(std::string::npos, log_text().find("imx219_get_chip_id try 5 times ,but failed"));

    sim_i2c_detach(1, SIM_IMX219_ADDR);
    other.log.clear();
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_NE(std::string::npos,
              log_text().find("'(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, IMX219_CHIP_ID_HIGH, &val_0)' failed"));
    // The device is still open and TearDown() will put it, so the fixture's own model goes back on
    // the bus. The local one was detached above and must not stay attached past the end of this
    // scope.
    ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX219_ADDR, &chip));
}

TEST_F(Imx219Test, FirstInitWritesInitListAndLensShadingThenOnlyTheModeList)
{
    chip.burn(good_otp());
    acquire();
    int ret = -1;
    // The lens shading comes from the image that get_otp caches, so this read has to precede the
    // first init. Without a valid image the init would write 110 entries instead of 119.
    get_otp(&ret);
    ASSERT_EQ(0, ret);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1632, 1224, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // 55 init entries, four 70-byte lens-shading blocks, five enables, 55
    // entries of the 1632 x 1224 list.
    ASSERT_EQ(55u + 4u + 5u + 55u, chip.log.size());
    EXPECT_EQ("W 0x30eb 05", chip.log[0]);
    EXPECT_EQ("W 0x0160 05", chip.log[10]);   // init list frame length 1326
    EXPECT_EQ("W 0x0172 03", chip.log[28]);
    EXPECT_EQ(0u, chip.log[55].rfind("W 0xd200 10 11 12", 0));
    // Blocks start 72 addresses apart but carry 70 bytes, so the data runs on without the gap: the
    // second block begins with 0x10 + 70 = 0x56. The fourth starts at 0xd200 + 3 * 72 = 0xd2d8.
    EXPECT_EQ(0u, chip.log[56].rfind("W 0xd248 56 57", 0));
    EXPECT_EQ(0u, chip.log[58].rfind("W 0xd2d8 ", 0));
    EXPECT_TRUE(lines_match({"W 0x0190 01", "W 0x0192 00", "W 0x0191 00", "W 0x0193 00", "W 0x01a4 03"},
                            std::vector<std::string>(chip.log.begin() + 59, chip.log.begin() + 64)));
    // The mode list writes the frame length at the same offset, 10, as the init list does. Coming
    // later it wins, which is why the model ends at 2052 (0x0804) and not at 1326.
    EXPECT_EQ("W 0x0160 08", chip.log[64 + 10]);
    EXPECT_EQ("W 0x4529 01", chip.log.back());
    EXPECT_EQ(2052u, chip.frame_length());
    EXPECT_EQ(3448u, chip.line_length());
    EXPECT_EQ(2052u, static_cast<cis_priv_t *>(cis->priv)->vts);

    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(55u, chip.log.size());
    EXPECT_EQ("W 0x30eb 05", chip.log[0]);
}

// A line of this mode lasts about 16.083 us and the line count is rounded down: 33,000 us gives
// 2051 lines and 1,000 us gives 62. The frame length must be at least the exposure plus 4 lines,
// so 2051 lines need 2055 (0x0807), more than the mode's 2052.
TEST_F(Imx219Test, ExposureRaisesTheFrameLengthAndClampsTheLines)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    struct Case { uint32_t usecs; std::vector<std::string> writes; uint32_t expo_lines; };
    // The rows run in order and build on each other. In the last one the frame length stops at
    // 0xffff and the register at 0xffff - 4 = 0xfffb, yet get_expo_lines still reports the
    // unclamped 124352 lines.
    const Case cases[] = {
        {33000, {"W 0x0160 08 07", "W 0x015a 08 03"}, 2051},
        {1000, {"W 0x015a 00 3e"}, 62},                          // the raised frame length stays
        {2000000, {"W 0x0160 ff ff", "W 0x015a ff fb"}, 124352},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, c.usecs); })) << c.usecs;
        EXPECT_EQ(c.writes, chip.log) << c.usecs;
        uint32_t lines = 0;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
        EXPECT_EQ(c.expo_lines, lines);
    }
    // set_expo_iso: the same exposure rule, then three gain registers.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 33000u, 4096u, 1u); }));
    // There is no frame length write here: the loop left it at 0xffff, far above the 2055 lines
    // needed, and an exposure only ever raises it in these cases. Gain 4096 gives the codes 232
    // (0xe8), 1 and 0x80.
    EXPECT_EQ((std::vector<std::string>{"W 0x015a 08 03", "W 0x0157 e8", "W 0x0158 01", "W 0x0159 80"}), chip.log);
    EXPECT_EQ(2051u, chip.exposure_lines());

    // The frame interval brings the frame length down again.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33003u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0160 08 03"}), chip.log);
    uint32_t vts = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &vts); }));
    // get_vts answers 2052, the frame length of the mode, although 0x0803 = 2051 was just written.
    // The written value is the one kept in the private data, as the check after the refused write
    // shows.
    EXPECT_EQ(2052u, vts);
    // The refused frame length is not taken as written: after a refused
    // write the same exposure writes it again.
    chip.nack_regs = {0x0161};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo, 40000u); }));
    chip.nack_regs.clear();
    EXPECT_EQ(2051u, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 40000u); }));
    ASSERT_EQ(2u, chip.log.size());
    EXPECT_EQ(0u, chip.log[0].rfind("W 0x0160", 0)) << chip.log[0];
    EXPECT_EQ(0u, chip.log[1].rfind("W 0x015a", 0)) << chip.log[1];
}

// A gain of 256 is 1x. Up to 2728 the rows fit an analogue code of 256 - 65536 / gain with digital
// gain 1: 512 gives 256 - 128 = 128. From 2729 the analogue code stays at 232 and the rest is
// digital in 1/256 steps: 4096 is 1.5 times 2729, hence 1 and 0x80.
TEST(Imx219Gain, CodesTable)
{
    struct Case { uint32_t gain; uint8_t again, dh, dl; };
    // 2728 and 2729 sit on either side of the change from analogue to digital gain. The last two
    // rows share one result, which shows that the digital gain stops at 0x0FD9 instead of growing
    // out of its range.
    const Case cases[] = {
        {256, 0, 1, 0},        {512, 128, 1, 0},     {1024, 192, 1, 0},     {2048, 224, 1, 0},
        {2728, 231, 1, 0},     {2729, 232, 1, 0},    {4096, 232, 1, 0x80},  {8192, 232, 3, 0},
        {43254, 232, 0x0F, 0xD9}, {60000, 232, 0x0F, 0xD9},
    };
    for (const Case &c : cases) {
        imx219_gain_codes g = imx219_gain_to_codes(c.gain);
        EXPECT_EQ(c.again, g.again) << c.gain;
        EXPECT_EQ(c.dh, g.dgain_h) << c.gain;
        EXPECT_EQ(c.dl, g.dgain_l) << c.gain;
    }
}

// A gain below 1x writes no gain register and answers 0 (0 answers -1); the
// exposure of the same call still goes out and the call logs its line.
TEST_F(Imx219Test, GainsBelowOneTimesAreRefusedButTheExposureIsWritten)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    struct Case { uint32_t gain; int ret; uint32_t usecs; std::vector<std::string> writes; };
    // 33,000 us in row 0: 2051 lines in the frame of 2052 + 4 (first call),
    // then 1,000 us: 62 lines.
    const Case cases[] = {{0, -1, 33000, {"W 0x0160 08 07", "W 0x015a 08 03"}},
                          {1, 0, 1000, {"W 0x015a 00 3e"}},
                          {255, 0, 33000, {"W 0x015a 08 03"}}};
    for (const Case &c : cases) {
        chip.log.clear();
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(cis, set_gain, c.gain); })) << c.gain;
        EXPECT_TRUE(chip.log.empty()) << c.gain;
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(cis, set_expo_iso, c.usecs, c.gain, 0u); })) << c.gain;
        EXPECT_EQ(c.writes, chip.log) << c.gain;
    }
    EXPECT_NE(std::string::npos, log_text().find("ISP set gain error, equal 0"));
    EXPECT_NE(std::string::npos, log_text().find("'gain' failed\n"));
    EXPECT_NE(std::string::npos, log_text().find("idx=0, usecs = 1000, gain=1, lines=62,"));
    EXPECT_NE(std::string::npos, log_text().find("idx=0, usecs = 33000, gain=255, lines=2051,"));
    // After the refusals the lowest accepted gain still writes its three registers: 256 gives
    // analogue code 0 and digital gain 1.0.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, 256u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0157 00", "W 0x0158 01", "W 0x0159 00"}), chip.log);
}

// The index is the row that the driver selected in its format table. set_fmt looks for a row large
// enough for the size asked, while select_fmt is also given a smallest size that the row has to
// respect.
TEST_F(Imx219Test, FormatRules)
{
    acquire();
    struct Case { bool range; uint32_t max_w, max_h, min_w, min_h, mode, idx; };
    const Case cases[] = {
        {false, 640, 480, 0, 0, 4, 3},             // mirror row whatever the size
        {false, 1920, 1080, 0, 0, 0, 1},           // 16:9 takes the first row large enough
        {false, 1600, 1200, 0, 0, 0, 0},
        {true, 2240, 1680, 1920, 1080, 0, 4},
    };
    for (const Case &c : cases) {
        int ret = call([&] {
            return c.range ? cis_dev_call(cis, select_fmt, 8, c.max_w, c.max_h, c.min_w, c.min_h, c.mode)
                           : cis_dev_call(cis, set_fmt, 8, c.max_w, c.max_h, c.mode);
        });
        EXPECT_EQ(0, ret);
        EXPECT_EQ(c.idx, cis_priv(cis)->idx) << c.max_w << "x" << c.max_h;
    }
    uint32_t bits = 0, w = 0, h = 0, mode = 0, line = 0;
    // These answers belong to row 4, which the last case of the loop left selected: 1920 pixels
    // wide with a line time reported as 22 us. Adding a case behind it changes what is expected
    // here.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(8u, bits);
    EXPECT_EQ(1920u, w);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &line); }));
    EXPECT_EQ(22u, line);
    // The refusals are distinct: 1 means that no row is large enough, CIS_EINVAL that the bit
    // depth is not supported, and CIS_ENOSYS that the driver has no such operation.
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_fmt, 10, 4000, 3000, 0); }));
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, set_fmt, 12, 640, 480, 0); }));
    EXPECT_EQ(CIS_ENOSYS, call([&] { return cis_dev_call(cis, set_vcm_code, 100u); }));
}

// The writes depend on both the argument and the format. In the mirror row 1 writes just the
// pattern register, while 2 adds 0x0600 and a window of zeros. In the 1632 x 1224 row 1 also
// writes a window, of 0x0640 = 1600 by 0x04b0 = 1200.
TEST_F(Imx219Test, ColourBar)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 640, 480, 4); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, color_bar_on_off, 1u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0601 02"}), chip.log);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, color_bar_on_off, 2u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0601 02", "W 0x0600 00", "W 0x0620 00", "W 0x0621 00", "W 0x0622 00",
                                        "W 0x0623 00", "W 0x0624 00", "W 0x0625 00", "W 0x0626 00", "W 0x0627 00"}),
              chip.log);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1632, 1224, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, color_bar_on_off, 1u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0601 02", "W 0x0620 00", "W 0x0621 00", "W 0x0622 00", "W 0x0623 00",
                                        "W 0x0624 06", "W 0x0625 40", "W 0x0626 04", "W 0x0627 b0"}),
              chip.log);
}

TEST_F(Imx219Test, OtpPrefersGroupTwoAndFillsTheRecord)
{
    chip.burn(good_otp());
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ((std::vector<uint8_t>{16, 7, 21, 0xD6, 0x35}), std::vector<uint8_t>(rec.begin(), rec.begin() + 5));
    // R 0x100000 / 512, G 1x, B 0x100000 / 0x300.
    EXPECT_EQ((std::vector<uint8_t>{0x08, 0x00, 0x04, 0x00, 0x05, 0x55}),
              std::vector<uint8_t>(rec.begin() + 7, rec.begin() + 13));
    EXPECT_EQ(0x10, rec[13]);
    // The shading data takes 280 bytes, from 13 to 292, and counts up from the seed, wrapping at
    // 256: the last byte is 0x10 + 279 = 295, stored as 0x27. Byte 293 is already outside.
    EXPECT_EQ(uint8_t(0x10 + 279), rec[292]);
    EXPECT_EQ(0, rec[293]);
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(0, rec[5634]);
    EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14670));
    // Group 1 was never read: page 0 never selected.
    for (const auto &l : chip.log)
        EXPECT_NE("W 0x3202 00", l);

    // The second read is answered from the cached image: the record is the same and the sensor
    // sees no traffic at all.
    chip.log.clear();
    std::vector<uint8_t> again = get_otp(&ret);
    EXPECT_EQ(0, ret);
    EXPECT_EQ(rec, again);
    EXPECT_TRUE(chip.log.empty());

    uint8_t awb[8] = {0};
    // The fill shows how much the driver writes. The white balance query stores six bytes, the
    // three gains, and leaves the seventh alone. The lens-shading query returns 0 without touching
    // the start of the buffer.
    std::memset(awb, 0x5A, sizeof awb);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, awb); }));
    EXPECT_EQ(0x08, awb[0]);
    EXPECT_EQ(0x55, awb[5]);
    EXPECT_EQ(0x5A, awb[6]);
    std::memset(awb, 0x5A, sizeof awb);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_LSC, awb); }));
    EXPECT_EQ(0x5A, awb[0]);
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AF, awb); }));

    // A record from the application processor replaces the image.
    std::vector<uint8_t> from_ap(CIS_OTP_SIZE, 0);
    from_ap[0] = 20;
    from_ap[5633] = 1;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, from_ap.data()); }));
    EXPECT_EQ(from_ap, get_otp(&ret));
    EXPECT_TRUE(chip.log.empty());
}

// A fuse id byte that fails to read fails the OTP read: the image would be
// cached for the run with a fuse id of zeros. The next get_otp reads again.
TEST_F(Imx219Test, AFuseIdThatFailsToReadFailsTheOtpRead)
{
    chip.burn(good_otp());
    acquire();
    // One register is refused at a time. The second pass also proves that the first failure was
    // not cached, since a cached image would be returned without reading the sensor.
    for (uint16_t reg : {0x0004, 0x000E}) {
        chip.nack_read_regs = {reg};
        int ret = 0;
        (void)get_otp(&ret);
        EXPECT_EQ(CIS_EINVAL, ret) << std::hex << reg;
        EXPECT_NE(std::string::npos, log_text().find("imx219_read_otp failed\n\n")) << std::hex << reg;
    }
    chip.nack_read_regs.clear();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14670));
}

TEST_F(Imx219Test, OtpGroupOneAndTheRefusedGroups)
{
    struct Case {
        const char *what;
        void (*edit)(sim_imx219_otp &);
        int ret;
        const char *line;
        uint8_t flag;   // image byte 5633: set at the checksum match, before the checks
    };
    // Apart from the first two rows, group 1 stays intact, so the refusals also show that a
    // rejected group 2 does not fall back to group 1. Vendor byte 0x25 differs from the accepted
    // 0x35 only in its upper digit, so that digit is what is judged.
    const Case cases[] = {
        {"group 1 only", [](sim_imx219_otp &o) { o.group2 = false; }, 0, "imx219_read_otp group 1 check_sum", 1},
        {"nothing burned", [](sim_imx219_otp &o) { o.group1 = o.group2 = false; }, CIS_EINVAL,
         "this module flash otp error", 0},
        {"check byte wrong", [](sim_imx219_otp &o) { o.g2.bad_check = true; }, CIS_EINVAL, "OTP checksum cal error",
         0},
        {"vendor 2", [](sim_imx219_otp &o) { o.g2.module[4] = 0x25; }, CIS_EINVAL, "invalid otp vendor id: 0x25", 1},
        {"module code", [](sim_imx219_otp &o) { o.g2.module[3] = 0x01; }, CIS_EINVAL, "invalid otp module id: 0x1",
         1},
        {"R/G 0", [](sim_imx219_otp &o) { o.g2.rg = 0; }, CIS_EINVAL, "awb_r equal 0", 1},
        // 0x100000 / 16 and / 15 pass the gains' 16 bits: their top, not
        // their low bits (0 and 0x1111)
        {"R/G 16, B/G 15", [](sim_imx219_otp &o) { o.g2.rg = 16, o.g2.bg = 15; }, 0,
         "gain_rg = 65535, gain_bg = 65535,", 1},
        {"B/G 0", [](sim_imx219_otp &o) { o.g2.bg = 0; }, CIS_EINVAL, "awb_b equal 0", 1},
    };
    acquire();
    for (const Case &c : cases) {
        sim_imx219_otp o = good_otp();
        c.edit(o);
        chip.burn(o);
        // Clearing the flag forces a fresh read. After a row that passed, the driver would
        // otherwise answer from its cache and never look at the newly burned data.
        imx219_otp_valid = 0;
        clear_log();
        int ret = -1;
        std::vector<uint8_t> rec = get_otp(&ret);
        EXPECT_EQ(c.ret, ret) << c.what;
        EXPECT_NE(std::string::npos, log_text().find(c.line)) << c.what;
        EXPECT_EQ(c.ret == 0 ? 1 : 0, imx219_otp_valid) << c.what;
        // The flag is checked in the driver's own image, because it can be 1 while the read as a
        // whole is refused. It says that the checksum matched, whereas imx219_otp_valid says that
        // the image may be used.
        EXPECT_EQ(c.flag, imx219_otp_infor[CIS_OTP_CHECK_OFFSET]) << c.what;
        if (c.ret == 0 && !o.group2) {
            EXPECT_EQ(0xC8, rec[3]) << c.what;
            EXPECT_EQ(0x40, rec[13]) << c.what;
        } else if (c.ret == 0) {
            // Both gains are held at 0xFFFF, since 0x100000 / 16 is 65536, one more than 16 bits
            // can hold. Green stays at 1x, 0x0400.
            EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0x04, 0x00, 0xFF, 0xFF}),
                      std::vector<uint8_t>(rec.begin() + 7, rec.begin() + 13))
                << c.what;
        }
    }
}

// A group refused after its checksum matched (here the vendor code) keeps
// the checksum flag but leaves no lens shading to load: the first init
// writes none and keeps shading off.
TEST_F(Imx219Test, ARefusedGroupLoadsNoLensShading)
{
    sim_imx219_otp o = good_otp();
    o.g2.module[4] = 0x25;
    chip.burn(o);
    acquire();
    int ret = 0;
    get_otp(&ret);
    ASSERT_EQ(CIS_EINVAL, ret);
    chip.log.clear();
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // The logged checksum is 1, so that flag alone would have let the shading through; it is the
    // missing valid image that keeps it out. The prefix checked below covers all four shading
    // blocks, 0xd200 to 0xd2d8.
    EXPECT_NE(std::string::npos, log_text().find("imx219_init_i2c_regs checksum 1\n"));
    for (const std::string &l : chip.log)
        EXPECT_NE(0u, l.rfind("W 0xd2", 0)) << l;
    EXPECT_EQ(0u, chip.reg(0x0190));
    EXPECT_EQ(55u + 55u, chip.log.size());
}

TEST_F(Imx219Test, OtpControllerThatNeverGetsReadyFailsThePageRead)
{
    chip.burn(good_otp());
    chip.ready_stuck = true;
    acquire();
    int ret = 0;
    get_otp(&ret);
    EXPECT_EQ(CIS_EINVAL, ret);
    EXPECT_NE(std::string::npos, log_text().find("imx219_read_otp_page error timeout"));
    EXPECT_EQ(0, imx219_otp_valid);
    // Without a valid image the first init loads no lens shading.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(55u + 55u, chip.log.size());
}

// The board profile end to end: probe, OTP, first init with the lens
// shading, streaming and ten frames of exposure and gain at the mode's
// frame period.
TEST_F(Imx219Test, ProfileComesUpAndStreamsAtItsModePeriod)
{
    // The fixture's model has to give up its address first, because the profile brings its own
    // sensor for bus 1.
    sim_i2c_detach(1, SIM_IMX219_ADDR);
    ASSERT_TRUE(sim_sensor_profile_fit("imx219"));
    sim_i2c_sensor *board = nullptr;
    // The profile owns its sensors, so the test looks up the one on bus 1 to read its log and
    // state. The fixture's chip sees none of this traffic.
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.bus == 1 && f.sensor != nullptr)
            board = f.sensor;
    ASSERT_NE(nullptr, board);
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(1); }, 120000);
    ASSERT_EQ(&imx219_cis_dev_a, found);
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(1, rec[5633]);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1600, 1200, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    board->log.clear();
    for (uint32_t frame = 0; frame < 10; frame++)
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000 + 1000 * (frame / 5), 512u, 1u); }));
    std::vector<std::string> golden;
    for (int i = 0; i < 10; i++)
        golden.insert(golden.end(), {i < 5 ? "W 0x015a 02 6d" : "W 0x015a 02 ab", "W 0x0157 80", "W 0x0158 01",
                                     "W 0x0159 00"});
    EXPECT_EQ(golden, board->log);
    EXPECT_TRUE(board->streaming());
    // 2052 lines of about 16.083 us make 33.003 ms; the tolerance of 1000 ns absorbs rounding in
    // the model.
    EXPECT_NEAR(33003000.0, double(board->frame_period_ns()), 1000.0);

    // Position C's kit is found on bus 0.
    task([&] { cis_dev_put(cis); });
    // Position A was put by hand before the kit changed, so TearDown() must not put it a second
    // time.
    acquired = false;
    ASSERT_TRUE(sim_sensor_profile_fit("imx219-c"));
    task([&] {
        imx219_kov_module_exit();
        found = cis_dev_try(0);
    }, 120000);
    EXPECT_EQ(&imx219_cis_dev_c, found);
    ASSERT_TRUE(sim_sensor_profile_fit("none"));
}

}  // namespace

// Lines of the template and of the driver's own helpers name the driver's
// operation they serve.
TEST_F(Imx219Test, SharedStepsLogUnderTheDriversOperation)
{
    chip.burn(good_otp());
    chip.ready_stuck = true;
    acquire();
    int ret = 0;
    clear_log();
    get_otp(&ret);
    EXPECT_EQ(CIS_EINVAL, ret);
    // logged_in gives the function name that a line was logged under. One failing read yields two
    // names here, as get_otp reports the failure and the page helper logs as imx219_read_otp, the
    // operation it works for.
    EXPECT_EQ("imx219_get_otp", logged_in("imx219_read_otp failed\n\n"));
    EXPECT_EQ("imx219_read_otp", logged_in("imx219_read_otp_page read_status 0x0 timeout 4\n"));
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 640, 480, 0); }));
    EXPECT_EQ("imx219_set_fmt", logged_in("fmt w=640, h=480, mode=0, ratio=1\n"));
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, set_fmt, 12, 640, 480, 0); }));
    EXPECT_EQ("imx219_set_fmt", logged_in("invalid arguments\n"));
    clear_log();
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, select_fmt, 10, 8000, 6000, 7000, 5000, 0); }));
    EXPECT_EQ("imx219_select_fmt", logged_in("'i == array_count(imx219_info)' failed\n"));
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // The OTP read failed above, so the checksum flag is 0. Row 0 is the one picked for 640 x 480,
    // and the two refused formats since then have not changed it.
    EXPECT_EQ("imx219_init_i2c_regs", logged_in("imx219_init_i2c_regs checksum 0\n"));
    EXPECT_EQ("imx219_init_i2c_regs", logged_in("imx219_init_i2c_regs idx 0\n"));
    clear_log();
    EXPECT_EQ(-1, call([&] { return cis_dev_call(cis, set_gain, 0u); }));
    EXPECT_EQ("imx219_set_gain", logged_in("ISP set gain error, equal 0 \n"));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 1000u, 100u, 0u); }));
    EXPECT_EQ("imx219_set_expo_gain", logged_in("'gain' failed\n"));
    clear_log();
    uint8_t awb[6] = {};
    // The white balance query returns 0 even though no valid image was read, so its return value
    // does not tell whether the gains are real.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, awb); }));
    EXPECT_EQ("imx219_get_awb_otp", logged_in("enter imx219_get_awb_otp!\n"));
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_alpha, nullptr); }));
    EXPECT_EQ("imx219_get_alpha", logged_in("invalid arguments\n"));
    // The open of the position with the receiver override.
    clear_log();
    sim_i2c_detach(1, SIM_IMX219_ADDR);
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX219_ADDR, &chip));
    int got = -1;
    // Position C is opened while position A is still held, which shows that the two can be open
    // together; A is put in TearDown().
    task([&] { got = cis_dev_get(&imx219_cis_dev_c); });
    ASSERT_EQ(0, got);
    task([&] { cis_dev_put(&imx219_cis_dev_c); });
    EXPECT_EQ("imx219_open", logged_in("override csi2 inferface:CSI2-C\n"));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}
