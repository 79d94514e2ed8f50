// The models' rounding gives what the library's lround gives.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "sim/core/round.h"

TEST(SimRound, GivesTheLibrarysResultAtHalvesEdgesAndOutOfRange)
{
    const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                            1.4999999999999998, 1.0000000000000002, 4503599627370495.5, 123456.5, -123456.5,
                            2147483646.5, 2147483646.4999998, -2147483647.5, -2147483648.4, 2147483647.0,
                            2147483647.4, -2147483648.0, 1e-300, -1e-300, DBL_MIN, 1e12, -1e12, 1e300};
    for (double x : cases)
        EXPECT_EQ(std::lround(x), sim_lround(x)) << x;
    // A sweep through fractions around every half of a range of integers.
    for (int i = -300; i <= 300; i++)
        for (double d : {-1e-9, -1e-15, 0.0, 1e-15, 1e-9}) {
            const double x = i + 0.5 + d;
            EXPECT_EQ(std::lround(x), sim_lround(x)) << x;
        }
}
