#pragma once

#include "constraints/DarbouxConstraint.h"

// W, its frames and gradients of five points, with the rest vector left out.
inline DarbouxEvaluation darbouxOf(const Vector3 p[DarbouxPointCount]) { return evaluateDarboux(p, Vector3()); }

// gradient[q]: the 3x3 block of point q, column k the gradient of Wk.
struct GradientBlocks {
    Matrix3 block[DarbouxPointCount];
    explicit GradientBlocks(const DarbouxEvaluation& e)
    {
        for (int q = 0; q < DarbouxPointCount; ++q) {
            block[q] = Matrix3(e.gradient[q][0], e.gradient[q][1], e.gradient[q][2]);
        }
    }
    const Matrix3& operator[](int q) const { return block[q]; }
};
