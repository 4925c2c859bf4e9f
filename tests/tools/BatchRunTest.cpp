#include "Quiet.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/BatchRun.h"

namespace {

BatchOptions options(int scene, int points)
{
    BatchOptions o;
    o.scene = scene;
    o.points = points;
    return o;
}

RodModel built(const BatchOptions& o)
{
    RodModel m;
    quietly([&] { setUpBatchScene(m, o); });
    return m;
}

} // namespace

TEST(BatchRun, SetsUpEachSceneWithItsPinsAndGravityAndTheRestValuesUnclamped)
{
    struct Case {
        int scene;
        bool firstFixed, lastFixed, gravity;
    };
    const Case cases[] = {{0, true, false, true},
                          {1, false, true, true},
                          {2, true, true, true},
                          {3, false, false, true},
                          {4, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        BatchOptions o = options(c.scene, 7);
        o.bend_u = 1.7;
        o.bend_v = -2.0;
        o.twist = 0.95;
        o.ground = -1.5;
        o.iterations = 5;
        const RodModel m = built(o);
        ASSERT_EQ(m.pointCount, 7);
        EXPECT_EQ(m.invMasses[0] == 0.0, c.firstFixed);
        EXPECT_EQ(m.invMasses[6] == 0.0, c.lastFixed);
        EXPECT_VEC_NEAR(m.gravity, c.gravity ? Vector3(0.0, -0.0981, 0.0) : Vector3(), 0.0);
        EXPECT_EQ(m.bend_u, 1.7);
        EXPECT_EQ(m.bend_v, -2.0);
        EXPECT_EQ(m.twist, 0.95);
        EXPECT_EQ(m.ground_height, -1.5);
        EXPECT_EQ(m.iterationCount, 5);
    }
    // The free scenes hang their ghosts below the edges; the pinned ones do not.
    EXPECT_VEC_NEAR(built(options(3, 7)).positions[8], Vector3(-7.85, 3.8, 0.0), 1e-12);
    EXPECT_GT(std::fabs(built(options(0, 7)).positions[8].z), 1e-3);
    // The plectoneme's ends the given fraction of its length apart.
    BatchOptions plectoneme = options(6, 21);
    plectoneme.endDistance = 0.7;
    const RodModel p = built(plectoneme);
    EXPECT_EQ(p.plectonemeEndDistance, 0.7);
    EXPECT_NEAR(length(p.positions[20] - p.positions[0]), 0.7 * 20 * scenePointSpacing(6), 1e-9);
}

// E as given, else the scene's own (the knot's rubber cord); G as given, else following E through
// the Poisson ratio (0.5 unless given) when E or the ratio is given, else the scene's own. Every
// scene takes the given radius and density.
TEST(BatchRun, ModuliFollowTheYoungModulusThroughThePoissonRatio)
{
    struct Case {
        int scene;
        bool young, shear, poisson;
        double expectedYoung, expectedShear;
    };
    const RodMaterial d;
    const double cord = knotCordYoungModulus;
    const Case cases[] = {{7, false, false, false, cord, cord / 3.0},
                          {7, true, false, false, 5e8, 5e8 / 3.0},
                          {7, false, true, false, cord, 1e8}, // the cord keeps its E
                          {7, true, false, true, 5e8, 5e8 / 2.5},
                          {7, false, false, true, cord, cord / 2.5},
                          {0, false, false, false, d.youngModulus, d.shearModulus},
                          {0, true, false, false, 5e8, 5e8 / 3.0}, // G follows, nu stays 0.5
                          {3, false, true, false, d.youngModulus, 1e8},
                          {6, true, true, false, 5e8, 1e8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << ", young " << c.young << ", shear " << c.shear
                                        << ", poisson " << c.poisson);
        BatchOptions o = options(c.scene, 21);
        o.radius = 0.03;
        o.density = 1200.0;
        o.youngGiven = c.young;
        o.shearGiven = c.shear;
        o.poissonGiven = c.poisson;
        o.moduliGiven = c.young || c.shear || c.poisson;
        o.youngModulus = 5e8;
        o.shearModulus = 1e8;
        o.poissonRatio = c.poisson ? 0.25 : 0.5;
        const RodModel m = built(o);
        EXPECT_NEAR(m.material.youngModulus, c.expectedYoung, 1e-6);
        EXPECT_NEAR(m.material.shearModulus, c.expectedShear, 1e-6);
        EXPECT_EQ(m.material.radius, 0.03);
        EXPECT_EQ(m.material.density, 1200.0);
    }
}

TEST(BatchRun, MeasuresEdgesGroundAndDarbouxDistance)
{
    BatchOptions o = options(3, 5);
    o.ground = 1.0;
    RodModel m = built(o);
    EXPECT_LT(largestRelativeEdgeError(m), 1e-12);
    EXPECT_DOUBLE_EQ(lowestPointAboveGround(m), 3.0); // ghosts at 3.8 do not count
    // Straight with aligned frames: W = 0 at every inner point, so each is |R| from -R.
    const DarbouxDistance straight = darbouxDistance(m);
    EXPECT_EQ(straight.innerPoints, 3);
    const double r = length(Vector3(m.bend_u, m.bend_v, m.twist));
    EXPECT_NEAR(straight.mean, r, 1e-12);
    EXPECT_NEAR(straight.max, r, 1e-12);

    m.positions[4].x += 0.03; // last edge 10% long
    EXPECT_NEAR(largestRelativeEdgeError(m), 0.1, 1e-9);
    m.positions[2].y = 0.75; // a point below the ground
    EXPECT_DOUBLE_EQ(lowestPointAboveGround(m), -0.25);

    // A NaN anywhere must show, wherever it sits among sound values.
    m = built(o);
    m.positions[0].x = std::numeric_limits<double>::quiet_NaN();
    m.positions[4].x += 0.03;
    EXPECT_TRUE(std::isnan(largestRelativeEdgeError(m)));
    EXPECT_TRUE(std::isnan(darbouxDistance(m).max));
    m.positions[0].y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(lowestPointAboveGround(m)));
}

TEST(BatchRun, SummaryTakesTheMedianAndTheWorstOfTheRun)
{
    RodModel m = built(options(3, 5));
    RunTracker t;
    startTracking(t, m, 4);
    m.degenerateFramesMet += 3;
    const double times[] = {5.0, 1.0, 9.0, 2.0};
    for (const double ms : times) {
        trackStep(t, m, ms);
    }
    m.positions[0].y = -0.5; // the last state is the lowest
    trackStep(t, m, 100.0);
    m.positions[0].y = 4.0;
    m.time = 0.25;

    const RunSummary s = finishTracking(t, m);
    EXPECT_EQ(s.steps, 5);
    EXPECT_DOUBLE_EQ(s.medianStepMs, 5.0);
    EXPECT_DOUBLE_EQ(s.simulatedTime, 0.25);
    EXPECT_DOUBLE_EQ(s.lowestAboveGround, -0.5);
    EXPECT_GT(s.maxEdgeError, 0.1); // kept from the stretched state, though the end is sound
    EXPECT_EQ(s.degenerateFrames, 3u);

    RunTracker even;
    startTracking(even, m, 4);
    for (const double ms : times) {
        trackStep(even, m, ms);
    }
    EXPECT_DOUBLE_EQ(finishTracking(even, m).medianStepMs, 3.5);
}

// The smallest gap is the smallest of the steps that had pairs, whatever the last one had; the
// direct solver's solves are counted from the start of the tracking.
TEST(BatchRun, SummaryTakesTheSmallestGapAndCountsTheDirectSolves)
{
    RodModel m = built(options(7, 21));
    m.contactEnabled = true;
    m.solver = RodSolver::Direct;
    m.directState().totalSolves = 40;
    m.directState().totalUnconvergedSteps = 5;
    m.directState().totalTwistLimitSteps = 1;
    m.directState().totalTwistSlips = 2;
    RunTracker t;
    startTracking(t, m, 3);
    for (const double gap : {0.12, 0.098, -1.0}) { // -1: no pair within reach
        m.contact.smallestGap = gap;
        m.directState().totalSolves += 2;
        trackStep(t, m, 1.0);
    }
    m.directState().totalUnconvergedSteps += 2; // the run's own, not the build's earlier ones
    m.directState().totalTwistLimitSteps += 1;
    m.directState().totalTwistSlips += 1;
    m.contact.contacts = 4;
    const RunSummary s = finishTracking(t, m);
    EXPECT_DOUBLE_EQ(s.smallestGap, 0.098);
    EXPECT_EQ(s.contacts, 4);
    EXPECT_DOUBLE_EQ(s.solvesPerStep, 2.0);
    EXPECT_EQ(s.unconvergedSteps, 3);
    EXPECT_EQ(s.twistTurnsLost, 1);

    m.contactEnabled = false;
    m.solver = RodSolver::Iterative;
    const RunSummary off = finishTracking(RunTracker(), m);
    EXPECT_EQ(off.contacts, 0);
    EXPECT_TRUE(std::isnan(off.smallestGap));
    EXPECT_TRUE(std::isnan(off.solvesPerStep));
    EXPECT_EQ(off.unconvergedSteps, -1);
    EXPECT_EQ(off.twistTurnsLost, -1);
}

// The crossings are summed over every tracked step, each from the state before it, and only with
// contact on: the other contact figures are not there without contact either.
TEST(BatchRun, SummaryCountsTheCrossingsOfEveryStep)
{
    RodModel m = built(options(4, 6));
    // Edge 4 along z above the middle of edge 0, at height y; the edges between go far out and back.
    auto place = [&m](double y) {
        const Vector3 points[] = {{-0.5, 0.0, 0.0},   {0.5, 0.0, 0.0}, {0.5, 20.0, 20.0},
                                  {0.0, 20.0, -20.0}, {0.0, y, -0.5},  {0.0, y, 0.5}};
        std::copy(std::begin(points), std::end(points), m.positions.begin());
    };
    for (const bool contact : {true, false}) {
        SCOPED_TRACE(contact ? "contact on" : "contact off");
        m.contactEnabled = contact;
        place(0.1);
        RunTracker t;
        startTracking(t, m, 4);
        for (const double y : {-0.1, 0.1, 0.2, -0.3}) { // through, back, away, through again
            place(y);
            trackStep(t, m, 1.0);
        }
        EXPECT_EQ(finishTracking(t, m).crossings, contact ? 3 : -1);
    }
}

TEST(BatchRun, SummaryTableIsAlignedAndJsonHasEveryFigure)
{
    RunSummary s;
    s.steps = 300;
    s.simulatedTime = 10.0;
    s.medianStepMs = 3.25;
    s.maxEdgeError = 0.0625;
    s.lowestAboveGround = -0.004;
    s.darboux = {97, 0.125, 0.5};
    s.degenerateFrames = 2;
    s.youngModulus = 2e6;
    s.shearModulus = 1.5e6;
    s.contacts = 3;
    s.smallestGap = 0.0975;
    s.solvesPerStep = 1.25;
    s.crossings = 7;
    s.unconvergedSteps = 4;
    s.twistTurnsLost = 0;
    const BatchOptions o = options(1, 99);

    std::istringstream table(summaryTable(o, s));
    std::string line;
    std::size_t width = 0;
    int lines = 0;
    std::string all;
    while (std::getline(table, line)) {
        width = width == 0 ? line.size() : width;
        EXPECT_EQ(line.size(), width) << line;
        all += line + "\n";
        ++lines;
    }
    EXPECT_EQ(lines, 26);
    for (const char* text : {"steps run", "300\n", "0.0625\n", "-0.004\n", "0.125\n", "0.5\n", "3.25\n", "2e+06\n",
                             "1.5e+06\n", "0.0975\n", "1.25\n"}) {
        EXPECT_NE(all.find(text), std::string::npos) << text;
    }

    const std::size_t crossingsRow = all.find("crossings between steps");
    ASSERT_NE(crossingsRow, std::string::npos);
    EXPECT_EQ(all.substr(all.find('\n', crossingsRow) - 2, 3), " 7\n");

    const nlohmann::json j = nlohmann::json::parse(summaryJson(o, s));
    EXPECT_EQ(j.at("scene"), 1);
    EXPECT_EQ(j.at("points"), 99);
    EXPECT_EQ(j.at("steps"), 300);
    EXPECT_EQ(j.at("simulated_time"), 10.0);
    EXPECT_EQ(j.at("wall_time_per_step_median_ms"), 3.25);
    EXPECT_EQ(j.at("max_relative_edge_error"), 0.0625);
    EXPECT_EQ(j.at("darboux_distance_mean"), 0.125);
    EXPECT_EQ(j.at("darboux_distance_max"), 0.5);
    EXPECT_EQ(j.at("lowest_point_above_ground"), -0.004);
    EXPECT_EQ(j.at("degenerate_frames"), 2);
    EXPECT_EQ(j.at("young_modulus"), 2e6);
    EXPECT_EQ(j.at("shear_modulus"), 1.5e6);
    EXPECT_EQ(j.at("contacts"), 3);
    EXPECT_EQ(j.at("smallest_gap"), 0.0975);
    EXPECT_EQ(j.at("direct_solves_per_step"), 1.25);
    EXPECT_EQ(j.at("crossings_between_steps"), 7);
    EXPECT_EQ(j.at("direct_unconverged_steps"), 4);
    EXPECT_EQ(j.at("direct_twist_turns_lost"), 0);
    EXPECT_TRUE(j.at("writhe_turns").is_null()); // no end turned

    // A rod with no inner point has no Darboux figure, and a blown-up one no finite figures:
    // neither may pass for a sound result.
    // Without contact, or with the position-based solver, there is no gap and no solve to count.
    s.darboux = {};
    s.maxEdgeError = std::numeric_limits<double>::quiet_NaN();
    s.smallestGap = s.solvesPerStep = std::numeric_limits<double>::quiet_NaN();
    s.crossings = -1;
    s.unconvergedSteps = s.twistTurnsLost = -1;
    const nlohmann::json empty = nlohmann::json::parse(summaryJson(o, s));
    EXPECT_TRUE(empty.at("darboux_distance_mean").is_null());
    EXPECT_TRUE(empty.at("max_relative_edge_error").is_null());
    EXPECT_TRUE(empty.at("smallest_gap").is_null());
    EXPECT_TRUE(empty.at("direct_solves_per_step").is_null());
    EXPECT_TRUE(empty.at("crossings_between_steps").is_null());
    EXPECT_TRUE(empty.at("direct_unconverged_steps").is_null());
    EXPECT_TRUE(empty.at("direct_twist_turns_lost").is_null());
    EXPECT_NE(summaryTable(o, s).find("n/a"), std::string::npos);
}
