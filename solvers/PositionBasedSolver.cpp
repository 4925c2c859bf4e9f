#include "solvers/PositionBasedSolver.h"

#include "constraints/WiderEncoding.h"
#include "contact/Ground.h"
#include "solvers/BendTwistOrder.h"
#include "solvers/EdgeSweeps.h"
#include "solvers/RodThreads.h"
#include "world/Loads.h"
#include "world/Random.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

// The per-index loops are worksharing loops with no enclosing parallel region: they run on the
// calling thread in index order, which the gravity shares rely on.
#define STRANDORA_WORKSHARE _Pragma("omp for schedule(static, 128)")

namespace {

int slotCount(const PositionBasedRod& m) { return slotsOf(m.rod).count(); }

// Gravity on the movable points and on every ghost slot, then each ghost point's share handed to
// its edge's points: the part of its weight that they do not already feel (f, from their mean
// acceleration along g). Ascending order matters: pass l reads the velocity of point l - 1 that
// pass l - 1 has just changed. A fixed point takes no share: a velocity there would move its
// prediction off its pin.
void applyGravity(const PositionBasedRod& m)
{
    const int n = m.rod.pointCount;
    const int edges = m.rod.edgeCount;
    const int slots = slotCount(m);
    const double dt = m.world.timeStep;
    const Vector3 g = m.world.gravity;
    const double* w = m.rod.invMasses.data();
    Vector3* v = m.rod.velocities.data();
    const Vector3* pv = m.rod.previousVelocities.data();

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
void predictPositions(const PositionBasedRod& m)
{
    const int n = m.rod.pointCount;
    const int slots = slotCount(m);
    const double dt = m.world.timeStep;
    const Vector3* x = m.rod.positions.data();
    const Vector3* v = m.rod.velocities.data();
    Vector3* p = m.rod.predictedPositions.data();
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
void jitterFromOldPositions(const PositionBasedRod& m)
{
    const Vector3 low(-0.01, -0.01, -0.01);
    const Vector3 high(0.01, 0.01, 0.01);
    const int slots = slotCount(m);
    for (int s = 0; s < slots; ++s) {
        const Vector3 offset = randomVectorInBox(m.random, low, high);
        m.rod.predictedPositions[s] = m.rod.invMasses[s] != 0.0 ? m.rod.positions[s] + offset : m.rod.positions[s];
    }
    m.rod.degenerateFrame = false;
}

// Velocities from the position change, damped; then the predictions become the positions. Fixed
// slots keep their velocity and position; ghost points keep no previous position.
void updateVelocitiesAndPositions(const PositionBasedRod& m)
{
    const int n = m.rod.pointCount;
    const int slots = slotCount(m);
    const double dt = m.world.timeStep;
    const double* w = m.rod.invMasses.data();
    const Vector3* p = m.rod.predictedPositions.data();
    Vector3* x = m.rod.positions.data();
    Vector3* v = m.rod.velocities.data();
    Vector3* xPrevious = m.rod.previousPositions.data();
    STRANDORA_WORKSHARE
    for (int i = 0; i < n; ++i) {
        if (w[i] != 0.0) {
            v[i] = (p[i] - x[i]) / dt;
            v[i] = v[i] * m.world.damping;
            xPrevious[i] = x[i];
            x[i] = p[i];
        }
    }
    STRANDORA_WORKSHARE
    for (int s = n; s < slots; ++s) {
        if (w[s] != 0.0) {
            v[s] = (p[s] - x[s]) / dt;
            v[s] = v[s] * m.world.damping;
            x[s] = p[s];
        }
    }
}

// The step, with each iteration's edge sweeps as sweepEdges(rod, forwards) and bend-and-twist
// projections as sweepBendTwist(m), so that the fast and the readable forms share everything else.
template <typename EdgeSweep, typename BendTwistSweep>
void step(const PositionBasedRod& m, EdgeSweep sweepEdges, BendTwistSweep sweepBendTwist)
{
    // An empty rod has nothing to move, not even ghost slot 0.
    if (m.rod.pointCount == 0) {
        return;
    }
    StageClock clock(m.times);
    m.rod.degenerateReported = false;

    // Remember the points' velocities: the gravity shares measure each point's change in this step.
    STRANDORA_WORKSHARE
    for (int i = 0; i < m.rod.pointCount; ++i) {
        m.rod.previousVelocities[i] = m.rod.velocities[i];
    }

    liftOntoRaisedGround(m.rod.positions.data(), m.rod.invMasses.data(), slotsOf(m.rod), m.world.ground_height);
    // External force, then an unconstrained guess of the new positions.
    applyGravity(m);
    applyPointLoads(m.rod, m.stepStart, m.world.timeStep);
    predictPositions(m);
    if (m.world.contactEnabled) {
        findContactPairs(contactOf(m), true);
    }
    clock.lap(positionBasedPredictStage);

    // Solver iterations: ground, edges (alternating direction), bend and twist, contact. Contact
    // every other pass, and always in the last, while its passes find little to correct; in a pass
    // after one that corrected an overlap deeper than contactDeepOverlap, it runs again: in a tight
    // coil the edge and bend-and-twist sweeps press the strands back into each other every pass, and
    // a pass left out lets that overlap build up for the next contact pass to undo by stretching
    // edges. The pairs are found again once the passes have carried points beyond the list's reach,
    // within the passes rather than at the step's end, so that the edges a pushed-back pair stretches
    // are mended by the passes that follow.
    const double deepOverlap = contactDeepOverlap * contactOf(m).radius;
    double deepest = 0.0;
    for (int j = 0; j < m.world.iterationCount; ++j) {
        projectOntoGround(m.rod.predictedPositions.data(), m.rod.positions.data(), m.rod.pointCount,
                          m.world.ground_height, groundFriction);
        clock.lap(positionBasedGroundStage);
        sweepEdges(m.rod, j % 2 == 0);
        clock.lap(positionBasedEdgeStage);
        sweepBendTwist(m);
        clock.lap(positionBasedBendTwistStage);
        if (m.world.contactEnabled && (j % 2 == 1 || j == m.world.iterationCount - 1 || deepest > deepOverlap)) {
            refreshContactPairs(contactOf(m));
            deepest = projectContacts(contactOf(m), m.rod.invMasses.data());
            clock.lap(positionBasedContactStage);
        }
    }

    if (m.rod.degenerateFrame) {
        jitterFromOldPositions(m);
    }
    if (m.world.contactEnabled) {
        closeContactStep(contactOf(m), m.rod.invMasses.data());
        clock.lap(positionBasedContactStage);
    }
    updateVelocitiesAndPositions(m);
    clock.lap(positionBasedUpdateStage);
}

// One iteration's edge sweeps as one loop, its projections inlined.
STRANDORA_WIDER_ENCODING void sweepEdges(Rod& rod, bool forwards) { sweepEdgeConstraints(rod, forwards); }

void readableBendTwistSweep(const PositionBasedRod& m)
{
    visitBendTwistEdges(m.rod.edgeCount, [&m](int a) { readableProjectDarbouxConstraint(m, a); });
    if (m.rod.slots().closed()) {
        readableProjectDarbouxConstraint(m, m.rod.edgeCount);
    }
}

} // namespace

ContactRod contactOf(const PositionBasedRod& m)
{
    return ContactRod{m.rod, m.contact, positionBasedContactRadius(m.world.contactRadius, m.rod),
                      m.world.contactFriction, m.rod.predictedPositions.data()};
}

void positionBasedRodStep(const PositionBasedRod& m) { step(m, sweepEdges, projectBendTwistConstraints); }

void readablePositionBasedRodStep(const PositionBasedRod& m)
{
    step(m, sweepEdgeConstraintsInOrder, readableBendTwistSweep);
}

PositionBasedSolver::PositionBasedSolver()
{
    times.count = positionBasedStageCount;
    times.stages[positionBasedDriveStage].name = "drive";
    times.stages[positionBasedPredictStage].name = "predict";
    times.stages[positionBasedGroundStage].name = "ground";
    times.stages[positionBasedEdgeStage].name = "edges";
    times.stages[positionBasedBendTwistStage].name = "bend and twist";
    times.stages[positionBasedContactStage].name = "contact";
    times.stages[positionBasedUpdateStage].name = "velocity update";
}

void PositionBasedSolver::prepare(const WorldStep& world) { rodTimes.assign(world.rodCount, StageTimes()); }

void PositionBasedSolver::step(const WorldStep& w)
{
    StageClock clock(&times);
    double stepStart = 0.0;
    if (!startStep(w, clock, positionBasedDriveStage, stepStart)) {
        return;
    }
    stepRodsInParallel(w.rodCount, w.threads, times, rodTimes, [&w, stepStart](std::size_t k, StageTimes* t) {
        imposeMotions(*w.rods[k], stepStart, stepStart + w.settings.timeStep);
        positionBasedRodStep(
            PositionBasedRod{*w.rods[k], w.settings, *w.contacts[k], rodRandom(w, k), w.console, t, stepStart});
    });
}
