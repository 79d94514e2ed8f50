// The laser and OIS modules against recording fakes of the ranging device
// and of the main sensor's OIS operations.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "algo/blocks/laser_adapter.h"
#include "blocks_a_fixture.h"
#include "devices/laser_dev.h"
#include "msg/hw_modules.h"
#include "sensor/cis_dev.h"

namespace {

// ---- laser -----------------------------------------------------------------------------------
struct FakeLaser {
    // Holds the recorded operations in call order, one text line each, so a test can compare a
    // whole sequence at once. The reads (data, monitor bits, crosstalk, stop status) add no line,
    // so an empty list doesn't mean the device was left untouched.
    std::vector<std::string> calls;
    // Bits handed out by fl_monitor. The default 0 lets the device start; the error test sets
    // 0x100 to keep it from starting.
    uint32_t monitor = 0;
    // Returned as it stands by fl_stop_status: non-zero means an earlier stop is still running,
    // and the module then puts off its start.
    int stop_pending = 0;
    uint16_t distance = 0;
    uint32_t xtalk = 0;
};
// The operations are plain function pointers and get no test object, so they find the current
// test's record through this pointer. It must be set before the module can call any of them.
FakeLaser *g_fake = nullptr;

// Logs mode first, then period: "start 1 90" is mode 1 with period 90.
int fl_start(laser_dev_t *, uint8_t mode, uint32_t period)
{
    g_fake->calls.push_back("start " + std::to_string(mode) + " " + std::to_string(period));
    return 0;
}
int fl_stop(laser_dev_t *)
{
    g_fake->calls.push_back("stop");
    return 0;
}
int fl_get_data(laser_dev_t *, laser_data_t *d)
{
    d->RangeMilliMeter = g_fake->distance;
    return 0;
}
int fl_monitor(laser_dev_t *, uint32_t *bits)
{
    *bits = g_fake->monitor;
    return 0;
}
// Expects a control record of at least three 32-bit words and logs the third, the calibration
// request that the tests put in ctrl[2]. The fixed acknowledgement lets a test see that the
// device's answer reaches the caller's ack.
int fl_control(laser_dev_t *, void *ctrl, void *ack)
{
    uint32_t w[3];
    memcpy(w, ctrl, sizeof(w));
    g_fake->calls.push_back("control " + std::to_string(w[2]));
    *static_cast<uint32_t *>(ack) = 0xCA11;
    return 0;
}
int fl_set_xtalk(laser_dev_t *, uint32_t v)
{
    g_fake->calls.push_back("set_xtalk " + std::to_string(v));
    return 0;
}
int fl_get_xtalk(laser_dev_t *, uint32_t *v)
{
    *v = g_fake->xtalk;
    return 0;
}
// Logs the check's id, its value and the enable flag in that order, so "limit 3 77 1" is check 3
// with value 77, enabled.
int fl_limit(laser_dev_t *, uint32_t id, uint32_t value, uint32_t en)
{
    g_fake->calls.push_back("limit " + std::to_string(id) + " " + std::to_string(value) + " " + std::to_string(en));
    return 0;
}
int fl_budget(laser_dev_t *, uint32_t v)
{
    g_fake->calls.push_back("budget " + std::to_string(v));
    return 0;
}
// The result is the stop state itself, not an error code as in the other fakes.
int fl_stop_status(laser_dev_t *)
{
    return g_fake->stop_pending;
}

// Fixture that puts a fake ranging device into the global hardware record, where the laser module
// looks for it. Tests drive the module through algo_ops_laser and then inspect the call log,
// g_laser_status, the shared table and the metadata.
class Laser : public BlocksA {
protected:
    void SetUp() override
    {
        BlocksA::SetUp();
        g_fake = &fake;
        ops.start = fl_start;
        ops.stop = fl_stop;
        ops.get_data = fl_get_data;
        ops.get_monitor_result = fl_monitor;
        ops.control = fl_control;
        ops.set_xtalk = fl_set_xtalk;
        ops.get_xtalk = fl_get_xtalk;
        ops.set_limit_check_value = fl_limit;
        ops.set_time_budget = fl_budget;
        ops.get_stop_complete_status = fl_stop_status;
        // The clearing has to come before laser_ops is set, or it would wipe the pointer again.
        // The same order holds for hw and its laser_dev entry below.
        memset(dev_bytes, 0, sizeof(dev_bytes));
        dev()->laser_ops = &ops;
        memset(&hw, 0, sizeof(hw));
        hw.laser_dev[1] = dev();
        // The old pointer must be kept before the swap, since TearDown puts it back.
        saved = g_hw;
        g_hw = &hw;
        // The status is a global of the module, not part of a handle, so it's reset here to give
        // each test the same starting point.
        g_laser_status = 0;
    }
    void TearDown() override
    {
        // Puts the previous record back while the fixture still exists, so that g_hw isn't left
        // pointing into a destroyed object.
        g_hw = saved;
        BlocksA::TearDown();
    }
    laser_dev_t *dev() { return reinterpret_cast<laser_dev_t *>(dev_bytes); }
    // Command record shared by all cmd99 calls of a test. Words keep their values from one command
    // to the next, so a later command also carries the settings filled in for an earlier one.
    uint32_t ctrl[12] = {};
    // Overwrites just word 0, the command type. The other words must be filled in before the call,
    // and the device's answer lands in ack.
    int cmd99(algo_handle_t *h, uint32_t type)
    {
        ctrl[0] = type;
        return algo_ops_laser.process_cmd(h, 99, ctrl, &ack);
    }
    FakeLaser fake;
    // Value-initialised, so an operation that SetUp doesn't assign is a null pointer.
    laser_ops_t ops{};
    // Raw storage that dev() views as a laser_dev_t; the alignment is needed for that cast.
    alignas(8) uint8_t dev_bytes[sizeof(laser_dev_t)];
    hw_modules_t hw;
    hw_modules_t *saved = nullptr;
    uint32_t ack = 0;
};

TEST_F(Laser, RangingStartsAtPrepareAndReachesTableAndMetadata)
{
    fake.distance = 1234;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_laser.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_laser.prepare(h, table(0, 0), 1, 0, 0, 1), 0);  // instance 1: nothing
        EXPECT_TRUE(fake.calls.empty());
        ASSERT_EQ(algo_ops_laser.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(fake.calls.size(), 1u);
        // No settings record has been applied yet, so mode 1 and period 90 are the module's own
        // defaults.
        EXPECT_EQ(fake.calls[0], "start 1 90");
        EXPECT_EQ(g_laser_status, (uint32_t)LASER_STATUS_STARTED);
        // The default schedule leaves the shared table's record alone.
        ASSERT_EQ(algo_ops_laser.schedule(h, pt.get(), tabs.get(), 0, 0, 0, ALGO_USE_DEFAULT), 0);
        EXPECT_EQ(pt[0].laser.RangeMilliMeter, 0);
        // With 0 in place of ALGO_USE_DEFAULT the same call stores the measured 1234 in the shared
        // table.
        ASSERT_EQ(algo_ops_laser.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(pt[0].laser.RangeMilliMeter, 1234);
        isp_metadata_t *meta = reinterpret_cast<isp_metadata_t *>(md.data());
        ASSERT_EQ(algo_ops_laser.update_md(h, meta, md.data()), 0);
        EXPECT_EQ(md_at<uint16_t>(ALGO_MD_LASER), 1234);
        // The status word lies 48 bytes into the laser metadata, after the twelve words that the
        // error test below expects to be zero.
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_LASER + 48), (uint32_t)LASER_MD_VALID);
        EXPECT_EQ(algo_ops_laser.deinit(&h), 0);
    }));
}

TEST_F(Laser, DeviceWithErrorBitsIsNeverStartedAndReportsUnusable)
{
    fake.monitor = 0x100;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_laser.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_laser.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        ASSERT_EQ(algo_ops_laser.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        isp_metadata_t *meta = reinterpret_cast<isp_metadata_t *>(md.data());
        // Three frames, because the status of a deferred start changes at the third one; the
        // unusable status must stay the same throughout.
        for (int f = 0; f < 3; f++) {
            ASSERT_EQ(algo_ops_laser.update_md(h, meta, md.data()), 0);
            EXPECT_EQ(md_at<uint32_t>(ALGO_MD_LASER + 48), (uint32_t)LASER_MD_UNUSABLE);
            // Zero but for the status; the device's bits go to the log line.
            for (uint32_t b = 0; b < 48; b += 4) {
                EXPECT_EQ(md_at<uint32_t>(ALGO_MD_LASER + b), 0u) << b;
            }
        }
        EXPECT_TRUE(fake.calls.empty());
        algo_ops_laser.deinit(&h);
    }));
    EXPECT_NE(uart().find("laser device detect error, can not use"), std::string::npos);
    // The error code is the fake's monitor value in decimal: 0x100 is 256.
    EXPECT_NE(uart().find("laser md: distance=0, error_code=256, status=2"), std::string::npos);
}

TEST_F(Laser, UnfinishedStopDefersTheStartAndStatusCountsFrames)
{
    fake.stop_pending = 1;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_laser.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_laser.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        // A deferred start still counts as success for prepare; the pending work shows only in
        // this status, which a later schedule acts on.
        EXPECT_EQ(g_laser_status, (uint32_t)LASER_STATUS_RESTART);
        isp_metadata_t *meta = reinterpret_cast<isp_metadata_t *>(md.data());
        // Expected status word per frame: it stays 0 for two frames while the start is held back
        // and turns to 1 on the third.
        const uint32_t expect[3] = {0, 0, 1};
        for (uint32_t f = 0; f < 3; f++) {
            ASSERT_EQ(algo_ops_laser.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
            ASSERT_EQ(algo_ops_laser.update_md(h, meta, md.data()), 0);
            EXPECT_EQ(md_at<uint32_t>(ALGO_MD_LASER + 48), expect[f]) << f;
        }
        EXPECT_TRUE(fake.calls.empty());
        // Once the stop is reported complete, the next schedule issues the start by itself,
        // without another prepare.
        fake.stop_pending = 0;
        ASSERT_EQ(algo_ops_laser.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0], "start 1 90");
        algo_ops_laser.deinit(&h);
    }));
}

TEST_F(Laser, PauseHoldsResumeRestartsUnknownTypeChangesNothing)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_laser.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_laser.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        // Drops the start logged by prepare, so the counts below cover the commands alone.
        fake.calls.clear();
        ASSERT_EQ(cmd99(h, LASER_CTRL_PAUSE), 0);
        EXPECT_EQ(fake.calls, std::vector<std::string>{"stop"});
        // Forces the state in which a schedule would normally start the device. The call count
        // staying at 1 then shows that the pause, not the status, holds the start back.
        g_laser_status = LASER_STATUS_RESTART;
        ASSERT_EQ(algo_ops_laser.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(fake.calls.size(), 1u);
        // Types 9 and 3 are answered with success but cause no recorded device call.
        ASSERT_EQ(cmd99(h, 9), 0);
        ASSERT_EQ(cmd99(h, 3), 0);
        EXPECT_EQ(fake.calls.size(), 1u);
        ASSERT_EQ(cmd99(h, LASER_CTRL_RESUME), 0);
        ASSERT_EQ(fake.calls.size(), 2u);
        // Words 1 and 3 of the record were 0 in all these commands, yet the start uses 1 and 90:
        // pause and resume don't take mode and period from their record.
        EXPECT_EQ(fake.calls[1], "start 1 90");
        algo_ops_laser.deinit(&h);
    }));
}

TEST_F(Laser, ApplyStopsThenProgramsSettingsInOrderAndRestarts)
{
    // Read back through fl_get_xtalk and used as the value of the range-ignore check, which gives
    // "limit 3 77 1" below.
    fake.xtalk = 77;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_laser.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_laser.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        fake.calls.clear();
        ctrl[1] = 3;                 // start mode
        ctrl[3] = 33;                // period
        ctrl[4] = 0;                 // sigma: skipped
        ctrl[5] = 5;                 // signal
        ctrl[7] = (uint32_t)-1;      // crosstalk: skipped
        ctrl[10] = 20000;            // time budget
        ctrl[11] = 1;                // range-ignore enable
        ASSERT_EQ(cmd99(h, LASER_CTRL_APPLY), 0);
        // The restart runs on the record's start mode and period.
        const std::vector<std::string> want = {"stop", "limit 1 5 1", "budget 20000", "limit 3 77 1", "start 3 33"};
        // Traced from the record: ctrl[5]=5 gives "limit 1 5 1", ctrl[10] gives the budget and
        // ctrl[11]=1 gives check 3 with the crosstalk read back. The zero sigma and the crosstalk
        // of -1 leave no line, so no "set_xtalk" appears.
        EXPECT_EQ(fake.calls, want);
        EXPECT_EQ(g_laser_status, (uint32_t)LASER_STATUS_STARTED);
        // Applied while paused: the resume starts on the record's values.
        ASSERT_EQ(cmd99(h, LASER_CTRL_PAUSE), 0);
        fake.calls.clear();
        ctrl[1] = 2;
        ctrl[3] = 50;
        ASSERT_EQ(cmd99(h, LASER_CTRL_APPLY), 0);
        // While paused, the apply reaches the device with no recorded call, not even a stop; its
        // values are kept for the resume.
        EXPECT_TRUE(fake.calls.empty());
        ASSERT_EQ(cmd99(h, LASER_CTRL_RESUME), 0);
        // Must stop the test here on an empty list, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(fake.calls.empty());
        // Only the last call is compared, so the test leaves open which settings are programmed
        // before the start.
        EXPECT_EQ(fake.calls.back(), "start 2 50");
        // A calibration request goes to the device's control operation.
        fake.calls.clear();
        ctrl[2] = 2;
        ASSERT_EQ(cmd99(h, 2), 0);
        EXPECT_EQ(fake.calls, std::vector<std::string>{"control 2"});
        EXPECT_EQ(ack, 0xCA11u);
        // The command needs somewhere to put its answer: a null ack is refused.
        EXPECT_EQ(algo_ops_laser.process_cmd(h, 99, ctrl, nullptr), -1);
        algo_ops_laser.deinit(&h);
    }));
}

// With a calibration request the record's start mode and period survive the
// stop and the restart runs on them; the settings wait for the calibration.
TEST_F(Laser, ApplyWithACalibrationRestartsOnTheRecordsModeAndPeriod)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_laser.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_laser.prepare(h, table(0, 0), 0, 0, 0, 1), 0);
        fake.calls.clear();
        ctrl[1] = 3;   // start mode
        ctrl[2] = 4;   // calibration request: crosstalk
        ctrl[3] = 33;  // period
        ctrl[5] = 5;   // signal: not applied during a calibration
        ASSERT_EQ(cmd99(h, LASER_CTRL_APPLY), 0);
        const std::vector<std::string> want = {"stop", "start 3 33", "control 4"};
        // The start comes before the control call, so the calibration runs on a ranging device. No
        // "limit 1 5 1" appears although ctrl[5] is set.
        EXPECT_EQ(fake.calls, want);
        algo_ops_laser.deinit(&h);
    }));
}

// ---- OIS -------------------------------------------------------------------------------------
struct FakeOis {
    std::vector<std::string> calls;
    // Stands for the count byte kept in the OIS module: fo_vib_count reads it and fo_set_vib_count
    // replaces it, so tests find the written-back value here.
    uint32_t vib_count = 0;
    int vib_count_fail = 0;
    uint32_t vib_status = 0;
    uint8_t hall = 0;
};
FakeOis *g_ois = nullptr;

int fo_degree(cis_dev_t *, uint32_t d)
{
    g_ois->calls.push_back("degree " + std::to_string(d));
    return 0;
}
int fo_mode(cis_dev_t *, uint32_t m)
{
    g_ois->calls.push_back("mode " + std::to_string(m));
    return 0;
}
int fo_vib_count(cis_dev_t *, uint32_t *c)
{
    // The failing read leaves the caller's variable untouched, so whatever the module does with it
    // afterwards rests on its own initial value.
    if (g_ois->vib_count_fail)
        return -5;
    *c = g_ois->vib_count;
    return 0;
}
int fo_vib_status(cis_dev_t *, uint32_t *s)
{
    *s = g_ois->vib_status;
    return 0;
}
int fo_set_vib_count(cis_dev_t *, uint32_t c)
{
    g_ois->vib_count = c;
    g_ois->calls.push_back("vib " + std::to_string(c));
    return 0;
}
int fo_hall_check(cis_dev_t *, uint8_t *r)
{
    *r = g_ois->hall;
    return 0;
}
// Four different numbers, so that swapped outputs would show up in the metadata: the reopen test
// expects 11 at offset 12 and 44 at offset 24.
int fo_mag(cis_dev_t *, int32_t *ox, int32_t *oy, int32_t *sx, int32_t *sy)
{
    *ox = 11;
    *oy = 22;
    *sx = 33;
    *sy = 44;
    return 0;
}
int fo_vcm_code(cis_dev_t *, uint32_t code)
{
    g_ois->calls.push_back("vcm " + std::to_string(code));
    return 0;
}
int fo_check(cis_dev_t *, uint32_t *ack)
{
    *ack = 7;
    return 0;
}

// Fixture that gives instance 0 a sensor whose OIS operations are the fakes above. Commands sent
// through cmd55 are stored by the module and run by a later schedule, so tests check the log after
// scheduling rather than after the command.
class Ois : public BlocksA {
protected:
    void SetUp() override
    {
        BlocksA::SetUp();
        g_ois = &fake;
        ops.set_ois_compensate_degree = fo_degree;
        ops.set_ois_mode = fo_mode;
        ops.get_ois_vibrate_count = fo_vib_count;
        ops.get_ois_vibrate_status = fo_vib_status;
        ops.set_ois_vibrate_count = fo_set_vib_count;
        ops.hall_check = fo_hall_check;
        ops.get_mag_check_result = fo_mag;
        ops.set_vcm_code = fo_vcm_code;
        ops.get_ois_check_result = fo_check;
        // Cleared before the ops pointer is stored, which the clearing would otherwise erase.
        memset(sensor_bytes, 0, sizeof(sensor_bytes));
        sensor()->ops = &ops;
        // The module reaches the sensor through the instance context passed to init, so this has
        // to be in place before a test calls init.
        inst[0].sensor = sensor();
    }
    cis_dev_t *sensor() { return reinterpret_cast<cis_dev_t *>(sensor_bytes); }
    // Sends a three-word record with the mode in the first word; it's signed so that negative
    // modes can be tried too.
    int cmd55(algo_handle_t *h, int32_t mode)
    {
        int32_t p[3] = {mode, 0, 0};
        return algo_ops_ois.process_cmd(h, 55, p, nullptr);
    }
    FakeOis fake;
    cis_ops_t ops;
    alignas(8) uint8_t sensor_bytes[sizeof(cis_dev_t)];
};

TEST_F(Ois, RequestsRunOnceAtTheFollowingSchedule)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ois.init(&h, 0, &inst[0]), 0);
        fake.vib_status = 0;
        ASSERT_EQ(cmd55(h, 8), 0);
        ASSERT_EQ(cmd55(h, 1), 0);
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        // The mode is set before the degree although the degree (8) was requested first: the
        // schedule runs requests in its own order, not in order of arrival.
        const std::vector<std::string> want = {"mode 1", "degree 2"};
        EXPECT_EQ(fake.calls, want);
        fake.calls.clear();
        // A second schedule finds nothing left, as the first one used up both requests.
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_TRUE(fake.calls.empty());
        // Out-of-range modes (negative ones too) are ignored.
        ASSERT_EQ(cmd55(h, 17), 0);
        ASSERT_EQ(cmd55(h, -2), 0);
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_EQ(algo_ops_ois.deinit(&h), 0);
    }));
}

TEST_F(Ois, HallCheckResultIsReportedOnce)
{
    fake.hall = 0x5A;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ois.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(cmd55(h, 13), 0);
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        ASSERT_EQ(algo_ops_ois.update_md(h, nullptr, md.data()), 0);
        // Offset 144 flags a fresh result and offset 148 holds the result itself. The first
        // update_md uses up the flag, so the second reports 0.
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_OIS + 144), 1u);
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_OIS + 148), 0x5Au);
        ASSERT_EQ(algo_ops_ois.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_OIS + 144), 0u);
        algo_ops_ois.deinit(&h);
    }));
}

// Requests and results belong to the module, not to the handle: a camera
// closed and opened again still runs its pending request, and the metadata
// still reports the results of before.
TEST_F(Ois, RequestsAndResultsOutliveTheHandle)
{
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ois.init(&h, 0, &inst[0]), 0);
        ASSERT_EQ(cmd55(h, 5), 0);  // magnet check
        ASSERT_EQ(cmd55(h, 6), 0);  // OIS check
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        // Requested after the schedule above, which would otherwise have run it before the handle
        // is closed.
        ASSERT_EQ(cmd55(h, 8), 0);  // degree, pending across the reopen
        ASSERT_EQ(algo_ops_ois.deinit(&h), 0);
        ASSERT_EQ(algo_ops_ois.init(&h, 0, &inst[0]), 0);
        fake.calls.clear();
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(fake.calls, std::vector<std::string>{"degree 2"});
        ASSERT_EQ(algo_ops_ois.update_md(h, nullptr, md.data()), 0);
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_OIS + 4), 7u) << "check_ack";
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_OIS + 12), 11u) << "otp_x";
        EXPECT_EQ(md_at<uint32_t>(ALGO_MD_OIS + 24), 44u) << "srv_y";
        algo_ops_ois.deinit(&h);
    }));
}

TEST_F(Ois, ACommandReachesOnlyItsOwnCamerasSensor)
{
    alignas(8) static uint8_t other_bytes[sizeof(cis_dev_t)];
    memset(other_bytes, 0, sizeof(other_bytes));
    cis_dev_t *other = reinterpret_cast<cis_dev_t *>(other_bytes);
    cis_ops_t other_ops;
    other->ops = &other_ops;
    // Copy of the first camera's contexts that differs only in instance 0's sensor, so the handles
    // a and b share the instance number but not the device.
    algo_inst_ctx_t cam2[ALGO_INST_NUM];
    memcpy(cam2, inst, sizeof(cam2));
    cam2[0].sensor = other;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *a = nullptr, *b = nullptr;
        ASSERT_EQ(algo_ops_ois.init(&a, 0, &inst[0]), 0);
        ASSERT_EQ(algo_ops_ois.init(&b, 0, &cam2[0]), 0);
        ASSERT_EQ(cmd55(b, 9), 0);
        // Camera a's schedule: camera b's request is not a's to run.
        ASSERT_EQ(algo_ops_ois.schedule(a, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        // The log belongs to camera a's sensor, so an entry here would mean that b's request had
        // been run on it.
        EXPECT_TRUE(fake.calls.empty());
        algo_ops_ois.deinit(&a);
        algo_ops_ois.deinit(&b);
    }));
}

// A count byte that fails to read is not counted on nor written back (the
// 0 the read leaves would replace the module's count); the vibration is
// counted at the next schedule whose count arrives.
TEST_F(Ois, AVibrationCountThatFailsToReadIsNotWrittenBack)
{
    // The two hex digits are counted separately. Status 0x400 adds one to the upper digit, so 0x22
    // becomes 0x32 once the count can be read.
    fake.vib_count = 0x22;
    fake.vib_status = 0x400;
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ois.init(&h, 0, &inst[0]), 0);
        fake.vib_count_fail = 1;
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        // Both checks are needed: the first shows that the byte kept its value, the second that
        // not even the same value was written back.
        EXPECT_EQ(fake.vib_count, 0x22u);
        EXPECT_TRUE(fake.calls.empty());
        fake.vib_count_fail = 0;
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(fake.vib_count, 0x32u);
        algo_ops_ois.deinit(&h);
    }));
}

// The vibration monitor lives from start-up on; each case runs in its own
// process (one per test), so each starts with a fresh monitor.
class OisVibration : public Ois, public ::testing::WithParamInterface<std::array<uint32_t, 4>> {};

TEST_P(OisVibration, Case)
{
    // The four numbers are the starting count, the vibration status, the number of quiet schedules
    // run first and the count expected at the end.
    const auto c = GetParam();
    fake.vib_count = c[0];
    fake.vib_status = c[1];
    ASSERT_TRUE(in_task([&] {
        algo_handle_t *h = nullptr;
        ASSERT_EQ(algo_ops_ois.init(&h, 0, &inst[0]), 0);
        // The status is held back during the quiet schedules, so the vibration under test is seen
        // by the final schedule alone.
        uint32_t status = fake.vib_status;
        fake.vib_status = 0;
        for (uint32_t s = 0; s < c[2]; s++) {
            // Restores the byte each round, so that a write-back in an earlier round doesn't
            // change the input of the next.
            fake.vib_count = c[0];
            ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        }
        fake.vib_status = status;
        fake.vib_count = c[0];
        ASSERT_EQ(algo_ops_ois.schedule(h, pt.get(), tabs.get(), 0, 0, 0, 0), 0);
        EXPECT_EQ(fake.vib_count, c[3]);
        algo_ops_ois.deinit(&h);
    }));
}

// With status 0x400 an upper digit of 3 stays at 3, while 4, beyond that limit, restarts at 1.
// Status 0x1000 counts in the lower digit: 0x00 becomes 0x01. The last two rows mark the edge of
// the quiet period: with the final schedule added, 351 schedules without vibration clear 0x21 to
// 0, but 350 leave it alone.
INSTANTIATE_TEST_SUITE_P(Table, OisVibration,
                         ::testing::Values(std::array<uint32_t, 4>{0x30, 0x400, 0, 0x30},
                                           std::array<uint32_t, 4>{0x40, 0x400, 0, 0x10},
                                           std::array<uint32_t, 4>{0x00, 0x1000, 0, 0x01},
                                           std::array<uint32_t, 4>{0x21, 0x0, 350, 0x00},
                                           std::array<uint32_t, 4>{0x21, 0x0, 349, 0x21}));

}  // namespace
