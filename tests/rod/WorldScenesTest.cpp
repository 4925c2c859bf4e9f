#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SegmentGeometry.h"
#include "TestSupport.h"
#include "math/Constants.h"
#include "rod/World.h"
#include "rod/WorldScenes.h"

namespace {

struct Edge {
    Vector3 a, b;
};

Edge edgeOf(const Rod& rod, int e) { return {rod.positions[e - 1], rod.positions[e]}; }

bool boxesNear(const Edge& p, const Edge& q, double reach)
{
    return std::min(p.a.x, p.b.x) - reach <= std::max(q.a.x, q.b.x) &&
           std::min(q.a.x, q.b.x) - reach <= std::max(p.a.x, p.b.x) &&
           std::min(p.a.y, p.b.y) - reach <= std::max(q.a.y, q.b.y) &&
           std::min(q.a.y, q.b.y) - reach <= std::max(p.a.y, p.b.y) &&
           std::min(p.a.z, p.b.z) - reach <= std::max(q.a.z, q.b.z) &&
           std::min(q.a.z, q.b.z) - reach <= std::max(p.a.z, p.b.z);
}

// Calls visit(rodA, edgeA, rodB, edgeB) for every pair of edges that must stay apart: of two rods,
// or of one rod sharing no point, whose boxes come within reach.
void forEachPair(const World& w, double reach, const std::function<void(int, int, int, int)>& visit)
{
    for (std::size_t ra = 0; ra < w.rods.size(); ++ra) {
        for (std::size_t rb = ra; rb < w.rods.size(); ++rb) {
            for (int ea = 1; ea <= w.rods[ra].edgeCount; ++ea) {
                for (int eb = ra == rb ? ea + 2 : 1; eb <= w.rods[rb].edgeCount; ++eb) {
                    if (boxesNear(edgeOf(w.rods[ra], ea), edgeOf(w.rods[rb], eb), reach)) {
                        visit(static_cast<int>(ra), ea, static_cast<int>(rb), eb);
                    }
                }
            }
        }
    }
}

// The four points' orientation: zero when the two segments are coplanar.
double orientation(const Edge& p, const Edge& q) { return dot(cross(p.b - p.a, q.a - p.a), q.b - p.a); }

Edge between(const Edge& from, const Edge& to, double s)
{
    return {from.a + s * (to.a - from.a), from.b + s * (to.b - from.b)};
}

// What a run shows of its edges: the smallest distance between any two that must stay apart, as a
// fraction of r, and the pairs that passed through each other between consecutive steps (their
// straight-line motion made them coplanar with the segments meeting).
struct RunRecord {
    double smallestGap = 1e300;
    int crossings = 0;
};

void recordStep(const World& before, const World& after, double r, RunRecord& record)
{
    const double reach = 4.0 * r;
    forEachPair(after, reach, [&](int ra, int ea, int rb, int eb) {
        const Edge p1 = edgeOf(after.rods[ra], ea);
        const Edge q1 = edgeOf(after.rods[rb], eb);
        record.smallestGap = std::min(record.smallestGap, segmentDistance(p1.a, p1.b, q1.a, q1.b) / r);
        const Edge p0 = edgeOf(before.rods[ra], ea);
        const Edge q0 = edgeOf(before.rods[rb], eb);
        const double o0 = orientation(p0, q0);
        const double o1 = orientation(p1, q1);
        if ((o0 < 0.0) == (o1 < 0.0)) {
            return;
        }
        // The coplanar moment, by bisection of the orientation's sign change.
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 50; ++i) {
            const double mid = 0.5 * (lo + hi);
            ((orientation(between(p0, p1, mid), between(q0, q1, mid)) < 0.0) == (o0 < 0.0) ? lo : hi) = mid;
        }
        const Edge p = between(p0, p1, 0.5 * (lo + hi));
        const Edge q = between(q0, q1, 0.5 * (lo + hi));
        if (segmentDistance(p.a, p.b, q.a, q.b) < 1e-3 * r) {
            ++record.crossings;
        }
    });
}

World built(int scene, WorldSceneSize size, RodSolver solver, int threads = 4)
{
    World w;
    w.settings.solver = solver;
    w.settings.threads = threads;
    EXPECT_TRUE(buildWorldScene(w, scene, size));
    return w;
}

RunRecord run(World& w, int steps, const std::function<void(const World&)>& each = {})
{
    const double r = w.rods[0].material.radius;
    RunRecord record;
    World before = w;
    capturedConsole([&] {
        for (int s = 0; s < steps; ++s) {
            before.rods = w.rods;
            w.step();
            recordStep(before, w, r, record);
            if (each) {
                each(w);
            }
        }
    });
    return record;
}

double kineticEnergy(const World& w)
{
    double sum = 0.0;
    for (const Rod& rod : w.rods) {
        for (int i = 0; i < rod.pointCount; ++i) {
            sum += rod.fixed[i] != 0 ? 0.0 : 0.5 * dot(rod.velocities[i], rod.velocities[i]);
        }
    }
    return sum;
}

// The Gauss linking integral of two closed polygons, summed over segment pairs in closed form:
// each pair adds the solid angle its quadrilateral of connecting vectors subtends, over 4 pi.
double linkingNumber(const std::vector<Vector3>& a, const std::vector<Vector3>& b)
{
    const auto unit = [](const Vector3& v) {
        const double l = length(v);
        return l > 0.0 ? v / l : v;
    };
    const auto asinClamped = [](double x) { return std::asin(std::max(-1.0, std::min(1.0, x))); };
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Vector3 p1 = a[i], p2 = a[(i + 1) % a.size()];
        for (std::size_t j = 0; j < b.size(); ++j) {
            const Vector3 p3 = b[j], p4 = b[(j + 1) % b.size()];
            const Vector3 r13 = p3 - p1, r14 = p4 - p1, r23 = p3 - p2, r24 = p4 - p2;
            const Vector3 n1 = unit(cross(r13, r14)), n2 = unit(cross(r14, r24));
            const Vector3 n3 = unit(cross(r24, r23)), n4 = unit(cross(r23, r13));
            const double omega = asinClamped(dot(n1, n2)) + asinClamped(dot(n2, n3)) + asinClamped(dot(n3, n4)) +
                                 asinClamped(dot(n4, n1));
            const double sign = dot(cross(p4 - p3, p2 - p1), r13) > 0.0 ? 1.0 : -1.0;
            sum += sign * omega;
        }
    }
    return sum / (4.0 * pi);
}

// A rod's centre line closed far out on its own side of the pair's axis (x), beyond both ends
// along it (z): the two closing paths lie apart from each other and from the wound part.
std::vector<Vector3> closedCentreLine(const Rod& rod, double side)
{
    std::vector<Vector3> line(rod.positions.begin(), rod.positions.begin() + rod.pointCount);
    const Vector3 first = line.front();
    const Vector3 last = line.back();
    const double far = 100.0;
    line.push_back(last + Vector3(0, 0, far));
    line.push_back(Vector3(side * far, first.y, last.z + far));
    line.push_back(Vector3(side * far, first.y, first.z - far));
    line.push_back(first - Vector3(0, 0, far));
    return line;
}

} // namespace

TEST(WorldScenes, NamesAndNumbersAgree)
{
    for (int s = firstWorldScene; s <= lastWorldScene; ++s) {
        EXPECT_EQ(worldSceneNumber(worldSceneName(s)), s);
    }
    EXPECT_EQ(worldSceneNumber("knot"), -1);
    World w;
    EXPECT_FALSE(buildWorldScene(w, 7));
    EXPECT_TRUE(w.rods.empty());
}

// The independent checks themselves: a rod dragged straight through another between two steps is
// a crossing; one lifted over it is not.
TEST(WorldScenes, CrossingCheckSeesAPassThrough)
{
    World a;
    a.rods.push_back(straightWorldRod(a.settings, Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 5, 0.5));
    a.rods.push_back(
        straightWorldRod(a.settings, Vector3(0.25, 0.2, -0.9), Vector3(0, 0, 1), Vector3(0, 1, 0), 5, 0.5));
    for (const double to : {-0.2, 0.6}) {
        World b = a;
        for (Vector3& p : b.rods[1].positions) {
            p.y = to;
        }
        RunRecord record;
        recordStep(a, b, 0.05, record);
        EXPECT_EQ(record.crossings, to < 0.0 ? 1 : 0) << to;
    }
}

// Rods that fall into a pile, or are wound about each other, never come closer than 0.95 of
// contact nor pass through each other between steps, with either solver.
TEST(WorldScenes, PileAndTwistedPairKeepTheirEdgesApart)
{
    struct Case {
        int scene;
        WorldSceneSize size;
        int steps;
        RodSolver solver;
    };
    for (const Case c :
         {Case{pileScene, {5, 30}, 400, RodSolver::Iterative}, Case{pileScene, {4, 24}, 300, RodSolver::Direct},
          Case{twistedPairScene, {2, 40}, 240, RodSolver::Iterative},
          Case{twistedPairScene, {2, 30}, 200, RodSolver::Direct}}) {
        SCOPED_TRACE(std::string(worldSceneName(c.scene)) + (c.solver == RodSolver::Direct ? " direct" : " iterative"));
        World w = built(c.scene, c.size, c.solver);
        int touching = 0;
        const RunRecord record =
            run(w, c.steps, [&](const World& world) { touching = std::max(touching, world.between.contacts); });
        EXPECT_GE(record.smallestGap, 1.9);
        EXPECT_EQ(record.crossings, 0);
        EXPECT_GT(touching, 0) << "the rods never met";
    }
}

// The pile comes to rest: its kinetic energy falls below a hundredth of the potential energy the
// fall released and stays there.
TEST(WorldScenes, PileSettles)
{
    World w = built(pileScene, {5, 30}, RodSolver::Iterative);
    const auto potential = [](const World& world) {
        double sum = 0.0;
        for (const Rod& rod : world.rods) {
            for (int i = 0; i < rod.pointCount; ++i) {
                sum -= dot(world.settings.gravity, rod.positions[i]);
            }
        }
        return sum;
    };
    const double start = potential(w);
    std::vector<double> energy;
    run(w, 1500, [&](const World& world) { energy.push_back(kineticEnergy(world)); });
    const double released = start - potential(w);
    ASSERT_GT(released, 0.0);
    const double bound = 1e-2 * released;
    EXPECT_GT(*std::max_element(energy.begin(), energy.end()), 20.0 * bound) << "it never fell";
    EXPECT_LT(*std::max_element(energy.end() - 300, energy.end()), bound);
}

// Winding the pair links the two centre lines once per turn made: the Gauss integral over their
// closed polygons counts the turns, right-handed about the axis, at each whole turn.
TEST(WorldScenes, TwistedPairLinksOncePerTurn)
{
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        World w = built(twistedPairScene, {2, 40}, solver);
        EXPECT_NEAR(linkingNumber(closedCentreLine(w.rods[0], -1.0), closedCentreLine(w.rods[1], 1.0)), 0.0, 1e-9);
        int checked = 0;
        capturedConsole([&] {
            for (int s = 1; s <= 240; ++s) {
                w.step();
                const double turns = twistedPairTurnsAt(w.settings.time);
                if (std::fabs(turns - std::round(turns)) < 1e-9) {
                    const double lk =
                        linkingNumber(closedCentreLine(w.rods[0], -1.0), closedCentreLine(w.rods[1], 1.0));
                    EXPECT_NEAR(lk, std::round(turns), 1e-6) << "step " << s;
                    ++checked;
                }
            }
        });
        EXPECT_GE(checked, 4); // 0 .. 3 turns and held
    }
}

// Hair clamped on a sphere falls onto it and hangs over it without entering it by more than a
// tenth of its radius, in either solver.
TEST(WorldScenes, HairStaysOutOfItsSphere)
{
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        World w = built(hairScene, {solver == RodSolver::Direct ? 12 : 40, 32}, solver);
        ASSERT_EQ(w.colliders.size(), 1u);
        const Collider sphere = w.colliders[0];
        const double r = w.rods[0].material.radius;
        double deepest = -1e300;
        double moved = 0.0;
        const Vector3 tip = w.rods[0].positions[31];
        run(w, 300, [&](const World& world) {
            for (const Rod& rod : world.rods) {
                for (int e = 1; e <= rod.edgeCount; ++e) {
                    const double d = pointSegmentDistance(sphere.a, rod.positions[e - 1], rod.positions[e]);
                    deepest = std::max(deepest, sphere.radius + r - d);
                }
            }
        });
        moved = length(w.rods[0].positions[31] - tip);
        EXPECT_LE(deepest, 0.1 * r) << (solver == RodSolver::Direct ? "direct" : "iterative");
        EXPECT_GT(deepest, -0.05 * r) << "the hair never reached its sphere";
        EXPECT_GT(moved, 0.05) << "the hair did not move";
    }
}

// The result does not depend on the thread count: the same run with 1, 2 and 15 threads ends bit
// for bit alike, rods meeting each other and a collider, in either solver.
TEST(WorldScenes, ThreadCountLeavesTheStateBitForBit)
{
    struct Case {
        int scene;
        WorldSceneSize size;
        int steps;
        RodSolver solver;
    };
    for (const Case c :
         {Case{pileScene, {6, 20}, 220, RodSolver::Iterative}, Case{hairScene, {60, 12}, 150, RodSolver::Iterative},
          Case{pileScene, {4, 16}, 200, RodSolver::Direct}}) {
        std::vector<World> ends;
        for (const int threads : {1, 2, 15}) {
            World w = built(c.scene, c.size, c.solver, threads);
            unsigned long long met = 0;
            capturedConsole([&] {
                for (int s = 0; s < c.steps; ++s) {
                    w.step();
                    met += static_cast<unsigned long long>(w.between.contacts + w.between.colliderContacts);
                }
            });
            EXPECT_GT(met, 0u) << worldSceneName(c.scene) << ": nothing met";
            ends.push_back(w);
        }
        for (std::size_t k = 1; k < ends.size(); ++k) {
            for (std::size_t r = 0; r < ends[0].rods.size(); ++r) {
                EXPECT_EQ(ends[k].rods[r].positions, ends[0].rods[r].positions)
                    << worldSceneName(c.scene) << " rod " << r;
                EXPECT_EQ(ends[k].rods[r].velocities, ends[0].rods[r].velocities)
                    << worldSceneName(c.scene) << " rod " << r;
            }
        }
    }
}
