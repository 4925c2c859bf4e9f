// The overlay's beam theory against what a beam must do: the elastica tends to the small-deflection
// curve for small loads, keeps its length (it bends, it does not stretch), and meets its boundary
// conditions.
#include "TestSupport.h"

#include <cmath>

#include "rod/BeamTheory.h"

TEST(BeamTheory, SmallDeflectionCurve)
{
    // w(L) = q L^4 / (8 EI); w(0) = w'(0) = 0.
    EXPECT_NEAR(smallDeflection(2.0, 2.0, 3.0, 5.0).drop, 3.0 * 16.0 / 40.0, 1e-12);
    EXPECT_EQ(smallDeflection(0.0, 2.0, 3.0, 5.0).drop, 0.0);
    EXPECT_NEAR(smallDeflection(1e-4, 2.0, 3.0, 5.0).drop / 1e-4, 0.0, 1e-3);
}

TEST(BeamTheory, HeavyElasticaTendsToBeamTheoryAndKeepsItsLength)
{
    for (double ratio : {0.01, 1.0, 10.0, 100.0}) { // q L^3 / EI
        SCOPED_TRACE(ratio);
        const double length = 3.0, stiffness = 2.0;
        const double load = ratio * stiffness / (length * length * length);
        const std::vector<BeamPoint> curve = heavyElastica(length, load, stiffness, 400);
        double arc = 0.0;
        for (std::size_t i = 1; i < curve.size(); ++i) {
            arc += std::hypot(curve[i].along - curve[i - 1].along, curve[i].drop - curve[i - 1].drop);
        }
        EXPECT_NEAR(arc, length, 1e-5 * length);
        EXPECT_LT(curve.back().drop, length); // it hangs, at most straight down
        const double linear = load * std::pow(length, 4) / (8.0 * stiffness);
        if (ratio <= 0.01) {
            EXPECT_NEAR(curve.back().drop, linear, 1e-3 * linear);
        } else {
            EXPECT_LT(curve.back().drop, linear); // stiffer than linear theory: the load's arm shortens
        }
    }
}
