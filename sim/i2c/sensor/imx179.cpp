// imx179 sensor model.
#include "sim/i2c/sensor/imx179.h"

// Models a sensor with a two-bank OTP that is read in 64-byte pages. burn lays out the banks with
// their checksums; on_read shows the page chosen by 0x3402 while 0x3400 is 1, and plain registers
// otherwise.
constexpr uint32_t sim_imx179::BANK_BASE[2];

sim_imx179::sim_imx179(uint32_t chip_id)
{
    set_reg(0x0002, uint8_t(chip_id >> 8));
    set_reg(0x0003, uint8_t(chip_id));
    // Fuse id bytes.
    const uint8_t fuse[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0, 0x77, 0x88, 0x99};
    // Fuse bytes 1 and 2 share registers 0x0002 and 0x0003 with the chip id, so the id goes there
    // again.
    for (unsigned i = 0; i < 9; i++)
        if (i != 5)
            set_reg(uint16_t(0x0001 + i), i == 1 ? uint8_t(chip_id >> 8) : i == 2 ? uint8_t(chip_id) : fuse[i]);
    held_regs_ = {0x0202, 0x0203, 0x0204, 0x0205, 0x020E, 0x020F, 0x0210, 0x0211,
                  0x0212, 0x0213, 0x0214, 0x0215, 0x0340, 0x0341};
}

void sim_imx179::burn(const sim_imx179_otp &o)
{
    otp.fill(0);
    const sim_imx179_bank *banks[2] = {o.bank1 ? &o.b1 : nullptr, o.bank2 ? &o.b2 : nullptr};
    for (unsigned n = 0; n < 2; n++) {
        if (!banks[n])
            continue;
        const sim_imx179_bank &b = *banks[n];
        uint8_t *p = otp.data() + BANK_BASE[n];
        unsigned i = 0;
        for (uint8_t v : b.module_id)
            p[i++] = v;
        for (uint8_t v : b.wb)
            p[i++] = v;
        for (unsigned k = 0; k < 400; k++)
            p[i++] = uint8_t(b.lsc_seed + k);
        uint32_t sum = 0;
        for (unsigned k = 0; k < 413; k++)
            sum += p[k];
        uint8_t check = uint8_t(sum % 255 + 1);
        // A bad checksum stays within 1 to 255: 255 becomes 1.
        p[413] = b.bad_checksum ? uint8_t(check == 255 ? 1 : check + 1) : check;
    }
}

uint8_t sim_imx179::on_read(uint16_t addr)
{
    // Thirteen pages of 64 bytes keep the index below 832.
    if (addr >= 0x3404 && addr <= 0x3443 && reg(0x3400) == 1 && reg(0x3402) < 13)
        return otp[reg(0x3402) * 64u + (addr - 0x3404u)];
    return reg(addr);
}
