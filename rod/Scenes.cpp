#include <cmath>
#include <cstdio>

#include "rod/Console.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"

namespace {

constexpr double pointSpacing = 0.3;
constexpr double firstPointX = -8.0;
constexpr double rodHeight = 4.0;
constexpr double ghostOffset = 0.2;
constexpr double freePointInvMass = 1.0;
constexpr double ghostInvMass = 2.0;

// Ghost of a free rod: straight below the edge's midpoint, so it starts on the bisector plane.
Vector3 ghostBelowMidpoint(const Vector3& a, const Vector3& b)
{
    return 0.5 * (a + b) + Vector3(0.0, -ghostOffset, 0.0);
}

// Ghost of a pinned rod: offset from the midpoint along the part of (a + b) orthogonal to (1, 1, 1).
// The direction depends on where the edge is, not on its direction, so the ghosts start at varied
// angles around the rod and off the bisector plane; the ghost constraints pull them into place.
Vector3 ghostAlongCentredSum(const Vector3& a, const Vector3& b)
{
    const Vector3 s = a + b;
    const double mean = (s.x + s.y + s.z) / 3.0;
    const Vector3 d(s.x - mean, s.y - mean, s.z - mean);
    const double l = length(d);
    Vector3 u;
    if (l != 0.0) {
        u = d * (1.0 / l);
    }
    return 0.5 * s + ghostOffset * u;
}

// Fills the model with a straight rod of n points; placeGhost(a, b) gives each edge's ghost point.
template <typename GhostRule> void buildStraightRod(RodModel& model, unsigned int n, GhostRule placeGhost)
{
    model.pointCount = static_cast<int>(n);
    // An empty request leaves an empty model rather than a rod with -1 edges.
    model.edgeCount = n == 0 ? 0 : static_cast<int>(n) - 1;
    model.timeStep = model.initialTimeStep;

    model.previousPositions.clear();
    model.positions.clear();
    model.predictedPositions.clear();
    model.previousVelocities.clear();
    model.velocities.clear();
    model.invMasses.clear();
    model.degenerateFrame = false;
    model.time = 0.0;
    model.endTurn = 0.0;

    const std::size_t slots = n == 0 ? 0 : 2 * static_cast<std::size_t>(n);
    model.previousPositions.resize(slots);
    model.positions.resize(slots);
    model.predictedPositions.resize(slots);
    model.previousVelocities.resize(slots);
    model.velocities.resize(slots);
    model.invMasses.resize(slots);

    const int points = model.pointCount;
    const int edges = model.edgeCount;
    for (int i = 0; i < points; ++i) {
        const Vector3 p(static_cast<double>(i) * pointSpacing + firstPointX, rodHeight, 0.0);
        model.positions[i] = p;
        model.predictedPositions[i] = p;
        model.invMasses[i] = freePointInvMass;
    }
    for (int i = 1; i <= edges; ++i) {
        const Vector3 g = placeGhost(model.positions[i - 1], model.positions[i]);
        model.positions[points + i] = g;
        model.predictedPositions[points + i] = g;
        model.invMasses[points + i] = ghostInvMass;
    }

    model.stretchConstraints.clear();
    for (int i = 1; i <= edges; ++i) {
        StretchConstraint c;
        c.pointA = i - 1;
        c.pointB = i;
        c.restLength = length(model.positions[i - 1] - model.positions[i]);
        c.stiffness = model.perIterationStiffness(model.stretchStiffness);
        model.stretchConstraints.push_back(c);
    }

    model.ghostDistanceConstraints.clear();
    model.bisectorConstraints.clear();
    for (int i = 1; i <= edges; ++i) {
        const Vector3 midpoint = 0.5 * (model.positions[i - 1] + model.positions[i]);
        GhostDistanceConstraint distance;
        distance.pointA = i - 1;
        distance.pointB = i;
        distance.ghost = points + i;
        distance.restLength = length(model.positions[points + i] - midpoint);
        distance.stiffness = model.perIterationStiffness(model.ghostDistanceStiffness);
        model.ghostDistanceConstraints.push_back(distance);

        BisectorConstraint bisector;
        bisector.pointA = i - 1;
        bisector.pointB = i;
        bisector.ghost = points + i;
        bisector.stiffness = model.perIterationStiffness(model.bisectorStiffness);
        model.bisectorConstraints.push_back(bisector);
    }

    consolePrint(" Edges: %i \n", model.edgeCount);
    prepareDirectSolver(model);

    if (points > 0) {
        model.invMasses[points] = 0.0; // ghost slot 0 never moves
    }
}

} // namespace

double RodModel::perIterationStiffness(double k) const
{
    return std::fmin(1.0, 1.0 - std::pow(1.0 - k, 1.0 / iterationCount));
}

void RodModel::buildPinnedRod(unsigned int n, bool fixFirstPoint, bool fixLastPoint)
{
    buildStraightRod(*this, n, ghostAlongCentredSum);
    if (n == 0) {
        return;
    }
    if (fixFirstPoint) {
        invMasses[0] = 0.0;
    }
    if (fixLastPoint) {
        invMasses[n - 1] = 0.0;
    }
}

void RodModel::buildFreeRod(unsigned int n) { buildStraightRod(*this, n, ghostBelowMidpoint); }

void buildCantilever(RodModel& model, unsigned int pointCount)
{
    model.buildFreeRod(pointCount);
    if (model.edgeCount < 1) {
        return;
    }
    // The first edge clamped: its points and its ghost, so its material frame is held too.
    model.invMasses[0] = 0.0;
    model.invMasses[1] = 0.0;
    model.invMasses[model.pointCount + 1] = 0.0;
}

bool buildScene(RodModel& model, int sceneType, unsigned int pointCount)
{
    switch (sceneType) {
    case 0:
        model.buildPinnedRod(pointCount, true, false);
        break;
    case 1:
        model.buildPinnedRod(pointCount, false, true);
        break;
    case 2:
        model.buildPinnedRod(pointCount, true, true);
        break;
    case 3:
    case 4:
        model.buildFreeRod(pointCount);
        break;
    case 5:
        buildCantilever(model, pointCount);
        break;
    default:
        return false;
    }
    // Gravity is set after the build, which leaves it alone.
    model.gravity = sceneType == 4 ? Vector3() : sceneGravity;
    return true;
}
