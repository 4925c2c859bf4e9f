#pragma once

#include "math/Vector3.h"

// A constraint C(x_1, ..., x_Points) with Rows components, evaluated at one configuration: its
// value and the gradient of each component by each point it involves. This is all that either
// solver needs of a constraint: the position-based update below, or a system that a direct solver
// assembles row by row from the same numbers.
template <int Points, int Rows> struct ConstraintEvaluation {
    static constexpr int pointCount = Points;
    static constexpr int rowCount = Rows;
    // Left uninitialised: an evaluation fills every entry, and the projections are hot.
    double value[Rows];
    Vector3 gradient[Points][Rows]; // gradient[q][k] = dC_k / dx_q
    // For one row: |dC / dx_q|^2 of each point, which a function whose gradients have known
    // lengths (unit directions and their halves) states exactly instead of leaving the update to
    // sum them again.
    double gradientLengthSquared[Points];
};

// Fills gradientLengthSquared of a one-row evaluation from its gradients.
template <int Points> void measureGradientLengths(ConstraintEvaluation<Points, 1>& c)
{
    for (int q = 0; q < Points; ++q) {
        c.gradientLengthSquared[q] = dot(c.gradient[q][0], c.gradient[q][0]);
    }
}

using ScalarConstraint2 = ConstraintEvaluation<2, 1>; // stretch: two points
using ScalarConstraint3 = ConstraintEvaluation<3, 1>; // bisector and ghost distance: edge and ghost
