#pragma once

#include "rod/RodModel.h"

// The ranges of the settings a user can reach, in one place for the viewer's panel, the headless
// tool and the soak. Inside them no combination tears the rod (no edge reaches twice its rest
// length) or carries a point 50 units from where it started; the README says where each bound
// comes from.

struct IntegerRange {
    int low;
    int high;
};

struct RealRange {
    double low;
    double high;
};

// Solver passes per step.
constexpr IntegerRange iterationCountRange{4, 256};
// Velocity factor per step.
constexpr RealRange dampingRange{0.9, 1.0};
// Stiffness parameters, turned into per-pass factors at a build.
constexpr RealRange stretchStiffnessRange{0.1, 1.0};
constexpr RealRange ghostDistanceStiffnessRange{0.1, 1.0};
constexpr RealRange bisectorStiffnessRange{0.1, 1.0};
// The ground's height in metres; a rod with fixed points also keeps it at or below the lowest of
// them (groundCeiling).
constexpr RealRange groundHeightRange{-50.0, 50.0};

// value within range; NaN gives the low bound, so that no setting can be made undefined.
double clampToRange(double value, RealRange range);
int clampToRange(int value, IntegerRange range);
bool withinRange(double value, RealRange range);

// The highest ground the rod allows: the lowest fixed rod point's height, or the range's top when
// no point is fixed. A ground above a fixed point would lift the points beside it away from it
// and stretch that edge without limit.
double groundCeiling(const RodModel& model);

// The ground height that the model takes for a requested one: within groundHeightRange and never
// above groundCeiling.
double boundedGroundHeight(const RodModel& model, double requested);
