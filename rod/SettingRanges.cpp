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
    for (int i = 0; i < model.pointCount && i < static_cast<int>(model.invMasses.size()); ++i) {
        if (model.invMasses[i] == 0.0) {
            ceiling = std::min(ceiling, model.positions[i].y);
        }
    }
    return ceiling;
}

double boundedGroundHeight(const RodModel& model, double requested)
{
    return std::min(clampToRange(requested, groundHeightRange), groundCeiling(model));
}
