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

// The mean x velocity of the rod points.
double meanVelocityX(const RodModel& m)
{
    double sum = 0.0;
    for (int i = 0; i < m.pointCount; ++i) {
        sum += m.velocities[i].x;
    }
    return sum / m.pointCount;
}

} // namespace

// Damping takes the factor once a step, however the step is cut. A straight free rod flies along
// its length at u while it spins fast about the axis of its ghosts' offset through its middle, so
// fast that the step is taken in sub-steps. The spin, the ghosts' offset and the internal forces are
// the same for the point at i and the one at n - 1 - i turned half a turn about that axis, so the
// mean x velocity of the points is the flight's alone, whatever the masses: it falls by exactly
// the damping factor each step, never by the factor once per sub-step.
TEST(DirectStepChecks, DampingTakesItsFactorOncePerStepHoweverTheStepIsCut)
{
    RodModel m = straightFreeRod(9);
    m.damping = 0.9;
    m.newtonIterations = 1;
    const int n = m.pointCount;
    const Vector3 centre = 0.5 * (m.positions[0] + m.positions[n - 1]);
    const Vector3 axis = normalized(m.positions[n + 1] - 0.5 * (m.positions[0] + m.positions[1]));
    ASSERT_NEAR(dot(axis, normalized(m.positions[n - 1] - m.positions[0])), 0.0, 1e-12);
    const double u = 0.5;                  // m/s, along the rod
    const double omega = 1.0 / m.timeStep; // a radian a step
    for (int s = 0; s < n + m.edgeCount + 1; ++s) {
        if (s != n) {
            m.velocities[s] = Vector3(u, 0.0, 0.0) + omega * cross(axis, m.positions[s] - centre);
        }
    }
    ASSERT_NEAR(meanVelocityX(m), u, 1e-12);
    double expected = u;
    for (int step = 1; step <= 2; ++step) {
        capturedConsole([&] { m.SimulationStep(); });
        expected *= 0.9;
        ASSERT_GT(m.direct.substeps, 1) << "the fixture must cut the step, step " << step;
        EXPECT_NEAR(meanVelocityX(m), expected, 1e-9) << "step " << step << ", " << m.direct.substeps << " sub-steps";
    }
}

namespace {

// Stretches the first (or the last) edge of the rod to factor times its length, its outer point
// moved outwards along the rod and its ghost with the edge's middle.
void stretchEndEdge(RodModel& m, bool last, double factor)
{
    const int n = m.pointCount;
    const int outer = last ? n - 1 : 0;
    const int inner = last ? n - 2 : 1;
    const int ghost = n + (last ? m.edgeCount : 1);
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
    return {m.direct.substeps, largestRelativeEdgeError(m), darbouxDistance(m).max};
}

} // namespace

// The step's checks see every joint and every edge: a straight free rod (no rest curvature, no
// gravity, one Newton iteration a step) whose only violent edge or joint is at one end takes its
// step alike whichever end that is, the two being mirror images, and leaves the rod whole and the
// joint settled. A check that left out the last joint or the last edge would take the violent
// last one's step whole and leave it torn or turned.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepOutcome outcome[2];
        for (const bool last : {false, true}) {
            RodModel m = straightFreeRod(9);
            m.newtonIterations = 1;
            c.violate(m, last);
            outcome[last ? 1 : 0] = oneStep(m);
        }
        EXPECT_EQ(outcome[1].substeps, outcome[0].substeps);
        EXPECT_NEAR(outcome[1].edgeError, outcome[0].edgeError, 1e-9);
        EXPECT_NEAR(outcome[1].darbouxMax, outcome[0].darbouxMax, 1e-9);
        for (const StepOutcome& o : outcome) {
            EXPECT_LT(o.edgeError, 0.01);
            EXPECT_LT(o.darbouxMax, 0.1);
        }
    }
}
