// The interleaved edge sweeps of the production step against three whole sweeps in a row: the
// same positions and velocities bit for bit, whatever the scene, the rod's length or the ground.

#include "TestSupport.h"

#include "DarbouxReference.h"
#include "rod/RodModel.h"

TEST(EdgeSweeps, InterleavedSweepsMatchWholeSweepsBitForBit)
{
    struct Case {
        int scene;
        int points;
        double ground;
    };
    // Two and three points: the interleaving's first and last edges overlap; 10 points: an odd
    // edge count; a raised ground puts every point in contact from the start.
    const Case cases[] = {{0, 21, 0.0}, {1, 21, 0.0}, {2, 21, 0.0}, {3, 21, 0.0}, {4, 21, 0.0},
                          {3, 2, 0.0},  {3, 3, 0.0},  {0, 10, 0.0}, {3, 21, 3.9}};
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
        RodModel literal = m;
        capturedStdout([&] {
            for (int s = 0; s < 300; ++s) {
                m.SimulationStep();
                literalOrderSimulationStep(literal);
            }
        });
        EXPECT_EQ(m.positions, literal.positions);
        EXPECT_EQ(m.predictedPositions, literal.predictedPositions);
        EXPECT_EQ(m.velocities, literal.velocities);
    }
}
