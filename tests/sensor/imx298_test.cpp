// imx298 driver against the imx298 model and its module EEPROM: probe of
// the two makers, open, the lists once and at every init, exposure with the
// long-exposure shift and cached blocks, frame length, the EEPROM image and
// record, PD windows, readout record, pixel correction and bracketing.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/imx219_kov.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx298.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/imx298.h"
#include "sim/i2c/sensor/profiles.h"
#include "support/golden.h"

namespace {

class Imx298Test : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX298_LITEON_ADDR, &chip));
        eeprom.load(0, sim_imx298_eeprom_image(fields));
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX298_EEPROM_LITEON, &eeprom));
    }
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(cis); });
        SensorBoot::TearDown();
    }
    void acquire()
    {
        int got = -1;
        task([&] { got = cis_dev_get(cis); });
        ASSERT_EQ(0, got);
        acquired = true;
    }
    // Row `fmt` selected and its lists written; the model's log cleared.
    void init(uint32_t w = 2304, uint32_t h = 1296)
    {
        acquire();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10u, w, h, 0u); }));
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
        chip.log.clear();
    }
    std::vector<uint8_t> otp()
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
        return rec;
    }
    static uint32_t be16(const std::vector<uint8_t> &v, size_t at) { return uint32_t(v[at]) << 8 | v[at + 1]; }

    sim_imx298 chip;
    sim_i2c_eeprom eeprom{2, 16384};
    sim_imx298_eeprom_fields fields;
    cis_dev_t *cis = &imx298_cis_dev_LITEON;
    bool acquired = false;
};

TEST_F(Imx298Test, ProbeFindsLiteonAfterLgIsNotAnswered)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(0); });
    EXPECT_EQ(&imx298_cis_dev_LITEON, found);
    std::string log = log_text();
    // One bus error at 0x10 ends the LG probe at once.
    EXPECT_EQ(1u, count_of(log, "'i2c_write_reg(&cis->i2c_c, 0x0A02, 0x1F)' failed"));
    EXPECT_EQ(0u, count_of(log, "imx298_get_chip_id try 5 times"));
    // The probe's last attempt on the LITEON sensor.
    ASSERT_LE(5u, chip.log.size());
    EXPECT_EQ(std::vector<std::string>({"W 0x0a02 1f", "W 0x0a00 01", "R 0x0a01 01", "R 0x0a29 29", "R 0x0a2a 80"}),
              std::vector<std::string>(chip.log.end() - 5, chip.log.end()));
}

TEST_F(Imx298Test, OtpPageNeverReadyFailsAfterFiveAttempts)
{
    chip.otp_ready = false;
    acquire();
    uint32_t id = 7;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_EQ(0u, id);
    std::string log = log_text();
    EXPECT_EQ(5u, count_of(log, "imx298_get_chip_id from otp not ready\n"));
    EXPECT_EQ(1u, count_of(log, "imx298_get_chip_id try 5 times ,but failed\n"));
    EXPECT_EQ(1u, count_of(log, "'0x0298 != *chip_id' failed\n"));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_chip_id, nullptr); }));
}

TEST_F(Imx298Test, InitListOnceThenModeListAndTemperatureMeter)
{
    acquire();
    // Row 2 from boot: 2304x1296 at 3612 lines.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(464u + 82u + 1u, chip.log.size());
    EXPECT_EQ("W 0x0100 00", chip.log[0]);
    EXPECT_EQ("W 0x0101 03", chip.log[1]);
    EXPECT_EQ("W 0x30f4 02", chip.log[5]);
    EXPECT_EQ("W 0xc669 01", chip.log[463]);
    EXPECT_EQ("W 0x0114 03", chip.log[464]);
    EXPECT_EQ("W 0x0138 01", chip.log.back());
    EXPECT_EQ(3612u, chip.frame_length());
    EXPECT_EQ(5536u, chip.line_length());
    EXPECT_EQ(0x0E12u, chip.exposure_lines());
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10u, 1280u, 720u, 2u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(82u + 1u, chip.log.size());
    EXPECT_EQ(900u, chip.frame_length());
    EXPECT_EQ(600000000u, chip.pixel_clock_hz);
}

TEST_F(Imx298Test, ModeSelectionByUseCaseSizeAndAspect)
{
    acquire();
    struct Case { bool select; uint32_t bits, w, h, min_w, min_h, mode; int ret; uint32_t idx; };
    const Case cases[] = {
        {false, 10, 1280, 720, 0, 0, 2, 0, 0},       // 120 fps
        {false, 10, 1920, 1080, 0, 0, 3, 0, 1},      // 60 fps
        {false, 10, 1920, 1080, 0, 0, 0, 0, 2},      // 16:9 at 30 fps
        {false, 8, 1600, 1200, 0, 0, 0, 0, 3},       // 4:3 never takes a 16:9 row
        {false, 10, 4000, 2250, 0, 0, 0, 0, 5},
        {false, 10, 4000, 3000, 0, 0, 0, 0, 6},
        {false, 10, 4608, 3456, 0, 0, 6, 0, 7},
        {false, 10, 5000, 3000, 0, 0, 0, 1, 7},      // nothing that large: the mode stays
        {false, 12, 1280, 720, 0, 0, 2, -22, 7},
        {true, 10, 2400, 1800, 2000, 1500, 0, 0, 4},
        {true, 10, 4608, 3456, 4608, 2592, 0, 0, 5},
    };
    for (const Case &c : cases) {
        int ret = c.select ? call([&] { return cis_dev_call(cis, select_fmt, c.bits, c.w, c.h, c.min_w, c.min_h, c.mode); })
                           : call([&] { return cis_dev_call(cis, set_fmt, c.bits, c.w, c.h, c.mode); });
        EXPECT_EQ(c.ret, ret) << c.w << "x" << c.h << " mode " << c.mode;
        uint32_t bits = 0, w = 0, h = 0, mode = 0;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
        EXPECT_EQ(c.idx, static_cast<imx298_priv_t *>(cis->priv)->head.idx) << c.w << "x" << c.h;
    }
    EXPECT_NE(std::string::npos, log_text().find("'i == array_count(imx298_info)' failed\n"));
    // Row 4 lasts 11 us a line, the others 9.
    uint32_t v = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10u, 2304u, 1728u, 0u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &v); }));
    EXPECT_EQ(11u, v);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_scale_ratio, &v); }));
    EXPECT_EQ(1000u, v);
}

TEST_F(Imx298Test, ExposureShiftAndGainCodes)
{
    init();   // row 2: 3612 lines in 33331 us
    struct Case { uint32_t usecs, gain; std::vector<std::string> writes; uint32_t total; };
    const Case cases[] = {
        {33331, 256, {"W 0x0202 0e 1c 00 00", "W 0x020e 01 00 01 00 01 00 01 00"}, 3612},
        {33331, 2048, {"W 0x0202 0e 1c 01 c0"}, 3612},
        // 3072: 8x analogue, digital 1.5
        {33331, 3072, {"W 0x020e 01 80 01 80 01 80 01 80"}, 3612},
        // exactly 65,536 lines: one halving
        {604758, 3072, {"W 0x0202 80 00 01 c0", "W 0x3002 01"}, 65536},
        // 8,388,608 lines and more: seven halvings and the longest exposure
        {77408830, 3072, {"W 0x0202 ff f5 01 c0", "W 0x3002 07"}, 0xFFF5u << 7},
        // back to a short exposure: the shift returns to 0
        {10000, 256, {"W 0x0202 04 3b 00 00", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x3002 00"}, 1083},
        // the same again writes nothing
        {10000, 256, {}, 1083},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, c.usecs, c.gain, 0u); })) << c.usecs;
        EXPECT_EQ(c.writes, chip.log) << c.usecs << " us, gain " << c.gain;
        EXPECT_EQ(c.total, chip.exposure_total()) << c.usecs;
    }
    uint32_t lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    EXPECT_EQ(1083u, lines);
    // Stream off forgets the blocks but not the shift.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 0u); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 256u, 0u); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x0202 04 3b 00 00", "W 0x020e 01 00 01 00 01 00 01 00"}), chip.log);
    uint16_t again = 0, dgain = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); }));
    EXPECT_EQ(0u, again);
    EXPECT_EQ(0x0100u, dgain);
    // A gain register that cannot be read: the read's error, not a gain of 0.
    for (uint16_t reg : {0x0204, 0x020E}) {
        chip.nack_read_regs = {reg};
        EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); })) << reg;
        chip.nack_read_regs.clear();
    }
}

// The write caches, the shift's included, never stand for a value the sensor
// no longer holds: after set_gain or set_expo wrote around them and after a
// mode list (which programs exposure and gain itself) the same update is
// written again.
TEST_F(Imx298Test, ExposureGainAndShiftCachesNeverHideANeededWrite)
{
    init();   // row 2: 3612 lines in 33331 us
    struct step {
        const char *what;
        std::function<int()> around;
    };
    const step steps[] = {
        {"set_gain", [&] { return cis_dev_call(cis, set_gain, 1024u); }},
        {"set_expo with a shift", [&] { return cis_dev_call(cis, set_expo, 604758u); }},
        {"mode list", [&] { return cis_dev_call(cis, init_i2c_regs); }},
    };
    for (const step &s : steps) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 3072u, 0u); })) << s.what;
        ASSERT_EQ(0, call(s.around)) << s.what;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 3072u, 0u); })) << s.what;
        EXPECT_EQ(1083u, chip.exposure_total()) << s.what;
        EXPECT_EQ(0x01C0u, chip.reg16(0x0204)) << s.what;
        EXPECT_EQ(0x0180u, chip.reg16(0x020E)) << s.what;
    }
}

// set_expo and set_gain empty only the cache entries of the registers they
// write with another value: set_expo never writes the digital gain, set_gain
// never the lines, and the same value leaves its entry standing.
TEST_F(Imx298Test, WritesAroundTheCachesEmptyOnlyTheEntriesTheyChange)
{
    init();   // row 2: 3612 lines in 33331 us; 10000 us are 1083 lines
    struct step {
        const char *what;
        std::function<int()> around;
        std::vector<std::string> again;   // what the repeated update writes
    };
    const step steps[] = {
        {"set_expo of the cached exposure", [&] { return cis_dev_call(cis, set_expo, 10000u); }, {}},
        {"set_gain of the cached gain", [&] { return cis_dev_call(cis, set_gain, 3072u); }, {}},
        {"set_expo of other lines", [&] { return cis_dev_call(cis, set_expo, 20000u); }, {"W 0x0202 04 3b 01 c0"}},
        {"set_gain of another gain", [&] { return cis_dev_call(cis, set_gain, 1024u); },
         {"W 0x0202 04 3b 01 c0", "W 0x020e 01 80 01 80 01 80 01 80"}},
    };
    for (const step &s : steps) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 3072u, 0u); })) << s.what;
        ASSERT_EQ(0, call(s.around)) << s.what;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 3072u, 0u); })) << s.what;
        EXPECT_EQ(s.again, chip.log) << s.what;
    }
}

// Past the 16-bit digital field a gain is its top, not its low bits.
TEST(Imx298Conversions, DigitalGainHeldAtItsFieldsTop)
{
    for (uint32_t gain : {0x80000u, 0xFFFFFFFFu}) {
        imx298_gain_codes c = imx298_gain_to_codes(gain);
        EXPECT_EQ(0xFFu, c.dgain_int) << gain;
        EXPECT_EQ(0xFFu, c.dgain_frac) << gain;
    }
    imx298_gain_codes c = imx298_gain_to_codes(0x7FFF8u);
    EXPECT_EQ(0xFFu, c.dgain_int);
    EXPECT_EQ(0xFFu, c.dgain_frac);
}

TEST_F(Imx298Test, GainsBelowOneXAreWrittenAsOneX)
{
    init();
    const std::vector<std::string> one_x = {"W 0x0104 01", "W 0x0204 00 00", "W 0x020e 01 00 01 00 01 00 01 00",
                                            "W 0x0104 00"};
    for (uint32_t gain : {0u, 1u, 255u}) {
        chip.log.clear();
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, gain); })) << gain;
        EXPECT_EQ(one_x, chip.log) << gain;
        // The combined setter caches the 1x codes: 1x itself writes nothing.
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u + gain, gain, 0u); })) << gain;
        chip.log.clear();
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u + gain, 256u, 0u); })) << gain;
        EXPECT_TRUE(chip.log.empty()) << gain;
    }
    EXPECT_EQ(1, call([&] { return imx298_cis_dev_LITEON.ops->set_expo_iso(nullptr, 1u, 256u, 0u); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, 4096u); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x0104 01", "W 0x0204 01 c0", "W 0x020e 02 00 02 00 02 00 02 00",
                                        "W 0x0104 00"}),
              chip.log);
}

TEST_F(Imx298Test, ExposureOnlyLengthensTheFrameAndHoldsTheGroup)
{
    init();   // vts 3612
    struct Case { uint32_t usecs; std::vector<std::string> writes; };
    const Case cases[] = {
        // 3599 lines + 10 fits in 3612: no frame length write
        {33220, {"W 0x0104 01", "W 0x0202 0e 0f", "W 0x3002 00", "W 0x0104 00"}},
        {33331, {"W 0x0104 01", "W 0x0340 0e 26", "W 0x0202 0e 1c", "W 0x3002 00", "W 0x0104 00"}},
        // past 0xFFF4 lines the frame takes the lines themselves
        {604683, {"W 0x0104 01", "W 0x0340 ff f8", "W 0x0202 ff f8", "W 0x3002 00", "W 0x0104 00"}},
        // clipped at 0xFFF5 after seven halvings: so is the frame
        {80000000, {"W 0x0104 01", "W 0x0340 ff f5", "W 0x0202 ff f5", "W 0x3002 07", "W 0x0104 00"}},
        // 0xFFFF lines; then a clipped exposure leaves a frame past 0xFFFE
        {604748, {"W 0x0104 01", "W 0x0340 ff ff", "W 0x0202 ff ff", "W 0x3002 00", "W 0x0104 00"}},
        {80000000, {"W 0x0104 01", "W 0x0202 ff f5", "W 0x3002 07", "W 0x0104 00"}},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, c.usecs); })) << c.usecs;
        EXPECT_EQ(c.writes, chip.log) << c.usecs;
    }
    // Frame interval: -1 line; get_vts keeps the row's value.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33331u, 0u); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x0340 0e 1b"}), chip.log);
    // A failed write ends the update and releases the group hold: nothing
    // more of the update is written. The refused frame length is not taken
    // as written: the next exposure writes it again.
    chip.nack_regs = {0x0341};
    chip.log.clear();
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo, 33331u); }));
    chip.nack_regs.clear();
    ASSERT_LE(3u, chip.log.size());
    EXPECT_EQ("W 0x0104 01", chip.log.front());
    EXPECT_EQ("W 0x0104 00", chip.log.back());
    for (size_t i = 1; i + 1 < chip.log.size(); i++)   // the refused transfer and the bus layer's retry
        EXPECT_EQ("W 0x0340 0e 26", chip.log[i]);
    EXPECT_EQ(0u, chip.live(0x0104));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 33331u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 0e 26", "W 0x0202 0e 1c", "W 0x3002 00",
                                        "W 0x0104 00"}),
              chip.log);
    EXPECT_EQ(0u, chip.live(0x0104));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33331u, 0u); }));
    uint32_t v = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &v); }));
    EXPECT_EQ(3612u, v);
}

TEST_F(Imx298Test, EepromRecordChecksumAndLensPositions)
{
    acquire();
    std::vector<uint8_t> rec = otp();
    const std::vector<uint8_t> &img = eeprom.bytes();
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ((std::vector<uint8_t>{16, 5, 20, 0x13, 2}), std::vector<uint8_t>(rec.begin(), rec.begin() + 5));
    EXPECT_TRUE(std::equal(rec.begin() + 5, rec.begin() + 13, img.begin() + 7));
    EXPECT_TRUE(std::equal(rec.begin() + 13, rec.begin() + 2750, img.begin() + 0x16));
    EXPECT_TRUE(std::equal(rec.begin() + 2750, rec.begin() + 4101, img.begin() + 0x141D));
    EXPECT_TRUE(std::equal(rec.begin() + 4111, rec.begin() + 4363, img.begin() + 0x3385));
    EXPECT_TRUE(std::equal(rec.begin() + 4463, rec.begin() + 5615, img.begin() + 0x3481));
    EXPECT_TRUE(std::equal(rec.begin() + 5615, rec.begin() + 5621, img.begin() + 0x3366));
    EXPECT_TRUE(std::equal(rec.begin() + 5621, rec.begin() + 5633, img.begin() + 0x3908));
    EXPECT_EQ(0xEE, rec[4109]);
    EXPECT_EQ(0xEE, rec[4363]);
    // (-12000 + 0x7FFF) x 1023 / 65534 and (18000 + 0x7FFF) x 1023 / 65534
    EXPECT_EQ(324u, be16(rec, 4101));
    EXPECT_EQ(792u, be16(rec, 4103));
    EXPECT_EQ(0x0123u, be16(rec, 4105));
    EXPECT_EQ(0x0456u, be16(rec, 4107));
    EXPECT_EQ((std::vector<uint8_t>{0xA0, 0xA1, 0x29, 0x80, 0xA4, 0xA5, 0xA6, 0xA7}),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14672));
    EXPECT_NE(std::string::npos, log_text().find("year = 16, month =5, day = 20, module_code = 19, version = 2\n"));
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(324u, inf);
    EXPECT_EQ(792u, mac);
    int32_t ti = 0, tm = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_af_sensor_temp, &ti, &tm); }));
    EXPECT_EQ(0x0123, ti);
    EXPECT_EQ(0x0456, tm);
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, nullptr); }));
    // Every later call copies the image: the EEPROM is not read again, the
    // fuse id is.
    eeprom.transcript.clear();
    chip.log.clear();
    std::vector<uint8_t> again = otp();
    EXPECT_EQ(rec, again);
    EXPECT_TRUE(eeprom.transcript.empty());
    EXPECT_EQ(11u, chip.log.size());
}

// Two first readers on two threads (the AF thread and the main looper, say):
// the second comes while the first reads the EEPROM; it waits for that read
// and copies the image, whose lens positions are converted once.
TEST_F(Imx298Test, TwoFirstReadersOnTwoThreadsGetOneImage)
{
    acquire();
    eeprom.transcript.clear();
    const two_readers r = get_otp_on_two_threads(cis, [&] { return !eeprom.transcript.empty(); });
    EXPECT_EQ(0, r.first_rc);
    EXPECT_EQ(0, r.second_rc);
    for (const std::vector<uint8_t> *rec : {&r.first, &r.second}) {
        EXPECT_EQ(324u, be16(*rec, 4101));
        EXPECT_EQ(792u, be16(*rec, 4103));
        EXPECT_EQ(1, (*rec)[5633]);
    }
    EXPECT_EQ(r.first, r.second);
    EXPECT_EQ(r.first, otp()) << "the image kept";
}

// The image is read once per run: one code per test process.
struct CodeCase { int16_t code; uint32_t pos; };
class Imx298CodeTest : public Imx298Test, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(Imx298CodeTest, ActuatorCodeBecomesALensPosition)
{
    fields.vcm_inf = GetParam().code;
    fields.vcm_mac = GetParam().code;
    eeprom.load(0, sim_imx298_eeprom_image(fields));
    acquire();
    std::vector<uint8_t> rec = otp();
    EXPECT_EQ(GetParam().pos, be16(rec, 4101));
    EXPECT_EQ(GetParam().pos, be16(rec, 4103));
    EXPECT_EQ(1, rec[5633]);
}

INSTANTIATE_TEST_SUITE_P(SignedRange, Imx298CodeTest,
                         ::testing::Values(CodeCase{-32767, 0}, CodeCase{0, 511}, CodeCase{32767, 1023},
                                           CodeCase{-32768, 1023}, CodeCase{1, 511}),
                         [](const ::testing::TestParamInfo<CodeCase> &p) {
                             int c = p.param.code;
                             return std::string(c < 0 ? "minus" : "plus") + std::to_string(c < 0 ? -c : c);
                         });

// A fuse id step whose read fails fails get_otp, whatever the bus answered:
// a status taken as "not ready", or a fuse byte left as it was, would hand
// the caller's bytes out as the sensor's fuse id.
TEST_F(Imx298Test, AFuseIdThatFailsToReadFailsGetOtp)
{
    acquire();
    (void)otp();
    const std::vector<read_fault> cases = read_faults(chip, 0x0A01, 0x0A2A);
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    for (const read_fault &c : cases) {
        c.set(true);
        EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); })) << c.what;
        c.set(false);
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); })) << c.what;
    }
}

TEST_F(Imx298Test, SetOtpReplacesTheImageButNotTheTemperatures)
{
    acquire();
    (void)otp();
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0);
    rec[4101] = 0x01;
    rec[4102] = 0xFF;
    rec[4105] = 0x77;
    rec[5633] = 1;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, rec.data()); }));
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(0x01FFu, inf);
    EXPECT_EQ(0u, mac);
    int32_t ti = 0, tm = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_af_sensor_temp, &ti, &tm); }));
    EXPECT_EQ(0x0123, ti);
    EXPECT_NE(std::string::npos, log_text().find("vcminf = 511, vcmmac = 0\n"));
}

TEST_F(Imx298Test, SetOtpAloneMeansNoEepromReadButTheFuseIdIsRead)
{
    acquire();
    std::vector<uint8_t> given(CIS_OTP_SIZE, 0x11);
    given[5633] = 1;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, given.data()); }));
    eeprom.transcript.clear();
    std::vector<uint8_t> rec = otp();
    EXPECT_TRUE(eeprom.transcript.empty());
    EXPECT_EQ(0x11, rec[0]);
    EXPECT_EQ(0x11, rec[4101]);
    EXPECT_EQ(0xA0, rec[14664]);
    // never read: the temperatures are 0
    int32_t ti = 9, tm = 9;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_af_sensor_temp, &ti, &tm); }));
    EXPECT_EQ(0, ti);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_otp, nullptr); }));
}

TEST_F(Imx298Test, BadChecksumGivesZeroAndAMissingEepromFailsUntilItAnswers)
{
    acquire();
    sim_i2c_detach(0, SIM_IMX298_EEPROM_LITEON);
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0);
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_NE(std::string::npos, log_text().find("'__imx298_read_otp(cis)' failed\n"));
    fields.bad_checksum = true;
    eeprom.load(0, sim_imx298_eeprom_image(fields));
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX298_EEPROM_LITEON, &eeprom));
    rec = otp();
    EXPECT_EQ(0, rec[5633]);
}

TEST_F(Imx298Test, LgModuleReadsItsEepromAt0x51)
{
    sim_imx298 lg;
    sim_i2c_eeprom lg_eeprom{2, 16384};
    fields.module[0] = 17;
    lg_eeprom.load(0, sim_imx298_eeprom_image(fields));
    sim_i2c_detach(0, SIM_IMX298_LITEON_ADDR);
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX298_LG_ADDR, &lg));
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX298_EEPROM_LG, &lg_eeprom));
    cis = &imx298_cis_dev_LG;
    cis_dev_t *found = nullptr;
    // The tablet's imx219 objects, before this driver on bus 0, would read
    // the module EEPROM at 0x50 when their failed probe parks the lens.
    task([&] {
        imx219_kov_module_exit();
        found = cis_dev_try(0);
    });
    ASSERT_EQ(cis, found);
    acquire();
    std::vector<uint8_t> rec = otp();
    EXPECT_EQ(17, rec[0]);
    EXPECT_EQ(1, rec[5633]);
    EXPECT_TRUE(eeprom.transcript.empty());
}

TEST_F(Imx298Test, OisVibrationCounterIsAnEepromByte)
{
    fields.vibrate_count = 0x5A;
    eeprom.load(0, sim_imx298_eeprom_image(fields));
    acquire();
    uint32_t count = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_ois_vibrate_count, &count); }));
    EXPECT_EQ(0x5Au, count);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_ois_vibrate_count, 0x1C3u); }));
    EXPECT_EQ(0xC3, eeprom.get8(0x39FF));
    sim_i2c_detach(0, SIM_IMX298_EEPROM_LITEON);
    count = 7;
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_ois_vibrate_count, &count); }));
    EXPECT_EQ(7u, count);
}

TEST_F(Imx298Test, PdWindowsFixedAndFlexible)
{
    acquire();
    pdaf_area_para_t area{};
    area.area_mode = 0;
    area.area_count = 1;
    area.area[0] = {1, 100, 200, 50, 260};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_pdaf_area_para, &area); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x3165 00", "W 0x3108 00 64 00 c8 00 32 00 3c"}), chip.log);
    chip.log.clear();
    area.area_count = 2;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_pdaf_area_para, &area); }));
    chip.log.clear();
    area = {};
    area.area_mode = 2;
    area.area_count = 3;
    area.area[0] = {1, 1, 2, 3, 4};
    area.area[1] = {0, 9, 9, 9, 9};
    area.area[2] = {1, 0x100, 0x200, 0x300, 0x400};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_pdaf_area_para, &area); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x3165 02", "W 0x3166 01", "W 0x3110 00 01 00 02 00 03 00 04",
                                        "W 0x3167 00", "W 0x3168 01", "W 0x3120 01 00 02 00 03 00 04 00"}),
              chip.log);
    // A mode the sensor lacks still goes to 0x3165, then answers -22; a
    // flexible count out of range.
    chip.log.clear();
    area.area_mode = 3;
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_pdaf_area_para, &area); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x3165 03"}), chip.log);
    area.area_mode = 2;
    area.area_count = 9;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, set_pdaf_area_para, &area); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_pdaf_area_para, nullptr); }));
}

TEST_F(Imx298Test, ReadoutRecordMirrorsTheModeRegisters)
{
    init(4608, 3456);
    sensor_coord_regdata_t r{};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_sensor_coord_regdata, &r); }));
    EXPECT_EQ(32u, chip.log.size());
    EXPECT_EQ(0x03, r.reg_addr_0x0101);
    EXPECT_EQ(0x12, r.reg_addr_0x0348);
    EXPECT_EQ(0x2F, r.reg_addr_0x0349);
    EXPECT_EQ(0x12, r.reg_addr_0x034C);
    EXPECT_EQ(0x0D, r.reg_addr_0x040E);
    EXPECT_EQ(0x80, r.reg_addr_0x040F);
    EXPECT_EQ(0x11, r.reg_addr_0x0901);
    chip.log.clear();
    sim_i2c_detach(0, SIM_IMX298_LITEON_ADDR);
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_sensor_coord_regdata, &r); }));
    EXPECT_NE(std::string::npos,
              log_text().find("'i2c_read_reg(&cis->i2c_c, 0x0101, &regdata->reg_addr_0x0101)' failed\n"));
}

TEST_F(Imx298Test, PixelCorrectionMapGoesOutInThirtyByteSteps)
{
    acquire();
    std::vector<uint8_t> rec = otp();
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_spc); }));
    ASSERT_EQ(10u, chip.log.size());
    EXPECT_EQ(0u, chip.log[0].find("W 0x7e00 "));
    EXPECT_EQ(0u, chip.log[4].find("W 0x7e78 "));
    EXPECT_EQ(0u, chip.log[5].find("W 0x7f00 "));
    EXPECT_EQ(0u, chip.log[9].find("W 0x7f78 "));
    for (unsigned i = 0; i < 126; i++) {
        EXPECT_EQ(rec[4111 + i], chip.reg(uint16_t(0x7E00 + i))) << i;
        EXPECT_EQ(rec[4237 + i], chip.reg(uint16_t(0x7F00 + i))) << i;
    }
    // The last step of each half is 6 bytes: 0x7E7E and 0x7F7E are not reached.
    EXPECT_EQ(std::string("W 0x7e78").size() + 6u * 3, chip.log[4].size());
    EXPECT_EQ(chip.log[4].size(), chip.log[9].size());
}

// The stepped block writer leaves a step's length to the bus layer: a step
// longer than the data is one block, one longer than a block may be is the
// bus layer's refusal, logged as the writer's failed write. Nothing to
// write succeeds with no write, whatever the step.
TEST_F(Imx298Test, SteppedBlockWriterLeavesTheBlockLengthToTheBusLayer)
{
    acquire();
    std::vector<uint8_t> data(300, 0x5A);
    struct Case { uint32_t length, step; int ret; size_t writes; };
    const Case cases[] = {
        {10, 300, 0, 1},     // one block of 10
        {300, 150, 0, 2},
        {300, 255, -1, 0},   // a block of 255: the bus layer refuses it
        {0, 30, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        clear_log();
        int ret = 1;
        task([&] { ret = __imx298_block_write_reg_by_step(&cis->i2c_c, 0x7E00, data.data(), c.length, c.step); });
        EXPECT_EQ(c.ret, ret) << c.step;
        EXPECT_EQ(c.writes, chip.log.size()) << c.step;
        EXPECT_EQ(c.ret != 0, log_text().find("'i2c_block_write_reg(client, base_addr + offset, buf + offset, st)' "
                                              "failed\n") != std::string::npos)
            << c.step;
        EXPECT_EQ(std::string::npos, log_text().find("invalid arguments\n")) << c.step;
    }
}

TEST_F(Imx298Test, BracketWritesFramesUntilALongExposure)
{
    init();   // row 2
    ae_bracket_config_t aeb{};
    aeb.count = 5;
    aeb.bracket_mode = 3;
    for (unsigned i = 0; i < 5; i++)
        aeb.bracket_config[i] = {10000u * (i + 1), 256u << i, uint8_t(i)};
    aeb.bracket_config[3].expo = 646232;   // 70,000 lines
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &aeb); }));
    const std::vector<std::string> three_frames = {
        "W 0x0104 01", "W 0x0e01 03", "W 0x0e10 04 3b 00 00 01 00 01 00 01 00 01 00",
        "W 0x0e1d 00", "W 0x0e1e 08 77 01 00 01 00 01 00 01 00 01 00", "W 0x0e2b 01",
        "W 0x0e2c 0c b3 01 80 01 00 01 00 01 00 01 00", "W 0x0e39 02", "W 0x0104 00"};
    EXPECT_EQ(three_frames, chip.log);
    EXPECT_NE(std::string::npos, log_text().find("ae bracket mode doesn't support long exposure\n"));
    // A gain below 1x in a frame past the long exposure is never converted:
    // the same three frames go out.
    for (uint32_t gain : {128u, 0u}) {
        chip.log.clear();
        aeb.bracket_config[4].gain = gain;
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &aeb); })) << gain;
        EXPECT_EQ(three_frames, chip.log) << gain;
    }
    // One in a frame that is converted goes out as 1x.
    chip.log.clear();
    aeb.bracket_config[2].gain = 100;
    std::vector<std::string> third_at_one_x = three_frames;
    third_at_one_x[6] = "W 0x0e2c 0c b3 00 00 01 00 01 00 01 00 01 00";
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &aeb); }));
    EXPECT_EQ(third_at_one_x, chip.log);
    chip.log.clear();
    aeb.count = 6;
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &aeb); }));
    EXPECT_TRUE(chip.log.empty());
    aeb.count = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &aeb); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x0e00 00"}), chip.log);
    // A failed frame ends the programme and releases the group hold.
    aeb.count = 1;
    aeb.bracket_config[0].gain = 256;
    chip.nack_regs = {0x0e10};
    chip.log.clear();
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &aeb); }));
    chip.nack_regs.clear();
    ASSERT_LE(2u, chip.log.size());
    EXPECT_EQ(0u, chip.log[chip.log.size() - 2].rfind("W 0x0e10", 0)) << chip.log[chip.log.size() - 2];
    EXPECT_EQ("W 0x0104 00", chip.log.back());
    EXPECT_EQ(0u, chip.live(0x0104));
}

// Every held update that fails releases the hold: the combined exposure and
// gain update, which takes no hold of its own, is in force afterwards and
// never waits in a group nothing releases while its call answers 0.
TEST_F(Imx298Test, AFailedHeldUpdateLeavesNoHoldOverTheNextExposure)
{
    init();
    ae_bracket_config_t aeb{};
    aeb.count = 1;
    aeb.bracket_mode = 3;
    aeb.bracket_config[0] = {10000u, 256u, 0};
    expect_failed_updates_release_the_hold(
        chip, cis,
        {
            {"set_expo", 0x0202, [&] { return cis_dev_call(cis, set_expo, 20000u); }},
            {"set_gain", 0x0204, [&] { return cis_dev_call(cis, set_gain, 1024u); }},
            {"color_bar_on_off", 0x0601, [&] { return cis_dev_call(cis, color_bar_on_off, 1u); }},
            {"set_ae_bracket_config", 0x0E10, [&] { return cis_dev_call(cis, set_ae_bracket_config, &aeb); }},
        },
        10000);
}

TEST_F(Imx298Test, ThermalMeterColorBarAndEmptySlots)
{
    acquire();
    chip.temperature = -5;
    int8_t t = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_thermal_meter, &t); }));
    EXPECT_EQ(-5, t);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_thermal_meter, nullptr); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, color_bar_on_off, 1u); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x0104 01", "W 0x0601 02", "W 0x0104 00"}), chip.log);
    uint32_t v = 0;
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_mono_mode, &v); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, power_on_off, 1u); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_otp_info, 0u, &v); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, set_sync_mode, 1u); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_version, &v); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, set_sensor_info, nullptr, 0u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_alpha, &v); }));
    EXPECT_EQ(10u, v);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_active_pixel_size, &w, &h); }));
    EXPECT_EQ(4608u, w);
    EXPECT_EQ(3456u, h);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_monitor_result, 0x12u); }));
    uint32_t bits = 0x100;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_monitor_result, &bits); }));
    EXPECT_EQ(0x112u, bits);
    bits = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_monitor_result, &bits); }));
    EXPECT_EQ(0u, bits);
}

TEST_F(Imx298Test, SessionTranscript)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(0); });
    ASSERT_EQ(cis, found);
    acquire();
    std::vector<uint8_t> rec = otp();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10u, 4000u, 3000u, 0u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    for (uint32_t frame = 0; frame < 4; frame++)
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 20000u + 5000u * (frame / 2), 512u, 0u); }));
    EXPECT_TRUE(chip.streaming());
    // 5536 x 3736 clocks at 600 MHz: the row's 34,470 us.
    EXPECT_NEAR(34470000.0, double(chip.frame_period_ns()), 1000.0);
    EXPECT_TRUE(matches_golden_file("sensor/golden/imx298_session.txt", chip.log));
}

}  // namespace

namespace {

class Imx298KitTest : public SensorBoot {
protected:
};

// The board kit a session uses: probe, record, mode, lists, stream and four
// frames of exposure; the sensor then runs at the programmed frame length.
TEST_F(Imx298KitTest, LiteonKitComesUpAndStreamsAtTheProgrammedFrameLength)
{
    ASSERT_TRUE(sim_sensor_profile_fit("imx298-liteon"));
    sim_i2c_sensor *chip = nullptr;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted())
        if (f.sensor != nullptr)
            chip = f.sensor;
    ASSERT_NE(nullptr, chip);
    cis_dev_t *cis = nullptr;
    task([&] { cis = cis_dev_try(0); });
    ASSERT_EQ(&imx298_cis_dev_LITEON, cis);
    ASSERT_EQ(0, call([&] { return cis_dev_get(cis); }));
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_EQ(1, rec[5633]);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10u, 1920u, 1080u, 0u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 1u); }));
    for (uint32_t frame = 0; frame < 4; frame++)
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 30000u, 256u + 256u * frame, 0u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 66662u, 0u); }));
    EXPECT_TRUE(chip->streaming());
    // 7223 lines of 5536 clocks at 600 MHz
    EXPECT_EQ(7223u, chip->frame_length());
    EXPECT_NEAR(66644213.0, double(chip->frame_period_ns()), 1000.0);
    task([&] { cis_dev_put(cis); });
}

}  // namespace

namespace {

// Lens and OIS layers of the test's own: one actuator and one controller.
struct FakeLensOis {
    static uint8_t vcm[64], ois[64];
    static std::string vcm_served, ois_served;
    static int vcm_gets, ois_gets, mode;
    static vcm_dev_t *vcm_query(const char *name, uint32_t idx)
    {
        return std::string(name) == "LC898214_FORWARD" && idx == 0 ? reinterpret_cast<vcm_dev_t *>(vcm) : nullptr;
    }
    static void vcm_name(vcm_dev_t *, const char *n) { vcm_served = n; }
    static int vcm_get(vcm_dev_t *) { return ++vcm_gets, 0; }
    static ois_dev_t *ois_query(const char *name, uint32_t idx)
    {
        return std::string(name) == "LC898123AXD" && idx == 0 ? reinterpret_cast<ois_dev_t *>(ois) : nullptr;
    }
    static void ois_name(ois_dev_t *, const char *n) { ois_served = n; }
    static int ois_get(ois_dev_t *) { return ++ois_gets, 0; }
    static int set_mode(ois_dev_t *, int m) { return mode = m, 0; }
};
uint8_t FakeLensOis::vcm[64], FakeLensOis::ois[64];
std::string FakeLensOis::vcm_served, FakeLensOis::ois_served;
int FakeLensOis::vcm_gets, FakeLensOis::ois_gets, FakeLensOis::mode;

TEST_F(Imx298Test, EachOpenBindsActuatorAndOisAndPassesOisCallsThrough)
{
    static const cis_lens_ops_t lens = {.vcm_query = FakeLensOis::vcm_query, .vcm_set_sensor_name = FakeLensOis::vcm_name,
                                        .vcm_get = FakeLensOis::vcm_get};
    static const cis_ois_ops_t ois = {.ois_query = FakeLensOis::ois_query, .ois_set_sensor_name = FakeLensOis::ois_name,
                                      .ois_get = FakeLensOis::ois_get, .ois_put = nullptr,
                                      .ois_set_mode = FakeLensOis::set_mode};
    uint32_t v = 0;
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_ois_mode, 2u); }));
    EXPECT_EQ("imx298_set_ois_mode", logged_in("invalid arguments\n"));
    clear_log();
    task([] {
        cis_lens_ops_register(&lens);
        cis_ois_ops_register(&ois);
    });
    acquire();
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(FakeLensOis::vcm), cis->vcm);
    EXPECT_EQ(reinterpret_cast<ois_dev_t *>(FakeLensOis::ois), cis->ois);
    EXPECT_EQ("IMX298_LITEON", FakeLensOis::vcm_served);
    EXPECT_EQ("IMX298_LITEON", FakeLensOis::ois_served);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_ois_mode, 3u); }));
    EXPECT_EQ(3, FakeLensOis::mode);
    // A slot the controller's layer does not fill answers -22.
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_ois_fw_status, &v); }));
    EXPECT_EQ("imx298_get_ois_fw_status", logged_in("invalid arguments\n"));
    // Release keeps both bound; the next open finds them again and takes
    // them again.
    task([&] { cis_dev_put(cis); });
    acquired = false;
    EXPECT_EQ(reinterpret_cast<ois_dev_t *>(FakeLensOis::ois), cis->ois);
    acquire();
    EXPECT_EQ(2, FakeLensOis::vcm_gets);
    EXPECT_EQ(2, FakeLensOis::ois_gets);
    EXPECT_EQ(reinterpret_cast<ois_dev_t *>(FakeLensOis::ois), cis->ois);
    task([] {
        cis_lens_ops_register(nullptr);
        cis_ois_ops_register(nullptr);
    });
}

}  // namespace

// The template's steps, the driver's write and check helpers and the OTP
// record's copies log under the operation that runs them.
TEST_F(Imx298Test, SharedStepsLogUnderTheDriversOperation)
{
    acquire();
    sim_i2c_detach(0, SIM_IMX298_EEPROM_LITEON);
    uint32_t inf = 0, mac = 0;
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ("__imx298_read_otp",
              logged_in("'i2c_block_read_reg(i2c_c, entry->entry.reg, entry->entry.buf, entry->entry.length)' failed"));
    EXPECT_EQ("imx298_get_otp", logged_in("'__imx298_read_otp(cis)' failed\n"));
    EXPECT_EQ("imx298_get_vcm_code", logged_in("'imx298_get_otp(cis, otp)' failed\n"));
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX298_EEPROM_LITEON, &eeprom));
    clear_log();
    std::vector<uint8_t> rec = otp();
    EXPECT_EQ("imx298_get_otp", logged_in("year = "));
    EXPECT_EQ("imx298_get_otp", logged_in("iso = 0x"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, rec.data()); }));
    EXPECT_EQ("imx298_set_otp", logged_in("vcminf = "));
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10u, 2304u, 1296u, 0u); }));
    EXPECT_EQ("imx298_set_fmt", logged_in("fmt w=2304, h=1296, mode=0, ratio=0\n"));
    EXPECT_EQ("imx298_set_fmt", logged_in("fmt idx = "));
    EXPECT_EQ(CIS_EINVAL, call([&] { return imx298_cis_dev_LITEON.ops->set_gain(nullptr, 256u); }));
    EXPECT_EQ("imx298_set_gain", logged_in("invalid arguments\n"));
    // A refused write of the mode list's tail: under the init.
    chip.nack_regs = {0x0138};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    chip.nack_regs.clear();
    EXPECT_EQ("imx298_init_i2c_regs", logged_in("'i2c_write_reg(&cis->i2c_c, 0x0138, 0x01)' failed\n"));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}
