// The direct solver's Newton iteration as a user meets it: the ground met inside the iterations
// with Coulomb friction, and settings at the ends of their ranges.
#include "TestSupport.h"

#include <cmath>

#include "math/Constants.h"
#include "rod/EndTurning.h"
#include "rod/Measures.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

namespace {

template <typename Body> std::string quietly(Body body) { return capturedConsole(body); }

// A straight rod along x with both end edges clamped, every frame alike, no gravity and no
// contact: the plectoneme's clamps without its bow.
RodModel straightClampedRod(unsigned int points)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    quietly([&] { buildScene(m, 6, points); });
    m.contactEnabled = false;
    m.driver = SceneDriver::None;
    m.ground_height = -1e9;
    const int n = m.pointCount;
    const double l = m.stretchConstraints[0].restLength;
    const Vector3 ghost = m.positions[ghostSlot(n, 1)] - 0.5 * (m.positions[0] + m.positions[1]);
    for (int i = 0; i < n; ++i) {
        m.positions[i] = m.positions[0] + Vector3(l * i, 0.0, 0.0);
        m.predictedPositions[i] = m.positions[i];
    }
    for (int e = 1; e < n; ++e) {
        m.positions[ghostSlot(n, e)] = 0.5 * (m.positions[e - 1] + m.positions[e]) + ghost;
        m.predictedPositions[ghostSlot(n, e)] = m.positions[ghostSlot(n, e)];
    }
    return m;
}

} // namespace

// A straight rod laid on the ground and sent along its axis at v slides to a stop after
// v^2 / (2 mu g), mu the ground's friction coefficient, and stays on the ground: neither below it
// nor lifted off. Sent half as fast it goes a quarter as far. (Coulomb friction met within the
// Newton iterations: each point's force along the ground mu times the force into it.)
TEST(DirectNewton, RodSlidesToAStopOnTheGround)
{
    const double g = 0.0981;
    for (const double speed : {0.05, 0.025}) {
        SCOPED_TRACE(testing::Message() << speed << " m/s");
        RodModel m;
        m.solver = RodSolver::Direct;
        quietly([&] { buildScene(m, 3, 9); });
        m.bend_u = m.bend_v = m.twist = 0.0;
        m.damping = 1.0;
        m.gravity = Vector3(0.0, -g, 0.0);
        m.ground_height = 0.0;
        const int n = m.pointCount;
        const double l = m.stretchConstraints[0].restLength;
        const Vector3 ghost = m.positions[ghostSlot(n, 1)] - 0.5 * (m.positions[0] + m.positions[1]);
        for (int i = 0; i < n; ++i) {
            m.positions[i] = Vector3(l * i, 0.0, 0.0);
        }
        for (int e = 1; e < n; ++e) {
            m.positions[ghostSlot(n, e)] = 0.5 * (m.positions[e - 1] + m.positions[e]) + ghost;
        }
        for (int s = 0; s < 2 * n; ++s) {
            m.velocities[s] = s == n ? Vector3() : Vector3(speed, 0.0, 0.0);
        }
        const double stop = speed * speed / (2.0 * groundFriction * g);
        const double start = m.positions[n / 2].x;
        double lowest = 0.0;
        double highest = 0.0;
        quietly([&] {
            for (int step = 0; step < static_cast<int>(1.5 * speed / (groundFriction * g) / m.timeStep); ++step) {
                m.SimulationStep();
                for (int i = 0; i < n; ++i) {
                    lowest = std::fmin(lowest, m.positions[i].y);
                    highest = std::fmax(highest, m.positions[i].y);
                }
            }
        });
        EXPECT_NEAR(m.positions[n / 2].x - start, stop, 0.03 * stop);
        EXPECT_NEAR(m.velocities[n / 2].x, 0.0, 1e-9);
        EXPECT_GE(lowest, 0.0);
        EXPECT_LT(highest, 1e-6);
    }
}

// A material far stiffer than its mass at the default step (E / rho = 1e9; the straight rod would
// curl into its rest shape within a fraction of a sub-step) is more than four Newton iterations
// can meet: each such step says so on the console once and in the counters, and the rod is
// neither flung nor blown up, its energy never above what it started with.
TEST(DirectNewton, UnmetStepsSaySoAndFlingNothing)
{
    struct Setting {
        double young;
        double density;
    };
    for (const Setting setting : {Setting{1e12, 1000.0}, Setting{1e9, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "E " << setting.young << " Pa, rho " << setting.density);
        RodModel m;
        m.solver = RodSolver::Direct;
        quietly([&] { buildScene(m, 0, 21); });
        m.material.youngModulus = setting.young;
        m.material.density = setting.density;
        const auto start = m.positions;
        constexpr int steps = 40;
        const std::string printed = quietly([&] {
            for (int step = 0; step < steps; ++step) {
                m.SimulationStep();
            }
        });
        const DirectSolverState& d = m.directState();
        const unsigned long long said = d.totalUnconvergedSteps + d.totalTwistLimitSteps;
        EXPECT_GT(said, 0u);
        EXPECT_LE(said, static_cast<unsigned long long>(steps));
        int lines = 0;
        for (std::size_t at = printed.find("Direct solver:"); at != std::string::npos;
             at = printed.find("Direct solver:", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(static_cast<unsigned long long>(lines), said);
        for (int s = 0; s < 2 * m.pointCount; ++s) {
            EXPECT_LT(length(m.positions[s] - start[s]), 2.0 * m.pointCount * m.stretchConstraints[0].restLength);
        }
        // What the straight rod held at the start: bending and twist energy against its rest
        // Darboux vector at every inner joint, and its weight above the ground.
        const RodMaterial& mat = m.material;
        const double l = m.stretchConstraints[0].restLength;
        const double elastic = (m.pointCount - 2) * 0.5 / l *
                               (mat.youngModulus * mat.secondMoment() * (m.bend_u * m.bend_u + m.bend_v * m.bend_v) +
                                mat.shearModulus * mat.polarMoment() * m.twist * m.twist);
        const double weight = mat.density * mat.area() * l * (m.pointCount - 1) * length(m.gravity) * 4.0;
        EXPECT_LT(kineticEnergy(m), elastic + weight);
    }
}

// A joint carried past half a turn loses a turn of twist that no later step can give back; the
// solver says so on the console and counts it. A straight rod of four edges, its end edges
// clamped, is turned 1.35 turns a twentieth of a turn a step (its three joints 0.9 of a half turn
// each), and then turned a tenth of a turn at once: the joint beside the turned edge passes half
// a turn. Turned a tenth back instead, no joint passes, and nothing is said.
TEST(DirectNewton, JointPassingHalfATurnIsReported)
{
    for (const double last : {-0.1, 0.1}) {
        SCOPED_TRACE(testing::Message() << last << " turn at once");
        RodModel m = straightClampedRod(5);
        quietly([&] {
            for (int step = 0; step < 27; ++step) {
                turnClampedEnd(m, 2.0 * pi / 20.0);
                m.SimulationStep();
            }
        });
        ASSERT_EQ(m.directState().totalTwistSlips, 0u);
        turnClampedEnd(m, 2.0 * pi * last);
        const std::string printed = quietly([&] { m.SimulationStep(); });
        const bool passed = last > 0.0;
        EXPECT_EQ(m.directState().totalTwistSlips, passed ? 1u : 0u);
        EXPECT_EQ(printed.find("a turn of twist is lost") != std::string::npos, passed) << printed;
    }
}

// A long rod hanging from its first point, let go straight with its rest shape curled: it coils
// up and its free end whips, its edges turning far within a step all along it. Over a whole run
// its steps are taken whole but for a few (at most 1.2 solves a step, every sub-step and retry
// counted), none is left unconverged, no joint loses a turn, and every edge stays within 5% of
// its rest length (measured at 2101 points: 1.04 solves a step, edges within 3%). Iterations that
// started from the edges' targets, longer than their edges where these turn fast, and held the
// ghosts' own rows to 5%, split a step in two for every other step (1.5 solves a step).
TEST(DirectNewton, WhippingFreeEndTakesWholeSteps)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    quietly([&] { buildScene(m, 0, 2101); });
    constexpr int steps = 300;
    double edgeError = 0.0;
    quietly([&] {
        for (int step = 1; step <= steps; ++step) {
            m.SimulationStep();
            edgeError = std::fmax(edgeError, largestRelativeEdgeError(m));
        }
    });
    EXPECT_LE(m.directState().totalSolves, 6u * steps / 5u);
    EXPECT_EQ(m.directState().totalUnconvergedSteps, 0u);
    EXPECT_EQ(m.directState().totalTwistSlips, 0u);
    EXPECT_LE(edgeError, 0.05);
}

// A rod pinned at both ends and held straight by them, its rest shape curled: nearly straight, its
// frames turn far for a small move of its points, by up to a radian a step. Over a whole run its
// steps are taken whole but for a few (at most 1.5 solves a step on average, every sub-step and
// retry counted), none is left unconverged, every edge stays within 5% of its rest length, and the
// frames' motion dies down rather than being fed: the kinetic energy over the last second of the
// run is below a fifth of that over the first (measured: 1.01 and 1.03 solves a step; 0.06 and
// 0.03 of it). Iterations started with the ghosts at their targets, outside the circles they turn
// on, took 2.6 and 6.8 solves a step and kept 0.8 and 0.4 of it.
TEST(DirectNewton, TautRodWithACurledRestShapeTakesWholeSteps)
{
    struct Rest {
        double bendU;
        double twist;
    };
    for (const Rest rest : {Rest{-0.4, -0.05}, Rest{-0.6, 0.2}}) {
        SCOPED_TRACE(testing::Message() << "bend_u " << rest.bendU << ", twist " << rest.twist);
        RodModel m;
        m.solver = RodSolver::Direct;
        quietly([&] { buildScene(m, 2, 99); });
        m.bend_u = rest.bendU;
        m.twist = rest.twist;
        constexpr int steps = 300;
        constexpr int second = 30;
        double first = 0.0;
        double last = 0.0;
        double edgeError = 0.0;
        quietly([&] {
            for (int step = 1; step <= steps; ++step) {
                m.SimulationStep();
                edgeError = std::fmax(edgeError, largestRelativeEdgeError(m));
                first += step <= second ? kineticEnergy(m) : 0.0;
                last += step > steps - second ? kineticEnergy(m) : 0.0;
            }
        });
        EXPECT_LE(m.directState().totalSolves, 3u * steps / 2u);
        EXPECT_EQ(m.directState().totalUnconvergedSteps, 0u);
        EXPECT_LE(edgeError, 0.05);
        EXPECT_LT(last, 0.2 * first);
    }
}
