#include "rod/Measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "math/Constants.h"
#include "rod/BeamTheory.h"

namespace {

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
    const Vector3 g = m.positions[ghostSlot(m.pointCount, e)] - 0.5 * (a + b);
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

namespace {

// The five points of the joint after edge a, in the constraint's order.
std::array<Vector3, DarbouxPointCount> jointPointArray(const RodModel& model, int a)
{
    const RodSlots slots = slotsOf(model);
    const int next = slots.nextEdge(a);
    return {model.positions[slots.edgeStart(a)], model.positions[slots.edgeEnd(a)],
            model.positions[slots.edgeEnd(next)], model.positions[slots.ghost(a)], model.positions[slots.ghost(next)]};
}

} // namespace

DarbouxDistance darbouxDistance(const RodModel& model)
{
    DarbouxDistance d;
    double sum = 0.0;
    const RodSlots slots = slotsOf(model);
    // Each joint after edge a (at point a, a ring's join at point 0).
    for (int a = 1; a <= slots.jointEdges(); ++a) {
        const std::array<Vector3, DarbouxPointCount> points = jointPointArray(model, a);
        const double distance = length(darbouxVector(points.data()) + restDarbouxAt(model, a));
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

RodEnergies rodEnergies(const RodModel& model)
{
    RodEnergies e;
    const int n = model.pointCount;
    if (n == 0 || model.positions.size() < 2 * static_cast<std::size_t>(n) ||
        model.velocities.size() < model.positions.size()) {
        return e;
    }
    const Vector3 groundPoint(0.0, model.ground_height, 0.0);
    for (int s = 0; s < n; ++s) {
        const double mass = directSlotMass(model, s);
        e.kinetic += 0.5 * mass * dot(model.velocities[s], model.velocities[s]);
        e.gravitational -= mass * dot(model.gravity, model.positions[s] - groundPoint);
    }
    const RodSlots slots = slotsOf(model);
    for (int edge = 1; edge <= model.edgeCount; ++edge) {
        const Vector3 about = model.velocities[ghostSlot(n, edge)] -
                              0.5 * (model.velocities[edge - 1] + model.velocities[slots.edgeEnd(edge)]);
        e.kinetic += 0.5 * directSlotMass(model, ghostSlot(n, edge)) * dot(about, about);
    }
    const RodMaterial& mat = model.material;
    const double ea = mat.youngModulus * mat.area();
    const double ei = mat.youngModulus * mat.secondMoment();
    const double gj = mat.shearModulus * mat.polarMoment();
    const int edges = std::min<int>(model.edgeCount, static_cast<int>(model.stretchConstraints.size()));
    for (int k = 0; k < edges; ++k) {
        const StretchConstraint& c = model.stretchConstraints[static_cast<std::size_t>(k)];
        const double stretch = length(model.positions[c.pointA] - model.positions[c.pointB]) - c.restLength;
        e.elastic += 0.5 * ea * stretch * stretch / c.restLength;
    }
    // Each joint after edge a whose edges have their records.
    for (int a = 1; a <= slots.jointEdges() && slots.nextEdge(a) <= edges; ++a) {
        const std::array<Vector3, DarbouxPointCount> points = jointPointArray(model, a);
        const Vector3 c = darbouxVector(points.data()) + restDarbouxAt(model, a);
        const double meanLength = 0.5 * (model.stretchConstraints[a - 1].restLength +
                                         model.stretchConstraints[slots.nextEdge(a) - 1].restLength);
        e.elastic += 0.5 * (ei * (c.x * c.x + c.y * c.y) + gj * c.z * c.z) / meanLength;
    }
    return e;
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

namespace {

double triple(const Vector3& a, const Vector3& b, const Vector3& c) { return dot(a, cross(b, c)); }

Vector3 lerp(const Vector3& a, const Vector3& b, double t) { return a + t * (b - a); }

// Distance between segments pq and rs (the closest points clamped to both segments).
double segmentDistance(const Vector3& p, const Vector3& q, const Vector3& r, const Vector3& s)
{
    const Vector3 d1 = q - p, d2 = s - r, w = p - r;
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, w);
    double sc = 0.0, tc = 0.0;
    if (a <= 0.0 && e <= 0.0) {
        return length(w);
    }
    if (a <= 0.0) {
        tc = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = dot(d1, w);
        if (e <= 0.0) {
            sc = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = dot(d1, d2);
            const double denominator = a * e - b * b;
            sc = denominator > 0.0 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
            tc = (b * sc + f) / e;
            if (tc < 0.0) {
                tc = 0.0;
                sc = std::clamp(-c / a, 0.0, 1.0);
            } else if (tc > 1.0) {
                tc = 1.0;
                sc = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return length((p + sc * d1) - (r + tc * d2));
}

// The roots in [0, 1] of c0 + c1 t + c2 t^2 + c3 t^3 where it changes sign (or is zero at an end):
// the interval is cut where the derivative vanishes, and each monotone piece is bisected.
template <typename Visit> void visitRoots(const std::array<double, 4>& c, Visit visit)
{
    auto value = [&](double t) { return c[0] + t * (c[1] + t * (c[2] + t * c[3])); };
    double cuts[4] = {0.0, 1.0, 1.0, 1.0};
    int count = 1;
    // Derivative c1 + 2 c2 t + 3 c3 t^2.
    const double a = 3.0 * c[3], b = 2.0 * c[2], k = c[1];
    if (a != 0.0) {
        const double disc = b * b - 4.0 * a * k;
        if (disc >= 0.0) {
            const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
            for (const double t : {q / a, q != 0.0 ? k / q : -1.0}) {
                if (t > 0.0 && t < 1.0) {
                    cuts[count++] = t;
                }
            }
        }
    } else if (b != 0.0 && -k / b > 0.0 && -k / b < 1.0) {
        cuts[count++] = -k / b;
    }
    if (count == 3 && cuts[2] < cuts[1]) {
        std::swap(cuts[1], cuts[2]);
    }
    cuts[count++] = 1.0;
    for (int i = 0; i + 1 < count; ++i) {
        double lo = cuts[i], hi = cuts[i + 1];
        double flo = value(lo), fhi = value(hi);
        if (flo == 0.0) {
            visit(lo);
            continue;
        }
        if (i + 2 == count && fhi == 0.0) {
            visit(hi);
            continue;
        }
        if ((flo < 0.0) == (fhi < 0.0)) {
            continue;
        }
        for (int iteration = 0; iteration < 80 && hi - lo > 0.0; ++iteration) {
            const double mid = 0.5 * (lo + hi);
            if (mid <= lo || mid >= hi) {
                break;
            }
            const double fmid = value(mid);
            if ((fmid < 0.0) == (flo < 0.0)) {
                lo = mid;
                flo = fmid;
            } else {
                hi = mid;
            }
        }
        visit(0.5 * (lo + hi));
    }
}

// One edge's end points before and after.
struct MovingEdge {
    Vector3 a0, b0, a1, b1;
};

bool touchAt(const MovingEdge& p, const MovingEdge& q, double t, double tolerance)
{
    return segmentDistance(lerp(p.a0, p.a1, t), lerp(p.b0, p.b1, t), lerp(q.a0, q.a1, t), lerp(q.b0, q.b1, t)) <=
           tolerance;
}

// Whether moving point (x0 to x1) meets moving segment e in the plane of normal n: the normal part of
// (b - a) x (x - a) is a quadratic in t, and the point is checked against the segment at its roots.
bool pointMeetsSegmentInPlane(const Vector3& x0, const Vector3& x1, const Vector3& a0, const Vector3& a1,
                              const Vector3& b0, const Vector3& b1, const Vector3& n, double tolerance)
{
    const Vector3 e0 = b0 - a0, de = (b1 - a1) - e0;
    const Vector3 r0 = x0 - a0, dr = (x1 - a1) - r0;
    const std::array<double, 4> c = {triple(n, e0, r0), triple(n, de, r0) + triple(n, e0, dr), triple(n, de, dr), 0.0};
    bool met = false;
    visitRoots(c, [&](double t) {
        const Vector3 x = lerp(x0, x1, t);
        met = met || segmentDistance(x, x, lerp(a0, a1, t), lerp(b0, b1, t)) <= tolerance;
    });
    return met;
}

bool edgesCross(const MovingEdge& p, const MovingEdge& q)
{
    // V(t) = (c - a) . ((b - a) x (d - c)), every point linear in t: trilinear, so a cubic.
    const Vector3 u0 = q.a0 - p.a0, du = (q.a1 - p.a1) - u0;
    const Vector3 v0 = p.b0 - p.a0, dv = (p.b1 - p.a1) - v0;
    const Vector3 w0 = q.b0 - q.a0, dw = (q.b1 - q.a1) - w0;
    const std::array<double, 4> c = {triple(u0, v0, w0), triple(du, v0, w0) + triple(u0, dv, w0) + triple(u0, v0, dw),
                                     triple(du, dv, w0) + triple(du, v0, dw) + triple(u0, dv, dw), triple(du, dv, dw)};
    const double scale = std::max({length(v0), length(v0 + dv), length(w0), length(w0 + dw)});
    const double tolerance = 1e-9 * scale;
    const double size = std::max({scale, length(u0), length(u0 + du)});
    if (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]) > 1e-12 * size * size * size) {
        bool met = false;
        visitRoots(c, [&](double t) { met = met || touchAt(p, q, t, tolerance); });
        return met;
    }
    // Coplanar throughout: the plane's normal from the widest of the pair's spans, and two segments
    // in a plane first meet where an end point of one meets the other.
    Vector3 n;
    for (const Vector3& candidate : {cross(v0, w0), cross(v0, u0), cross(w0, u0), cross(v0 + dv, w0 + dw),
                                     cross(v0 + dv, u0 + du), cross(w0 + dw, u0 + du)}) {
        if (dot(candidate, candidate) > dot(n, n)) {
            n = candidate;
        }
    }
    if (dot(n, n) <= 0.0) {
        return touchAt(p, q, 0.0, tolerance) || touchAt(p, q, 1.0, tolerance); // all on one line
    }
    n = normalized(n);
    return pointMeetsSegmentInPlane(p.a0, p.a1, q.a0, q.a1, q.b0, q.b1, n, tolerance) ||
           pointMeetsSegmentInPlane(p.b0, p.b1, q.a0, q.a1, q.b0, q.b1, n, tolerance) ||
           pointMeetsSegmentInPlane(q.a0, q.a1, p.a0, p.a1, p.b0, p.b1, n, tolerance) ||
           pointMeetsSegmentInPlane(q.b0, q.b1, p.a0, p.a1, p.b0, p.b1, n, tolerance);
}

} // namespace

namespace {

// Visits the pairs of edges, sharing no point, whose boxes over the given states come within slack
// of each other: the boxes sorted by their low x and swept. Edges with a non-finite point are left
// out: a blown-up rod measures nothing, and its edge error shows it.
template <typename Visit>
void visitNearEdgePairs(const std::vector<Vector3>& before, const std::vector<Vector3>& after, int pointCount,
                        double slack, Visit visit)
{
    const int n = std::min({pointCount, static_cast<int>(before.size()), static_cast<int>(after.size())});
    const int edges = n - 1;
    if (edges < 3) {
        return;
    }
    struct Box {
        Vector3 lo, hi;
    };
    std::vector<Box> boxes(static_cast<std::size_t>(edges));
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(edges));
    for (int e = 0; e < edges; ++e) {
        Box& box = boxes[static_cast<std::size_t>(e)];
        box.lo = box.hi = before[e];
        for (const Vector3& x : {before[e + 1], after[e], after[e + 1]}) {
            box.lo = Vector3(std::fmin(box.lo.x, x.x), std::fmin(box.lo.y, x.y), std::fmin(box.lo.z, x.z));
            box.hi = Vector3(std::fmax(box.hi.x, x.x), std::fmax(box.hi.y, x.y), std::fmax(box.hi.z, x.z));
        }
        const Vector3 span = box.hi - box.lo;
        if (std::isfinite(span.x + span.y + span.z)) {
            order.push_back(e);
        }
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return boxes[static_cast<std::size_t>(a)].lo.x < boxes[static_cast<std::size_t>(b)].lo.x;
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Box& a = boxes[static_cast<std::size_t>(order[i])];
        const double reach = slack + 1e-9 * (1.0 + std::fabs(a.hi.x));
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Box& b = boxes[static_cast<std::size_t>(order[j])];
            if (b.lo.x > a.hi.x + reach) {
                break;
            }
            const int e = order[i], f = order[j];
            if (std::abs(e - f) < 2 || b.lo.y > a.hi.y + reach || a.lo.y > b.hi.y + reach || b.lo.z > a.hi.z + reach ||
                a.lo.z > b.hi.z + reach) {
                continue;
            }
            visit(e, f);
        }
    }
}

} // namespace

int crossingsBetween(const std::vector<Vector3>& before, const std::vector<Vector3>& after, int pointCount)
{
    int crossings = 0;
    visitNearEdgePairs(before, after, pointCount, 0.0, [&](int e, int f) {
        const MovingEdge p{before[e], before[e + 1], after[e], after[e + 1]};
        const MovingEdge q{before[f], before[f + 1], after[f], after[f + 1]};
        crossings += edgesCross(p, q) ? 1 : 0;
    });
    return crossings;
}

double smallestEdgeGap(const std::vector<Vector3>& positions, int pointCount, double within)
{
    double smallest = std::numeric_limits<double>::infinity();
    visitNearEdgePairs(positions, positions, pointCount, within, [&](int e, int f) {
        const double d = segmentDistance(positions[e], positions[e + 1], positions[f], positions[f + 1]);
        if (d < within) {
            smallest = std::fmin(smallest, d);
        }
    });
    return smallest;
}

LinkingFigures linkingFigures(const RodModel& model)
{
    LinkingFigures f;
    if (model.driver != SceneDriver::TurnLastEdge || model.pointCount < 3) {
        return f;
    }
    // Far beyond the rod (some tens of metres at most), so that the closure adds no writhe of its own.
    constexpr double far = 1000.0;
    const TwistAndWrithe tw = twistAndWrithe(model, Vector3(1.0, 0.0, 0.0), Vector3(0.0, 1.0, 0.0), far);
    f.shown = true;
    f.twist = tw.twist;
    f.writhe = tw.writhe;
    f.sum = tw.twist + tw.writhe;
    f.turns = model.endTurn / (2.0 * pi);
    return f;
}

double cantileverTipOffTheory(const RodModel& model)
{
    const double g = length(model.gravity);
    if (model.pointCount < 3 || model.stretchConstraints.empty() || model.bend_u != 0.0 || model.bend_v != 0.0 ||
        model.twist != 0.0 || model.endTurn != 0.0 || g == 0.0 || !model.pointLoads.empty() || !model.motions.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const RodMaterial& mat = model.material;
    const double beam = (model.pointCount - 1.5) * model.stretchConstraints[0].restLength;
    const double load = mat.density * mat.area() * g;
    const double stiffness = mat.youngModulus * mat.secondMoment();
    const BeamPoint tip = load * beam * beam * beam / stiffness > smallDeflectionLoadLimit
                              ? solveHeavyElastica(beam, load, stiffness).points.back()
                              : smallDeflection(beam, beam, load, stiffness);
    const Vector3 clamp = 0.5 * (model.positions[0] + model.positions[1]);
    const Vector3 along = normalized(model.positions[1] - model.positions[0]);
    const Vector3 theoryTip = clamp + tip.along * along + tip.drop * (model.gravity / g);
    return length(model.positions[static_cast<std::size_t>(model.pointCount - 1)] - theoryTip) / beam;
}
