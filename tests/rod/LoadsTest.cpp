// Point loads and imposed motions of held ends: followed exactly by both solvers, checked against
// the rigid motion, the impulse and beam statics computed here.
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math/Constants.h"
#include "rod/Loads.h"
#include "rod/Measures.h"
#include "rod/Scenes.h"

namespace {

constexpr double forever = std::numeric_limits<double>::infinity();

// A scene with a straight rest shape, the ground out of reach.
RodModel scene(int number, unsigned int points, RodSolver solver)
{
    RodModel m;
    m.solver = solver;
    capturedConsole([&] { buildScene(m, number, points); });
    m.bend_u = m.bend_v = m.twist = 0.0;
    m.ground_height = -1e9;
    return m;
}

void run(RodModel& m, int steps)
{
    capturedConsole([&] {
        for (int k = 0; k < steps; ++k) {
            m.SimulationStep();
        }
    });
}

const char* solverName(RodSolver s) { return s == RodSolver::Direct ? "direct" : "iterative"; }

// v turned by angle about the unit axis u, from the turn's matrix written out.
Vector3 turnedAbout(const Vector3& u, double angle, const Vector3& v)
{
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    return {(c + k * u.x * u.x) * v.x + (k * u.x * u.y - s * u.z) * v.y + (k * u.x * u.z + s * u.y) * v.z,
            (k * u.x * u.y + s * u.z) * v.x + (c + k * u.y * u.y) * v.y + (k * u.y * u.z - s * u.x) * v.z,
            (k * u.x * u.z - s * u.y) * v.x + (k * u.y * u.z + s * u.x) * v.y + (c + k * u.z * u.z) * v.z};
}

// The time a window has run by time t.
double elapsed(double start, double duration, double t) { return std::clamp(t - start, 0.0, duration); }

} // namespace

// After every step the moved slots stand at the rigid motion of where they started, by v t and the
// turn rate t, t the time the motion has run: windows that start and end inside a step (1/30 s)
// move for exactly their part of it, and once a motion ends its slots stay where it left them. The
// direct solver takes its steps as sub-steps: some are rejected and taken again as halves (as the
// straight rods curl into their rest shape), and the motion is undone and taken again with them.
TEST(ImposedMotion, SlotsFollowTheRigidMotionExactlyInBothSolvers)
{
    struct Case {
        int scene; // 5: the cantilever's clamped edge 1; 0: the fixed first point
        ImposedMotion motion;
    };
    const auto edgeMotion = [](Vector3 v, double rate, double start, double duration) {
        ImposedMotion m;
        m.edge = 1;
        m.velocity = v;
        m.turnRate = rate;
        m.start = start;
        m.duration = duration;
        return m;
    };
    ImposedMotion point;
    point.point = 0;
    point.velocity = Vector3(0.2, -0.1, 0.3);
    point.start = 0.3;
    point.duration = 0.71;
    const Case cases[] = {
        {5, edgeMotion(Vector3(0.0, 0.0, 0.0), 1.5, 0.05, 0.5)},
        {5, edgeMotion(Vector3(0.1, 0.25, -0.15), -0.8, 0.0, forever)},
        {5, edgeMotion(Vector3(-0.3, 0.0, 0.2), 0.0, 0.41, 0.37)},
        {0, point},
    };
    unsigned long long rejected = 0;
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        for (const Case& c : cases) {
            RodModel m = scene(c.scene, 21, solver);
            // The default curled rest shape, let go: the rod moves hard while its held end does.
            m.bend_u = RodModel().bend_u;
            m.bend_v = RodModel().bend_v;
            m.twist = RodModel().twist;
            const ImposedMotion& motion = c.motion;
            ASSERT_EQ(motionError(m, motion), "");
            m.motions.push_back(motion);
            const int n = m.pointCount;
            const bool onEdge = motion.edge >= 0;
            const std::vector<int> slots = onEdge ? std::vector<int>{0, 1, n + 1} : std::vector<int>{0};
            std::vector<Vector3> start;
            for (const int s : slots) {
                start.push_back(m.positions[s]);
            }
            const Vector3 middle = 0.5 * (m.positions[0] + m.positions[1]);
            const Vector3 axis = normalized(m.positions[1] - m.positions[0]);
            bool allExact = true;
            for (int k = 1; k <= 40 && allExact; ++k) {
                run(m, 1);
                const double t = elapsed(motion.start, motion.duration, k / 30.0);
                const Vector3 shift = t * motion.velocity;
                for (std::size_t j = 0; j < slots.size(); ++j) {
                    const Vector3 expected =
                        slots[j] > n ? middle + shift + turnedAbout(axis, motion.turnRate * t, start[j] - middle)
                                     : start[j] + shift;
                    allExact = vectorNear(m.positions[slots[j]], expected, 1e-12);
                    EXPECT_TRUE(allExact)
                        << solverName(solver) << ", scene " << c.scene << ", step " << k << ", slot " << slots[j]
                        << ": " << vectorNear(m.positions[slots[j]], expected, 1e-12).message();
                }
                if (onEdge) {
                    EXPECT_NEAR(m.endTurn, motion.turnRate * t, 1e-12) << "step " << k;
                }
            }
            rejected += m.directState().totalRejected;
        }
    }
    EXPECT_GT(rejected, 0u);
}

// Moving a share of the time forwards and then back leaves every slot where it was: what the
// direct solver does to a sub-step it rejects. Only what the motion names moves.
TEST(ImposedMotion, BackByTheSameShareUndoesIt)
{
    RodModel m = scene(6, 21, RodSolver::Iterative); // both end edges clamped
    const std::vector<Vector3> before = m.positions;
    ImposedMotion motion;
    motion.edge = m.edgeCount;
    motion.velocity = Vector3(0.4, -0.2, 0.1);
    motion.turnRate = 2.0;
    m.motions.push_back(motion);
    imposeMotions(m, 0.1, 0.35);
    const int g = ghostSlot(m.pointCount, m.edgeCount);
    EXPECT_GT(length(m.positions[g] - before[g]), 0.1);
    for (std::size_t s = 0; s < before.size(); ++s) {
        if (s != 19 && s != 20 && s != static_cast<std::size_t>(g)) {
            EXPECT_EQ(m.positions[s], before[s]) << "slot " << s;
        }
        EXPECT_EQ(m.predictedPositions[s], m.positions[s]) << "slot " << s;
    }
    EXPECT_NEAR(m.endTurn, 0.5, 1e-15);
    imposeMotions(m, 0.35, 0.1);
    for (std::size_t s = 0; s < before.size(); ++s) {
        EXPECT_VEC_NEAR(m.positions[s], before[s], 1e-14);
    }
    EXPECT_NEAR(m.endTurn, 0.0, 1e-15);

    // The first clamped end turned is the other end turned back, as the linking number counts it.
    m.motions[0].edge = 1;
    imposeMotions(m, 0.0, 0.25);
    EXPECT_NEAR(m.endTurn, -0.5, 1e-15);
}

// The direct solver sees a moving clamp as imposed positions at each sub-step's end, as the
// position-based one sees it at each step's: a bowed rod held by both end edges, weightless and
// settled, then one clamp drawn away until the rod is nearly straight (from half its length apart
// to 0.85 of it), slowly and ten times as fast. Every edge stays within 5% of its length at every
// step, no point moves faster than the clamp (nothing is flung), and the clamp ends where the
// motion takes it.
TEST(ImposedMotion, AClampDrawnAwayFlingsNothing)
{
    for (const RodSolver solver : {RodSolver::Direct, RodSolver::Iterative}) {
        for (const double duration : {15.0, 1.5}) {
            RodModel m = scene(6, 31, solver);
            m.driver = SceneDriver::None;
            m.contactEnabled = false;
            m.damping = 0.95;
            run(m, 150);
            const int n = m.pointCount;
            const double rodLength = 0.3 * (n - 1);
            ImposedMotion motion;
            motion.edge = m.edgeCount;
            motion.velocity = Vector3(0.35 * rodLength / duration, 0.0, 0.0);
            motion.start = m.time;
            motion.duration = duration;
            ASSERT_EQ(motionError(m, motion), "");
            m.motions.push_back(motion);
            const double clampStart = m.positions[n - 1].x;
            double worstStretch = 0.0, fastest = 0.0;
            for (int k = 0; k < 30 * (duration + 3.0); ++k) {
                run(m, 1);
                worstStretch = std::max(worstStretch, largestRelativeEdgeError(m));
                for (int i = 0; i < n; ++i) {
                    fastest = std::max(fastest, length(m.velocities[i]));
                }
            }
            const std::string name = std::string(solverName(solver)) + ", over " + std::to_string(duration) + " s";
            EXPECT_LT(worstStretch, 0.05) << name;
            EXPECT_LT(fastest, motion.velocity.x) << name;
            EXPECT_NEAR(m.positions[n - 1].x - clampStart, 0.35 * rodLength, 1e-9) << name;
        }
    }
}

// A load's impulse is exactly what it gives a free, weightless, undamped rod: the rod's momentum
// (each solver's own masses) is F times the time the load acted, which starts and ends inside
// steps; a load on a fixed point moves nothing.
TEST(PointLoad, GivesTheRodItsImpulseInBothSolvers)
{
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        RodModel m = scene(4, 9, solver);
        m.damping = 1.0;
        PointLoad load;
        load.point = 3;
        load.force = Vector3(0.3, -0.2, 0.1);
        load.start = 0.05;
        load.duration = 0.1;
        ASSERT_EQ(loadError(m, load), "");
        m.pointLoads.push_back(load);
        run(m, 12);
        Vector3 momentum;
        for (int s = 0; s < 2 * m.pointCount; ++s) {
            const double mass = solver == RodSolver::Direct ? (s < m.pointCount ? directSlotMass(m, s) : 0.0)
                                                            : (m.invMasses[s] > 0.0 ? 1.0 / m.invMasses[s] : 0.0);
            momentum = momentum + mass * m.velocities[s];
        }
        EXPECT_VEC_NEAR(momentum, 0.1 * load.force, 1e-10) << solverName(solver);
    }

    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        RodModel plain = scene(0, 9, solver);
        RodModel held = plain;
        PointLoad onFixed;
        onFixed.force = Vector3(1.0, 2.0, 3.0);
        held.pointLoads.push_back(onFixed);
        run(plain, 5);
        run(held, 5);
        EXPECT_EQ(held.positions, plain.positions) << solverName(solver);
    }
}

// A cantilever, weightless, with a small load P at one point settles on beam statics: the tip
// deflects P a^2 (3 L - a) / (6 E I) for a load a from the clamp (the middle of the clamped first
// edge), P L^3 / (3 E I) at the tip. The load near the clamp shows that it acts where it is put.
TEST(PointLoad, CantileverSettlesOnBeamStatics)
{
    constexpr int points = 33;
    constexpr double spacing = 0.3;
    const double beam = (points - 1.5) * spacing;
    const double radius = RodMaterial().radius;
    const double bending = RodMaterial().youngModulus * pi * std::pow(radius, 4) / 4.0;
    for (const int loaded : {points - 1, 12}) {
        RodModel m = scene(5, points, RodSolver::Direct);
        m.gravity = Vector3();
        // Critical damping of the first mode, exp(-2 omega h) a step: settled in a few periods.
        const double massPerLength = RodMaterial().density * pi * radius * radius;
        const double omega = 1.8751 * 1.8751 * std::sqrt(bending / (massPerLength * std::pow(beam, 4)));
        m.damping = std::exp(-2.0 * omega * m.timeStep);
        const double a = (loaded - 0.5) * spacing;
        const double force = 0.01 * bending / (beam * beam); // P L^2 / (E I) = 0.01
        PointLoad load;
        load.point = loaded;
        load.force = Vector3(0.0, 0.0, -force);
        m.pointLoads.push_back(load);
        run(m, 1500);
        const double theory = force * a * a * (3.0 * beam - a) / (6.0 * bending);
        const double tip = -m.positions[points - 1].z;
        // The discrete beam's own error: 2.5e-4 at the tip, 1.9e-3 for the load at point 12.
        EXPECT_NEAR(tip / theory, 1.0, 3e-3) << "load on point " << loaded;
        EXPECT_LT(length(m.velocities[points - 1]), 1e-9 * beam) << "load on point " << loaded;
    }
}

// The front ends' checks: each refusal names what is wrong; what they accept, the steps follow.
TEST(LoadsAndMotions, ErrorsNameWhatIsWrong)
{
    RodModel cantilever = scene(5, 9, RodSolver::Iterative); // edge 1 clamped
    RodModel hung = scene(0, 9, RodSolver::Iterative);       // point 0 fixed
    const auto edge = [](int e, double rate = 0.0) {
        ImposedMotion m;
        m.edge = e;
        m.turnRate = rate;
        return m;
    };
    const auto point = [](int p, double rate = 0.0) {
        ImposedMotion m;
        m.point = p;
        m.turnRate = rate;
        return m;
    };
    ImposedMotion both = edge(1);
    both.point = 0;
    ImposedMotion notANumber = edge(1);
    notANumber.velocity.y = std::nan("");
    ImposedMotion backwards = edge(1);
    backwards.duration = -1.0;
    struct MotionCase {
        const RodModel* model;
        ImposedMotion motion;
        const char* says; // empty: accepted
    };
    const MotionCase motions[] = {
        {&cantilever, edge(1, 2.0), ""},
        {&hung, point(0), ""},
        {&cantilever, ImposedMotion(), "names neither"},
        {&cantilever, both, "both an edge and a point"},
        {&cantilever, notANumber, "must be finite"},
        {&cantilever, backwards, "duration at least 0"},
        {&cantilever, edge(9), "edges 1 to 8"},
        {&cantilever, edge(0), "edges 1 to 8"},
        {&cantilever, edge(2), "not clamped"},
        {&cantilever, point(5), "movable"},
        {&cantilever, point(9), "points 0 to 8"},
        {&cantilever, point(0), "fixed point 1 holds it by an edge that the motion would stretch; move clamped edge 1"},
        {&hung, point(0, 1.0), "no axis to turn about"},
        {&cantilever, edge(1, 48.0), "more than a quarter turn"},
    };
    for (const MotionCase& c : motions) {
        const std::string error = motionError(*c.model, c.motion);
        if (c.says[0] == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }

    const auto load = [](int p, Vector3 force, double duration = forever) {
        PointLoad l;
        l.point = p;
        l.force = force;
        l.duration = duration;
        return l;
    };
    struct LoadCase {
        PointLoad load;
        const char* says;
    };
    const LoadCase loads[] = {
        {load(8, Vector3(0.0, -1.0, 0.0)), ""},
        {load(1, Vector3(0.0, -1.0, 0.0)), "fixed, so the load would move nothing"},
        {load(9, Vector3()), "points 0 to 8"},
        {load(-1, Vector3()), "points 0 to 8"},
        {load(4, Vector3(std::nan(""), 0.0, 0.0)), "finite"},
        {load(4, Vector3(0.0, forever, 0.0)), "finite"},
        {load(4, Vector3(), -0.5), "at least 0 s"},
    };
    for (const LoadCase& c : loads) {
        const std::string error = loadError(cantilever, c.load);
        if (c.says[0] == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
}

// Loads and motions that no front end checked are left out of the steps, never indexed blindly:
// both solvers' runs with only those entries are bit for bit the runs without them.
TEST(LoadsAndMotions, StepsSkipWhatTheModelCannotTake)
{
    for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
        RodModel plain = scene(5, 9, solver);
        RodModel given = plain;
        const auto motion = [](int edge, int point, double rate) {
            ImposedMotion m;
            m.edge = edge;
            m.point = point;
            m.velocity = Vector3(1.0, 0.0, 0.0);
            m.turnRate = rate;
            return m;
        };
        given.motions = {motion(9, -1, 0.0), motion(-7, -1, 0.0), motion(2, -1, 0.0), motion(-1, 100, 0.0),
                         motion(-1, 4, 0.0), motion(1, 0, 0.0),   motion(-1, 0, 1.0), motion(1, -1, std::nan(""))};
        PointLoad far;
        far.point = 1000;
        far.force = Vector3(1.0, 1.0, 1.0);
        PointLoad wild = far;
        wild.point = 4;
        wild.force.x = std::nan("");
        given.pointLoads = {far, wild};
        run(plain, 20);
        run(given, 20);
        EXPECT_EQ(given.positions, plain.positions) << solverName(solver);
        EXPECT_EQ(given.velocities, plain.velocities) << solverName(solver);
    }
}

// Every build starts without loads and motions, whose points are the old rod's; the cantilever's
// comparison with beam theory, which knows only the rod's weight, says nothing while any is set.
TEST(LoadsAndMotions, BuildsStartWithoutThemAndTheoryStandsAside)
{
    RodModel m = scene(5, 9, RodSolver::Direct);
    EXPECT_FALSE(std::isnan(cantileverTipOffTheory(m)));
    PointLoad load;
    load.point = 8;
    m.pointLoads.push_back(load);
    EXPECT_TRUE(std::isnan(cantileverTipOffTheory(m)));
    m.pointLoads.clear();
    m.motions.push_back(ImposedMotion());
    EXPECT_TRUE(std::isnan(cantileverTipOffTheory(m)));
    m.pointLoads.push_back(load);
    capturedConsole([&] { buildScene(m, 5, 9); });
    EXPECT_TRUE(m.pointLoads.empty());
    EXPECT_TRUE(m.motions.empty());
}
