#include <cmath>

#include "rod/RodModel.h"
#include "rod/WiderEncoding.h"

// Perpendicular bisector: C = dot(G - M, B - A), M the midpoint of A and B; C = 0 puts the ghost
// point G on the plane through M at right angles to the edge. Gradients: dC/dA = A - G,
// dC/dB = G - B, dC/dG = B - A. Each point moves by -w L grad, L = stiffness C / sum(w |grad|^2).
STRANDORA_WIDER_ENCODING void RodModel::projectBisectorConstraint(int k)
{
    const BisectorConstraint& c = bisectorConstraints[k];
    Vector3& a = predictedPositions[c.pointA];
    Vector3& b = predictedPositions[c.pointB];
    Vector3& g = predictedPositions[c.ghost];
    const double wa = invMasses[c.pointA];
    const double wb = invMasses[c.pointB];
    const double wg = invMasses[c.ghost];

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
STRANDORA_WIDER_ENCODING void RodModel::projectGhostDistanceConstraint(int k)
{
    const GhostDistanceConstraint& c = ghostDistanceConstraints[k];
    const double wa = invMasses[c.pointA];
    const double wb = invMasses[c.pointB];
    const double wg = invMasses[c.ghost];
    const double s = 0.25 * (wa + wb) + wg;
    if (s < 1e-9) {
        return;
    }

    Vector3& a = predictedPositions[c.pointA];
    Vector3& b = predictedPositions[c.pointB];
    Vector3& g = predictedPositions[c.ghost];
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
