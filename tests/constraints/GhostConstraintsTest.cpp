#include "TestSupport.h"

#include "rod/RodModel.h"

namespace {

// A one-edge model whose first edge is A -> B with ghost G, masses as given.
struct Edge {
    RodModel m;
    Edge(Vector3 a, Vector3 b, Vector3 g, double wa, double wb, double wg)
    {
        capturedConsole([&] { m.buildFreeRod(2); });
        m.predictedPositions[0] = a;
        m.predictedPositions[1] = b;
        m.predictedPositions[3] = g;
        m.invMasses[0] = wa;
        m.invMasses[1] = wb;
        m.invMasses[3] = wg;
    }
    Vector3 a() const { return m.predictedPositions[0]; }
    Vector3 b() const { return m.predictedPositions[1]; }
    Vector3 g() const { return m.predictedPositions[3]; }
};

} // namespace

TEST(BisectorConstraint, MovesAlongTheGradientsByTheWeightedStep)
{
    Edge e({0, 0, 0}, {1, 0, 0}, {0.75, 1, 0}, 1, 1, 1);
    e.m.projectBisectorConstraint(0);
    const double l = 0.25 / 3.625;
    EXPECT_VEC_NEAR(e.a(), l * Vector3(0.75, 1, 0), 1e-15);
    EXPECT_VEC_NEAR(e.b(), Vector3(1, 0, 0) + l * Vector3(0.25, -1, 0), 1e-15);
    EXPECT_VEC_NEAR(e.g(), Vector3(0.75, 1, 0) + l * Vector3(-1, 0, 0), 1e-15);
    // The first-order step cancels most of the violation.
    const double after = dot(e.g() - 0.5 * (e.a() + e.b()), e.b() - e.a());
    EXPECT_LT(std::fabs(after), 0.25 * 0.1);
}

TEST(BisectorConstraint, DegenerateAndFixedCasesMoveNothingTheyShouldNot)
{
    // On the plane already.
    Edge onPlane({0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, 1, 1, 2);
    onPlane.m.projectBisectorConstraint(0);
    EXPECT_EQ(onPlane.g(), Vector3(0.5, 1, 0));
    EXPECT_EQ(onPlane.a(), Vector3());

    // All masses zero.
    Edge fixedAll({0, 0, 0}, {1, 0, 0}, {0.75, 1, 0}, 0, 0, 0);
    fixedAll.m.projectBisectorConstraint(0);
    EXPECT_EQ(fixedAll.g(), Vector3(0.75, 1, 0));

    // A fixed point keeps its place exactly while the others move.
    Edge fixedA({0.1, 0.2, 0.3}, {1, 0, 0}, {0.75, 1, 0}, 0, 1, 2);
    fixedA.m.projectBisectorConstraint(0);
    EXPECT_EQ(fixedA.a(), Vector3(0.1, 0.2, 0.3));
    EXPECT_NE(fixedA.g(), Vector3(0.75, 1, 0));
}

TEST(GhostDistanceConstraint, Projection)
{
    // Ghost on the midpoint: pushed up, the edge pulled down with half the weight each.
    Edge onMid({0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}, 1, 1, 2);
    onMid.m.ghostDistanceConstraints[0].restLength = 0.2;
    onMid.m.projectGhostDistanceConstraint(0);
    EXPECT_VEC_NEAR(onMid.g(), Vector3(0.5, 0.16, 0), 1e-15);
    EXPECT_VEC_NEAR(onMid.a(), Vector3(0, -0.04, 0), 1e-15);
    EXPECT_VEC_NEAR(onMid.b(), Vector3(1, -0.04, 0), 1e-15);

    // Too far: pulled in to the rest distance in one projection (stiffness 1).
    Edge far({0, 0, 0}, {1, 0, 0}, {0.5, 0, 1}, 1, 1, 2);
    far.m.ghostDistanceConstraints[0].restLength = 0.2;
    far.m.projectGhostDistanceConstraint(0);
    EXPECT_NEAR(length(far.g() - 0.5 * (far.a() + far.b())), 0.2, 1e-12);

    // Already met within 1e-9: nothing moves even with large masses.
    Edge met({0, 0, 0}, {1, 0, 0}, {0.5, 0, 0.2 + 5e-10}, 100, 100, 100);
    met.m.ghostDistanceConstraints[0].restLength = 0.2;
    met.m.projectGhostDistanceConstraint(0);
    EXPECT_EQ(met.g(), Vector3(0.5, 0, 0.2 + 5e-10));

    // All masses zero, and a fixed ghost.
    Edge none({0, 0, 0}, {1, 0, 0}, {0.5, 0, 1}, 0, 0, 0);
    none.m.projectGhostDistanceConstraint(0);
    EXPECT_EQ(none.g(), Vector3(0.5, 0, 1));
    Edge fixedGhost({0, 0, 0}, {1, 0, 0}, {0.5, 0, 1}, 1, 1, 0);
    fixedGhost.m.ghostDistanceConstraints[0].restLength = 0.2;
    fixedGhost.m.projectGhostDistanceConstraint(0);
    EXPECT_EQ(fixedGhost.g(), Vector3(0.5, 0, 1));
    EXPECT_GT(fixedGhost.a().z, 0.0);
}
