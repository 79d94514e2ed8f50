// What the OmniVision sensor models share: the chip id at 0x300A, the group
// hold at 0x3208 (0x00 starts recording a group, 0x10 ends it, 0xA0 launches
// it: recorded writes take effect only then), exposure in 1/16 lines at
// 0x3500-0x3502, gains at 0x3508-0x350B, frame and line length at 0x380E and
// 0x380C, and the OTP controller that loads burned bytes into the buffer
// window 0x7000.. : a write of 1 to 0x3D81 copies the burned bytes of the
// range set in 0x3D88/0x3D89 (start) and 0x3D8A/0x3D8B (end).
#pragma once
#include <array>
#include <cstdint>
#include <map>

#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_OV_OTP_BASE = 0x7000;
constexpr uint32_t SIM_OV_OTP_SIZE = 0x300;   // 0x7000-0x72FF

class sim_ov_sensor : public sim_i2c_sensor {
public:
    // `id_bytes` id registers from 0x300A, most significant first.
    sim_ov_sensor(uint32_t chip_id, unsigned id_bytes);

    // Burned OTP, indexed by buffer address - 0x7000; bytes below
    // `always_visible` (the fuse id) read without a load.
    std::array<uint8_t, SIM_OV_OTP_SIZE> otp{};
    void burn(uint16_t addr, uint8_t v) { otp[addr - SIM_OV_OTP_BASE] = v; }
    void burned();                 // makes the always-visible bytes readable
    uint16_t always_visible = SIM_OV_OTP_BASE;
    // A stuck controller: loads copy nothing.
    bool otp_stuck = false;
    unsigned otp_loads = 0;

    // Register values in effect (after group launches).
    uint8_t effective(uint16_t addr) const;
    bool group_recording() const { return recording_; }
    unsigned group_launches = 0;
    uint32_t exposure_16th() const
    {
        return uint32_t(effective(0x3500)) << 16 | uint32_t(effective(0x3501)) << 8 | effective(0x3502);
    }
    uint32_t exposure_lines_ov() const { return exposure_16th() >> 4; }
    uint32_t frame_length_ov() const { return uint32_t(effective(0x380E)) << 8 | effective(0x380F); }

protected:
    void on_write(uint16_t addr, uint8_t v) override;

private:
    bool recording_ = false;
    std::map<uint16_t, uint8_t> group_;
    std::map<uint16_t, uint8_t> eff_;
};
