#pragma once

#include <memory>
#include <string>

#include "math/Vector3.h"
#include "rod/SceneTable.h"
#include "scene/SceneDescription.h"
#include "viewer/Picking.h"

// The viewer's state between frames, apart from the model and the frame timer. The program keeps
// one global instance; tests make their own.
struct CameraTarget {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A rod point held under the mouse: while held it has inverse mass 0, so the step leaves it where
// the drag puts it, and the rest of the rod follows through its constraints.
struct PointGrab {
    int point = -1; // -1 while nothing is held
    double savedInvMass = 0.0;
    unsigned char savedFixed = 0;
    DragPlane plane;
    Vector3 offset; // from where the cursor's ray meets the plane to the point, so the pick does not jump
    Vector3 target;
};

struct ViewerState {
    // Camera and projection. Angles in radians.
    CameraTarget cameraTarget;
    float cameraDistance = 1.0f;
    float cameraYaw = 0.0f;
    float cameraPitch = 0.0f;
    float fieldOfView = 45.0f; // degrees, vertical
    float nearPlaneFactor = 0.01f;
    float farPlaneFactor = 100.0f;
    int windowWidth = 1024;
    int windowHeight = 1024;
    int drawMode = 0; // 0 tubes, 1 frame tubes, 2 lines with ghosts, 3 lines

    // Main loop. The accumulator starts full so that the first pass takes a step.
    float frameStep = 1.0f / 60.0f;
    double timeAccumulator = static_cast<double>(1.0f / 60.0f);
    bool simulationRunning = true;
    bool reinitRequested = false;
    int sceneType = 0;
    unsigned int requestedPointCount = 99;
    // The seed of rand, which jitters a degenerate frame, taken at every build so that a build runs
    // the same way whatever ran before it; 1 is the C library's own start.
    long long randomSeed = 1;

    // Mouse drag: 0 none, 1 orbit, 2 pan, 3 zoom.
    int dragMode = 0;
    int lastCursorX = 0;
    int lastCursorY = 0;

    // Panel, single steps while paused, screenshots and the grabbed point.
    bool panelVisible = true;
    unsigned int pendingSingleSteps = 0;
    bool screenshotRequested = false;
    // The Record toggle: whether a recording is on (kept by the main loop) and a press to act on.
    bool recording = false;
    bool recordingToggleRequested = false;
    PointGrab grab;

    // Esc: the main loop closes the window as its close button does.
    bool closeRequested = false;

    // The pointer as last seen over the scene (window pixels, origin top left), and the rod point
    // it is over (-1 for none), drawn highlighted so that a grab is seen before it is made.
    bool pointerInScene = false;
    double pointerX = 0.0;
    double pointerY = 0.0;
    int hoveredPoint = -1;

    // After a build the camera keeps the rod in view while it moves, until the user moves the camera
    // or the model's clock passes followUntil (seconds of simulated time).
    bool followingRod = false;
    double followUntil = 0.0;

    // The scene on screen, and the model's running count of degenerate frames when it was built, so
    // that the panel can show the count since then. A scene key with no scene keeps the rod and is
    // remembered (its scene number) until the next build, for the panel's note; -1 when none.
    int builtSceneType = 0;
    unsigned long long degenerateFramesAtBuild = 0;
    int missingScene = -1;

    // Scene defaults: a build of a scene other than the one on screen (or the first build, or one
    // the scene-defaults button asks for) gives the scene its defaults in every setting the user
    // has not set. The settings the user has set are those changed from what the last build left
    // (builtSettings), by any key or control; they keep the user's value until the button clears them.
    bool sceneDefaultsRequested = true;
    bool settingsBuilt = false;
    SceneSettingValues builtSettings;
    SceneSettingSet userSettings = 0;
    // The point count the last build raised the request to, the scene's fewest; 0 when none.
    unsigned int pointCountRaisedTo = 0;

    // A scene file opened (viewer/MainLoop.h: openSceneFile): its description, which a build of
    // sceneFileType builds, and the name the panel shows as the scene; the last file's refusal,
    // empty when none.
    std::shared_ptr<const SceneDescription> sceneFile;
    std::string sceneFileError;
};
