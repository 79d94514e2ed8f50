// The entry points every block driver shares, pipe lookup and the register
// dump, shown on the black-level driver.
#include <regex>
#include <string>
#include <vector>

#include "drivers/blc.h"
#include "drivers/csi2if.h"
#include "drivers/fd.h"
#include "drivers/gamma.h"
#include "drivers/frame_merger.h"
#include "drivers/jpgenc.h"
#include "drivers/drivers_fixture.h"
#include "drivers/scaler.h"
#include "drivers/sr.h"
#include "platform/log_level.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

using BlockDevice = DriversBoot;

TEST_F(BlockDevice, RegisteredAtBootOnceAndUnregisteredOnce)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(&blc_devs[0], blc_dev_query(ISP_BLC_1));
        EXPECT_EQ(&blc_devs[1], blc_dev_query(ISP_BLC_2));
        EXPECT_STREQ("ISP_BLC_2", blc_devs[1].dev.name);
        EXPECT_EQ(1, blc_dev_register(&blc_devs[0]));
        EXPECT_EQ(0, blc_dev_unregister(&blc_devs[0]));
        EXPECT_EQ(nullptr, blc_dev_query(ISP_BLC_1));
        EXPECT_EQ(-1, blc_dev_unregister(&blc_devs[0]));
        EXPECT_EQ(0, blc_dev_register(&blc_devs[0]));
        EXPECT_EQ(0, blc_dev_get(&blc_devs[0]));
        EXPECT_EQ(1u, blc_devs[0].dev.refcount);
        EXPECT_EQ(0, blc_dev_put(&blc_devs[0]));
        EXPECT_EQ(0u, blc_devs[0].dev.refcount);
    }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("[E/BLC_DRV] <"));
    EXPECT_NE(std::string::npos, log.find("> 'NULL != hw_query_by_id(blc->dev.id)' failed"));
    EXPECT_NE(std::string::npos, log.find("> device <ISP_BLC_1> has been unregistered"));
}

// Unregistering asks only whether the id is registered: an object that was
// never registered itself, under the id of one that is, goes through the
// device core's steps. It has no mutex, so the destroy fails and that
// failure is the answer; the registered device stays where it is.
TEST_F(BlockDevice, UnregisterOfAnIdOnTheListGoesThroughTheCore)
{
    static isp_block_drv twin;
    twin = blc_devs[0];
    twin.dev.node = {};
    twin.dev.mutex = nullptr;
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ((int)OS_MALLOC_FAILED, blc_dev_unregister(&twin));
        EXPECT_EQ(&blc_devs[0], blc_dev_query(ISP_BLC_1));
        EXPECT_EQ(0, blc_dev_get(&blc_devs[0]));   // its lock is intact
        EXPECT_EQ(0, blc_dev_put(&blc_devs[0]));
    }));
    const std::string log = log_text();
    EXPECT_EQ(std::string::npos, log.find("has been unregistered")) << log;
    EXPECT_NE(std::string::npos, log.find("'hw_dev_exit(")) << log;
}

TEST_F(BlockDevice, PipeIndexByIdAndMissingDevice)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, isp_block_pipe_idx("BLC_DRV", "get_blc_idx", &blc_devs[0].dev, ISP_BLC_1));
        EXPECT_EQ(1, isp_block_pipe_idx("BLC_DRV", "get_blc_idx", &blc_devs[1].dev, ISP_BLC_1));
        hw_dev other{};
        other.id = ISP_DEBUG;   // neither of the block's ids: the second pipe
        EXPECT_EQ(1, isp_block_pipe_idx("BLC_DRV", "get_blc_idx", &other, ISP_BLC_1));
        EXPECT_EQ(255, isp_block_pipe_idx("BLC_DRV", "get_blc_idx", nullptr, ISP_BLC_1));
    }));
    EXPECT_NE(std::string::npos, log_text().find("> [get_blc_idx] NULL parameters!"));
}

TEST_F(BlockDevice, DumpOfTwoRegistersIsThreeHeadersTwoRowsAndTheTerminator)
{
    sim_isp_reg_poke(SIM_ISP_BLC_BASE[0] + 0x0, 0xABCD);
    sim_isp_reg_poke(SIM_ISP_BLC_BASE[0] + 0x4, 0x12);
    ASSERT_TRUE(
        in_task([] { isp_block_dump_regs("BLC_DRV", "blc_drv_dump", LOG_LEVEL_I, SIM_ISP_BLC_BASE[0], 0x0, 0x4); }));
    std::string log = log_text();
    std::regex line(R"(\]\[I/BLC_DRV\] <[^>]*> (.*)\r\n)");
    std::vector<std::string> msgs;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        msgs.push_back((*it)[1]);
    const std::vector<std::string> expect = {
        "START_NUM                          0",
        "END_NUM                            2",
        "SUB_FRAME_INDEX                    0",
        "1    000000    0000ABCD",
        "1    000004    00000012",
        "1    FFFFFE    00000000",
    };
    EXPECT_EQ(expect, msgs);
}

TEST_F(BlockDevice, DumpPrintsNothingWhileItsLevelIsOff)
{
    ASSERT_TRUE(
        in_task([] { isp_block_dump_regs("BLC_DRV", "blc_drv_dump", LOG_LEVEL_D, SIM_ISP_BLC_BASE[0], 0x0, 0x4); }));
    EXPECT_EQ(std::string::npos, log_text().find("START_NUM"));
    EXPECT_TRUE(trace().empty());
}

// Unregistering while the device mutex cannot be destroyed: the failure is
// logged with the call's text and returned, and the device stays registered
// (the drivers outside the common block layer).
struct ExitCase {
    const char *name;
    hw_dev *dev;
    int (*unregister)();
    const char *text;
};

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeviceExitFailure : public DriversBoot, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(DeviceExitFailure, IsLoggedAndReturnedAndTheDeviceStays)
{
    const ExitCase &c = GetParam();
    ASSERT_TRUE(hold_device_mutex(c.dev));
    int ret = 0;
    ASSERT_TRUE(in_task([&] { ret = c.unregister(); }));
    EXPECT_NE(0, ret);
    EXPECT_EQ(c.dev, hw_query_by_id(c.dev->id));
    EXPECT_NE(std::string::npos, log_text().find(std::string("'") + c.text + "' failed")) << log_text();
}

const ExitCase kExitCases[] = {
    {"fd", &g_fd.dev, [] { return fd_dev_unregister(&g_fd); }, "hw_dev_exit(&fd->dev)"},
    {"frame_merger", &fms[0].dev, [] { return fm_unregister(&fms[0]); }, "hw_dev_exit(&fm->dev)"},
    {"jpgenc", &jpgenc_dev.dev, [] { return jpgenc_unregister(&jpgenc_dev); }, "hw_dev_exit(&dev->dev)"},
};

INSTANTIATE_TEST_SUITE_P(Drivers, DeviceExitFailure, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase> &i) { return std::string(i.param.name); });

// The shared entry points and the dump log under the name of the driver's
// operation they serve, not under their own.
TEST_F(BlockDevice, SharedEntryPointsLogUnderTheOperationsName)
{
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(1, blc_dev_module_init());   // both already registered
        EXPECT_EQ(0, blc_dev_unregister(&blc_devs[1]));
        EXPECT_EQ(-1, blc_dev_unregister(&blc_devs[1]));
        blc_dev_module_exit();                 // the second is not registered
        g_gammas[1].dev.ops->dump(&g_gammas[1].dev);
    }));
    const std::string log = log_text();
    const char *heads[] = {"[E/BLC_DRV] <blc_dev_register,", "[E/BLC_DRV] <blc_dev_module_init,",
                           "[E/BLC_DRV] <blc_dev_unregister,", "[E/BLC_DRV] <blc_dev_module_exit,",
                           "[I/GAMMA_DRV] <gamma_dump,"};
    for (const char *h : heads)
        EXPECT_NE(std::string::npos, log.find(h)) << h;
    EXPECT_EQ(std::string::npos, log.find("<isp_block_")) << log;
}

// The get of a driver whose head is its object's first member hands a
// missing device to the device core, which refuses it (1 and its line); the
// driver's line names its own get.
TEST_F(BlockDevice, GetOfAMissingDeviceIsTheDeviceCoresRefusal)
{
    static int r[5];
    ASSERT_TRUE(in_task([] {
        r[0] = sr_dev_get(nullptr);
        r[1] = scaler_dev_get(nullptr);
        r[2] = prescaler_dev_get(nullptr);
        r[3] = csi2if_get(nullptr);
        r[4] = jpgenc_dev_get(nullptr);
    }));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1}), std::vector<int>(r, r + 5));
    const std::string log = log_text();
    EXPECT_EQ(5u, count_of(log, "'NULL == d' failed"));
    for (const char *line : {"[E/SR_DRV] <sr_dev_get,", "'hw_get(&sr->dev)' failed", "[E/SCALER_DRV] <scaler_dev_get,",
                             "'hw_get(&scaler->dev)' failed", "'hw_get(&prescaler->dev)' failed",
                             "[E/CSI2IF] <csi2if_get,", "'hw_get(&csi2if->dev)' failed", "[E/JPGENC_DRV] <jpgenc_dev_get,",
                             "'hw_get(&dev->dev)' failed"})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
}
