#include "viewer/MainLoop.h"

#include <algorithm>
#include <cstdio>

#include "rod/SettingRanges.h"
#include "viewer/Grab.h"
#include "viewer/Input.h"

namespace {

double clampRestValue(double value) { return std::max(std::min(value, buildRestValueBound), -buildRestValueBound); }

} // namespace

bool buildSelectedScene(ViewerState& state, RodModel& model)
{
    model.bend_u = clampRestValue(model.bend_u);
    model.bend_v = clampRestValue(model.bend_v);
    model.twist = clampRestValue(model.twist);

    state.reinitRequested = false;
    if (!buildScene(model, state.sceneType, state.requestedPointCount)) {
        std::printf(" no scene on F%d \n", state.sceneType + 1);
        state.missingScene = state.sceneType;
        state.sceneType = state.builtSceneType;
        return false;
    }
    // A ground raised under one rod may stand above the next one's fixed point or underside.
    model.ground_height = boundedGroundHeight(model, model.ground_height);
    // A radius set for a rod of wider spacing is held to what this one can carry.
    const double radius = boundedContactRadius(model, model.material.radius);
    if (radius != model.material.radius) {
        std::printf(" radius: %g m, half the point spacing \n", radius);
        model.material.radius = radius;
    }
    state.builtSceneType = state.sceneType;
    state.degenerateFramesAtBuild = model.degenerateFramesMet;
    state.missingScene = -1;
    // Whatever the scene's size and place, the new rod starts in view.
    frameRod(state, model);
    return true;
}

bool passFixedStepGate(ViewerState& state)
{
    if (state.timeAccumulator < static_cast<double>(state.frameStep)) {
        return false;
    }
    state.timeAccumulator -= static_cast<double>(state.frameStep);
    return state.simulationRunning;
}

PassPlan planPass(ViewerState& state, RodModel& model)
{
    PassPlan plan;
    if (state.reinitRequested) {
        releaseGrab(state, model);
        plan.built = buildSelectedScene(state, model);
    }
    holdGrabbedPoint(state, model);
    plan.step = passFixedStepGate(state);
    if (state.simulationRunning) {
        state.pendingSingleSteps = 0;
    } else if (state.pendingSingleSteps > 0) {
        --state.pendingSingleSteps;
        plan.step = true;
        plan.singleStep = true;
    }
    return plan;
}

void reportSingleStep(const RodModel& model) { std::printf(" time: %f \n", model.time); }
