#pragma once

#include "math/Vector3.h"

// A fixed solid the rods meet, with friction: a sphere (centre a, radius), a capsule (the segment
// a-b grown by radius) or a box (centre a, half-extents b along the world axes). Lengths in m; the
// friction coefficient has no unit. A rod point keeps its own capsule radius outside it.
enum class ColliderShape { Sphere, Capsule, Box };

struct Collider {
    ColliderShape shape = ColliderShape::Sphere;
    Vector3 a;
    Vector3 b;
    double radius = 0.0;
    double friction = 0.3;
};

inline Collider sphereCollider(const Vector3& centre, double radius, double friction = 0.3)
{
    return Collider{ColliderShape::Sphere, centre, Vector3(), radius, friction};
}

inline Collider capsuleCollider(const Vector3& a, const Vector3& b, double radius, double friction = 0.3)
{
    return Collider{ColliderShape::Capsule, a, b, radius, friction};
}

inline Collider boxCollider(const Vector3& centre, const Vector3& halfExtents, double friction = 0.3)
{
    return Collider{ColliderShape::Box, centre, halfExtents, 0.0, friction};
}
