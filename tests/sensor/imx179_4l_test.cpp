// imx179_4l driver: probe order against imx179, chip-id retries, format
// rules, the frame-length rule of its register list, EEPROM image and OTP
// items, position conversion, actuator binding.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/imx179_4l.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/imx179.h"

namespace {

// Builds one mode row around a register list. Tests change only fields such as mode afterwards.
// The expected exposures fit 2480 lines in 33333 us: 10000 * 2480 / 33333 gives 744, and 4032 *
// 2480 / 33333 is 299.98, cut to 299. Changing either value here moves the register bytes expected
// below.
ap_mode full(std::vector<ap_reg> regs)
{
    return {3264, 2448, 3440, 2480, 0, 1, 0, 10, 33333, 1000, 0, 0, 3264, 2448, std::move(regs)};
}

// One actuator of the test's own, named as the module's.
struct Lens {
    // The callbacks ignore the handle they receive and work on this one global, so its counts
    // carry over between tests unless SetUp resets it.
    int gets = 0, puts = 0;
    std::vector<uint32_t> codes;
    std::string sensor;
} g_lens;
vcm_dev_t *lens_query(const char *name, uint32_t)
{
    // The comparison length is that of the queried name, so any leading part of the string
    // matches, the empty name included, while a longer name does not. The address of g_lens serves
    // only as a non-null handle.
    return std::strncmp("LC898214_FRONT", name, std::strlen(name)) == 0 ? reinterpret_cast<vcm_dev_t *>(&g_lens)
                                                                        : nullptr;
}
void lens_sensor(vcm_dev_t *, const char *name) { g_lens.sensor = name; }
int lens_get(vcm_dev_t *) { g_lens.gets++; return 0; }
int lens_put(vcm_dev_t *) { g_lens.puts++; return 0; }
// Records the code before judging it, so a refused code is visible to the test too. 1023 is the
// last code accepted.
int lens_code(vcm_dev_t *, uint32_t code) { g_lens.codes.push_back(code); return code > 1023 ? -22 : 0; }
// SetUp registers the address of this table, so it lives at namespace scope and outlasts every
// test.
const cis_lens_ops_t s_lens = {.vcm_query = lens_query, .vcm_set_sensor_name = lens_sensor, .vcm_get = lens_get,
                               .vcm_put = lens_put, .vcm_set_code = lens_code, .vcm_get_real_code = nullptr,
                               .vcm_get_temperature = nullptr, .aging_vcm_enable = nullptr, .ois_query = nullptr};

class Imx179_4lTest : public SensorBoot {
protected:
    // The base class goes first, then the targets are attached and the lens table registered, all
    // before a test opens the driver, because opening is what binds the actuator.
    void SetUp() override
    {
        SensorBoot::SetUp();
        ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX179_ADDR, &chip));
        ASSERT_TRUE(sim_i2c_attach(1, 0x51, &eeprom));
        g_lens = Lens{};
        cis_lens_ops_register(&s_lens);
    }
    // Undoes SetUp in reverse. The device is put while the lens table is still registered, because
    // releasing it calls back into vcm_put.
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(cis); });
        cis_lens_ops_register(nullptr);
        SensorBoot::TearDown();
    }
    // Opens the driver and installs the mode table in a single task. The results start at -1, so a
    // task that never ran fails the checks as well. An ASSERT here leaves only this helper, not
    // the calling test.
    void acquire(const std::vector<ap_mode> &modes)
    {
        int got = -1, info = -1;
        auto *table = static_cast<cis_info_t *>(ap_write_modes(modes));
        task([&] {
            got = cis_dev_get(cis);
            info = cis_dev_call(cis, set_sensor_info, table, uint32_t(modes.size()));
        });
        ASSERT_EQ(0, got);
        ASSERT_EQ(0, info);
        acquired = true;
    }

    sim_imx179 chip;
    sim_i2c_memory eeprom{2, 8192};
    cis_dev_t *cis = &imx179_4l_cis_dev_pim;
    // Tells TearDown that a reference is held. A test that calls cis_dev_get itself instead of
    // acquire() must set it after success.
    bool acquired = false;
};

// cis_dev_try releases what it opened, so acquired stays false. One get and one put also show that
// a single open bound the actuator during the whole probe.
TEST_F(Imx179_4lTest, ProbeOfABusWithAnImx179FindsTheFourLaneObjectFirst)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(1); });
    EXPECT_EQ(&imx179_4l_cis_dev_pim, found);
    // Its open bound the module's actuator (without naming itself to it)
    // and the release returned it.
    EXPECT_EQ(1, g_lens.gets);
    EXPECT_EQ(1, g_lens.puts);
    EXPECT_EQ("", g_lens.sensor);
}

TEST_F(Imx179_4lTest, ChipIdRunsAllFiveAttemptsThroughMissingAcknowledges)
{
    // With the target gone, each transfer to the sensor goes unacknowledged. The open below must
    // still succeed, so it cannot depend on an answer from the chip.
    sim_i2c_detach(1, SIM_IMX179_ADDR);
    int got = -1;
    task([&] { got = cis_dev_get(cis); });
    ASSERT_EQ(0, got);
    acquired = true;
    // Drops the traffic of the open, so that the count covers get_chip_id alone.
    sim_i2c_transcript_clear(1);
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    size_t nacks = 0;
    for (const std::string &l : sim_i2c_transcript(1))
        nacks += l == "S 0x10 W NACK";
    // Five attempts with two unacknowledged writes each.
    EXPECT_EQ(10u, nacks);
}

TEST_F(Imx179_4lTest, FormatsSetFmtTakesOnlyTenBitsAndWritesThem)
{
    acquire({full({{0x0100, 0}})});
    uint32_t bits = 0, w = 0, h = 0, mode = 0;
    // set_fmt refuses 12 bits with an error, whereas select_fmt accepts the same depth on the next
    // line and keeps the row's own 10.
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_fmt, 12, 1920, 1080, 0); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 12, 4000, 3000, 1920, 1080, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(10u, bits);   // select_fmt leaves the row's bits
    // The row already holds 10, so it is spoiled first. Otherwise reading 10 back would not prove
    // that set_fmt wrote it.
    cis->info[0].bits = 14;
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 1920, 1080, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(10u, bits);
    std::string log = log_text();
    EXPECT_EQ(std::string::npos, log.find("fmt w=1920"));
    EXPECT_NE(std::string::npos, log.find("fmt maxW=4000"));
    // The skeleton's walk logs under the driver's selections.
    EXPECT_EQ("imx179_4l_select_fmt", logged_in("fmt maxW=4000"));
    EXPECT_EQ("imx179_4l_set_fmt", logged_in("invalid arguments\n"));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}

// The operations it shares with imx179 (exposure, gain, frame length,
// colour bar, the constant getters, the scale ratio) log under this driver's
// tag and its names of them.
TEST_F(Imx179_4lTest, SharedOperationsLogUnderTheDriversTagAndNames)
{
    // One failing call: the log head it must produce, the operation to run, and the registers
    // whose writes the chip refuses meanwhile. An empty set means the call must fail without help
    // from the bus.
    struct Case {
        const char *head;   // "[E/<tag>] <function," of the failure line
        std::function<int()> run;
        std::set<uint16_t> nacks;
    };
    uint32_t v = 0;
    // Clears the log before each case, so a head left by an earlier one cannot satisfy the search,
    // and lifts the refusals afterwards so they do not leak into the next case. EXPECT lets the
    // remaining cases run after a failure.
    auto check = [&](const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            clear_log();
            chip.nack_regs = c.nacks;
            EXPECT_NE(0, call(c.run)) << c.head;
            chip.nack_regs.clear();
            EXPECT_NE(std::string::npos, log_text().find(c.head)) << c.head << "\n--- log:\n" << log_text();
        }
    };
    // Opens the device directly because acquire() would install a mode table, and the first group
    // needs it missing. The null output pointers there rely on the index check failing before
    // anything is stored.
    int got = -1;
    task([&] { got = cis_dev_get(cis); });
    ASSERT_EQ(0, got);
    acquired = true;
    // No mode table yet: every mode operation fails its index check.
    check({
        {"[E/CIS_IMX179_4L] <imx179_4l_get_alpha,", [&] { return cis_dev_call(cis, get_alpha, nullptr); }, {}},
        {"[E/CIS_IMX179_4L] <imx179_4l_get_active_pixel_size,",
         [&] { return cis_dev_call(cis, get_active_pixel_size, nullptr, nullptr); }, {}},
        {"[E/CIS_IMX179_4L] <imx179_4l_set_expo_gain,", [&] { return cis_dev_call(cis, set_expo_iso, 10000u, 256u, 1u); },
         {}},
        {"[E/CIS_IMX179_4L] <imx179_4l_set_expo,", [&] { return cis_dev_call(cis, set_expo, 10000u); }, {}},
        {"[E/CIS_IMX179_4L] <imx179_4l_set_frame_interval,",
         [&] { return cis_dev_call(cis, set_frame_interval, 33333u, 0u); }, {}},
        {"[E/CIS_IMX179_4L] <imx179_4l_get_sensor_inner_scale_ratio,",
         [&] { return cis_dev_call(cis, get_scale_ratio, &v); }, {}},
    });
    // From here the index check passes, so the failures below must come from the refused writes.
    // 0x0104 is the first register set_expo writes, as the frame-length test shows, so refusing it
    // stops the operation at its start.
    auto *table = static_cast<cis_info_t *>(ap_write_modes({full({{0x0100, 0}})}));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_sensor_info, table, 1u); }));
    // Writes the sensor refuses.
    check({
        {"[E/CIS_IMX179_4L] <imx179_4l_set_expo_gain,", [&] { return cis_dev_call(cis, set_expo_iso, 10000u, 512u, 1u); },
         {0x0104}},
        {"[E/CIS_IMX179_4L] <imx179_4l_set_expo,", [&] { return cis_dev_call(cis, set_expo, 10000u); }, {0x0104}},
        {"[E/CIS_IMX179_4L] <imx179_4l_set_gain,", [&] { return cis_dev_call(cis, set_gain, 512u); }, {0x0104}},
        {"[E/CIS_IMX179_4L] <imx179_4l_set_frame_interval,",
         [&] { return cis_dev_call(cis, set_frame_interval, 33333u, 0u); }, {0x0104}},
        {"[E/CIS_IMX179_4L] <imx179_4l_color_bar_on_off,", [&] { return cis_dev_call(cis, color_bar_on_off, 1u); },
         {0x0601}},
    });
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}

// A zero high byte counts as missing. 0x0340 = 0x00 with 0x0341 = 0x10 is not taken as 16 lines,
// so no frame length is written. 0x01 and 0x10 give 272 lines, which is below 303, so 0x012f is
// written before the exposure 0x012b.
TEST_F(Imx179_4lTest, FrameLengthComesFromTheListOnlyWhenBothBytesAreThere)
{
    struct Case { std::vector<ap_reg> regs; std::vector<std::string> expo_writes; };
    // set_expo for 299 lines: a frame shorter than 303 lines grows to 303.
    const Case cases[] = {
        {{{0x0340, 0x00}, {0x0341, 0x10}}, {"W 0x0104 01", "W 0x0202 01 2b", "W 0x0104 00"}},
        {{{0x0340, 0x01}, {0x0341, 0x10}}, {"W 0x0104 01", "W 0x0340 01 2f", "W 0x0202 01 2b", "W 0x0104 00"}},
        {{{0x0100, 0x00}}, {"W 0x0104 01", "W 0x0202 01 2b", "W 0x0104 00"}},
        // a row without a register list is taken and written as nothing
        {{}, {"W 0x0104 01", "W 0x0202 01 2b", "W 0x0104 00"}},
    };
    bool first = true;
    for (const Case &c : cases) {
        // The device is opened once, by the first case. Later cases only replace the table, which
        // leaves a single reference for TearDown to put.
        if (first) {
            acquire({full(c.regs)});
            first = false;
        } else {
            auto *t = static_cast<cis_info_t *>(ap_write_modes({full(c.regs)}));
            ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_sensor_info, t, 1u); }));
        }
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
        // Drops the writes of the mode's own list, leaving just those of set_expo to compare.
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 4032); }));
        EXPECT_EQ(c.expo_writes, chip.log);
    }
    EXPECT_NE(std::string::npos, log_text().find("IMX179_4L_PIM SENSOR-B\n"));
}

// A mode list programs exposure and gain itself: it empties the cache
// entries of the registers it leaves holding other values, and only those.
TEST_F(Imx179_4lTest, AModeListEmptiesOnlyTheCacheEntriesItChanges)
{
    // This list repeats what the exposure call programs: 0x02e8 is 744 lines, 0x0080 the gain
    // code, 0x0100 a digital gain. The second list turns 744 into 0x0200, 512 lines, and the third
    // turns one digital gain into 0x0140.
    ap_mode same = full({{0x0202, 0x02}, {0x0203, 0xE8}, {0x0204, 0x00}, {0x0205, 0x80}, {0x0210, 0x01},
                         {0x0211, 0x00}}),
            other_lines = full({{0x0203, 0x00}}), other_dgain = full({{0x020F, 0x40}});
    same.mode = 1, other_lines.mode = 2, other_dgain.mode = 3;
    acquire({full({}), same, other_lines, other_dgain});
    // 10 ms are 744 lines; 2x: code 128, digital 1.0.
    const std::string expo = "W 0x0202 02 e8 00 80", dgain = "W 0x020e 01 00 01 00 01 00 01 00";
    // The mode to switch to and the writes expected when the same exposure and gain are set again.
    // An empty list means the cache still matches the chip and nothing is sent.
    struct Case { uint32_t mode; std::vector<std::string> again; };
    const Case cases[] = {{1, {}}, {2, {expo}}, {3, {dgain}}};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    // Each round fills the cache, lets the mode list overwrite the chip, then repeats the
    // identical request. The log is cleared just before the repeat, so it shows only what the
    // cache no longer covered.
    for (const Case &c : cases) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 0); })) << c.mode;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, c.mode); })) << c.mode;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); })) << c.mode;
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 0); })) << c.mode;
        EXPECT_EQ(c.again, chip.log) << c.mode;
        // Checks the chip itself, since a wrongly skipped write would leave the list's value in
        // the register.
        EXPECT_EQ(744u, chip.reg16(0x0202)) << c.mode;
        EXPECT_EQ(0x0100u, chip.reg16(0x020E)) << c.mode;
    }
}

// The cases fit (32768 - x) / 64, cut to an integer and capped at 1023. For 16384 that is 16384 /
// 64 = 256. For -32768 it is 1024, which only the cap brings into ten bits.
TEST(Imx179_4lPosition, SignedPositionsMapInvertedOntoTenBits)
{
    struct Case { int16_t x; uint32_t code; };
    const Case cases[] = {{-32768, 1023}, {-32767, 1023}, {0, 512}, {32767, 0}, {-1, 512}, {16384, 256}};
    for (const Case &c : cases)
        EXPECT_EQ(c.code, imx179_4l_position_to_code(c.x)) << c.x;
}

TEST_F(Imx179_4lTest, EepromImageFillsEveryCallersRecordAndTheItems)
{
    acquire({full({{0x0100, 0}})});
    // Before any read the cache is zero: both positions are mid-range.
    std::vector<uint8_t> item(8192, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 1u, item.data()); }));
    uint32_t inf = 0, mac = 0;
    std::memcpy(&inf, item.data(), 4);
    std::memcpy(&mac, item.data() + 4, 4);
    EXPECT_EQ(512u, inf);
    EXPECT_EQ(512u, mac);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, 2u, item.data()); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, 6u, item.data()); }));
    EXPECT_NE(std::string::npos, log_text().find("invalid arguments, type = 2\n"));

    // Neighbouring bytes differ by 7, so data copied from a slightly wrong offset shows up in the
    // comparisons.
    for (uint32_t i = 0; i < 7984; i++)
        eeprom.set8(i, uint8_t(i * 7 + 3));
    // Written after the pattern, which would otherwise overwrite these bytes. The two positions
    // become codes 1023 and 0 in the get_vcm_code check below.
    eeprom.set16(7960, uint16_t(int16_t(-32767)));
    eeprom.set16(7962, 32767);
    // The 0xEE filling exposes bytes the driver does not write, such as the one just after the
    // 7984-byte image.
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE), again(CIS_OTP_SIZE, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_TRUE(std::equal(rec.begin(), rec.begin() + 7984, eeprom.bytes().begin()));
    // The tail of the record, from 14664 to its end, repeats the image starting at its byte 6.
    EXPECT_TRUE(std::equal(rec.begin() + 14664, rec.end(), eeprom.bytes().begin() + 6));
    EXPECT_EQ(0xEE, rec[7984]);
    // The second call delivers the same image from the cache.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, again.data()); }));
    EXPECT_EQ(rec, again);

    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(1023u, inf);
    EXPECT_EQ(0u, mac);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 3u, item.data()); }));
    // Item 3 carries 2737 image bytes from offset 86, with their count stored at 5476. Item 0 is
    // built alike, with 37 bytes from the start and the count at 40.
    EXPECT_TRUE(std::equal(item.begin(), item.begin() + 2737, eeprom.bytes().begin() + 86));
    uint32_t n = 0;
    std::memcpy(&n, item.data() + 5476, 4);
    EXPECT_EQ(2737u, n);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 0u, item.data()); }));
    std::memcpy(&n, item.data() + 40, 4);
    EXPECT_EQ(37u, n);
    EXPECT_TRUE(std::equal(item.begin(), item.begin() + 37, eeprom.bytes().begin()));
}

// The driver passes 2000 on without limiting it. The refusal comes from lens_code, which records
// both codes, and its -22 reaches the caller unchanged.
TEST_F(Imx179_4lTest, LensCodesGoToTheBoundActuator)
{
    acquire({full({{0x0100, 0}})});
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_vcm_code, 300u); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_vcm_code, 2000u); }));
    EXPECT_EQ((std::vector<uint32_t>{300, 2000}), g_lens.codes);
    EXPECT_NE(std::string::npos, log_text().find("'vcm_set_code(cis->vcm, code)' failed\n"));
}

}  // namespace
