// Video DMA router register blocks: what the drivers program; the real-time
// instance tells the frame timing model which write ports were armed.
#include <vector>

#include "core/model.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/frame_timing.h"
#include "sim/isp/isp_regs.h"
#include "sim/isp/ispss_ctrl.h"

namespace {

constexpr uint32_t SS_RESET = 0x60;
constexpr uint32_t LAST_REG = 0x76c;

// Global words and NR ports, the 26 write ports (16 bytes each), then each
// read port's six words (32 bytes apart), the AXI words, spares and reset.
std::vector<sim_isp_range> make_ranges()
{
    std::vector<sim_isp_range> r = {{0x000, 0x018}, {0x01c, 0x1b8}};
    for (uint32_t p = 0; p < 10; p++)
        r.push_back({0x1bc + 32 * p, 0x1d0 + 32 * p});
    r.push_back({0x328, 0x328});
    r.push_back({0x658, 0x65c});
    r.push_back({0x678, 0x6dc});
    r.push_back({0x728, 0x74c});
    r.push_back({0x758, LAST_REG});
    return r;
}

void clear(uint32_t base)
{
    for (uint32_t off = 0; off <= LAST_REG; off += 4)
        sim_isp_reg_poke(base + off, 0);
}

void ss_write(void *, uint32_t off, uint32_t v)
{
    if (off != SS_RESET)
        return;
    if (v & 0x10)
        clear(SIM_ISP_CVDR_RT_BASE);
    if (v & 0x20)
        clear(SIM_ISP_CVDR_SRAM_BASE);
}

// Writing a write port's frame start arms the port for its next frame;
// writing a read port's frame start starts a memory pass.
void rt_write(void *, uint32_t off, uint32_t)
{
    if (off >= 0x020 && off <= 0x020 + 16 * 25 && (off - 0x020) % 16 == 0)
        sim_frame_timing_port_armed((off - 0x020) / 16);
    else if (off >= 0x1c8 && off <= 0x1c8 + 32 * 9 && (off - 0x1c8) % 32 == 0)
        sim_frame_timing_read_armed((off - 0x1c8) / 32);
}

const sim_isp_block_hooks rt_hooks = {rt_write, nullptr};

void reset()
{
    const std::vector<sim_isp_range> r = make_ranges();
    sim_isp_block_add("ISP_CVDR_RT", SIM_ISP_CVDR_RT_BASE, 0x1000, r.data(), r.size(), &rt_hooks, nullptr);
    sim_isp_block_add("ISP_CVDR_SRAM", SIM_ISP_CVDR_SRAM_BASE, 0x1000, r.data(), r.size());
    sim_ispss_ctrl_add_write_hook(ss_write, nullptr);
}

}  // namespace

SIM_MODEL(cvdr, SIM_ORDER_ISP + 61, reset);
