#include "TestSupport.h"

#include <limits>

#include "viewer/Diagnostics.h"

namespace {

RodModel freeRod(unsigned int points)
{
    RodModel model;
    capturedStdout([&] { model.buildFreeRod(points); });
    return model;
}

} // namespace

TEST(Diagnostics, EdgeErrorIsTheWorstEdgeRelativeToItsRestLength)
{
    RodModel model = freeRod(5);
    EXPECT_EQ(largestRelativeEdgeError(model), 0.0);

    // Point 2 moved 0.03 along the rod: one edge 10% long, the next 10% short; point 4 lifted so
    // that its edge is 0.5 long.
    model.positions[2].x += 0.03;
    model.positions[4] = model.positions[3] + Vector3(0.0, 0.4, 0.3);
    EXPECT_NEAR(largestRelativeEdgeError(model), (0.5 - 0.3) / 0.3, 1e-12);

    model.positions[1].x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(largestRelativeEdgeError(model))) << "a rod that blew up must not look sound";
    EXPECT_EQ(largestRelativeEdgeError(RodModel()), 0.0);
}

TEST(Diagnostics, DarbouxDistanceFromTheRestTarget)
{
    // A straight free rod has all its frames alike, so W = 0 and each distance is |R|.
    RodModel model = freeRod(7);
    EXPECT_NEAR(meanDarbouxDistance(model), length(Vector3(model.bend_u, model.bend_v, model.twist)), 1e-12);
    model.bend_u = model.bend_v = model.twist = 0.0;
    EXPECT_NEAR(meanDarbouxDistance(model), 0.0, 1e-12);

    // A quarter turn about z at point 1 of a three-point rod, the second frame the first one turned:
    // |W| = 2 tan(angle / 2) = 2.
    RodModel bent = freeRod(3);
    bent.bend_u = bent.bend_v = bent.twist = 0.0;
    bent.positions[2] = bent.positions[1] + Vector3(0.0, 0.3, 0.0);
    bent.positions[3 + 2] = 0.5 * (bent.positions[1] + bent.positions[2]) + Vector3(0.2, 0.0, 0.0);
    EXPECT_NEAR(meanDarbouxDistance(bent), 2.0, 1e-9);

    EXPECT_EQ(meanDarbouxDistance(freeRod(2)), 0.0) << "no inner point";
    EXPECT_EQ(meanDarbouxDistance(RodModel()), 0.0);
}

TEST(Diagnostics, KineticEnergyOfTheMovingSlots)
{
    RodModel model = freeRod(3);
    model.invMasses[0] = 0.0; // fixed: its velocity does not count
    model.velocities[0] = {5, 5, 5};
    model.velocities[1] = {1, 2, 2}; // mass 1, |v|^2 9
    model.velocities[3] = {7, 7, 7}; // the placeholder slot, inverse mass 0
    model.velocities[4] = {0, 0, 2}; // ghost point, mass 0.5, |v|^2 4
    EXPECT_NEAR(kineticEnergy(model), 0.5 * 9.0 + 0.5 * 0.5 * 4.0, 1e-12);
    EXPECT_EQ(kineticEnergy(RodModel()), 0.0);
}

TEST(Diagnostics, HistoryKeepsTheLatestSamplesOldestFirst)
{
    SampleHistory h;
    EXPECT_EQ(latestSample(h), 0.0f);
    for (int i = 0; i < 10; ++i) {
        pushSample(h, static_cast<float>(i));
    }
    EXPECT_EQ(h.count, 10);
    EXPECT_EQ(oldestIndex(h), 0);
    EXPECT_EQ(sampleAt(h, 0), 0.0f);
    EXPECT_EQ(latestSample(h), 9.0f);

    const int total = SampleHistory::capacity + 25;
    for (int i = 10; i < total; ++i) {
        pushSample(h, static_cast<float>(i));
    }
    EXPECT_EQ(h.count, SampleHistory::capacity);
    EXPECT_EQ(sampleAt(h, 0), 25.0f);
    EXPECT_EQ(sampleAt(h, SampleHistory::capacity - 1), static_cast<float>(total - 1));
    EXPECT_EQ(latestSample(h), static_cast<float>(total - 1));
    // A plot that starts at oldestIndex and wraps reads the samples in order.
    EXPECT_EQ(h.values[oldestIndex(h)], 25.0f);
}

TEST(Diagnostics, EachStepAddsOneSampleOfEachMeasure)
{
    RodModel model = freeRod(9);
    StepDiagnostics d;
    model.SimulationStep();
    recordStep(d, model, 1.5);
    model.SimulationStep();
    recordStep(d, model, 2.5);
    EXPECT_EQ(d.lastStepMs, 2.5);
    EXPECT_EQ(d.edgeError.count, 2);
    EXPECT_EQ(d.darbouxDistance.count, 2);
    ASSERT_EQ(d.kineticEnergy.count, 2);
    EXPECT_FLOAT_EQ(latestSample(d.kineticEnergy), static_cast<float>(kineticEnergy(model)));
    clearHistories(d);
    EXPECT_EQ(d.edgeError.count + d.darbouxDistance.count + d.kineticEnergy.count, 0);
}
