#include "constraints/DarbouxConstraint.h"

#include <cmath>
#include <cstdio>

#include "rod/BendTwistOrder.h"
#include "rod/Console.h"
#include "rod/RodModel.h"
#include "rod/WiderEncoding.h"

// With frames a1 a2 a3 (edge a) and b1 b2 b3 (edge a + 1), M(l, j) = dot(al, bj), X = 1 + tr(M),
// f = 2 / X and
//   W1 = f (M23 - M32),  W2 = f (M31 - M13),  W3 = f (M12 - M21).
// The projection needs the gradients of W by the five points. Forming the frames' derivative
// matrices and multiplying them out costs about thirty 3x3 products per projection; the forms
// below apply the same derivatives to vectors, or, where they are rotations, work in frame
// coordinates, and build only what K and the corrections use.
//
// Drives W to -R, R = (bend_u, bend_v, twist), by one Newton-like step on all five points:
//   K = sum_q wq Gq^T Gq,  q += wq K^-1 (Gq r),  r = -0.5 (W + R),
// taking half the step each projection, which keeps the nonlinear iteration stable.
//
// K^-1 (Gq r) applies the constraint-space inverse to a point's combined gradient. That is the
// Gauss-Newton step Gq (K^-1 r) exactly when K is a multiple of the identity, and close to it while
// K is nearly so; far from it, the weak directions of a nearly singular K amplify the correction by
// 1 / (smallest eigenvalue) instead of its square root, and a single projection can throw points
// hundreds of edge lengths away. det / (trace / 3)^3, the product of K's eigenvalues over the cube
// of their mean, is 1 for an isotropic K and falls towards 0 as K nears singularity; below
// isotropyThreshold the step is taken in constraint space, where the inverse belongs. Rods at the
// default rest values stay far above it (measured: at least 0.73 over 3000 steps of every scene),
// so their results are the plain formula's.

namespace {

constexpr double isotropyThreshold = 0.6;

// The isotropy test on K's determinant and the mean of its eigenvalues (trace / 3).
inline bool isotropic(double det, double meanEigenvalue)
{
    return det >= isotropyThreshold * meanEigenvalue * meanEigenvalue * meanEigenvalue;
}

// Two independent projections run in the two lanes of one vector register, each lane doing
// exactly the scalar operations, so a pair gives the results of two projections in a row.
typedef double Pair __attribute__((vector_size(16)));

inline double squareRoot(double v) { return std::sqrt(v); }
inline Pair squareRoot(Pair v) { return Pair{std::sqrt(v[0]), std::sqrt(v[1])}; }

// A vector of lanes: one Vector3 per lane.
template <typename T> struct Lanes3 {
    T x, y, z;
};

template <typename T> inline Lanes3<T> operator+(const Lanes3<T>& a, const Lanes3<T>& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <typename T> inline Lanes3<T> operator-(const Lanes3<T>& a, const Lanes3<T>& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename T> inline Lanes3<T> operator-(T s, const Lanes3<T>& a) { return {s - a.x, s - a.y, s - a.z}; }
template <typename T> inline Lanes3<T> operator*(T s, const Lanes3<T>& a) { return {s * a.x, s * a.y, s * a.z}; }
template <typename T> inline T dot(const Lanes3<T>& a, const Lanes3<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <typename T> inline Lanes3<T> cross(const Lanes3<T>& a, const Lanes3<T>& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The rotation form, for frames whose reciprocal lengths are both nonzero. Their derivatives are
// then infinitesimal rotations: moving the points turns all of frame A's columns by one omegaA,
// frame B's by omegaB, and
//   d(al . bj) = (omegaA - omegaB) . (al x bj),   dWk = (omegaA - omegaB) . ck,
//   ck = f (ai x bj - aj x bi) - (f / 2) Wk sum_m (am x bm),  (k, i, j) cycling over (1, 2, 3).
// In frame A's coordinates ck is row k of f (tr(M) I - M) - (f / 2) W s^T, in frame B's of
// f (tr(M) I - M^T) - (f / 2) W s^T, with s = (M32 - M23, M13 - M31, M21 - M12) in either frame.
// For c with frame coordinates (c1, c2, c3), omega . c varies with the edge's points as
//   by e = p1 - p0:  x d1 + y d2,  x = ie c2,  y = -(ie c1 + iq (r . d3) c3),
//   by r = pg - p0:  z d2,         z = iq |e| c3
// (using r . d2 = 0 and r x d1 = (r . d3) d2). So p0's gradients are -x a1 - (y + z) a2, gA's
// z a2, p2's -x b1 - y b2, gB's -z b2 (frame B's turn counts negatively) and p1's the rest; K
// takes the dot products of all but p1's from these orthonormal coordinates.

// One edge's frame, as computeMaterialFrame builds it except that d2 is q / |q| with
// q = e x (pg - p0), the direction computeMaterialFrame takes from d3 x (pg - p0): the frame's two
// normalisations then run side by side.
template <typename T> struct FastFrame {
    Lanes3<T> d1, d2, d3;
    T edgeLength, normalLength;   // |e| and |q|, which the rotation form needs at 1e-9 or more
    T inverseEdge, along, across; // 1 / |e|, (r . d3) / |q|, |e| / |q|
};

template <typename T> FastFrame<T> fastFrame(const Lanes3<T>& p0, const Lanes3<T>& p1, const Lanes3<T>& pg)
{
    FastFrame<T> f;
    const Lanes3<T> e = p1 - p0;
    const Lanes3<T> toGhost = pg - p0;
    const Lanes3<T> q = cross(e, toGhost);
    f.edgeLength = squareRoot(dot(e, e));
    f.normalLength = squareRoot(dot(q, q));
    f.inverseEdge = 1.0 / f.edgeLength;
    const T inverseNormal = 1.0 / f.normalLength;
    f.d3 = f.inverseEdge * e;
    f.d2 = inverseNormal * q;
    f.d1 = cross(f.d2, f.d3);
    f.along = inverseNormal * dot(toGhost, f.d3);
    f.across = inverseNormal * f.edgeLength;
    return f;
}

// Everything of one projection (or two, lane by lane) that decides its branch, and the moved
// positions if it takes the plain one.
template <typename T> struct FastProjection {
    T edgeA, normalA, edgeB, normalB;
    T x, det, meanEigenvalue; // meanEigenvalue: trace(K) / 3
    Lanes3<T> moved[DarbouxPointCount];
};

template <typename T>
void fastProjection(const Lanes3<T> p[DarbouxPointCount], const T w[DarbouxPointCount], const Vector3& rest,
                    FastProjection<T>& out)
{
    const FastFrame<T> fa = fastFrame(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA]);
    const FastFrame<T> fb = fastFrame(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB]);
    out.edgeA = fa.edgeLength;
    out.normalA = fa.normalLength;
    out.edgeB = fb.edgeLength;
    out.normalB = fb.normalLength;
    const Lanes3<T> a[3] = {fa.d1, fa.d2, fa.d3};
    const Lanes3<T> b[3] = {fb.d1, fb.d2, fb.d3};
    T m[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            m[k][l] = dot(a[k], b[l]);
        }
    }
    const T trace = m[0][0] + m[1][1] + m[2][2];
    out.x = 1.0 + m[0][0] + m[1][1] + m[2][2];
    const T f = 2.0 / out.x;
    const T w0 = f * (m[1][2] - m[2][1]), w1 = f * (m[2][0] - m[0][2]), w2 = f * (m[0][1] - m[1][0]);
    const T r[3] = {-0.5 * (w0 + rest.x), -0.5 * (w1 + rest.y), -0.5 * (w2 + rest.z)};
    const T s[3] = {m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]};
    const T h[3] = {0.5 * f * w0, 0.5 * f * w1, 0.5 * f * w2};
    const T zero{};

    // For W1, W2, W3 (index k): the gradient coordinates of both frames, and p1's gradient.
    T xa[3], ya[3], za[3], xb[3], yb[3], zb[3];
    Lanes3<T> g1[3];
    for (int k = 0; k < 3; ++k) {
        T ca[3], cb[3];
        for (int l = 0; l < 3; ++l) {
            const T diagonal = k == l ? trace : zero;
            ca[l] = f * (diagonal - m[k][l]) - h[k] * s[l];
            cb[l] = f * (diagonal - m[l][k]) - h[k] * s[l];
        }
        xa[k] = fa.inverseEdge * ca[1];
        ya[k] = -(fa.inverseEdge * ca[0] + fa.along * ca[2]);
        za[k] = fa.across * ca[2];
        xb[k] = fb.inverseEdge * cb[1];
        yb[k] = -(fb.inverseEdge * cb[0] + fb.along * cb[2]);
        zb[k] = fb.across * cb[2];
        g1[k] = (xa[k] * fa.d1 + ya[k] * fa.d2) + (xb[k] * fb.d1 + (yb[k] + zb[k]) * fb.d2);
    }

    // K's six distinct entries, one gradient component of one point at a time: p0's (x, y + z)
    // and gA's z on frame A's orthonormal axes, p2's (x, y) and gB's z on frame B's, p1's three in
    // the world's. Starting from 0.0 keeps a K of zeros positive, as the plain sum gives it.
    T k[3][3] = {{zero, zero, zero}, {zero, zero, zero}, {zero, zero, zero}};
    auto add = [&](T weight, const T(&v)[3]) {
        const T u[3] = {weight * v[0], weight * v[1], weight * v[2]};
        for (int i = 0; i < 3; ++i) {
            for (int j = i; j < 3; ++j) {
                k[i][j] = k[i][j] + u[i] * v[j];
            }
        }
    };
    const T yza[3] = {ya[0] + za[0], ya[1] + za[1], ya[2] + za[2]};
    const T g1x[3] = {g1[0].x, g1[1].x, g1[2].x};
    const T g1y[3] = {g1[0].y, g1[1].y, g1[2].y};
    const T g1z[3] = {g1[0].z, g1[1].z, g1[2].z};
    add(w[DarbouxP0], xa);
    add(w[DarbouxP0], yza);
    add(w[DarbouxGhostA], za);
    add(w[DarbouxP2], xb);
    add(w[DarbouxP2], yb);
    add(w[DarbouxGhostB], zb);
    add(w[DarbouxP1], g1x);
    add(w[DarbouxP1], g1y);
    add(w[DarbouxP1], g1z);
    const T c00 = k[1][1] * k[2][2] - k[1][2] * k[1][2];
    const T c01 = k[0][1] * k[2][2] - k[1][2] * k[0][2];
    const T c02 = k[0][1] * k[1][2] - k[1][1] * k[0][2];
    out.det = k[0][0] * c00 - k[0][1] * c01 + k[0][2] * c02;
    out.meanEigenvalue = (k[0][0] + k[1][1] + k[2][2]) / 3.0;
    // The adjugate over det, as inverse() gives it; used only where |det| is at least 1e-9.
    const T inv = 1.0 / out.det;
    const T i00 = c00 * inv, i01 = -c01 * inv, i02 = c02 * inv;
    const T i11 = (k[0][0] * k[2][2] - k[0][2] * k[0][2]) * inv;
    const T i12 = -(k[0][0] * k[1][2] - k[0][2] * k[0][1]) * inv;
    const T i22 = (k[0][0] * k[1][1] - k[0][1] * k[0][1]) * inv;

    // Gq r from the coordinates combined with r, then q + wq K^-1 (Gq r).
    const T rxa = (r[0] * xa[0] + r[1] * xa[1]) + r[2] * xa[2];
    const T rya = (r[0] * ya[0] + r[1] * ya[1]) + r[2] * ya[2];
    const T rza = (r[0] * za[0] + r[1] * za[1]) + r[2] * za[2];
    const T rxb = (r[0] * xb[0] + r[1] * xb[1]) + r[2] * xb[2];
    const T ryb = (r[0] * yb[0] + r[1] * yb[1]) + r[2] * yb[2];
    const T rzb = (r[0] * zb[0] + r[1] * zb[1]) + r[2] * zb[2];
    const Lanes3<T> combined[DarbouxPointCount] = {
        zero - (rxa * fa.d1 + (rya + rza) * fa.d2),
        (rxa * fa.d1 + rya * fa.d2) + (rxb * fb.d1 + (ryb + rzb) * fb.d2),
        zero - (rxb * fb.d1 + ryb * fb.d2),
        rza * fa.d2,
        zero - rzb * fb.d2,
    };
    for (int q = 0; q < DarbouxPointCount; ++q) {
        const Lanes3<T>& v = combined[q];
        const Lanes3<T> solved = {i00 * v.x + i01 * v.y + i02 * v.z, i01 * v.x + i11 * v.y + i12 * v.z,
                                  i02 * v.x + i12 * v.y + i22 * v.z};
        out.moved[q] = p[q] + w[q] * solved;
    }
}

STRANDORA_WIDER_ENCODING void pairedProjection(const Lanes3<Pair> p[DarbouxPointCount], const Pair w[DarbouxPointCount],
                                               const Vector3& rest, FastProjection<Pair>& out)
{
    fastProjection(p, w, rest, out);
}

// The plain branch: both frames' reciprocal lengths nonzero, X and det clear of their 1e-9 tests,
// and K nearly isotropic.
inline bool plain(double edgeA, double normalA, double edgeB, double normalB, double x, double det,
                  double meanEigenvalue)
{
    return edgeA >= 1e-9 && normalA >= 1e-9 && edgeB >= 1e-9 && normalB >= 1e-9 && std::fabs(x) >= 1e-9 &&
           std::fabs(det) >= 1e-9 && isotropic(det, meanEigenvalue);
}

// One edge's frame as computeMaterialFrame builds it, with exactly zero lengths giving zero
// columns, and the reciprocal lengths of its derivatives, 0 below 1e-9.
struct RatedFrame {
    Vector3 d1, d2, d3;
    double inverseEdge;
    double inverseNormal;
};

RatedFrame ratedFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg)
{
    const Vector3 e = p1 - p0;
    const Vector3 q = cross(e, pg - p0);
    const double el = length(e);
    const double ql = length(q);
    RatedFrame r;
    r.d3 = normalized(e);
    r.d2 = normalized(cross(r.d3, pg - p0));
    r.d1 = cross(r.d2, r.d3);
    r.inverseEdge = el < 1e-9 ? 0.0 : 1.0 / el;
    r.inverseNormal = ql < 1e-9 ? 0.0 : 1.0 / ql;
    return r;
}

// Adds the gradient of sum_m dot(v[m], dm) by the edge's three points, with the derivatives
//   dd3 = -+ie P(d3),  dd2 = iq P(d2) [c],  dd1 = -[d3] dd2 + [d2] dd3
// (c = pg - p1, p0 - pg, p1 - p0 for p0, p1, pg) applied transposed to vectors: [c]^T u = u x c.
// Exact also where a rate is zero and the derivatives are no rotation.
void addFrameGradient(const RatedFrame& r, const Vector3& p0, const Vector3& p1, const Vector3& pg, const Vector3 v[3],
                      Vector3& g0, Vector3& g1, Vector3& gg)
{
    const Vector3 s = v[1] + cross(r.d3, v[0]);
    const Vector3 t = v[2] - cross(r.d2, v[0]);
    const Vector3 sigma = r.inverseNormal * (s - dot(r.d2, s) * r.d2);
    const Vector3 tau = r.inverseEdge * (t - dot(r.d3, t) * r.d3);
    g0 = g0 + cross(sigma, pg - p1) - tau;
    g1 = g1 + cross(sigma, p0 - pg) + tau;
    gg = gg + cross(sigma, p1 - p0);
}

// The branches off the plain one, never taken on a well-shaped rod at moderate rest values. The gradients take the
// general form, exact for any frames: dWk = sum over l, j of coef(l, j) d(al . bj), with coef = f (+1 at (i, j), -1 at
// (j, i)) - (f / 2) Wk I, (k, i, j) cycling over (1, 2, 3).
void projectDegenerateDarbouxConstraint(RodModel& model, int a)
{
    const int n = model.pointCount;
    const int slot[DarbouxPointCount] = {a - 1, a, a + 1, n + a, n + a + 1};
    double w[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        w[q] = model.invMasses[slot[q]];
        p[q] = model.predictedPositions[slot[q]];
    }
    const RatedFrame fa = ratedFrame(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA]);
    const RatedFrame fb = ratedFrame(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB]);
    const Vector3 av[3] = {fa.d1, fa.d2, fa.d3};
    const Vector3 bv[3] = {fb.d1, fb.d2, fb.d3};

    // Only the first degenerate frame of a step is reported: frames that keep degenerating would
    // otherwise print thousands of lines a step and stall the program on its console. The count
    // keeps every one.
    const bool report = !model.degenerateReported;

    // The frames are half a turn apart when X vanishes.
    const double x = 1.0 + dot(av[0], bv[0]) + dot(av[1], bv[1]) + dot(av[2], bv[2]);
    bool degenerate = false;
    if (std::fabs(x) < 1e-9) {
        degenerate = true;
        ++model.degenerateFramesMet;
        model.degenerateReported = true;
        if (report) {
            consolePrint(" Omega Error: %f \n", x);
        }
        if (model.jitterOnDegenerate) {
            model.degenerateFrame = true;
            return;
        }
    }
    const double f = std::fabs(x) < 1e-9 ? 0.0 : 2.0 / x;
    const double wk[3] = {f * (dot(av[1], bv[2]) - dot(av[2], bv[1])), f * (dot(av[2], bv[0]) - dot(av[0], bv[2])),
                          f * (dot(av[0], bv[1]) - dot(av[1], bv[0]))};
    const Vector3 r = -0.5 * (Vector3(wk[0], wk[1], wk[2]) + Vector3(model.bend_u, model.bend_v, model.twist));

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
            alongA[l] = coef[l][0] * bv[0] + coef[l][1] * bv[1] + coef[l][2] * bv[2];
            alongB[l] = coef[0][l] * av[0] + coef[1][l] * av[1] + coef[2][l] * av[2];
        }
        for (int q = 0; q < DarbouxPointCount; ++q) {
            g[q][k] = Vector3();
        }
        addFrameGradient(fa, p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA], alongA, g[DarbouxP0][k], g[DarbouxP1][k],
                         g[DarbouxGhostA][k]);
        addFrameGradient(fb, p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB], alongB, g[DarbouxP1][k], g[DarbouxP2][k],
                         g[DarbouxGhostB][k]);
    }
    Matrix3 k(0.0);
    for (int q = 0; q < DarbouxPointCount; ++q) {
        const Matrix3 gq(g[q][0], g[q][1], g[q][2]);
        k = k + w[q] * (transpose(gq) * gq);
    }

    const double det = determinant(k);
    if (std::fabs(det) < 1e-9) {
        if (!degenerate) {
            ++model.degenerateFramesMet;
        }
        model.degenerateReported = true;
        if (report) {
            consolePrint(" Determinant Error: %f \n", det);
        }
        if (model.jitterOnDegenerate) {
            model.degenerateFrame = true;
            return;
        }
    }
    const Matrix3 kInverse = inverse(k, det);
    if (isNearlyIsotropic(k, det)) {
        for (int q = 0; q < DarbouxPointCount; ++q) {
            if (w[q] != 0.0) {
                const Vector3 combined = r.x * g[q][0] + r.y * g[q][1] + r.z * g[q][2];
                model.predictedPositions[slot[q]] = p[q] + w[q] * (kInverse * combined);
            }
        }
    } else {
        const Vector3 lambda = kInverse * r;
        for (int q = 0; q < DarbouxPointCount; ++q) {
            if (w[q] != 0.0) {
                const Vector3 step = lambda.x * g[q][0] + lambda.y * g[q][1] + lambda.z * g[q][2];
                model.predictedPositions[slot[q]] = p[q] + w[q] * step;
            }
        }
    }
}

} // namespace

Vector3 darbouxVector(const Vector3 p[DarbouxPointCount])
{
    const Matrix3 fa = RodModel::computeMaterialFrame(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA]);
    const Matrix3 fb = RodModel::computeMaterialFrame(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB]);
    const Vector3 a1 = fa.column(0), a2 = fa.column(1), a3 = fa.column(2);
    const Vector3 b1 = fb.column(0), b2 = fb.column(1), b3 = fb.column(2);
    const double x = 1.0 + dot(a1, b1) + dot(a2, b2) + dot(a3, b3);
    const double f = std::fabs(x) < 1e-9 ? 0.0 : 2.0 / x;
    return {f * (dot(a2, b3) - dot(a3, b2)), f * (dot(a3, b1) - dot(a1, b3)), f * (dot(a1, b2) - dot(a2, b1))};
}

bool isNearlyIsotropic(const Matrix3& k, double det) { return isotropic(det, (k(0, 0) + k(1, 1) + k(2, 2)) / 3.0); }

void RodModel::projectDarbouxConstraint(int a)
{
    const int n = pointCount;
    const int slot[DarbouxPointCount] = {a - 1, a, a + 1, n + a, n + a + 1};
    double w[DarbouxPointCount];
    Lanes3<double> p[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        w[q] = invMasses[slot[q]];
        const Vector3& v = predictedPositions[slot[q]];
        p[q] = {v.x, v.y, v.z};
    }
    FastProjection<double> fp;
    fastProjection(p, w, Vector3(bend_u, bend_v, twist), fp);
    if (!plain(fp.edgeA, fp.normalA, fp.edgeB, fp.normalB, fp.x, fp.det, fp.meanEigenvalue)) {
        projectDegenerateDarbouxConstraint(*this, a);
        return;
    }
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] != 0.0) {
            predictedPositions[slot[q]] = Vector3(fp.moved[q].x, fp.moved[q].y, fp.moved[q].z);
        }
    }
}

void projectDarbouxConstraints(RodModel& model, int a, int b)
{
    const int n = model.pointCount;
    const int slot[2][DarbouxPointCount] = {{a - 1, a, a + 1, n + a, n + a + 1}, {b - 1, b, b + 1, n + b, n + b + 1}};
    Pair w[DarbouxPointCount];
    Lanes3<Pair> p[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        w[q] = Pair{model.invMasses[slot[0][q]], model.invMasses[slot[1][q]]};
        const Vector3& u = model.predictedPositions[slot[0][q]];
        const Vector3& v = model.predictedPositions[slot[1][q]];
        p[q] = {Pair{u.x, v.x}, Pair{u.y, v.y}, Pair{u.z, v.z}};
    }
    FastProjection<Pair> fp;
    pairedProjection(p, w, Vector3(model.bend_u, model.bend_v, model.twist), fp);
    for (int i = 0; i < 2; ++i) {
        if (!plain(fp.edgeA[i], fp.normalA[i], fp.edgeB[i], fp.normalB[i], fp.x[i], fp.det[i], fp.meanEigenvalue[i])) {
            // Nothing is written yet: the two in a row, with their messages in order.
            model.projectDarbouxConstraint(a);
            model.projectDarbouxConstraint(b);
            return;
        }
    }
    for (int i = 0; i < 2; ++i) {
        for (int q = 0; q < DarbouxPointCount; ++q) {
            if (w[q][i] != 0.0) {
                model.predictedPositions[slot[i][q]] = Vector3(fp.moved[q].x[i], fp.moved[q].y[i], fp.moved[q].z[i]);
            }
        }
    }
}

void projectBendTwistConstraints(RodModel& model)
{
    visitBendTwistEdges(
        model.edgeCount, [&model](int a) { model.projectDarbouxConstraint(a); },
        [&model](int a, int b) { projectDarbouxConstraints(model, a, b); });
}
