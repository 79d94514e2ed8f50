// imx298 sensor model (LG modules at 0x10, LITEON at 0x1A): the chip id in
// OTP page 31 (0x0A02 page, 0x0A00 = 1 starts the read, 0x0A01 bit 0 ready,
// id bits at 0x0A29/0x0A2A), the fuse id 0x0A27-0x0A2E of the same page, the
// temperature at 0x013A, group hold at 0x0104 and the long-exposure shift
// at 0x3002 (the exposure in force is lines x 2^shift).
//
// The module EEPROM (LG 0x51, LITEON 0x50) is a separate target; the
// builder below lays out its image from the module's calibration fields.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/i2c/sensor/sensor_model.h"

constexpr uint16_t SIM_IMX298_LG_ADDR = 0x10;
constexpr uint16_t SIM_IMX298_LITEON_ADDR = 0x1A;
constexpr uint16_t SIM_IMX298_EEPROM_LG = 0x51;
constexpr uint16_t SIM_IMX298_EEPROM_LITEON = 0x50;

class sim_imx298 : public sim_i2c_sensor {
public:
    explicit sim_imx298(uint32_t chip_id = 0x0298);
    int8_t temperature = 31;
    bool otp_ready = true;        // false: the page read never completes
    std::array<uint8_t, 8> fuse_id{};
    // Exposure in force, in lines (lines x 2^shift).
    uint32_t exposure_total() const { return exposure_lines() << (live(0x3002) & 7u); }
    // Analogue gain 512 / (512 - code) (code 0x0204/0x0205, 9 bits) times the
    // digital gain of 0x020E/0x020F (integer . 1/256; 0 taken as 1x), in q8.
    uint32_t gain_q8() const override;

protected:
    uint8_t on_read(uint16_t addr) override;
    // The pixel clock follows the PLL multiplier (2.4 MHz a step).
    void on_write(uint16_t addr, uint8_t v) override;
};

// The calibration a module's EEPROM carries.
struct sim_imx298_eeprom_fields {
    std::array<uint8_t, 7> module{{16, 5, 20, 0x13, 0, 2, 0}};   // year, month, day, code, -, version, -
    std::array<uint16_t, 4> wb{{0x0200, 0x0240, 0x0400, 0x0230}};   // ISO, R, G, B
    int16_t vcm_inf = -12000;          // signed actuator codes centred on 0
    int16_t vcm_mac = 18000;
    uint16_t temp_inf = 0x0123;
    uint16_t temp_mac = 0x0456;
    uint8_t seed = 7;                  // calibration blocks and PD data: byte i = seed + i * 3
    // The phase-detection calibration (DCC, 0x3481, 192 big-endian slopes):
    // the seeded bytes, every slope `dcc_slope` (a 16 x 12 grid), the first 48
    // only (an 8 x 6 grid, the rest 0xFFFF), erased (all 0xFFFF), or a 16 x 12
    // grid written with the slope's sign inverted (the 16-bit two's complement
    // of `dcc_slope`: 0x4000 is stored 0xC000, read back as three times it).
    enum class dcc_kind { seeded, grid16x12, grid8x6, erased, inverted };
    dcc_kind dcc = dcc_kind::seeded;
    uint16_t dcc_slope = 0x4000;       // lens codes per 16384 units of phase difference
    bool bad_checksum = false;
    uint8_t vibrate_count = 0;
    uint8_t vibrate_flag = 0;          // 0x39FE
};
// The EEPROM image (16 KiB, 16-bit addresses) with the mod-255 checksum at 0x3923.
std::vector<uint8_t> sim_imx298_eeprom_image(const sim_imx298_eeprom_fields &f);

// The DCC fault of the fitted imx298 kit ("imx298-liteon" or "imx298-lg"):
// rewrites the calibration in the kit's module EEPROM (and its checksum) as
// `kind` lays it out with the kit's slope. Call it after the profile is
// fitted and before the camera is acquired (the firmware reads the EEPROM
// then). False when no imx298 kit is fitted.
bool sim_imx298_kit_set_dcc(sim_imx298_eeprom_fields::dcc_kind kind);
// The fitted kit's AF calibration inverted: the EEPROM's infinity and macro
// actuator targets swapped (checksum kept good). False without the kit.
bool sim_imx298_kit_swap_af_codes();
// Parses "good", "erased" or "inverted" (the --dcc values); false otherwise.
bool sim_imx298_dcc_from_name(const char *name, sim_imx298_eeprom_fields::dcc_kind *kind);
