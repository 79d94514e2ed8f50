// imx219 sensor model (7-bit address 0x10): chip id 0x0219 at 0x0000, no
// group hold, frame length at 0x0160, exposure at 0x015A, analogue gain at
// 0x0157 and digital gain at 0x0158/0x0159.
//
// OTP controller: twelve 64-byte pages; 0x3202 selects a page, its bytes
// read at 0x3204-0x3243, bit 0 of 0x3201 is the ready bit. Group 1 holds
// linear bytes 0-290 with its check byte at 291 (page 4 offset 35), group 2
// bytes 292-582 with its check byte at 583 (page 9 offset 7). With page 11
// selected, registers 0x0004-0x0007, 0x000D and 0x000E give the fuse id.
#pragma once
#include <array>
#include <cstdint>

#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_IMX219_ADDR = 0x10;

struct sim_imx219_group {
    std::array<uint8_t, 5> module{};   // year, month, day, module code, version
    uint16_t rg = 0, bg = 0;           // white-balance ratios
    uint8_t lsc_seed = 0;              // lens shading byte i = seed + i
    bool bad_check = false;
};

struct sim_imx219_otp {
    bool group1 = false, group2 = false;
    sim_imx219_group g1, g2;
};

class sim_imx219 : public sim_i2c_sensor {
public:
    explicit sim_imx219(uint32_t chip_id = 0x0219);
    // Burns the groups; the check byte is (sum mod 255) + 1 of the group.
    void burn(const sim_imx219_otp &otp);
    std::array<uint8_t, 12 * 64> otp{};
    std::array<uint8_t, 6> fuse{{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
    // The ready bit never comes up.
    bool ready_stuck = false;
    static constexpr uint32_t GROUP_BASE[2] = {0, 292};
    static constexpr uint32_t GROUP_BYTES = 291;

protected:
    uint8_t on_read(uint16_t addr) override;
};

// The tablet module's EEPROM: two 256-byte pages at 0x50 and 0x51 with 8-bit
// addresses. Page 0x50: module information (5), rg and bg ratios and a third
// white-balance value (2 each, high byte first), lens shading bytes 0-244;
// page 0x51: lens shading bytes 245-279, the actuator's infinity and macro
// codes (high byte first) and at 0x27 the check byte, (sum of the 295 bytes
// mod 255) + 1.
constexpr uint16_t SIM_IMX219_KOV_EEPROM_ADDR[2] = {0x50, 0x51};

struct sim_imx219_kov_module {
    std::array<uint8_t, 5> module{{16, 3, 1, 0x11, 0x30}};   // version: type nibble 3
    uint16_t rg = 0x0200, bg = 0x0180, wb3 = 0x0123;
    uint8_t lsc_seed = 0x20;                                 // lens shading byte i = seed + i
    uint16_t af_inf = 300, af_mac = 600;
    bool bad_check = false;
};

// Writes the module's two pages.
void sim_imx219_kov_burn(sim_i2c_memory &page0, sim_i2c_memory &page1, const sim_imx219_kov_module &m);
