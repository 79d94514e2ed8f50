// LC898214 lens actuator with its module EEPROM.
#include "sim/core/clock.h"
#include "sim/i2c/lens/lens_models.h"

// A lens that reports its old position until settle_ns after a move, then the target at once. Its
// registers 0x9C and 0x9D also gate writes to the module EEPROM.
sim_lc898214::sim_lc898214() : eeprom(1, 256)
{
    set_reg(0xF0, 0x42);
    set_reg(0x87, 0x5C);
    set_raw_temperature(4084);
    // The unlock survives the transfer that wrote it: the EEPROM consults the
    // pair at every byte.
    eeprom.write_enabled = [this] { return reg(0x9C) == UNLOCK_1 && reg(0x9D) == UNLOCK_2; };
}

// Splits a 12-bit value left-aligned over two registers: 4084 (0xFF4) becomes 0xFF and 0x40.
void sim_lc898214::set_raw_temperature(uint16_t raw)
{
    set_reg(0xB6, uint8_t(raw >> 4));
    set_reg(0xB7, uint8_t((raw & 0xF) << 4));
}

void sim_lc898214::on_write(uint8_t r, uint8_t v)
{
    sim_i2c_reg8_target::on_write(r, v);
    if (r == 0xE0 && v == 1) {
        download.start();
        standby_ = false;
    }
    if (r == 0x84 && v == 0)
        standby_ = true;
}

void sim_lc898214::on_write_done(uint8_t first, const std::vector<uint8_t> &data)
{
    if (first == 0xA0 && data.size() >= 2) {
        // Must be read before target_ and moved_at_ change. A move issued before the last one
        // settled therefore still starts from the older position.
        prev_ = position();
        target_ = reg16(0xA0);
        moved_at_ = sim_now_ns();
    }
}

uint16_t sim_lc898214::position() const
{
    return sim_now_ns() - moved_at_ >= settle_ns ? target_ : prev_;
}

uint8_t sim_lc898214::on_read(uint8_t r)
{
    const uint16_t pos = position();
    if (r == 0xE0)
        return download.value();
    if (r == 0x3C)
        return uint8_t(pos >> 8);
    if (r == 0x3D)
        return uint8_t(pos);
    return sim_i2c_reg8_target::on_read(r);
}
