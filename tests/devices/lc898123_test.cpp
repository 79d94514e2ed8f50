// The LC898123 OIS driver and its controller routines on the chip model:
// opening with the vibration bookkeeping, stabilisation on and off, firmware
// status and the flash update with its refusals, the MD5 digests and the
// flash services, the self-checks, the servo tuning with the calibration
// sector, and the command words.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/devices_fixture.h"
#include "devices/lc898123.h"
#include "devices/lc898123_fw.h"
#include "devices/lc898123_md5.h"
#include "devices/ois_dev.h"
#include "rtos/krx_task.h"
#include "rtos/maint/krx_symbol.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_tmpl.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/ois/lc898123.h"
#include "sim/soc/pl011.h"

namespace {

#define VIB_COUNT_BYTE 0x39FFu
#define GYRO_FLAG_BYTE 0x39FEu

// The served sensor until its own driver lands: an object named as the
// controller's default, whose vibrate-count slots use the module EEPROM at
// 0x50 as the sensor drivers do.
i2c_client_t eeprom_client(cis_dev_t *cis)
{
    i2c_client_t c = cis->i2c_c;
    c.addr = 0x50;
    c.speed_cfg = I2C_SPEED_FAST;
    return c;
}

int fake_get_vibrate_count(cis_dev_t *cis, uint32_t *count)
{
    i2c_client_t c = eeprom_client(cis);
    uint8_t v = 0;
    int ret = i2c_read_reg(&c, VIB_COUNT_BYTE, &v);
    if (ret == 0)
        *count = v;
    return ret;
}

int fake_set_vibrate_count(cis_dev_t *cis, uint32_t count)
{
    i2c_client_t c = eeprom_client(cis);
    return i2c_write_reg(&c, VIB_COUNT_BYTE, uint8_t(count));
}

cis_ops_t fake_sensor_ops()
{
    cis_ops_t ops;
    ops.get_ois_vibrate_count = fake_get_vibrate_count;
    ops.set_ois_vibrate_count = fake_set_vibrate_count;
    return ops;
}
const cis_ops_t s_fake_ops = fake_sensor_ops();
cis_dev_t s_sensor;

// A routine called as the debug shell calls it: by the address its name has
// in the symbol table, with 32-bit words whatever it declares.
OS_ANY_FUNCTION_CALL uint32_t shell_call(const char *name, uint32_t a, uint32_t b = 0, uint32_t c = 0)
{
    uint32_t addr = 0;
    EXPECT_EQ(0u, KRX_SymFindAddrByName(name, &addr)) << name;
    if (addr == 0)
        return 0xDEADu;
    using word_fn = uint32_t (*)(uint32_t, uint32_t, uint32_t);
    return reinterpret_cast<word_fn>(uintptr_t(addr))(a, b, c);
}

class Lc898123Test : public DevicesBoot {
protected:
    sim_lc898123 chip;
    sim_i2c_eeprom eeprom{2, 0x4000};
    ois_dev_t *ois = nullptr;

    void SetUp() override
    {
        DevicesBoot::SetUp();
        attach(0, sim_lc898123::ADDR, &chip);
        attach(0, 0x50, &eeprom);
    }

    // Registers the served sensor at `sensor_addr` (0x10 LG, 0x1A LITEON)
    // and acquires the controller.
    void open(uint16_t sensor_addr = 0x10, uint8_t count = 0, int expect = 0)
    {
        eeprom.set8(VIB_COUNT_BYTE, count);
        task([&] {
            s_sensor.name = "IMX298";
            s_sensor.ops = &s_fake_ops;
            s_sensor.i2c_c.addr = sensor_addr;
            s_sensor.i2c_c.speed_cfg = I2C_SPEED_FAST;
            s_sensor.i2c_c.adapter = i2c_adapter_query(0);
            ASSERT_EQ(0, _cis_dev_register(&s_sensor, 0));
            ois = ois_query("LC898123AXD", 0);
            ASSERT_NE(nullptr, ois);
            EXPECT_EQ(expect, ois_get(ois));
        });
    }
    uint32_t monitor()
    {
        uint32_t bits = 0;
        task([&] { EXPECT_EQ(0, ois_dev_call(ois, get_monitor_result, &bits)); });
        return bits;
    }
    // Writes of one command address since the transcript was cleared.
    std::vector<uint32_t> writes_of(uint16_t addr)
    {
        std::vector<uint32_t> out;
        char head[32];
        std::snprintf(head, sizeof head, "3e W %02x %02x ", addr >> 8, addr & 0xFF);
        for (const std::string &t : bus_transfers(0)) {
            if (t.rfind(head, 0) != 0 || t.find('|') != std::string::npos || t.size() != strlen(head) + 11)
                continue;
            unsigned b[4];
            std::sscanf(t.c_str() + strlen(head), "%x %x %x %x", &b[0], &b[1], &b[2], &b[3]);
            out.push_back(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
        }
        return out;
    }
    std::vector<uint32_t> image_main(unsigned slot)
    {
        std::vector<uint32_t> w(LC898123_MAIN_WORDS);
        for (unsigned i = 0; i < w.size(); i++)
            w[i] = lc898123_image_word(lc898123_fw_images[slot], LC898123_IMAGE_MAIN_OFFSET + 4 * i);
        return w;
    }
    uint32_t fw_status()
    {
        uint32_t status = 99;
        task([&] { EXPECT_EQ(0, ois_get_fw_status(ois, &status)); });
        return status;
    }
    // What TneADO reads: servo centres 0, pass-2 swing +-0x6000 (X maximum
    // `x_max`), gyro gains giving a travel of 0x800, and stroke values 10.0
    // (tenths: k = 1/24576 per unit) in sector bytes 168-171.
    void stroke_record(uint32_t x_max)
    {
        chip.set_ram(0x0538, 0);
        chip.set_ram(0x053C, 0);
        chip.set_ram(0x0508, x_max);
        chip.set_ram(0x050C, 0xA0000000);
        chip.set_ram(0x0518, 0x60000000);
        chip.set_ram(0x051C, 0xA0000000);
        chip.set_ram(0x0550, 0x40000000);
        chip.set_ram(0x0554, 0x40000000);
        for (unsigned i : {168u, 170u})
            chip.nvr[i] &= ~0xFF00u;
        for (unsigned i : {169u, 171u})
            chip.nvr[i] = (chip.nvr[i] & ~0xFF00u) | 0x6400u;
    }
    // Main array and NVR filled with a pattern (no two words alike).
    void patterned_flash()
    {
        for (unsigned i = 0; i < LC898123_MAIN_WORDS; i++)
            chip.main[i] = (i * 2654435761u) & sim_lc898123::CELL_BITS;
        for (unsigned i = 0; i < LC898123_NVR_WORDS; i++)
            chip.nvr[i] = (i * 40503u) & 0xFFFF;
    }
    uint32_t fw_update()
    {
        uint32_t status = 99;
        task([&] { EXPECT_EQ(0, ois_fw_update(ois, &status)); }, 60000);
        return status;
    }
};

// ---- open, stabilisation, vibration bookkeeping ----------------------------------------------------------

TEST_F(Lc898123Test, OpenWithServoOffCountSwitchesServosOffAndSwitchingOffAgesTheCount)
{
    open(0x10, 0x03);
    EXPECT_EQ(std::vector<uint32_t>{0}, writes_of(0xF010));
    EXPECT_EQ(LC898123_ERR_SERVO_OFF, monitor() & LC898123_ERR_SERVO_OFF);
    EXPECT_NE(std::string::npos, console().find("ois vibrate count open = 0x3"));
    EXPECT_EQ(0x03, eeprom.get8(VIB_COUNT_BYTE));
    task([&] { EXPECT_EQ(0, ois_set_mode(ois, 1)); });
    EXPECT_EQ(0x02, eeprom.get8(VIB_COUNT_BYTE));
    EXPECT_EQ(0u, chip.ram(0xF012));
}

TEST_F(Lc898123Test, OisOffCountKeepsStabilisationOffAndAZeroCountIsNotWrittenBack)
{
    open(0x10, 0x30);
    sim_i2c_transcript_clear(0);
    task([&] { EXPECT_EQ(0, ois_set_mode(ois, 0)); });
    EXPECT_TRUE(writes_of(0xF012).empty());
    EXPECT_EQ(LC898123_ERR_OIS_OFF, monitor());
    EXPECT_NE(std::string::npos, console().find("ois force to off"));

    eeprom.set8(VIB_COUNT_BYTE, 0x00);
    size_t stored = eeprom.bytes_stored;
    task([&] { EXPECT_EQ(0, ois_set_mode(ois, 1)); });
    EXPECT_EQ(stored, eeprom.bytes_stored);
}

TEST_F(Lc898123Test, SwitchOnWritesModeThreeOrInFactoryModeOneAndClearsVibrationDetection)
{
    open();
    sim_i2c_transcript_clear(0);
    task([&] { EXPECT_EQ(0, ois_set_mode(ois, 0)); });
    EXPECT_EQ(std::vector<uint32_t>{1}, writes_of(0xF012));
    EXPECT_EQ(std::vector<uint32_t>{3}, writes_of(0xF013));
    task([&] { EXPECT_EQ(0, ois_set_mmi_enable(ois)); });
    sim_i2c_transcript_clear(0);
    task([&] { EXPECT_EQ(0, ois_set_mode(ois, 0)); });
    EXPECT_EQ(std::vector<uint32_t>{1}, writes_of(0xF013));
    EXPECT_EQ(std::vector<uint32_t>{0}, writes_of(0xF017));
}

TEST_F(Lc898123Test, LiteonFactoryModeScalesTheGyroGainsAtEachSwitchOn)
{
    eeprom.set8(GYRO_FLAG_BYTE, 0xFF);
    open(0x1A);
    task([&] {
        EXPECT_EQ(0, ois_set_mmi_enable(ois));
        EXPECT_EQ(0, ois_set_mode(ois, 0));
    });
    uint32_t once = chip.ram(0x82F4);
    EXPECT_EQ(uint32_t(0x40000000 * 0.95), once);
    EXPECT_EQ(once, chip.ram(0x8354));
    task([&] { EXPECT_EQ(0, ois_set_mode(ois, 0)); });
    EXPECT_EQ(uint32_t(double(once) * 0.95), chip.ram(0x82F4));
    EXPECT_EQ(uint32_t(double(once) * 0.95), chip.ram(0x8354));
    // The scaling's lines belong to the switch-on.
    EXPECT_EQ("lc898123_enable", logged_in("ois liteon gyro flag = 0xff"));
    EXPECT_EQ("lc898123_enable", logged_in("2 xGyrogain = "));
}

// A gain that failed to read is left as the controller holds it (0.95 of the
// 0 the read leaves would overwrite its calibrated gain); the other axis is
// scaled, and the failed read shows in the error bits.
TEST_F(Lc898123Test, LiteonFactoryModeLeavesAGyroGainThatFailedToRead)
{
    eeprom.set8(GYRO_FLAG_BYTE, 0xFF);
    open(0x1A);
    task([&] { EXPECT_EQ(0, ois_set_mmi_enable(ois)); });
    (void)monitor();
    struct Case {
        uint16_t failing;
        uint32_t want_x, want_y;
    };
    const uint32_t scaled = uint32_t(0x40000000 * 0.95);
    for (const Case &c : {Case{0x82F4, 0x40000000u, scaled}, Case{0x8354, scaled, 0x40000000u}}) {
        SCOPED_TRACE(c.failing);
        chip.set_ram(0x82F4, 0x40000000);
        chip.set_ram(0x8354, 0x40000000);
        // Only the first read of the gain, before the scaling, fails.
        bool failed = false;
        chip.fail_read = [&](uint16_t a) {
            if (a != c.failing || failed)
                return false;
            failed = true;
            return true;
        };
        task([&] { EXPECT_EQ(0, ois_set_mode(ois, 0)); });
        chip.fail_read = nullptr;
        EXPECT_EQ(c.want_x, chip.ram(0x82F4));
        EXPECT_EQ(c.want_y, chip.ram(0x8354));
        EXPECT_EQ(uint32_t(OIS_ERR_READ), monitor() & OIS_ERR_READ);
    }
}

// The served sensor's look-ups fail under the operation that made them:
// the open, the switch-on and the firmware status.
TEST_F(Lc898123Test, ServedSensorFailuresAreLoggedUnderTheOperation)
{
    open();
    sim_i2c_detach(0, 0x50);   // the vibrate count cannot be read
    task([&] { EXPECT_NE(0, ois_set_mode(ois, 0)); });
    EXPECT_EQ("lc898123_enable", logged_in("'cis_dev_call(cis, get_ois_vibrate_count, &count)' failed"));
    attach(0, 0x50, &eeprom);
    sim_uart_clear_output();
    uint32_t status = 0;
    task([&] {
        _cis_dev_unregister(&s_sensor);
        EXPECT_EQ(-22, ois_set_mode(ois, 0));
        EXPECT_EQ(-22, ois_get_fw_status(ois, &status));
        ois_put(ois);
        EXPECT_NE(0, ois_get(ois));
    });
    std::string log = console();
    for (const char *op : {"lc898123_enable", "lc898123_get_fw_status", "lc898123_open"})
        EXPECT_NE(std::string::npos, log.find(std::string("<") + op + ",")) << op;
    EXPECT_EQ(std::string::npos, log.find("<served_sensor,"));
    EXPECT_EQ(std::string::npos, log.find("<read_vibrate_count,"));
}

// A null object is refused with -22 by the open and by every operation of
// the table, the monitor slots included, each under its own name.
TEST_F(Lc898123Test, ANullObjectIsRefusedByTheOpenAndEveryOperation)
{
    sim_i2c_transcript_clear(0);
    task([&] {
        ois_dev_t *o = ois_query("LC898123AXD", 0);
        ASSERT_NE(nullptr, o);
        const ois_ops_t *ops = o->ops;
        uint32_t w = 0x5;
        uint8_t ack = 0;
        EXPECT_EQ(-22, o->i2c_c.dev.ops->open(nullptr));
        EXPECT_EQ(-22, ops->cfg_ois(nullptr, 0));
        EXPECT_EQ(-22, ops->get_mag_check_result(nullptr, &w, &w, &w, &w));
        EXPECT_EQ(-22, ops->get_fw_status(nullptr, &w));
        EXPECT_EQ(-22, ops->ois_fw_update(nullptr, &w));
        EXPECT_EQ(-22, ops->get_vibrate_status(nullptr, &w));
        EXPECT_EQ(-22, ops->ois_gyro_aging_enable(nullptr, 1));
        EXPECT_EQ(-22, ops->get_ois_check_result(nullptr, &ack));
        EXPECT_EQ(-22, ops->get_ois_aging_result(nullptr, &ack));
        EXPECT_EQ(-22, ops->get_monitor_result(nullptr, &w));
        EXPECT_EQ(-22, ops->set_monitor_result(nullptr, 0x400u));
        EXPECT_EQ(-22, ops->set_mmi_enable(nullptr));
        EXPECT_EQ(-22, ops->set_compensate_degree(nullptr, 1));
        EXPECT_EQ(0x5u, w);
    });
    EXPECT_TRUE(bus_transfers(0).empty());
    std::string log = console();
    for (const char *op : {"lc898123_open", "lc898123_cfg_ois", "lc898123_get_mag_check_result",
                           "lc898123_get_fw_status", "lc898123_ois_fw_update", "lc898123_get_vibrate_status",
                           "lc898123_ois_gyro_aging_enable", "lc898123_get_ois_check_result",
                           "lc898123_get_ois_aging_result", "lc898123_get_monitor_result",
                           "lc898123_set_monitor_result", "lc898123_set_mmi_enable",
                           "lc898123_set_compensate_degree"})
        EXPECT_NE(std::string::npos, log.find(std::string("<") + op + ",")) << op;
    size_t lines = 0;
    for (size_t at = log.find("to_ois_dev failed"); at != std::string::npos; at = log.find("to_ois_dev failed", at + 1))
        lines++;
    EXPECT_EQ(13u, lines);
}

// An operation given no output still runs all its steps and returns 0; only
// the store into the missing output is left out.
TEST_F(Lc898123Test, OperationsWithoutAnOutputStillRunTheirSteps)
{
    open();
    struct Case {
        const char *what;
        std::function<void(sim_lc898123 &)> before;
        int (*run)(ois_dev_t *);
        std::function<void(sim_lc898123 &, ois_dev_t *)> check;
    };
    const Case cases[] = {
        {"magnet check", [](sim_lc898123 &c) { c.set_ram(0x0270, 111); },
         [](ois_dev_t *d) { return d->ops->get_mag_check_result(d, nullptr, nullptr, nullptr, nullptr); },
         [&](sim_lc898123 &c, ois_dev_t *) {
             EXPECT_EQ(3u, c.ram(0xF010));
             EXPECT_NE(std::string::npos, console().find("lc898123 otpcenX = 111 "));
         }},
        {"firmware status", [](sim_lc898123 &) {}, [](ois_dev_t *d) { return d->ops->get_fw_status(d, nullptr); },
         [](sim_lc898123 &, ois_dev_t *d) { EXPECT_EQ(&lc898123_fw_images[2], d->fw_entry); }},
        {"firmware update", [](sim_lc898123 &) {}, [](ois_dev_t *d) { return d->ops->ois_fw_update(d, nullptr); },
         [&](sim_lc898123 &c, ois_dev_t *) { EXPECT_EQ(image_main(2), c.main); }},
        {"vibration status", [](sim_lc898123 &c) { c.set_ram(0xF010, 3); c.set_ram(0xF120, 0x1000); },
         [](ois_dev_t *d) { return d->ops->get_vibrate_status(d, nullptr); },
         [](sim_lc898123 &c, ois_dev_t *) {
             EXPECT_EQ(1u, c.ram(0xF017));
             EXPECT_EQ(0u, c.ram(0xF010));
         }},
        {"self-check", [](sim_lc898123 &) {}, [](ois_dev_t *d) { return d->ops->get_ois_check_result(d, nullptr); },
         [&](sim_lc898123 &, ois_dev_t *) {
             EXPECT_EQ(std::vector<uint32_t>{0}, writes_of(0xF011));
             EXPECT_NE(std::string::npos, console().find("lc898123_get_ois_check_result ack"));
         }},
        {"hall accuracy", [](sim_lc898123 &) {}, [](ois_dev_t *d) { return d->ops->get_ois_aging_result(d, nullptr); },
         [&](sim_lc898123 &, ois_dev_t *) { EXPECT_NE(std::string::npos, console().find("Ois is good!")); }},
    };
    ois->fw_entry = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.before(chip);
        sim_uart_clear_output();
        sim_i2c_transcript_clear(0);
        int ret = 99;
        task([&] { ret = c.run(ois); }, 120000);
        EXPECT_EQ(0, ret);
        EXPECT_FALSE(bus_transfers(0).empty());
        EXPECT_EQ(std::string::npos, console().find("invalid arguments"));
        c.check(chip, ois);
    }
}

TEST_F(Lc898123Test, ConfigurationTypesAndCompensationDegrees)
{
    open();
    struct {
        int type, result;
    } types[] = {{2, 0}, {5, 0}, {6, 0}, {3, -1}, {4, -1}, {7, -1}};
    for (auto t : types) {
        sim_i2c_transcript_clear(0);
        task([&] { EXPECT_EQ(t.result, ois_dev_call(ois, cfg_ois, t.type)) << t.type; });
        EXPECT_TRUE(bus_transfers(0).empty()) << t.type;
    }
    EXPECT_NE(std::string::npos, console().find("ois cfg type error"));
    struct {
        int mode;
        int result;
        uint32_t word;
    } degrees[] = {{1, 0, 3}, {2, 0, 5}, {3, 0, 7}, {4, 0, 1}, {0, -1, 0}, {5, -1, 0}};
    for (auto d : degrees) {
        sim_i2c_transcript_clear(0);
        task([&] { EXPECT_EQ(d.result, ois_dev_call(ois, set_compensate_degree, d.mode)); });
        std::vector<uint32_t> w = writes_of(0xF013);
        EXPECT_EQ(d.result == 0 ? std::vector<uint32_t>{d.word} : std::vector<uint32_t>{}, w) << d.mode;
    }
}

TEST_F(Lc898123Test, AFailedEnableIsPassedOnByTheConfiguration)
{
    open();
    eeprom.faults.nack_address = true;
    task([&] { EXPECT_NE(0, ois_dev_call(ois, cfg_ois, 0)); });
}

TEST_F(Lc898123Test, VibrationStatusArmsDetectionOnceAndSwitchesServosOffOnAVibration)
{
    open();
    chip.set_ram(0xF010, 3);
    chip.set_ram(0xF120, 0x1000);
    uint32_t status = 0;
    task([&] { EXPECT_EQ(0, ois_get_vibrate_status(ois, &status)); });
    EXPECT_EQ(0x1000u, status);
    EXPECT_EQ(1u, chip.ram(0xF017));
    EXPECT_EQ(0u, chip.ram(0xF010));
    sim_i2c_transcript_clear(0);
    chip.set_ram(0xF120, 0);
    task([&] { EXPECT_EQ(0, ois_get_vibrate_status(ois, &status)); });
    EXPECT_TRUE(writes_of(0xF017).empty());
}

TEST_F(Lc898123Test, MagnetCheckReadsCentresAndHallsWithServosOff)
{
    open();
    chip.set_ram(0x0270, 111);
    chip.set_ram(0x02C0, 222);
    chip.set_ram(0x0274, 333);
    chip.set_ram(0x02C4, 444);
    uint32_t v[4] = {};
    task([&] { EXPECT_EQ(0, ois_get_mag_result(ois, &v[0], &v[1], &v[2], &v[3])); });
    EXPECT_EQ(111u, v[0]);
    EXPECT_EQ(222u, v[1]);
    EXPECT_EQ(333u, v[2]);
    EXPECT_EQ(444u, v[3]);
    EXPECT_EQ(3u, chip.ram(0xF010));
}

// The sensor template's magnet check passes the caller's four words through:
// a word the controller fails to read stays what the caller held (the
// servo offset X: 0, as the controller sets it), never a 0 of the
// template's own reported with a success.
TEST_F(Lc898123Test, MagnetCheckThroughTheSensorKeepsWordsThatFailedToRead)
{
    open();
    static cis_ops_t ops = fake_sensor_ops();
    ops.get_mag_check_result = cis_tmpl_get_mag_check_result;
    task([&] {
        s_sensor.ops = &ops;
        s_sensor.ois = ois;
    });
    chip.set_ram(0x0270, 111);
    chip.set_ram(0x02C0, 222);
    struct Case { uint16_t addr; int word; int32_t left; };
    const Case cases[] = {{0x0270, 0, -7}, {0x02C0, 1, -7}, {0x0278, 2, 0}, {0x02C8, 3, -7}};
    for (const Case &c : cases) {
        chip.fail_read = [&](uint16_t a) { return a == c.addr; };
        int32_t v[4] = {-7, -7, -7, -7};
        int ret = -1;
        task([&] { ret = cis_dev_call(&s_sensor, get_mag_check_result, &v[0], &v[1], &v[2], &v[3]); });
        EXPECT_EQ(0, ret) << std::hex << c.addr;
        EXPECT_EQ(c.left, v[c.word]) << std::hex << c.addr;
        EXPECT_EQ(c.word == 0 ? -7 : 111, v[0]) << std::hex << c.addr;
        EXPECT_EQ(c.word == 1 ? -7 : 222, v[1]) << std::hex << c.addr;
    }
    chip.fail_read = nullptr;
    task([&] {
        s_sensor.ops = &s_fake_ops;
        s_sensor.ois = nullptr;
    });
}

// ---- firmware status and update -----------------------------------------------------------------------------

TEST_F(Lc898123Test, UpdateProgramsTheChosenImageKeepsTheNvrRestAndReportsUpToDate)
{
    open(0x10);
    for (unsigned i = 0; i < 80; i++)
        chip.nvr[i] = 0x00AB0000u | (i << 8) | 0x5A;
    chip.nvr[200] = 0x123456;
    EXPECT_EQ(1u, fw_status());
    EXPECT_NE(std::string::npos, console().find("lg axd"));
    EXPECT_EQ(0u, fw_update());
    EXPECT_EQ(image_main(2), chip.main);
    const uint8_t *img = lc898123_fw_images[2];
    for (unsigned i = 0; i < 80; i++) {
        uint32_t low = (i < 8 || (i >= 16 && i < 32)) ? img[i] : 0x5Au;
        EXPECT_EQ(0x00AB0000u | (i << 8) | low, chip.nvr[i]) << i;
    }
    // Lanes 1 and 2 (calibration sector, digests) are never erased by it.
    EXPECT_EQ(0x123400u, chip.nvr[200] & 0xFFFF00u);
    EXPECT_EQ(0u, fw_status());
    int same = 0;
    task([&] { same = CheckVersion(); });
    EXPECT_EQ(2, same);
}

TEST_F(Lc898123Test, ImageChoiceFollowsSensorAddressAndVariant)
{
    struct {
        uint16_t sensor;
        uint32_t variant;
        const char *text;
        uint32_t version;
    } cases[] = {{0x10, 0xB4, "lg axc", 0x09070112}, {0x1A, 0xB6, "liteon axd", 0x03070192}};
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        chip.variant = c.variant;
        if (ois == nullptr)
            open(c.sensor);
        s_sensor.i2c_c.addr = c.sensor;
        fw_status();
        EXPECT_NE(std::string::npos, console().find(c.text));
        uint32_t ver = 0;
        task([&] { ver = GetFromVer(); });
        EXPECT_EQ(c.version, ver);
    }
    chip.variant = 0xB5;
    EXPECT_EQ(0u, fw_status());
    EXPECT_NE(std::string::npos, console().find("invalid device"));
}

TEST_F(Lc898123Test, UpdateWithoutAChosenImageIsRefusedWithoutFlashAccess)
{
    open();
    EXPECT_EQ(4u, fw_update());
    EXPECT_EQ(0u, chip.flash_commands);
    EXPECT_EQ(0u, chip.io(0xD0006C));
}

TEST_F(Lc898123Test, VariantMismatchIsRefusedBeforeTheFlashBlockIsOpened)
{
    open();
    fw_status();   // AXD image chosen
    chip.variant = 0xB4;
    EXPECT_EQ(4u, fw_update());
    EXPECT_EQ(0u, chip.io(0xD0006C));
    EXPECT_EQ(0u, chip.flash_commands);
}

TEST_F(Lc898123Test, StuckBitInBlock31FailsTheMainVerifyAndLeavesTheNvr)
{
    open();
    std::vector<uint32_t> nvr = chip.nvr;
    uint32_t w = 31 * 128 + 5;
    uint32_t zeros = ~image_main(2)[w] & sim_lc898123::CELL_BITS;
    ASSERT_NE(0u, zeros);
    chip.main_stuck[w] = zeros & (0u - zeros);
    fw_status();
    EXPECT_EQ(2u, fw_update());
    // The result tells the failure; the update logs no line of its own.
    EXPECT_EQ(std::string::npos, console().find("flash update:"));
    EXPECT_EQ(nvr, chip.nvr);
    EXPECT_EQ(0u, chip.nvr_programs);
    EXPECT_EQ(0u, chip.io(0xD0006C) & 0x10);
}

TEST_F(Lc898123Test, RestartFlagGivesOneAndTheRetryUpdates)
{
    open();
    chip.restart_flag = 1;
    chip.nvr[1] = 0xFFFFFF;
    fw_status();
    uint32_t status = 99;
    int first = -1;
    task([&] { first = FlashUpdate(); });
    EXPECT_EQ(1, first);
    EXPECT_EQ(0xFFFF00u, chip.nvr[1]);
    EXPECT_EQ(0u, chip.main_programs);
    chip.restart_flag = 1;
    task([&] { EXPECT_EQ(0, ois_fw_update(ois, &status)); }, 60000);
    EXPECT_EQ(0u, status);
    EXPECT_NE(std::string::npos, console().find("ois fw re_update ok"));
}

TEST_F(Lc898123Test, ARestartThatNeverClearsRunsAThirdTimeAndReportsIt)
{
    open();
    fw_status();
    chip.restart_flag = 1;
    // The controller comes back from every restart still asking for one.
    chip.fail_read = [&](uint16_t addr) {
        if (addr == 0xD000 && chip.restart_flag == 0)
            chip.restart_flag = 1;
        return false;
    };
    EXPECT_EQ(1u, fw_update());
    EXPECT_NE(std::string::npos, console().find("ois fw third_update err = 1"));
}

TEST_F(Lc898123Test, BusErrorsFailTheUpdateBeforeAnErase)
{
    struct Case {
        const char *name;
        std::function<void(sim_lc898123 &)> fault;
        uint32_t status;
        unsigned main_programs;
        bool nvr_kept;       // the NVR left as it was
        const char *line;    // the update's only line; nullptr: none
    };
    unsigned reads = 0;
    const Case cases[] = {
        // A data-port read in the main verify fails: the stale word of the
        // previous read must not pass.
        {"verify read", [&](sim_lc898123 &c) {
             c.fail_read = [&c, &reads](uint16_t a) {
                 return a == 0xD000 && c.main_programs == LC898123_MAIN_WORDS && ++reads == 300;
             };
         }, 2, LC898123_MAIN_WORDS, true, nullptr},
        // The NVR read before the NVR erase fails: nothing is erased.
        {"nvr read", [&](sim_lc898123 &c) {
             c.fail_read = [&c, &reads](uint16_t a) {
                 return a == 0xD000 && c.main_programs == LC898123_MAIN_WORDS && ++reads == 4096 + 10;
             };
         }, 3, LC898123_MAIN_WORDS, true, "flash update: NVR read failed"},
        // One of the two NVR words copied to the controller before the
        // erase fails: it is not copied, and nothing is erased.
        {"nvr copy read", [&](sim_lc898123 &c) {
             c.fail_read = [&reads](uint16_t a) { return a == 0xD000 && ++reads == 4; };
         }, 3, 0, true, "flash update: NVR read failed"},
        // A read of the NVR verify fails: the NVR is written, the result
        // tells the failed verify.
        {"nvr verify read", [&](sim_lc898123 &c) {
             c.fail_read = [&c, &reads](uint16_t a) {
                 return a == 0xD000 && c.nvr_programs == 80 && ++reads == 10;
             };
         }, 3, LC898123_MAIN_WORDS, false, nullptr},
    };
    open();
    fw_status();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reads = 0;
        chip.main.assign(LC898123_MAIN_WORDS, sim_lc898123::CELL_BITS);
        chip.main_programs = chip.nvr_programs = 0;
        chip.fail_read = nullptr;
        chip.erase_busy_reads = 3;
        std::vector<uint32_t> nvr = chip.nvr;
        sim_uart_clear_output();
        c.fault(chip);
        EXPECT_EQ(c.status, fw_update());
        if (c.nvr_kept) {
            EXPECT_EQ(nvr, chip.nvr);
        }
        EXPECT_EQ(c.main_programs, chip.main_programs);
        const std::string log = console();
        EXPECT_EQ(c.line == nullptr ? 0u : 1u, count_of(log, "flash update:")) << log;
        if (c.line != nullptr) {
            EXPECT_EQ("FlashUpdate", logged_in(c.line));
        }
    }
}

// An erase still busy after its poll bound is not waited for further: the
// update goes on, so no flash is left erased without its content.
TEST_F(Lc898123Test, AnEraseStillBusyAfterItsPollsIsFollowedByTheProgramming)
{
    struct Case {
        const char *name;
        int busy_reads;   // status reads answering busy after each erase
    };
    const Case cases[] = {{"both erases", -1}, {"the NVR erase only", 150}};
    open();
    fw_status();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chip.main.assign(LC898123_MAIN_WORDS, sim_lc898123::CELL_BITS);
        chip.main_programs = chip.nvr_programs = 0;
        for (uint32_t w : {8u, 9u, 40u, 79u})
            chip.nvr[w] = 0x00A50000u | w;
        std::vector<uint32_t> nvr = chip.nvr;
        chip.erase_busy_reads = c.busy_reads;
        EXPECT_EQ(0u, fw_update());
        EXPECT_EQ(unsigned(LC898123_MAIN_WORDS), chip.main_programs);
        EXPECT_EQ(80u, chip.nvr_programs);
        for (uint32_t w : {8u, 9u, 40u, 79u})
            EXPECT_EQ(nvr[w], chip.nvr[w]) << "NVR word " << w;
    }
    chip.erase_busy_reads = 3;
}

// ---- digests and flash services -----------------------------------------------------------------------------

TEST(Lc898123Md5, Rfc1321Vectors)
{
    const struct {
        const char *in, *hex;
    } v[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
             {"a", "0cc175b9c0f1b6a831c399e269772661"},
             {"abc", "900150983cd24fb0d6963f7d28e17f72"},
             {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
             {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
             {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
             {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
              "57edf4a22be3c955ac49da2e2107b67a"}};
    for (auto c : v) {
        md5_context ctx;
        uint8_t out[16];
        md5_starts(&ctx);
        // In two pieces, so the carried block is exercised too.
        size_t n = strlen(c.in);
        md5_update(&ctx, reinterpret_cast<const uint8_t *>(c.in), n / 3);
        md5_update(&ctx, reinterpret_cast<const uint8_t *>(c.in) + n / 3, n - n / 3);
        md5_finish(&ctx, out);
        char hex[33];
        for (int i = 0; i < 16; i++)
            std::snprintf(hex + 2 * i, 3, "%02x", out[i]);
        EXPECT_STREQ(c.hex, hex) << c.in;
    }
}

TEST_F(Lc898123Test, StoredDigestsMatchUntilOneBitFlips)
{
    open();
    patterned_flash();
    int write = -1, check = -1, nvr_check = -1;
    task([&] {
        write = FlashWriteMd5();
        check = FlashCheckMd5();
        nvr_check = FlashCheckNvr();
    }, 60000);
    EXPECT_EQ(0, write);
    EXPECT_EQ(0, check);
    EXPECT_EQ(0, nvr_check);
    chip.main[1234] ^= 0x000400;
    task([&] { check = FlashCheckMd5(); }, 60000);
    EXPECT_EQ(1, check);
    chip.nvr[77] ^= 0x000001;
    task([&] { check = FlashCheckMd5(); nvr_check = FlashCheckNvr(); }, 60000);
    EXPECT_EQ(3, check);
    EXPECT_EQ(2, nvr_check);
}

// A flash word that fails to read while the digests are computed would go
// into them as 0: the stored digests, which still match the flash, are
// then kept (not erased and replaced) and the failure is answered.
TEST_F(Lc898123Test, WriteMd5KeepsTheStoredDigestsWhenAFlashWordFailedToRead)
{
    open();
    patterned_flash();
    int first = 9;
    task([&] { first = FlashWriteMd5(); }, 60000);
    ASSERT_EQ(0, first);
    // Reads of the data word: the variant, the open's 0xD0006C, the 4,096
    // main-array words, then the 256 NVR words.
    struct Case {
        const char *what;
        unsigned failing_read;
    } cases[] = {{"main-array word 17", 20}, {"NVR word 1", 2 + LC898123_MAIN_WORDS + 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> nvr = chip.nvr;
        unsigned reads = 0;
        chip.fail_read = [&](uint16_t a) { return a == 0xD000 && ++reads == c.failing_read; };
        int r = 9, check = 9;
        task([&] { r = FlashWriteMd5(); }, 60000);
        chip.fail_read = nullptr;
        ASSERT_GE(reads, c.failing_read);
        task([&] { check = FlashCheckMd5(); }, 60000);
        EXPECT_EQ(-1, r);
        EXPECT_EQ(nvr, chip.nvr);
        EXPECT_EQ(0, check);
    }
    EXPECT_EQ("FlashWriteMd5", logged_in("flash read failed, digests not written"));
}

TEST_F(Lc898123Test, DigestRoutinesRefuseOldVariantsWithoutTouchingTheFlash)
{
    open();
    chip.variant = 0xB2;
    int r[3] = {};
    task([&] { r[0] = FlashWriteMd5(); r[1] = FlashCheckMd5(); r[2] = FlashCheckNvr(); });
    EXPECT_EQ(1, r[0]);
    EXPECT_EQ(4, r[1]);
    EXPECT_EQ(4, r[2]);
    EXPECT_EQ(0u, chip.flash_commands);
}

TEST(Lc898123Bytes, LaneSelectsAndDataPlacement)
{
    EXPECT_EQ(4, MakeMainSel(0x2ABC));
    EXPECT_EQ(0x56, MakeDatMain(0x2ABC, 0x00563412));
    EXPECT_EQ(0x00120000u, MakeMainDat(0x2ABC, 0x12));
    EXPECT_EQ(2, MakeNVRSel(0x1FF));
    EXPECT_EQ(0x34, MakeDatNVR(0x1FF, 0x00563412));
    EXPECT_EQ(0x00001200u, MakeNVRDat(0x100, 0x12));
}

TEST_F(Lc898123Test, ByteAndWordAccessOfMainArrayAndNvr)
{
    open();
    const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    uint8_t back[4] = {};
    uint32_t words[2] = {0x00123456, 0x00ABCDEF}, words_back[2] = {};
    int verify[3] = {9, 9, 9};
    task([&] {
        FlashMainArraySectorErase_Byte(0x2100);
        FlashMainArray_WriteData_Byte(0x2100, bytes, 4);
        FlashMainArray_ReadData_Byte(0x2100, back, 4);
        verify[0] = FlashMainArrayVerify_Byte(0x2100, bytes, 4);
        FlashNVR_WriteData_Byte(0x180, bytes, 4);
        verify[1] = FlashNVRVerify_Byte(0x180, bytes, 4);
        verify[2] = FlashNVRVerify_Byte(0x080, bytes, 4);
        FlashMainArrayChipErase_ALL();
        FlashWriteData_3B(10, words, 2);
        FlashReadData_3B(10, words_back, 2);
    });
    EXPECT_EQ(0, memcmp(bytes, back, 4));
    EXPECT_EQ(0, verify[0]);
    EXPECT_EQ(0, verify[1]);
    EXPECT_EQ(-1, verify[2]);
    EXPECT_EQ(0xDE00u, chip.nvr[0x80] & 0xFF00);
    EXPECT_EQ(words[0], words_back[0]);
    EXPECT_EQ(words[1], words_back[1]);
    EXPECT_EQ(0x00ABCDEFu, chip.main[11]);
}

// The flash block's open sets and its close clears bit 4 of IO 0xD0006C by
// read-modify-write. A read that fails gives no value to write back: the
// register keeps its other bits (and the bit 4 it had) instead of being
// replaced by 0x10 or 0.
TEST_F(Lc898123Test, FlashOpenAndCloseKeepTheAccessRegisterWhenItsReadFails)
{
    open();
    struct Case {
        const char *what;
        unsigned failing_read;   // of the data word: the open's, a byte, the close's
        uint32_t after;
    } cases[] = {{"open", 1, 0x105}, {"close", 3, 0x115}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip.set_io(0xD0006C, 0x105);
        unsigned reads = 0;
        chip.fail_read = [&](uint16_t a) { return a == 0xD000 && ++reads == c.failing_read; };
        uint8_t buf[1] = {};
        task([&] { FlashNVR_ReadData_Byte(0x100, buf, 1); }, 60000);
        chip.fail_read = nullptr;
        ASSERT_EQ(3u, reads);
        EXPECT_EQ(c.after, chip.io(0xD0006C));
    }
}

TEST_F(Lc898123Test, MagicCodeWrittenCheckedAndCleared)
{
    open();
    int r[2] = {};
    task([&] {
        WriteMagicCode(1);
        r[0] = WriteMagicCode(0);
        WriteMagicCode(-1);
        r[1] = WriteMagicCode(0);
    });
    EXPECT_EQ(1, r[0]);
    EXPECT_EQ(-1, r[1]);
    for (unsigned i = 0; i < 8; i++)
        EXPECT_EQ(0u, chip.nvr[i] & 0xFF);
}

// ---- self-checks -------------------------------------------------------------------------------------------------

TEST_F(Lc898123Test, CheckResultCodesFollowTheFaults)
{
    struct Case {
        const char *name;
        std::function<void(sim_lc898123 &)> fault;
        uint8_t ack;
    };
    const Case cases[] = {
        {"healthy", [](sim_lc898123 &) {}, 2},
        {"x gyro frozen", [](sim_lc898123 &c) { c.gyro[0] = sim_lc898123::GYRO_FROZEN; }, 0x08},
        {"y gyro unstable", [](sim_lc898123 &c) { c.gyro[1] = sim_lc898123::GYRO_UNSTABLE; }, 0x10},
        {"y actuator stuck", [](sim_lc898123 &c) { c.actuator_stuck[1] = true; }, 0x80},
        {"both actuators stuck", [](sim_lc898123 &c) { c.actuator_stuck[0] = c.actuator_stuck[1] = true; }, 0xC0},
        {"measurement never ends", [](sim_lc898123 &c) { c.measure_busy_reads = -1; }, 0xC0 | 0x08 | 0x20},
        // Values that fail to read are not judged as the last ones read.
        {"result word unreadable", [](sim_lc898123 &c) { c.fail_read = [](uint16_t a) { return a == 0x0488; }; },
         0xC0},
        {"gyro sums unreadable",
         [](sim_lc898123 &c) { c.fail_read = [](uint16_t a) { return a >= 0x0490 && a <= 0x04BC; }; }, 0x28},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chip.gyro[0] = chip.gyro[1] = sim_lc898123::GYRO_NORMAL;
        chip.actuator_stuck[0] = chip.actuator_stuck[1] = false;
        chip.measure_busy_reads = 2;
        chip.fail_read = nullptr;
        c.fault(chip);
        uint8_t ack = 0xEE;
        task([&] { EXPECT_EQ(0, ois_get_check_result(ois, &ack)); }, 120000);
        EXPECT_EQ(c.ack, ack);
    }
}

TEST_F(Lc898123Test, GyroSelfTestInAgingModeSetsItsBitWhenTheGyroIsFrozen)
{
    open();
    uint8_t ack = 0;
    task([&] {
        EXPECT_EQ(0, ois_aging_gyro_enable(ois, 1));
        EXPECT_EQ(0, ois_get_check_result(ois, &ack));
    }, 60000);
    EXPECT_EQ(0, ack);
    EXPECT_EQ(0u, monitor() & LC898123_ERR_GYRO_AGING);
    EXPECT_EQ(1u, chip.ram(0x0124) & 1);
    chip.gyro[0] = sim_lc898123::GYRO_FROZEN;
    task([&] { EXPECT_EQ(0, ois_get_check_result(ois, &ack)); }, 60000);
    EXPECT_EQ(0x08, ack);
    EXPECT_EQ(LC898123_ERR_GYRO_AGING, monitor() & LC898123_ERR_GYRO_AGING);
}

// The gyro self-test saves the gyro interface word and gyro register 0x1B
// and restores them at the end. A save whose read failed has nothing to
// restore: that word or register is left as it was (not replaced by the 0
// the read leaves), and the test, not set up as it needs, fails both axes.
TEST_F(Lc898123Test, GyroSelfTestRestoresOnlyWhatItCouldSave)
{
    open();
    struct Case {
        const char *what;
        uint16_t failing;
        uint32_t control_after;
    } cases[] = {
        {"interface word unreadable", 0x0124, 0x106},
        {"gyro register 0x1B unreadable", 0xF01D, 0x107},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip.set_ram(0x0124, 0x106);
        chip.set_gyro_reg(0x1B, 0x18);
        bool failed = false;
        chip.fail_read = [&](uint16_t a) { return a == c.failing && !failed && (failed = true); };
        uint8_t r = 0;
        task([&] { r = RunGea2(); }, 60000);
        chip.fail_read = nullptr;
        ASSERT_TRUE(failed);
        EXPECT_EQ(c.control_after, chip.ram(0x0124));
        EXPECT_EQ(0x18, chip.gyro_reg(0x1B));
        EXPECT_EQ(0x2A, r);
    }
}

TEST_F(Lc898123Test, HallAccuracyWithFourPointsOffSetsTheHallBit)
{
    open();
    // Gyro gain 0.5: radius 0.5613, limit about 0.0304; the first four X
    // points after the start point are 0.05 off.
    int off = 0;
    chip.hall_error = [&](unsigned axis, uint32_t) -> int32_t {
        return axis == 0 && off++ >= 1 && off <= 5 ? int32_t(0.05 * 2147483648.0) : 0;
    };
    uint8_t ack = 0;
    uint16_t ng = 0;
    task([&] { EXPECT_EQ(0, ois_get_aging_result(ois, &ack)); }, 60000);
    EXPECT_EQ(1, ack);
    EXPECT_EQ(LC898123_ERR_HALL, monitor() & LC898123_ERR_HALL);
    EXPECT_NE(std::string::npos, console().find("Ois has NG points: X = 4, Y = 0, NG_count = 1"));
    EXPECT_EQ("HallCheck", logged_in("Ois has NG points"));
    EXPECT_EQ("HallCheck", logged_in("NG xPos = "));
    chip.hall_error = nullptr;
    task([&] { ng = Accuracy(); }, 60000);
    EXPECT_EQ(0, ng);
    EXPECT_EQ(0u, chip.ram(0x0274));
}

// A gyro gain that fails to read gives no circle on its axis (radius 0:
// the targets and the halls stay at 0). That axis is not judged good: each
// of its points counts as off.
TEST_F(Lc898123Test, HallAccuracyWithAnUnreadableGyroGainFailsThatAxis)
{
    open();
    struct Case {
        uint16_t gain;
        uint16_t ng;
    } cases[] = {{0x82F4, 61 << 8}, {0x8354, 61}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "gain 0x" << std::hex << c.gain);
        chip.fail_read = [&](uint16_t a) { return a == c.gain; };
        uint16_t ng = 0xEEEE;
        task([&] { ng = Accuracy(); }, 60000);
        chip.fail_read = nullptr;
        EXPECT_EQ(c.ng, ng);
    }
}

TEST_F(Lc898123Test, PrimitivesWriteTheirWords)
{
    open();
    uint32_t out1[4] = {}, out2[4] = {};
    int mes = 9, empty = 9;
    task([&] {
        SetTransDataAdr(0x00D4, 0x9123);
        mes = MesRam(0x0100, 0x0104, 4, out1, out2);
        out1[3] = out2[3] = 0xDEAD;
        // No samples: the measurement runs, its averages are 0.
        empty = MesRam(0x0100, 0x0104, 0, out1, out2);
    });
    EXPECT_EQ(0x00900123u, chip.ram(0x00D4));
    EXPECT_EQ(0, mes);
    EXPECT_EQ(0, empty);
    EXPECT_EQ(0u, out1[3]);
    EXPECT_EQ(0u, out2[3]);
}

// With one output missing the measurement still runs and fills the other;
// only the store into the missing one is left out.
TEST_F(Lc898123Test, MesRamWithOneOutputMissingStillMeasuresAndFillsTheOther)
{
    open();
    chip.set_ram(0x0100, 5);
    chip.set_ram(0x0104, 7);
    for (bool first_missing : {false, true}) {
        SCOPED_TRACE(first_missing ? "out 1 NULL" : "out 2 NULL");
        uint32_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        unsigned before = chip.measurements;
        int r = 9;
        task([&] {
            r = first_missing ? MesRam(0x0100, 0x0104, 4, nullptr, out) : MesRam(0x0100, 0x0104, 4, out, nullptr);
        });
        EXPECT_EQ(0, r);
        EXPECT_EQ(before + 1, chip.measurements);
        uint32_t level = first_missing ? 7u : 5u;
        EXPECT_EQ(level, out[0]);   // maximum
        EXPECT_EQ(level, out[1]);   // minimum
        EXPECT_EQ(level, out[3]);   // average
    }
}

// ---- command words and gyro window --------------------------------------------------------------------------

TEST_F(Lc898123Test, CommandWordsAndGyroWindow)
{
    open();
    uint8_t who = 0, id[8] = {};
    task([&] {
        RtnCen(4);
        EXPECT_EQ(0u, chip.ram(0xF010));
        chip.set_ram(0x03FC, 7);
        RtnCen(3);
        EXPECT_EQ(7u, chip.ram(0x03FC));
        RtnCen(0);
        EXPECT_EQ(3u, chip.ram(0xF010));
        SetRecPreview(2);
        EXPECT_EQ(4u, chip.ram(0xF013));
        SetRecPreview(4);
        EXPECT_EQ(4u, chip.ram(0xF013));
        SetStillPreview(3);
        EXPECT_EQ(7u, chip.ram(0xF013));
        SetSinWavePara(20, 0);
        EXPECT_EQ(0x001A305Au, chip.ram(0x00C4));
        EXPECT_EQ(0x0274u, chip.ram(0x00D4));
        SetSinWavePara(0, 0xFF);
        EXPECT_EQ(0u, chip.ram(0x00BC));
        EXPECT_EQ(0u, chip.ram(0x0274));
        EXPECT_EQ(0x68, GetGyroWhoAmI(&who));
        GetGyroID(id);
        chip.set_gyro_reg(0x6B, 0x01);
        GyroSleep(1);
        EXPECT_EQ(0x41, chip.gyro_reg(0x6B));
        GyroSleep(2);
        EXPECT_EQ(0x41, chip.gyro_reg(0x6B));
        GyroSleep(0);
        EXPECT_EQ(0x01, chip.gyro_reg(0x6B));
        EXPECT_EQ(0x30, DrvPwmSw(3));
        OscStb();
        EXPECT_EQ(2u, chip.io(0xD00074));
    });
    EXPECT_EQ(0x68, who);
    EXPECT_EQ(0, memcmp(chip.gyro_id, id, 8));
}

// A read of register 0x6B that does not arrive gives no value to write back:
// the register keeps its bits (0x00 or 0x40 would clear the gyro's power and
// clock bits), whatever the request.
TEST_F(Lc898123Test, GyroSleepWritesNothingWhenRegister6BFailsToRead)
{
    open();
    const struct {
        uint8_t on, before;
    } cases[] = {{1, 0x01}, {0, 0x41}, {2, 0x41}};
    for (auto c : cases) {
        SCOPED_TRACE(int(c.on));
        chip.set_gyro_reg(0x6B, c.before);
        bool failed_once = false;
        chip.fail_read = [&](uint16_t a) {
            if (a != 0xF01D || failed_once)
                return false;
            failed_once = true;
            return true;
        };
        sim_i2c_transcript_clear(0);
        task([&] { GyroSleep(c.on); });
        chip.fail_read = nullptr;
        EXPECT_EQ(c.before & ~0x40, chip.gyro_reg(0x6B) & ~0x40)
            << "0x6B now 0x" << std::hex << int(chip.gyro_reg(0x6B)) << " (was 0x" << int(c.before) << ")";
        EXPECT_EQ(c.before, chip.gyro_reg(0x6B));
        EXPECT_TRUE(writes_of(0xF01E).empty());
    }
}

TEST_F(Lc898123Test, AControllerThatStaysBusyEndsTheWaitWithALog)
{
    open();
    chip.status_busy_reads = -1;
    task([&] { OisDis(); });
    EXPECT_TRUE([&] { bool f = false; task([&] { f = lc898123_wait_failed(); }); return f; }());
    EXPECT_NE(std::string::npos, console().find("OisDis: controller still busy"));
    EXPECT_EQ("OisDis", logged_in("OisDis: controller still busy"));
}

// ---- tuning and calibration sector ---------------------------------------------------------------------------

TEST_F(Lc898123Test, MarginWordOfAPeakToPeakMeasurement)
{
    // Hall swing +-0x7000 around 0.
    open();
    chip.hall_centre[0] = 0;
    uint32_t margins = 0;
    task([&] {
        DacControl(0, 4, 0x70000000);
        margins = TnePtp(0, 0);
    });
    EXPECT_EQ(0x0FFF1001u, margins);
    EXPECT_EQ(0x7000, StAdjPar.x_max1);
    EXPECT_EQ(0x9000, StAdjPar.x_min1);
}

TEST_F(Lc898123Test, TuningCentresBothAxesAndTheSectorKeepsTheResult)
{
    open();
    chip.set_ram(0x04FC, 0xAB00F100u);
    uint32_t status = 0;
    int written = 9;
    task([&] {
        IniCmd();
        status = TneRun();
        written = WrHallCalData();
    }, 120000);
    EXPECT_EQ(2u, status);
    EXPECT_EQ(0, written);
    int16_t cx = int16_t(StAdjPar.x_servo_centre), cy = int16_t(StAdjPar.y_servo_centre);
    EXPECT_NEAR(-1, cx, 2);
    EXPECT_NEAR(-1, cy, 2);
    EXPECT_EQ(0x30000000u, StAdjPar.x_loop_gain);
    EXPECT_EQ(3u, chip.ram(0xF010));
    // Bits 8-14 and 24-31 of the status word kept, the tuning status added.
    EXPECT_EQ(0xAB007100u | 2u, chip.ram(0x04FC));
    // Sector: NVR lane 1, words 0-83 little-endian.
    auto sector_word = [&](unsigned off) {
        uint32_t v = 0;
        for (unsigned i = 0; i < 4; i++)
            v |= ((chip.nvr[off + i] >> 8) & 0xFF) << (8 * i);
        return v;
    };
    EXPECT_EQ(chip.ram(0x04FC), sector_word(0));
    EXPECT_EQ(uint32_t(StAdjPar.x_servo_centre) << 16, sector_word(60));
    EXPECT_EQ(StAdjPar.y_loop_gain, sector_word(56));
    IniCmd();
    task([&] { RdHallCalData(); });
    EXPECT_EQ(uint16_t(cx), StAdjPar.x_servo_centre);
}

// A measurement that never ends leaves nothing to judge: the tuning steps
// fail their axes and write no gyro offset or loop gain from it.
TEST_F(Lc898123Test, TuningStepsFailAndStoreNothingWhenTheMeasurementNeverEnds)
{
    open();
    struct Case {
        const char *name;
        std::function<uint8_t()> run;
        uint8_t result;
    };
    const Case cases[] = {
        {"TneGvc()", [] { return TneGvc(); }, 0xC2},
        {"LopGan(0)", [] { return LopGan(0); }, 0x12},
        {"LopGan(1)", [] { return LopGan(1); }, 0x22},
    };
    chip.set_ram(0x010C, 0x12340000u);
    chip.set_ram(0x0110, 0x56780000u);
    StAdjPar.x_loop_gain = StAdjPar.y_loop_gain = 0x11111111u;
    chip.measure_busy_reads = -1;   // 0x047C never reads 0
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t r = 0;
        task([&] { r = c.run(); }, 120000);
        EXPECT_NE(2, r) << "reported done without failure";
        EXPECT_EQ(c.result, r);
    }
    EXPECT_NE(std::string::npos, console().find("MeasureWait: controller still busy"));
    chip.measure_busy_reads = 2;
    EXPECT_EQ(0x12340000u, chip.ram(0x010C));
    EXPECT_EQ(0x56780000u, chip.ram(0x0110));
    EXPECT_EQ(0x30000000u, chip.ram(0x8198));
    EXPECT_EQ(0x30000000u, chip.ram(0x8234));
    EXPECT_EQ(0x11111111u, StAdjPar.x_loop_gain);
    EXPECT_EQ(0x11111111u, StAdjPar.y_loop_gain);
    // The next measurement that ends is judged again.
    uint8_t r = 0;
    task([&] { r = LopGan(0); }, 60000);
    EXPECT_EQ(2, r);
}

// A measurement sum that fails to read would be judged and stored as 0 (a
// gyro offset of 0 that passes, a loop gain of 0 or beyond its top): the
// step fails that axis and stores nothing from it, as when the measurement
// never ends.
TEST_F(Lc898123Test, TuningStepsFailAndStoreNothingFromASumThatFailedToRead)
{
    open();
    struct Case {
        const char *name;
        uint8_t (*run)();
        uint16_t failing;   // a word of the sum
        uint16_t word;      // the controller word the step writes
        uint32_t kept;      // what that word keeps
        uint8_t result;
    };
    const Case cases[] = {
        {"TneGvc, X sum high", [] { return TneGvc(); }, 0x0494, 0x010C, 0x12340000u, 0x42},
        {"TneGvc, Y sum low", [] { return TneGvc(); }, 0x04B8, 0x0110, 0x56780000u, 0x82},
        {"LopGan(0), S1", [] { return LopGan(0); }, 0x0498, 0x8198, 0x30000000u, 0x12},
        {"LopGan(1), S2", [] { return LopGan(1); }, 0x04C4, 0x8234, 0x30000000u, 0x22},
    };
    // Gyro offsets that a failed read would hide (upper half 0x0200).
    chip.gyro[0] = chip.gyro[1] = sim_lc898123::GYRO_FROZEN;
    chip.gyro_offset[0] = chip.gyro_offset[1] = 0x02000000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chip.set_ram(0x010C, 0x12340000u);
        chip.set_ram(0x0110, 0x56780000u);
        StAdjPar = {};
        StAdjPar.x_gyro_offset = StAdjPar.y_gyro_offset = 0x1111;
        StAdjPar.x_loop_gain = StAdjPar.y_loop_gain = 0x11111111u;
        chip.fail_read = [&](uint16_t a) { return a == c.failing; };
        uint8_t r = 0;
        task([&] { r = c.run(); }, 60000);
        chip.fail_read = nullptr;
        EXPECT_EQ(c.result, r);
        EXPECT_EQ(c.kept, chip.ram(c.word));
        bool x = c.word == 0x010C || c.word == 0x8198;
        if (c.word == 0x010C || c.word == 0x0110)
            EXPECT_EQ(0x1111, x ? StAdjPar.x_gyro_offset : StAdjPar.y_gyro_offset);
        else
            EXPECT_EQ(0x11111111u, x ? StAdjPar.x_loop_gain : StAdjPar.y_loop_gain);
    }
}

// The same for the whole run: its status (stored by WrHallCalData) is not 2
// when no measurement ended, or when the DAC never took a value.
TEST_F(Lc898123Test, ATuningRunWhoseWaitGaveUpDoesNotReportDone)
{
    open();
    struct Case {
        const char *name;
        int *busy;
    };
    const Case cases[] = {{"measurement never ends", &chip.measure_busy_reads},
                          {"DAC never ready", &chip.dac_busy_reads}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int was = *c.busy;
        *c.busy = -1;
        uint32_t status = 0;
        task([&] { IniCmd(); status = TneRun(); }, 280000);
        *c.busy = was;
        EXPECT_NE(2u, status) << "reported done without failure";
        EXPECT_EQ(status, StAdjPar.status);
    }
}

TEST_F(Lc898123Test, TuningRefusesCoefficientsOutOfRangeWithoutTouchingTheServos)
{
    open();
    chip.set_ram(0x84C4, 0x80000000u);
    chip.set_ram(0xF010, 3);
    uint32_t status = 0;
    sim_i2c_transcript_clear(0);
    task([&] { status = TneRun(); });
    EXPECT_EQ(6u, status);
    EXPECT_TRUE(writes_of(0xF010).empty());
}

TEST_F(Lc898123Test, BiasAndOffsetStepsAtTheirEdges)
{
    open();
    uint32_t bias = 0, offset = 0;
    task([&] {
        RamWrite32A(0x0520, 0x40000000);
        // Amplitude exactly 0xCCCC: halves sum to 0xFFFF - 0xCCCC.
        TneBia(0xFFFFu - 0xCCCCu, 0);
        RamRead32A(0x0520, &bias);
        RamWrite32A(0x0524, 0x11000000);
        TneOff(0x00000400, 0);
        RamRead32A(0x0524, &offset);
        // A swing of 1 (halves summing to 0xFFFF): the bias goes to its top,
        // as for any swing too small to reach the aim in one step.
        RamWrite32A(0x0528, 0x40000000);
        TneBia(0x0000FFFF, 1);
    });
    EXPECT_EQ(0x40000000u, bias);
    EXPECT_EQ(0x10000000u, offset);
    EXPECT_EQ(0xBF000000u, chip.ram(0x0528));
}

TEST_F(Lc898123Test, LoopGainOfEqualSignalsPassesAndNoSignalIsBeyondTheTop)
{
    open();
    uint8_t r[2] = {};
    task([&] { r[0] = LopGan(0); });
    EXPECT_EQ(2, r[0]);
    EXPECT_EQ(0x30000000u, chip.ram(0x8198));
    chip.loop_ratio[1] = 3.0;
    task([&] { r[1] = LopGan(1); });
    EXPECT_EQ(0x22, r[1]);
    EXPECT_EQ(0x7FFFFFFFu, chip.ram(0x8234));
    // No injected signal measured: the gain is beyond its top, stored and
    // written as 0x7FFFFFFF, and the axis fails.
    chip.injection_lost[0] = true;
    task([&] { r[0] = LopGan(0); });
    EXPECT_EQ(0x12, r[0]);
    EXPECT_EQ(0x7FFFFFFFu, chip.ram(0x8198));
    EXPECT_EQ(0x7FFFFFFFu, StAdjPar.x_loop_gain);
}

TEST_F(Lc898123Test, GyroOffsetOutOfRange)
{
    open();
    // Average upper half 0x0700 on X (noise cancels, drift stepped by the model).
    chip.gyro[0] = sim_lc898123::GYRO_FROZEN;
    chip.gyro_offset[0] = 0x07000000;
    uint8_t r = 0;
    task([&] { r = TneGvc(); });
    EXPECT_EQ(0x42, r);
    EXPECT_EQ(0xF900, StAdjPar.x_gyro_offset);
}

TEST_F(Lc898123Test, CalibrationSectorRangesAndParameterWrites)
{
    open();
    uint8_t data[0x20] = {1, 2, 3, 4};
    uint8_t back[4] = {};
    int r[6] = {};
    task([&] {
        r[0] = CalSectorWrite(0x17F, data, 1);
        r[1] = CalSectorWrite(0x1F0, data, 0x20);
        r[2] = CalSectorWrite(0x180, data, 4);
        r[3] = CalSectorRead(0x180, back, 4);
        r[4] = FlashNVR_WriteData_Para(0xF0, data, 0x10);
        r[5] = CalSectorRead(0xFF, back, 1);
    }, 60000);
    EXPECT_EQ(1, r[0]);
    EXPECT_EQ(2, r[1]);
    EXPECT_EQ(0, r[2]);
    EXPECT_EQ(0, r[3]);
    EXPECT_EQ(0, memcmp(data, back, 4));
    EXPECT_EQ(-1, r[4]);
    EXPECT_EQ(1, r[5]);
    EXPECT_EQ(0x0100u, chip.nvr[0x80] & 0xFF00);

    // Ranges whose end wraps past 32 bits are out of the sector too (both
    // calls are reachable by name from the debug shell).
    struct Case { uint32_t address, count; };
    const Case wraps[] = {{0x1FF, 0xFFFFFE02u}, {0x180, 0xFFFFFFFFu}, {0xFFFFFFF0u, 0x20}, {0x201, 0}};
    std::vector<uint8_t> big(0x40, 0xEE);
    for (const Case &c : wraps) {
        int w = 9, rd = 9;
        task([&] {
            w = CalSectorWrite(c.address, data, c.count);
            rd = CalSectorRead(c.address, big.data(), c.count);
        }, 60000);
        EXPECT_EQ(2, w) << std::hex << c.address << " " << c.count;
        EXPECT_EQ(2, rd) << std::hex << c.address << " " << c.count;
    }
    EXPECT_EQ(std::vector<uint8_t>(0x40, 0xEE), big);
}

// A sector byte that fails to read is not reported as read: the read
// answers -1 (the bytes that arrived are in the buffer).
TEST_F(Lc898123Test, CalSectorReadReportsAByteThatFailedToRead)
{
    open();
    const uint8_t stored[4] = {0x11, 0x22, 0x33, 0x44};
    for (unsigned i = 0; i < 4; i++)
        chip.nvr[0x80 + i] = (chip.nvr[0x80 + i] & ~0xFF00u) | uint32_t(stored[i]) << 8;
    // Data word reads: the open's 0xD0006C, then bytes 0x180, 0x181, ...
    unsigned reads = 0;
    chip.fail_read = [&](uint16_t a) { return a == 0xD000 && ++reads == 3; };
    uint8_t buf[4] = {};
    int r = 9;
    task([&] { r = CalSectorRead(0x180, buf, 4); }, 60000);
    chip.fail_read = nullptr;
    EXPECT_EQ(-1, r);
    EXPECT_EQ(0x11, buf[0]);
    EXPECT_EQ(0x44, buf[3]);
    EXPECT_EQ("CalSectorRead", logged_in("CalSectorRead: calibration sector read failed"));
}

// A count of 0 touches no byte of the buffer, so a NULL one is taken: the
// read reads nothing, the write rewrites the sector as it was. With a
// count, a NULL buffer is out of range.
TEST_F(Lc898123Test, CalibrationSectorAccessOfNoBytesTakesANullBuffer)
{
    open();
    for (unsigned i = 0; i < 256; i++)
        chip.nvr[i] = (chip.nvr[i] & ~0xFF00u) | ((0x5Au ^ i) & 0xFF) << 8;
    const std::vector<uint32_t> nvr = chip.nvr;
    struct Case {
        const char *name;
        std::function<int()> run;
        int want;
    };
    const Case cases[] = {
        {"CalSectorWrite(0x180, NULL, 0)", [] { return CalSectorWrite(0x180, nullptr, 0); }, 0},
        {"CalSectorWrite(0x200, NULL, 0)", [] { return CalSectorWrite(0x200, nullptr, 0); }, 0},
        {"CalSectorRead(0x180, NULL, 0)", [] { return CalSectorRead(0x180, nullptr, 0); }, 0},
        {"CalSectorRead(0x200, NULL, 0)", [] { return CalSectorRead(0x200, nullptr, 0); }, 0},
        {"CalSectorWrite(0x180, NULL, 1)", [] { return CalSectorWrite(0x180, nullptr, 1); }, 2},
        {"CalSectorRead(0x180, NULL, 1)", [] { return CalSectorRead(0x180, nullptr, 1); }, 2},
    };
    for (const Case &c : cases) {
        int r = 9;
        task([&] { r = c.run(); }, 60000);
        EXPECT_EQ(c.want, r) << c.name;
        EXPECT_EQ(nvr, chip.nvr) << c.name;
    }
}

TEST_F(Lc898123Test, GyroGainsIntoTheSector)
{
    open();
    chip.set_ram(0x04FC, 0xFFFFFFFFu);
    int r = 9;
    task([&] { r = WrGyroGainData_NV(0x11223344, 0x55667788); }, 60000);
    EXPECT_EQ(0, r);
    EXPECT_EQ(0xFFFFBFFFu, chip.ram(0x04FC));
    EXPECT_EQ(0x11223344u, chip.ram(0x0550));
    EXPECT_EQ(0x44u, (chip.nvr[84] >> 8) & 0xFF);
    EXPECT_EQ(0x55u, (chip.nvr[91] >> 8) & 0xFF);
}

// A sector byte that does not arrive would be written back over the erased
// sector in the place of its content, and the verify would compare with the
// same buffer: the writing routines refuse the rewrite instead (-1, as a
// failed verify), and the sector keeps every byte.
TEST_F(Lc898123Test, SectorWritesRefuseTheRewriteWhenASectorByteFailedToRead)
{
    open();
    const uint8_t data[4] = {1, 2, 3, 4};
    struct Case {
        const char *name;   // the routine, and its arguments
        std::function<int()> run;
    };
    const Case cases[] = {
        {"CalSectorWrite(0x180, data, 4)", [&] { return CalSectorWrite(0x180, data, 4); }},
        {"FlashNVR_WriteData_Para(0x10, data, 4)", [&] { return FlashNVR_WriteData_Para(0x10, data, 4); }},
        {"WrGyroGainData_NV(0x11223344, 0x55667788)", [] { return WrGyroGainData_NV(0x11223344, 0x55667788); }},
        {"WrHallCalData()", [] { return WrHallCalData(); }},
        {"TneADO() with a new X centre", [] { return TneADO(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sector byte i (NVR word i, lane 1) holds 0x5A ^ i. TneADO: an X
        // pass-2 maximum of 0x0C00 moves the X centre.
        for (unsigned i = 0; i < 256; i++)
            chip.nvr[i] = (chip.nvr[i] & ~0xFF00u) | ((0x5Au ^ i) & 0xFF) << 8;
        stroke_record(0x0C000000);
        const std::vector<uint32_t> nvr = chip.nvr;
        // The first IO data read of the routine is FlashInitialSetting's,
        // then sector byte 0, 1, ...: the 102nd is sector byte 100, which
        // no routine here owns.
        unsigned io_reads = 0;
        chip.fail_read = [&](uint16_t a) { return a == 0xD000 && ++io_reads == 102; };
        sim_uart_clear_output();
        int r = 9;
        task([&] { r = c.run(); }, 120000);
        chip.fail_read = nullptr;
        const std::string routine(c.name, std::strchr(c.name, '('));
        EXPECT_EQ(routine, logged_in(routine + ": calibration sector read failed, not rewritten"));
        uint8_t kept = uint8_t(chip.nvr[100] >> 8);
        EXPECT_TRUE(r != 0 || kept == (0x5A ^ 100)) << "result " << r << ", sector byte 100 now 0x" << std::hex
                                                    << unsigned(kept) << " (was 0x" << (0x5A ^ 100) << ")";
        EXPECT_EQ(-1, r);
        EXPECT_EQ(nvr, chip.nvr);
    }
}

// A controller word that does not arrive is not stored as 0 over the bits the
// routine keeps (status word) or as the gain it copies: the routine writes
// nothing and fails (-1).
TEST_F(Lc898123Test, CalibrationWritesRefuseAControllerWordThatFailedToRead)
{
    open();
    struct Case {
        const char *name;
        uint16_t unreadable;   // controller word whose (first) read fails
        uint16_t stored;       // controller word the routine writes from it
        uint32_t keep_mask;    // bits of `stored` that must keep their value
        std::function<int()> run;
    };
    const Case cases[] = {
        {"WrHallCalData", 0x04FC, 0x04FC, 0xFF007F00u, [] { return WrHallCalData(); }},
        {"WrGyroGainData_NV", 0x04FC, 0x04FC, ~0x4000u, [] { return WrGyroGainData_NV(1, 2); }},
        {"WrGyroGainData", 0x82F4, 0x0550, 0xFFFFFFFFu, [] { return WrGyroGainData(); }},
        {"WrGyroGainData", 0x8354, 0x0554, 0xFFFFFFFFu, [] { return WrGyroGainData(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", word 0x" << std::hex << c.unreadable);
        chip.set_ram(0x04FC, 0xAB00F100u);
        chip.set_ram(0x82F4, 0x40000000u);
        chip.set_ram(0x8354, 0x40000000u);
        chip.set_ram(0x0550, 0x40000000u);
        chip.set_ram(0x0554, 0x40000000u);
        uint32_t want = c.stored == 0x04FC ? 0xAB00F100u : 0x40000000u;
        const std::vector<uint32_t> nvr = chip.nvr;
        bool failed_once = false;
        chip.fail_read = [&](uint16_t a) {
            if (a != c.unreadable || failed_once)
                return false;
            failed_once = true;
            return true;
        };
        sim_uart_clear_output();
        int r = 9;
        task([&] { r = c.run(); }, 120000);
        chip.fail_read = nullptr;
        char line[64];
        std::snprintf(line, sizeof line, "%s: word 0x%04X read failed, nothing written", c.name, c.unreadable);
        EXPECT_EQ(c.name, logged_in(line));
        uint32_t now = chip.ram(c.stored);
        EXPECT_TRUE(r != 0 || (now & c.keep_mask) == (want & c.keep_mask))
            << "result " << r << ", word 0x" << std::hex << c.stored << " now 0x" << now << " (was 0x" << want << ")";
        EXPECT_EQ(-1, r);
        EXPECT_EQ(want, now);
        EXPECT_EQ(nvr, chip.nvr);
    }
}

TEST_F(Lc898123Test, StrokeCheckWithUnchangedCentresWritesNothing)
{
    open();
    stroke_record(0x60000000);
    unsigned programs = chip.nvr_programs;
    int r = 9;
    task([&] { r = TneADO(); }, 60000);
    EXPECT_EQ(0, r);
    EXPECT_EQ(programs, chip.nvr_programs);
}

// TneADO re-centres from the stored centres, the pass-2 swing and the gyro
// gains. One of them that does not arrive would be taken as 0: a centre of 0
// stored over the real one, or a travel of 0 that passes a margin too small
// for the real travel (whose answer is 1). Nothing is written and the
// routine fails (-1).
TEST_F(Lc898123Test, StrokeCheckRefusesAWordThatFailedToRead)
{
    open();
    struct Case {
        uint16_t unreadable;
        uint32_t x_centre, x_max2, x_min2, y_max2;
    } cases[] = {
        // Travel 0x800 beyond an X upper margin of 0x700.
        {0x0550, 0, 0x07000000u, 0xA0000000u, 0x60000000u},
        {0x8374, 0, 0x07000000u, 0xA0000000u, 0x60000000u},
        {0x0508, 0, 0x07000000u, 0xA0000000u, 0x60000000u},
        // X centre 0x0100 that the real swing keeps; the Y centre moves.
        {0x0538, 0x01000000u, 0x61000000u, 0xA1000000u, 0x0C000000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.unreadable);
        stroke_record(c.x_max2);
        chip.set_ram(0x0538, c.x_centre);
        chip.set_ram(0x050C, c.x_min2);
        chip.set_ram(0x0518, c.y_max2);
        const std::vector<uint32_t> nvr = chip.nvr;
        bool failed = false;
        chip.fail_read = [&](uint16_t a) { return a == c.unreadable && !failed && (failed = true); };
        sim_uart_clear_output();
        int r = 9;
        task([&] { r = TneADO(); }, 120000);
        chip.fail_read = nullptr;
        ASSERT_TRUE(failed);
        EXPECT_EQ(-1, r);
        EXPECT_EQ(c.x_centre, chip.ram(0x0538));
        EXPECT_EQ(0u, chip.ram(0x053C));
        EXPECT_EQ(nvr, chip.nvr);
        char line[64];
        std::snprintf(line, sizeof line, "TneADO: word 0x%04X read failed, nothing written", c.unreadable);
        EXPECT_EQ("TneADO", logged_in(line));
    }
}

TEST_F(Lc898123Test, ShellOnlyRoutinesAreFoundByName)
{
    const struct {
        const char *name;
        uintptr_t addr;
    } routines[] = {{"FlashWriteMd5", uintptr_t(&FlashWriteMd5)}, {"FlashCheckMd5", uintptr_t(&FlashCheckMd5)},
                    {"TneRun", uintptr_t(&TneRun)},               {"WrHallCalData", uintptr_t(&WrHallCalData)},
                    {"GetGyroID", uintptr_t(&GetGyroID)},         {"MesRam", uintptr_t(&MesRam)}};
    for (auto r : routines) {
        uint32_t addr = 0;
        EXPECT_EQ(0u, KRX_SymFindAddrByName(r.name, &addr)) << r.name;
        EXPECT_EQ(uint32_t(r.addr), addr) << r.name;
    }
}

// ---- failed reads and whole words -------------------------------------------------------------------------

// The shell calls a routine with 32-bit words: each takes the whole word,
// so a value above 0xFF gets what the routine gives such a value (no axis,
// no mode, a switch left alone), not what its low byte would.
TEST_F(Lc898123Test, ShellRoutinesTakeTheWholeWordTheyAreGiven)
{
    open();
    struct Case {
        const char *name;
        uint32_t a, b, c;
        std::function<void()> before;
        std::function<void(uint32_t)> check;
    };
    auto nothing = [] {};
    const Case cases[] = {
        {"RtnCen", 0x100, 0, 0, [&] { chip.set_ram(0xF010, 3); },
         [&](uint32_t) { EXPECT_EQ(0u, chip.ram(0xF010)); }},
        {"SetPanTiltMode", 0x100, 0, 0, [&] { chip.set_ram(0xF011, 7); },
         [&](uint32_t) { EXPECT_EQ(7u, chip.ram(0xF011)); }},
        {"SetRecPreview", 0x100, 0, 0, [&] { chip.set_ram(0xF013, 9); },
         [&](uint32_t) { EXPECT_EQ(9u, chip.ram(0xF013)); }},
        {"SetStillPreview", 0x101, 0, 0, [&] { chip.set_ram(0xF013, 9); },
         [&](uint32_t) { EXPECT_EQ(9u, chip.ram(0xF013)); }},
        {"SetSinWavePara", 0x101, 0, 0, nothing, [&](uint32_t) { EXPECT_EQ(0x001A305Au, chip.ram(0x00C4)); }},
        {"GyroSleep", 0x100, 0, 0, [&] { chip.set_gyro_reg(0x6B, 0x41); },
         [&](uint32_t) { EXPECT_EQ(0x41, chip.gyro_reg(0x6B)); }},
        {"MesFil", 0x100, 0, 0, nothing, [&](uint32_t) { EXPECT_EQ(0u, chip.ram(0x80AC)); }},
        {"TstActMov", 0x100, 0, 0, nothing,
         [&](uint32_t) { EXPECT_TRUE(writes_of(0x00D4).empty()) << "no sine destination"; }},
        {"TnePtp", 0x100, 0, 0, nothing,
         [&](uint32_t) { EXPECT_TRUE(writes_of(0x00D4).empty()) << "no sine destination"; }},
        {"LopGan", 0x100, 0, 0, nothing, [](uint32_t r) { EXPECT_EQ(0u, r & 0xFF); }},
        {"TneOff", 0x70005000u, 0x100, 0, [&] { chip.set_ram(0x0524, 0x80000000u); },
         [&](uint32_t) { EXPECT_EQ(0x80000000u, chip.ram(0x0524)); }},
        {"TneBia", 0x60006000u, 0x100, 0, [&] { chip.set_ram(0x0520, 0x40000000u); },
         [&](uint32_t) { EXPECT_EQ(0x40000000u, chip.ram(0x0520)); }},
        {"DacControl", 0x100, 4, 0x12340000u, nothing,
         [&](uint32_t) { EXPECT_NE(0x12340000u, chip.dac(4)) << "a read, not a write"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        sim_i2c_transcript_clear(0);
        uint32_t r = 0;
        task([&] { r = shell_call(c.name, c.a, c.b, c.c); }, 60000);
        c.check(r);
    }
}

// A status that fails to read decides nothing and is not handed out: the
// firmware status and the vibration status answer the read's error and
// leave the caller's word (and the chosen image) as they were.
TEST_F(Lc898123Test, StatusWordsThatFailToReadAreAnsweredAsFailures)
{
    open();
    struct Case {
        const char *name;
        uint16_t failing;
        int (*run)(ois_dev_t *, uint32_t *);
    };
    const Case cases[] = {
        {"firmware status, version", 0x8000, [](ois_dev_t *o, uint32_t *s) { return ois_get_fw_status(o, s); }},
        {"firmware status, variant", 0xD000, [](ois_dev_t *o, uint32_t *s) { return ois_get_fw_status(o, s); }},
        {"vibration status", 0xF120, [](ois_dev_t *o, uint32_t *s) { return ois_get_vibrate_status(o, s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t status = 0x55;
        int r = 0;
        chip.fail_read = [&](uint16_t a) { return a == c.failing; };
        task([&] { r = c.run(ois, &status); });
        chip.fail_read = nullptr;
        EXPECT_NE(0, r);
        EXPECT_EQ(0x55u, status);
        EXPECT_EQ(nullptr, ois->fw_entry);
    }
}

// A measurement word that fails to read is not handed out by MesRam: that
// word of the output keeps what it held, the others are filled, and the
// result is the read's error.
TEST_F(Lc898123Test, MesRamHandsOutNoWordThatFailedToRead)
{
    open();
    chip.set_ram(0x0100, 5);
    chip.set_ram(0x0104, 7);
    uint32_t out1[4] = {0xEE, 0xEE, 0xEE, 0xEE}, out2[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int r = 0;
    chip.fail_read = [](uint16_t a) { return a == 0x0480; };
    task([&] { r = MesRam(0x0100, 0x0104, 4, out1, out2); });
    chip.fail_read = nullptr;
    EXPECT_NE(0, r);
    EXPECT_EQ(0xEEu, out1[0]);   // maximum, unread
    EXPECT_EQ(5u, out1[1]);      // minimum
    EXPECT_EQ(5u, out1[3]);      // average
    EXPECT_EQ(7u, out2[0]);
}

// The tuning takes nothing from a controller word that failed to read: no
// step is written from it (bias, offset, servo centre), no field of the
// adjustment record is replaced by it, a centring whose margins did not
// arrive fails, and a run with such a word does not report done.
TEST_F(Lc898123Test, TuningTakesNothingFromAWordThatFailedToRead)
{
    open();
    struct Case {
        const char *name;
        std::function<bool(uint16_t)> fail;
        std::function<void()> setup;
        std::function<uint32_t()> run;
        std::function<void(uint32_t)> check;
    };
    bool hvc_done = false;
    uint32_t dac_before = 0;
    const Case cases[] = {
        {"TnePtp, maximum", [](uint16_t a) { return a == 0x0480; },
         [] {
             StAdjPar.x_max2 = 0x1111;
             StAdjPar.x_centre = 0x2222;
         },
         [] { return TnePtp(0, 1); },
         [](uint32_t) {
             EXPECT_EQ(0x1111, StAdjPar.x_max2);
             EXPECT_EQ(0x2222, StAdjPar.x_centre);
         }},
        {"TneBia, bias", [](uint16_t a) { return a == 0x0520; }, [&] { chip.set_ram(0x0520, 0x55550000u); },
         [] { return TneBia(0x10001000u, 0); },
         [&](uint32_t) {
             EXPECT_EQ(0x55550000u, chip.ram(0x0520));
             EXPECT_EQ(dac_before, chip.dac(4));
         }},
        {"TneOff, offset", [](uint16_t a) { return a == 0x0524; }, [&] { chip.set_ram(0x0524, 0x66660000u); },
         [] { return TneOff(0x10001000u, 0); }, [&](uint32_t) { EXPECT_EQ(0x66660000u, chip.ram(0x0524)); }},
        {"TneCen after margins that did not arrive", [](uint16_t a) { return a == 0x0484; },
         [&] {
             chip.set_ram(0x0524, 0x80000000u);
             chip.set_ram(0x0520, 0x40000000u);
         },
         [] { return uint32_t(TneCen(0, TnePtp(0, 0))); },
         [&](uint32_t r) {
             EXPECT_EQ(6u, r);
             EXPECT_EQ(0x80000000u, chip.ram(0x0524));
             EXPECT_EQ(0x40000000u, chip.ram(0x0520));
             EXPECT_EQ(0xFFFF, StAdjPar.x_bias);
         }},
        {"TneCen, bias", [](uint16_t a) { return a == 0x0520; }, [&] { chip.set_ram(0x0520, 0x40000000u); },
         [] { return uint32_t(TneCen(0, TnePtp(0, 0))); },
         [&](uint32_t) {
             EXPECT_EQ(0x40000000u, chip.ram(0x0520));
             EXPECT_EQ(dac_before, chip.dac(4));
         }},
        {"TneHvc, X sum", [](uint16_t a) { return a == 0x0494; },
         [] {
             StAdjPar.x_centre = 0x1234;
             StAdjPar.x_average = 0x1234;
         },
         [] { return uint32_t(TneHvc()); },
         [](uint32_t) {
             EXPECT_EQ(0x1234, StAdjPar.x_centre);
             EXPECT_EQ(0x1234, StAdjPar.x_average);
         }},
        {"TneFin, X centre", [](uint16_t a) { return a == 0x0270; },
         [&] {
             chip.set_ram(0x0270, 0x01230000u);
             StAdjPar.x_servo_centre = 0x0777;
         },
         [] {
             TneFin();
             return 0u;
         },
         [&](uint32_t) {
             EXPECT_TRUE(writes_of(0x0270).empty());
             EXPECT_EQ(0x0777, StAdjPar.x_servo_centre);
         }},
        {"TneFin, X error sum", [](uint16_t a) { return a == 0x0494; },
         [&] { chip.set_ram(0x0270, 0x01230000u); },
         [] {
             TneFin();
             return 0u;
         },
         [&](uint32_t) { EXPECT_TRUE(writes_of(0x0270).empty()); }},
        // The offset read back after the centre measurement (the centring's
        // own reads arrive).
        {"TneRun, X offset read back",
         [&](uint16_t a) {
             hvc_done = hvc_done || a == 0x04B8;
             return a == 0x0524 && hvc_done;
         },
         [&] {
             hvc_done = false;
             IniCmd();
             StAdjPar.x_offset = 0x1357;
         },
         [] { return TneRun(); },
         [](uint32_t r) {
             EXPECT_EQ(0x1357, StAdjPar.x_offset);
             EXPECT_NE(2u, r) << "reported done";
         }},
        {"RdHallCalData, X maximum of pass 2", [](uint16_t a) { return a == 0x0508; },
         [&] {
             StAdjPar.x_max2 = 0x4444;
             chip.set_ram(0x050C, 0xA0000000u);
         },
         [] {
             RdHallCalData();
             return 0u;
         },
         [](uint32_t) {
             EXPECT_EQ(0x4444, StAdjPar.x_max2);
             EXPECT_EQ(0xA000, StAdjPar.x_min2);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        dac_before = chip.dac(4);
        sim_i2c_transcript_clear(0);
        chip.fail_read = c.fail;
        uint32_t r = 0;
        task([&] { r = c.run(); }, 280000);
        chip.fail_read = nullptr;
        c.check(r);
    }
}

}   // namespace
