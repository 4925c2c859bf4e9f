// The step's fast sweeps against the same work done plainly, bit for bit: the interleaved edge
// sweeps against three whole sweeps in a row, and the bend-and-twist projections two at a time
// against one at a time, on states that whole runs of every kind of rod pass through.

#include "TestSupport.h"

#include <cstdlib>

#include "RodFixtures.h"
#include "rod/BendTwistOrder.h"
#include "rod/EdgeSweeps.h"
#include "rod/Scenes.h"
#include "rod/SimulationStep.h"

TEST(StepOrder, FastSweepsMatchThePlainOrderBitForBit)
{
    struct Case {
        int scene;
        int points;
        double ground;
        bool folded;
        bool ring = false;
    };
    // Two and three points: the interleaving's first and last edges overlap; 10 points: an odd
    // edge count; a raised ground puts every point in contact from the start; a rod folded like an
    // accordion has every frame pair half a turn apart, so paired projections fall back to single
    // ones and the step jitters.
    const Case cases[] = {{0, 21, 0.0, false},
                          {1, 21, 0.0, false},
                          {2, 21, 0.0, false},
                          {3, 21, 0.0, false},
                          {4, 21, 0.0, false},
                          {3, 2, 0.0, false},
                          {3, 3, 0.0, false},
                          {0, 10, 0.0, false},
                          {3, 21, 3.9, false},
                          {4, 21, 0.0, true},
                          // Rings, their join's records touching point 0 (an odd and an even count).
                          {3, 21, 0.0, false, true},
                          {4, 8, 0.0, false, true}};
    for (const Case& c : cases) {
        for (BendTwistForm form : {BendTwistForm::Constraint, BendTwistForm::World}) {
            SCOPED_TRACE(testing::Message()
                         << "scene " << c.scene << (c.ring ? ", ring" : "") << ", " << c.points << " points, "
                         << (form == BendTwistForm::World ? "world" : "constraint") << " form");
            RodModel m = c.scene < 3 ? pinnedRod(c.points, c.scene != 1, c.scene != 0) : freeRod(c.points);
            if (c.ring) {
                capturedConsole([&] { buildRing(m, static_cast<unsigned int>(c.points), 1.0, 1); });
            }
            m.gravity = c.scene == 4 ? Vector3() : Vector3(0, -0.0981, 0);
            m.ground_height = c.ground;
            m.bendTwistForm = form;
            if (c.folded) {
                const int n = m.pointCount;
                for (int i = 2; i < n; ++i) {
                    m.positions[i] = m.positions[i % 2];
                    m.positions[ghostSlot(n, i)] =
                        i % 2 == 1 ? m.positions[ghostSlot(n, 1)]
                                   : m.positions[1] - (m.positions[ghostSlot(n, 1)] - m.positions[0]);
                }
                m.predictedPositions = m.positions;
            }
            const ScopedConsoleSink quiet(discardConsoleText, nullptr);
            for (int s = 0; s < 100; ++s) {
                // The step's first guess, before any constraint pulls it back: an unsolved shape.
                for (std::size_t j = 0; j < m.positions.size(); ++j) {
                    m.predictedPositions[j] = m.positions[j] + m.timeStep * m.velocities[j];
                }
                for (bool forwards : {true, false}) {
                    RodModel fast = m, plain = m;
                    sweepEdgeConstraints(fast, forwards);
                    sweepEdgeConstraintsInOrder(plain, forwards);
                    ASSERT_EQ(fast.predictedPositions, plain.predictedPositions) << "step " << s;
                }
                RodModel paired = m, single = m;
                projectBendTwistConstraints(paired);
                visitBendTwistEdges(single.edgeCount, [&single](int a) { single.projectDarbouxConstraint(a); });
                if (c.ring) {
                    single.projectDarbouxConstraint(single.edgeCount);
                }
                ASSERT_EQ(paired.predictedPositions, single.predictedPositions) << "step " << s;
                ASSERT_EQ(paired.degenerateFramesMet, single.degenerateFramesMet);
                ASSERT_EQ(paired.degenerateFrame, single.degenerateFrame);
                std::srand(1000 + s);
                m.SimulationStep();
            }
            if (c.folded) {
                EXPECT_GT(m.degenerateFramesMet, 0u);
            }
        }
    }
}
