// OV8865 four-lane driver: the module named from its EEPROM at probe time,
// the shared private record, formats with the reserved row, exposure, gain
// and frame length, vertical blanking, the EEPROM image and its items, and
// the actuator binding on the override's list.
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_drv.h"
#include "sensor/ov/ov_fixture.h"
#include "sensor/ov7251/ov7251.h"
#include "sensor/ov8865/ov8865.h"
#include "sensor/ov8865_2l/ov8865_2l.h"
#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/ov8865.h"
#include "support/golden.h"

namespace {

class Ov8865Test : public OvBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        fit(0, SIM_OV8865_ADDR, &chip, &ov8865_cis_dev);
        for (uint32_t i = 0; i < 8192; i++)
            eeprom.set8(i, uint8_t(i * 7 + 3));
        eeprom.set8(4, 6);
        const uint8_t af[4] = {0x01, 0x2C, 0x03, 0x20};
        for (uint32_t i = 0; i < 4; i++)
            eeprom.set8(7960 + i, af[i]);
        fake_lenses_register();
    }
    void TearDown() override
    {
        cis->name = "OV8865";
        OvBoot::TearDown();
    }
    // Module EEPROMs with index byte `at50` at 0x50 and `at51` at 0x51 (-1:
    // none there).
    void modules(int at50, int at51)
    {
        sim_i2c_detach(0, 0x50);
        sim_i2c_detach(0, 0x51);
        if (at50 >= 0) {
            e50.set8(4, uint8_t(at50));
            ASSERT_TRUE(sim_i2c_attach(0, 0x50, &e50));
        }
        if (at51 >= 0) {
            e51.set8(4, uint8_t(at51));
            ASSERT_TRUE(sim_i2c_attach(0, 0x51, &e51));
        }
    }
    sim_ov8865 chip;
    sim_i2c_memory eeprom{2, 8192};
    sim_i2c_memory e50{2, 16}, e51{2, 16};
};

struct NameCase {
    const char *what;
    int at50, at51;   // module index byte, -1: no EEPROM there
    const char *name;
    uint16_t addr;
};

TEST_F(Ov8865Test, TheProbeNamesTheModuleFromItsEeprom)
{
    const NameCase cases[] = {
        {"OFILM at 0x50", 6, -1, "OV8865_OFILM", 0x50},
        {"SAMSUNG at 0x50", 4, -1, "OV8865_SAMSUNG", 0x50},
        {"OFILM at 0x51", 9, 6, "OV8865_OFILM", 0x51},
        {"other at 0x51", -1, 2, "OV8865_SAMSUNG", 0x51},
        {"no EEPROM", -1, -1, "OV8865_SAMSUNG", 0x51},
    };
    acquire();
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        modules(c.at50, c.at51);
        uint32_t id = 0;
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
        EXPECT_STREQ(c.name, cis->name);
        EXPECT_EQ(c.addr, ov8865_eeprom_addr());
    }
    // A sensor that does not answer still gets its module name, and fails.
    chip.faults.nack_address = true;
    uint32_t id = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_TRUE(logged("ov8865_get_chip_id try 5 times ,but failed\n"));
    EXPECT_FALSE(logged("but failed\n\n"));
    EXPECT_STREQ("OV8865_SAMSUNG", cis->name);
}

// A probe whose index byte reads fail names the module, and points the
// EEPROM reads, as the last probe that read a byte found it; with nothing
// read before, the fallback stays.
TEST_F(Ov8865Test, AModuleIndexThatFailsToReadKeepsTheModuleFoundBefore)
{
    acquire();
    uint32_t id = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_STREQ("OV8865_SAMSUNG", cis->name);
    EXPECT_EQ(0x51, ov8865_eeprom_addr());
    const NameCase cases[] = {
        {"OFILM at 0x50", 6, -1, "OV8865_OFILM", 0x50},
        {"SAMSUNG at 0x50", 4, -1, "OV8865_SAMSUNG", 0x50},
        {"OFILM at 0x51", 9, 6, "OV8865_OFILM", 0x51},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        modules(c.at50, c.at51);
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
        ASSERT_STREQ(c.name, cis->name);
        // The same module, its bytes unreadable: 0x50 and 0x51 refuse.
        e50.faults.nack_address = true;
        e51.faults.nack_address = true;
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
        EXPECT_STREQ(c.name, cis->name);
        EXPECT_EQ(c.addr, ov8865_eeprom_addr());
        e50.faults.nack_address = false;
        e51.faults.nack_address = false;
    }
}

TEST_F(Ov8865Test, FormatsTheReservedRowAndModeFour)
{
    acquire();
    uint32_t bits = 0, w = 0, h = 0, mode = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 1920, 1080, 1920, 1080, 0); }));
    EXPECT_TRUE(logged("using reserved setting: idx=2, sw=1920, sh=1080"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(255u, mode);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 8, 9999, 9999, 4); }));
    // The record is shared: another object sees the same mode.
    ASSERT_EQ(0, call([&] { return cis_dev_call(&ov8865_ofilm_cis_dev_b, get_cur_fmt, &bits, &w, &h, &mode); }));
    EXPECT_EQ(4u, mode);
    EXPECT_EQ(8u, bits);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_fmt, 12, 640, 480, 0); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, set_ois_mode, 1); }));
    uint32_t alpha = 0;
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_alpha, &alpha); }));
}

// Rows: 0 1600x1200 4:3, 1 the same for use case 5, 2 1920x1080 reserved,
// 3 3264x1840 16:9, 4 3264x2448 4:3, 5 the same for use case 4.
TEST_F(Ov8865Test, FormatChoicesTheirLogLinesAndLevels)
{
    acquire();
    const char *D = "D/CIS_OV8865", *I = "I/CIS_OV8865", *E = "E/CIS_OV8865";
    const char *miss = "'i == array_count(ov8865_info)' failed";
    run_fmt_cases({
        {"16:9 size takes the first 4:3 row", false, 10, 1280, 720, 0, 0, 0, 0, 0, 10, "fmt idx = 0\n", D, "fmt w="},
        {"set_fmt stores the bits", false, 8, 1920, 1080, 0, 0, 0, 0, 3, 8, "fmt idx = 3\n", D, "sw="},
        {"4:3 size never takes a 16:9 row", false, 8, 1700, 1275, 0, 0, 0, 0, 4, 8, "fmt idx = 4\n", D},
        {"mode 4 whatever the size", false, 10, 9999, 9999, 0, 0, 4, 0, 5, 10, "fmt idx = 5\n", D},
        {"no row: the mode stays", false, 10, 4000, 3000, 0, 0, 0, 1, 5, 10, miss, E},
        {"12 bits", false, 12, 640, 480, 0, 0, 0, CIS_EINVAL, 5, 10, "invalid arguments", E},
        {"select_fmt: the reserved row, bits untouched", true, 8, 1920, 1080, 1920, 1080, 0, 0, 2, 10,
         "using reserved setting: idx=2, sw=1920, sh=1080\n", I, "fmt idx"},
        {"select_fmt logs its request", true, 8, 1920, 1080, 1920, 1080, 7, 0, 2, 10,
         "fmt maxW=1920, maxH=1080, minW=1920, minH=1080, mode=7, ratio=0\n", I},
        {"the reserved pass tests the aspect", true, 8, 1920, 1080, 1440, 1080, 0, 1, 2, 10, miss, E},
        {"select_fmt: a hit keeps the row's bits", true, 10, 3264, 2448, 3264, 2448, 0, 0, 4, 8,
         "fmt idx = 4, sw=3264, sh=2448\n", I, "fmt idx = 4\n"},
        {"select_fmt: mode 4 whatever the window", true, 8, 1, 1, 1, 1, 4, 0, 5, 10,
         "fmt idx = 5, sw=3264, sh=2448\n", I},
    });
}

TEST_F(Ov8865Test, ExposureGainFrameLengthAndVerticalBlanking)
{
    acquire();
    uint32_t vblank = 0;
    // Before any init `vts` is 0: a frame no longer than the picture has no
    // blanking.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_frame_vblank, &vblank); }));
    EXPECT_EQ(0u, vblank);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 3264, 2448, 3264, 2448, 0); }));
    chip.written.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ(280u, chip.written.size());
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_frame_vblank, &vblank); }));
    EXPECT_EQ(3672u, vblank);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 100000, 3969, 1); }));
    EXPECT_TRUE(lines_match({"W 0x3208 00", "W 0x380e 1c f2", "W 0x3500 01", "W 0x3501 ce", "W 0x3502 e0",
                             "W 0x3508 07", "W 0x3509 c0", "W 0x350a 10", "W 0x350b 00", "W 0x3208 10",
                             "W 0x320b 00", "W 0x3208 a0"},
                            chip.log));
    EXPECT_EQ(7410u, chip.frame_length_ov());
    // 15872: digital 4096 does not fit its field, 4095 is written.
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 15872, 0); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x350a 3f", "W 0x350b 3f"}), lines_in(chip.log, 0x350A, 0x350B));
    // Gains outside 1..15872 are refused with a log line and result 0.
    chip.log.clear();
    for (uint32_t gain : {0u, 15873u}) {
        clear_log();
        EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, gain, 0); })) << gain;
        EXPECT_TRUE(logged("ISP set gain error")) << gain;
    }
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_gain, 512); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_expo, 512); }));
    EXPECT_TRUE(chip.log.empty());

    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, select_fmt, 10, 3264, 1840, 3264, 1840, 0); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 33267, 0); }));
    EXPECT_EQ("W 0x380e 09 aa", chip.log.back());
    // Past 16 bits the register takes its top, never the low bits of the
    // frame (a frame shorter than the exposure); `vts` the whole count.
    const struct {
        uint32_t usecs, vts;
    } longer[] = {{1000000, 74077}, {900000, 66670}, {884688, 65536}};
    for (const auto &l : longer) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, l.usecs, 0); })) << l.usecs;
        EXPECT_EQ("W 0x380e ff ff", chip.log.back()) << l.usecs;
        EXPECT_EQ(l.vts, cis_priv(cis)->vts) << l.usecs;
    }
    // An interval of 0 is the adjustment alone.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, 0, 0); }));
    EXPECT_EQ("W 0x380e 00 0a", chip.log.back());
    // The refused frame length is not taken as written: after a refused
    // write the same exposure writes it again.
    chip.nack_regs = {0x380F};
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 0); }));
    chip.nack_regs.clear();
    EXPECT_EQ(10u, cis_priv(cis)->vts);
    chip.log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_expo_iso, 10000, 512, 0); }));
    EXPECT_EQ(1u, lines_in(chip.log, 0x380E, 0x380F).size()) << ::testing::PrintToString(chip.log);
    EXPECT_EQ(3u, lines_in(chip.log, 0x3500, 0x3502).size());
    uint32_t line = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_one_line_expo_us, &line); }));
    EXPECT_EQ(13u, line);
}

// Vertical blanking of the frame length set_frame_interval programs, for
// the four-lane driver (row 4) and the two-lane driver (row 3), both 3264 x
// 2448 in 2720 lines of 36724 us: a frame past 119,401 lines is still its
// true blanking, and a frame shorter than the picture has none.
struct VblankCase {
    const char *what;
    bool two_lane;
    uint32_t row;
    uint32_t interval, vts, vblank;
};

void PrintTo(const VblankCase &c, std::ostream *os)
{
    *os << c.what;
}

class Ov8865VblankTest : public OvBoot, public ::testing::WithParamInterface<VblankCase> {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        fit(0, SIM_OV8865_ADDR, &chip, GetParam().two_lane ? &ov8865_2l_cis_dev : &ov8865_cis_dev);
        fake_lenses_register();
    }
    sim_ov8865 chip;
};

TEST_P(Ov8865VblankTest, FrameLengthGivesItsTrueVerticalBlanking)
{
    const VblankCase c = GetParam();
    acquire();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10, 3264, 2448, 0); }));
    ASSERT_EQ(c.row, cis_priv(cis)->idx);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_frame_interval, c.interval, 0); }));
    ASSERT_EQ(c.vts, cis_priv(cis)->vts);
    uint32_t vblank = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_frame_vblank, &vblank); }));
    EXPECT_EQ(c.vblank, vblank);
}

// 2 s: 2000000 x 2720 / 36724 + 10 = 148,142 lines, (148142 - 2448) x 36724
// / 2720 = 1,967,083 us (5.35e9 before the division). 1.6 s: 118,515 lines,
// 1,567,075 us, still inside 32 bits. An interval of 0: the adjustment alone,
// 10 lines.
INSTANTIATE_TEST_SUITE_P(Cases, Ov8865VblankTest,
                         ::testing::Values(VblankCase{"FourLaneTwoSeconds", false, 4, 2000000, 148142, 1967083},
                                           VblankCase{"TwoLaneTwoSeconds", true, 3, 2000000, 148142, 1967083},
                                           VblankCase{"FourLaneBelowThePicture", false, 4, 0, 10, 0},
                                           VblankCase{"TwoLaneBelowThePicture", true, 3, 0, 10, 0},
                                           VblankCase{"FourLaneInsideThirtyTwoBits", false, 4, 1600000, 118515,
                                                      1567075}),
                         [](const ::testing::TestParamInfo<VblankCase> &i) { return std::string(i.param.what); });

// The shared exposure setter without an object: 1 and "'NULL == cis'
// failed" under the calling driver's tag and name of the operation, for the
// four-lane and the two-lane driver alike.
TEST_F(Ov8865Test, ExposureWithoutAnObjectLogsUnderTheCallersTag)
{
    const struct {
        const cis_ops_t *ops;
        const char *head;
    } drivers[] = {
        {ov8865_cis_dev.ops, "[E/CIS_OV8865] <ov8865_set_expo_gain,"},
        {ov8865_2l_cis_dev.ops, "[E/CIS_OV8865_2L] <ov8865_2l_set_expo_gain,"},
    };
    for (const auto &d : drivers) {
        SCOPED_TRACE(d.head);
        for (auto slot : {d.ops->set_expo_iso, d.ops->set_expo_iso2}) {
            clear_log();
            EXPECT_EQ(1, call([&] { return slot(nullptr, 10000, 512, 1); }));
            const std::string log = log_text();
            const size_t at = log.find(d.head);
            ASSERT_NE(std::string::npos, at) << log;
            EXPECT_NE(std::string::npos, log.find("> 'NULL == cis' failed\n", at)) << log;
            EXPECT_EQ(std::string::npos, log.find("CIS_IF")) << log;
        }
    }
}

// The other operations the family shares, without an object: -22 and the
// line under the calling driver's tag and name of the operation, for each
// driver that fills the slot.
TEST_F(Ov8865Test, SharedOperationsWithoutAnObjectLogUnderTheCallersTag)
{
    const struct {
        const cis_ops_t *ops;
        const char *tag;
        const char *pfx;
    } drivers[] = {
        {ov8865_cis_dev.ops, "CIS_OV8865", "ov8865"},
        {ov8865_2l_cis_dev.ops, "CIS_OV8865_2L", "ov8865_2l"},
        {ov7251_cis_dev.ops, "CIS_OV7251", "ov7251"},
    };
    constexpr int kEmpty = INT_MIN;
    uint32_t word = 0;
    const struct {
        const char *op;
        const char *text;
        std::function<int(const cis_ops_t *)> run;
    } ops[] = {
        {"init_i2c_regs", "invalid arguments", [](const cis_ops_t *o) { return o->init_i2c_regs(nullptr); }},
        {"stream_on_off", "invalid arguments", [](const cis_ops_t *o) { return o->stream_on_off(nullptr, 1); }},
        {"color_bar_on_off", "invalid arguments",
         [](const cis_ops_t *o) { return o->color_bar_on_off(nullptr, 1); }},
        {"set_expo", "invalid arguments", [](const cis_ops_t *o) { return o->set_expo(nullptr, 10000); }},
        {"set_gain", "invalid arguments", [](const cis_ops_t *o) { return o->set_gain(nullptr, 512); }},
        {"get_frame_vblank", "invalid arguments",
         [&](const cis_ops_t *o) { return o->get_frame_vblank(nullptr, &word); }},
        {"get_vcm_real_code", "vcm invalid arguments",
         [&](const cis_ops_t *o) {
             return o->get_vcm_real_code == nullptr ? kEmpty : o->get_vcm_real_code(nullptr, &word);
         }},
    };
    int ran = 0;
    for (const auto &d : drivers) {
        for (const auto &op : ops) {
            const std::string head = std::string("[E/") + d.tag + "] <" + d.pfx + "_" + op.op + ",";
            SCOPED_TRACE(head);
            clear_log();
            const int ret = call([&] { return op.run(d.ops); });
            if (ret == kEmpty)
                continue;
            ran++;
            EXPECT_EQ(-22, ret);
            const std::string log = log_text();
            const size_t at = log.find(head);
            ASSERT_NE(std::string::npos, at) << log;
            EXPECT_NE(std::string::npos, log.find(std::string("> ") + op.text + "\n", at)) << log;
            EXPECT_EQ(std::string::npos, log.find("CIS_IF")) << log;
        }
    }
    // Only the four-lane driver has the actuator slot.
    EXPECT_EQ(19, ran);
}

TEST_F(Ov8865Test, EepromImageItemsAndFocusCodes)
{
    ASSERT_TRUE(sim_i2c_attach(0, 0x50, &eeprom));
    g_lenses = {FakeLens{.name = "LC898217_FORWARD", .list = 0, .get_result = -5},
                FakeLens{.name = "AK7371_FORWARD", .list = 0}};
    acquire();
    EXPECT_EQ(1, g_lenses[0].gets);
    EXPECT_EQ(1, g_lenses[1].gets);
    // The binding does not tell the actuators which sensor they serve.
    EXPECT_EQ("", g_lenses[0].sensor);
    EXPECT_EQ("", g_lenses[1].sensor);
    uint32_t id = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    for (uint32_t i : {0u, 5u, 100u, 7983u})
        EXPECT_EQ(uint8_t(i * 7 + 3), rec[i]) << i;
    EXPECT_EQ(6, rec[4]);
    EXPECT_EQ(0xEE, rec[7984]);
    for (uint32_t i = 0; i < 30; i++)
        ASSERT_EQ(uint8_t((6 + i) * 7 + 3), rec[14664 + i]) << i;

    std::vector<uint8_t> item(6000, 0xCC);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AF, item.data()); }));
    uint32_t codes[2];
    std::memcpy(codes, item.data(), 8);
    EXPECT_EQ(300u, codes[0]);
    EXPECT_EQ(800u, codes[1]);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_LSC, item.data()); }));
    uint32_t len = 0;
    std::memcpy(&len, &item[5476], 4);
    EXPECT_EQ(2737u, len);
    EXPECT_EQ(uint8_t(86 * 7 + 3), item[0]);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_HDC, item.data()); }));
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, vcm_aging_enable, 1, &inf, &mac); }));
    ASSERT_EQ(1u, g_lenses[1].aging.size());
    EXPECT_EQ(400u, g_lenses[1].aging[0].first);
    EXPECT_EQ(700u, g_lenses[1].aging[0].second);

    // Later calls copy the image.
    eeprom.transcript.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_TRUE(eeprom.transcript.empty());
}

TEST_F(Ov8865Test, AnAbsentEepromFailsAtTheFirstByteAndIsTriedAgain)
{
    acquire();
    uint32_t id = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    EXPECT_NE(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_TRUE(logged("'i2c_read_reg(&i2c_c, index, &ov8865_otp_info[index])' failed"));
    ASSERT_TRUE(sim_i2c_attach(0, 0x51, &eeprom));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_EQ(uint8_t(0 * 7 + 3), rec[0]);
    std::vector<uint8_t> mine(CIS_OTP_SIZE, 0x5A);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, mine.data()); }));
    uint8_t awb[6] = {};
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, SENSOR_OTP_AWB, awb); }));
    EXPECT_EQ(0x5A, awb[0]);
}

}  // namespace
