#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "SegmentGeometry.h"
#include "TestSupport.h"
#include "rod/World.h"
#include "rod/WorldScenes.h"

namespace {

// How far a point lies outside a box of the given centre and half-extents (negative inside),
// written apart from the collider code.
double boxDistance(const Vector3& x, const Vector3& centre, const Vector3& half)
{
    const Vector3 d = x - centre;
    const double q[3] = {std::fabs(d.x) - half.x, std::fabs(d.y) - half.y, std::fabs(d.z) - half.z};
    const double outside = std::sqrt(std::pow(std::max(q[0], 0.0), 2) + std::pow(std::max(q[1], 0.0), 2) +
                                     std::pow(std::max(q[2], 0.0), 2));
    return outside > 0.0 ? outside : std::max({q[0], q[1], q[2]});
}

// The smallest distance of an edge's centre line from the collider's surface: exact for the sphere
// and the capsule, sampled finely along the edge for the box.
double edgeDistance(const Collider& k, const Vector3& a, const Vector3& b)
{
    switch (k.shape) {
    case ColliderShape::Sphere:
        return pointSegmentDistance(k.a, a, b) - k.radius;
    case ColliderShape::Capsule:
        return segmentDistance(a, b, k.a, k.b) - k.radius;
    case ColliderShape::Box: {
        double best = 1e300;
        for (int i = 0; i <= 64; ++i) {
            best = std::min(best, boxDistance(a + (i / 64.0) * (b - a), k.a, k.b));
        }
        return best;
    }
    }
    return 0.0;
}

// A free rod of 15 points, 0.15 m apart and 0.05 m thick, level across the collider and 0.5 m
// above it, falling onto it under the given gravity.
World droppedOnto(const Collider& collider, RodSolver solver, double top, const Vector3& gravity)
{
    World w;
    w.settings.solver = solver;
    w.settings.gravity = gravity;
    w.settings.ground_height = -100.0;
    w.colliders.push_back(collider);
    Rod rod =
        straightWorldRod(w.settings, Vector3(-1.05, top + 0.5, 0.1), Vector3(1, 0, 0), Vector3(0, 1, 0), 15, 0.15);
    rod.material.radius = 0.05;
    rod.bend_u = rod.bend_v = rod.twist = 0.0;
    w.addRod(rod);
    w.prepare();
    return w;
}

} // namespace

// A rod dropped onto a sphere, a capsule or a box settles on it without any edge entering it by
// more than a tenth of the rod's radius at any step, with either solver.
TEST(WorldContact, RodsStayOutOfColliders)
{
    struct Case {
        const char* name;
        Collider collider;
        double top; // the collider's highest point
    };
    const Case cases[] = {
        {"sphere", sphereCollider(Vector3(0, 0, 0), 0.6), 0.6},
        {"capsule", capsuleCollider(Vector3(0, 0, -1), Vector3(0, 0, 1), 0.3), 0.3},
        {"box", boxCollider(Vector3(0, 0, 0), Vector3(0.4, 0.3, 0.5)), 0.3},
    };
    for (const Case& c : cases) {
        for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
            SCOPED_TRACE(std::string(c.name) + (solver == RodSolver::Direct ? " direct" : " iterative"));
            World w = droppedOnto(c.collider, solver, c.top, Vector3(0, -1.0, 0));
            const double r = w.rods[0].material.radius;
            double deepest = -1e300;
            capturedConsole([&] {
                for (int s = 0; s < 120; ++s) {
                    w.step();
                    const Rod& rod = w.rods[0];
                    for (int e = 1; e <= rod.edgeCount; ++e) {
                        deepest =
                            std::max(deepest, r - edgeDistance(c.collider, rod.positions[e - 1], rod.positions[e]));
                    }
                }
            });
            EXPECT_LE(deepest, 0.1 * r);
            EXPECT_GT(deepest, -0.1 * r) << "the rod never came to rest on it";
        }
    }
}

// Friction holds a rod that lies across a sphere off its top: without it the rod slides off
// sideways; with a large coefficient it stays nearly where it lay.
TEST(WorldContact, ColliderFrictionHoldsARodInPlace)
{
    const auto drift = [](double friction) {
        World w = droppedOnto(sphereCollider(Vector3(0, 0, -0.35), 0.6, friction), RodSolver::Iterative, 0.6,
                              Vector3(0, -1.0, 0));
        const Vector3 start = w.rods[0].positions[7];
        capturedConsole([&] {
            for (int s = 0; s < 150; ++s) {
                w.step();
            }
        });
        return std::fabs(w.rods[0].positions[7].z - start.z);
    };
    const double slipping = drift(0.0);
    const double held = drift(2.0);
    EXPECT_GT(slipping, 0.3);
    EXPECT_LT(held, 0.5 * slipping);
}
