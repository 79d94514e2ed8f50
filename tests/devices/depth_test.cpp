// The depth ISP layer and the ALD2 driver on the ALD2 chip model.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/depthisp_dev.h"
#include "devices/devices_fixture.h"
#include "sim/core/clock.h"
#include "sim/i2c/depth/ald2.h"
#include "support/golden.h"

namespace {

class DepthTest : public DevicesBoot {
protected:
    depthisp_dev_t *acquire()
    {
        depthisp_dev_t *d = nullptr;
        task([&] {
            d = depthisp_query("ALD2", 1);
            ASSERT_NE(nullptr, d);
            ASSERT_EQ(0, depthisp_get(d));
        });
        return d;
    }
    static std::string hex(const std::vector<uint8_t> &b)
    {
        std::string s;
        for (uint8_t v : b) {
            char x[4];
            std::snprintf(x, sizeof x, s.empty() ? "%02X" : " %02X", v);
            s += x;
        }
        return s;
    }
    sim_ald2 chip_;
};

// A depth device of a test's own, on a list chosen per case.
depthisp_ops_t s_no_chip_id_ops = {};
depthisp_dev_t s_extra = {
    .i2c_c = {.dev = {.refcount = 0, .id = DEPTHISP_A, .name = nullptr, .ops = nullptr, .node = {nullptr, nullptr},
                      .mutex = nullptr},
              .addr = 0x55, .reserved = 0, .flags = 0, .speed_cfg = 2, .adapter = nullptr},
    .name = "XDEPTH", .depthisp_ops = &s_no_chip_id_ops, .list = {nullptr, nullptr}};

TEST_F(DepthTest, QueryRegisterAndTry)
{
    attach(1, 0x77, &chip_);
    task([&] {
        EXPECT_EQ(nullptr, depthisp_query("ALD2", 0));
        depthisp_dev_t *a = depthisp_query("ALD", 1);
        ASSERT_NE(nullptr, a);
        EXPECT_STREQ("ALD2", a->name);
        EXPECT_EQ(a, depthisp_query("", 1));
        EXPECT_EQ(a, depthisp_query("ALD2", 3));
        EXPECT_EQ(a, depthisp_query("ALD2", 255));
        EXPECT_EQ(DEPTHISP_B, a->i2c_c.dev.id);
        EXPECT_EQ(0x77, a->i2c_c.addr);
        // An index above 2 registers on the second bus's list, after ALD2.
        EXPECT_EQ(0, depthisp_dev_register(&s_extra, 7));
        EXPECT_EQ(&s_extra, depthisp_query("XDEPTH", 1));
        // try: ALD2 answers (chip type 0 before any setup).
        EXPECT_EQ(a, depthisp_try(1));
        EXPECT_EQ(nullptr, depthisp_try(3));
        EXPECT_EQ(nullptr, depthisp_try(2));
        EXPECT_EQ(0, module_init_depthisp());
        EXPECT_EQ(-22, depthisp_get(nullptr));
        depthisp_dev_unregister(&s_extra);
        EXPECT_EQ(nullptr, depthisp_query("XDEPTH", 1));
        // A device without get_chip_id is skipped by the probe.
        EXPECT_EQ(0, depthisp_dev_register(&s_extra, 0));
        EXPECT_EQ(nullptr, depthisp_try(0));
        depthisp_dev_unregister(&s_extra);
    });
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("change the invalid i2c_idx to ISP_I2C_2."));
    EXPECT_NE(std::string::npos, log.find("invalid i2c_idx"));
    EXPECT_NE(std::string::npos, log.find("depthisp_dev_call(depthisp, get_chip_id, &chip_id) failed"));
    // The probe sends nothing to an ALD2 that was never set up.
    EXPECT_TRUE(chip_.frames.empty());
}

// Back-to-back commands wait os_mdelay(2) (to the second tick boundary)
// after the previous frame.
TEST_F(DepthTest, DepthSessionSendsChecksummedFramesSpacedByTheWait)
{
    attach(1, 0x77, &chip_);
    depthisp_dev_t *d = acquire();
    chip_.not_ready_answers = 2;
    task([&] {
        EXPECT_EQ(0, depthisp_dev_call(d, setup, 4));
        EXPECT_EQ(0, depthisp_dev_call(d, set_scenario_mode, 3, 1));
        EXPECT_EQ(0, depthisp_dev_call(d, set_ouput_fmt, 1, 2, 3));
        EXPECT_EQ(0, depthisp_dev_call(d, stream_onoff, 1, 1, 0));
        EXPECT_EQ(0, depthisp_dev_call(d, wait_status_ready));
        depthisp_3a_info_t info;
        std::memset(&info, 0, sizeof info);
        for (uint32_t frame = 0; frame < 3; frame++) {
            info.m_expo = 10000 + frame;
            info.m_const_5000 = info.s_const_5000 = 5000;
            info.s_vcm_state = uint8_t(frame);
            EXPECT_EQ(0, depthisp_dev_call(d, set_3a_info, &info));
        }
    });
    std::vector<std::string> golden = {
        "300A 01 03 01 00 00 00 00", "300D 01 02 03", "3010 01 01 00", "0114", "0114", "0114",
        "10B9 10 27 00 00 00 00 00 00 00 00 00 00 00 00 88 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "88 13 00 00 00",
        "10B9 11 27 00 00 00 00 00 00 00 00 00 00 00 00 88 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "88 13 00 00 01",
        "10B9 12 27 00 00 00 00 00 00 00 00 00 00 00 00 88 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "88 13 00 00 02",
    };
    std::vector<std::string> got;
    for (size_t i = 0; i < chip_.frames.size(); i++) {
        const sim_ald2::frame &f = chip_.frames[i];
        EXPECT_TRUE(f.valid) << i;
        char c[8];
        std::snprintf(c, sizeof c, "%04X", f.cmd);
        got.push_back(std::string(c) + (f.payload.empty() ? "" : " " + hex(f.payload)));
        if (i > 0) {
            EXPECT_GE(f.at_ns - chip_.frames[i - 1].end_ns, 1000000u) << i;
        }
    }
    EXPECT_TRUE(lines_match(golden, got));
    EXPECT_NE(std::string::npos, console().find("check status ok"));
}

TEST_F(DepthTest, BypassSendsExactlyTwoFramesToTheBypassAddress)
{
    attach(1, 0x07, &chip_);
    depthisp_dev_t *d = acquire();
    sim_i2c_transcript_clear(1);
    task([&] {
        EXPECT_EQ(0, depthisp_dev_call(d, setup, 2));
        // Bypass leaves every other operation inert.
        depthisp_3a_info_t info = {};
        EXPECT_EQ(0, depthisp_dev_call(d, set_3a_info, &info));
        EXPECT_EQ(0, depthisp_dev_call(d, wait_status_ready));
        uint8_t id = 0;
        EXPECT_EQ(0, depthisp_dev_call(d, get_chip_id, &id));
        EXPECT_EQ(2, id);
    });
    std::vector<std::string> golden = {"07 W 09 00 0a 30 01 01 01 01 00 01 00 eb cc", "07 W 05 00 10 30 01 01 00 ea ce"};
    EXPECT_TRUE(lines_match(golden, bus_transfers(1)));
    EXPECT_EQ(2u, d->i2c_c.speed_cfg);
}

TEST_F(DepthTest, FailuresAreReportedNotSwallowed)
{
    attach(1, 0x77, &chip_);
    depthisp_dev_t *d = acquire();
    chip_.bad_answer_checksum = true;
    task([&] {
        EXPECT_EQ(0, depthisp_dev_call(d, setup, 4));
        // Five answers with a bad checksum: a time-out, reported.
        EXPECT_EQ(-110, depthisp_dev_call(d, wait_status_ready));
    });
    EXPECT_EQ(5u, chip_.frames.size());
    EXPECT_NE(std::string::npos, console().find("recicev data check sum not match"));
    EXPECT_NE(std::string::npos, console().find("'timeout == 0' failed"));
    chip_.bad_answer_checksum = false;
    chip_.faults.nack_address = true;
    task([&] {
        depthisp_3a_info_t info = {};
        EXPECT_EQ(-121, depthisp_dev_call(d, set_3a_info, &info));
        EXPECT_EQ(-121, depthisp_dev_call(d, stream_onoff, 0, 0, 0));
    });
    chip_.faults.nack_address = false;
    // The transfer's lines name the transfer function, not a shared helper.
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("<ald2_i2c_tx,")) << log;
    EXPECT_NE(std::string::npos, log.find("<ald2_i2c_rx,"));
    EXPECT_EQ(std::string::npos, log.find("<ald2_i2c_xfer,"));
}

// Polls are 2 ms apart; after the fifth poll without ready the time-out is
// logged and returned at once, with no further pause.
TEST_F(DepthTest, StatusPollGivesUpRightAfterTheFifthPoll)
{
    attach(1, 0x77, &chip_);
    depthisp_dev_t *d = acquire();
    chip_.not_ready_answers = 100;   // never ready
    uint64_t returned_ns = 0;
    task([&] {
        EXPECT_EQ(0, depthisp_dev_call(d, setup, 4));
        EXPECT_EQ(-110, depthisp_dev_call(d, wait_status_ready));
        returned_ns = sim_now_ns();
    });
    ASSERT_EQ(5u, chip_.frames.size());
    // Between polls: the 2 ms before the answer read, the answer, the 2 ms pause.
    uint64_t between = chip_.frames[4].at_ns - chip_.frames[3].end_ns;
    // After the last poll: only the 2 ms before the answer read and the answer.
    uint64_t after_last = returned_ns - chip_.frames[4].end_ns;
    EXPECT_LT(after_last + 1000000u, between) << "between " << between << " ns, after " << after_last << " ns";
    EXPECT_NE(std::string::npos, console().find("'timeout == 0' failed"));
}

// Lock and unlock failures of the registry are logged under the function
// that took the lock (here without the mutex, after the module exit).
TEST_F(DepthTest, RegistryLockFailuresNameTheFunction)
{
    task([&] {
        module_exit_depthisp();
        EXPECT_EQ(0, depthisp_dev_register(&s_extra, 0));
        depthisp_dev_unregister(&s_extra);
        EXPECT_EQ(nullptr, depthisp_try(2));   // the probe holds the lock across its walk
        EXPECT_EQ(0, module_init_depthisp());
    });
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("<depthisp_dev_register,") ) << log;
    EXPECT_NE(std::string::npos, log.find("<depthisp_dev_unregister,"));
    EXPECT_NE(std::string::npos, log.find("<depthisp_try,"));
    EXPECT_EQ(std::string::npos, log.find("<depthisp_lock,"));
    EXPECT_EQ(std::string::npos, log.find("<depthisp_unlock,"));
    EXPECT_NE(std::string::npos, log.find("'os_mutex_lock(g_depthisp_mutex)' failed\n"));
    EXPECT_NE(std::string::npos, log.find("'os_mutex_unlock(g_depthisp_mutex)' failed\n"));
    EXPECT_EQ(std::string::npos, log.find("<registry_lock,"));
    EXPECT_EQ(std::string::npos, log.find("<registry_unlock,"));
}

// Two callers: the second took the clock before the first's command ended,
// so it waits. The wait is os_mdelay(2), which sleeps to the second tick
// boundary: more than one millisecond after the previous frame's end.
TEST_F(DepthTest, TwoCallersKeepTheSpacing)
{
    attach(1, 0x77, &chip_);
    depthisp_dev_t *d = acquire();
    task([&] { EXPECT_EQ(0, depthisp_dev_call(d, setup, 4)); });
    run_ms(10);
    bool a_done = false, b_done = false;
    depthisp_3a_info_t info = {};
    spawn("ald2_a", 20, [&] {
        EXPECT_EQ(0, depthisp_dev_call(d, set_3a_info, &info));
        a_done = true;
    });
    spawn("ald2_b", 20, [&] {
        EXPECT_EQ(0, depthisp_dev_call(d, stream_onoff, 1, 1, 1));
        b_done = true;
    });
    ASSERT_TRUE(run_until([&] { return a_done && b_done; }, 1000));
    ASSERT_EQ(2u, chip_.frames.size());
    EXPECT_GE(chip_.frames[1].at_ns - chip_.frames[0].end_ns, 1000000u);
}

}  // namespace
