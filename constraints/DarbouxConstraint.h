#pragma once

#include "constraints/ConstraintFunction.h"
#include "math/Matrix3.h"
#include "math/Vector3.h"

// The bend-and-twist constraint at an inner rod point: the Darboux vector W of the material frames
// of the two edges that meet there is driven to -R, R = (bend_u, bend_v, twist) the rest vector,
// so the constraint function is C = W + R (three rows: two bending components, one twist).
//
// This is the readable form, composed from the frames and their derivative matrices. The step
// runs the closed form of DarbouxClosedForm.h, which tests hold to this one.

// The five points of one constraint at inner point a: the points a - 1, a, a + 1 and the ghosts of
// edges a and a + 1, in this order.
enum DarbouxPoint { DarbouxP0, DarbouxP1, DarbouxP2, DarbouxGhostA, DarbouxGhostB, DarbouxPointCount };

// How a projection turns the 3x3 system K into moves of the points.
enum class BendTwistForm {
    // lambda = K^-1 r, then x_q += w_q J_q lambda: the Gauss-Newton step in the constraint's own
    // space, whose result does not depend on how the rod is turned in the world.
    Constraint,
    // x_q += w_q K^-1 (J_q r): K^-1, a matrix over the constraint's three components, applied to
    // a world-space vector. The original form, kept for comparison.
    World,
};

// Fraction of the full step that each projection takes, r = -bendTwistStepFraction C: half a step
// a visit keeps the nonlinear iteration stable.
constexpr double bendTwistStepFraction = 0.5;

struct DarbouxEvaluation : ConstraintEvaluation<DarbouxPointCount, 3> {
    Matrix3 frameA;  // edge a: p0 -> p1 with ghost A
    Matrix3 frameB;  // edge a + 1: p1 -> p2 with ghost B
    double x = 0.0;  // X = 1 + tr(FA^T FB), near 0 when the frames are half a turn apart
    double f = 0.0;  // 2 / X, or 0 when the frames are half a turn apart
    Vector3 darboux; // W
    bool halfTurned = false;
};

// W and, with gradients, its Jacobian (the 3 x 15 matrix as five 3 x 3 blocks), and C = W + rest.
// Half-turned frames give f = 0: W = 0 and zero gradients.
DarbouxEvaluation evaluateDarboux(const Vector3 points[DarbouxPointCount], const Vector3& rest);

// W alone: a measure for tools and plots.
Vector3 darbouxVector(const Vector3 points[DarbouxPointCount]);

// What one projection met. A degenerate case (half-turned frames, or a singular K) either stops
// the projection before it moves anything or falls back: f = 0, or the identity for K^-1.
struct DarbouxOutcome {
    bool halfTurned = false;
    double x = 0.0;
    bool singular = false;
    double determinant = 0.0;
    bool degenerate() const { return halfTurned || singular; }
};

// One projection of the constraint on the five points (read and written in place) with their
// inverse masses. stopOnDegenerate: a degenerate case moves nothing and ends the projection.
DarbouxOutcome projectDarboux(Vector3 points[DarbouxPointCount], const double w[DarbouxPointCount], const Vector3& rest,
                              BendTwistForm form, bool stopOnDegenerate);
