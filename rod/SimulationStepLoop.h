#pragma once

#include <cstdlib>

#include "constraints/EdgeConstraints.h"
#include "rod/BendTwistOrder.h"
#include "rod/RodModel.h"

// The per-index loops are worksharing loops with no enclosing parallel region: they run on the
// calling thread in index order, which the gravity shares rely on.
#define STRANDORA_WORKSHARE _Pragma("omp for schedule(static, 128)")

// One iteration's stretch, bisector and ghost-distance projections, each kind over every edge in
// the iteration's direction and in that order of kinds.
//
// Constraint k of each kind touches only points k and k + 1 and ghost k (the builders lay the
// lists out so), so bisector k needs no more than stretch k + 1 to be done, and ghost distance k
// no more than bisector k + 1; and no later projection of an earlier kind touches their points.
// Running the three sweeps some edges apart therefore feeds every projection exactly the
// positions that three whole sweeps in a row would: the results are the same bit for bit. What
// changes is that each projection waits for its neighbour's square root and division while the
// other two kinds, lag edges behind and independent of it, fill the wait.
inline void sweepEdgeConstraints(RodModel& m, bool forwards)
{
    constexpr int lag = 3;
    const int edges = m.edgeCount;
    for (int c = 0; c < edges + 2 * lag; ++c) {
        if (c < edges) {
            stretchProjection(m, forwards ? c : edges - 1 - c);
        }
        const int b = c - lag;
        if (b >= 0 && b < edges) {
            bisectorProjection(m, forwards ? b : edges - 1 - b);
        }
        const int g = c - 2 * lag;
        if (g >= 0) {
            ghostDistanceProjection(m, forwards ? g : edges - 1 - g);
        }
    }
}

// The time step with the iteration's bend-and-twist projections passed in as sweepBendTwist(m) and
// its other constraints as sweepEdges(m, forwards), so that slower or literal versions of either
// can be driven through exactly the same step.
template <typename BendTwistSweep, typename EdgeSweep>
void runSimulationStep(RodModel& m, BendTwistSweep sweepBendTwist, EdgeSweep sweepEdges)
{
    // An empty model has nothing to move, not even ghost slot 0.
    if (m.pointCount == 0) {
        return;
    }
    const int n = m.pointCount;
    const int edges = m.edgeCount;
    const int slots = n + edges + 1;
    const double dt = m.timeStep;
    const Vector3 g = m.gravity;
    const double* w = m.invMasses.data();
    Vector3* x = m.positions.data();
    Vector3* p = m.predictedPositions.data();
    Vector3* v = m.velocities.data();
    Vector3* pv = m.previousVelocities.data();

    m.time += dt;
    m.degenerateReported = false;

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
    for (int j = 0; j < m.iterationCount; ++j) {
        const bool forwards = j % 2 == 0;
        m.projectGroundCollision();
        sweepEdges(m, forwards);
        sweepBendTwist(m);
    }

    // A degenerate frame voids this step's constraint work: restart from the old positions with a
    // small random offset that breaks the symmetry. Fixed slots stay put.
    if (m.degenerateFrame) {
        const Vector3 low(-0.01, -0.01, -0.01);
        const Vector3 high(0.01, 0.01, 0.01);
        for (int s = 0; s < slots; ++s) {
            const Vector3 offset = randomVectorInBox(low, high);
            p[s] = w[s] != 0.0 ? x[s] + offset : x[s];
        }
        m.degenerateFrame = false;
    }

    // Velocities from the position change, damped.
    Vector3* xPrevious = m.previousPositions.data();
    STRANDORA_WORKSHARE
    for (int i = 0; i < n; ++i) {
        if (w[i] != 0.0) {
            v[i] = (p[i] - x[i]) / dt;
            v[i] = v[i] * m.damping;
            xPrevious[i] = x[i];
            x[i] = p[i];
        }
    }
    STRANDORA_WORKSHARE
    for (int s = n; s < slots; ++s) {
        if (w[s] != 0.0) {
            v[s] = (p[s] - x[s]) / dt;
            v[s] = v[s] * m.damping;
            x[s] = p[s];
        }
    }
}
