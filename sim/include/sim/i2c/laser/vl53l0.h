// VL53L0 ranging chip (0x29 on each bus), answering the register protocol of
// the firmware's VL53L0 API (src/devices/vl53l0_api.h): identification and
// revision, start and stop, a data-ready flag, a result block whose range
// follows the scene's subject distance, interrupt clear, stop state and the
// reference SPADs.
#pragma once
#include <cstdint>

#include "sim/i2c/reg8_target.h"

constexpr uint16_t SIM_VL53L0_ADDR = 0x29;

class sim_vl53l0 : public sim_i2c_reg8_target {
public:
    sim_vl53l0();

    uint8_t revision_major = 1;
    uint8_t revision_minor = 1;
    // The identification reads wrong this many times (DataInit fails).
    int id_failures = 0;
    // No result ever becomes ready.
    bool never_ready = false;
    // A stop completes this long after it was written.
    uint64_t stop_ns = 3000000;
    uint64_t period_ns = 33000000;   // continuous ranging
    uint64_t single_ns = 20000000;   // one single-shot measurement
    // Something covers the chip: every range reads a few millimetres with
    // a return signal far above any subject's.
    bool blocked = false;
    uint8_t spad_count = 12;
    uint8_t spad_aperture = 1;

    uint8_t mode() const { return mode_; }
    bool static_config_loaded() const { return reg(0x80) != 0; }
    int measurements = 0;

protected:
    void on_write(uint8_t r, uint8_t v) override;
    uint8_t on_read(uint8_t r) override;

private:
    void measure();
    uint8_t mode_ = 0;       // 0 idle, 1 single, 2 continuous, 4 timed
    uint64_t next_ready_ = 0;
    bool ready_ = false;
    uint64_t stop_at_ = 0;
};
