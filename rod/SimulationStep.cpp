#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "constraints/DarbouxConstraint.h"
#include "rod/BendTwistOrder.h"
#include "rod/RodModel.h"
#include "rod/SimulationStepLoop.h"
#include "rod/WiderEncoding.h"

void RodModel::SimulationStep()
{
    // Constraints that share no point are projected two at a time, as two in a row would be.
    auto sweepBendTwist = [](RodModel& m) {
        visitBendTwistEdges(
            m.edgeCount, [&m](int a) { m.projectDarbouxConstraint(a); },
            [&m](int a, int b) { projectDarbouxConstraints(m, a, b); });
    };
    runSimulationStep(*this, sweepBendTwist, sweepEdgeConstraints);
}

// Edge length: C = |a - b| - restLength, split between the two points by inverse mass.
STRANDORA_WIDER_ENCODING void RodModel::projectStretchConstraint(int k)
{
    const StretchConstraint& c = stretchConstraints[k];
    const double wa = invMasses[c.pointA];
    const double wb = invMasses[c.pointB];
    const double sum = wb + wa;
    if (sum < 1e-9) {
        return;
    }
    Vector3& a = predictedPositions[c.pointA];
    Vector3& b = predictedPositions[c.pointB];
    const Vector3 d = a - b;
    const double l = length(d);
    const double error = l - c.restLength;
    if (std::fabs(error) < 1e-9) {
        return;
    }
    // Coincident points have no direction: separate them along x.
    const Vector3 u = l > 1e-9 ? d * (1.0 / l) : Vector3(1.0, 0.0, 0.0);
    const Vector3 correction = u * (error / sum) * c.stiffness;
    if (wa > 0.0) {
        a = a - correction * wa;
    }
    if (wb > 0.0) {
        b = b + correction * wb;
    }
}

// Ground contact with friction on the rod points: a point below the ground is lifted onto it and
// keeps its step-start horizontal position when it moved less than 0.05 times its depth (static
// friction); otherwise it gives back 5% of its horizontal displacement (sliding friction).
void RodModel::projectGroundCollision()
{
    constexpr double friction = 0.05;
    const double h = ground_height;
    for (int i = 0; i < pointCount; ++i) {
        Vector3& p = predictedPositions[i];
        const double depth = h - p.y;
        if (depth <= 0.0) {
            continue;
        }
        p.y = h;
        const Vector3& x = positions[i];
        const Vector3 slide(p.x - x.x, 0.0, p.z - x.z);
        if (length(slide) < friction * depth) {
            p = p - slide;
        } else {
            p = p - friction * slide;
        }
    }
}

// 24 draws of rand, one byte each (0 to 254), dealt to x, y, z in turn; each coordinate's eight
// bytes form a 64-bit fraction in [0, 1), most significant byte first.
Vector3 randomVectorInBox(const Vector3& min, const Vector3& max)
{
    std::uint64_t bits[3] = {0, 0, 0};
    for (int draw = 0; draw < 24; ++draw) {
        const std::uint64_t byte = static_cast<std::uint64_t>(std::rand() & 0xff) % 255;
        bits[draw % 3] = (bits[draw % 3] << 8) | byte;
    }
    constexpr double twoToMinus64 = 1.0 / 18446744073709551616.0;
    const double fx = static_cast<double>(bits[0]) * twoToMinus64;
    const double fy = static_cast<double>(bits[1]) * twoToMinus64;
    const double fz = static_cast<double>(bits[2]) * twoToMinus64;
    return {min.x + (max.x - min.x) * fx, min.y + (max.y - min.y) * fy, min.z + (max.z - min.z) * fz};
}
