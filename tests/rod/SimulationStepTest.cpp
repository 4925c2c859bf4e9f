#include "RodFixtures.h"

#include <cstdlib>
#include <vector>

#include "rod/BendTwistOrder.h"
#include "rod/RodModel.h"

namespace {

void step(RodModel& m, int count = 1)
{
    capturedConsole([&] {
        for (int s = 0; s < count; ++s) {
            m.SimulationStep();
        }
    });
}

} // namespace

TEST(SimulationStep, RestShapedRodWithoutGravityStaysExactlyPut)
{
    RodModel m = freeRod(9);
    m.gravity = Vector3();
    m.bend_u = m.bend_v = m.twist = 0.0;
    const std::vector<Vector3> start = m.positions;
    step(m, 10);
    EXPECT_EQ(m.positions, start);
    EXPECT_DOUBLE_EQ(m.time, 10.0 / 30.0);
}

TEST(SimulationStep, FixedPointsHoldTheRodOverALongRun)
{
    struct Case {
        int scene;
        bool first, last;
    };
    for (const Case& c : {Case{0, true, false}, Case{2, true, true}}) {
        SCOPED_TRACE(c.scene);
        RodModel m = pinnedRod(9, c.first, c.last);
        const int n = m.pointCount;
        std::vector<int> fixed;
        for (int i = 0; i < n; ++i) {
            if (m.invMasses[i] == 0.0) {
                fixed.push_back(i);
            }
        }
        const std::vector<Vector3> start = m.positions;
        bool held = true;
        capturedConsole([&] {
            for (int s = 0; s < 20000 && held; ++s) {
                m.SimulationStep();
                for (int i : fixed) {
                    held = held && m.positions[i] == start[i] && m.predictedPositions[i] == start[i] &&
                           m.velocities[i] == Vector3();
                }
            }
        });
        EXPECT_TRUE(held);
        // The rod still hangs from its pins: each pinned edge settles within 5% of its rest length
        // (a pin that drifts pulls it to more than twice that length).
        for (int i : fixed) {
            const int neighbour = i == 0 ? 1 : i - 1;
            EXPECT_NEAR(length(m.positions[neighbour] - m.positions[i]), 0.3, 0.015);
        }
    }
}

TEST(SimulationStep, GravitySharesFollowEachEdgeInOrder)
{
    // Point 0 fixed, from rest, no solver: point 0 feels no acceleration, so edge 1's ghost hands
    // half of its weight (f = 0.5) to the edge; edge 2 then sees its points gaining 1.125 g and
    // takes some back (f = -0.125). The last edge takes no part.
    RodModel m = pinnedRod(4, true, false);
    m.iterationCount = 0;
    m.damping = 1.0;
    step(m);
    const double gdt = -0.0981 / 30.0;
    const int n = 4;
    EXPECT_EQ(m.velocities[0], Vector3());
    EXPECT_VEC_NEAR(m.velocities[1], Vector3(0, gdt * (1.25 - 0.0625), 0), 1e-12);
    EXPECT_VEC_NEAR(m.velocities[2], Vector3(0, gdt * (1 - 0.0625), 0), 1e-12);
    EXPECT_VEC_NEAR(m.velocities[3], Vector3(0, gdt, 0), 1e-12);
    EXPECT_VEC_NEAR(m.velocities[ghostSlot(n, 1)], Vector3(0, gdt * 0.5, 0), 1e-12);
    EXPECT_VEC_NEAR(m.velocities[ghostSlot(n, 2)], Vector3(0, gdt * 1.125, 0), 1e-12);
    EXPECT_VEC_NEAR(m.velocities[ghostSlot(n, 3)], Vector3(0, gdt, 0), 1e-12);
}

TEST(SimulationStep, TwoPointsTakeFullGravityWithoutSharesOrBendTwist)
{
    RodModel m = freeRod(2);
    m.iterationCount = 0;
    step(m);
    const Vector3 expected(0, -0.0981 / 30.0 * 0.999, 0);
    for (int s : {0, 1, 3}) {
        EXPECT_VEC_NEAR(m.velocities[s], expected, 1e-12) << "slot " << s;
    }
    EXPECT_EQ(m.positions[2], Vector3()); // ghost slot 0 never moves
}

TEST(SimulationStep, NoIterationsMeansNoConstraintsAndNoGround)
{
    RodModel m = freeRod(9);
    m.iterationCount = 0;
    m.ground_height = 3.9999;
    step(m, 3);
    for (int i = 0; i < 9; ++i) {
        EXPECT_LT(m.positions[i].y, 3.9999);
    }
}

TEST(SimulationStep, EmptyModelIsLeftAlone)
{
    RodModel m;
    step(m);
    EXPECT_EQ(m.time, 0.0);
    capturedConsole([&] { m.buildFreeRod(0); });
    step(m);
    EXPECT_TRUE(m.positions.empty());
}

TEST(SimulationStep, DegenerateFrameJittersFromTheOldPositions)
{
    // Edges 1 and 2 immovable: the bend-and-twist system at point 1 is all zeros, which flags a
    // degenerate frame; only point 3 and the ghost of edge 3 can move.
    RodModel m = freeRod(4);
    const int n = 4;
    for (int s : {0, 1, 2, ghostSlot(n, 1), ghostSlot(n, 2)}) {
        m.invMasses[s] = 0.0;
    }
    const std::vector<Vector3> start = m.positions;
    std::string out = capturedConsole([&] { m.SimulationStep(); });
    EXPECT_FALSE(m.degenerateFrame);
    EXPECT_NE(out.find(" Determinant Error: 0.000000 \n"), std::string::npos);
    const double bound = 0.01 * m.damping / m.timeStep + 1e-12;
    for (int s = 0; s < 2 * n; ++s) {
        SCOPED_TRACE(s);
        EXPECT_VEC_NEAR(m.positions[s], start[s], 0.01);
        EXPECT_VEC_NEAR(m.velocities[s], Vector3(), bound);
        if (m.invMasses[s] == 0.0) {
            EXPECT_EQ(m.positions[s], start[s]);
            EXPECT_EQ(m.predictedPositions[s], start[s]);
        }
    }
    EXPECT_NE(m.positions[3], start[3]);
}

TEST(StretchConstraint, Projection)
{
    RodModel m = freeRod(2);
    StretchConstraint& c = m.stretchConstraints[0];
    Vector3* p = m.predictedPositions.data();

    // Coincident points are pushed apart along x, half the error each.
    c.restLength = 1.0;
    c.stiffness = 0.5;
    p[0] = p[1] = Vector3(1, 2, 3);
    m.projectStretchConstraint(0);
    EXPECT_VEC_NEAR(p[0], Vector3(1.25, 2, 3), 1e-15);
    EXPECT_VEC_NEAR(p[1], Vector3(0.75, 2, 3), 1e-15);

    // A fixed end stays; the free one takes the whole correction.
    c.stiffness = 1.0;
    m.invMasses[0] = 0.0;
    p[0] = Vector3(0, 0, 0);
    p[1] = Vector3(0, 3, 0);
    m.projectStretchConstraint(0);
    EXPECT_EQ(p[0], Vector3());
    EXPECT_VEC_NEAR(p[1], Vector3(0, 1, 0), 1e-15);

    // Both ends fixed: nothing moves.
    m.invMasses[1] = 0.0;
    p[1] = Vector3(0, 3, 0);
    m.projectStretchConstraint(0);
    EXPECT_EQ(p[1], Vector3(0, 3, 0));
}

TEST(GroundCollision, LiftsWithStaticOrSlidingFriction)
{
    struct Case {
        const char* name;
        Vector3 start, predicted, expected;
    };
    const Case cases[] = {
        // Depth 1: a displacement under 0.05 sticks to the start position.
        {"static", Vector3(0, 1, 0), Vector3(0.03, -1, 0.02), Vector3(0, 0, 0)},
        // A longer displacement keeps 95% of itself.
        {"sliding", Vector3(0, 1, 0), Vector3(0.4, -1, -0.2), Vector3(0.38, 0, -0.19)},
        {"above the ground", Vector3(0, 1, 0), Vector3(0.4, 0.5, 0), Vector3(0.4, 0.5, 0)},
        {"exactly on it", Vector3(0, 1, 0), Vector3(0.4, 0, 0), Vector3(0.4, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RodModel m = freeRod(1);
        m.positions[0] = c.start;
        m.predictedPositions[0] = c.predicted;
        m.predictedPositions[1] = Vector3(0, -5, 0); // ghost slots are not tested against the ground
        m.projectGroundCollision();
        EXPECT_VEC_NEAR(m.predictedPositions[0], c.expected, 1e-15);
        EXPECT_EQ(m.predictedPositions[1], Vector3(0, -5, 0));
    }
}

TEST(BendTwistOrder, VisitsEveryInnerEdgeOnce)
{
    for (int edges = 0; edges <= 101; ++edges) {
        SCOPED_TRACE(edges);
        std::vector<int> seen(edges + 1, 0);
        std::vector<int> order;
        visitBendTwistEdges(edges, [&](int a) {
            ASSERT_GE(a, 1);
            ASSERT_LT(a, edges);
            ++seen[a];
            order.push_back(a);
        });
        EXPECT_EQ(order.size(), static_cast<std::size_t>(edges > 1 ? edges - 1 : 0));
        for (int a = 1; a < edges; ++a) {
            EXPECT_EQ(seen[a], 1) << "edge " << a;
        }
    }
    std::vector<int> order;
    visitBendTwistEdges(98, [&](int a) { order.push_back(a); });
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), (std::vector<int>{1, 96, 3, 94}));
    EXPECT_EQ(std::vector<int>(order.end() - 3, order.end()), (std::vector<int>{95, 2, 97}));
    order.clear();
    visitBendTwistEdges(5, [&](int a) { order.push_back(a); });
    EXPECT_EQ(order, (std::vector<int>{1, 4, 3, 2}));
}

TEST(BendTwistOrder, PairsKeepTheOrderAndShareNoPoint)
{
    for (int edges = 0; edges <= 101; ++edges) {
        SCOPED_TRACE(edges);
        std::vector<int> single, paired;
        visitBendTwistEdges(edges, [&](int a) { single.push_back(a); });
        visitBendTwistEdges(
            edges, [&](int a) { paired.push_back(a); },
            [&](int a, int b) {
                EXPECT_GE(std::abs(a - b), 3) << a << " and " << b; // points a - 1 .. a + 1 against b - 1 .. b + 1
                paired.push_back(a);
                paired.push_back(b);
            });
        EXPECT_EQ(paired, single);
    }
}

TEST(RandomVectorInBox, DrawsTwentyFourBytesMostSignificantFirst)
{
    const Vector3 same(0.25, -3, 7);
    EXPECT_EQ(randomVectorInBox(same, same), same);

    std::srand(12345);
    std::uint64_t bits[3] = {0, 0, 0};
    for (int d = 0; d < 24; ++d) {
        bits[d % 3] = (bits[d % 3] << 8) | static_cast<std::uint64_t>((std::rand() & 0xff) % 255);
    }
    const int after = std::rand();
    std::srand(12345);
    const Vector3 r = randomVectorInBox(Vector3(-1, 0, 10), Vector3(1, 2, 20));
    EXPECT_EQ(std::rand(), after); // exactly 24 draws
    EXPECT_DOUBLE_EQ(r.x, -1 + 2 * std::ldexp(static_cast<double>(bits[0]), -64));
    EXPECT_DOUBLE_EQ(r.y, 0 + 2 * std::ldexp(static_cast<double>(bits[1]), -64));
    EXPECT_DOUBLE_EQ(r.z, 10 + 10 * std::ldexp(static_cast<double>(bits[2]), -64));

    for (int k = 0; k < 1000; ++k) {
        const Vector3 v = randomVectorInBox(Vector3(-0.01, -0.01, -0.01), Vector3(0.01, 0.01, 0.01));
        EXPECT_TRUE(v.x >= -0.01 && v.x < 0.01 && v.y >= -0.01 && v.y < 0.01 && v.z >= -0.01 && v.z < 0.01);
    }
}

TEST(SimulationStep, LargeRestValuesDoNotTearTheRod)
{
    // Rest values the keys can reach before a rebuild clamps them; each of these tore the rod to
    // edges hundreds of units long within 600 steps when nearly singular systems took the
    // point-space step.
    struct Case {
        int scene, points;
        double bendU, bendV, twist;
    };
    const Case cases[] = {{0, 99, -0.4, -0.4, 1.8}, {1, 99, -0.4, -0.4, 1.8}, {2, 99, -0.4, -0.4, 1.8},
                          {2, 9, 2, 2, 2},          {2, 9, -2, -2, -2},       {1, 99, -2, -2, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << " points " << c.points << " rest (" << c.bendU << ", "
                                        << c.bendV << ", " << c.twist << ")");
        RodModel m = pinnedRod(c.points, c.scene != 1, c.scene >= 1);
        m.bend_u = c.bendU;
        m.bend_v = c.bendV;
        m.twist = c.twist;
        double longest = 0.0;
        bool finite = true;
        int lines = 0;
        const std::string out = capturedConsole([&] {
            for (int s = 0; s < 600; ++s) {
                m.SimulationStep();
                for (int i = 1; i < m.pointCount; ++i) {
                    const double l = length(m.positions[i] - m.positions[i - 1]);
                    finite = finite && std::isfinite(l);
                    longest = std::max(longest, l);
                }
            }
        });
        for (char ch : out) {
            lines += ch == '\n';
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(longest, 2 * 0.3);
        EXPECT_LE(lines, 600); // at most one degenerate-frame line a step
        EXPECT_LT(m.degenerateFramesMet, 100u);
    }
}

TEST(SimulationStep, ReportsOnlyTheFirstDegenerateFrameOfAStep)
{
    // Both bend-and-twist systems of a four-point rod are all zeros: two degenerate frames every
    // iteration of every step, one line a step.
    RodModel m = freeRod(4);
    for (int s = 0; s < 8; ++s) {
        m.invMasses[s] = 0.0;
    }
    const std::string out = capturedConsole([&] {
        m.SimulationStep();
        m.SimulationStep();
    });
    EXPECT_EQ(out, " Determinant Error: 0.000000 \n Determinant Error: 0.000000 \n");
    EXPECT_EQ(m.degenerateFramesMet, 2u * 2 * 32);
}
