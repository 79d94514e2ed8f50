// OV8858 driver against its model: probe, the actuator bound at open and
// parked at release, the complete 1080p setting, the reserved-row fallback,
// exposure and frame-length limits, the OTP items and the image.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os.h"

#include "sensor/ov/ov_fixture.h"
#include "sensor/ov8858/ov8858.h"
#include "sim/i2c/sensor/ov8858.h"
#include "support/golden.h"

namespace {

class Ov8858Test : public OvBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        fit(0, SIM_OV8858_ADDR, &chip, &ov8858_cis_dev_foxconn);
        fake_lenses_register();
    }
    std::vector<uint8_t> get_otp(int *ret)
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        *ret = call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
        return rec;
    }
    sim_ov8858 chip;
};

TEST_F(Ov8858Test, ProbeTriesThreeTimes)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(ISP_I2C_1); });
    ASSERT_EQ(&ov8858_cis_dev_foxconn, found);

    chip.set_reg(0x300B, 0x59);
    acquire();
    chip.log.clear();
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(9u, lines_in(chip.log, 0x300A, 0x300C).size());
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("ov8858_get_chip_id try 5 times ,but failed"));
    EXPECT_NE(std::string::npos, log.find("'0x8858 != *chip_id' failed"));
}

TEST_F(Ov8858Test, OpenBindsTheActuatorAndReleaseParksItAtHalfTheInfinityCode)
{
    chip.burn_good(0, 356, 801);
    g_lenses = {FakeLens{.name = "DW9714_OV8858", .list = 0}};
    acquire();
    EXPECT_EQ(1, g_lenses[0].gets);
    EXPECT_EQ("OV8858_FOXCONN", g_lenses[0].sensor);
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(300u, inf);
    EXPECT_EQ(801u, mac);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_vcm_code, 512); }));
    uint32_t real = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_real_code, &real); }));
    EXPECT_EQ(512u, real);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, vcm_aging_enable, 1, &inf, &mac); }));
    ASSERT_EQ(1u, g_lenses[0].aging.size());
    EXPECT_EQ(300u, g_lenses[0].aging[0].first);
    task([&] { cis_dev_put(cis); });
    acquired = false;
    EXPECT_EQ((std::vector<uint32_t>{512, 150}), g_lenses[0].codes);
    EXPECT_EQ(1, g_lenses[0].puts);
    EXPECT_EQ(nullptr, cis->vcm);
    EXPECT_EQ(nullptr, cis->csi2if);
}

// With the heap exhausted get_vcm_code hands get_otp no record: get_otp
// refuses it and its -22 is logged under get_vcm_code and answered.
TEST_F(Ov8858Test, AnEmptyHeapFailsGetVcmCodeThroughGetOtp)
{
    chip.burn_good(0, 356, 801);
    acquire();
    uint32_t inf = 7, mac = 7;
    clear_log();
    int ret = 0;
    task([&] {
        std::vector<void *> held;
        for (void *p = os_malloc(CIS_OTP_SIZE); p != nullptr; p = os_malloc(CIS_OTP_SIZE))
            held.push_back(p);
        ret = cis_dev_call(cis, get_vcm_code, &inf, &mac);
        for (void *p : held)
            (void)os_free(p);
    });
    EXPECT_EQ(-22, ret);
    EXPECT_TRUE(logged("invalid arguments"));
    EXPECT_EQ("ov8858_get_vcm_code", logged_in("'ov8858_get_otp(cis, otp)' failed"));
    EXPECT_FALSE(logged("malloc memory for otp error"));
    EXPECT_EQ(7u, inf);
}

// A lens that will not park: the release logs the parking line once and
// answers the park's error at once, actuator and receiver still bound; once
// the lens parks again a release hands them back and the next open takes
// them again.
TEST_F(Ov8858Test, AFailedParkIsLoggedOnceAndEndsTheRelease)
{
    chip.burn_good(0, 356, 801);
    g_lenses = {FakeLens{.name = "DW9714_OV8858", .list = 0, .code_result = -121}};
    acquire();
    clear_log();
    EXPECT_EQ(-121, call([&] { return cis->ops->release(&cis->i2c_c.dev); }));
    EXPECT_EQ((std::vector<uint32_t>{150}), g_lenses[0].codes);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("'vcm_set_code(cis->vcm, (otp_af_inf /2))' failed"));
    EXPECT_EQ(std::string::npos, log.find("'vcm_set_code(cis->vcm, code)' failed")) << log;
    EXPECT_EQ(std::string::npos, log.find("ov8858_release code:")) << log;
    EXPECT_EQ(0, g_lenses[0].puts);
    EXPECT_NE(nullptr, cis->vcm);
    EXPECT_NE(nullptr, cis->csi2if);
    g_lenses[0].code_result = 0;
    task([&] { cis_dev_put(cis); });
    acquired = false;
    EXPECT_EQ((std::vector<uint32_t>{150, 150}), g_lenses[0].codes);
    EXPECT_EQ(1, g_lenses[0].puts);
    EXPECT_EQ(nullptr, cis->vcm);
    EXPECT_EQ(nullptr, cis->csi2if);
    acquire();
    EXPECT_EQ(2, g_lenses[0].gets);
    EXPECT_NE(nullptr, cis->vcm);
}

// Without an actuator the open succeeds; the release still fetches the
// lens codes from the OTP, then fails at the park with -22 and its line,
// leaving the receiver bound and the power on.
TEST_F(Ov8858Test, WithoutAnActuatorTheReleaseStopsAtThePark)
{
    chip.burn_good(0, 356, 801);
    acquire();
    EXPECT_TRUE(logged("'NULL == cis->vcm' failed"));
    EXPECT_NE(nullptr, cis->csi2if);
    uint32_t code = 0;
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_vcm_code, 100); }));
    // Without an actuator nothing is read: the actuator layer's -22, no
    // success for a code never filled.
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_vcm_real_code, &code); }));
    clear_log();
    EXPECT_EQ(-22, call([&] { return cis->ops->release(&cis->i2c_c.dev); }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("ov8858_get_vcm_code,vcm_code_inf = 300, vcm_code_mac = 801")) << log;
    EXPECT_EQ(1u, count_of(log, "'vcm_set_code(cis->vcm, (otp_af_inf /2))' failed")) << log;
    EXPECT_EQ(std::string::npos, log.find("ov8858_release code:")) << log;
    EXPECT_NE(nullptr, cis->csi2if);
    task([&] { cis_dev_put(cis); });
    acquired = false;
    // A second open takes the receiver again.
    acquire();
    EXPECT_NE(nullptr, cis->csi2if);
}

// An actuator that cannot be taken fails the open; the object keeps it and
// the receiver, and the next open takes both again.
TEST_F(Ov8858Test, AnActuatorThatCannotBeTakenFailsTheOpenWithTheReceiverHeld)
{
    g_lenses = {FakeLens{.name = "DW9714_OV8858", .list = 0, .get_result = -5}};
    int got = 0;
    task([&] { got = cis_dev_get(cis); });
    EXPECT_NE(0, got);
    EXPECT_TRUE(logged("'vcm_get(cis->vcm)' failed"));
    EXPECT_NE(nullptr, cis->vcm);
    EXPECT_NE(nullptr, cis->csi2if);
    g_lenses[0].get_result = 0;
    acquire();
    EXPECT_EQ(2, g_lenses[0].gets);
    EXPECT_NE(nullptr, cis->vcm);
}

TEST_F(Ov8858Test, TheDefaultRowIsTheComplete1080pSettingThatStartsStreaming)
{
    acquire();
    chip.written.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(283u + 287u, chip.written.size());
    EXPECT_TRUE(chip.streaming());
    EXPECT_EQ(2212u, chip.frame_length_ov());
    uint32_t bits = 0, w = 0, h = 0, mode = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(255u, mode);

    // Only a window around 1080p: the reserved row, its bits untouched.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 8, 1920, 1080, 1920, 1080, 0); }));
    EXPECT_TRUE(logged("using reserved setting: idx=2, sw=1920, sh=1080"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(10u, bits);
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, select_fmt, 10, 1280, 720, 1280, 720, 0); }));
    // set_fmt takes the reserved row only for mode 255.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1920, 1080, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(3264u, w);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1920, 1080, 255); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(1920u, w);
}

// Rows: 0 1600x1200 4:3, 1 3264x1840 16:9, 2 1920x1080 reserved, 3 3264x2448
// 4:3; no row for use case 4.
TEST_F(Ov8858Test, FormatChoicesTheirLogLinesAndLevels)
{
    acquire();
    const char *D = "D/CIS_OV8858", *I = "I/CIS_OV8858", *E = "E/CIS_OV8858";
    const char *miss = "'i == array_count(ov8858_info)' failed";
    run_fmt_cases({
        {"a hit: the size line, then the index", false, 8, 1280, 720, 0, 0, 0, 0, 0, 8,
         "fmt idx = 0, sw=1600, sh=1200\n", I, nullptr, "fmt idx = 0\n", D},
        {"set_fmt logs its request", false, 10, 1920, 1080, 0, 0, 0, 0, 1, 10, "fmt w=1920, h=1080, mode=0, ratio=0\n", I},
        {"mode 255 asks for the reserved row", false, 10, 1920, 1080, 0, 0, 255, 0, 2, 10,
         "fmt idx = 2, sw=1920, sh=1080\n", I},
        {"mode 4 has no row", false, 10, 9999, 9999, 0, 0, 4, 1, 2, 10, miss, E},
        {"select_fmt: the reserved row, bits untouched", true, 8, 1920, 1080, 1920, 1080, 0, 0, 2, 10,
         "using reserved setting: idx=2, sw=1920, sh=1080\n", I, "fmt idx"},
        {"the reserved pass does not test the aspect", true, 8, 1920, 1080, 1440, 1080, 0, 0, 2, 10,
         "fmt maxW=1920, maxH=1080, minW=1440, minH=1080, mode=0, ratio=1\n", I},
        {"select_fmt: a hit stores the bits", true, 8, 3264, 2448, 3264, 2448, 0, 0, 3, 8,
         "fmt idx = 3, sw=3264, sh=2448\n", I, nullptr, "fmt idx = 3\n", D},
        {"select_fmt: no row", true, 10, 1280, 720, 1280, 720, 0, 1, 3, 8, miss, E},
    });
}

TEST_F(Ov8858Test, ExposureClampsAndExtendsTheFrameLength)
{
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1600, 1200, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    chip.log.clear();
    // 820,000 us are 40,000 lines of row 0.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 820000, 4096, 1); }));
    EXPECT_TRUE(lines_match({"W 0x3208 00", "W 0x380e 7f ff", "W 0x3500 07 ff 70", "W 0x3508 07", "W 0x3509 c0",
                             "W 0x350a 10", "W 0x350b 21", "W 0x3208 10", "W 0x320b 00", "W 0x3208 a0"},
                            chip.log));
    uint32_t lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    EXPECT_EQ(32759u, lines);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 820000); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    EXPECT_EQ(40000u, lines);
    uint16_t again = 0, dgain = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); }));
    EXPECT_EQ(0x07C0, again);
    EXPECT_EQ(0x1021, dgain);
    // A gain register that cannot be read: the read's error, not a gain of 0.
    for (uint16_t reg : {0x3508, 0x350A}) {
        chip.nack_read_regs = {reg};
        EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); })) << reg;
        chip.nack_read_regs.clear();
    }

    chip.log.clear();
    for (uint32_t gain : {0u, 15873u}) {
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, gain, 1); }));
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, gain); }));
    }
    EXPECT_TRUE(chip.log.empty());
    EXPECT_TRUE(logged("ISP set gain error"));

    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33333, 0); }));
    EXPECT_EQ("W 0x380e 06 62", chip.log.back());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 700000, 0); }));
    EXPECT_EQ("W 0x380e 7f ff", chip.log.back());
    // The refused frame length is not taken as written: after a refused
    // write the same exposure writes it again.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33333, 0); }));
    chip.nack_regs = {0x380F};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, 40000, 4096, 0); }));
    chip.nack_regs.clear();
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 40000, 4096, 0); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x380e 07 a7"}), lines_in(chip.log, 0x380E, 0x380F));
    EXPECT_EQ(1959u, cis_priv(cis)->vts);
    EXPECT_EQ(1u, lines_in(chip.log, 0x3500, 0x3502).size());
}

struct FlagCase {
    uint8_t flag;
    int group;   // -1: none
};

// One process per case: the image is read once per run.
class Ov8858FlagTest : public Ov8858Test, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Ov8858FlagTest, FlagBytesPickTheNewestValidGroupAndAnInvalidOneHidesOlder)
{
    const FlagCase c = GetParam();
    for (unsigned g = 0; g < 3; g++) {
        chip.burn_good(g);
        chip.burn_item(SIM_OV8858_MODULE, 0, g, {uint8_t(20 + g), 1, 1, 1, 1});
    }
    chip.burn(SIM_OV8858_MODULE.flag, c.flag);
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    std::string log = log_text();
    if (c.group < 0) {
        EXPECT_NE(std::string::npos, log.find("Module id fail, group id is 3")) << log;
        EXPECT_EQ(0, rec[0]);
        EXPECT_EQ(0, rec[5633]);
    } else {
        EXPECT_EQ(20 + c.group, rec[0]);
        EXPECT_EQ(1, rec[5633]);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, Ov8858FlagTest,
                         ::testing::Values(FlagCase{0x40, 0}, FlagCase{0x50, 1}, FlagCase{0x54, 2},
                                           FlagCase{0x60, -1}, FlagCase{0x00, -1}, FlagCase{0x58, -1}));

TEST_F(Ov8858Test, OtpImageCodesAndTheShadingLoadedAtTheFirstInit)
{
    chip.burn_good(1, 300, 801);
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(17, rec[0]);
    EXPECT_EQ((std::vector<uint8_t>{0x07, 0x6F, 0x04, 0x00, 0x06, 0x7B}), std::vector<uint8_t>(&rec[7], &rec[13]));
    EXPECT_EQ(0x30, rec[13]);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0xF4, 0x03, 0x21}), std::vector<uint8_t>(&rec[4101], &rec[4105]));
    EXPECT_EQ(1, rec[5633]);
    EXPECT_FALSE(chip.streaming());
    EXPECT_EQ(0x08, chip.reg(0x5002) & 0x08);
    chip.written.clear();
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // init list, 0x5000 and 110 table bytes, the 1080p setting
    EXPECT_EQ(283u + 1u + 110u + 287u, chip.written.size());
    ASSERT_GT(chip.log.size(), 285u);
    EXPECT_EQ("W 0x5000 fe", chip.log[284]);
    EXPECT_EQ(0x30, chip.reg(0x5800));
    EXPECT_EQ("I/CIS_OV8858", where_logged("set OTP LSC to sensor OK.\n"));
    // The first init's shading step and the read's items log under their
    // operations.
    EXPECT_EQ("ov8858_otp_set_lsc", logged_in("set OTP LSC to sensor OK.\n"));
    EXPECT_EQ("ov8858_init_i2c_regs", logged_in("ov8858_init_i2c_regs checksum 1\n"));
    EXPECT_EQ("ov8858_read_otp", logged_in("read group 2 year 17"));
    EXPECT_EQ("ov8858_read_otp", logged_in("inf_code_h = "));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
    EXPECT_EQ("I/CIS_OV8858", where_logged("otp year = 17, month = "));
    // The white balance is the one item; the shading stays in the sensor.
    uint8_t awb[8] = {0, 0, 0, 0, 0, 0, 0x55, 0x55};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, awb); }));
    EXPECT_EQ((std::vector<uint8_t>{0x07, 0x6F, 0x04, 0x00, 0x06, 0x7B, 0x55}), std::vector<uint8_t>(awb, awb + 7));
    EXPECT_EQ("I/CIS_OV8858", where_logged("enter ov8858_get_awb_otp!\n"));
    uint8_t lsc = 0x55;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_LSC, &lsc); }));
    EXPECT_EQ(0x55, lsc);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AF, &lsc); }));
    EXPECT_EQ("E/CIS_OV8858", where_logged("invalid arguments, type = 1\n"));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, nullptr); }));
}

TEST_F(Ov8858Test, SmallInfinityCodeAndMissingActuatorGroupStillRead)
{
    chip.burn_good(0, 40, 700);
    chip.burn(SIM_OV8858_VCM.flag, 0x00);
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ(0, rec[5633]);
    EXPECT_TRUE(logged("VCM fail, group id is 3"));
    EXPECT_EQ("ov8858_read_otp", logged_in("VCM fail, group id is 3"));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(&rec[4101], &rec[4105]));
}

// A valid group whose block read fails, or an item's flag byte that fails to
// read, ends the read with the read's error, as the shading group's does: its
// zeros are never handed out as the module's data or lens codes, nor is the
// item cached as missing. The next get_otp reads again and takes the item,
// the item flag and the shading load as a clean read does.
struct GroupReadCase {
    const char *what;
    uint16_t start;   // group 1 of the item
    const char *text;
    size_t at;        // the item's bytes in the record
    std::vector<uint8_t> bytes;
};

class Ov8858GroupReadTest : public Ov8858Test, public ::testing::WithParamInterface<GroupReadCase> {};

TEST_P(Ov8858GroupReadTest, AFailedGroupReadFailsTheReadWhichIsMadeAgain)
{
    const GroupReadCase c = GetParam();
    chip.burn_good(0);
    chip.nack_read_regs.insert(c.start);
    acquire();
    int ret = 0;
    std::vector<uint8_t> rec = get_otp(&ret);
    EXPECT_EQ(-22, ret) << c.what;
    EXPECT_TRUE(logged(std::string("'") + c.text + "' failed")) << c.what;
    EXPECT_EQ("ov8858_get_otp", logged_in("ov8858_read_otp failed")) << c.what;
    EXPECT_EQ(0xEE, rec[c.at]) << c.what;
    chip.nack_read_regs.clear();
    rec = get_otp(&ret);
    ASSERT_EQ(0, ret) << c.what;
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(&rec[c.at], &rec[c.at + c.bytes.size()])) << c.what;
    EXPECT_EQ(1, rec[5633]) << c.what;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_TRUE(logged("set OTP LSC to sensor OK.\n")) << c.what;
    EXPECT_EQ(0x30, chip.reg(0x5800)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Items, Ov8858GroupReadTest,
    ::testing::Values(
        GroupReadCase{"module", SIM_OV8858_MODULE.group[0],
                      "i2c_block_read_reg(&cis->i2c_c, reg_start, module_msg, reg_end - reg_start + 1)", 0,
                      {17, 3, 9, 0x42, 0x11}},
        GroupReadCase{"actuator", SIM_OV8858_VCM.group[0],
                      "i2c_block_read_reg(&cis->i2c_c, reg_start, vcm_msg, reg_end - reg_start + 1)", 4101,
                      {0x00, 0xF4, 0x03, 0x21}},
        GroupReadCase{"module_flag", SIM_OV8858_MODULE.flag, "i2c_read_reg(&cis->i2c_c, reg, &buf)", 0,
                      {17, 3, 9, 0x42, 0x11}},
        GroupReadCase{"actuator_flag", SIM_OV8858_VCM.flag, "i2c_read_reg(&cis->i2c_c, reg, &buf)", 4101,
                      {0x00, 0xF4, 0x03, 0x21}}),
    [](const ::testing::TestParamInfo<GroupReadCase> &i) { return std::string(i.param.what); });

TEST_F(Ov8858Test, SmallInfinityCodeStoresZero)
{
    chip.burn_good(0, 40, 700);
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_TRUE(logged("vcm otp infinite code is small :40"));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x02, 0xBC}), std::vector<uint8_t>(&rec[4101], &rec[4105]));
}

// A ratio of 16 or less asks for a gain past the record's 16 bits: the
// field's top is stored, not the quotient's low bits (16 gives 0xFF 0xFF,
// not 0x00 0x00; 17 gives 0xF0 0xF0).
TEST_F(Ov8858Test, TinyWhiteBalanceRatiosHoldTheGainAtTheFieldsTop)
{
    chip.burn_good(0);
    chip.burn_item(SIM_OV8858_AWB, 0x40, 0, {0x00, 0x10, 0x00, 0x11, 0x04, 0x00});
    acquire();
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0x04, 0x00, 0xF0, 0xF0}), std::vector<uint8_t>(&rec[7], &rec[13]));
}

// The failed read ends where it failed: streaming, defect correction off.
TEST_F(Ov8858Test, MissingWhiteBalanceFailsTheReadAndLeavesTheSensorStreaming)
{
    chip.burn_good(0);
    chip.burn_item(SIM_OV8858_AWB, 0x40, 0, {0x00, 0x00, 0x02, 0x78, 0x04, 0x00});
    acquire();
    int ret = 0;
    std::vector<uint8_t> rec = get_otp(&ret);
    EXPECT_EQ(-22, ret);
    EXPECT_EQ(0xEE, rec[0]);
    EXPECT_TRUE(logged("awb_r equal 0"));
    EXPECT_EQ("ov8858_read_otp", logged_in("awb_r equal 0"));
    EXPECT_EQ("ov8858_get_otp", logged_in("ov8858_read_otp failed"));
    EXPECT_TRUE(chip.streaming());
    EXPECT_EQ(0x00, chip.reg(0x5002) & 0x08);
    // Not cached: the next call reads again.
    unsigned loads = chip.otp_loads;
    (void)get_otp(&ret);
    EXPECT_LT(loads, chip.otp_loads);
}

}  // namespace
