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

bool withinRange(double value, RealRange range) { return value >= range.low && value <= range.high; }

double groundCeiling(const RodModel& model)
{
    double ceiling = groundHeightRange.high;
    const int points =
        std::min(model.pointCount, static_cast<int>(std::min(model.positions.size(), model.invMasses.size())));
    for (int i = 0; i < points; ++i) {
        const double y = model.positions[i].y;
        ceiling = std::min(ceiling, model.invMasses[i] == 0.0 ? y : y + groundRiseLimit);
    }
    return ceiling;
}

double boundedGroundHeight(const RodModel& model, double requested)
{
    return std::min(clampToRange(requested, groundHeightRange), groundCeiling(model));
}
