#pragma once

#include "math/Vector3.h"
#include "rod/RodModel.h"

// Holding a rod point where a user puts it (the viewer's Ctrl-drag), in the core so that every
// front end holds by the same rule.

// Puts the held rod point at target, still, together with what it carries: when the point is one
// of the rod's fixed points (pointIsFixed; a hold gives a free point no mass either, so the caller
// says which it was), every fixed point joined to it by clamped edges (both points and the ghost
// fixed), and those edges' ghosts, move by the same displacement, so a clamped edge moves whole
// instead of being stretched. The displacement is raised as far as needed to keep every moved rod
// point on or above the ground: a fixed point under it would have the ground lift its neighbours
// off it and stretch their edges without limit, and would pull the ground's ceiling down with it.
// Returns where the point was put; does nothing (and returns target) for a point the model lacks.
Vector3 holdRodPoint(RodModel& model, int point, bool pointIsFixed, const Vector3& target);

// The points first .. last that a hold of the fixed point carries: itself and those joined to it by
// clamped edges (with those edges' ghosts). A point the model lacks gives -1 .. -2, no point.
struct CarriedPoints {
    int first = -1;
    int last = -2;
};
CarriedPoints carriedByHold(const RodModel& model, int point);
