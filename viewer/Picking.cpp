/*
 * Converts between the cursor and the world, using the camera rotation, projection and scene
 * viewport that the frame is drawn with. One path runs from pixels outwards: rayThroughCursor
 * builds a ray through eyeToWorld, and pickRodPoint or intersectDragPlane then works along it. The
 * other runs inwards: projectToWindow takes points through worldToEye to pixels, where
 * pickRodPointOnScreen measures distances. No view is stored here; each call derives it from the
 * state again, so both paths agree only while the state stays the same.
 */
#include "viewer/Picking.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "math/Constants.h"
#include "viewer/Camera.h"
#include "viewer/ViewerState.h"

namespace {

constexpr double radiansPerDegree = pi / 180.0;

Vector3 targetOf(const ViewerState& state)
{
    return {state.cameraTarget.x, state.cameraTarget.y, state.cameraTarget.z};
}

} // namespace

// Undoes the view's rotations in reverse order with negated angles: pitch about x first, then yaw
// about y. With a yaw of 90 degrees and no pitch, the direction towards the eye (0, 0, 1) becomes
// (-1, 0, 0) in the world. drawFrame's rotation order must change together with this.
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
    // The viewport's y counts up from the window's bottom, the cursor's down from the top. In a
    // window 800 high, a viewport at y = 0 and 700 high has its top at 100.
    const double top = static_cast<double>(state.windowHeight - viewport.y - viewport.height);
    const double tanHalf = std::tan(0.5 * static_cast<double>(projection.fieldOfView) * radiansPerDegree);
    // The half pixel aims at the pixel's centre; projectToWindow takes it off again, so a point
    // and the cursor above it compare equal.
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
        // The quadratic relies on a unit direction. From 10 units in front of a sphere of radius
        // 1, aimed at its centre, b = -10 and k = 99, so the roots are 9 and 11 and the entry at 9
        // is taken.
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
        // The strict comparison keeps the lower index when two spheres are met at the same
        // distance.
        if (nearest < 0 || t < nearestDistance) {
            nearest = i;
            nearestDistance = t;
        }
    }
    return nearest;
}

// Applies yaw first and then pitch, the transpose of eyeToWorld's matrix. It turns directions
// only, so a position must have the eye's position subtracted beforehand.
Vector3 worldToEye(const ViewerState& state, const Vector3& w)
{
    const CameraRotation rotation = cameraRotationFor(state);
    const double pitch = -static_cast<double>(rotation.pitchDegrees) * radiansPerDegree;
    const double yaw = -static_cast<double>(rotation.yawDegrees) * radiansPerDegree;
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const Vector3 a(w.x * cy - w.z * sy, w.y, w.x * sy + w.z * cy);
    return {a.x, a.y * cp + a.z * sp, -a.y * sp + a.z * cp};
}

bool projectToWindow(const ViewerState& state, const Vector3& point, ScreenPoint& screen)
{
    const Projection projection = projectionFor(state);
    if (!projection.valid) {
        return false;
    }
    const Vector3 e = worldToEye(state, point - eyePosition(state));
    const double depth = -e.z;
    // Written as a negated test so that a NaN depth is refused too. A point outside the viewport's
    // edges still succeeds, with coordinates beyond them.
    if (!(depth > 0.0) || !std::isfinite(e.x) || !std::isfinite(e.y)) {
        return false;
    }
    const SceneViewport viewport = sceneViewportFor(state);
    const double top = static_cast<double>(state.windowHeight - viewport.y - viewport.height);
    const double tanHalf = std::tan(0.5 * static_cast<double>(projection.fieldOfView) * radiansPerDegree);
    const double ndcX = e.x / (depth * tanHalf * static_cast<double>(projection.aspect));
    const double ndcY = e.y / (depth * tanHalf);
    screen.x = viewport.x + 0.5 * (ndcX + 1.0) * viewport.width - 0.5;
    screen.y = top + 0.5 * (1.0 - ndcY) * viewport.height - 0.5;
    screen.depth = depth;
    return true;
}

double pixelsPerUnitAt(const ViewerState& state, double depth)
{
    const Projection projection = projectionFor(state);
    if (!projection.valid || !(depth > 0.0)) {
        return 0.0;
    }
    const double tanHalf = std::tan(0.5 * static_cast<double>(projection.fieldOfView) * radiansPerDegree);
    // With a field of view of 90 degrees, a viewport 800 pixels high shows 20 units at depth 10,
    // which gives 40 pixels per unit.
    return 0.5 * sceneViewportFor(state).height / (depth * tanHalf);
}

int pickRodPointOnScreen(const ViewerState& state, const RodModel& model, double cursorX, double cursorY, double radius,
                         double slackPixels)
{
    const int n = std::min(model.pointCount, static_cast<int>(model.positions.size()));
    // A negative count would turn into a huge size in the conversion, hence the floor of 0.
    std::vector<ScreenPoint> screen(static_cast<std::size_t>(std::max(n, 0)));
    std::vector<char> shown(screen.size(), 0);
    for (int i = 0; i < n; ++i) {
        shown[i] = projectToWindow(state, model.positions[i], screen[i]) ? 1 : 0;
    }
    int best = -1;
    double bestGap = slackPixels;
    double bestDepth = 0.0;
    auto consider = [&](int point, double gap, double depth) {
        // A gap is the distance to the drawn outline, negative inside it. The first candidate must
        // beat the slack; after that, gaps within 1e-9 count as equal and the smaller depth
        // decides. Keeping the smaller gap stops a run of near ties from loosening the limit step
        // by step.
        if (gap < bestGap - 1e-9 || (best >= 0 && gap <= bestGap + 1e-9 && depth < bestDepth)) {
            best = point;
            bestGap = std::min(gap, bestGap);
            bestDepth = depth;
        }
    };
    for (int i = 0; i < n; ++i) {
        if (shown[i]) {
            const double r = radius * pixelsPerUnitAt(state, screen[i].depth);
            consider(i, std::hypot(cursorX - screen[i].x, cursorY - screen[i].y) - r, screen[i].depth);
        }
    }
    // Edge i joins points i - 1 and i, so numbering starts at 1 and n points carry at most n - 1
    // edges.
    const int edges = std::min(model.edgeCount, n - 1);
    for (int i = 1; i <= edges; ++i) {
        if (!shown[i - 1] || !shown[i]) {
            continue;
        }
        const ScreenPoint& a = screen[i - 1];
        const ScreenPoint& b = screen[i];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double lengthSquared = dx * dx + dy * dy;
        // An edge seen end-on has no length on screen, so t stays 0 and its first point stands for
        // it, without a division by zero.
        double t = lengthSquared > 0.0 ? ((cursorX - a.x) * dx + (cursorY - a.y) * dy) / lengthSquared : 0.0;
        t = std::max(0.0, std::min(1.0, t));
        const double depth = a.depth + t * (b.depth - a.depth);
        const double r = radius * pixelsPerUnitAt(state, depth);
        const double gap = std::hypot(cursorX - (a.x + t * dx), cursorY - (a.y + t * dy)) - r;
        // At t = 0.3 the edge gives point i - 1, at exactly 0.5 point i. An edge clamped to its
        // end only ties with that point's own entry, which was considered earlier and stays.
        consider(t < 0.5 ? i - 1 : i, gap, depth);
    }
    return best;
}

DragPlane dragPlaneThrough(const ViewerState& state, const Vector3& point)
{
    // The normal is the view axis, not the line from the eye to the point, so a point dragged in
    // this plane keeps its depth while the camera stands still.
    return {point, eyeToWorld(state, Vector3(0.0, 0.0, 1.0))};
}

bool intersectDragPlane(const DragPlane& plane, const Ray& ray, Vector3& hit)
{
    const double along = dot(plane.normal, ray.direction);
    // Both vectors are of unit length, so this is the cosine between them and the limit does not
    // depend on the scene's scale.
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
