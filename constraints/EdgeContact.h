#pragma once

#include <cmath>

#include "constraints/ConstraintFunction.h"
#include "math/Tolerances.h"
#include "math/Vector3.h"

// Contact between two edges taken as capsules: segments p0-p1 and q0-q1 whose centre lines must
// stay at least minDistance (twice the radius) apart.

// The closest points P(s) = p0 + s (p1 - p0) and Q(t) = q0 + t (q1 - q0), s and t in [0, 1], and
// d = P(s) - Q(t).
struct SegmentClosestPoints {
    double s = 0.0;
    double t = 0.0;
    Vector3 d;
};

// Minimises |P(s) - Q(t)|^2 over the unit square. With u = p1 - p0, v = q1 - q0, w = p0 - q0 the
// stationary point solves
//   (u.u) s - (u.v) t = -u.w,   (u.v) s - (v.v) t = -v.w,
// whose determinant (u.u)(v.v) - (u.v)^2 vanishes for parallel segments; then any s on the
// overlap is as close, and the middle of the overlap is taken so that side-by-side strands push
// at their middles rather than at one end. Off the square the minimum lies on an edge of it:
// s is clamped, t recomputed for that s and clamped, and s recomputed once more for that t.
inline SegmentClosestPoints closestPointsOfSegments(const Vector3& p0, const Vector3& p1, const Vector3& q0,
                                                    const Vector3& q1)
{
    const Vector3 u = p1 - p0;
    const Vector3 v = q1 - q0;
    const Vector3 w = p0 - q0;
    const double a = dot(u, u);
    const double b = dot(u, v);
    const double c = dot(v, v);
    const double d = dot(u, w);
    const double e = dot(v, w);
    auto clamp01 = [](double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); };
    SegmentClosestPoints r;
    constexpr double tiny = tolerance::degenerateLength * tolerance::degenerateLength;
    if (a <= tiny && c <= tiny) {
        r.s = 0.0;
        r.t = 0.0;
    } else if (a <= tiny) {
        r.s = 0.0;
        r.t = clamp01(e / c);
    } else if (c <= tiny) {
        r.t = 0.0;
        r.s = clamp01(-d / a);
    } else {
        const double det = a * c - b * b;
        if (det <= 1e-12 * a * c) {
            // Parallel: the part of q0-q1 that lies over p0-p1, in s, and its middle.
            const double sq0 = clamp01(-d / a);
            const double sq1 = clamp01((b - d) / a);
            r.s = 0.5 * (sq0 + sq1);
            r.t = clamp01((b * r.s + e) / c);
        } else {
            r.s = clamp01((b * e - c * d) / det);
            r.t = (b * r.s + e) / c;
            if (r.t < 0.0 || r.t > 1.0) {
                r.t = clamp01(r.t);
                r.s = clamp01((b * r.t - d) / a);
            }
        }
    }
    r.d = (p0 + r.s * u) - (q0 + r.t * v);
    return r;
}

// C = sigma |d| - minDistance, the gap between the two capsules, with d = P(s) - Q(t) at the
// closest points. sigma = +1 when d points to the same side as side (the direction from Q to P at
// the start of the step), -1 when the segments have crossed since: then C is below -minDistance
// and its gradient still points back to the side they came from, so a pair that passed through
// each other within a step is pushed back rather than further apart on the wrong side. A zero side
// vector means no such history.
//
// Gradients, with n = sigma d / |d|: at the closest points the derivatives of |d| by s and t
// vanish where s, t are inside (0, 1) and s, t are held where they are clamped, so only the
// explicit dependence counts:
//   dC/dp0 = (1 - s) n,  dC/dp1 = s n,  dC/dq0 = -(1 - t) n,  dC/dq1 = -t n.
// Coincident closest points have no direction: n falls back to side, or to the normalised cross
// product of the segments' directions.
// Returns whether the constraint is violated (C < 0).
inline bool evaluateEdgeContact(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                                double minDistance, const Vector3& side, ConstraintEvaluation<4, 1>& c,
                                SegmentClosestPoints& closest)
{
    closest = closestPointsOfSegments(p0, p1, q0, q1);
    const double l = length(closest.d);
    Vector3 n;
    double value = 0.0;
    if (l > tolerance::degenerateLength) {
        const double sigma = dot(closest.d, side) < 0.0 ? -1.0 : 1.0;
        n = (sigma / l) * closest.d;
        value = sigma * l - minDistance;
    } else {
        n = dot(side, side) > 0.0 ? normalized(side) : normalized(cross(p1 - p0, q1 - q0));
        if (dot(n, n) == 0.0) {
            n = Vector3(0.0, 1.0, 0.0);
        }
        value = -minDistance;
    }
    c.value[0] = value;
    c.gradient[0][0] = (1.0 - closest.s) * n;
    c.gradient[1][0] = closest.s * n;
    c.gradient[2][0] = -(1.0 - closest.t) * n;
    c.gradient[3][0] = -closest.t * n;
    measureGradientLengths(c);
    return value < 0.0;
}

// The slip of a contact: how far the closest point on edge A has moved against the one on edge B
// since `from`, along the contact (the part along the unit normal n taken out). slot holds the
// edges' four points, p0 p1 q0 q1, in p and from.
inline Vector3 contactSlip(const Vector3* p, const Vector3* from, const int slot[4],
                           const SegmentClosestPoints& closest, const Vector3& n)
{
    const double s = closest.s;
    const double t = closest.t;
    const Vector3 moveA = (1.0 - s) * (p[slot[0]] - from[slot[0]]) + s * (p[slot[1]] - from[slot[1]]);
    const Vector3 moveB = (1.0 - t) * (p[slot[2]] - from[slot[2]]) + t * (p[slot[3]] - from[slot[3]]);
    const Vector3 relative = moveA - moveB;
    return relative - dot(relative, n) * n;
}
