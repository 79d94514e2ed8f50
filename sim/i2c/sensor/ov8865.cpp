// OV8865 model.
#include "sim/i2c/sensor/ov8865.h"

// Burns a bank as 13 head bytes, 338 seeded bytes and a checksum.
constexpr uint16_t sim_ov8865::BANK_BASE[2];

void sim_ov8865::burn_bank(unsigned n, const sim_ov8865_bank &b)
{
    uint16_t a = BANK_BASE[n];
    uint32_t sum = 0;
    for (unsigned i = 0; i < 351; i++) {
        uint8_t v = i < 13 ? b.head[i] : uint8_t(b.lsc_seed + (i - 13));
        burn(uint16_t(a + i), v);
        sum += v;
    }
    uint8_t check = uint8_t(sum % 255 + 1);
    // The checksum is 1 to 255; spoiling 255 wraps to 0, still a mismatch.
    burn(uint16_t(a + 351), b.bad_checksum ? uint8_t(check + 1) : check);
}
