#pragma once

#include "math/Matrix3.h"
#include "math/Vector3.h"

// The five points of one bend-and-twist constraint at inner point a: the points a - 1, a, a + 1
// and the ghosts of edges a and a + 1, in this order.
enum DarbouxPoint { DarbouxP0, DarbouxP1, DarbouxP2, DarbouxGhostA, DarbouxGhostB, DarbouxPointCount };

struct RodModel;

// Projects the bend-and-twist constraints at inner points a and b, which share no point
// (|a - b| >= 3), with the results of projectDarbouxConstraint(a) and then (b), bit for bit.
void projectDarbouxConstraints(RodModel& model, int a, int b);

// One iteration's bend-and-twist projections in the visiting order, two at a time where two in a
// row share no point.
void projectBendTwistConstraints(RodModel& model);

// The Darboux vector W of the five points, from their material frames: a measure for tools and
// plots (the projection computes its own). W = 0 when the frames are half a turn apart.
Vector3 darbouxVector(const Vector3 points[DarbouxPointCount]);

// Whether the bend-and-twist system matrix k (with determinant det) is close enough to a multiple
// of the identity for its inverse to be applied to a point's combined gradient.
bool isNearlyIsotropic(const Matrix3& k, double det);
