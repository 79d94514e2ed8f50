// The stream router and DMA router programmed over the bus as their drivers
// would, for the frame timing tests: a 30 frames/s source, 128-byte lines.
#pragma once
#include <cstdint>

#include "sim/board.h"
#include "sim/isp/cvdr.h"
#include "sim/isp/sr.h"

constexpr uint64_t PERIOD_NS = 33333333;   // 30 frames/s
constexpr uint32_t STRIDE = 128;

inline void sr(uint32_t off, uint32_t v)
{
    sim_bus_write32(SIM_ISP_SR_BASE + off, v);
}

inline void cvdr(uint32_t off, uint32_t v)
{
    sim_bus_write32(SIM_ISP_CVDR_RT_BASE + off, v);
}
