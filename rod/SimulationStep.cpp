#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "rod/BendTwistOrder.h"
#include "rod/RodModel.h"

// The per-index loops are worksharing loops with no enclosing parallel region: they run on the
// calling thread in index order, which the gravity shares rely on.
#define STRANDORA_WORKSHARE _Pragma("omp for schedule(static, 128)")

void RodModel::SimulationStep()
{
    // An empty model has nothing to move, not even ghost slot 0.
    if (pointCount == 0) {
        return;
    }
    const int n = pointCount;
    const int edges = edgeCount;
    const int slots = n + edges + 1;
    const double dt = timeStep;
    const Vector3 g = gravity;
    const double* w = invMasses.data();
    Vector3* x = positions.data();
    Vector3* p = predictedPositions.data();
    Vector3* v = velocities.data();
    Vector3* pv = previousVelocities.data();

    time += dt;
    degenerateReported = false;

    // Remember the points' velocities: the gravity shares measure each point's change in this step.
    STRANDORA_WORKSHARE
    for (int i = 0; i < n; ++i) {
        pv[i] = v[i];
    }

    const double q = g.x * g.x + g.y * g.y + g.z * g.z;
    if (q > 0.0) {
        // Gravity on the movable points and on every ghost slot.
        STRANDORA_WORKSHARE
        for (int i = 0; i < n; ++i) {
            if (w[i] != 0.0) {
                v[i] = v[i] + g * dt;
            }
        }
        STRANDORA_WORKSHARE
        for (int s = n; s < slots; ++s) {
            v[s] = v[s] + g * dt;
        }

        // Gravity share: each ghost point hands the part of its weight that its edge's points do not
        // already feel (f, from their mean acceleration along g) over to those points. Ascending
        // order matters: pass l reads the velocity of point l - 1 that pass l - 1 has just changed.
        // A fixed point takes no share: a velocity there would move its prediction off its pin.
        if (edges > 1) {
            const double inverseQ = 1.0 / q;
            STRANDORA_WORKSHARE
            for (int l = 1; l < edges; ++l) {
                const Vector3 acceleration = ((v[l] + v[l - 1]) - (pv[l - 1] + pv[l])) * 0.5 / dt;
                const double f = 1.0 - dot(acceleration, g) * inverseQ;
                v[n + l] = v[n + l] - g * f * dt;
                if (w[l - 1] != 0.0) {
                    v[l - 1] = v[l - 1] + g * (0.5 * f) * dt;
                }
                if (w[l] != 0.0) {
                    v[l] = v[l] + g * (0.5 * f) * dt;
                }
            }
        }
    }

    // Predict every slot.
    STRANDORA_WORKSHARE
    for (int i = 0; i < n; ++i) {
        p[i] = x[i] + v[i] * dt;
    }
    STRANDORA_WORKSHARE
    for (int s = n; s < slots; ++s) {
        p[s] = x[s] + v[s] * dt;
    }

    // Solver iterations, alternating direction for the per-edge constraints.
    for (int j = 0; j < iterationCount; ++j) {
        const bool forwards = j % 2 == 0;
        projectGroundCollision();
        for (int c = 0; c < edges; ++c) {
            projectStretchConstraint(forwards ? c : edges - 1 - c);
        }
        for (int c = 0; c < edges; ++c) {
            projectBisectorConstraint(forwards ? c : edges - 1 - c);
        }
        for (int c = 0; c < edges; ++c) {
            projectGhostDistanceConstraint(forwards ? c : edges - 1 - c);
        }
        visitBendTwistEdges(edges, [this](int a) { projectDarbouxConstraint(a); });
    }

    // A degenerate frame voids this step's constraint work: restart from the old positions with a
    // small random offset that breaks the symmetry. Fixed slots stay put.
    if (degenerateFrame) {
        const Vector3 low(-0.01, -0.01, -0.01);
        const Vector3 high(0.01, 0.01, 0.01);
        for (int s = 0; s < slots; ++s) {
            const Vector3 offset = randomVectorInBox(low, high);
            p[s] = w[s] != 0.0 ? x[s] + offset : x[s];
        }
        degenerateFrame = false;
    }

    // Velocities from the position change, damped.
    Vector3* xPrevious = previousPositions.data();
    STRANDORA_WORKSHARE
    for (int i = 0; i < n; ++i) {
        if (w[i] != 0.0) {
            v[i] = (p[i] - x[i]) / dt;
            v[i] = v[i] * damping;
            xPrevious[i] = x[i];
            x[i] = p[i];
        }
    }
    STRANDORA_WORKSHARE
    for (int s = n; s < slots; ++s) {
        if (w[s] != 0.0) {
            v[s] = (p[s] - x[s]) / dt;
            v[s] = v[s] * damping;
            x[s] = p[s];
        }
    }
}

// Edge length: C = |a - b| - restLength, split between the two points by inverse mass.
void RodModel::projectStretchConstraint(int k)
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
