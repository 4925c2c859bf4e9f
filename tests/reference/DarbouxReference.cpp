#include "DarbouxReference.h"

#include <cmath>
#include <cstdio>

#include "rod/SimulationStepLoop.h"

namespace {

// Gradient of dot(u, v) with respect to one point, given u, v and their derivatives by that point.
Vector3 dotGradient(const Vector3& u, const Matrix3& du, const Vector3& v, const Matrix3& dv)
{
    return transpose(du) * v + transpose(dv) * u;
}

} // namespace

// With frames a1 a2 a3 (edge a) and b1 b2 b3 (edge a + 1), X = 1 + sum_i dot(ai, bi), f = 2 / X:
//   W1 = f (a2.b3 - a3.b2),  W2 = f (a3.b1 - a1.b3),  W3 = f (a1.b2 - a2.b1).
// No edge length enters W, so it measures rotation alone.
DarbouxVector computeDarbouxVector(const Vector3 p[DarbouxPointCount])
{
    DarbouxVector w;
    w.frameA = RodModel::computeMaterialFrame(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA]);
    w.frameB = RodModel::computeMaterialFrame(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB]);
    const Vector3 a1 = w.frameA.column(0), a2 = w.frameA.column(1), a3 = w.frameA.column(2);
    const Vector3 b1 = w.frameB.column(0), b2 = w.frameB.column(1), b3 = w.frameB.column(2);
    w.x = 1.0 + dot(a1, b1) + dot(a2, b2) + dot(a3, b3);
    w.f = std::fabs(w.x) < 1e-9 ? 0.0 : 2.0 / w.x;
    w.darboux = Vector3(w.f * (dot(a2, b3) - dot(a3, b2)), w.f * (dot(a3, b1) - dot(a1, b3)),
                        w.f * (dot(a1, b2) - dot(a2, b1)));
    return w;
}

// dWk/dq = f (grad(ai.bj) - grad(aj.bi)) - (f / 2) Wk grad(X), (k, i, j) cycling over (1, 2, 3);
// the last term is the derivative of f = 2 / X.
void computeDarbouxGradients(const Vector3 p[DarbouxPointCount], const DarbouxVector& w,
                             Matrix3 gradient[DarbouxPointCount])
{
    Matrix3 dA3[2], dA2[3], dA1[3], dB3[2], dB2[3], dB1[3];
    RodModel::computeMaterialFrameDerivative(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA], w.frameA, dA3, dA2, dA1);
    RodModel::computeMaterialFrameDerivative(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB], w.frameB, dB3, dB2, dB1);

    // da[q][i] is d(ai)/dq and db[q][i] is d(bi)/dq; a frame is constant in the points it does not use.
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
    const Vector3 fa[3] = {w.frameA.column(0), w.frameA.column(1), w.frameA.column(2)};
    const Vector3 fb[3] = {w.frameB.column(0), w.frameB.column(1), w.frameB.column(2)};
    const double wk[3] = {w.darboux.x, w.darboux.y, w.darboux.z};

    for (int q = 0; q < DarbouxPointCount; ++q) {
        Vector3 dots[3][3]; // dots[i][j]: gradient of dot(ai, bj) by q
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                dots[i][j] = dotGradient(fa[i], da[q][i], fb[j], db[q][j]);
            }
        }
        const Vector3 gradX = dots[0][0] + dots[1][1] + dots[2][2];
        Vector3 g[3];
        for (int k = 0; k < 3; ++k) {
            const int i = (k + 1) % 3;
            const int j = (k + 2) % 3;
            g[k] = w.f * (dots[i][j] - dots[j][i]) - (w.f / 2.0) * wk[k] * gradX;
        }
        gradient[q] = Matrix3(g[0], g[1], g[2]);
    }
}

// K = sum_q wq Gq^T Gq,  q += wq K^-1 (Gq r),  r = -0.5 (W + R), R = (bend_u, bend_v, twist).
void referenceProjectDarbouxConstraint(RodModel& m, int a)
{
    const int n = m.pointCount;
    const int slot[DarbouxPointCount] = {a - 1, a, a + 1, n + a, n + a + 1};
    double w[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        w[q] = m.invMasses[slot[q]];
        p[q] = m.predictedPositions[slot[q]];
    }

    const bool report = !m.degenerateReported;
    const DarbouxVector dv = computeDarbouxVector(p);
    bool degenerate = false;
    if (std::fabs(dv.x) < 1e-9) {
        degenerate = true;
        ++m.degenerateFramesMet;
        m.degenerateReported = true;
        if (report) {
            std::printf(" Omega Error: %f \n", dv.x);
        }
        if (m.jitterOnDegenerate) {
            m.degenerateFrame = true;
            return;
        }
    }

    Matrix3 gradient[DarbouxPointCount];
    computeDarbouxGradients(p, dv, gradient);
    Matrix3 k(0.0);
    for (int q = 0; q < DarbouxPointCount; ++q) {
        k = k + w[q] * (transpose(gradient[q]) * gradient[q]);
    }

    const double det = determinant(k);
    if (std::fabs(det) < 1e-9) {
        if (!degenerate) {
            ++m.degenerateFramesMet;
        }
        m.degenerateReported = true;
        if (report) {
            std::printf(" Determinant Error: %f \n", det);
        }
        if (m.jitterOnDegenerate) {
            m.degenerateFrame = true;
            return;
        }
    }
    const Matrix3 kInverse = inverse(k, det);

    const Vector3 rest(m.bend_u, m.bend_v, m.twist);
    const Vector3 r = -0.5 * (dv.darboux + rest);
    // Far from isotropic, the step is taken in constraint space: Gq (K^-1 r).
    const bool isotropic = isNearlyIsotropic(k, det);
    const Vector3 lambda = kInverse * r;
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] != 0.0) {
            m.predictedPositions[slot[q]] =
                p[q] + w[q] * (isotropic ? kInverse * (gradient[q] * r) : gradient[q] * lambda);
        }
    }
}

void literalEdgeSweeps(RodModel& m, bool forwards)
{
    const int edges = m.edgeCount;
    for (int c = 0; c < edges; ++c) {
        m.projectStretchConstraint(forwards ? c : edges - 1 - c);
    }
    for (int c = 0; c < edges; ++c) {
        m.projectBisectorConstraint(forwards ? c : edges - 1 - c);
    }
    for (int c = 0; c < edges; ++c) {
        m.projectGhostDistanceConstraint(forwards ? c : edges - 1 - c);
    }
}

void literalOrderSimulationStep(RodModel& m)
{
    auto oneByOne = [](RodModel& model) {
        visitBendTwistEdges(model.edgeCount, [&model](int a) { model.projectDarbouxConstraint(a); });
    };
    runSimulationStep(m, oneByOne, literalEdgeSweeps);
}

void referenceSimulationStep(RodModel& m)
{
    auto composed = [](RodModel& model) {
        visitBendTwistEdges(model.edgeCount, [&model](int a) { referenceProjectDarbouxConstraint(model, a); });
    };
    runSimulationStep(m, composed, literalEdgeSweeps);
}
