// The ISP subsystem's top control registers and the few registers of other
// blocks that the firmware's start-up sets (clock gates and resets, the
// peripheral configuration word of the ISP, cleared block words), plus the
// PWM registers. Plain stored registers: only their access trace matters.
//
// Joins the board after the ISP block models: a window that a block model
// already declared gets the start-up offsets added to it instead of a window
// of its own.

#include "core/model.h"
#include "sim/isp/isp_regs.h"

namespace {

struct Window {
    const char *name;
    uint32_t base;
    uint32_t size;
    sim_isp_range ranges[4];
    size_t nranges;
};

const Window WINDOWS[] = {
    // Top registers +0x10..+0x28, PWM control +0x168 and patterns from +0x170.
    {"ISP_SUBCTRL", 0xE8420000u, 0x1000u, {{0x10, 0x28}, {0x168, 0x168}, {0x170, 0x1fc}}, 3},
    {"ISP_SUBCTRL_1", 0xE8421000u, 0x1000u, {{0x120, 0x120}}, 1},
    {"ISP_SUBCTRL_2", 0xE8422000u, 0x1000u, {{0x450, 0x450}}, 1},
    {"PERICFG", 0xFFF35000u, 0x1000u, {{0xc8, 0xc8}}, 1},
    {"ISP_BLK_E8405000", 0xE8405000u, 0x1000u, {{0x130, 0x130}}, 1},
    {"ISP_BLK_E844D000", 0xE844D000u, 0x1000u, {{0x50, 0x50}}, 1},
    {"ISP_BLK_E84AD000", 0xE84AD000u, 0x1000u, {{0x50, 0x50}}, 1},
    {"ISP_BLK_E8484000", 0xE8484000u, 0x1000u, {{0x50, 0x50}}, 1},
    {"ISP_BLK_E84E4000", 0xE84E4000u, 0x1000u, {{0x50, 0x50}}, 1},
    {"ISP_BLK_E8485000", 0xE8485000u, 0x1000u, {{0x50, 0x50}}, 1},
    {"ISP_BLK_E84E5000", 0xE84E5000u, 0x1000u, {{0x50, 0x50}}, 1},
    {"ISP_BLK_E8429000", 0xE8429000u, 0x1000u, {{0x50, 0x50}}, 1},
    {"ISP_BLK_E846B000", 0xE846B000u, 0x1000u, {{0xa0, 0xa0}}, 1},
    {"ISP_BLK_E84CB000", 0xE84CB000u, 0x1000u, {{0xa0, 0xa0}}, 1},
};

void reset()
{
    for (const Window &w : WINDOWS) {
        uint32_t at = 0;
        const char *owner = sim_isp_block_name(w.base, &at);
        if (owner != nullptr) {
            sim_isp_range moved[4];
            for (size_t i = 0; i < w.nranges; i++) {
                moved[i] = {w.ranges[i].first + at, w.ranges[i].last + at};
            }
            sim_isp_block_add_ranges(owner, moved, w.nranges);
        } else {
            sim_isp_block_add(w.name, w.base, w.size, w.ranges, w.nranges);
        }
    }
}

}  // namespace

SIM_MODEL(isp_top, SIM_ORDER_ISP + 90, reset);
