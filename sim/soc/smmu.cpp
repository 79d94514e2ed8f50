// The ISP subsystem's SMMU at 0xE8406000 as a register sink: the firmware
// programs its control, translation-table base, stream-match and error
// registers; the model keeps every written word for tests and reads it back,
// and translates nothing (the ISP blocks are models that see device
// addresses directly).
#include <map>

#include "core/model.h"
#include "sim/soc/smmu.h"

namespace {

std::map<uint32_t, uint32_t> regs;

uint32_t smmu_read(void *, uint32_t off)
{
    auto it = regs.find(off);
    return it == regs.end() ? 0 : it->second;
}

void smmu_write(void *, uint32_t off, uint32_t v)
{
    regs[off] = v;
}

const sim_reg_ops smmu_ops = {smmu_read, smmu_write};

void reset()
{
    regs.clear();
    sim_bus_map(SIM_SMMU_BASE, 0x1000, "smmu", &smmu_ops, nullptr);
}

}  // namespace

SIM_MODEL(smmu, SIM_ORDER_PERIPHERALS + 2, reset);

bool sim_smmu_reg(uint32_t offset, uint32_t *value)
{
    auto it = regs.find(offset);
    if (it == regs.end())
        return false;
    if (value)
        *value = it->second;
    return true;
}
