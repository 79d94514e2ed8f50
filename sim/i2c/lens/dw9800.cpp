// DW9800 lens actuator.
#include "sim/i2c/lens/lens_models.h"

sim_dw9800::sim_dw9800() = default;

void sim_dw9800::on_write(uint8_t r, uint8_t v)
{
    // Address 0x0000 is the version, read with a 2-byte address: its second
    // byte arrives as a data byte and changes nothing.
    if (r == 0x00)
        return;
    sim_i2c_reg8_target::on_write(r, v);
}

uint8_t sim_dw9800::on_read(uint8_t r)
{
    return r == 0x00 ? version : sim_i2c_reg8_target::on_read(r);
}
