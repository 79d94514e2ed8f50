// AK7371 lens actuator.
#include "sim/i2c/lens/lens_models.h"

// Moves the lens on a write to either position register, 0x00 or 0x01, and reports its current
// position at 0x86 and 0x87 in the same left-aligned 10-bit layout.
sim_ak7371::sim_ak7371()
{
    set_reg(0x03, 9);
}

void sim_ak7371::on_write(uint8_t r, uint8_t v)
{
    sim_i2c_reg8_target::on_write(r, v);
    if (r == 0x00 || r == 0x01)
        lens.move(uint32_t(reg(0x00)) << 2 | reg(0x01) >> 6);
}

uint8_t sim_ak7371::on_read(uint8_t r)
{
    uint32_t pos = lens.position();
    if (r == 0x86)
        return uint8_t(pos >> 2);
    if (r == 0x87)
        return uint8_t((pos & 3) << 6);
    return sim_i2c_reg8_target::on_read(r);
}
