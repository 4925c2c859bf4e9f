/*
 * Lets the mouse drag one rod point. A cursor ray picks the point and a drag plane is laid through
 * it; later motion moves only the target kept in state.grab, and holdGrabbedPoint carries that
 * target into the model. A negative grab.point means nothing is held.
 */
#include "viewer/Grab.h"

#include <cmath>

#include "rod/PointHold.h"
#include "viewer/Drawing.h"

namespace {

// A rebuild can leave fewer points than the grab was made on.
bool heldPointExists(const ViewerState& state, const RodModel& model)
{
    const int i = state.grab.point;
    return i >= 0 && i < model.pointCount && static_cast<std::size_t>(i) < model.invMasses.size();
}

} // namespace

double drawnRodRadius(const RodModel& model)
{
    const double r = model.material.radius;
    return std::isfinite(r) && r > 0.0 ? r : 0.0;
}

int pointUnderPointer(const ViewerState& state, const RodModel& model)
{
    // A held point is returned without a new pick, so it stays highlighted even when the cursor
    // runs off it.
    if (state.grab.point >= 0) {
        return state.grab.point;
    }
    if (!state.pointerInScene || state.dragMode != 0) {
        return -1;
    }
    return pickRodPointOnScreen(state, model, state.pointerX, state.pointerY, drawnRodRadius(model));
}

bool startGrab(ViewerState& state, RodModel& model, double cursorX, double cursorY)
{
    Ray ray;
    if (!rayThroughCursor(state, cursorX, cursorY, ray)) {
        return false;
    }
    const int i = pickRodPointOnScreen(state, model, cursorX, cursorY, drawnRodRadius(model));
    if (i < 0) {
        return false;
    }
    PointGrab& grab = state.grab;
    grab.point = i;
    // Saved before fixSlot, or the release would restore the held state instead of the point's
    // own.
    grab.savedInvMass = model.invMasses[i];
    grab.savedFixed = model.fixed[i];
    grab.plane = dragPlaneThrough(state, model.positions[i]);
    Vector3 hit;
    // Keeps the point from jumping on the first motion: with the point at x = 2.0 and the hit at
    // 1.9, the offset 0.1 is added to later hits.
    grab.offset = intersectDragPlane(grab.plane, ray, hit) ? model.positions[i] - hit : Vector3();
    grab.target = model.positions[i];
    fixSlot(model, i);
    model.velocities[i] = Vector3();
    // The camera holds still under a drag: a reframe would move the point away from the pointer.
    state.followingRod = false;
    return true;
}

void moveGrab(ViewerState& state, double cursorX, double cursorY)
{
    if (state.grab.point < 0) {
        return;
    }
    Ray ray;
    Vector3 hit;
    // When the ray misses the plane, the last target stands.
    if (rayThroughCursor(state, cursorX, cursorY, ray) && intersectDragPlane(state.grab.plane, ray, hit)) {
        state.grab.target = hit + state.grab.offset;
    }
}

void holdGrabbedPoint(const ViewerState& state, RodModel& model)
{
    if (!heldPointExists(state, model)) {
        return;
    }
    // With inverse mass 0 and no velocity the step predicts the point where it is and leaves it there.
    holdRodPoint(model, state.grab.point, state.grab.savedInvMass == 0.0, state.grab.target);
}

void releaseGrab(ViewerState& state, RodModel& model)
{
    if (state.grab.point < 0) {
        return;
    }
    if (heldPointExists(state, model)) {
        // Applies a target moved since the last hold, before the inverse mass returns.
        holdGrabbedPoint(state, model);
        model.invMasses[state.grab.point] = state.grab.savedInvMass;
        model.fixed[state.grab.point] = state.grab.savedFixed;
    }
    // Cleared even when a rebuild has removed the point.
    state.grab = PointGrab();
}
