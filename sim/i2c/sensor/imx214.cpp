// imx214 sensor model.
#include "sim/i2c/sensor/imx214.h"

// Answers some addresses from fields rather than stored registers. Fuse bytes appear only while
// 0x0A00 is 1, otp_ready is set and 0x0A02 selects page 0x13; the status at 0x0A01 does not check
// the page.
sim_imx214::sim_imx214(uint32_t chip_id)
{
    set_reg(0x0016, uint8_t(chip_id >> 8));
    set_reg(0x0017, uint8_t(chip_id));
    held_regs_ = {0x0202, 0x0203, 0x0204, 0x0205, 0x020E, 0x020F, 0x0210, 0x0211,
                  0x0212, 0x0213, 0x0214, 0x0215, 0x0340, 0x0341};
}

uint8_t sim_imx214::on_read(uint16_t addr)
{
    if (addr == 0x013A)
        return temperature;
    bool page_read = reg(0x0A00) == 0x01 && otp_ready;
    if (addr == 0x0A01)
        return page_read ? 0x01 : 0x00;
    if (addr >= 0x0A36 && addr <= 0x0A3D)
        return page_read && reg(0x0A02) == 0x13 ? fuse_id[addr - 0x0A36u] : 0;
    return reg(addr);
}
