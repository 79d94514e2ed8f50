#include "tuning_block.h"
#include "tuning_af.h"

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

static void put_float64(std::vector<uint8_t> &block, uint32_t offset, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    put32(block, offset, uint32_t(bits));
    put32(block, offset + 4, uint32_t(bits >> 32));
}

std::vector<uint8_t> make_block()
{
    std::vector<uint8_t> b(kBlockBytes, 0);
    const uint32_t ae = find_section("ae")->offset;
    // AE calibration: the values its controller divides by.
    put32(b, ae + 0, 50);        // base target luminance
    put32(b, ae + 4, 50);        // fixed target luminance
    put32(b, ae + 4696, 1);      // stable-state thresholds
    put32(b, ae + 4700, 2);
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
    // Lens shading, every flow: a 22 x 16 grid of 200-pixel cells (the table
    // is refitted to the stream), increasing brightness thresholds, flat
    // profiles (1.0 in Q10) for the three illuminants and no dark-scene decay.
    const Section *lsc = find_section("lsc");
    for (uint32_t f = 0; f < kFlows; f++) {
        const uint32_t o = lsc->offset + f * lsc->flow_bytes;
        put32(b, o + 0, 4400);
        put32(b, o + 4, 3200);
        for (uint32_t i = 0; i < 42; i++)
            put32(b, o + 12 + 4 * i, 100);  // two stripes side by side
        for (uint32_t list : {180u, 268u, 356u})  // each stripe, the whole image
            for (uint32_t i = 0; i < 22; i++)
                put32(b, o + list + 4 * i, 100);
        for (uint32_t i = 0; i < 16; i++)
            put32(b, o + 444 + 4 * i, 100);
        put32(b, o + 520, 100);
        put32(b, o + 524, 200);
        put32(b, o + 528, 400);
        put32(b, o + 532, 1000);
        const uint32_t pct[4] = {100, 80, 50, 20};
        for (uint32_t i = 0; i < 4; i++)
            put32(b, o + 536 + 4 * i, pct[i]);
        constexpr uint32_t kNodes = 23 * 17;
        for (uint32_t n = 0; n < 3 * 4 * kNodes; n++)
            put32(b, o + 75624 + 4 * n, 1024);
        for (uint32_t n = 0; n < 4 * kNodes; n++)
            put32(b, o + 94392 + 4 * n, 1024);
    }
    // Noise and green-channel filters, every flow: one calibration point each
    // (raw noise: two, at gain 1x and 16x), so the filters run with their
    // registers at zero until someone tunes them.
    const Section *rawnf = find_section("rawnf");
    const Section *gcd = find_section("gcd");
    const Section *yuvnf = find_section("yuvnf");
    for (uint32_t f = 0; f < kFlows; f++) {
        const uint32_t r = rawnf->offset + f * rawnf->flow_bytes;
        put32(b, r + 0, 2);             // first table: 2 points of 72 bytes
        put32(b, r + 4, 256);
        put32(b, r + 4 + 72, 4096);
        put32(b, r + 4 + 16 * 72, 1);   // second table: 1 point
        put32(b, gcd->offset + f * gcd->flow_bytes, 1);
        const uint32_t y = yuvnf->offset + f * yuvnf->flow_bytes;
        put32(b, y + 0, 1);
        put_float64(b, y + 8 + 8 + 40, 1.0);  // the point's sigma
    }
    for (uint32_t i = 0; i < 2 * 256; i++)
        put32(b, ae + 8 + 4 * i, 1);  // metering weights: uniform
    // AE scene levels (six of 40 bytes): every level the same two luminance
    // curves, flat from 100 and stepping (4196 - 100) / 64 per point.
    for (uint32_t l = 0; l < 6; l++) {
        const uint32_t o = ae + 5512 + 40 * l;
        put32(b, o + 0, 0xffffffffu);  // upper scene value
        put32(b, o + 4, 0);            // lower
        for (uint32_t curve = 0; curve < 2; curve++) {
            const uint32_t c = o + 8 + 16 * curve;
            put32(b, c + 0, 50);     // base
            put32(b, c + 4, 50);     // top
            put32(b, c + 8, 100);    // change point
            put32(b, c + 12, 4196);  // end
        }
    }
    // AWB calibration: golden OTP R, G, B, G and the steps and ranges the
    // white-point search divides by.
    const uint32_t awb = find_section("awb")->offset;
    put16(b, awb + 68, 1024);
    put16(b, awb + 70, 1024);
    put16(b, awb + 72, 1024);
    put16(b, awb + 74, 1024);
    put32(b, awb + 76, 100);    // reference radius
    put32(b, awb + 304, 0);     // green: brightness low / high
    put32(b, awb + 308, 100);
    put32(b, awb + 316, 0);     // green: contrast low / high
    put32(b, awb + 320, 100);
    put32(b, awb + 328, 100);   // green: full ratio
    put32(b, awb + 392, 100);   // sky: largest distance
    put32(b, awb + 696, 4095);  // luminance cap
    put32(b, awb + 2568, 16);   // scene-map step
    put32(b, awb + 2580, 16);   // probability-map step
    // Flash: capture target luminance, preflash frames and gap, preset gains.
    const uint32_t flash = find_section("flash")->offset;
    put32(b, flash + 8, 20);
    put32(b, flash + 12, 50);
    put32(b, flash + 20, 4);
    put32(b, flash + 28, 33);
    for (uint32_t i = 0; i < 4; i++)
        put16(b, flash + 40 + 2 * i, 1024);
    put_af_tuning(b);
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
