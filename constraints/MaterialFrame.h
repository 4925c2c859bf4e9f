#pragma once

#include "math/Matrix3.h"
#include "math/Vector3.h"

// The material frame of the edge p0 -> p1 with ghost point pg: columns d1, d2, d3, with d3 along
// the edge, d2 normal to the plane of edge and ghost, d1 = d2 x d3 in that plane on the ghost's
// side. Exactly degenerate input gives zero columns rather than a failure.
Matrix3 materialFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg);

// Derivatives of the frame's columns, element (i, j) being d(component i) / d(coordinate j): d3 by
// p0 and p1 (it does not depend on pg); d2 and d1 by p0, p1 and pg. frame is materialFrame of the
// same points. Below tolerance::degenerateLength an edge or normal gives zero derivatives instead of
// unbounded ones.
void materialFrameDerivative(const Vector3& p0, const Vector3& p1, const Vector3& pg, const Matrix3& frame,
                             Matrix3 d3p[2], Matrix3 d2p[3], Matrix3 d1p[3]);
