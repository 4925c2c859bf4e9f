#pragma once

#include "rod/RodModel.h"

// The five test scenes: 0 first point fixed, 1 last point fixed, 2 both ends fixed, 3 a free rod,
// 4 a free rod without gravity.
constexpr int sceneCount = 5;

// The gravity of every scene but the weightless one.
constexpr Vector3 sceneGravity{0.0, -0.0981, 0.0};

// Builds scene sceneType with pointCount points and sets its gravity. Any other scene number
// builds nothing and leaves the model as it is; returns whether a scene was built.
bool buildScene(RodModel& model, int sceneType, unsigned int pointCount);
