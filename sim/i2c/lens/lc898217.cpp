// LC898217 lens actuator.
#include "sim/i2c/lens/lens_models.h"

// Writing 1 to 0xE0 starts the download, and a transfer that writes both bytes from 0x84 moves the
// lens.
sim_lc898217::sim_lc898217()
{
    set_reg(0xF0, 0x72);
}

void sim_lc898217::on_write(uint8_t r, uint8_t v)
{
    sim_i2c_reg8_target::on_write(r, v);
    if (r == 0xE0 && v == 1)
        download.start();
}

void sim_lc898217::on_write_done(uint8_t first, const std::vector<uint8_t> &data)
{
    if (first == 0x84 && data.size() >= 2)
        lens.move(reg16(0x84) & 0x3FF);
}

uint8_t sim_lc898217::on_read(uint8_t r)
{
    // The readback is shifted left by four: position 0x200 reads as 0x20 at 0x0A and 0x00 at 0x0B.
    uint16_t pos = uint16_t(lens.position() << 4);
    if (r == 0xE0)
        return download.value();
    if (r == 0x0A)
        return uint8_t(pos >> 8);
    if (r == 0x0B)
        return uint8_t(pos);
    return sim_i2c_reg8_target::on_read(r);
}
