// imx179 sensor model (7-bit address 0x10): chip id 0x0179, fuse id
// registers, 13 OTP pages of 64 bytes seen through 0x3404-0x3443 once 0x3400
// is 1 and a page is selected at 0x3402, group hold at 0x0104.
//
// The OTP holds two banks of 414 bytes (module id 5, white balance 8, lens
// shading 400, checksum 1); bank 1 from page 0 byte 0, bank 2 from page 6
// byte 34, each contiguous across pages. A bank is written when its
// checksum byte is non-zero; the model computes (sum mod 255) + 1.
#pragma once
#include <array>
#include <cstdint>

#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_IMX179_ADDR = 0x10;

struct sim_imx179_bank {
    std::array<uint8_t, 5> module_id{};   // year, month, date, module code, version
    std::array<uint8_t, 8> wb{};          // iso, R, G, B: 16-bit big-endian each
    uint8_t lsc_seed = 0;                 // lens shading byte i = seed + i
    bool bad_checksum = false;
};

// Which banks are burnt.
struct sim_imx179_otp {
    bool bank1 = false, bank2 = false;
    sim_imx179_bank b1, b2;
};

class sim_imx179 : public sim_i2c_sensor {
public:
    explicit sim_imx179(uint32_t chip_id = 0x0179);
    void burn(const sim_imx179_otp &otp);
    std::array<uint8_t, 13 * 64> otp{};
    static constexpr uint32_t BANK_BASE[2] = {0, 418};
    // Code c gives 256 / (256 - c) times.
    uint32_t gain_q8() const override { return 65536u / (256u - (analog_gain_code() & 0xFFu)); }

protected:
    uint8_t on_read(uint16_t addr) override;
};
