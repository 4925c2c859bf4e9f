// Steps of the hair scene, a world of many rods with contact between them and with their sphere:
// 100 and 1000 strands of 32 points, the iterative solver at 32 passes, on one thread and on every
// core. The per-step time and the speed-up come from these runs; no test asserts them.

#include <benchmark/benchmark.h>

#include <omp.h>

#include "rod/World.h"
#include "rod/WorldScenes.h"
#include "world/Console.h"

namespace {

// The hair after a second and a half, draped on its sphere and touching itself.
World settledHair(int strands, int threads)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    World w;
    w.settings.threads = threads;
    w.settings.iterationCount = 32;
    buildWorldScene(w, hairScene, WorldSceneSize{strands, 32});
    for (int s = 0; s < 45; ++s) {
        w.step();
    }
    return w;
}

void hairStep(benchmark::State& state)
{
    const int strands = static_cast<int>(state.range(0));
    const int threads = state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
    World w = settledHair(strands, threads);
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    long long pairs = 0;
    for (auto _ : state) {
        w.step();
        pairs += static_cast<long long>(w.between.pairs.size());
    }
    state.counters["threads"] = threads;
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kAvgIterations);
    state.counters["edges"] = strands * 31;
}

} // namespace

BENCHMARK(hairStep)->ArgsProduct({{100, 1000}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
