#pragma once

#include "world/Rod.h"

// A clamped edge: its two points and its ghost point fixed, so the edge's material frame is held.
// Turning it about its own axis (its ghost point turns) twists the rod.

// The first clamped edge from the start of the rod, or 0 when no edge is clamped.
int firstClampedEdge(const Rod& model);

// The last clamped edge, or 0 when none.
int lastClampedEdge(const Rod& model);

// Turns the rod's turnable end by angle radians: the last clamped edge (the far one when both ends
// are clamped, the only one in the cantilever). Returns false, changing nothing, when no edge is
// clamped. model.endTurn keeps the total since the build.
bool turnClampedEnd(Rod& model, double angle);

// Turns edge's ghost point by angle radians about the edge's line, right-handed about the
// direction from its first point to its second. Both its position and its prediction move.
void turnEdgeAboutItsAxis(Rod& model, int edge, double angle);
