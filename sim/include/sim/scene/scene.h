// The synthetic scene in front of the cameras: what the statistics models
// derive their numbers from.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct sim_scene_shake {
    int16_t dx, dy;   // image motion of one frame, in DIS delta units
};

// A face the face-detection engine finds (fields in its result layout).
struct sim_scene_face {
    uint16_t x;        // 10 bits
    uint16_t y;        // 9 bits
    uint16_t size;     // 9 bits
    uint8_t score;     // 4 bits
    uint8_t pose;      // 3 bits
    uint16_t angle;    // 9 bits
};

struct sim_scene {
    double luminance = 200.0;        // mean raw level at 10 ms and 1x gain
    double colour_temp_k = 5000.0;   // colour temperature of the light
    uint32_t subject_distance_mm = 1000;
    // Detail of the subject (0: a flat wall, 1: well textured) and an optional
    // second subject behind it (distance 0: none), for two focus peaks.
    double contrast = 1.0;
    // Fineness of the subject's detail: the width of its focus peak against
    // the optics' own (1). Finer detail (print, a face's lashes) has more of
    // its contrast in high frequencies, which defocus takes first: a subject
    // of 0.2 loses most of its focus value 25 codes from focus.
    double detail_width = 1.0;
    uint32_t background_mm = 0;
    double background_contrast = 0.0;
    // The subject as the AF histogram window sees it: its brightness
    // relative to the background and the share of the window it covers at
    // 1 m (0: not told apart from the background). The share grows as 1/d^2
    // as the subject comes close, up to the whole window.
    double subject_reflectance = 1.0;
    double subject_share_at_1m = 0.0;
    std::vector<sim_scene_shake> shake;   // per frame, repeated; empty: still
    // The camera's flash LED: the raw level (at 10 ms and 1x gain) it adds on
    // the subject at 1 m, falling with the square of the subject distance
    // (0: off), and the colour of its light.
    double flash_level = 0.0;
    double flash_colour_temp_k = 5000.0;
    std::vector<sim_scene_face> faces;    // the engine reports at most 63
    // Colour shading of the light through the lens: the factors on a grey
    // surface's raw R/G and B/G at a position of the frame (x, y from 0 to 1,
    // left to right, top to bottom). Empty: none, and the statistics see the
    // light's balance everywhere, the lens-shading correction taken as exact;
    // set: the statistics see it multiplied by the lens-shading gains in force.
    std::function<void(double x, double y, double *rg, double *bg)> colour_shading;
};

constexpr uint32_t SIM_SCENE_REF_EXPOSURE_US = 10000u;

// The scene in force (reset by the board reset to the defaults above).
sim_scene &sim_scene_current();
void sim_scene_set(const sim_scene &s);
// Frame counter the shake script follows.
uint32_t sim_scene_frame();
void sim_scene_next_frame();
// The shake of the current frame (0, 0 when still).
sim_scene_shake sim_scene_current_shake();
// The 32-bin luma histogram of the AF histogram window: `pixels` pixels, the
// background at `level` (10-bit), the subject's share at level x reflectance
// (at most 1023); a pixel's bin is (4 x its level) >> shift, at most 31: the
// engine bins 12-bit values, and the shift 7 the AF code programs spreads the
// 32 bins over the whole range.
void sim_scene_luma_hist(double level, uint32_t shift, uint32_t pixels, uint32_t out[32]);
// Channel balance of the light (gains of R and B relative to G).
void sim_scene_rgb_ratio(double *r, double *b);
// The flash's level on the subject (10 ms, 1x gain): flash_level / d^2, d the
// subject distance in metres (at least 0.1 m).
double sim_scene_flash_on_subject();
// Channel balance of the light on the subject: the ambient light and the
// flash mixed by their share of the level.
void sim_scene_lit_rgb_ratio(double *r, double *b);
