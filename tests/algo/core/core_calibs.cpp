/*
 * Builds calibration blocks in memory for the tests of four cores, each zeroed first and then
 * given a small set of round values. The cc block is filled through named fields; the ce, drc and
 * gamma blocks are raw bytes written at fixed offsets through small put helpers. The caller owns
 * the returned block and can edit it before handing it to a core. Whatever a builder does not
 * write stays zero.
 */
#include "algo/core/core_calibs.h"

#include <algorithm>
#include <cstring>

namespace core_calibs {

namespace {

constexpr uint32_t kSkin = 14292;
constexpr uint32_t kCluster0 = 7220, kClusterBytes = 2334;

// A template because the ce, drc and gamma blocks are distinct types that share a bytes array. The
// offset is not checked against its size.
template <typename C>
void put8(C &c, uint32_t off, uint8_t v)
{
    c.bytes[off] = v;
}
template <typename C>
void put16(C &c, uint32_t off, uint16_t v)
{
    memcpy(c.bytes + off, &v, 2);
}
template <typename C>
void put32(C &c, uint32_t off, uint32_t v)
{
    memcpy(c.bytes + off, &v, 4);
}
uint8_t *sce_table(ce_calib &c, uint32_t ls, uint32_t t)
{
    return c.bytes + 24 + ls * 1028 + t * 256;
}

}  // namespace

// Each row sums to 1024 whatever off_diag is: with -10 the diagonal is 1044, and 1044 - 20 = 1024.
// The last three entries are the offsets, so m must hold 12 values.
void set_mat(int16_t *m, int16_t off_diag, int16_t offset)
{
    for (int i = 0; i < 9; i++)
        m[i] = off_diag;
    m[0] = m[4] = m[8] = static_cast<int16_t>(1024 - 2 * off_diag);
    m[9] = m[10] = m[11] = offset;
}

std::unique_ptr<cc_calib> cc()
{
    auto c = std::make_unique<cc_calib>();
    memset(c.get(), 0, sizeof *c);
    c->sw[CC_SW_MASTER] = 1;
    c->sw[CC_SW_CALIB_MATRIX] = 1;
    for (uint32_t s = 0; s < CC_LIGHT_SOURCES; s++) {
        cc_light_source_t &ls = c->ls[s];
        for (int k = 0; k < 4; k++) {
            // Every source and segment gets its own matrix, so a result shows which one was used:
            // source 1, segment 2 has -22 off the diagonal and 1068 on it.
            set_mat(ls.mat[k], static_cast<int16_t>(-10 * (int)(s + 1) - k), static_cast<int16_t>(k));
            ls.point[k][0] = static_cast<uint16_t>(200 + 100 * s + k);
            ls.point[k][1] = static_cast<uint16_t>(900 - 100 * s + k);
            ls.sat[k] = 128;
        }
        // The three points rise strictly, which leaves no empty interval to interpolate over.
        ls.bv[0] = 100;
        ls.bv[1] = 200;
        ls.bv[2] = 300;
    }
    c->knee_gain[0] = 100;
    c->knee_gain[1] = 200;
    c->knee_gain[2] = 300;
    c->block_w = 32;
    c->block_h = 32;
    c->default_shift = 2;
    c->max_shift = 8;
    c->max_dark = 1000;
    c->dark_fraction = 100;
    c->smooth_unstable = 128;
    c->smooth_stable = 240;
    c->damping = 256;
    return c;
}

std::unique_ptr<ce_calib> ce()
{
    auto c = std::make_unique<ce_calib>();
    memset(c->bytes, 0, sizeof c->bytes);
    // Switch words, all on; tests clear the one at 12 to turn skin shaping off.
    for (uint32_t off : {0u, 4u, 8u, 12u, 16u})
        put32(*c, off, 1);
    for (uint32_t ls = 0; ls < 7; ls++) {
        for (uint32_t t = 0; t < 4; t++)
            memset(sce_table(*c, ls, t), 255, 256);
        for (uint32_t g = 0; g < 4; g++)
            put8(*c, 24 + ls * 1028 + 1024 + g, 128);
    }
    // Each row is a member count and then two slots. The last cluster has one member, so its
    // trailing 0 is filler and not light source 0. Sources 5 and 6 belong to no cluster.
    const uint8_t members[3][3] = {{2, 0, 1}, {2, 2, 3}, {1, 4, 0}};
    for (uint32_t k = 0; k < 3; k++)
        for (uint32_t j = 0; j < 3; j++)
            put8(*c, kCluster0 + k * kClusterBytes + j, members[k][j]);
    put8(*c, kSkin + 0, 1);     // hue factor
    put8(*c, kSkin + 1, 200);   // K1
    put8(*c, kSkin + 2, 150);   // K2
    put16(*c, kSkin + 10, 100); // rotation coefficient
    put16(*c, kSkin + 14, 5);
    put16(*c, kSkin + 16, 128);
    put16(*c, kSkin + 18, 128);
    // With a leaving weight of 0 the hue in use stays at its starting value of 20 when no face is
    // present.
    put16(*c, kSkin + 20, 0);
    // Three equal entries per field give the same result at any exposure. The exposure points at
    // kSkin + 40 stay zero, so a test that wants a blend has to write them.
    for (uint32_t k = 0; k < 3; k++) {
        put16(*c, kSkin + 22 + 2 * k, 20);
        put16(*c, kSkin + 28 + 2 * k, 256);
        put16(*c, kSkin + 52 + 2 * k, 256);
        put8(*c, kSkin + 82 + k, 128);
    }
    // Above the limit of 32 on purpose, so the strength in the registers shows the limit at work.
    put8(*c, 14392, 40);
    put16(*c, 14394, 64);
    put16(*c, 14400, 64);
    return c;
}

std::unique_ptr<drc_calib_t> drc()
{
    auto c = std::make_unique<drc_calib_t>();
    memset(c->bytes, 0, sizeof c->bytes);
    // The curves lie 514 bytes apart, room for 257 values of 16 bits, and each has its own slope
    // and start. The limit of 1023 matters for the steepest: 4 x 256 = 1024 is held at 1023.
    for (uint32_t k = 0; k < DRC_POINTS; k++) {
        put16(*c, 0 + 2 * k, static_cast<uint16_t>(std::min(4 * k, 1023u)));
        put16(*c, 514 + 2 * k, static_cast<uint16_t>(std::min(2 * k + 400, 1023u)));
        put16(*c, 1028 + 2 * k, static_cast<uint16_t>(std::min(3 * k + 100, 1023u)));
        put16(*c, 1542 + 2 * k, static_cast<uint16_t>(std::min(k + 500, 1023u)));
    }
    for (uint32_t k = 0; k < DRC_ALPHA_POINTS; k++) {
        put16(*c, 2056 + 2 * k, static_cast<uint16_t>(100 + k));
        put16(*c, 2090 + 2 * k, static_cast<uint16_t>(200 + k));
    }
    put16(*c, 2134, 128);
    for (uint32_t p = 0; p < 3; p++)
        for (uint32_t k = 0; k < 16; k++)
            put32(*c, 2256 + 128 * p + 8 * k, 1000000000);
    put16(*c, 2768, 64);
    put32(*c, 2828, 1000);
    put32(*c, 2832, 2000);
    return c;
}

std::unique_ptr<gamma_calib_t> gamma()
{
    auto c = std::make_unique<gamma_calib_t>();
    memset(c->bytes, 0, sizeof c->bytes);
    // Here the points are 32 bits wide, so 257 of them fill the 1028 bytes between curves, and the
    // third curve ends at 3084, where the next field starts.
    for (uint32_t i = 0; i < GAMMA_CORE_POINTS; i++) {
        put32(*c, 0 + 4 * i, std::min(4 * i, 1023u));
        put32(*c, 1028 + 4 * i, std::min(3 * i + 100, 1023u));
        put32(*c, 2056 + 4 * i, std::min(2 * i + 200, 1023u));
    }
    put16(*c, 3084, 257);
    put16(*c, 3092, 256);   // q0
    put16(*c, 3096, 256);   // s
    put32(*c, 3104, 5000);  // clip high
    put32(*c, 3108, 1000);  // clip middle
    put32(*c, 3112, 1000);  // clip low
    put16(*c, 3230, 10);
    put16(*c, 3232, 20);
    put16(*c, 3234, 30);
    put16(*c, 3236, 40);
    put16(*c, 3238, 128);   // L
    put16(*c, 3246, 4);     // redistribution divisor
    return c;
}

}  // namespace core_calibs
