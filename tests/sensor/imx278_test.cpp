// imx278 driver against the imx278 model and its module EEPROM: probe
// through OTP page 19, open with the lens parked at the EEPROM's infinity
// code, long exposures with the shift, the write cache, white balance,
// bracketing, the reserved-row fallback, and the EEPROM record.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx278/imx278.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/imx278.h"
#include "sim/i2c/sensor/profiles.h"
#include "support/golden.h"

namespace {

struct Lens278 {
    bool present = true;
    int gets = 0, puts = 0;
    int code_result = 0;
    std::vector<uint32_t> codes;
    std::string sensor;
} g_lens278;
vcm_dev_t *lens278_query(const char *name, uint32_t list)
{
    return g_lens278.present && list == 0 && std::strcmp(name, "LC898122") == 0 ? reinterpret_cast<vcm_dev_t *>(&g_lens278)
                                                                               : nullptr;
}
void lens278_sensor(vcm_dev_t *, const char *name) { g_lens278.sensor = name; }
int lens278_get(vcm_dev_t *) { g_lens278.gets++; return 0; }
int lens278_put(vcm_dev_t *) { g_lens278.puts++; return 0; }
int lens278_code(vcm_dev_t *, uint32_t code) { g_lens278.codes.push_back(code); return g_lens278.code_result; }
const cis_lens_ops_t k_lens278 = {.vcm_query = lens278_query, .vcm_set_sensor_name = lens278_sensor, .vcm_get = lens278_get,
                               .vcm_put = lens278_put, .vcm_set_code = lens278_code, .vcm_get_real_code = nullptr,
                               .vcm_get_temperature = nullptr, .aging_vcm_enable = nullptr, .ois_query = nullptr};

struct Ois278 {
    int gets = 0, puts = 0;
    std::string sensor;
} g_ois278;
ois_dev_t *ois278_query(const char *name, uint32_t)
{
    return std::strcmp(name, "LC898122OIS_SUNNY") == 0 ? reinterpret_cast<ois_dev_t *>(&g_ois278) : nullptr;
}
void ois278_sensor(ois_dev_t *, const char *name) { g_ois278.sensor = name; }
int ois278_get(ois_dev_t *) { g_ois278.gets++; return 0; }
void ois278_put(ois_dev_t *) { g_ois278.puts++; }
const cis_ois_ops_t k_ois278 = {.ois_query = ois278_query, .ois_set_sensor_name = ois278_sensor, .ois_get = ois278_get,
                             .ois_put = ois278_put, .ois_set_mode = nullptr, .ois_get_check_result = nullptr,
                             .ois_get_aging_result = nullptr, .ois_set_mmi_enable = nullptr,
                             .ois_aging_gyro_enable = nullptr, .ois_get_fw_status = nullptr, .ois_fw_update = nullptr,
                             .ois_get_vibrate_status = nullptr, .ois_get_mag_result = nullptr,
                             .ois_set_compensate_degree = nullptr};

sim_imx278_module good_module()
{
    sim_imx278_module m;
    m.module = {17, 2, 28, 0x31, 2};
    m.wb = {0x0064, 0x0210, 0x0400, 0x0300};
    m.lsc_seed = 0x21;
    m.af_inf = 300;
    m.af_mac = 600;
    m.extra_seed = 0x90;
    return m;
}

class Imx278Test : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        g_lens278 = Lens278{};
        g_ois278 = Ois278{};
        cis_lens_ops_register(&k_lens278);
        cis_ois_ops_register(&k_ois278);
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX278_ADDR, &chip));
        eeprom.burn(good_module());
        ASSERT_TRUE(eeprom.attach(0));
    }
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(cis); });
        cis_lens_ops_register(nullptr);
        cis_ois_ops_register(nullptr);
        SensorBoot::TearDown();
    }
    int acquire()
    {
        int got = -1;
        task([&] { got = cis_dev_get(cis); }, 60000);
        acquired = got == 0;
        return got;
    }
    std::vector<uint8_t> get_otp(int *ret)
    {
        std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
        *ret = call([&] { return cis_dev_call(cis, get_otp, rec.data()); });
        return rec;
    }
    void select(uint32_t w, uint32_t h, uint32_t mode)
    {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, w, h, mode); }));
    }

    sim_imx278 chip;
    sim_imx278_eeprom eeprom;
    cis_dev_t *cis = &imx278_cis_dev_SUNNY;
    bool acquired = false;
};

TEST_F(Imx278Test, ProbeReadsTheIdFromOtpPageNineteen)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(0); }, 120000);
    ASSERT_EQ(&imx278_cis_dev_SUNNY, found);

    chip.otp_stuck = true;
    task([&] { found = cis_dev_try(0); }, 120000);
    EXPECT_EQ(nullptr, found);
    EXPECT_NE(std::string::npos, log_text().find("imx278_get_chip_id from otp not ready"));
}

TEST_F(Imx278Test, OpenBindsLensAndOisAndParksAtTheInfinityCode)
{
    ASSERT_EQ(0, acquire());
    EXPECT_EQ("IMX278_SUNNY", g_lens278.sensor);
    EXPECT_EQ("IMX278_SUNNY", g_ois278.sensor);
    EXPECT_EQ(1, g_ois278.gets);
    EXPECT_EQ(std::vector<uint32_t>{300}, g_lens278.codes);
    EXPECT_EQ(csi2if_query(ISP_CSI2IF_A), cis->csi2if);
    task([&] { cis_dev_put(cis); }, 60000);
    acquired = false;
    // Release parks again and keeps the OIS controller.
    EXPECT_EQ((std::vector<uint32_t>{300, 300}), g_lens278.codes);
    EXPECT_EQ(1, g_lens278.puts);
    EXPECT_EQ(0, g_ois278.puts);
    EXPECT_EQ(nullptr, cis->vcm);
}

// A lens that will not park at release: the release answers the park's
// error at once with everything still bound; once the lens parks again a
// release hands actuator and receiver back (the OIS controller stays, as
// always).
TEST_F(Imx278Test, AFailedParkEndsTheRelease)
{
    ASSERT_EQ(0, acquire());
    g_lens278.code_result = -5;
    EXPECT_EQ(-5, call([&] { return cis->ops->release(&cis->i2c_c.dev); }));
    EXPECT_NE(std::string::npos, log_text().find("'vcm_set_code(cis->vcm, otp_af_inf)' failed"));
    EXPECT_EQ(0, g_lens278.puts);
    EXPECT_NE(nullptr, cis->vcm);
    EXPECT_NE(nullptr, cis->csi2if);
    g_lens278.code_result = 0;
    task([&] { cis_dev_put(cis); }, 60000);
    acquired = false;
    EXPECT_EQ(1, g_lens278.puts);
    EXPECT_EQ(nullptr, cis->vcm);
    EXPECT_EQ(nullptr, cis->csi2if);
    EXPECT_EQ(0, g_ois278.puts);
}

// Without an actuator (and so without its paired OIS controller) the open
// fails at the park with the receiver and the power taken (they stay
// taken); an open with the lens back takes them again and succeeds.
TEST_F(Imx278Test, OpenWithoutActuatorFailsAtTheParkWithTheRestTaken)
{
    g_lens278.present = false;
    EXPECT_NE(0, acquire());
    EXPECT_NE(std::string::npos, log_text().find("'NULL == cis->vcm' failed"));
    EXPECT_EQ("imx278_open", logged_in("'NULL == cis->vcm' failed"));
    EXPECT_NE(std::string::npos, log_text().find("'vcm_set_code(cis->vcm, otp_af_inf)' failed"));
    EXPECT_EQ(csi2if_query(ISP_CSI2IF_A), cis->csi2if);
    EXPECT_EQ(nullptr, cis->ois);
    EXPECT_EQ(0, g_ois278.gets);
    g_lens278.present = true;
    ASSERT_EQ(0, acquire());
    EXPECT_EQ(1, g_lens278.gets);
    EXPECT_EQ(csi2if_query(ISP_CSI2IF_A), cis->csi2if);
}

TEST(Imx278Conversions, ShiftAndGainTables)
{
    struct Expo { uint64_t lines; uint32_t out, shift; };
    const Expo expos[] = {{65535, 65535, 0}, {91476, 45738, 1}, {914760, 57172, 4}, {65536ull << 7, 65536 >> 0, 99}};
    for (const Expo &e : expos) {
        imx278_expo r = imx278_shift_lines(e.lines);
        if (e.shift == 99) {   // seven halvings are not enough
            EXPECT_TRUE(r.capped);
            EXPECT_EQ(0xFFF5u, r.lines);
            EXPECT_EQ(7u, r.shift);
            continue;
        }
        EXPECT_EQ(e.out, r.lines) << e.lines;
        EXPECT_EQ(e.shift, r.shift) << e.lines;
    }
    struct Gain { uint32_t gain, again; uint8_t dh, dl; };
    const Gain gains[] = {{256, 0x000, 1, 0}, {512, 0x100, 1, 0}, {1024, 0x180, 1, 0}, {2048, 0x1C0, 1, 0},
                          {3072, 0x1C0, 1, 0x80}, {4096, 0x1C0, 2, 0},
                          // below 1x the analogue code stays at 1x's
                          {255, 0x000, 1, 0}, {1, 0x000, 1, 0}, {0, 0x000, 1, 0},
                          // past the 16-bit digital field: its top, not its low bits
                          {0x80000, 0x1C0, 0xFF, 0xFF}, {0xFFFFFFFFu, 0x1C0, 0xFF, 0xFF}};
    for (const Gain &g : gains) {
        imx278_gain_codes c = imx278_gain_to_codes(g.gain);
        EXPECT_EQ(g.again, c.again) << g.gain;
        EXPECT_EQ(g.dh, c.dgain_h) << g.gain;
        EXPECT_EQ(g.dl, c.dgain_l) << g.gain;
    }
}

TEST_F(Imx278Test, LongExposureRaisesTheFrameLengthUnderTheHold)
{
    ASSERT_EQ(0, acquire());
    select(4160, 3120, 0);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(3388u, chip.frame_length());
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 1000000u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 b2 b4", "W 0x0202 b2 aa", "W 0x3002 01",
                                        "W 0x0104 00"}),
              chip.log);
    EXPECT_EQ(45748u, chip.frame_length());
    EXPECT_EQ(91476u, chip.exposure_in_force());
    uint32_t lines = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_expo_lines, &lines); }));
    EXPECT_EQ(91476u, lines);
    // 131,056 lines, halved 65,528: past 0xFFF4 the frame takes the lines
    // themselves; a clipped exposure (seven halvings not enough) 0xFFF5.
    const struct {
        uint32_t usecs;
        std::vector<std::string> writes;
    } longer[] = {
        {1432681u, {"W 0x0104 01", "W 0x0340 ff f8", "W 0x0202 ff f8", "W 0x3002 01", "W 0x0104 00"}},
        {100000000u, {"W 0x0104 01", "W 0x0340 ff f5", "W 0x0202 ff f5", "W 0x3002 07", "W 0x0104 00"}},
    };
    for (const auto &c : longer) {
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, c.usecs); })) << c.usecs;
        EXPECT_EQ(c.writes, chip.log) << c.usecs;
    }
    // A failed write ends the update and releases the group hold.
    chip.nack_regs = {0x0202};
    chip.log.clear();
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo, 1000000u); }));
    chip.nack_regs.clear();
    ASSERT_LE(3u, chip.log.size());
    EXPECT_EQ("W 0x0104 01", chip.log.front());
    EXPECT_EQ("W 0x0104 00", chip.log.back());
    for (size_t i = 1; i + 1 < chip.log.size(); i++)   // the refused transfer and the bus layer's retry
        EXPECT_EQ(0u, chip.log[i].rfind("W 0x0202 b2", 0)) << chip.log[i];
    EXPECT_EQ(0u, chip.live(0x0104));
    // A refused frame length is not taken as written: the same exposure
    // writes it again.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    chip.nack_regs = {0x0341};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo, 1000000u); }));
    chip.nack_regs.clear();
    EXPECT_EQ(3388u, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 1000000u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 b2 b4", "W 0x0202 b2 aa", "W 0x3002 01",
                                        "W 0x0104 00"}),
              chip.log);
    EXPECT_EQ(45748u, cis_priv(cis)->vts);
}

// A held update that fails releases the hold: the per-frame exposure and
// gain, which take no hold of their own, reach the sensor afterwards instead
// of waiting in a group nothing releases while their calls answer 0.
TEST_F(Imx278Test, AFailedHeldUpdateLeavesNoHoldOverTheNextExposure)
{
    ASSERT_EQ(0, acquire());
    // Row 5: 4160 x 3120, frame length 3388, minimum frame interval 37037.
    select(4160, 3120, 0);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    imx278_bracket_req req{};
    req.count = 1;
    req.bracket_mode = 1;
    req.entry[0] = {33297, 512, 0, {}};
    expect_failed_updates_release_the_hold(
        chip, cis,
        {
            {"set_expo", 0x0202, [&] { return cis_dev_call(cis, set_expo, 1000000u); }},
            {"set_gain", 0x0204, [&] { return cis_dev_call(cis, set_gain, 1024u); }},
            {"set_frame_interval", 0x0340, [&] { return cis_dev_call(cis, set_frame_interval, 40000u, 0u); }},
            {"color_bar_on_off", 0x0601, [&] { return cis_dev_call(cis, color_bar_on_off, 1u); }},
            {"set_ae_bracket_config", 0x0E10, [&] { return cis_dev_call(cis, set_ae_bracket_config, &req); }},
        },
        30000);
}

TEST_F(Imx278Test, ExposureAndGainGoThroughTheWriteCache)
{
    ASSERT_EQ(0, acquire());
    select(1920, 1080, 0);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 33297u, 3072u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0202 0b d2 01 c0", "W 0x020e 01 80"}), chip.log);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 33297u, 3072u, 0u); }));
    EXPECT_TRUE(chip.log.empty());
    // A stop clears the line and gain entries, not the shift.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, stream_on_off, 0u); }));
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 33297u, 3072u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0202 0b d2 01 c0", "W 0x020e 01 80"}), chip.log);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 3000000u, 3072u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0202 85 1f 01 c0", "W 0x3002 03"}), chip.log);

    // Below 1x (0 included) only the analogue code is held, at 1x: its
    // formula divides by the gain and leaves its 9 bits there. Exposure,
    // digital gain and shift go out as for any gain.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 33297u, 0u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0202 0b d2 00 00", "W 0x020e 01 00", "W 0x3002 00"}), chip.log);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, 255u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0204 00 00", "W 0x020e 01 00", "W 0x0104 00"}),
              chip.log);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, 1024u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0204 01 80", "W 0x020e 01 00", "W 0x0104 00"}),
              chip.log);
    uint16_t again = 0, dgain = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); }));
    EXPECT_EQ(0x180, again);
    EXPECT_EQ(0x100, dgain);
    // A gain register that cannot be read: the read's error, not a gain of 0.
    for (uint16_t reg : {0x0204, 0x020E}) {
        chip.nack_read_regs = {reg};
        EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_gain, &again, &dgain); })) << reg;
        chip.nack_read_regs.clear();
    }
}

// A missing object: the exposure setters answer 1 with "NULL == cis", the
// gain setter -22 with "invalid arguments".
TEST_F(Imx278Test, MissingObjectAnswersOfTheSetters)
{
    const cis_ops_t *ops = imx278_cis_dev_SUNNY.ops;
    const struct {
        const char *what;
        std::function<int()> op;
        int ret;
        const char *line;
    } cases[] = {
        {"set_expo_iso", [&] { return ops->set_expo_iso(nullptr, 1000u, 256u, 0u); }, 1, "'NULL == cis' failed\n"},
        {"set_expo", [&] { return ops->set_expo(nullptr, 1000u); }, 1, "'NULL == cis' failed\n"},
        {"set_gain", [&] { return ops->set_gain(nullptr, 256u); }, CIS_EINVAL, "invalid arguments\n"},
    };
    for (const auto &c : cases) {
        clear_log();
        EXPECT_EQ(c.ret, call(c.op)) << c.what;
        std::string log = log_text();
        EXPECT_EQ(1u, count_of(log, c.line)) << c.what << log;
    }
}

// The write caches, the shift's included, never stand for a value the sensor
// no longer holds: after set_gain or set_expo wrote around them the same
// update is written again.
TEST_F(Imx278Test, ExposureGainAndShiftCachesNeverHideANeededWrite)
{
    ASSERT_EQ(0, acquire());
    select(1920, 1080, 0);
    struct step {
        const char *what;
        std::function<int()> around;
        std::vector<std::string> again;   // what the repeated update writes
    };
    // Only the entries of the registers written around the cache with
    // another value are emptied: the others still skip an unchanged value,
    // and so does an entry written with the value it holds.
    const step steps[] = {
        {"set_gain", [&] { return cis_dev_call(cis, set_gain, 1024u); },
         {"W 0x0202 0b d2 01 c0", "W 0x020e 01 80"}},
        {"set_expo with a shift", [&] { return cis_dev_call(cis, set_expo, 3000000u); },
         {"W 0x0202 0b d2 01 c0", "W 0x3002 00"}},
        {"set_expo of the cached exposure", [&] { return cis_dev_call(cis, set_expo, 33297u); }, {}},
        {"set_gain of the cached gain", [&] { return cis_dev_call(cis, set_gain, 3072u); }, {}},
    };
    for (const step &s : steps) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 33297u, 3072u, 0u); })) << s.what;
        ASSERT_EQ(0, call(s.around)) << s.what;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 33297u, 3072u, 0u); })) << s.what;
        EXPECT_EQ(s.again, chip.log) << s.what;
        EXPECT_EQ(0x0BD2u, chip.reg16(0x0202)) << s.what;
        EXPECT_EQ(0x01C0u, chip.reg16(0x0204)) << s.what;
        EXPECT_EQ(0x0180u, chip.reg16(0x020E)) << s.what;
        EXPECT_EQ(0u, chip.reg(0x3002)) << s.what;
    }
}

// A mode list programs exposure and gain itself: it empties the cache
// entries of the registers it writes with other values, and only those.
TEST_F(Imx278Test, InitEmptiesOnlyTheCacheEntriesItsListChanges)
{
    ASSERT_EQ(0, acquire());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1920u, 1080u, 0u); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    struct Case { uint32_t usecs, gain; std::vector<std::string> again; };
    const Case cases[] = {
        // row 1's list writes 3016 lines, analogue 0, digital 0x0100
        {33187, 256, {}},
        {33297, 3072, {"W 0x0202 0b d2 01 c0", "W 0x020e 01 80"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, c.usecs, c.gain, 0u); })) << c.usecs;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); })) << c.usecs;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, c.usecs, c.gain, 0u); })) << c.usecs;
        EXPECT_EQ(c.again, chip.log) << c.usecs;
    }
    EXPECT_EQ(0x0BD2u, chip.reg16(0x0202));
    EXPECT_EQ(0x0180u, chip.reg16(0x020E));
}

TEST_F(Imx278Test, WhiteBalanceBracketingFormatAndFrameInterval)
{
    ASSERT_EQ(0, acquire());
    chip.log.clear();
    uint16_t wb[4] = {1024, 1024, 2048, 4000};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_awb_gain, wb); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0b8e 01 00 01 00 02 00 02 ef"}), chip.log);

    // The reserved row for a window the normal scan cannot serve.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 1920, 1100, 1920, 1080, 2); }));
    EXPECT_EQ(2u, cis_priv(cis)->idx);
    EXPECT_NE(std::string::npos, log_text().find("using reserved setting: idx=2, sw=1920, sh=1088"));
    // The normal scan takes it only for a request of mode 255.
    select(1920, 1080, 0);
    EXPECT_EQ(1u, cis_priv(cis)->idx);
    select(4160, 3120, 0);
    EXPECT_EQ(5u, cis_priv(cis)->idx);
    select(1920, 1080, 255);
    EXPECT_EQ(2u, cis_priv(cis)->idx);

    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33297u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0340 0b d1", "W 0x0104 00"}), chip.log);
    // An interval of 0 is refused before anything is written; the frame
    // length stays.
    chip.log.clear();
    clear_log();
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, set_frame_interval, 0u, 0u); }));
    EXPECT_TRUE(chip.log.empty());
    EXPECT_EQ(0xbd1u, cis_priv(cis)->vts);
    EXPECT_NE(std::string::npos, log_text().find("invalid arguments"));

    imx278_bracket_req req{};
    req.count = 6;
    chip.log.clear();
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &req); }));
    req.count = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &req); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0e00 00"}), chip.log);
    req.count = 2;
    req.bracket_mode = 3;
    req.entry[0] = {33297, 512, 1, {}};
    req.entry[1] = {66594, 4096, 0, {}};
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &req); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0e01 03",
                                        "W 0x0e10 0b d2 01 00 01 00 01 00 01 00 01 00", "W 0x0e1d 01",
                                        "W 0x0e1e 17 a4 01 c0 02 00 02 00 02 00 02 00", "W 0x0e2b 00",
                                        "W 0x0104 00"}),
              chip.log);
    // A long exposure ends the programme, the entries before it staying; an
    // entry's gain below 1x (0 included) holds only its analogue code at 1x.
    req.count = 3;
    req.entry[1] = {800000, 512, 0, {}};   // more than 0xFFFF lines
    for (uint32_t gain : {128u, 0u}) {
        req.entry[0] = {33297, gain, 1, {}};
        req.entry[2] = {33297, 512, 0, {}};
        chip.log.clear();
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_ae_bracket_config, &req); })) << gain;
        EXPECT_EQ((std::vector<std::string>{"W 0x0104 01", "W 0x0e01 03",
                                            "W 0x0e10 0b d2 00 00 01 00 01 00 01 00 01 00", "W 0x0e1d 01",
                                            "W 0x0104 00"}),
                  chip.log)
            << gain;
    }
}

// Slots 50 and 51 are the driver's own pair: the framework's behaviour
// without its info line.
TEST_F(Imx278Test, CalibrationPairLogsNoInfoLine)
{
    ASSERT_EQ(0, acquire());
    cis->chromatix = ap(AP_CHROMATIX);
    std::vector<uint8_t> block(CIS_CHROMATIX_SIZE, 0x5A);
    void *out = nullptr;
    clear_log();
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_calibration_data, block.data()); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_calibration_data, &out); }));
    EXPECT_EQ(static_cast<void *>(ap(AP_CHROMATIX)), out);
    EXPECT_EQ(0x5A, ap(AP_CHROMATIX)[CIS_CHROMATIX_SIZE - 1]);
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_calibration_data, nullptr); }));
    EXPECT_EQ(std::string::npos, log_text().find("calibration data\n"));
}

TEST_F(Imx278Test, EepromRecordIsReadOnceAndChecked)
{
    ASSERT_EQ(0, acquire());   // open already read it for the lens codes
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    ASSERT_EQ(0, ret);
    EXPECT_EQ((std::vector<uint8_t>{17, 2, 28, 0x31, 2, 0x00, 0x64, 0x02, 0x10, 0x04, 0x00, 0x03, 0x00}),
              std::vector<uint8_t>(rec.begin(), rec.begin() + 13));
    EXPECT_EQ(0x21, rec[13]);
    EXPECT_EQ(uint8_t(0x21 + 1200), rec[1213]);
    EXPECT_EQ(0xEE, rec[1214]);   // not the driver's
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x2C, 0x02, 0x58}), std::vector<uint8_t>(rec.begin() + 4101, rec.begin() + 4105));
    EXPECT_EQ(0x90, rec[5621]);
    EXPECT_EQ(0x9B, rec[5632]);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0xF0}), std::vector<uint8_t>(rec.begin() + 5633, rec.begin() + 5636));
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x22, 0x27, 0x80, 0x55, 0x66, 0x77, 0x88}),
              std::vector<uint8_t>(rec.begin() + 14664, rec.begin() + 14672));

    // Later records come from the image.
    eeprom.at(0x50).set8(0, 99);
    rec = get_otp(&ret);
    EXPECT_EQ(17, rec[0]);

    std::vector<uint8_t> info(6000, 0x5A);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_LSC, info.data()); }));
    EXPECT_EQ(0x21, info[0]);
    EXPECT_EQ(0, info[2736]);
    uint32_t len = 0;
    std::memcpy(&len, &info[5476], 4);
    EXPECT_EQ(0xAB1u, len);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, info.data()); }));
    EXPECT_EQ(0x02, info[0]);
    EXPECT_EQ(0x00, info[5]);

    // set_otp then get_vcm_code: the record's codes, no EEPROM read.
    std::vector<uint8_t> from_ap(CIS_OTP_SIZE, 0);
    from_ap[4101] = 0x00;
    from_ap[4102] = 0x64;
    from_ap[4103] = 0x03;
    from_ap[4104] = 0x20;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, from_ap.data()); }));
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(100u, inf);
    EXPECT_EQ(800u, mac);
}

// A fuse id step whose read fails fails get_otp, whatever the bus answered:
// a status taken as "not ready", or a fuse byte left as it was, would hand
// the caller's bytes out as the sensor's fuse id.
TEST_F(Imx278Test, AFuseIdThatFailsToReadFailsGetOtp)
{
    ASSERT_EQ(0, acquire());
    int ret = -1;
    (void)get_otp(&ret);
    ASSERT_EQ(0, ret);
    const std::vector<read_fault> cases = read_faults(chip, 0x0A01, 0x0A29);
    for (const read_fault &c : cases) {
        c.set(true);
        (void)get_otp(&ret);
        EXPECT_NE(0, ret) << c.what;
        c.set(false);
        (void)get_otp(&ret);
        EXPECT_EQ(0, ret) << c.what;
    }
}

TEST_F(Imx278Test, BadChecksumAndDeadEeprom)
{
    sim_imx278_module m = good_module();
    m.bad_check = true;
    eeprom.burn(m);
    ASSERT_EQ(0, acquire());
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    EXPECT_EQ(0, ret);
    EXPECT_EQ(0, rec[5633]);
    EXPECT_EQ(1, imx278_otp_valid);

    // An EEPROM that does not answer is read once per run too: the sum of
    // the nine error codes (2^32 - 1089) is logged and the image is left
    // zero with its check flag 0.
    imx278_otp_valid = 0;
    eeprom.detach(0);
    clear_log();
    rec = get_otp(&ret);
    EXPECT_EQ(0, ret);
    EXPECT_EQ(0, rec[5633]);
    EXPECT_EQ(0, rec[0]);
    EXPECT_EQ(1, imx278_otp_valid);
    EXPECT_EQ(1u, count_of(log_text(), "and sum=4294966207\n"));
    ASSERT_TRUE(eeprom.attach(0));
    eeprom.burn(good_module());
    rec = get_otp(&ret);
    EXPECT_EQ(0, rec[5633]);
    EXPECT_EQ(0, rec[0]);
    EXPECT_EQ(1u, count_of(log_text(), "checksum read from otp is"));
}

TEST_F(Imx278Test, ProfileModuleIsFoundAndItsEepromRead)
{
    sim_i2c_detach(0, SIM_IMX278_ADDR);
    eeprom.detach(0);
    ASSERT_TRUE(sim_sensor_profile_fit("imx278"));
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(0); }, 120000);
    ASSERT_EQ(&imx278_cis_dev_SUNNY, found);
    ASSERT_EQ(0, acquire());
    int ret = -1;
    std::vector<uint8_t> rec = get_otp(&ret);
    EXPECT_EQ(0, ret);
    EXPECT_EQ(1, rec[5633]);
    EXPECT_EQ(0x01, rec[4101]);
    EXPECT_EQ(0x2C, rec[4102]);
    task([&] { cis_dev_put(cis); }, 60000);
    acquired = false;
    ASSERT_TRUE(sim_sensor_profile_fit("none"));
}

}  // namespace

// The template's open, release and selections, the lens parking, the gain
// check, the calibration pair and the EEPROM copy log under the operation
// the Parts give each line.
TEST_F(Imx278Test, SharedStepsLogUnderTheDriversOperation)
{
    g_lens278.code_result = -5;
    EXPECT_NE(0, acquire());
    EXPECT_EQ("imx278_open", logged_in("'vcm_set_code(cis->vcm, otp_af_inf)' failed\n"));
    EXPECT_EQ("__imx278_copy_otp", logged_in("year = "));
    g_lens278.code_result = 0;
    ASSERT_EQ(0, acquire());
    g_lens278.code_result = -5;
    clear_log();
    EXPECT_EQ(-5, call([&] { return cis->ops->release(&cis->i2c_c.dev); }));
    EXPECT_EQ("imx278_release", logged_in("'vcm_set_code(cis->vcm, otp_af_inf)' failed\n"));
    g_lens278.code_result = 0;
    clear_log();
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis->ops->set_gain(nullptr, 256u); }));
    EXPECT_EQ("imx278_set_gain", logged_in("invalid arguments\n"));
    clear_log();
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, select_fmt, 10, 800, 600, 700, 500, 0); }));
    EXPECT_EQ("imx278_select_fmt", logged_in("fmt maxW=800, maxH=600, minW=700, minH=500, mode=0, ratio=1\n"));
    EXPECT_EQ("imx278_select_fmt", logged_in("'i == array_count(imx278_info)' failed\n"));
    clear_log();
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_calibration_data, nullptr); }));
    EXPECT_EQ("imx278_get_calibration_data", logged_in("invalid arguments\n"));
    EXPECT_EQ("E/CIS_IMX278", log_text().substr(log_text().find("][") + 2, 12));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}
