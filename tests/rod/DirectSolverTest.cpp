// The direct solver's bookkeeping and the conservation laws of its integrator; how well it meets
// beam theory is the validation tool's business.
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "RodFixtures.h"
#include "math/Constants.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/Scenes.h"

namespace {

RodModel directScene(int scene, unsigned int points)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    capturedConsole([&] { buildScene(m, scene, points); });
    m.ground_height = -1e9;
    return m;
}

// Sum of m v over the rod points, with the direct solver's masses: the ghosts' mass weighs only
// their turn about their edges, which carries no momentum.
Vector3 momentum(const RodModel& m)
{
    Vector3 p;
    for (int s = 0; s < m.pointCount; ++s) {
        p = p + directSlotMass(m, s) * m.velocities[s];
    }
    return p;
}

} // namespace

// A rod point carries half of each neighbouring edge's rho A l; a ghost the edge's rotational
// inertia rho J l about it, as a point at its distance d: rho J l / d^2. Fixed slots carry none.
TEST(DirectSolver, MassesFromTheMaterial)
{
    RodModel m = directScene(5, 9);
    m.material.radius = 0.04;
    m.material.density = 7800.0;
    const double area = pi * 0.04 * 0.04;
    const double polar = pi * std::pow(0.04, 4) / 2.0;
    const double l = 0.3;
    EXPECT_EQ(directSlotMass(m, 0), 0.0); // clamped
    EXPECT_EQ(directSlotMass(m, 1), 0.0);
    EXPECT_EQ(directSlotMass(m, 9 + 1), 0.0); // the clamped edge's ghost
    EXPECT_EQ(directSlotMass(m, 9), 0.0);     // the placeholder
    EXPECT_NEAR(directSlotMass(m, 4), 7800.0 * area * l, 1e-9);
    EXPECT_NEAR(directSlotMass(m, 8), 7800.0 * area * l / 2.0, 1e-9); // an end point: half an edge
    EXPECT_NEAR(directSlotMass(m, 9 + 5), 7800.0 * polar * l / (0.2 * 0.2), 1e-9);
}

// Internal forces come in pairs: with neither gravity, ground nor damping, a free rod's momentum
// (its points', with the solver's masses) stays what it was, whatever it does meanwhile, the
// ghosts moving in every direction too.
TEST(DirectSolver, FreeRodKeepsItsMomentum)
{
    RodModel m = directScene(4, 21);
    m.damping = 1.0;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> speed(-0.5, 0.5);
    for (int s = 0; s < slotsOf(m).count(); ++s) {
        if (s != m.pointCount) {
            m.velocities[s] = Vector3(speed(random), speed(random), speed(random));
        }
    }
    const Vector3 start = momentum(m);
    ASSERT_GT(length(start), 0.1);
    capturedConsole([&] {
        for (int step = 0; step < 200; ++step) {
            m.SimulationStep();
        }
    });
    EXPECT_VEC_NEAR(momentum(m), start, 1e-9 * length(start) + 1e-12);
    EXPECT_EQ(m.degenerateFramesMet, 0u);
}

// Twist alone does not move a straight rod's centre line: a ghost turning about its edge has
// rotary inertia only, so the pull that keeps it at its distance is no force on the edge's points.
// Each edge's ghost set turning at its own rate about its edge (a twist wave on a free rod, which
// spins) leaves every point where it was to rounding; a ghost with translational mass swings its
// edge round with it.
TEST(DirectSolver, TwistAloneLeavesTheCentreLineStill)
{
    RodModel m = directScene(4, 21);
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.damping = 1.0;
    const int n = m.pointCount;
    for (int e = 1; e <= m.edgeCount; ++e) {
        const Vector3 axis = normalized(m.positions[e] - m.positions[e - 1]);
        const Vector3 offset = m.positions[ghostSlot(n, e)] - 0.5 * (m.positions[e - 1] + m.positions[e]);
        m.velocities[ghostSlot(n, e)] = (2.0 + std::cos(0.7 * e)) * cross(axis, offset); // rad/s about the edge
    }
    const std::vector<Vector3> start(m.positions.begin(), m.positions.end());
    double farthest = 0.0;      // of a rod point
    double ghostFarthest = 0.0; // of the last ghost
    capturedConsole([&] {
        for (int step = 0; step < 300; ++step) {
            m.SimulationStep();
            for (int i = 0; i < n; ++i) {
                farthest = std::fmax(farthest, length(m.positions[i] - start[i]));
            }
            ghostFarthest =
                std::fmax(ghostFarthest, length(m.positions[ghostSlot(n, n - 1)] - start[ghostSlot(n, n - 1)]));
        }
    });
    EXPECT_LT(farthest, 1e-9);
    EXPECT_GT(ghostFarthest, 0.3); // it went round: more than 0.2 m from where it began
    EXPECT_EQ(m.degenerateFramesMet, 0u);
}

// The clamped edge stays exactly where it is while the rod moves, and turning it moves its ghost
// only, about the edge's own axis; the rod follows the turn.
TEST(DirectSolver, ClampedEdgeHoldsAndTurns)
{
    RodModel m = directScene(5, 21);
    m.bend_u = m.bend_v = m.twist = 0.0; // a straight beam
    const Vector3 a = m.positions[0], b = m.positions[1], g = m.positions[21 + 1];
    capturedConsole([&] {
        for (int step = 0; step < 60; ++step) {
            m.SimulationStep();
        }
    });
    EXPECT_EQ(m.positions[0], a);
    EXPECT_EQ(m.positions[1], b);
    EXPECT_EQ(m.positions[22], g);
    EXPECT_LT(m.positions[20].y, a.y - 1e-3); // the beam droops
    EXPECT_LT(largestRelativeEdgeError(m), 1e-4);

    ASSERT_EQ(firstClampedEdge(m), 1);
    turnEdgeAboutItsAxis(m, 1, pi / 2);
    // A quarter turn about +x takes the ghost from straight below the midpoint to its side.
    const Vector3 midpoint = 0.5 * (a + b);
    EXPECT_VEC_NEAR(m.positions[22] - midpoint, Vector3(0, 0, -0.2), 1e-12);
    EXPECT_EQ(m.positions[0], a);
    capturedConsole([&] {
        for (int step = 0; step < 30; ++step) {
            m.SimulationStep();
        }
    });
    // The next ghost has followed round, most of the way.
    EXPECT_LT((m.positions[23] - 0.5 * (m.positions[1] + m.positions[2])).z, -0.1);
}

// Every row of a rod with every slot fixed drops out; the step moves nothing and fails nothing.
TEST(DirectSolver, AllFixedRodStaysPut)
{
    RodModel m = directScene(0, 9);
    for (int s = 0; s < slotsOf(m).count(); ++s) {
        fixSlot(m, s);
    }
    const auto start = m.positions;
    const std::string printed = capturedConsole([&] { m.SimulationStep(); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(m.positions, start);
}

// A rod folded like an accordion has every frame pair half a turn apart: those rows have no
// Darboux vector and drop out; the step stays finite and counts them, and the fixed end holds.
TEST(DirectSolver, HalfTurnedFramesDropOutAndStayFinite)
{
    RodModel m = directScene(0, 9);
    const int n = m.pointCount;
    for (int i = 2; i < n; ++i) {
        m.positions[i] = m.positions[i % 2];
        m.positions[ghostSlot(n, i)] = i % 2 == 1 ? m.positions[ghostSlot(n, 1)]
                                                  : m.positions[1] - (m.positions[ghostSlot(n, 1)] - m.positions[0]);
    }
    const Vector3 pinned = m.positions[0];
    const std::string printed = capturedConsole([&] {
        for (int step = 0; step < 5; ++step) {
            m.SimulationStep();
        }
    });
    EXPECT_NE(printed.find("Omega Error"), std::string::npos);
    EXPECT_GT(m.degenerateFramesMet, 0u);
    EXPECT_EQ(m.positions[0], pinned);
    for (const Vector3& p : m.positions) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

// Each iteration builds its system afresh over the last one's factor: whatever the band holds
// before a step, the step is the same to the bit, for rods held at no point, at one end, at both
// ends and in the middle (the slots that write the band's columns first differ between them).
TEST(DirectSolver, StepDoesNotDependOnTheBandsEarlierContents)
{
    struct Case {
        const char* name;
        int scene;
        std::vector<int> fixed; // rod points (with their edges' ghosts) held beyond the scene's own
        bool freeRod;
    };
    const Case cases[] = {
        {"free", 0, {}, true},     {"first end", 0, {}, false},    {"both ends", 2, {}, false},
        {"middle", 0, {5}, false}, {"last point", 0, {10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RodModel m = directScene(c.scene, 11);
        const int n = m.pointCount;
        if (c.freeRod) {
            for (int s = 0; s < static_cast<int>(m.invMasses.size()); ++s) {
                m.invMasses[s] = s == n ? 0.0 : 1.0;
                m.fixed[s] = s == n ? 1 : 0;
            }
        }
        for (int p : c.fixed) {
            fixSlot(m, p);
            if (p >= 1) {
                fixSlot(m, ghostSlot(n, p));
            }
        }
        capturedConsole([&] { m.SimulationStep(); });
        // The band as the last step's factor left it, cleared, and not a number throughout.
        RodModel cleared = m;
        RodModel poisoned = m;
        std::fill(cleared.directState().band.begin(), cleared.directState().band.end(), 0.0);
        std::fill(poisoned.directState().band.begin(), poisoned.directState().band.end(),
                  std::numeric_limits<double>::quiet_NaN());
        capturedConsole([&] {
            m.SimulationStep();
            cleared.SimulationStep();
            poisoned.SimulationStep();
        });
        EXPECT_EQ(m.degenerateFramesMet, 0u);
        EXPECT_EQ(cleared.positions, m.positions);
        EXPECT_EQ(cleared.directState().lambda, m.directState().lambda);
        EXPECT_EQ(poisoned.positions, m.positions);
        EXPECT_EQ(poisoned.directState().lambda, m.directState().lambda);
    }
}
