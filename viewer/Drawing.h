#pragma once

#include <cmath>
#include <vector>

#include "math/Constants.h"
#include "math/Vector3.h"
#include "rod/Loads.h"
#include "rod/RodModel.h"

// The frame's geometry, written once against a sink so that it can go to OpenGL or be recorded.
// A sink provides:
//   begin(Primitive), end()                  one immediate-mode block
//   color(r, g, b), normal(n), vertex(p)     per-vertex state, doubles
//   pointSize(size)                          outside blocks
//   pushTranslated(p), popMatrix()           a modelview push with a translation, and its pop
//   beginLitSurfaces(), endLitSurfaces()     lit, filled, colour-material surfaces and back to unlit
// Lit surfaces are wound counter-clockwise as seen from outside.

enum class Primitive { Lines, Points, TriangleStrip, TriangleFan, QuadStrip };

constexpr float tubeRadius = 0.05f;
constexpr float sphereRadius = 0.06f;
constexpr int tubeSlices = 8;
constexpr int sphereSlices = 24;
constexpr int sphereStacks = 12;
constexpr double frameTubeRadius = 0.05;
constexpr int frameTubeSteps = 16;
constexpr float gridHalfExtent = 256.0f;
constexpr double gridDrop = 0.1;
// Below this an edge direction, or a ghost point's distance from its edge's line, cannot be
// normalised reliably; such an edge draws no tube.
constexpr double degenerateDrawLength = 1e-9;

struct DrawColor {
    double r, g, b;
};
constexpr DrawColor gridColor{0.12, 0.12, 0.12};
constexpr DrawColor edgeColor{0.9, 0.9, 0.4};
constexpr DrawColor pointColor{0.1, 0.5, 0.99};
constexpr DrawColor ghostLineColor{0.5, 0.5, 0.3};
constexpr DrawColor ghostChainColor{0.3, 0.3, 0.3};
constexpr DrawColor ghostPointColor{0.6, 0.5, 0.5};
constexpr DrawColor lightStripeColor{0.99, 0.99, 0.99};
constexpr DrawColor greenStripeColor{0.2, 0.8, 0.2};
constexpr DrawColor theoryColor{0.95, 0.3, 0.8};
constexpr DrawColor highlightColor{1.0, 0.55, 0.1};
constexpr DrawColor loadColor{0.95, 0.15, 0.2};

// A rotation by one step around a ring, as its cosine and sine.
struct RingStep {
    double c, s;
};

// One step of a full turn cut into the given number of parts. The steps of the fixed tessellations
// are worked out once, so drawing them costs no trigonometry.
inline RingStep turnStep(int divisions)
{
    static const RingStep eighth{std::cos(pi / 4.0), std::sin(pi / 4.0)};
    static const RingStep sixteenth{std::cos(pi / 8.0), std::sin(pi / 8.0)};
    static const RingStep twentyFourth{std::cos(pi / 12.0), std::sin(pi / 12.0)};
    switch (divisions) {
    case 8:
        return eighth;
    case 16:
        return sixteenth;
    case 24:
        return twentyFourth;
    default: {
        const double angle = 2.0 * pi / divisions;
        return {std::cos(angle), std::sin(angle)};
    }
    }
}

// (c, s) turned forwards or backwards by one step.
inline void rotateForward(double& c, double& s, const RingStep& step)
{
    const double nc = c * step.c - s * step.s;
    s = s * step.c + c * step.s;
    c = nc;
}

inline void rotateBackward(double& c, double& s, const RingStep& step)
{
    const double nc = c * step.c + s * step.s;
    s = s * step.c - c * step.s;
    c = nc;
}

template <typename Sink> inline void emitColor(Sink& sink, const DrawColor& color)
{
    sink.color(color.r, color.g, color.b);
}

// Side wall of a tube from a to b with radius |radiusA| at a and |radiusB| at b, no caps; slices + 1
// normal-and-vertex-pair steps, the last closing the ring. A zero-length tube draws nothing.
template <typename Sink>
void drawTube(Sink& sink, const Vector3& a, const Vector3& b, double radiusA, double radiusB, int slices)
{
    const Vector3 d = b - a;
    const double l = length(d);
    if (!(l > degenerateDrawLength)) {
        return;
    }
    // The auxiliary vector must not be parallel to d.
    const Vector3 h =
        l * 1e-5 > std::fabs(d.x) + std::fabs(d.y) ? d + Vector3(1.0, 0.0, 0.0) : d + Vector3(0.0, 0.0, 1.0);
    const Vector3 p = normalized(cross(h, d));
    const Vector3 q = normalized(cross(d, p));
    const double ra = std::fabs(radiusA);
    const double rb = std::fabs(radiusB);
    const RingStep step = turnStep(slices);

    sink.begin(Primitive::TriangleStrip);
    double c = 1.0;
    double s = 0.0;
    for (int j = 0; j <= slices; ++j) {
        const Vector3 n = q * c + p * s;
        sink.normal(n);
        sink.vertex(a + ra * n);
        sink.vertex(b + rb * n);
        rotateForward(c, s, step);
    }
    sink.end();
}

// A sphere about the current origin: a fan around +z, stacks - 2 bands, a fan around -z. Polar angle
// from +z, azimuth about z from +x; every vertex follows its normal.
template <typename Sink> void drawSphere(Sink& sink, double radius, int slices, int stacks)
{
    const RingStep azimuthStep = turnStep(slices);
    const RingStep polarStep = turnStep(2 * stacks);
    auto emit = [&](double sinTheta, double cosTheta, double cosPhi, double sinPhi) {
        const Vector3 n(sinTheta * cosPhi, sinTheta * sinPhi, cosTheta);
        sink.normal(n);
        sink.vertex(radius * n);
    };

    // Top cap, azimuth increasing.
    sink.begin(Primitive::TriangleFan);
    sink.normal(Vector3(0.0, 0.0, 1.0));
    sink.vertex(Vector3(0.0, 0.0, radius));
    {
        double c = 1.0;
        double s = 0.0;
        for (int j = 0; j <= slices; ++j) {
            emit(polarStep.s, polarStep.c, c, s);
            rotateForward(c, s, azimuthStep);
        }
    }
    sink.end();

    // Bands, azimuth decreasing, each pair the lower ring first.
    double cosUpper = polarStep.c;
    double sinUpper = polarStep.s;
    for (int k = 1; k <= stacks - 2; ++k) {
        double cosLower = cosUpper;
        double sinLower = sinUpper;
        rotateForward(cosLower, sinLower, polarStep);
        sink.begin(Primitive::QuadStrip);
        double c = 1.0;
        double s = 0.0;
        for (int j = 0; j <= slices; ++j) {
            emit(sinLower, cosLower, c, s);
            emit(sinUpper, cosUpper, c, s);
            rotateBackward(c, s, azimuthStep);
        }
        sink.end();
        cosUpper = cosLower;
        sinUpper = sinLower;
    }

    // Bottom cap, azimuth decreasing, on the last ring.
    sink.begin(Primitive::TriangleFan);
    sink.normal(Vector3(0.0, 0.0, -1.0));
    sink.vertex(Vector3(0.0, 0.0, -radius));
    {
        double c = 1.0;
        double s = 0.0;
        for (int j = 0; j <= slices; ++j) {
            emit(sinUpper, cosUpper, c, s);
            rotateBackward(c, s, azimuthStep);
        }
    }
    sink.end();
}

// The edge from a to b as a tube striped by the material frame that its ghost point g gives it:
// four light and four green stripes, starting on the side away from the ghost point. An edge of
// zero length, or one whose ghost point lies on its line, has no frame and draws nothing.
template <typename Sink>
void drawFrameTube(Sink& sink, const Vector3& a, const Vector3& b, const Vector3& g, double radius = frameTubeRadius)
{
    const Vector3 edge = a - b;
    const double edgeLength = length(edge);
    if (!(edgeLength > degenerateDrawLength)) {
        return;
    }
    const Vector3 t = edge / edgeLength;
    const Vector3 v = 0.5 * (a + b) - g;
    const Vector3 side = cross(t, v);
    const double sideLength = length(side);
    if (!(sideLength > degenerateDrawLength)) {
        return;
    }
    const Vector3 u = side / sideLength;
    const Vector3 w = normalized(cross(u, t));
    const RingStep step = turnStep(frameTubeSteps);

    sink.begin(Primitive::TriangleStrip);
    double c = 1.0;
    double s = 0.0;
    for (int j = 0; j <= frameTubeSteps; ++j) {
        const Vector3 n = w * c + u * s;
        const DrawColor& stripe = (j & 2) != 0 ? lightStripeColor : greenStripeColor;
        sink.normal(n);
        emitColor(sink, stripe);
        sink.vertex(a + radius * n);
        emitColor(sink, stripe);
        sink.vertex(b + radius * n);
        rotateForward(c, s, step);
    }
    sink.end();
}

// Lines one unit apart over [-256, 256] in x and z, 0.1 below the ground plane.
template <typename Sink> void drawGrid(Sink& sink, double groundHeight)
{
    const float y = static_cast<float>(static_cast<double>(static_cast<float>(groundHeight)) - gridDrop);
    const int extent = static_cast<int>(gridHalfExtent);
    sink.begin(Primitive::Lines);
    emitColor(sink, gridColor);
    for (int i = -extent; i <= extent; ++i) {
        const double fi = static_cast<double>(i);
        sink.vertex(Vector3(fi, y, -gridHalfExtent));
        sink.vertex(Vector3(fi, y, gridHalfExtent));
        sink.vertex(Vector3(-gridHalfExtent, y, fi));
        sink.vertex(Vector3(gridHalfExtent, y, fi));
    }
    sink.end();
}

// A thin line through the given points, unlit: beam theory's curve beside the rod.
template <typename Sink> void drawTheoryCurve(Sink& sink, const std::vector<Vector3>& curve)
{
    if (curve.size() < 2) {
        return;
    }
    sink.begin(Primitive::Lines);
    emitColor(sink, theoryColor);
    for (std::size_t i = 1; i < curve.size(); ++i) {
        sink.vertex(curve[i - 1]);
        sink.vertex(curve[i]);
    }
    sink.end();
}

// The rod in one of the four draw modes:
//   0 tubes and spheres, lit, with ghost points;  1 frame tubes and spheres, lit;
//   2 lines and points with ghost points;         3 lines and points.
// Slot n, the placeholder, is never drawn.
template <typename Sink> void drawRod(Sink& sink, const RodModel& model, int drawMode)
{
    const int n = model.pointCount;
    const int edges = model.edgeCount;
    const std::vector<Vector3>& x = model.positions;
    // Edge i ends at point i, a ring's closing edge at point 0.
    const RodSlots slots = slotsOf(model);

    if (drawMode == 0 || drawMode == 1) {
        // Tubes and joints of the rod's real radius, the one contact keeps apart: what touches on
        // screen touches in the model.
        const double radius = model.material.radius;
        sink.beginLitSurfaces();
        emitColor(sink, edgeColor);
        for (int i = 1; i <= edges; ++i) {
            if (drawMode == 0) {
                drawTube(sink, x[i - 1], x[slots.edgeEnd(i)], radius, radius, tubeSlices);
            } else {
                drawFrameTube(sink, x[i - 1], x[slots.edgeEnd(i)], x[ghostSlot(n, i)], radius);
            }
        }
        emitColor(sink, pointColor);
        for (int i = 0; i < n; ++i) {
            sink.pushTranslated(x[i]);
            drawSphere(sink, radius, sphereSlices, sphereStacks);
            sink.popMatrix();
        }
        sink.endLitSurfaces();
    } else {
        sink.begin(Primitive::Lines);
        emitColor(sink, edgeColor);
        for (int i = 1; i <= edges; ++i) {
            sink.vertex(x[i - 1]);
            sink.vertex(x[slots.edgeEnd(i)]);
        }
        sink.end();
        sink.pointSize(7.0f);
        sink.begin(Primitive::Points);
        emitColor(sink, pointColor);
        for (int i = 0; i < n; ++i) {
            sink.vertex(x[i]);
        }
        sink.end();
    }

    if (drawMode != 0 && drawMode != 2) {
        return;
    }
    sink.begin(Primitive::Lines);
    emitColor(sink, ghostLineColor);
    for (int i = 1; i <= edges; ++i) {
        sink.vertex(0.5 * (x[i - 1] + x[slots.edgeEnd(i)]));
        sink.vertex(x[ghostSlot(n, i)]);
    }
    emitColor(sink, ghostChainColor);
    for (int i = 2; i <= edges; ++i) {
        sink.vertex(x[ghostSlot(n, i - 1)]);
        sink.vertex(x[ghostSlot(n, i)]);
    }
    sink.end();
    sink.pointSize(5.0f);
    sink.begin(Primitive::Points);
    emitColor(sink, ghostPointColor);
    for (int i = 1; i <= edges; ++i) {
        sink.vertex(x[ghostSlot(n, i)]);
    }
    sink.end();
}

// The rod point under the pointer: an orange sphere around it, at least highlightPixels across on
// screen however thin the rod, so that what a grab would take is seen.
constexpr double highlightPixels = 12.0;
template <typename Sink> void drawHighlight(Sink& sink, const Vector3& point, double radius)
{
    sink.beginLitSurfaces();
    emitColor(sink, highlightColor);
    sink.pushTranslated(point);
    drawSphere(sink, radius, sphereSlices, sphereStacks);
    sink.popMatrix();
    sink.endLitSurfaces();
}

// Each point load acting at the model's time as a red arrow from its point along its force, three
// point spacings long whatever its size (the panel gives the newtons): forces differ by orders of
// magnitude, and an arrow to scale would be lost or fill the view. The head's barbs lie in a plane
// through the shaft. A load on a point the rod lacks, or without a direction, draws nothing.
template <typename Sink> void drawPointLoads(Sink& sink, const RodModel& model)
{
    const double spacing = model.stretchConstraints.empty() ? 0.3 : model.stretchConstraints[0].restLength;
    const double arrow = 3.0 * spacing;
    bool begun = false;
    for (const PointLoad& load : model.pointLoads) {
        const double size = length(load.force);
        if (load.point < 0 || load.point >= model.pointCount ||
            static_cast<std::size_t>(load.point) >= model.positions.size() || !(size > 0.0) || !std::isfinite(size) ||
            !activeAt(load.start, load.duration, model.time)) {
            continue;
        }
        const Vector3 along = load.force / size;
        const Vector3 other = std::fabs(along.x) < 0.9 ? Vector3(1.0, 0.0, 0.0) : Vector3(0.0, 1.0, 0.0);
        const Vector3 across = normalized(cross(along, other));
        const Vector3 from = model.positions[static_cast<std::size_t>(load.point)];
        const Vector3 tip = from + arrow * along;
        const Vector3 back = tip - (0.25 * arrow) * along;
        if (!begun) {
            sink.begin(Primitive::Lines);
            emitColor(sink, loadColor);
            begun = true;
        }
        sink.vertex(from);
        sink.vertex(tip);
        sink.vertex(tip);
        sink.vertex(back + (0.1 * arrow) * across);
        sink.vertex(tip);
        sink.vertex(back - (0.1 * arrow) * across);
    }
    if (begun) {
        sink.end();
    }
}
