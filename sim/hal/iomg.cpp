// Pin control of the I2C buses' pins (GPIO 25-30): one function word per pin
// at 0xE896C058-0xE896C06C, 1 for the I2C controller and 0 for GPIO. Plain
// registers; the GPIO model reaches the buses through the pins whatever the
// words say.
#include "core/model.h"
#include "sim/isp/isp_regs.h"

namespace {

void reset()
{
    static const sim_isp_range ranges[] = {{0x58, 0x6C}};
    sim_isp_block_add("IOMG", 0xE896C000u, 0x1000, ranges, 1);
}

}  // namespace

SIM_MODEL(iomg, SIM_ORDER_ISP + 21, reset);
