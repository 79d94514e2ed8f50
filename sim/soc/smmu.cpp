// The ISP subsystem's SMMU at 0xE8406000 as a register sink: the firmware
// programs its control, translation-table base, stream-match and error
// registers; the model keeps every written word for tests and reads it back,
// and translates nothing (the ISP blocks are models that see device
// addresses directly). Its window lies inside the ISP register space, so it
// is a block of that space and its accesses appear in the ISP trace.
#include <map>

#include "core/model.h"
#include "sim/isp/isp_regs.h"
#include "sim/soc/smmu.h"

namespace {

std::map<uint32_t, uint32_t> regs;

void smmu_write(void *, uint32_t off, uint32_t v)
{
    regs[off] = v;
}

const sim_isp_block_hooks smmu_hooks = {smmu_write, nullptr};

void reset()
{
    regs.clear();
    sim_isp_block_add("ISP_SMMU", SIM_SMMU_BASE, 0x1000, nullptr, 0, &smmu_hooks, nullptr);
}

}  // namespace

SIM_MODEL(smmu, SIM_ORDER_ISP + 1, reset);

bool sim_smmu_reg(uint32_t offset, uint32_t *value)
{
    auto it = regs.find(offset);
    if (it == regs.end())
        return false;
    if (value)
        *value = it->second;
    return true;
}
