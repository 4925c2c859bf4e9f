#include "constraints/DarbouxConstraint.h"

#include <cmath>
#include <cstdio>

#include "rod/RodModel.h"

// With frames a1 a2 a3 (edge a) and b1 b2 b3 (edge a + 1), M(l, j) = dot(al, bj), X = 1 + tr(M),
// f = 2 / X and
//   W1 = f (M23 - M32),  W2 = f (M31 - M13),  W3 = f (M12 - M21).
// The projection needs the gradients of W by the five points. Forming the frames' derivative
// matrices and multiplying them out costs about thirty 3x3 products per projection; the forms
// below apply the same derivatives to vectors, or, where they are rotations, work in frame
// coordinates, and build only what K and the corrections use.

namespace {

// One edge's material frame, as computeMaterialFrame builds it but with one division per
// normalisation, and what its derivatives need: 1 / |e| and 1 / |e x (pg - p0)|, each taken as 0
// below 1e-9, where the derivatives are zero rather than unbounded.
struct RatedFrame {
    Vector3 d1, d2, d3;
    Vector3 p0, p1, pg;
    double edgeLength;
    double inverseEdge;
    double inverseNormal;
};

RatedFrame ratedFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg)
{
    RatedFrame r;
    r.p0 = p0;
    r.p1 = p1;
    r.pg = pg;
    const Vector3 e = p1 - p0;
    r.edgeLength = length(e);
    const double ie = r.edgeLength == 0.0 ? 0.0 : 1.0 / r.edgeLength;
    r.d3 = ie * e;
    const Vector3 n = cross(r.d3, pg - p0);
    const double nl = length(n);
    const double in = nl == 0.0 ? 0.0 : 1.0 / nl;
    r.d2 = in * n;
    r.d1 = cross(r.d2, r.d3);
    // e x (pg - p0) = |e| n.
    r.inverseEdge = r.edgeLength < 1e-9 ? 0.0 : ie;
    r.inverseNormal = r.edgeLength * nl < 1e-9 ? 0.0 : ie * in;
    return r;
}

bool rotates(const RatedFrame& r) { return r.inverseEdge != 0.0 && r.inverseNormal != 0.0; }

// What the rest of the projection needs from the gradients Gq (columns g1(q), g2(q), g3(q)): K's
// six distinct entries and each point's combination Gq r.
struct System {
    double k00 = 0.0, k01 = 0.0, k02 = 0.0, k11 = 0.0, k12 = 0.0, k22 = 0.0;
    Vector3 combined[DarbouxPointCount];

    // Adds wq Gq^T Gq for a point whose gradients, in some orthonormal basis, are g[0..2].
    void add(double w, const Vector3 g[3])
    {
        k00 += w * dot(g[0], g[0]);
        k01 += w * dot(g[0], g[1]);
        k02 += w * dot(g[0], g[2]);
        k11 += w * dot(g[1], g[1]);
        k12 += w * dot(g[1], g[2]);
        k22 += w * dot(g[2], g[2]);
    }
};

// Both frames rotating: their derivatives are infinitesimal rotations, so moving the points turns
// all of frame A's columns by one omegaA, frame B's by omegaB, and
//   d(al . bj) = (omegaA - omegaB) . (al x bj),   dWk = (omegaA - omegaB) . ck,
//   ck = f (ai x bj - aj x bi) - (f / 2) Wk sum_m (am x bm),  (k, i, j) cycling over (1, 2, 3).
// In frame A's coordinates ck is row k of f (tr(M) I - M) - (f / 2) W s^T, in frame B's of
// f (tr(M) I - M^T) - (f / 2) W s^T, with s = (M32 - M23, M13 - M31, M21 - M12) in either frame.
// For c with frame coordinates (c1, c2, c3), omega . c varies with the edge's points as
//   by e = p1 - p0:  x d1 + y d2,  x = ie c2,  y = -(ie c1 + iq (r . d3) c3),
//   by r = pg - p0:  z d2,         z = iq |e| c3
// (using r . d2 = 0 and r x d1 = (r . d3) d2). So p0's gradients lie in the span of a1 and a2,
// gA's along a2, p2's in the span of b1 and b2, gB's along b2: K takes their dot products from
// these coordinates.
System rotationSystem(const RatedFrame& fa, const RatedFrame& fb, const double m[3][3], double f, const Vector3& w,
                      const Vector3& r, const double mass[DarbouxPointCount])
{
    const double trace = m[0][0] + m[1][1] + m[2][2];
    const double s[3] = {m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]};
    const double wk[3] = {w.x, w.y, w.z};
    const double rk[3] = {r.x, r.y, r.z};
    const double alongA = fa.inverseNormal * dot(fa.pg - fa.p0, fa.d3);
    const double alongB = fb.inverseNormal * dot(fb.pg - fb.p0, fb.d3);
    const double twistA = fa.inverseNormal * fa.edgeLength;
    const double twistB = fb.inverseNormal * fb.edgeLength;

    // Coordinates of the gradients of W1, W2, W3: p0's are (-xa, -(ya + za)) on (a1, a2), gA's za
    // on a2, p2's (-xb, -yb) on (b1, b2), gB's -zb on b2; p1's, mixing both frames, are formed.
    double xa[3], ya[3], za[3], xb[3], yb[3], zb[3];
    Vector3 g1[3];
    for (int k = 0; k < 3; ++k) {
        const double half = 0.5 * f * wk[k];
        double ca[3], cb[3];
        for (int l = 0; l < 3; ++l) {
            ca[l] = -f * m[k][l] - half * s[l];
            cb[l] = -f * m[l][k] - half * s[l];
        }
        ca[k] += f * trace;
        cb[k] += f * trace;
        xa[k] = fa.inverseEdge * ca[1];
        ya[k] = -(fa.inverseEdge * ca[0] + alongA * ca[2]);
        za[k] = twistA * ca[2];
        xb[k] = fb.inverseEdge * cb[1];
        yb[k] = -(fb.inverseEdge * cb[0] + alongB * cb[2]);
        zb[k] = twistB * cb[2];
        // Frame B's turn counts negatively; edge B starts at p1.
        g1[k] = xa[k] * fa.d1 + ya[k] * fa.d2 + xb[k] * fb.d1 + (yb[k] + zb[k]) * fb.d2;
    }

    // K(k, l) = sum_q wq gk(q) . gl(q); the frame coordinates are orthonormal.
    System sys;
    double kk[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int l = k; l < 3; ++l) {
            kk[k][l] = 0.0 + mass[DarbouxP0] * (xa[k] * xa[l] + (ya[k] + za[k]) * (ya[l] + za[l])) +
                       mass[DarbouxGhostA] * (za[k] * za[l]) + mass[DarbouxP2] * (xb[k] * xb[l] + yb[k] * yb[l]) +
                       mass[DarbouxGhostB] * (zb[k] * zb[l]) + mass[DarbouxP1] * dot(g1[k], g1[l]);
        }
    }
    sys.k00 = kk[0][0];
    sys.k01 = kk[0][1];
    sys.k02 = kk[0][2];
    sys.k11 = kk[1][1];
    sys.k12 = kk[1][2];
    sys.k22 = kk[2][2];

    // Gq r from the coordinates combined with r.
    const double ra1 = rk[0] * xa[0] + rk[1] * xa[1] + rk[2] * xa[2];
    const double ra2 = rk[0] * ya[0] + rk[1] * ya[1] + rk[2] * ya[2];
    const double raz = rk[0] * za[0] + rk[1] * za[1] + rk[2] * za[2];
    const double rb1 = rk[0] * xb[0] + rk[1] * xb[1] + rk[2] * xb[2];
    const double rb2 = rk[0] * yb[0] + rk[1] * yb[1] + rk[2] * yb[2];
    const double rbz = rk[0] * zb[0] + rk[1] * zb[1] + rk[2] * zb[2];
    sys.combined[DarbouxP0] = -ra1 * fa.d1 - (ra2 + raz) * fa.d2;
    sys.combined[DarbouxP1] = ra1 * fa.d1 + ra2 * fa.d2 + rb1 * fb.d1 + (rb2 + rbz) * fb.d2;
    sys.combined[DarbouxP2] = -rb1 * fb.d1 - rb2 * fb.d2;
    sys.combined[DarbouxGhostA] = raz * fa.d2;
    sys.combined[DarbouxGhostB] = -rbz * fb.d2;
    return sys;
}

// Adds the gradient of sum_m dot(v[m], dm) by the edge's three points, with the derivatives
//   dd3 = -+ie P(d3),  dd2 = iq P(d2) [c],  dd1 = -[d3] dd2 + [d2] dd3
// (c = pg - p1, p0 - pg, p1 - p0 for p0, p1, pg) applied transposed to vectors: [c]^T u = u x c.
// Exact also where a rate is zero and the derivatives are no rotation.
void addFrameGradient(const RatedFrame& r, const Vector3 v[3], Vector3& g0, Vector3& g1, Vector3& gg)
{
    const Vector3 s = v[1] + cross(r.d3, v[0]);
    const Vector3 t = v[2] - cross(r.d2, v[0]);
    const Vector3 sigma = r.inverseNormal * (s - dot(r.d2, s) * r.d2);
    const Vector3 tau = r.inverseEdge * (t - dot(r.d3, t) * r.d3);
    g0 = g0 + cross(sigma, r.pg - r.p1) - tau;
    g1 = g1 + cross(sigma, r.p0 - r.pg) + tau;
    gg = gg + cross(sigma, r.p1 - r.p0);
}

// The general form, for frames with a zero rate: dWk = sum over l, j of coef(l, j) d(al . bj),
// coef = f (+1 at (i, j), -1 at (j, i)) - (f / 2) Wk I, (k, i, j) cycling over (1, 2, 3).
System frameSystem(const RatedFrame& fa, const RatedFrame& fb, double f, const Vector3& w, const Vector3& r,
                   const double mass[DarbouxPointCount])
{
    const Vector3 a[3] = {fa.d1, fa.d2, fa.d3};
    const Vector3 b[3] = {fb.d1, fb.d2, fb.d3};
    const double wk[3] = {w.x, w.y, w.z};
    Vector3 g[DarbouxPointCount][3];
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
    System sys;
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (mass[q] != 0.0) {
            sys.add(mass[q], g[q]);
        }
        sys.combined[q] = r.x * g[q][0] + r.y * g[q][1] + r.z * g[q][2];
    }
    return sys;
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
    const Vector3 ca[3] = {fa.d1, fa.d2, fa.d3};
    const Vector3 cb[3] = {fb.d1, fb.d2, fb.d3};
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
    const Vector3 rest(bend_u, bend_v, twist);
    const Vector3 r = -0.5 * (darboux + rest);

    const System sys = rotates(fa) && rotates(fb) ? rotationSystem(fa, fb, m, f, darboux, r, w)
                                                  : frameSystem(fa, fb, f, darboux, r, w);

    const double c00 = sys.k11 * sys.k22 - sys.k12 * sys.k12;
    const double c01 = sys.k01 * sys.k22 - sys.k12 * sys.k02;
    const double c02 = sys.k01 * sys.k12 - sys.k11 * sys.k02;
    const double det = sys.k00 * c00 - sys.k01 * c01 + sys.k02 * c02;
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
        const double i01 = -c01 * s, i02 = c02 * s, i12 = -(sys.k00 * sys.k12 - sys.k02 * sys.k01) * s;
        kInverse = Matrix3(c00 * s, i01, i02, i01, (sys.k00 * sys.k22 - sys.k02 * sys.k02) * s, i12, i02, i12,
                           (sys.k00 * sys.k11 - sys.k01 * sys.k01) * s);
    }

    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] != 0.0) {
            predictedPositions[slot[q]] = p[q] + w[q] * (kInverse * sys.combined[q]);
        }
    }
}
