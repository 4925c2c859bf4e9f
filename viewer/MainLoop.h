#pragma once

#include <string>

#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "viewer/ViewerState.h"

// Rest bend and twist are held to [-0.9, 0.9] at every build, tighter than the keys' [-2, 2].
constexpr double buildRestValueBound = 0.9;

// Builds sceneType into the model with requestedPointCount points and returns true; the camera then
// frames the new rod and follows it (frameRod). A scene other than the one on screen, the first
// build and one after requestSceneDefaults take the scene's defaults (rod/SceneTable.h) in every
// setting the user has not set; a rebuild of the same scene keeps every setting as it is. A point
// count below the scene's fewest is raised to it (odd), noted in pointCountRaisedTo and on the
// console. A scene type with no scene keeps the current rod: it prints " no scene on F7 " (the key
// of that scene number), leaves the note for the panel in missingScene and turns sceneType back to
// the scene on screen, so that R rebuilds what is shown. Clears reinitRequested either way.
bool buildSelectedScene(ViewerState& state, RodModel& model);

// The scene type of a scene file opened in the window: a build of it builds state.sceneFile.
constexpr int sceneFileType = -2;

// Reads a scene file (TOML or JSON, scene/SceneReader.h) for the next build: true when read, the
// scene type then sceneFileType, so that the next pass builds it and R rebuilds it from the file's
// values until a scene key chooses another scene. False with the reason, one line naming the file,
// its line and the key, in state.sceneFileError and on the console; the rod and scene are kept.
bool openSceneFile(ViewerState& state, const std::string& path);

// The panel's scene-defaults button: forgets which settings the user has set and rebuilds the scene
// with all its defaults.
void requestSceneDefaults(ViewerState& state);

// The fixed-step gate of one pass: when a frame step's worth of real time has gathered, drains one
// frame step and returns whether the simulation should take its step (false while paused). At most
// one step per pass, however much time has gathered; the surplus is kept, never capped.
bool passFixedStepGate(ViewerState& state);

// What one pass of the main loop does to the simulation before drawing.
struct PassPlan {
    bool built = false;      // a scene was built
    bool step = false;       // take one step now
    bool singleStep = false; // that step is one asked for while paused
};

// The simulation part of one pass: the requested build (after letting go of a held point, whose slot
// the build replaces), the held point put at its target, then the fixed-step gate. After the step
// the loop calls followRod, so that the frame drawn shows the rod where it now is. While paused, a
// pass takes one of the pending single steps, at most one per pass; resuming drops any still pending.
PassPlan planPass(ViewerState& state, RodModel& model);

// The line a single step prints once taken: the simulated time it reached.
void reportSingleStep(const RodModel& model);
