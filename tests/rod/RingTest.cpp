#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "math/BandedCholesky.h"
#include "math/Constants.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "solvers/BendTwistOrder.h"
#include "solvers/DirectSolver.h"
#include "solvers/PositionBasedSolver.h"

namespace {

constexpr double ringRadius = 1.0;

RodModel ring(unsigned int points, int turns, RodSolver solver)
{
    RodModel m;
    m.solver = solver;
    capturedConsole([&] { buildRing(m, points, ringRadius, turns); });
    m.gravity = Vector3();
    m.ground_height = -1e6;
    return m;
}

Vector3 centreOf(const RodModel& m)
{
    Vector3 c;
    for (int i = 0; i < m.pointCount; ++i) {
        c = c + m.positions[i] / m.pointCount;
    }
    return c;
}

// Lifts the ring out of its plane in its second mode, the ghosts with their edges.
void nudge(RodModel& m, double amplitude)
{
    const Vector3 c = centreOf(m);
    const RodSlots slots = slotsOf(m);
    for (int i = 0; i < m.pointCount; ++i) {
        const Vector3 d = m.positions[i] - c;
        m.positions[i].y += amplitude * std::cos(2.0 * std::atan2(d.z, d.x));
    }
    for (int e = 1; e <= m.edgeCount; ++e) {
        m.positions[slots.ghost(e)].y +=
            0.5 * (m.positions[slots.edgeStart(e)].y + m.positions[slots.edgeEnd(e)].y) - c.y;
    }
    m.predictedPositions = m.positions;
    m.previousPositions = m.positions;
}

// The rest Darboux vector the untwisted ring's joints all have as built.
void setRestToOwnShape(RodModel& m)
{
    const RodSlots slots = slotsOf(m);
    const Vector3 joint[DarbouxPointCount] = {m.positions[0], m.positions[1], m.positions[2],
                                              m.positions[slots.ghost(1)], m.positions[slots.ghost(2)]};
    const Vector3 w = darbouxVector(joint);
    m.bend_u = -w.x;
    m.bend_v = -w.y;
    m.twist = -w.z;
}

} // namespace

TEST(Ring, BuiltClosedWithTheClosingEdgeInTheLayout)
{
    const RodModel m = ring(12, 1, RodSolver::Iterative);
    const RodSlots slots = slotsOf(m);
    EXPECT_TRUE(m.closed);
    EXPECT_TRUE(slots.closed());
    EXPECT_EQ(m.edgeCount, 12);
    EXPECT_EQ(static_cast<int>(m.positions.size()), slots.count());
    EXPECT_EQ(slots.edgeEnd(12), 0);
    EXPECT_EQ(slots.nextEdge(12), 1);
    EXPECT_EQ(slots.jointEdges(), 12);
    ASSERT_EQ(m.stretchConstraints.size(), 12u);
    EXPECT_EQ(m.stretchConstraints.back().pointA, 11);
    EXPECT_EQ(m.stretchConstraints.back().pointB, 0);
    EXPECT_EQ(m.ghostDistanceConstraints.back().ghost, slots.ghost(12));
    EXPECT_EQ(m.fixed[static_cast<std::size_t>(slots.placeholder())], 1);
    // An open rod built after it is open again.
    RodModel open = m;
    capturedConsole([&] { open.buildFreeRod(12); });
    EXPECT_FALSE(open.closed);
    EXPECT_FALSE(slotsOf(open).closed());
    EXPECT_EQ(slotsOf(open).jointEdges(), 10);
}

// A ring that is straight at rest and carries whole turns of twist below the threshold is in
// equilibrium as a flat circle: without gravity the direct solver keeps it one. The position-based
// solver has no such balance of a rest shape the ring cannot take (its projections fight), so it
// is held to a ring whose rest shape is the circle it stands in: every joint already met. A joint
// left out at the join, or a closing edge that pulls on the wrong point, bends the ring there.
TEST(Ring, FlatRingStaysACircleAtRest)
{
    struct Case {
        RodSolver solver;
        int turns;
        bool restIsOwnShape;
        bool contact = false; // capsules nearly as wide as the spacing allows
    };
    // (A twisted ring's joints see its bend in frames turned each by its own angle: no one rest
    // vector fits them all, so the rings at rest in their own shape carry no twist.)
    for (const Case c : {Case{RodSolver::Direct, 0, false}, Case{RodSolver::Direct, 1, false},
                         Case{RodSolver::Direct, 0, true}, Case{RodSolver::Iterative, 0, true},
                         Case{RodSolver::Direct, 1, false, true}, Case{RodSolver::Iterative, 0, true, true}}) {
        SCOPED_TRACE(testing::Message() << (c.solver == RodSolver::Direct ? "direct" : "iterative") << ", " << c.turns
                                        << " turns" << (c.restIsOwnShape ? ", rest its own" : ""));
        RodModel m = ring(24, c.turns, c.solver);
        if (c.restIsOwnShape) {
            setRestToOwnShape(m);
        }
        const Vector3 centre = centreOf(m);
        const double chord = m.stretchConstraints[0].restLength;
        if (c.contact) {
            m.contactEnabled = true;
            m.material.radius = 0.45 * chord;
            m.prepareSolvers();
        }
        for (int s = 0; s < 200; ++s) {
            m.SimulationStep();
            // Pairs a spacing apart are listed, as along an open rod, but none that shares a point.
            for (int q = 0; q < m.contact.pairCount; ++q) {
                const ContactPair& pair = m.contact.pairs[static_cast<std::size_t>(q)];
                ASSERT_GE(pair.edgeB - pair.edgeA, 2) << "step " << s;
                ASSERT_LT(pair.edgeB, m.edgeCount) << "step " << s;
            }
        }
        EXPECT_EQ(m.degenerateFramesMet, 0u);
        double worst = 0.0;
        for (int i = 0; i < m.pointCount; ++i) {
            const Vector3 d = m.positions[i] - centre;
            worst = std::max({worst, std::fabs(length(d) - ringRadius), std::fabs(d.y)});
        }
        EXPECT_LT(worst, 1e-6 * chord);
    }
}

// The system of a ring: its band with the corner that its closing edge couples, solved through the
// band's factor and the corner's correction, against a dense elimination of the same matrix.
TEST(Ring, CornerSolveMatchesDenseSolve)
{
    constexpr int bw = DirectSolverState::bandwidth;
    constexpr int cr = DirectSolverState::cornerRows;
    for (const int rows : {18, 30, 72}) {
        SCOPED_TRACE(testing::Message() << rows << " rows");
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        // A = G^T G + I with G's rows each touching a few consecutive unknowns, cyclically: a ring.
        std::vector<double> dense(static_cast<std::size_t>(rows * rows), 0.0);
        for (int i = 0; i < rows; ++i) {
            dense[static_cast<std::size_t>(i * rows + i)] += 1.0;
        }
        for (int g = 0; g < rows; ++g) {
            double gradient[4];
            int at[4];
            for (int k = 0; k < 4; ++k) {
                gradient[k] = unit(random);
                at[k] = (g + 3 * k) % rows;
            }
            for (int a = 0; a < 4; ++a) {
                for (int b = 0; b < 4; ++b) {
                    dense[static_cast<std::size_t>(at[a] * rows + at[b])] += gradient[a] * gradient[b];
                }
            }
        }
        DirectSolverState d;
        d.rows = rows;
        d.band.assign(static_cast<std::size_t>(rows * (bw + 1)), 0.0);
        d.corner.assign(cr * cr, 0.0);
        d.cornerBasis.assign(static_cast<std::size_t>(2 * cr * rows), 0.0);
        d.cornerSystem.assign(4 * cr * cr, 0.0);
        for (int i = 0; i < rows; ++i) {
            for (int j = i; j < rows; ++j) {
                const double a = dense[static_cast<std::size_t>(i * rows + j)];
                if (j - i <= bw) {
                    d.band[static_cast<std::size_t>(i * (bw + 1) + (j - i))] = a;
                } else if (a != 0.0) {
                    ASSERT_LT(i, cr);
                    ASSERT_GE(j, rows - cr);
                    d.corner[static_cast<std::size_t>(i * cr + (j - (rows - cr)))] = a;
                }
            }
        }
        std::vector<double> b(static_cast<std::size_t>(rows));
        for (double& v : b) {
            v = unit(random);
        }
        std::vector<double> x = b;
        ASSERT_TRUE(BandedCholesky<bw>::factor(d.band.data(), rows));
        ASSERT_TRUE(prepareCornerSolve(d));
        solveDirectSystem(d, x.data());
        double worst = 0.0;
        for (int i = 0; i < rows; ++i) {
            double sum = 0.0;
            for (int j = 0; j < rows; ++j) {
                sum += dense[static_cast<std::size_t>(i * rows + j)] * x[static_cast<std::size_t>(j)];
            }
            worst = std::max(worst, std::fabs(sum - b[static_cast<std::size_t>(i)]));
        }
        EXPECT_LT(worst, 1e-12);
    }
}

// Two joints projected together must share no point; on a ring the first and the last joints
// share point 0 across the join.
TEST(Ring, JointPairsShareNoPointAcrossTheJoin)
{
    for (const int edges : {7, 8, 9, 24, 25}) {
        SCOPED_TRACE(testing::Message() << edges << " edges");
        std::vector<int> visited;
        visitBendTwistEdges(
            edges, [&](int a) { visited.push_back(a); },
            [&](int a, int b) {
                const int apart = std::abs(a - b);
                EXPECT_GE(std::min(apart, edges - apart), 3) << a << " and " << b;
                visited.push_back(a);
                visited.push_back(b);
            },
            edges);
        std::sort(visited.begin(), visited.end());
        std::vector<int> expected;
        for (int a = 1; a < edges; ++a) {
            expected.push_back(a);
        }
        EXPECT_EQ(visited, expected);
    }
}

// A ring that buckles (two turns, past the threshold of its default material) runs the same turned
// or mirrored: a mirror image carries the opposite twist, and the rest shape, straight, is its own
// image.
TEST(Ring, TurnedOrMirroredRingRunsTurnedOrMirrored)
{
    const Matrix3 mirror(1, 0, 0, 0, 1, 0, 0, 0, -1);
    const double c = std::cos(0.7), s = std::sin(0.7);
    const Matrix3 turn(c, -s, 0, s, c, 0, 0, 0, 1); // about z: the ring's plane tilts
    struct Case {
        const char* name;
        Matrix3 q;
        RodSolver solver;
    };
    for (const Case& k :
         {Case{"turned, direct", turn, RodSolver::Direct}, Case{"mirrored, direct", mirror, RodSolver::Direct},
          Case{"turned, iterative", turn, RodSolver::Iterative}}) {
        SCOPED_TRACE(k.name);
        RodModel original = ring(24, 2, k.solver);
        original.material.shearModulus = original.material.youngModulus / 2.0;
        original.timeStep = original.initialTimeStep = 0.005;
        original.damping = 1.0;
        nudge(original, 1e-3);
        RodModel moved = original;
        for (auto* slots : {&moved.positions, &moved.predictedPositions, &moved.previousPositions}) {
            for (Vector3& x : *slots) {
                x = k.q * x;
            }
        }
        const std::vector<Vector3> start = original.positions;
        for (int step = 0; step < 400; ++step) {
            original.SimulationStep();
            moved.SimulationStep();
        }
        ASSERT_EQ(original.degenerateFramesMet, 0u);
        ASSERT_EQ(moved.degenerateFramesMet, 0u);
        double largest = 0.0;
        double travelled = 0.0;
        for (std::size_t i = 0; i < original.positions.size(); ++i) {
            largest = std::max(largest, length(transpose(k.q) * moved.positions[i] - original.positions[i]));
            travelled = std::max(travelled, length(original.positions[i] - start[i]));
        }
        EXPECT_GT(travelled, 0.05) << "the ring has to leave its start for the comparison to mean anything";
        EXPECT_LT(largest, 1e-8);
    }
}

// The join is a joint like the others: a ring kinked at point 0 moves as the same ring kinked at
// the point across from it, turned half a turn about its axis. (The direct solver's step is a
// nearly converged implicit one, the same within what its iterations leave, some 1e-5 of the kink;
// without the join's coupling in its system the two part by the whole kink. The position-based
// step's sweeps visit the two kinks in different orders, and part them by more than the join's
// projection does: its join is held to the slots it moves, below.)
TEST(Ring, KinkAtTheJoinMovesAsAKinkAcrossIt)
{
    struct Case {
        RodSolver solver;
        double tolerance; // of the kink
        bool restIsOwnShape;
    };
    for (const Case c : {Case{RodSolver::Direct, 1e-3, false}, Case{RodSolver::Direct, 1e-3, true}}) {
        SCOPED_TRACE(c.restIsOwnShape ? "rest its own shape" : "straight at rest");
        constexpr int points = 24;
        constexpr double kink = 0.05;
        RodModel at[2];
        for (int k = 0; k < 2; ++k) {
            at[k] = ring(points, 0, c.solver);
            at[k].timeStep = at[k].initialTimeStep = 0.01;
            at[k].newtonIterations = 40; // converged: where the iterations start leaves no trace
            if (c.restIsOwnShape) {
                setRestToOwnShape(at[k]);
            }
            const int p = k == 0 ? 0 : points / 2;
            const Vector3 centre = centreOf(at[k]);
            at[k].positions[p] =
                at[k].positions[p] + kink * Vector3(0.0, 1.0, 0.0) + kink * normalized(at[k].positions[p] - centre);
            at[k].predictedPositions = at[k].positions;
            at[k].previousPositions = at[k].positions;
        }
        const RodModel unkinked = ring(points, 0, c.solver);
        const Vector3 centre = centreOf(unkinked);
        const std::vector<Vector3> start = unkinked.positions;
        const Matrix3 halfTurn(-1, 0, 0, 0, 1, 0, 0, 0, -1); // about the vertical through the centre
        for (int s = 0; s < 20; ++s) {
            at[0].SimulationStep();
            at[1].SimulationStep();
        }
        double largest = 0.0;
        double moved = 0.0;
        for (int i = 0; i < points; ++i) {
            const Vector3 turned = centre + halfTurn * (at[1].positions[(i + points / 2) % points] - centre);
            largest = std::max(largest, length(turned - at[0].positions[i]));
            moved = std::max(moved, length(at[0].positions[i] - start[static_cast<std::size_t>(i)]));
        }
        EXPECT_GT(moved, 0.05 * kink) << "the kink has to spread for the comparison to mean anything";
        EXPECT_LT(largest, c.tolerance * kink) << largest / kink << " moved " << moved / kink;
    }
}

// The position-based projection of the join's joint (numbered by the closing edge, n) reads and
// moves the closing edge, point 0 and edge 1 with their ghosts, and no other slot.
TEST(Ring, JoinProjectionMovesTheSlotsAcrossTheJoin)
{
    RodModel m = ring(12, 0, RodSolver::Iterative);
    m.bend_u = m.bend_v = m.twist = 0.0;
    const RodSlots slots = slotsOf(m);
    const std::vector<Vector3> before = m.predictedPositions;
    ContactState contact;
    WorldRandom random;
    const WorldConsole console;
    projectDarbouxConstraint(PositionBasedRod{m, m, contact, random, console, nullptr, 0.0}, m.edgeCount);
    const std::vector<int> expected = {slots.point(11), slots.point(0), slots.point(1), slots.ghost(12),
                                       slots.ghost(1)};
    for (int s = 0; s < slots.count(); ++s) {
        const bool moved = length(m.predictedPositions[s] - before[s]) > 0.0;
        const bool inJoint = std::find(expected.begin(), expected.end(), s) != expected.end();
        EXPECT_EQ(moved, inJoint) << "slot " << s;
    }
}

// A step of the position-based solver projects the join's joint: the closing edge's frame turned
// about its edge turns its neighbours' on both sides, edge 1 across the join as edge n - 1 before
// it, by much the same angle (the sweeps' order parts them a little).
TEST(Ring, TurnedClosingFrameTurnsBothNeighboursInAStep)
{
    constexpr int points = 12;
    RodModel m = ring(points, 0, RodSolver::Iterative);
    setRestToOwnShape(m);
    const RodSlots slots = slotsOf(m);
    // The frame's angle about edge e: its ghost's offset from the middle against the vertical.
    const auto angle = [&](int e) {
        const Vector3 a = m.positions[slots.edgeStart(e)];
        const Vector3 b = m.positions[slots.edgeEnd(e)];
        const Vector3 t = normalized(b - a);
        const Vector3 u = m.positions[slots.ghost(e)] - 0.5 * (a + b);
        return std::atan2(dot(cross(Vector3(0.0, 1.0, 0.0), u), t), u.y);
    };
    const int closing = slots.ghost(points);
    const Vector3 a = m.positions[slots.edgeStart(points)];
    const Vector3 b = m.positions[slots.edgeEnd(points)];
    const Vector3 t = normalized(b - a);
    const Vector3 u = m.positions[closing] - 0.5 * (a + b);
    m.positions[closing] = 0.5 * (a + b) + std::cos(0.5) * u + std::sin(0.5) * cross(t, u);
    m.predictedPositions = m.positions;
    const double before[2] = {angle(1), angle(points - 1)};
    m.SimulationStep();
    const double turnAcross = std::fabs(angle(1) - before[0]);
    const double turnBefore = std::fabs(angle(points - 1) - before[1]);
    EXPECT_GT(turnBefore, 1e-3);
    EXPECT_GT(turnAcross, 0.5 * turnBefore);
    EXPECT_LT(turnAcross, 2.0 * turnBefore);
}
