#pragma once

#include <limits>

#include "math/Vector3.h"

// A constant force on one rod point, in newtons, from `start` for `duration` seconds of simulated time.
struct PointLoad {
    int point = 0;
    Vector3 force{};
    double start = 0.0;
    double duration = std::numeric_limits<double>::infinity();
};

// A rigid motion imposed on a fixed point or a clamped edge (its two points and its ghost point move
// as one body): translation at `velocity` (m/s) and, for an edge, a turn about the edge's own axis
// through its midpoint at `turnRate` (rad/s, right-handed about the edge's direction), from `start`
// for `duration` seconds.
struct ImposedMotion {
    int edge = -1;
    int point = -1;
    Vector3 velocity{};
    double turnRate = 0.0;
    double start = 0.0;
    double duration = std::numeric_limits<double>::infinity();
};
