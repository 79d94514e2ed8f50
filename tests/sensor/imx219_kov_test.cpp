// imx219_kov driver against the imx219 model with the tablet module's
// two-page EEPROM and its DW9714 actuator on bus 0: probe order, mode
// selection with the reserved row, the EEPROM record and its checksum, the
// once-per-boot init list with the shading table, gain conversion, cached
// exposure and gain writes, and the actuator taken at open and parked at
// release.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/imx219_kov.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/lens/lens_models.h"
#include "sim/i2c/sensor/imx219.h"

namespace {

constexpr unsigned BUS = 0;

class Imx219KovTest : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        burn();
        ASSERT_TRUE(sim_i2c_attach(BUS, SIM_IMX219_ADDR, &chip));
        ASSERT_TRUE(sim_i2c_attach(BUS, SIM_IMX219_KOV_EEPROM_ADDR[0], &page0));
        ASSERT_TRUE(sim_i2c_attach(BUS, SIM_IMX219_KOV_EEPROM_ADDR[1], &page1));
    }
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(cis); });
        SensorBoot::TearDown();
    }
    void burn() { sim_imx219_kov_burn(page0, page1, module); }
    void fit_lens() { ASSERT_TRUE(sim_i2c_attach(BUS, 0x0C, &lens)); }
    int acquire()
    {
        int got = -1;
        task([&] { got = cis_dev_get(cis); });
        acquired = got == 0;
        return got;
    }
    std::vector<uint8_t> get_otp(int expect = 0)
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        EXPECT_EQ(expect, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
        return rec;
    }
    size_t writes_to(uint16_t reg) const
    {
        size_t n = 0;
        const std::string head = hexline("W", reg, {});
        for (const std::string &l : chip.log)
            n += l.compare(0, head.size(), head) == 0;
        return n;
    }

    sim_imx219 chip;
    sim_i2c_memory page0{1, 256}, page1{1, 256};
    sim_dw9714 lens;
    sim_imx219_kov_module module;
    cis_dev_t *cis = &imx219_kov_cis_dev_liteon;
    bool acquired = false;
};

TEST_F(Imx219KovTest, ProbeOfBusZeroFindsTheLiteonBuild)
{
    fit_lens();
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(BUS); });
    EXPECT_EQ(&imx219_kov_cis_dev_liteon, found);
    EXPECT_NE(std::string::npos, log_text().find("imx219_kov_get_chip_id chip_id 0x219\n"));
}

TEST_F(Imx219KovTest, WrongChipIdGivesUpAfterThreeTries)
{
    fit_lens();
    chip.set_reg(0x0001, 0x18);
    ASSERT_EQ(0, acquire());
    uint32_t id = 0;
    chip.log.clear();
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(0x0218u, id);
    EXPECT_EQ(6u, chip.log.size());
    EXPECT_NE(std::string::npos, log_text().find("'IMX219_KOV_CHIP_ID != *chip_id' failed"));
}

TEST_F(Imx219KovTest, FormatSelection)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    uint32_t bits = 0, w = 0, h = 0, mode = 0;
    // Nothing of mode 5: the reserved row, its bits untouched.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 8, 1920, 1080, 1920, 1080, 5); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ((std::vector<uint32_t>{10, 1920, 1080, 255}), (std::vector<uint32_t>{bits, w, h, mode}));
    EXPECT_NE(std::string::npos, log_text().find("using reserved setting: idx=2, sw=1920, sh=1080\n"));
    // The request is logged on every call, whichever pass answers it.
    EXPECT_NE(std::string::npos,
              log_text().find("fmt maxW=1920, maxH=1080, minW=1920, minH=1080, mode=5, ratio="));
    // The reserved pass does not look at the aspect: a 4:3 minimum still
    // takes the 16:9 row; the first pass does (nothing 4:3 of mode 0 fits).
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 8, 3264, 1840, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 8, 1920, 1080, 1440, 1080, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ((std::vector<uint32_t>{10, 1920, 1080, 255}), (std::vector<uint32_t>{bits, w, h, mode}));
    // A 16:9 request is met by the 4:3-class 3264 x 1840 row.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 8, 3264, 1840, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ((std::vector<uint32_t>{8, 3264, 1840, 0}), (std::vector<uint32_t>{bits, w, h, mode}));
    uint32_t us = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &us); }));
    EXPECT_EQ(12u, us);
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, set_fmt, 12, 3264, 1840, 0); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_fmt, 10, 4000, 3000, 0); }));
}

// Slot 74 passes on no answer of the actuator, but a missing object or
// output is refused, not reported as a position read.
TEST_F(Imx219KovTest, LensPositionReadRefusesMissingArguments)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    uint32_t code = 0;
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis->ops->get_vcm_real_code(nullptr, &code); }));
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_vcm_real_code, nullptr); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_real_code, &code); }));
}

TEST_F(Imx219KovTest, GainConversion)
{
    struct row {
        uint32_t gain;
        uint8_t again, dh, dl;
    };
    for (const row &r : std::vector<row>{{256, 0, 1, 0},
                                         {512, 128, 1, 0},
                                         {1024, 192, 1, 0},
                                         {2728, 231, 1, 0},
                                         {2729, 232, 1, 0},
                                         {4096, 232, 1, 128},
                                         {10000, 232, 3, 170},
                                         {43254, 232, 15, 217},
                                         {43255, 232, 15, 217}}) {
        imx219_kov_gain_codes c = imx219_kov_gain_to_codes(r.gain);
        EXPECT_EQ(r.again, c.again) << r.gain;
        EXPECT_EQ(r.dh, c.dgain_h) << r.gain;
        EXPECT_EQ(r.dl, c.dgain_l) << r.gain;
        EXPECT_EQ(r.gain > 43254, c.limited) << r.gain;
    }
}

TEST_F(Imx219KovTest, EepromRecord)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    std::vector<uint8_t> rec = get_otp();
    EXPECT_EQ((std::vector<uint8_t>{16, 3, 1, 0x11, 0x30}), std::vector<uint8_t>(rec.begin(), rec.begin() + 5));
    EXPECT_EQ(0xEE, rec[5]);
    // gain_r = 0x100000 / 0x200, gain_g 1.0, gain_b = 0x100000 / 0x180.
    EXPECT_EQ((std::vector<uint8_t>{0x08, 0x00, 0x04, 0x00, 0x0A, 0xAA}),
              std::vector<uint8_t>(rec.begin() + 7, rec.begin() + 13));
    EXPECT_EQ(0x20, rec[13]);
    EXPECT_EQ(uint8_t(0x20 + 279), rec[13 + 279]);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x2C, 0x02, 0x58}),
              std::vector<uint8_t>(rec.begin() + 4101, rec.begin() + 4105));
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(0xEE, rec[14664]);
    // The record's lines are get_otp's.
    EXPECT_EQ("imx219_kov_get_otp", logged_in("year = 16, month =3"));
    EXPECT_EQ("imx219_kov_get_otp", logged_in("gain_r = 0x"));
    uint8_t awb[6] = {};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 4u, awb); }));
    EXPECT_EQ((std::vector<uint8_t>{0x08, 0x00, 0x04, 0x00, 0x0A, 0xAA}), std::vector<uint8_t>(awb, awb + 6));
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_otp_info, 1u, awb); }));
    // The record is cached: a changed EEPROM is not read again.
    page0.set8(0, 99);
    EXPECT_EQ(16, get_otp()[0]);
}

struct eeprom_variant {
    uint8_t version;
    uint16_t inf;
    bool bad_check;
    uint16_t want_inf;
    uint8_t want_valid;
    const char *log;
};

class Imx219KovEeprom : public Imx219KovTest, public ::testing::WithParamInterface<eeprom_variant> {};

TEST_P(Imx219KovEeprom, TypeNibbleAdjustsTheInfinityCodeAndTheCheckByteSetsValid)
{
    const eeprom_variant &v = GetParam();
    module.module[4] = v.version;
    module.af_inf = v.inf;
    module.bad_check = v.bad_check;
    burn();
    fit_lens();
    ASSERT_EQ(0, acquire());
    std::vector<uint8_t> rec = get_otp();
    EXPECT_EQ(v.want_inf, uint16_t(rec[4101] << 8 | rec[4102]));
    EXPECT_EQ(v.want_valid, rec[5633]);
    if (v.log)
        EXPECT_NE(std::string::npos, log_text().find(v.log));
}

INSTANTIATE_TEST_SUITE_P(Variants, Imx219KovEeprom,
                         ::testing::Values(eeprom_variant{0x30, 40, false, 40, 1, nullptr},
                                           eeprom_variant{0x60, 40, false, 0, 1, "vcm otp infinite code is small :40\n"},
                                           eeprom_variant{0x60, 300, false, 244, 1, nullptr},
                                           eeprom_variant{0x50, 300, true, 300, 0, "kov rear camera type not right\n"}));

TEST_F(Imx219KovTest, ZeroRatioFailsAndIsReadAgain)
{
    fit_lens();
    module.bg = 0;
    burn();
    ASSERT_EQ(0, acquire());
    get_otp(CIS_EINVAL);
    EXPECT_NE(std::string::npos, log_text().find("awb_b equal 0\n"));
    module.bg = 0x0200;
    burn();
    std::vector<uint8_t> rec = get_otp();
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(0x08, rec[11]);
}

// A ratio below 16 asks for a gain past the record's 16 bits: it is held at
// 0xFFFF, never cut to its low bits, and the record is delivered.
TEST_F(Imx219KovTest, SmallRatiosHoldTheGainAtItsTop)
{
    fit_lens();
    module.rg = 16;
    module.bg = 1;
    burn();
    ASSERT_EQ(0, acquire());
    std::vector<uint8_t> rec = get_otp();
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0x04, 0x00, 0xFF, 0xFF}),
              std::vector<uint8_t>(rec.begin() + 7, rec.begin() + 13));
    EXPECT_EQ(1, rec[5633]);
}

TEST_F(Imx219KovTest, InitListAndShadingOncePerBootThenTheModeAlone)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    get_otp();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(56u + 4u + 5u + 55u, chip.log.size());
    EXPECT_EQ(hexline("W", 0x0172, {0x03}), chip.log[29]);
    EXPECT_EQ(hexline("W", 0x0161, {0x32}), chip.log[12]);
    std::vector<uint8_t> block(70);
    for (unsigned i = 0; i < 70; i++)
        block[i] = uint8_t(0x20 + 70 + i);
    EXPECT_EQ(hexline("W", 0xD248, block), chip.log[57]);
    EXPECT_EQ(hexline("W", 0x01A4, {0x03}), chip.log[64]);
    EXPECT_EQ(2751u, chip.frame_length());
    uint32_t vts = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &vts); }));
    EXPECT_EQ(2751u, vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(55u, chip.log.size());
}

TEST_F(Imx219KovTest, ExposureAndGainWritesAreCachedUntilStreamOff)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1600, 1200, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 4096u, 0u); }));
    // 10000 us x 1423 / 33333 = 426 lines.
    EXPECT_EQ((std::vector<std::string>{hexline("W", 0x015A, {0x01, 0xAA}), hexline("W", 0x0157, {232}),
                                        hexline("W", 0x0158, {1}), hexline("W", 0x0159, {128})}),
              chip.log);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 4096u, 0u); }));
    EXPECT_EQ(4u, chip.log.size());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 0u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 4096u, 0u); }));
    EXPECT_EQ(4u, chip.log.size());
    // A long exposure raises the frame length to lines + 4.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 40000u, 4096u, 0u); }));
    EXPECT_EQ(hexline("W", 0x0160, {0x06, 0xAF}), chip.log.at(0));
    EXPECT_EQ(-1, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 255u, 0u); }));
    EXPECT_EQ(-1, call([&] { return cis_dev_call(cis, set_gain, 0u); }));
    chip.log.clear();
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, 100u); }));
    EXPECT_TRUE(chip.log.empty());
    // A refused frame length raised for the exposure: under the exposure's
    // operation.
    chip.nack_regs = {0x0160};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, 90000u, 4096u, 0u); }));
    chip.nack_regs.clear();
    EXPECT_EQ("imx219_kov_set_expo_iso",
              logged_in("'i2c_block_write_reg(&cis->i2c_c, IMX219_KOV_VTS_HIGH, new_vts, 2)' failed"));
    // The refused frame length is not taken as written: the same exposure
    // writes it again.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 90000u, 4096u, 0u); }));
    ASSERT_FALSE(chip.log.empty());
    EXPECT_EQ(0u, chip.log[0].rfind("W 0x0160", 0)) << chip.log[0];
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}

// The write caches never stand for a value the sensor no longer holds: after
// set_gain or set_expo wrote around them (from boot on) and after stream off
// and on, set_expo_iso programs what it is asked, 1x gain (codes 0, 1, 0)
// included. A write around them drops only the entries of the registers it
// wrote: the others still hold and are not written again.
TEST_F(Imx219KovTest, ExposureAndGainCachesNeverHideANeededWrite)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1600, 1200, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    const std::string expo = hexline("W", 0x015A, {0x01, 0xAA}), again = hexline("W", 0x0157, {0}),
                      dgain_h = hexline("W", 0x0158, {1}), dgain_l = hexline("W", 0x0159, {0});
    struct step {
        const char *what;
        std::function<int()> around;
        std::vector<std::string> writes;   // of the update that follows
    };
    const step steps[] = {
        {"set_gain before any update", [&] { return cis_dev_call(cis, set_gain, 4096u); },
         {expo, again, dgain_h, dgain_l}},
        // 4x keeps the digital integer byte of 1x (1): only the others change.
        {"set_gain", [&] { return cis_dev_call(cis, set_gain, 4096u); }, {again, dgain_l}},
        {"set_gain, stream off and on",
         [&] {
             return cis_dev_call(cis, set_gain, 4096u) | cis_dev_call(cis, stream_on_off, 0u) |
                    cis_dev_call(cis, stream_on_off, 1u);
         },
         {expo, again, dgain_h, dgain_l}},
        {"set_expo", [&] { return cis_dev_call(cis, set_expo, 20000u); }, {expo}},
    };
    for (const step &s : steps) {
        ASSERT_EQ(0, call(s.around)) << s.what;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 256u, 0u); })) << s.what;
        EXPECT_EQ(s.writes, chip.log) << s.what;
        // 10000 us x 1423 / 33333 = 426 lines at 1x.
        EXPECT_EQ(426u, chip.reg16(0x015A)) << s.what;
        EXPECT_EQ(0u, chip.reg(0x0157)) << s.what;
        EXPECT_EQ(1u, chip.reg(0x0158)) << s.what;
        EXPECT_EQ(0u, chip.reg(0x0159)) << s.what;
    }
}

// set_expo and set_gain empty only the cache entries of the registers they
// leave holding another value: the same value leaves its entry standing.
TEST_F(Imx219KovTest, WritesAroundTheCachesEmptyOnlyTheEntriesTheyChange)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1600, 1200, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // 10000 us are 426 lines; 16x: analogue 232, digital 1 + 128/256.
    const std::string expo = hexline("W", 0x015A, {0x01, 0xAA}), again = hexline("W", 0x0157, {232}),
                      dgain_h = hexline("W", 0x0158, {1}), dgain_l = hexline("W", 0x0159, {128});
    struct step {
        const char *what;
        std::function<int()> around;
        std::vector<std::string> writes;   // of the repeated update
    };
    const step steps[] = {
        {"set_expo of the cached exposure", [&] { return cis_dev_call(cis, set_expo, 10000u); }, {}},
        {"set_gain of the cached gain", [&] { return cis_dev_call(cis, set_gain, 4096u); }, {}},
        {"set_expo of other lines", [&] { return cis_dev_call(cis, set_expo, 20000u); }, {expo}},
        // 1x: analogue 0, digital 1 + 0: the integer byte stays.
        {"set_gain of 1x", [&] { return cis_dev_call(cis, set_gain, 256u); }, {again, dgain_l}},
        // 32x: analogue 232 again, digital 3 + 0.
        {"set_gain of 32x", [&] { return cis_dev_call(cis, set_gain, 8192u); }, {dgain_h, dgain_l}},
    };
    for (const step &s : steps) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 4096u, 0u); })) << s.what;
        ASSERT_EQ(0, call(s.around)) << s.what;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 4096u, 0u); })) << s.what;
        EXPECT_EQ(s.writes, chip.log) << s.what;
        EXPECT_EQ(426u, chip.reg16(0x015A)) << s.what;
        EXPECT_EQ(232u, chip.reg(0x0157)) << s.what;
        EXPECT_EQ(1u, chip.reg(0x0158)) << s.what;
        EXPECT_EQ(128u, chip.reg(0x0159)) << s.what;
    }
}

// A failing actuator get fails the open and leaves the receiver (and the
// power) on; the next open takes the actuator again and works.
TEST_F(Imx219KovTest, AFailedActuatorGetFailsTheOpenWithTheReceiverLeftOn)
{
    fit_lens();
    // An actuator layer whose get fails (the actuator is found by name).
    static cis_lens_ops_t failing;
    const cis_lens_ops_t *orig = cis_lens_ops();
    ASSERT_NE(nullptr, orig);
    failing = *orig;
    failing.vcm_get = [](vcm_dev_t *) { return -16; };
    task([&] { cis_lens_ops_register(&failing); });
    EXPECT_NE(0, acquire());
    task([&] { cis_lens_ops_register(orig); });
    EXPECT_NE(std::string::npos, log_text().find("'vcm_get(cis->vcm)' failed"));
    EXPECT_NE(nullptr, cis->csi2if);
    EXPECT_NE(nullptr, cis->vcm);
    ASSERT_EQ(0, acquire());
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_vcm_code, 40u); }));
    EXPECT_EQ(40u, lens.code);
}

// set_vcm_code: -22 without an actuator, and the enter line only for a
// call that goes to one.
TEST_F(Imx219KovTest, LensCodeGoesToTheHeldActuatorOnly)
{
    ASSERT_EQ(nullptr, cis->vcm);   // never opened
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, set_vcm_code, 5u); }));
    EXPECT_EQ(std::string::npos, log_text().find(" enter ")) << log_text();
    fit_lens();
    ASSERT_EQ(0, acquire());
    clear_log();
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_vcm_code, 5u); }));
    EXPECT_EQ(5u, lens.code);
    EXPECT_EQ("imx219_kov_set_vcm_code", logged_in(" enter imx219_kov_set_vcm_code, code = 5\n"));
}

TEST_F(Imx219KovTest, ReleaseParksTheLensAtHalfTheInfinityCode)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    ASSERT_NE(nullptr, cis->vcm);
    task([&] { cis_dev_put(cis); });
    acquired = false;
    EXPECT_EQ(150u, lens.code);
    EXPECT_EQ(nullptr, cis->vcm);
    EXPECT_EQ(nullptr, cis->csi2if);
    EXPECT_NE(std::string::npos, log_text().find("[imx219_release]imx219_release code:300\n"));
}

// A lens that will not park ends the release there, the actuator and the
// receiver still taken; with the lens back, the next open of this or the
// other module's object takes the actuator again, and its release parks and
// hands everything back.
TEST_F(Imx219KovTest, AFailedParkEndsTheRelease)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    ASSERT_NE(nullptr, cis->vcm);
    sim_i2c_detach(BUS, 0x0C);
    task([&] { cis_dev_put(cis); });
    acquired = false;
    EXPECT_NE(std::string::npos, log_text().find("'vcm_set_code(cis->vcm, (otp_af_inf/2))' failed"));
    EXPECT_NE(std::string::npos, log_text().find("'d->ops->release(d)' failed"));
    // The parked-code line belongs to a park that succeeded.
    EXPECT_EQ(std::string::npos, log_text().find("imx219_release code:"));
    EXPECT_NE(nullptr, cis->vcm);
    EXPECT_NE(nullptr, cis->csi2if);
    fit_lens();
    for (cis_dev_t *c : {&imx219_kov_cis_dev_ofilm, &imx219_kov_cis_dev_liteon}) {
        int got = -1;
        task([&] { got = cis_dev_get(c); });
        ASSERT_EQ(0, got) << c->name;
        EXPECT_EQ(0, call([&] { return cis_dev_call(c, set_vcm_code, 40u); })) << c->name;
        EXPECT_EQ(40u, lens.code) << c->name;
        task([&] { cis_dev_put(c); });
        EXPECT_EQ(150u, lens.code) << c->name;
        EXPECT_EQ(nullptr, c->vcm) << c->name;
        EXPECT_EQ(nullptr, c->csi2if) << c->name;
    }
}

}  // namespace

namespace {

// What the actuator layer was asked by vcm_aging_enable.
struct aging_call {
    int calls = 0;
    uint32_t flag = 0, inf = 0, mac = 0;
};
aging_call g_aging;

TEST_F(Imx219KovTest, RecordFromTheApplicationProcessorServesOtpAndAgingWithoutAnEepromRead)
{
    fit_lens();
    // An EEPROM that fails its read: only the record handed in can answer.
    module.bg = 0;
    burn();
    ASSERT_EQ(0, acquire());
    std::vector<uint8_t> in(CIS_OTP_SIZE, 0);
    const uint8_t head[13] = {17, 5, 9, 0x11, 0x30, 0, 0, 0x07, 0x10, 0x04, 0x00, 0x09, 0x20};
    std::copy(head, head + 13, in.begin());
    for (unsigned i = 0; i < 280; i++)
        in[13 + i] = uint8_t(i * 3);
    in[4101] = 0x01, in[4102] = 0x23, in[4103] = 0x02, in[4104] = 0x9A;
    in[5633] = 1;
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, in.data()); }));
    EXPECT_EQ("imx219_kov_set_otp", logged_in("year = 17, month =5"));
    EXPECT_EQ("imx219_kov_set_otp", logged_in("__imx219_kov_copy_otp, checksum=1\n"));
    std::vector<uint8_t> rec = get_otp();
    EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 5), std::vector<uint8_t>(rec.begin(), rec.begin() + 5));
    EXPECT_EQ(std::vector<uint8_t>(in.begin() + 7, in.begin() + 13 + 280),
              std::vector<uint8_t>(rec.begin() + 7, rec.begin() + 13 + 280));
    EXPECT_EQ(std::vector<uint8_t>(in.begin() + 4101, in.begin() + 4105),
              std::vector<uint8_t>(rec.begin() + 4101, rec.begin() + 4105));
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(std::string::npos, log_text().find("awb_b equal 0\n"));

    // The aging run gets the record's codes and hands them to the actuator.
    static cis_lens_ops_t recording;
    const cis_lens_ops_t *orig = cis_lens_ops();
    ASSERT_NE(nullptr, orig);
    recording = *orig;
    recording.aging_vcm_enable = [](vcm_dev_t *, uint32_t flag, uint32_t *inf, uint32_t *mac) {
        g_aging.calls++;
        g_aging.flag = flag, g_aging.inf = *inf, g_aging.mac = *mac;
        return 0;
    };
    task([&] { cis_lens_ops_register(&recording); });
    uint32_t inf = 0, mac = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, vcm_aging_enable, 1u, &inf, &mac); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, vcm_aging_enable, 1u, (uint32_t *)nullptr, &mac); }));
    task([&] { cis_lens_ops_register(orig); });
    EXPECT_EQ(0x123u, inf);
    EXPECT_EQ(0x29Au, mac);
    EXPECT_EQ(1, g_aging.calls);
    EXPECT_EQ(1u, g_aging.flag);
    EXPECT_EQ(0x123u, g_aging.inf);
    EXPECT_EQ(0x29Au, g_aging.mac);
}

TEST_F(Imx219KovTest, GainReadsBackFrameIntervalAndColourBar)
{
    fit_lens();
    ASSERT_EQ(0, acquire());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1600, 1200, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // get_gain reads back the codes set_expo_iso wrote (4096: 232, 1.5 x 256).
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 4096u, 0u); }));
    uint16_t again = 0, dgain = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); }));
    EXPECT_EQ(232u, again);
    EXPECT_EQ(0x0180u, dgain);
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_gain, (uint16_t *)nullptr, &dgain); }));
    // A gain register that cannot be read: the read's error, not a gain of 0.
    for (uint16_t reg : {0x0157, 0x0158}) {
        chip.nack_read_regs = {reg};
        EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); })) << reg;
        chip.nack_read_regs.clear();
    }

    // Frame interval: lines - 1 at 0x0160; the mode's own frame length stays
    // what get_vts answers.
    struct fi_case {
        uint32_t usecs;
        int ret;
        uint32_t frame_length;  // in the model afterwards
        uint32_t vts;           // in the record afterwards
    } cases[] = {
        {33333, 0, 1422, 1422},   // the row's minimum interval: one line below its frame length
        {66666, 0, 2845, 2845},   // 66666 x 1423 / 33333 = 2846
        {10, 0, 0xFFFF, 0xFFFFFFFFu},  // not one line: 0 - 1 in unsigned arithmetic
        {0, 0, 0xFFFF, 0xFFFFFFFFu},
        // longer than the register: the longest frame (never its low bits),
        // the record keeps the frame asked for
        {4000000000u, 0, 0xFFFF, 170761706},
    };
    for (const fi_case &c : cases) {
        chip.log.clear();
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(cis, set_frame_interval, c.usecs, 0u); })) << c.usecs;
        EXPECT_EQ(c.frame_length, chip.frame_length()) << c.usecs;
        EXPECT_EQ(c.vts, cis_priv(cis)->vts) << c.usecs;
        if (c.ret != 0)
            EXPECT_TRUE(chip.log.empty()) << c.usecs;
    }
    uint32_t vts = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &vts); }));
    EXPECT_EQ(1423u, vts);

    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, color_bar_on_off, 1u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, color_bar_on_off, 0u); }));
    EXPECT_EQ((std::vector<std::string>{hexline("W", 0x0601, {0x02}), hexline("W", 0x0601, {0x00})}), chip.log);
}

}  // namespace
