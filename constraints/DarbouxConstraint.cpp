#include "constraints/DarbouxConstraint.h"

#include <cmath>
#include <cstdio>

#include "constraints/MaterialFrame.h"
#include "rod/RodModel.h"

// With frames a1 a2 a3 (edge a) and b1 b2 b3 (edge a + 1), M(l, j) = dot(al, bj), X = 1 + tr(M),
// f = 2 / X and
//   W1 = f (M23 - M32),  W2 = f (M31 - M13),  W3 = f (M12 - M21).
// The projection needs the gradients of W by the five points. Forming the frames' derivative
// matrices and multiplying them out costs about thirty 3x3 products per projection; the forms
// below apply the same derivatives to vectors, or, where they are rotations, to frame coordinates.

namespace {

// One edge's frame with what its derivatives need: 1 / |e| and 1 / |e x (pg - p0)|, taken as 0
// below 1e-9, where the derivatives are zero rather than unbounded.
struct RatedFrame {
    EdgeFrame frame;
    Vector3 p0, p1, pg;
    double inverseEdge;
    double inverseNormal;
};

RatedFrame ratedFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg)
{
    RatedFrame r{edgeFrame(p0, p1, pg), p0, p1, pg, 0.0, 0.0};
    const double el = r.frame.edgeLength;
    r.inverseEdge = el < 1e-9 ? 0.0 : 1.0 / el;
    const double ql = length(cross(p1 - p0, pg - p0));
    r.inverseNormal = ql < 1e-9 ? 0.0 : 1.0 / ql;
    return r;
}

// Both rates nonzero: the frame's derivatives are an infinitesimal rotation, so moving the points
// turns every column by the same omega. The gradient of omega . c by the edge's points, for c
// given by its frame coordinates (c1, c2, c3), is then
//   by e = p1 - p0:  ie (c2 d1 - c1 d2) - iq (r . d3) c3 d2,    by r = pg - p0:  iq |e| c3 d2
// (using r . d2 = 0 and r x d1 = (r . d3) d2). Returns the coefficients of that gradient:
// x d1 + y d2 by e, z d2 by r.
struct RotationGradient {
    double x, y, z;
};

RotationGradient rotationGradient(const RatedFrame& r, const double c[3])
{
    const double along = r.inverseNormal * dot(r.pg - r.p0, r.frame.d3);
    return {r.inverseEdge * c[1], -(r.inverseEdge * c[0] + along * c[2]), r.inverseNormal * r.frame.edgeLength * c[2]};
}

// The rotation form of the gradients. With omegaA, omegaB the turns of the two frames,
// d(al . bj) = (omegaA - omegaB) . (al x bj), so dWk = (omegaA - omegaB) . ck with
//   ck = f (ai x bj - aj x bi) - (f / 2) Wk sum_m (am x bm),  (k, i, j) cycling over (1, 2, 3).
// In frame A's coordinates ck is row k of f (tr(M) I - M) - (f / 2) W s^T, in frame B's of
// f (tr(M) I - M^T) - (f / 2) W s^T, with s = (M32 - M23, M13 - M31, M21 - M12) in either frame.
void rotationGradients(const RatedFrame& fa, const RatedFrame& fb, const double m[3][3], double f, const Vector3& w,
                       Vector3 g[DarbouxPointCount][3])
{
    const Vector3 &a1 = fa.frame.d1, &a2 = fa.frame.d2;
    const Vector3 &b1 = fb.frame.d1, &b2 = fb.frame.d2;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    const double s[3] = {m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]};
    const double wk[3] = {w.x, w.y, w.z};
    for (int k = 0; k < 3; ++k) {
        double inA[3], inB[3];
        for (int l = 0; l < 3; ++l) {
            const double diagonal = k == l ? trace : 0.0;
            const double fromX = 0.5 * f * wk[k] * s[l];
            inA[l] = f * (diagonal - m[k][l]) - fromX;
            inB[l] = f * (diagonal - m[l][k]) - fromX;
        }
        const RotationGradient ga = rotationGradient(fa, inA);
        const RotationGradient gb = rotationGradient(fb, inB);
        // Edge A runs p0 -> p1 with ghost A, edge B p1 -> p2 with ghost B; frame B's turn counts
        // negatively.
        g[DarbouxP0][k] = -ga.x * a1 - (ga.y + ga.z) * a2;
        g[DarbouxP1][k] = ga.x * a1 + ga.y * a2 + gb.x * b1 + (gb.y + gb.z) * b2;
        g[DarbouxP2][k] = -gb.x * b1 - gb.y * b2;
        g[DarbouxGhostA][k] = ga.z * a2;
        g[DarbouxGhostB][k] = -gb.z * b2;
    }
}

// Adds the gradient of sum_m dot(v[m], dm) by the edge's three points, with the derivatives
//   dd3 = +-ie P(d3),  dd2 = iq P(d2) [c],  dd1 = -[d3] dd2 + [d2] dd3
// applied transposed to vectors: [c]^T u = u x c, so no matrix is formed. Exact also where a rate
// is zero and the derivatives are no rotation.
void addFrameGradient(const RatedFrame& r, const Vector3 v[3], Vector3& g0, Vector3& g1, Vector3& gg)
{
    const Vector3 &d2 = r.frame.d2, &d3 = r.frame.d3;
    const Vector3 s = v[1] + cross(d3, v[0]);
    const Vector3 t = v[2] - cross(d2, v[0]);
    const Vector3 sigma = r.inverseNormal * (s - dot(d2, s) * d2);
    const Vector3 tau = r.inverseEdge * (t - dot(d3, t) * d3);
    g0 = g0 + cross(sigma, r.pg - r.p1) - tau;
    g1 = g1 + cross(sigma, r.p0 - r.pg) + tau;
    gg = gg + cross(sigma, r.p1 - r.p0);
}

// The general form: dWk = sum over l, j of coef(l, j) d(al . bj), with coef = f (+1 at (i, j), -1
// at (j, i)) - (f / 2) Wk I for (k, i, j) cycling over (1, 2, 3).
void frameGradients(const RatedFrame& fa, const RatedFrame& fb, double f, const Vector3& w,
                    Vector3 g[DarbouxPointCount][3])
{
    const Vector3 a[3] = {fa.frame.d1, fa.frame.d2, fa.frame.d3};
    const Vector3 b[3] = {fb.frame.d1, fb.frame.d2, fb.frame.d3};
    const double wk[3] = {w.x, w.y, w.z};
    for (int k = 0; k < 3; ++k) {
        double coef[3][3] = {};
        for (int l = 0; l < 3; ++l) {
            coef[l][l] = -0.5 * f * wk[k];
        }
        coef[(k + 1) % 3][(k + 2) % 3] += f;
        coef[(k + 2) % 3][(k + 1) % 3] -= f;
        Vector3 alongA[3], alongB[3];
        for (int l = 0; l < 3; ++l) {
            alongA[l] = coef[l][0] * b[0] + coef[l][1] * b[1] + coef[l][2] * b[2];
            alongB[l] = coef[0][l] * a[0] + coef[1][l] * a[1] + coef[2][l] * a[2];
        }
        for (int q = 0; q < DarbouxPointCount; ++q) {
            g[q][k] = Vector3();
        }
        addFrameGradient(fa, alongA, g[DarbouxP0][k], g[DarbouxP1][k], g[DarbouxGhostA][k]);
        addFrameGradient(fb, alongB, g[DarbouxP1][k], g[DarbouxP2][k], g[DarbouxGhostB][k]);
    }
}

} // namespace

// Drives W to -R, R = (bend_u, bend_v, twist), by one Newton-like step on all five points:
//   K = sum_q wq Gq^T Gq,  q += wq K^-1 (Gq r),  r = -0.5 (W + R),
// taking half the step each projection, which keeps the nonlinear iteration stable.
void RodModel::projectDarbouxConstraint(int a)
{
    const int n = pointCount;
    const int slot[DarbouxPointCount] = {a - 1, a, a + 1, n + a, n + a + 1};
    double w[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        w[q] = invMasses[slot[q]];
        p[q] = predictedPositions[slot[q]];
    }

    const RatedFrame fa = ratedFrame(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA]);
    const RatedFrame fb = ratedFrame(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB]);
    const Vector3 ca[3] = {fa.frame.d1, fa.frame.d2, fa.frame.d3};
    const Vector3 cb[3] = {fb.frame.d1, fb.frame.d2, fb.frame.d3};
    double m[3][3];
    for (int l = 0; l < 3; ++l) {
        for (int j = 0; j < 3; ++j) {
            m[l][j] = dot(ca[l], cb[j]);
        }
    }

    // The frames are half a turn apart when X vanishes.
    const double x = 1.0 + m[0][0] + m[1][1] + m[2][2];
    bool degenerate = false;
    if (std::fabs(x) < 1e-9) {
        degenerate = true;
        ++degenerateFramesMet;
        std::printf(" Omega Error: %f \n", x);
        if (jitterOnDegenerate) {
            degenerateFrame = true;
            return;
        }
    }
    const double f = std::fabs(x) < 1e-9 ? 0.0 : 2.0 / x;
    const Vector3 darboux(f * (m[1][2] - m[2][1]), f * (m[2][0] - m[0][2]), f * (m[0][1] - m[1][0]));

    // g[q][k]: gradient of Wk by point q.
    Vector3 g[DarbouxPointCount][3];
    if (fa.inverseEdge != 0.0 && fa.inverseNormal != 0.0 && fb.inverseEdge != 0.0 && fb.inverseNormal != 0.0) {
        rotationGradients(fa, fb, m, f, darboux, g);
    } else {
        frameGradients(fa, fb, f, darboux, g);
    }

    // K is symmetric: accumulate its six distinct entries. Fixed points add nothing.
    double k00 = 0.0, k01 = 0.0, k02 = 0.0, k11 = 0.0, k12 = 0.0, k22 = 0.0;
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] == 0.0) {
            continue;
        }
        const Vector3 &g0 = g[q][0], &g1 = g[q][1], &g2 = g[q][2];
        k00 += w[q] * dot(g0, g0);
        k01 += w[q] * dot(g0, g1);
        k02 += w[q] * dot(g0, g2);
        k11 += w[q] * dot(g1, g1);
        k12 += w[q] * dot(g1, g2);
        k22 += w[q] * dot(g2, g2);
    }

    const double c00 = k11 * k22 - k12 * k12;
    const double c01 = k01 * k22 - k12 * k02;
    const double c02 = k01 * k12 - k11 * k02;
    const double det = k00 * c00 - k01 * c01 + k02 * c02;
    if (std::fabs(det) < 1e-9) {
        if (!degenerate) {
            ++degenerateFramesMet;
        }
        std::printf(" Determinant Error: %f \n", det);
        if (jitterOnDegenerate) {
            degenerateFrame = true;
            return;
        }
    }
    // The inverse as inverse() gives it: the identity for a singular K, else adjugate / det.
    Matrix3 kInverse;
    if (std::fabs(det) >= 1e-9) {
        const double s = 1.0 / det;
        const double i01 = -c01 * s, i02 = c02 * s, i12 = -(k00 * k12 - k02 * k01) * s;
        kInverse =
            Matrix3(c00 * s, i01, i02, i01, (k00 * k22 - k02 * k02) * s, i12, i02, i12, (k00 * k11 - k01 * k01) * s);
    }

    const Vector3 rest(bend_u, bend_v, twist);
    const Vector3 r = -0.5 * (darboux + rest);
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] != 0.0) {
            const Vector3 combined = r.x * g[q][0] + r.y * g[q][1] + r.z * g[q][2];
            predictedPositions[slot[q]] = p[q] + w[q] * (kInverse * combined);
        }
    }
}
