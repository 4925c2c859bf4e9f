#pragma once

#include "viewer/ViewerState.h"

// The perspective of the frame. Not valid while the window has no height (a minimised window
// reports 0): the aspect ratio would divide by it, so the frame keeps the last projection.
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
