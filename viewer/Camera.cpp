/*
 * Derives from the viewer's state what a frame is drawn with: the scene's rectangle, the
 * perspective and the view's angles. projectionFor takes its aspect from sceneViewportFor, so
 * showing the panel changes both. Only keepCameraInRange alters the state, and projectionFor uses
 * the distance as it finds it, so bounding comes first.
 */
#include "viewer/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double minusDegreesPerRadian = -57.29577951308232;
constexpr float startDistance = 20.0f;

float boundedTargetCoordinate(float value)
{
    // NaN is tested first: through min and max alone it would come out as -cameraTargetBound.
    return std::isnan(value) ? 0.0f : std::max(-cameraTargetBound, std::min(value, cameraTargetBound));
}

} // namespace

float boundedCameraDistance(float distance)
{
    if (std::isnan(distance)) {
        return startDistance;
    }
    return std::max(minCameraDistance, std::min(distance, maxCameraDistance));
}

void keepCameraInRange(ViewerState& state)
{
    state.cameraDistance = boundedCameraDistance(state.cameraDistance);
    state.cameraTarget.x = boundedTargetCoordinate(state.cameraTarget.x);
    state.cameraTarget.y = boundedTargetCoordinate(state.cameraTarget.y);
    state.cameraTarget.z = boundedTargetCoordinate(state.cameraTarget.z);
}

int panelWidthFor(int windowWidth) { return std::max(0, std::min(panelMaxWidth, windowWidth / 3)); }

SceneViewport sceneViewportFor(const ViewerState& state)
{
    SceneViewport v;
    const int width = std::max(0, state.windowWidth);
    // A window 1200 wide leaves 860 for the scene, one 900 wide leaves 600.
    v.width = state.panelVisible ? width - panelWidthFor(width) : width;
    v.height = std::max(0, state.windowHeight);
    return v;
}

Projection projectionFor(const ViewerState& state)
{
    Projection p;
    const SceneViewport viewport = sceneViewportFor(state);
    if (viewport.height <= 0 || viewport.width <= 0) {
        return p;
    }
    p.valid = true;
    p.fieldOfView = state.fieldOfView;
    p.aspect = static_cast<float>(viewport.width) / static_cast<float>(viewport.height);
    // Both planes scale with the distance, so their ratio stays the same at any zoom.
    p.nearPlane = state.nearPlaneFactor * state.cameraDistance;
    p.farPlane = state.farPlaneFactor * state.cameraDistance;
    return p;
}

CameraRotation cameraRotationFor(const ViewerState& state)
{
    CameraRotation r;
    // A pitch of 0.5 radians gives about -28.65 degrees.
    r.pitchDegrees = static_cast<float>(static_cast<double>(state.cameraPitch) * minusDegreesPerRadian);
    r.yawDegrees = static_cast<float>(static_cast<double>(state.cameraYaw) * minusDegreesPerRadian);
    return r;
}
