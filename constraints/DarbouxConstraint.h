#pragma once

#include "math/Matrix3.h"
#include "math/Vector3.h"

// The five points of one bend-and-twist constraint at inner point a: the points a - 1, a, a + 1
// and the ghosts of edges a and a + 1, in this order.
enum DarbouxPoint { DarbouxP0, DarbouxP1, DarbouxP2, DarbouxGhostA, DarbouxGhostB, DarbouxPointCount };

struct DarbouxVector {
    Matrix3 frameA;  // edge a: p0 -> p1 with ghost A
    Matrix3 frameB;  // edge a + 1: p1 -> p2 with ghost B
    double x = 0.0;  // 1 + sum of dot(ai, bi); near 0 when the frames are half a turn apart
    double f = 0.0;  // 2 / x, or 0 when x is degenerate
    Vector3 darboux; // W
};

// The frames and W. A degenerate x (below 1e-9 in size) gives f = 0 and W = 0.
DarbouxVector computeDarbouxVector(const Vector3 points[DarbouxPointCount]);

// Column k of gradient[q] is the gradient of W's component k by point q.
void computeDarbouxGradients(const Vector3 points[DarbouxPointCount], const DarbouxVector& w,
                             Matrix3 gradient[DarbouxPointCount]);

// Whether the bend-and-twist system matrix k (with determinant det) is close enough to a multiple
// of the identity for its inverse to be applied to a point's combined gradient.
bool isNearlyIsotropic(const Matrix3& k, double det);
