// imx278 sensor model and module EEPROM.
#include "sim/i2c/sensor/imx278.h"

// The sensor shows its chip id through fuse bytes, which read 0 until the page read is set up. The
// EEPROM is six separate memories, one per bus address, that burn fills as a single module image.
// The checksum comes last, summed over bytes read back from the memories.
sim_imx278::sim_imx278(uint32_t chip_id)
{
    // The id straddles two bytes: 0x278 gives 0x27 here and 0x80 in the next.
    fuse[2] = uint8_t(chip_id >> 4);
    fuse[3] = uint8_t((chip_id & 0x0F) << 4);
    held_regs_ = {0x0202, 0x0203, 0x0204, 0x0205, 0x020E, 0x020F, 0x0340, 0x0341, 0x3002};
}

uint8_t sim_imx278::on_read(uint16_t addr)
{
    bool loaded = !otp_stuck && reg(0x0A00) == 0x01 && reg(0x0A02) == 0x13;
    if (addr == 0x0A01)
        return loaded ? 0x01 : 0x00;
    if (addr >= 0x0A26 && addr <= 0x0A2D)
        return loaded ? fuse[addr - 0x0A26] : 0x00;
    return reg(addr);
}

constexpr uint16_t sim_imx278_eeprom::ADDRS[6];

sim_imx278_eeprom::sim_imx278_eeprom()
{
    for (unsigned i = 0; i < 6; i++)
        mems_.push_back(std::make_unique<sim_i2c_memory>(1, 256));
}

sim_i2c_memory &sim_imx278_eeprom::at(uint16_t addr)
{
    for (unsigned i = 0; i < 6; i++)
        if (ADDRS[i] == addr)
            return *mems_[i];
    // An address not in ADDRS falls back to the first memory.
    return *mems_[0];
}

bool sim_imx278_eeprom::attach(unsigned bus)
{
    for (unsigned i = 0; i < 6; i++)
        if (!sim_i2c_attach(bus, ADDRS[i], mems_[i].get()))
            return false;
    return true;
}

void sim_imx278_eeprom::detach(unsigned bus)
{
    for (unsigned i = 0; i < 6; i++)
        sim_i2c_detach(bus, ADDRS[i]);
}

void sim_imx278_eeprom::burn(const sim_imx278_module &m)
{
    for (auto &mem : mems_)
        std::fill(mem->bytes().begin(), mem->bytes().end(), 0);
    // The module image as the driver lays it out, then spread over the chips.
    std::vector<uint8_t> lsc(1201);
    for (unsigned i = 0; i < lsc.size(); i++)
        lsc[i] = uint8_t(m.lsc_seed + i);
    sim_i2c_memory &a0 = at(0x50);
    for (unsigned i = 0; i < 5; i++)
        a0.set8(i, m.module[i]);
    for (unsigned i = 0; i < 4; i++)
        a0.set16(5 + 2 * i, m.wb[i]);
    // The 5 module and 8 wb bytes end at 0x0C, so 243 lsc bytes fill this chip to its 256.
    for (unsigned i = 0; i < 243; i++)
        a0.set8(0x0D + i, lsc[i]);
    const uint16_t chips[4] = {0x52, 0x53, 0x54, 0x55};
    // The rest of lsc takes three full chips and 190 bytes of the fourth: 243 + 768 + 190 = 1201.
    for (unsigned c = 0; c < 4; c++)
        for (unsigned i = 0; i < (c < 3 ? 256u : 190u); i++)
            at(chips[c]).set8(i, lsc[243 + 256 * c + i]);
    sim_i2c_memory &af = at(0x56);
    af.set16(0, m.af_inf);
    af.set16(2, m.af_mac);
    for (unsigned i = 0; i < 33; i++)
        af.set8(4 + i, uint8_t(m.extra_seed + i));
    uint32_t sum = 0;
    for (unsigned i = 0; i < 5 + 8 + 243; i++)
        sum += a0.get8(i);
    for (unsigned c = 0; c < 4; c++)
        for (unsigned i = 0; i < (c < 3 ? 256u : 190u); i++)
            sum += at(chips[c]).get8(i);
    for (unsigned i = 0; i < 4 + 33; i++)
        sum += af.get8(i);
    sum_ = sum;
    // The checksum is 0 to 254, with no 1 added, and sits right after the 37 summed bytes of this
    // chip.
    af.set8(0x25, uint8_t(sum % 255 + (m.bad_check ? 1 : 0)));
}
