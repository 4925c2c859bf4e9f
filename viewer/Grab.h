#pragma once

#include "rod/RodModel.h"
#include "viewer/ViewerState.h"

// The radius the rod's tubes and spheres are drawn with.
double drawnRodRadius(const RodModel& model);

// The point to highlight: the held one, or while no camera drag runs, the one a grab at the pointer
// would take; -1 for none.
int pointUnderPointer(const ViewerState& state, const RodModel& model);

// Picks the rod point under the cursor (within a few pixels of the drawn rod) and holds it: its inverse mass is kept
// aside and set to 0, its velocity cleared. Returns false, changing nothing, when the cursor is over no point.
bool startGrab(ViewerState& state, RodModel& model, double cursorX, double cursorY);

// Moves the held point's target to where the cursor's ray meets the drag plane.
void moveGrab(ViewerState& state, double cursorX, double cursorY);

// Puts the held point at its target, still, by the core's rule (rod/PointHold.h: never under the
// ground, a clamped edge moved whole); the main loop calls this before every step, and while paused
// too, so that the point follows the mouse.
void holdGrabbedPoint(const ViewerState& state, RodModel& model);

// Lets go: the point stays at its last target with its own inverse mass back, so a free point is
// free again and a fixed one stays fixed where it was left. Does nothing when nothing is held.
void releaseGrab(ViewerState& state, RodModel& model);
