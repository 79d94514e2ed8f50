// The monitor module: what each camera's devices gathered reaches the
// metadata block once, per instance, and nothing is lost between polls.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "algo/core/core_fakes.h"
#include "algo/layout/algo_md.h"
#include "algo/monitor/monitor.h"
#include "devices/ois_dev.h"
#include "devices/vcm_dev.h"
#include "sensor/cis_dev.h"

namespace {

// What a device has gathered and not yet handed over, and how its poll ends.
struct Gathered {
    uint32_t bits = 0;
    int ret = 0;
    int polls = 0;
};
std::map<const void *, Gathered> g_dev;

int hand_over(const void *dev, uint32_t *out)
{
    Gathered &g = g_dev[dev];
    g.polls++;
    *out |= g.bits;   // ORed into the word given, cleared on the device's side
    g.bits = 0;
    return g.ret;
}
int cis_result(cis_dev_t *d, uint32_t *b) { return hand_over(d, b); }
int vcm_result(vcm_dev_t *d, uint32_t *b) { return hand_over(d, b); }
int ois_result(ois_dev_t *d, uint32_t *b) { return hand_over(d, b); }

cis_ops_t make_cis_ops()
{
    cis_ops_t o{};
    o.get_monitor_result = cis_result;
    return o;
}
vcm_ops_t make_vcm_ops()
{
    vcm_ops_t o{};
    o.get_monitor_result = vcm_result;
    return o;
}
ois_ops_t make_ois_ops()
{
    ois_ops_t o{};
    o.get_monitor_result = ois_result;
    return o;
}
const cis_ops_t kCisOps = make_cis_ops();
const vcm_ops_t kVcmOps = make_vcm_ops();
const ois_ops_t kOisOps = make_ois_ops();
const cis_ops_t kCisNoMonitor{};

// A camera module: sensor, and optionally its actuator and OIS controller.
struct Camera {
    cis_dev_t cis{};
    vcm_dev_t vcm{};
    ois_dev_t ois{};
    explicit Camera(bool with_vcm = true, bool with_ois = true)
    {
        cis.ops = &kCisOps;
        vcm.vcm_ops = &kVcmOps;
        ois.ops = &kOisOps;
        cis.vcm = with_vcm ? &vcm : nullptr;
        cis.ois = with_ois ? &ois : nullptr;
    }
};

struct Record {
    uint32_t w[8];
};

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes::reset();
        core_fakes::set_log_mask(0xffffffffu);
        // Devices live on each test's stack: the next test may reuse their addresses.
        g_dev.clear();
        memset(inst, 0, sizeof(inst));
        md.assign(ALGO_MD_COUNT, 0xeeeeeeeeu);
    }
    void TearDown() override
    {
        if (h != nullptr)
            EXPECT_EQ(0, algo_ops_monitor.deinit(&h));
        EXPECT_EQ(0, core_fakes::live_blocks());
    }
    void bind(uint32_t i, Camera *cam, uint32_t cam_id, uint32_t active = 1)
    {
        inst[i].sensor = cam != nullptr ? &cam->cis : nullptr;
        inst[i].cam_id = cam_id;
        inst[i].active = active;
        ASSERT_EQ(0, algo_ops_monitor.init(&h, i, &inst[i]));
    }
    int poll() { return algo_ops_monitor.schedule(h, nullptr, nullptr, 0, 0, 0, 0); }
    Record report()
    {
        EXPECT_EQ(0, algo_ops_monitor.update_md(h, nullptr, md.data()));
        return record(0);
    }
    Record record(uint32_t i) const
    {
        Record r;
        memcpy(r.w, reinterpret_cast<const uint8_t *>(md.data()) + ALGO_MD_MONITOR + ALGO_MD_MONITOR_BYTES * i,
               sizeof(r.w));
        return r;
    }
    static size_t logged(const std::string &text)
    {
        size_t n = 0;
        for (const std::string &l : core_fakes::lines())
            n += l.find(text) != std::string::npos;
        return n;
    }

    algo_inst_ctx_t inst[ALGO_INST_NUM];
    algo_handle_t *h = nullptr;
    std::vector<uint32_t> md;
};

void expect_record(const Record &r, uint32_t sensor, uint32_t vcm, uint32_t ois, uint32_t cam)
{
    EXPECT_EQ(sensor, r.w[0]);
    EXPECT_EQ(vcm, r.w[1]);
    EXPECT_EQ(ois, r.w[2]);
    EXPECT_EQ(cam, r.w[3]);
    EXPECT_EQ(127u, r.w[4]);
    for (uint32_t k = 5; k < 8; k++)
        EXPECT_EQ(0xeeeeeeeeu, r.w[k]) << "word " << k << " is not the module's";
}

}  // namespace

TEST_F(Monitor, NoActiveInstanceReportsCameraThreeAndNoBits)
{
    Camera cam;
    bind(0, &cam, 1, 0);   // prepared by nobody yet
    g_dev[&cam.cis].bits = 0x10;
    ASSERT_EQ(0, poll());
    EXPECT_EQ(0, g_dev[&cam.cis].polls);
    report();
    expect_record(record(0), 0, 0, 0, 3);
    expect_record(record(1), 0, 0, 0, 3);
}

TEST_F(Monitor, EachDeviceOfTheActiveInstancesReportsIntoItsOwnWord)
{
    Camera main_cam, second(false, true);
    bind(0, &main_cam, 0);
    bind(1, &second, 2);
    g_dev[&main_cam.cis].bits = 0x1;
    g_dev[&main_cam.vcm].bits = VCM_ERR_CHIP_ID;
    g_dev[&main_cam.ois].bits = OIS_ERR_READ;
    g_dev[&second.cis].bits = 0x8;
    g_dev[&second.ois].bits = OIS_ERR_WRITE;
    ASSERT_EQ(0, poll());
    report();
    expect_record(record(0), 0x1, VCM_ERR_CHIP_ID, OIS_ERR_READ, 0);
    expect_record(record(1), 0x8, 0, OIS_ERR_WRITE, 2);
    EXPECT_EQ(1u, logged("monitor_result[1].cam_id=2"));
}

// A sensor with neither actuator nor OIS, or without the monitor operation:
// only what exists is polled, the other words stay 0.
TEST_F(Monitor, MissingDevicesAndOperationsArePassedBy)
{
    Camera bare(false, false);
    bind(0, &bare, 1);
    g_dev[&bare.cis].bits = 0x2;
    g_dev[&bare.vcm].bits = 0x1;   // not fitted: never asked
    ASSERT_EQ(0, poll());
    EXPECT_EQ(0, g_dev[&bare.vcm].polls);
    expect_record(report(), 0x2, 0, 0, 1);

    bare.cis.ops = &kCisNoMonitor;
    g_dev[&bare.cis].bits = 0x4;
    ASSERT_EQ(0, poll());
    expect_record(report(), 0, 0, 0, 1);
    EXPECT_EQ(0u, logged("failed"));
}

// Bits gathered by several polls are all reported, once: update_md clears them.
TEST_F(Monitor, BitsOfSeveralPollsAreReportedOnceThenCleared)
{
    Camera cam;
    bind(0, &cam, 0);
    g_dev[&cam.cis].bits = 0x1;
    g_dev[&cam.ois].bits = 0x100;
    ASSERT_EQ(0, poll());
    g_dev[&cam.cis].bits = 0x4;
    g_dev[&cam.vcm].bits = VCM_ERR_WRITE;
    ASSERT_EQ(0, poll());
    expect_record(report(), 0x5, VCM_ERR_WRITE, 0x100, 0);
    expect_record(report(), 0, 0, 0, 0);
    g_dev[&cam.cis].bits = 0x2;
    ASSERT_EQ(0, poll());
    expect_record(report(), 0x2, 0, 0, 0);
}

// A failing poll is logged with its call and the following devices are still asked.
TEST_F(Monitor, AFailingPollIsLoggedAndTheNextDeviceStillAsked)
{
    Camera cam;
    bind(0, &cam, 0);
    g_dev[&cam.cis].ret = -5;
    g_dev[&cam.cis].bits = 0x1;
    g_dev[&cam.vcm].ret = -5;
    g_dev[&cam.ois].bits = 0x200;
    ASSERT_EQ(0, poll());
    EXPECT_EQ(1u, logged("'cis_dev_call(p_cis_dev, get_monitor_result, &g_sensor_err_code[i])' failed"));
    EXPECT_EQ(1u, logged("'vcm_dev_call(p_vcm_dev, get_monitor_result, &g_vcm_err_code[i])' failed"));
    EXPECT_EQ(1, g_dev[&cam.ois].polls);
    expect_record(report(), 0x1, 0, 0x200, 0);
}

TEST_F(Monitor, HandleLifecycleAndBadArguments)
{
    Camera a, b;
    inst[0] = {&a.cis, 0, 1, 0, nullptr, {}};
    EXPECT_EQ(-1, algo_ops_monitor.init(nullptr, 0, &inst[0]));
    EXPECT_EQ(-1, algo_ops_monitor.init(&h, 0, nullptr));
    EXPECT_EQ(2u, logged("handle is NULL"));
    core_fakes::fail_allocs(1);
    EXPECT_EQ(-1, algo_ops_monitor.init(&h, 0, &inst[0]));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(0, core_fakes::live_blocks());

    ASSERT_EQ(0, algo_ops_monitor.init(&h, 0, &inst[0]));
    algo_handle_t *first = h;
    // The second instance joins the same handle; the private word follows the last init.
    inst[1] = {&b.cis, 2, 1, 1, nullptr, {}};
    ASSERT_EQ(0, algo_ops_monitor.init(&h, 1, &inst[1]));
    EXPECT_EQ(first, h);
    EXPECT_EQ(&inst[1], h->inst_map[1]);
    EXPECT_EQ(&b.cis, *static_cast<cis_dev_t **>(h->private_data));

    EXPECT_EQ(-1, algo_ops_monitor.schedule(nullptr, nullptr, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(-1, algo_ops_monitor.update_md(h, nullptr, nullptr));
    EXPECT_EQ(2u, logged("invalid parameters ptr ="));
    // The operations that do nothing.
    EXPECT_EQ(0, algo_ops_monitor.prepare(h, nullptr, 0, 0, 0, 1));
    EXPECT_EQ(0, algo_ops_monitor.process_cmd(h, 72, nullptr, nullptr));

    EXPECT_EQ(0, algo_ops_monitor.deinit(&h));
    EXPECT_EQ(nullptr, h);
    // Deinit without a handle answers -1 and logs nothing.
    EXPECT_EQ(-1, algo_ops_monitor.deinit(&h));
    EXPECT_EQ(-1, algo_ops_monitor.deinit(nullptr));
    EXPECT_EQ(2u, logged("handle is NULL"));
}
