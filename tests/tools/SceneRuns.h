#pragma once

// Whole runs of a scene as the batch tool sets it up, judged by measures taken from the positions
// alone: the pairs of edges that pass through each other between consecutive states, the smallest
// gap between edges that share no point, and the largest edge error. Shared by the contact runs
// (ContactRunsTest.cpp) and the physics checks (PhysicsChecksTest.cpp).
#include "Quiet.h"
#include "TestSupport.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "rod/Measures.h"
#include "tools/BatchRun.h"

struct ContactRun {
    int scene = 0;
    RodSolver solver = RodSolver::Iterative;
    int points = 0;
    double timeStep = 0.0; // s
};

struct ContactRunFigures {
    long long steps = 0;
    long long crossings = 0;
    long long firstCrossingStep = 0;                                        // 0 when none
    double smallestGapOverRadius = std::numeric_limits<double>::infinity(); // no pair within 2r: infinity
    double largestEdgeError = 0.0;
};

// The scene's whole run: the plectoneme's turning (20 s), the others' default 300 steps of 1/30 s
// (10 s), in the same simulated time at any time step.
inline long long wholeRunSteps(const ContactRun& run)
{
    return std::llround((run.scene == 6 ? 20.0 : 10.0) / run.timeStep);
}

inline ContactRunFigures runScene(const ContactRun& run, bool contact)
{
    BatchOptions options;
    options.scene = run.scene;
    options.points = run.points;
    options.solver = run.solver;
    options.timeStep = run.timeStep;
    options.contact = contact ? 1 : 0;
    RodModel model;
    ContactRunFigures f;
    quietly([&] {
        setUpBatchScene(model, options);
        const double r = model.material.radius;
        std::vector<Vector3> before = model.positions;
        f.steps = wholeRunSteps(run);
        for (long long step = 1; step <= f.steps; ++step) {
            model.SimulationStep();
            const int crossed = crossingsBetween(before, model.positions, model.pointCount);
            if (crossed > 0 && f.firstCrossingStep == 0) {
                f.firstCrossingStep = step;
            }
            f.crossings += crossed;
            f.smallestGapOverRadius =
                std::fmin(f.smallestGapOverRadius, smallestEdgeGap(model.positions, model.pointCount, 2.0 * r) / r);
            const double e = largestRelativeEdgeError(model);
            f.largestEdgeError = std::isnan(e) || std::isnan(f.largestEdgeError)
                                     ? std::numeric_limits<double>::quiet_NaN()
                                     : std::fmax(f.largestEdgeError, e);
            before = model.positions;
        }
    });
    return f;
}

inline std::string contactRunName(const ContactRun& run)
{
    std::string name = "scene" + std::to_string(run.scene) +
                       (run.solver == RodSolver::Direct ? "_direct_" : "_iterative_") + std::to_string(run.points) +
                       "points_";
    name += run.timeStep == 0.05 ? "step50ms" : "defaultStep";
    return name;
}

inline std::ostream& operator<<(std::ostream& out, const ContactRun& run) { return out << contactRunName(run); }

inline std::ostream& operator<<(std::ostream& out, const ContactRunFigures& f)
{
    return out << f.steps << " steps: " << f.crossings << " crossings (first at step " << f.firstCrossingStep
               << "), smallest gap " << f.smallestGapOverRadius << " r, largest edge error " << f.largestEdgeError;
}

// With contact on, no pair passes through another between consecutive states and no two edges that
// share no point come closer than 1.9 r (contact keeps 2 r, less a little of one step's overlap).
inline void expectContactHolds(const ContactRun& run)
{
    const ContactRunFigures f = runScene(run, true);
    SCOPED_TRACE(testing::Message() << run << ": " << f);
    EXPECT_EQ(f.crossings, 0);
    EXPECT_GE(f.smallestGapOverRadius, 1.9);
}

inline std::vector<ContactRun> contactRuns(const std::vector<int>& scenes, RodSolver solver,
                                           const std::vector<int>& points, const std::vector<double>& timeSteps)
{
    std::vector<ContactRun> runs;
    for (const int scene : scenes) {
        for (const int n : points) {
            for (const double h : timeSteps) {
                runs.push_back({scene, solver, n, h});
            }
        }
    }
    return runs;
}

constexpr double defaultTimeStep = 1.0 / 30.0; // s

// A scene's default run with the direct solver: 300 steps of 1/30 s, the scene's own contact, and
// either the default rest values or a bent and twisted rest shape (bend_u -0.6 and twist 0.2 per m,
// bend_v at its default),
// given to every scene as the batch tool's --bend-u and --twist do.
struct DirectRun {
    int scene = 0;
    int points = 0;
    bool bent = false;
};

// The largest edge error over every state of the run.
inline double directRunEdgeError(const DirectRun& run)
{
    BatchOptions options;
    options.scene = run.scene;
    options.points = run.points;
    options.solver = RodSolver::Direct;
    if (run.bent) {
        options.bend_u = -0.6;
        options.twist = 0.2;
        options.restGiven = true;
    }
    RodModel model;
    double worst = 0.0;
    quietly([&] {
        setUpBatchScene(model, options);
        for (int step = 1; step <= 300; ++step) {
            model.SimulationStep();
            const double e = largestRelativeEdgeError(model);
            worst = std::isnan(e) || std::isnan(worst) ? std::numeric_limits<double>::quiet_NaN() : std::fmax(worst, e);
        }
    });
    return worst;
}

inline std::string directRunName(const DirectRun& run)
{
    return "scene" + std::to_string(run.scene) + "_" + std::to_string(run.points) + "points" +
           (run.bent ? "_bent" : "");
}

inline std::ostream& operator<<(std::ostream& out, const DirectRun& run) { return out << directRunName(run); }

// Every edge within 5% of its rest length over the whole run.
inline void expectEdgesHoldWithin5Percent(const DirectRun& run)
{
    const double error = directRunEdgeError(run);
    EXPECT_LE(error, 0.05) << run;
}
