#pragma once

#include "rod/RodModel.h"
#include "viewer/ViewerState.h"

// Rest bend and twist are held to [-0.9, 0.9] at every build, tighter than the keys' [-2, 2].
constexpr double buildRestValueBound = 0.9;

// Builds sceneType into the model with requestedPointCount points and sets its gravity; scene
// types other than 0 to 4 keep the current rod. Clears reinitRequested.
void buildSelectedScene(ViewerState& state, RodModel& model);

// The fixed-step gate of one pass: when a frame step's worth of real time has gathered, drains one
// frame step and returns whether the simulation should take its step (false while paused). At most
// one step per pass, however much time has gathered; the surplus is kept, never capped.
bool passFixedStepGate(ViewerState& state);
