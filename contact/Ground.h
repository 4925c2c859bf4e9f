#pragma once

#include "math/Vector3.h"
#include "world/RodSlots.h"

// The ground, a plane y = height under the rod, as both solvers meet it: the position-based step
// projects its predictions onto it each pass, and every step starts by lifting the rod onto a
// ground raised since the last. The direct solver holds its points on it within its Newton
// iterations, with the same friction coefficient (its active set, solvers/DirectSolver.cpp).

// The ground's friction coefficient, no unit, in both solvers: a point on the ground stays put
// while the force along the ground is within this times the force into it (in the position-based
// step: while its slide is within this times its depth), and slides otherwise.
constexpr double groundFriction = 0.05;

// Ground contact with friction on the rod points 0 .. pointCount - 1: a point predicted below the
// ground is lifted onto it and keeps its step-start horizontal position when it moved less than
// friction times its depth (static friction); otherwise it gives back friction times its
// horizontal displacement (sliding friction).
void projectOntoGround(Vector3* predicted, const Vector3* positions, int pointCount, double height, double friction);

// A ground raised since the last step (by the keys, the panel or the soak) lifts the movable points
// it has passed onto it, as a move of the ground. Left to the passes' ground projection, the lift
// would become the points' speed: a ground raised under a rod would throw it up at the ground's
// rise per step, and without gravity and damping the rod would fly on for ever. Each ghost point
// rises by the mean of its edge's points' lifts, so that the frames stay as they were. A slot with
// inverse mass 0 is not lifted.
void liftOntoRaisedGround(Vector3* positions, const double* inverseMasses, RodSlots slots, double height);
