// The sensor interface layer: the three lists, exact-name query, the probe,
// acquisition and release of the I2C binding, product names.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/i2c.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
#include "sensor/imx179.h"
#include "sensor/imx179_4l.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sensor/ov8865_2l/ov8865_2l.h"
#include "sim/i2c/sensor/imx179.h"
#include "sim/i2c/sensor/ov8865.h"

namespace {

// Walks the circular list from the head's successor until it comes back to the head, so an empty
// list gives no names. The head is a bare node, not part of a cis_dev_t, and must never reach
// list_entry. No lock is taken here: call this only while no task is changing the list.
std::vector<std::string> list_names(uint32_t idx)
{
    std::vector<std::string> names;
    for (list_node *p = g_cis_list[idx].next; p != &g_cis_list[idx]; p = p->next)
        names.push_back(list_entry(p, cis_dev_t, list)->name);
    return names;
}

// A driver of the test's own: its open answers what the test says.
int g_fake_open_result = 0;
// Both counters are shared by every test that uses the fake driver, so a test that compares them
// sets them to zero first.
int g_fake_opens = 0, g_fake_releases = 0;

// The call is counted before the answer is given, so a refused open counts as well.
int fake_open(hw_dev *)
{
    g_fake_opens++;
    return g_fake_open_result;
}

int fake_release(hw_dev *)
{
    g_fake_releases++;
    return 0;
}

const cis_drv_t s_fake_drv = {.tag = "CIS_FAKE", .flags = 0, .bits_mask = CIS_BITS(10), .modes = nullptr,
                              .modes_cnt = 0, .idx_fail_text = "idx >= cis->info_cnt",
                              .walk_fail_text = "i == cis->info_cnt"};
cis_priv_t s_fake_priv = {.idx = 0, .nr_lane = 2, .expo_lines = 0, .vts = 0, .caps = nullptr, .caps_cnt = 0,
                          CIS_CACHES_NONE,
                          .drv = &s_fake_drv};
const cis_ops_t s_fake_ops = {.open = fake_open, .release = fake_release, .dump = cis_drv_dump};

// Builds an unregistered object by value. The list links through the object's own address, so a
// caller registers its local copy and must unregister it before that local goes out of scope. All
// objects made here share s_fake_ops and s_fake_priv; fields not set below stay zero, the list
// links included.
cis_dev_t fake_object(const char *name, uint32_t dev_id, int32_t i2c_override)
{
    cis_dev_t c{};
    c.name = name;
    c.i2c_override = i2c_override;
    c.csi2if_override = -1;
    c.i2c_c.dev.id = dev_id;
    c.i2c_c.addr = 0x36;
    c.i2c_c.speed_cfg = I2C_SPEED_FAST;
    c.ops = &s_fake_ops;
    c.priv = &s_fake_priv;
    return c;
}

class CisIfTest : public SensorBoot {};

TEST_F(CisIfTest, DriversFillTheListsInTheirInitOrder)
{
    const std::vector<std::string> hi843 = {"HI843_KOV_OFLIM", "HI843_OFLIM"};
    const std::vector<std::string> imx286 = {"IMX286DUAL", "IMX286DUAL_SUNNY", "IMX286DUAL_LITEON", "IMX286DUAL_SHARP",
                                             "IMX286LEGACYDUAL", "IMX286DUALPIM", "IMX286DUAL_PIM_SUNNY",
                                             "IMX286DUAL_PIM_LITEON", "IMX286DUAL_PIM_SHARP"};
    const std::vector<std::string> imx219 = {"IMX219_LITEON", "IMX219_SUNNY"};
    const std::vector<std::string> ov8865 = {"OV8865", "OV8865_SAMSUNG", "OV8865_OFILM"};
    // Both expectations start with the two hi843 names and then diverge. The vectors are compared
    // element by element, so a driver initialised earlier or later than written here fails the
    // test even when the set of names is the same.
    std::vector<std::string> bus0 = hi843, bus1 = hi843;
    for (const char *n : {"IMX179_4L_FOXCONN", "IMX179_SUNNY", "IMX179_LITEON", "IMX214DUAL", "IMX219_LITEON_BACK",
                          "IMX219_OFILM_BACK"})
        bus0.push_back(n);
    bus0.insert(bus0.end(), imx219.begin(), imx219.end());
    bus0.insert(bus0.end(), {"IMX278_SUNNY", "IMX278_LITEON"});
    bus0.insert(bus0.end(), imx286.begin(), imx286.end());
    bus0.insert(bus0.end(), {"IMX298_LG", "IMX298_LITEON", "OV8858_FOXCONN", "OV8865_2L"});
    bus0.insert(bus0.end(), ov8865.begin(), ov8865.end());
    for (const char *n : {"IMX179_4L_PIM", "IMX179_SUNNY", "IMX179_LITEON", "IMX214DUAL"})
        bus1.push_back(n);
    bus1.insert(bus1.end(), imx219.begin(), imx219.end());
    bus1.insert(bus1.end(), imx286.begin(), imx286.end());
    bus1.insert(bus1.end(), {"OV7251", "OV7251_SAMSUNG", "OV8856_SUNNY"});
    bus1.insert(bus1.end(), ov8865.begin(), ov8865.end());
    // Bus 0 adds up as 2 + 6 + 2 + 2 + 9 + 4 + 3 = 28 names and bus 1 as 2 + 4 + 2 + 9 + 3 + 3 =
    // 23.
    EXPECT_EQ(28u, bus0.size());
    EXPECT_EQ(23u, bus1.size());
    EXPECT_EQ(bus0, list_names(0));
    EXPECT_EQ(bus1, list_names(1));
    EXPECT_TRUE(list_names(2).empty());
    // Enumeration counts from zero in list order: on list 0 the two hi843 objects and the Foxconn
    // one come first, so IMX179_SUNNY has index 3. On list 1 IMX179_LITEON has index 4.
    EXPECT_EQ(&imx179_cis_dev_a_SUNNY, cis_dev_enum(3, 0));
    EXPECT_EQ(&imx179_cis_dev_LITEON, cis_dev_enum(4, 1));
    // The index equal to the size is the first one past the end and answers null.
    EXPECT_EQ(nullptr, cis_dev_enum(uint32_t(bus1.size()), 1));
}

TEST_F(CisIfTest, RegisterRefusesABadIndexAndUnregisterPoisonsTheNode)
{
    cis_dev_t extra = fake_object("EXTRA", SENSOR_C, -1);
    task([&] {
        // There are three lists, so 3 is the first index refused and 2 the last one accepted.
        EXPECT_EQ(-1, _cis_dev_register(&extra, 3));
        EXPECT_EQ(0, _cis_dev_register(&extra, 2));
    });
    EXPECT_NE(std::string::npos, log_text().find("invalid i2c_idx\n"));
    EXPECT_EQ((std::vector<std::string>{"EXTRA"}), list_names(2));
    task([&] {
        _cis_dev_unregister(&extra);
        // A second unregister finds no neighbours to relink and changes nothing.
        _cis_dev_unregister(&extra);
    });
    EXPECT_TRUE(list_names(2).empty());
    // The links hold two fixed poison values, which survive the second unregister. A removed node
    // therefore differs from one that was never linked, whose links fake_object leaves null.
    EXPECT_EQ(reinterpret_cast<list_node *>(0x100100u), extra.list.next);
    EXPECT_EQ(reinterpret_cast<list_node *>(0x200200u), extra.list.prev);
}

TEST_F(CisIfTest, QueryComparesWholeNamesAndTheFirstRegisteredWins)
{
    // Carries the name of an object that is already on list 1. Registration appends, so the query
    // meets the older object first.
    cis_dev_t twin = fake_object("IMX179_SUNNY", SENSOR_B, -1);
    // The two results expected to be null start out non-null, so a query that never ran cannot
    // pass for one that found nothing.
    cis_dev_t *by_prefix = &twin, *found = nullptr, *bad = &twin;
    task([&] {
        ASSERT_EQ(0, _cis_dev_register(&twin, 1));
        by_prefix = cis_dev_query("IMX179", 1);
        found = cis_dev_query("IMX179_SUNNY", 1);
        bad = cis_dev_query("IMX179_SUNNY", 3);
        // The twin is a local object; left on the list it would be a dangling node for the next
        // walk.
        _cis_dev_unregister(&twin);
    });
    EXPECT_EQ(nullptr, by_prefix);
    EXPECT_EQ(&imx179_cis_dev_SUNNY, found);
    EXPECT_EQ(nullptr, bad);
    EXPECT_NE(std::string::npos, log_text().find("invalid i2c_idx\n"));
}

// The index check and the list lock log under the operation that uses them.
TEST_F(CisIfTest, IndexAndLockLinesNameTheOperation)
{
    cis_dev_t extra = fake_object("EXTRA", SENSOR_C, -1);
    // Pairs the operation name expected in the log with the call that should produce it.
    struct Op { const char *name; std::function<void()> run; };
    const Op bad_index[] = {
        {"_cis_dev_register", [&] { EXPECT_EQ(-1, _cis_dev_register(&extra, 3)); }},
        {"cis_dev_enum", [&] { EXPECT_EQ(nullptr, cis_dev_enum(0, 3)); }},
        {"cis_dev_query", [&] { EXPECT_EQ(nullptr, cis_dev_query("EXTRA", 3)); }},
        {"cis_dev_try", [&] { EXPECT_EQ(nullptr, cis_dev_try(3)); }},
    };
    for (const Op &op : bad_index) {
        // The log is emptied before each operation, so the name found belongs to this call and not
        // to the one before.
        clear_log();
        task(op.run);
        EXPECT_EQ(op.name, logged_in("invalid i2c_idx\n")) << op.name;
    }
    // Without the mutex every lock and unlock fails; the operations go on.
    task([] { cis_dev_core_exit(); });
    // The order of the entries matters: register puts the object on list 2, enum and query have to
    // find it there, unregister takes it off, and the probe then meets an empty list and answers
    // null.
    const Op locked[] = {
        {"_cis_dev_register", [&] { EXPECT_EQ(0, _cis_dev_register(&extra, 2)); }},
        {"cis_dev_enum", [&] { EXPECT_EQ(&extra, cis_dev_enum(0, 2)); }},
        {"cis_dev_query", [&] { EXPECT_EQ(&extra, cis_dev_query("EXTRA", 2)); }},
        {"_cis_dev_unregister", [&] { _cis_dev_unregister(&extra); }},
        {"cis_dev_try", [&] { EXPECT_EQ(nullptr, cis_dev_try(2)); }},
    };
    for (const Op &op : locked) {
        clear_log();
        task(op.run);
        EXPECT_EQ(op.name, logged_in("'os_mutex_lock(g_cis_mutex)' failed\n")) << op.name;
        EXPECT_EQ(op.name, logged_in("'os_mutex_unlock(g_cis_mutex)' failed\n")) << op.name;
    }
    // Creates the mutex again, so that whatever uses the lists after this point can lock them.
    task([] { EXPECT_EQ(0, cis_dev_core_init()); });
}

TEST_F(CisIfTest, ProbeOfAnEmptyListLogsBothBanners)
{
    // Starts non-null so that the null below has to come from the probe.
    cis_dev_t *found = &imx179_cis_dev_SUNNY;
    task([&] { found = cis_dev_try(2); });
    EXPECT_EQ(nullptr, found);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("you can ignore the error msgs during the try"));
    EXPECT_NE(std::string::npos, log.find("\n\n\ntry end\n\n\n\n"));
}

TEST_F(CisIfTest, ProbeFindsTheFittedModuleAndReleasesIt)
{
    // Both imx179 drivers answer 0x0179 at 0x10; the four-lane one comes
    // first on the list: here a list of the imx179 objects alone.
    sim_imx179 chip;
    ASSERT_TRUE(sim_i2c_attach(1, SIM_IMX179_ADDR, &chip));
    cis_dev_t *found = nullptr;
    task([&] {
        // With the four-lane object gone, the objects in front of IMX179_SUNNY are the two hi843
        // ones, which this chip does not satisfy.
        _cis_dev_unregister(&imx179_4l_cis_dev_pim);
        found = cis_dev_try(1);
    });
    EXPECT_EQ(&imx179_cis_dev_SUNNY, found);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("chip_id = 0x00000179\n"));
    // Released: client unregistered, receiver and adapter references back.
    EXPECT_EQ(nullptr, hw_query_by_id(SENSOR_B));
    EXPECT_EQ(nullptr, imx179_cis_dev_SUNNY.csi2if);
    // The whole conversation is two register reads, high byte first: 0x01 and 0x79 make the 0x0179
    // of the log line. Neither the probe nor the release writes to the chip.
    EXPECT_EQ((std::vector<std::string>{"R 0x0002 01", "R 0x0003 79"}), chip.log);
}

TEST_F(CisIfTest, ProbeOfAnOv8865OnBusZeroAnswersWithTheTwoLaneDriver)
{
    // ov8865_2l and ov8865 read the same chip id at one address; the two-lane
    // driver starts first, so it answers.
    sim_ov8865 chip;
    ASSERT_TRUE(sim_i2c_attach(0, SIM_OV8865_ADDR, &chip));
    cis_dev_t *found = nullptr;
    task([&] { found = cis_dev_try(0); });
    EXPECT_EQ(&ov8865_2l_cis_dev, found);
}

TEST_F(CisIfTest, ProbeWithoutAModuleCostsOneTransferPerObject)
{
    cis_dev_t *found = &imx179_cis_dev_SUNNY;
    // Drops earlier traffic, so that the counts below cover this probe alone.
    sim_i2c_transcript_clear(1);
    task([&] { found = cis_dev_try(1); });
    EXPECT_EQ(nullptr, found);
    size_t nacks = 0, nacks_1a = 0, nacks_60 = 0, nacks_eeprom = 0;
    for (const std::string &l : sim_i2c_transcript(1)) {
        // Each comparison adds 0 or 1. Whole transcript lines are compared, so only write
        // addresses without an acknowledge are counted.
        nacks += l == "S 0x10 W NACK";
        nacks_1a += l == "S 0x1a W NACK";
        nacks_60 += l == "S 0x60 W NACK";
        nacks_eeprom += l == "S 0x50 W NACK" || l == "S 0x51 W NACK";
    }
    // hi843, imx179, imx214dual, imx219 and ov8856 stop at the first missing
    // acknowledge, imx179_4l tries five times (two reads each). The five
    // imx286dual objects measure the sensor version at open (four transfers)
    // and stop at the first missing acknowledge of the probe; the four
    // imx286dual_pim objects read the cut at open, then stop the same way.
    // The three ov8865 objects try five times (three reads each) and then
    // look for the module EEPROM at 0x50 and 0x51, the two ov7251 objects
    // five times (two reads each).
    EXPECT_EQ(2u + 10u + 2u + 1u + 3u * 15u, nacks);
    EXPECT_EQ(1u + 5u * 5u + 4u * 2u, nacks_1a);
    EXPECT_EQ(2u + 2u * 10u, nacks_60);
    EXPECT_EQ(3u * 2u, nacks_eeprom);
    std::string log = log_text();
    // The terms add up to 23, the length of list 1: each object reports its failed chip id once,
    // however often it tried the bus.
    EXPECT_EQ(4u + 2u + 2u + 9u + 6u, count_of(log, "cis_dev_call(cis, get_chip_id, &chip_id) failed"));
    EXPECT_NE(std::string::npos, log.find("try end"));
}

TEST_F(CisIfTest, OverrideChoosesTheAdapterAndFailedOpenGivesBackEverything)
{
    cis_dev_t c = fake_object("FAKE_C", SENSOR_C, 0);
    i2c_adapter_t *adap0 = i2c_adapter_query(0);
    ASSERT_NE(nullptr, adap0);
    // The adapter is shared with other users, so the test compares against this starting count
    // rather than against zero.
    uint32_t before = adap0->dev.refcount;
    g_fake_open_result = 0;
    g_fake_opens = g_fake_releases = 0;
    int got = -1;
    task([&] { got = cis_dev_get(&c); });
    EXPECT_EQ(0, got);
    EXPECT_EQ(adap0, c.i2c_c.adapter);
    EXPECT_EQ(1, g_fake_opens);
    EXPECT_EQ(before + 1, adap0->dev.refcount);
    // Get and put nest: the second get does not open again.
    task([&] {
        // The use count goes from 1 to 2, back to 1 and then to 0. Only the last put calls release
        // and returns the adapter reference, hence one open and one release for two gets.
        EXPECT_EQ(0, cis_dev_get(&c));
        cis_dev_put(&c);
        cis_dev_put(&c);
    });
    EXPECT_EQ(1, g_fake_opens);
    EXPECT_EQ(1, g_fake_releases);
    EXPECT_EQ(before, adap0->dev.refcount);
    EXPECT_NE(std::string::npos, log_text().find("dev:FAKE_C override i2c interface:I2C-A\n"));

    clear_log();
    // Any non-zero answer counts as a failed open. The 5 itself is not passed on: the get answers
    // -19, and both the adapter reference and the device registration taken before the open are
    // undone.
    g_fake_open_result = 5;
    task([&] { got = cis_dev_get(&c); });
    EXPECT_EQ(-19, got);
    EXPECT_EQ(before, adap0->dev.refcount);
    EXPECT_EQ(nullptr, hw_query_by_id(SENSOR_C));
    EXPECT_NE(std::string::npos, log_text().find("i2c_client_get failed\n"));
    // The variable is global, so it is put back for tests that run later in the same process.
    g_fake_open_result = 0;
}

TEST_F(CisIfTest, GetAndPutRefuseNullObjects)
{
    int got = 0;
    task([&] {
        got = cis_dev_get(nullptr);
        cis_dev_put(nullptr);
    });
    EXPECT_EQ(-22, got);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("to_cis_dev failed\n"));
    EXPECT_NE(std::string::npos, log.find("invalid parameter\n"));
}

TEST_F(CisIfTest, ProductNamesMapToTheirIndexUnknownToZero)
{
    struct Case { const char *name; uint32_t id; };
    // The last two names are unknown. LUMO2 begins with a known name whose index is also 0, so its
    // index alone cannot show that whole names are compared; the count of two log lines at the end
    // does.
    const Case cases[] = {{"LUMO", 0}, {"ORU", 1}, {"TOLVEN", 2}, {"MARSOK", 3}, {"PRAVEL", 4}, {"KOV", 5},
                          {"QEN", 6}, {"NOPE", 0}, {"LUMO2", 0}};
    std::vector<uint32_t> ids;
    task([&] {
        for (const Case &c : cases)
            ids.push_back(cis_get_product_id(c.name));
    });
    for (size_t i = 0; i < ids.size(); i++)
        EXPECT_EQ(cases[i].id, ids[i]) << cases[i].name;
    EXPECT_EQ(2u, count_of(log_text(), "product name no exist!\n"));
}

TEST_F(CisIfTest, EmptySlotsYieldMinus38WithoutTouchingTheBus)
{
    cis_dev_t c = fake_object("FAKE", SENSOR_A, -1);
    uint32_t v = 0;
    sim_i2c_transcript_clear(0);
    // The fake table fills only open, release and dump, so these two slots are null. Further down
    // the whole table is removed, and the answer has to be the same.
    EXPECT_EQ(-38, cis_dev_call(&c, get_chip_id, &v));
    EXPECT_EQ(-38, cis_dev_call(&c, get_frame_vblank, &v));
    c.ops = nullptr;
    EXPECT_EQ(-38, cis_dev_call(&c, get_chip_id, &v));
    EXPECT_TRUE(sim_i2c_transcript(0).empty());
}

}  // namespace
