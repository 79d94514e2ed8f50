// imx286dual driver (first family) against two imx286 models and the module
// EEPROM: maker naming, sensor version, the application processor's table
// (refused when bad), the init/mode/image-quality lists, mode selection
// with its fallbacks, exposure with the shift, synchronisation, the EEPROM
// image and the OTP items with the lens codes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/csi2if.h"
#include "drivers/flash.h"
#include "sensor/cis_dev.h"
#include "sensor/imx286dual.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/imx286.h"

namespace {

// A lens layer of the test's own: actuators found by name, aging recorded.
struct FakeLens {
    static uint8_t vcm[2][64];
    static uint32_t aging_inf, aging_mac, aging_flag;
    static vcm_dev_t *query(const char *name, uint32_t idx)
    {
        return std::strncmp(name, "LC898214", 8) == 0 && idx < 2 ? reinterpret_cast<vcm_dev_t *>(vcm[idx]) : nullptr;
    }
    static int get(vcm_dev_t *) { return 0; }
    static int put(vcm_dev_t *) { return 0; }
    static int aging(vcm_dev_t *, uint32_t flag, uint32_t *inf, uint32_t *mac)
    {
        aging_flag = flag;
        aging_inf = *inf;
        aging_mac = *mac;
        return 0;
    }
    // Calls in order ('s'uspend, 'r'esume, 'e'eprom, 'p'ut); the answers to give.
    static std::string calls;
    static int suspend_ret, eprom_ret;
    static int put_logged(vcm_dev_t *)
    {
        calls += 'p';
        return 0;
    }
    static int suspend(vcm_dev_t *)
    {
        calls += 's';
        return suspend_ret;
    }
    static int resume(vcm_dev_t *)
    {
        calls += 'r';
        return -5;
    }
    static int eprom(vcm_dev_t *)
    {
        calls += 'e';
        return eprom_ret;
    }
};
uint8_t FakeLens::vcm[2][64];
uint32_t FakeLens::aging_inf, FakeLens::aging_mac, FakeLens::aging_flag;
std::string FakeLens::calls;
int FakeLens::suspend_ret, FakeLens::eprom_ret;
const cis_lens_ops_t s_dual_lens = {
    .vcm_query = FakeLens::query,
    .vcm_set_sensor_name = nullptr,
    .vcm_get = FakeLens::get,
    .vcm_put = FakeLens::put,
    .vcm_set_code = nullptr,
    .vcm_get_real_code = nullptr,
    .vcm_get_temperature = nullptr,
    .aging_vcm_enable = FakeLens::aging,
    .ois_query = nullptr,
    .vcm_suspend = nullptr,
    .vcm_resume = nullptr,
    .vcm_set_eprom = nullptr,
};
const cis_lens_ops_t s_fake_lens_states = {
    .vcm_query = FakeLens::query,
    .vcm_set_sensor_name = nullptr,
    .vcm_get = FakeLens::get,
    .vcm_put = FakeLens::put_logged,
    .vcm_set_code = nullptr,
    .vcm_get_real_code = nullptr,
    .vcm_get_temperature = nullptr,
    .aging_vcm_enable = nullptr,
    .ois_query = nullptr,
    .vcm_suspend = FakeLens::suspend,
    .vcm_resume = FakeLens::resume,
    .vcm_set_eprom = FakeLens::eprom,
};

// The signed EEPROM code that a forward actuator turns into `pos`.
int16_t code_for(uint32_t pos)
{
    return int16_t(int32_t((pos * 65534u + 1022u) / 1023u) - 32767);
}

class Imx286dualTest : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        image = sim_imx286_eeprom_image(fields);
        for (unsigned bus = 0; bus < 2; bus++) {
            eeprom[bus].load(0, image);
            ASSERT_TRUE(sim_i2c_attach(bus, SIM_IMX286_EEPROM_ADDR, &eeprom[bus]));
            ASSERT_TRUE(sim_i2c_attach(bus, SIM_IMX286_ADDR, &chip[bus]));
        }
    }
    void TearDown() override
    {
        for (cis_dev_t *c : acquired)
            task([&] { cis_dev_put(c); });
        SensorBoot::TearDown();
    }
    void reload(const sim_imx286_eeprom_fields &f)
    {
        image = sim_imx286_eeprom_image(f);
        for (auto &e : eeprom)
            e.load(0, image);
    }
    void acquire(cis_dev_t *c)
    {
        int got = -1;
        task([&] { got = cis_dev_get(c); });
        ASSERT_EQ(0, got);
        acquired.push_back(c);
    }
    void with_lens()
    {
        task([] { cis_lens_ops_register(&s_dual_lens); });
    }
    int call(const std::function<int()> &fn) { return SensorBoot::call(fn, 120000); }
    // Init row, three modes, image-quality row and a reserved row.
    std::vector<ap_mode> table()
    {
        ap_mode init = {0, 0, 0, 1, 0, 0, 7, 10, 1, 0, 0, 0, 0, 0, {{0x0136, 0x18}, {0x0137, 0x00}, {0x3A7E, 0x0D}}};
        ap_mode m4k = {3968, 2976, 4296, 3590, 3, 1, 0, 10, 35587, 6090, 0, 0x55, 3968, 2976,
                       {{0x0114, 0x03}, {0x0340, 0x0E}, {0x0341, 0x06}, {0x0342, 0x10}, {0x0343, 0xC8}}};
        ap_mode m169 = {1920, 1080, 2256, 5800, 3, 0, 0, 10, 32723, 26610, 2, 0, 1920, 1080,
                        {{0x0340, 0x16}, {0x0341, 0xA8}}};
        ap_mode raw12 = {3968, 2976, 4816, 3732, 3, 1, 0, 12, 41503, 8410, 1, 0, 3968, 2976,
                         {{0x0340, 0x0E}, {0x0341, 0x94}}};
        ap_mode iq = {0, 0, 0, 1, 0, 0, 8, 10, 1, 0, 0, 0, 0, 0, {{0x3051, 0x00}, {0x9F03, 0x23}}};
        ap_mode reserved = {1984, 1488, 2256, 2188, 3, 1, 255, 10, 32917, 10500, 7, 0, 1984, 1488,
                            {{0x0340, 0x08}, {0x0341, 0x8C}}};
        return {init, m4k, m169, raw12, iq, reserved};
    }
    cis_info_t *give_table(cis_dev_t *c, uint32_t addr = AP_BASE)
    {
        auto *t = static_cast<cis_info_t *>(ap_write_modes(table(), addr));
        EXPECT_EQ(0, call([&] { return cis_dev_call(c, set_sensor_info, t, 6u); }));
        return t;
    }
    uint32_t idx(cis_dev_t *c) { return imx286dual_priv(c)->head.idx; }
    // get_chip_id between an acquisition and its release, as the probe does.
    int probe(cis_dev_t *c)
    {
        return call([&] {
            if (cis_dev_get(c) != 0)
                return -1;
            uint32_t id = 0;
            int r = cis_dev_call(c, get_chip_id, &id);
            cis_dev_put(c);
            return r;
        });
    }

    sim_imx286 chip[2] = {sim_imx286(1, 0), sim_imx286(1, 0)};
    sim_i2c_eeprom eeprom[2] = {sim_i2c_eeprom(2, 16384), sim_i2c_eeprom(2, 16384)};
    sim_imx286_eeprom_fields fields;
    std::vector<uint8_t> image;
    cis_dev_t *a = &imx286dual_cis_dev_a;
    cis_dev_t *b = &imx286dual_cis_dev_b;
    std::vector<cis_dev_t *> acquired;
};

TEST_F(Imx286dualTest, ProbeRenamesByTheModuleMakerByte)
{
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(1); });
    ASSERT_EQ(b, found);
    EXPECT_STREQ("IMX286DUAL_SUNNY", b->name);
    struct Case { uint8_t maker; bool eeprom; const char *name; };
    const Case cases[] = {{3, true, "IMX286DUAL_LITEON"}, {8, true, "IMX286DUAL_SHARP"}, {0x41, true, "IMX286DUAL_SUNNY"},
                          {3, false, "IMX286DUAL_SUNNY"}};
    for (const Case &c : cases) {
        eeprom[0].set8(4, c.maker);
        if (!c.eeprom)
            sim_i2c_detach(0, SIM_IMX286_EEPROM_ADDR);
        EXPECT_EQ(0, probe(a)) << int(c.maker);
        EXPECT_STREQ(c.name, a->name) << int(c.maker);
        EXPECT_EQ(0, probe(&imx286legacydual_cis_dev_a));
        EXPECT_STREQ("IMX286LEGACYDUAL", imx286legacydual_cis_dev_a.name);
    }
    // Another chip id: five misses, and still the maker's name.
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX286_EEPROM_ADDR, &eeprom[0]));
    eeprom[0].set8(4, 8);
    chip[0].set_reg(0x0016, 0x01);
    EXPECT_EQ(1, probe(a));
    EXPECT_STREQ("IMX286DUAL_SHARP", a->name);
    EXPECT_NE(std::string::npos, log_text().find("imx286dual_get_chip_id try 5 times ,but failed\n"));
    // No sensor: the bus error ends the probe at once.
    sim_i2c_detach(0, SIM_IMX286_ADDR);
    EXPECT_EQ(1, probe(a));
    EXPECT_NE(std::string::npos, log_text().find("'(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0016, &val_0)' failed\n"));
}

// A maker byte that fails to read at a later probe keeps the name the byte
// gave before (the application processor is told that name); with nothing
// read before, the name is SUNNY, as for any other byte.
TEST_F(Imx286dualTest, AMakerByteThatFailsToReadKeepsTheNameReadBefore)
{
    sim_i2c_detach(0, SIM_IMX286_EEPROM_ADDR);
    EXPECT_EQ(0, probe(&imx286dual_liteon_cis_dev_a));
    EXPECT_STREQ("IMX286DUAL_SUNNY", imx286dual_liteon_cis_dev_a.name);
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX286_EEPROM_ADDR, &eeprom[0]));
    struct Case { uint8_t maker; const char *name; };
    const Case cases[] = {{3, "IMX286DUAL_LITEON"}, {8, "IMX286DUAL_SHARP"}, {0x41, "IMX286DUAL_SUNNY"}};
    for (const Case &c : cases) {
        eeprom[0].set8(4, c.maker);
        ASSERT_EQ(0, probe(a));
        ASSERT_STREQ(c.name, a->name);
        sim_i2c_detach(0, SIM_IMX286_EEPROM_ADDR);
        clear_log();
        EXPECT_EQ(0, probe(a)) << c.name;
        EXPECT_STREQ(c.name, a->name);
        // Another object of the same position names the same module.
        EXPECT_EQ(0, probe(&imx286dual_sharp_cis_dev_a)) << c.name;
        EXPECT_STREQ(c.name, imx286dual_sharp_cis_dev_a.name);
        char line[64];
        std::snprintf(line, sizeof line, "module_name=%s module_index 0x%x\n", c.name, c.maker);
        EXPECT_NE(std::string::npos, log_text().find(line)) << line;
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX286_EEPROM_ADDR, &eeprom[0]));
    }
}

TEST_F(Imx286dualTest, VersionIsTheCutOrFourWithPhaseDetectionData)
{
    struct Case { uint8_t cut, pdaf; uint32_t version; };
    const Case cases[] = {{1, 0x00, 1}, {2, 0x10, 2}, {2, 0x20, 2}, {1, 0x30, 4}, {0, 0xF0, 4}};
    acquire(a);
    for (const Case &c : cases) {
        chip[0].cut = c.cut;
        chip[0].pdaf = c.pdaf;
        uint32_t v = 99;
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_version, &v); }));
        EXPECT_EQ(c.version, v) << int(c.cut) << "/" << int(c.pdaf);
    }
    uint32_t mono = 9;
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_mono_mode, &mono); }));
    EXPECT_EQ(1u, mono);
    ASSERT_EQ(0, call([&] { return cis_dev_call(b, get_mono_mode, &mono); }));
    EXPECT_EQ(0u, mono);
}

// A version read that fails leaves the version an earlier open measured:
// neither open nor get_version makes cut 0 (or the plain cut of a version-4
// sensor) out of it. With nothing measured before, open keeps 0.
TEST_F(Imx286dualTest, AVersionReadThatFailsKeepsTheVersionMeasuredBefore)
{
    auto open_close = [&] {
        task([&] {
            ASSERT_EQ(0, cis_dev_get(a));
            cis_dev_put(a);
        });
    };
    chip[0].cut = 2;
    chip[0].nack_read_regs = {0x0018};
    open_close();
    EXPECT_EQ(0u, imx286dual_priv(a)->version);
    chip[0].nack_read_regs.clear();
    struct Case { uint8_t cut, pdaf; uint16_t refused; uint32_t version; };
    const Case cases[] = {
        {1, 0x00, 0x0018, 1},   // the cut itself
        {1, 0x30, 0x0A2A, 4},   // the phase-detection byte
        {1, 0x30, 0x0A01, 4},   // the OTP status before it
        {2, 0x00, 0x0A01, 2},
    };
    for (const Case &c : cases) {
        chip[0].cut = c.cut;
        chip[0].pdaf = c.pdaf;
        open_close();
        ASSERT_EQ(c.version, uint32_t(imx286dual_priv(a)->version)) << std::hex << c.refused;
        chip[0].cut = 0;
        chip[0].pdaf = 0;
        chip[0].nack_read_regs = {c.refused};
        open_close();
        EXPECT_EQ(c.version, uint32_t(imx286dual_priv(a)->version)) << std::hex << c.refused;
        acquire(a);
        uint32_t v = 99;
        EXPECT_NE(0, call([&] { return cis_dev_call(a, get_version, &v); })) << std::hex << c.refused;
        EXPECT_EQ(c.version, v) << std::hex << c.refused;
        task([&] { cis_dev_put(a); });
        acquired.clear();
        chip[0].nack_read_regs.clear();
    }
}

TEST_F(Imx286dualTest, InitWritesTheInitModeAndQualityListsEveryTime)
{
    acquire(a);
    give_table(a);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_fmt, 10u, 3968u, 2976u, 0u); }));
    EXPECT_EQ(1u, idx(a));
    for (int round = 0; round < 2; round++) {
        chip[0].log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
        std::vector<std::string> head(chip[0].log.begin(), chip[0].log.begin() + 10);
        EXPECT_EQ(std::vector<std::string>({"W 0x0136 18", "W 0x0137 00", "W 0x3a7e 0d", "W 0x0114 03", "W 0x0340 0e",
                                            "W 0x0341 06", "W 0x0342 10", "W 0x0343 c8", "W 0x3051 00", "W 0x9f03 23"}),
                  head)
            << round;
        // Temperature meter (cut 1: the four fixed registers first), free sync, temperature.
        EXPECT_EQ(std::vector<std::string>({"R 0x3a7f 02", "R 0x0018 01", "W 0x795c 00", "W 0x795d c1", "W 0x795e 01",
                                            "W 0x795f 8b", "W 0x0138 01"}),
                  std::vector<std::string>(chip[0].log.begin() + 10, chip[0].log.begin() + 17));
        EXPECT_EQ("R 0x013a 21", chip[0].log.back());
    }
    EXPECT_EQ(0, chip[0].sync_mode());
    EXPECT_EQ(3590u, chip[0].frame_length());
    uint32_t v = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_vts, &v); }));
    EXPECT_EQ(3590u, v);
    uint32_t bits = 0, w = 0, h = 0, spare = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_cur_fmt, &bits, &w, &h, &spare); }));
    EXPECT_EQ(0x55u, spare);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_scenario_id, &v); }));
    EXPECT_EQ(0u, v);
    EXPECT_NE(std::string::npos, log_text().find("imx286 temperature is 33 ret 0\n"));
}

TEST_F(Imx286dualTest, VersionFourLoadsThePhaseDetectionTablesFromTheImage)
{
    chip[0].pdaf = 0x30;
    acquire(a);
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    give_table(a);
    chip[0].log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
    ASSERT_LE(2u, chip[0].log.size());
    for (unsigned i = 0; i < 48; i++) {
        EXPECT_EQ(image[0x387A + i], chip[0].reg(uint16_t(0x7D4C + i))) << i;
        EXPECT_EQ(image[0x38AA + i], chip[0].reg(uint16_t(0x7D80 + i))) << i;
    }
    chip[0].nack_regs = {0x7D4C};
    EXPECT_NE(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
    EXPECT_NE(std::string::npos,
              log_text().find("'i2c_block_write_reg(&cis->i2c_c, 0x7d4c, &imx286dual_otp_info[0x387A] , 48)' failed\n"));
}

// Only no table or no rows is refused (the old table stays); any other table
// is taken where it lies, more than 64 rows included, and a register list
// outside the application processor's memory is skipped where it is written.
TEST_F(Imx286dualTest, OnlyAnEmptyTableIsRefused)
{
    acquire(a);
    cis_info_t *good = give_table(a);
    ASSERT_EQ(6u, a->info_cnt);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(a, set_sensor_info, good, 0u); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(a, set_sensor_info, nullptr, 6u); }));
    EXPECT_EQ(good, a->info);
    EXPECT_EQ(6u, a->info_cnt);

    std::vector<ap_mode> t = table();
    std::vector<ap_mode> many(64, t[4]);
    many.insert(many.end(), t.begin(), t.end());
    auto *p = static_cast<cis_info_t *>(ap_write_modes(many, AP_BASE + 0x10000));
    p[64 + 1].cfgs = 0x10000000u;   // the 4K row's list outside mapped memory
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_sensor_info, p, 70u); }));
    EXPECT_EQ(p, a->info);
    EXPECT_EQ(70u, a->info_cnt);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_fmt, 10u, 3968u, 2976u, 0u); }));
    EXPECT_EQ(65u, idx(a));
    chip[0].log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
    // The init list, then straight on to the image-quality list.
    std::vector<std::string> head(chip[0].log.begin(), chip[0].log.begin() + 5);
    EXPECT_EQ(std::vector<std::string>({"W 0x0136 18", "W 0x0137 00", "W 0x3a7e 0d", "W 0x3051 00", "W 0x9f03 23"}),
              head);
}

// The init and image-quality rows carry no size and no timing: a table whose
// list rows hold 0 in every one of them is taken, and whatever row the
// selection lands on, nothing divides by its zeros.
TEST_F(Imx286dualTest, ListRowsWithoutTimingAreTakenAndNeverDivided)
{
    acquire(a);
    std::vector<ap_mode> t = table();
    for (unsigned r : {0u, 4u}) {
        t[r].frame_length = 0;
        t[r].min_fi = 0;
        t[r].line_length = 0;
    }
    auto *p = static_cast<cis_info_t *>(ap_write_modes(t, AP_BASE + 0x10000));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_sensor_info, p, 6u); }));
    call([&] { return cis_dev_call(a, init_i2c_regs); });
    EXPECT_EQ(0x18u, chip[0].reg(0x0136));
    EXPECT_EQ(0x23u, chip[0].reg(0x9F03));
    // A row without timing selected: the timing operations answer, none traps.
    imx286dual_priv(a)->head.idx = 0;
    uint32_t v = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, set_expo_iso, 10000u, 512u, 0u); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, get_one_line_expo_us, &v); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, get_scale_ratio, &v); }));
    call([&] { return cis_dev_call(a, set_frame_interval, 33333u, 0u); });
}

// Every operation's argument check answers -22 for a missing object, logged
// under the driver's tag, instead of reading the tag through it.
TEST_F(Imx286dualTest, AMissingObjectIsRefusedWithMinus22)
{
    const cis_ops_t *ops = imx286dual_cis_dev_a.ops;
    uint32_t v = 0, w = 0, x = 0, y = 0;
    struct Case { const char *op; std::function<int()> fn; };
    const Case cases[] = {
        {"get_chip_id", [&] { return ops->get_chip_id(nullptr, &v); }},
        {"init_i2c_regs", [&] { return ops->init_i2c_regs(nullptr); }},
        {"set_fmt", [&] { return ops->set_fmt(nullptr, 10, 640, 480, 0); }},
        {"select_fmt", [&] { return ops->select_fmt(nullptr, 10, 640, 480, 320, 240, 0); }},
        {"get_cur_fmt", [&] { return ops->get_cur_fmt(nullptr, &v, &w, &x, &y); }},
        {"set_frame_interval", [&] { return ops->set_frame_interval(nullptr, 33333, 0); }},
    };
    for (const Case &c : cases) {
        clear_log();
        EXPECT_EQ(-22, call(c.fn)) << c.op;
        EXPECT_NE(std::string::npos, log_text().find("/CIS_IMX286DUAL] ")) << c.op << ": " << log_text();
    }
}

// The frame-length register holds 16 bits: a longer interval gives the
// longest frame, never the low bits of a longer one; the driver keeps and
// logs the frame asked for.
TEST_F(Imx286dualTest, FrameIntervalIsHeldAtTheRegistersRange)
{
    acquire(a);
    give_table(a);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_fmt, 10u, 3968u, 2976u, 0u); }));
    chip[0].log.clear();
    // 700,000 us are 70,615 lines + 10
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_frame_interval, 700000u, 0u); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x0340 ff ff"}), chip[0].log);
    EXPECT_EQ(70625u, imx286dual_priv(a)->head.vts);
    EXPECT_NE(std::string::npos, log_text().find("IMX286DUAL SENSOR-A new_vts:70625\n"));
}

TEST_F(Imx286dualTest, SelectionFallsBackToReservedThenRowZero)
{
    acquire(a);
    uint32_t v = 0;
    // Before any table: row 0 and 0, but no row to read.
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, select_fmt, 10u, 4000u, 3000u, 100u, 100u, 0u); }));
    EXPECT_EQ(1, call([&] { return cis_dev_call(a, get_vts, &v); }));
    give_table(a);
    struct Case { bool select; uint32_t bits, max_w, max_h, min_w, min_h, mode; int ret; uint32_t idx; };
    const Case cases[] = {
        {true, 10, 4000, 3000, 3000, 2000, 0, 0, 1},
        {true, 12, 4000, 3000, 3000, 2000, 0, 0, 3},     // the pixel bits decide
        {true, 10, 2000, 1500, 1900, 1400, 3, 0, 5},     // no mode-3 row: the reserved one in the window
        {true, 10, 800, 600, 600, 400, 0, 0, 0},         // neither: row 0
        {true, 14, 4000, 3000, 3000, 2000, 0, -22, 0},
        {false, 10, 1920, 1080, 0, 0, 9, 0, 1},          // set_fmt ignores the mode and the bits
        {false, 10, 3968, 2976, 0, 0, 0, 0, 1},
        {false, 10, 5000, 4000, 0, 0, 0, 0, 0},          // nothing that large: row 0
        {false, 12, 1920, 1080, 0, 0, 0, -22, 0},
    };
    for (const Case &c : cases) {
        int ret = c.select
                      ? call([&] { return cis_dev_call(a, select_fmt, c.bits, c.max_w, c.max_h, c.min_w, c.min_h, c.mode); })
                      : call([&] { return cis_dev_call(a, set_fmt, c.bits, c.max_w, c.max_h, c.mode); });
        EXPECT_EQ(c.ret, ret) << c.max_w << "x" << c.max_h << " bits " << c.bits;
        EXPECT_EQ(c.idx, idx(a)) << c.max_w << "x" << c.max_h << " bits " << c.bits;
    }
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("using reserved setting: idx=5, sw=1984, sh=1488\n"));
    EXPECT_NE(std::string::npos, log.find("using defalut setting: idx=0\n"));
}

TEST_F(Imx286dualTest, ExposureShiftFrameLengthAndCachedBlocks)
{
    acquire(a);
    give_table(a);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_fmt, 10u, 3968u, 2976u, 0u); }));   // 3590 lines in 35587 us
    chip[0].log.clear();
    // Before the lists: nothing written, whatever the gain.
    for (uint32_t gain : {256u, 255u, 0u}) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_expo_iso, 10000u, gain, 0u); })) << gain;
    }
    EXPECT_TRUE(chip[0].log.empty());
    EXPECT_NE(std::string::npos, log_text().find("SENSOR-A does not init\n"));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
    auto usecs = [](uint64_t lines) { return uint32_t((lines * 35587 + 3589) / 3590); };
    struct Case { uint32_t usecs, gain; std::vector<std::string> writes; };
    const Case cases[] = {
        // 2995 lines in a 3590-line frame: no frame length write
        {usecs(2995), 256, {"W 0x0202 0b b3 00 00", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x3004 00"}},
        {usecs(2995), 256, {"W 0x3004 00"}},
        {usecs(2995), 4096, {"W 0x0202 0b b3 01 e0", "W 0x3004 00"}},
        {usecs(2995), 6144, {"W 0x020e 01 80 01 80 01 80 01 80", "W 0x3004 00"}},
        // 3585 lines: the frame grows to 3595
        {usecs(3585), 6144, {"W 0x0340 0e 0b", "W 0x0202 0e 01 01 e0", "W 0x3004 00"}},
        // a shorter exposure leaves the frame as it is
        {usecs(1000), 6144, {"W 0x0202 03 e8 01 e0", "W 0x3004 00"}},
        // past the 16-bit digital field: its top, not its low bits
        {usecs(1000), 0x100000, {"W 0x020e ff ff ff ff ff ff ff ff", "W 0x3004 00"}},
        {usecs(1000), 6144, {"W 0x020e 01 80 01 80 01 80 01 80", "W 0x3004 00"}},
        // 65,525 lines: one halving to 32,762, the frame follows the halved lines
        {usecs(65525), 6144, {"W 0x0340 80 04", "W 0x0202 7f fa 01 e0", "W 0x3004 01"}},
        // more than seven halvings: shift 7 and 0xFFF4
        {4000000000u, 6144, {"W 0x0340 ff fe", "W 0x0202 ff f4 01 e0", "W 0x3004 07"}},
        // below 1x the analogue code would divide by zero or leave its 9 bits:
        // it is the 1x code, and every other step runs
        {usecs(1000), 255, {"W 0x0202 03 e8 00 00", "W 0x020e 01 00 01 00 01 00 01 00", "W 0x3004 00"}},
        {usecs(1000), 0, {"W 0x3004 00"}},
        {usecs(1000), 1, {"W 0x3004 00"}},
    };
    for (const Case &c : cases) {
        chip[0].log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_expo_iso, c.usecs, c.gain, 0u); })) << c.usecs;
        EXPECT_EQ(c.writes, chip[0].log) << c.usecs << " us gain " << c.gain;
    }
    // The grown frame length is kept only once the sensor took it: a refused
    // write is made again by the same exposure.
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_frame_interval, 35587u, 0u); }));   // 3600 lines
    chip[0].nack_regs = {0x0341};
    EXPECT_NE(0, call([&] { return cis_dev_call(a, set_expo_iso, usecs(3595), 6144u, 0u); }));
    chip[0].nack_regs.clear();
    EXPECT_EQ(3600u, cis_priv(a)->vts);
    chip[0].log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_expo_iso, usecs(3595), 6144u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0340 0e 15", "W 0x0202 0e 0b 01 e0", "W 0x020e 01 80 01 80 01 80 01 80",
                                        "W 0x3004 00"}),
              chip[0].log);
    EXPECT_EQ(3605u, cis_priv(a)->vts);
    // Stream off: both blocks again (after the frame length, which grows).
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, stream_on_off, 0u); }));
    chip[0].log.clear();
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_expo_iso, 4000000000u, 6144u, 0u); }));
    EXPECT_EQ((std::vector<std::string>{"W 0x0340 ff fe", "W 0x0202 ff f4 01 e0", "W 0x020e 01 80 01 80 01 80 01 80",
                                        "W 0x3004 07"}),
              chip[0].log);
    EXPECT_NE(std::string::npos, log_text().find("IMX286DUAL SENSOR-A off\n"));
    // get_gain reads back the last codes written (0x1E0 analogue, 1.5x digital).
    uint16_t again = 0, dgain = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_gain, &again, &dgain); }));
    EXPECT_EQ(0x01E0u, again);
    EXPECT_EQ(0x0180u, dgain);
    // A gain register that cannot be read: the read's error, not a gain of 0.
    for (uint16_t reg : {0x0204, 0x020E}) {
        chip[0].nack_read_regs = {reg};
        EXPECT_NE(0, call([&] { return cis_dev_call(a, get_gain, &again, &dgain); })) << reg;
        chip[0].nack_read_regs.clear();
    }
    // A colour bar that fails inside its group hold releases the hold: the
    // next exposure, which takes none of its own, is in force.
    expect_failed_updates_release_the_hold(
        chip[0], a, {{"color_bar_on_off", 0x0601, [&] { return cis_dev_call(a, color_bar_on_off, 1u); }}}, 20000);
}

// init_i2c_regs keeps the combined setter's cache: only a list entry that
// rewrites a cached register with another value empties its entry (the next
// identical update would otherwise skip a write the sensor needs).
TEST_F(Imx286dualTest, InitKeepsTheCacheUnlessItsListsRewriteTheRegisters)
{
    acquire(a);
    // 20000 us: 2017 lines (0x07E1); 2x: analogue code 0x100, digital 1.0.
    struct Case {
        const char *what;
        std::vector<ap_reg> init_regs, mode_regs;
        std::vector<std::string> writes;   // the repeated update after the second init
    };
    const std::vector<ap_reg> plain = {{0x0114, 0x03}, {0x0340, 0x0E}, {0x0341, 0x06}};
    auto with = [&](std::vector<ap_reg> extra) {
        std::vector<ap_reg> r = plain;
        r.insert(r.end(), extra.begin(), extra.end());
        return r;
    };
    const std::string expo = "W 0x0202 07 e1 01 00", dgain = "W 0x020e 01 00 01 00 01 00 01 00", shift = "W 0x3004 00";
    const Case cases[] = {
        {"no cached register", {{0x0136, 0x18}}, plain, {shift}},
        {"the cached values", {{0x0136, 0x18}}, with({{0x0202, 0x07}, {0x0203, 0xE1}, {0x0204, 0x01}, {0x0210, 0x01}}),
         {shift}},
        {"other lines", {{0x0136, 0x18}}, with({{0x0202, 0x03}, {0x0203, 0xE8}}), {expo, shift}},
        {"another analogue code", {{0x0136, 0x18}}, with({{0x0205, 0x40}}), {expo, shift}},
        {"another digital gain", {{0x0136, 0x18}}, with({{0x0214, 0x02}}), {dgain, shift}},
        {"init list", {{0x0136, 0x18}, {0x020F, 0x00}, {0x0211, 0x80}}, plain, {dgain, shift}},
    };
    for (const Case &c : cases) {
        ap_mode init = {0, 0, 0, 1, 0, 0, 7, 10, 1, 0, 0, 0, 0, 0, c.init_regs};
        ap_mode m4k = {3968, 2976, 4296, 3590, 3, 1, 0, 10, 35587, 6090, 0, 0, 3968, 2976, c.mode_regs};
        ap_mode iq = {0, 0, 0, 1, 0, 0, 8, 10, 1, 0, 0, 0, 0, 0, {{0x3051, 0x00}}};
        auto *t = static_cast<cis_info_t *>(ap_write_modes({init, m4k, iq}));
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_sensor_info, t, 3u); })) << c.what;
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_fmt, 10u, 3968u, 2976u, 0u); })) << c.what;
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); })) << c.what;
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_expo_iso, 20000u, 512u, 0u); })) << c.what;
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); })) << c.what;
        chip[0].log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_expo_iso, 20000u, 512u, 0u); })) << c.what;
        EXPECT_EQ(c.writes, chip[0].log) << c.what;
        EXPECT_EQ(0x07E1u, chip[0].exposure_lines()) << c.what;
    }
}

TEST_F(Imx286dualTest, FrameIntervalNeverShortensTheRow)
{
    acquire(a);
    give_table(a);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_fmt, 10u, 3968u, 2976u, 0u); }));
    chip[0].log.clear();
    EXPECT_EQ(1, call([&] { return cis_dev_call(a, set_frame_interval, 30000u, 0u); }));
    EXPECT_TRUE(chip[0].log.empty());
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_frame_interval, 35587u, 0u); }));
    EXPECT_EQ(std::vector<std::string>({"W 0x0340 0e 10"}), chip[0].log);
    EXPECT_NE(std::string::npos, log_text().find("IMX286DUAL SENSOR-A new_vts:3600\n"));
}

TEST_F(Imx286dualTest, SyncModesKeepTheOtherBits)
{
    acquire(a);
    struct Case { uint32_t mode; int seen; const char *word; };
    const Case cases[] = {{1, 1, "master"}, {2, 2, "slave"}, {0, 0, "none"}, {3, 0, "none"}};
    for (const Case &c : cases) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_sync_mode, c.mode); }));
        EXPECT_EQ(c.seen, chip[0].sync_mode()) << c.mode;
        EXPECT_EQ(0xA0, chip[0].reg(0x30A0) & 0xFE);
        EXPECT_EQ(0xB0, chip[0].reg(0x30A1) & 0xFE);
        EXPECT_EQ(0xC2, chip[0].reg(0x5A5D) & 0xFE);
        EXPECT_EQ(0xD2, chip[0].reg(0x3029) & 0xFE);
        EXPECT_NE(std::string::npos, log_text().find(std::string("SENSOR-A set sync to ") + c.word + "\n"));
    }
    // A register that could not be read is not written: a value made up
    // for it would overwrite bits 1-7. The other three still change.
    struct Unread { uint16_t reg; uint8_t upper; const char *text; };
    const Unread unread[] = {
        {0x30A0, 0xA0, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_MASTER_SLAVE_SEL_REG, &ms_sel)"},
        {0x30A1, 0xB0, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_XVS_IO_CTRL_REG, &xvs_io)"},
        {0x5A5D, 0xC2, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_EXTOUT_EN_REG, &extout_en)"},
        {0x3029, 0xD2, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_MC_MODE_REG, &mc_mode)"},
    };
    for (const Unread &u : unread) {
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_sync_mode, 0u); }));
        chip[0].nack_read_regs = {u.reg};
        chip[0].written.clear();
        clear_log();
        EXPECT_EQ(0, call([&] { return cis_dev_call(a, set_sync_mode, 1u); })) << std::hex << u.reg;
        chip[0].nack_read_regs.clear();
        EXPECT_EQ(u.upper, chip[0].reg(u.reg) & 0xFE) << std::hex << u.reg;
        EXPECT_NE(std::string::npos, log_text().find(std::string("'") + u.text + "' failed\n")) << u.text;
        std::vector<uint16_t> others;
        for (const Unread &o : unread)
            if (o.reg != u.reg)
                others.push_back(o.reg);
        EXPECT_EQ(others, chip[0].written) << std::hex << u.reg;
    }
    // The bus failing does not fail the call.
    sim_i2c_detach(0, SIM_IMX286_ADDR);
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, set_sync_mode, 1u); }));
}

TEST_F(Imx286dualTest, EepromIsReadByteByByteOnceAndRetriedFromTheStart)
{
    acquire(a);
    chip[0].pdaf = 0;
    eeprom[0].faults.nack_data_at = -1;
    // A read failing at address 100: flag stays clear.
    sim_i2c_detach(0, SIM_IMX286_EEPROM_ADDR);
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    EXPECT_NE(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX286_EEPROM_ADDR, &eeprom[0]));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    // Version 1: 14,457 bytes read; the rest of the image stays zero.
    EXPECT_TRUE(std::equal(rec.begin(), rec.begin() + 14457, image.begin()));
    EXPECT_TRUE(std::all_of(rec.begin() + 14457, rec.begin() + 14664, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(rec.begin() + 14664, rec.end(), image.begin() + 6));
    EXPECT_NE(std::string::npos, log_text().find("ener! otp size 0x3879\n"));
    eeprom[0].transcript.clear();
    eeprom[1].transcript.clear();
    std::vector<uint8_t> again(CIS_OTP_SIZE);
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(b, get_otp, again.data()); }));
    EXPECT_EQ(rec, again);
    EXPECT_TRUE(eeprom[0].transcript.empty());
    EXPECT_TRUE(eeprom[1].transcript.empty());
    // Every get_otp logs the length, the cached ones too.
    EXPECT_NE(std::string::npos, log_text().find("ener! otp size 0x3879\n"));
    // set_otp replaces the image.
    std::vector<uint8_t> given(CIS_OTP_SIZE);
    for (size_t i = 0; i < given.size(); i++)
        given[i] = uint8_t(i * 7);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_otp, given.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp, again.data()); }));
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + 14664, given.begin()));
    EXPECT_TRUE(std::equal(again.begin() + 14664, again.end(), given.begin() + 6));
}

// An unknown item type is refused with its own line and no transfer.
TEST_F(Imx286dualTest, AnUnknownOtpItemReadsNothing)
{
    acquire(a);
    sim_i2c_detach(0, SIM_IMX286_EEPROM_ADDR);
    std::vector<uint8_t> out(8192);
    clear_log();
    for (uint32_t type : {6u, 100u}) {
        EXPECT_EQ(-22, call([&] { return cis_dev_call(a, get_otp_info, type, out.data()); })) << type;
        EXPECT_NE(std::string::npos, log_text().find("invalid arguments, type = " + std::to_string(type) + "\n"));
    }
    EXPECT_EQ(std::string::npos, log_text().find("i2c_read_reg(&i2c_c, index"));
}

// The items, the lens codes and the aging test are cut from the image as it
// stands: before any get_otp or set_otp that is the blank image (code 0 is
// position 511 on a forward actuator), even with an EEPROM that would answer.
// The EEPROM is read by get_otp alone.
TEST_F(Imx286dualTest, OtpItemsNeverReadTheEeprom)
{
    with_lens();
    acquire(a);
    clear_log();
    const size_t sizes[] = {37, 0, 600, 3422, 12, 4};   // data bytes of each item (AF checked below)
    for (uint32_t type = 0; type < 6; type++) {
        std::vector<uint8_t> out(6000, 0xEE);
        EXPECT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, type, out.data()); })) << type;
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + sizes[type], [](uint8_t v) { return v == 0; })) << type;
        if (type == 1) {
            sensor_otp_af_t af;
            std::memcpy(&af, out.data(), sizeof af);
            EXPECT_EQ(511u, af.inf);
            EXPECT_EQ(511u, af.points[15][0]);
        }
    }
    uint32_t inf = 0, mac = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(511u, inf);
    EXPECT_EQ(511u, mac);
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, vcm_aging_enable, 1u, &inf, &mac); }));
    EXPECT_EQ(536u, inf);
    EXPECT_EQ(486u, mac);
    EXPECT_EQ(std::string::npos, log_text().find("read otp failed"));
    // The EEPROM's content reaches the items once get_otp has read it.
    std::vector<uint8_t> out(64, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 0u, out.data()); }));
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 37, [](uint8_t v) { return v == 0; }));
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 0u, out.data()); }));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 37, image.begin()));
}

TEST_F(Imx286dualTest, OtpItemsCutFromTheImage)
{
    acquire(a);
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    std::vector<uint8_t> out(6000, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 0u, out.data()); }));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 37, image.begin()));
    uint32_t n = 0;
    std::memcpy(&n, out.data() + 40, 4);
    EXPECT_EQ(37u, n);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 2u, out.data()); }));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 600, image.begin() + 13675));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 3u, out.data()); }));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2737, image.begin() + 60));
    EXPECT_TRUE(std::equal(out.begin() + 2737, out.begin() + 3422, image.begin() + 2797));
    uint32_t l1 = 0, l2 = 0;
    std::memcpy(&l1, out.data() + 5476, 4);
    std::memcpy(&l2, out.data() + 5480, 4);
    EXPECT_EQ(2737u, l1);
    EXPECT_EQ(685u, l2);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 4u, out.data()); }));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 6, image.begin() + 39));
    EXPECT_TRUE(std::equal(out.begin() + 6, out.begin() + 12, image.begin() + 47));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 5u, out.data()); }));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2, image.begin() + 37));
    EXPECT_TRUE(std::equal(out.begin() + 2, out.begin() + 4, image.begin() + 45));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(a, get_otp_info, 6u, out.data()); }));
    EXPECT_NE(std::string::npos, log_text().find("invalid arguments, type = 6\n"));
    // Without an actuator every code converts to 0xFFEA, which the AF item
    // and the lens codes hand on as positions.
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 1u, out.data()); }));
    sensor_otp_af_t af;
    std::memcpy(&af, out.data(), sizeof af);
    EXPECT_EQ(0xFFEAu, af.inf);
    EXPECT_EQ(0xFFEAu, af.mac);
    for (const auto &point : af.points) {
        EXPECT_EQ(0xFFEAu, point[0]);
    }
    EXPECT_EQ(0x07E7u, af.valid_mask);
    uint32_t inf = 0, mac = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(0xFFEAu, inf);
    EXPECT_EQ(0xFFEAu, mac);
    EXPECT_NE(std::string::npos, log_text().find("vcm_code_inf = 65514, vcm_code_mac = 65514\n"));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(a, get_vcm_code, nullptr, nullptr); }));
}

TEST_F(Imx286dualTest, AfItemAndLensCodesForwardAndReverse)
{
    fields.af[0] = {code_for(300), 11, uint16_t(2036u << 4)};
    fields.af[3] = {code_for(700), 12, uint16_t(2000u << 4)};
    fields.af[4] = {code_for(310), 13, 0};
    fields.af[7] = {code_for(690), 14, 0xFFFF};
    fields.af[8] = {0, 15, 0};
    fields.af[11] = {0x7FFF, 16, 0};
    fields.af[12] = {-0x7FFF, 17, 0};
    fields.af[15] = {10, 18, 0};
    reload(fields);
    with_lens();
    acquire(a);
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    sensor_otp_af_t af;
    std::memset(&af, 0xEE, sizeof af);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp_info, 1u, &af); }));
    EXPECT_EQ(300u, af.inf);
    EXPECT_EQ(700u, af.mac);
    EXPECT_EQ(300u, af.points[0][0]);
    EXPECT_EQ(11u, af.points[0][1]);
    EXPECT_EQ(25u, af.points[0][2]);
    // (2000 - 2036) x 2.8 / 4096 / -0.00373 + 25 = 31.6
    EXPECT_EQ(31u, af.points[3][2]);
    EXPECT_EQ(22u, af.points[7][2]);    // (2047 - 2036): 22.98 degrees
    EXPECT_EQ(511u, af.points[8][0]);
    EXPECT_EQ(1023u, af.points[11][0]);
    EXPECT_EQ(0u, af.points[12][0]);
    EXPECT_TRUE(std::all_of(std::begin(af.cleared), std::end(af.cleared), [](uint16_t v) { return v == 0; }));
    EXPECT_EQ(0xEE, af.reserved[0]);
    EXPECT_EQ(0x07E7, af.valid_mask);
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(300u, inf);
    EXPECT_EQ(700u, mac);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, vcm_aging_enable, 1u, &inf, &mac); }));
    EXPECT_EQ(325u, inf);
    EXPECT_EQ(675u, mac);
    EXPECT_EQ(325u, FakeLens::aging_inf);
    EXPECT_EQ(675u, FakeLens::aging_mac);
    // Another camera: points 8-15; a macro position under 25 goes below 0
    // as unsigned arithmetic does.
    a->cam_id = 2;
    fields.af[11] = {code_for(10), 0, 0};
    fields.af[15] = {code_for(20), 0, 0};
    reload(fields);
    std::vector<uint8_t> img_rec(image.begin(), image.end());
    img_rec.resize(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, set_otp, img_rec.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, vcm_aging_enable, 0u, &inf, &mac); }));
    EXPECT_EQ(25u, inf);     // min(511 of code 0, 0 of -0x7FFF) + 25
    EXPECT_EQ(uint32_t(20 - 25), mac);
    EXPECT_EQ(uint32_t(20 - 25), FakeLens::aging_mac);
    a->cam_id = 0;
}

TEST_F(Imx286dualTest, ReverseActuatorCountsBackwards)
{
    with_lens();
    cis_dev_t *l = &imx286dual_liteon_cis_dev_a;
    fields.af[0] = {0, 0, 0};
    fields.af[3] = {0x7FFF, 0, 0};
    reload(fields);
    acquire(l);
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(l, get_otp, rec.data()); }));
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(l, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(512u, inf);
    EXPECT_EQ(0u, mac);
}

// The reverse rule is the bound actuator's: the four named objects of a
// position share one record, and another object's open (as the probe's
// get and put) must not turn the rule of the object bound to a reverse
// actuator.
struct TwoLens {
    static uint8_t fwd[2][64], rev[2][64];
    static vcm_dev_t *query(const char *name, uint32_t idx)
    {
        if (idx >= 2)
            return nullptr;
        if (std::strncmp(name, "LC898214_REVERSE", 16) == 0)
            return reinterpret_cast<vcm_dev_t *>(rev[idx]);
        if (std::strncmp(name, "LC898214_FORWARD", 16) == 0)
            return reinterpret_cast<vcm_dev_t *>(fwd[idx]);
        return nullptr;
    }
    static int get(vcm_dev_t *) { return 0; }
    static int put(vcm_dev_t *) { return 0; }
};
uint8_t TwoLens::fwd[2][64], TwoLens::rev[2][64];
const cis_lens_ops_t s_two_lens = {
    .vcm_query = TwoLens::query,
    .vcm_set_sensor_name = nullptr,
    .vcm_get = TwoLens::get,
    .vcm_put = TwoLens::put,
    .vcm_set_code = nullptr,
    .vcm_get_real_code = nullptr,
    .vcm_get_temperature = nullptr,
    .aging_vcm_enable = nullptr,
    .ois_query = nullptr,
    .vcm_suspend = nullptr,
    .vcm_resume = nullptr,
    .vcm_set_eprom = nullptr,
};

TEST_F(Imx286dualTest, ReverseRuleFollowsTheObjectsOwnActuator)
{
    task([] { cis_lens_ops_register(&s_two_lens); });
    cis_dev_t *liteon = &imx286dual_liteon_cis_dev_a;
    acquire(liteon);
    ASSERT_EQ(reinterpret_cast<vcm_dev_t *>(TwoLens::rev[0]), liteon->vcm);
    // Image bytes 13550/13568 are 0 before any get_otp: code 0.
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(liteon, get_vcm_code, &inf, &mac); }));
    ASSERT_EQ(512u, inf);
    cis_dev_t *plain = &imx286dual_cis_dev_a;
    task([&] {
        if (cis_dev_get(plain) == 0)
            cis_dev_put(plain);
    });
    ASSERT_EQ(reinterpret_cast<vcm_dev_t *>(TwoLens::rev[0]), liteon->vcm);
    ASSERT_EQ(0, call([&] { return cis_dev_call(liteon, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(512u, inf);
    EXPECT_EQ(512u, mac);
    // The forward object of the position, opened while the reverse one is.
    acquire(plain);
    ASSERT_EQ(reinterpret_cast<vcm_dev_t *>(TwoLens::fwd[0]), plain->vcm);
    ASSERT_EQ(0, call([&] { return cis_dev_call(plain, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(511u, inf);
    ASSERT_EQ(0, call([&] { return cis_dev_call(liteon, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(512u, inf);
}

TEST_F(Imx286dualTest, OpenCorrectsTheActuatorsEepromResetSuspendsInitResumes)
{
    FakeLens::calls.clear();
    FakeLens::suspend_ret = 0;
    FakeLens::eprom_ret = 0;
    // No actuator bound: nothing to suspend.
    acquire(a);
    EXPECT_EQ(-22, call([&] { return cis_dev_call(a, reset); }));
    task([&] { cis_dev_put(a); });
    acquired.clear();

    task([] { cis_lens_ops_register(&s_fake_lens_states); });
    acquire(a);
    EXPECT_EQ("e", FakeLens::calls);
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, reset); }));
    FakeLens::suspend_ret = -121;
    EXPECT_EQ(-121, call([&] { return cis_dev_call(a, reset); }));
    // The resume's failure is not init's.
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
    EXPECT_EQ("essr", FakeLens::calls);
    task([&] { cis_dev_put(a); });
    acquired.clear();

    // A refused correction fails the open, which hands nothing back: the
    // actuator, the receiver and the flash block stay taken.
    FakeLens::calls.clear();
    FakeLens::eprom_ret = -121;
    csi2if_dev_t *rx = csi2if_query(ISP_CSI2IF_A);
    ASSERT_NE(nullptr, rx);
    const uint32_t rx_refs = rx->dev.refcount, flash_refs = g_flash.dev.refcount;
    int got = 0;
    task([&] { got = cis_dev_get(a); });
    EXPECT_EQ(CIS_ENODEV, got);
    EXPECT_EQ("e", FakeLens::calls);
    EXPECT_NE(nullptr, a->vcm);
    EXPECT_EQ(rx, a->csi2if);
    EXPECT_EQ(&g_flash, a->flash);
    EXPECT_EQ(rx_refs + 1, rx->dev.refcount);
    EXPECT_EQ(flash_refs + 1, g_flash.dev.refcount);
    EXPECT_NE(std::string::npos, log_text().find("'vcm_set_eprom(cis->vcm)' failed\n"));
    FakeLens::eprom_ret = 0;
    acquire(a);
    EXPECT_NE(nullptr, a->vcm);
}

TEST_F(Imx286dualTest, ThermalMeterAndEmptySlots)
{
    acquire(a);
    struct Case { int8_t reg; bool logged; };
    for (const Case &c : {Case{25, false}, Case{80, false}, Case{81, true}, Case{-3, true}}) {
        chip[0].temperature = c.reg;
        int8_t t = 0;
        ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_thermal_meter, &t); }));
        EXPECT_EQ(c.reg, t);
        EXPECT_EQ(c.logged, log_text().find("read registor error val") != std::string::npos) << int(c.reg);
        clear_log();
    }
    // A read that fails otherwise is answered with its error, never as a
    // reading of 0 degrees.
    chip[0].temperature = 40;
    chip[0].faults.lose_arbitration = true;
    int8_t kept = 99;
    int ret = call([&] { return cis_dev_call(a, get_thermal_meter, &kept); });
    chip[0].faults.lose_arbitration = false;
    EXPECT_EQ(-11, ret);   // arbitration lost
    EXPECT_EQ(99, kept);
    uint32_t v = 0;
    EXPECT_EQ(-38, call([&] { return cis_dev_call(a, set_ois_mode, 1u); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(a, get_monitor_result, &v); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(a, set_spc); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, set_expo, 1000u); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(a, set_gain, 1000u); }));
    uint32_t w = 0, h = 0;
    give_table(&imx286legacydual_cis_dev_a);
    ASSERT_EQ(0, call([&] { return cis_dev_call(&imx286legacydual_cis_dev_a, get_active_pixel_size, &w, &h); }));
    EXPECT_EQ(3280u, w);
    give_table(a);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_active_pixel_size, &w, &h); }));
    EXPECT_EQ(3968u, w);
}

// Before the application processor's table every timing query answers 1
// with the bound check's line, the driver's constants included.
TEST_F(Imx286dualTest, WithoutATableEveryTimingQueryAnswersOne)
{
    acquire(a);
    uint32_t v = 7, h = 7;
    const struct {
        const char *what;
        std::function<int()> query;
    } queries[] = {
        {"get_expo_lines", [&] { return cis_dev_call(a, get_expo_lines, &v); }},
        {"get_alpha", [&] { return cis_dev_call(a, get_alpha, &v); }},
        {"get_active_pixel_size", [&] { return cis_dev_call(a, get_active_pixel_size, &v, &h); }},
        {"get_vts", [&] { return cis_dev_call(a, get_vts, &v); }},
    };
    for (const auto &q : queries) {
        clear_log();
        EXPECT_EQ(1, call(q.query)) << q.what;
        EXPECT_EQ(1u, count_of(log_text(), "'idx >= cnt' failed\n")) << q.what;
    }
    EXPECT_EQ(7u, v);
    give_table(a);
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_alpha, &v); }));
    EXPECT_EQ(10u, v);
}

}  // namespace

// The family's open, row, list and init-tail helpers and the EEPROM steps
// the template runs log under the operation they serve.
TEST_F(Imx286dualTest, SharedStepsLogUnderTheDriversOperation)
{
    sim_i2c_detach(0, SIM_IMX286_EEPROM_ADDR);
    acquire(a);
    EXPECT_EQ("imx286dual_open", logged_in("'NULL == cis->vcm' failed\n"));
    uint32_t v = 0, w = 0, h = 0, m = 0;
    EXPECT_EQ(1, call([&] { return cis_dev_call(a, get_cur_fmt, &v, &w, &h, &m); }));
    EXPECT_EQ("imx286dual_get_cur_fmt", logged_in("'idx >= cnt' failed\n"));
    clear_log();
    std::vector<uint8_t> rec(CIS_OTP_SIZE);
    EXPECT_NE(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    EXPECT_EQ("imx286dual_get_otp",
              logged_in("'i2c_read_reg(&i2c_c, index, &imx286dual_otp_info[index])' failed\n"));
    ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX286_EEPROM_ADDR, &eeprom[0]));
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, get_otp, rec.data()); }));
    EXPECT_EQ("imx286dual_get_otp", logged_in("OTP[0] = "));
    give_table(a);
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(a, init_i2c_regs); }));
    EXPECT_EQ("imx286dual_init_i2c_regs", logged_in("imx286 temperature is "));
    EXPECT_EQ("imx286dual_init_i2c_regs", logged_in("imx286 vcm temperature is "));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}
