// The ISP interrupt block: eight groups of {enable +0, raw +4, status +8 =
// raw AND enable, write-1-to-clear +0xC, set +0x10} at 0xE8425000 + 0x20 x
// group. Each group drives one interrupt line (groups 0-3: 42-45, 4-7: 47-50),
// high while its status is not zero. Board models and tests raise source bits.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_ISP_IRQ_BASE = 0xE8425000u;
constexpr uint32_t SIM_ISP_IRQ_GROUPS = 8u;
constexpr uint32_t SIM_ISP_IRQ_GROUP_STRIDE = 0x20u;

// Group numbers as the firmware names them.
enum sim_isp_irq_group : uint32_t {
    SIM_ISP_IRQ_DEBUG0 = 0,
    SIM_ISP_IRQ_DEBUG1,
    SIM_ISP_IRQ_DEBUG2,
    SIM_ISP_IRQ_DEBUG3,
    SIM_ISP_IRQ_ERROR0,
    SIM_ISP_IRQ_ERROR1,
    SIM_ISP_IRQ_FRPROC0,
    SIM_ISP_IRQ_FRPROC1,
};

// Sets source bits in the group's raw word (what the hardware's set register does).
void sim_isp_irq_raise(uint32_t group, uint32_t bits);
uint32_t sim_isp_irq_raw(uint32_t group);
uint32_t sim_isp_irq_enable(uint32_t group);
uint32_t sim_isp_irq_line(uint32_t group);
