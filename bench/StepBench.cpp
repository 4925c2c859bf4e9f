// Time step and constraint projections, against the readable (composed) bend-and-twist
// projection. After the runs a summary checks the step's budget from the medians of this run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "rod/BendTwistOrder.h"
#include "rod/Console.h"
#include "rod/Contact.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "rod/SimulationStep.h"

namespace {

// The viewer's five scenes, then two seconds of simulated time so the rod is no longer straight.
void buildSettledScene(RodModel& m, int scene, int points)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    buildScene(m, scene, static_cast<unsigned int>(points));
    for (int s = 0; s < 60; ++s) {
        m.SimulationStep();
    }
}

// Seconds per element, shown with an SI prefix (n for ns).
benchmark::Counter perElement(double elementsPerIteration)
{
    return benchmark::Counter(elementsPerIteration,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <bool Readable> void stepBenchmark(benchmark::State& state)
{
    RodModel m;
    m.iterationCount = static_cast<int>(state.range(2));
    buildSettledScene(m, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const unsigned long long degenerateBefore = m.degenerateFramesMet;
    for (auto _ : state) {
        if (Readable) {
            readableSimulationStep(m);
        } else {
            m.SimulationStep();
        }
        benchmark::DoNotOptimize(m.predictedPositions.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_edge_iter"] = perElement(double(m.edgeCount) * m.iterationCount);
    state.counters["degenerate"] = double(m.degenerateFramesMet - degenerateBefore);
}

void BM_SimulationStep(benchmark::State& state) { stepBenchmark<false>(state); }

// The direct solver with its defaults (4 Newton iterations a solve) on the same settled scenes.
// A step takes one solve where its iterations hold the rod together, more where it whips and the
// step is taken again in sub-steps: solves_per_step counts them.
void BM_DirectStep(benchmark::State& state)
{
    RodModel m;
    m.solver = RodSolver::Direct;
    buildSettledScene(m, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const unsigned long long solvesBefore = m.directState().totalSolves;
    long long steps = 0;
    for (auto _ : state) {
        m.SimulationStep();
        benchmark::DoNotOptimize(m.predictedPositions.data());
        benchmark::ClobberMemory();
        ++steps;
    }
    state.counters["per_point"] = perElement(double(m.pointCount));
    state.counters["degenerate"] = double(m.degenerateFramesMet);
    state.counters["solves_per_step"] =
        steps > 0 ? double(m.directState().totalSolves - solvesBefore) / double(steps) : 0.0;
}
// A weightless ring at rest against the open weightless rod of as many points: what the closing
// edge's corner costs the direct step (its band solves and the dense correction), and the
// position-based step's in-order sweeps.
void BM_RingStep(benchmark::State& state)
{
    RodModel m;
    m.solver = state.range(1) != 0 ? RodSolver::Direct : RodSolver::Iterative;
    const unsigned int points = static_cast<unsigned int>(state.range(0));
    {
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        buildRing(m, points, 0.05 * points, 0);
    }
    m.gravity = Vector3();
    m.ground_height = -1e9;
    for (auto _ : state) {
        m.SimulationStep();
        benchmark::DoNotOptimize(m.predictedPositions.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_point"] = perElement(double(m.pointCount));
}
void BM_SimulationStepReadable(benchmark::State& state) { stepBenchmark<true>(state); }

// Whole runs as a user meets them: the scene as built, then wholeRunSteps steps, each benchmark
// iteration one run (the build untimed), once: the runs are deterministic and seconds long, and
// repeated they would take the benchmark some 15 minutes (one pass of them takes about 200 s). The time is the run's;
// the summary divides it into the step as taken, sub-steps and retries included. Scene 0 to 7 with contact off or on,
// and the iterative step's run of the same scene for the cost ratio.
constexpr int wholeRunSteps = 300;

// Resumes the timing for steps steps of m, and returns their direct solves a step.
double timedSolvesPerStep(benchmark::State& state, RodModel& m, int steps)
{
    const unsigned long long solvesBefore = m.directState().totalSolves;
    state.ResumeTiming();
    for (int step = 0; step < steps; ++step) {
        m.SimulationStep();
    }
    benchmark::DoNotOptimize(m.positions.data());
    benchmark::ClobberMemory();
    return double(m.directState().totalSolves - solvesBefore) / steps;
}

void wholeRun(benchmark::State& state, RodSolver solver)
{
    const int scene = static_cast<int>(state.range(0));
    const int points = static_cast<int>(state.range(1));
    const bool contact = state.range(2) != 0;
    double solves = 0.0;
    long long runs = 0;
    StageTimes stages; // summed over the runs
    for (auto _ : state) {
        state.PauseTiming();
        RodModel m;
        m.solver = solver;
        {
            const ScopedConsoleSink quiet(discardConsoleText, nullptr);
            buildScene(m, scene, static_cast<unsigned int>(points));
        }
        // The ground as every rebuild sets it (the knot reaches below the level ground).
        m.ground_height = boundedGroundHeight(m, m.ground_height);
        m.contactEnabled = contact;
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        solves += timedSolvesPerStep(state, m, wholeRunSteps);
        ++runs;
        const StageTimes& taken = m.activeSolver().stageTimes();
        stages.count = taken.count;
        for (int i = 0; i < taken.count; ++i) {
            stages.stages[i].name = taken.stages[i].name;
            stages.stages[i].seconds += taken.stages[i].seconds;
        }
    }
    state.counters["solves_per_step"] = runs > 0 ? solves / double(runs) : 0.0;
    // Each stage's share of a step, ms, as the solver's own counters saw it.
    for (int i = 0; i < stages.count && runs > 0; ++i) {
        std::string name = std::string("ms_") + stages.stages[i].name;
        std::replace(name.begin(), name.end(), ' ', '_');
        state.counters[name] = 1000.0 * stages.stages[i].seconds / (double(runs) * wholeRunSteps);
    }
}

void BM_DirectRun(benchmark::State& state) { wholeRun(state, RodSolver::Direct); }
void BM_IterativeRun(benchmark::State& state) { wholeRun(state, RodSolver::Iterative); }

void directRunArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"scene", "points", "contact"})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
    for (int scene = 0; scene < sceneCount; ++scene) {
        for (const int points : {99, 421}) {
            for (const int contact : {0, 1}) {
                b->Args({scene, points, contact});
            }
        }
    }
    b->Args({0, 4201, 0});
}

// The plectoneme's hold: its turning done (20 s), the loop held with the scene's own contact. The
// run to 22 s is untimed; the timed part is the 60 steps from 22 to 24 s.
constexpr int holdStartStep = 660, holdSteps = 60;

void BM_PlectonemeHold(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    double solves = 0.0;
    long long runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RodModel m;
        m.solver = RodSolver::Direct;
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        buildScene(m, 6, static_cast<unsigned int>(points));
        m.ground_height = boundedGroundHeight(m, m.ground_height);
        for (int step = 0; step < holdStartStep; ++step) {
            m.SimulationStep();
        }
        solves += timedSolvesPerStep(state, m, holdSteps);
        ++runs;
    }
    state.counters["solves_per_step"] = runs > 0 ? solves / double(runs) : 0.0;
}

// One projection of every constraint of a kind on a 99-point hanging rod, per benchmark iteration.
// The bend-and-twist projections alone, repeated without the ghost constraints, would wander into
// degenerate frames; those passes start again from the same positions (a 4.7 kB copy each).
template <typename Project>
void projectionBenchmark(benchmark::State& state, int perPass, bool restart, Project project)
{
    RodModel m;
    buildSettledScene(m, 0, 99);
    const std::vector<Vector3> start = m.predictedPositions;
    for (auto _ : state) {
        if (restart) {
            std::copy(start.begin(), start.end(), m.predictedPositions.begin());
        }
        project(m);
        benchmark::DoNotOptimize(m.predictedPositions.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_projection"] = perElement(perPass);
}

// As the step projects them: two at a time where they share no point.
void BM_BendTwistProjection(benchmark::State& state)
{
    projectionBenchmark(state, 97, true, [](RodModel& m) { projectBendTwistConstraints(m); });
}

void BM_BendTwistProjectionSingle(benchmark::State& state)
{
    projectionBenchmark(state, 97, true, [](RodModel& m) {
        visitBendTwistEdges(m.edgeCount, [&m](int a) { m.projectDarbouxConstraint(a); });
    });
}

void BM_BendTwistProjectionReadable(benchmark::State& state)
{
    projectionBenchmark(state, 97, true, [](RodModel& m) {
        visitBendTwistEdges(m.edgeCount, [&m](int a) { readableProjectDarbouxConstraint(m, a); });
    });
}

void BM_StretchProjection(benchmark::State& state)
{
    projectionBenchmark(state, 98, false, [](RodModel& m) {
        for (int k = 0; k < m.edgeCount; ++k) {
            m.projectStretchConstraint(k);
        }
    });
}

void BM_BisectorProjection(benchmark::State& state)
{
    projectionBenchmark(state, 98, false, [](RodModel& m) {
        for (int k = 0; k < m.edgeCount; ++k) {
            m.projectBisectorConstraint(k);
        }
    });
}

void BM_GhostDistanceProjection(benchmark::State& state)
{
    projectionBenchmark(state, 98, false, [](RodModel& m) {
        for (int k = 0; k < m.edgeCount; ++k) {
            m.projectGhostDistanceConstraint(k);
        }
    });
}

void stepArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"scene", "points", "iterations"})->Unit(benchmark::kMicrosecond);
    for (int scene = 0; scene < originalSceneCount; ++scene) {
        for (int points : {9, 99, 421}) {
            b->Args({scene, points, 32});
        }
    }
    b->Args({0, 99, 64})->Args({0, 421, 64})->Args({0, 4201, 32});
}

void readableStepArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"scene", "points", "iterations"})->Unit(benchmark::kMicrosecond);
    for (int points : {9, 99, 421}) {
        b->Args({0, points, 32});
    }
}

// The position-based step of scene 0 with contact off and on (the scene leaves it off).
void BM_ContactStep(benchmark::State& state)
{
    RodModel m;
    buildSettledScene(m, 0, static_cast<int>(state.range(0)));
    m.contactEnabled = state.range(1) != 0;
    for (auto _ : state) {
        m.SimulationStep();
        benchmark::DoNotOptimize(m.predictedPositions.data());
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = m.contact.pairCount;
}

// The contact stage alone on a settled scene 0 with contact on: the broad phase, one pass over the
// pairs and the step's figures, as each step runs them.
void BM_ContactStage(benchmark::State& state)
{
    RodModel m;
    m.contactEnabled = true;
    buildSettledScene(m, 0, static_cast<int>(state.range(0)));
    m.contactEnabled = true;
    for (int s = 0; s < 30; ++s) {
        m.SimulationStep();
    }
    for (auto _ : state) {
        findContactPairs(m, true);
        projectContacts(m, m.invMasses.data());
        finishContactStep(m);
        benchmark::DoNotOptimize(m.predictedPositions.data());
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = m.contact.pairCount;
    state.counters["per_edge"] = perElement(double(m.edgeCount));
}

BENCHMARK(BM_SimulationStep)->Apply(stepArguments);
BENCHMARK(BM_ContactStep)
    ->ArgNames({"points", "contact"})
    ->Unit(benchmark::kMicrosecond)
    ->Args({421, 0})
    ->Args({421, 1});
BENCHMARK(BM_ContactStage)->ArgNames({"points"})->Unit(benchmark::kMicrosecond)->Arg(99)->Arg(421)->Arg(4201);
BENCHMARK(BM_SimulationStepReadable)->Apply(readableStepArguments);
BENCHMARK(BM_DirectStep)
    ->ArgNames({"scene", "points"})
    ->Unit(benchmark::kMicrosecond)
    ->Args({0, 9})
    ->Args({0, 99})
    ->Args({0, 421})
    ->Args({5, 421})
    ->Args({0, 4201});
BENCHMARK(BM_RingStep)
    ->ArgNames({"points", "direct"})
    ->Unit(benchmark::kMicrosecond)
    ->Args({48, 0})
    ->Args({48, 1})
    ->Args({421, 1});
BENCHMARK(BM_DirectRun)->Apply(directRunArguments);
BENCHMARK(BM_IterativeRun)
    ->ArgNames({"scene", "points", "contact"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->Args({0, 421, 0})
    ->Args({0, 4201, 0});
BENCHMARK(BM_PlectonemeHold)
    ->ArgNames({"points"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->Arg(61);
BENCHMARK(BM_BendTwistProjection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BendTwistProjectionSingle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BendTwistProjectionReadable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchProjection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BisectorProjection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GhostDistanceProjection)->Unit(benchmark::kMicrosecond);

// The console report, remembering each benchmark's median real time (or its only run's time when
// the run has no repetitions) in milliseconds.
class MedianRecorder : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> medians;
    std::map<std::string, double> solvesPerStep; // the direct step's, by the same keys

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const double milliseconds = run.GetAdjustedRealTime() * toMilliseconds(run.time_unit);
            const auto solves = run.counters.find("solves_per_step");
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[key] = milliseconds;
                fromMedian.insert(key);
                if (solves != run.counters.end()) {
                    solvesPerStep[key] = solves->second.value;
                }
            } else if (run.run_type == Run::RT_Iteration && fromMedian.count(key) == 0) {
                medians[key] = milliseconds;
                if (solves != run.counters.end()) {
                    solvesPerStep[key] = solves->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

  private:
    std::set<std::string> fromMedian;

    static double toMilliseconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-6;
        case benchmark::kMicrosecond:
            return 1e-3;
        case benchmark::kMillisecond:
            return 1.0;
        case benchmark::kSecond:
            return 1e3;
        }
        return 1.0;
    }
};

std::string stepKey(bool readable, int scene, int points, int iterations)
{
    return std::string(readable ? "BM_SimulationStepReadable" : "BM_SimulationStep") +
           "/scene:" + std::to_string(scene) + "/points:" + std::to_string(points) +
           "/iterations:" + std::to_string(iterations);
}

// Prints the step's targets against this run's medians; false if one that could be judged failed.
bool reportTargets(const std::map<std::string, double>& medians, const std::map<std::string, double>& solvesPerStep)
{
    auto find = [&](const std::string& key, double& value) {
        const auto it = medians.find(key);
        if (it == medians.end()) {
            return false;
        }
        value = it->second;
        return true;
    };
    // Ten budgets, six ratios; and of the whole runs, the direct solves a step of each scene at 99
    // and 421 points with contact off and on, two cost ratios and the plectoneme's hold.
    constexpr int targetCount = 16 + sceneCount * 2 * 2 + 2 + 1 + 2;
    bool allMet = true;
    int judged = 0;
    auto verdict = [&](bool met) {
        allMet = allMet && met;
        ++judged;
        return met ? "met" : "NOT MET";
    };

    std::printf("\nStep targets (medians of this run, 32 iterations unless stated):\n");
    for (int scene = 0; scene < originalSceneCount; ++scene) {
        for (const auto& [points, budget] : {std::pair<int, double>{99, 0.4}, {421, 1.6}}) {
            double t = 0;
            if (find(stepKey(false, scene, points, 32), t)) {
                std::printf("  scene %d, %3d points: %.4f ms (at most %.1f ms): %s\n", scene, points, t, budget,
                            verdict(t <= budget));
            }
        }
    }
    double t99 = 0, t421 = 0, r99 = 0, r421 = 0, t99x64 = 0, t421x64 = 0, t4201 = 0;
    if (find(stepKey(false, 0, 99, 32), t99) && find(stepKey(false, 0, 421, 32), t421)) {
        const double ratio = t421 / t99;
        std::printf("  421 / 99 points, scene 0: %.3f (4.3 within 10%%): %s\n", ratio,
                    verdict(ratio >= 4.3 * 0.9 && ratio <= 4.3 * 1.1));
    }
    if (find(stepKey(false, 0, 99, 32), t99) && find(stepKey(false, 0, 99, 64), t99x64)) {
        const double ratio = t99x64 / t99;
        std::printf("  64 / 32 iterations, 99 points: %.3f (2 within 10%%): %s\n", ratio,
                    verdict(ratio >= 1.8 && ratio <= 2.2));
    }
    if (find(stepKey(false, 0, 421, 32), t421) && find(stepKey(false, 0, 421, 64), t421x64)) {
        const double ratio = t421x64 / t421;
        std::printf("  64 / 32 iterations, 421 points: %.3f (2 within 10%%): %s\n", ratio,
                    verdict(ratio >= 1.8 && ratio <= 2.2));
    }
    if (find(stepKey(false, 0, 421, 32), t421) && find(stepKey(false, 0, 4201, 32), t4201)) {
        std::printf("  4201 / 421 points, scene 0: %.3f (for comparison: 4200 / 420 edges is 10)\n", t4201 / t421);
    }
    if (find(stepKey(false, 0, 99, 32), t99) && find(stepKey(true, 0, 99, 32), r99)) {
        std::printf("  readable / fast step, 99 points: %.4f ms / %.4f ms = %.1f times\n", r99, t99, r99 / t99);
    }
    if (find(stepKey(false, 0, 421, 32), t421) && find(stepKey(true, 0, 421, 32), r421)) {
        std::printf("  readable / fast step, 421 points: %.4f ms / %.4f ms = %.1f times\n", r421, t421, r421 / t421);
    }
    // The direct solver: a step of 4 Newton iterations no dearer than the iterative step of 32
    // passes at 421 points, and linear in the point count. The scene whips, so the solver takes
    // some steps again as sub-steps: the step as taken is shown, the solve is judged.
    double d421 = 0, d4201 = 0;
    const std::string direct421 = "BM_DirectStep/scene:0/points:421", direct4201 = "BM_DirectStep/scene:0/points:4201";
    auto solves = [&](const std::string& key) {
        const auto it = solvesPerStep.find(key);
        return it == solvesPerStep.end() || it->second <= 0.0 ? 1.0 : it->second;
    };
    if (find(direct421, d421) && find(stepKey(false, 0, 421, 32), t421)) {
        const double perSolve = d421 / solves(direct421);
        std::printf("  direct / iterative step, 421 points, one solve of 4 Newton iterations: %.4f ms / %.4f ms = %.2f"
                    " (at most 1): %s\n",
                    perSolve, t421, perSolve / t421, verdict(perSolve <= t421));
        std::printf("  direct step as taken, 421 points: %.2f solves a step, %.4f ms = %.2f times the iterative step\n",
                    solves(direct421), d421, d421 / t421);
    }
    if (find(direct421, d421) && find(direct4201, d4201)) {
        std::printf("  direct solve, 4201 / 421 points: %.3f (for comparison: 4200 / 420 edges is 10); as taken,"
                    " %.2f solves a step at 4201 points\n",
                    (d4201 / solves(direct4201)) / (d421 / solves(direct421)), solves(direct4201));
    }
    double bt = 0, btSingle = 0, btRef = 0;
    if (find("BM_BendTwistProjection/", bt) && find("BM_BendTwistProjectionSingle/", btSingle) &&
        find("BM_BendTwistProjectionReadable/", btRef)) {
        std::printf("  bend-and-twist projection: %.1f ns as the step runs it, %.1f ns one at a time, composed %.1f ns:"
                    " %.1f times\n",
                    bt * 1e6 / 97, btSingle * 1e6 / 97, btRef * 1e6 / 97, btRef / bt);
    }
    double off = 0, on = 0;
    if (find("BM_ContactStep/points:421/contact:0", off) && find("BM_ContactStep/points:421/contact:1", on)) {
        std::printf("  contact on / off, scene 0, 421 points: %.4f ms / %.4f ms = %.3f (at most 1.3): %s\n", on, off,
                    on / off, verdict(on <= 1.3 * off));
    }
    double c99 = 0, c421 = 0, c4201 = 0;
    if (find("BM_ContactStage/points:99", c99) && find("BM_ContactStage/points:421", c421) &&
        find("BM_ContactStage/points:4201", c4201)) {
        // Per edge, the largest rod within 1.5 times the 421-point one: linear growth.
        const double per421 = c421 / 420, per4201 = c4201 / 4200;
        std::printf("  contact stage: %.4f, %.4f, %.4f ms at 99, 421, 4201 points; per edge at 4201 / 421: %.3f"
                    " (at most 1.5): %s\n",
                    c99, c421, c4201, per4201 / per421, verdict(per4201 <= 1.5 * per421));
    }
    // Whole runs: the direct step as taken, on average over the run, at most 1.5 solves with contact
    // off and 2.5 with it on; scene 0's direct run no dearer than the iterative one at 421 points,
    // and at most 1.5 times it at 4201.
    auto runKey = [](bool direct, int scene, int points, int contact) {
        return std::string(direct ? "BM_DirectRun" : "BM_IterativeRun") + "/scene:" + std::to_string(scene) +
               "/points:" + std::to_string(points) + "/contact:" + std::to_string(contact);
    };
    bool anyRun = false;
    for (int scene = 0; scene < sceneCount; ++scene) {
        for (const int points : {99, 421}) {
            for (const int contact : {0, 1}) {
                const std::string key = runKey(true, scene, points, contact);
                double run = 0;
                const auto it = solvesPerStep.find(key);
                if (!find(key, run) || it == solvesPerStep.end()) {
                    continue;
                }
                if (!anyRun) {
                    std::printf("  Whole runs of %d steps, the direct step as taken:\n", wholeRunSteps);
                    anyRun = true;
                }
                const double limit = contact != 0 ? 2.5 : 1.5;
                std::printf(
                    "  scene %d, %3d points, contact %s: %.2f solves a step (at most %.1f), %.4f ms a step: %s\n",
                    scene, points, contact != 0 ? "on " : "off", it->second, limit, run / wholeRunSteps,
                    verdict(it->second <= limit));
            }
        }
    }
    for (const auto& [points, limit] : {std::pair<int, double>{421, 1.0}, {4201, 1.5}}) {
        double direct = 0, iterative = 0;
        if (find(runKey(true, 0, points, 0), direct) && find(runKey(false, 0, points, 0), iterative)) {
            std::printf("  direct / iterative whole run, scene 0, %d points: %.4f ms / %.4f ms a step = %.2f (at most"
                        " %.1f): %s\n",
                        points, direct / wholeRunSteps, iterative / wholeRunSteps, direct / iterative, limit,
                        verdict(direct <= limit * iterative));
            // What the ratio is made of: the solves a step, and a solve's cost against the iterative step.
            const auto it = solvesPerStep.find(runKey(true, 0, points, 0));
            if (it != solvesPerStep.end() && it->second > 0.0) {
                std::printf("    at %.2f solves a step: %.4f ms a solve = %.2f times the iterative step\n", it->second,
                            direct / wholeRunSteps / it->second, direct / it->second / iterative);
            }
        }
    }
    double hold = 0;
    const std::string holdKey = "BM_PlectonemeHold/points:61";
    if (find(holdKey, hold) && solvesPerStep.count(holdKey) != 0) {
        const double holdSolves = solvesPerStep.at(holdKey);
        std::printf("  plectoneme's hold, 61 points, %d steps from %.0f s: %.2f solves a step (at most 2.5), %.4f ms"
                    " a step: %s\n",
                    holdSteps, holdStartStep / 30.0, holdSolves, hold / holdSteps, verdict(holdSolves <= 2.5));
    }
    // A scene file of 100000 given points read and checked, in either format.
    for (const char* format : {"0", "1"}) {
        double read = 0;
        if (find(std::string("BM_ReadSceneFile/points:100000/json:") + format, read)) {
            std::printf("  scene file of 100000 points, %s: read in %.0f ms (at most 500 ms): %s\n",
                        format[0] == '1' ? "JSON" : "TOML", read, verdict(read <= 500.0));
        }
    }
    if (!allMet) {
        std::printf("Some step targets are NOT met.\n");
    } else if (judged == targetCount) {
        std::printf("All %d step targets are met.\n", targetCount);
    } else if (judged == 0) {
        std::printf("No step target was judged: this run left out the benchmarks they need.\n");
    } else if (judged == 1) {
        std::printf("The one step target judged here is met; %d were left out of this run.\n", targetCount - 1);
    } else {
        std::printf("The %d step targets judged here are met; %d were left out of this run.\n", judged,
                    targetCount - judged);
    }
    return allMet;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianRecorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reportTargets(reporter.medians, reporter.solvesPerStep) ? 0 : 1;
}
