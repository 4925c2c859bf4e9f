#pragma once

#include "rod/RodModel.h"
#include "viewer/ViewerState.h"

// Picks the rod point under the cursor and holds it: its inverse mass is kept aside and set to 0,
// its velocity cleared. Returns false, changing nothing, when the cursor is over no point.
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
