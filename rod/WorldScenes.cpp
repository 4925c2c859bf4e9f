#include "rod/WorldScenes.h"

#include <algorithm>
#include <cmath>

#include "math/Constants.h"
#include "rod/Scenes.h"
#include "rod/World.h"
#include "world/Random.h"

namespace {

// As the one-rod scenes weigh their slots.
constexpr double pointInverseMass = 1.0;
constexpr double ghostInverseMass = 2.0;
constexpr double ghostFraction = 2.0 / 3.0; // of the spacing

constexpr double spacing = 0.15; // m, every scene's point spacing

// The pile.
constexpr double pileRadius = 0.05;
constexpr double pileLowest = 0.6; // m, the first layer's height
constexpr double pileLayer = 0.3;  // m between layers
constexpr double pileShift = 0.3;  // m, the most a layer's rod stands off the pile's middle
constexpr double pileSkew = 0.1;   // rad, the most it turns off its axis

// The twisted pair.
constexpr double pairRadius = 0.05;
constexpr double pairApart = 0.2;                       // m between the centre lines as built
constexpr double pairTurnRate = pi;                     // rad/s: a turn per 2 s
constexpr double pairTurnTime = 2.0 * twistedPairTurns; // s

// The hair.
constexpr double hairRadius = 0.03;
constexpr double headRadius = 1.5;
constexpr double headHeight = 6.0; // m, the sphere's centre above the ground's default height
constexpr double rootOut = 1.2;    // the first point this many strand radii outside the sphere
// The rest bend per joint about the second frame axis (the ghosts stand toward the equator): a
// light curl a little tighter than the sphere's own 0.1 per spacing, which bends the strands down
// over it.
constexpr double hairCurl = -0.13;

double perPass(const WorldSettings& s, double k)
{
    return std::fmin(1.0, 1.0 - std::pow(1.0 - k, 1.0 / s.iterationCount));
}

void clampEdge(Rod& rod, int edge)
{
    fixSlot(rod, edge - 1);
    fixSlot(rod, edge);
    fixSlot(rod, rod.slots().ghost(edge));
}

Vector3 turnedAbout(const Vector3& x, const Vector3& point, const Vector3& axis, double angle)
{
    const Vector3 r = x - point;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return point + c * r + s * cross(axis, r) + (1.0 - c) * dot(axis, r) * axis;
}

void buildPile(World& world, WorldSceneSize size)
{
    WorldRandom random(world.settings.seed);
    const double length = spacing * (size.points - 1);
    for (int k = 0; k < size.rods; ++k) {
        const double shift = pileShift * (2.0 * randomVectorInBox(random, Vector3(), Vector3(1, 1, 1)).x - 1.0);
        const double skew = pileSkew * (2.0 * randomVectorInBox(random, Vector3(), Vector3(1, 1, 1)).x - 1.0);
        const bool alongX = k % 2 == 0;
        const Vector3 direction =
            alongX ? Vector3(std::cos(skew), 0.0, std::sin(skew)) : Vector3(std::sin(skew), 0.0, std::cos(skew));
        const Vector3 across = alongX ? Vector3(0.0, 0.0, shift) : Vector3(shift, 0.0, 0.0);
        const Vector3 middle = Vector3(0.0, world.settings.ground_height + pileLowest + pileLayer * k, 0.0) + across;
        Rod rod = straightWorldRod(world.settings, middle - 0.5 * length * direction, direction, Vector3(0, 1, 0),
                                   size.points, spacing);
        rod.material.radius = pileRadius;
        rod.bend_u = rod.bend_v = rod.twist = 0.0;
        world.addRod(rod);
    }
}

void buildTwistedPair(World& world, WorldSceneSize size)
{
    world.settings.gravity = Vector3();
    const double length = spacing * (size.points - 1);
    for (int k = 0; k < 2; ++k) {
        const double x = k == 0 ? -0.5 * pairApart : 0.5 * pairApart;
        Rod rod = straightWorldRod(world.settings, Vector3(x, world.settings.ground_height + 1.0, 0.0),
                                   Vector3(0, 0, 1), Vector3(x, 0, 0), size.points, spacing);
        rod.material.radius = pairRadius;
        rod.bend_u = rod.bend_v = rod.twist = 0.0;
        clampEdge(rod, 1);
        clampEdge(rod, rod.edgeCount);
        world.addRod(rod);
    }
    AxisTurn& t = world.turning;
    t.active = true;
    t.point = Vector3(0.0, world.settings.ground_height + 1.0, 0.0);
    t.axis = Vector3(0, 0, 1);
    t.turnRate = pairTurnRate;
    t.duration = pairTurnTime;
    t.reach = length;
    t.helixRadius = 0.5 * pairApart;
}

void buildHair(World& world, WorldSceneSize size)
{
    const Vector3 centre(0.0, world.settings.ground_height + headHeight, 0.0);
    world.colliders.push_back(sphereCollider(centre, headRadius, world.settings.contactFriction));
    // Roots spread evenly over the upper half: heights uniform in [0, 1] cover equal areas, and
    // the golden angle spaces them around.
    const double golden = pi * (3.0 - std::sqrt(5.0));
    for (int k = 0; k < size.rods; ++k) {
        const double y = (k + 0.5) / size.rods;
        const double around = std::sqrt(std::fmax(0.0, 1.0 - y * y));
        const double phi = golden * k;
        const Vector3 out(around * std::cos(phi), y, around * std::sin(phi));
        // Straight out of the sphere, so that no two strands start within reach of each other;
        // the ghosts stand toward the equator, and the rest curl bends each strand down over it.
        const Vector3 meridian = normalized(Vector3(0, -1, 0) + y * out);
        const Vector3 down = dot(meridian, meridian) > 0.0 ? meridian : Vector3(std::cos(phi), 0.0, std::sin(phi));
        Rod rod = straightWorldRod(world.settings, centre + (headRadius + rootOut * hairRadius) * out, out, down,
                                   size.points, spacing);
        rod.material.radius = hairRadius;
        rod.bend_u = 0.0;
        rod.bend_v = hairCurl;
        rod.twist = 0.0;
        clampEdge(rod, 1);
        world.addRod(rod);
    }
}

} // namespace

const char* worldSceneName(int scene)
{
    switch (scene) {
    case pileScene:
        return "pile";
    case twistedPairScene:
        return "twisted-pair";
    case hairScene:
        return "hair";
    default:
        return nullptr;
    }
}

int worldSceneNumber(std::string_view name)
{
    for (int s = firstWorldScene; s <= lastWorldScene; ++s) {
        if (name == worldSceneName(s)) {
            return s;
        }
    }
    return -1;
}

WorldSceneSize worldSceneDefaultSize(int scene)
{
    switch (scene) {
    case pileScene:
        return {20, 99};
    case twistedPairScene:
        return {2, 50};
    case hairScene:
        return {1000, 32};
    default:
        return {};
    }
}

double twistedPairTurnsAt(double time)
{
    return std::fmin(std::fmax(time, 0.0), pairTurnTime) * pairTurnRate / (2.0 * pi);
}

Rod straightWorldRod(const WorldSettings& settings, const Vector3& start, const Vector3& direction, const Vector3& up,
                     int points, double h)
{
    Rod rod;
    const int n = std::max(points, 2);
    rod.pointCount = n;
    rod.edgeCount = n - 1;
    const RodSlots slots = rod.slots();
    const std::size_t count = static_cast<std::size_t>(slots.count());
    rod.positions.assign(count, Vector3());
    rod.invMasses.assign(count, 0.0);
    rod.fixed.assign(count, 0);
    const Vector3 across = normalized(up - dot(up, direction) * direction);
    for (int i = 0; i < n; ++i) {
        rod.positions[i] = start + (h * i) * direction;
        rod.invMasses[i] = pointInverseMass;
    }
    const double offset = ghostFraction * h;
    for (int e = 1; e <= rod.edgeCount; ++e) {
        rod.positions[slots.ghost(e)] = 0.5 * (rod.positions[e - 1] + rod.positions[e]) + offset * across;
        rod.invMasses[slots.ghost(e)] = ghostInverseMass;
        rod.stretchConstraints.push_back(StretchConstraint{e - 1, e, h, perPass(settings, settings.stretchStiffness)});
        rod.ghostDistanceConstraints.push_back(GhostDistanceConstraint{
            e - 1, e, slots.ghost(e), offset, perPass(settings, settings.ghostDistanceStiffness)});
        rod.bisectorConstraints.push_back(
            BisectorConstraint{e - 1, e, slots.ghost(e), perPass(settings, settings.bisectorStiffness)});
    }
    fixSlot(rod, slots.placeholder());
    rod.previousPositions = rod.positions;
    rod.predictedPositions = rod.positions;
    rod.velocities.assign(count, Vector3());
    rod.previousVelocities.assign(count, Vector3());
    return rod;
}

bool buildWorldScene(World& world, int scene, WorldSceneSize size)
{
    if (worldSceneName(scene) == nullptr) {
        return false;
    }
    const WorldSceneSize own = worldSceneDefaultSize(scene);
    size.rods = scene == twistedPairScene ? 2 : std::max(1, size.rods > 0 ? size.rods : own.rods);
    size.points = std::max(4, size.points > 0 ? size.points : own.points);
    world.rods.clear();
    world.contacts.clear();
    world.colliders.clear();
    world.turning = AxisTurn();
    world.settings.time = 0.0;
    world.settings.timeStep = world.settings.initialTimeStep;
    world.settings.contactEnabled = true;
    world.settings.driver = SceneDriver::None;
    if (scene == pileScene) {
        buildPile(world, size);
    } else if (scene == twistedPairScene) {
        buildTwistedPair(world, size);
    } else {
        buildHair(world, size);
    }
    world.prepare();
    return true;
}

void applyAxisTurn(const AxisTurn& t, World& world, double time, double timeStep)
{
    if (!t.active) {
        return;
    }
    const auto angleAt = [&t](double at) { return t.turnRate * std::fmin(std::fmax(at, 0.0), t.duration); };
    const auto reachAt = [&t](double angle) {
        const double wound = t.helixRadius * angle;
        return std::sqrt(std::fmax(0.0, t.reach * t.reach - wound * wound));
    };
    const double from = angleAt(time);
    const double to = angleAt(time + timeStep);
    if (to == from) {
        return;
    }
    const Vector3 draw = (reachAt(to) - reachAt(from)) * t.axis;
    for (Rod& rod : world.rods) {
        const int e = rod.edgeCount;
        if (e < 1) {
            continue;
        }
        for (const int s : {e - 1, e, rod.slots().ghost(e)}) {
            const std::size_t k = static_cast<std::size_t>(s);
            if (rod.fixed[k] == 0) {
                continue; // only a held end is moved: a free point would be torn off its edge
            }
            rod.positions[k] = turnedAbout(rod.positions[k], t.point, t.axis, to - from) + draw;
            rod.predictedPositions[k] = rod.positions[k];
        }
    }
}
