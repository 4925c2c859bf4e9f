#pragma once

#include <cmath>

#include "constraints/ConstraintFunction.h"
#include "math/Matrix3.h"
#include "math/Tolerances.h"

// The update is small and runs for every constraint of every pass: always inlined, so that each
// constraint's loops over its points unroll into straight code.
#if defined(__GNUC__)
#define STRANDORA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define STRANDORA_ALWAYS_INLINE inline
#endif

// The position-based update of one constraint, written once for every constraint function.
//
// Linearising C at the current positions, C(x + dx) ~ C + sum_q J_q^T dx_q with J_q the Points x
// Rows block of gradients of point q. Moving each point along its own gradients, weighted by its
// inverse mass, dx_q = w_q J_q lambda, turns the linearised C = r into
//   K lambda = r,   K = sum_q w_q J_q^T J_q   (Rows x Rows, symmetric),
// the Gauss-Newton step of the constraint. r = -s C takes a fraction s of the step. Every piece is
// a function of its own so that the bend-and-twist projection can handle a singular K its own way.

// K = sum_q w_q J_q^T J_q. For one row it is the weighted sum of the squared gradient lengths the
// constraint function gives.
template <int Points>
STRANDORA_ALWAYS_INLINE double effectiveInverseMass(const ConstraintEvaluation<Points, 1>& c, const double w[Points])
{
    double k = 0.0;
    for (int q = 0; q < Points; ++q) {
        k += w[q] * c.gradientLengthSquared[q];
    }
    return k;
}

template <int Points>
STRANDORA_ALWAYS_INLINE Matrix3 effectiveInverseMass(const ConstraintEvaluation<Points, 3>& c, const double w[Points])
{
    Matrix3 k(0.0);
    for (int q = 0; q < Points; ++q) {
        const Matrix3 jq(c.gradient[q][0], c.gradient[q][1], c.gradient[q][2]);
        k = k + w[q] * (transpose(jq) * jq);
    }
    return k;
}

// J_q lambda: point q's move per unit of inverse mass for multipliers lambda.
template <int Points, int Rows>
STRANDORA_ALWAYS_INLINE Vector3 alongGradients(const ConstraintEvaluation<Points, Rows>& c, int q,
                                               const double lambda[Rows])
{
    Vector3 v = lambda[0] * c.gradient[q][0];
    for (int k = 1; k < Rows; ++k) {
        v = v + lambda[k] * c.gradient[q][k];
    }
    return v;
}

// x_q += w_q J_q lambda for every point that can move; a point of inverse mass 0 keeps its position.
template <int Points, int Rows>
STRANDORA_ALWAYS_INLINE void moveAlongGradients(Vector3* const x[Points], const double w[Points],
                                                const ConstraintEvaluation<Points, Rows>& c, const double lambda[Rows])
{
    for (int q = 0; q < Points; ++q) {
        if (w[q] > 0.0) {
            if constexpr (Rows == 1) {
                *x[q] = *x[q] + (w[q] * lambda[0]) * c.gradient[q][0];
            } else {
                *x[q] = *x[q] + w[q] * alongGradients(c, q, lambda);
            }
        }
    }
}

// The whole update of a one-row constraint with stiffness s in [0, 1]: lambda = -s C / K. Nothing
// moves when no point can (K below tolerance::immovable).
template <int Points>
STRANDORA_ALWAYS_INLINE void projectScalarConstraint(Vector3* const x[Points], const double w[Points],
                                                     const ConstraintEvaluation<Points, 1>& c, double stiffness)
{
    const double k = effectiveInverseMass(c, w);
    if (k < tolerance::immovable) {
        return;
    }
    const double lambda[1] = {-stiffness * c.value[0] / k};
    moveAlongGradients(x, w, c, lambda);
}
