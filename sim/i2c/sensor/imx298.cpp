// imx298 sensor model and its module EEPROM image.
#include "sim/i2c/sensor/imx298.h"

#include <cstring>
#include <utility>

#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/profiles.h"

// Answers the sensor model's register accesses and builds the 16 KB EEPROM image of its module.
// Temperature, OTP status and fuse bytes are computed on read; other addresses come from the
// register file. The image starts as a seeded pattern, is overlaid with calibration fields, and
// gets its checksum after all the bytes it covers. The two kit functions edit the fitted module's
// image in place and refresh that checksum, so a profile with this kit must be fitted first.
sim_imx298::sim_imx298(uint32_t chip_id)
{
    // Bits 4 to 11 of chip_id fill the third byte and bits 0 to 3 the upper half of the fourth:
    // 0x298 gives 0x29, 0x80.
    fuse_id = {{0xA0, 0xA1, uint8_t(chip_id >> 4), uint8_t(chip_id << 4), 0xA4, 0xA5, 0xA6, 0xA7}};
    held_regs_ = {0x0202, 0x0203, 0x0204, 0x0205, 0x020E, 0x020F, 0x0210, 0x0211, 0x0212,
                  0x0213, 0x0214, 0x0215, 0x0340, 0x0341, 0x3002};
}

uint8_t sim_imx298::on_read(uint16_t addr)
{
    if (addr == 0x013A)
        return uint8_t(temperature);
    bool page_read = reg(0x0A00) == 0x01 && otp_ready && reg(0x0A02) == 0x1F;
    if (addr == 0x0A01)
        return page_read ? 0x01 : 0x00;
    if (addr >= 0x0A27 && addr <= 0x0A2E)
        return page_read ? fuse_id[addr - 0x0A27u] : 0;
    return reg(addr);
}

uint32_t sim_imx298::gain_q8() const
{
    const uint32_t code = analog_gain_code() & 0x1FFu;
    // The gain is 512 / (512 - code), scaled by 256: code 0 gives 256 (1x), code 256 gives 512
    // (2x), and the clamp at 480 caps it at 4096 (16x).
    const uint32_t analogue = 131072u / (512u - (code > 480u ? 480u : code));
    const uint32_t digital = live16(0x020E);
    // A digital gain of 256 is 1x; 0 leaves the analogue gain as it is instead of zeroing the
    // result.
    return digital == 0 ? analogue : uint32_t(uint64_t(analogue) * digital / 256u);
}

void sim_imx298::on_write(uint16_t addr, uint8_t)
{
    // Either byte updates the clock, since the base class stores the byte before calling here; a
    // combined value of 100 gives 240 MHz.
    if (addr == 0x0306 || addr == 0x0307)
        pixel_clock_hz = uint64_t(reg16(0x0306)) * 2400000u;
}

namespace {

constexpr unsigned kDcc = 0x3481;
constexpr unsigned kDccSlopes = 192;
constexpr unsigned kChecksum = 0x3923;
constexpr unsigned kAfInfinity = 0x3370;   // signed actuator targets, big-endian
constexpr unsigned kAfMacro = 0x337C;

// The DCC words of `kind` (nothing for the seeded bytes).
void put_dcc(uint8_t *img, sim_imx298_eeprom_fields::dcc_kind kind, uint16_t slope)
{
    using kinds = sim_imx298_eeprom_fields::dcc_kind;
    if (kind == kinds::seeded)
        return;
    for (unsigned i = 0; i < kDccSlopes; i++) {
        // Slots outside the chosen grid, and all of them for an erased kind, stay 0xFFFF; inverted
        // negates modulo 65536, so 0x4000 becomes 0xC000.
        uint16_t v = 0xFFFF;
        if (kind == kinds::grid16x12 || (kind == kinds::grid8x6 && i < 48))
            v = slope;
        else if (kind == kinds::inverted)
            v = uint16_t(0u - slope);
        img[kDcc + 2 * i] = uint8_t(v >> 8);
        img[kDcc + 2 * i + 1] = uint8_t(v);
    }
}

uint8_t checksum(const uint8_t *img)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i < kChecksum; i++)
        sum += img[i];
    return uint8_t(sum % 255);
}

}  // namespace

namespace {

// The fitted imx298 kit's module EEPROM image; nullptr without the kit.
std::vector<uint8_t> *kit_eeprom()
{
    bool kit = false;
    sim_i2c_memory *eeprom = nullptr;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        if (f.bus != 0)
            continue;
        if (f.sensor != nullptr && (f.addr == SIM_IMX298_LITEON_ADDR || f.addr == SIM_IMX298_LG_ADDR))
            kit = kit || dynamic_cast<sim_imx298 *>(f.sensor) != nullptr;
        if (f.sensor == nullptr && (f.addr == SIM_IMX298_EEPROM_LITEON || f.addr == SIM_IMX298_EEPROM_LG))
            eeprom = dynamic_cast<sim_i2c_memory *>(f.target);
    }
    if (!kit || eeprom == nullptr || eeprom->bytes().size() < 16384)
        return nullptr;
    // The pointer refers to memory owned by the fitted profile, so it must not be kept across
    // another profile fit.
    return &eeprom->bytes();
}

}  // namespace

bool sim_imx298_kit_set_dcc(sim_imx298_eeprom_fields::dcc_kind kind)
{
    std::vector<uint8_t> *img = kit_eeprom();
    if (img == nullptr)
        return false;
    // The kit's slope (one lens code per unit of phase difference).
    const uint16_t slope = 0x4000;
    put_dcc(img->data(), kind, slope);
    (*img)[kChecksum] = checksum(img->data());
    return true;
}

bool sim_imx298_kit_swap_af_codes()
{
    std::vector<uint8_t> *img = kit_eeprom();
    if (img == nullptr)
        return false;
    uint8_t *p = img->data();
    for (unsigned k = 0; k < 2; k++)
        std::swap(p[kAfInfinity + k], p[kAfMacro + k]);
    // Swapping bytes leaves their sum unchanged, so this alters the stored checksum only if it was
    // wrong before.
    p[kChecksum] = checksum(p);
    return true;
}

bool sim_imx298_dcc_from_name(const char *name, sim_imx298_eeprom_fields::dcc_kind *kind)
{
    using kinds = sim_imx298_eeprom_fields::dcc_kind;
    if (name == nullptr || kind == nullptr)
        return false;
    if (!strcmp(name, "good"))
        *kind = kinds::grid16x12;
    else if (!strcmp(name, "erased"))
        *kind = kinds::erased;
    else if (!strcmp(name, "inverted"))
        *kind = kinds::inverted;
    else
        return false;
    return true;
}

std::vector<uint8_t> sim_imx298_eeprom_image(const sim_imx298_eeprom_fields &f)
{
    std::vector<uint8_t> img(16384, 0xFF);
    for (unsigned i = 0; i < 0x3923; i++)
        img[i] = uint8_t(f.seed + i * 3);
    for (unsigned i = 0; i < 7; i++)
        img[i] = f.module[i];
    for (unsigned i = 0; i < 4; i++) {
        img[0x0007 + 2 * i] = uint8_t(f.wb[i] >> 8);
        img[0x0008 + 2 * i] = uint8_t(f.wb[i]);
    }
    auto put16 = [&](unsigned a, uint16_t v) {
        img[a] = uint8_t(v >> 8);
        img[a + 1] = uint8_t(v);
    };
    put_dcc(img.data(), f.dcc, f.dcc_slope);
    put16(kAfInfinity, uint16_t(f.vcm_inf));
    put16(0x3372, f.temp_inf);
    put16(0x337A, f.temp_mac);
    put16(kAfMacro, uint16_t(f.vcm_mac));
    const uint8_t check = checksum(img.data());
    // The checksum is at most 254, so adding 1 cannot wrap and always gives a mismatch.
    img[kChecksum] = f.bad_checksum ? uint8_t(check + 1) : check;
    img[0x39FE] = f.vibrate_flag;
    img[0x39FF] = f.vibrate_count;
    return img;
}
