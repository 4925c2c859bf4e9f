/*
 * Pins what a default-constructed model holds before a build, and how an overall stiffness becomes
 * the share of the error that one solver pass removes.
 */
#include "TestSupport.h"

#include "rod/RodModel.h"

TEST(RodModel, DefaultsBeforeAnyBuild)
{
    const RodModel model;
    EXPECT_EQ(model.pointCount, 0);
    EXPECT_EQ(model.edgeCount, 0);
    EXPECT_EQ(model.time, 0.0);
    // Exact equality holds for these fractions because both sides come from the same double
    // division, with no stepping in between.
    EXPECT_EQ(model.timeStep, 1.0 / 30.0);
    EXPECT_EQ(model.initialTimeStep, 1.0 / 30.0);
    EXPECT_EQ(model.iterationCount, 32);
    EXPECT_EQ(model.damping, 0.999);
    EXPECT_EQ(model.stretchStiffness, 1.0);
    EXPECT_EQ(model.ghostDistanceStiffness, 1.0);
    EXPECT_EQ(model.bisectorStiffness, 1.0);
    EXPECT_EQ(model.bend_u, -0.4);
    EXPECT_EQ(model.bend_v, -0.4);
    EXPECT_EQ(model.twist, -0.05);
    EXPECT_EQ(model.gravity, Vector3(0, -0.0981, 0));
    EXPECT_EQ(model.ground_height, 0.0);
    EXPECT_TRUE(model.jitterOnDegenerate);
    EXPECT_FALSE(model.degenerateFrame);
    EXPECT_TRUE(model.invMasses.empty() && model.positions.empty() && model.predictedPositions.empty() &&
                model.velocities.empty() && model.previousVelocities.empty() && model.previousPositions.empty());
    EXPECT_TRUE(model.stretchConstraints.empty() && model.ghostDistanceConstraints.empty() &&
                model.bisectorConstraints.empty());
}

TEST(RodModel, PerIterationStiffness)
{
    RodModel model;
    // Full stiffness gives exactly 1 at the default 32 passes too, since 0^(1/32) is 0.
    EXPECT_EQ(model.perIterationStiffness(1.0), 1.0);
    // With four passes, 0.5 becomes about 0.159 per pass: each leaves 0.841 of the error, and
    // 0.841^4 is 0.5.
    model.iterationCount = 4;
    // Four passes of the per-pass factor leave (1 - k) of the error: 1 - 0.5^(1/4).
    EXPECT_NEAR(model.perIterationStiffness(0.5), 1.0 - std::pow(0.5, 0.25), 1e-15);
    EXPECT_EQ(model.perIterationStiffness(0.0), 0.0);
    // Uncapped, 1 - 1.5 is negative and its fourth root would be NaN.
    EXPECT_EQ(model.perIterationStiffness(1.5), 1.0); // capped
}
