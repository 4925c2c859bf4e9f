#pragma once

#include "math/Vector3.h"
#include "rod/RodModel.h"

struct ViewerState;

// A half-line from origin along a unit direction.
struct Ray {
    Vector3 origin;
    Vector3 direction;
};

// The plane a grabbed point moves in: through the point, facing the camera.
struct DragPlane {
    Vector3 point;
    Vector3 normal; // unit length, towards the eye
};

// A direction in eye coordinates (x right, y up, z towards the eye) in world coordinates.
Vector3 eyeToWorld(const ViewerState& state, const Vector3& eyeDirection);

// The eye's position in the world for the view the frame sets up.
Vector3 eyePosition(const ViewerState& state);

// The ray from the eye through the centre of the pixel under the cursor (window coordinates, origin
// at the top left), through the scene's viewport. False while the viewport is empty, when there is
// no projection to invert.
bool rayThroughCursor(const ViewerState& state, double cursorX, double cursorY, Ray& ray);

// The nearest rod point (0 .. pointCount - 1) whose sphere of the given radius the ray meets in
// front of its origin, or -1 when it meets none. Ghost points and the placeholder slot are not drawn
// as spheres and cannot be picked.
int pickRodPoint(const RodModel& model, const Ray& ray, double radius);

// The inverse of eyeToWorld.
Vector3 worldToEye(const ViewerState& state, const Vector3& worldDirection);

// Where a world point is drawn, in window pixels (origin top left, the inverse of rayThroughCursor),
// and its distance in front of the eye. False when it lies behind the eye or there is no projection.
struct ScreenPoint {
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
};
bool projectToWindow(const ViewerState& state, const Vector3& point, ScreenPoint& screen);

// Window pixels per scene unit at the given depth in front of the eye (0 without a projection).
double pixelsPerUnitAt(const ViewerState& state, double depth);

// A thin rod is a line a few pixels wide: the pointer picks what is drawn within this many pixels.
constexpr double pickPixels = 8.0;

// The rod point under the cursor as the rod is drawn: a point whose sphere, or an edge whose tube
// (of the given radius) comes within slackPixels of the cursor on screen. An edge gives its end
// nearer the cursor. The nearest on screen wins, the nearer to the eye among equals; -1 for none.
int pickRodPointOnScreen(const ViewerState& state, const RodModel& model, double cursorX, double cursorY, double radius,
                         double slackPixels = pickPixels);

DragPlane dragPlaneThrough(const ViewerState& state, const Vector3& point);

// Where the ray meets the plane; false when it runs parallel to it or meets it behind the origin.
bool intersectDragPlane(const DragPlane& plane, const Ray& ray, Vector3& hit);
