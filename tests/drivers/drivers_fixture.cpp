#include "drivers/drivers_fixture.h"

#include <cstring>

#include "drivers/back_end.h"
#include "drivers/front_end.h"
#include "msg/hw_modules.h"
#include "platform/os.h"
#include "rtos/krx_task.h"
#include "sim/isp/isp_regs.h"

void DriversBoot::SetUp()
{
    PlatformBoot::SetUp();
    // The message manager takes both front ends and both back ends at
    // start-up; driver tests start from aggregates and blocks that nobody holds.
    ASSERT_TRUE(in_task([] {
        for (isp_aggregate_dev *&fe : g_hw->fe_dev) {
            if (fe != nullptr) {
                EXPECT_EQ(0, front_end_dev_put(fe));
                fe = nullptr;
            }
        }
        for (isp_aggregate_dev *&be : g_hw->be_dev) {
            if (be != nullptr) {
                EXPECT_EQ(0, back_end_dev_put(be));
                be = nullptr;
            }
        }
    }));
    sim_uart_clear_output();
    sim_isp_trace_clear();
}

std::vector<std::string> DriversBoot::trace(uint32_t base, uint32_t size)
{
    return sim_isp_trace_lines(base, size);
}

void DriversBoot::clear_trace()
{
    sim_isp_trace_clear();
}

std::string DriversBoot::log_text()
{
    EXPECT_TRUE(flush_log());
    return uart();
}

std::unique_ptr<cfg_tab_t> DriversBoot::fresh_table()
{
    std::unique_ptr<cfg_tab_t> t(new cfg_tab_t);
    std::memset(t.get(), 0, sizeof(cfg_tab_t));
    // The reset leaves the binning scaler's filter selection alone: a table
    // whose last frame applied it holds -1 there.
    t->fe_cfg[0].bas_cfg.vfilter_sel = -1;
    t->fe_cfg[1].bas_cfg.vfilter_sel = -1;
    cfg_tab_fe_reset(&t->fe_cfg[0]);
    cfg_tab_fe_reset(&t->fe_cfg[1]);
    cfg_tab_be_reset(&t->be_cfg[0]);
    cfg_tab_be_reset(&t->be_cfg[1]);
    return t;
}

bool DriversBoot::hold_device_mutex(hw_dev *d)
{
    static bool held, waiting;
    held = waiting = false;
    spawn("holder", 20, [d] {
        (void)os_mutex_lock(d->mutex);
        held = true;
        (void)KRX_TaskDelay(0xfffffffeu);
    });
    spawn("waiter", 20, [d] {
        waiting = true;
        (void)os_mutex_lock(d->mutex);
    });
    run_ms(2);
    return held && waiting;
}

void DriversBoot::expect_do_config_without_device(const char *head, const char *step, const DoConfigRun &run)
{
    SCOPED_TRACE(head);
    (void)log_text();
    clear_trace();
    int idle = -9, flagged = -9;
    uint32_t entry_left = 9, group_left = 9, idle_group_left = 9;
    ASSERT_TRUE(in_task([&] {
        idle = run(0, &entry_left, &idle_group_left);
        flagged = run(1, &entry_left, &group_left);
    }));
    EXPECT_EQ(0, idle);
    EXPECT_EQ(1u, idle_group_left);   // nothing flagged: the groups are not looked at
    EXPECT_EQ(1, flagged);
    EXPECT_EQ(1u, entry_left);   // the failed group is kept pending
    EXPECT_EQ(1u, group_left);
    EXPECT_TRUE(trace().empty());
    const std::string log = log_text();
    const size_t at = log.find(head);
    ASSERT_NE(std::string::npos, at) << log;
    const size_t lock = log.find("'hw_lock(&dev->dev)' failed", at);
    ASSERT_NE(std::string::npos, lock) << log;
    EXPECT_EQ(log.find('\n', at), log.find('\n', lock)) << log;   // on the setter's line
    EXPECT_NE(std::string::npos, log.find(step, lock)) << log;
    EXPECT_EQ(std::string::npos, log.find("'NULL == dev' failed")) << log;
}
