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

// One edge's material frame and what its derivatives need: 1 / |e| and 1 / |q|, q = e x (pg - p0),
// each taken as 0 below 1e-9, where the derivatives are zero rather than unbounded. d2 is q / |q|,
// the direction computeMaterialFrame takes from d3 x (pg - p0): the two normalisations then run
// side by side, one division each.
struct RatedFrame {
    Vector3 d1, d2, d3;
    double inverseEdge;
    double inverseNormal;
    double along;  // iq ((pg - p0) . d3)
    double across; // iq |e|: 1 / the ghost's distance from the edge's line
};

bool rotates(const RatedFrame& r) { return r.inverseEdge != 0.0 && r.inverseNormal != 0.0; }

// What the rest of the projection needs from the gradients Gq (columns g1(q), g2(q), g3(q)): K's
// six distinct entries and each point's combination Gq r.
struct System {
    double k00 = 0.0, k01 = 0.0, k02 = 0.0, k11 = 0.0, k12 = 0.0, k22 = 0.0;
    Vector3 combined[DarbouxPointCount];

    // Adds w v v^T, v holding one gradient component for W1, W2, W3.
    void addOuter(double w, const Vector3& v)
    {
        const Vector3 u = w * v;
        k00 += u.x * v.x;
        k01 += u.x * v.y;
        k02 += u.x * v.z;
        k11 += u.y * v.y;
        k12 += u.y * v.z;
        k22 += u.z * v.z;
    }
};

// The two edges' arithmetic is the same, so it runs in the two lanes of one vector register: lane
// 0 for edge A (p0 -> p1, ghost A), lane 1 for edge B (p1 -> p2, ghost B). Each lane does exactly
// the scalar operations.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

struct Pairs3 {
    Pair x, y, z;
};

inline Pairs3 operator+(const Pairs3& a, const Pairs3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Pairs3 operator-(const Pairs3& a, const Pairs3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Pairs3 operator*(Pair s, const Pairs3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline Pair dot(const Pairs3& a, const Pairs3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Pairs3 cross(const Pairs3& a, const Pairs3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Pair swapped(Pair v) { return __builtin_shufflevector(v, v, 1, 0); }
inline Pairs3 swapped(const Pairs3& a) { return {swapped(a.x), swapped(a.y), swapped(a.z)}; }
inline Pair squareRoot(Pair v) { return Pair{std::sqrt(v[0]), std::sqrt(v[1])}; }
// v, with +0 in the lanes where zero is set.
inline Pair unless(PairMask zero, Pair v) { return (Pair)((PairMask)v & ~zero); }
inline Vector3 lane(const Pairs3& a, int i) { return {a.x[i], a.y[i], a.z[i]}; }
inline Pairs3 lanes(const Vector3& a, const Vector3& b) { return {Pair{a.x, b.x}, Pair{a.y, b.y}, Pair{a.z, b.z}}; }

// Both edges' frames, built as computeMaterialFrame builds them except that d2 is q / |q| with
// q = e x (pg - p0), the direction computeMaterialFrame takes from d3 x (pg - p0): the two
// normalisations of each frame then run side by side, one division each.
struct Frames {
    Pairs3 d1, d2, d3;
    Pair inverseEdge, inverseNormal, along, across;

    RatedFrame rated(int i) const
    {
        return {lane(d1, i), lane(d2, i), lane(d3, i), inverseEdge[i], inverseNormal[i], along[i], across[i]};
    }
};

Frames frames(const Pairs3& start, const Pairs3& end, const Pairs3& ghost)
{
    const Pairs3 e = end - start;
    const Pairs3 toGhost = ghost - start;
    const Pairs3 q = cross(e, toGhost);
    const Pair el = squareRoot(dot(e, e));
    const Pair ql = squareRoot(dot(q, q));
    const Pair ie = unless(el == 0.0, 1.0 / el);
    const Pair iq = unless(ql == 0.0, 1.0 / ql);
    Frames f;
    f.d3 = ie * e;
    f.d2 = iq * q;
    f.d1 = cross(f.d2, f.d3);
    f.inverseEdge = unless(el < 1e-9, ie);
    f.inverseNormal = unless(ql < 1e-9, iq);
    f.along = f.inverseNormal * dot(toGhost, f.d3);
    f.across = f.inverseNormal * el;
    return f;
}

// Both frames rotating: their derivatives are infinitesimal rotations, so moving the points turns
// all of frame A's columns by one omegaA, frame B's by omegaB, and
//   d(al . bj) = (omegaA - omegaB) . (al x bj),   dWk = (omegaA - omegaB) . ck,
//   ck = f (ai x bj - aj x bi) - (f / 2) Wk sum_m (am x bm),  (k, i, j) cycling over (1, 2, 3).
// In frame A's coordinates ck is row k of C = f (tr(M) I - M) - (f / 2) W s^T, in frame B's of
// C' = f (tr(M) I - M^T) - (f / 2) W s^T, with s = (M32 - M23, M13 - M31, M21 - M12) in either
// frame. For c with frame coordinates (c1, c2, c3), omega . c varies with the edge's points as
//   by e = p1 - p0:  x d1 + y d2,  x = ie c2,  y = -(ie c1 + iq (r . d3) c3),
//   by r = pg - p0:  z d2,         z = iq |e| c3
// (using r . d2 = 0 and r x d1 = (r . d3) d2). So p0's gradients are -x a1 - (y + z) a2, gA's
// z a2, p2's -x b1 - y b2, gB's -z b2 (frame B's turn counts negatively) and p1's the rest.
// mab holds the pairs (M(k, l), M(l, k)); lane 0 works with C, lane 1 with C'.
void rotationSystem(const Frames& fr, const Pair mab[3][3], double f, const Vector3& w, const Vector3& r,
                    const double mass[DarbouxPointCount], System& sys)
{
    const double trace = mab[0][0][0] + mab[1][1][0] + mab[2][2][0];
    const double s[3] = {mab[1][2][1] - mab[1][2][0], mab[0][2][0] - mab[0][2][1], mab[0][1][1] - mab[0][1][0]};
    const double h[3] = {0.5 * f * w.x, 0.5 * f * w.y, 0.5 * f * w.z};
    const Pair maskA = {1.0, 0.0}, maskB = {0.0, 1.0};

    // For W1, W2, W3: the coordinates x, y, z of the gradients, edge A in lane 0 and B in lane 1.
    Pair x[3], y[3], z[3];
    for (int k = 0; k < 3; ++k) {
        Pair c[3];
        for (int l = 0; l < 3; ++l) {
            const Pair diagonal = k == l ? Pair{trace, trace} : Pair{0.0, 0.0};
            c[l] = f * (diagonal - mab[k][l]) - h[k] * s[l];
        }
        x[k] = fr.inverseEdge * c[1];
        y[k] = -(fr.inverseEdge * c[0] + fr.along * c[2]);
        z[k] = fr.across * c[2];
    }

    // p1's gradients in world coordinates: lane 0 holds its part through frame A, lane 1 through B.
    Vector3 g1[3];
    for (int k = 0; k < 3; ++k) {
        const Pair y1 = y[k] + maskB * z[k];
        const Pairs3 g = x[k] * fr.d1 + y1 * fr.d2;
        g1[k] = lane(g, 0) + lane(g, 1);
    }

    // K: p0 (lane 0) and p2 (lane 1) have the orthonormal coordinates (x, y + z) and (x, y), the
    // ghosts z. The leading 0.0 keeps a K of zeros positive, as the plain sum gives it.
    const Pair ends = {mass[DarbouxP0], mass[DarbouxP2]};
    const Pair ghosts = {mass[DarbouxGhostA], mass[DarbouxGhostB]};
    Pair yEnd[3], xw[3], yw[3], zw[3];
    for (int k = 0; k < 3; ++k) {
        yEnd[k] = y[k] + maskA * z[k];
        xw[k] = ends * x[k];
        yw[k] = ends * yEnd[k];
        zw[k] = ghosts * z[k];
    }
    const double w1 = mass[DarbouxP1];
    auto entry = [&](int k, int l) {
        const Pair sides = (xw[k] * x[l] + yw[k] * yEnd[l]) + zw[k] * z[l];
        return 0.0 + ((sides[0] + sides[1]) + w1 * dot(g1[k], g1[l]));
    };
    sys.k00 = entry(0, 0);
    sys.k01 = entry(0, 1);
    sys.k02 = entry(0, 2);
    sys.k11 = entry(1, 1);
    sys.k12 = entry(1, 2);
    sys.k22 = entry(2, 2);

    // Gq r from the coordinates combined with r.
    const Pair rx = (r.x * x[0] + r.y * x[1]) + r.z * x[2];
    const Pair ry = (r.x * y[0] + r.y * y[1]) + r.z * y[2];
    const Pair rz = (r.x * z[0] + r.y * z[1]) + r.z * z[2];
    const Pairs3 endPoints = rx * fr.d1 + (ry + maskA * rz) * fr.d2;
    const Pairs3 ghostPoints = (Pair{1.0, -1.0} * rz) * fr.d2;
    const Pairs3 shared = rx * fr.d1 + (ry + maskB * rz) * fr.d2;
    sys.combined[DarbouxP0] = -1.0 * lane(endPoints, 0);
    sys.combined[DarbouxP2] = -1.0 * lane(endPoints, 1);
    sys.combined[DarbouxGhostA] = lane(ghostPoints, 0);
    sys.combined[DarbouxGhostB] = lane(ghostPoints, 1);
    sys.combined[DarbouxP1] = lane(shared, 0) + lane(shared, 1);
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

// The general form, for frames with a zero rate: dWk = sum over l, j of coef(l, j) d(al . bj),
// coef = f (+1 at (i, j), -1 at (j, i)) - (f / 2) Wk I, (k, i, j) cycling over (1, 2, 3). Rare,
// so kept out of line.
[[gnu::noinline]] void frameSystem(const RatedFrame& fa, const RatedFrame& fb, const Vector3 p[DarbouxPointCount],
                                   double f, const Vector3& w, const Vector3& r, const double mass[DarbouxPointCount],
                                   System& sys)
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
        addFrameGradient(fa, p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA], alongA, g[DarbouxP0][k], g[DarbouxP1][k],
                         g[DarbouxGhostA][k]);
        addFrameGradient(fb, p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB], alongB, g[DarbouxP1][k], g[DarbouxP2][k],
                         g[DarbouxGhostB][k]);
    }
    for (int q = 0; q < DarbouxPointCount; ++q) {
        for (int c = 0; c < 3; ++c) {
            const Vector3 component = c == 0   ? Vector3(g[q][0].x, g[q][1].x, g[q][2].x)
                                      : c == 1 ? Vector3(g[q][0].y, g[q][1].y, g[q][2].y)
                                               : Vector3(g[q][0].z, g[q][1].z, g[q][2].z);
            sys.addOuter(mass[q], component);
        }
        sys.combined[q] = r.x * g[q][0] + r.y * g[q][1] + r.z * g[q][2];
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

    const Frames fr = frames(lanes(p[DarbouxP0], p[DarbouxP1]), lanes(p[DarbouxP1], p[DarbouxP2]),
                             lanes(p[DarbouxGhostA], p[DarbouxGhostB]));
    // mab[k][l] = (M(k, l), M(l, k)), M(k, l) = dot(ak, bl): lane 0 of dot(dk, swapped dl).
    const Pairs3 d[3] = {fr.d1, fr.d2, fr.d3};
    const Pairs3 ds[3] = {swapped(fr.d1), swapped(fr.d2), swapped(fr.d3)};
    Pair mab[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int l = k; l < 3; ++l) {
            mab[k][l] = dot(d[k], ds[l]);
            mab[l][k] = swapped(mab[k][l]);
        }
    }
    const double m00 = mab[0][0][0], m11 = mab[1][1][0], m22 = mab[2][2][0];
    const double m01 = mab[0][1][0], m10 = mab[0][1][1], m02 = mab[0][2][0], m20 = mab[0][2][1];
    const double m12 = mab[1][2][0], m21 = mab[1][2][1];

    // The frames are half a turn apart when X vanishes.
    const double x = 1.0 + m00 + m11 + m22;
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
    const Vector3 darboux(f * (m12 - m21), f * (m20 - m02), f * (m01 - m10));
    const Vector3 rest(bend_u, bend_v, twist);
    const Vector3 r = -0.5 * (darboux + rest);

    System sys;
    const RatedFrame fa = fr.rated(0), fb = fr.rated(1);
    if (rotates(fa) && rotates(fb)) {
        rotationSystem(fr, mab, f, darboux, r, w, sys);
    } else {
        frameSystem(fa, fb, p, f, darboux, r, w, sys);
    }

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
