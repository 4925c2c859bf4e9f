#include "rod/Measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "constraints/DarbouxConstraint.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// v carried from tangent a to tangent b by the rotation about a x b that takes a to b.
Vector3 transported(const Vector3& v, const Vector3& a, const Vector3& b)
{
    const Vector3 axis = cross(a, b);
    const double s = length(axis);
    const double c = dot(a, b);
    if (s < 1e-15) {
        return v;
    }
    const Vector3 k = axis / s;
    return c * v + s * cross(k, v) + ((1.0 - c) * dot(k, v)) * k;
}

double signedAngleAbout(const Vector3& from, const Vector3& to, const Vector3& axis)
{
    return std::atan2(dot(cross(from, to), axis), dot(from, to));
}

// The material frame's first director of edge e: the ghost's direction across the edge.
Vector3 director(const RodModel& m, int e)
{
    const Vector3 a = m.positions[e - 1];
    const Vector3 b = m.positions[e];
    const Vector3 t = normalized(b - a);
    const Vector3 g = m.positions[m.pointCount + e] - 0.5 * (a + b);
    return normalized(g - dot(g, t) * t);
}

// Keeps the larger value, and a NaN once met.
void keepLarger(double& largest, double value)
{
    if (!std::isnan(largest) && !(value <= largest)) {
        largest = value;
    }
}

} // namespace

double largestRelativeEdgeError(const RodModel& model)
{
    double largest = 0.0;
    for (const StretchConstraint& c : model.stretchConstraints) {
        if (c.restLength <= 0.0) {
            continue; // no relative error for an edge without length
        }
        const double l = length(model.positions[c.pointA] - model.positions[c.pointB]);
        keepLarger(largest, std::fabs(l - c.restLength) / c.restLength);
    }
    return largest;
}

DarbouxDistance darbouxDistance(const RodModel& model)
{
    DarbouxDistance d;
    const int n = model.pointCount;
    const Vector3 rest(model.bend_u, model.bend_v, model.twist);
    double sum = 0.0;
    for (int a = 1; a + 1 < n; ++a) {
        const Vector3 points[DarbouxPointCount] = {model.positions[a - 1], model.positions[a], model.positions[a + 1],
                                                   model.positions[n + a], model.positions[n + a + 1]};
        const double distance = length(darbouxVector(points) + rest);
        sum += distance;
        keepLarger(d.max, distance);
        ++d.innerPoints;
    }
    d.mean = d.innerPoints > 0 ? sum / d.innerPoints : 0.0;
    return d;
}

double kineticEnergy(const RodModel& model)
{
    const std::size_t slots = std::min(model.invMasses.size(), model.velocities.size());
    double energy = 0.0;
    for (std::size_t s = 0; s < slots; ++s) {
        const double w = model.invMasses[s];
        if (w > 0.0) {
            energy += 0.5 * dot(model.velocities[s], model.velocities[s]) / w;
        }
    }
    return energy;
}

// The rod's points with a closure far away: each end continued along `out` (a unit vector for the
// last end; its negation for the first) by far, and the two far points joined through a point far
// off along `around`.
std::vector<Vector3> closedFarAway(const RodModel& m, const Vector3& out, const Vector3& around, double far)
{
    std::vector<Vector3> c(m.positions.begin(), m.positions.begin() + m.pointCount);
    const Vector3 first = c.front();
    const Vector3 last = c.back();
    c.push_back(last + far * out);
    c.push_back(last + far * out + far * around);
    c.push_back(first - far * out + far * around);
    c.push_back(first - far * out);
    return c;
}

// Writhe of a closed polygon by the Gauss double integral, each pair of segments taken exactly as
// the solid angle it subtends (the signed area on the unit sphere swept by their directions).
double writhe(const std::vector<Vector3>& c)
{
    const int n = static_cast<int>(c.size());
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) {
                continue; // adjacent through the closure
            }
            const Vector3 p1 = c[i], p2 = c[(i + 1) % n], p3 = c[j], p4 = c[(j + 1) % n];
            const Vector3 r13 = p3 - p1, r14 = p4 - p1, r23 = p3 - p2, r24 = p4 - p2;
            const Vector3 n1 = normalized(cross(r13, r14)), n2 = normalized(cross(r14, r24));
            const Vector3 n3 = normalized(cross(r24, r23)), n4 = normalized(cross(r23, r13));
            auto asinClamped = [](double x) { return std::asin(std::clamp(x, -1.0, 1.0)); };
            const double omega = asinClamped(dot(n1, n2)) + asinClamped(dot(n2, n3)) + asinClamped(dot(n3, n4)) +
                                 asinClamped(dot(n4, n1));
            const double sign = dot(cross(p4 - p3, p2 - p1), r13) > 0.0 ? 1.0 : -1.0;
            total += 2.0 * sign * omega / (4.0 * pi);
        }
    }
    return total;
}

// Twist in turns of the rod and of the closure of closedFarAway: the angle between each edge's
// director and its predecessor's carried along, and last the end's director carried around the
// closure to the first edge. With this, twist plus writhe is the closed ribbon's linking number.
double twistWithClosure(const RodModel& m, const std::vector<Vector3>& closed)
{
    double angle = 0.0;
    Vector3 d = director(m, 1);
    Vector3 t = normalized(m.positions[1] - m.positions[0]);
    for (int e = 2; e <= m.edgeCount; ++e) {
        const Vector3 te = normalized(m.positions[e] - m.positions[e - 1]);
        const Vector3 carried = transported(d, t, te);
        const Vector3 de = director(m, e);
        angle += signedAngleAbout(carried, de, te);
        d = de;
        t = te;
    }
    const int n = static_cast<int>(closed.size());
    for (int k = m.pointCount - 1; k < n; ++k) {
        const Vector3 tk = normalized(closed[(k + 1) % n] - closed[k]);
        d = transported(d, t, tk);
        t = tk;
    }
    const Vector3 t1 = normalized(m.positions[1] - m.positions[0]);
    d = transported(d, t, t1);
    angle += signedAngleAbout(d, director(m, 1), t1);
    return angle / (2.0 * pi);
}

TwistAndWrithe twistAndWrithe(const RodModel& m, const Vector3& out, const Vector3& around, double far)
{
    if (m.edgeCount < 1) {
        return {};
    }
    const std::vector<Vector3> closed = closedFarAway(m, out, around, far);
    return {twistWithClosure(m, closed), writhe(closed)};
}
