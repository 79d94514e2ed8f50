// The ISP subsystem control block: clock, reset and path-selection words that
// several drivers share, each writing only its own bits. Plain registers;
// models that need to see their bits change attach a write hook.
#include <utility>
#include <vector>

#include "core/model.h"
#include "sim/isp/ispss_ctrl.h"
#include "sim/isp/isp_regs.h"

namespace {

std::vector<std::pair<sim_ispss_ctrl_write_fn, void *>> g_hooks;

void ctrl_write(void *, uint32_t off, uint32_t v)
{
    for (auto &h : g_hooks)
        h.first(h.second, off, v);
}

const sim_isp_block_hooks hooks = {ctrl_write, nullptr};

void reset()
{
    g_hooks.clear();
    sim_isp_block_add("ISP_ISPSS_CTRL", SIM_ISPSS_CTRL_BASE, 0x1000, nullptr, 0, &hooks, nullptr);
}

}  // namespace

SIM_MODEL(ispss_ctrl, SIM_ORDER_ISP + 2, reset);

void sim_ispss_ctrl_add_write_hook(sim_ispss_ctrl_write_fn fn, void *ctx)
{
    g_hooks.emplace_back(fn, ctx);
}
