#pragma once

#include <cmath>

#include "rod/RodModel.h"

// The three projections that each touch one edge's two points and its ghost. They are inline so
// that a sweep over the edges compiles into one loop; RodModel's members of the same names run
// them one at a time.

// Edge length: C = |a - b| - restLength, split between the two points by inverse mass.
inline void stretchProjection(RodModel& m, int k)
{
    const StretchConstraint& c = m.stretchConstraints[k];
    const double wa = m.invMasses[c.pointA];
    const double wb = m.invMasses[c.pointB];
    const double sum = wb + wa;
    if (sum < 1e-9) {
        return;
    }
    Vector3& a = m.predictedPositions[c.pointA];
    Vector3& b = m.predictedPositions[c.pointB];
    const Vector3 d = a - b;
    const double l = length(d);
    const double error = l - c.restLength;
    if (std::fabs(error) < 1e-9) {
        return;
    }
    // Coincident points have no direction: separate them along x.
    const Vector3 u = l > 1e-9 ? d * (1.0 / l) : Vector3(1.0, 0.0, 0.0);
    const Vector3 correction = u * (error / sum) * c.stiffness;
    if (wa > 0.0) {
        a = a - correction * wa;
    }
    if (wb > 0.0) {
        b = b + correction * wb;
    }
}

// Perpendicular bisector: C = dot(G - M, B - A), M the midpoint of A and B; C = 0 puts the ghost
// point G on the plane through M at right angles to the edge. Gradients: dC/dA = A - G,
// dC/dB = G - B, dC/dG = B - A. Each point moves by -w L grad, L = stiffness C / sum(w |grad|^2).
inline void bisectorProjection(RodModel& m, int k)
{
    const BisectorConstraint& c = m.bisectorConstraints[k];
    Vector3& a = m.predictedPositions[c.pointA];
    Vector3& b = m.predictedPositions[c.pointB];
    Vector3& g = m.predictedPositions[c.ghost];
    const double wa = m.invMasses[c.pointA];
    const double wb = m.invMasses[c.pointB];
    const double wg = m.invMasses[c.ghost];

    const Vector3 dirA = a - g;
    const Vector3 dirB = g - b;
    const Vector3 dirG = a - b;
    const double s = wa * dot(dirA, dirA) + wb * dot(dirB, dirB) + wg * dot(b - a, b - a);
    if (s < 1e-9) {
        return;
    }
    const Vector3 midpoint = 0.5 * (a + b);
    const double value = dot(g - midpoint, b - a);
    const double lambda = c.stiffness * value / s;

    if (wa > 0.0) {
        a = a - wa * lambda * dirA;
    }
    if (wb > 0.0) {
        b = b - wb * lambda * dirB;
    }
    if (wg > 0.0) {
        g = g + wg * lambda * dirG;
    }
}

// Ghost distance: C = |G - M| - restLength. Moving G by -wG K and each edge point by +wA K / 2
// (the midpoint's share) along the unit direction N = (G - M) / |G - M| removes C.
inline void ghostDistanceProjection(RodModel& m, int k)
{
    const GhostDistanceConstraint& c = m.ghostDistanceConstraints[k];
    const double wa = m.invMasses[c.pointA];
    const double wb = m.invMasses[c.pointB];
    const double wg = m.invMasses[c.ghost];
    const double s = 0.25 * (wa + wb) + wg;
    if (s < 1e-9) {
        return;
    }

    Vector3& a = m.predictedPositions[c.pointA];
    Vector3& b = m.predictedPositions[c.pointB];
    Vector3& g = m.predictedPositions[c.ghost];
    const Vector3 offset = g - 0.5 * (a + b);
    const double d = length(offset);
    const double value = d - c.restLength;
    if (std::fabs(value) < 1e-9) {
        return;
    }
    // A ghost sitting on the midpoint has no direction of its own: push it up.
    const Vector3 direction = d < 1e-9 ? Vector3(0.0, 1.0, 0.0) : offset / d;
    const Vector3 correction = c.stiffness * (value / s) * direction;

    if (wa > 0.0) {
        a = a + 0.5 * wa * correction;
    }
    if (wb > 0.0) {
        b = b + 0.5 * wb * correction;
    }
    if (wg > 0.0) {
        g = g - wg * correction;
    }
}
