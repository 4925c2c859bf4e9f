#include "viewer/Diagnostics.h"

#include <algorithm>
#include <cmath>

#include "constraints/DarbouxConstraint.h"

namespace {

// The only use of the bend-and-twist code here: W at inner point a from the current positions.
Vector3 darbouxVectorAt(const RodModel& model, int a)
{
    const int n = model.pointCount;
    const Vector3 points[DarbouxPointCount] = {model.positions[a - 1], model.positions[a], model.positions[a + 1],
                                               model.positions[n + a], model.positions[n + a + 1]};
    return darbouxVector(points);
}

} // namespace

double largestRelativeEdgeError(const RodModel& model)
{
    double largest = 0.0;
    for (const StretchConstraint& c : model.stretchConstraints) {
        if (c.restLength <= 0.0) {
            continue;
        }
        const double l = length(model.positions[c.pointA] - model.positions[c.pointB]);
        const double error = std::fabs(l - c.restLength) / c.restLength;
        // A rod that blew up must not plot as sound.
        if (std::isnan(error)) {
            return error;
        }
        largest = std::max(largest, error);
    }
    return largest;
}

double meanDarbouxDistance(const RodModel& model)
{
    const int n = model.pointCount;
    if (n < 3) {
        return 0.0;
    }
    const Vector3 rest(model.bend_u, model.bend_v, model.twist);
    double sum = 0.0;
    for (int a = 1; a + 1 < n; ++a) {
        sum += length(darbouxVectorAt(model, a) + rest);
    }
    return sum / (n - 2);
}

double kineticEnergy(const RodModel& model)
{
    const std::size_t slots = std::min(model.invMasses.size(), model.velocities.size());
    double energy = 0.0;
    for (std::size_t s = 0; s < slots; ++s) {
        const double w = model.invMasses[s];
        if (w > 0.0) {
            energy += 0.5 * dot(model.velocities[s], model.velocities[s]) / w;
        }
    }
    return energy;
}

void pushSample(SampleHistory& history, float value)
{
    history.values[history.next] = value;
    history.next = (history.next + 1) % SampleHistory::capacity;
    history.count = std::min(history.count + 1, SampleHistory::capacity);
}

int oldestIndex(const SampleHistory& history) { return history.count < SampleHistory::capacity ? 0 : history.next; }

float sampleAt(const SampleHistory& history, int i)
{
    return history.values[(oldestIndex(history) + i) % SampleHistory::capacity];
}

float latestSample(const SampleHistory& history)
{
    if (history.count == 0) {
        return 0.0f;
    }
    return history.values[(history.next + SampleHistory::capacity - 1) % SampleHistory::capacity];
}

void recordStep(StepDiagnostics& diagnostics, const RodModel& model, double stepMs)
{
    diagnostics.lastStepMs = stepMs;
    pushSample(diagnostics.edgeError, static_cast<float>(largestRelativeEdgeError(model)));
    pushSample(diagnostics.darbouxDistance, static_cast<float>(meanDarbouxDistance(model)));
    pushSample(diagnostics.kineticEnergy, static_cast<float>(kineticEnergy(model)));
}

void clearHistories(StepDiagnostics& diagnostics)
{
    diagnostics.edgeError = SampleHistory();
    diagnostics.darbouxDistance = SampleHistory();
    diagnostics.kineticEnergy = SampleHistory();
}
