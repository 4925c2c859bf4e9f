/*
 * Holds requested settings to fixed ranges, then tightens ground height and contact radius to what
 * the rod's current state allows. The ceilings are recomputed from the model on every call, so a
 * bounded value holds only until points move or rest lengths change.
 */
#include "rod/SettingRanges.h"

#include <algorithm>
#include <cmath>

double clampToRange(double value, RealRange range)
{
    if (std::isnan(value)) {
        return range.low;
    }
    return std::max(range.low, std::min(value, range.high));
}

int clampToRange(int value, IntegerRange range) { return std::max(range.low, std::min(value, range.high)); }

// Both ends count as inside; NaN fails both comparisons and is refused.
bool withinRange(double value, RealRange range) { return value >= range.low && value <= range.high; }

double groundCeiling(const RodModel& model)
{
    double ceiling = groundHeightRange.high;
    const int points =
        std::min(model.pointCount, static_cast<int>(std::min(model.positions.size(), model.invMasses.size())));
    for (int i = 0; i < points; ++i) {
        const double y = model.positions[i].y;
        // A fixed point at 1.0 and a free one at 0.97 offer 1.0 and 1.02, so the fixed point
        // decides.
        ceiling = std::min(ceiling, model.invMasses[i] == 0.0 ? y : y + groundRiseLimit);
    }
    return ceiling;
}

double boundedGroundHeight(const RodModel& model, double requested)
{
    // The ceiling comes last, so a rod lying below the range pulls the result under the range's
    // low bound.
    return std::min(clampToRange(requested, groundHeightRange), groundCeiling(model));
}

double contactRadiusCeiling(double spacing)
{
    return std::min(materialRange::maxRadius, 0.5 * spacing * (1.0 + contactArcRounding));
}

double contactRadiusCeiling(const RodModel& model)
{
    if (model.stretchConstraints.empty()) {
        return materialRange::maxRadius;
    }
    double shortest = model.stretchConstraints.front().restLength;
    for (const StretchConstraint& c : model.stretchConstraints) {
        shortest = std::min(shortest, c.restLength);
    }
    return contactRadiusCeiling(shortest);
}

double boundedContactRadius(const RodModel& model, double requested)
{
    // The inner max keeps very short edges from pushing the radius below the material's minimum.
    return std::min(clampToRange(requested, {materialRange::minRadius, materialRange::maxRadius}),
                    std::max(materialRange::minRadius, contactRadiusCeiling(model)));
}
