// The companion-device commands against lasers and depth chips of the test's
// own (registered on the devices' buses, their operations recording what
// they are given), and the OIS firmware commands.
#include <cstring>
#include <string>
#include <vector>

#include "devices/depthisp_dev.h"
#include "devices/laser_dev.h"
#include "msg/cmd_fixture.h"
#include "msg/hw_modules.h"
#include "msg/msg_manager.h"
#include "platform/share_para.h"
#include "sensor/cis_dev.h"

namespace {

// The stub operations below append one string per call, so comparing the whole vector checks which
// operations ran, with what values and in what order. SetUp clears it; a test clears it again
// before steps that must not reach a device and then expects it empty.
std::vector<std::string> g_calls;
// Returned by l_init, as g_setup_ret is by d_setup: a test sets a negative value to make the
// device fail, and SetUp puts both back to 0.
int g_init_ret = 0;
int g_setup_ret = 0;

int hw_open(hw_dev *)
{
    return 0;
}
// One stub serves as both open and release, so taking and giving back a device succeed and the
// tests can follow the reference count alone.
const hw_dev_ops kHwOps = {.open = hw_open, .release = hw_open, .dump = nullptr};

int l_init(laser_dev_t *)
{
    g_calls.push_back("init");
    return g_init_ret;
}
int l_offset(laser_dev_t *, int32_t v)
{
    g_calls.push_back("offset " + std::to_string(v));
    return 0;
}
int l_xtalk(laser_dev_t *, uint32_t v)
{
    g_calls.push_back("xtalk " + std::to_string(v));
    return 0;
}
int l_fov(laser_dev_t *, laser_fov_t *f)
{
    // Two of the five floats are recorded, cut to whole numbers: 12.0 at the start of the block
    // and 25.0 at its end give "fov 12 25".
    g_calls.push_back("fov " + std::to_string(int(f->x)) + " " + std::to_string(int(f->angle)));
    return 0;
}
int l_get_spad(laser_dev_t *, laser_spad_t *s)
{
    g_calls.push_back("get spad");
    // Non-zero marks that the query test looks for in its answer, at 0x38 and 0x3c.
    s->refSpadCount = 0x1234;
    s->isApertureSpads = 1;
    return 0;
}
int l_set_spad(laser_dev_t *, laser_spad_t *s)
{
    g_calls.push_back("set spad " + std::to_string(s->refSpadCount) + " " + std::to_string(s->isApertureSpads));
    return 0;
}

// Builds a fresh table each time, so a test that removed an operation can restore the complete set
// by assignment.
laser_ops_t full_ops()
{
    laser_ops_t o = {};
    o.init = l_init;
    o.set_offset = l_offset;
    o.set_xtalk = l_xtalk;
    o.set_fov_info = l_fov;
    o.get_spad_info = l_get_spad;
    o.set_spad_info = l_set_spad;
    return o;
}
// The laser holds a pointer to this table, so a change made in a test applies to the next command
// without registering the laser again.
laser_ops_t g_laser_ops;

int d_setup(depthisp_dev_t *, uint8_t type)
{
    g_calls.push_back("setup " + std::to_string(type));
    return g_setup_ret;
}
const depthisp_ops_t kDepthOps = {.setup = d_setup, .get_chip_id = nullptr, .set_scenario_mode = nullptr,
                                  .stream_onoff = nullptr, .set_ouput_fmt = nullptr, .wait_status_ready = nullptr,
                                  .set_3a_info = nullptr};

class DeviceCmd : public CmdBoot {
protected:
    static constexpr uint32_t BUS = 2;
    void SetUp() override
    {
        CmdBoot::SetUp();
        // A fatal assertion in the base SetUp only returns from that function; without this check
        // the devices would be registered on a system that failed to boot.
        if (HasFatalFailure())
            return;
        g_calls.clear();
        g_init_ret = 0;
        g_setup_ret = 0;
        g_laser_ops = full_ops();
        // The bus number is added to the type's base id, and the same number is passed to the
        // register call below.
        laser_.i2c_c.dev.id = LASER_A + BUS;
        laser_.i2c_c.dev.ops = &kHwOps;
        laser_.i2c_c.addr = 0x29;
        laser_.name = "TOF_TEST";
        laser_.revision = 0x42;
        laser_.laser_ops = &g_laser_ops;
        depth_.i2c_c.dev.id = DEPTHISP_A + BUS;
        depth_.i2c_c.dev.ops = &kHwOps;
        depth_.i2c_c.addr = 0x3c;
        depth_.name = "DEPTH_TEST";
        depth_.depthisp_ops = &kDepthOps;
        ASSERT_TRUE(in_task([&] {
            ASSERT_EQ(0, laser_dev_register(&laser_, BUS));
            ASSERT_EQ(0, depthisp_dev_register(&depth_, BUS));
        }));
    }
    ap::IspMsg acquire_laser(uint32_t bus = BUS, const char *name = "TOF_TEST")
    {
        // The request carries raw bytes: fov is five 4-byte floats, spad a 4-byte count followed
        // by the aperture flag at byte 4, the rest staying zero. The offset of -5 travels as an
        // unsigned word and must come out signed again in l_offset.
        std::array<uint8_t, 20> fov{};
        const float f[5] = {12.0f, 0, 0, 0, 25.0f};
        memcpy(fov.data(), f, 20);
        std::array<uint8_t, 8> spad{};
        const uint32_t count = 77;
        memcpy(spad.data(), &count, 4);
        spad[4] = 1;
        return ask(ap::cmd::acquire_laser(bus, name, uint32_t(-5), 300, fov, spad));
    }
    laser_dev_t laser_{};
    depthisp_dev_t depth_{};
};

// Byte offsets shared by the acquire and query answers: the 32-byte name fills 0x10 to 0x2f, then
// come the revision and the status.
constexpr uint32_t kLaserName = 0x10, kLaserRev = 0x30, kLaserStatus = 0x34;

}  // namespace

TEST_F(DeviceCmd, AcquireLaserCalibratesItInOrderAndReleaseGivesItBack)
{
    ap::IspMsg r = acquire_laser();
    EXPECT_EQ(0x2016u, r.api_name());
    EXPECT_EQ(0, s32(r, kLaserStatus));
    EXPECT_EQ("TOF_TEST", r.str(kLaserName, 32));
    EXPECT_EQ(0x42u, r.b[kLaserRev]);
    EXPECT_EQ((std::vector<std::string>{"init", "offset -5", "xtalk 300", "fov 12 25", "set spad 77 1"}), g_calls);
    // Slot, state and reference count change together: all three are set here and all three are
    // cleared after the release.
    EXPECT_EQ(&laser_, g_hw->laser_dev[BUS]);
    EXPECT_EQ(1u, g_msg_mgr.laser_state[BUS]);
    EXPECT_EQ(1u, laser_.i2c_c.dev.refcount);

    // Cleared before the command, since a 1 left from earlier would satisfy the wait at the end at
    // once.
    rproc_get_share_para()->rdr_saved = 0;
    r = ask(ap::cmd::release_laser(BUS));
    EXPECT_EQ(0x2017u, r.api_name());
    EXPECT_EQ(BUS, r.u32(0x10));
    EXPECT_EQ(nullptr, g_hw->laser_dev[BUS]);
    EXPECT_EQ(0u, g_msg_mgr.laser_state[BUS]);
    EXPECT_EQ(0u, laser_.i2c_c.dev.refcount);
    // Published after the answer.
    EXPECT_TRUE(run_until([] { return rproc_get_share_para()->rdr_saved == 1; }, 10));
}

// Parameter and state refusals (invalid index, twice, after the use-case
// set-up, no such device) answer status 0; device failures their result.
TEST_F(DeviceCmd, AcquireLaserRefusalsAnswerZeroAndDeviceFailuresTheirResult)
{
    acquire_laser();
    // Drops the calibration calls of the successful acquisition, so the empty check after the
    // refusals speaks for them alone.
    g_calls.clear();
    EXPECT_EQ(0, s32(acquire_laser(), kLaserStatus));   // twice
    EXPECT_EQ(0, s32(acquire_laser(3), kLaserStatus));
    EXPECT_EQ(0, s32(acquire_laser(1, "NO_SUCH_LASER"), kLaserStatus));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(1u, laser_.i2c_c.dev.refcount);
    ask(ap::cmd::release_laser(BUS));
    // DF_MAX stands for no use case, so even 0 counts as configured. It is put back below, or the
    // later acquisitions would be refused too.
    g_msg_mgr.df_type = 0;   // a use case is configured
    EXPECT_EQ(0, s32(acquire_laser(), kLaserStatus));
    EXPECT_EQ(1u, log_count("should acquire all laser before usecase config!"));
    EXPECT_EQ(0u, g_msg_mgr.laser_state[BUS]);
    g_msg_mgr.df_type = DF_MAX;

    // Acquired by a matching query: the acquisition is the second one.
    EXPECT_EQ(0, s32(ask(ap::cmd::query_laser(BUS, "TOF_TEST")), kLaserStatus));
    g_calls.clear();
    EXPECT_EQ(0, s32(acquire_laser(), kLaserStatus));
    // Two, because the log still holds the line from the repeated acquisition at the start of the
    // test.
    EXPECT_EQ(2u, log_count("upper layer check error: acquire same laser id 2 twice"));
    EXPECT_TRUE(g_calls.empty());
    ask(ap::cmd::release_laser(BUS));

    // Without set_spad_info: -38, the laser given back, not acquired.
    g_laser_ops.set_spad_info = nullptr;
    EXPECT_EQ(-38, s32(acquire_laser(), kLaserStatus));
    EXPECT_EQ(0u, g_msg_mgr.laser_state[BUS]);
    EXPECT_EQ(0u, laser_.i2c_c.dev.refcount);
    // With the full table back, the failure that follows can come only from init.
    g_laser_ops = full_ops();
    g_init_ret = -7;
    EXPECT_EQ(-7, s32(acquire_laser(), kLaserStatus));
    EXPECT_EQ(0u, laser_.i2c_c.dev.refcount);
}

TEST_F(DeviceCmd, QueryLaserAcquiresByNameOnly)
{
    ap::IspMsg r = ask(ap::cmd::query_laser(BUS, ""));
    EXPECT_EQ(-1, s32(r, kLaserStatus));
    EXPECT_TRUE(g_calls.empty());

    r = ask(ap::cmd::query_laser(BUS, "TOF_TEST"));
    EXPECT_EQ(0x2015u, r.api_name());
    EXPECT_EQ(0, s32(r, kLaserStatus));
    EXPECT_EQ("TOF_TEST", r.str(kLaserName, 32));
    EXPECT_EQ(0x42u, r.b[kLaserRev]);
    EXPECT_EQ(0x1234u, r.u32(0x38));
    EXPECT_EQ(1u, r.b[0x3c]);
    EXPECT_EQ(1u, g_msg_mgr.laser_state[BUS]);

    // Open under another name: refused, the open laser kept; the same name: 0.
    r = ask(ap::cmd::query_laser(BUS, "TOF_OTHER"));
    EXPECT_EQ(-1, s32(r, kLaserStatus));
    EXPECT_EQ(&laser_, g_hw->laser_dev[BUS]);
    r = ask(ap::cmd::query_laser(BUS, "TOF_TEST"));
    EXPECT_EQ(0, s32(r, kLaserStatus));
    // The repeated query answered 0 without taking a second reference, so a single release is
    // enough.
    EXPECT_EQ(1u, laser_.i2c_c.dev.refcount);
    // An invalid index is an error for a query, while an acquisition answers 0 for it.
    EXPECT_EQ(-1, s32(ask(ap::cmd::query_laser(3, "TOF_TEST")), kLaserStatus));
}

TEST_F(DeviceCmd, ReleaseOfANeverAcquiredDeviceIsAnsweredAndPublishes)
{
    for (uint32_t api : {0x1017u, 0x1019u}) {
        // Reset on each pass, so the depth chip's release has to publish by itself and cannot pass
        // on the laser's flag.
        rproc_get_share_para()->rdr_saved = 0;
        ap::IspMsg m = api == 0x1017u ? ap::cmd::release_laser(1) : ap::cmd::release_depthisp(1);
        ap::IspMsg r = ask(m);
        EXPECT_EQ(api + 0x1000u, r.api_name());
        EXPECT_EQ(1u, r.u32(0x10));
        EXPECT_TRUE(run_until([] { return rproc_get_share_para()->rdr_saved == 1; }, 10));
    }
    EXPECT_EQ(1u, log_count("release non-exist laser id 1"));
    EXPECT_EQ(1u, log_count("release non-exist depthisp id 1"));
}

TEST_F(DeviceCmd, DepthIspWhoseSetUpFailsIsStillRecordedAndGivenBackAtRelease)
{
    g_setup_ret = -5;
    ap::IspMsg r = ask(ap::cmd::acquire_depthisp(BUS, 7, "DEPTH_TEST"));
    EXPECT_EQ(0x2018u, r.api_name());
    EXPECT_EQ("DEPTH_TEST", r.str(0x10, 32));
    EXPECT_EQ(-5, s32(r, 0x30));
    EXPECT_EQ((std::vector<std::string>{"setup 7"}), g_calls);
    // Unlike a laser whose init fails, the chip keeps its slot and its reference, so a release
    // must still follow the failed acquisition.
    EXPECT_EQ(&depth_, g_hw->depthisp_dev[BUS]);
    EXPECT_EQ(1u, depth_.i2c_c.dev.refcount);

    // Refusals answer 0: twice, an invalid index.
    EXPECT_EQ(0, s32(ask(ap::cmd::acquire_depthisp(BUS, 7, "DEPTH_TEST")), 0x30));
    // g_setup_ret is still -5 here, so an answer of 0 also shows that the set-up was not run
    // again.
    EXPECT_EQ(0, s32(ask(ap::cmd::acquire_depthisp(3, 7, "DEPTH_TEST")), 0x30));
    EXPECT_EQ(1u, depth_.i2c_c.dev.refcount);
    ask(ap::cmd::release_depthisp(BUS));
    EXPECT_EQ(nullptr, g_hw->depthisp_dev[BUS]);
    EXPECT_EQ(0u, g_msg_mgr.depthisp_state[BUS]);
    EXPECT_EQ(0u, depth_.i2c_c.dev.refcount);

    g_setup_ret = 0;
    EXPECT_EQ(0, s32(ask(ap::cmd::acquire_depthisp(0, 7, "NO_SUCH_CHIP")), 0x30));   // none found
    g_msg_mgr.df_type = 0;   // a use case is configured
    EXPECT_EQ(0, s32(ask(ap::cmd::acquire_depthisp(BUS, 7, "DEPTH_TEST")), 0x30));
    // A refusal and a success both answer 0; the empty slot is what tells them apart.
    EXPECT_EQ(nullptr, g_hw->depthisp_dev[BUS]);
    g_msg_mgr.df_type = DF_MAX;
    EXPECT_EQ(0, s32(ask(ap::cmd::acquire_depthisp(BUS, 3, "DEPTH_TEST")), 0x30));
}

TEST_F(DeviceCmd, OisFirmwareCommandsNeedACameraWithASensorThatHasTheOperation)
{
    for (uint32_t api : {0x1013u, 0x1014u}) {
        // Both requests take just a camera and both answers have the camera at 0x10 and the status
        // at 0x14, so one loop covers the two.
        auto build = [api](uint32_t cam) { return api == 0x1013u ? ap::cmd::query_ois_update(cam) : ap::cmd::ois_update(cam); };
        ap::IspMsg r = ask(build(3));
        EXPECT_EQ(api + 0x1000u, r.api_name());
        EXPECT_EQ(3u, r.u32(0x10));
        EXPECT_EQ(-1, s32(r, 0x14));
        EXPECT_EQ(-1, s32(ask(build(0)), 0x14));   // no sensor
    }
    // Each command logs under its own function name, so one line per message is expected although
    // the loop ran twice.
    EXPECT_EQ(1u, log_count("msg_mgr_do_query_ois_update: invalid cam_id = 3"));
    EXPECT_EQ(1u, log_count("msg_mgr_do_ois_update: pm or sensor fail"));

    // The fitted module has no OIS controller: the query fails.
    ask(ap::cmd::query_capability(0, SENSOR_BUS, "", 0));
    EXPECT_EQ(-1, s32(ask(ap::cmd::query_ois_update(0)), 0x14));
    // This message shows that the query got past the sensor check that stopped it in the loop
    // above.
    EXPECT_EQ(1u, log_count("message_manager get ois fw status fail"));
}

namespace {
int g_ois_ret = 0;
int ois_status(cis_dev_t *, uint32_t *status)
{
    *status = 1;   // an update is due
    return g_ois_ret;
}
int ois_update(cis_dev_t *, uint32_t *status)
{
    *status = 7;
    return g_ois_ret;
}
}  // namespace

TEST_F(DeviceCmd, OisFirmwareAnswersCarryWhatTheSensorStored)
{
    // Static storage starts zeroed, so every operation and field not set here is null or 0.
    static cis_ops_t ops;
    ops.get_ois_fw_status = ois_status;
    ops.ois_fw_update = ois_update;
    static cis_dev_t fake;
    fake.name = "OIS_SENSOR";
    fake.ops = &ops;
    // Fills camera 1's slot directly, so no sensor has to be detected first.
    g_hw->sensor_dev[1] = &fake;
    EXPECT_EQ(1, s32(ask(ap::cmd::query_ois_update(1)), 0x14));
    EXPECT_EQ(7, s32(ask(ap::cmd::ois_update(1)), 0x14));
    // The stubs store their status before they return, so the -1 answers show that a stored value
    // is dropped when the operation fails.
    g_ois_ret = -5;
    EXPECT_EQ(-1, s32(ask(ap::cmd::query_ois_update(1)), 0x14));
    EXPECT_EQ(-1, s32(ask(ap::cmd::ois_update(1)), 0x14));
    EXPECT_EQ(1u, log_count("msg_mgr_do_ois_update: successfully response ois update response. ack cam_id = 1, status = 7"));
    // Empties the slot so that nothing later reaches the fake sensor through g_hw.
    g_hw->sensor_dev[1] = nullptr;
}
