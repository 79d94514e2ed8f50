// The laser layer, the VL53L0 platform port, driver and calibration
// operations on the VL53L0 chip model.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/devices_fixture.h"
#include "devices/vl53l0.h"
#include "devices/vl53l0_platform.h"
#include "sim/i2c/laser/vl53l0.h"
#include "sim/scene/scene.h"
#include "support/golden.h"

namespace {

// Forwards to a chip but NACKs the data byte of the n-th write transfer.
struct FailNthWrite : sim_i2c_target {
    explicit FailNthWrite(sim_i2c_target &t) : chip(t) {}
    sim_i2c_target &chip;
    // Counts from 1, and -1 matches no transfer, so the wrapper is transparent until a test sets
    // it. The count runs from the last time writes was zeroed.
    int fail_at = -1;
    int writes = 0;
    int bytes = 0;
    bool start(bool read) override
    {
        if (!read) {
            // A register read also begins with a write start that sends the index, so it counts
            // here too.
            writes++;
            bytes = 0;
        }
        return chip.start(read);
    }
    bool write(uint8_t b) override
    {
        // Byte 0 is the register index and byte 1 the data. The short circuit means that bytes
        // only advances in the chosen transfer. The refused byte is not forwarded, so the chip
        // model keeps its old register value.
        if (writes == fail_at && bytes++ == 1)
            return false;
        return chip.write(b);
    }
    uint8_t read() override { return chip.read(); }
    void stop() override { chip.stop(); }
};

class LaserTest : public DevicesBoot {
protected:
    // The ASSERT macros need a function that returns void, so they sit in the lambda while the
    // pointer leaves through the captured variable. A failed query therefore returns null to the
    // caller.
    laser_dev_t *acquire(unsigned bus = 1)
    {
        laser_dev_t *l = nullptr;
        task([&] {
            l = laser_query("VL53L0", bus);
            ASSERT_NE(nullptr, l);
            ASSERT_EQ(0, laser_get(l));
        });
        return l;
    }
    // A test with a faulty chip passes the init status it expects. The transcript is cleared last,
    // so the test sees only transfers made after init.
    laser_dev_t *bring_up(unsigned bus = 1, int expect = 0)
    {
        laser_dev_t *l = acquire(bus);
        task([&] { EXPECT_EQ(expect, laser_dev_call(l, init)); });
        sim_i2c_transcript_clear(bus);
        return l;
    }
    // Attached by address, so it is a fixture member that lives through the whole test body. Its
    // set_reg and reg reach the registers without adding bus transfers.
    sim_vl53l0 chip_;
};

TEST_F(LaserTest, QueryFindsOneObjectPerBus)
{
    task([&] {
        for (uint32_t bus = 0; bus < 3; bus++) {
            laser_dev_t *l = laser_query("VL53L0", bus);
            ASSERT_NE(nullptr, l);
            // The queried "VL53L0" is shorter than the stored name, so the lookup does not ask for
            // an exact match.
            EXPECT_STREQ("VL53L0_ST", l->name);
            // The device ids must stay consecutive from LASER_A, as bus 2 is expected at LASER_A +
            // 2. All three objects share address 0x29 and differ by bus.
            EXPECT_EQ(LASER_A + bus, l->i2c_c.dev.id);
            EXPECT_EQ(0x29, l->i2c_c.addr);
        }
        EXPECT_EQ(nullptr, laser_query("VL53L0", 3));
        EXPECT_EQ(nullptr, laser_query("VL6180", 0));
        EXPECT_EQ(-22, laser_get(nullptr));
        EXPECT_EQ(-1, laser_dev_register(laser_query("VL53L0", 0), 3));
    });
    EXPECT_NE(std::string::npos, console().find("invalid i2c_idx"));
}

// Lock and unlock failures, of the layer's lists and of an object's own
// mutex, are logged under the function that took the lock, not the helper.
TEST_F(LaserTest, LockFailuresNameTheFunction)
{
    attach(1, 0x29, &chip_);
    laser_dev_t *l = bring_up();
    // A handle naming no semaphore: both the lock and the unlock fail.
    static uint16_t no_semaphore = 0xFFFF;
    task([&] {
        // The object's own handle is put back right after the call, so that only this stop runs
        // with the bad one.
        os_mutex_t own = l->mutex;
        l->mutex = &no_semaphore;
        (void)laser_dev_call(l, stop);
        l->mutex = own;
        module_exit_laser();
        // A failed list lock is logged but does not stop the lookup, which still returns the same
        // object.
        EXPECT_EQ(l, laser_query("VL53L0", 1));
        // Brings the layer back up, so the test does not end with it shut down.
        EXPECT_EQ(0, module_init_laser());
    });
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("<laser_vl53l0_stop,")) << log;
    EXPECT_NE(std::string::npos, log.find("'os_mutex_lock(laser->mutex)' failed\n"));
    EXPECT_NE(std::string::npos, log.find("'os_mutex_unlock(laser->mutex)' failed\n"));
    EXPECT_NE(std::string::npos, log.find("<laser_query,"));
    EXPECT_NE(std::string::npos, log.find("'os_mutex_lock(g_laser_mutex)' failed\n"));
    EXPECT_EQ(std::string::npos, log.find("<vl53l0_lock,"));
    EXPECT_EQ(std::string::npos, log.find("<vl53l0_unlock,"));
    EXPECT_EQ(std::string::npos, log.find("<registry_lock,"));
}

TEST_F(LaserTest, PlatformPortSplitsValuesIntoBigEndianByteTransfers)
{
    attach(1, 0x29, &chip_);
    laser_dev_t *l = acquire();
    task([&] {
        VL53L0_DEV d = &l->dev;
        // The high byte goes first: 0x12 to register 0x04, then 0x34 to 0x05, each in a transfer
        // of its own.
        EXPECT_EQ(0, VL53L0_WrWord(d, 0x04, 0x1234));
        // The four registers straddle the end of the 8-bit index: a read from 0xFE goes on through
        // 0xFF to 0x00 and 0x01. The values are all different, so a wrong order would show in the
        // result.
        chip_.set_reg(0xFE, 0x11);
        chip_.set_reg(0xFF, 0x22);
        chip_.set_reg(0x00, 0x33);
        chip_.set_reg(0x01, 0x44);
        uint32_t dw = 0;
        EXPECT_EQ(0, VL53L0_RdDWord(d, 0xFE, &dw));
        EXPECT_EQ(0x11223344u, dw);
        chip_.set_reg(0x40, 0x80);
        // A read, an AND and an OR, then a write: (0x80 & 0xFE) | 0x01 = 0x81.
        EXPECT_EQ(0, VL53L0_UpdateByte(d, 0x40, 0xFE, 0x01));
        EXPECT_EQ(0x81, chip_.reg(0x40));
    });
    std::vector<std::string> golden = {"29 W 04 12", "29 W 05 34", "29 W fe | R 11", "29 W ff | R 22",
                                       "29 W 00 | R 33", "29 W 01 | R 44", "29 W 40 | R 80", "29 W 40 81"};
    EXPECT_TRUE(lines_match(golden, bus_transfers(1)));

    // 70 bytes are all written, and the count is refused afterwards.
    sim_i2c_transcript_clear(1);
    task([&] {
        uint8_t buf[70];
        for (int i = 0; i < 70; i++)
            buf[i] = uint8_t(i);
        EXPECT_EQ(-4, VL53L0_WriteMulti(&l->dev, 0xF0, buf, 70));
        // A count of zero succeeds and sends nothing, which is why the total below is still 70.
        EXPECT_EQ(0, VL53L0_WriteMulti(&l->dev, 0xF0, buf, 0));
    });
    std::vector<std::string> t = bus_transfers(1);
    ASSERT_EQ(70u, t.size());
    EXPECT_EQ("29 W f0 00", t[0]);
    // The index wraps at 256: 0xF0 + 69 = 309, and 309 - 256 = 53 = 0x35. The data is 69 = 0x45.
    EXPECT_EQ("29 W 35 45", t[69]);
}

// A failed byte anywhere in a value fails the whole access.
TEST_F(LaserTest, AHalfWrittenWordReportsMinus20AndTheWriteBit)
{
    // The wrapper is attached in place of the chip, so chip_ shows which bytes got through while
    // faults are set on the wrapper.
    FailNthWrite chip(chip_);
    attach(1, 0x29, &chip);
    laser_dev_t *l = acquire();
    task([&] {
        // Bringing the device up may have made writes already; zeroing the count makes the next
        // write transfer number 1.
        chip.writes = 0;
        chip.fail_at = 1;   // the first byte of the word
        EXPECT_EQ(-20, VL53L0_WrWord(&l->dev, 0x04, 0x1234));
        // The second byte is still sent after the first one failed, so the chip is left with half
        // the word.
        EXPECT_EQ(0x34, chip_.reg(0x05));
        uint32_t bits = 0;
        EXPECT_EQ(0, laser_dev_call(l, get_monitor_result, &bits));
        EXPECT_EQ(LASER_ERR_WRITE, bits);
        chip.writes = 0;
        chip.fail_at = 2;   // the last byte
        EXPECT_EQ(-20, VL53L0_WrDWord(&l->dev, 0x04, 0x01020304));
        // Reads: a NACKed chip fails every byte and sets the read bit.
        chip.fail_at = -1;
        chip.faults.nack_address = true;
        uint16_t w = 0;
        EXPECT_EQ(-20, VL53L0_RdWord(&l->dev, 0x10, &w));
        EXPECT_EQ(-20, VL53L0_UpdateByte(&l->dev, 0x10, 0, 0));
        bits = 0;
        EXPECT_EQ(0, laser_dev_call(l, get_monitor_result, &bits));
        // The failed double word above also sets the write bit, so this value does not tell
        // whether the earlier reading cleared it.
        EXPECT_EQ(LASER_ERR_WRITE | LASER_ERR_READ, bits);
        chip.faults.nack_address = false;
    });
    // The log carries the bus status -121, while the callers above got the port's own -20.
    EXPECT_NE(std::string::npos, console().find("LASER_WRITE_I2C_ERROR status = -121"));
}

// Forwards to a chip; the first transfer of an access has its first byte
// NACKed (-121), and, when `lose_last` is set, the access's last transfer
// loses arbitration (-11).
struct FirstNackedLastLost : sim_i2c_target {
    explicit FirstNackedLastLost(sim_i2c_target &t) : chip(t) {}
    sim_i2c_target &chip;
    int transfers = 0;   // in the access
    // True gives an access two different failures, -121 first and -11 last; false leaves only the
    // first.
    bool lose_last = true;
    int done = 0;
    bool start(bool read) override { return chip.start(read); }
    // Until the first stop has been counted every written byte is refused, so the first transfer
    // already fails at its register index. Later transfers pass through.
    bool write(uint8_t b) override { return done != 0 && chip.write(b); }
    uint8_t read() override { return chip.read(); }
    void stop() override
    {
        chip.stop();
        // The fault is armed at the stop before the last transfer, so that it hits the last one.
        // With 4 transfers it is set when done reaches 3; with 2, right after the first.
        if (++done == transfers - 1 && lose_last)
            faults.lose_arbitration = true;
    }
    // Needed before each access: done would otherwise run on from the previous one and no first
    // byte would be refused, and an arbitration fault left set would hit the new access.
    void rearm(int n, bool lose)
    {
        transfers = n;
        lose_last = lose;
        done = 0;
        faults.lose_arbitration = false;
    }
};

// A multi-byte access answers with its last byte's status; only where the
// last byte went through does an earlier failure stand, so that the access
// is not reported as done.
TEST_F(LaserTest, AMultiByteAccessAnswersWithItsLastFailedByte)
{
    FirstNackedLastLost chip(chip_);
    attach(1, 0x29, &chip);
    laser_dev_t *l = acquire();
    struct Case {
        const char *name;
        // Must equal the number of one-byte transfers that run makes, since the wrapper uses it to
        // find the last one.
        int bytes;
        // These calls return the bus status itself, unlike the Wr and Rd calls of the port, which
        // turn a failure into -20.
        std::function<int32_t(VL53L0_DEV)> run;
    };
    uint8_t buf[3] = {1, 2, 3};
    const Case cases[] = {
        {"write_word", 2, [](VL53L0_DEV d) { return VL53L0_write_word(d, 0, 0x04, 0x1234); }},
        {"write_dword", 4, [](VL53L0_DEV d) { return VL53L0_write_dword(d, 0, 0x04, 0x01020304); }},
        {"write_multi", 3, [&](VL53L0_DEV d) { return VL53L0_write_multi(d, 0, 0x04, buf, 3); }},
        {"read_word", 2, [](VL53L0_DEV d) { uint16_t v = 0; return VL53L0_read_word(d, 0, 0x04, &v); }},
        {"read_dword", 4, [](VL53L0_DEV d) { uint32_t v = 0; return VL53L0_read_dword(d, 0, 0x04, &v); }},
        {"read_multi", 3, [&](VL53L0_DEV d) { return VL53L0_read_multi(d, 0, 0x04, buf, 3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the last byte lost, -11 replaces the earlier -121. With the last byte good, its
        // success must not hide the -121.
        for (bool lose : {true, false}) {
            chip.rearm(c.bytes, lose);
            int32_t r = 0;
            task([&] { r = c.run(&l->dev); });
            EXPECT_EQ(lose ? -11 : -121, r) << (lose ? "last byte lost" : "last byte went through");
        }
    }
    chip.rearm(0, false);
}

TEST_F(LaserTest, InitSelectsTheApiGenerationByRevision)
{
    attach(1, 0x29, &chip_);
    // Revision 1.1: current generation with reference calibration.
    laser_dev_t *l = bring_up();
    EXPECT_EQ(1, l->revision);
    // Register 0x80 tells the two start-up paths apart: 0x01 here, 0x10 for the older generation
    // below.
    EXPECT_EQ(0x01, chip_.reg(0x80));
    // The reference calibration makes the one measurement. The count is still 1 after the revision
    // 1.0 init, which shows that no calibration ran there.
    EXPECT_EQ(1, chip_.measurements);
    // Revision 1.0: older generation, no calibration.
    chip_.revision_minor = 0;
    task([&] { EXPECT_EQ(0, laser_dev_call(l, init)); });
    EXPECT_EQ(0, l->revision);
    EXPECT_EQ(0x10, chip_.reg(0x80));
    EXPECT_EQ(1, chip_.measurements);
    // Revision 1.2: refused, the revision kept, bit 0x10.
    chip_.revision_minor = 2;
    task([&] { EXPECT_EQ(-5, laser_dev_call(l, init)); });
    // Still 0 from the successful revision 1.0 init; the refused chip does not overwrite it.
    EXPECT_EQ(0, l->revision);
    EXPECT_EQ(VL53L0_ERR_INIT, l->err_code);
    // The expected text holds a raw byte 0x01. The '.' after it is not a hex digit, so it ends the
    // escape.
    EXPECT_NE(std::string::npos, console().find("Error expected cut 1.1\x01.0 but found cut 1.2"));
    // DataInit failing four times: the fifth try succeeds about 10 ms later.
    chip_.revision_minor = 1;
    chip_.id_failures = 4;
    // The inits above logged the same line, so the tries are counted from here: four failures and
    // one success make 5.
    size_t calls = count_of(console(), "Call of VL53L0_DataInit Status");
    uint64_t t0 = fw_now_ms();
    task([&] { EXPECT_EQ(0, laser_dev_call(l, init)); });
    EXPECT_GE(fw_now_ms() - t0, 10u);
    EXPECT_EQ(calls + 5u, count_of(console(), "Call of VL53L0_DataInit Status"));
}

// Before the first init the object is at revision 0 and not ranging: the
// measurement cycle has nothing to do, the parameter operations answer the
// API's status (the limit checks the older generation's -5).
TEST_F(LaserTest, OperationsBeforeTheFirstInitAnswerAsAStoppedRevisionZeroChip)
{
    attach(1, 0x29, &chip_);
    laser_dev_t *l = acquire();
    sim_i2c_transcript_clear(1);
    task([&] {
        laser_data_t d;
        // A fill pattern shows whether a call wrote to the record: 0x5A must survive the read
        // below, as nothing is ranging.
        std::memset(&d, 0x5A, sizeof d);
        int32_t off = 0;
        uint32_t v = 0;
        laser_spad_t spad = {0, 0};
        EXPECT_EQ(0, laser_dev_call(l, stop));
        EXPECT_EQ(0, laser_dev_call(l, get_data, &d));
        EXPECT_EQ(0x5A, d.RangeStatus);
        EXPECT_EQ(0, laser_dev_call(l, get_stop_complete_status));
        EXPECT_EQ(0, laser_dev_call(l, set_offset, 5));
        EXPECT_EQ(0, laser_dev_call(l, get_offset, &off));
        EXPECT_EQ(5, off);
        EXPECT_EQ(0, laser_dev_call(l, set_xtalk, 5u));
        EXPECT_EQ(0, laser_dev_call(l, set_time_budget, 33u));
        EXPECT_EQ(0, laser_dev_call(l, get_time_budget, &v));
        // The budget goes in as milliseconds and comes back as microseconds.
        EXPECT_EQ(33000u, v);
        EXPECT_EQ(0, laser_dev_call(l, get_spad_info, &spad));
        EXPECT_EQ(-5, laser_dev_call(l, set_limit_check_value, 0u, 18u, 1u));
        EXPECT_EQ(-5, laser_dev_call(l, get_limit_check_value, 0u, &v));
        EXPECT_EQ(0, laser_dev_call(l, start, 0, 0u));
        EXPECT_EQ(-38, laser_dev_call(l, reserved));
    });
    // Even the start in mode 0 sends nothing, so everything above was answered without the bus.
    EXPECT_TRUE(sim_i2c_transcript(1).empty());
    // Without an init the object has no mutex yet, and the operations must work without one and
    // without logging it as an error.
    EXPECT_EQ(nullptr, l->mutex);
    EXPECT_EQ(1u, l->started);
    EXPECT_EQ(std::string::npos, console().find("not initialized"));
}

TEST_F(LaserTest, AcquisitionCalibrationRangingAndStop)
{
    attach(1, 0x29, &chip_);
    laser_dev_t *l = bring_up();
    laser_fov_t fov = {1.5f, -2.0f, 30.0f, 20.0f, 25.0f};
    laser_spad_t spad = {0, 0};
    task([&] {
        int32_t off = 0;
        uint32_t x = 0;
        EXPECT_EQ(0, laser_dev_call(l, set_offset, -12));
        EXPECT_EQ(-12000, l->dev.Data.CurrentParameters.RangeOffsetMicroMeters);
        // Written past the setter to get a value that is not a whole millimetre. The getter
        // divides towards zero: -12345 gives -12, where rounding down would give -13.
        l->dev.Data.CurrentParameters.RangeOffsetMicroMeters = -12345;
        EXPECT_EQ(0, laser_dev_call(l, get_offset, &off));
        EXPECT_EQ(-12, off);
        EXPECT_EQ(0, laser_dev_call(l, set_xtalk, 0x00012000u));
        EXPECT_EQ(0, laser_dev_call(l, get_xtalk, &x));
        EXPECT_EQ(0x00012000u, x);
        // Setting a crosstalk value also switches the compensation on.
        EXPECT_EQ(1, l->dev.Data.CurrentParameters.XTalkCompensationEnable);
        EXPECT_EQ(0, laser_dev_call(l, set_fov_info, &fov));
        laser_fov_t back = {};
        EXPECT_EQ(0, laser_dev_call(l, get_fov_info, &back));
        EXPECT_EQ(0, std::memcmp(&fov, &back, sizeof fov));
        // A null record gives -1 here, not the -22 that get_data returns.
        EXPECT_EQ(-1, laser_dev_call(l, get_fov_info, nullptr));
        EXPECT_EQ(0, laser_dev_call(l, get_spad_info, &spad));
        EXPECT_EQ(0, laser_dev_call(l, set_time_budget, 33u));
        EXPECT_EQ(0, laser_dev_call(l, get_time_budget, &x));
        EXPECT_EQ(33000u, x);
    });
    EXPECT_EQ(12u, spad.refSpadCount);
    EXPECT_EQ(1, spad.isApertureSpads);
    EXPECT_EQ(12u, l->spad.refSpadCount);
    // A count past the chip's byte is held at 255, not cut to its low bits.
    for (uint32_t count : {40u, 300u, 0x10005u}) {
        laser_spad_t given = {count, 0};
        task([&] { EXPECT_EQ(0, laser_dev_call(l, set_spad_info, &given)); });
        // Cut to the low byte, 300 would become 44 and 0x10005 would become 5; both must reach the
        // chip as 255. The object keeps the count as it was given.
        EXPECT_EQ(count > 0xFFu ? 0xFF : count, chip_.reg(0x4E)) << count;
        EXPECT_EQ(count, l->spad.refSpadCount);
    }

    // Continuous timed ranging every 50 ms follows the scene.
    sim_i2c_transcript_clear(1);
    task([&] { EXPECT_EQ(0, laser_dev_call(l, start, 3, 50u)); });
    // The period is sent as a 32-bit big-endian value, 50 = 0x32 in register 0x07, before the
    // write to register 0x00 that starts ranging.
    EXPECT_TRUE(lines_match({"29 W 04 00", "29 W 05 00", "29 W 06 00", "29 W 07 32", "29 W 00 04"},
                            bus_transfers(1)));
    for (uint32_t mm : {1000u, 600u, 250u}) {
        sim_scene_current().subject_distance_mm = mm;
        laser_data_t d = {};
        task([&] { EXPECT_EQ(0, laser_dev_call(l, get_data, &d)); });
        EXPECT_EQ(mm, d.RangeMilliMeter);
        EXPECT_EQ(0, d.RangeStatus);
        // The budget of 33000 microseconds set above is reported in milliseconds.
        EXPECT_EQ(33u, d.timingBudget);
        EXPECT_EQ(0x00012000u, d.xtalk);
        EXPECT_EQ(25000u, d.MeasurementTimeUsec);
        // The rate is 16.16 fixed point, so 5 << 16 stands for 5.0.
        EXPECT_EQ(5u << 16, d.SignalRateRtnMegaCps);
    }
    // Start while started touches nothing.
    sim_i2c_transcript_clear(1);
    task([&] { EXPECT_EQ(0, laser_dev_call(l, start, 3, 50u)); });
    EXPECT_TRUE(bus_transfers(1).empty());

    task([&] {
        EXPECT_EQ(0, laser_dev_call(l, stop));
        // Asked straight after the stop, the chip has not finished yet and the answer is -1. After
        // the 5 ms below it is 0.
        EXPECT_EQ(-1, laser_dev_call(l, get_stop_complete_status));
    });
    run_ms(5);
    task([&] {
        EXPECT_EQ(0, laser_dev_call(l, get_stop_complete_status));
        EXPECT_EQ(0, laser_dev_call(l, stop));
    });
    sim_i2c_transcript_clear(1);
    task([&] { EXPECT_EQ(0, laser_dev_call(l, get_stop_complete_status)); });
    // Once completion has been seen, the answer comes from the object and the chip is not asked
    // again.
    EXPECT_TRUE(bus_transfers(1).empty());
    EXPECT_NE(std::string::npos, console().find("laser stop complete ok"));
    EXPECT_NE(std::string::npos, console().find("laser is stop completed,just return"));
    task([&] { laser_put(l); });
}

TEST_F(LaserTest, SingleModeAndAResultThatNeverArrives)
{
    attach(1, 0x29, &chip_);
    laser_dev_t *l = bring_up();
    laser_data_t d;
    std::memset(&d, 0x5A, sizeof d);
    // Before a start a result read leaves the record alone.
    task([&] { EXPECT_EQ(0, laser_dev_call(l, get_data, &d)); });
    EXPECT_EQ(0x5A, d.RangeStatus);
    task([&] { EXPECT_EQ(0, laser_dev_call(l, start, 0, 0u)); });
    // Mode 0 only marks the object as started; the measurement runs later, inside get_data.
    EXPECT_TRUE(bus_transfers(1).empty());
    EXPECT_EQ(1u, l->started);
    sim_scene_current().subject_distance_mm = 420;
    task([&] { EXPECT_EQ(0, laser_dev_call(l, get_data, &d)); });
    EXPECT_EQ(420, d.RangeMilliMeter);
    // The record still held 0x5A bytes from above, so these zeros were written by the call and not
    // merely left alone.
    EXPECT_EQ(0u, d.timingBudget);
    EXPECT_EQ(0u, d.xtalk);
    EXPECT_EQ(0u, d.SigmaLimitValue);
    // Without a record the measurement still runs; only the copy is refused.
    sim_i2c_transcript_clear(1);
    task([&] { EXPECT_EQ(-22, laser_dev_call(l, get_data, nullptr)); });
    EXPECT_FALSE(bus_transfers(1).empty());
    task([&] {
        EXPECT_EQ(0, laser_dev_call(l, stop));
        // Completion is confirmed before the next start, so that the timed run begins from a
        // stopped chip.
        EXPECT_EQ(0, laser_dev_call(l, get_stop_complete_status));
    });

    chip_.never_ready = true;
    task([&] { EXPECT_EQ(0, laser_dev_call(l, start, 3, 30u)); });
    sim_i2c_transcript_clear(1);
    uint64_t t0 = fw_now_ms();
    task([&] { EXPECT_EQ(-7, laser_dev_call(l, get_data, &d)); });
    // The call makes 200 polls about 1 ms apart, which leaves 199 gaps as the lower bound.
    EXPECT_GE(fw_now_ms() - t0, 199u);
    EXPECT_EQ(200u, bus_transfers(1).size());
    // Masked, because other error bits may be set in the same word.
    EXPECT_EQ(VL53L0_ERR_GET_DATA, l->err_code & VL53L0_ERR_GET_DATA);
    // The lock was released on the way out: a stop gets through.
    task([&] { EXPECT_EQ(0, laser_dev_call(l, stop)); });
}

// One limit call and the state expected after it. The rows run in order on one object, so a
// refused or disabling row expects the value left by an earlier row with the same id.
struct LimitCase {
    uint32_t id, value, enable;
    int result;
    uint32_t api_value;   // what the API holds afterwards
    uint8_t api_enable;
};

// Values whose conversion does not fit 32 bits are held at the top; a
// disable sends no value whatever the value.
TEST_F(LaserTest, LimitChecksBudgetAndOffsetConvertAndHoldWhatOverflows)
{
    attach(1, 0x29, &chip_);
    laser_dev_t *l = bring_up();
    // Id 0 is shifted left by 16, id 1 is multiplied by 65536 / 100, id 2 is kept as it is and id
    // 3 is multiplied by 1.5. So 25 becomes 16384 for id 1, and 65536 for id 0 would be 2^32 and
    // is held. For id 3, 2863311530 gives exactly 0xFFFFFFFF, the last value that fits; one more
    // is held.
    const LimitCase cases[] = {
        {0, 18, 1, 0, 18u << 16, 1},           {1, 25, 1, 0, 16384, 1},
        {3, 1000, 1, 0, 1500, 1},              {2, 0x12345, 1, 0, 0x12345, 1},
        {0, 99, 0, 0, 18u << 16, 0},           {0, 0xFFFFFFFFu, 0, 0, 18u << 16, 0},
        {3, 0xFFFFFFFFu, 0, 0, 1500, 0},       {0, 65536, 1, 0, 0xFFFFFFFFu, 1},
        {1, 100000, 1, 0, 65536000, 1},        {1, 6553600, 1, 0, 0xFFFFFFFFu, 1},
        {3, 2863311530u, 1, 0, 0xFFFFFFFFu, 1}, {3, 2863311531u, 1, 0, 0xFFFFFFFFu, 1},
        {3, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu, 1}, {3, 2, 1, 0, 3, 1},
        {4, 1, 1, -22, 0, 0},                  {0, 1, 2, -22, 0xFFFFFFFFu, 1},
    };
    task([&] {
        for (const LimitCase &c : cases) {
            EXPECT_EQ(c.result, laser_dev_call(l, set_limit_check_value, c.id, c.value, c.enable))
                << c.id << " " << c.value;
            // Id 4 is refused and has no stored value or enable flag to compare.
            if (c.id < 4) {
                uint32_t v = 0;
                EXPECT_EQ(0, laser_dev_call(l, get_limit_check_value, c.id, &v));
                EXPECT_EQ(c.api_value, v) << c.id << " " << c.value;
                EXPECT_EQ(c.api_enable, l->dev.Data.CurrentParameters.LimitChecksEnable[c.id]) << c.id << " " << c.value;
            }
        }
        uint32_t us = 0;
        // 4294967 x 1000 = 4294967000 still fits 32 bits unsigned; 4294968 x 1000 does not and is
        // held at the top.
        EXPECT_EQ(0, laser_dev_call(l, set_time_budget, 4294967u));
        EXPECT_EQ(0, laser_dev_call(l, get_time_budget, &us));
        EXPECT_EQ(4294967000u, us);
        EXPECT_EQ(0, laser_dev_call(l, set_time_budget, 4294968u));
        EXPECT_EQ(0, laser_dev_call(l, get_time_budget, &us));
        EXPECT_EQ(0xFFFFFFFFu, us);
        // The offset is signed and held at both ends: -2147483 x 1000 fits, 2147484 x 1000 is
        // above INT32_MAX, and INT32_MIN x 1000 is below the bottom.
        EXPECT_EQ(0, laser_dev_call(l, set_offset, -2147483));
        EXPECT_EQ(-2147483000, l->dev.Data.CurrentParameters.RangeOffsetMicroMeters);
        EXPECT_EQ(0, laser_dev_call(l, set_offset, 2147484));
        EXPECT_EQ(INT32_MAX, l->dev.Data.CurrentParameters.RangeOffsetMicroMeters);
        EXPECT_EQ(0, laser_dev_call(l, set_offset, INT32_MIN));
        EXPECT_EQ(INT32_MIN, l->dev.Data.CurrentParameters.RangeOffsetMicroMeters);
        // A result reports the held limits whole: signal rate x 100 is not cut
        // to 32 bits on the way back.
        laser_data_t d = {};
        EXPECT_EQ(0, laser_dev_call(l, start, 1, 0u));
        EXPECT_EQ(0, laser_dev_call(l, get_data, &d));
        // The held 0xFFFFFFFF shifted right by 16.
        EXPECT_EQ(0xFFFFu, d.SigmaLimitValue);
        // 0xFFFFFFFF x 100 / 65536 is just under 6553600 and is cut to 6553599. The product needs
        // more than 32 bits.
        EXPECT_EQ(6553599u, d.SignalLimitValue);
        // The last accepted row for id 3 turned 2 into 3, and the result reports the converted
        // number.
        EXPECT_EQ(3u, d.RIT);
        EXPECT_EQ(0, laser_dev_call(l, stop));
        // The older generation has no limit checks.
        l->revision = 0;
        uint32_t v = 0;
        EXPECT_EQ(-5, laser_dev_call(l, set_limit_check_value, 0u, 18u, 1u));
        EXPECT_EQ(-5, laser_dev_call(l, get_limit_check_value, 0u, &v));
        laser_spad_t spad = {3, 0};
        EXPECT_EQ(0, laser_dev_call(l, set_spad_info, &spad));
        // The call answers 0 on this path, but the count of 3 is not kept.
        EXPECT_EQ(0u, l->spad.refSpadCount);
    });
}

TEST_F(LaserTest, ControlCommands)
{
    attach(1, 0x29, &chip_);
    laser_dev_t *l = bring_up();
    // Word 0 of ctl selects the command; the answer takes all twelve words of res.
    uint32_t ctl[8] = {}, res[12];
    task([&] {
        // Filled with ones, so the zeros checked below must have been written by the call.
        std::memset(res, 0xFF, sizeof res);
        ctl[0] = 7;
        EXPECT_EQ(0, laser_dev_call(l, control, ctl, res));
        for (uint32_t w : res)
            EXPECT_EQ(0u, w);
        // Command 2 while not ranging: 0, word 11 = 0.
        ctl[0] = 2;
        std::memset(res, 0xFF, sizeof res);
        EXPECT_EQ(0, laser_dev_call(l, control, ctl, res));
        EXPECT_EQ(0u, res[11]);
        EXPECT_EQ(0u, res[3]);
        ctl[0] = 3;
        // The offset travels as an unsigned word and is read back as signed millimetres: -7
        // becomes -7000 micrometres.
        ctl[6] = uint32_t(-7);
        EXPECT_EQ(0, laser_dev_call(l, control, ctl, res));
        EXPECT_EQ(-7000, l->dev.Data.CurrentParameters.RangeOffsetMicroMeters);
        ctl[0] = 4;
        // Command 4 takes the crosstalk rate from word 7 and stores it unscaled.
        ctl[7] = 0x3000;
        EXPECT_EQ(0, laser_dev_call(l, control, ctl, res));
        EXPECT_EQ(0x3000u, l->dev.Data.CurrentParameters.XTalkCompensationRateMegaCps);
        // A missing command block gives a positive 22 here, not a negative code as elsewhere.
        EXPECT_EQ(22, laser_dev_call(l, control, nullptr, res));
        // Command 2 while ranging fills the words.
        EXPECT_EQ(0, laser_dev_call(l, start, 1, 0u));
        ctl[0] = 2;
        EXPECT_EQ(0, laser_dev_call(l, control, ctl, res));
        EXPECT_EQ(1000u, res[3]);
        EXPECT_EQ(0x0A00u, res[4]);
        EXPECT_EQ(25000u, res[9]);
        EXPECT_EQ(0u, res[11]);
    });
}

TEST_F(LaserTest, ANackedChipFailsInitWithTheReadBit)
{
    attach(1, 0x29, &chip_);
    // Set before bring_up, so that init itself meets the fault and returns -20.
    chip_.faults.nack_address = true;
    laser_dev_t *l = bring_up(1, -20);
    uint32_t bits = 0;
    task([&] { EXPECT_EQ(0, laser_dev_call(l, get_monitor_result, &bits)); });
    // Compared whole: a failed init must leave these two bits and not the write bit.
    EXPECT_EQ(LASER_ERR_READ | VL53L0_ERR_INIT, bits);
}

}  // namespace
