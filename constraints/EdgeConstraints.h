#pragma once

#include <cmath>

#include "constraints/ConstraintFunction.h"
#include "math/Tolerances.h"
#include "math/Vector3.h"

// The three constraints that each involve one edge's two points a, b and, for the last two, its
// ghost point g. Each evaluation fills the value and the gradients, and returns false when the
// constraint is already met, so that a projection has nothing to do. They are inline so that a
// sweep over the edges compiles into one loop.

// Stretch: C = |a - b| - restLength.
//   dC/da = u, dC/db = -u, u = (a - b) / |a - b|.
// Coincident points have no direction: u = (1, 0, 0) pushes them apart along x.
inline bool evaluateStretch(const Vector3& a, const Vector3& b, double restLength, ScalarConstraint2& c)
{
    const Vector3 d = a - b;
    const double l = length(d);
    c.value[0] = l - restLength;
    const Vector3 u = l > tolerance::degenerateLength ? d * (1.0 / l) : Vector3(1.0, 0.0, 0.0);
    c.gradient[0][0] = u;
    c.gradient[1][0] = -u;
    c.gradientLengthSquared[0] = 1.0;
    c.gradientLengthSquared[1] = 1.0;
    return std::fabs(c.value[0]) >= tolerance::metConstraint;
}

// Perpendicular bisector: C = (g - m) . (b - a), m = (a + b) / 2. C = 0 puts the ghost on the
// plane through the edge's midpoint at right angles to the edge.
//   dC/da = -(b - a) / 2 - (g - m) = a - g,  dC/db = (b - a) / 2 + (g - m) = g - b,  dC/dg = b - a.
// Always projected: C = 0 gives a zero step.
inline bool evaluateBisector(const Vector3& a, const Vector3& b, const Vector3& g, ScalarConstraint3& c)
{
    c.value[0] = dot(g - 0.5 * (a + b), b - a);
    c.gradient[0][0] = a - g;
    c.gradient[1][0] = g - b;
    c.gradient[2][0] = b - a;
    measureGradientLengths(c);
    return true;
}

// Ghost distance: C = |g - m| - restLength, m = (a + b) / 2.
//   dC/dg = n, dC/da = dC/db = -n / 2, n = (g - m) / |g - m|.
// A ghost on the midpoint has no direction of its own: n = (0, 1, 0) pushes it up.
inline bool evaluateGhostDistance(const Vector3& a, const Vector3& b, const Vector3& g, double restLength,
                                  ScalarConstraint3& c)
{
    const Vector3 offset = g - 0.5 * (a + b);
    const double d = length(offset);
    c.value[0] = d - restLength;
    const Vector3 n = d < tolerance::degenerateLength ? Vector3(0.0, 1.0, 0.0) : offset / d;
    c.gradient[0][0] = -0.5 * n;
    c.gradient[1][0] = -0.5 * n;
    c.gradient[2][0] = n;
    c.gradientLengthSquared[0] = 0.25;
    c.gradientLengthSquared[1] = 0.25;
    c.gradientLengthSquared[2] = 1.0;
    return std::fabs(c.value[0]) >= tolerance::metConstraint;
}
