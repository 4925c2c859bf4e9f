// Reading a scene file of many points: a rod through 100000 given points, written here as TOML or
// JSON, read and checked (scene/SceneReader.h), then built.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "rod/Console.h"
#include "scene/SceneReader.h"

namespace {

// Both formats share the same rows of points; only the head and the tail differ, so their read
// times compare like for like.
std::string pointsFile(int points, bool json)
{
    std::string text = json ? "{\"format\": 1, \"rest\": \"as-built\", \"shape\": {\"points\": ["
                            : "format = 1\nrest = \"as-built\"\nshape.points = [\n";
    // The longest row at 100000 points, with two values near -30 and a last one of 999.99, takes
    // about 38 characters; snprintf would cut a longer one short.
    char point[96];
    for (int i = 0; i < points; ++i) {
        // A gentle helix, 0.3 m between neighbours.
        const double t = 0.01 * i;
        // The separator goes before each row but the first, because JSON allows no comma after the
        // last element.
        std::snprintf(point, sizeof point, "%s[%.6f, %.6f, %.6f]", i == 0 ? "" : ",\n", 30.0 * std::cos(t),
                      30.0 * std::sin(t), 0.01 * i);
        text += point;
    }
    text += json ? "]}}\n" : "\n]\n";
    return text;
}

void BM_ReadSceneFile(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    const bool json = state.range(1) != 0;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::string("strandora-bench-scene") + (json ? ".json" : ".toml"));
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the timed reads begin.
    std::ofstream(path) << pointsFile(points, json);
    for (auto _ : state) {
        const SceneReadResult read = readSceneFile(path.string());
        if (!read.ok) {
            state.SkipWithError(read.error.c_str());
            // SkipWithError does not leave the loop by itself; breaking out still reaches the
            // removal of the file below.
            break;
        }
        benchmark::DoNotOptimize(read.description.shapePoints.data());
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void BM_BuildSceneFile(benchmark::State& state)
{
    const SceneReadResult read = readSceneText(pointsFile(static_cast<int>(state.range(0)), false), SceneFormat::Toml);
    if (!read.ok) {
        state.SkipWithError(read.error.c_str());
        return;
    }
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    for (auto _ : state) {
        // A fresh model each time, so no build starts from the last one's state; its construction
        // and destruction are timed too.
        RodModel model;
        benchmark::DoNotOptimize(buildFromDescription(model, read.description));
    }
}

} // namespace

// reportTargets in StepBench.cpp finds these runs by name, such as
// BM_ReadSceneFile/points:100000/json:0, so a changed argument name or size leaves their target
// unjudged.
BENCHMARK(BM_ReadSceneFile)
    ->ArgNames({"points", "json"})
    ->Unit(benchmark::kMillisecond)
    ->Args({100000, 0})
    ->Args({100000, 1});
BENCHMARK(BM_BuildSceneFile)->ArgNames({"points"})->Unit(benchmark::kMillisecond)->Arg(100000);
