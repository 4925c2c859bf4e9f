// The production step, with its interleaved edge sweeps and its bend-and-twist projections two at
// a time, against three whole sweeps in a row and one projection at a time: the same positions and
// velocities bit for bit, whatever the scene, the rod's length or the ground.

#include "TestSupport.h"

#include <cstdlib>

#include "DarbouxReference.h"
#include "rod/RodModel.h"

TEST(StepOrder, ReorderedStepMatchesTheLiteralOrderBitForBit)
{
    struct Case {
        int scene;
        int points;
        double ground;
        bool folded;
    };
    // Two and three points: the interleaving's first and last edges overlap; 10 points: an odd
    // edge count; a raised ground puts every point in contact from the start; a rod folded like an
    // accordion has every frame pair half a turn apart, so paired projections fall back to single
    // ones and the step jitters.
    const Case cases[] = {{0, 21, 0.0, false}, {1, 21, 0.0, false}, {2, 21, 0.0, false}, {3, 21, 0.0, false},
                          {4, 21, 0.0, false}, {3, 2, 0.0, false},  {3, 3, 0.0, false},  {0, 10, 0.0, false},
                          {3, 21, 3.9, false}, {4, 21, 0.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << ", " << c.points << " points");
        RodModel m;
        capturedStdout([&] {
            if (c.scene < 3) {
                m.buildPinnedRod(c.points, c.scene != 1, c.scene != 0);
            } else {
                m.buildFreeRod(c.points);
            }
        });
        m.gravity = c.scene == 4 ? Vector3() : Vector3(0, -0.0981, 0);
        m.ground_height = c.ground;
        if (c.folded) {
            const int n = m.pointCount;
            for (int i = 2; i < n; ++i) {
                m.positions[i] = m.positions[i % 2];
                m.positions[n + i] =
                    i % 2 == 1 ? m.positions[n + 1] : m.positions[1] - (m.positions[n + 1] - m.positions[0]);
            }
        }
        RodModel literal = m;
        capturedStdout([&] {
            for (int s = 0; s < 300; ++s) {
                std::srand(1000 + s); // the same offsets for both when a step jitters
                m.SimulationStep();
                std::srand(1000 + s);
                literalOrderSimulationStep(literal);
            }
        });
        EXPECT_EQ(m.positions, literal.positions);
        EXPECT_EQ(m.predictedPositions, literal.predictedPositions);
        EXPECT_EQ(m.velocities, literal.velocities);
        EXPECT_EQ(m.degenerateFramesMet, literal.degenerateFramesMet);
        if (c.folded) {
            EXPECT_GT(m.degenerateFramesMet, 0u);
        }
    }
}
