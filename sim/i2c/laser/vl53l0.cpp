// VL53L0 ranging chip.
#include "sim/i2c/laser/vl53l0.h"

#include "sim/core/clock.h"
#include "sim/scene/scene.h"

// Ranging driven by register writes and the simulated clock, without events. Writing 0x00 selects
// a mode and sets next_ready_; polling 0x13 after that time takes the measurement and fills the
// result registers. Writing 0x0B clears the ready state and, in modes 2 and 4, sets the time of
// the next result.
sim_vl53l0::sim_vl53l0()
{
    set_reg(0xC0, 0xEE);
}

void sim_vl53l0::measure()
{
    uint32_t mm = blocked ? 15 : sim_scene_current().subject_distance_mm;
    // The range register has 16 bits, so longer distances read as 65535.
    if (mm > 0xFFFF)
        mm = 0xFFFF;
    measurements++;
    set_reg(0x14, 0);                      // range valid
    set_reg16(0x16, 0x0A00);               // 10 effective SPADs, 8.8
    set_reg16(0x18, blocked ? 0x2800 : 0x0280);  // signal 80 (cover) or 5.0 MCps, 9.7
    set_reg16(0x1A, 0x0040);               // ambient 0.5 MCps, 9.7
    set_reg16(0x1C, uint16_t(mm));
    set_reg(0x1E, 0);
    set_reg(0x20, 0); set_reg(0x21, 0); set_reg16(0x22, 25000);
    set_reg16(0x24, 1200);
}

void sim_vl53l0::on_write(uint8_t r, uint8_t v)
{
    sim_i2c_reg8_target::on_write(r, v);
    uint64_t now = sim_now_ns();
    switch (r) {
    case 0x00:
        if (v == 0) {
            // Only stopping a running measurement starts the delay during which 0x30 reads 1.
            if (mode_ != 0)
                stop_at_ = now + stop_ns;
            mode_ = 0;
            ready_ = false;
            next_ready_ = UINT64_MAX;
        } else {
            mode_ = v;
            ready_ = false;
            // Mode 4 takes its period in milliseconds from 0x04-0x07, high byte first, so those
            // must be written before the mode: 00 00 00 21 gives 33 ms.
            uint64_t period = v == 4 ? uint64_t(uint32_t(reg(0x04)) << 24 | uint32_t(reg(0x05)) << 16 |
                                                uint32_t(reg(0x06)) << 8 | reg(0x07)) * 1000000u
                                     : (v == 2 ? period_ns : single_ns);
            next_ready_ = now + period;
        }
        break;
    case 0x0B:
        ready_ = false;
        if (mode_ == 2 || mode_ == 4) {
            uint64_t period = mode_ == 2 ? period_ns
                                         : uint64_t(uint32_t(reg(0x04)) << 24 | uint32_t(reg(0x05)) << 16 |
                                                    uint32_t(reg(0x06)) << 8 | reg(0x07)) * 1000000u;
            next_ready_ = now + period;
        } else {
            // Any other mode ends here; another measurement needs a new write to 0x00.
            mode_ = 0;
        }
        break;
    case 0x4D:
        set_reg(0x4E, spad_count);
        set_reg(0x4F, spad_aperture);
        break;
    default:
        break;
    }
}

uint8_t sim_vl53l0::on_read(uint8_t r)
{
    uint64_t now = sim_now_ns();
    switch (r) {
    case 0xC0:
        if (id_failures > 0) {
            id_failures--;
            return 0;
        }
        return 0xEE;
    case 0xC2:
        return uint8_t(revision_major << 4 | (revision_minor & 0x0F));
    case 0x13:
        if (!never_ready && mode_ != 0 && !ready_ && now >= next_ready_) {
            measure();
            ready_ = true;
            // No new result replaces this one until a write to 0x0B sets the next time.
            if (mode_ == 2 || mode_ == 4)
                next_ready_ = UINT64_MAX;
        }
        return ready_ ? 0x04 : 0x00;
    case 0x30:
        return now < stop_at_ ? 1 : 0;
    default:
        return sim_i2c_reg8_target::on_read(r);
    }
}
