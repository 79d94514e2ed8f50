// ISP SMMU (sim/soc/smmu.cpp) as a register sink that keeps what the firmware wrote.
#pragma once
#include <cstdint>

constexpr uint32_t SIM_SMMU_BASE = 0xE8406000;

// True and the value when the register at `offset` was written since the reset.
bool sim_smmu_reg(uint32_t offset, uint32_t *value);
