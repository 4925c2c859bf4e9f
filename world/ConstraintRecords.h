#pragma once

#include <type_traits>

// One record of each kind per edge; point fields are slot numbers. Edge i joins points i - 1 and i
// and owns the ghost slot ghostSlot(pointCount, i) (world/RodSlots.h).

// Keeps the edge at its rest length.
struct StretchConstraint {
    int pointA = 0;
    int pointB = 0;
    double restLength = 0.0;
    double stiffness = 1.0; // per-pass factor on the correction, in [0, 1]
};

// Keeps the ghost point at its rest distance from the edge's midpoint.
struct GhostDistanceConstraint {
    int pointA = 0;
    int pointB = 0;
    int ghost = 0;
    double restLength = 0.0;
    double stiffness = 1.0;
};

// Keeps the ghost point on the plane that bisects the edge at right angles.
struct BisectorConstraint {
    int pointA = 0;
    int pointB = 0;
    int ghost = 0;
    double stiffness = 1.0;
};

static_assert(std::is_trivially_copyable_v<StretchConstraint>);
static_assert(std::is_trivially_copyable_v<GhostDistanceConstraint>);
static_assert(std::is_trivially_copyable_v<BisectorConstraint>);
