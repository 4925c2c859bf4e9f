#pragma once

// The viewer's state between frames, apart from the model and the frame timer. The program keeps
// one global instance; tests make their own.
struct CameraTarget {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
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

    // Mouse drag: 0 none, 1 orbit, 2 pan, 3 zoom.
    int dragMode = 0;
    int lastCursorX = 0;
    int lastCursorY = 0;
};
