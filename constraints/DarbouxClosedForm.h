#pragma once

#include "constraints/DarbouxConstraint.h"

// The bend-and-twist projection in closed form: the same moves as projectDarboux (to rounding) for
// well-shaped frames, several times faster. Each returns false and moves nothing where the closed
// form does not apply (an edge or a frame normal shorter than tolerance::degenerateLength,
// half-turned frames, a singular system); the caller then takes projectDarboux, which handles
// those cases.
bool projectDarbouxClosedForm(Vector3 points[DarbouxPointCount], const double w[DarbouxPointCount], const Vector3& rest,
                              BendTwistForm form);

// Two independent constraints (sharing no point) in the two lanes of one vector register, each lane
// doing exactly the scalar operations: the results of two projectDarbouxClosedForm calls, bit for
// bit. The points are gathered from positions and invMasses by slot (slots[i] in DarbouxPoint
// order for constraint i) and the moved ones written back. Returns false, moving nothing, unless
// the closed form applies to both.
bool projectDarbouxClosedFormPair(Vector3* positions, const double* invMasses, const int slots[2][DarbouxPointCount],
                                  const Vector3& rest, BendTwistForm form);

// W, C = W + rest and the Jacobian in closed form: evaluateDarboux's results to rounding. Returns
// false, filling nothing reliable, where the closed form does not apply (an edge or a frame normal
// shorter than tolerance::degenerateLength, or half-turned frames); evaluateDarboux handles those.
bool evaluateDarbouxClosedForm(const Vector3 points[DarbouxPointCount], const Vector3& rest, DarbouxEvaluation& out);

// Four joints at once, each lane doing exactly evaluateDarbouxClosedForm's operations: its results
// bit for bit. Joint i's points are gathered from positions by slot (slots[i] in DarbouxPoint
// order). Returns a mask with bit i set where the closed form applies to joint i; out[i] is filled
// only there.
int evaluateDarbouxClosedFormQuad(const Vector3* positions, const int slots[4][DarbouxPointCount], const Vector3& rest,
                                  DarbouxEvaluation out[4]);
