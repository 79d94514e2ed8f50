// imx219 sensor model.
#include "sim/i2c/sensor/imx219.h"

// Models a sensor whose OTP is seen through a 64-byte window, and also builds a module image
// spread over two I2C memories. burn fills the OTP groups and their checksums; on_read turns the
// page in 0x3202 and the address into an OTP byte, a fuse byte or a plain register.
// sim_imx219_kov_burn uses the same checksum rule on a layout of its own.
constexpr uint32_t sim_imx219::GROUP_BASE[2];
constexpr uint32_t sim_imx219::GROUP_BYTES;

sim_imx219::sim_imx219(uint32_t chip_id)
{
    set_reg(0x0000, uint8_t(chip_id >> 8));
    set_reg(0x0001, uint8_t(chip_id));
    expo_reg_ = 0x015A;
    again_reg_ = 0x0157;
    frame_length_reg_ = 0x0160;
    line_length_reg_ = 0x0162;
}

void sim_imx219::burn(const sim_imx219_otp &o)
{
    otp.fill(0);
    const sim_imx219_group *groups[2] = {o.group1 ? &o.g1 : nullptr, o.group2 ? &o.g2 : nullptr};
    for (unsigned n = 0; n < 2; n++) {
        if (!groups[n])
            continue;
        const sim_imx219_group &g = *groups[n];
        uint8_t *p = otp.data() + GROUP_BASE[n];
        for (unsigned i = 0; i < 5; i++)
            p[i] = g.module[i];
        p[5] = uint8_t(g.rg >> 8);
        p[6] = uint8_t(g.rg);
        p[7] = uint8_t(g.bg >> 8);
        p[8] = uint8_t(g.bg);
        // Bytes 9 and 10 stay 0, and the sum below covers them.
        for (unsigned i = 11; i < GROUP_BYTES; i++)
            p[i] = uint8_t(g.lsc_seed + (i - 11));
        uint32_t sum = 0;
        for (unsigned i = 0; i < GROUP_BYTES; i++)
            sum += p[i];
        // The result lies in 1 to 255, and a spoiled one stays in that range.
        uint8_t check = uint8_t(sum % 255 + 1);
        p[GROUP_BYTES] = g.bad_check ? uint8_t(check == 255 ? 1 : check + 1) : check;
    }
}

uint8_t sim_imx219::on_read(uint16_t addr)
{
    uint8_t page = reg(0x3202);
    if (addr == 0x3201)
        return ready_stuck ? 0x00 : 0x01;
    if (addr >= 0x3204 && addr <= 0x3243 && page < 12)
        return otp[page * 64u + (addr - 0x3204u)];
    if (page == 0x0B) {
        static const uint16_t fuse_regs[6] = {0x0004, 0x0005, 0x0006, 0x0007, 0x000D, 0x000E};
        for (unsigned i = 0; i < 6; i++)
            if (addr == fuse_regs[i])
                return fuse[i];
    }
    return reg(addr);
}

void sim_imx219_kov_burn(sim_i2c_memory &page0, sim_i2c_memory &page1, const sim_imx219_kov_module &m)
{
    std::array<uint8_t, 295> b{};
    for (unsigned i = 0; i < 5; i++)
        b[i] = m.module[i];
    const uint16_t wb[3] = {m.rg, m.bg, m.wb3};
    for (unsigned i = 0; i < 3; i++) {
        // The three words land at 5, 7 and 9, high byte first, and end just before the ramp at 11.
        b[5 + 2 * i] = uint8_t(wb[i] >> 8);
        b[6 + 2 * i] = uint8_t(wb[i]);
    }
    for (unsigned i = 0; i < 280; i++)
        b[11 + i] = uint8_t(m.lsc_seed + i);
    b[291] = uint8_t(m.af_inf >> 8);
    b[292] = uint8_t(m.af_inf);
    b[293] = uint8_t(m.af_mac >> 8);
    b[294] = uint8_t(m.af_mac);
    uint32_t sum = 0;
    for (uint8_t v : b)
        sum += v;
    uint8_t check = uint8_t(sum % 255 + 1);
    for (unsigned i = 0; i < 256; i++)
        page0.set8(i, b[i]);
    // Image byte 256 becomes byte 0 of page1; the last of these 39 bytes is at 0x26, so the
    // checksum follows at 0x27.
    for (unsigned i = 256; i < 295; i++)
        page1.set8(i - 256, b[i]);
    page1.set8(0x27, m.bad_check ? uint8_t(check == 255 ? 1 : check + 1) : check);
}
