// Lens shading of both pipes. The LUT select (0x74) reads back what was last
// written; each write to a channel's data port stores one word at the
// channel's write address and moves the address on, as the hardware does.
#include <array>
#include <map>

#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t WADDR = 0x04, WDATA = 0x14, LUT_WORDS = 408;

struct lsc_model {
    std::array<uint32_t, 4> addr{};
    std::array<uint32_t, 4> writes{};
    std::array<std::array<uint32_t, LUT_WORDS>, 4> lut{};
};

lsc_model g_lsc[2];

void lsc_write(void *ctx, uint32_t off, uint32_t v)
{
    lsc_model &m = *static_cast<lsc_model *>(ctx);
    if (off >= WADDR && off < WDATA) {
        m.addr[(off - WADDR) / 4] = v;
    } else if (off >= WDATA && off < WDATA + 16) {
        uint32_t ch = (off - WDATA) / 4;
        if (m.addr[ch] < LUT_WORDS)
            m.lut[ch][m.addr[ch]] = v;
        m.addr[ch]++;
        m.writes[ch]++;
    }
}

const sim_isp_block_hooks hooks = {lsc_write, nullptr};
const sim_isp_range ranges[] = {{0x00, 0x74}};

void reset()
{
    for (int p = 0; p < 2; p++) {
        g_lsc[p] = lsc_model();
        sim_isp_block_add(p == 0 ? "ISP_LSC_1" : "ISP_LSC_2", SIM_ISP_LSC_BASE[p], 0x1000, ranges, 1, &hooks,
                          &g_lsc[p]);
    }
}

}  // namespace

SIM_MODEL(lsc, SIM_ORDER_ISP + 15, reset);

uint32_t sim_lsc_port_writes(int pipe, int channel)
{
    return g_lsc[pipe & 1].writes[channel & 3];
}

uint32_t sim_lsc_lut_word(int pipe, int channel, uint32_t addr)
{
    return addr < LUT_WORDS ? g_lsc[pipe & 1].lut[channel & 3][addr] : 0;
}
