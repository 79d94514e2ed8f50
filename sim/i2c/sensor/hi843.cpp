// hi843 sensor model.
#include "sim/i2c/sensor/hi843.h"

namespace {

// The result lies in 1 to 255 and is never 0: a sum of 254 gives 255 and a sum of 255 gives 1.
uint8_t checksum(const uint8_t *p, unsigned n)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i < n; i++)
        sum += p[i];
    return uint8_t(sum % 255 + 1);
}

// Group index 0-2 of a select byte; group 1's place for any other value.
unsigned group(uint8_t select)
{
    return select == 0x13 ? 1 : select == 0x37 ? 2 : 0;
}

}  // namespace

sim_hi843::sim_hi843(uint32_t chip_id)
{
    set_reg(0x0F16, uint8_t(chip_id >> 8));
    set_reg(0x0F17, uint8_t(chip_id));
    stream_reg_ = 0x0A00;
    hold_reg_ = 0x0046;
    expo_reg_ = 0x0004;
    again_reg_ = 0x003A;
    frame_length_reg_ = 0x0006;
    line_length_reg_ = 0x0008;
    held_regs_ = {0x0004, 0x0005, 0x0006, 0x0007, 0x003A, 0x003B};
    for (uint16_t a = 0x0508; a <= 0x050F; a++)
        held_regs_.insert(a);
}

void sim_hi843::burn(const sim_hi843_module &m)
{
    // Bytes not set below read 0. The id, awb and lsc data each follow their own select byte, so
    // they may sit in different groups.
    otp.fill(0);
    static const uint16_t id_at[3] = {0x0204, 0x0215, 0x0226};
    static const uint16_t sums_at[3] = {0x020F, 0x0220, 0x0231};
    static const uint16_t awb_at[3] = {0x0C60, 0x0C7E, 0x0C9C};
    static const uint16_t lsc_at[3] = {0x0236, 0x0599, 0x08FC};
    otp[0x0201] = m.select_id;
    otp[0x0235] = m.select_lsc;
    otp[0x0C5F] = m.select_awb;
    for (unsigned i = 0; i < 10; i++)
        otp[i] = m.fuse_id[i];
    uint8_t *id = &otp[id_at[group(m.select_id)]];
    for (unsigned i = 0; i < 5; i++)
        id[i] = m.module_id[i];
    uint8_t *awb = &otp[awb_at[group(m.select_awb)]];
    const uint8_t awb_bytes[6] = {uint8_t(m.rg >> 8), uint8_t(m.rg), uint8_t(m.bg >> 8),
                                  uint8_t(m.bg), uint8_t(m.g >> 8), uint8_t(m.g)};
    for (unsigned i = 0; i < 6; i++)
        awb[i] = awb_bytes[i];
    uint8_t *lsc = &otp[lsc_at[group(m.select_lsc)]];
    for (unsigned i = 0; i < 858; i++)
        lsc[i] = uint8_t(m.lsc_seed + i);
    // All three sums sit together in the group of select_id, even when awb or lsc use another one.
    uint8_t *sums = &otp[sums_at[group(m.select_id)]];
    // Adding 1 spoils a sum; 255 then wraps to 0, which checksum never gives.
    sums[0] = uint8_t(checksum(id, 5) + (m.bad_id_sum ? 1 : 0));
    sums[1] = uint8_t(checksum(lsc, 858) + (m.bad_lsc_sum ? 1 : 0));
    sums[2] = uint8_t(checksum(awb, 6) + (m.bad_awb_sum ? 1 : 0));
}

void sim_hi843::on_write(uint16_t addr, uint8_t v)
{
    // Latches the read pointer from 0x070A and 0x070B, so both must be written before this
    // command.
    if (addr == 0x0702 && v == 0x01)
        otp_ptr_ = uint32_t(reg(0x070A)) << 8 | reg(0x070B);
}

uint8_t sim_hi843::on_read(uint16_t addr)
{
    // In burst mode addresses above 0x0708 return OTP data too, but the byte comes from otp_ptr_,
    // not from the address.
    bool burst = reg(0x0F12) == 1 && addr >= 0x0708 && addr < 0x0708 + otp.size();
    if (otp_mode() && (addr == 0x0708 || burst)) {
        uint8_t v = otp_ptr_ < otp.size() ? otp[otp_ptr_] : 0;
        // Outside burst mode the pointer stays, so reading 0x0708 again repeats the same byte.
        if (reg(0x0F12) == 1)
            otp_ptr_++;
        return v;
    }
    return reg(addr);
}
