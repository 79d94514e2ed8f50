// The video-path multiplexer's fields in the back ends' blocks (+0x10 of
// each): plain stored registers, added to whichever model owns the block.
// The subsystem and front-end words of the multiplexer live in blocks that
// already model them.
#include "core/model.h"
#include "sim/isp/isp_regs.h"

namespace {

const uint32_t BE_BASES[] = {0xE846B000u, 0xE84CB000u};

void reset()
{
    const sim_isp_range vpm[] = {{0x10, 0x10}};
    for (uint32_t base : BE_BASES) {
        uint32_t at = 0;
        const char *owner = sim_isp_block_name(base, &at);
        if (owner != nullptr) {
            const sim_isp_range moved[] = {{vpm[0].first + at, vpm[0].last + at}};
            sim_isp_block_add_ranges(owner, moved, 1);
        }
    }
}

}  // namespace

SIM_MODEL(isp_vpm, SIM_ORDER_ISP + 91, reset);
