#pragma once

#include "constraints/DarbouxConstraint.h"
#include "math/Matrix3.h"
#include "math/Vector3.h"
#include "rod/RodModel.h"

// The time step as first written, for tests and benchmarks to hold the production step to.
//
// The bend-and-twist projection composed step by step from computeMaterialFrame,
// computeMaterialFrameDerivative and Matrix3 products, one matrix for every product of the
// derivation. Slow and plain on purpose: it is what the production projection must agree with.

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

// RodModel::projectDarbouxConstraint(a) built from the two functions above: same messages, flags
// and counter.
void referenceProjectDarbouxConstraint(RodModel& m, int a);

// The iteration's stretch, bisector and ghost-distance projections as three whole sweeps, one
// kind after the other.
void literalEdgeSweeps(RodModel& m, bool forwards);

// RodModel::SimulationStep with the three sweeps above in place of the interleaved ones and the
// bend-and-twist projections one at a time.
void literalOrderSimulationStep(RodModel& m);

// The direct transcription: RodModel::SimulationStep with the three sweeps above and
// referenceProjectDarbouxConstraint in place of the production projection.
void referenceSimulationStep(RodModel& m);
