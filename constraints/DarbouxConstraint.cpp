#include "constraints/DarbouxConstraint.h"

#include <cmath>

#include "constraints/MaterialFrame.h"
#include "constraints/PositionUpdate.h"
#include "math/Tolerances.h"

namespace {

// The two frames of the five points, X, f and W, into e. With frames a1 a2 a3 (edge a) and
// b1 b2 b3 (edge a + 1), X = 1 + sum_i ai . bi, f = 2 / X:
//   W1 = f (a2 . b3 - a3 . b2),  W2 = f (a3 . b1 - a1 . b3),  W3 = f (a1 . b2 - a2 . b1).
// No edge length enters W, so it measures rotation alone; W = 0 for equal frames.
void frameRotation(const Vector3 p[DarbouxPointCount], DarbouxEvaluation& e)
{
    e.frameA = materialFrame(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA]);
    e.frameB = materialFrame(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB]);
    const Vector3 a[3] = {e.frameA.column(0), e.frameA.column(1), e.frameA.column(2)};
    const Vector3 b[3] = {e.frameB.column(0), e.frameB.column(1), e.frameB.column(2)};
    e.x = 1.0 + dot(a[0], b[0]) + dot(a[1], b[1]) + dot(a[2], b[2]);
    e.halfTurned = std::fabs(e.x) < tolerance::halfTurnedFrames;
    e.f = e.halfTurned ? 0.0 : 2.0 / e.x;
    e.darboux = Vector3(e.f * (dot(a[1], b[2]) - dot(a[2], b[1])), e.f * (dot(a[2], b[0]) - dot(a[0], b[2])),
                        e.f * (dot(a[0], b[1]) - dot(a[1], b[0])));
}

} // namespace

DarbouxEvaluation evaluateDarboux(const Vector3 p[DarbouxPointCount], const Vector3& rest)
{
    DarbouxEvaluation e;
    frameRotation(p, e);
    const Vector3 a[3] = {e.frameA.column(0), e.frameA.column(1), e.frameA.column(2)};
    const Vector3 b[3] = {e.frameB.column(0), e.frameB.column(1), e.frameB.column(2)};
    e.value[0] = e.darboux.x + rest.x;
    e.value[1] = e.darboux.y + rest.y;
    e.value[2] = e.darboux.z + rest.z;

    // Gradients by point q, for (k, i, j) cycling over (1, 2, 3):
    //   dWk = f (d(ai . bj) - d(aj . bi)) - (f / 2) Wk dX,   dX = sum_m d(am . bm),
    // the last term being the derivative of f = 2 / X; and d(u . v) = Du^T v + Dv^T u.
    Matrix3 dA3[2], dA2[3], dA1[3], dB3[2], dB2[3], dB1[3];
    materialFrameDerivative(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA], e.frameA, dA3, dA2, dA1);
    materialFrameDerivative(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB], e.frameB, dB3, dB2, dB1);
    // da[q][i] = d(ai)/dq, db[q][i] = d(bi)/dq; a frame is constant in the points it does not use,
    // and d3 does not depend on its ghost.
    const Matrix3 zero(0.0);
    const Matrix3 da[DarbouxPointCount][3] = {{dA1[0], dA2[0], dA3[0]},
                                              {dA1[1], dA2[1], dA3[1]},
                                              {zero, zero, zero},
                                              {dA1[2], dA2[2], zero},
                                              {zero, zero, zero}};
    const Matrix3 db[DarbouxPointCount][3] = {{zero, zero, zero},
                                              {dB1[0], dB2[0], dB3[0]},
                                              {dB1[1], dB2[1], dB3[1]},
                                              {zero, zero, zero},
                                              {dB1[2], dB2[2], zero}};
    const double w[3] = {e.darboux.x, e.darboux.y, e.darboux.z};
    for (int q = 0; q < DarbouxPointCount; ++q) {
        Vector3 dots[3][3]; // dots[i][j] = d(ai . bj) / dq
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                dots[i][j] = transpose(da[q][i]) * b[j] + transpose(db[q][j]) * a[i];
            }
        }
        const Vector3 dX = dots[0][0] + dots[1][1] + dots[2][2];
        for (int k = 0; k < 3; ++k) {
            const int i = (k + 1) % 3;
            const int j = (k + 2) % 3;
            e.gradient[q][k] = e.f * (dots[i][j] - dots[j][i]) - (0.5 * e.f * w[k]) * dX;
        }
    }
    return e;
}

Vector3 darbouxVector(const Vector3 p[DarbouxPointCount])
{
    DarbouxEvaluation e;
    frameRotation(p, e);
    return e.darboux;
}

// r = -s C with s = bendTwistStepFraction, K = sum_q w_q J_q^T J_q, and then the form's moves.
DarbouxOutcome projectDarboux(Vector3 p[DarbouxPointCount], const double w[DarbouxPointCount], const Vector3& rest,
                              BendTwistForm form, bool stopOnDegenerate)
{
    DarbouxOutcome out;
    const DarbouxEvaluation c = evaluateDarboux(p, rest);
    out.x = c.x;
    out.halfTurned = c.halfTurned;
    if (out.halfTurned && stopOnDegenerate) {
        return out;
    }

    const Matrix3 k = effectiveInverseMass(c, w);
    out.determinant = determinant(k);
    out.singular = std::fabs(out.determinant) < tolerance::singularDeterminant;
    if (out.singular && stopOnDegenerate) {
        return out;
    }
    // A singular K falls back to the identity (inverse() gives it), in either form.
    const Matrix3 kInverse = inverse(k, out.determinant);
    const Vector3 r = -bendTwistStepFraction * Vector3(c.value[0], c.value[1], c.value[2]);

    Vector3* const x[DarbouxPointCount] = {&p[0], &p[1], &p[2], &p[3], &p[4]};
    if (form == BendTwistForm::Constraint) {
        const Vector3 lambda = kInverse * r;
        const double l[3] = {lambda.x, lambda.y, lambda.z};
        moveAlongGradients(x, w, c, l);
    } else {
        const double l[3] = {r.x, r.y, r.z};
        for (int q = 0; q < DarbouxPointCount; ++q) {
            if (w[q] > 0.0) {
                p[q] = p[q] + w[q] * (kInverse * alongGradients(c, q, l));
            }
        }
    }
    return out;
}
