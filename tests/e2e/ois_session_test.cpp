// Command 55 in a camera session: the IMX278 module with its LC898122 OIS
// controller, acquired with the generated tuning block and the algorithm
// modules started. A mode the command sets reaches the controller at the
// OIS row's next schedule; a mode above 16 is ignored.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "algo/algo_mgr.h"
#include "ap/algo/tuning_block.h"
#include "dataflow/dataflow.h"
#include "msg/cmd_fixture.h"
#include "sim/core/memory.h"
#include "sim/i2c/ois/lc898122.h"
#include "sim/i2c/sensor/profiles.h"

namespace {

constexpr uint32_t OIS_MODE_CMD = 55;

class OisSession : public CmdBoot {
protected:
    static constexpr uint32_t REGION = 0x28000000u;
    static constexpr uint32_t REGION_SIZE = 100u << 20;
    static constexpr uint32_t W = 4160, H = 2336;

    void SetUp() override
    {
        CmdBoot::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sim_sensor_profile_fit("imx278"));
        for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
            if (f.sensor != nullptr)
                bus = f.bus;
            if (f.addr == 0x24)
                ois = static_cast<sim_lc898122 *>(f.target);
        }
        ASSERT_NE(nullptr, ois);
        ASSERT_NE(nullptr, sim_mem_add(REGION, REGION_SIZE, "ap-region"));
        ASSERT_EQ(0, s32(ask(ap::cmd::map_buffer(0xc0c0, REGION, REGION_SIZE)), 0x14));
        const std::vector<uint8_t> tuning = ap_tuning::make_block();
        memcpy(ap(CALIB), tuning.data(), tuning.size());
        // One mode of the module's full width: the driver programs its own registers.
        const uint32_t rec[18] = {W, H, W + 176, H + 32, 0, 1, 0, 10, 33333, 1000, 0, 0, W, H, MODES + 72, 0, 0, 0};
        memcpy(ap(MODES), rec, sizeof rec);
        ap::IspMsg a = ask(ap::cmd::acquire_camera(0, bus, bus, "", "", OTP, OTP_SIZE, CALIB, MODES, 1));
        name = a.str(0x14, 32);
        ASSERT_NE(std::string::npos, name.find("IMX278")) << name;
        ASSERT_EQ(0, s32(ext_set(0, 100, 0), 0x18));
        std::array<ap::cmd::Stream, 10> streams{};
        streams[2] = {0, 1920, 1080, 1920, 5};
        ASSERT_LE(0, s32(ask(ap::cmd::usecase_config(0, 0, 0, streams, "ois")), 0x14));
    }

    // Runs the OIS row's schedule as the worker does; the controller's
    // register and RAM writes it made.
    size_t writes_of_a_schedule()
    {
        const size_t before = ois->reg_writes.size() + ois->ram_writes.size();
        EXPECT_TRUE(in_task([] {
            algo_mgr_t *m = df_algo()->algo_mgr_hd[0];
            ASSERT_NE(nullptr, m);
            algo_module_t *row = algo_mgr_module(m, ALGO_ID_OIS);
            ASSERT_NE(nullptr, row);
            ASSERT_NE(nullptr, row->handle);
            EXPECT_EQ(0, row->ops.schedule(row->handle, m->pt_all, m->cfg_tab, 0, 0, 0, ALGO_SCHEDULE_NORMAL));
        }, 20, 60000));
        return ois->reg_writes.size() + ois->ram_writes.size() - before;
    }

    unsigned bus = 0;
    sim_lc898122 *ois = nullptr;
    std::string name;
};

}  // namespace

TEST_F(OisSession, ModeCommandReachesTheController)
{
    EXPECT_EQ(0u, writes_of_a_schedule());   // nothing asked
    for (uint32_t mode : {1u, 0u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        EXPECT_EQ(0, s32(ext_set(0, OIS_MODE_CMD, mode), 0x18));
        EXPECT_NE(0u, writes_of_a_schedule());
        EXPECT_EQ(0u, writes_of_a_schedule());   // once per command
    }
    for (uint32_t bad : {17u, 0xffffffffu}) {
        EXPECT_EQ(0, s32(ext_set(0, OIS_MODE_CMD, bad), 0x18));
        EXPECT_EQ(0u, writes_of_a_schedule()) << bad;
    }
}
