// imx286 sensor model and the dual module's EEPROM image.
#include "sim/i2c/sensor/imx286.h"

#include <cmath>

// Models the sensor's registers and, separately, the EEPROM image and lens travel of a dual
// module. on_read answers a few addresses from fields and the rest from stored registers. The free
// functions turn a distance into a lens code, and a code into the signed form kept in the EEPROM.
sim_imx286::sim_imx286(uint8_t cut_version, uint8_t pdaf_byte) : cut(cut_version), pdaf(pdaf_byte)
{
    set_reg(0x0016, 0x02);
    set_reg(0x0017, 0x86);
    set_reg(0x3A7F, 0x02);
    set_reg(0x30A0, 0xA0);
    set_reg(0x30A1, 0xB1);
    set_reg(0x5A5D, 0xC2);
    set_reg(0x3029, 0xD3);
    held_regs_ = {0x0202, 0x0203, 0x0204, 0x0205, 0x020E, 0x020F, 0x0210, 0x0211,
                  0x0212, 0x0213, 0x0214, 0x0215, 0x0340, 0x0341, 0x3004};
}

int sim_imx286::sync_mode() const
{
    // One low bit from each of four registers forms the number; a mix other than the three listed
    // gives -1. The constructor's values give 0101, so the mode starts as -1.
    int b = (reg(0x30A0) & 1) << 3 | (reg(0x30A1) & 1) << 2 | (reg(0x5A5D) & 1) << 1 | (reg(0x3029) & 1);
    return b == 0xF ? 1 : b == 0x1 ? 2 : b == 0x8 ? 0 : -1;
}

uint8_t sim_imx286::on_read(uint16_t addr)
{
    if (addr == 0x0018)
        return cut;
    if (addr == 0x013A)
        return uint8_t(temperature);
    bool page_read = reg(0x0A00) == 0x01 && otp_ready && reg(0x0A02) == 0x13;
    if (addr == 0x0A01)
        return page_read ? 0x01 : 0x00;
    if (addr == 0x0A2A)
        return page_read ? pdaf : 0;
    return reg(addr);
}

std::vector<uint8_t> sim_imx286_eeprom_image(const sim_imx286_eeprom_fields &f)
{
    std::vector<uint8_t> img(14664);
    // The fill must come first, as the fields below overwrite parts of it.
    for (unsigned i = 0; i < img.size(); i++)
        img[i] = uint8_t(f.seed + i * 5);
    img[4] = f.maker;
    for (unsigned cam = 0; cam < 2; cam++) {
        img[37 + 8 * cam] = uint8_t(f.iso[cam] >> 8);
        img[38 + 8 * cam] = uint8_t(f.iso[cam]);
    }
    const unsigned groups[4] = {13550, 13574, 13609, 13633};
    for (unsigned p = 0; p < 16; p++) {
        // Each group holds four points of 6 bytes: p = 5 lands at 13574 + 6 = 13580.
        unsigned at = groups[p / 4] + 6 * (p % 4);
        const sim_imx286_af_point &pt = f.af[p];
        const uint16_t v[3] = {uint16_t(pt.code), pt.second, pt.temp_code};
        for (unsigned k = 0; k < 3; k++) {
            img[at + 2 * k] = uint8_t(v[k] >> 8);
            img[at + 2 * k + 1] = uint8_t(v[k]);
        }
    }
    return img;
}

const sim_imx286dual_lens SIM_IMX286DUAL_LENS[2] = {{200, 600}, {240, 640}};

namespace {

// The thin-lens shift from infinity focus in mm; distance_mm must be greater than f.
double lens_shift(double distance_mm)
{
    constexpr double f = 3.82;
    return f * f / (distance_mm - f);
}

}  // namespace

int32_t sim_imx286dual_code_at(const sim_imx286dual_lens &lens, double distance_mm)
{
    const double s5m = lens_shift(5000.0), s7cm = lens_shift(70.0);
    // Interpolates in lens shift, not in distance: 5000 mm gives t = 0 and code_5m, 70 mm gives t
    // = 1 and code_7cm.
    const double t = (lens_shift(distance_mm) - s5m) / (s7cm - s5m);
    return int32_t(std::lround(lens.code_5m + t * (lens.code_7cm - lens.code_5m)));
}

int16_t sim_imx286dual_eeprom_code(int32_t code)
{
    // The driver floors ((v + 0x7FFF) & 0xFFFF) x 1023 / 65534: the smallest
    // value at or above the code's share of the span floors back to it.
    const uint32_t u = uint32_t((uint64_t(code) * 65534u + 1022u) / 1023u);
    // Code 0 gives -0x7FFF and code 1023 gives 0x7FFF.
    return int16_t(int32_t(u) - 0x7FFF);
}
