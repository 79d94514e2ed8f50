#include "sim/scene/flicker.h"

#include <cmath>

double sim_flicker_band_amplitude(uint32_t exposure_us, uint32_t mains_hz)
{
    if (exposure_us == 0 || mains_hz == 0)
        return 1.0;
    // The integral of cos(w t) over [s, s + T] is (2 / w) sin(w T / 2)
    // cos(w (s + T / 2)): at its largest over s, relative to T,
    // |sin(w T / 2)| / (w T / 2).
    const double half_wt = M_PI * 2.0 * mains_hz * (exposure_us * 1e-6);
    return std::fabs(std::sin(half_wt)) / half_wt;
}
