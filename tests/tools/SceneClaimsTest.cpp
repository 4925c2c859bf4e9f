// Each scene's default run, as the batch tool sets it up from the scene's name alone, shows what the
// scene table says it shows; each claim is judged from the positions, against theory computed here
// where there is theory.
#include "Quiet.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "rod/BeamTheory.h"
#include "rod/Measures.h"
#include "rod/SceneTable.h"
#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"

namespace {

BatchOptions sceneOptions(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"strandora-batch"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    const ParsedArguments p = parseBatchArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(p.action, ParsedArguments::Run) << p.error;
    return p.options;
}

double lowestPoint(const RodModel& m)
{
    double y = HUGE_VAL;
    for (int i = 0; i < m.pointCount; ++i) {
        y = std::fmin(y, m.positions[static_cast<std::size_t>(i)].y);
    }
    return y;
}

// The knot's size across its pull: the farthest point from the line through the held ends.
double acrossThePull(const RodModel& m)
{
    const Vector3 a = m.positions.front();
    const Vector3 u = normalized(m.positions[static_cast<std::size_t>(m.pointCount - 1)] - a);
    double across = 0.0;
    for (int i = 0; i < m.pointCount; ++i) {
        const Vector3 d = m.positions[static_cast<std::size_t>(i)] - a;
        across = std::fmax(across, length(d - dot(d, u) * u));
    }
    return across;
}

double restLength(const RodModel& m)
{
    double l = 0.0;
    for (const StretchConstraint& c : m.stretchConstraints) {
        l += c.restLength;
    }
    return l;
}

// A run's start, its lowest point over every step, and its end.
struct SceneRun {
    RodModel start;
    RodModel end;
    double lowest = HUGE_VAL;
};

SceneRun runScene(const BatchOptions& options, double seconds)
{
    SceneRun run;
    quietly([&] {
        setUpBatchScene(run.end, options);
        run.start = run.end;
        run.lowest = lowestPoint(run.end);
        const long long steps = std::llround(seconds / run.end.timeStep);
        for (long long s = 0; s < steps; ++s) {
            run.end.SimulationStep();
            run.lowest = std::fmin(run.lowest, lowestPoint(run.end));
        }
    });
    return run;
}

struct Claim {
    std::string scene;  // by name, as --scene takes it
    std::string solver; // empty: the scene's own
    double seconds;
    std::function<void(const SceneRun&)> holds;
};

Vector3 point(const RodModel& m, int i) { return m.positions[static_cast<std::size_t>(i < 0 ? m.pointCount + i : i)]; }

} // namespace

TEST(SceneClaims, EachScenesDefaultRunShowsWhatItClaims)
{
    const double ground = 0.0;
    const std::vector<Claim> claims = {
        {"first-end-fixed", "", 10.0,
         [](const SceneRun& r) {
             EXPECT_EQ(point(r.end, 0), point(r.start, 0));
             EXPECT_GT(length(point(r.end, -1) - point(r.start, -1)), 1.0) << "the rod swings";
         }},
        {"last-end-fixed", "", 10.0,
         [](const SceneRun& r) {
             EXPECT_EQ(point(r.end, -1), point(r.start, -1));
             EXPECT_GT(length(point(r.end, 0) - point(r.start, 0)), 1.0) << "the rod swings";
         }},
        {"both-ends-fixed", "", 10.0,
         [](const SceneRun& r) {
             EXPECT_EQ(point(r.end, 0), point(r.start, 0));
             EXPECT_EQ(point(r.end, -1), point(r.start, -1));
             EXPECT_NEAR(length(point(r.end, -1) - point(r.end, 0)), restLength(r.end), 1e-9) << "taut";
         }},
        {"free", "", 20.0,
         [&](const SceneRun& r) {
             EXPECT_LT(r.lowest, ground + 0.05) << "reaches the ground";
             EXPECT_GT(r.lowest, ground - 0.05) << "and stays on it";
         }},
        {"free-weightless", "", 20.0,
         [](const SceneRun& r) {
             EXPECT_LT(darbouxDistance(r.end).mean, 0.5 * darbouxDistance(r.start).mean) << "relaxes to its rest shape";
             EXPECT_GT(r.lowest, lowestPoint(r.start) - 3.0) << "without falling";
         }},
        // The settled tip against the heavy elastica's, from its own shooting over the beam from the
        // middle of the clamped edge, L = (n - 1.5) l; nowhere near the ground.
        {"cantilever", "", 20.0,
         [](const SceneRun& r) {
             const RodModel& m = r.end;
             const double l = m.stretchConstraints[0].restLength;
             const double beam = (m.pointCount - 1.5) * l;
             const double g = length(m.gravity);
             const RodMaterial& mat = m.material;
             const BeamPoint tip =
                 solveHeavyElastica(beam, mat.density * mat.area() * g, mat.youngModulus * mat.secondMoment())
                     .points.back();
             const Vector3 clamp = 0.5 * (point(m, 0) + point(m, 1));
             const Vector3 theory = clamp + Vector3(tip.along, -tip.drop, 0.0);
             EXPECT_GT(tip.drop, 0.1 * beam) << "bends well past small deflection";
             EXPECT_LT(length(point(m, -1) - theory), 0.01 * beam)
                 << "tip off by " << length(point(m, -1) - theory) << " m";
             EXPECT_GT(r.lowest, m.ground_height + 1.0);
         }},
        // Coiled: most of the ten turns gone into writhe, with either solver.
        {"plectoneme", "iterative", 20.0, [](const SceneRun& r) { EXPECT_GT(linkingFigures(r.end).writhe, 4.0); }},
        {"plectoneme", "direct", 20.0, [](const SceneRun& r) { EXPECT_GT(linkingFigures(r.end).writhe, 4.0); }},
        // Tight, with either solver: no wider across its pull than four and a half diameters (loose
        // it was seven), its held ends above the ground from the start.
        {"knot", "iterative", 30.0,
         [&](const SceneRun& r) {
             EXPECT_GT(lowestPoint(r.start), ground);
             EXPECT_LT(acrossThePull(r.end), 4.5 * 2.0 * r.end.material.radius);
         }},
        {"knot", "direct", 30.0,
         [&](const SceneRun& r) {
             EXPECT_GT(lowestPoint(r.start), ground);
             EXPECT_LT(acrossThePull(r.end), 4.5 * 2.0 * r.end.material.radius);
         }},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.scene + " " + c.solver);
        std::vector<std::string> args{"--scene", c.scene};
        if (!c.solver.empty()) {
            args.insert(args.end(), {"--solver", c.solver});
        }
        const SceneRun run = runScene(sceneOptions(args), c.seconds);
        EXPECT_LT(largestRelativeEdgeError(run.end), 0.1) << "the rod holds together";
        c.holds(run);
    }
}

// The knot's pull holds its ends apart by the rod's length less the rope a tight knot takes: an
// overhand knot tied tight in a tube of diameter d = 2r takes at least 16.37 d of it (the ideal
// trefoil's rope length), and a pull that left much more than that would leave it loose.
TEST(SceneClaims, TheKnotsPullLeavesTheRopeOfATightKnot)
{
    for (const int points : {31, 61, 99}) {
        SCOPED_TRACE(points);
        const SceneRun run = runScene(sceneOptions({"--scene", "knot", "--points", std::to_string(points)}), 40.0);
        const RodModel& m = run.end;
        const double diameter = 2.0 * m.material.radius;
        const double inKnot = restLength(m) - length(point(m, -1) - point(m, 0));
        EXPECT_GE(inKnot, 16.37 * diameter);
        EXPECT_LE(inKnot, 1.5 * 16.37 * diameter);
    }
}

// With a length set the knot keeps its shape and schedule in edges: its loop, its tails and its pull
// scale with the spacing, so with a radius a third of the spacing, as the knot's own, it pulls as
// tight as at its own spacing, with either solver, and leaves the rope of a tight knot.
TEST(SceneClaims, TheKnotTiesTightAtASetLength)
{
    for (const char* solver : {"iterative", "direct"}) {
        SCOPED_TRACE(solver);
        // 61 points 0.3 m apart, twice the knot's own spacing.
        const SceneRun run =
            runScene(sceneOptions({"--scene", "knot", "--length", "18", "--radius", "0.1", "--solver", solver}), 40.0);
        const RodModel& m = run.end;
        const double diameter = 2.0 * m.material.radius;
        const double inKnot = restLength(m) - length(point(m, -1) - point(m, 0));
        EXPECT_NEAR(restLength(m), 18.0, 1e-9);
        EXPECT_LT(acrossThePull(m), 4.5 * diameter);
        EXPECT_GE(inKnot, 16.37 * diameter);
        EXPECT_LE(inKnot, 1.5 * 16.37 * diameter);
        EXPECT_LT(largestRelativeEdgeError(m), 0.1) << "the rod holds together";
    }
}
