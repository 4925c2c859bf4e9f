#pragma once

#include "rod/Measures.h"
#include "rod/RodModel.h"

// Measures of how well the rod keeps its constraints, taken after every step for the panel's plots.

// The last samples of one measure, oldest first once read through sampleAt.
struct SampleHistory {
    static constexpr int capacity = 600;
    float values[capacity] = {};
    int count = 0;
    int next = 0; // where the next sample goes
};

void pushSample(SampleHistory& history, float value);
// Sample i, 0 being the oldest kept.
float sampleAt(const SampleHistory& history, int i);
// The value of values[] that comes first: where a plot of the ring must start.
int oldestIndex(const SampleHistory& history);
float latestSample(const SampleHistory& history);

struct StepDiagnostics {
    SampleHistory edgeError;
    SampleHistory darbouxDistance;
    SampleHistory kineticEnergy;
    double lastStepMs = 0.0; // wall time of the last step alone
    // The solver's stages in the last step, seconds each, and its counters as they stood then.
    StageTimes lastStages;
    StageTimes stagesSeen;
    const StageTimes* stagesSource = nullptr; // whose counters stagesSeen holds
};

void recordStep(StepDiagnostics& diagnostics, const RodModel& model, double stepMs);
// A new rod starts new plots.
void clearHistories(StepDiagnostics& diagnostics);
