// The real-time DMA router's window as the engine models need it: the ports
// their drivers arm. Whoever comes first declares the window; the others add
// their ranges to it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/isp/isp_regs.h"

constexpr uint32_t SIM_CVDR_RT_BASE = 0xE8422000u;

inline void sim_cvdr_rt_add_ranges(const sim_isp_range *ranges, size_t n)
{
    if (sim_isp_block_name(SIM_CVDR_RT_BASE) != nullptr) {
        sim_isp_block_add_ranges(sim_isp_block_name(SIM_CVDR_RT_BASE), ranges, n);
    } else {
        sim_isp_block_add("ISP_CVDR_RT", SIM_CVDR_RT_BASE, 0x1000, ranges, n);
    }
}
