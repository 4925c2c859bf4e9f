#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <omp.h>

#include "solvers/Solver.h"
#include "solvers/StageTimes.h"

// The threads a world's steps use: the setting, or every core for 0.
inline int rodThreadCount(int setting) { return setting > 0 ? setting : omp_get_num_procs(); }

// The generator rod k draws its jitter from: the world's own for rod 0 (a world of one rod draws as
// it always has), each other rod a stream of its own, so that no draw depends on which thread
// stepped which rod first.
inline WorldRandom& rodRandom(const WorldStep& w, std::size_t k)
{
    return k == 0 || w.rodRandoms == nullptr ? w.random : w.rodRandoms[k];
}

// Calls step(k, times) for every rod k, on up to `threads` threads. The rods share nothing while
// they step, so the result does not depend on the thread count; each rod counts its stage times in
// a record of its own, summed into `total` in rod order afterwards. One rod, or one thread, steps
// on the calling thread with `total` itself.
template <typename Step>
void stepRodsInParallel(std::size_t count, int threads, StageTimes& total, std::vector<StageTimes>& perRod, Step step)
{
    if (count <= 1 || threads <= 1) {
        for (std::size_t k = 0; k < count; ++k) {
            step(k, &total);
        }
        return;
    }
    if (perRod.size() < count) {
        perRod.resize(count); // prepare sizes it; only a rod added without one allocates here
    }
    const long n = static_cast<long>(count);
    // No more threads than rods: the rest would only wait.
    const int team = static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(threads)));
#pragma omp parallel for num_threads(team) schedule(dynamic, 4)
    for (long k = 0; k < n; ++k) {
        StageTimes* times = &perRod[static_cast<std::size_t>(k)];
        // The rod's own loops are orphaned worksharing loops; a team of one keeps them on this
        // thread, in index order, as when the rod steps alone.
#pragma omp parallel num_threads(1)
        step(static_cast<std::size_t>(k), times);
    }
    for (std::size_t k = 0; k < count; ++k) {
        StageTimes& t = perRod[k];
        for (int i = 0; i < total.count && i < StageTimes::maxStages; ++i) {
            total.stages[i].seconds += t.stages[i].seconds;
            t.stages[i].seconds = 0.0;
        }
    }
}
