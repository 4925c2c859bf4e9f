#include <cstdint>
#include <cstdlib>

#include "constraints/DarbouxConstraint.h"
#include "rod/RodModel.h"
#include "rod/SimulationStepLoop.h"
#include "rod/WiderEncoding.h"

namespace {

// One iteration's edge sweeps as one loop, its projections inlined.
STRANDORA_WIDER_ENCODING void sweepEdges(RodModel& m, bool forwards) { sweepEdgeConstraints(m, forwards); }

} // namespace

void RodModel::SimulationStep() { runSimulationStep(*this, projectBendTwistConstraints, sweepEdges); }

void RodModel::projectStretchConstraint(int k) { stretchProjection(*this, k); }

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
