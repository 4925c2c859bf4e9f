#pragma once

// Segment geometry for the contact tests, written apart from the contact code it checks.

#include <algorithm>
#include <cmath>

#include "math/Vector3.h"

inline double pointSegmentDistance(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 u = b - a;
    const double uu = dot(u, u);
    const double s = uu > 0.0 ? std::clamp(dot(p - a, u) / uu, 0.0, 1.0) : 0.0;
    return length(p - (a + s * u));
}

// The distance between two segments: the smallest of the four end-to-segment distances and, when
// the lines' common perpendicular meets both segments inside, its length.
inline double segmentDistance(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1)
{
    double best = std::min({pointSegmentDistance(p0, q0, q1), pointSegmentDistance(p1, q0, q1),
                            pointSegmentDistance(q0, p0, p1), pointSegmentDistance(q1, p0, p1)});
    const Vector3 u = p1 - p0;
    const Vector3 v = q1 - q0;
    const Vector3 normal = cross(u, v);
    const double nn = dot(normal, normal);
    if (nn > 1e-20) {
        // p0 + s u - q0 - t v = k normal: solved by Cramer's rule with the triple products.
        const Vector3 w = q0 - p0;
        const double s = dot(cross(w, v), normal) / nn;
        const double t = dot(cross(w, u), normal) / nn;
        if (s > 0.0 && s < 1.0 && t > 0.0 && t < 1.0) {
            best = std::min(best, std::fabs(dot(w, normal)) / std::sqrt(nn));
        }
    }
    return best;
}
