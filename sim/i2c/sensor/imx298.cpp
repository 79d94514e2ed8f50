// imx298 sensor model and its module EEPROM image.
#include "sim/i2c/sensor/imx298.h"

sim_imx298::sim_imx298(uint32_t chip_id)
{
    fuse_id = {{0xA0, 0xA1, uint8_t(chip_id >> 4), uint8_t(chip_id << 4), 0xA4, 0xA5, 0xA6, 0xA7}};
    held_regs_ = {0x0202, 0x0203, 0x0204, 0x0205, 0x020E, 0x020F, 0x0210, 0x0211, 0x0212,
                  0x0213, 0x0214, 0x0215, 0x0340, 0x0341, 0x3002};
}

uint8_t sim_imx298::on_read(uint16_t addr)
{
    if (addr == 0x013A)
        return uint8_t(temperature);
    bool page_read = reg(0x0A00) == 0x01 && otp_ready && reg(0x0A02) == 0x1F;
    if (addr == 0x0A01)
        return page_read ? 0x01 : 0x00;
    if (addr >= 0x0A27 && addr <= 0x0A2E)
        return page_read ? fuse_id[addr - 0x0A27u] : 0;
    return reg(addr);
}

uint32_t sim_imx298::gain_q8() const
{
    const uint32_t code = analog_gain_code() & 0x1FFu;
    const uint32_t analogue = 131072u / (512u - (code > 480u ? 480u : code));
    const uint32_t digital = live16(0x020E);
    return digital == 0 ? analogue : uint32_t(uint64_t(analogue) * digital / 256u);
}

void sim_imx298::on_write(uint16_t addr, uint8_t)
{
    if (addr == 0x0306 || addr == 0x0307)
        pixel_clock_hz = uint64_t(reg16(0x0306)) * 2400000u;
}

std::vector<uint8_t> sim_imx298_eeprom_image(const sim_imx298_eeprom_fields &f)
{
    std::vector<uint8_t> img(16384, 0xFF);
    for (unsigned i = 0; i < 0x3923; i++)
        img[i] = uint8_t(f.seed + i * 3);
    for (unsigned i = 0; i < 7; i++)
        img[i] = f.module[i];
    for (unsigned i = 0; i < 4; i++) {
        img[0x0007 + 2 * i] = uint8_t(f.wb[i] >> 8);
        img[0x0008 + 2 * i] = uint8_t(f.wb[i]);
    }
    auto put16 = [&](unsigned a, uint16_t v) {
        img[a] = uint8_t(v >> 8);
        img[a + 1] = uint8_t(v);
    };
    if (f.dcc != sim_imx298_eeprom_fields::dcc_kind::seeded) {
        for (unsigned i = 0; i < 192; i++) {
            bool set = f.dcc == sim_imx298_eeprom_fields::dcc_kind::grid16x12 ||
                       (f.dcc == sim_imx298_eeprom_fields::dcc_kind::grid8x6 && i < 48);
            put16(0x3481 + 2 * i, set ? f.dcc_slope : 0xFFFF);
        }
    }
    put16(0x3370, uint16_t(f.vcm_inf));
    put16(0x3372, f.temp_inf);
    put16(0x337A, f.temp_mac);
    put16(0x337C, uint16_t(f.vcm_mac));
    uint32_t sum = 0;
    for (unsigned i = 0; i < 0x3923; i++)
        sum += img[i];
    uint8_t check = uint8_t(sum % 255);
    img[0x3923] = f.bad_checksum ? uint8_t(check + 1) : check;
    img[0x39FE] = f.vibrate_flag;
    img[0x39FF] = f.vibrate_count;
    return img;
}
