#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/Compare.h"

// Either argument NaN gives NaN, in either place: a running maximum or minimum that meets one keeps
// it, so that a blown-up value is never dropped as fmax and fmin drop it.
TEST(Compare, LargerAndSmallerKeepANaNFromEitherSide)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double a, b, larger, smaller;
    } cases[] = {
        {1.0, 2.0, 2.0, 1.0},   {2.0, 1.0, 2.0, 1.0},   {-3.0, -3.0, -3.0, -3.0},
        {-inf, 5.0, 5.0, -inf}, {inf, -inf, inf, -inf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(larger(c.a, c.b), c.larger) << c.a << " " << c.b;
        EXPECT_EQ(smaller(c.a, c.b), c.smaller) << c.a << " " << c.b;
    }
    for (const double other : {0.0, -1.0, inf}) {
        EXPECT_TRUE(std::isnan(larger(nan, other)));
        EXPECT_TRUE(std::isnan(larger(other, nan)));
        EXPECT_TRUE(std::isnan(smaller(nan, other)));
        EXPECT_TRUE(std::isnan(smaller(other, nan)));
    }
    double running = 0.0;
    for (const double v : {1.0, nan, 5.0}) {
        running = larger(running, v);
    }
    EXPECT_TRUE(std::isnan(running));
}
