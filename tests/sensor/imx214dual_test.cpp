// imx214dual driver against the imx214 model: probe and open (flash block,
// actuator), the built-in register list, single-precision exposure and gain,
// frame length, temperatures, EEPROM image and fuse id.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/imx214dual.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/imx214.h"

namespace {

class Imx214dualTest : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX214_ADDR, &chip));
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX214_EEPROM_ADDR, &eeprom));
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
    void init()
    {
        acquire();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 4000, 3000, 1920, 1080, 0); }));
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
        chip.log.clear();
    }

    sim_imx214 chip;
    sim_i2c_memory eeprom{2, 16384};
    cis_dev_t *cis = &imx214dual_cis_dev_a;
    bool acquired = false;
};

TEST_F(Imx214dualTest, ProbeFindsTheMonochromeSensorAndOpenTakesTheFlashBlock)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(0); });
    EXPECT_EQ(&imx214dual_cis_dev_a, found);
    EXPECT_EQ(nullptr, imx214dual_cis_dev_a.flash);
    acquire();
    EXPECT_NE(nullptr, cis->flash);
    EXPECT_NE(nullptr, cis->csi2if);
    uint32_t mono = 9;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_mono_mode, &mono); }));
    EXPECT_EQ(1u, mono);
    ASSERT_EQ(0, call([&] { return cis_dev_call(&imx214dual_cis_dev_b, get_mono_mode, &mono); }));
    EXPECT_EQ(0u, mono);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("IMX214DUAL +++++ SENSOR-A\n"));
    EXPECT_NE(std::string::npos, log.find("'NULL == cis->vcm' failed\n"));
}

// Actuators of the test's own on the sensor's bus, named as the module's;
// each moves or refuses the first code.
struct TestLens {
    int gets = 0, puts = 0, set_code_ret = 0;
    std::string sensor;
};
TestLens g_lenses[2];
vcm_dev_t *lens_query(const char *name, uint32_t)
{
    if (std::strcmp(name, "LC898214_REVERSE") == 0)
        return reinterpret_cast<vcm_dev_t *>(&g_lenses[0]);
    if (std::strcmp(name, "RESERV_1") == 0)
        return reinterpret_cast<vcm_dev_t *>(&g_lenses[1]);
    return nullptr;
}
TestLens *lens_of(vcm_dev_t *v) { return reinterpret_cast<TestLens *>(v); }
void lens_sensor(vcm_dev_t *v, const char *name) { lens_of(v)->sensor = name; }
int lens_get(vcm_dev_t *v) { lens_of(v)->gets++; return 0; }
int lens_put(vcm_dev_t *v) { lens_of(v)->puts++; return 0; }
int lens_code(vcm_dev_t *v, uint32_t) { return lens_of(v)->set_code_ret; }
const cis_lens_ops_t k_lens = {.vcm_query = lens_query, .vcm_set_sensor_name = lens_sensor, .vcm_get = lens_get,
                               .vcm_put = lens_put, .vcm_set_code = lens_code, .vcm_get_real_code = nullptr,
                               .vcm_get_temperature = nullptr, .aging_vcm_enable = nullptr, .ois_query = nullptr,
                               .vcm_suspend = nullptr, .vcm_resume = nullptr, .vcm_set_eprom = nullptr};

// Open takes an actuator, moves it to code 0 and binds it when that works;
// one that does not move leaves the walk to the next name with the
// reference it took. Neither is told which sensor it serves.
TEST_F(Imx214dualTest, OpenBindsTheActuatorThatMovesToCodeZero)
{
    struct Case { int first_ret, second_ret; int bound; int gets0, gets1; };
    const Case cases[] = {
        {0, 0, 0, 1, 0},    // the first name moves: bound, the walk stops
        {-5, 0, 1, 1, 1},   // it does not: the next name is taken and bound
        {-5, -5, -1, 1, 2}, // neither moves ("RESERV_1" twice): nothing bound
    };
    for (const Case &c : cases) {
        g_lenses[0] = TestLens{0, 0, c.first_ret, {}};
        g_lenses[1] = TestLens{0, 0, c.second_ret, {}};
        task([] { cis_lens_ops_register(&k_lens); });
        clear_log();
        acquire();
        vcm_dev_t *want = c.bound < 0 ? nullptr : reinterpret_cast<vcm_dev_t *>(&g_lenses[c.bound]);
        EXPECT_EQ(want, cis->vcm) << c.first_ret << c.second_ret;
        EXPECT_EQ(c.gets0, g_lenses[0].gets);
        EXPECT_EQ(c.gets1, g_lenses[1].gets);
        EXPECT_EQ(0, g_lenses[0].puts);
        EXPECT_EQ(0, g_lenses[1].puts);
        EXPECT_EQ("", g_lenses[0].sensor);
        EXPECT_EQ("", g_lenses[1].sensor);
        EXPECT_EQ(c.bound < 0, log_text().find("'NULL == cis->vcm' failed\n") != std::string::npos);
        task([&] { cis_dev_put(cis); });
        acquired = false;
        task([] { cis_lens_ops_register(nullptr); });
    }
}

TEST_F(Imx214dualTest, BuiltInListIsWrittenWholeAndSetsTheFrameLength)
{
    acquire();
    // Any range selects the one mode; only a fitting one logs its index.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 640, 480, 320, 240, 0); }));
    EXPECT_EQ(std::string::npos, log_text().find("fmt idx = 0, sw="));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 4000, 3000, 1920, 1080, 5); }));
    EXPECT_EQ(std::string::npos, log_text().find("fmt idx = 0, sw="));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 4000, 3000, 1920, 1080, 0); }));
    EXPECT_NE(std::string::npos, log_text().find("fmt idx = 0, sw=3280, sh=2448\n"));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_fmt, 12, 640, 480, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    // The 135 rows, then the temperature read 5 ms later.
    ASSERT_EQ(136u, chip.log.size());
    EXPECT_EQ("W 0x0100 00", chip.log[0]);
    EXPECT_EQ("W 0x0136 18", chip.log[1]);
    EXPECT_EQ("W 0x0114 03", chip.log[89]);
    EXPECT_EQ("W 0x0138 01", chip.log[134]);
    EXPECT_EQ("R 0x013a 1e", chip.log[135]);
    EXPECT_EQ(2594u, chip.frame_length());
    EXPECT_EQ(5008u, chip.line_length());
    EXPECT_EQ(0x0A18u, chip.exposure_lines());
    EXPECT_EQ(0x01C0u, chip.analog_gain_code());
    uint32_t v = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &v); }));
    EXPECT_EQ(16u, v);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vts, &v); }));
    EXPECT_EQ(2594u, v);
    // No vertical-blanking slots in this driver.
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_frame_vblank, &v); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_min_vblank, &v); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_alpha, &v); }));
    EXPECT_NE(std::string::npos, log_text().find("imx214 temperature is 30 ret 0\n"));
}

TEST_F(Imx214dualTest, AFailedRowDoesNotStopTheListButIsReported)
{
    acquire();
    chip.nack_regs = {0x0114};
    int ret = call([&] { return cis_dev_call(cis, init_i2c_regs); });
    chip.nack_regs.clear();
    EXPECT_NE(0, ret);
    EXPECT_EQ("W 0x0138 01", chip.log[chip.log.size() - 2]);
    EXPECT_EQ(1u, count_of(log_text(), "'i2c_write_reg(&cis->i2c_c, imx214dual_info[idx].cfgs[i].addr"));
}

TEST_F(Imx214dualTest, ExposureAndGainInSinglePrecision)
{
    init();
    struct Case { uint32_t usecs, gain; std::vector<std::string> writes; };
    const Case cases[] = {
        // 41667 us: 2594 lines; the frame grows to 2604 on the first call only.
        {41667, 256, {"W 0x0104 01", "W 0x0340 0a 2c", "W 0x0202 0a 22 00 00", "W 0x020e 01 00 01 00 01 00 01 00",
                      "W 0x0104 00"}},
        {41667, 512, {"W 0x0104 01", "W 0x0202 0a 22 01 00", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00"}},
        {41667, 2048, {"W 0x0104 01", "W 0x0202 0a 22 01 c0", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00"}},
        {41667, 4096, {"W 0x0104 01", "W 0x0202 0a 22 01 c0", "W 0x020e 02 00 02 00 02 00 02 00", "W 0x0104 00"}},
        {41667, 3000, {"W 0x0104 01", "W 0x0202 0a 22 01 c0", "W 0x020e 01 77 01 77 01 77 01 77", "W 0x0104 00"}},
        // past the 16-bit digital field: its top, not its low bits
        {41667, 0x80000, {"W 0x0104 01", "W 0x0202 0a 22 01 c0", "W 0x020e ff ff ff ff ff ff ff ff", "W 0x0104 00"}},
        // below 1x counts as 1x (the formula would divide by zero)
        {41667, 0, {"W 0x0104 01", "W 0x0202 0a 22 00 00", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00"}},
        // 1 us rounds to 0 lines, 9 us (0.56 lines) up to 1
        {9, 256, {"W 0x0104 01", "W 0x0202 00 01 00 00", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00"}},
        // past 0xFFF4 lines the frame takes the lines themselves (0xFFF8)
        {1052566, 256, {"W 0x0104 01", "W 0x0340 ff f8", "W 0x0202 ff f8 00 00",
                        "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00"}},
        // no upper limit: beyond 16 bits both registers take their top, never
        // their low bits
        {4000000000u, 256, {"W 0x0104 01", "W 0x0340 ff ff", "W 0x0202 ff ff 00 00",
                            "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00"}},
    };
    for (const Case &c : cases) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, c.usecs, c.gain, 0u); })) << c.gain;
        EXPECT_EQ(c.writes, chip.log) << c.usecs << " us, gain " << c.gain;
    }
    // The lines are kept whole.
    uint32_t lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    EXPECT_EQ(249022017u, lines);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 41667u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 0a 2c", "W 0x0104 00"}), chip.log);
    EXPECT_EQ(2604u, chip.frame_length());
    // get_gain reads back the last codes written (1x analogue, 1x digital).
    uint16_t again = 0xAAAA, dgain = 0xAAAA;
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

// A failed write ends the update with the group hold set: the later writes
// are not made, and the next update takes and releases the hold.
TEST_F(Imx214dualTest, AFailedExposureWriteLeavesTheHold)
{
    init();
    chip.nack_regs = {0x0204};
    int ret = call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 512u, 1u); });
    chip.nack_regs.clear();
    EXPECT_NE(0, ret);
    EXPECT_EQ(1u, chip.live(0x0104));
    ASSERT_LE(2u, chip.log.size());
    EXPECT_EQ("W 0x0104 01", chip.log.front());
    for (size_t i = 1; i < chip.log.size(); i++)   // the refused transfer and the bus layer's retry
        EXPECT_EQ(0u, chip.log[i].rfind("W 0x0202 02 6f", 0)) << chip.log[i];
    // The register helper reports under the operation.
    EXPECT_EQ("imx214dual_set_expo_iso", logged_in("'i2c_block_write_reg(&cis->i2c_c, 0x0202, expo_gain, 4)' failed"));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000u, 512u, 1u); }));
    EXPECT_EQ(0u, chip.live(0x0104));
}

// The frame length grown for an exposure is kept only once the sensor took
// it: a refused write is made again by the next call with the same exposure.
TEST_F(Imx214dualTest, ARefusedFrameLengthIsWrittenAgain)
{
    init();
    chip.nack_regs = {0x0340};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, 41667u, 256u, 0u); }));
    chip.nack_regs.clear();
    EXPECT_EQ(2594u, chip.frame_length());
    EXPECT_EQ(2594u, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 41667u, 256u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 0a 2c", "W 0x0202 0a 22 00 00",
                                        "W 0x020e 01 00 01 00 01 00 01 00", "W 0x0104 00"}),
              chip.log);
    EXPECT_EQ(2604u, chip.frame_length());
    EXPECT_EQ(2604u, cis_priv(cis)->vts);
}

// The getters of the one mode, the exposure lines and the pixel array
// among them, answer 1 while the mode index is not 0.
TEST_F(Imx214dualTest, GettersAnswerOneForAnotherModeIndex)
{
    init();
    uint32_t v = 7, h = 7;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_active_pixel_size, &v, &h); }));
    EXPECT_EQ(3280u, v);
    EXPECT_EQ(2448u, h);
    const struct {
        const char *what;
        std::function<int()> query;
    } queries[] = {
        {"get_expo_lines", [&] { return cis_dev_call(cis, get_expo_lines, &v); }},
        {"get_active_pixel_size", [&] { return cis_dev_call(cis, get_active_pixel_size, &v, &h); }},
        {"get_vts", [&] { return cis_dev_call(cis, get_vts, &v); }},
    };
    cis_priv(cis)->idx = 1;
    v = 7;
    for (const auto &q : queries) {
        clear_log();
        EXPECT_EQ(1, call(q.query)) << q.what;
        EXPECT_EQ(1u, count_of(log_text(), "'idx >= array_count(imx214dual_info)' failed\n")) << q.what;
    }
    cis_priv(cis)->idx = 0;
    EXPECT_EQ(7u, v);
}

TEST_F(Imx214dualTest, TemperatureAboveEightyIsAnError)
{
    acquire();
    struct Case { uint8_t reg; int ret; int8_t value; };
    const Case cases[] = {{25, 0, 25}, {80, 0, 80}, {81, -5, 0}, {0xFF, -5, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        chip.temperature = c.reg;
        int8_t t = 0;
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(cis, get_thermal_meter, &t); })) << int(c.reg);
        EXPECT_EQ(c.value, t) << int(c.reg);
    }
    EXPECT_NE(std::string::npos, log_text().find("read registor error val 0x51[81]\n\n"));
    // A read that fails otherwise is answered with its error, never as a
    // reading of 0 degrees.
    chip.temperature = 42;
    chip.faults.lose_arbitration = true;
    int8_t kept = 55;
    int ret = call([&] { return cis_dev_call(cis, get_thermal_meter, &kept); });
    chip.faults.lose_arbitration = false;
    EXPECT_EQ(-11, ret);   // arbitration lost
    EXPECT_EQ(55, kept);
    sim_i2c_detach(0, SIM_IMX214_ADDR);
    int8_t t = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_thermal_meter, &t); }));
}

TEST_F(Imx214dualTest, EepromImageOtpItemsAndFuseId)
{
    acquire();
    for (uint32_t i = 0; i < IMX214DUAL_EEPROM_SIZE; i++)
        eeprom.set8(i, uint8_t(i * 13 + 1));
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE), again(CIS_OTP_SIZE, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_TRUE(std::equal(rec.begin(), rec.begin() + IMX214DUAL_EEPROM_SIZE, eeprom.bytes().begin()));
    EXPECT_EQ((std::vector<uint8_t>{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14672));
    EXPECT_EQ(0xEE, rec[14672]);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, again.data()); }));
    EXPECT_EQ(rec, again);

    std::vector<uint8_t> out(1024, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 1u, out.data()); }));
    uint32_t inf = 1, mac = 1;
    std::memcpy(&inf, out.data(), 4);
    std::memcpy(&mac, out.data() + 4, 4);
    EXPECT_EQ(0u, inf);
    EXPECT_EQ(0u, mac);
    const uint32_t tables[4] = {13550, 13574, 13609, 13633};
    for (int t = 0; t < 4; t++)
        for (int k = 0; k < 12; k++) {
            uint16_t v = 0;
            std::memcpy(&v, out.data() + 8 + 24 * t + 2 * k, 2);
            EXPECT_EQ(eeprom.get16(tables[t] + 2 * k), v) << t << "/" << k;
        }
    EXPECT_TRUE(std::all_of(out.begin() + 104, out.begin() + 136, [](uint8_t b) { return b == 0; }));
    uint16_t tag = 0;
    std::memcpy(&tag, out.data() + 520, 2);
    EXPECT_EQ(0x07E7, tag);

    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 2u, out.data()); }));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 600, eeprom.bytes().begin() + 13675));
    uint32_t n = 0;
    std::memcpy(&n, out.data() + 600, 4);
    EXPECT_EQ(600u, n);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, 3u, out.data()); }));
}

// A fuse id step whose read fails fails get_otp, whatever the bus answered:
// the record's fuse id area would otherwise go out as read, holding what the
// caller's buffer held.
TEST_F(Imx214dualTest, AFuseIdThatFailsToReadFailsGetOtp)
{
    acquire();
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    const std::vector<read_fault> cases = read_faults(chip, 0x0A01, 0x0A39);
    for (const read_fault &c : cases) {
        c.set(true);
        EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); })) << c.what;
        c.set(false);
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); })) << c.what;
    }
}

TEST_F(Imx214dualTest, FuseIdNotReadyLeavesTheAreaAsItWas)
{
    acquire();
    chip.otp_ready = false;
    std::vector<uint8_t> given(CIS_OTP_SIZE, 0x33), rec(CIS_OTP_SIZE, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, given.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_EQ(0x33, rec[0]);
    EXPECT_EQ(0xEE, rec[14664]);
    EXPECT_NE(std::string::npos, log_text().find("imx214dual_get_fuseid from otp not ready status 0x 0\n\n"));
}

}  // namespace
