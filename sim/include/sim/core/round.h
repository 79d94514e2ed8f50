// Rounding for models' hot paths.
#pragma once
#include <cmath>

// std::lround (halves away from zero), without the library call for values
// that fit a 32-bit long: there the difference from the truncated value is
// exact, so the result is the library's. Anything else goes to the library.
inline long sim_lround(double x)
{
    if (!(x > -2147483648.0 && x < 2147483647.0))
        return std::lround(x);
    long t = long(x);
    const double frac = x - double(t);
    if (frac >= 0.5)
        t++;
    else if (frac <= -0.5)
        t--;
    return t;
}
