#include "rod/BeamTheory.h"

#include <cmath>

BeamPoint smallDeflection(double s, double length, double load, double bendingStiffness)
{
    const double l = length;
    return {s, load * s * s * (6.0 * l * l - 4.0 * l * s + s * s) / (24.0 * bendingStiffness)};
}

namespace {

// The state (theta, theta', x, y) along the beam, y downwards.
struct State {
    double theta, slope, x, y;
};

State derivative(const State& u, double s, double length, double ratio)
{
    return {u.slope, -ratio * (length - s) * std::cos(u.theta), std::cos(u.theta), std::sin(u.theta)};
}

State plus(const State& u, const State& k, double h)
{
    return {u.theta + h * k.theta, u.slope + h * k.slope, u.x + h * k.x, u.y + h * k.y};
}

// Integrates from the clamp with theta'(0) = start; fills points if given; returns the state at L.
State shoot(double start, double length, double ratio, int intervals, std::vector<BeamPoint>* points)
{
    State u{0.0, start, 0.0, 0.0};
    const double h = length / intervals;
    if (points != nullptr) {
        points->assign(1, BeamPoint{});
    }
    for (int i = 0; i < intervals; ++i) {
        const double s = i * h;
        const State k1 = derivative(u, s, length, ratio);
        const State k2 = derivative(plus(u, k1, h / 2), s + h / 2, length, ratio);
        const State k3 = derivative(plus(u, k2, h / 2), s + h / 2, length, ratio);
        const State k4 = derivative(plus(u, k3, h), s + h, length, ratio);
        u = {u.theta + h / 6 * (k1.theta + 2 * k2.theta + 2 * k3.theta + k4.theta),
             u.slope + h / 6 * (k1.slope + 2 * k2.slope + 2 * k3.slope + k4.slope),
             u.x + h / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x), u.y + h / 6 * (k1.y + 2 * k2.y + 2 * k3.y + k4.y)};
        if (points != nullptr) {
            points->push_back({u.x, u.y});
        }
    }
    return u;
}

} // namespace

ElasticaShape solveHeavyElastica(double length, double load, double bendingStiffness, int intervals)
{
    const double ratio = load / bendingStiffness;
    // theta'(L) falls as theta'(0) grows: at 0 it is negative; at the root curvature of a beam that
    // hangs straight down, q L^2 / (2 EI), it is positive. Bisect between.
    double low = 0.0;
    double high = ratio * length * length;
    for (int i = 0; i < 200 && high - low > 1e-15 * high; ++i) {
        const double mid = 0.5 * (low + high);
        if (shoot(mid, length, ratio, intervals, nullptr).slope < 0.0) {
            low = mid;
        } else {
            high = mid;
        }
    }
    ElasticaShape shape;
    shape.rootCurvature = 0.5 * (low + high);
    const State tip = shoot(shape.rootCurvature, length, ratio, intervals, &shape.points);
    shape.tipAngle = tip.theta;
    shape.tipCurvature = tip.slope;
    return shape;
}

std::vector<BeamPoint> heavyElastica(double length, double load, double bendingStiffness, int intervals)
{
    return solveHeavyElastica(length, load, bendingStiffness, intervals).points;
}
