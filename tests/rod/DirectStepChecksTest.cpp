// The direct solver's step as a user meets it, sub-steps included, against what follows from the
// equations alone: faults that whole-run checks pass over.
#include "TestSupport.h"

#include <cmath>

#include "RodFixtures.h"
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
