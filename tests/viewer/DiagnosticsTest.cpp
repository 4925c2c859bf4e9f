/*
 * Tests the measurements the viewer keeps for its panel. Samples go into a ring of fixed capacity
 * that is read from the oldest to the newest, and each recorded step adds one sample to every
 * history and replaces the last step's times. The tests step a rod and record straight afterwards,
 * since a recording describes the step just taken.
 */
#include "RodFixtures.h"

#include <limits>

#include "viewer/Diagnostics.h"

TEST(Diagnostics, HistoryKeepsTheLatestSamplesOldestFirst)
{
    SampleHistory h;
    // An empty history reads as zero instead of failing.
    EXPECT_EQ(latestSample(h), 0.0f);
    for (int i = 0; i < 10; ++i) {
        pushSample(h, static_cast<float>(i));
    }
    EXPECT_EQ(h.count, 10);
    EXPECT_EQ(oldestIndex(h), 0);
    EXPECT_EQ(sampleAt(h, 0), 0.0f);
    EXPECT_EQ(latestSample(h), 9.0f);

    // Pushing 25 more than fit overwrites the values 0 to 24, so 25 becomes the oldest sample.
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

// The panel's stage times are the last step's alone, and follow a change of solver.
TEST(Diagnostics, StageTimesAreTheLastStepsOfTheSolverThatRan)
{
    RodModel model = freeRod(9);
    StepDiagnostics d;
    for (int step = 0; step < 3; ++step) {
        model.SimulationStep();
        recordStep(d, model, 1.0);
    }
    const StageTimes& all = model.activeSolver().stageTimes();
    ASSERT_EQ(d.lastStages.count, all.count);
    EXPECT_LT(d.lastStages.total(), all.total()); // three steps' worth against one

    model.solver = RodSolver::Direct;
    model.SimulationStep();
    recordStep(d, model, 1.0);
    // Fetched again because the active solver has changed; the earlier reference belongs to the
    // solver used before.
    const StageTimes& direct = model.activeSolver().stageTimes();
    ASSERT_EQ(d.lastStages.count, direct.count);
    for (int i = 0; i < direct.count; ++i) {
        EXPECT_STREQ(d.lastStages.stages[i].name, direct.stages[i].name);
        EXPECT_EQ(d.lastStages.stages[i].seconds, direct.stages[i].seconds) << "its first step is all it took";
    }
}
