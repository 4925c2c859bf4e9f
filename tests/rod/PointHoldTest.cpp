// Holding a rod point where a drag puts it: never under the ground, and a clamped edge moved whole.
#include "TestSupport.h"

#include <algorithm>
#include <cmath>

#include "rod/PointHold.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

namespace {

RodModel builtScene(int scene, unsigned int points, RodSolver solver)
{
    RodModel model;
    model.solver = solver;
    capturedConsole([&] { buildScene(model, scene, points); });
    return model;
}

double longestEdgeRatio(const RodModel& m)
{
    double worst = 0.0;
    for (const StretchConstraint& c : m.stretchConstraints) {
        worst = std::max(worst, length(m.positions[c.pointA] - m.positions[c.pointB]) / c.restLength);
    }
    return worst;
}

const char* solverName(RodSolver s) { return s == RodSolver::Direct ? "direct" : "iterative"; }

} // namespace

// The first scene's pin dragged 2.5 m under the ground and let go there. Under the ground it would
// have the ground lift its neighbour off it (the first edge grew 15 times, 114 with the direct
// solver) and would pull the ground's ceiling under the ground, so that raising the ground lowered
// it. Held on the ground, the rod lies beside it with its edges whole.
TEST(PointHold, AFixedPointDraggedUnderTheGroundStaysOnIt)
{
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        SCOPED_TRACE(solverName(solver));
        RodModel m = builtScene(0, 9, solver);
        ASSERT_EQ(m.invMasses[0], 0.0);
        // Dragged at a steady pace over 4 s, held for 2 s, then left where the hold put it.
        const Vector3 start = m.positions[0];
        const Vector3 target(0.4, m.ground_height - 2.5, -0.2);
        double worst = 0.0;
        for (int step = 1; step <= 480; ++step) {
            if (step <= 180) {
                const Vector3 put = holdRodPoint(m, 0, true, start + (target - start) * (std::min(step, 120) / 120.0));
                ASSERT_GE(put.y, m.ground_height) << step;
            }
            capturedConsole([&] { m.SimulationStep(); });
            worst = std::max(worst, longestEdgeRatio(m));
            ASSERT_GE(groundCeiling(m), m.ground_height) << step;
        }
        EXPECT_VEC_NEAR(m.positions[0], Vector3(0.4, m.ground_height, -0.2), 1e-12);
        EXPECT_LT(worst, 1.1);
        // Raising the ground by a step leaves it where it is rather than lowering it.
        EXPECT_EQ(boundedGroundHeight(m, m.ground_height + 0.1), m.ground_height);
    }
}

// The cantilever's clamped first edge, dragged by either of its points (or under the ground): both
// points and the edge's ghost move by one displacement, so the edge keeps its length and its
// material frame; a free point beside it moves alone.
TEST(PointHold, AClampedEdgeMovesWholeAndAFreePointAlone)
{
    struct Case {
        const char* name;
        int point;
        bool fixed;
        Vector3 move;
        Vector3 expectedShift; // of every slot that moves
    };
    const Case cases[] = {
        {"first point, up and aside", 0, true, {0.5, 1.0, -0.3}, {0.5, 1.0, -0.3}},
        {"second point, up and aside", 1, true, {0.5, 1.0, -0.3}, {0.5, 1.0, -0.3}},
        {"second point, 6 m down: stops on the ground", 1, true, {0.2, -6.0, 0.0}, {0.2, -4.0, 0.0}},
        {"free third point", 2, false, {0.0, 1.0, 0.0}, {0.0, 1.0, 0.0}},
    };
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + solverName(solver));
            RodModel m = builtScene(5, 9, solver);
            const int n = m.pointCount;
            ASSERT_EQ(m.positions[0].y, 4.0);
            ASSERT_EQ(m.ground_height, 0.0);
            const RodModel before = m;
            const double savedMass = m.invMasses[c.point];
            const unsigned char savedFixed = m.fixed[c.point];
            fixSlot(m, c.point); // as a grab does
            // Dragged at a steady pace over 3 s, then held for 1 s.
            const Vector3 start = m.positions[c.point];
            double worst = 0.0;
            for (int step = 1; step <= 120; ++step) {
                holdRodPoint(m, c.point, c.fixed, start + c.move * (std::min(step, 90) / 90.0));
                capturedConsole([&] { m.SimulationStep(); });
                worst = std::max(worst, longestEdgeRatio(m));
            }
            m.invMasses[c.point] = savedMass;
            m.fixed[c.point] = savedFixed;
            const int moved[] = {0, 1, ghostSlot(n, 1)};
            for (const int s : moved) {
                const Vector3 expected = before.positions[s] + (c.fixed || s == c.point ? c.expectedShift : Vector3());
                EXPECT_VEC_NEAR(m.positions[s], expected, 1e-12) << "slot " << s;
            }
            if (!c.fixed) {
                EXPECT_VEC_NEAR(m.positions[c.point], before.positions[c.point] + c.expectedShift, 1e-12);
            }
            EXPECT_NEAR(length(m.positions[1] - m.positions[0]), m.stretchConstraints[0].restLength, 1e-12);
            if (c.fixed) { // a free point pulled from its clamped neighbour stretches their edge, as asked
                EXPECT_LT(worst, 1.1);
            }
        }
    }
}

// A point the model lacks (a rebuild made the rod shorter) is no hold.
TEST(PointHold, APointTheModelLacksChangesNothing)
{
    RodModel m = builtScene(0, 9, RodSolver::Iterative);
    const RodModel before = m;
    const Vector3 target(1.0, 2.0, 3.0);
    EXPECT_EQ(holdRodPoint(m, 9, true, target), target);
    EXPECT_EQ(holdRodPoint(m, -1, true, target), target);
    EXPECT_EQ(m.positions, before.positions);
}
