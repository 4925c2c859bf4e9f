#pragma once

#include <string>

#include "world/LoadTypes.h"

struct Rod;

// What a set-up does to the rod besides its weight: forces on single points and motions of its
// held ends, each over a window of simulated time. Both solvers follow them (Rod::pointLoads
// and Rod::motions); every scene build starts without any, and a front end adds them after.

// How long [from, to] overlaps [start, start + duration], s; 0 when it does not.
double activeSpan(double start, double duration, double from, double to);

// Whether the window holds the time: start <= time < start + duration.
bool activeAt(double start, double duration, double time);

// Why the model cannot take the load or the motion, in one line for a front end to show; empty
// when it can. A load needs a movable rod point (a fixed one would move nothing), a finite force
// and start and a duration of at least 0. A motion names exactly one of a fixed point or a clamped
// edge; it may not move a point alone that another fixed point holds by an edge (that edge would
// be stretched without end: move the clamped edge they form instead); a point has no axis to turn
// about; and a turn of more than a quarter turn a step at the model's time step is refused, since
// the turned frame could not tell it from a turn the other way. The steps skip, without a word,
// what is out of range, on a movable slot or not finite, so a list left unchecked is never unsafe.
std::string loadError(const Rod& rod, const PointLoad& load);
std::string motionError(const Rod& rod, const ImposedMotion& motion, double timeStep);

// Whether the steps take the load: a rod point of a built rod, a finite force and window.
bool loadApplies(const Rod& rod, const PointLoad& load);

// Moves the slots of every motion by its share of the time from `from` to `to`: exactly the part of
// its window inside, so the steps add up to the whole motion; with to < from, back by that share.
// A turn of the last clamped edge adds to Rod::endTurn, one of the first (when they differ)
// takes from it: the turn of one clamped end relative to the other, which the linking number counts.
// Positions and predictions move together; velocities stay as they are.
void imposeMotions(Rod& rod, double from, double to);

// The position-based step's external forces from the step's start: each load on a movable point
// changes its velocity by invMass * force times the part of the step it is active.
void applyPointLoads(Rod& rod, double stepStart, double timeStep);

// One line each for a panel or a summary: "point 70: (0, -0.11, 0) N from 0 s for ever".
std::string describeLoad(const PointLoad& load);
std::string describeMotion(const ImposedMotion& motion);
