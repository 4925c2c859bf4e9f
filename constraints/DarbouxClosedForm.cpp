#include "constraints/DarbouxClosedForm.h"

#include <cmath>

#include "constraints/WiderEncoding.h"
#include "math/Tolerances.h"

// With frames a1 a2 a3 (edge a) and b1 b2 b3 (edge a + 1), M(l, j) = al . bj, X = 1 + tr(M),
// f = 2 / X and
//   W1 = f (M23 - M32),  W2 = f (M31 - M13),  W3 = f (M12 - M21).
// The readable form composes the gradients of W from the frames' derivative matrices, about thirty
// 3x3 products a projection. Where the derivatives are rotations they reduce to a few dot products
// in frame coordinates, derived below; only what K and the moves use is built.

namespace {

// Two independent projections run in the two lanes of one vector register, each lane doing
// exactly the scalar operations, so a pair gives the results of two projections in a row.
typedef double Pair __attribute__((vector_size(16)));

inline double squareRoot(double v) { return std::sqrt(v); }
inline Pair squareRoot(Pair v) { return Pair{std::sqrt(v[0]), std::sqrt(v[1])}; }
// Four evaluations side by side, the same way. The helpers pass them by value: every one of them
// is inlined into the one function that uses them (flattened, in each of its clones), so the plain
// and the AVX2 calling conventions for a wide vector never meet.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Quad __attribute__((vector_size(32)));
inline Quad squareRoot(Quad v) { return Quad{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])}; }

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
    T edgeLength, normalLength;   // |e| and |q|, which the rotation form needs clear of tolerance::degenerateLength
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
    T x, det;
    Lanes3<T> moved[DarbouxPointCount];
};

// The frames, X, W and the frame coordinates of W's gradients (the x, y, z of the derivation above,
// one each per component k of W), which give every gradient: p0's -x a1 - (y + z) a2, gA's z a2,
// p2's -x b1 - y b2, gB's -z b2, p1's the rest.
template <typename T> struct ClosedFormCoordinates {
    FastFrame<T> fa, fb;
    T x;
    T w[3];
    T xa[3], ya[3], za[3], xb[3], yb[3], zb[3];
};

template <typename T> void closedFormCoordinates(const Lanes3<T> p[DarbouxPointCount], ClosedFormCoordinates<T>& c)
{
    c.fa = fastFrame(p[DarbouxP0], p[DarbouxP1], p[DarbouxGhostA]);
    c.fb = fastFrame(p[DarbouxP1], p[DarbouxP2], p[DarbouxGhostB]);
    const FastFrame<T>& fa = c.fa;
    const FastFrame<T>& fb = c.fb;
    const Lanes3<T> a[3] = {fa.d1, fa.d2, fa.d3};
    const Lanes3<T> b[3] = {fb.d1, fb.d2, fb.d3};
    T m[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            m[k][l] = dot(a[k], b[l]);
        }
    }
    const T trace = m[0][0] + m[1][1] + m[2][2];
    c.x = 1.0 + m[0][0] + m[1][1] + m[2][2];
    const T f = 2.0 / c.x;
    c.w[0] = f * (m[1][2] - m[2][1]);
    c.w[1] = f * (m[2][0] - m[0][2]);
    c.w[2] = f * (m[0][1] - m[1][0]);
    const T s[3] = {m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]};
    const T h[3] = {0.5 * f * c.w[0], 0.5 * f * c.w[1], 0.5 * f * c.w[2]};
    const T zero{};
    for (int k = 0; k < 3; ++k) {
        T ca[3], cb[3];
        for (int l = 0; l < 3; ++l) {
            const T diagonal = k == l ? trace : zero;
            ca[l] = f * (diagonal - m[k][l]) - h[k] * s[l];
            cb[l] = f * (diagonal - m[l][k]) - h[k] * s[l];
        }
        c.xa[k] = fa.inverseEdge * ca[1];
        c.ya[k] = -(fa.inverseEdge * ca[0] + fa.along * ca[2]);
        c.za[k] = fa.across * ca[2];
        c.xb[k] = fb.inverseEdge * cb[1];
        c.yb[k] = -(fb.inverseEdge * cb[0] + fb.along * cb[2]);
        c.zb[k] = fb.across * cb[2];
    }
}

template <bool ConstraintForm, typename T>
void fastProjection(const Lanes3<T> p[DarbouxPointCount], const T w[DarbouxPointCount], const Vector3& rest,
                    FastProjection<T>& out)
{
    ClosedFormCoordinates<T> c;
    closedFormCoordinates(p, c);
    const FastFrame<T>& fa = c.fa;
    const FastFrame<T>& fb = c.fb;
    out.edgeA = fa.edgeLength;
    out.normalA = fa.normalLength;
    out.edgeB = fb.edgeLength;
    out.normalB = fb.normalLength;
    out.x = c.x;
    const T r[3] = {-0.5 * (c.w[0] + rest.x), -0.5 * (c.w[1] + rest.y), -0.5 * (c.w[2] + rest.z)};
    const T zero{};
    const T(&xa)[3] = c.xa;
    const T(&ya)[3] = c.ya;
    const T(&za)[3] = c.za;
    const T(&xb)[3] = c.xb;
    const T(&yb)[3] = c.yb;
    const T(&zb)[3] = c.zb;
    Lanes3<T> g1[3];
    for (int k = 0; k < 3; ++k) {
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
    // The adjugate over det, as inverse() gives it; used only where det is clear of tolerance::singularDeterminant.
    const T inv = 1.0 / out.det;
    const T i00 = c00 * inv, i01 = -c01 * inv, i02 = c02 * inv;
    const T i11 = (k[0][0] * k[2][2] - k[0][2] * k[0][2]) * inv;
    const T i12 = -(k[0][0] * k[1][2] - k[0][2] * k[0][1]) * inv;
    const T i22 = (k[0][0] * k[1][1] - k[0][1] * k[0][1]) * inv;

    // Constraint form: lambda = K^-1 r, then x_q += w_q J_q lambda, J_q lambda from the coordinates
    // combined with lambda. World form: J_q r from the coordinates combined with r, then
    // x_q += w_q K^-1 (J_q r).
    const T l[3] = {ConstraintForm ? (i00 * r[0] + i01 * r[1]) + i02 * r[2] : r[0],
                    ConstraintForm ? (i01 * r[0] + i11 * r[1]) + i12 * r[2] : r[1],
                    ConstraintForm ? (i02 * r[0] + i12 * r[1]) + i22 * r[2] : r[2]};
    const T lxa = (l[0] * xa[0] + l[1] * xa[1]) + l[2] * xa[2];
    const T lya = (l[0] * ya[0] + l[1] * ya[1]) + l[2] * ya[2];
    const T lza = (l[0] * za[0] + l[1] * za[1]) + l[2] * za[2];
    const T lxb = (l[0] * xb[0] + l[1] * xb[1]) + l[2] * xb[2];
    const T lyb = (l[0] * yb[0] + l[1] * yb[1]) + l[2] * yb[2];
    const T lzb = (l[0] * zb[0] + l[1] * zb[1]) + l[2] * zb[2];
    const Lanes3<T> combined[DarbouxPointCount] = {
        zero - (lxa * fa.d1 + (lya + lza) * fa.d2),
        (lxa * fa.d1 + lya * fa.d2) + (lxb * fb.d1 + (lyb + lzb) * fb.d2),
        zero - (lxb * fb.d1 + lyb * fb.d2),
        lza * fa.d2,
        zero - lzb * fb.d2,
    };
    for (int q = 0; q < DarbouxPointCount; ++q) {
        const Lanes3<T>& v = combined[q];
        if constexpr (ConstraintForm) {
            out.moved[q] = p[q] + w[q] * v;
        } else {
            const Lanes3<T> solved = {i00 * v.x + i01 * v.y + i02 * v.z, i01 * v.x + i11 * v.y + i12 * v.z,
                                      i02 * v.x + i12 * v.y + i22 * v.z};
            out.moved[q] = p[q] + w[q] * solved;
        }
    }
}

STRANDORA_WIDER_ENCODING void pairedProjection(const Lanes3<Pair> p[DarbouxPointCount], const Pair w[DarbouxPointCount],
                                               const Vector3& rest, BendTwistForm form, FastProjection<Pair>& out)
{
    if (form == BendTwistForm::Constraint) {
        fastProjection<true>(p, w, rest, out);
    } else {
        fastProjection<false>(p, w, rest, out);
    }
}

// Where the rotation form holds and the projection goes through: both frames' lengths clear of
// tolerance::degenerateLength, X and det(K) clear of their tolerances.
inline bool closedFormApplies(double edgeA, double normalA, double edgeB, double normalB, double x, double det)
{
    return edgeA >= tolerance::degenerateLength && normalA >= tolerance::degenerateLength &&
           edgeB >= tolerance::degenerateLength && normalB >= tolerance::degenerateLength &&
           std::fabs(x) >= tolerance::halfTurnedFrames && std::fabs(det) >= tolerance::singularDeterminant;
}

} // namespace

bool projectDarbouxClosedForm(Vector3 p[DarbouxPointCount], const double w[DarbouxPointCount], const Vector3& rest,
                              BendTwistForm form)
{
    Lanes3<double> lanes[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        lanes[q] = {p[q].x, p[q].y, p[q].z};
    }
    FastProjection<double> fp;
    if (form == BendTwistForm::Constraint) {
        fastProjection<true>(lanes, w, rest, fp);
    } else {
        fastProjection<false>(lanes, w, rest, fp);
    }
    if (!closedFormApplies(fp.edgeA, fp.normalA, fp.edgeB, fp.normalB, fp.x, fp.det)) {
        return false;
    }
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] != 0.0) {
            p[q] = Vector3(fp.moved[q].x, fp.moved[q].y, fp.moved[q].z);
        }
    }
    return true;
}

bool projectDarbouxClosedFormPair(Vector3* positions, const double* invMasses, const int slots[2][DarbouxPointCount],
                                  const Vector3& rest, BendTwistForm form)
{
    Pair pw[DarbouxPointCount];
    Lanes3<Pair> lanes[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        const Vector3& u = positions[slots[0][q]];
        const Vector3& v = positions[slots[1][q]];
        pw[q] = Pair{invMasses[slots[0][q]], invMasses[slots[1][q]]};
        lanes[q] = {Pair{u.x, v.x}, Pair{u.y, v.y}, Pair{u.z, v.z}};
    }
    FastProjection<Pair> fp;
    pairedProjection(lanes, pw, rest, form, fp);
    for (int i = 0; i < 2; ++i) {
        if (!closedFormApplies(fp.edgeA[i], fp.normalA[i], fp.edgeB[i], fp.normalB[i], fp.x[i], fp.det[i])) {
            return false;
        }
    }
    for (int i = 0; i < 2; ++i) {
        for (int q = 0; q < DarbouxPointCount; ++q) {
            if (pw[q][i] != 0.0) {
                positions[slots[i][q]] = Vector3(fp.moved[q].x[i], fp.moved[q].y[i], fp.moved[q].z[i]);
            }
        }
    }
    return true;
}

namespace {

// Whether the closed form of an evaluation holds: both frames' lengths clear of
// tolerance::degenerateLength and X of tolerance::halfTurnedFrames.
inline bool evaluationApplies(double edgeA, double normalA, double edgeB, double normalB, double x)
{
    return edgeA >= tolerance::degenerateLength && normalA >= tolerance::degenerateLength &&
           edgeB >= tolerance::degenerateLength && normalB >= tolerance::degenerateLength &&
           std::fabs(x) >= tolerance::halfTurnedFrames;
}

STRANDORA_WIDER_ENCODING int quadEvaluation(const Vector3* positions, const int slots[4][DarbouxPointCount],
                                            const Vector3& rest, DarbouxEvaluation out[4])
{
    Lanes3<Quad> p[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        const Vector3 &u0 = positions[slots[0][q]], &u1 = positions[slots[1][q]], &u2 = positions[slots[2][q]],
                      &u3 = positions[slots[3][q]];
        p[q] = {Quad{u0.x, u1.x, u2.x, u3.x}, Quad{u0.y, u1.y, u2.y, u3.y}, Quad{u0.z, u1.z, u2.z, u3.z}};
    }
    ClosedFormCoordinates<Quad> c;
    closedFormCoordinates(p, c);
    const FastFrame<Quad>& fa = c.fa;
    const FastFrame<Quad>& fb = c.fb;
    int applies = 0;
    for (int i = 0; i < 4; ++i) {
        if (evaluationApplies(fa.edgeLength[i], fa.normalLength[i], fb.edgeLength[i], fb.normalLength[i], c.x[i])) {
            applies |= 1 << i;
        }
    }
    if (applies == 0) {
        return 0;
    }
    // The gradients lane by lane, in evaluateDarbouxClosedForm's operations.
    const Quad f = 2.0 / c.x;
    Lanes3<Quad> gradient[DarbouxPointCount][3];
    for (int k = 0; k < 3; ++k) {
        const Lanes3<Quad> alongA = c.xa[k] * fa.d1 + c.ya[k] * fa.d2;
        const Lanes3<Quad> alongB = c.xb[k] * fb.d1 + c.yb[k] * fb.d2;
        const Quad minusOne = {-1.0, -1.0, -1.0, -1.0};
        gradient[DarbouxP0][k] = minusOne * (alongA + c.za[k] * fa.d2);
        gradient[DarbouxP1][k] = alongA + (alongB + c.zb[k] * fb.d2);
        gradient[DarbouxP2][k] = minusOne * alongB;
        gradient[DarbouxGhostA][k] = c.za[k] * fa.d2;
        gradient[DarbouxGhostB][k] = -c.zb[k] * fb.d2;
    }
    const double r[3] = {rest.x, rest.y, rest.z};
    auto lane = [](const Lanes3<Quad>& v, int i) { return Vector3(v.x[i], v.y[i], v.z[i]); };
    for (int i = 0; i < 4; ++i) {
        if ((applies & (1 << i)) == 0) {
            continue;
        }
        DarbouxEvaluation& o = out[i];
        o.x = c.x[i];
        o.f = f[i];
        o.halfTurned = false;
        o.darboux = Vector3(c.w[0][i], c.w[1][i], c.w[2][i]);
        o.frameA = Matrix3(lane(fa.d1, i), lane(fa.d2, i), lane(fa.d3, i));
        o.frameB = Matrix3(lane(fb.d1, i), lane(fb.d2, i), lane(fb.d3, i));
        for (int k = 0; k < 3; ++k) {
            o.value[k] = c.w[k][i] + r[k];
            for (int q = 0; q < DarbouxPointCount; ++q) {
                o.gradient[q][k] = lane(gradient[q][k], i);
            }
        }
    }
    return applies;
}

} // namespace

int evaluateDarbouxClosedFormQuad(const Vector3* positions, const int slots[4][DarbouxPointCount], const Vector3& rest,
                                  DarbouxEvaluation out[4])
{
    return quadEvaluation(positions, slots, rest, out);
}

bool evaluateDarbouxClosedForm(const Vector3 points[DarbouxPointCount], const Vector3& rest, DarbouxEvaluation& out)
{
    Lanes3<double> p[DarbouxPointCount];
    for (int q = 0; q < DarbouxPointCount; ++q) {
        p[q] = {points[q].x, points[q].y, points[q].z};
    }
    ClosedFormCoordinates<double> c;
    closedFormCoordinates(p, c);
    const FastFrame<double>& fa = c.fa;
    const FastFrame<double>& fb = c.fb;
    if (!(fa.edgeLength >= tolerance::degenerateLength && fa.normalLength >= tolerance::degenerateLength &&
          fb.edgeLength >= tolerance::degenerateLength && fb.normalLength >= tolerance::degenerateLength &&
          std::fabs(c.x) >= tolerance::halfTurnedFrames)) {
        return false;
    }
    auto vector = [](const Lanes3<double>& v) { return Vector3(v.x, v.y, v.z); };
    const Vector3 a1 = vector(fa.d1), a2 = vector(fa.d2), b1 = vector(fb.d1), b2 = vector(fb.d2);
    out.x = c.x;
    out.f = 2.0 / c.x;
    out.halfTurned = false;
    out.darboux = Vector3(c.w[0], c.w[1], c.w[2]);
    out.frameA = Matrix3(a1, a2, vector(fa.d3));
    out.frameB = Matrix3(b1, b2, vector(fb.d3));
    const double r[3] = {rest.x, rest.y, rest.z};
    for (int k = 0; k < 3; ++k) {
        out.value[k] = c.w[k] + r[k];
        const Vector3 alongA = c.xa[k] * a1 + c.ya[k] * a2;
        const Vector3 alongB = c.xb[k] * b1 + c.yb[k] * b2;
        out.gradient[DarbouxP0][k] = -1.0 * (alongA + c.za[k] * a2);
        out.gradient[DarbouxP1][k] = alongA + (alongB + c.zb[k] * b2);
        out.gradient[DarbouxP2][k] = -1.0 * alongB;
        out.gradient[DarbouxGhostA][k] = c.za[k] * a2;
        out.gradient[DarbouxGhostB][k] = -c.zb[k] * b2;
    }
    return true;
}
