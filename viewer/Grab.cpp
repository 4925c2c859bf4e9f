#include "viewer/Grab.h"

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

bool startGrab(ViewerState& state, RodModel& model, double cursorX, double cursorY)
{
    Ray ray;
    if (!rayThroughCursor(state, cursorX, cursorY, ray)) {
        return false;
    }
    // The spheres as drawn.
    const int i = pickRodPoint(model, ray, static_cast<double>(sphereRadius));
    if (i < 0) {
        return false;
    }
    PointGrab& grab = state.grab;
    grab.point = i;
    grab.savedInvMass = model.invMasses[i];
    grab.plane = dragPlaneThrough(state, model.positions[i]);
    Vector3 hit;
    grab.offset = intersectDragPlane(grab.plane, ray, hit) ? model.positions[i] - hit : Vector3();
    grab.target = model.positions[i];
    model.invMasses[i] = 0.0;
    model.velocities[i] = Vector3();
    return true;
}

void moveGrab(ViewerState& state, double cursorX, double cursorY)
{
    if (state.grab.point < 0) {
        return;
    }
    Ray ray;
    Vector3 hit;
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
        holdGrabbedPoint(state, model);
        model.invMasses[state.grab.point] = state.grab.savedInvMass;
    }
    state.grab = PointGrab();
}
