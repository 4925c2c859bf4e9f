/*
 * Finds the rod's clamped edges and twists the rod by turning a clamped edge's ghost point. Edges
 * count from 1, which leaves 0 free to mean that none is clamped.
 */
#include "world/EndTurning.h"

#include <cmath>

namespace {

bool clamped(const Rod& m, int edge)
{
    return m.invMasses[edge - 1] == 0.0 && m.invMasses[edge] == 0.0 &&
           m.invMasses[ghostSlot(m.pointCount, edge)] == 0.0;
}

// v turned by angle about the unit axis u (Rodrigues' formula).
Vector3 turned(const Vector3& v, const Vector3& u, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // For a quarter turn c is 0 and s is 1, so a v at right angles to u becomes cross(u, v); the
    // last term keeps the part of v along u unchanged.
    return c * v + s * cross(u, v) + ((1.0 - c) * dot(u, v)) * u;
}

} // namespace

int firstClampedEdge(const Rod& model)
{
    for (int e = 1; e <= model.edgeCount; ++e) {
        if (clamped(model, e)) {
            return e;
        }
    }
    return 0;
}

int lastClampedEdge(const Rod& model)
{
    for (int e = model.edgeCount; e >= 1; --e) {
        if (clamped(model, e)) {
            return e;
        }
    }
    return 0;
}

void turnEdgeAboutItsAxis(Rod& model, int edge, double angle)
{
    const Vector3 a = model.positions[edge - 1];
    // The two points must lie apart, since their difference gives the axis. The prediction turns
    // about this same axis.
    const Vector3 axis = normalized(model.positions[edge] - a);
    const int g = ghostSlot(model.pointCount, edge);
    model.positions[g] = a + turned(model.positions[g] - a, axis, angle);
    model.predictedPositions[g] = a + turned(model.predictedPositions[g] - a, axis, angle);
}

bool turnClampedEnd(Rod& model, double angle)
{
    const int edge = lastClampedEdge(model);
    if (edge == 0) {
        return false;
    }
    turnEdgeAboutItsAxis(model, edge, angle);
    model.endTurn += angle;
    return true;
}
