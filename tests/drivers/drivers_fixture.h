// Booted firmware with the ISP block models, and what driver tests share:
// the register trace of one block window and a per-frame table in the reset
// state.
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hal/cfg_tab.h"
#include "platform/hw_dev.h"
#include "platform/platform_fixture.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/sr.h"

// The register at `off` in the block window at `base`, read from the model.
inline uint32_t peek(uint32_t base, uint32_t off)
{
    return sim_isp_reg_peek(base + off);
}

// A stream router register, read from the model.
inline uint32_t sr_reg(uint32_t off)
{
    return sim_isp_reg_peek(SIM_ISP_SR_BASE + off);
}

class DriversBoot : public PlatformBoot {
protected:
    void SetUp() override;
    // Trace lines of one window (the whole ISP space when size is 0).
    static std::vector<std::string> trace(uint32_t base = 0, uint32_t size = 0);
    static void clear_trace();
    // The console log since the last clear, once the print thread drained it.
    std::string log_text();
    // A table with both front-end and both back-end parts reset.
    static std::unique_ptr<cfg_tab_t> fresh_table();
    // Leaves the device's mutex held by one task and waited on by another,
    // so that destroying it fails; true once both are in place.
    bool hold_device_mutex(hw_dev *d);

    // A back-end block's do_config given no device. `run` calls it with an
    // entry whose flag is `to_use` and whose first group is flagged, and
    // reports both flags after the call. Expected as with a device: nothing
    // flagged answers 0 and leaves the group alone; flagged, the group's first
    // setter fails at the lock (1, logged on the line that starts with `head`,
    // its tag and name), then the step is logged with `step`; nothing is
    // written and both flags stay set, so the next do_config tries again.
    using DoConfigRun = std::function<int(uint32_t to_use, uint32_t *entry_left, uint32_t *group_left)>;
    void expect_do_config_without_device(const char *head, const char *step, const DoConfigRun &run);
};

// A DoConfigRun for the entry type `entry_t` whose group `group` is flagged,
// on the operation table (of type `ops_t`) of device `dev`.
#define DO_CONFIG_WITHOUT_DEVICE(entry_t, ops_t, dev, group)                          \
    [](uint32_t to_use, uint32_t *entry_left, uint32_t *group_left) {                 \
        static entry_t e;                                                             \
        std::memset(&e, 0, sizeof(e));                                                \
        e.to_use = to_use;                                                            \
        e.group.to_use = 1;                                                           \
        int ret = static_cast<const ops_t *>((dev).ops)->do_config(nullptr, &e);      \
        *entry_left = e.to_use;                                                       \
        *group_left = e.group.to_use;                                                 \
        return ret;                                                                   \
    }
