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
};

using ScalarConstraint2 = ConstraintEvaluation<2, 1>; // stretch: two points
using ScalarConstraint3 = ConstraintEvaluation<3, 1>; // bisector and ghost distance: edge and ghost
