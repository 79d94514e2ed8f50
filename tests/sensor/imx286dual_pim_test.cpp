// imx286dual_pim driver (second family) against the imx286 model: setting
// set by cut, compiled-in EEPROM image, fixed AF calibration, maker naming
// and the operations this family leaves out or answers without an OIS.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sensor/cis_dev.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx286dual.h"
#include "sensor/imx286dual_pim.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/eeprom.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/imx286.h"

namespace {

// Every actuator name finds a device; aging is recorded.
struct AnyLens {
    // These buffers stand in for opaque driver objects: the functions below hand out their
    // addresses and never read the bytes.
    static uint8_t vcm[2][64];
    static uint32_t inf, mac;
    // The name is ignored, but an index of 2 or more gets null, which keeps the lookup inside the
    // two buffers.
    static vcm_dev_t *query(const char *, uint32_t idx) { return idx < 2 ? reinterpret_cast<vcm_dev_t *>(vcm[idx]) : nullptr; }
    static int get(vcm_dev_t *) { return 0; }
    static int put(vcm_dev_t *) { return 0; }
    // Records the positions as they arrive, so a test can compare what reached the actuator with
    // what the driver handed back to its caller. Both pointers are read without a check.
    static int aging(vcm_dev_t *, uint32_t, uint32_t *i, uint32_t *m)
    {
        inf = *i;
        mac = *m;
        return 0;
    }
    static std::string calls;   // 's'uspend, 'r'esume, 'e'eprom
    static int suspend(vcm_dev_t *)
    {
        calls += 's';
        return 0;
    }
    static int resume(vcm_dev_t *)
    {
        calls += 'r';
        return 0;
    }
    static int eprom(vcm_dev_t *)
    {
        calls += 'e';
        return 0;
    }
};
uint8_t AnyLens::vcm[2][64];
uint32_t AnyLens::inf, AnyLens::mac;
std::string AnyLens::calls;
// The eprom slot is filled although no correction is expected from this family: a call would leave
// an 'e' in the record and break the comparison with "sr".
const cis_lens_ops_t s_any_lens = {
    .vcm_query = AnyLens::query,
    .vcm_set_sensor_name = nullptr,
    .vcm_get = AnyLens::get,
    .vcm_put = AnyLens::put,
    .vcm_set_code = nullptr,
    .vcm_get_real_code = nullptr,
    .vcm_get_temperature = nullptr,
    .aging_vcm_enable = AnyLens::aging,
    .ois_query = nullptr,
    .vcm_suspend = AnyLens::suspend,
    .vcm_resume = AnyLens::resume,
    .vcm_set_eprom = AnyLens::eprom,
};

// A controller found by any name, recording the calibration calls.
struct AnyOis {
    static uint8_t dev[64];
    static std::string calls;
    // The answer of all four calibration callbacks. They record the call and write their outputs
    // before returning it, so a failing answer still leaves a letter in calls. get ignores it.
    static int ret;
    static float gain_x, gain_y;
    // Counts references taken, not references held: the table below has no put, so nothing lowers
    // it, and a test that compares it must zero it first.
    static int gets;
    static ois_dev_t *query(const char *, uint32_t) { return reinterpret_cast<ois_dev_t *>(dev); }
    static int get(ois_dev_t *) { gets++; return 0; }
    // Writes through both pointers unchecked. A null output therefore has to be refused by the
    // driver before it gets here, which the calibration test relies on.
    static int gyro_offset(ois_dev_t *, int32_t *x, int32_t *y)
    {
        calls += 'g';
        *x = -12;
        *y = 34;
        return ret;
    }
    // Marks just the first byte; finding 0x5A there shows that the caller's own buffer was passed
    // down.
    static int hall_calib(ois_dev_t *, void *data)
    {
        calls += 'h';
        static_cast<uint8_t *>(data)[0] = 0x5A;
        return ret;
    }
    static int gyro_gain(ois_dev_t *, float x, float y)
    {
        calls += 'G';
        gain_x = x;
        gain_y = y;
        return ret;
    }
    static int hall_check(ois_dev_t *, uint8_t *ack)
    {
        calls += 'c';
        *ack = 1;
        return ret;
    }
};
uint8_t AnyOis::dev[64];
std::string AnyOis::calls;
int AnyOis::ret;
float AnyOis::gain_x, AnyOis::gain_y;
int AnyOis::gets;
const cis_ois_ops_t s_any_ois = {
    .ois_query = AnyOis::query,
    .ois_set_sensor_name = nullptr,
    .ois_get = AnyOis::get,
    .ois_put = nullptr,
    .ois_set_mode = nullptr,
    .ois_get_check_result = nullptr,
    .ois_get_aging_result = nullptr,
    .ois_set_mmi_enable = nullptr,
    .ois_aging_gyro_enable = nullptr,
    .ois_get_fw_status = nullptr,
    .ois_fw_update = nullptr,
    .ois_get_vibrate_status = nullptr,
    .ois_get_mag_result = nullptr,
    .ois_set_compensate_degree = nullptr,
    .ois_gyro_offset_calib = AnyOis::gyro_offset,
    .ois_hall_calib = AnyOis::hall_calib,
    .ois_set_gyro_gain = AnyOis::gyro_gain,
    .ois_hall_check = AnyOis::hall_check,
};

// Puts one sensor model and one EEPROM on bus 0 and works on a driver object that outlives the
// fixture. What a test changes in that object, such as cam_id or ois, it puts back itself.
class Imx286dualPimTest : public SensorBoot {
protected:
    void SetUp() override
    {
        SensorBoot::SetUp();
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX286_ADDR, &chip));
        ASSERT_TRUE(sim_i2c_attach(0, SIM_IMX286_EEPROM_ADDR, &eeprom));
    }
    void TearDown() override
    {
        // The release has to come before the base class tears down, since it still runs as a task.
        // A test that releases the object itself must clear the flag, or it would be released
        // twice here.
        if (acquired)
            task([&] { cis_dev_put(cis); });
        SensorBoot::TearDown();
    }
    // A failed assertion here leaves this helper but not the calling test. The flag is set last,
    // so a failed open is not released in TearDown.
    void acquire()
    {
        // Starts at a value that fails the check, so a task that never ran the open is not taken
        // for a success.
        int got = -1;
        task([&] { got = cis_dev_get(cis); });
        ASSERT_EQ(0, got);
        acquired = true;
    }

    sim_imx286 chip{1, 0x30};
    sim_i2c_eeprom eeprom{2, 16384};
    cis_dev_t *cis = &imx286dual_pim_cis_dev_a;
    bool acquired = false;
};

TEST_F(Imx286dualPimTest, CutVersionChoosesTheSettingSet)
{
    // init is the log index at which the mode list starts, that is, the number of entries the init
    // list leaves before it. first_list is the entry at index 2, the register value that differs
    // in all three cases.
    struct Case { uint8_t cut; size_t init; const char *first_list; uint32_t bayer; const char *text; };
    const Case cases[] = {
        {0, 23, "W 0x3a7e 0d", 0, "sensor setting version cut0.9\n"},
        {1, 56, "W 0x3a7e 0c", 0, "sensor setting version cut1.0\n"},
        {5, 53, "W 0x3a7e 0f", 3, "sensor setting version cut1.0+\n"},
    };
    for (const Case &c : cases) {
        // The cut is read by the open, so it has to be in place before acquire.
        chip.cut = c.cut;
        acquire();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_fmt, 10u, 3968u, 2976u, 0u); }));
        // The 3968x2976 mode is row 7 for all three cuts, so the index alone does not tell which
        // set is in use; the register log below does.
        EXPECT_EQ(7u, imx286dual_priv(cis)->head.idx);
        // Drops what open and set_fmt logged, so that the indices below count from the first
        // transfer of init.
        chip.log.clear();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
        EXPECT_EQ(c.first_list, chip.log[2]) << int(c.cut);
        // init list, the 3968x2976 list of the set, the image-quality list
        size_t list = c.cut == 0 ? 90 : c.cut == 1 ? 92 : 78;
        // Worked for cut 0: entries 0 to 22 are the init list, the mode list starts at 23 and has
        // 90 entries, and the image-quality list starts at 23 + 90 = 113. For cut 5 that is 53 +
        // 78 = 131.
        EXPECT_EQ("W 0x0112 0a", chip.log[c.init]) << int(c.cut);
        EXPECT_EQ("W 0x3051 00", chip.log[c.init + list]) << int(c.cut);
        EXPECT_EQ(3590u, chip.frame_length());
        // No case expects 9, so an answer that leaves the output untouched fails.
        uint32_t bayer = 9;
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_bayer_pattern, &bayer); }));
        EXPECT_EQ(c.bayer, bayer);
        // The newline is part of the text searched for: without it "cut1.0" would also match the
        // "cut1.0+" line.
        EXPECT_NE(std::string::npos, log_text().find(c.text));
        clear_log();
        task([&] { cis_dev_put(cis); });
        acquired = false;
    }
    // The fourth set's 3968x2976 list alone sets 0x30E6/0x30E7.
    EXPECT_EQ(0x02, chip.reg(0x30E6));
    EXPECT_EQ(0x59, chip.reg(0x30E7));
}

// A cut read that fails at a later open keeps the cut an earlier open read,
// and with it the setting set; the first open, with nothing read, keeps 0.
TEST_F(Imx286dualPimTest, ACutReadThatFailsKeepsTheCutReadBefore)
{
    // One whole open, init and release, so that each use makes the driver try the cut register
    // again.
    auto open_init = [&] {
        acquire();
        ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
        task([&] { cis_dev_put(cis); });
        acquired = false;
    };
    // Reads of the cut register are refused while the model holds cut 5, so a version of 0
    // afterwards shows that nothing was read.
    chip.nack_read_regs = {0x0018};
    chip.cut = 5;
    open_init();
    EXPECT_EQ(0u, imx286dual_priv(cis)->version);
    chip.nack_read_regs.clear();
    for (uint8_t cut : {1, 5}) {
        chip.cut = cut;
        open_init();
        ASSERT_EQ(cut, imx286dual_priv(cis)->version) << int(cut);
        // The model now holds a cut other than the remembered one. A driver that took this value,
        // or fell back to 0 on the failed read, would show version 0 instead of 1 or 5.
        chip.cut = 0;
        chip.nack_read_regs = {0x0018};
        // Removes the setting line of the successful open, so the one found below has to come from
        // the open with the failed read.
        clear_log();
        open_init();
        chip.nack_read_regs.clear();
        EXPECT_EQ(cut, imx286dual_priv(cis)->version);
        EXPECT_NE(std::string::npos, log_text().find(cut == 1 ? "sensor setting version cut1.0\n"
                                                               : "sensor setting version cut1.0+\n"))
            << int(cut);
        EXPECT_EQ(std::string::npos, log_text().find("sensor setting version cut0.9\n")) << int(cut);
    }
}

TEST_F(Imx286dualPimTest, CompiledInImageWithoutBusTraffic)
{
    acquire();
    // Anything the open itself transferred is dropped here; the check below is about get_otp
    // alone.
    eeprom.transcript.clear();
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp, rec.data()); }));
    EXPECT_TRUE(eeprom.transcript.empty());
    // Offset 4 is also where the module EEPROM keeps the maker byte; this value comes from the
    // compiled-in image, as the empty transcript shows.
    EXPECT_EQ(0x41, rec[4]);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x0F, 0x0F, 0xE6, 0x07, 0xE8, 0x0E, 0x56, 0x02, 0x01}),
              std::vector<uint8_t>(rec.begin() + 37, rec.begin() + 47));
    // From offset 14664 to its end the record repeats the image starting at byte 6, so the two
    // ranges must stay in step if the image changes.
    EXPECT_TRUE(std::equal(rec.begin() + 14664, rec.end(), rec.begin() + 6));
    EXPECT_NE(std::string::npos, log_text().find("ener!\n"));
    uint32_t v = 0;
    // -38 is the answer for an operation the driver does not provide, as opposed to the -22 of one
    // that refuses its arguments or state. This family brings its own rows and takes no table from
    // outside.
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, get_version, &v); }));
    EXPECT_EQ(-38, call([&] { return cis_dev_call(cis, set_sensor_info, nullptr, 1u); }));
    // Without an actuator the positions are 0.
    uint32_t inf = 9, mac = 9;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(0u, inf);
}

TEST_F(Imx286dualPimTest, FixedAfCalibrationAndImageLensCodes)
{
    // Registered before the open, because the open is what looks the actuator up and binds it.
    task([] { cis_lens_ops_register(&s_any_lens); });
    acquire();
    sensor_otp_af_t af;
    // The filler makes untouched fields visible: cleared[0] reads 0 below only if the driver wrote
    // it.
    std::memset(&af, 0xEE, sizeof af);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 1u, &af); }));
    EXPECT_EQ(267u, af.inf);
    EXPECT_EQ(731u, af.mac);
    EXPECT_EQ(386u, af.points[2][2]);
    EXPECT_EQ(763u, af.points[15][0]);
    // 0x07E7 has bits 0 to 2 and 5 to 10 set, the same mask the first family reports.
    EXPECT_EQ(0x07E7, af.valid_mask);
    EXPECT_EQ(0u, af.cleared[0]);
    uint32_t inf = 0, mac = 0;
    // The lens codes are converted from the image, not taken from the fixed AF item, hence 222 and
    // 594 here against 267 and 731 above.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(222u, inf);
    EXPECT_EQ(594u, mac);
    // Aging starts from the fixed AF positions and moves each end 25 inward: 267 + 25 = 292 and
    // 731 - 25 = 706.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, vcm_aging_enable, 1u, &inf, &mac); }));
    EXPECT_EQ(292u, inf);
    EXPECT_EQ(706u, mac);
    // Another camera id selects other AF points: the macro end is now points[15], 763 - 25 = 738.
    // The id is set back to 0 below because the object outlives this test.
    cis->cam_id = 2;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, vcm_aging_enable, 1u, &inf, &mac); }));
    EXPECT_EQ(301u, inf);
    EXPECT_EQ(738u, mac);
    EXPECT_EQ(738u, AnyLens::mac);
    cis->cam_id = 0;
    // set_otp replaces the image, the AF item stays fixed.
    std::vector<uint8_t> given(CIS_OTP_SIZE, 0);
    // An all-zero image holds code 0 for both lens positions, which a forward actuator turns into
    // the middle of its range, 511.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_otp, given.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_vcm_code, &inf, &mac); }));
    EXPECT_EQ(511u, inf);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_otp_info, 1u, &af); }));
    EXPECT_EQ(267u, af.inf);
}

TEST_F(Imx286dualPimTest, MakerNamesAndOisOperationsWithoutAController)
{
    // Maker byte 3 goes into the EEPROM on the bus while the compiled-in image holds 0x41. The
    // LITEON name below shows that naming follows the bus, not the image.
    eeprom.set8(4, 3);
    // Both families answer the same id; the first family's objects come
    // first in the probe, so this family is asked directly.
    acquire();
    uint32_t id = 0;
    // Reading the chip id is also the step that renames the object by the maker byte.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_chip_id, &id); }));
    EXPECT_STREQ("IMX286DUAL_PIM_LITEON", cis->name);
    // No controller operations are registered, so the open finds none, logs that and still
    // succeeds.
    EXPECT_EQ(nullptr, cis->ois);
    EXPECT_NE(std::string::npos, log_text().find("'NULL == cis->ois' failed\n"));
    uint32_t v = 7;
    // This family does provide the operation and refuses it for want of a controller, so the
    // answer is -22 where the first family, without the operation, gives -38.
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_ois_mode, 1u); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_ois_fw_status, &v); }));
    int32_t x = 0, y = 0;
    uint8_t ack = 0;
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, gyro_offset_calib, &x, &y); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, set_gyro_gain, 1.0f, 1.0f); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, hall_check, &ack); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, get_ois_vibrate_status, &v); }));
    // The count operations need no controller: reading gives 0 and setting is accepted.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_ois_vibrate_count, &v); }));
    EXPECT_EQ(0u, v);
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, set_ois_vibrate_count, 5u); }));
    uint32_t w = 0, h = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, get_active_pixel_size, &w, &h); }));
    EXPECT_EQ(3968u, w);
    EXPECT_EQ(2976u, h);
}

TEST_F(Imx286dualPimTest, ActuatorResumedAtInitSuspendedByResetNeverCorrected)
{
    // The record is static and survives from test to test, so it is emptied before use.
    AnyLens::calls.clear();
    task([] { cis_lens_ops_register(&s_any_lens); });
    acquire();
    // Opening with the actuator bound calls none of the three recorded callbacks; the first
    // family's open would have left an 'e' here.
    EXPECT_EQ("", AnyLens::calls);
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, reset); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ("sr", AnyLens::calls);
}

TEST_F(Imx286dualPimTest, CalibrationOperationsReachTheBoundController)
{
    AnyOis::calls.clear();
    // Reset as well as the record, since this test itself ends with a failing answer in this
    // static.
    AnyOis::ret = 0;
    task([] { cis_ois_ops_register(&s_any_ois); });
    acquire();
    ASSERT_EQ(reinterpret_cast<ois_dev_t *>(AnyOis::dev), cis->ois);
    EXPECT_NE(std::string::npos, log_text().find("lc898123 OIS query ok\n"));
    int32_t x = 0, y = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, gyro_offset_calib, &x, &y); }));
    EXPECT_EQ(-12, x);
    EXPECT_EQ(34, y);
    std::vector<uint8_t> hall(92, 0);
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, hall_calib, hall.data()); }));
    EXPECT_EQ(0x5A, hall[0]);
    // The gains are compared exactly, which holds because they must pass through unchanged, the
    // negative one included.
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, set_gyro_gain, 0.95f, -1.5f); }));
    EXPECT_EQ(0.95f, AnyOis::gain_x);
    EXPECT_EQ(-1.5f, AnyOis::gain_y);
    uint8_t ack = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, hall_check, &ack); }));
    EXPECT_EQ(1, ack);
    EXPECT_EQ("ghGc", AnyOis::calls);
    // The controller's failure comes back, logged; missing outputs never reach it.
    AnyOis::ret = -5;
    EXPECT_EQ(-5, call([&] { return cis_dev_call(cis, hall_check, &ack); }));
    EXPECT_NE(std::string::npos, log_text().find("'ois_hall_check(cis->ois, ack)' failed\n"));
    EXPECT_EQ(-5, call([&] { return cis_dev_call(cis, set_gyro_gain, 1.0f, 1.0f); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, gyro_offset_calib, &x, (int32_t *)nullptr); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, hall_calib, (void *)nullptr); }));
    EXPECT_EQ(-22, call([&] { return cis_dev_call(cis, hall_check, (uint8_t *)nullptr); }));
    // The first four letters are the successful calls, then the failing hall check and gyro gain.
    // The three calls with a null output added nothing.
    EXPECT_EQ("ghGccG", AnyOis::calls);
    task([] { cis_ois_ops_register(nullptr); });
    // The driver keeps its controller across release; this one is the test's.
    cis->ois = nullptr;
}

// Release keeps the controller's reference; each open looks the controller
// up and takes it again all the same.
TEST_F(Imx286dualPimTest, EachOpenLooksTheControllerUpAgain)
{
    AnyOis::gets = 0;
    task([] { cis_ois_ops_register(&s_any_ois); });
    for (int open = 1; open <= 2; open++) {
        // Without this the line from the first open would satisfy the search in the second round.
        clear_log();
        acquire();
        EXPECT_EQ(reinterpret_cast<ois_dev_t *>(AnyOis::dev), cis->ois);
        // Each open adds one reference, so the count equals the round: 1, then 2.
        EXPECT_EQ(open, AnyOis::gets);
        EXPECT_NE(std::string::npos, log_text().find("lc898123 OIS query ok\n")) << open;
        task([&] { cis_dev_put(cis); });
        acquired = false;
        EXPECT_EQ(reinterpret_cast<ois_dev_t *>(AnyOis::dev), cis->ois);
    }
    task([] { cis_ois_ops_register(nullptr); });
    // The driver keeps its controller across release; this one is the test's.
    cis->ois = nullptr;
}


// The rows are the version's table from boot (version 0: the first set),
// for every object of the position: an open that reads another cut moves
// the objects never opened along with it.
TEST_F(Imx286dualPimTest, RowsAreTheVersionsTableBeforeAnyOpen)
{
    // Camera B's object is never opened in this test, so its answers come from the rows alone,
    // without a cut having been read for it.
    cis_dev_t *b = &imx286dual_pim_cis_dev_b;
    ASSERT_EQ(0u, imx286dual_priv(b)->version);
    uint32_t v = 0, w = 0, h = 0;
    // out names the variable to check, so one loop can serve queries that write different
    // variables; for the pixel size that is the width.
    struct Case { const char *op; std::function<int()> fn; uint32_t *out; uint32_t want; };
    const Case cases[] = {
        {"get_vts", [&] { return cis_dev_call(b, get_vts, &v); }, &v, 1592u},
        {"get_min_frame_interval", [&] { return cis_dev_call(b, get_min_frame_interval, &v); }, &v, 8314u},
        {"get_alpha", [&] { return cis_dev_call(b, get_alpha, &v); }, &v, 10u},
        {"get_active_pixel_size", [&] { return cis_dev_call(b, get_active_pixel_size, &w, &h); }, &w, 3968u},
    };
    for (const Case &c : cases) {
        *c.out = 0;
        EXPECT_EQ(0, call(c.fn)) << c.op;
        EXPECT_EQ(c.want, *c.out) << c.op;
    }
    // set_fmt scans the first set's rows: 3968 x 2976 is row 7.
    ASSERT_EQ(0, call([&] { return cis_dev_call(b, set_fmt, 10u, 3968u, 2976u, 0u); }));
    EXPECT_EQ(7u, imx286dual_priv(b)->head.idx);
    // The same query gave 8314 before set_fmt; the answer follows the selected row.
    ASSERT_EQ(0, call([&] { return cis_dev_call(b, get_min_frame_interval, &v); }));
    EXPECT_EQ(35587u, v);

    // Cut 5 read by camera A's open: the fourth set (Bayer 3) for every
    // object of position A.
    chip.cut = 5;
    acquire();
    // Only the first of these three objects was opened; the other two see the new cut because the
    // version is shared by position.
    for (cis_dev_t *c : {cis, &imx286dual_pim_sunny_cis_dev_a, &imx286dual_pim_sharp_cis_dev_a}) {
        // Reset for each object, or the 3 left by the one before would hide a missing write.
        v = 9;
        ASSERT_EQ(0, call([&] { return cis_dev_call(c, get_bayer_pattern, &v); })) << c->name;
        EXPECT_EQ(3u, v) << c->name;
    }
    // Camera B is another position with its own version, still 0, so it keeps the first set's
    // Bayer order.
    ASSERT_EQ(0, call([&] { return cis_dev_call(b, get_bayer_pattern, &v); }));
    EXPECT_EQ(0u, v);
}

// The family's refusals log under this driver's tag.
TEST_F(Imx286dualPimTest, ScenarioIdRefusalLogsUnderTheFamilysTag)
{
    clear_log();
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_scenario_id, static_cast<uint32_t *>(nullptr)); }));
    // The tag is this driver's while the function name is the family's, so the pattern checks both
    // in a single line.
    EXPECT_NE(std::string::npos, log_text().find("/CIS_IMX286DUAL_PIM] <imx286dual_get_scenario_id,")) << log_text();

    clear_log();
    uint16_t again = 0;
    // One missing output is enough for a refusal, even though the first pointer is valid.
    EXPECT_EQ(CIS_EINVAL, call([&] { return cis_dev_call(cis, get_gain, &again, static_cast<uint16_t *>(nullptr)); }));
    EXPECT_NE(std::string::npos, log_text().find("/CIS_IMX286DUAL_PIM] <imx286dual_get_gain,")) << log_text();
}

}  // namespace

// This driver keeps the family's names: its own init and open log under
// them, as do the family's helpers they run.
TEST_F(Imx286dualPimTest, LinesCarryTheFamilysOperationNames)
{
    // Neither lens nor controller operations are registered, so this open logs both missing
    // bindings, and those lines show which name it logs under.
    acquire();
    EXPECT_EQ("imx286dual_open", logged_in("'NULL == cis->vcm' failed\n"));
    EXPECT_EQ("imx286dual_open", logged_in("'NULL == cis->ois' failed\n"));
    EXPECT_EQ("imx286dual_open", logged_in(" +++++ SENSOR-A\n"));
    clear_log();
    ASSERT_EQ(0, call([&] { return cis_dev_call(cis, init_i2c_regs); }));
    EXPECT_EQ("imx286dual_init_i2c_regs", logged_in(" SENSOR-A\n"));
    EXPECT_EQ("imx286dual_init_i2c_regs", logged_in("imx286 temperature is "));
    EXPECT_TRUE(shared_heads().empty()) << ::testing::PrintToString(shared_heads());
}
