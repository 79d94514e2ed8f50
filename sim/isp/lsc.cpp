// Lens shading of both pipes. The LUT select (0x74) reads back what was last
// written; each write to a channel's data port stores one word at the
// channel's write address and moves the address on, as the hardware does.
// The gains in force are those of the last complete upload: a LUT (204 words
// a channel, 17 rows of 23 Q10 samples, two to a word, low half first) whose
// last word every channel has written since its address was set to the
// LUT's start.
#include <algorithm>
#include <array>
#include <map>

#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"

namespace {

constexpr uint32_t WADDR = 0x04, WDATA = 0x14, LUT_WORDS = 408, TABLE_WORDS = LUT_WORDS / 2;
constexpr uint32_t WORDS_PER_ROW = (SIM_LSC_COLS + 1) / 2;

struct lsc_model {
    std::array<uint32_t, 4> addr{};
    std::array<uint32_t, 4> writes{};
    std::array<std::array<uint32_t, LUT_WORDS>, 4> lut{};
    // Per table, the channels that wrote it through to its last word.
    std::array<uint32_t, 2> done{};
    int complete = -1;   // the table of the last complete upload
    std::array<std::array<uint32_t, TABLE_WORDS>, 4> in_force{};
};

lsc_model g_lsc[2];

void lsc_write(void *ctx, uint32_t off, uint32_t v)
{
    lsc_model &m = *static_cast<lsc_model *>(ctx);
    if (off >= WADDR && off < WDATA) {
        const uint32_t ch = (off - WADDR) / 4;
        m.addr[ch] = v;
        if (v % TABLE_WORDS == 0 && v < LUT_WORDS)
            m.done[v / TABLE_WORDS] &= ~(1u << ch);
    } else if (off >= WDATA && off < WDATA + 16) {
        uint32_t ch = (off - WDATA) / 4;
        if (m.addr[ch] < LUT_WORDS) {
            m.lut[ch][m.addr[ch]] = v;
            if (m.addr[ch] % TABLE_WORDS == TABLE_WORDS - 1) {
                const uint32_t t = m.addr[ch] / TABLE_WORDS;
                m.done[t] |= 1u << ch;
                if (m.done[t] == 0xFu) {
                    m.done[t] = 0;
                    m.complete = int(t);
                    for (uint32_t c = 0; c < 4; c++)
                        std::copy_n(m.lut[c].begin() + t * TABLE_WORDS, TABLE_WORDS, m.in_force[c].begin());
                }
            }
        }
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

int sim_lsc_table_in_force(int pipe)
{
    return g_lsc[pipe & 1].complete;
}

uint32_t sim_lsc_gain(int pipe, int channel, uint32_t col, uint32_t row)
{
    const lsc_model &m = g_lsc[pipe & 1];
    if (m.complete < 0 || col >= SIM_LSC_COLS || row >= SIM_LSC_ROWS)
        return SIM_LSC_UNIT;
    const uint32_t w = m.in_force[channel & 3][row * WORDS_PER_ROW + col / 2];
    return col % 2 == 0 ? (w & 0xFFFFu) : (w >> 16);
}
