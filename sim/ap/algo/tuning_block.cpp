#include "tuning_block.h"
#include "tuning_af.h"

#include <algorithm>
#include <cmath>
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


// ---- AWB ---------------------------------------------------------------------

// The lights of the AWB section: 0-3 daylight (3 the noon sun), 4, 5 and 8
// incandescent, 6 and 7 fluorescent, 9-16 further points of the locus.
static const double kAwbLightKelvin[17] = {7500, 6500, 5000, 5500, 2850, 2300, 4000, 4100, 2700,
                                           3500, 3200, 4500, 6000, 7000, 3000, 2500, 5800};

double awb_light_kelvin(uint32_t i)
{
    return i < 17 ? kAwbLightKelvin[i] : 0.0;
}

// The module's grey under a black body of T kelvin: R/G falls and B/G rises
// as sqrt(T / 5000), balanced at 5000 K.
static void awb_locus(double kelvin, double *rg, double *bg)
{
    const double t = std::sqrt(kelvin / 5000.0);
    *rg = 1024.0 / t;
    *bg = 1024.0 * t;
}

void awb_white_point(double kelvin, uint16_t *rg, uint16_t *bg)
{
    double r, b;
    awb_locus(kelvin, &r, &b);
    *rg = uint16_t(std::lround(r));
    *bg = uint16_t(std::lround(b));
}

// Squared distance (rg/bg units) of a white point from the locus between
// 2000 and 12000 K, in 20 K steps; `limit2` when no point is nearer than that.
static double awb_locus_dist2(double rg, double bg, double limit2)
{
    struct point {
        double r, b;
    };
    static const std::vector<point> locus = [] {
        std::vector<point> pts;
        for (double k = 2000; k <= 12000; k += 20) {
            point p;
            awb_locus(k, &p.r, &p.b);
            pts.push_back(p);
        }
        return pts;
    }();
    // B/G rises along the locus: from the first point at or above bg outwards
    // in both directions, until the B/G difference alone is no nearer than
    // the nearest point so far (the points beyond are farther still).
    const size_t n = locus.size();
    const size_t mid = size_t(std::lower_bound(locus.begin(), locus.end(), bg,
                                               [](const point &p, double v) { return p.b < v; }) -
                              locus.begin());
    double best = limit2;
    for (size_t i = mid; i < n; i++) {
        const double db = (bg - locus[i].b) * (bg - locus[i].b);
        if (db >= best)
            break;
        best = std::min(best, (rg - locus[i].r) * (rg - locus[i].r) + db);
    }
    for (size_t i = mid; i-- > 0;) {
        const double db = (bg - locus[i].b) * (bg - locus[i].b);
        if (db >= best)
            break;
        best = std::min(best, (rg - locus[i].r) * (rg - locus[i].r) + db);
    }
    return best;
}

static void put_s32(std::vector<uint8_t> &block, uint32_t offset, int32_t value)
{
    put32(block, offset, uint32_t(value));
}

// The module's white-balance OTP (R, G, B) as its OTP record holds it: the
// record's recognisable filler, byte i = i, leaves 0x2b2c, 0x2d2e, 0x2f30 at
// bytes 43-48.
static const uint16_t kModuleOtpWb[3] = {0x2b2c, 0x2d2e, 0x2f30};

// AWB calibration (28,656 bytes): lights on the module's locus, the
// chromaticity model, brightness anchors, CCT limits, neutral colour cast
// and off-locus tables, and grey maps (probability and allowed region) in a
// band round the locus. The detectors for foliage, sky and skin get values
// that keep them out of a plain grey scene.
static void fill_awb(std::vector<uint8_t> &b, uint32_t awb)
{
    constexpr uint32_t kLights = 17;
    constexpr int32_t kRefRadius = 60;
    for (uint32_t i = 0; i < kLights; i++) {
        uint16_t rg, bg;
        awb_white_point(kAwbLightKelvin[i], &rg, &bg);
        put16(b, awb + 4 * i, rg);
        put16(b, awb + 4 * i + 2, bg);
        put16(b, awb + 404 + 4 * i, rg);  // skin lights
        put16(b, awb + 404 + 4 * i + 2, bg);
        for (uint32_t k = 0; k < 5; k++)
            put16(b, awb + 80 + 10 * i + 2 * k, 256);  // equal weight at every brightness
    }
    // Golden module: the white balance the fitted module's OTP record
    // carries (bytes 43-48 of the record the AP hands over, big-endian R, G,
    // B; G twice), so that the firmware's OTP correction is 1.0 and the
    // lights above stay where the module's grey falls. A record without white
    // balance (G 0) makes the firmware take these values as well.
    const uint16_t golden[4] = {kModuleOtpWb[0], kModuleOtpWb[1], kModuleOtpWb[2], kModuleOtpWb[1]};
    for (uint32_t i = 0; i < 4; i++)
        put16(b, awb + 68 + 2 * i, golden[i]);
    put32(b, awb + 76, kRefRadius);
    // Brightness anchors (Bv x 1024): dark, middle, bright, highest.
    put_s32(b, awb + 252, 0);
    put_s32(b, awb + 256, 3000);
    put_s32(b, awb + 260, 7000);
    put_s32(b, awb + 264, 0);
    put_s32(b, awb + 268, 12000);
    const int32_t ct_bv[4] = {10000, 6000, 3000, 0};
    for (uint32_t i = 0; i < 4; i++) {
        put_s32(b, awb + 272 + 4 * i, ct_bv[i]);
        put16(b, awb + 288 + 4 * i, 2000);   // allowed CCT range
        put16(b, awb + 288 + 4 * i + 2, 10000);
    }
    // Foliage: outdoor brightness, textured, a third of the frame; no CCT shift.
    put_s32(b, awb + 304, 5000);
    put_s32(b, awb + 308, 9000);
    put32(b, awb + 316, 100);
    put32(b, awb + 320, 1000);
    put32(b, awb + 324, 30);
    put32(b, awb + 328, 60);
    const uint32_t foliage_cct[6] = {2500, 3500, 4500, 5500, 6500, 7500};
    for (uint32_t i = 0; i < 6; i++)
        put32(b, awb + 332 + 4 * i, foliage_cct[i]);
    // Blue sky: beyond 12000 K, bright and smooth.
    uint16_t sky_rg, sky_bg;
    awb_white_point(12000, &sky_rg, &sky_bg);
    put16(b, awb + 380, sky_rg);
    put16(b, awb + 382, uint16_t(sky_bg + 60));
    put32(b, awb + 384, 2000);
    put32(b, awb + 388, 1000);
    put32(b, awb + 392, 4000);
    put32(b, awb + 396, 60);
    put_s32(b, awb + 400, 20);
    put32(b, awb + 500, 40);   // skin distance
    put32(b, awb + 504, 256);  // skin pull strength; uni-colour share 50 %
    // CIE x and y of a white point (r, b = rg, bg / 1024): a least-squares fit
    // of the black-body locus (2000-11000 K) over the module's locus; the
    // colour temperature it gives is within 1.5 % of each light's.
    const float x_poly[6] = {-2.671573f, 2.0849f, 1.719088f, -0.4145039f, 0.0f, -0.372943f};
    const float y_poly[6] = {-1.64961f, 1.816565f, 0.8265741f, -0.51242f, 0.0f, -0.1295022f};
    for (uint32_t i = 0; i < 6; i++) {
        put_float(b, awb + 572 + 4 * i, x_poly[i]);
        put_float(b, awb + 596 + 4 * i, y_poly[i]);
    }
    // Statistics grey zone (top, bottom, left, right as K, B) and colour
    // limits, the same for both statistics indices. The limits are in the
    // units the statistics register takes times 16 in 12 bits (8 and 240
    // there are 128 and 3,840 on the 12-bit scale).
    const uint16_t reg[10] = {96, 808, 0x3fe4, 331, 0x3d22, 820, 0x3a88, 1701, 8, 240};
    for (uint32_t i = 0; i < 10; i++) {
        put16(b, awb + 620 + 2 * i, reg[i]);
        put16(b, awb + 640 + 2 * i, reg[i]);
    }
    // Green zone of the statistics (its first two words also offset the green
    // centre) and its luma limits / 16.
    const uint16_t green[8] = {461, 410, 1184, 1137, 35, 87, 1440 / 16, 160 / 16};
    for (uint32_t i = 0; i < 8; i++)
        put16(b, awb + 660 + 2 * i, green[i]);
    put32(b, awb + 676, 20);    // history: luma range, luma step, white-point step
    put32(b, awb + 680, 10);
    put32(b, awb + 684, 20);
    put32(b, awb + 688, 50);    // steady AE: largest Bv step
    put32(b, awb + 692, 10);    // history: exposure range (%)
    put32(b, awb + 696, 2048);  // block luma of full weight
    put32(b, awb + 700, 3);     // luma weight curves, bright and dark
    put32(b, awb + 2592, 5);
    put32(b, awb + 704, 256);   // line-point weight base
    put32(b, awb + 712, 512);   // temporal weight of the previous white point
    // Colour-shading estimate: no preference among the three illuminants at
    // any colour temperature or brightness (factors 256); at least 20 votes;
    // an area counts as uniform within 1/16 of its ratio; brightness steady
    // within 100 per frame.
    put_s32(b, awb + 720, 6500);
    put_s32(b, awb + 724, 3000);
    for (uint32_t i = 0; i < 12; i++)
        put16(b, awb + 728 + 2 * i, 256);
    b[awb + 752] = 20;
    b[awb + 753] = 16;
    put16(b, awb + 754, 100);
    // Colour cast and off-locus shift: none (1.0) at every CCT and brightness.
    const uint16_t cast_cct[6] = {2000, 3000, 4000, 5000, 6500, 8000};
    const uint32_t tables[3][2] = {{788, 800}, {1376, 1392}, {1968, 1984}};
    for (const auto &t : tables)
        for (uint32_t row = 0; row < 6; row++) {
            put16(b, awb + t[0] + 2 * row, cast_cct[row]);
            for (uint32_t k = 0; k < 4; k++) {
                const uint32_t o = awb + t[1] + 24 * (4 * row + k);
                put_float64(b, o, 12.0 - 4.0 * k);  // Bv, descending
                put_float64(b, o + 8, 1.0);
                put_float64(b, o + 16, 1.0);
            }
        }
    // Special-colour and probability grids: 16-unit cells from (560, 560).
    constexpr uint32_t kOrigin = 560, kStep = 16, kCols = 75, kRows = 60;
    for (uint32_t i = 0; i < 2; i++) {
        put32(b, awb + 2560 + 4 * i, kOrigin);
        put32(b, awb + 2572 + 4 * i, kOrigin);
    }
    put32(b, awb + 2568, kStep);
    put32(b, awb + 2580, kStep);
    put_s32(b, awb + 2584, -1);  // no pull toward the line points
    put32(b, awb + 2588, 2);     // minimum-EI map radius
    // Special colours: none mapped; both records leave a cell as it is.
    for (uint32_t i = 0; i < 4; i++) {
        put16(b, awb + 15088 + 16 * i + 6, 1024);
        put16(b, awb + 15088 + 16 * i + 14, 1024);
    }
    // Probability maps (bright, middle, dark): 100 within the reference
    // radius of the locus, falling to 0 at twice it; allowed within twice it.
    for (uint32_t row = 0; row < kRows; row++)
        for (uint32_t col = 0; col < kCols; col++) {
            const double rg = kOrigin + kStep * col + kStep / 2.0, bg = kOrigin + kStep * row + kStep / 2.0;
            // Beyond twice the radius the distance itself does not matter.
            const double d = std::sqrt(awb_locus_dist2(rg, bg, 4.0 * kRefRadius * kRefRadius));
            uint8_t v = 0;
            if (d < 2.0 * kRefRadius) {
                const double p = d < kRefRadius ? 100.0 : 100.0 * (2.0 * kRefRadius - d) / kRefRadius;
                v = uint8_t(0x80 | uint8_t(std::lround(p)));
            }
            for (uint32_t m = 0; m < 3; m++)
                b[awb + 15152 + 4500 * m + row * kCols + col] = v;
        }
}

// ---- lens shading ------------------------------------------------------------

static const double kLscKelvin[kLscIlluminants] = {2850, 4000, 6500};
// How strongly each illuminant tints R/G and B/G across the frame.
static const double kLscTintRg[kLscIlluminants] = {0.3, 0.0, -0.3};
static const double kLscTintBg[kLscIlluminants] = {-0.2, 0.0, 0.2};

double lsc_illuminant_kelvin(uint32_t illuminant)
{
    return illuminant < kLscIlluminants ? kLscKelvin[illuminant] : 0.0;
}

// The tint's shape: a slope across the frame (most left to right) and a
// radial part, so that neighbouring areas in any direction differ.
static double lsc_tint_shape(double x, double y)
{
    const double dx = x - 0.5, dy = y - 0.5;
    return 0.6 * (2 * x - 1) + 0.35 * (2 * y - 1) + (dx * dx + dy * dy);
}

void lsc_colour_shading(uint32_t illuminant, double x, double y, double *rg, double *bg)
{
    const uint32_t k = illuminant < kLscIlluminants ? illuminant : 1;
    const double t = lsc_tint_shape(x, y);
    *rg = 1.0 + kLscTintRg[k] * t;
    *bg = 1.0 + kLscTintBg[k] * t;
}

// One flow's three illuminant profiles (R, Gr, B, Gb tables of 23 x 17 nodes
// over the frame): the same vignetting on every channel, R and B divided by
// the illuminant's tint.
static void fill_lsc_profiles(std::vector<uint8_t> &b, uint32_t o)
{
    constexpr uint32_t kCols = 23, kRows = 17, kNodes = kCols * kRows;
    for (uint32_t k = 0; k < kLscIlluminants; k++)
        for (uint32_t n = 0; n < kNodes; n++) {
            const double x = double(n % kCols) / (kCols - 1), y = double(n / kCols) / (kRows - 1);
            const double dx = x - 0.5, dy = y - 0.5;
            const double g = 1024.0 * (1.0 + 0.8 * (dx * dx + dy * dy));
            double rg, bg;
            lsc_colour_shading(k, x, y, &rg, &bg);
            const double gains[4] = {g / rg, g, g / bg, g};
            for (uint32_t ch = 0; ch < 4; ch++)
                put32(b, o + 4 * ((k * 4 + ch) * kNodes + n), uint32_t(std::lround(gains[ch])));
        }
}

// ---- colour correction -------------------------------------------------------

// The seven lights of the colour correction, coldest first (the core pairs
// its neighbours by the AWB colour point).
static const double kCcKelvin[7] = {7500, 6500, 5000, 4100, 3500, 2850, 2300};

// The module's colour matrix at 5000 K (x 1000, row by row); warmer lights
// take it stronger, colder ones weaker.
static const int32_t kCcBase[9] = {1550, -400, -150, -250, 1450, -200, -50, -450, 1500};

// One matrix (Q10, rows summing to 1024 exactly: the rounding goes to the
// diagonal) at `strength` of the base's departure from the identity.
static void cc_matrix(std::vector<uint8_t> &b, uint32_t o, double strength)
{
    for (uint32_t r = 0; r < 3; r++) {
        int32_t sum = 0;
        int16_t row[3];
        for (uint32_t c = 0; c < 3; c++) {
            const double id = r == c ? 1000.0 : 0.0;
            row[c] = int16_t(std::lround((id + strength * (kCcBase[3 * r + c] - id)) * 1.024));
            sum += row[c];
        }
        row[r] = int16_t(row[r] + 1024 - sum);
        for (uint32_t c = 0; c < 3; c++)
            put16(b, o + 2 * (3 * r + c), uint16_t(row[c]));
    }
    for (uint32_t k = 9; k < 12; k++)
        put16(b, o + 2 * k, 0);  // no offsets
}

// Colour correction, one flow (1,280 bytes): the master and the calibrated
// matrices on (knees, saturation control and black stretch off); per light
// its point on the module's locus and four matrices (bright, middle, dark a
// little weaker, multi-frame capture as middle) at unchanged saturation.
static void fill_cc(std::vector<uint8_t> &b, uint32_t o)
{
    constexpr uint32_t kLight0 = 32, kLightBytes = 160;
    put32(b, o + 0, 1);
    put32(b, o + 4, 1);
    for (uint32_t s = 0; s < 7; s++) {
        const uint32_t l = o + kLight0 + kLightBytes * s;
        const double strength = 0.8 + 0.5 * (7500.0 - kCcKelvin[s]) / (7500.0 - 2300.0);
        const double per_segment[4] = {strength, strength, 0.7 * strength, strength};
        uint16_t rg, bg;
        awb_white_point(kCcKelvin[s], &rg, &bg);
        for (uint32_t k = 0; k < 4; k++) {
            cc_matrix(b, l + 24 * k, per_segment[k]);
            put16(b, l + 96 + 4 * k, rg);
            put16(b, l + 96 + 4 * k + 2, bg);
            put_s32(b, l + 124 + 4 * k, 128);
        }
        // Exposure x gain / 1000 (gain 256 = 1x) where middle and dark begin.
        put_s32(b, l + 112, 10000);
        put_s32(b, l + 116, 40000);
        put_s32(b, l + 120, 160000);
    }
    const uint32_t tail = o + kLight0 + 7 * kLightBytes;  // 1152
    put16(b, tail + 0, 256);  // knee gains
    put16(b, tail + 2, 1024);
    put16(b, tail + 4, 4096);
    put16(b, o + 1232, 32);   // statistics block size
    put16(b, o + 1234, 32);
    put16(b, o + 1256, 2);    // black stretch: shift, largest shift, darkest level
    put16(b, o + 1258, 8);
    put16(b, o + 1260, 1000);
    put32(b, o + 1264, 100);
    b.at(o + 1268) = 128;     // smoothing while unstable and stable
    b.at(o + 1269) = 240;
    put16(b, o + 1270, 256);  // damping
}

// ---- gamma and DRC ---------------------------------------------------------

// A 10-bit power curve over `points` points.
static uint32_t power_point(uint32_t i, uint32_t points, double exponent)
{
    return uint32_t(std::lround(1023.0 * std::pow(double(i) / (points - 1), exponent)));
}

// Gamma, one flow (3,328 bytes): base curves A (the display gamma), B (a
// little brighter, the one blended most) and C (a little darker), a quarter
// of the histogram-equalised curve blended in, damping 3/4.
static void fill_gamma(std::vector<uint8_t> &b, uint32_t o)
{
    constexpr uint32_t kPoints = 257;
    const double exponents[3] = {1 / 2.2, 1 / 2.4, 1 / 2.0};
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t i = 0; i < kPoints; i++)
            put32(b, o + 1028 * c + 4 * i, power_point(i, kPoints, exponents[c]));
    put16(b, o + 3084, kPoints);  // curve length
    put16(b, o + 3086, 128);      // weight of A beside B
    put16(b, o + 3092, 64);       // histogram weight
    put16(b, o + 3094, 192);      // damping
    put16(b, o + 3096, 256);      // curve-C scale
    put32(b, o + 3104, 5000);     // histogram clip: high, middle, low
    put32(b, o + 3108, 1000);
    put32(b, o + 3112, 1000);
    const uint16_t redist[5] = {10, 20, 30, 40, 128};  // thresholds T1-T4, L
    for (uint32_t i = 0; i < 5; i++)
        put16(b, o + 3230 + 2 * i, redist[i]);
    put16(b, o + 3246, 4);        // redistribution divisor
}

// DRC, one flow (3,468 bytes): tone curves A and B the identity, each with a
// shadow-lifting curve to blend in; alpha tables; the clipping profiles open
// (every segment 0..1e9); damping 1/2 for curves, 1/4 for the block map.
static void fill_drc(std::vector<uint8_t> &b, uint32_t o)
{
    constexpr uint32_t kPoints = 257, kAlpha = 17;
    const double exponents[4] = {1.0, 0.8, 1.0, 0.7};
    for (uint32_t c = 0; c < 4; c++)
        for (uint32_t i = 0; i < kPoints; i++)
            put16(b, o + 514 * c + 2 * i, uint16_t(power_point(i, kPoints, exponents[c])));
    for (uint32_t i = 0; i < kAlpha; i++) {
        put16(b, o + 2056 + 2 * i, uint16_t(100 + i));
        put16(b, o + 2090 + 2 * i, uint16_t(200 + i));
    }
    put16(b, o + 2134, 128);
    for (uint32_t p = 0; p < 3; p++)
        for (uint32_t k = 0; k < 16; k++)
            put32(b, o + 2256 + 128 * p + 8 * k, 1000000000);
    put16(b, o + 2768, 64);
    put32(b, o + 2828, 1000);   // exposure x gain where the alpha gain fades
    put32(b, o + 2832, 2000);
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
    put32(b, ae + 5496, kModuleOtpIso);  // golden OTP ISO
    put32(b, ae + 5500, 1);      // light-value coefficient
    put32(b, ae + 5504, 1000);   // OTP ISO scale
    // Exposure tables under 50 Hz mains (the normal and the special camera
    // modes): whole 10 ms pulses, each with the gain that bridges to the
    // next pulse, so the exposure grows before the gain does and never
    // bands above one pulse. The last pair, six pulses (the most a frame at
    // the lowest rate holds), carries the gain ceiling (8x, the sensors' own); the first
    // pair's gain is the floor. The 60 Hz tables stay empty (the default
    // exposure and gain).
    const uint32_t kPulseUs = 10000;
    for (uint32_t t : {0u, 2u}) {
        const uint32_t o = ae + 4844 + t * 20 * 8;
        put32(b, o, kPulseUs);
        put32(b, o + 4, 256);
        for (uint32_t k = 1; k <= 5; k++) {
            put32(b, o + 8 * k, k * kPulseUs);
            put32(b, o + 8 * k + 4, 256 * (k + 1) / k);
        }
        put32(b, o + 8 * 6, 6 * kPulseUs);
        put32(b, o + 8 * 6 + 4, 2048);
    }
    // Target shaping on the 0..255 luma (base target 50, a mid grey): the
    // top 2 % of the histogram may pull the target down to half when above
    // level 100; no shadow lift: the target before the EV compensation
    // stays at most 50 above the offset, so a positive compensation (which
    // also scales the dark target past the shadow rule's gate) only scales
    // the target by itself; the target kept at least 10.
    put_float(b, ae + 5752, 0.02f);
    put_float(b, ae + 5756, 0.5f);
    put32(b, ae + 5760, 100);
    put_float(b, ae + 5764, 0.02f);
    put32(b, ae + 5768, 100);
    put32(b, ae + 5772, 100);
    put32(b, ae + 5776, 50);
    put32(b, ae + 5780, 10);
    // Lens shading, every flow: a 22 x 16 grid of 200-pixel cells (the table
    // is refitted to the stream), increasing brightness thresholds, the three
    // illuminants' profiles (vignetting and each one's colour tint undone)
    // and no dark-scene decay.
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
        fill_lsc_profiles(b, o + 75624);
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
    fill_awb(b, find_section("awb")->offset);
    // Flash: capture target luminance, preflash frames and gap, the exposure
    // value (exposure x gain) from which AUTO fires, preset gains.
    const uint32_t flash = find_section("flash")->offset;
    put32(b, flash + 8, 20);
    put32(b, flash + 12, 50);
    put32(b, flash + 20, 4);
    put32(b, flash + 28, 33);
    put32(b, flash + 32, 10000);
    for (uint32_t i = 0; i < 4; i++)
        put16(b, flash + 40 + 2 * i, 1024);
    for (const char *name : {"cc", "gamma", "drc"}) {
        const Section *sec = find_section(name);
        void (*fill)(std::vector<uint8_t> &, uint32_t) =
            name[0] == 'c' ? fill_cc : name[0] == 'g' ? fill_gamma : fill_drc;
        for (uint32_t f = 0; f < kFlows; f++)
            fill(b, sec->offset + f * sec->flow_bytes);
    }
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

void put_otp_iso(uint8_t *otp, uint32_t otp_size, uint16_t iso)
{
    if (otp == nullptr || otp_size < 39)
        return;
    otp[37] = uint8_t(iso >> 8);
    otp[38] = uint8_t(iso);
}

}  // namespace ap_tuning
