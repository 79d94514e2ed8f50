// OV8858 model.
#include "sim/i2c/sensor/ov8858.h"

// Burns OTP items as a flag byte plus the data of one group, cut at the item's length; burn_good()
// builds a full calibration set from four such items.
void sim_ov8858::burn_item(const sim_ov8858_item &item, uint8_t flag, unsigned g, const std::vector<uint8_t> &bytes)
{
    burn(item.flag, flag);
    for (size_t i = 0; i < bytes.size() && i < item.len; i++)
        burn(uint16_t(item.group[g] + i), bytes[i]);
}

void sim_ov8858::burn_good(unsigned g, uint16_t inf_code, uint16_t mac_code)
{
    // Each group has its own two-bit field: group 0 gives 0x40, group 1 gives 0x10.
    uint8_t flag = uint8_t(0x40 >> (2 * g));
    burn_item(SIM_OV8858_MODULE, flag, g, {17, 3, 9, 0x42, 0x11});
    // R/G 551, B/G 632, Gb/Gr 1024
    burn_item(SIM_OV8858_AWB, flag, g, {0x02, 0x27, 0x02, 0x78, 0x04, 0x00});
    std::vector<uint8_t> lsc(110);
    for (size_t i = 0; i < lsc.size(); i++)
        lsc[i] = uint8_t(0x30 + i);
    burn_item(SIM_OV8858_LSC, flag, g, lsc);
    // Codes are split into the upper eight bits and the low two at the top of the next byte: 301
    // becomes 0x4B, 0x40.
    burn_item(SIM_OV8858_VCM, flag, g,
              {uint8_t(inf_code >> 2), uint8_t((inf_code & 3) << 6), uint8_t(mac_code >> 2), uint8_t((mac_code & 3) << 6)});
}
