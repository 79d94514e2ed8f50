// DIS statistics of both pipes: configuration registers stored, and the eight
// delta registers (0x20-0x3C) read from the scene's shake of the current
// frame or from a value a test set.
#include <array>
#include <optional>

#include "core/model.h"
#include "sim/isp/fe_blocks.h"
#include "sim/isp/isp_regs.h"
#include "sim/scene/scene.h"

namespace {

constexpr uint32_t DELTA = 0x20;

struct dis_model {
    std::array<std::optional<uint32_t>, 8> forced;
};

dis_model g_dis[2];

uint32_t dis_read(void *ctx, uint32_t off, uint32_t stored)
{
    if (off < DELTA)
        return stored;
    dis_model &m = *static_cast<dis_model *>(ctx);
    uint32_t i = (off - DELTA) / 4;
    if (m.forced[i])
        return *m.forced[i];
    sim_scene_shake s = sim_scene_current_shake();
    return uint32_t(int32_t(i % 2 == 0 ? s.dx : s.dy)) & 0xFFFu;
}

const sim_isp_block_hooks hooks = {nullptr, dis_read};
const sim_isp_range ranges[] = {{0x00, 0x3C}};

void reset()
{
    for (int p = 0; p < 2; p++) {
        g_dis[p] = dis_model();
        sim_isp_block_add(p == 0 ? "ISP_STATDIS_1" : "ISP_STATDIS_2", SIM_ISP_STATDIS_BASE[p], 0x1000, ranges, 1,
                          &hooks, &g_dis[p]);
    }
}

}  // namespace

SIM_MODEL(stat_dis, SIM_ORDER_ISP + 17, reset);

void sim_stat_dis_set_delta(int pipe, int i, uint32_t raw)
{
    g_dis[pipe & 1].forced[i & 7] = raw;
}

uint32_t sim_stat_dis_delta(int pipe, int i)
{
    return dis_read(&g_dis[pipe & 1], DELTA + 4 * uint32_t(i & 7), 0);
}

void sim_stat_dis_clear_deltas(int pipe)
{
    g_dis[pipe & 1] = dis_model();
}
