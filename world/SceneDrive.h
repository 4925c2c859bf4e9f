#pragma once

#include "world/Rod.h"
#include "world/WorldSettings.h"

// The built-in scenes' schedules, which a scene sets by WorldSettings::driver and the drive stage
// of every step runs: the plectoneme's far clamp turned, the knot's ends pulled apart.

// The plectoneme's turning: one turn per plectonemeTurnPeriod seconds for plectonemeTurns turns,
// then held. Its end distance is a setting (WorldSettings::plectonemeEndDistance).
constexpr double plectonemeTurnPeriod = 2.0; // s
constexpr double plectonemeTurns = 10.0;

// The knot: its points closer than the other scenes' so that a tight knot of tube radius 0.05 m
// is resolved (a tight trefoil takes about 16.4 diameters of rope, 11 edges here), and the pull:
// each end at knotPullSpeed until the ends are the rod's length less knotTightFactor tight knots
// apart, then held.
constexpr double knotPointSpacing = 0.15; // m
constexpr double knotPullSpeed = 0.1;     // m/s at knotPointSpacing, in proportion to the spacing
constexpr double tightTrefoilDiameters = 16.4;
constexpr double knotTightFactor = 1.3;

// The schedule for the coming step, from world.time to world.time + world.timeStep.
void driveScene(Rod& rod, WorldSettings& world);

// The turns the plectoneme's far end has made by the given time.
double plectonemeTurnsAt(double time);
