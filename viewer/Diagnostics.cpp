/*
 * Records each step's figures for plotting: three measures in ring buffers, and stage times as
 * differences of the solver's running counters. In a ring, next is the write position and count
 * stops at capacity; the readers find the oldest and newest samples from these two.
 */
#include "viewer/Diagnostics.h"

#include <algorithm>
#include <cmath>

void pushSample(SampleHistory& history, float value)
{
    history.values[history.next] = value;
    history.next = (history.next + 1) % SampleHistory::capacity;
    history.count = std::min(history.count + 1, SampleHistory::capacity);
}

// Once the ring is full, the next slot to be overwritten holds the oldest sample.
int oldestIndex(const SampleHistory& history) { return history.count < SampleHistory::capacity ? 0 : history.next; }

float sampleAt(const SampleHistory& history, int i)
{
    // i runs from 0 to count - 1. In a full ring with next at 5, sample 597 is values[2].
    return history.values[(oldestIndex(history) + i) % SampleHistory::capacity];
}

float latestSample(const SampleHistory& history)
{
    if (history.count == 0) {
        return 0.0f;
    }
    // Adding capacity - 1 avoids a negative index: next 0 gives 599.
    return history.values[(history.next + SampleHistory::capacity - 1) % SampleHistory::capacity];
}

void recordStep(StepDiagnostics& diagnostics, const RodModel& model, double stepMs)
{
    diagnostics.lastStepMs = stepMs;
    // The stage counters only grow; a solver changed since the last step starts from nothing.
    const StageTimes& now = model.activeSolver().stageTimes();
    StageTimes& seen = diagnostics.stagesSeen;
    diagnostics.lastStages = now;
    // The counters' address tells whether the solver is the same.
    const bool same = diagnostics.stagesSource == &now;
    for (int i = 0; i < now.count; ++i) {
        const double before = same ? seen.stages[i].seconds : 0.0;
        diagnostics.lastStages.stages[i].seconds = std::max(0.0, now.stages[i].seconds - before);
    }
    // Must follow the loop, which still needs the previous counters.
    seen = now;
    diagnostics.stagesSource = &now;
    pushSample(diagnostics.edgeError, static_cast<float>(largestRelativeEdgeError(model)));
    pushSample(diagnostics.darbouxDistance, static_cast<float>(darbouxDistance(model).mean));
    pushSample(diagnostics.kineticEnergy, static_cast<float>(kineticEnergy(model)));
}

void clearHistories(StepDiagnostics& diagnostics)
{
    // The stage counters stay, so the next step's difference still holds.
    diagnostics.edgeError = SampleHistory();
    diagnostics.darbouxDistance = SampleHistory();
    diagnostics.kineticEnergy = SampleHistory();
}
