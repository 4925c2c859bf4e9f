#pragma once

#include "viewer/ViewerState.h"

// The camera's limits. The distance stays within [0.5, 1000] scene units whatever zooms it: nearer,
// the near plane (a hundredth of the distance) cuts into the tubes; farther, a rod of the most
// points is a few pixels long, and without a bound enough wheel notches overflow the float to
// infinity and lose the scene for good. The target stays within 1e6 units of the origin on each
// axis, the range of the ground height that the batch tool accepts.
constexpr float minCameraDistance = 0.5f;
constexpr float maxCameraDistance = 1000.0f;
constexpr float cameraTargetBound = 1.0e6f;

// The distance held to its range; a NaN becomes the start distance.
float boundedCameraDistance(float distance);
// Distance and target held to their ranges; a coordinate that is not a number goes back to 0.
void keepCameraInRange(ViewerState& state);

// The panel docks to the window's right edge: 340 pixels wide, or a third of a narrower window.
constexpr int panelMaxWidth = 340;
int panelWidthFor(int windowWidth);

// Where the scene is drawn, in window pixels with the origin at the bottom left (as glViewport takes
// it): the whole window, or while the panel shows, the part left of it.
struct SceneViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
SceneViewport sceneViewportFor(const ViewerState& state);

// The perspective of the frame, for the scene's viewport. Not valid while the viewport is empty (a
// minimised window reports 0 by 0): the aspect ratio would divide by it, so the frame keeps the last
// projection.
struct Projection {
    bool valid = false;
    float fieldOfView = 0.0f; // degrees
    float aspect = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
};

Projection projectionFor(const ViewerState& state);

// The view's two rotations in degrees, about x (pitch) then about y (yaw), between the move back
// by cameraDistance and the move by minus the target.
struct CameraRotation {
    float pitchDegrees = 0.0f;
    float yawDegrees = 0.0f;
};

CameraRotation cameraRotationFor(const ViewerState& state);
