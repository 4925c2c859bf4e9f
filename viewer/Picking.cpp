#include "viewer/Picking.h"

#include <algorithm>
#include <cmath>

#include "viewer/Camera.h"
#include "viewer/ViewerState.h"

namespace {

constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;

Vector3 targetOf(const ViewerState& state)
{
    return {state.cameraTarget.x, state.cameraTarget.y, state.cameraTarget.z};
}

} // namespace

Vector3 eyeToWorld(const ViewerState& state, const Vector3& e)
{
    const CameraRotation rotation = cameraRotationFor(state);
    const double pitch = -static_cast<double>(rotation.pitchDegrees) * radiansPerDegree;
    const double yaw = -static_cast<double>(rotation.yawDegrees) * radiansPerDegree;
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const Vector3 a(e.x, e.y * cp - e.z * sp, e.y * sp + e.z * cp);
    return {a.x * cy + a.z * sy, a.y, -a.x * sy + a.z * cy};
}

Vector3 eyePosition(const ViewerState& state)
{
    return targetOf(state) + eyeToWorld(state, Vector3(0.0, 0.0, state.cameraDistance));
}

bool rayThroughCursor(const ViewerState& state, double cursorX, double cursorY, Ray& ray)
{
    const Projection projection = projectionFor(state);
    if (!projection.valid) {
        return false;
    }
    // The viewport's left edge is the window's; its top may lie below the window's.
    const SceneViewport viewport = sceneViewportFor(state);
    const double top = static_cast<double>(state.windowHeight - viewport.y - viewport.height);
    const double tanHalf = std::tan(0.5 * static_cast<double>(projection.fieldOfView) * radiansPerDegree);
    const double ndcX = 2.0 * (cursorX + 0.5 - viewport.x) / viewport.width - 1.0;
    const double ndcY = 1.0 - 2.0 * (cursorY + 0.5 - top) / viewport.height;
    const Vector3 eyeDirection(ndcX * tanHalf * static_cast<double>(projection.aspect), ndcY * tanHalf, -1.0);
    ray.origin = eyePosition(state);
    ray.direction = normalized(eyeToWorld(state, eyeDirection));
    return true;
}

int pickRodPoint(const RodModel& model, const Ray& ray, double radius)
{
    int nearest = -1;
    double nearestDistance = 0.0;
    const int n = std::min(model.pointCount, static_cast<int>(model.positions.size()));
    for (int i = 0; i < n; ++i) {
        // |o + t d - c|^2 = r^2 with |d| = 1: t^2 + 2 b t + k = 0.
        const Vector3 oc = ray.origin - model.positions[i];
        const double b = dot(oc, ray.direction);
        const double k = dot(oc, oc) - radius * radius;
        const double discriminant = b * b - k;
        if (discriminant < 0.0) {
            continue;
        }
        const double root = std::sqrt(discriminant);
        // The entry point, or the exit point when the origin is inside the sphere.
        const double t = -b - root >= 0.0 ? -b - root : -b + root;
        if (t < 0.0) {
            continue;
        }
        if (nearest < 0 || t < nearestDistance) {
            nearest = i;
            nearestDistance = t;
        }
    }
    return nearest;
}

DragPlane dragPlaneThrough(const ViewerState& state, const Vector3& point)
{
    return {point, eyeToWorld(state, Vector3(0.0, 0.0, 1.0))};
}

bool intersectDragPlane(const DragPlane& plane, const Ray& ray, Vector3& hit)
{
    const double along = dot(plane.normal, ray.direction);
    if (std::fabs(along) < 1e-9) {
        return false;
    }
    const double t = dot(plane.normal, plane.point - ray.origin) / along;
    if (t <= 0.0) {
        return false;
    }
    hit = ray.origin + t * ray.direction;
    return true;
}
