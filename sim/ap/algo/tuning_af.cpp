#include "tuning_af.h"

#include <cstring>

#include "algo/af/vcm_info.h"
#include "tuning_block.h"

namespace ap_tuning {

namespace {

int32_t s_min_move_interval_ms = 0;

void word(std::vector<uint8_t> &b, uint32_t n, int32_t v)
{
    put32(b, kAfRecordOffset + 4 * n, uint32_t(v));
}

void fword(std::vector<uint8_t> &b, uint32_t n, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(b, kAfRecordOffset + 4 * n, bits);
}

// The EEPROM position of a code: the inverse of the module's mapping
// code = 1023 - (position + 32767) * 1023 / 65534.
int16_t position_of(int32_t code)
{
    for (int32_t x = -32767; x <= 32767; x++) {
        const uint32_t shifted = uint32_t(x + 32767) % 65536u;
        if (int32_t(1023u - shifted * 1023u / 65534u) == code)
            return int16_t(x);
    }
    return 0;
}

}  // namespace

void put_af_tuning(std::vector<uint8_t> &b)
{
    // Range: the OTP codes, a 32-code sweep (no large strides) with an 8-code
    // fine step, the same for video.
    word(b, 0, kAfInfinityCode);   // offsetInit
    word(b, 1, kAfMacroCode);      // fullRange
    word(b, 2, 192);               // infiniteDistance
    word(b, 3, 608);               // normalDistanceEnd
    word(b, 4, 32);                // normalStep
    word(b, 5, 16);                // normalStrideRatio (sixteenths)
    word(b, 6, 608);               // videoDistanceEnd
    word(b, 7, 32);                // videoStep
    word(b, 8, 16);                // videoStrideRatio
    word(b, 9, 0);                 // strideOffset
    word(b, 10, 32);               // coarseStep
    word(b, 11, 8);                // fineStep
    word(b, 13, 10);               // lens move time, ms
    word(b, 20, 0x60000);          // exposure value from which focusing asks for the assist light
    word(b, 27, 32);               // point-light count threshold
    word(b, 33, 1800);             // enlarge FV threshold
    // FV threshold divisors and bounds.
    word(b, 34, 8);
    word(b, 35, 16);
    word(b, 36, 2000);
    word(b, 37, 6000);
    word(b, 39, 5);                // low top: point count
    word(b, 40, 0);                // low top: contrast
    // Lens model.
    fword(b, 43, kAfFocalLengthMm);
    word(b, 45, kAfInfinityMm);
    word(b, 46, kAfMacroMm);
    fword(b, 47, 2.0f);            // F-number
    fword(b, 48, 1.12f);           // pixel size, um
    // Faces.
    word(b, 53, 100);
    word(b, 54, 100);
    fword(b, 55, 1.0f);
    fword(b, 56, 7.0f);
    fword(b, 57, 7.0f);
    word(b, 62, 200);
    word(b, 63, 400);
    word(b, 64, 2000);             // low FV threshold bounds
    word(b, 65, 6000);
    // Scene change: reference windows, AE wait, contrast and histogram
    // thresholds.
    word(b, 72, 2);
    word(b, 73, 6);
    word(b, 74, 1);
    word(b, 75, 5);
    word(b, 77, 10);               // still samples
    word(b, 79, 3);
    fword(b, 80, 0.5f);
    fword(b, 81, 1.0f);
    fword(b, 82, 3.0f);
    fword(b, 83, 10.0f);
    word(b, 84, 0x30000);          // light levels of the exposure value
    word(b, 85, 0x40000);
    word(b, 86, 0x60000);
    word(b, 87, 0x80000);
    word(b, 88, 10);
    word(b, 89, 10);
    word(b, 90, 0x60000);
    word(b, 91, 36);
    word(b, 93, 5);                // g-sensor still frames and thresholds
    word(b, 94, 30);
    word(b, 95, 60);
    word(b, 96, 100);
    word(b, 97, 200);
    word(b, 98, 10);
    word(b, 99, 5);
    word(b, 100, 970);
    word(b, 101, 920);
    word(b, 102, 850);
    word(b, 103, 300);
    for (uint32_t n = 104; n <= 107; n++)
        word(b, n, 990);
    // Curve recognition.
    for (uint32_t n = 108; n <= 113; n++)
        fword(b, n, 1.05f);
    fword(b, 114, 1.05f);
    word(b, 115, 100);
    word(b, 116, 2);
    word(b, 117, 2);
    word(b, 118, 0);
    word(b, 119, 1000);
    // Slope: a top less than a fifth above the curve's minimum is no peak.
    fword(b, 120, 1.2f);
    fword(b, 121, 1.2f);
    fword(b, 122, 1.2f);
    word(b, 123, 90);
    word(b, 126, 256);
    word(b, 127, 256);
    word(b, 128, 0);
    word(b, 129, s_min_move_interval_ms);  // shortest time between two lens moves, ms
}

void set_af_min_move_interval_ms(int32_t ms)
{
    s_min_move_interval_ms = ms;
}

std::vector<uint32_t> still_motion_record()
{
    // {count, x, y, z x 7} for the g-sensor, the acceleration sensor and the
    // gyro: one sample each, gravity along the image's vertical (about 980 a
    // g), no rotation.
    std::vector<uint32_t> w(3 * 22, 0);
    for (uint32_t block = 0; block < 2; block++) {
        w[22 * block] = 1;
        w[22 * block + 2] = 980;
    }
    w[44] = 1;
    return w;
}

std::vector<uint32_t> held_motion_record(int32_t x, int32_t y, int32_t z)
{
    std::vector<uint32_t> w = still_motion_record();
    for (uint32_t block = 0; block < 2; block++) {
        w[22 * block + 1] = uint32_t(x);
        w[22 * block + 2] = uint32_t(y);
        w[22 * block + 3] = uint32_t(z);
    }
    return w;
}

// The AF words a factory station's module tuning carries: lens range and
// search steps, the optics of the module (the board's: f = 3.82 mm, points at
// 5 m and 10 cm), the contrast thresholds of the MMI search and the 7 cm
// sweep (shift 0, half range 160 codes, 2 frames a code).
void put_factory_af_tuning(std::vector<uint8_t> &block, bool pd)
{
    static_assert(sizeof(vcm_info_t) == kAfRecordBytes, "the AF record");
    vcm_info_t v;
    if (block.size() < kAfRecordOffset + sizeof(v))
        return;
    memcpy(&v, block.data() + kAfRecordOffset, sizeof(v));
    v.offsetInit = 200;
    v.fullRange = 600;
    v.infiniteDistance = 200;
    v.normalDistanceEnd = 600;
    v.normalStep = 32;
    v.normalStrideRatio = 16;
    v.videoDistanceEnd = 600;
    v.videoStep = 32;
    v.videoStrideRatio = 16;
    v.strideOffset = 0;
    v.coarseStep = 32;
    v.fineStep = 16;
    v.lensMoveTimeMs = 10;
    v.iThDivLow = 8;
    v.iThDivHigh = 16;
    v.iHighThFvLow = 1000;
    v.iHighThFvHigh = 5000;
    v.lowThFvLow = 1000;
    v.lowThFvHigh = 5000;
    v.fSensorElf = 3.82f;
    v.iInfinityDistanceMM = 5000;
    v.iMacroDistanceMM = 100;
    v.f_number = 2.0f;
    v.pixel_size = 1.12f;
    v.reserved28_29[1] = 95;  // MMI flat curve: more than 3 of 7 points above 95 % of the top
    v.iPDAFEnable = pd ? 1 : 0;
    v.mmiWords148[0] = 0;     // 7 cm shift
    v.mmiWords148[1] = 160;   // 7 cm half range
    v.mmiWords148[2] = 2;     // frames per 7 cm code
    memcpy(block.data() + kAfRecordOffset, &v, sizeof(v));
}

std::vector<uint8_t> pdaf_test_params(int32_t push, int32_t threshold)
{
    std::vector<uint8_t> m(208, 0);
    auto put16 = [&m](uint32_t off, int32_t v) {
        m[off] = uint8_t(v);
        m[off + 1] = uint8_t(uint32_t(v) >> 8);
    };
    for (uint32_t i = 0; i < 3; i++)
        put16(10 * i, 4);   // positions: contrast code + offset
    put16(10 * 1 + 6, -push);
    put16(10 * 2 + 6, push);
    put16(30, 1);           // PD after the first push vs contrast
    put16(32, threshold);
    put16(30 + 16, 1);      // PD after the second push vs contrast
    put16(32 + 16, threshold);
    const int32_t rect[4] = {860, 440, 200, 200};
    std::memcpy(&m[64], rect, sizeof rect);
    std::memcpy(&m[64 + 4 * 16], rect, sizeof rect);
    m[204] = 1;             // one cycle
    return m;
}

void put_af_otp_codes(uint8_t *otp, uint32_t otp_size, int32_t infinity_code, int32_t macro_code)
{
    if (otp == nullptr || otp_size < 7964)
        return;
    const int16_t inf = position_of(infinity_code), mac = position_of(macro_code);
    otp[7960] = uint8_t(uint16_t(inf) >> 8);
    otp[7961] = uint8_t(inf);
    otp[7962] = uint8_t(uint16_t(mac) >> 8);
    otp[7963] = uint8_t(mac);
}

}  // namespace ap_tuning
