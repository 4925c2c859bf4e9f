#pragma once

#include "rod/RodModel.h"

// The test scenes: 0 first point fixed, 1 last point fixed, 2 both ends fixed, 3 a free rod, 4 a
// free rod without gravity, 5 a cantilever (the first edge clamped).
constexpr int sceneCount = 6;

// The gravity of every scene but the weightless one.
constexpr Vector3 sceneGravity{0.0, -0.0981, 0.0};

// A straight horizontal rod with its first edge clamped: points 0 and 1 and that edge's ghost point
// fixed. The beam is clamped at the middle of that edge, where the first bending element begins:
// its length runs from there to the last point, (n - 1.5) times the point spacing.
void buildCantilever(RodModel& model, unsigned int pointCount);

// Builds scene sceneType with pointCount points and sets its gravity. Any other scene number
// builds nothing and leaves the model as it is; returns whether a scene was built.
bool buildScene(RodModel& model, int sceneType, unsigned int pointCount);
