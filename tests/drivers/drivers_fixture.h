// Booted firmware with the ISP block models, and what driver tests share:
// the register trace of one block window and a per-frame table in the reset
// state.
#pragma once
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
};
