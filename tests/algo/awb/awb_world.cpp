/*
 * Supplies the AWB tests with a synthetic calibration, block statistics and a camera that runs the
 * core on them. Colour temperatures pass through a table of the locus and a linear sensor model to
 * become R/G and B/G ratios, and the calibration's lights, grey map and chromaticity polynomials
 * come from that same model, so they agree with scenes built from it. A Camera fills its inputs
 * and calibration on construction; init, prepare and then one frame call per scene drive the core.
 * The log helpers read the lines that core_fakes has recorded.
 */
#include "awb_world.h"

#include <cmath>
#include <cstring>

#include "algo/core/core_fakes.h"

namespace awb_world {
namespace {
// Each row holds u and v of the CIE 1960 diagram in 1/16384 and the temperature in kelvin. Rows
// must stay in ascending temperature for the search in planck_xy.
const int32_t kTab[][3] = {
    {4997, 5883, 2000}, {4600, 5832, 2345}, {4405, 5790, 2564}, {4245, 5745, 2777}, {4089, 5690, 3027},
    {3938, 5624, 3323}, {3793, 5545, 3680}, {3656, 5454, 4116}, {3528, 5351, 4660}, {3410, 5236, 5356},
    {3304, 5110, 6279}, {3211, 4976, 7572}, {3130, 4833, 9534}, {3052, 4652, 13925},
};
constexpr uint32_t kTabN = sizeof kTab / sizeof kTab[0];

// Sensor model: rg = A + B x, bg = G + E (y - x) (x, y the CIE chromaticity).
constexpr double kA = -0.5568, kB = 3.371, kG = 0.635, kE = 6.37;
}  // namespace

const double kLightCct[AWB_LIGHTS] = {7500, 6500, 5000, 5500, 2850, 2300, 4100, 4000, 2700,
                                      3500, 3200, 4500, 6000, 7000, 3000, 2500, 5800};

// Interpolates linearly between the two rows around the temperature. Below the first row or above
// the last, the end segment is extended rather than clamped.
void planck_xy(double kelvin, double *x, double *y)
{
    uint32_t i = 0;
    // Stopping at the last but one row keeps i + 1 inside the table. For 4000 K the search ends at
    // the 3680 K row, and t = (4000 - 3680) / (4116 - 3680) = 0.73.
    while (i + 2 < kTabN && kTab[i + 1][2] < kelvin)
        i++;
    const double t = (kelvin - kTab[i][2]) / (kTab[i + 1][2] - kTab[i][2]);
    const double u = (kTab[i][0] + t * (kTab[i + 1][0] - kTab[i][0])) / 16384.0;
    const double v = (kTab[i][1] + t * (kTab[i + 1][1] - kTab[i][1])) / 16384.0;
    // Common denominator of the standard conversion from CIE 1960 u, v to CIE 1931 x, y.
    const double d = 2 * u - 8 * v + 4;
    *x = 3 * u / d;
    *y = 2 * v / d;
}

// Ratios are scaled so that 1024 means 1.0. At 4000 K, x = 0.3807 and y = 0.3766 give rg 744 and
// bg 623.
void sensor_wp(double kelvin, uint16_t *rg, uint16_t *bg)
{
    double x, y;
    planck_xy(kelvin, &x, &y);
    *rg = static_cast<uint16_t>(std::lround((kA + kB * x) * 1024));
    *bg = static_cast<uint16_t>(std::lround((kG + kE * (y - x)) * 1024));
}

void fill_calib(awb_calib_t *c)
{
    // Fields not set below stay zero, so a new calibration field needs a line here only if zero
    // does not suit it.
    std::memset(c, 0, sizeof *c);
    for (uint32_t i = 0; i < AWB_LIGHTS; i++) {
        sensor_wp(kLightCct[i], &c->light[i][0], &c->light[i][1]);
        // Copied before light 6 is raised by 40 below, so the skin version of that light stays on
        // the locus.
        c->skin_light[i][0] = c->light[i][0];
        c->skin_light[i][1] = c->light[i][1];
        for (uint32_t k = 0; k < 5; k++)
            c->light_weight[i][k] = 256;
    }
    // Fluorescent sits a little above the locus.
    c->light[6][1] = static_cast<uint16_t>(c->light[6][1] + 40);
    // The same values as the OTP in the Camera constructor, so the simulated unit matches the
    // golden one.
    const uint16_t golden[4] = {512, 1024, 512, 1024};
    std::memcpy(c->golden_otp, golden, sizeof golden);
    c->ref_radius = 60;
    c->bv_offset = 0;
    c->bv_mid = 3000;
    c->bv_bright = 7000;
    c->bv_dark = 0;
    c->bv_max = 12000;
    const int32_t ctbv[4] = {10000, 6000, 3000, 0};
    std::memcpy(c->ct_limit_bv, ctbv, sizeof ctbv);
    // The same limits at each brightness step, so the temperature range does not change with Bv.
    for (uint32_t k = 0; k < 4; k++) {
        c->ct_limit[k][0] = 2000;
        c->ct_limit[k][1] = 9000;
    }
    c->green_bv_low = 5000;
    c->green_bv_high = 9000;
    c->green_ctrst_low = 100;
    c->green_ctrst_high = 1000;
    c->green_ratio_min = 30;
    c->green_ratio_full = 60;
    const uint32_t fcct[6] = {2500, 3500, 4500, 5500, 6500, 7500};
    std::memcpy(c->foliage_cct, fcct, sizeof fcct);
    c->sky_point[0] = static_cast<uint16_t>(c->light[0][0] - 40);
    c->sky_point[1] = static_cast<uint16_t>(c->light[0][1] + 60);
    c->sky_luma_min = 2000;
    c->sky_ctrst_max = 1000;
    c->sky_d_max = 4000;
    c->sky_area_full = 60;
    c->sky_area_min = 20;
    c->skin_dist = 40;
    c->skin_uni_cfg = 256;
    const int32_t gl[6] = {-1024, 1500, 1024, 0, 1024, 0};
    std::memcpy(c->green_line, gl, sizeof gl);
    // The sensor model inverted: x = (rg - A) / B, y = x + (bg - G) / E.
    const float xp[6] = {static_cast<float>(-kA / kB), static_cast<float>(1 / kB), 0, 0, 0, 0};
    // Coefficients are the constant, rg and bg terms, for ratios in units of 1.0 rather than 1024.
    // An rg of 0.7266 gives x = 0.1652 + 0.2156 = 0.3807, the 4000 K value again.
    const float yp[6] = {static_cast<float>(-kA / kB - kG / kE), static_cast<float>(1 / kB),
                         static_cast<float>(1 / kE), 0, 0, 0};
    std::memcpy(c->x_poly, xp, sizeof xp);
    std::memcpy(c->y_poly, yp, sizeof yp);
    for (uint16_t k = 0; k < 10; k++) {
        // The two tables share no value (100 to 109 against 200 to 209), so a mix-up shows in a
        // comparison.
        c->reg_config1[k] = static_cast<uint16_t>(100 + k);
        c->reg_config0[k] = static_cast<uint16_t>(200 + k);
    }
    c->hist_luma_range = 20;
    c->hist_luma_delta = 10;
    c->hist_wp_delta = 20;
    c->ae_steady_dbv = 50;
    c->hist_exp_range = 10;
    c->luma_cap = 1000;
    c->luma_curve = 7;
    c->line_base = 256;
    c->cc_pull = 0;
    c->frame_weight = 0;
    const uint16_t ccct[6] = {2000, 3000, 4000, 5000, 6000, 7000};
    std::memcpy(c->cast_cct, ccct, sizeof ccct);
    std::memcpy(c->offlocus_cct0, ccct, sizeof ccct);
    std::memcpy(c->offlocus_cct1, ccct, sizeof ccct);
    for (uint32_t r = 0; r < 6; r++)
        for (uint32_t k = 0; k < 4; k++) {
            const awb_cast_pt_t pt{10.0 - 5.0 * k, 1.0, 1.0};
            c->cast[r][k] = pt;
            c->offlocus0[r][k] = pt;
            c->offlocus1[r][k] = pt;
        }
    c->sc_step = 16;
    c->prob_map_rg_origin = 200;
    c->prob_map_bg_origin = 200;
    c->prob_map_step = 16;
    c->line_pull = -1;
    c->min_ei_radius = 0;
    c->luma_curve_dark = 7;
    // Special colours that change nothing.
    for (uint32_t k = 0; k < 2; k++) {
        const uint16_t g = 1024;
        std::memcpy(&c->sc_rec[k][6], &g, 2);
        std::memcpy(&c->sc_rec[k][14], &g, 2);
    }
    // Grey map: a band round the lights' locus, allowed, probability 100.
    // The locus in the sensor's ratios, every 25 K from 2000 K to 9000 K.
    uint16_t locus[281][2];
    // From 2000 to 9000 in steps of 25 makes 281 points, exactly the size of locus; a change of
    // range or step must resize the array.
    uint32_t n = 0;
    for (double t = 2000; t <= 9000; t += 25, n++)
        sensor_wp(t, &locus[n][0], &locus[n][1]);
    for (uint32_t row = 0; row < AWB_MAP_ROWS; row++)
        for (uint32_t col = 0; col < AWB_MAP_COLS; col++) {
            // Centre of the cell. The 200 and 16 must match the map origins and step set above, or
            // the band would shift against the bins.
            const double rg = 200 + 16 * col + 8, bg = 200 + 16 * row + 8;
            double best = 1e18;
            for (uint32_t k = 0; k < n; k++) {
                const double d = (rg - locus[k][0]) * (rg - locus[k][0]) + (bg - locus[k][1]) * (bg - locus[k][1]);
                if (d < best)
                    best = d;
            }
            // Compares squared distances, so the band reaches 60 units from the nearest locus
            // point. Bit 7 marks the cell as allowed and the low seven bits hold the probability.
            const uint8_t v = best < 60.0 * 60.0 ? static_cast<uint8_t>(0x80 | 100) : 0;
            for (uint32_t m = 0; m < 3; m++)
                c->prob_map[m][row * AWB_MAP_COLS + col] = v;
        }
}

Scene::Scene()
{
    for (auto &pl : plane)
        pl.assign(AWB_BLOCKS, 0);
}

// The view borrows the planes' storage, so the scene must outlive it and its planes must not be
// resized meanwhile.
awb_stats_in_t Scene::view()
{
    awb_stats_in_t v{};
    for (uint32_t k = 0; k < 5; k++)
        v.plane[k] = plane[k].data();
    v.sum_rg_g = sum_rg_g;
    v.sum_bg_g = sum_bg_g;
    v.count_g = count_g;
    return v;
}

// Planes hold sums over a block's pixels, so each mean is multiplied by the count. The products
// are 32 bits wide and wrap if mean times count exceeds that.
Scene grey_scene(uint16_t rg, uint16_t bg, uint32_t luma, uint32_t count)
{
    Scene s;
    for (uint32_t i = 0; i < AWB_BLOCKS; i++) {
        s.plane[0][i] = luma * count;
        s.plane[1][i] = static_cast<uint32_t>(rg) * count;
        s.plane[2][i] = static_cast<uint32_t>(bg) * count;
        s.plane[3][i] = luma * count / 10;
        s.plane[4][i] = count;
    }
    return s;
}

Camera::Camera() : ctx(std::make_unique<awb_core_context_t>()), calib(std::make_unique<awb_calib_t>())
{
    // Must come before the inputs are written, as it clears the whole context.
    std::memset(ctx.get(), 0, sizeof *ctx);
    fill_calib(calib.get());
    awb_input_t &i = in();
    i.ae_luma = 120;
    i.ae_shutter_us = 33333.0f;
    i.ae_iso_base = 256;
    i.ae_gain = 256;
    i.frame_width = 4096;
    i.frame_height = 3072;
    i.blk_rows = 32;
    i.blk_cols = 32;
    // 32 rows of 96 and 32 columns of 128 cover the 3072 by 4096 frame exactly; change the sizes
    // together.
    for (uint32_t k = 0; k < 32; k++) {
        i.blk_height[k] = 96;
        i.blk_width[k] = 128;
    }
    const uint16_t otp[4] = {512, 1024, 512, 1024};
    std::memcpy(i.otp, otp, sizeof otp);
    i.manual_light = AWB_MANUAL_AUTO;
    i.min_fps = 15;
}

// Some calibration values, such as the green ratio thresholds, are taken over here, so a test that
// edits them must call this again. Others are read later through the pointer, so calib must stay
// alive.
void Camera::init() { awb_core_init(&in(), &p(), calib.get()); }

void Camera::prepare() { awb_core_prepare(&p(), &in()); }

void Camera::frame(Scene &s)
{
    const awb_stats_in_t v = s.view();
    awb_core_set_stats_info(&p(), &in(), &v, 0, face);
    awb_core_exec(&in(), &p());
    // Advanced after the run, so the first frame is processed with a count of 0.
    in().frame_count++;
}

std::string joined_lines()
{
    std::string all;
    for (const auto &l : core_fakes::lines())
        all += l;
    return all;
}

// Counts log entries, not occurrences: an entry that contains the text twice adds one.
int count_lines(const std::string &needle)
{
    int n = 0;
    for (const auto &l : core_fakes::lines())
        if (l.find(needle) != std::string::npos)
            n++;
    return n;
}
}  // namespace awb_world
