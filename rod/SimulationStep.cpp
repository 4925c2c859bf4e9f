#include "rod/SimulationStep.h"

#include <cstdint>
#include <cstdlib>

#include "constraints/WiderEncoding.h"
#include "contact/Ground.h"
#include "rod/BendTwistOrder.h"
#include "rod/Contact.h"
#include "rod/EdgeSweeps.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

// The per-index loops are worksharing loops with no enclosing parallel region: they run on the
// calling thread in index order, which the gravity shares rely on.
#define STRANDORA_WORKSHARE _Pragma("omp for schedule(static, 128)")

namespace {

int slotCount(const RodModel& m) { return slotsOf(m).count(); }

// Gravity on the movable points and on every ghost slot, then each ghost point's share handed to
// its edge's points: the part of its weight that they do not already feel (f, from their mean
// acceleration along g). Ascending order matters: pass l reads the velocity of point l - 1 that
// pass l - 1 has just changed. A fixed point takes no share: a velocity there would move its
// prediction off its pin.
void applyGravity(RodModel& m)
{
    const int n = m.pointCount;
    const int edges = m.edgeCount;
    const int slots = slotCount(m);
    const double dt = m.timeStep;
    const Vector3 g = m.gravity;
    const double* w = m.invMasses.data();
    Vector3* v = m.velocities.data();
    const Vector3* pv = m.previousVelocities.data();

    const double q = dot(g, g);
    if (q <= 0.0) {
        return;
    }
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
    if (edges <= 1) {
        return;
    }
    const double inverseQ = 1.0 / q;
    STRANDORA_WORKSHARE
    for (int l = 1; l < edges; ++l) {
        const Vector3 acceleration = ((v[l] + v[l - 1]) - (pv[l - 1] + pv[l])) * 0.5 / dt;
        const double f = 1.0 - dot(acceleration, g) * inverseQ;
        v[ghostSlot(n, l)] = v[ghostSlot(n, l)] - g * f * dt;
        if (w[l - 1] != 0.0) {
            v[l - 1] = v[l - 1] + g * (0.5 * f) * dt;
        }
        if (w[l] != 0.0) {
            v[l] = v[l] + g * (0.5 * f) * dt;
        }
    }
}

// p = x + v dt for every slot.
void predictPositions(RodModel& m)
{
    const int n = m.pointCount;
    const int slots = slotCount(m);
    const double dt = m.timeStep;
    const Vector3* x = m.positions.data();
    const Vector3* v = m.velocities.data();
    Vector3* p = m.predictedPositions.data();
    STRANDORA_WORKSHARE
    for (int i = 0; i < n; ++i) {
        p[i] = x[i] + v[i] * dt;
    }
    STRANDORA_WORKSHARE
    for (int s = n; s < slots; ++s) {
        p[s] = x[s] + v[s] * dt;
    }
}

// A degenerate frame voids this step's constraint work: restart from the old positions with a
// small random offset that breaks the symmetry. Fixed slots stay put.
void jitterFromOldPositions(RodModel& m)
{
    const Vector3 low(-0.01, -0.01, -0.01);
    const Vector3 high(0.01, 0.01, 0.01);
    const int slots = slotCount(m);
    for (int s = 0; s < slots; ++s) {
        const Vector3 offset = randomVectorInBox(low, high);
        m.predictedPositions[s] = m.invMasses[s] != 0.0 ? m.positions[s] + offset : m.positions[s];
    }
    m.degenerateFrame = false;
}

// Velocities from the position change, damped; then the predictions become the positions. Fixed
// slots keep their velocity and position; ghost points keep no previous position.
void updateVelocitiesAndPositions(RodModel& m)
{
    const int n = m.pointCount;
    const int slots = slotCount(m);
    const double dt = m.timeStep;
    const double* w = m.invMasses.data();
    const Vector3* p = m.predictedPositions.data();
    Vector3* x = m.positions.data();
    Vector3* v = m.velocities.data();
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

// The step, with each iteration's edge sweeps as sweepEdges(m, forwards) and bend-and-twist
// projections as sweepBendTwist(m), so that the fast and the readable forms share everything else.
template <typename EdgeSweep, typename BendTwistSweep>
void step(RodModel& m, EdgeSweep sweepEdges, BendTwistSweep sweepBendTwist)
{
    // An empty model has nothing to move, not even ghost slot 0.
    if (m.pointCount == 0) {
        return;
    }
    m.time += m.timeStep;
    m.degenerateReported = false;

    // Remember the points' velocities: the gravity shares measure each point's change in this step.
    STRANDORA_WORKSHARE
    for (int i = 0; i < m.pointCount; ++i) {
        m.previousVelocities[i] = m.velocities[i];
    }

    liftOntoRaisedGround(m.positions.data(), m.invMasses.data(), slotsOf(m), m.ground_height);
    // External force, then an unconstrained guess of the new positions.
    applyGravity(m);
    predictPositions(m);
    if (m.contactEnabled) {
        findContactPairs(m, true);
    }

    // Solver iterations: ground, edges (alternating direction), bend and twist, contact. Contact
    // every other pass, and always in the last, while its passes find little to correct; in a pass
    // after one that corrected an overlap deeper than contactDeepOverlap, it runs again: in a tight
    // coil the edge and bend-and-twist sweeps press the strands back into each other every pass, and
    // a pass left out lets that overlap build up for the next contact pass to undo by stretching
    // edges. The pairs are found again once the passes have carried points beyond the list's reach,
    // within the passes rather than at the step's end, so that the edges a pushed-back pair stretches
    // are mended by the passes that follow.
    const double deepOverlap = contactDeepOverlap * m.material.radius;
    double deepest = 0.0;
    for (int j = 0; j < m.iterationCount; ++j) {
        m.projectGroundCollision();
        sweepEdges(m, j % 2 == 0);
        sweepBendTwist(m);
        if (m.contactEnabled && (j % 2 == 1 || j == m.iterationCount - 1 || deepest > deepOverlap)) {
            refreshContactPairs(m);
            deepest = projectContacts(m, m.invMasses.data());
        }
    }

    if (m.degenerateFrame) {
        jitterFromOldPositions(m);
    }
    if (m.contactEnabled) {
        closeContactStep(m, m.invMasses.data());
    }
    updateVelocitiesAndPositions(m);
}

// One iteration's edge sweeps as one loop, its projections inlined.
STRANDORA_WIDER_ENCODING void sweepEdges(RodModel& m, bool forwards) { sweepEdgeConstraints(m, forwards); }

void readableBendTwistSweep(RodModel& m)
{
    visitBendTwistEdges(m.edgeCount, [&m](int a) { readableProjectDarbouxConstraint(m, a); });
}

} // namespace

void RodModel::SimulationStep()
{
    driveScene(*this);
    if (!contactEnabled) {
        contact.settledValid = false;
    }
    if (solver == RodSolver::Direct) {
        directSimulationStep(*this);
        return;
    }
    step(*this, sweepEdges, projectBendTwistConstraints);
}

void readableSimulationStep(RodModel& model) { step(model, sweepEdgeConstraintsInOrder, readableBendTwistSweep); }

void RodModel::projectGroundCollision()
{
    projectOntoGround(predictedPositions.data(), positions.data(), pointCount, ground_height, groundFriction);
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
