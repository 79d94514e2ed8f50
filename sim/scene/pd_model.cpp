// Phase-detection data of a module on the board's focus world.
#include "sim/scene/pd_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/scene/scene.h"

// Phase is the signed distance from focus, scaled by slope: target 400, code 300 and slope 8192
// give -200, with confidence 900 - 100 = 800. A zero slope counts as 16384, one phase step per
// code. Confidence bottoms out at 150 in light, so the 100 for a dark scene stays distinct.
sim_pd_window sim_pd_window_at(const sim_pd_module &m, const sim_focus_optics &o, int32_t code)
{
    const sim_scene &s = sim_scene_current();
    const int32_t target = sim_focus_code_for_distance(o, double(s.subject_distance_mm));
    const double slope = m.slope == 0 ? 16384.0 : double(m.slope);
    const double d = -double(target - code) * 16384.0 / slope;
    sim_pd_window w;
    w.phase = int32_t(std::clamp(std::lround(d), -512l, 511l));
    const int32_t defocus = std::abs(target - code);
    w.confidence = s.luminance < m.dark_luminance ? 100 : std::max(150, 900 - defocus);
    return w;
}

// Builds a complete valid block locally, then damages it as m.fault asks, then copies it out.
// SIM_PD_BLOCK_BYTES must hold the 8-byte header and 8 bytes per window.
void sim_pd_block(const sim_pd_module &m, sim_focus_optics &o, uint8_t *block, uint32_t bytes)
{
    uint8_t b[SIM_PD_BLOCK_BYTES];
    std::memset(b, 0xFF, sizeof b);
    const uint16_t flag = 255u << 2;
    b[0] = uint8_t(flag);
    b[1] = uint8_t(flag >> 8);
    b[2] = 0;
    b[3] = 2;
    b[4] = b[5] = b[6] = b[7] = 0;
    const int32_t code = o.lens_code ? o.lens_code() : 0;
    const sim_pd_window w = sim_pd_window_at(m, o, code);
    for (uint32_t i = 0; i < SIM_PD_WINDOWS; i++) {
        uint8_t *r = b + 8 + 8 * i;
        const uint16_t level = uint16_t(w.confidence << 2);
        // The 10-bit two's complement phase is split: the upper eight bits stay in place here and
        // the low two go to r[5]. For -99 that is 0x39C, stored as 9C 03, and 1.
        const uint16_t phase = uint16_t(uint32_t(w.phase) & 0x3FCu);
        r[0] = uint8_t(level);
        r[1] = uint8_t(level >> 8);
        r[2] = uint8_t(phase);
        r[3] = uint8_t(phase >> 8);
        r[4] = 0;
        r[5] = uint8_t(uint32_t(w.phase) & 3u);
        r[6] = r[7] = 0;
    }
    // Garbage is the same for the same lens position, so runs repeat.
    uint32_t noise = 0x9E3779B9u ^ uint32_t(code) * 2654435761u;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return uint8_t(noise >> 24);
    };
    switch (m.fault) {
    case sim_pd_fault::none:
        break;
    case sim_pd_fault::cut:
        // Records from cut_after on return to the 0xFF fill; the min keeps the memset inside the
        // block.
        std::memset(b + 8 + 8 * std::min(m.cut_after, SIM_PD_WINDOWS), 0xFF,
                    8 * (SIM_PD_WINDOWS - std::min(m.cut_after, SIM_PD_WINDOWS)));
        break;
    case sim_pd_fault::garbage_header:
        for (uint32_t i = 0; i < 8; i++)
            b[i] = next();
        if (b[0] == uint8_t(flag) && b[1] == uint8_t(flag >> 8))
            b[1] ^= 0x40;   // never the valid flag word by chance
        break;
    case sim_pd_fault::garbage_records:
        for (uint32_t i = 8; i < 8 + 8 * SIM_PD_WINDOWS; i++)
            b[i] = next();
        break;
    }
    // A short request gets the leading part of the block; a longer one leaves the bytes past it
    // untouched.
    std::memcpy(block, b, std::min<uint32_t>(bytes, sizeof b));
}
