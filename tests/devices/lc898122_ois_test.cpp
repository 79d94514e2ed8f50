// The LC898122 OIS driver on its chip model: the OIS copy of the access
// layer, the makers' opens (golden start-up transcripts, calibration load),
// stabilisation switching, the factory tests and the routine table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/devices_fixture.h"
#include "devices/lc898122_access.h"
#include "devices/lc898122_ois.h"
#include "devices/ois_dev.h"
#include "devices/vcm_dev.h"
#include "sim/i2c/ois/lc898122.h"
#include "sim/soc/pl011.h"
#include "support/firmware.h"
#include "support/golden.h"

namespace {

float f(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The calibration block of a module: offsets 4-36 as the factory wrote them.
struct Calibration {
    uint16_t words[12] = {0x1111, 0x2222, 0x3333, 0x4444, 0x0123, 0x0456, 0x3000, 0x3100,
                          0x0A0B, 0x0C0D, 0x1234, 0x5678};
    uint8_t setting = 0x2F;
    uint32_t gain_x = 0xBF1EB852u;   // -0.62
    uint32_t gain_y = 0x3F1EB852u;   // 0.62
    void store(sim_i2c_eeprom &e) const
    {
        for (int i = 0; i < 12; i++)
            e.set16(uint32_t(4 + 2 * i), words[i]);
        e.set8(28, setting);
        for (int i = 0; i < 4; i++) {
            e.set8(uint32_t(29 + i), uint8_t(gain_x >> (24 - 8 * i)));
            e.set8(uint32_t(33 + i), uint8_t(gain_y >> (24 - 8 * i)));
        }
    }
};

class Lc898122OisTest : public DevicesBoot {
protected:
    sim_lc898122 chip;
    Calibration cal;

    void SetUp() override
    {
        DevicesBoot::SetUp();
        chip.maker.set8(4, 0x35);   // LITEON
        cal.store(chip.calibration);
        ASSERT_TRUE(chip.attach_all(0));
    }

    ois_dev_t *open(const char *name, int want = 0)
    {
        ois_dev_t *o = nullptr;
        task([&] {
            o = ois_query(name, 0);
            ASSERT_NE(nullptr, o);
            EXPECT_EQ(want, ois_get(o));
        });
        return o;
    }

    uint32_t collect(ois_dev_t *o)
    {
        uint32_t bits = 0;
        task([&] { EXPECT_EQ(0, ois_dev_call(o, get_monitor_result, &bits)); });
        return bits;
    }

    // The register writes of one address since the chip was made.
    std::vector<uint8_t> writes_of(uint16_t reg) const
    {
        std::vector<uint8_t> out;
        for (const auto &w : chip.reg_writes)
            if (w.first == reg)
                out.push_back(w.second);
        return out;
    }
    bool ram_written(uint16_t addr) const
    {
        for (const auto &w : chip.ram_writes)
            if (w.first == addr)
                return true;
        return false;
    }
};

TEST_F(Lc898122OisTest, ObjectsAreRegisteredLiteonFirstAndShareOneTable)
{
    task([&] {
        ois_dev_t *a = ois_query("LC898122", 0);
        ois_dev_t *s = ois_query("LC898122OIS_SUNNY", 0);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, s);
        EXPECT_STREQ("LC898122OIS_LITEON", a->name);
        for (ois_dev_t *o : {a, s}) {
            EXPECT_EQ(OIS_DEV_ID, o->i2c_c.dev.id);
            EXPECT_EQ(0x24, o->i2c_c.addr);
            EXPECT_EQ(2u, o->i2c_c.speed_cfg);
            EXPECT_STREQ("IMX278", o->sensor_name);
        }
        EXPECT_EQ(a->ops, s->ops);
        // Only slots 0, 1 and 6-10 are filled.
        uint32_t w = 0;
        EXPECT_EQ(-38, ois_get_fw_status(a, &w));
        EXPECT_EQ(-38, ois_get_vibrate_status(a, &w));
        EXPECT_EQ(-38, ois_set_compensate_degree(a, 1));
        EXPECT_EQ(-38, ois_hall_check(a, nullptr));
    });
}

// A null object is refused under the name of the operation given it: each
// maker's open and every operation of the table.
TEST_F(Lc898122OisTest, ANullObjectIsLoggedUnderTheOperation)
{
    task([&] {
        ois_dev_t *a = ois_query("LC898122OIS_LITEON", 0);
        ois_dev_t *s = ois_query("LC898122OIS_SUNNY", 0);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(-22, a->i2c_c.dev.ops->open(nullptr));
        EXPECT_EQ(-22, s->i2c_c.dev.ops->open(nullptr));
        const ois_ops_t *ops = a->ops;
        uint8_t ack = 0;
        uint32_t w = 0;
        EXPECT_EQ(-22, ops->cfg_ois(nullptr, 0));
        EXPECT_EQ(-22, ops->get_mag_check_result(nullptr, &w, &w, &w, &w));
        EXPECT_EQ(-22, ops->get_ois_check_result(nullptr, &ack));
        EXPECT_EQ(-22, ops->get_ois_aging_result(nullptr, &ack));
        EXPECT_EQ(-22, ops->set_mmi_enable(nullptr));
    });
    std::string log = console();
    for (const char *op : {"lc898122ois_liteon_open", "lc898122ois_sunny_open", "lc898122ois_cfg_ois",
                           "lc898122ois_get_mag_check_result", "lc898122ois_get_ois_check_result",
                           "lc898122ois_get_ois_aging_result", "lc898122ois_set_mmi_enable"})
        EXPECT_NE(std::string::npos, log.find(std::string("<") + op + ",")) << op;
    EXPECT_EQ(std::string::npos, log.find("<checked,"));
    EXPECT_EQ(std::string::npos, log.find("<lc898122ois_open,"));
}

TEST_F(Lc898122OisTest, EachMakersOpenMatchesItsGoldenStartUp)
{
    struct Case {
        const char *name;
        uint8_t maker, version;
        const char *golden;
    };
    const Case cases[] = {
        {"LC898122OIS_LITEON", 0x35, 0x93, "devices/golden/lc898122_liteon_open.txt"},
        {"LC898122OIS_SUNNY", 0x1A, 0x92, "devices/golden/lc898122_sunny_open.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chip.maker.set8(4, c.maker);
        chip.set8(0x027E, c.version);
        sim_i2c_transcript_clear(0);
        ois_dev_t *o = open(c.name);
        std::vector<std::string> t = bus_transfers(0);
        EXPECT_TRUE(matches_golden_file(c.golden, t));
        // 33 calibration bytes, one transfer each.
        size_t e2p = 0;
        for (const std::string &l : t)
            e2p += l.rfind("56 W ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(33u, e2p);
        EXPECT_EQ(0u, collect(o));
        task([&] { ois_put(o); });
    }
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("[lc898122]liteon ois init ends"));
    EXPECT_NE(std::string::npos, log.find("[lc898122]sunny ois init ends"));
    EXPECT_EQ("lc898122ois_liteon_open", logged_in("[lc898122]liteon ois init ends"));
    EXPECT_EQ("lc898122ois_sunny_open", logged_in("[lc898122]sunny ois init ends"));
    EXPECT_EQ(std::string::npos, log.find("product name wrong"));
}

TEST_F(Lc898122OisTest, FilterDownloadSendsFourRegisterAnd81RamChunksDifferingOnlyAt10A4)
{
    std::vector<std::vector<std::string>> downloads;
    for (const char *name : {"LC898122OIS_LITEON", "LC898122OIS_SUNNY"}) {
        sim_i2c_transcript_clear(0);
        ois_dev_t *o = open(name);
        task([&] { ois_put(o); });
        // The download runs between 0x018D = 1 and 0x018D = 0.
        std::vector<std::string> t = bus_transfers(0), d;
        bool in = false;
        for (const std::string &l : t) {
            if (l == "24 W 01 8d 01") {
                in = true;
                continue;
            }
            if (l == "24 W 01 8d 00")
                break;
            if (in)
                d.push_back(l);
        }
        downloads.push_back(d);
    }
    for (const auto &d : downloads) {
        ASSERT_EQ(4u + 81u, d.size());
        size_t ram_bytes = 0;
        for (size_t i = 4; i < d.size(); i++)
            ram_bytes += (d[i].size() - 4) / 3;
        EXPECT_EQ(958u, ram_bytes);
        EXPECT_EQ("24 W 01 11 00", d[0]);
        EXPECT_EQ("24 W 01 e3 00 00", d[3]);
        EXPECT_EQ("24 W 10 00 3f 80 00 00 3f 80 00 00 00 00 00 00", d[4]);
        EXPECT_EQ("24 W 10 13 40 2c 58 40 c0 2a 0d 00 3f 65 f2 40", d[4 + 7]);
        EXPECT_EQ("24 W 10 c0 3f 70 80 00 bf 6c 58 80 3f 5c d8 c0", d[4 + 50]);
    }
    for (size_t i = 0; i < downloads[0].size(); i++) {
        if (i == 4 + 42)
            continue;
        EXPECT_EQ(downloads[0][i], downloads[1][i]) << i;
    }
    EXPECT_EQ("24 W 10 a4 3b da 25 80 3b da 25 80 3f 7c 97 80", downloads[0][4 + 42]);
    EXPECT_EQ("24 W 10 a4 00 00 00 00 3a 03 12 40 3f 80 00 00", downloads[1][4 + 42]);
}

TEST_F(Lc898122OisTest, ChipVersionAndPwmBreakChooseTheDriverRegisters)
{
    // LITEON (PWM_BREAK 1) on a 0x93 chip.
    ois_dev_t *o = open("LC898122OIS_LITEON");
    task([&] { ois_put(o); });
    EXPECT_EQ((std::vector<uint8_t>{0x2D}), writes_of(0x0011));
    EXPECT_EQ((std::vector<uint8_t>{0x22}), writes_of(0x0021));
    EXPECT_EQ(1u, writes_of(0x0023).size());
    EXPECT_EQ((std::vector<uint8_t>{0x80}), writes_of(0x0022));
    EXPECT_TRUE(writes_of(0x0018).empty());
    EXPECT_EQ(1u, writes_of(0x001A).size());
    EXPECT_EQ(0x3EBFED46u, chip.ram32(0x1000));
    EXPECT_EQ(0x3EBFED46u, chip.ram32(0x1100));

    // SUNNY (PWM_BREAK 0) on a 0x92 chip.
    chip.reg_writes.clear();
    chip.ram_writes.clear();
    chip.maker.set8(4, 0x10);
    chip.set8(0x027E, 0x92);
    o = open("LC898122OIS_SUNNY");
    task([&] { ois_put(o); });
    EXPECT_EQ((std::vector<uint8_t>{0x39}), writes_of(0x0011));
    EXPECT_TRUE(writes_of(0x0021).empty());
    EXPECT_TRUE(writes_of(0x0023).empty());
    EXPECT_TRUE(writes_of(0x0024).empty());
    EXPECT_TRUE(writes_of(0x001A).empty());
    EXPECT_EQ((std::vector<uint8_t>{0x00}), writes_of(0x0022));
    // The filter download's first chunk is all that reaches 0x1000.
    size_t n1000 = 0;
    for (const auto &w : chip.ram_writes)
        n1000 += w.first == 0x1000 ? 1 : 0;
    EXPECT_EQ(1u, n1000);
    // The gyro sensor got its two settings through the controller's port.
    EXPECT_EQ(0x10, chip.gyro_regs[0x6A]);
    EXPECT_EQ(0x18, chip.gyro_regs[0x1B]);
}

TEST_F(Lc898122OisTest, TheOpenLoadsTheModulesCalibrationOverTheDefaults)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    const struct {
        uint16_t ram;
        int word;
    } words[] = {{0x1479, 0}, {0x14F9, 1}, {0x147A, 2}, {0x14FA, 3}, {0x1450, 4},
                 {0x14D0, 5}, {0x10D3, 6}, {0x11D3, 7}};
    for (const auto &w : words)
        EXPECT_EQ(cal.words[w.word], chip.ram32(w.ram)) << std::hex << w.ram;
    EXPECT_EQ(0x1234, chip.get16(0x02A0));
    EXPECT_EQ(0x5678, chip.get16(0x02A2));
    EXPECT_EQ(0x2F, chip.get8(0x0257));
    EXPECT_EQ(cal.gain_x, chip.ram32(0x1020));
    EXPECT_EQ(cal.gain_y, chip.ram32(0x1120));
    EXPECT_EQ(0x0A0B, lc898122_calib.sine_offset_x);
    EXPECT_EQ(0x0C0D, lc898122_calib.sine_offset_y);
    EXPECT_EQ(0x00, chip.get8(0x018C));
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("LC898122 OIS Driver IC version: 93"));
    EXPECT_NE(std::string::npos, log.find("LC898122 OIS Module version: 14"));
    EXPECT_NE(std::string::npos, log.find("LC898122 OIS Firmware version: 06"));
    EXPECT_NE(std::string::npos, log.find("[lc898122ois_init]mmi_enable = 0"));
    EXPECT_EQ(0u, collect(o));
}

TEST_F(Lc898122OisTest, UnreadableCalibrationKeepsTheStartUpDefaultsAndSetsTheReadBit)
{
    chip.calibration.faults.nack_address = true;
    ois_dev_t *o = open("LC898122OIS_SUNNY");
    // The start-up's own values stay.
    EXPECT_EQ(0x1772u, chip.ram32(0x1479));
    EXPECT_EQ(0xD790u, chip.ram32(0x147A));
    EXPECT_EQ(0u, chip.ram32(0x1450));
    EXPECT_EQ(0x2E, chip.get8(0x0257));
    EXPECT_EQ(0xBF17999Au, chip.ram32(0x1020));   // SUNNY's GXGAIN_INI
    EXPECT_EQ(OIS_ERR_READ, collect(o));
}

TEST_F(Lc898122OisTest, MakerByteNamesTheModuleAndAWrongOneIsOnlyReported)
{
    const struct {
        uint8_t byte;
        const char *text;
    } cases[] = {
        {0x7A, "ois product name is lg"},
        {0x35, "ois product name is liteon"},
        {0x00, "unsupported ois product"},
        {0x1F, "ois product name is sunny"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        chip.maker.set8(4, c.byte);
        ois_dev_t *o = open("LC898122OIS_SUNNY");
        task([&] { ois_put(o); });
        std::string log = console();
        EXPECT_NE(std::string::npos, log.find(c.text));
        EXPECT_EQ(c.byte >> 4 == 1 ? 0u : 1u, count(log, "[lc898122]product name wrong, will use sunny"));
        sim_uart_clear_output();
    }
}

TEST_F(Lc898122OisTest, ALiteonModuleOnTheSunnyObjectIsSetUpAsSunny)
{
    ois_dev_t *o = open("LC898122OIS_SUNNY");
    EXPECT_NE(std::string::npos, console().find("[lc898122]product name wrong, will use sunny"));
    EXPECT_EQ("lc898122ois_sunny_open", logged_in("[lc898122]product name wrong, will use sunny"));
    EXPECT_EQ(LC898122_PRODUCT_SUNNY, Ois_product);
    EXPECT_EQ(CsFilRamDat_SUNNY, CsFilRamDat);
    EXPECT_EQ(0x3F800000u, chip.ram32(0x10E5));   // SUNNY's SXQ_INI
    EXPECT_EQ(0x00000000u, chip.ram32(0x10A4));   // SUNNY's chunk for 0x10A4
    task([&] { EXPECT_EQ(0x090A, Ois_func_278.VersionWord()); });
    (void)o;
}

TEST_F(Lc898122OisTest, CfgOisSwitchesOnOnceAndOffEveryTime)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    // Stabilisation on: gyro output 2 (0x10B5 = 1.0) with both servos on.
    auto on_runs = [&] { return writes_of(0x0118).size(); };
    size_t base = on_runs();
    task([&] {
        EXPECT_EQ(0, ois_set_mode(o, 0));
        EXPECT_EQ(0, ois_set_mode(o, 0));
    });
    EXPECT_EQ(base + 1, on_runs());
    EXPECT_EQ(0x3F800000u, chip.ram32(0x10B5));
    EXPECT_EQ(0x03, chip.get8(0x0170));
    EXPECT_EQ(0x03, chip.get8(0x0171));
    size_t offs = writes_of(0x0107).size();
    task([&] {
        EXPECT_EQ(0, ois_set_mode(o, 1));
        EXPECT_EQ(0, ois_set_mode(o, 1));
    });
    // Each switch-off runs the gyro output switch (0x0107) again.
    EXPECT_EQ(offs + 2, writes_of(0x0107).size());
    EXPECT_EQ(0u, chip.ram32(0x10B5));
    size_t before = chip.reg_writes.size() + chip.ram_writes.size();
    task([&] {
        EXPECT_EQ(0, ois_set_mode(o, 5));
        EXPECT_EQ(0, ois_set_mode(o, 2));
        EXPECT_EQ(-1, ois_set_mode(o, 4));
        EXPECT_EQ(-1, ois_set_mode(o, 7));
    });
    EXPECT_EQ(before, chip.reg_writes.size() + chip.ram_writes.size());
    std::string log = console();
    EXPECT_EQ(2u, count(log, "ois cfg type error"));
    EXPECT_NE(std::string::npos, log.find("enter lc898122_cfg_ois type = 5"));
    task([&] { EXPECT_EQ(0, ois_set_mode(o, 0)); });
    EXPECT_EQ(base + 2, on_runs());
}

// Whatever holds the servo in between (a new open, the self-check, the magnet
// check) leaves stabilisation off: the next switch-on must run again.
TEST_F(Lc898122OisTest, SwitchOnRunsAgainAfterAnythingThatHeldTheServo)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    const struct {
        const char *what;
        std::function<void()> hold;
    } cases[] = {
        {"reopen", [&] { ois_put(o); EXPECT_EQ(0, ois_get(o)); }},
        {"self-check", [&] { uint8_t ack = 0; EXPECT_EQ(0, ois_get_check_result(o, &ack)); }},
        {"magnet check", [&] { uint32_t w[4]; EXPECT_EQ(0, ois_get_mag_result(o, &w[0], &w[1], &w[2], &w[3])); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        task([&] { EXPECT_EQ(0, ois_set_mode(o, 0)); });
        EXPECT_EQ(0x3F800000u, chip.ram32(0x10B5));
        task(c.hold);
        EXPECT_EQ(0u, chip.ram32(0x10B5));
        task([&] { EXPECT_EQ(0, ois_set_mode(o, 0)); });
        EXPECT_EQ(0x3F800000u, chip.ram32(0x10B5));
        EXPECT_EQ(0x03, chip.get8(0x0170));
        EXPECT_EQ(0x03, chip.get8(0x0171));
    }
}

struct CheckCase {
    const char *what;
    uint16_t amp_x, amp_y;
    bool frozen_x, frozen_y;
    uint8_t ack;
};

TEST_F(Lc898122OisTest, SelfCheckCombinesTheHallAndGyroTests)
{
    const CheckCase cases[] = {
        {"healthy", 0x4000, 0x4000, false, false, 2},
        {"X hall weak", 0x6001, 0x5FFF, false, false, 0x40},
        {"both hall weak", 0x7000, 0x7000, false, false, 0xC0},
        {"X gyro frozen", 0x4000, 0x4000, true, false, 0x08},
        {"both gyros frozen", 0x4000, 0x4000, true, true, 0x28},
    };
    ois_dev_t *o = open("LC898122OIS_LITEON");
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        chip.sine_amplitude[0] = c.amp_x;
        chip.sine_amplitude[1] = c.amp_y;
        chip.gyro_frozen[0] = c.frozen_x;
        chip.gyro_frozen[1] = c.frozen_y;
        uint8_t ack = 0xEE;
        task([&] { EXPECT_EQ(0, ois_get_check_result(o, &ack)); });
        EXPECT_EQ(c.ack, ack);
    }
    EXPECT_EQ(300u << 6, chip.get16(0x0380));
    EXPECT_NE(std::string::npos, console().find("[lc898122]ois check result is 64"));
}

TEST_F(Lc898122OisTest, AMeasurementThatNeverEndsFailsTheHallTestInsteadOfHanging)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    chip.measure_busy_reads = -1;
    uint8_t ack = 0;
    task([&] { EXPECT_EQ(0, ois_get_check_result(o, &ack)); }, 120000);
    // Both hall axes fail, and the gyro samples never refresh (stuck).
    EXPECT_EQ(uint8_t(((0x0E & 0xFC) << 4) | (0x2A & ~3)), ack);
    EXPECT_NE(std::string::npos, console().find("did not finish"));
    EXPECT_EQ("lc898122_hall_self_test", logged_in("did not finish"));
}

TEST_F(Lc898122OisTest, HallCircleCountsPointsOffTheTargetAndFlagsMoreThanThree)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    struct Case {
        unsigned off_x, off_y;
        bool flagged;
    } cases[] = {{0, 0, false}, {3, 0, false}, {4, 0, true}, {0, 5, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.off_x << " " << c.off_y);
        chip.hall_error[0].clear();
        chip.hall_error[1].clear();
        // The circle's reads of each hall word start after the ones so far.
        task([&] {});
        for (unsigned i = 0; i < c.off_x; i++)
            chip.hall_error[0][chip.hall_reads(0) + 10 + 20 * i] = 0.5f;
        for (unsigned i = 0; i < c.off_y; i++)
            chip.hall_error[1][chip.hall_reads(1) + 7 + 20 * i] = -0.5f;
        uint8_t ack = 0;
        sim_uart_clear_output();
        task([&] { EXPECT_EQ(0, ois_get_aging_result(o, &ack)); });
        EXPECT_EQ(1, ack);
        EXPECT_EQ(c.flagged ? LC898122_ERR_HALL_CIRCLE : 0u, collect(o));
        std::string log = console();
        if (c.off_x + c.off_y == 0) {
            EXPECT_NE(std::string::npos, log.find("OIS is good!"));
        } else {
            char line[96];
            std::snprintf(line, sizeof line, "OIS has NG points: X = %u, Y = %u", c.off_x, c.off_y);
            EXPECT_NE(std::string::npos, log.find(line)) << log.substr(0, 400);
        }
        EXPECT_EQ(121u, count(log, "[HallCheck278]xPos = "));
        EXPECT_NE(std::string::npos, log.find("get_ois_aging_result hall test: "));
    }
    // The lens sat at code 200 and the targets end at 0.
    EXPECT_EQ(200u << 6, chip.get16(0x0380));
    EXPECT_EQ(0u, chip.ram32(0x1422));
    EXPECT_EQ(0x3A, chip.get8(0x018B));
}

// Without a result byte the self-check and the hall circle still run every
// step (lens move, tests, logs) and return 0; only the byte is not written.
TEST_F(Lc898122OisTest, SelfCheckAndHallCircleRunWithoutAResultByte)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    struct Case {
        const char *what;
        int (*run)(ois_dev_t *);
        uint16_t code;      // the autofocus code the test moves the lens to
        const char *line;   // a line of the run's end
    } cases[] = {
        {"self-check", [](ois_dev_t *d) { return d->ops->get_ois_check_result(d, nullptr); }, 300,
         "[lc898122]ois check result is 2"},
        {"hall circle", [](ois_dev_t *d) { return d->ops->get_ois_aging_result(d, nullptr); }, 200,
         "get_ois_aging_result hall test: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip.set8(0x0380, 0);
        chip.set8(0x0381, 0);
        sim_uart_clear_output();
        int ret = 99;
        task([&] { ret = c.run(o); });
        EXPECT_EQ(0, ret);
        EXPECT_EQ(uint32_t(c.code) << 6, chip.get16(0x0380));
        EXPECT_NE(std::string::npos, console().find(c.line));
    }
}

TEST_F(Lc898122OisTest, MagnetCheckReturnsTheModulesCentres)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    uint32_t cx = 1, cy = 1, sx = 1, sy = 1;
    task([&] { EXPECT_EQ(0, ois_get_mag_result(o, &cx, &cy, &sx, &sy)); });
    EXPECT_EQ(cal.words[4], cx);
    EXPECT_EQ(cal.words[5], cy);
    EXPECT_EQ(0u, sx);
    EXPECT_EQ(0u, sy);
    EXPECT_NE(std::string::npos, console().find("lc898122 otpcenX = 291 otpcenY = 1110 srvoffX = 0 srvoffY = 0"));
    // Without somewhere to put some of the words the check still runs and
    // fills the others.
    uint32_t cx2 = 1;
    task([&] { EXPECT_EQ(0, ois_get_mag_result(o, &cx2, nullptr, nullptr, nullptr)); });
    EXPECT_EQ(cal.words[4], cx2);
    EXPECT_EQ(2u, count(console(), "lc898122 otpcenX = 291 otpcenY = 1110"));
    EXPECT_EQ(2u, count(console(), "[imx278_debug] magcheck result is"));
}

TEST_F(Lc898122OisTest, FactoryModeScalesTheLiteonGyroGainsOnce)
{
    cal.gain_x = 0xBF147AE1u;   // -0.58
    cal.gain_y = 0x3F147AE1u;   // 0.58
    cal.store(chip.calibration);
    ois_dev_t *o = open("LC898122OIS_LITEON");
    task([&] {
        EXPECT_EQ(0, ois_set_mmi_enable(o));
        EXPECT_EQ(0, ois_set_mmi_enable(o));
    });
    EXPECT_FLOAT_EQ(-0.551f, f(chip.ram32(0x1020)));
    EXPECT_FLOAT_EQ(0.551f, f(chip.ram32(0x1120)));
    EXPECT_EQ(1u, count(console(), "[lc898122ois]after gyro gain adjust"));
    // Opens from now on run the factory set-up (limit gains without the
    // limit switch).
    task([&] { ois_put(o); });
    chip.reg_writes.clear();
    o = open("LC898122OIS_LITEON");
    EXPECT_EQ(0x00, writes_of(0x0118).back());
    EXPECT_EQ(0x00, writes_of(0x0109).back());
    EXPECT_NE(std::string::npos, console().find("[lc898122ois_init]mmi_enable = 1"));
}

// A gain that failed to read keeps the module's calibrated value (0.95 of
// the 0 the read leaves would overwrite it); the other is scaled, and the
// failed read shows in the error bits.
TEST_F(Lc898122OisTest, FactoryModeLeavesALiteonGyroGainThatFailedToRead)
{
    cal.gain_x = 0xBF147AE1u;   // -0.58
    cal.gain_y = 0x3F147AE1u;   // 0.58
    cal.store(chip.calibration);
    ois_dev_t *o = open("LC898122OIS_LITEON");
    (void)collect(o);
    chip.ram_writes.clear();
    chip.fail_read = [](uint16_t a) { return a == 0x1020; };
    task([&] { EXPECT_EQ(0, ois_set_mmi_enable(o)); });
    chip.fail_read = nullptr;
    EXPECT_EQ(0xBF147AE1u, chip.ram32(0x1020));
    EXPECT_FALSE(ram_written(0x1020));
    EXPECT_FLOAT_EQ(0.551f, f(chip.ram32(0x1120)));
    EXPECT_EQ(uint32_t(OIS_ERR_READ), collect(o) & OIS_ERR_READ);
}

// The limit words follow |gyro gain x factor|; a gain that failed to read
// leaves its limit word as the chip holds it (0 x factor would overwrite
// it), while the other follows its gain.
TEST_F(Lc898122OisTest, LimitGainsKeepALimitWhoseGyroGainFailedToRead)
{
    open("LC898122OIS_LITEON");
    const float normal = f(0x3F2F3ABDu), hall = f(0x3F1EBCBDu);
    struct Case {
        const char *what;
        void (*run)();
        float factor;
        uint16_t failing, kept, follows, follows_gain;
    } cases[] = {
        {"GyroLimitGain(1), X unread", [] { Ois_func_278.GyroLimitGain(1); }, normal, 0x1020, 0x1029, 0x1129, 0x1120},
        {"GyroLimitGain(0), Y unread", [] { Ois_func_278.GyroLimitGain(0); }, normal, 0x1120, 0x1129, 0x1029, 0x1020},
        {"hall limit(1), X unread", [] { lc898122_hall_limit(1); }, hall, 0x1020, 0x1029, 0x1129, 0x1120},
        {"hall limit(0), Y unread", [] { lc898122_hall_limit(0); }, normal, 0x1120, 0x1129, 0x1029, 0x1020},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip.set_ram32(c.kept, 0x3F0CCCCDu);           // 0.55
        chip.set_ram32(c.follows_gain, 0x3F000000u);   // 0.5
        chip.fail_read = [&](uint16_t a) { return a == c.failing; };
        task([&] { c.run(); });
        chip.fail_read = nullptr;
        EXPECT_EQ(0x3F0CCCCDu, chip.ram32(c.kept)) << "limit now " << f(chip.ram32(c.kept));
        EXPECT_FLOAT_EQ(0.5f * c.factor, f(chip.ram32(c.follows)));
    }
}

TEST_F(Lc898122OisTest, FactoryModeLeavesTheSunnyGyroGainsAlone)
{
    chip.maker.set8(4, 0x10);
    ois_dev_t *s = open("LC898122OIS_SUNNY");
    uint32_t before_x = chip.ram32(0x1020), before_y = chip.ram32(0x1120);
    task([&] { EXPECT_EQ(0, ois_set_mmi_enable(s)); });
    EXPECT_EQ(before_x, chip.ram32(0x1020));
    EXPECT_EQ(before_y, chip.ram32(0x1120));
    // The still-mode filter for tests is on all the same.
    EXPECT_EQ(0x00, writes_of(0x0109).back());
    EXPECT_EQ(std::string::npos, console().find("gyro gain adjust"));
}

TEST_F(Lc898122OisTest, SmoothServoStartPollsTheStatusWithinItsBounds)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    auto status_reads = [&] {
        size_t n = 0;
        for (const std::string &l : bus_transfers(0))
            n += l.rfind("24 W 01 f8 | R", 0) == 0 ? 1 : 0;
        return n;
    };
    auto servos_off = [&] {
        chip.set8(0x0170, 0x02);
        chip.set8(0x0171, 0x02);
    };
    struct Case {
        const char *what;
        bool already_on;
        int settle_reads;
        uint8_t alive;
        size_t reads;
        bool message;
    } cases[] = {
        {"already on", true, 1, 0xAC, 0, false},
        {"settles on the second read", false, 1, 0xAC, 2, false},
        {"never settles", false, 1000, 0xAC, 21, true},
        {"dead chip", false, 1, 0x00, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.already_on) {
            chip.set8(0x0170, 0x03);
            chip.set8(0x0171, 0x03);
        } else {
            servos_off();
        }
        chip.settle_reads = c.settle_reads;
        chip.alive = c.alive;
        sim_i2c_transcript_clear(0);
        sim_uart_clear_output();
        uint64_t t0 = fw_now_ms();
        task([&] { (void)Ois_func_278.ServoHold(0); });
        EXPECT_EQ(c.reads, status_reads());
        EXPECT_EQ(c.message, console().find("StbOnn:Can not smooth move break while") != std::string::npos);
        if (c.reads == 2) {
            EXPECT_LT(fw_now_ms() - t0, 6u);
        }
        EXPECT_EQ(0x03, chip.get8(0x0170));
        EXPECT_EQ(0x03, chip.get8(0x0171));
    }
    (void)o;
}

// The servo start waits for the chosen axes to settle for as long as the
// chip answers and the status keeps moving; only a failed alive check or
// more than 10 idle reads end it early.
TEST_F(Lc898122OisTest, ServoStartWaitsUntilTheStatusSettlesWhileTheChipAnswers)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    auto status_reads = [&] {
        size_t n = 0;
        for (const std::string &l : bus_transfers(0))
            n += l.rfind("24 W 01 f8 | R", 0) == 0 ? 1 : 0;
        return n;
    };
    struct Case {
        const char *what;
        uint8_t first, second;
        int settle_reads;
        uint8_t settling;
        uint8_t alive;
        size_t reads;
    } cases[] = {
        {"both axes moving for 150 reads", 1, 1, 150, 0x44, 0xAC, 151},
        {"X alone moving for 300 reads", 0, 1, 300, 0x04, 0xAC, 301},
        {"idle status", 1, 1, 1000, 0x00, 0xAC, 11},
        {"dead chip", 1, 1, 1000, 0x44, 0x00, 1},
        {"magnet check: both off", 0, 0, 1000, 0x44, 0xAC, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip.set8(0x0170, 0x02);
        chip.set8(0x0171, 0x02);
        chip.settle_reads = c.settle_reads;
        chip.settling = c.settling;
        chip.alive = c.alive;
        sim_i2c_transcript_clear(0);
        sim_uart_clear_output();
        task([&] { Ois_func_278.ServoStart(c.first, c.second); });
        EXPECT_EQ(c.reads, status_reads());
        EXPECT_EQ(std::string::npos, console().find("Can not smooth move break while"));
        EXPECT_EQ(0x00, chip.get8(0x017C));
    }
    // A status stuck moving on a chip that keeps answering would hold the
    // caller for ever: the wait gives up after a second and says so.
    chip.set8(0x0170, 0x02);
    chip.set8(0x0171, 0x02);
    chip.settle_reads = 1 << 30;
    chip.settling = 0x44;
    chip.alive = 0xAC;
    sim_i2c_transcript_clear(0);
    sim_uart_clear_output();
    uint64_t t0 = fw_now_ms();
    task([&] { Ois_func_278.ServoStart(1, 1); });
    EXPECT_GE(fw_now_ms() - t0, 1000u);
    EXPECT_LT(fw_now_ms() - t0, 1100u);
    EXPECT_GT(status_reads(), 151u);
    EXPECT_EQ(1u, count(console(), "ServoStart:Can not smooth move break while"));
    EXPECT_EQ(0x00, chip.get8(0x017C));
    (void)o;
}

// The hold's release puts back the coefficient the coefficient routine kept
// (SUNNY; LITEON always the hold value), whether or not a hold came between;
// the hold itself reads nothing back.
TEST_F(Lc898122OisTest, GyroFilterHoldRestoresTheKeptCoefficient)
{
    auto both = [&] { return std::vector<uint32_t>{chip.ram32(0x1012), chip.ram32(0x1112)}; };
    const std::vector<uint32_t> kept = {0x3F7FF000u, 0x3F7FF000u}, held = {0x3F7FFE00u, 0x3F7FFE00u};
    ois_dev_t *o = open("LC898122OIS_SUNNY");
    sim_i2c_transcript_clear(0);
    task([&] {
        EXPECT_EQ(0, Ois_func_278.GyroFilterCoefficient(3));
        Ois_func_278.GyroFilterHold(0);
        EXPECT_EQ(kept, both());
        Ois_func_278.GyroFilterHold(1);
        EXPECT_EQ(held, both());
        Ois_func_278.GyroFilterHold(0);
        EXPECT_EQ(kept, both());
    });
    for (const std::string &t : bus_transfers(0))
        EXPECT_EQ(std::string::npos, t.find("24 W 10 12 | R")) << t;
    task([&] { ois_put(o); });
    o = open("LC898122OIS_LITEON");
    task([&] {
        EXPECT_EQ(0, Ois_func_278.GyroFilterCoefficient(3));
        Ois_func_278.GyroFilterHold(1);
        Ois_func_278.GyroFilterHold(0);
        EXPECT_EQ(held, both());
    });
}

TEST_F(Lc898122OisTest, AuxiliaryEntriesOfTheRoutineTable)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    task([&] {
        EXPECT_EQ(0x1406, Ois_func_278.VersionWord());
        chip.set8(0x0129, 0x04);
        EXPECT_EQ(0, Ois_func_278.GyroErrorStatus());
        chip.set8(0x0129, 0x01);
        chip.set8(0x01F4, 0xFF);
        EXPECT_EQ(0x91, Ois_func_278.GyroErrorStatus());
        Ois_func_278.AfTargetCode(300);
        EXPECT_EQ(0x4B00, chip.get16(0x0380));
        // A coefficient index past the table is refused.
        chip.ram_writes.clear();
        EXPECT_EQ(-22, Ois_func_278.GyroFilterCoefficient(7));
        EXPECT_TRUE(chip.ram_writes.empty());
        EXPECT_EQ(0, Ois_func_278.GyroFilterCoefficient(6));
        EXPECT_EQ(0x3F7F8000u, chip.ram32(0x1012));
        // Zoom steps past 15 take step 15.
        Ois_func_278.ZoomGain(15);
        uint32_t g15 = chip.ram32(0x1022);
        Ois_func_278.ZoomGain(0);
        EXPECT_EQ(0x3F800000u, chip.ram32(0x1022));
        Ois_func_278.ZoomGain(20);
        EXPECT_EQ(g15, chip.ram32(0x1022));
        EXPECT_NE(0x3F800000u, g15);
        Ois_func_278.GyroGainOverride(0x3F000000u, 0x3E800000u);
        EXPECT_EQ(0x3F000000u, chip.ram32(0x1023));
        EXPECT_EQ(0x3F800000u, chip.ram32(0x1020));
        EXPECT_EQ(0x10, Ois_func_278.DriverOutputMode(1));
        EXPECT_EQ(0x00, chip.get8(0x0001));
        EXPECT_EQ(0x00, Ois_func_278.DriverOutputMode(0));
        EXPECT_EQ(0xF0, chip.get8(0x0001));
    });
    EXPECT_NE(std::string::npos, console().find("gyro filter coefficient 7 out of range"));
    // The whole hall adjustment runs to its end on a healthy chip.
    uint32_t r = 0xFFFFFFFF;
    task([&] { r = Ois_func_278.HallAdjustAll(); }, 60000);
    EXPECT_EQ(0u, r);
    EXPECT_EQ(0xFFF0u, chip.ram32(0x1450));   // the negated rest centre
    (void)o;
}

// The hall adjustment pauses 80 ms before and between its four passes, not
// after the last: from the fourth pass's last read, only the servos going
// off and the rest centre's own 500 ms wait come before the next read.
TEST_F(Lc898122OisTest, HallAdjustmentPausesOnlyBetweenItsPasses)
{
    open("LC898122OIS_LITEON");
    std::vector<uint64_t> reads;
    chip.fail_read = [&](uint16_t) {
        reads.push_back(fw_now_ms());
        return false;
    };
    task([&] { (void)Ois_func_278.HallAdjustAll(); }, 60000);
    chip.fail_read = nullptr;
    uint64_t longest = 0;
    for (size_t i = 1; i < reads.size(); i++)
        longest = std::max(longest, reads[i] - reads[i - 1]);
    EXPECT_GE(longest, 500u);
    EXPECT_LT(longest, 500u + 40u) << "longest stretch without a read: " << longest << " ms";
}

// The bias and offset adjustment writes back only words it read: a word
// that failed to read keeps the module's value while the other is stepped,
// and when the word that needs the step failed to read nothing is stepped
// (the range or centre stays failed).
TEST_F(Lc898122OisTest, HallBiasAndOffsetAdjustmentWritesNoWordThatFailedToRead)
{
    open("LC898122OIS_LITEON");
    struct Case {
        const char *what;
        uint8_t control;
        uint16_t failing;    // the word whose read fails
        uint16_t peaks[2];   // {max, min} of the range measurement
        bool other_moves;    // the other word of the axis is stepped
        uint8_t result;
    } cases[] = {
        // Range 0x0800, below the window, centre 0: only the bias moves.
        {"X offset unread, X bias moves", 0x10, 0x147A, {0x0400, 0xFC00}, true, 0x01},
        {"Y offset unread, Y bias moves", 0x11, 0x14FA, {0x0400, 0xFC00}, true, 0x01},
        // Range 0x6000 in the window, centre 0x0800 off: only the offset moves.
        {"X bias unread, X offset moves", 0x10, 0x1479, {0x3800, 0xD800}, true, 0x02},
        // The bias needs the step but did not arrive.
        {"X bias unread and needed", 0x10, 0x1479, {0x0400, 0xFC00}, false, 0x01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned axis = c.control & 0x0F;
        uint16_t other = (c.failing & 1) ? uint16_t(c.failing + 1) : uint16_t(c.failing - 1);
        chip.hall_peaks[axis][0] = c.peaks[0];
        chip.hall_peaks[axis][1] = c.peaks[1];
        chip.set_ram32(c.failing, 0x1234);
        chip.set_ram32(other, 0x5678);
        chip.ram_writes.clear();
        chip.fail_read = [&](uint16_t a) { return a == c.failing; };
        uint8_t r = 0xEE;
        task([&] { r = Ois_func_278.HallBiasOffsetAdjust(c.control); }, 60000);
        chip.fail_read = nullptr;
        EXPECT_EQ(0x1234u, chip.ram32(c.failing));
        EXPECT_FALSE(ram_written(c.failing));
        EXPECT_EQ(c.other_moves, chip.ram32(other) != 0x5678u);
        EXPECT_EQ(c.result, r);
    }
}

// A gyro offset whose measurement did not arrive (the sample word failed to
// read, or the measurement never finished) is not an offset of 0 that
// passes: the axis is flagged and nothing is kept or written for it.
TEST_F(Lc898122OisTest, GyroOffsetMeasureFlagsAnAxisWhoseMeasurementDidNotArrive)
{
    open("LC898122OIS_LITEON");
    struct Case {
        const char *what;
        int busy;              // measure_busy_reads
        bool fail_first_read;  // the X sample (the first read of 0x1041) fails
        uint8_t flags;
    } cases[] = {
        {"X sample unread", 1, true, 0x01},
        {"measurement never finishes", -1, false, 0x03},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lc898122_calib.gyro_offset_x = lc898122_calib.gyro_offset_y = 0x1234;
        chip.measure_busy_reads = c.busy;
        bool failed = false;
        chip.fail_read = [&](uint16_t a) { return c.fail_first_read && a == 0x1041 && !failed && (failed = true); };
        chip.reg_writes.clear();
        uint8_t flags = 0xEE;
        task([&] { flags = Ois_func_278.GyroOffsetMeasure(); }, 60000);
        chip.fail_read = nullptr;
        chip.measure_busy_reads = 1;
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(0x1234, lc898122_calib.gyro_offset_x);
        // X: only the clearing write of each register.
        EXPECT_EQ(std::vector<uint8_t>{0x00}, writes_of(0x02A0));
        EXPECT_EQ(std::vector<uint8_t>{0x00}, writes_of(0x02A1));
        EXPECT_EQ((c.flags & 0x02) != 0, lc898122_calib.gyro_offset_y == 0x1234);
    }
}

TEST_F(Lc898122OisTest, OisAccessCopyFramesTextsAndErrorBits)
{
    // Before any open there is no current device: nothing is sent.
    task([&] {
        EXPECT_EQ(-1, OIS_RamWrite32A_278(0x10E6, 0x3F800000u));
        EXPECT_EQ(-1, OIS_RamWriteA_278(0x0380, 1));
        uint8_t b = 0;
        EXPECT_EQ(-1, OIS_RegReadA_278(0x027E, &b));
    });
    EXPECT_TRUE(bus_transfers(0).empty());
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("RamWriteA error"));
    EXPECT_NE(std::string::npos, log.find("client adapter doesn't exist"));
    // Every line names the transfer function, not the shared code behind it.
    EXPECT_EQ("ois_i2c_write_16bit_reg_32bit_data", logged_in("client adapter doesn't exist"));
    EXPECT_EQ("ois_i2c_write_16bit_reg_16bit_data", logged_in("RamWriteA error"));

    ois_dev_t *o = open("LC898122OIS_LITEON");
    sim_i2c_transcript_clear(0);
    task([&] {
        uint8_t b = 0;
        EXPECT_EQ(0, OIS_RamWrite32A_278(0x10E6, 0x3F800000u));
        EXPECT_EQ(0, OIS_RegReadA_278(0x027E, &b));
        EXPECT_EQ(0x93, b);
        EXPECT_EQ(0, OIS_E2pRead_278(0x0C, &b));
        EXPECT_EQ(0x01, b);
        EXPECT_EQ(0, OIS_RegWriteA_278(0x0231, 0x00));
    });
    const std::vector<std::string> want = {"24 W 10 e6 3f 80 00 00", "24 W 02 7e | R 93", "56 W 0c | R 01",
                                           "24 W 02 31 00"};
    EXPECT_TRUE(lines_match(want, bus_transfers(0)));
    EXPECT_EQ(0x24, o->i2c_c.addr);
    chip.faults.nack_address = true;
    task([&] {
        uint16_t w = 0;
        EXPECT_NE(0, OIS_RegWriteA_278(0x0231, 0x00));
        EXPECT_NE(0, OIS_RamReadA_278(0x1479, &w));
    });
    chip.faults.nack_address = false;
    EXPECT_EQ(OIS_ERR_READ | OIS_ERR_WRITE, collect(o));
    log = console();
    EXPECT_NE(std::string::npos, log.find("ois_i2c_write_16bit_reg_8bit_data fail"));
    EXPECT_NE(std::string::npos, log.find("ois_i2c_read_16bit_reg_16bit_data fail"));
    EXPECT_EQ("ois_i2c_write_16bit_reg_8bit_data", logged_in("ois_i2c_write_16bit_reg_8bit_data fail"));
    EXPECT_EQ("ois_i2c_read_16bit_reg_16bit_data", logged_in("ois_i2c_read_16bit_reg_16bit_data fail"));
    // The release ends the current device.
    task([&] { ois_put(o); });
    EXPECT_EQ(nullptr, ois_lc898122);
}

// An empty continuous write is no different from any other: without a device
// each copy logs the missing adapter (the actuator copy answers -1); with one
// the transfer itself fails, and each copy logs its write failure and keeps
// its write bit. Nothing reaches the bus.
TEST_F(Lc898122OisTest, AnEmptyContinuousWriteFailsAsATransferInBothCopies)
{
    const uint8_t raw[3] = {0x12, 0x00, 0x01};
    struct Empty {
        const uint8_t *data;
        uint16_t len;
    };
    const Empty empties[] = {{nullptr, 0}, {nullptr, 3}, {raw, 0}};
    sim_i2c_transcript_clear(0);
    task([&] {
        for (const Empty &e : empties) {
            EXPECT_EQ(-1, CntWrt_278(e.data, e.len)) << e.len;
            EXPECT_EQ(-1, OIS_CntWrt_278(e.data, e.len)) << e.len;
        }
    });
    EXPECT_EQ("vcm_i2c_write_multi_bytes", logged_in("client adapter doesn't exist"));
    EXPECT_NE(std::string::npos, console().find("<ois_i2c_write_multi_bytes,"));

    ois_dev_t *o = open("LC898122OIS_LITEON");
    vcm_dev_t *v = nullptr;
    task([&] {
        v = vcm_query("LC898122", 0);
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(0, vcm_get(v));
    });
    ASSERT_NE(nullptr, v);
    (void)collect(o);
    sim_i2c_transcript_clear(0);
    for (const Empty &e : empties) {
        SCOPED_TRACE(e.len);
        task([&] {
            EXPECT_EQ(-22, CntWrt_278(e.data, e.len));
            EXPECT_EQ(-22, OIS_CntWrt_278(e.data, e.len));
            uint32_t bits = 0;
            EXPECT_EQ(0, vcm_dev_call(v, get_monitor_result, &bits));
            EXPECT_EQ(VCM_ERR_WRITE, bits);
        });
        EXPECT_EQ(OIS_ERR_WRITE, collect(o));
    }
    EXPECT_TRUE(bus_transfers(0).empty());
    EXPECT_EQ("vcm_i2c_write_multi_bytes", logged_in("CntWrt fail"));
    EXPECT_EQ("ois_i2c_write_multi_bytes", logged_in("ois_i2c_write_multi_bytes fail"));
    task([&] {
        vcm_put(v);
        ois_put(o);
    });
}

// ---- failed reads ----------------------------------------------------------------------------

// The start-up writes nothing from a register that failed to read, and a
// chip version that fails to read keeps the one read before: the 0 a failed
// read leaves would clear 0x0281's 0x80 and 0x0250's bits, and set a 0x93
// chip up as another version (0x0011, no 0x0021, 0x0023, 0x0024).
TEST_F(Lc898122OisTest, StartUpWritesNothingFromARegisterThatFailedToRead)
{
    using writes_t = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;
    struct Case {
        const char *what;
        uint16_t failing;
        unsigned nth;   // the read of it that fails; 0: every read
        writes_t writes;
    };
    const Case cases[] = {
        {"second chip version read", 0x027E, 2,
         {{0x0011, {0x2D}}, {0x0021, {0x22}}, {0x0023, {0x00}}, {0x0024, {0x00}}, {0x0018, {}}}},
        {"gyro port control 0x0281", 0x0281, 0, {{0x0281, {0x80}}}},
        {"0x0250 (autofocus block and driver set-up)", 0x0250, 0, {{0x0250, {0xDF}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip.reg_writes.clear();
        unsigned reads = 0;
        chip.fail_read = [&](uint16_t a) { return a == c.failing && (c.nth == 0 || ++reads == c.nth); };
        ois_dev_t *o = open("LC898122OIS_LITEON");
        chip.fail_read = nullptr;
        task([&] { ois_put(o); });
        for (const auto &w : c.writes)
            EXPECT_EQ(w.second, writes_of(w.first)) << "register 0x" << std::hex << w.first;
        EXPECT_EQ(uint32_t(OIS_ERR_READ), collect(o) & OIS_ERR_READ);
    }
}

// The calibration routines keep what a failed read would replace: the hall
// adjustment writes no hall centre from a rest centre that did not arrive
// (bits 10 and 11 of its result name the axis) and keeps the record's words
// that fail to read back; the range measurement keeps its peaks and answers
// 1; the offset access keeps the sine offsets.
TEST_F(Lc898122OisTest, CalibrationRoutinesKeepWhatFailedToRead)
{
    open("LC898122OIS_LITEON");
    uint32_t centre_before[2] = {0, 0};   // RAM 0x1450, 0x14D0 before the run
    struct Case {
        const char *what;
        uint16_t failing;
        std::function<uint32_t()> run;
        uint32_t mask, result;   // the bits of the result checked
        std::function<void()> check;
    };
    auto hall_adjust = [] { return Ois_func_278.HallAdjustAll(); };
    // The hall centre of the axis whose rest centre did not arrive stays,
    // the other axis's is written.
    auto centre_kept = [&](unsigned axis) {
        const uint16_t centre[2] = {0x1450, 0x14D0};
        const uint16_t rest[2] = {lc898122_calib.rest_centre_x, lc898122_calib.rest_centre_y};
        EXPECT_EQ(centre_before[axis], chip.ram32(centre[axis]));
        EXPECT_FALSE(ram_written(centre[axis]));
        EXPECT_EQ(axis == 0 ? 0x1234 : 0x4321, rest[axis]);
        EXPECT_TRUE(ram_written(centre[axis ^ 1]));
    };
    const Case cases[] = {
        {"Y rest centre", 0x1141, hall_adjust, 0x0F00, 0x0800, [&] { centre_kept(1); }},
        // The gyro samples are read from the same word: both gyro axes are
        // flagged too.
        {"X rest centre", 0x1041, hall_adjust, 0x0F00, 0x0700, [&] { centre_kept(0); }},
        {"X bias read back", 0x1479, hall_adjust, 0, 0, [] { EXPECT_EQ(0x5151, lc898122_calib.hall_bias_x); }},
        {"X loop gain read back", 0x10D3, hall_adjust, 0, 0, [] { EXPECT_EQ(0x5252, lc898122_calib.loop_gain_x); }},
        {"X peak of the range", 0x1051, [] { return uint32_t(Ois_func_278.HallRangeMeasure(0, 0)); }, 0xFF, 1,
         [] {
             EXPECT_EQ(0x2222, lc898122_calib.hall_max_x);
             EXPECT_EQ(0x3333, lc898122_calib.hall_min_x);
         }},
        {"X sine offset", 0x1461,
         [] {
             Ois_func_278.HallOffsetAccess(2, nullptr, nullptr);
             return 0u;
         },
         0, 0,
         [] {
             EXPECT_EQ(0x5353, lc898122_calib.sine_offset_x);
             EXPECT_EQ(0x7777, lc898122_calib.sine_offset_y);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lc898122_calib.rest_centre_x = 0x1234;
        lc898122_calib.rest_centre_y = 0x4321;
        lc898122_calib.hall_max_x = 0x2222;
        lc898122_calib.hall_min_x = 0x3333;
        lc898122_calib.hall_bias_x = 0x5151;
        lc898122_calib.loop_gain_x = 0x5252;
        lc898122_calib.sine_offset_x = 0x5353;
        chip.set_ram32(0x14E1, 0x7777);
        centre_before[0] = chip.ram32(0x1450);
        centre_before[1] = chip.ram32(0x14D0);
        chip.ram_writes.clear();
        chip.fail_read = [&](uint16_t a) { return a == c.failing; };
        uint32_t r = 0xEEEEEEEEu;
        task([&] { r = c.run(); }, 60000);
        chip.fail_read = nullptr;
        EXPECT_EQ(c.result, r & c.mask) << std::hex << r;
        c.check();
    }
}

// The sine generator writes the servo bytes back changed; a byte that failed
// to read is left as it is (the 0 the read leaves would switch that servo
// off), when the signal starts and when it stops.
TEST_F(Lc898122OisTest, SineGeneratorLeavesAServoByteThatFailedToRead)
{
    open("LC898122OIS_LITEON");
    struct Case {
        const char *what;
        uint8_t index;
        uint16_t failing, other;
    } cases[] = {
        {"start, X unread", 5, LC898122_REG_SERVO_X, LC898122_REG_SERVO_Y},
        {"stop, Y unread", 0, LC898122_REG_SERVO_Y, LC898122_REG_SERVO_X},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip.set8(LC898122_REG_SERVO_X, 0x03);
        chip.set8(LC898122_REG_SERVO_Y, 0x03);
        chip.reg_writes.clear();
        chip.fail_read = [&](uint16_t a) { return a == c.failing; };
        task([&] { Ois_func_278.SineGenerator(c.index, 0x0A); });
        chip.fail_read = nullptr;
        EXPECT_TRUE(writes_of(c.failing).empty());
        EXPECT_EQ(0x03, chip.get8(c.failing));
        EXPECT_EQ(1u, writes_of(c.other).size());
    }
}

// The factory tests take no failed read as a measurement: the magnet check
// hands out no word that failed to read (the output keeps what it held),
// and the hall circle counts a point whose position or hall word failed to
// read as off its target (both failing leave 0 and 0: no error at all).
TEST_F(Lc898122OisTest, FactoryTestsTakeNoFailedReadAsAMeasurement)
{
    ois_dev_t *o = open("LC898122OIS_LITEON");
    (void)collect(o);
    struct Case {
        const char *what;
        std::function<bool(uint16_t)> fail;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"magnet check, X centre unread", [](uint16_t a) { return a == 0x1450; },
         [&] {
             uint32_t cx = 0xAAAA, cy = 0xAAAA, sx = 0xAAAA, sy = 0xAAAA;
             task([&] { EXPECT_EQ(0, ois_get_mag_result(o, &cx, &cy, &sx, &sy)); });
             EXPECT_EQ(0xAAAAu, cx);
             EXPECT_EQ(cal.words[5], cy);
             EXPECT_EQ(0u, sx);
         }},
        {"hall circle, X position and hall unread", [](uint16_t a) { return a == 0x1423 || a == 0x1460; },
         [&] {
             uint8_t ack = 0;
             task([&] { EXPECT_EQ(0, ois_get_aging_result(o, &ack)); });
             EXPECT_EQ(1, ack);
             EXPECT_NE(std::string::npos, console().find("OIS has NG points: X = 121, Y = 0"));
             EXPECT_EQ(LC898122_ERR_HALL_CIRCLE, collect(o) & LC898122_ERR_HALL_CIRCLE);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim_uart_clear_output();
        chip.fail_read = c.fail;
        c.run();
        chip.fail_read = nullptr;
    }
}

}  // namespace
