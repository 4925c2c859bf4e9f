#include "rod/Measures.h"

#include <algorithm>
#include <cmath>

#include "constraints/DarbouxConstraint.h"

namespace {

// Keeps the larger value, and a NaN once met.
void keepLarger(double& largest, double value)
{
    if (!std::isnan(largest) && !(value <= largest)) {
        largest = value;
    }
}

} // namespace

double largestRelativeEdgeError(const RodModel& model)
{
    double largest = 0.0;
    for (const StretchConstraint& c : model.stretchConstraints) {
        if (c.restLength <= 0.0) {
            continue; // no relative error for an edge without length
        }
        const double l = length(model.positions[c.pointA] - model.positions[c.pointB]);
        keepLarger(largest, std::fabs(l - c.restLength) / c.restLength);
    }
    return largest;
}

DarbouxDistance darbouxDistance(const RodModel& model)
{
    DarbouxDistance d;
    const int n = model.pointCount;
    const Vector3 rest(model.bend_u, model.bend_v, model.twist);
    double sum = 0.0;
    for (int a = 1; a + 1 < n; ++a) {
        const Vector3 points[DarbouxPointCount] = {model.positions[a - 1], model.positions[a], model.positions[a + 1],
                                                   model.positions[n + a], model.positions[n + a + 1]};
        const double distance = length(darbouxVector(points) + rest);
        sum += distance;
        keepLarger(d.max, distance);
        ++d.innerPoints;
    }
    d.mean = d.innerPoints > 0 ? sum / d.innerPoints : 0.0;
    return d;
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
