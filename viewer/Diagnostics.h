#pragma once

#include "rod/RodModel.h"

// Measures of how well the rod keeps its constraints, taken after every step for the panel's plots.

// Largest |length - rest length| / rest length over the edges, from the current positions.
double largestRelativeEdgeError(const RodModel& model);

// Mean distance |W + R| of the inner points' Darboux vectors W from their target -R, R = (bend_u,
// bend_v, twist), from the current positions; 0 without inner points.
double meanDarbouxDistance(const RodModel& model);

// Sum of m |v|^2 / 2 over the slots that move (inverse mass above 0), ghost points included.
double kineticEnergy(const RodModel& model);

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
};

void recordStep(StepDiagnostics& diagnostics, const RodModel& model, double stepMs);
// A new rod starts new plots.
void clearHistories(StepDiagnostics& diagnostics);
