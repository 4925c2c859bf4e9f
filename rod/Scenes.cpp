#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "math/Constants.h"
#include "rod/Console.h"
#include "rod/Contact.h"
#include "rod/EndTurning.h"
#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

namespace {

constexpr double pointSpacing = 0.3;
constexpr double firstPointX = -8.0;
constexpr double rodHeight = 4.0;
constexpr double ghostOffset = 0.2;
constexpr double freePointInvMass = 1.0;
constexpr double ghostInvMass = 2.0;

// The knot's loose loop (its spacing and pull in world/SceneDrive.h).
constexpr double knotLoopLength = 4.5;
constexpr double knotLoopFraction = 0.45;
constexpr double knotLowestHeight = 1.0; // m

// Where a scene's points stand: its own spacing unless the model sets the rod's length, which then
// spreads the points evenly over it. The ghosts keep their distance in proportion to the spacing,
// so that a ghost stays as far across its edge, in edge lengths, at any length (a ghost far off a
// short edge barely feels the edge turn; one close to a long edge pins the frame to rounding).
struct RodSpacing {
    double point = pointSpacing;
    double ghost = ghostOffset;
};

RodSpacing spacingFor(const RodModel& model, unsigned int n, double ownSpacing)
{
    RodSpacing s;
    s.point = scenePointSpacingFor(ownSpacing, n, model.rodLength);
    // Without a set length the ratio is exactly 1, so the scenes build as they always have.
    s.ghost = ghostOffset * (s.point / ownSpacing);
    return s;
}

// Ghost of a free rod: straight below the edge's midpoint, so it starts on the bisector plane.
Vector3 ghostBelowMidpoint(const Vector3& a, const Vector3& b, double offset)
{
    return 0.5 * (a + b) + Vector3(0.0, -offset, 0.0);
}

// Ghost of a pinned rod: offset from the midpoint along the part of (a + b) orthogonal to (1, 1, 1).
// The direction depends on where the edge is, not on its direction, so the ghosts start at varied
// angles around the rod and off the bisector plane; the ghost constraints pull them into place.
Vector3 ghostAlongCentredSum(const Vector3& a, const Vector3& b, double offset)
{
    const Vector3 s = a + b;
    const double mean = (s.x + s.y + s.z) / 3.0;
    const Vector3 d(s.x - mean, s.y - mean, s.z - mean);
    const double l = length(d);
    Vector3 u;
    if (l != 0.0) {
        u = d * (1.0 / l);
    }
    return 0.5 * s + offset * u;
}

// Fills the model with a straight rod of n points spaced as the model's length asks (else 0.3 m
// apart); placeGhost(a, b, offset) gives each edge's ghost point.
template <typename GhostRule> void buildStraightRod(RodModel& model, unsigned int n, GhostRule placeGhost)
{
    const RodSpacing spacing = spacingFor(model, n, pointSpacing);
    model.pointCount = static_cast<int>(n);
    // An empty request leaves an empty model rather than a rod with -1 edges.
    model.edgeCount = n == 0 ? 0 : static_cast<int>(n) - 1;
    model.closed = false;
    model.timeStep = model.initialTimeStep;

    model.previousPositions.clear();
    model.positions.clear();
    model.predictedPositions.clear();
    model.previousVelocities.clear();
    model.velocities.clear();
    model.invMasses.clear();
    model.fixed.clear();
    model.degenerateFrame = false;
    model.time = 0.0;
    model.endTurn = 0.0;
    model.pointLoads.clear();
    model.restDarboux.clear();
    model.motions.clear();

    const std::size_t slots = n == 0 ? 0 : 2 * static_cast<std::size_t>(n);
    model.previousPositions.resize(slots);
    model.positions.resize(slots);
    model.predictedPositions.resize(slots);
    model.previousVelocities.resize(slots);
    model.velocities.resize(slots);
    model.invMasses.resize(slots);
    model.fixed.assign(slots, 0);

    const int points = model.pointCount;
    const int edges = model.edgeCount;
    for (int i = 0; i < points; ++i) {
        const Vector3 p(static_cast<double>(i) * spacing.point + firstPointX, rodHeight, 0.0);
        model.positions[i] = p;
        model.predictedPositions[i] = p;
        model.invMasses[i] = freePointInvMass;
    }
    for (int i = 1; i <= edges; ++i) {
        const Vector3 g = placeGhost(model.positions[i - 1], model.positions[i], spacing.ghost);
        model.positions[ghostSlot(points, i)] = g;
        model.predictedPositions[ghostSlot(points, i)] = g;
        model.invMasses[ghostSlot(points, i)] = ghostInvMass;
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
        distance.ghost = ghostSlot(points, i);
        distance.restLength = length(model.positions[ghostSlot(points, i)] - midpoint);
        distance.stiffness = model.perIterationStiffness(model.ghostDistanceStiffness);
        model.ghostDistanceConstraints.push_back(distance);

        BisectorConstraint bisector;
        bisector.pointA = i - 1;
        bisector.pointB = i;
        bisector.ghost = ghostSlot(points, i);
        bisector.stiffness = model.perIterationStiffness(model.bisectorStiffness);
        model.bisectorConstraints.push_back(bisector);
    }

    consolePrint(" Edges: %i \n", model.edgeCount);
    model.prepareSolvers();

    if (points > 0) {
        fixSlot(model, slotsOf(model).placeholder()); // never moves
    }
}

// After a builder has moved the points: predictions on the positions, the rod at rest, and the
// contact stage settled where the rod now is.
void settleMovedRod(RodModel& model)
{
    const std::size_t slots = model.positions.size();
    for (std::size_t s = 0; s < slots; ++s) {
        model.predictedPositions[s] = model.positions[s];
        model.velocities[s] = Vector3();
        model.previousVelocities[s] = Vector3();
        model.previousPositions[s] = model.positions[s];
    }
    model.prepareSolvers();
}

// The rod's points along a dense polyline, each the chord h from the one before: where the line
// bends sharply within h (the knot's turns), points h apart along the line would stand closer
// than h and the edges would start compressed. Past the line's end the last segment is extended.
void placeAlongPolylineByChords(RodModel& model, const std::vector<Vector3>& line, double h)
{
    if (model.pointCount == 0 || line.size() < 2) {
        return;
    }
    model.positions[0] = line[0];
    std::size_t segment = 0; // the point before lies on line[segment] .. line[segment + 1]
    for (int i = 1; i < model.pointCount; ++i) {
        const Vector3 from = model.positions[i - 1];
        // The first segment end at least h from the point before (or the line's last one), then the
        // point on that segment at h: |a + u (b - a) - from| = h, the root with u in [0, 1].
        while (segment + 2 < line.size() && length(line[segment + 1] - from) < h) {
            ++segment;
        }
        const Vector3 a = line[segment];
        const Vector3 b = line[segment + 1];
        const Vector3 d = b - a;
        const Vector3 f = a - from;
        const double qa = dot(d, d);
        const double qb = 2.0 * dot(f, d);
        const double qc = dot(f, f) - h * h;
        const double root = qa > 0.0 ? (-qb + std::sqrt(std::fmax(0.0, qb * qb - 4.0 * qa * qc))) / (2.0 * qa) : 0.0;
        model.positions[i] = a + root * d;
    }
}

// Ghost points perpendicular to each edge: offset along the part of up that is orthogonal to it.
void placeGhostsToward(RodModel& model, const Vector3& up, double offset)
{
    const int n = model.pointCount;
    for (int e = 1; e <= model.edgeCount; ++e) {
        const Vector3 a = model.positions[e - 1];
        const Vector3 b = model.positions[e];
        const Vector3 u = normalized(b - a);
        const Vector3 across = normalized(up - dot(up, u) * u);
        model.positions[ghostSlot(n, e)] = 0.5 * (a + b) + offset * across;
        model.ghostDistanceConstraints[e - 1].restLength = offset;
    }
}

// The plectoneme: a straight rod with its end edges clamped along x, the ends the model's end
// distance (a fraction of its length, held to its range) apart; the rod between the clamped edges
// bows in the xy-plane in the clamped-clamped buckling mode y = A (1 - cos(2 pi u / D)), with A
// chosen so that the bow is as long as the rod. A rod of a few points too short to leave room
// between its clamped edges at that distance gets one spacing between them.
void buildPlectoneme(RodModel& model, unsigned int pointCount)
{
    model.buildFreeRod(pointCount);
    const int n = model.pointCount;
    if (n < 5) {
        return;
    }
    const RodSpacing spacing = spacingFor(model, pointCount, pointSpacing);
    const double h = spacing.point;
    const double length = h * (n - 1);
    const double endDistance = clampToRange(model.plectonemeEndDistance, plectonemeEndDistanceRange);
    const double span = std::fmax(endDistance * length - 2.0 * h, h); // between the clamped edges
    constexpr int samples = 4000;
    auto bow = [&](double amplitude, std::vector<Vector3>* line) {
        for (int k = 0; k <= samples; ++k) {
            const double u = span * k / samples;
            line->push_back(Vector3(u, amplitude * (1.0 - std::cos(2.0 * pi * u / span)), 0.0));
        }
    };
    // The points a chord of h apart along the bow (as the knot's: where the bow turns sharply, as
    // it does with the ends near, points h apart along the curve would start its edges short), with
    // the amplitude at which point n - 2 lands on the far clamped edge: a bow too low for the rod
    // carries it past along the clamp's axis, one too high leaves it short.
    auto place = [&](double amplitude) {
        std::vector<Vector3> line;
        line.push_back(Vector3(-h, 0.0, 0.0));
        bow(amplitude, &line);
        line.push_back(Vector3(span + h, 0.0, 0.0));
        placeAlongPolylineByChords(model, line, h);
        return model.positions[n - 2].x - span;
    };
    double low = 0.0;
    double high = length;
    for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (low + high);
        (place(mid) > 0.0 ? low : high) = mid;
    }
    place(0.5 * (low + high));
    // The clamped edges exactly where they belong, whatever the rounding of the search.
    model.positions[n - 2] = Vector3(span, 0.0, 0.0);
    model.positions[n - 1] = Vector3(span + h, 0.0, 0.0);
    const Vector3 offset(-0.5 * span, rodHeight, 0.0);
    for (int i = 0; i < n; ++i) {
        model.positions[i] = model.positions[i] + offset;
    }
    placeGhostsToward(model, Vector3(0.0, 0.0, 1.0), spacing.ghost);
    // Both end edges clamped: their points and ghosts fixed.
    for (const int slot : {0, 1, ghostSlot(n, 1), n - 2, n - 1, ghostSlot(n, n - 1)}) {
        fixSlot(model, slot);
    }
    settleMovedRod(model);
}

// The knot: a loose overhand knot, the trefoil curve (sin t + 2 sin 2t, cos t - 2 cos 2t,
// -sin 3t) scaled by rho and cut open at its lowest lobe tip (t = pi, the only point of the curve
// on the line y = -3 rho), with straight tails from the cut ends running down and out at 45
// degrees, outside the knot's convex hull, so that the rod closed far away is a trefoil. The
// corners where the tails meet the knot are rounded by smoothing the dense line before the points
// are placed at the knot's spacing. Only the ends are fixed: the pull holds them.
void buildKnot(RodModel& model, unsigned int pointCount)
{
    model.buildFreeRod(pointCount);
    const int n = model.pointCount;
    if (n < 5) {
        return;
    }
    const RodSpacing spacing = spacingFor(model, pointCount, knotPointSpacing);
    const double h = spacing.point;
    const double length = h * (n - 1);
    for (StretchConstraint& c : model.stretchConstraints) {
        c.restLength = h;
    }
    auto trefoil = [](double t) {
        return Vector3(std::sin(t) + 2.0 * std::sin(2.0 * t), std::cos(t) - 2.0 * std::cos(2.0 * t),
                       -std::sin(3.0 * t));
    };
    constexpr int loopSamples = 3000;
    constexpr double cut = 0.15; // parameter left out on either side of the tip
    double unitLoop = 0.0;
    for (int k = 1; k <= loopSamples; ++k) {
        const double t0 = pi + cut + (2.0 * pi - 2.0 * cut) * (k - 1) / loopSamples;
        const double t1 = pi + cut + (2.0 * pi - 2.0 * cut) * k / loopSamples;
        unitLoop += ::length(trefoil(t1) - trefoil(t0));
    }
    // The loop's longest length as many edges long at any spacing.
    const double loopCap = knotLoopLength * (h / knotPointSpacing);
    const double rho = std::fmin(loopCap, knotLoopFraction * length) / unitLoop;
    const double tail = 0.5 * (length - rho * unitLoop);
    const Vector3 start = rho * trefoil(pi + cut);
    const Vector3 end = rho * trefoil(3.0 * pi - cut);
    const double c45 = std::sqrt(0.5);
    const Vector3 outStart(c45, -c45, 0.0);
    const Vector3 outEnd(-c45, -c45, 0.0);
    constexpr double step = 0.01;
    std::vector<Vector3> line;
    const int tailSamples = static_cast<int>(tail / step) + 1;
    for (int k = tailSamples; k > 0; --k) {
        line.push_back(start + (tail * k / tailSamples) * outStart);
    }
    for (int k = 0; k <= loopSamples; ++k) {
        line.push_back(rho * trefoil(pi + cut + (2.0 * pi - 2.0 * cut) * k / loopSamples));
    }
    for (int k = 1; k <= tailSamples; ++k) {
        line.push_back(end + (tail * k / tailSamples) * outEnd);
    }
    // Smoothing: each inner sample moved half way to its neighbours' mean, a few hundred times,
    // rounds the two corners over a few centimetres and leaves the rest nearly where it was.
    std::vector<Vector3> smoothed = line;
    for (int pass = 0; pass < 400; ++pass) {
        for (std::size_t k = 1; k + 1 < line.size(); ++k) {
            smoothed[k] = 0.5 * line[k] + 0.25 * (line[k - 1] + line[k + 1]);
        }
        line.swap(smoothed);
    }
    placeAlongPolylineByChords(model, line, h);
    // The knot at the other scenes' height, raised further when its tails would reach within
    // knotLowestHeight of the ground's default height (0): the longer rod's tails, running down,
    // would start their held ends under the ground, which then holds them in friction against the pull.
    double lowest = rodHeight;
    for (int i = 0; i < n; ++i) {
        lowest = std::fmin(lowest, model.positions[i].y + rodHeight);
    }
    const Vector3 offset(0.0, rodHeight + std::fmax(0.0, knotLowestHeight - lowest), 0.0);
    for (int i = 0; i < n; ++i) {
        model.positions[i] = model.positions[i] + offset;
    }
    // Ghosts toward +z where the rod runs in the plane, and the edge-local choice keeps them off
    // the edge where it climbs.
    for (int e = 1; e <= model.edgeCount; ++e) {
        const Vector3 u = normalized(model.positions[e] - model.positions[e - 1]);
        const Vector3 up = std::fabs(u.z) < 0.9 ? Vector3(0.0, 0.0, 1.0) : Vector3(1.0, 0.0, 0.0);
        const Vector3 across = normalized(up - dot(up, u) * u);
        model.positions[ghostSlot(n, e)] = 0.5 * (model.positions[e - 1] + model.positions[e]) + spacing.ghost * across;
        model.ghostDistanceConstraints[e - 1].restLength = spacing.ghost;
    }
    fixSlot(model, 0);
    fixSlot(model, n - 1);
    settleMovedRod(model);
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
        fixSlot(*this, 0);
    }
    if (fixLastPoint) {
        fixSlot(*this, static_cast<int>(n) - 1);
    }
}

void RodModel::buildFreeRod(unsigned int n) { buildStraightRod(*this, n, ghostBelowMidpoint); }

void buildRing(RodModel& model, unsigned int pointCount, double radius, int twistTurns)
{
    const int n = static_cast<int>(std::max(pointCount, ringMinPoints));
    model.buildFreeRod(static_cast<unsigned int>(n));
    model.closed = true;
    model.edgeCount = n;
    model.bend_u = 0.0;
    model.bend_v = 0.0;
    model.twist = 0.0;
    const std::size_t slots = static_cast<std::size_t>(slotsOf(model).count());
    for (auto* v : {&model.previousPositions, &model.positions, &model.predictedPositions, &model.previousVelocities,
                    &model.velocities}) {
        v->assign(slots, Vector3());
    }
    model.invMasses.assign(slots, 0.0);
    model.fixed.assign(slots, 0);
    const RodSlots layout = slotsOf(model);
    const Vector3 centre(0.0, rodHeight, 0.0);
    const Vector3 up(0.0, 1.0, 0.0);
    const double chord = 2.0 * radius * std::sin(pi / n);
    const double ghostDistance = ghostOffset * (chord / pointSpacing);
    for (int i = 0; i < n; ++i) {
        const double phi = 2.0 * pi * i / n;
        model.positions[i] = centre + radius * Vector3(std::cos(phi), 0.0, std::sin(phi));
        model.invMasses[i] = freePointInvMass;
    }
    model.stretchConstraints.clear();
    model.ghostDistanceConstraints.clear();
    model.bisectorConstraints.clear();
    for (int e = 1; e <= n; ++e) {
        const int a = layout.edgeStart(e);
        const int b = layout.edgeEnd(e);
        const int g = layout.ghost(e);
        // The frame turns about the tangent by the same angle at every joint, the turns' whole
        // twist over the ring, from the parallel-transported frame (up, outward) of a flat ring.
        const double phi = 2.0 * pi * (e - 0.5) / n;
        const double theta = 2.0 * pi * twistTurns * (e - 0.5) / n;
        const Vector3 outward(std::cos(phi), 0.0, std::sin(phi));
        const Vector3 middle = 0.5 * (model.positions[a] + model.positions[b]);
        model.positions[g] = middle + ghostDistance * (std::cos(theta) * up + std::sin(theta) * outward);
        model.invMasses[g] = ghostInvMass;

        StretchConstraint stretch;
        stretch.pointA = a;
        stretch.pointB = b;
        stretch.restLength = length(model.positions[b] - model.positions[a]);
        stretch.stiffness = model.perIterationStiffness(model.stretchStiffness);
        model.stretchConstraints.push_back(stretch);
        GhostDistanceConstraint distance;
        distance.pointA = a;
        distance.pointB = b;
        distance.ghost = g;
        distance.restLength = ghostDistance;
        distance.stiffness = model.perIterationStiffness(model.ghostDistanceStiffness);
        model.ghostDistanceConstraints.push_back(distance);
        BisectorConstraint bisector;
        bisector.pointA = a;
        bisector.pointB = b;
        bisector.ghost = g;
        bisector.stiffness = model.perIterationStiffness(model.bisectorStiffness);
        model.bisectorConstraints.push_back(bisector);
    }
    fixSlot(model, layout.placeholder());
    settleMovedRod(model);
}

void buildCantilever(RodModel& model, unsigned int pointCount)
{
    model.buildFreeRod(pointCount);
    if (model.edgeCount < 1) {
        return;
    }
    // The first edge clamped: its points and its ghost, so its material frame is held too.
    fixSlot(model, 0);
    fixSlot(model, 1);
    fixSlot(model, ghostSlot(model.pointCount, 1));
}

bool buildScene(RodModel& model, int sceneType, unsigned int pointCount)
{
    if (sceneType < 0 || sceneType >= sceneCount) {
        return false;
    }
    // Leaving a scene that drives the rod (6 or 7, which set a straight rest shape) for one of
    // the original scenes gives that scene its rest values back, so it behaves as it always did.
    const bool fromDrivenScene = model.driver != SceneDriver::None;
    const bool fromKnot = model.driver == SceneDriver::PullEnds;
    model.driver = SceneDriver::None;
    // The knot sets its cord's moduli; leaving it gives the other scenes the default moduli back.
    const SceneSettingValues& defaults = sceneInfo(sceneType)->defaults;
    if (sceneType == knotScene) {
        model.material.youngModulus = defaults.youngModulus;
        model.material.shearModulus = defaults.shearModulus;
    } else if (fromKnot) {
        const RodMaterial defaults;
        model.material.youngModulus = defaults.youngModulus;
        model.material.shearModulus = defaults.shearModulus;
    }
    if (sceneSetsStraightRest(sceneType)) {
        // A straight rest shape and no weight, contact on.
        model.bend_u = 0.0;
        model.bend_v = 0.0;
        model.twist = 0.0;
    } else if (fromDrivenScene) {
        const RodModel defaults;
        model.bend_u = defaults.bend_u;
        model.bend_v = defaults.bend_v;
        model.twist = defaults.twist;
    }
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
    case 6:
        buildPlectoneme(model, pointCount);
        model.driver = SceneDriver::TurnLastEdge;
        break;
    default:
        buildKnot(model, pointCount);
        model.driver = SceneDriver::PullEnds;
        break;
    }
    // Gravity and contact are set after the build, which leaves them alone: contact is on in the
    // scenes made for it and off in the original ones; a caller may turn it either way after.
    model.gravity = defaults.gravity ? sceneGravity : Vector3();
    model.contactEnabled = defaults.contact;
    return true;
}

double scenePointSpacing(int sceneType)
{
    if (sceneType < 0 || sceneType >= sceneCount) {
        return 0.0;
    }
    return sceneType == knotScene ? knotPointSpacing : pointSpacing;
}

double scenePointSpacingFor(double ownSpacing, unsigned int pointCount, double length)
{
    if (!(length > 0.0) || pointCount < 2) {
        return ownSpacing;
    }
    const double held = clampToRange(length, rodLengthRange);
    return std::fmax(held / static_cast<double>(pointCount - 1), minPointSpacing);
}

double scenePointSpacing(int sceneType, unsigned int pointCount, double length)
{
    const double own = scenePointSpacing(sceneType);
    return own == 0.0 ? 0.0 : scenePointSpacingFor(own, pointCount, length);
}
