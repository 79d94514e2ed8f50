// The application processor's tuning data block ("chromatix") for a camera
// module: 567,672 bytes laid out by module sections, and the tuning-update
// record that carries a new block to the firmware.
//
// Written from the layout alone (no firmware header), so that a mistake on
// either side shows up when the firmware's modules read their sections.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ap_tuning {

constexpr uint32_t kBlockBytes = 567672;
constexpr uint32_t kFlows = 4;
constexpr int kNoUpdateBit = -1;

struct Section {
    std::string module;
    uint32_t offset;
    uint32_t bytes;       // as the module reads it
    uint32_t flow_bytes;  // 0: one record, not four flow blocks
    int update_bit;       // the module's bit in a tuning-update mask, or kNoUpdateBit
};

// Every section in offset order.
const std::vector<Section> &sections();
const Section *find_section(const std::string &module);

// A neutral block every module accepts (the values modules divide by or check,
// flat shading, one noise point, uniform metering, the rest zero), so that a
// block nobody tuned still runs, with an AWB section that finds the module's
// grey under black-body lights: see tuning_block.cpp for the list. Sections
// filled by their module's tests go over this with put32 / put16.
std::vector<uint8_t> make_block();

// The AWB section's model of the module: the white point (R/G, B/G, 1024 =
// 1.0) of grey under a black body of `kelvin`, and the colour temperature its
// light i (0-16) stands for.
void awb_white_point(double kelvin, uint16_t *rg, uint16_t *bg);
double awb_light_kelvin(uint32_t i);

// The lens-shading section's three calibrated illuminants (0 warm, 1 cool
// white, 2 daylight): the colour temperature each stands for, and the tint
// its light takes through the lens on a grey surface at (x, y) of the frame
// (0 to 1 each way): factors on R/G and B/G, 1.0 at the centre of the tint's
// slope. Each profile's R and B gains undo its illuminant's tint.
constexpr uint32_t kLscIlluminants = 3;
double lsc_illuminant_kelvin(uint32_t illuminant);
void lsc_colour_shading(uint32_t illuminant, double x, double y, double *rg, double *bg);

void put32(std::vector<uint8_t> &block, uint32_t offset, uint32_t value);
void put16(std::vector<uint8_t> &block, uint32_t offset, uint16_t value);
uint32_t get32(const std::vector<uint8_t> &block, uint32_t offset);

// The ISO sensitivity the module was measured at in its factory, as the
// imx179 four-lane module's EEPROM holds it (big-endian at bytes 37-38): the
// AE's golden module's (the tuning's golden OTP ISO), so the AE's unit
// exposure value is the golden one.
constexpr uint16_t kModuleOtpIso = 100;
void put_otp_iso(uint8_t *otp, uint32_t otp_size, uint16_t iso);

// {mask, unread word, block}: bit b of the mask selects the modules whose
// update bit is b.
std::vector<uint8_t> make_update_record(uint32_t mask, const std::vector<uint8_t> &block);

}  // namespace ap_tuning
