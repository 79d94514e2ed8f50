// The OIS controller layer: registry and lookup, acquisition and `oisdev`,
// the wrappers, register access of every width with its error bits, and the
// porting layer of the controller routines.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/devices_fixture.h"
#include "devices/ois_dev.h"
#include "sim/i2c/memory_target.h"
#include "sim/soc/pl011.h"

namespace {

// A controller whose open records what the porting layer sees and can fail.
struct TestDriver {
    // These statics outlive a single test, so the fixture's SetUp must reset them; otherwise a
    // failure result or a count from one test would carry over into the next.
    static inline ois_dev_t *seen_at_open = nullptr;
    static inline int open_result = 0;
    static inline int opens = 0, releases = 0;
    // Copies the global oisdev at the moment of the call, which lets a test prove what ois_get had
    // already stored there before it opened the device. The result comes from open_result, so a
    // test can make acquisition fail without touching the bus.
    static int open(hw_dev *d)
    {
        (void)d;
        opens++;
        seen_at_open = oisdev;
        return open_result;
    }
    static int release(hw_dev *)
    {
        releases++;
        return 0;
    }
    static void dump(hw_dev *) {}
};

// Shared by all devices built with make_ois, so the open and release counts add up across the
// devices of a test.
const hw_dev_ops s_test_hw_ops = {.open = TestDriver::open, .release = TestDriver::release, .dump = TestDriver::dump};

// Slots 0, 8 and 9 only; slot 0 answers `mode` back as its result.
int test_cfg(ois_dev_t *, int mode) { return mode; }
// The null slots matter as much as the filled ones: the wrapper test expects -38 from a device
// whose table exists but lacks the routine.
const ois_ops_t s_test_ops = {
    .cfg_ois = test_cfg, .get_mag_check_result = nullptr, .get_fw_status = nullptr, .ois_fw_update = nullptr,
    .get_vibrate_status = nullptr, .ois_gyro_aging_enable = nullptr, .get_ois_check_result = nullptr,
    .get_ois_aging_result = nullptr, .get_monitor_result = ois_common_get_monitor_result,
    .set_monitor_result = ois_common_set_monitor_result, .set_mmi_enable = nullptr,
    .set_compensate_degree = nullptr, .gyro_offset_calib = nullptr, .hall_calib = nullptr,
    .set_gyro_gain = nullptr, .hall_check = nullptr,
};

// Builds a device that is neither registered nor acquired. Passing nullptr for ops gives a device
// with no table at all, a different case from a table with empty slots. The callers keep the
// result in a local that outlives the task using it, because the layer is handed its address.
ois_dev_t make_ois(const char *name, uint16_t addr, const ois_ops_t *ops = &s_test_ops)
{
    // The empty braces clear the fields not set below. The adapter therefore starts out null and
    // the reference count at zero, which the tests of unacquired devices depend on.
    ois_dev_t o{};
    o.i2c_c.dev.id = OIS_DEV_ID;
    o.i2c_c.dev.ops = &s_test_hw_ops;
    o.i2c_c.addr = addr;
    o.i2c_c.speed_cfg = 2;
    o.name = name;
    o.sensor_name = "IMX278";
    o.ops = ops;
    return o;
}

class OisLayerTest : public DevicesBoot {
protected:
    // The base fixture is set up first, then the driver's record is cleared so that assertions
    // such as one release or a given seen_at_open speak for the current test alone.
    void SetUp() override
    {
        DevicesBoot::SetUp();
        TestDriver::seen_at_open = nullptr;
        TestDriver::open_result = 0;
        TestDriver::opens = TestDriver::releases = 0;
    }
};

TEST_F(OisLayerTest, QueryFindsTheFirstRegisteredPrefixMatchOfItsBus)
{
    // Two devices share a name but have different addresses, so comparing pointers shows which of
    // the two a query picked.
    ois_dev_t a = make_ois("TESTOIS_ALPHA", 0x24), a2 = make_ois("TESTOIS_ALPHA", 0x25),
              b = make_ois("TESTOIS_BETA", 0x26);
    task([&] {
        EXPECT_EQ(-1, ois_dev_register(nullptr, 2));
        // Bus index 3 is refused at registration, and the table below expects a query on the same
        // index to find nothing.
        EXPECT_EQ(-1, ois_dev_register(&a, 3));
        ASSERT_EQ(0, ois_dev_register(&a, 2));
        ASSERT_EQ(0, ois_dev_register(&a2, 2));
        ASSERT_EQ(0, ois_dev_register(&b, 2));
        // The query text is the prefix and the registered name the longer string. TESTOIS fits all
        // three devices and yields a, the first registered; TESTOIS_B skips both ALPHA devices and
        // yields b; TESTOIS_ALPHAX is longer than the name it resembles and yields null.
        struct {
            const char *name;
            uint32_t bus;
            ois_dev_t *found;
        } cases[] = {
            {"TESTOIS", 2, &a}, {"TESTOIS_ALPHA", 2, &a}, {"TESTOIS_B", 2, &b}, {"", 2, &a},
            {"TESTOIS_ALPHAX", 2, nullptr}, {"TESTOIS", 1, nullptr}, {"", 1, nullptr}, {"TESTOIS", 3, nullptr},
            {nullptr, 2, nullptr},
        };
        for (const auto &c : cases)
            EXPECT_EQ(c.found, ois_query(c.name, c.bus)) << (c.name ? c.name : "(null)") << " on " << c.bus;
        // With a gone, the same query must fall through to a2, which shows that unregistering
        // unlinks one object and not everything of that name.
        ois_dev_unregister(&a);
        EXPECT_EQ(&a2, ois_query("TESTOIS_ALPHA", 2));
        // A removed node has marker values in its links instead of null or its old neighbours, so
        // code must not test for null to tell whether a device is still registered.
        EXPECT_EQ(0x100100u, reinterpret_cast<uintptr_t>(a.node.next));
        EXPECT_EQ(0x200200u, reinterpret_cast<uintptr_t>(a.node.prev));
        ois_dev_unregister(nullptr);
    });
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("ois dev register param invalid"));
    EXPECT_NE(std::string::npos, log.find("invalid i2c_idx"));
    EXPECT_NE(std::string::npos, log.find("ois query param invalid"));
    EXPECT_NE(std::string::npos, log.find("ois_query succeed."));
}

TEST_F(OisLayerTest, GetMakesTheDeviceCurrentBeforeItsOpenAndPutClearsIt)
{
    // The first argument is the number of register address bytes the chip expects, the second its
    // size in bytes: two address bytes reach 0x10000 locations, one reaches 0x100.
    sim_i2c_memory chip(2, 0x10000);
    attach(0, 0x24, &chip);
    ois_dev_t o = make_ois("TESTOIS_GET", 0x24);
    task([&] {
        EXPECT_EQ(-22, ois_get(nullptr));
        ASSERT_EQ(0, ois_get(&o));
        EXPECT_EQ(&o, oisdev);
        // This is the ordering check: open saw the device already current, so a driver's open may
        // use the porting layer, which takes its device from oisdev.
        EXPECT_EQ(&o, TestDriver::seen_at_open);
        EXPECT_EQ(1u, o.i2c_c.dev.refcount);
        EXPECT_NE(nullptr, o.i2c_c.adapter);
        // Putting the last reference has three visible effects: oisdev goes back to null, the
        // count drops to zero and the driver's release runs once.
        ois_put(&o);
        EXPECT_EQ(nullptr, oisdev);
        EXPECT_EQ(0u, o.i2c_c.dev.refcount);
        EXPECT_EQ(1, TestDriver::releases);
        ois_put(nullptr);
    });
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("ois get param invalid"));
    EXPECT_NE(std::string::npos, log.find("ois put param invalid"));
}

TEST_F(OisLayerTest, AFailedGetLeavesTheDeviceItOpenedCurrent)
{
    sim_i2c_memory chip(2, 0x10000);
    attach(0, 0x24, &chip);
    // Both devices carry the same id and address, so acquiring the second one meets the first
    // one's registration.
    ois_dev_t held = make_ois("TESTOIS_HELD", 0x24), broken = make_ois("TESTOIS_BROKEN", 0x24);
    task([&] {
        ASSERT_EQ(0, ois_get(&held));
        // Set after the first get, so held opens normally and only the open of broken fails.
        TestDriver::open_result = -5;
        // Every OIS object carries id 76, so the device core holds only the
        // first one registered: undoing the broken one's registration finds
        // that id and succeeds, leaving the held one registered, and the get
        // reports the failed reference.
        EXPECT_EQ(-19, ois_get(&broken));
        // Its open ran on the device being acquired, which stays current.
        EXPECT_EQ(&broken, TestDriver::seen_at_open);
        EXPECT_EQ(&broken, oisdev);
        EXPECT_EQ(0u, broken.i2c_c.dev.refcount);
    });
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("i2c_client_get failed"));
    // The log must lack this line because the undo step is expected to succeed, even though the
    // registration it finds under the shared id belongs to the other device.
    EXPECT_EQ(std::string::npos, log.find("'i2c_client_unregister(&ois->i2c_c)' failed"));
}

// The same failure with no device held beforehand: the driver's -5 still reaches the caller as
// -19, and oisdev still points at the device whose open failed. A caller cannot take a non-null
// oisdev as proof that a get succeeded.
TEST_F(OisLayerTest, AFailedFirstGetAnswersMinus19AndLeavesTheDeviceCurrent)
{
    sim_i2c_memory chip(2, 0x10000);
    attach(0, 0x24, &chip);
    ois_dev_t broken = make_ois("TESTOIS_BROKEN", 0x24);
    TestDriver::open_result = -5;
    task([&] {
        EXPECT_EQ(-19, ois_get(&broken));
        EXPECT_EQ(&broken, TestDriver::seen_at_open);
        EXPECT_EQ(&broken, oisdev);
    });
}

TEST_F(OisLayerTest, WrappersAnswerMinus19WithoutDeviceMinus38WithoutSlotAndLogTheirCallText)
{
    // Neither device is acquired, so the results come from the checks on the device, its table and
    // its slot, before any bus access.
    ois_dev_t o = make_ois("TESTOIS_WRAP", 0x24), bare = make_ois("TESTOIS_BARE", 0x24, nullptr);
    uint32_t w = 0;
    uint8_t ack = 0;
    int32_t gx = 0, gy = 0;
    uint8_t rec[OIS_HALL_CALIB_SIZE] = {};
    struct Case {
        const char *text;
        std::function<int(ois_dev_t *)> call;
    };
    // Each text is the exact call expression the wrapper logs, including its parameter names.
    // Renaming a parameter inside a wrapper changes the log line and breaks the matching entry
    // here.
    const std::vector<Case> cases = {
        {"ois_dev_call(ois, get_mag_check_result, otpcenX, otpcenY, srvoffX, srvoffY)",
         [&](ois_dev_t *d) { return ois_get_mag_result(d, &w, &w, &w, &w); }},
        {"ois_dev_call(ois, get_fw_status, status)", [&](ois_dev_t *d) { return ois_get_fw_status(d, &w); }},
        {"ois_dev_call(ois, ois_fw_update, status)", [&](ois_dev_t *d) { return ois_fw_update(d, &w); }},
        {"ois_dev_call(ois, get_vibrate_status, status)",
         [&](ois_dev_t *d) { return ois_get_vibrate_status(d, &w); }},
        {"ois_dev_call(ois, ois_gyro_aging_enable, flag)", [&](ois_dev_t *d) { return ois_aging_gyro_enable(d, 1); }},
        {"ois_dev_call(ois, get_ois_check_result, ack)", [&](ois_dev_t *d) { return ois_get_check_result(d, &ack); }},
        {"ois_dev_call(ois, get_ois_aging_result, ack)", [&](ois_dev_t *d) { return ois_get_aging_result(d, &ack); }},
        {"ois_dev_call(ois, set_mmi_enable)", [&](ois_dev_t *d) { return ois_set_mmi_enable(d); }},
        {"ois_dev_call(ois, set_compensate_degree, mode)",
         [&](ois_dev_t *d) { return ois_set_compensate_degree(d, 2); }},
        {"ois_dev_call(ois, gyro_offset_calib, gyro_offset_x, gyro_offset_y)",
         [&](ois_dev_t *d) { return ois_gyro_offset_calib(d, &gx, &gy); }},
        {"ois_dev_call(ois, hall_calib, hall_calib_data)", [&](ois_dev_t *d) { return ois_hall_calib(d, rec); }},
        {"ois_dev_call(ois, set_gyro_gain, gain_x, gain_y)",
         [&](ois_dev_t *d) { return ois_set_gyro_gain(d, 1.0f, 2.0f); }},
        {"ois_dev_call(ois, hall_check, ack)", [&](ois_dev_t *d) { return ois_hall_check(d, &ack); }},
    };
    // Each wrapper is called with no device, with no table and with an empty slot, and must log
    // its call text once per call, hence the count of three.
    for (const Case &c : cases) {
        task([&] {
            EXPECT_EQ(-19, c.call(nullptr)) << c.text;
            EXPECT_EQ(-38, c.call(&bare)) << c.text;
            EXPECT_EQ(-38, c.call(&o)) << c.text;
        });
        std::string log = console();
        size_t n = 0;
        // The search resumes one character past the previous hit, so repeated lines are counted
        // one by one and the loop ends when no further hit is found.
        for (size_t at = log.find(std::string("'") + c.text + "' failed"); at != std::string::npos;
             at = log.find(std::string("'") + c.text + "' failed", at + 1))
            n++;
        EXPECT_EQ(3u, n) << c.text;
        // Clears the captured output so that the next wrapper's count starts from nothing.
        sim_uart_clear_output();
    }
    task([&] {
        // test_cfg returns the mode it was given, so 0 and -7 coming back show that the wrapper
        // passes the routine's result through unchanged.
        EXPECT_EQ(0, ois_set_mode(&o, 0));
        EXPECT_EQ(-7, ois_set_mode(&o, -7));
        EXPECT_EQ(-19, ois_set_mode(nullptr, 1));
        EXPECT_EQ(-38, ois_set_mode(&bare, 1));
        // Slots 8 and 9 are reached through the call form only.
        EXPECT_EQ(-38, ois_dev_call(&bare, get_monitor_result, &w));
    });
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("ois set mode = -7"));
    EXPECT_NE(std::string::npos, log.find("'ois_dev_call(ois, cfg_ois, mode)' failed"));
    EXPECT_NE(std::string::npos, log.find("ois set mode = 0"));
}

// Two stored values accumulate: 0x400 and 0x8000 give 0x8400, and the caller's own 0x1 is kept,
// giving 0x8401. Reading empties the store, so the second read adds nothing to a zeroed word. The
// device is never acquired, so this bookkeeping needs no adapter.
TEST_F(OisLayerTest, MonitorResultOrsIntoTheCallersWordAndClears)
{
    ois_dev_t o = make_ois("TESTOIS_MON", 0x24);
    task([&] {
        EXPECT_EQ(0, ois_dev_call(&o, set_monitor_result, 0x400u));
        EXPECT_EQ(0, ois_dev_call(&o, set_monitor_result, 0x8000u));
        uint32_t bits = 0x1;
        EXPECT_EQ(0, ois_dev_call(&o, get_monitor_result, &bits));
        EXPECT_EQ(0x8401u, bits);
        bits = 0;
        EXPECT_EQ(0, ois_dev_call(&o, get_monitor_result, &bits));
        EXPECT_EQ(0u, bits);
    });
}

TEST_F(OisLayerTest, SixteenAndThirtyTwoBitFramesAndBatchWritesGoHighByteFirst)
{
    sim_i2c_memory chip(2, 0x10000);
    attach(0, 0x24, &chip);
    chip.load(0x8000, {0x12, 0x34, 0x56, 0x78});
    ois_dev_t o = make_ois("TESTOIS_IO", 0x24);
    uint32_t v = 0, l = 0;
    task([&] {
        ASSERT_EQ(0, ois_get(&o));
        // Drops whatever acquisition put on the bus, so the transcript compared at the end holds
        // just the transfers made below.
        sim_i2c_transcript_clear(0);
        EXPECT_EQ(0, ois_i2c_write_reg_32bit_data(&o, 0x10E6, 0x3F800000u));
        EXPECT_EQ(0, ois_i2c_read_reg_32bit_data(&o, 0x8000, &v));
        EXPECT_EQ(0, ois_i2c_write_reg_32bit_l_data(&o, 0x0102, 0xA1B2C3D4u));
        EXPECT_EQ(0, ois_i2c_read_reg_32bit_l_data(&o, 0x0102, &l));
        // A batch buffer carries its own register address: 0x20 0x00 selects 0x2000 and the
        // remaining three bytes are data.
        const uint8_t raw[5] = {0x20, 0x00, 0xDE, 0xAD, 0xBE};
        EXPECT_EQ(0, ois_i2c_batch_write_data(&o, raw, 5));
        // The porting routines take no device argument and work on oisdev, so they depend on the
        // ois_get above.
        EXPECT_EQ(0, RamWrite32A(0x0200, 0x01020304u));
        uint32_t r = 0;
        EXPECT_EQ(0, RamRead32A(0x0200, &r));
        EXPECT_EQ(0x01020304u, r);
        // Sends the first three bytes of the same buffer, which rewrites 0xDE at 0x2000 with the
        // value already there; the later check for 0xDEAD therefore still holds.
        EXPECT_EQ(0, CntWrt(raw, 3));
    });
    EXPECT_EQ(0x12345678u, v);
    EXPECT_EQ(0xA1B2C3D4u, l);
    EXPECT_EQ(0x3F80u, chip.get16(0x10E6));
    EXPECT_EQ(0xDEADu, chip.get16(0x2000));
    // An entry starts with the chip address 24 in hex. In a read, the register address is written
    // first and the data follows after the bar within the same transfer, so splitting a read into
    // two transfers would change this list.
    const std::vector<std::string> want = {
        "24 W 10 e6 3f 80 00 00", "24 W 80 00 | R 12 34 56 78", "24 W 01 02 a1 b2 c3 d4",
        "24 W 01 02 | R a1 b2 c3 d4", "24 W 20 00 de ad be", "24 W 02 00 01 02 03 04",
        "24 W 02 00 | R 01 02 03 04", "24 W 20 00 de",
    };
    EXPECT_EQ(want, bus_transfers(0));
}

TEST_F(OisLayerTest, EightBitAddressedRegistersOfEightAndSixteenBits)
{
    // This chip takes a single address byte, matching the 8-bit and 16-bit register forms, which
    // send one; the 32-bit forms send two.
    sim_i2c_memory chip(1, 0x100);
    attach(0, 0x24, &chip);
    chip.load(0x40, {0xBE, 0xEF});
    ois_dev_t o = make_ois("TESTOIS_R8", 0x24);
    uint8_t b = 0;
    uint16_t w = 0;
    task([&] {
        ASSERT_EQ(0, ois_get(&o));
        sim_i2c_transcript_clear(0);
        EXPECT_EQ(0, ois_i2c_write_reg(&o, 0x10, 0x5A));
        EXPECT_EQ(0, ois_i2c_read_reg(&o, 0x40, &b));
        EXPECT_EQ(0, ois_i2c_write_reg_16bit_data(&o, 0x20, 0x1234));
        EXPECT_EQ(0, ois_i2c_read_reg_16bit_data(&o, 0x40, &w));
    });
    EXPECT_EQ(0xBE, b);
    EXPECT_EQ(0xBEEF, w);
    EXPECT_EQ(0x5A, chip.get8(0x10));
    EXPECT_EQ(0x1234, chip.get16(0x20));
    // Both reads start at 0x40: the 8-bit form stops after be, while the 16-bit form takes be ef
    // and puts the first byte in the high half, giving 0xBEEF.
    const std::vector<std::string> want = {"24 W 10 5a", "24 W 40 | R be", "24 W 20 12 34", "24 W 40 | R be ef"};
    EXPECT_EQ(want, bus_transfers(0));
}

TEST_F(OisLayerTest, BusFailuresSetBitsOnlyThroughTheCheckedThirtyTwoBitForms)
{
    sim_i2c_memory chip(2, 0x10000);
    attach(0, 0x24, &chip);
    ois_dev_t o = make_ois("TESTOIS_FAIL", 0x24);
    struct Case {
        const char *what;
        std::function<int()> call;
        // The error bits the monitor word must hold after the failed call; zero means the failure
        // shows in the return value alone.
        uint32_t bits;
    };
    // Recognisable starting values, so that a failed read which stored zero or partial data would
    // be noticed after the loop.
    uint32_t v = 0xCAFEF00Du;
    uint16_t w = 0xCAFE;
    uint8_t b = 0xCA;
    const uint8_t raw[3] = {1, 2, 3};
    const std::vector<Case> cases = {
        {"read32", [&] { return ois_i2c_read_reg_32bit_data(&o, 0x8000, &v); }, OIS_ERR_READ},
        {"write32", [&] { return ois_i2c_write_reg_32bit_data(&o, 0x8000, 1); }, OIS_ERR_WRITE},
        {"read32 l", [&] { return ois_i2c_read_reg_32bit_l_data(&o, 0x8000, &v); }, 0},
        {"write32 l", [&] { return ois_i2c_write_reg_32bit_l_data(&o, 0x8000, 1); }, 0},
        {"read16", [&] { return ois_i2c_read_reg_16bit_data(&o, 0x10, &w); }, 0},
        {"write16", [&] { return ois_i2c_write_reg_16bit_data(&o, 0x10, 1); }, 0},
        {"read8", [&] { return ois_i2c_read_reg(&o, 0x10, &b); }, 0},
        {"write8", [&] { return ois_i2c_write_reg(&o, 0x10, 1); }, 0},
        {"batch", [&] { return ois_i2c_batch_write_data(&o, raw, 3); }, 0},
        {"RamRead32A", [&] { return RamRead32A(0x8000, &v); }, 0},
        {"RamWrite32A", [&] { return RamWrite32A(0x8000, 1); }, 0},
    };
    task([&] {
        ASSERT_EQ(0, ois_get(&o));
        // Switched on after ois_get, so acquisition itself is unaffected and the failures come
        // from the calls in the table.
        chip.faults.nack_address = true;
        for (const Case &c : cases) {
            EXPECT_NE(0, c.call()) << c.what;
            uint32_t bits = 0;
            // Fetching the result also clears it, which keeps one case's bits from showing up in
            // the next.
            EXPECT_EQ(0, ois_dev_call(&o, get_monitor_result, &bits));
            EXPECT_EQ(c.bits, bits) << c.what;
        }
        chip.faults.nack_address = false;
    });
    // Failed reads leave the caller's values alone.
    EXPECT_EQ(0xCAFEF00Du, v);
    EXPECT_EQ(0xCAFE, w);
    EXPECT_EQ(0xCA, b);
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("read reg fail"));
    EXPECT_NE(std::string::npos, log.find("write reg fail"));
    EXPECT_NE(std::string::npos, log.find("'i2c_read_8bit_reg(client, reg, value)' failed"));
    EXPECT_NE(std::string::npos, log.find("'i2c_write_8bit_reg(client, reg, value)' failed"));
    // The lines name the register function that failed.
    for (const char *fn : {"ois_i2c_read_reg_32bit_data", "ois_i2c_write_reg_32bit_data", "ois_i2c_read_reg_32bit_l_data",
                           "ois_i2c_write_reg_32bit_l_data", "ois_i2c_read_reg_16bit_data",
                           "ois_i2c_write_reg_16bit_data", "ois_i2c_batch_write_data"})
        EXPECT_NE(std::string::npos, log.find(std::string("<") + fn + ",")) << fn;
    // The shared frame helpers must not appear as the source of a message; they have to log under
    // the name of the register function that called them.
    EXPECT_EQ(std::string::npos, log.find("<ois_read_frame,"));
    EXPECT_EQ(std::string::npos, log.find("<ois_write_frame,"));
}

TEST_F(OisLayerTest, WithoutDeviceOrAdapterNothingIsSent)
{
    sim_i2c_memory chip(2, 0x10000);
    attach(0, 0x24, &chip);
    ois_dev_t o = make_ois("TESTOIS_NOADAP", 0x24);
    uint32_t v = 7;
    uint16_t w = 7;
    const uint8_t raw[3] = {1, 2, 3};
    task([&] {
        // The second device is valid but was never acquired, so its adapter is null; both cases
        // must end in -1 without reaching the bus.
        for (ois_dev_t *d : {static_cast<ois_dev_t *>(nullptr), &o}) {
            EXPECT_EQ(-1, ois_i2c_read_reg_32bit_data(d, 0, &v));
            EXPECT_EQ(-1, ois_i2c_write_reg_32bit_data(d, 0, 0));
            EXPECT_EQ(-1, ois_i2c_read_reg_32bit_l_data(d, 0, &v));
            EXPECT_EQ(-1, ois_i2c_write_reg_32bit_l_data(d, 0, 0));
            EXPECT_EQ(-1, ois_i2c_read_reg_16bit_data(d, 0, &w));
            EXPECT_EQ(-1, ois_i2c_write_reg_16bit_data(d, 0, 0));
            EXPECT_EQ(-1, ois_i2c_batch_write_data(d, raw, 3));
            // The device is checked before the buffer.
            EXPECT_EQ(-1, ois_i2c_batch_write_data(d, nullptr, 3));
            EXPECT_EQ(-1, ois_i2c_batch_write_data(d, nullptr, 0));
        }
        // No device acquired: the porting layer has nothing to talk to.
        EXPECT_EQ(nullptr, oisdev);
        EXPECT_EQ(-1, RamWrite32A(0, 0));
        EXPECT_EQ(-1, CntWrt(raw, 3));
        // Empty continuous writes are not sent even to a held device.
        ASSERT_EQ(0, ois_get(&o));
        // From here to the end of the task nothing may appear on the bus, although the chip is
        // attached and would answer.
        sim_i2c_transcript_clear(0);
        EXPECT_EQ(0, CntWrt(nullptr, 3));
        EXPECT_EQ(0, CntWrt(raw, 0));
        // A batch without bytes is an ordinary failed transfer.
        EXPECT_EQ(-22, ois_i2c_batch_write_data(&o, nullptr, 3));
        EXPECT_EQ(-22, ois_i2c_batch_write_data(&o, raw, 0));
        uint8_t sink[4] = {9, 9, 9, 9};
        // The read leaves the caller's buffer untouched, and the empty transcript checked below
        // shows that it causes no transfer.
        CntRd(0x8000, sink, 4);
        EXPECT_EQ(9, sink[0]);
        uint32_t bits = 0;
        // The refused batches and the attempts without an adapter leave no error bits behind, so
        // the monitor word reports neither.
        EXPECT_EQ(0, ois_dev_call(&o, get_monitor_result, &bits));
        EXPECT_EQ(0u, bits);
    });
    EXPECT_EQ(7u, v);
    EXPECT_TRUE(bus_transfers(0).empty());
    std::string log = console();
    EXPECT_NE(std::string::npos, log.find("client adapter doesn't exist"));
    EXPECT_NE(std::string::npos, log.find("adapter error"));
    // The two messages differ by direction, and each must be logged under the public register
    // function, as in the bus failure test.
    EXPECT_EQ("ois_i2c_read_reg_32bit_data", logged_in("client adapter doesn't exist"));
    EXPECT_EQ("ois_i2c_write_reg_32bit_data", logged_in("adapter error"));
    EXPECT_EQ(std::string::npos, log.find("invalid arguments"));
    EXPECT_EQ("ois_i2c_batch_write_data", logged_in("write reg fail"));
}

}  // namespace
