// The face-detection engine. It does not look at the image: a run reports
// the faces of the scene after a fixed time. Start and finish clear are
// pulses and read back as 0.
#include "sim/isp/fd.h"

#include <algorithm>

#include "core/model.h"
#include "isp/cvdr_window.h"
#include "sim/core/clock.h"
#include "sim/isp/isp_irq.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/ispss_ctrl.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t REG_CTRL = 0x00;
constexpr uint32_t REG_COUNT = 0x04;
constexpr uint32_t REG_BASE_ADDR = 0x20;
constexpr uint32_t START_BIT = 1u << 1;
constexpr uint32_t FINISH_CLEAR_BIT = 1u << 2;
constexpr uint32_t RESULT_FACES = 35;
constexpr uint32_t FRPROC1_FD_BIT = 1u << 13;

// The whole register file the dump reads; the engine uses 0x00-0x20 and the results.
const sim_isp_range ranges[] = {{0x00, 0x63C}};
// The router's non-raster write port and read port 0.
const sim_isp_range cvdr_ranges[] = {{0x010, 0x014}};

sim_fd_stats g_st;
uint64_t g_event;

void finish(void *)
{
    g_event = 0;
    const std::vector<sim_scene_face> &faces = sim_scene_current().faces;
    uint32_t n = std::min<uint32_t>(uint32_t(faces.size()), 63u);
    sim_isp_reg_poke(SIM_FD_BASE + REG_COUNT, n);
    for (uint32_t i = 0; i < RESULT_FACES; i++) {
        uint32_t at = SIM_FD_BASE + 0x400 + 16 * i;
        sim_scene_face f = i < n ? faces[i] : sim_scene_face{};
        sim_isp_reg_poke(at, f.x & 0x3FFu);
        sim_isp_reg_poke(at + 4, f.y & 0x1FFu);
        sim_isp_reg_poke(at + 8, (f.size & 0x1FFu) | ((f.score & 0xFu) << 9));
        sim_isp_reg_poke(at + 12, (f.angle & 0x1FFu) | ((f.pose & 0x7u) << 9));
    }
    g_st.running = false;
    g_st.finishes++;
    sim_isp_irq_raise(SIM_ISP_IRQ_FRPROC1, FRPROC1_FD_BIT);
}

void on_write(void *, uint32_t offset, uint32_t value)
{
    if (offset != REG_CTRL) {
        return;
    }
    if (value & FINISH_CLEAR_BIT) {
        g_st.clears++;
    }
    if ((value & START_BIT) && !g_st.running) {
        g_st.starts++;
        g_st.running = true;
        g_st.last_bus_addr = sim_isp_reg_peek(SIM_FD_BASE + REG_BASE_ADDR) & 0xFFFFF000u;
        g_st.last_res = (sim_isp_reg_peek(SIM_ISPSS_CTRL_BASE + 0x90) >> 2) & 3u;
        g_event = sim_event_after(SIM_FD_RUN_NS, finish, nullptr);
    }
    sim_isp_reg_poke(SIM_FD_BASE + REG_CTRL, value & ~(START_BIT | FINISH_CLEAR_BIT));
}

const sim_isp_block_hooks hooks = {on_write, nullptr};

void reset()
{
    g_st = sim_fd_stats{};
    g_event = 0;
    sim_isp_block_add("ISP_FD", SIM_FD_BASE, 0x1000, ranges, sizeof(ranges) / sizeof(ranges[0]), &hooks, nullptr);
    sim_cvdr_rt_add_ranges(cvdr_ranges, sizeof(cvdr_ranges) / sizeof(cvdr_ranges[0]));
}

}  // namespace

SIM_MODEL(fd, SIM_ORDER_ISP + 71, reset);

sim_fd_stats sim_fd_state()
{
    return g_st;
}
