#include "tuning_block.h"

#include <cstring>

namespace ap_tuning {

const std::vector<Section> &sections()
{
    static const std::vector<Section> s = {
        {"blc", 0, 40, 0, 0},
        {"dgamma", 40, 1152, 0, 1},
        {"lsc", 4648, 4 * 100648, 100648, 2},
        {"dpcc", 407240, 4 * 1664, 1664, 3},
        {"ae", 413896, 6008, 0, 4},
        {"rawnf", 420928, 4 * 2440, 2440, 5},  // its last 416 bytes are awb's first
        {"awb", 430272, 28656, 0, 7},
        {"flash", 458928, 48, 0, kNoUpdateBit},
        {"gcd", 458976, 4 * 580, 580, 8},
        {"drc", 461296, 4 * 3468, 3468, 9},
        {"gamma", 475168, 4 * 3328, 3328, kNoUpdateBit},
        {"sharpen", 488480, 4 * 836, 836, 11},
        {"cc", 491824, 4 * 1280, 1280, 12},
        {"yuvnf", 496944, 4 * 1928, 1928, 13},
        {"ce", 504656, 4 * 14408, 14408, 14},
        {"tnr", 562288, 5380, 0, kNoUpdateBit},
    };
    return s;
}

const Section *find_section(const std::string &module)
{
    for (const Section &s : sections()) {
        if (s.module == module) {
            return &s;
        }
    }
    return nullptr;
}

void put32(std::vector<uint8_t> &block, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        block.at(offset + i) = uint8_t(value >> (8 * i));
    }
}

void put16(std::vector<uint8_t> &block, uint32_t offset, uint16_t value)
{
    block.at(offset) = uint8_t(value);
    block.at(offset + 1) = uint8_t(value >> 8);
}

uint32_t get32(const std::vector<uint8_t> &block, uint32_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) {
        v = (v << 8) | block.at(offset + i);
    }
    return v;
}

static void put_float(std::vector<uint8_t> &block, uint32_t offset, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    put32(block, offset, bits);
}

std::vector<uint8_t> make_block()
{
    std::vector<uint8_t> b(kBlockBytes, 0);
    const uint32_t ae = find_section("ae")->offset;
    // AE calibration: the values its controller divides by.
    put32(b, ae + 0, 50);        // base target luminance
    put32(b, ae + 4, 50);        // fixed target luminance
    put32(b, ae + 4696, 4);      // stable-state thresholds
    put32(b, ae + 4700, 8);
    put32(b, ae + 4768, 200);    // F-number x 100
    put32(b, ae + 4772, 100);    // ISO at gain 256
    put32(b, ae + 4780, 20000);  // default exposure
    put32(b, ae + 4784, 256);    // default gain
    put32(b, ae + 4804, 15);     // minimum frame rate (also read by the AWB module)
    put32(b, ae + 4808, 256);    // capture gain limits
    put32(b, ae + 4812, 4096);
    put_float(b, ae + 4836, 0.98f);
    put32(b, ae + 4840, 240);    // target bin of the ISO compensation
    put32(b, ae + 5488, 1000);   // golden unit exposure value (64-bit, high word 0)
    put32(b, ae + 5496, 100);    // golden OTP ISO
    put32(b, ae + 5500, 1);      // light-value coefficient
    put32(b, ae + 5504, 1000);   // OTP ISO scale
    // AWB calibration: reference gains R, G, B.
    const uint32_t awb = find_section("awb")->offset;
    put16(b, awb + 68, 1024);
    put16(b, awb + 70, 1024);
    put16(b, awb + 72, 1024);
    return b;
}

std::vector<uint8_t> make_update_record(uint32_t mask, const std::vector<uint8_t> &block)
{
    std::vector<uint8_t> r(8 + block.size(), 0);
    put32(r, 0, mask);
    if (!block.empty()) {
        std::memcpy(&r[8], block.data(), block.size());
    }
    return r;
}

}  // namespace ap_tuning
