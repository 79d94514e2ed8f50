// OV8856 model.
#include "sim/i2c/sensor/ov8856.h"

// Burns a fixed 16-byte pattern and two calibration groups into the OTP, each change ending in
// burned() so that the always visible registers follow.
constexpr uint16_t sim_ov8856::GROUP_BASE[2];

sim_ov8856::sim_ov8856() : sim_ov_sensor(0x00885A, 3)
{
    // Must be set before burned(), which copies OTP bytes into registers up to, but not including,
    // this address.
    always_visible = 0x7010;
    for (unsigned i = 0; i < 16; i++)
        burn(uint16_t(0x7000 + i), uint8_t(0xA0 + i));
    burned();
}

void sim_ov8856::burn_groups(const sim_ov8856_group &g1, const sim_ov8856_group &g2)
{
    const sim_ov8856_group *gs[2] = {&g1, &g2};
    for (unsigned n = 0; n < 2; n++) {
        uint16_t a = GROUP_BASE[n];
        for (unsigned i = 0; i < 252; i++)
            burn(uint16_t(a + i), 0);
        if (!gs[n]->burned)
            continue;
        const sim_ov8856_group &g = *gs[n];
        uint32_t sum = 0;
        unsigned i = 0;
        auto put = [&](uint8_t v) {
            burn(uint16_t(a + i++), v);
            sum += v;
        };
        for (uint8_t v : g.module)
            put(v);
        for (uint8_t v : g.awb)
            put(v);
        for (unsigned k = 0; k < 240; k++)
            put(uint8_t(g.lsc_seed + k));
        // The result lies in 1 to 255, so a burned group never carries a zero checksum; the
        // spoiled one wraps 255 to 1.
        uint8_t check = uint8_t(sum % 255 + 1);
        burn(uint16_t(a + i), g.bad_checksum ? uint8_t(check == 255 ? 1 : check + 1) : check);
    }
    burned();
}
