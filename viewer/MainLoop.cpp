#include "viewer/MainLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rod/SettingRanges.h"
#include "scene/SceneReader.h"
#include "viewer/Camera.h"
#include "viewer/Grab.h"
#include "viewer/Input.h"

namespace {

double clampRestValue(double value) { return std::max(std::min(value, buildRestValueBound), -buildRestValueBound); }

} // namespace

namespace {

// The file's rod with the file's values, whatever was on screen before: a file is an experiment
// as written, and R gives it back so.
bool buildSceneFile(ViewerState& state, RodModel& model)
{
    state.reinitRequested = false;
    const std::string problem = buildFromDescription(model, *state.sceneFile);
    if (!problem.empty()) {
        state.sceneFileError = state.sceneFile->name + ": " + problem;
        std::printf(" %s \n", state.sceneFileError.c_str());
        state.sceneType = state.builtSceneType;
        return false;
    }
    state.requestedPointCount = static_cast<unsigned int>(model.pointCount);
    state.pointCountRaisedTo = 0;
    state.builtSettings = sceneSettingsOf(model, state.requestedPointCount);
    state.settingsBuilt = true;
    state.builtSceneType = sceneFileType;
    state.degenerateFramesAtBuild = model.degenerateFramesMet;
    state.missingScene = -1;
    state.sceneDefaultsRequested = false;
    frameRod(state, model);
    return true;
}

} // namespace

bool openSceneFile(ViewerState& state, const std::string& path)
{
    const SceneReadResult read = readSceneFile(path);
    if (!read.ok) {
        state.sceneFileError = read.error;
        std::printf(" %s \n", read.error.c_str());
        return false;
    }
    state.sceneFile = std::make_shared<const SceneDescription>(read.description);
    state.sceneFileError.clear();
    state.sceneType = sceneFileType;
    state.reinitRequested = true;
    return true;
}

bool buildSelectedScene(ViewerState& state, RodModel& model)
{
    if (state.sceneType == sceneFileType && state.sceneFile) {
        return buildSceneFile(state, model);
    }
    model.bend_u = clampRestValue(model.bend_u);
    model.bend_v = clampRestValue(model.bend_v);
    model.twist = clampRestValue(model.twist);

    state.reinitRequested = false;
    const SceneInfo* info = sceneInfo(state.sceneType);
    if (info == nullptr) {
        std::printf(" no scene on F%d \n", state.sceneType + 1);
        state.missingScene = state.sceneType;
        state.sceneType = state.builtSceneType;
        return false;
    }
    // What the user changed since the last build is the user's from now on; before the first, what
    // differs from the program's own starting values.
    SceneSettingValues settings = sceneSettingsOf(model, state.requestedPointCount);
    state.userSettings |= settingsDiffering(
        settings,
        state.settingsBuilt ? state.builtSettings : sceneSettingsOf(RodModel(), ViewerState().requestedPointCount));
    const bool chosen = state.sceneDefaultsRequested || !state.settingsBuilt || state.sceneType != state.builtSceneType;
    if (chosen) {
        settings = withDefaults(settings, info->defaults, allSceneSettings & ~state.userSettings);
    }
    state.sceneDefaultsRequested = false;
    state.pointCountRaisedTo = 0;
    if (settings.pointCount < info->minPointCount) {
        // Odd, as the point-count keys keep it.
        settings.pointCount = info->minPointCount | 1u;
        state.pointCountRaisedTo = settings.pointCount;
        std::printf(" points: %u, the fewest for %s \n", settings.pointCount, std::string(info->name).c_str());
    }
    state.requestedPointCount = settings.pointCount;
    // The build seeds the model's generator, which the jitter draws from.
    model.seed = static_cast<unsigned long long>(state.randomSeed);
    std::srand(static_cast<unsigned int>(state.randomSeed));
    buildScene(model, state.sceneType, state.requestedPointCount);
    // The settings after the build, which sets some of them its own way: the ground and the radius
    // held to what the new rod allows (a ground raised under one rod may stand above the next one's
    // fixed point; a radius set for a rod of wider spacing may be more than this one can carry).
    applySceneSettings(model, settings);
    if (model.material.radius != settings.radius) {
        std::printf(" radius: %g m, half the point spacing \n", model.material.radius);
    }
    // A scene's own direction of view when chosen; the framing below sets the target and distance.
    if (chosen && info->camera.given) {
        state.cameraYaw = static_cast<float>(info->camera.yaw);
        state.cameraPitch = static_cast<float>(info->camera.pitch);
    }
    state.builtSettings = sceneSettingsOf(model, state.requestedPointCount);
    state.settingsBuilt = true;
    state.builtSceneType = state.sceneType;
    state.degenerateFramesAtBuild = model.degenerateFramesMet;
    state.missingScene = -1;
    // Whatever the scene's size and place, the new rod starts in view.
    frameRod(state, model);
    return true;
}

void requestSceneDefaults(ViewerState& state)
{
    state.userSettings = 0;
    state.sceneDefaultsRequested = true;
    state.reinitRequested = true;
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
