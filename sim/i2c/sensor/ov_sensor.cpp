// Group hold and OTP load of the OmniVision sensor models.
#include "sim/i2c/sensor/ov_sensor.h"

// Tracks which register values are in effect and copies OTP bytes into the registers. Writes made
// while a group is recorded wait in group_ until a launch moves them to eff_; others reach eff_ at
// once. effective() falls back to the register file for addresses with no entry there.
sim_ov_sensor::sim_ov_sensor(uint32_t chip_id, unsigned id_bytes)
{
    // The ID is stored high byte first: 0x00885A with three bytes puts 0x00, 0x88, 0x5A at 0x300A
    // to 0x300C.
    for (unsigned i = 0; i < id_bytes; i++)
        set_reg(uint16_t(0x300A + i), uint8_t(chip_id >> (8 * (id_bytes - 1 - i))));
    frame_length_reg_ = 0x380E;
    line_length_reg_ = 0x380C;
    expo_reg_ = 0x3500;
    again_reg_ = 0x3508;
}

void sim_ov_sensor::burned()
{
    for (uint16_t a = SIM_OV_OTP_BASE; a < always_visible; a++)
        set_reg(a, otp[a - SIM_OV_OTP_BASE]);
}

uint8_t sim_ov_sensor::effective(uint16_t addr) const
{
    auto it = eff_.find(addr);
    return it != eff_.end() ? it->second : reg(addr);
}

void sim_ov_sensor::on_write(uint16_t addr, uint8_t v)
{
    if (addr == 0x3208) {
        if (v == 0x00) {
            recording_ = true;
            group_.clear();
        } else if (v == 0x10) {
            // Ending the recording keeps the group, which takes effect only at the 0xA0 launch.
            recording_ = false;
        } else if (v == 0xA0) {
            for (const auto &p : group_)
                eff_[p.first] = p.second;
            group_.clear();
            group_launches++;
        }
        return;
    }
    if (recording_) {
        group_[addr] = v;
        return;
    }
    eff_[addr] = v;
    if (addr == 0x3D81 && (v & 1) != 0) {
        otp_loads++;
        if (otp_stuck)
            return;
        // The end address is inclusive, and addresses outside the OTP are skipped.
        uint32_t start = reg16(0x3D88), end = reg16(0x3D8A);
        for (uint32_t a = start; a <= end && a < SIM_OV_OTP_BASE + SIM_OV_OTP_SIZE; a++)
            if (a >= SIM_OV_OTP_BASE)
                set_reg(uint16_t(a), otp[a - SIM_OV_OTP_BASE]);
    }
}
