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

DragPlane dragPlaneThrough(const ViewerState& state, const Vector3& point);

// Where the ray meets the plane; false when it runs parallel to it or meets it behind the origin.
bool intersectDragPlane(const DragPlane& plane, const Ray& ray, Vector3& hit);
