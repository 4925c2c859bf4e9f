#include "viewer/Camera.h"

namespace {

constexpr double minusDegreesPerRadian = -57.29577951308232;

}

Projection projectionFor(const ViewerState& state)
{
    Projection p;
    if (state.windowHeight <= 0) {
        return p;
    }
    p.valid = true;
    p.fieldOfView = state.fieldOfView;
    p.aspect = static_cast<float>(state.windowWidth) / static_cast<float>(state.windowHeight);
    p.nearPlane = state.nearPlaneFactor * state.cameraDistance;
    p.farPlane = state.farPlaneFactor * state.cameraDistance;
    return p;
}

CameraRotation cameraRotationFor(const ViewerState& state)
{
    CameraRotation r;
    r.pitchDegrees = static_cast<float>(static_cast<double>(state.cameraPitch) * minusDegreesPerRadian);
    r.yawDegrees = static_cast<float>(static_cast<double>(state.cameraYaw) * minusDegreesPerRadian);
    return r;
}
