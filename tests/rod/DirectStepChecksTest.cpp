// The direct solver's step as a user meets it, sub-steps included, against what follows from the
// equations alone: faults that whole-run checks pass over.
#include "TestSupport.h"

#include <cmath>

#include "RodFixtures.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/Scenes.h"

namespace {

// The weightless free rod (scene 4), straight at rest, with the direct solver, far above any ground.
RodModel straightFreeRod(unsigned int points)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    capturedConsole([&] { buildScene(m, 4, points); });
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.ground_height = -1e9;
    return m;
}

// The rod's momentum along x over its mass: the velocity of its centre of mass along x, with the
// masses the direct solver gives its points (the ghosts carry none that translates).
double centreVelocityX(const RodModel& m)
{
    double momentum = 0.0;
    double mass = 0.0;
    for (int i = 0; i < m.pointCount; ++i) {
        momentum += directSlotMass(m, i) * m.velocities[i].x;
        mass += directSlotMass(m, i);
    }
    return momentum / mass;
}

} // namespace

// Damping takes the factor once a step, however the step is cut. The weightless free rod is let go
// straight, flying along its length at u, with its rest curvature (scene 4's) and one Newton
// iteration a step: it curls so fast that its next steps are taken in sub-steps. Nothing but its
// own forces acts on it, so its momentum is the flight's alone: the centre of mass's velocity falls
// by exactly the damping factor each step, never by the factor once per sub-step.
TEST(DirectStepChecks, DampingTakesItsFactorOncePerStepHoweverTheStepIsCut)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    capturedConsole([&] { buildScene(m, 4, 9); });
    m.ground_height = -1e9;
    m.damping = 0.9;
    m.newtonIterations = 1;
    const double u = 0.5; // m/s, along the rod
    for (int s = 0; s < slotsOf(m).count(); ++s) {
        if (s != m.pointCount) {
            m.velocities[s] = Vector3(u, 0.0, 0.0);
        }
    }
    ASSERT_NEAR(centreVelocityX(m), u, 1e-12);
    double expected = u;
    int cutSteps = 0;
    for (int step = 1; step <= 3; ++step) {
        capturedConsole([&] { m.SimulationStep(); });
        expected *= 0.9;
        // A sub-step kept unconverged leaves the rod at rest by design: the fixture must not need one.
        ASSERT_EQ(m.directState().unconverged, 0) << "step " << step;
        cutSteps += m.directState().substeps > 1 ? 1 : 0;
        EXPECT_NEAR(centreVelocityX(m), expected, 1e-9)
            << "step " << step << ", " << m.directState().substeps << " sub-steps";
    }
    ASSERT_GE(cutSteps, 2) << "the fixture must cut its steps";
}

namespace {

// Stretches the first (or the last) edge of the rod to factor times its length, its outer point
// moved outwards along the rod and its ghost with the edge's middle.
void stretchEndEdge(RodModel& m, bool last, double factor)
{
    const int n = m.pointCount;
    const int outer = last ? n - 1 : 0;
    const int inner = last ? n - 2 : 1;
    const int ghost = ghostSlot(n, last ? m.edgeCount : 1);
    const Vector3 d = m.positions[outer] - m.positions[inner];
    m.positions[outer] = m.positions[inner] + factor * d;
    m.positions[ghost] = m.positions[ghost] + 0.5 * (factor - 1.0) * d;
}

struct StepOutcome {
    int substeps = 0;
    double edgeError = 0.0;
    double darbouxMax = 0.0;
};

StepOutcome oneStep(RodModel& m)
{
    capturedConsole([&] { m.SimulationStep(); });
    return {m.directState().substeps, largestRelativeEdgeError(m), darbouxDistance(m).max};
}

} // namespace

// The step's checks see every joint and every edge: a straight free rod (no rest curvature, no
// gravity, one Newton iteration a step) whose only violent edge or joint is at one end takes its
// steps alike whichever end that is, the two being mirror images, and is left whole. A joint turned
// 2.8 or 3 rad is within what a sub-step may keep: one iteration takes it part of the way back and
// the next steps take the rest, the short way (no turn of twist lost). One turned 3.1 rad is still
// past 0.95 of a half turn after one iteration, so the check on the joints splits that step, and
// its sub-steps settle it within the step. A check that left out the last joint or the last edge
// would take the violent last one's step whole and leave it torn or turned.
TEST(DirectStepChecks, AViolentLastEdgeOrJointIsTreatedAsTheFirstIs)
{
    struct Case {
        const char* what;
        void (*violate)(RodModel&, bool last);
    };
    const Case cases[] = {
        {"an end edge twice its length", [](RodModel& m, bool last) { stretchEndEdge(m, last, 2.0); }},
        {"an end edge three times its length", [](RodModel& m, bool last) { stretchEndEdge(m, last, 3.0); }},
        {"an end joint turned 2.8 rad",
         [](RodModel& m, bool last) { turnEdgeAboutItsAxis(m, last ? m.edgeCount : 1, 2.8); }},
        {"an end joint turned 3 rad",
         [](RodModel& m, bool last) { turnEdgeAboutItsAxis(m, last ? m.edgeCount : 1, 3.0); }},
        {"an end joint turned 3.1 rad",
         [](RodModel& m, bool last) { turnEdgeAboutItsAxis(m, last ? m.edgeCount : 1, 3.1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int steps = 4;
        StepOutcome outcome[2][steps];
        unsigned long long slips[2] = {0, 0};
        for (const bool last : {false, true}) {
            RodModel m = straightFreeRod(9);
            m.newtonIterations = 1;
            c.violate(m, last);
            for (int step = 0; step < steps; ++step) {
                outcome[last ? 1 : 0][step] = oneStep(m);
            }
            slips[last ? 1 : 0] = m.directState().totalTwistSlips;
        }
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step + 1);
            EXPECT_EQ(outcome[1][step].substeps, outcome[0][step].substeps);
            EXPECT_NEAR(outcome[1][step].edgeError, outcome[0][step].edgeError, 1e-9);
            EXPECT_NEAR(outcome[1][step].darbouxMax, outcome[0][step].darbouxMax, 1e-9);
            for (const StepOutcome* o : {&outcome[0][step], &outcome[1][step]}) {
                EXPECT_LT(o->edgeError, 0.01);
            }
        }
        for (int end = 0; end < 2; ++end) {
            EXPECT_LT(outcome[end][steps - 1].darbouxMax, 0.1);
            EXPECT_EQ(slips[end], 0u);
        }
    }
}
