// The CSI-2 receivers: the power/reset sequence and D-PHY test-register
// traffic of an enable, what a stop leaves alone, refused arguments, and the
// devices the hardware module table holds.
#include <regex>
#include <string>
#include <vector>

#include "drivers/csi2if.h"
#include "drivers/drivers_fixture.h"
#include "msg/hw_modules.h"
#include "sim/isp/csi2if.h"
#include "sim/isp/isp_regs.h"

namespace {

using Csi2if = DriversBoot;

// The messages of the receiver's log lines, without prefix and line end.
std::vector<std::string> messages(const std::string &log, const char *level = "[IE]")
{
    std::regex line(std::string(R"(\]\[)") + level + R"(/CSI2IF\] <[^>]*> (.*)\r\n)");
    std::vector<std::string> out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// Code then value (or code then read-back) through the test-control words.
void add_test_code(std::vector<std::string> &v, const char *name, const char *code)
{
    v.push_back(std::string("W ") + name + "+0x034 = 0x000100" + code);
    v.push_back(std::string("W ") + name + "+0x030 = 0x00000002");
    v.push_back(std::string("W ") + name + "+0x030 = 0x00000000");
}

}  // namespace

TEST_F(Csi2if, EnablePowersUpAndProgramsTheClockAttributeThroughTheTestInterface)
{
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, csi2if_enable(&csi2ifs[1], 2, 1)); }));
    const char *b = "ISP_CSI2IF_B";
    std::vector<std::string> expect = {
        "W ISP_CSI2IF_B+0x008 = 0x00000000", "W ISP_CSI2IF_B+0x00c = 0x00000000",
        "W ISP_CSI2IF_B+0x010 = 0x00000000", "W ISP_CSI2IF_B+0x030 = 0x00000001",
        "W ISP_CSI2IF_B+0x030 = 0x00000000", "W ISP_CSI2IF_B+0x008 = 0x00000001",
        "W ISP_CSI2IF_B+0x004 = 0x00000001", "W ISP_CSI2IF_B+0x00c = 0x00000001",
        "W ISP_CSI2IF_B+0x010 = 0x00000001",
    };
    add_test_code(expect, b, "01");
    expect.insert(expect.end(), {"W ISP_CSI2IF_B+0x034 = 0x00000050", "W ISP_CSI2IF_B+0x030 = 0x00000002",
                                 "W ISP_CSI2IF_B+0x030 = 0x00000000"});
    const std::pair<const char *, const char *> reads[] = {
        {"30", "0x00010a30"}, {"40", "0x00010a40"}, {"50", "0x00010a50"},
        {"60", "0x00010a60"}, {"0a", "0x0001010a"}, {"01", "0x00015001"}};
    for (const auto &r : reads) {
        add_test_code(expect, b, r.first);
        expect.push_back(std::string("R ISP_CSI2IF_B+0x034 -> ") + r.second);
    }
    expect.insert(expect.end(), {"R ISP_CSI2IF_B+0x014 -> 0x00000510", "R ISP_CSI2IF_B+0x020 -> 0x00000000",
                                 "R ISP_CSI2IF_B+0x024 -> 0x00000000", "R ISP_CSI2IF_B+0x014 -> 0x00000510"});
    EXPECT_EQ(expect, trace());
    EXPECT_EQ(0x50u, sim_csi2if_test_reg(1, 0x01));
    EXPECT_EQ(1u, sim_csi2if_test_writes(1, 0x01));

    const std::vector<std::string> log = {
        "### LANE0_SETTLE = 10",
        "### LANE1_SETTLE = 10",
        "### LANE2_SETTLE = 10",
        "### LANE3_SETTLE = 10",
        "### CFG_CLK_DETECT = 0x1",
        "### CFG_CLK_ATTR = 0x50",
        "### not all data and clock lanes of the D-PHY are in Stop State, state = 0x510",
    };
    EXPECT_EQ(log, messages(log_text()));
}

TEST_F(Csi2if, LaneCountRegisterHoldsLanesMinusOne)
{
    for (uint8_t lanes = 1; lanes <= 4; lanes++) {
        ASSERT_TRUE(in_task([lanes] { EXPECT_EQ(0, csi2if_enable(&csi2ifs[0], lanes, 1)); }));
        EXPECT_EQ(lanes - 1u, sim_isp_reg_peek(SIM_CSI2IF_BASE[0] + 0x04)) << int(lanes);
    }
}

TEST_F(Csi2if, NoClockOrLanesOutOfStopStateOnlyLog)
{
    sim_csi2if_set_clock(2, false);
    sim_csi2if_set_errors(2, 0x12, 0x34);
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, csi2if_enable(&csi2ifs[2], 4, 1)); }));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("> ### D-PHY is not receiving a clock!\r\n"));
    EXPECT_EQ(std::string::npos, log.find("phy_state"));
    // The D-PHY set-up is a step of the enable: its lines carry its name.
    EXPECT_NE(std::string::npos, log.find("[I/CSI2IF] <csi2if_enable,"));
    EXPECT_EQ(std::string::npos, log.find("<csi2if_dphy_init,"));

    // Lanes held out of stop state (a sensor already streaming) are reported
    // with the error registers; the call still succeeds.
    sim_csi2if_set_clock(2, true);
    sim_csi2if_set_stop_state(2, false);
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, csi2if_enable(&csi2ifs[2], 1, 1)); }));
    log = log_text();
    EXPECT_NE(std::string::npos,
              log.find("> ### not all data and clock lanes in stop state! phy_state = 100, err1 = 12, err2 = 34\r\n"));
    EXPECT_EQ(std::string::npos, log.find("not receiving a clock"));
}

TEST_F(Csi2if, RefusedArgumentsTouchNoRegister)
{
    struct Case {
        csi2if_dev_t *dev;
        uint8_t lanes;
        uint32_t settle;
        const char *msg;
    };
    const Case cases[] = {
        {&csi2ifs[0], 0, 1, "[csi2if_enable] number of lanes 0 out of range!!"},
        {&csi2ifs[0], 5, 1, "[csi2if_enable] number of lanes 5 out of range!!"},
        {&csi2ifs[0], 2, 0, "[csi2if_enable] settle_time 0 out of range"},
        {nullptr, 2, 1, "[csi2if_enable] csi2if device is NULL"},
    };
    for (const Case &c : cases) {
        sim_uart_clear_output();
        ASSERT_TRUE(in_task([&c] { EXPECT_EQ(-1, csi2if_enable(c.dev, c.lanes, c.settle)); }));
        EXPECT_EQ(std::vector<std::string>{c.msg}, messages(log_text())) << c.msg;
    }
    sim_uart_clear_output();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(-1, csi2if_stop(nullptr)); }));
    EXPECT_EQ(std::vector<std::string>{"[csi2if_stop] csi2if device is NULL"}, messages(log_text()));
    EXPECT_TRUE(trace().empty());
}

TEST_F(Csi2if, StopResetsTheControllerThenPowersThePhyDown)
{
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, csi2if_enable(&csi2ifs[0], 3, 1)); }));
    clear_trace();
    ASSERT_TRUE(in_task([] { EXPECT_EQ(0, csi2if_stop(&csi2ifs[0])); }));
    const std::vector<std::string> expect = {"W ISP_CSI2IF_A+0x010 = 0x00000000",
                                             "W ISP_CSI2IF_A+0x008 = 0x00000000"};
    EXPECT_EQ(expect, trace());
    EXPECT_EQ(2u, sim_isp_reg_peek(SIM_CSI2IF_BASE[0] + 0x04));
    EXPECT_EQ(1u, sim_isp_reg_peek(SIM_CSI2IF_BASE[0] + 0x0c));

}

TEST_F(Csi2if, ModuleTableHoldsAllThreeReceiversAndTheDumpShowsTheErrorRegisters)
{
    const uint32_t ids[3] = {ISP_CSI2IF_A, ISP_CSI2IF_B, ISP_CSI2IF_C};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(&csi2ifs[i], g_hw->csi2if_dev[i]);
        EXPECT_EQ(&csi2ifs[i], csi2if_query(ids[i]));
        EXPECT_EQ(1u, csi2ifs[i].dev.refcount);
    }
    ASSERT_TRUE(in_task([] {
        EXPECT_EQ(0, csi2if_get(&csi2ifs[1]));
        EXPECT_EQ(0, csi2if_put(&csi2ifs[1]));
    }));
    EXPECT_EQ(1u, csi2ifs[1].dev.refcount);

    sim_csi2if_set_errors(1, 0xab, 0xcd);
    ASSERT_TRUE(in_task([] { csi2ifs[1].dev.ops->dump(&csi2ifs[1].dev); }));
    EXPECT_EQ(std::vector<std::string>{"[csi2if_dump]: csi2if 4 err1 = ab, err2 = cd"}, messages(log_text()));
}
