// Defect-pixel correction of both pipes: plain registers, and the bad-pixel
// table port (0x68), which stores each entry at the table address and moves
// it on; writing 0x64 sets the address.
#include <array>

#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t BPT_ADDR = 0x64, BPT_DATA = 0x68, BPT_WORDS = 4096;

struct dpcc_model {
    uint32_t addr = 0;
    uint32_t writes = 0;
    std::array<uint32_t, BPT_WORDS> table{};
};

dpcc_model g_dpcc[2];

void dpcc_write(void *ctx, uint32_t off, uint32_t v)
{
    dpcc_model &m = *static_cast<dpcc_model *>(ctx);
    if (off == BPT_ADDR) {
        m.addr = v;
    } else if (off == BPT_DATA) {
        if (m.addr < BPT_WORDS)
            m.table[m.addr] = v & 0xFFFFu;
        m.addr++;
        m.writes++;
    }
}

const sim_isp_block_hooks hooks = {dpcc_write, nullptr};
const sim_isp_range ranges[] = {{0x00, 0x68}};

void reset()
{
    for (int p = 0; p < 2; p++) {
        g_dpcc[p] = dpcc_model();
        sim_isp_block_add(p == 0 ? "ISP_DPCC_1" : "ISP_DPCC_2", SIM_ISP_DPCC_BASE[p], 0x1000, ranges, 1, &hooks,
                          &g_dpcc[p]);
    }
}

}  // namespace

SIM_MODEL(dpcc, SIM_ORDER_ISP + 16, reset);

uint32_t sim_dpcc_bpt_writes(int pipe)
{
    return g_dpcc[pipe & 1].writes;
}

uint32_t sim_dpcc_bpt_word(int pipe, uint32_t addr)
{
    return addr < BPT_WORDS ? g_dpcc[pipe & 1].table[addr] : 0;
}
